/*
 * Runs the page's sync actions against the store: a forced refresh from the cloud, the sync
 * switch, and the choice of how to start syncing. Turning sync on takes up to three steps: choose
 * a shared folder if there is none, then enable at once if the store is empty, else count the
 * cloud entries and ask with an alert. Work that waits on the store runs in spawned coroutines
 * that hold the page only through a QPointer. They touch the page again only if it still exists.
 */
#include "pages/dictionary/DictionaryView.h"

#include "platform/Async.h"
#include "pages/dictionary/DictionaryStyle.h"
#include "ui/FolderChooser.h"

#include <QDir>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

// The page's sync operations: refresh, the switch, the shared folder and the
// choice of how to start.

void DictionaryView::forceSync()
{
    // A guarded pointer lets the coroutine tell, after its await, whether the page was destroyed
    // meanwhile.
    QPointer<DictionaryView> self(this);
    DictionaryService *service = &m_service;
    // Set before the refresh starts, so the header shows the syncing state at once.
    m_isSyncing = true;
    refreshHeader();
    // The refresh runs to its end even when the page goes away meanwhile.
    Async::spawn(QStringLiteral("dictionary refresh from the page"), [self, service]() -> QCoro::Task<> {
        QCoro::Task<> refreshing = service->forceRefreshFromCloud();
        co_await std::move(refreshing);
        // If the page is gone, nothing of it is touched, and the flag it would clear went with it.
        if (!self)
            co_return;
        self->m_isSyncing = false;
        self->refreshHeader();
    });
}

void DictionaryView::toggleSync()
{
    // When sync is on, the switch only turns it off and asks nothing.
    if (m_service.iCloudSyncEnabled()) {
        m_service.disableICloudSync();
        return;
    }
    if (m_service.sharedFolder().isEmpty()) {
        // Sync needs a folder the other computers see; it stays off until one is chosen.
        if (m_choosingFolder)
            return;
        // This blocks a second chooser while one is open; only the chooser's callback clears it.
        m_choosingFolder = true;
        QPointer<DictionaryView> self(this);
        FolderChooser::choose(
            this, QStringLiteral("Choose the Shared Folder"), QDir::homePath(), [self](const QString &folder) {
                if (!self)
                    return;
                self->m_choosingFolder = false;
                // An empty folder means the chooser was cancelled, and sync stays off.
                if (folder.isEmpty())
                    return;
                self->m_service.setSharedFolder(folder);
                // Checks that the store kept the folder and that sync is still off, then runs the
                // switch again. That pass gets past the folder check and goes on to the
                // empty-store or alert step.
                if (!self->m_service.sharedFolder().isEmpty() && !self->m_service.iCloudSyncEnabled())
                    self->toggleSync();
            });
        return;
    }
    // With no entries there is nothing to merge or lose, so sync starts in merge mode without
    // asking.
    if (m_service.entries().isEmpty()) {
        m_service.enableICloudSync(DictionaryService::SyncEnableMode::merge);
        return;
    }
    QPointer<DictionaryView> self(this);
    QPointer<DictionaryService> service(&m_service);
    // Counted now, before the await, so the alert reports the local count from when the switch was
    // pressed.
    const int localCount = m_service.localEntryCount();
    Async::spawn(QStringLiteral("dictionary sync preview"), [self, service, localCount]() -> QCoro::Task<> {
        if (!service)
            co_return;
        QCoro::Task<int> counting = service->getCloudEntryCount();
        // The alert appears only after the cloud count arrives, and only if the page still exists.
        const int cloudCount = co_await std::move(counting);
        if (self)
            self->showSyncModeAlert(localCount, cloudCount);
    });
}

void DictionaryView::showSyncModeAlert(int localCount, int cloudCount)
{
    // At most one alert stays open: an earlier one is closed before the new one is made.
    if (m_syncModeAlert)
        m_syncModeAlert->close();
    auto *box = new QMessageBox(this);
    box->setObjectName(QStringLiteral("syncModeAlert"));
    // The box deletes itself on close, and the guarded member then reads null.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(QStringLiteral("Enable Shared Folder Sync"));
    box->setTextFormat(Qt::PlainText);
    box->setText(QStringLiteral("Enable Shared Folder Sync"));
    DictionaryStyle::setPlainInformativeText(box, syncModeAlertMessage(localCount, cloudCount));
    QPushButton *merge = box->addButton(QStringLiteral("Merge (Recommended)"), QMessageBox::AcceptRole);
    merge->setObjectName(QStringLiteral("syncMergeButton"));
    QPushButton *replace
        = box->addButton(QStringLiteral("Delete Local, Use Shared Folder"), QMessageBox::DestructiveRole);
    replace->setObjectName(QStringLiteral("syncReplaceButton"));
    QPushButton *cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("syncCancelButton"));
    // Return picks Merge and Escape picks Cancel.
    box->setDefaultButton(merge);
    box->setEscapeButton(cancel);
    // Cancel, or any close without one of the two sync buttons, enables nothing.
    connect(box, &QMessageBox::finished, this, [this, box, merge, replace]() {
        if (box->clickedButton() == merge)
            enableSync(DictionaryService::SyncEnableMode::merge);
        else if (box->clickedButton() == replace)
            enableSync(DictionaryService::SyncEnableMode::replaceLocal);
    });
    m_syncModeAlert = box;
    // open() shows the box window-modal without blocking this call.
    box->open();
}

void DictionaryView::enableSync(DictionaryService::SyncEnableMode mode)
{
    m_service.enableICloudSync(mode);
}
