#pragma once

#include "dictionary/DictionaryEntry.h"
#include "platform/ClockTimer.h"

#include <QList>
#include <QObject>
#include <QPointer>

class DictionaryService;

// The batch of a "Delete All" that can still be undone, and its commit to the
// other computers five seconds later. It lives beside the store, not in the
// page: the main window destroys the page on every route change, and a batch
// held there would be neither restorable nor ever committed. Main thread only.
class PendingDictionaryDeletes final : public QObject
{
    Q_OBJECT

public:
    static constexpr double undoSeconds = 5.0;

    // The program's owner, over DictionaryService::shared().
    static PendingDictionaryDeletes &shared();

    explicit PendingDictionaryDeletes(DictionaryService &service, QObject *parent = nullptr);
    ~PendingDictionaryDeletes() override;

    // The entries the last "Delete All" removed, while they can be put back.
    const QList<DictionaryEntry> &batch() const { return m_batch; }
    bool isPending() const { return !m_batch.isEmpty(); }

    // Soft-deletes every entry of the store and keeps them for undo. A batch
    // still pending is committed at once, so it is not lost. False when the
    // settings file refused: nothing changed, nothing is pending or sent.
    bool deleteAll();
    // Puts the pending batch back; nothing happens when none is pending. False
    // when the settings file refused: the batch stays deleted and pending.
    bool undo();
    // Commits the pending batch now (also what the timer does); see
    // DictionaryService::commitPendingDeletes for `laterBatchPending`.
    void commit(bool laterBatchPending = false);

Q_SIGNALS:
    // The batch was taken, restored or committed.
    void pendingChanged();

private:
    QPointer<DictionaryService> m_service;
    QList<DictionaryEntry> m_batch;
    ClockTimer m_commitTimer;
};
