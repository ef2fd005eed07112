/*
 * Builds the Hotkeys page as a scrollable column of section cards, with one HotkeyGroupRow for
 * each entry of functions(), each showing one binding list from AppSettings. The page keeps its
 * own loaded copy of the settings, at most one Edit (a stored binding being re-recorded or a new
 * draft) and a manager suspension held while capture runs. Each row line gets closures from
 * actionsFor that call back into beginEdit, refusalFor, confirm, endEdit and requestDelete.
 * Changes go through store, which posts "HotkeySettingsChanged". The page answers that post by
 * reloading and rebuilding every row, or defers it through m_reloadPending while an edit is open.
 */
#include "pages/hotkeys/HotkeysView.h"

#include "hotkeys/GlobalShortcutManager.h"
#include "pages/hotkeys/HotkeyBindingView.h"
#include "pages/hotkeys/HotkeyGroupRow.h"
#include "platform/NotificationCenter.h"
#include "platform/SystemLog.h"
#include "ui/PageStyle.h"
#include "ui/PaintKit.h"
#include "ui/Theme.h"
#include "ui/ToastManager.h"

#include <QEvent>
#include <QHideEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <utility>

namespace {

// The page both posts this name from store and observes it in the constructor, so its own saves
// also bring its copy up to date.
const QString settingsChanged = QStringLiteral("HotkeySettingsChanged");
const QString notSavedMessage = QStringLiteral("Couldn't save your hotkeys. Your previous hotkeys are still in place.");

// A section's rounded card in the control background colour.
class SectionCard final : public QWidget
{
public:
    explicit SectionCard(QWidget *parent)
        : QWidget(parent)
    {
    }

protected:
    // No pen is set, so only the filled rounded shape is drawn and the card has no outline.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::Colors::controlBackground());
        painter.drawPath(PaintKit::continuousRoundedRect(QRectF(rect()), Theme::Layout::cornerRadiusSmall));
    }
};

QLabel *sectionHeader(const QString &text, QWidget *parent)
{
    QLabel *header = PageStyle::label(text, Theme::Typography::systemFont(15, QFont::DemiBold), false, parent);
    header->setContentsMargins(4, static_cast<int>(Theme::Spacing::lg), 0, static_cast<int>(Theme::Spacing::xs));
    return header;
}

// Counts from the page's loaded copy, not from the store, so the limit follows what the rows show.
int countOf(const AppSettings &settings, int groupIndex)
{
    return static_cast<int>((settings.*HotkeysView::functions().at(groupIndex).list).size());
}

} // namespace

// The position in this table is the group index used by m_groups, Edit::groupIndex and every
// closure. Adjacent entries with the same section share one card, so both "Commands" rows sit in a
// single card.
const std::array<HotkeysView::Function, 3> &HotkeysView::functions()
{
    static const std::array<Function, 3> table { {
        { QStringLiteral("Dictation"), QStringLiteral("Start/Stop Recording"), QStringLiteral("Trigger dictation"),
            HotkeyManager::dictationBaseID, &AppSettings::dictationHotkeys },
        { QStringLiteral("Commands"), QStringLiteral("Paste Last Transcription"),
            QStringLiteral("Insert your most recent dictation"), HotkeyManager::pasteLastBaseID,
            &AppSettings::pasteLastHotkeys },
        { QStringLiteral("Commands"), QStringLiteral("Cancel Recording"), QStringLiteral("Cancel current dictation"),
            HotkeyManager::cancelBaseID, &AppSettings::cancelRecordingHotkeys },
    } };
    return table;
}

HotkeysView::HotkeysView(QWidget *parent)
    : HotkeysView(HotkeyManager::shared(), ToastManager::shared(), parent)
{
}

HotkeysView::HotkeysView(HotkeyManager &manager, ToastManager &toasts, QWidget *parent)
    : QWidget(parent)
    , m_manager(manager)
    , m_toasts(toasts)
    , m_settings(AppSettings::load())
{
    setObjectName(QStringLiteral("hotkeysView"));
    setWindowTitle(navigationTitle);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);
    auto *content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("hotkeysContent"));
    scroll->setWidget(content);
    // Neither the viewport nor the content fills its own background, so the page's background
    // shows around the cards.
    scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);

    const int lg = static_cast<int>(Theme::Spacing::lg);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(lg, lg, lg, lg);
    column->setSpacing(0);

    QLabel *hint = PageStyle::label(
        QStringLiteral("Hover over a row to edit or delete hotkeys"), Theme::Typography::subheadline(), true, content);
    hint->setObjectName(QStringLiteral("hotkeysHint"));
    hint->setContentsMargins(0, 0, 0, static_cast<int>(Theme::Spacing::sm));
    column->addWidget(hint);

    SectionCard *card = nullptr;
    QVBoxLayout *cardLayout = nullptr;
    QString section;
    for (int index = 0; index < static_cast<int>(functions().size()); ++index) {
        const Function &function = functions().at(index);
        // A new card starts only when the section differs from the previous entry's. The first
        // entry always differs from the empty string, so cardLayout exists before the divider
        // branch can run.
        if (function.section != section) {
            section = function.section;
            column->addWidget(sectionHeader(section, content));
            card = new SectionCard(content);
            card->setObjectName(QStringLiteral("section") + section);
            cardLayout = new QVBoxLayout(card);
            cardLayout->setContentsMargins(lg, static_cast<int>(Theme::Spacing::md), lg,
                static_cast<int>(Theme::Spacing::md));
            cardLayout->setSpacing(static_cast<int>(Theme::Spacing::md));
            column->addWidget(card);
        } else {
            cardLayout->addWidget(PageStyle::divider(card));
        }
        auto *group = new HotkeyGroupRow(index, function.title, function.description, card);
        // The index is captured by value, so each row's add request names its own group.
        connect(group, &HotkeyGroupRow::addRequested, this, [this, index]() { addBinding(index); });
        cardLayout->addWidget(group);
        m_groups.at(index) = group;
    }
    column->addStretch(1);

    NotificationCenter &center = NotificationCenter::defaultCenter();
    center.addObserver(settingsChanged, this, [this](const QVariantMap &) {
        // An open edit keeps what it shows; the copy follows once it ends.
        if (m_edit)
            m_reloadPending = true;
        else
            reload();
    });
    // A change in registration only refreshes the problem shown on each line; the rows are not
    // rebuilt.
    center.addObserver(
        HotkeyManager::registrationChangedNotification, this, [this](const QVariantMap &) { refreshProblems(); });

    // Fills the rows, which are created empty.
    rebuild();
}

HotkeysView::~HotkeysView() = default;

std::optional<QUuid> HotkeysView::activeBindingID() const
{
    if (!m_edit)
        return std::nullopt;
    return m_edit->id;
}

std::optional<QString> HotkeysView::refusalFor(
    int groupIndex, const QUuid &id, quint32 keyCode, quint32 modifiers) const
{
    const Function &function = functions().at(groupIndex);
    // This check depends only on the function, so it refuses before any store is read.
    if (!HotkeyManager::isAcceptable(function.functionID, keyCode, modifiers))
        return QStringLiteral("Escape alone can only cancel a recording: add a modifier key");
    // Against what is stored now, not what this page showed: another window
    // may have changed the keys meanwhile.
    const AppSettings stored = AppSettings::load();
    for (const Function &other : functions()) {
        // All three lists are scanned, so a combination used by a different function is refused
        // too. Skipping the binding's own id lets a re-recording keep its current keys.
        for (const HotkeyBinding &binding : stored.*other.list) {
            if (binding.id != id && binding.keyCode == keyCode && binding.modifiers == modifiers)
                return QStringLiteral("Already used by \"%1\"").arg(other.title);
        }
    }
    return std::nullopt;
}

void HotkeysView::hideEvent(QHideEvent *event)
{
    // An edit left open must not leave the hot keys out of service.
    if (m_edit) {
        // A line that is not idle is asked to cancel itself; otherwise the edit is ended here,
        // which drops the suspension.
        HotkeyBindingView *view = m_groups.at(m_edit->groupIndex)->bindingView(m_edit->id);
        if (view && view->state() != HotkeyBindingView::State::idle)
            view->cancelEditing();
        else
            endEdit();
    }
    QWidget::hideEvent(event);
}

bool HotkeysView::event(QEvent *event)
{
    // Every hot key rests while a row captures: a user who clicked Edit and went
    // on in another application would find the dictation key dead there.
    if (event->type() == QEvent::WindowDeactivate && m_edit) {
        HotkeyBindingView *view = m_groups.at(m_edit->groupIndex)->bindingView(m_edit->id);
        // Only a line that is still recording is cancelled; an edit in any other state stays open.
        if (view && view->state() == HotkeyBindingView::State::recording)
            view->cancelEditing();
    }
    return QWidget::event(event);
}

void HotkeysView::reload()
{
    // Clearing the flag first means a reload requested during an edit runs only once.
    m_reloadPending = false;
    m_settings = AppSettings::load();
    rebuild();
}

void HotkeysView::rebuild()
{
    for (int index = 0; index < static_cast<int>(m_groups.size()); ++index) {
        // The draft line goes only to the group that owns the edit; every other group rebuilds
        // from the stored list alone.
        const std::optional<QUuid> draft
            = m_edit && m_edit->isDraft && m_edit->groupIndex == index ? std::optional(m_edit->id) : std::nullopt;
        m_groups.at(index)->setBindings(m_settings.*functions().at(index).list, draft,
            [this, index](const QUuid &id, bool isDraft) { return actionsFor(index, id, isDraft); });
    }
    // The lines are new after setBindings, so the page state and problems have to be applied to
    // them again.
    applyPageState();
    refreshProblems();
}

void HotkeysView::applyPageState()
{
    for (int index = 0; index < static_cast<int>(m_groups.size()); ++index) {
        m_groups.at(index)->applyPageState(activeBindingID(), static_cast<bool>(m_deleteConfirmation),
            countOf(m_settings, index) < GlobalShortcutManager::maxBindingsPerFunction);
    }
}

void HotkeysView::refreshProblems()
{
    for (HotkeyGroupRow *group : m_groups) {
        for (HotkeyBindingView *view : group->bindingViews()) {
            // Draft lines are skipped because a draft's id is not yet stored for the manager to
            // report on.
            if (!view->isDraft())
                view->setProblem(m_manager.bindingProblem(view->bindingID()));
        }
    }
}

HotkeyBindingView::Actions HotkeysView::actionsFor(int groupIndex, const QUuid &id, bool isDraft)
{
    HotkeyBindingView::Actions actions;
    actions.beginEdit = [this, groupIndex, id, isDraft]() { return beginEdit(groupIndex, id, isDraft); };
    actions.validate = [this, groupIndex, id](quint32 keyCode, quint32 modifiers) {
        return refusalFor(groupIndex, id, keyCode, modifiers);
    };
    // Only the suspension ends here; m_edit stays set, so the page still treats the edit as open
    // until it is confirmed or cancelled.
    actions.recordingEnded = [this]() { m_suspension.release(); };
    actions.confirm
        = [this, groupIndex, isDraft](const HotkeyBinding &binding) { confirm(groupIndex, binding, isDraft); };
    actions.cancel = [this, isDraft]() {
        endEdit();
        // A draft never stored simply goes; nothing needs confirming.
        if (isDraft || m_reloadPending)
            reload();
    };
    actions.requestDelete = [this, groupIndex, id]() { requestDelete(groupIndex, id); };
    return actions;
}

bool HotkeysView::beginEdit(int groupIndex, const QUuid &id, bool isDraft)
{
    // Another binding's edit blocks this one. The same id passes and simply rewrites the Edit, so
    // a draft already recorded by addBinding can start.
    if (m_edit && m_edit->id != id)
        return false;
    m_edit = Edit { groupIndex, id, isDraft };
    // Grabbed keys would fire instead of reaching the row: all of them rest
    // while a row captures, whichever function it belongs to.
    if (!m_suspension.isActive())
        m_suspension = m_manager.suspend();
    applyPageState();
    return true;
}

void HotkeysView::endEdit()
{
    m_edit.reset();
    m_suspension.release();
    applyPageState();
}

void HotkeysView::addBinding(int groupIndex)
{
    // Only one edit may be open at a time, and the group must be below the binding limit.
    if (m_edit || countOf(m_settings, groupIndex) >= GlobalShortcutManager::maxBindingsPerFunction)
        return;
    const QUuid id = QUuid::createUuid();
    // m_edit is set before rebuild so that rebuild hands this id to the group as its draft line.
    m_edit = Edit { groupIndex, id, true };
    rebuild();
    if (HotkeyBindingView *view = m_groups.at(groupIndex)->bindingView(id))
        view->beginRecording();
}

void HotkeysView::confirm(int groupIndex, const HotkeyBinding &binding, bool isDraft)
{
    // The edit ends first so that the settings post from store finds m_edit empty and reloads at
    // once rather than deferring.
    endEdit();
    // Checked again against the store: the keys may have changed since the capture.
    if (const std::optional<QString> refusal = refusalFor(groupIndex, binding.id, binding.keyCode, binding.modifiers)) {
        m_toasts.showError(*refusal);
        // The reload drops a refused draft or restores the keys a line showed before the capture.
        reload();
        return;
    }
    const bool stored = store(groupIndex, [&binding, isDraft](QList<HotkeyBinding> &list) {
        for (HotkeyBinding &existing : list) {
            if (existing.id == binding.id) {
                // Replacing the entry in place keeps its position in the list.
                existing = binding;
                return true;
            }
        }
        // Gone from the store meanwhile: an edit is not brought back, a new one is added.
        if (!isDraft || list.size() >= GlobalShortcutManager::maxBindingsPerFunction)
            return false;
        list.append(binding);
        return true;
    });
    // On success the reload comes from the settings post; only a failure needs one here.
    if (!stored)
        reload();
}

void HotkeysView::requestDelete(int groupIndex, const QUuid &id)
{
    // Only one confirmation may be open, and none may open during an edit.
    if (m_deleteConfirmation || m_edit)
        return;
    m_bindingToDelete = std::pair { id, groupIndex };
    auto *box = new QMessageBox(this);
    box->setObjectName(QStringLiteral("deleteConfirmation"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(QStringLiteral("Delete Hotkey?"));
    box->setTextFormat(Qt::PlainText);
    box->setText(QStringLiteral("Delete Hotkey?"));
    box->setInformativeText(QStringLiteral("Are you sure you want to delete this hotkey? This action cannot be undone."));
    // Left to itself the box wraps the question onto four short lines.
    box->setStyleSheet(QStringLiteral("QLabel#qt_msgbox_informativelabel { min-width: 300px; }"));
    QPushButton *cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancelDeleteButton"));
    QPushButton *remove = box->addButton(QStringLiteral("Delete"), QMessageBox::DestructiveRole);
    remove->setObjectName(QStringLiteral("confirmDeleteButton"));
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    // The pending pair is cleared and the pointer reset before the delete runs, so the
    // applyPageState that follows shows no open confirmation. Closing the box any other way
    // discards the pending pair without deleting.
    connect(box, &QMessageBox::finished, this, [this, box, remove]() {
        const std::optional<std::pair<QUuid, int>> pending = std::exchange(m_bindingToDelete, std::nullopt);
        m_deleteConfirmation = nullptr;
        if (box->clickedButton() == remove && pending)
            confirmDelete(pending->second, pending->first);
        applyPageState();
    });
    // The pointer is set before applyPageState so the groups see the confirmation as open.
    m_deleteConfirmation = box;
    applyPageState();
    box->open();
}

void HotkeysView::confirmDelete(int groupIndex, const QUuid &id)
{
    if (!store(groupIndex, [&id](QList<HotkeyBinding> &list) {
            // Removing nothing still returns true, so a binding already gone from the store leaves
            // the list unchanged, and it is still saved and posted.
            list.removeIf([&id](const HotkeyBinding &binding) { return binding.id == id; });
            return true;
        }))
        reload();
}

bool HotkeysView::store(int groupIndex, const std::function<bool(QList<HotkeyBinding> &list)> &change)
{
    QList<HotkeyBinding> AppSettings::*member = functions().at(groupIndex).list;
    // Loading fresh settings lets other lists changed elsewhere survive the save. Example:
    // deleting a paste-last binding leaves a dictation binding added in another window in place.
    AppSettings fresh = AppSettings::load();
    if (!change(fresh.*member))
        return false;
    fresh.save();
    // The store reports nothing itself: what it holds afterwards tells.
    if (AppSettings::load().*member != fresh.*member) {
        SystemLog::write(QStringLiteral("🔴 [Hotkeys] The changed hotkeys could not be saved"));
        m_toasts.showError(notSavedMessage);
        return false;
    }
    // Answered at once by the delegate (keys registered again) and by this page (copy reloaded).
    NotificationCenter::defaultCenter().post(settingsChanged);
    return true;
}
