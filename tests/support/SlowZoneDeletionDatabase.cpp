/*
 * Asks the wrapped database for a zone deletion at once, and while the shared control holds
 * deletions, counts it in waiting and withholds its answer until the gate opens.
 */
#include "support/SlowZoneDeletionDatabase.h"

#include <qcoro/qcorosignal.h>

SlowZoneDeletionDatabase::SlowZoneDeletionDatabase(
    std::shared_ptr<CloudDatabase> inner, std::shared_ptr<Control> control)
    : m_inner(std::move(inner))
    , m_control(std::move(control))
{
}

QCoro::Task<> SlowZoneDeletionDatabase::deleteZone(QString zoneName)
{
    // Started now: the wrapped database takes its container at the call.
    QCoro::Task<> deleting = m_inner->deleteZone(zoneName);
    if (m_control->holdZoneDeletions) {
        // A local copy keeps the control, and its gate, alive across the suspension, even if this
        // wrapper is destroyed meanwhile.
        const std::shared_ptr<Control> control = m_control;
        ++control->waiting;
        co_await qCoro(&control->gate, &TestGate::opened);
        --control->waiting;
    }
    co_await std::move(deleting);
}
