/*
 * Builds and drives one editable key-combination row: a chip that shows the stored combination,
 * the held modifiers or a prompt, along with Edit, Save, Cancel and Delete buttons and a message
 * line beneath them. Edit or the chip asks the page through beginEdit, clears any earlier capture
 * and moves to recording, where a hidden recorder widget holds the focus and reports the keys.
 * When the recorder stops, onRecorderStopped does one of three things: it cancels, it shows a
 * refusal and keeps capturing, or it moves to captured and waits for Save or Cancel. Every state
 * or page-wide change ends in refresh, the one place in this file that sets the chip's look and
 * which controls are visible.
 */
#include "pages/hotkeys/HotkeyBindingView.h"

#include "hotkeys/HotkeyRecorderView.h"
#include "hotkeys/KeyCaptureView.h"
#include "pages/hotkeys/HotkeyChip.h"
#include "ui/Icons.h"
#include "ui/PaintKit.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Shown on the chip while recording with no modifier held, and on a draft, which has no
// combination.
const QString pressPrompt = QStringLiteral("Press key combination...");

// A flat button that Tab reaches; its tooltip repeats its accessible name, and its icon is set
// separately.
QToolButton *iconButton(const QString &name, const QString &accessibleName, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAccessibleName(accessibleName);
    button->setToolTip(accessibleName);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

// Renders at the button's device pixel ratio so the icon stays sharp on high-density screens; the
// size is cut to whole pixels for the icon size.
void setIcon(QToolButton *button, const QString &icon, double size, const QColor &colour)
{
    button->setIcon(Icons::pixmap(icon, size, colour, button->devicePixelRatioF()));
    button->setIconSize(QSize(static_cast<int>(size), static_cast<int>(size)));
}

} // namespace

HotkeyBindingView::HotkeyBindingView(
    const QUuid &id, std::optional<HotkeyBinding> binding, Actions actions, QWidget *parent)
    : QWidget(parent)
    , m_id(id)
    , m_binding(std::move(binding))
    , m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("hotkeyBindingView"));
    setProperty("bindingID", m_id.toString(QUuid::WithoutBraces));

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto *line = new QHBoxLayout;
    line->setSpacing(8);
    // The controls keep to the right edge, under a message wider than they are.
    line->addStretch(1);
    column->addLayout(line);

    m_editButton = new QPushButton(QStringLiteral("Edit"), this);
    m_editButton->setObjectName(QStringLiteral("editButton"));
    m_editButton->setFont(Theme::Typography::body());
    m_editButton->setCursor(Qt::PointingHandCursor);
    m_editButton->setIcon(Icons::pixmap(QStringLiteral("pencil"), 12, Theme::Colors::blue(), devicePixelRatioF()));
    m_editButton->setIconSize(QSize(12, 12));
    // The border stays 1px in both states, transparent at rest, so the button does not change size
    // when the hover outline appears.
    m_editButton->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; background: %2; border: 1px solid transparent; border-radius: 6px;"
                       " padding: 5px 12px; }"
                       "QPushButton:hover { color: %3; background: %4; border-color: %5; }")
            .arg(PaintKit::withOpacity(Theme::Colors::blue(), 0.8).name(QColor::HexArgb),
                PaintKit::withOpacity(Theme::Colors::blue(), 0.08).name(QColor::HexArgb),
                Theme::Colors::blue().name(QColor::HexArgb),
                PaintKit::withOpacity(Theme::Colors::blue(), 0.15).name(QColor::HexArgb),
                PaintKit::withOpacity(Theme::Colors::blue(), 0.4).name(QColor::HexArgb)));
    connect(m_editButton, &QPushButton::clicked, this, &HotkeyBindingView::beginRecording);
    line->addWidget(m_editButton);

    m_chip = new HotkeyChip(this);
    // Keyboard activation of the chip starts the same capture as a click on Edit.
    connect(m_chip, &HotkeyChip::activated, this, &HotkeyBindingView::beginRecording);
    line->addWidget(m_chip);

    m_confirmButton = iconButton(QStringLiteral("confirmButton"), QStringLiteral("Save"), this);
    connect(m_confirmButton, &QToolButton::clicked, this, &HotkeyBindingView::saveCapturedBinding);
    line->addWidget(m_confirmButton);
    m_cancelButton = iconButton(QStringLiteral("cancelButton"), QStringLiteral("Cancel"), this);
    // Cancel's icon is fixed, but Save's icon is set in refresh because its colour follows the
    // state.
    setIcon(m_cancelButton, QStringLiteral("xmark.circle"), 22, Theme::Colors::red());
    connect(m_cancelButton, &QToolButton::clicked, this, &HotkeyBindingView::cancelEditing);
    line->addWidget(m_cancelButton);

    m_deleteButton = iconButton(QStringLiteral("deleteButton"), QStringLiteral("Delete"), this);
    setIcon(m_deleteButton, QStringLiteral("trash"), 14, PaintKit::withOpacity(Theme::Colors::red(), 0.8));
    m_deleteButton->setStyleSheet(QStringLiteral("QToolButton { padding: 5px 9px; border-radius: 6px; }"
                                                 "QToolButton:hover { background: %1; border: 1px solid %2; }")
                                      .arg(PaintKit::withOpacity(Theme::Colors::red(), 0.1).name(QColor::HexArgb),
                                          PaintKit::withOpacity(Theme::Colors::red(), 0.4).name(QColor::HexArgb)));
    // The row only asks for deletion; with no requestDelete action the button does nothing.
    connect(m_deleteButton, &QToolButton::clicked, this, [this]() {
        if (m_actions.requestDelete)
            m_actions.requestDelete();
    });
    line->addWidget(m_deleteButton);

    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("bindingMessage"));
    // Plain text, so a refusal or problem string is never read as markup.
    m_message->setTextFormat(Qt::PlainText);
    m_message->setFont(Theme::Typography::caption());
    m_message->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    column->addWidget(m_message);

    // Invisible and outside the layout: it only holds the keyboard focus while capturing.
    m_recorder = new HotkeyRecorderView(this);
    // A 1×1 size at the origin and no layout, so it takes no visible space.
    m_recorder->setGeometry(0, 0, 1, 1);
    // Given the focus while capturing, never reached by Tab: it would swallow every key.
    m_recorder->captureView()->setFocusPolicy(Qt::NoFocus);
    // Only a stop during recording counts as the end of a capture; cancelEditing goes idle before
    // it stops the recorder, so that stop is ignored here.
    connect(m_recorder, &HotkeyRecorderView::recordingChanged, this, [this](bool recording) {
        if (!recording && m_state == State::recording)
            onRecorderStopped();
    });
    // Each change in the held modifiers redraws the chip with their names.
    connect(m_recorder, &HotkeyRecorderView::currentModifiersChanged, this, &HotkeyBindingView::refresh);

    refresh();
}

HotkeyBindingView::~HotkeyBindingView() = default;

QString HotkeyBindingView::chipText() const
{
    return m_chip->text();
}

void HotkeyBindingView::setRowHovering(bool hovering)
{
    // Unchanged values skip the refresh.
    if (m_rowHovering == hovering)
        return;
    m_rowHovering = hovering;
    refresh();
}

void HotkeyBindingView::setCanDelete(bool canDelete)
{
    m_canDelete = canDelete;
    refresh();
}

void HotkeyBindingView::setAnotherBindingActive(bool active)
{
    if (m_anotherBindingActive == active)
        return;
    m_anotherBindingActive = active;
    if (active) {
        // setGraphicsEffect(nullptr) below deletes this effect, so each dimming creates a new one.
        auto *effect = new QGraphicsOpacityEffect(this);
        effect->setOpacity(0.5);
        setGraphicsEffect(effect);
    } else {
        setGraphicsEffect(nullptr);
    }
    // A dimmed row takes no clicks.
    setEnabled(!active);
    refresh();
}

void HotkeyBindingView::setProblem(std::optional<QString> problem)
{
    m_problem = std::move(problem);
    refresh();
}

void HotkeyBindingView::beginRecording()
{
    // Ignored while a capture is under way or waiting for Save.
    if (m_state != State::idle)
        return;
    // With no beginEdit action the row starts on its own; a false answer leaves it idle and
    // untouched.
    if (m_actions.beginEdit && !m_actions.beginEdit())
        return;
    // Both the row and the recorder drop the previous capture and refusal, so the new capture
    // starts empty.
    m_capturedKeyCode.reset();
    m_capturedModifiers.reset();
    m_errorMessage.reset();
    m_recorder->setCapturedKeyCode(std::nullopt);
    m_recorder->setCapturedModifiers(std::nullopt);
    m_recorder->setErrorMessage(std::nullopt);
    // The state becomes recording before the recorder starts, so the stop handler connected in the
    // constructor accepts the recorder's later stop.
    setState(State::recording);
    m_recorder->setRecording(true);
}

void HotkeyBindingView::onRecorderStopped()
{
    const std::optional<quint32> keyCode = m_recorder->capturedKeyCode();
    const std::optional<quint32> modifiers = m_recorder->capturedModifiers();
    // Both values are needed; if either is missing, the capture counts as abandoned and the whole
    // edit is cancelled.
    if (!keyCode || !modifiers) {
        cancelEditing();
        return;
    }
    // With no validate action, every captured combination is taken.
    if (m_actions.validate) {
        if (std::optional<QString> refusal = m_actions.validate(*keyCode, *modifiers)) {
            // Capture goes on: the user simply presses another combination.
            m_errorMessage = std::move(refusal);
            // The refused combination is cleared from the recorder before it restarts, so its next
            // stop reports only a new press.
            m_recorder->setCapturedKeyCode(std::nullopt);
            m_recorder->setCapturedModifiers(std::nullopt);
            m_recorder->setRecording(true);
            refresh();
            return;
        }
    }
    m_capturedKeyCode = keyCode;
    m_capturedModifiers = modifiers;
    m_errorMessage.reset();
    // Captured shows the combination on a green chip and enables Save.
    setState(State::captured);
    // The keyboard lands on Save: Space or Return takes the combination, Tab reaches Cancel.
    m_confirmButton->setFocus(Qt::OtherFocusReason);
    // This runs after the state change, so the page already sees this row as captured.
    if (m_actions.recordingEnded)
        m_actions.recordingEnded();
}

void HotkeyBindingView::saveCapturedBinding()
{
    // Guards against Return or a Save click outside the captured state, or against a state missing
    // either value.
    if (m_state != State::captured || !m_capturedKeyCode || !m_capturedModifiers)
        return;
    // The new binding keeps the row's id; m_binding itself is not changed here.
    HotkeyBinding replacement;
    replacement.id = m_id;
    replacement.keyCode = *m_capturedKeyCode;
    replacement.modifiers = *m_capturedModifiers;
    m_capturedKeyCode.reset();
    m_capturedModifiers.reset();
    // The keyboard goes back to the chip before Save hides, not to whatever follows it.
    const bool hadFocus = isAncestorOf(QApplication::focusWidget());
    setState(State::idle);
    if (hadFocus)
        focusChip();
    // Confirm runs last, when the row is already idle with its capture cleared.
    if (m_actions.confirm)
        m_actions.confirm(replacement);
}

void HotkeyBindingView::cancelEditing()
{
    // Nothing to cancel when idle, so the cancel action is not called.
    if (m_state == State::idle)
        return;
    m_capturedKeyCode.reset();
    m_capturedModifiers.reset();
    m_errorMessage.reset();
    const bool hadFocus = isAncestorOf(QApplication::focusWidget());
    // Idle first: the recorder's stop below must not read as a capture.
    setState(State::idle);
    // Only a stored binding's chip can take the focus, because refresh makes a draft's chip
    // inoperable.
    if (hadFocus && m_binding)
        focusChip();
    // The row is already idle here, so the recorder's stop signal is ignored.
    m_recorder->setRecording(false);
    if (m_actions.cancel)
        m_actions.cancel();
}

void HotkeyBindingView::setCaption(const QString &caption)
{
    m_chip->setCaption(caption);
}

void HotkeyBindingView::focusChip()
{
    m_chip->setFocus(Qt::OtherFocusReason);
}

void HotkeyBindingView::keyPressEvent(QKeyEvent *event)
{
    // The keypad modifier is ignored so that keypad Enter counts; any other modifier passes the
    // key on, so Shift+Return in the captured state falls through to QWidget.
    if (m_state == State::captured && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            saveCapturedBinding();
            return;
        case Qt::Key_Escape:
            cancelEditing();
            return;
        default:
            break;
        }
    }
    QWidget::keyPressEvent(event);
}

void HotkeyBindingView::setState(State state)
{
    m_state = state;
    refresh();
}

void HotkeyBindingView::refresh()
{
    // With no recorder, no modifiers count as held.
    const std::optional<quint32> held = m_recorder ? m_recorder->currentModifiers() : std::nullopt;
    // The chip shows the first case that applies: a finished capture in green, the held modifiers
    // while recording (0 means none), the prompt while recording or on a draft, or else the stored
    // combination in muted colours. For example, holding one modifier while recording shows its
    // name in blue, and releasing it brings back the prompt.
    if (m_state == State::captured && m_capturedKeyCode && m_capturedModifiers) {
        m_chip->setLook(hotkeyDisplayString(*m_capturedKeyCode, *m_capturedModifiers), Theme::Colors::primaryLabel(),
            PaintKit::withOpacity(Theme::Colors::green(), 0.15));
    } else if (m_state == State::recording && held.value_or(0) != 0) {
        m_chip->setLook(
            hotkeyModifierNames(*held), Theme::Colors::blue(), PaintKit::withOpacity(Theme::Colors::blue(), 0.15));
    } else if (m_state == State::recording || !m_binding) {
        m_chip->setLook(pressPrompt, Theme::Colors::blue(), PaintKit::withOpacity(Theme::Colors::blue(), 0.15));
    } else {
        m_chip->setLook(hotkeyDisplayString(m_binding->keyCode, m_binding->modifiers),
            // The section card is drawn in the control background colour already.
            Theme::Colors::secondaryLabel(), Theme::Colors::quaternaryLabel());
    }

    const bool idle = m_state == State::idle;
    // The chip starts an edit only from idle, on a stored binding, while no other row is active.
    m_chip->setOperable(idle && m_binding.has_value() && !m_anotherBindingActive);
    // Edit and Delete appear only while the row is hovered, idle and not dimmed, on a stored
    // binding; Delete also needs setCanDelete(true).
    m_editButton->setVisible(m_rowHovering && idle && !m_anotherBindingActive && m_binding.has_value());
    m_confirmButton->setVisible(!idle);
    m_cancelButton->setVisible(!idle);
    // Save is visible during recording but stays disabled and grey until a combination is
    // captured.
    m_confirmButton->setEnabled(m_state == State::captured);
    setIcon(m_confirmButton, QStringLiteral("checkmark.circle"), 22,
        m_state == State::captured ? Theme::Colors::green() : Theme::Colors::secondaryLabel());
    m_deleteButton->setVisible(
        m_canDelete && m_rowHovering && idle && !m_anotherBindingActive && m_binding.has_value());

    QString message;
    QColor colour;
    // A refusal shows in red only during an edit, and a stored binding's problem shows in orange
    // only when idle; otherwise the text is empty and the label hidden.
    if (m_errorMessage && !idle) {
        message = *m_errorMessage;
        colour = Theme::Colors::red();
    } else if (m_problem && idle && m_binding) {
        message = *m_problem;
        colour = Theme::Colors::orange();
    }
    m_message->setText(message);
    // An empty message leaves the colour invalid, but the label is hidden then.
    QPalette palette = m_message->palette();
    palette.setColor(QPalette::WindowText, colour);
    m_message->setPalette(palette);
    m_message->setVisible(!message.isEmpty());
}
