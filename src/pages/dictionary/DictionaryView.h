#pragma once

#include "dictionary/DictionaryEntry.h"
#include "dictionary/DictionaryService.h"
#include "pages/dictionary/DictionaryFilter.h"

#include <QHash>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <optional>

class CapsuleSegments;
class DictionaryEmptyStateView;
class DictionaryEntryRow;
class DictionaryInlineAddForm;
class DictionaryLimitBanner;
class DictionarySyncStatusGroup;
class ImportSheet;
class PendingDictionaryDeletes;
class QAction;
class QFileDialog;
class QLabel;
class QLineEdit;
class QMenu;
class QMessageBox;
class QPushButton;
class QStackedLayout;
class QToolButton;
class QVBoxLayout;
class ToastManager;

// The Dictionary page: the limit banner, the add form, the header with search,
// language filter, sync status and actions menu, the type filter and the
// entries, one editable row each. The entries live in the store; the page
// shows them filtered and sorted and keeps one row per entry id, so a row being
// typed in stays put while the list around it re-sorts.
//
// Its dialogs are window-modal children: "importSheet", "exportDialog",
// "deleteAllAlert" and "syncModeAlert". Everything that must outlive the page
// (a pending "Delete All", the row toasts' undo) lives in long-lived owners.
class DictionaryView final : public QWidget
{
    Q_OBJECT

public:
    static inline const QString navigationTitle = QStringLiteral("Dictionary");
    static inline const QString exportFileName = QStringLiteral("zembra-dictionary.json");
    static constexpr int promptLimit = 800;
    // The sizes the developer hooks show the banner with.
    static constexpr int testWarningSize = 775;
    static constexpr int testCriticalSize = 850;

    // The page over the program's shared store and toasts.
    explicit DictionaryView(QWidget *parent = nullptr);
    DictionaryView(DictionaryService &service, PendingDictionaryDeletes &pendingDeletes, ToastManager &toasts,
        QWidget *parent = nullptr);
    ~DictionaryView() override;

    // The entries the list shows, in order.
    static QList<DictionaryEntry> filteredEntries(const QList<DictionaryEntry> &entries, DictionaryFilter filter,
        const QString &language, const QString &searchText);
    // The language menu's label for a code.
    static QString languageLabel(const QString &code);
    static QString deleteAllMessage(qsizetype count);
    static QString syncModeAlertMessage(int localCount, int cloudCount);

    DictionaryFilter selectedFilter() const { return m_selectedFilter; }
    QString searchText() const { return m_searchText; }
    QString dictLanguage() const { return m_dictLanguage; }
    bool isSyncing() const { return m_isSyncing; }
    bool showsUndoToast() const;
    const std::optional<QString> &exportDocument() const { return m_exportDocument; }
    // The rows on screen, in list order.
    QList<DictionaryEntryRow *> rows() const;

    void setSelectedFilter(DictionaryFilter filter);
    void setDictLanguage(const QString &code);

    // The page's operations.
    void exportDictionary();
    void deleteAllEntries();
    void undoDeleteAll();
    void forceSync();
    void toggleSync();
    void enableSync(DictionaryService::SyncEnableMode mode);
    void showImport();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *makeSearchField();
    QToolButton *makeLanguageFilter();
    QToolButton *makeActionsMenu();
    void refresh();
    void refreshList(const QList<DictionaryEntry> &shown);
    void discardRow(DictionaryEntryRow *row);
    void refreshHeader();
    void refreshUndoToast();
    void placeUndoToast();
    void confirmDeleteAll();
    void showSyncModeAlert(int localCount, int cloudCount);

    DictionaryService &m_service;
    PendingDictionaryDeletes &m_pendingDeletes;
    ToastManager &m_toasts;

    DictionaryFilter m_selectedFilter = DictionaryFilter::all;
    QString m_searchText;
    QString m_dictLanguage = QStringLiteral("en");
    bool m_isSyncing = false;
    bool m_choosingFolder = false;
    // Whether this page's "Delete All" toast is up, and whether it says that
    // its undo was refused by the settings file.
    bool m_showUndoToast = false;
    bool m_undoRefused = false;
    std::optional<int> m_testBannerSize;
    std::optional<QString> m_exportDocument;

    DictionaryLimitBanner *m_banner = nullptr;
    DictionaryInlineAddForm *m_addForm = nullptr;
    QWidget *m_header = nullptr;
    QWidget *m_searchBox = nullptr;
    QLineEdit *m_searchField = nullptr;
    QToolButton *m_searchClear = nullptr;
    QToolButton *m_languageFilter = nullptr;
    QLabel *m_languageLabel = nullptr;
    DictionarySyncStatusGroup *m_syncGroup = nullptr;
    QToolButton *m_actionsButton = nullptr;
    QAction *m_syncToggleAction = nullptr;
    QAction *m_forceSyncAction = nullptr;
    QAction *m_exportAction = nullptr;
    QAction *m_deleteAllAction = nullptr;
    QWidget *m_filterRow = nullptr;
    CapsuleSegments *m_filterBar = nullptr;
    QStackedLayout *m_content = nullptr;
    QVBoxLayout *m_listLayout = nullptr;
    DictionaryEmptyStateView *m_listEmptyState = nullptr;
    QWidget *m_undoToast = nullptr;
    QLabel *m_undoToastLabel = nullptr;

    QHash<QUuid, DictionaryEntryRow *> m_rows;
    QPointer<ImportSheet> m_importSheet;
    QPointer<QFileDialog> m_exporter;
    QPointer<QMessageBox> m_deleteAllAlert;
    QPointer<QMessageBox> m_syncModeAlert;
};
