#pragma once

#include "dictionary/DictionaryEntry.h"
#include "dictionary/DictionaryService.h"
#include "pages/dictionary/DictionaryFilter.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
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
class QScrollArea;
class QSpacerItem;
class QStackedLayout;
class QToolButton;
class QVBoxLayout;
class ToastManager;

// The Dictionary page: the limit banner, the add form, the header with search,
// language filter, sync status and actions menu, the type filter and the
// entries, one editable row each. The entries live in the store; the page
// shows them filtered and sorted. Only the rows on screen and a screen's
// height either side of it are made: a long dictionary would otherwise be
// thousands of widgets, made again at each change. The row whose field is being typed in
// stays where it is, whatever the search, filters and order say, until the
// focus leaves it: every keystroke is stored, and the row must not move away
// from under the caret.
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
    // The rows made, in list order: those on screen and near it.
    QList<DictionaryEntryRow *> rows() const;
    // The entries the list holds now, in order, whether or not their rows are made.
    const QList<DictionaryEntry> &listedEntries() const { return m_shown; }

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
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *makeSearchField();
    QToolButton *makeLanguageFilter();
    QToolButton *makeActionsMenu();
    void refresh();
    void refreshList(const QList<DictionaryEntry> &shown);
    // Makes, places and orders the rows near the visible part of the list.
    void placeRows();
    void stackInListOrder(const QList<DictionaryEntryRow *> &ordered);
    void releaseRow(DictionaryEntryRow *row);
    int rowHeight(const DictionaryEntry &entry);
    // The row whose text field has the window's focus, or null.
    DictionaryEntryRow *rowInUse() const;
    DictionaryEntryRow *rowWithFocus() const;
    void focusMoved();
    // Where the row with the focus stands in the list, and the entries shown
    // either side of it.
    struct FocusedPlace
    {
        QPointer<DictionaryEntryRow> row;
        QUuid id;
        qsizetype index = -1;
        std::optional<QUuid> previous;
        std::optional<QUuid> next;
    };
    std::optional<FocusedPlace> focusedPlace() const;
    // Gives the focus, which the row at `place` held, to a shown control
    // beside where that row stood: past it with `forward`, else before it.
    void handFocusOn(const FocusedPlace &place, bool forward);
    // Gives the focus, held by a control about to go, to the first row in
    // sight, else to a control the page shows.
    void focusControlInSight();
    void scrollIntoView(DictionaryEntryRow *row);
    void scrollToTop();
    void refreshHeader();
    void refreshUndoToast();
    void placeUndoToast();
    int undoToastRight() const;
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
    QScrollArea *m_scroll = nullptr;
    QWidget *m_listContent = nullptr;
    QVBoxLayout *m_listLayout = nullptr;
    // The height of all listed rows, and the room above the empty state.
    QSpacerItem *m_rowsSpace = nullptr;
    QSpacerItem *m_emptyStateSpace = nullptr;
    DictionaryEmptyStateView *m_listEmptyState = nullptr;
    DictionaryEmptyStateView *m_pageEmptyState = nullptr;
    QWidget *m_undoToast = nullptr;
    QLabel *m_undoToastLabel = nullptr;
    QPushButton *m_undoButton = nullptr;
    // The width of the toast with the count, and of its text: a refusal said
    // in it keeps its Undo button where that toast had it.
    int m_undoToastWidth = 0;
    int m_undoToastLabelWidth = 0;
    static constexpr int undoToastMargin = 16;

    // What the list holds, in order, and where each row starts (one more: the end).
    QList<DictionaryEntry> m_shown;
    QList<int> m_rowTops;
    // A row's height for each kind of entry, once measured.
    QHash<int, int> m_rowHeights;
    // The rows made, by entry id.
    QHash<QUuid, DictionaryEntryRow *> m_rows;
    // The entry whose row is held in place while its field is typed in.
    std::optional<QUuid> m_heldId;
    // While the list lets go of that row with the keyboard still in it: whether
    // the keyboard went on past its fields (Tab) rather than back (Shift+Tab).
    std::optional<bool> m_leavingHeldForward;
    bool m_placingRows = false;
    QPointer<ImportSheet> m_importSheet;
    QPointer<QFileDialog> m_exporter;
    QPointer<QMessageBox> m_deleteAllAlert;
    QPointer<QMessageBox> m_syncModeAlert;
};
