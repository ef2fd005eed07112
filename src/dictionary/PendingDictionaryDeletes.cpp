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

bool PendingDictionaryDeletes::deleteAll()
{
    if (!m_service)
        return false;
    const QList<DictionaryEntry> batch = m_service->entries();
    // The shared folder hears of it only when the undo period ends, which a
    // crash or a quit may never reach: noted before the entries go.
    m_service->noteDeletesAwaitingSync(batch);
    if (!m_service->softDeleteEntries(batch)) {
        // The entries stay, here and at the next start: nothing is to be sent.
        m_service->forgetDeletesAwaitingSync(batch);
        return false;
    }
    // Only one batch can be offered for undo; an earlier one goes out now
    // rather than being forgotten (its entries would come back from the cloud).
    if (isPending())
        commit(!batch.isEmpty());
    m_batch = batch;
    m_commitTimer.startOnce(undoSeconds, [this]() { commit(); });
    Q_EMIT pendingChanged();
    return true;
}

bool PendingDictionaryDeletes::undo()
{
    if (m_batch.isEmpty())
        return true;
    // Refused, the batch stays deleted and can still be undone until its period ends.
    if (m_service && !m_service->restoreEntries(m_batch))
        return false;
    m_commitTimer.stop();
    const QList<DictionaryEntry> batch = std::exchange(m_batch, {});
    if (m_service)
        m_service->forgetDeletesAwaitingSync(batch);
    Q_EMIT pendingChanged();
    return true;
}

void PendingDictionaryDeletes::commit(bool laterBatchPending)
{
    m_commitTimer.stop();
    if (m_batch.isEmpty())
        return;
    const QList<DictionaryEntry> batch = std::exchange(m_batch, {});
    if (m_service) {
        m_service->commitPendingDeletes(batch, laterBatchPending);
        m_service->forgetDeletesAwaitingSync(batch);
    }
    Q_EMIT pendingChanged();
}
