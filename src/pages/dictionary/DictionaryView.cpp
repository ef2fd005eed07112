#include "pages/dictionary/DictionaryView.h"

#include "core/NotificationNames.h"
#include "core/TranscriptionLanguages.h"
#include "dictionary/PendingDictionaryDeletes.h"
#include "pages/dictionary/CapsuleSegments.h"
#include "pages/dictionary/DictionaryEmptyStateView.h"
#include "pages/dictionary/DictionaryEntryRow.h"
#include "pages/dictionary/DictionaryInlineAddForm.h"
#include "pages/dictionary/DictionaryLimitBanner.h"
#include "pages/dictionary/DictionaryStyle.h"
#include "pages/dictionary/DictionarySyncStatusGroup.h"
#include "pages/dictionary/ImportSheet.h"
#include "platform/DurableFiles.h"
#include "platform/NotificationCenter.h"
#include "platform/SystemLog.h"
#include "ui/Accessibility.h"
#include "ui/Icons.h"
#include "ui/MenuButton.h"
#include "ui/PageStyle.h"
#include "ui/PaintKit.h"
#include "ui/Theme.h"
#include "ui/ToastManager.h"

#include <QAccessible>
#include <QApplication>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QSpacerItem>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// Lower-cased, composed, as code points: the list's order is the same in every locale.
QList<uint> sortKey(const QString &expansion)
{
    return expansion.toLower().normalized(QString::NormalizationForm_C).toUcs4();
}

QIcon tinted(const QString &icon, const QWidget *widget)
{
    return Icons::pixmap(icon, 16, Theme::Colors::primaryLabel(), widget->devicePixelRatioF());
}

QWidget *importButtonOf(const DictionaryEmptyStateView *state)
{
    return state->findChild<QWidget *>(QStringLiteral("emptyStateImportButton"));
}

} // namespace

DictionaryView::DictionaryView(QWidget *parent)
    : DictionaryView(DictionaryService::shared(), PendingDictionaryDeletes::shared(), ToastManager::shared(), parent)
{
}

DictionaryView::DictionaryView(
    DictionaryService &service, PendingDictionaryDeletes &pendingDeletes, ToastManager &toasts, QWidget *parent)
    : QWidget(parent)
    , m_service(service)
    , m_pendingDeletes(pendingDeletes)
    , m_toasts(toasts)
{
    setObjectName(QStringLiteral("dictionaryView"));
    setWindowTitle(navigationTitle);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_banner = new DictionaryLimitBanner(this);
    column->addWidget(m_banner);
    m_addForm = new DictionaryInlineAddForm(
        m_service, [this]() { return m_dictLanguage; }, this);
    column->addWidget(m_addForm);
    column->addWidget(PageStyle::divider(this));

    m_header = new QWidget(this);
    m_header->setObjectName(QStringLiteral("headerBar"));
    auto *headerRow = new QHBoxLayout(m_header);
    headerRow->setContentsMargins(
        int(Theme::Spacing::lg), int(Theme::Spacing::md), int(Theme::Spacing::lg), int(Theme::Spacing::md));
    m_searchBox = makeSearchField();
    headerRow->addWidget(m_searchBox, 1);
    m_languageFilter = makeLanguageFilter();
    headerRow->addWidget(m_languageFilter);
    headerRow->addStretch(0);
    m_syncGroup = new DictionarySyncStatusGroup(m_header);
    connect(m_syncGroup, &DictionarySyncStatusGroup::refreshRequested, this, &DictionaryView::forceSync);
    headerRow->addWidget(m_syncGroup);
    m_actionsButton = makeActionsMenu();
    headerRow->addWidget(m_actionsButton);
    column->addWidget(m_header);
    column->addWidget(PageStyle::divider(this));

    m_filterRow = new QWidget(this);
    auto *filterRow = new QHBoxLayout(m_filterRow);
    filterRow->setContentsMargins(16, 16, 16, 0);
    QList<CapsuleSegments::Segment> segments;
    for (DictionaryFilter filter : DictionaryFilters::allCases())
        segments.append({ DictionaryFilters::rawValue(filter),
            QStringLiteral("filter") + QString(DictionaryFilters::rawValue(filter)).remove(QLatin1Char(' ')) });
    QFont segmentFont = Theme::Typography::subheadline();
    segmentFont.setWeight(QFont::Medium);
    m_filterBar = new CapsuleSegments(segments, segmentFont, 3, QMargins(16, 8, 16, 8), m_filterRow);
    m_filterBar->setObjectName(QStringLiteral("filterBar"));
    connect(m_filterBar, &CapsuleSegments::pressed, this,
        [this](int index) { setSelectedFilter(DictionaryFilters::allCases().value(index)); });
    filterRow->addStretch(1);
    filterRow->addWidget(m_filterBar);
    filterRow->addStretch(1);
    column->addWidget(m_filterRow);

    auto *content = new QWidget(this);
    m_content = new QStackedLayout(content);
    m_scroll = new QScrollArea(content);
    m_scroll->setObjectName(QStringLiteral("entryList"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Not a stop of its own for Tab, where it would be a nameless frame: the
    // keyboard goes from row to row, the list scrolling to each, and the keys
    // that scroll a page reach it from any row.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_listContent = new QWidget(m_scroll);
    m_listContent->setStyleSheet(DictionaryEntryRow::styleSheet());
    m_listLayout = new QVBoxLayout(m_listContent);
    m_listLayout->setContentsMargins(0, 0, 0, 0);
    m_listLayout->setSpacing(0);
    m_listEmptyState = new DictionaryEmptyStateView([this]() { showImport(); }, m_listContent);
    // The rows stand in the room the first spacer keeps, placed by the page;
    // then the space above the filtered-out empty state, that state, and the rest.
    m_rowsSpace = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    m_listLayout->addSpacerItem(m_rowsSpace);
    m_emptyStateSpace = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    m_listLayout->addSpacerItem(m_emptyStateSpace);
    m_listLayout->addWidget(m_listEmptyState, 0, Qt::AlignHCenter);
    m_listLayout->addStretch(1);
    m_scroll->setWidget(m_listContent);
    m_listContent->installEventFilter(this);
    m_scroll->viewport()->installEventFilter(this);
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &DictionaryView::placeRows);
    m_content->addWidget(m_scroll);
    auto *emptyPage = new QWidget(content);
    auto *emptyColumn = new QVBoxLayout(emptyPage);
    emptyColumn->addStretch(1);
    m_pageEmptyState = new DictionaryEmptyStateView([this]() { showImport(); }, emptyPage);
    emptyColumn->addWidget(m_pageEmptyState, 0, Qt::AlignCenter);
    emptyColumn->addStretch(1);
    m_content->addWidget(emptyPage);
    column->addWidget(content, 1);

    // The page's own toast for "Delete All", above everything at the bottom edge.
    m_undoToast = new QWidget(this);
    m_undoToast->setObjectName(QStringLiteral("undoToast"));
    m_undoToast->setAttribute(Qt::WA_StyledBackground);
    m_undoToast->setStyleSheet(DictionaryStyle::boxStyleSheet(QStringLiteral("undoToast"), 12));
    auto *toastRow = new QHBoxLayout(m_undoToast);
    toastRow->setContentsMargins(20, 12, 20, 12);
    toastRow->setSpacing(16);
    m_undoToastLabel = PageStyle::label({}, Theme::Typography::body(), false, m_undoToast);
    m_undoToastLabel->setObjectName(QStringLiteral("undoToastLabel"));
    toastRow->addWidget(m_undoToastLabel);
    auto *undo = new QPushButton(QStringLiteral("Undo"), m_undoToast);
    m_undoButton = undo;
    undo->setObjectName(QStringLiteral("undoButton"));
    undo->setFlat(true);
    undo->setCursor(Qt::PointingHandCursor);
    undo->setFont(Theme::Typography::systemFont(13, QFont::DemiBold));
    undo->setStyleSheet(
        QStringLiteral("QPushButton { border: none; color: %1; }").arg(PageStyle::accentColour().name()));
    connect(undo, &QPushButton::clicked, this, &DictionaryView::undoDeleteAll);
    // At the bottom: a refusal wrapped onto two lines grows the toast upwards, not the button.
    toastRow->addWidget(undo, 0, Qt::AlignBottom);
    m_undoToast->hide();

    connect(&m_service, &DictionaryService::entriesChanged, this, &DictionaryView::refresh);
    // Typed text is stored after its keystroke; its rows put their fields back themselves.
    connect(&m_service, &DictionaryService::typedEditsRefused, this,
        [this]() { DictionaryEntryRow::showNotSaved(m_toasts); });
    connect(qApp, &QApplication::focusChanged, this, &DictionaryView::focusMoved);
    connect(&m_service, &DictionaryService::iCloudSyncEnabledChanged, this, &DictionaryView::refreshHeader);
    connect(&m_service, &DictionaryService::syncStatusChanged, this, &DictionaryView::refreshHeader);
    connect(&m_pendingDeletes, &PendingDictionaryDeletes::pendingChanged, this, &DictionaryView::refreshUndoToast);

    // Developer hooks: the banner at a size near and past the limit.
    NotificationCenter &center = NotificationCenter::defaultCenter();
    center.addObserver(NotificationName::testDictionaryWarning, this, [this](const QVariantMap &) {
        m_testBannerSize = testWarningSize;
        refresh();
    });
    center.addObserver(NotificationName::testDictionaryCritical, this, [this](const QVariantMap &) {
        m_testBannerSize = testCriticalSize;
        refresh();
    });
    refresh();
}

DictionaryView::~DictionaryView()
{
    // The rows going with the page move the focus: not a change the page can still act on.
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
}

QWidget *DictionaryView::makeSearchField()
{
    auto *box = new QWidget(this);
    box->setObjectName(QStringLiteral("searchBox"));
    box->setAttribute(Qt::WA_StyledBackground);
    box->setStyleSheet(DictionaryStyle::boxStyleSheet(box->objectName(), Theme::Layout::cornerRadiusSmall));
    box->setFixedHeight(int(Theme::ComponentSize::buttonSize));
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(int(Theme::Spacing::sm), 0, int(Theme::Spacing::sm), 0);
    row->setSpacing(int(Theme::Spacing::sm));
    row->addWidget(PageStyle::symbol(QStringLiteral("magnifyingglass"), 14, box));
    m_searchField = new QLineEdit(box);
    m_searchField->setObjectName(QStringLiteral("searchField"));
    m_searchField->setPlaceholderText(QStringLiteral("Search dictionary..."));
    m_searchField->setAccessibleName(QStringLiteral("Search dictionary"));
    m_searchField->setFrame(false);
    m_searchField->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; padding: 0; }"));
    connect(m_searchField, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_searchText = text;
        m_searchClear->setVisible(!text.isEmpty());
        refresh();
        scrollToTop();
    });
    row->addWidget(m_searchField, 1);
    m_searchClear = new QToolButton(box);
    m_searchClear->setObjectName(QStringLiteral("searchClearButton"));
    m_searchClear->setAutoRaise(true);
    m_searchClear->setAccessibleName(QStringLiteral("Clear search"));
    m_searchClear->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    m_searchClear->setIcon(
        Icons::pixmap(QStringLiteral("xmark.circle.fill"), 14, Theme::Colors::secondaryLabel(), devicePixelRatioF()));
    m_searchClear->setIconSize(QSize(14, 14));
    m_searchClear->hide();
    connect(m_searchClear, &QToolButton::clicked, m_searchField, &QLineEdit::clear);
    row->addWidget(m_searchClear);
    return box;
}

QToolButton *DictionaryView::makeLanguageFilter()
{
    auto *button = new MenuButton(this);
    button->setObjectName(QStringLiteral("languageFilter"));
    button->setToolTip(QStringLiteral("Filter the list by dictation language, and tag newly-added words with it. "
                                      "Words you dictate in this language use only its entries."));
    button->setFixedSize(140, int(Theme::ComponentSize::buttonSize));
    button->setStyleSheet(DictionaryStyle::boxStyleSheet(button->objectName(), Theme::Layout::cornerRadiusSmall)
        + QStringLiteral(" QToolButton::menu-indicator { image: none; width: 0; }"));
    auto *row = new QHBoxLayout(button);
    row->setContentsMargins(int(Theme::Spacing::sm), 0, int(Theme::Spacing::sm), 0);
    row->setSpacing(6);
    m_languageLabel = PageStyle::label({}, Theme::Typography::subheadline(), false, button);
    m_languageLabel->setObjectName(QStringLiteral("languageFilterLabel"));
    m_languageLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(m_languageLabel, 1);
    QLabel *chevron = PageStyle::symbol(QStringLiteral("chevron.up.chevron.down"), 10, button);
    chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(chevron);

    auto *menu = new QMenu(button);
    menu->setObjectName(QStringLiteral("languageFilterMenu"));
    menu->addAction(QStringLiteral("All languages"))->setData(DictionaryEntry::allLanguagesCode);
    menu->addSeparator();
    menu->addAction(QStringLiteral("English"))->setData(QStringLiteral("en"));
    menu->addSeparator();
    for (const TranscriptionLanguage &language : supportedLanguages()) {
        if (!language.code.isEmpty() && language.code != QStringLiteral("en"))
            menu->addAction(language.name)->setData(language.code);
    }
    connect(menu, &QMenu::triggered, this, [this](QAction *action) { setDictLanguage(action->data().toString()); });
    button->setMenu(menu);
    return button;
}

QToolButton *DictionaryView::makeActionsMenu()
{
    auto *button = new MenuButton(this);
    button->setObjectName(QStringLiteral("actionsMenuButton"));
    button->setAccessibleName(QStringLiteral("Dictionary actions"));
    button->setToolTip(QStringLiteral("Dictionary actions"));
    button->setFixedHeight(int(Theme::ComponentSize::buttonSize));
    button->setIcon(
        Icons::pixmap(QStringLiteral("ellipsis.circle"), 22, Theme::Colors::secondaryLabel(), devicePixelRatioF()));
    button->setIconSize(QSize(22, 22));
    button->setStyleSheet(
        QStringLiteral("QToolButton { border: none; border-radius: 6px; padding: 0 6px; background: transparent; }"
                       " QToolButton:hover { background: rgba(128,128,128,0.15); }"
                       " QToolButton:focus { border: 2px solid %1; padding: 0 4px; }"
                       " QToolButton::menu-indicator { image: none; width: 0; }")
            .arg(DictionaryStyle::cssColour(PaintKit::withOpacity(Accessibility::focusRingColour(), 0.85))));
    auto *menu = new QMenu(button);
    menu->setObjectName(QStringLiteral("actionsMenu"));
    m_syncToggleAction = menu->addAction(QString());
    m_syncToggleAction->setObjectName(QStringLiteral("syncToggleAction"));
    connect(m_syncToggleAction, &QAction::triggered, this, &DictionaryView::toggleSync);
    m_forceSyncAction
        = menu->addAction(tinted(QStringLiteral("arrow.triangle.2.circlepath"), this), QStringLiteral("Force Sync"));
    m_forceSyncAction->setObjectName(QStringLiteral("forceSyncAction"));
    connect(m_forceSyncAction, &QAction::triggered, this, &DictionaryView::forceSync);
    menu->addSeparator();
    QAction *import
        = menu->addAction(tinted(QStringLiteral("square.and.arrow.down"), this), QStringLiteral("Import Dictionary"));
    import->setObjectName(QStringLiteral("importAction"));
    connect(import, &QAction::triggered, this, &DictionaryView::showImport);
    m_exportAction
        = menu->addAction(tinted(QStringLiteral("square.and.arrow.up"), this), QStringLiteral("Export Dictionary"));
    m_exportAction->setObjectName(QStringLiteral("exportAction"));
    connect(m_exportAction, &QAction::triggered, this, &DictionaryView::exportDictionary);
    menu->addSeparator();
    m_deleteAllAction
        = menu->addAction(Icons::pixmap(QStringLiteral("trash"), 16, Theme::Colors::red(), devicePixelRatioF()),
            QStringLiteral("Delete All"));
    m_deleteAllAction->setObjectName(QStringLiteral("deleteAllAction"));
    connect(m_deleteAllAction, &QAction::triggered, this, &DictionaryView::confirmDeleteAll);
    button->setMenu(menu);
    return button;
}

QList<DictionaryEntry> DictionaryView::filteredEntries(
    const QList<DictionaryEntry> &entries, DictionaryFilter filter, const QString &language, const QString &searchText)
{
    struct Listed
    {
        QList<uint> key;
        const DictionaryEntry *entry;
    };
    std::vector<Listed> listed;
    for (const DictionaryEntry &entry : entries) {
        if (filter == DictionaryFilter::customWords && entry.type != DictionaryEntryType::customWord)
            continue;
        if (filter == DictionaryFilter::replacements && entry.type != DictionaryEntryType::replacement)
            continue;
        if (language != DictionaryEntry::allLanguagesCode && !entry.matchesLanguage(language))
            continue;
        if (!searchText.isEmpty() && !entry.expansion.contains(searchText, Qt::CaseInsensitive)
            && !(entry.trigger && entry.trigger->contains(searchText, Qt::CaseInsensitive)))
            continue;
        listed.push_back({ sortKey(entry.expansion), &entry });
    }
    // Each key made once, not at every comparison.
    std::stable_sort(listed.begin(), listed.end(), [](const Listed &a, const Listed &b) { return a.key < b.key; });
    QList<DictionaryEntry> shown;
    shown.reserve(qsizetype(listed.size()));
    for (const Listed &item : listed)
        shown.append(*item.entry);
    return shown;
}

QString DictionaryView::languageLabel(const QString &code)
{
    if (code == DictionaryEntry::allLanguagesCode)
        return QStringLiteral("All languages");
    for (const TranscriptionLanguage &language : supportedLanguages()) {
        if (language.code == code)
            return language.name;
    }
    return QStringLiteral("English");
}

QString DictionaryView::deleteAllMessage(qsizetype count)
{
    return QStringLiteral(
        "This will permanently delete all %1 dictionary entries from this device and the shared folder.")
        .arg(count);
}

QString DictionaryView::syncModeAlertMessage(int localCount, int cloudCount)
{
    return QStringLiteral("\nYou have %1 entries on this device.\nThe shared folder has %2 entries.\n\nMerge: Keep all "
                          "%1 local entries AND download from the shared folder.\n\nDelete Local: Permanently delete "
                          "all %1 entries on this device and replace with the shared folder. This cannot be undone.")
        .arg(localCount)
        .arg(cloudCount);
}

bool DictionaryView::showsUndoToast() const
{
    return m_showUndoToast;
}

QList<DictionaryEntryRow *> DictionaryView::rows() const
{
    QList<DictionaryEntryRow *> ordered;
    for (const DictionaryEntry &entry : m_shown) {
        if (DictionaryEntryRow *row = m_rows.value(entry.id))
            ordered.append(row);
    }
    return ordered;
}

void DictionaryView::setSelectedFilter(DictionaryFilter filter)
{
    if (filter == m_selectedFilter)
        return;
    m_selectedFilter = filter;
    refresh();
    scrollToTop();
}

void DictionaryView::setDictLanguage(const QString &code)
{
    const bool changed = code != m_dictLanguage;
    m_dictLanguage = code;
    refresh();
    if (changed)
        scrollToTop();
}

void DictionaryView::scrollToTop()
{
    // A new search or filter shows its first matches, not wherever the last list was scrolled to.
    m_scroll->verticalScrollBar()->setValue(0);
}

void DictionaryView::refresh()
{
    const std::optional<FocusedPlace> focused = focusedPlace();
    m_banner->setSizes(m_testBannerSize.value_or(m_service.promptCharacterCount()), promptLimit);
    const bool empty = m_service.entries().isEmpty();
    m_filterBar->setSelected(int(DictionaryFilters::allCases().indexOf(m_selectedFilter)));
    m_languageLabel->setText(languageLabel(m_dictLanguage));
    // The label inside the button is not its name: say what it filters and what it shows now.
    m_languageFilter->setAccessibleName(QStringLiteral("Language: ") + m_languageLabel->text());
    m_searchBox->setVisible(!empty);
    m_languageFilter->setVisible(!empty);
    m_header->layout()->setSpacing(int(empty ? Theme::Spacing::lg : Theme::Spacing::md));
    m_filterRow->setVisible(!empty);
    m_content->setCurrentIndex(empty ? 1 : 0);
    refreshList(empty ? QList<DictionaryEntry> {}
                      : filteredEntries(m_service.entries(), m_selectedFilter, m_dictLanguage, m_searchText));
    m_listEmptyState->setVisible(!empty && m_shown.isEmpty());
    refreshHeader();
    if (!focused)
        return;
    // The row with the focus left the list (or, once the keyboard left its
    // field for its badge or switch, went elsewhere in it): the focus goes on
    // from where that row stood, as the user saw the list, not along Qt's
    // chain, where it no longer stands beside the rows it was shown between.
    const bool gone = m_rows.value(focused->id) != focused->row;
    qsizetype now = -1;
    for (qsizetype i = 0; i < m_shown.size() && now < 0; ++i) {
        if (m_shown.at(i).id == focused->id)
            now = i;
    }
    if (gone || (m_leavingHeldForward && now != focused->index))
        handFocusOn(*focused, m_leavingHeldForward.value_or(true));
}

void DictionaryView::refreshList(const QList<DictionaryEntry> &shown)
{
    // One row per id, always: a list that holds an id twice (an old stored
    // file, a merge from elsewhere) shows its first copy only.
    QList<DictionaryEntry> listed;
    listed.reserve(shown.size());
    QSet<QUuid> seen;
    seen.reserve(shown.size());
    for (const DictionaryEntry &entry : shown) {
        if (!seen.contains(entry.id)) {
            seen.insert(entry.id);
            listed.append(entry);
        }
    }
    // The row being typed in keeps its place, with what is stored for it,
    // even when its new text no longer matches the search or sorts elsewhere.
    m_heldId.reset();
    if (DictionaryEntryRow *inUse = rowInUse()) {
        const QUuid id = inUse->entry().id;
        const QList<DictionaryEntry> &stored = m_service.entries();
        const auto found = std::find_if(
            stored.cbegin(), stored.cend(), [&id](const DictionaryEntry &entry) { return entry.id == id; });
        if (found != stored.cend()) {
            qsizetype place = -1;
            for (qsizetype i = 0; i < m_shown.size() && place < 0; ++i) {
                if (m_shown.at(i).id == id)
                    place = i;
            }
            listed.removeIf([&id](const DictionaryEntry &entry) { return entry.id == id; });
            listed.insert(std::clamp<qsizetype>(place, 0, listed.size()), *found);
            m_heldId = id;
        }
    }
    m_shown = listed;

    m_rowTops.resize(m_shown.size() + 1);
    int top = 0;
    for (qsizetype i = 0; i < m_shown.size(); ++i) {
        m_rowTops[i] = top;
        top += rowHeight(m_shown.at(i));
    }
    m_rowTops[m_shown.size()] = top;
    m_rowsSpace->changeSize(0, top, QSizePolicy::Minimum, QSizePolicy::Fixed);
    // The empty state for a list filtered to nothing stands 60 px below the top.
    m_emptyStateSpace->changeSize(0, m_shown.isEmpty() ? 60 : 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    m_listLayout->invalidate();
    placeRows();
}

int DictionaryView::rowHeight(const DictionaryEntry &entry)
{
    // Every row of a kind is as high as every other: measured once, on a row
    // styled as the list's are.
    const int kind = int(entry.type);
    if (const auto known = m_rowHeights.constFind(kind); known != m_rowHeights.cend())
        return known.value();
    auto *row = new DictionaryEntryRow(entry, m_service, m_toasts, m_listContent);
    row->ensurePolished();
    const int height = row->sizeHint().height();
    m_rowHeights.insert(kind, height);
    delete row;
    return height;
}

void DictionaryView::placeRows()
{
    // The part of the list on screen and a screen's height above and below
    // it, so that scrolling a little or the keyboard moving on meets rows
    // that are already there.
    const int viewTop = m_scroll->verticalScrollBar()->value();
    const int viewHeight = std::max(m_scroll->viewport()->height(), 1);
    const int from = viewTop - viewHeight;
    const int to = viewTop + 2 * viewHeight;
    const qsizetype count = m_shown.size();
    QList<qsizetype> wanted;
    if (count > 0) {
        qsizetype first = std::upper_bound(m_rowTops.cbegin(), m_rowTops.cend() - 1, from) - m_rowTops.cbegin() - 1;
        first = std::clamp<qsizetype>(first, 0, count - 1);
        for (qsizetype i = first; i < count && m_rowTops.at(i) < to; ++i)
            wanted.append(i);
        const auto want = [&wanted](qsizetype index) {
            if (!wanted.contains(index))
                wanted.append(index);
        };
        // The first and the last row, where Tab and Shift+Tab come into the
        // list from the controls around it, wherever it is scrolled to.
        want(0);
        want(count - 1);
        // The row with the focus, wherever it was scrolled to, and its
        // neighbours, where Tab and Shift+Tab go from it.
        if (DictionaryEntryRow *focused = rowWithFocus()) {
            for (qsizetype i = 0; i < count; ++i) {
                if (m_shown.at(i).id == focused->entry().id) {
                    for (qsizetype near = std::max<qsizetype>(i - 1, 0); near <= std::min(i + 1, count - 1); ++near)
                        want(near);
                    break;
                }
            }
        }
        std::sort(wanted.begin(), wanted.end());
    }

    // Hiding a row that holds the focus moves the focus, which comes back
    // here: that second pass waits for this one to end.
    const QScopedValueRollback placing(m_placingRows, true);
    QHash<QUuid, DictionaryEntryRow *> made = std::exchange(m_rows, {});
    QHash<QUuid, DictionaryEntryRow *> kept;
    QList<qsizetype> unmade;
    for (qsizetype i : std::as_const(wanted)) {
        const DictionaryEntry &entry = m_shown.at(i);
        DictionaryEntryRow *row = made.take(entry.id);
        // A row's fields are those of the kind it was made for; an entry that
        // changed kind (an import, a merge) gets a row of its new kind.
        if (row && row->entry().type != entry.type) {
            releaseRow(row);
            row = nullptr;
        }
        if (row)
            kept.insert(entry.id, row);
        else
            unmade.append(i);
    }
    for (qsizetype i : std::as_const(unmade))
        kept.insert(m_shown.at(i).id, new DictionaryEntryRow(m_shown.at(i), m_service, m_toasts, m_listContent));
    m_rows = kept;

    // Placed in list order; the keyboard meets them in that order too, after
    // the page's other controls, wherever and whenever each was made.
    const int width = m_listContent->width();
    QList<DictionaryEntryRow *> ordered;
    QWidget *previous = m_undoButton;
    for (qsizetype i : std::as_const(wanted)) {
        DictionaryEntryRow *row = m_rows.value(m_shown.at(i).id);
        row->setEntry(m_shown.at(i));
        row->setGeometry(0, m_rowTops.at(i), width, m_rowTops.at(i + 1) - m_rowTops.at(i));
        ordered.append(row);
        for (QWidget *control : row->focusOrder()) {
            QWidget::setTabOrder(previous, control);
            previous = control;
        }
    }
    for (DictionaryEntryRow *row : std::as_const(ordered))
        row->show();
    stackInListOrder(ordered);
    // Last. A row that goes while it has the focus gives it up first: hidden
    // with it, it would hand it on along Qt's chain, where the rows that moved
    // no longer stand beside it. The page hands it on (refresh).
    QWidget *focus = window()->focusWidget();
    for (DictionaryEntryRow *gone : std::as_const(made)) {
        if (focus && gone->isAncestorOf(focus)) {
            focus->clearFocus();
            focus = nullptr;
        }
        releaseRow(gone);
    }
}

void DictionaryView::stackInListOrder(const QList<DictionaryEntryRow *> &ordered)
{
    // A screen reader reads a widget's children in the order they are
    // stacked, which is the order they were made in until told otherwise:
    // rows made as the list scrolls, or for entries that arrive, and rows
    // whose entries sort elsewhere are stacked again in the order shown.
    QList<DictionaryEntryRow *> stacked;
    stacked.reserve(ordered.size());
    for (QObject *child : m_listContent->children()) {
        auto *row = qobject_cast<DictionaryEntryRow *>(child);
        if (row && m_rows.value(row->entry().id) == row)
            stacked.append(row);
    }
    if (stacked == ordered)
        return;
    for (DictionaryEntryRow *row : ordered)
        row->raise();
    QAccessibleEvent reordered(m_listContent, QAccessible::ObjectReorder);
    QAccessible::updateAccessibility(&reordered);
}

void DictionaryView::releaseRow(DictionaryEntryRow *row)
{
    row->hide();
    row->deleteLater(); // it may be the sender of the change that took it away
}

DictionaryEntryRow *DictionaryView::rowWithFocus() const
{
    QWidget *focus = window()->focusWidget();
    for (QWidget *widget = focus; widget && widget != m_listContent; widget = widget->parentWidget()) {
        auto *row = qobject_cast<DictionaryEntryRow *>(widget);
        if (row)
            return m_rows.value(row->entry().id) == row ? row : nullptr;
    }
    return nullptr;
}

DictionaryEntryRow *DictionaryView::rowInUse() const
{
    // The window's focus, not the application's: switching to another window
    // or opening a field's context menu is not leaving the field.
    DictionaryEntryRow *row = rowWithFocus();
    return row && row->isTextField(window()->focusWidget()) ? row : nullptr;
}

void DictionaryView::focusMoved()
{
    if (m_placingRows) {
        QMetaObject::invokeMethod(this, &DictionaryView::focusMoved, Qt::QueuedConnection);
        return;
    }
    DictionaryEntryRow *inUse = rowInUse();
    const std::optional<QUuid> now = inUse ? std::optional<QUuid>(inUse->entry().id) : std::nullopt;
    // Left the row that was held in place: the list is filtered and sorted again.
    if (m_heldId && now != m_heldId) {
        // The keyboard may have gone on inside that row, Tab from a field to
        // the language badge or Shift+Tab to the switch: if the row then moves
        // or goes, the focus goes on past it, or back before it.
        DictionaryEntryRow *held = m_rows.value(*m_heldId);
        QWidget *focus = window()->focusWidget();
        std::optional<bool> forward;
        if (held && focus && held->isAncestorOf(focus)) {
            const QList<QWidget *> order = held->focusOrder();
            const auto firstField = std::find_if(
                order.cbegin(), order.cend(), [held](const QWidget *control) { return held->isTextField(control); });
            forward = order.indexOf(focus) > firstField - order.cbegin();
        }
        const QScopedValueRollback leaving(m_leavingHeldForward, forward);
        refresh();
        return;
    }
    // The keyboard moved into a row at the edge of those made: its neighbours
    // are made too. Whatever put the focus there (Tab, a screen reader, the
    // page itself), the row is in sight; but for a click, which finds it
    // under the pointer, and must not move it from there before the release.
    if (DictionaryEntryRow *row = rowWithFocus()) {
        placeRows();
        if (QGuiApplication::mouseButtons() == Qt::NoButton)
            scrollIntoView(row);
    }
}

std::optional<DictionaryView::FocusedPlace> DictionaryView::focusedPlace() const
{
    DictionaryEntryRow *row = rowWithFocus();
    if (!row)
        return std::nullopt;
    FocusedPlace place { row, row->entry().id };
    for (qsizetype i = 0; i < m_shown.size() && place.index < 0; ++i) {
        if (m_shown.at(i).id == place.id)
            place.index = i;
    }
    if (place.index < 0)
        return std::nullopt;
    if (place.index > 0)
        place.previous = m_shown.at(place.index - 1).id;
    if (place.index + 1 < m_shown.size())
        place.next = m_shown.at(place.index + 1).id;
    return place;
}

void DictionaryView::handFocusOn(const FocusedPlace &place, bool forward)
{
    const auto rowOf
        = [this](const std::optional<QUuid> &id) -> DictionaryEntryRow * { return id ? m_rows.value(*id) : nullptr; };
    const auto firstOf = [](DictionaryEntryRow *row) -> QWidget * { return row ? row->focusOrder().first() : nullptr; };
    // Delete shows only while the row has the focus: Shift+Tab meets the badge last.
    const auto lastOf = [](DictionaryEntryRow *row) -> QWidget * {
        if (!row)
            return nullptr;
        const QList<QWidget *> order = row->focusOrder();
        const auto shown
            = std::find_if(order.crbegin(), order.crend(), [](QWidget *control) { return control->isVisible(); });
        return shown != order.crend() ? *shown : nullptr;
    };
    DictionaryEntryRow *previous = rowOf(place.previous);
    DictionaryEntryRow *next = rowOf(place.next);
    QList<QWidget *> candidates;
    // The same entry in a row made anew (its kind changed), where it stood.
    if (DictionaryEntryRow *remade = rowOf(place.id); remade && remade != place.row)
        candidates << firstOf(remade);
    if (forward) {
        // The next row; past the last, what the page shows after or instead
        // of the list; and, where it shows nothing there, the row that now ends the list.
        candidates << firstOf(next) << importButtonOf(m_listEmptyState) << importButtonOf(m_pageEmptyState)
                   << m_undoButton << firstOf(previous);
    } else {
        candidates << lastOf(previous) << m_filterBar->segment(m_filterBar->selected()) << lastOf(next);
    }
    candidates << m_actionsButton;
    for (QWidget *candidate : std::as_const(candidates)) {
        if (candidate && candidate->isVisible() && candidate->isEnabled()) {
            candidate->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return;
        }
    }
}

void DictionaryView::focusControlInSight()
{
    const int top = m_scroll->verticalScrollBar()->value();
    for (DictionaryEntryRow *row : rows()) {
        if (row->isVisible() && row->y() >= top) {
            row->focusOrder().first()->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    for (QWidget *control : { importButtonOf(m_listEmptyState), importButtonOf(m_pageEmptyState),
             static_cast<QWidget *>(m_actionsButton) }) {
        if (control && control->isVisible()) {
            control->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
}

void DictionaryView::scrollIntoView(DictionaryEntryRow *row)
{
    // The whole row, switch to Delete, not only the control that has the focus.
    m_scroll->ensureWidgetVisible(row, 0, 0);
}

bool DictionaryView::eventFilter(QObject *watched, QEvent *event)
{
    if ((watched == m_listContent || watched == m_scroll->viewport()) && event->type() == QEvent::Resize)
        placeRows();
    return QWidget::eventFilter(watched, event);
}

void DictionaryView::refreshHeader()
{
    const bool syncOn = m_service.iCloudSyncEnabled();
    const bool empty = m_service.entries().isEmpty();
    m_syncGroup->setVisible(syncOn);
    m_syncGroup->setState(m_isSyncing, m_service.syncStatus());
    m_syncToggleAction->setText(syncOn ? QStringLiteral("Turn Sync Off") : QStringLiteral("Turn Sync On"));
    m_syncToggleAction->setIcon(tinted(syncOn ? QStringLiteral("icloud.slash") : QStringLiteral("icloud"), this));
    m_forceSyncAction->setEnabled(syncOn);
    m_exportAction->setEnabled(!empty);
    m_deleteAllAction->setEnabled(!empty);
}

void DictionaryView::exportDictionary()
{
    const std::optional<QString> json = m_service.exportToJSON();
    if (!json) {
        SystemLog::write(QStringLiteral("🔴 [Dictionary] Export failed: could not generate JSON"));
        return;
    }
    m_exportDocument = *json;
    if (m_exporter)
        return;
    auto *dialog = new QFileDialog(this);
    dialog->setObjectName(QStringLiteral("exportDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilters({ QStringLiteral("JSON (*.json)") });
    dialog->setDefaultSuffix(QStringLiteral("json"));
    dialog->selectFile(exportFileName);
    // The text is copied: what is saved is the dictionary as it was when the user asked.
    connect(dialog, &QFileDialog::fileSelected, dialog, [text = *json](const QString &path) {
        QString failure;
        if (!DurableFiles::saveFile(path, text.toUtf8(), DurableFiles::Access::asBefore, &failure))
            SystemLog::write(QStringLiteral("🔴 [Dictionary] Export failed: ") + failure);
    });
    m_exporter = dialog;
    dialog->open();
}

void DictionaryView::confirmDeleteAll()
{
    if (m_deleteAllAlert)
        return;
    auto *box = new QMessageBox(this);
    box->setObjectName(QStringLiteral("deleteAllAlert"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(QStringLiteral("Delete All Entries?"));
    box->setTextFormat(Qt::PlainText);
    box->setText(QStringLiteral("Delete All Entries?"));
    DictionaryStyle::setPlainInformativeText(box, deleteAllMessage(m_service.entries().size()));
    QPushButton *remove = box->addButton(QStringLiteral("Delete All"), QMessageBox::DestructiveRole);
    remove->setObjectName(QStringLiteral("confirmDeleteAllButton"));
    QPushButton *cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancelDeleteAllButton"));
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    connect(box, &QMessageBox::finished, this, [this, box, remove]() {
        if (box->clickedButton() == remove)
            deleteAllEntries();
    });
    m_deleteAllAlert = box;
    box->open();
}

void DictionaryView::deleteAllEntries()
{
    if (!m_pendingDeletes.deleteAll()) {
        DictionaryEntryRow::showNotSaved(m_toasts);
        return;
    }
    m_undoRefused = false;
    m_showUndoToast = m_pendingDeletes.isPending();
    refreshUndoToast();
}

void DictionaryView::undoDeleteAll()
{
    if (!m_pendingDeletes.undo()) {
        // Said in the toast the user pressed, which stays: the entries can
        // still be brought back until it goes.
        m_undoRefused = true;
        refreshUndoToast();
        return;
    }
    m_showUndoToast = false;
    refreshUndoToast();
}

void DictionaryView::refreshUndoToast()
{
    // The commit (after five seconds, or early for a newer batch) ends the offer.
    if (!m_pendingDeletes.isPending())
        m_showUndoToast = false;
    if (!m_showUndoToast) {
        m_undoRefused = false;
        // Undo pressed from the keyboard, or the offer ending while the
        // keyboard is on it: hidden with the focus, the toast would hand it on
        // along Qt's chain, to a row scrolled out of sight or off the page.
        if (m_undoToast->isAncestorOf(window()->focusWidget()))
            focusControlInSight();
        m_undoToast->hide();
        return;
    }
    const qsizetype count = m_pendingDeletes.batch().size();
    QPalette palette = m_undoToastLabel->palette();
    palette.setColor(QPalette::WindowText, m_undoRefused ? Theme::Colors::orange() : Theme::Colors::primaryLabel());
    m_undoToastLabel->setPalette(palette);
    if (m_undoRefused) {
        // Said in place of the count, to the left of the Undo button, which
        // stays under the pointer that pressed it; wrapped where the page is
        // too narrow for the sentence on one line.
        m_undoToastLabel->setText(DictionaryServiceError(DictionaryServiceError::notSaved).localizedDescription());
        m_undoToastLabel->setWordWrap(true);
        const int room = undoToastRight() - undoToastMargin - (m_undoToastWidth - m_undoToastLabelWidth);
        m_undoToastLabel->setFixedWidth(
            std::clamp(m_undoToastLabel->fontMetrics().horizontalAdvance(m_undoToastLabel->text()) + 1,
                m_undoToastLabelWidth, std::max(room, m_undoToastLabelWidth)));
    } else {
        m_undoToastLabel->setWordWrap(false);
        m_undoToastLabel->setMinimumWidth(0);
        m_undoToastLabel->setMaximumWidth(QWIDGETSIZE_MAX);
        m_undoToastLabel->setText(
            count == 1 ? QStringLiteral("Deleted") : QStringLiteral("Deleted %1 entries").arg(count));
        m_undoToastWidth = m_undoToast->sizeHint().width();
        m_undoToastLabelWidth = m_undoToastLabel->sizeHint().width();
    }
    placeUndoToast();
    m_undoToast->show();
    m_undoToast->raise();
}

int DictionaryView::undoToastRight() const
{
    // Where the toast with the count ends, centred on the page.
    return (width() - m_undoToastWidth) / 2 + m_undoToastWidth;
}

void DictionaryView::placeUndoToast()
{
    QSize size = m_undoToast->sizeHint();
    if (m_undoToast->layout()->hasHeightForWidth())
        size.setHeight(m_undoToast->layout()->totalHeightForWidth(size.width()));
    const int x
        = m_undoRefused ? std::max(undoToastRight() - size.width(), undoToastMargin) : (width() - size.width()) / 2;
    m_undoToast->setGeometry(x, height() - size.height() - undoToastMargin, size.width(), size.height());
}

void DictionaryView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeUndoToast();
}

void DictionaryView::showImport()
{
    if (m_importSheet)
        return;
    auto *sheet = new ImportSheet(m_service, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_importSheet = sheet;
    sheet->open();
}
