#include "pages/dictionary/DictionaryEntryRow.h"

#include "core/TranscriptionLanguages.h"
#include "dictionary/DictionaryService.h"
#include "pages/dictionary/DictionaryStyle.h"
#include "pages/dictionary/SmallSwitch.h"
#include "ui/Icons.h"
#include "ui/MenuButton.h"
#include "ui/PaintKit.h"
#include "ui/Theme.h"
#include "ui/ToastManager.h"

#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPixmapCache>
#include <QPointer>
#include <QScopedValueRollback>
#include <QSignalBlocker>
#include <QToolButton>

namespace {

// Every row shows the same few icons: each is drawn once, not once per row.
QPixmap cachedPixmap(const QString &icon, int size, const QColor &colour, double devicePixelRatio)
{
    const QString key = QStringLiteral("dictionaryRow/%1/%2/%3/%4")
                            .arg(icon)
                            .arg(size)
                            .arg(colour.name(QColor::HexArgb))
                            .arg(devicePixelRatio);
    QPixmap drawn;
    if (!QPixmapCache::find(key, &drawn)) {
        drawn = Icons::pixmap(icon, size, colour, devicePixelRatio);
        QPixmapCache::insert(key, drawn);
    }
    return drawn;
}

} // namespace

DictionaryEntryRow::DictionaryEntryRow(
    const DictionaryEntry &entry, DictionaryService &service, ToastManager &toasts, QWidget *parent)
    : QWidget(parent)
    , m_entry(entry)
    , m_service(service)
    , m_toasts(toasts)
{
    setObjectName(QStringLiteral("entryRow"));
    setAttribute(Qt::WA_Hover);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(int(Theme::Spacing::lg), 16, int(Theme::Spacing::lg), 16);
    row->setSpacing(int(Theme::Spacing::md));

    m_switch = new SmallSwitch(this);
    m_switch->setObjectName(QStringLiteral("enableSwitch"));
    // Applied however the switch is flipped (pointer, Space, a screen reader's
    // Toggle): the store flips its own flag. The row's own updates block the signal.
    connect(m_switch, &SmallSwitch::toggled, this, [this](bool on) {
        if (on == m_entry.isEnabled || m_service.toggleEntry(m_entry))
            return;
        showEntry(); // the switch goes back to what is stored
        showNotSaved(m_toasts);
    });
    row->addWidget(m_switch);

    if (entry.type == DictionaryEntryType::customWord) {
        m_expansion = makeField(QStringLiteral("wordField"));
        m_expansion->setAccessibleName(QStringLiteral("Word"));
        row->addWidget(m_expansion, 1);
    } else {
        auto *pair = new QHBoxLayout;
        pair->setSpacing(int(Theme::Spacing::sm));
        m_trigger = makeField(QStringLiteral("triggerField"));
        m_trigger->setAccessibleName(QStringLiteral("Trigger"));
        m_arrow = new QLabel(this);
        m_arrow->setObjectName(QStringLiteral("replacementArrow"));
        m_arrow->setFixedSize(14, 14);
        m_expansion = makeField(QStringLiteral("expansionField"));
        m_expansion->setAccessibleName(QStringLiteral("Replace with"));
        pair->addWidget(m_trigger, 1);
        pair->addWidget(m_arrow);
        pair->addWidget(m_expansion, 1);
        row->addLayout(pair, 1);
    }

    m_badge = new MenuButton(this);
    m_badge->setObjectName(QStringLiteral("languageBadge"));
    m_badge->setToolTip(QStringLiteral("Language this entry applies to"));
    // One width for every code, so the fields of all rows line up.
    m_badge->setFixedWidth(40);
    m_badge->setFont(Theme::Typography::systemFont(10, QFont::DemiBold));
    auto *menu = new QMenu(m_badge);
    menu->setObjectName(QStringLiteral("languageMenu"));
    // Filled when it first opens: every row's copy of the whole language list,
    // made up front, would be most of the cost of showing a long dictionary.
    connect(menu, &QMenu::aboutToShow, menu, [menu]() {
        if (!menu->isEmpty())
            return;
        menu->addAction(QStringLiteral("All languages"))->setData(DictionaryEntry::allLanguagesCode);
        menu->addSeparator();
        for (const TranscriptionLanguage &language : supportedLanguages()) {
            if (!language.code.isEmpty())
                menu->addAction(language.name)->setData(language.code);
        }
    });
    connect(menu, &QMenu::triggered, this, [this](QAction *action) { setLanguage(action->data().toString()); });
    m_badge->setMenu(menu);
    row->addWidget(m_badge);

    m_delete = new QToolButton(this);
    m_delete->setObjectName(QStringLiteral("deleteButton"));
    m_delete->setToolTip(QStringLiteral("Delete"));
    m_delete->setAccessibleName(QStringLiteral("Delete"));
    m_delete->setAutoRaise(true);
    m_delete->setCursor(Qt::PointingHandCursor);
    m_delete->setIcon(cachedPixmap(
        QStringLiteral("trash"), 18, PaintKit::withOpacity(Theme::Colors::red(), 0.8), devicePixelRatioF()));
    m_delete->installEventFilter(this);
    m_delete->setIconSize(QSize(18, 18));
    QSizePolicy keep = m_delete->sizePolicy();
    keep.setRetainSizeWhenHidden(true); // the row does not jump when the pointer comes
    m_delete->setSizePolicy(keep);
    m_delete->setVisible(false);
    connect(m_delete, &QToolButton::clicked, this, &DictionaryEntryRow::deleteWithUndo);
    row->addWidget(m_delete);
    // What was typed is stored after the keystroke; a refusal comes later
    // (the page says so) and the fields go back to the text the file holds.
    connect(&m_service, &DictionaryService::typedEditsRefused, this, [this](const QList<QUuid> &ids) {
        if (ids.contains(m_entry.id))
            showStoredText();
    });
    // The keyboard has no pointer to hover with: the focus inside the row shows Delete as well.
    connect(qApp, &QApplication::focusChanged, this, [this]() { showDeleteButton(); });

    showEntry();
}

QString DictionaryEntryRow::styleSheet()
{
    return QStringLiteral("DictionaryEntryRow QToolButton#languageBadge { border: none; border-radius: 8px; "
                          "padding: 3px 6px; background: %1; color: %2; } "
                          "DictionaryEntryRow QToolButton#languageBadge::menu-indicator { image: none; width: 0; } "
                          "DictionaryEntryRow QToolButton#deleteButton { border: none; background: transparent; } ")
               .arg(DictionaryStyle::cssColour(PaintKit::withOpacity(Theme::Colors::secondaryLabel(), 0.12)),
                   DictionaryStyle::cssColour(Theme::Colors::secondaryLabel()))
        + DictionaryStyle::fieldRules(QStringLiteral("DictionaryEntryRow"));
}

QLineEdit *DictionaryEntryRow::makeField(const QString &objectName)
{
    auto *field = new QLineEdit(this);
    field->setObjectName(objectName);
    const bool isTrigger = objectName == QStringLiteral("triggerField");
    // Every change of the text but the row's own goes to the store: typing,
    // a paste, an input method, and a text set without a key, as a screen
    // reader or voice control sets it through the accessibility interface.
    connect(field, &QLineEdit::textChanged, this, [this, field, isTrigger](const QString &text) {
        if (!m_showingStored)
            updateText(field, isTrigger, text);
    });
    field->installEventFilter(this);
    return field;
}

QString DictionaryEntryRow::storedText(const QLineEdit *field) const
{
    return field == m_trigger ? m_entry.trigger.value_or(QString()) : m_entry.expansion;
}

QString DictionaryEntryRow::badgeText(const std::optional<QString> &language)
{
    const QString code = language.value_or(QString()).isEmpty() ? QStringLiteral("en") : *language;
    if (code == DictionaryEntry::allLanguagesCode)
        return QStringLiteral("ALL");
    return code.toUpper();
}

void DictionaryEntryRow::setEntry(const DictionaryEntry &entry)
{
    if (entry == m_entry)
        return;
    m_entry = entry;
    showEntry();
}

void DictionaryEntryRow::showEntry()
{
    const bool enabled = m_entry.isEnabled;
    {
        const QSignalBlocker block(m_switch);
        m_switch->setChecked(enabled);
    }
    // The field in use keeps what the user typed (and its cursor); the store's
    // copy of it is the same text, or the last valid one after a refused edit.
    // Restyled only when the state changes: a style sheet per keystroke would be wasted work.
    const bool restyle = m_styledEnabled != enabled;
    m_styledEnabled = enabled;
    const auto show = [this, enabled, restyle](QLineEdit *field, const QString &text) {
        if (!field->hasFocus() && field->text() != text)
            showStored(field, text);
        if (restyle)
            DictionaryStyle::styleField(field, int(Theme::ComponentSize::buttonSize), !enabled);
    };
    show(m_expansion, storedText(m_expansion));
    if (m_trigger)
        show(m_trigger, storedText(m_trigger));
    if (m_trigger && restyle) {
        m_arrow->setPixmap(cachedPixmap(QStringLiteral("arrow.right"), 14,
            PaintKit::withOpacity(Theme::Colors::secondaryLabel(), enabled ? 1.0 : 0.3), devicePixelRatioF()));
    }
    m_badge->setText(badgeText(m_entry.language));
    // A screen reader meets the switch alone: it names the entry it turns on and off.
    const QString words = m_trigger ? m_entry.trigger.value_or(QString()) + QStringLiteral(" → ") + m_entry.expansion
                                    : m_entry.expansion;
    m_switch->setAccessibleName(QStringLiteral("Enable ") + words);
    m_badge->setAccessibleName(QStringLiteral("Language: ") + m_badge->text());
}

void DictionaryEntryRow::updateText(QLineEdit *field, bool isTrigger, const QString &text)
{
    DictionaryEntry edited = m_entry;
    if (isTrigger)
        edited.trigger = text;
    else
        edited.expansion = text;
    if (m_service.updateEntryAsTyped(edited))
        return;
    // Not stored: the field shows what is, caret at its end, as every other
    // change the settings file refuses leaves the screen as it was.
    showStored(field, storedText(field));
    showNotSaved(m_toasts);
}

void DictionaryEntryRow::showStored(QLineEdit *field, const QString &text)
{
    // What the store holds, put back or brought in: not an edit to store again.
    const QScopedValueRollback showing(m_showingStored, true);
    field->setText(text);
}

void DictionaryEntryRow::showStoredText()
{
    // The field in use too: what was typed in it is not kept.
    showStored(m_expansion, storedText(m_expansion));
    if (m_trigger)
        showStored(m_trigger, storedText(m_trigger));
}

bool DictionaryEntryRow::isTextField(const QWidget *widget) const
{
    return widget && (widget == m_trigger || widget == m_expansion);
}

QList<QWidget *> DictionaryEntryRow::focusOrder() const
{
    QList<QWidget *> order { m_switch };
    if (m_trigger)
        order.append(m_trigger);
    order << m_expansion << m_badge << m_delete;
    return order;
}

void DictionaryEntryRow::setLanguage(const QString &code)
{
    DictionaryEntry edited = m_entry;
    edited.language = code;
    if (!m_service.updateEntry(edited))
        showNotSaved(m_toasts);
}

void DictionaryEntryRow::showNotSaved(ToastManager &toasts)
{
    toasts.showError(DictionaryServiceError(DictionaryServiceError::notSaved).localizedDescription());
}

void DictionaryEntryRow::deleteWithUndo()
{
    const DictionaryEntry deleted = m_entry;
    if (!m_service.deleteEntry(deleted)) {
        showNotSaved(m_toasts);
        return;
    }
    // The undo outlives this row (and the page): it holds the store, the toasts and the value only.
    QPointer<DictionaryService> service(&m_service);
    QPointer<ToastManager> toasts(&m_toasts);
    m_toasts.show(QStringLiteral("Deleted"), QStringLiteral("trash"), Theme::Colors::secondaryLabel(),
        ToastManager::undoDuration, [service, toasts, deleted]() {
            if (service && service->addEntry(deleted).kind() == DictionaryService::AddEntryResult::Kind::notSaved
                && toasts)
                showNotSaved(*toasts);
        });
}

void DictionaryEntryRow::setHovered(bool hovered)
{
    m_hovered = hovered;
    showDeleteButton();
}

void DictionaryEntryRow::showDeleteButton()
{
    QWidget *focus = QApplication::focusWidget();
    m_delete->setVisible(m_hovered || (focus && isAncestorOf(focus)));
}

void DictionaryEntryRow::enterEvent(QEnterEvent *event)
{
    setHovered(true);
    QWidget::enterEvent(event);
}

void DictionaryEntryRow::leaveEvent(QEvent *event)
{
    setHovered(false);
    QWidget::leaveEvent(event);
}

bool DictionaryEntryRow::eventFilter(QObject *watched, QEvent *event)
{
    // A refused edit (an emptied field) leaves the stored text in use in every
    // dictation; once the user is done with the field it shows that text
    // again, so nothing looks deleted that is not. A context menu or another
    // window taking the focus for a moment is not leaving the field.
    if ((watched == m_trigger || watched == m_expansion) && event->type() == QEvent::FocusOut) {
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        auto *field = static_cast<QLineEdit *>(watched);
        if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason
            && field->text() != storedText(field))
            showStored(field, storedText(field));
    }
    if (watched == m_delete && (event->type() == QEvent::Enter || event->type() == QEvent::Leave)) {
        const double strength = event->type() == QEvent::Enter ? 1.0 : 0.8;
        m_delete->setIcon(cachedPixmap(
            QStringLiteral("trash"), 18, PaintKit::withOpacity(Theme::Colors::red(), strength), devicePixelRatioF()));
    }
    return QWidget::eventFilter(watched, event);
}

void DictionaryEntryRow::paintEvent(QPaintEvent *)
{
    // The divider under each row, inset like the list's content.
    QPainter painter(this);
    painter.setPen(QPen(Theme::Colors::separator(), 1));
    const int y = height() - 1;
    painter.drawLine(int(Theme::Spacing::lg), y, width() - int(Theme::Spacing::lg), y);
}
