#include "dictionary/PendingDictionaryDeletes.h"

#include "dictionary/DictionaryService.h"

PendingDictionaryDeletes &PendingDictionaryDeletes::shared()
{
    // Lives until the process ends, like the store it serves.
    static auto *instance = new PendingDictionaryDeletes(DictionaryService::shared());
    return *instance;
}

PendingDictionaryDeletes::PendingDictionaryDeletes(DictionaryService &service, QObject *parent)
    : QObject(parent)
    , m_service(&service)
{
}

PendingDictionaryDeletes::~PendingDictionaryDeletes() = default;

void PendingDictionaryDeletes::deleteAll()
{
    if (!m_service)
        return;
    // Only one batch can be offered for undo; an earlier one goes out now
    // rather than being forgotten (its entries would come back from the cloud).
    if (isPending())
        commit();
    const QList<DictionaryEntry> batch = m_service->entries();
    // The shared folder hears of it only when the undo period ends, which a
    // crash or a quit may never reach: noted before the entries go.
    m_service->noteDeletesAwaitingSync(batch);
    for (const DictionaryEntry &entry : batch)
        m_service->softDeleteEntry(entry);
    m_batch = batch;
    m_commitTimer.startOnce(undoSeconds, [this]() { commit(); });
    Q_EMIT pendingChanged();
}

void PendingDictionaryDeletes::undo()
{
    if (m_batch.isEmpty())
        return;
    m_commitTimer.stop();
    const QList<DictionaryEntry> batch = std::exchange(m_batch, {});
    if (m_service) {
        for (const DictionaryEntry &entry : batch)
            m_service->restoreEntry(entry);
        m_service->forgetDeletesAwaitingSync(batch);
    }
    Q_EMIT pendingChanged();
}

void PendingDictionaryDeletes::commit()
{
    m_commitTimer.stop();
    if (m_batch.isEmpty())
        return;
    const QList<DictionaryEntry> batch = std::exchange(m_batch, {});
    if (m_service) {
        m_service->commitPendingDeletes(batch);
        m_service->forgetDeletesAwaitingSync(batch);
    }
    Q_EMIT pendingChanged();
}
