/*
 * Draws and drives the hot-key badge. A painted pill starts a recording on a click, Space or
 * Return; a hidden HotkeyRecorderView takes the keys while recording; a Cancel button sits beside
 * the pill. The recorder's captures, held-modifier changes and rejection messages go straight to
 * the flow. The badge keeps no hot-key state: badgeText, showsPlaceholder and refresh read the
 * recording status, held modifiers and captured combination back from the flow. refresh also
 * pushes the flow's combination and recording flag into the recorder, and gives the focus back to
 * the pill when a recording ends.
 */
#include "onboarding/OnboardingHotkeyRecordingBadge.h"

#include "core/HotkeyBinding.h"
#include "hotkeys/HotkeyRecorderView.h"
#include "hotkeys/KeyCaptureView.h"
#include "onboarding/OnboardingFlow.h"
#include "platform/SystemLog.h"
#include "ui/Icons.h"
#include "ui/PaintKit.h"
#include "ui/Theme.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QToolButton>

namespace {

// Both the painting and the width calculation call this, so the text is measured in the same font
// it is drawn in.
QFont badgeFont(bool placeholder)
{
    if (placeholder)
        return Theme::Typography::systemFont(14, QFont::Medium);
    QFont font = Theme::Typography::systemFont(20, QFont::Medium);
    font.setFamily(QStringLiteral("DejaVu Sans Mono"));
    font.setStyleHint(QFont::Monospace);
    return font;
}

// The pill itself: painted, clickable and focusable. A button to the keyboard
// and to screen readers, named by what it shows.
class BadgePill final : public QAbstractButton
{
public:
    BadgePill(OnboardingHotkeyRecordingBadge &badge, OnboardingFlow &flow, QWidget *parent)
        : QAbstractButton(parent)
        , m_badge(badge)
        , m_flow(flow)
    {
        setObjectName(QStringLiteral("hotkeyBadgePill"));
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(OnboardingHotkeyRecordingBadge::badgeHeight);
        setAccessibleDescription(QStringLiteral("Dictation hotkey"));
        // The pointer and the keys start at once, without a click; a screen
        // reader's Press arrives as a click.
        connect(this, &QAbstractButton::clicked, this, [&flow]() { flow.startHotkeyRecording(); });
    }

    void refresh()
    {
        setText(m_badge.badgeText());
        const QFontMetrics metrics(badgeFont(m_badge.showsPlaceholder()));
        // The pill's width is the text's advance plus 32 pixels, so it grows and shrinks with the
        // text; text 100 pixels wide gives a 132-pixel pill.
        setFixedWidth(metrics.horizontalAdvance(m_badge.badgeText()) + 32);
        update();
    }

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        // Recording starts on the left button's press, not its release. The event never reaches
        // QAbstractButton, so a mouse press produces no clicked signal as well.
        if (event->button() == Qt::LeftButton)
            m_flow.startHotkeyRecording();
    }

    void keyPressEvent(QKeyEvent *event) override
    {
        // Space, Return and Enter start a recording directly and are consumed here, so they never
        // reach the button's own press-and-click handling. Every other key goes to the base class.
        if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            m_flow.startHotkeyRecording();
            return;
        }
        QAbstractButton::keyPressEvent(event);
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool recording = m_flow.isRecordingHotkey();
        // While recording, the outline is 2 pixels of blue over a 10% blue fill; otherwise it is a
        // 1-pixel separator line over the control background.
        const double line = recording ? 2.0 : 1.0;
        // The shape is inset by half the pen width, so the stroke, which is centered on the path,
        // stays inside the widget. A 2-pixel line is inset 1 pixel on each side.
        const QRectF shape = QRectF(rect()).adjusted(line / 2, line / 2, -line / 2, -line / 2);
        const QPainterPath path = PaintKit::continuousRoundedRect(shape, 10);
        painter.fillPath(
            path, recording ? PaintKit::withOpacity(Theme::Colors::blue(), 0.1) : Theme::Colors::controlBackground());
        QPen pen(recording ? Theme::Colors::blue() : Theme::Colors::separator(), line);
        // The focus ring replaces the plain outline only when not recording, so the recording look
        // wins over focus.
        if (hasFocus() && !recording)
            pen = QPen(PaintKit::withOpacity(Theme::Colors::blue(), 0.6), 2.0);
        painter.strokePath(path, pen);
        const bool placeholder = m_badge.showsPlaceholder();
        painter.setFont(badgeFont(placeholder));
        painter.setPen(placeholder ? Theme::Colors::secondaryLabel() : Theme::Colors::primaryLabel());
        painter.drawText(rect(), Qt::AlignCenter, m_badge.badgeText());
    }

private:
    OnboardingHotkeyRecordingBadge &m_badge;
    OnboardingFlow &m_flow;
};

} // namespace

OnboardingHotkeyRecordingBadge::OnboardingHotkeyRecordingBadge(OnboardingFlow &flow, QWidget *parent)
    : QWidget(parent)
    , m_flow(flow)
{
    setObjectName(QStringLiteral("hotkeyRecordingBadge"));
    setFixedHeight(badgeHeight);

    // Behind everything: never seen, never clicked, only focused while recording.
    m_recorder = new HotkeyRecorderView(this);
    // The recorder is not in the row layout, so its geometry is set by hand, and lower keeps it
    // under the pill and Cancel.
    m_recorder->setGeometry(0, 0, 200, badgeHeight);
    // Clicks pass through the recorder to the pill above it.
    m_recorder->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_recorder->lower();
    // Reached only while recording, never by Tab.
    m_recorder->captureView()->setFocusPolicy(Qt::NoFocus);
    // The filter only logs when the capture view gains the keyboard; see eventFilter.
    m_recorder->captureView()->installEventFilter(this);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addStretch(1);
    // The pill reads its text and placeholder style back through this badge's badgeText and
    // showsPlaceholder.
    m_pill = new BadgePill(*this, flow, this);
    row->addWidget(m_pill);
    m_cancel = new QToolButton(this);
    m_cancel->setObjectName(QStringLiteral("cancelRecordingButton"));
    m_cancel->setAutoRaise(true);
    m_cancel->setToolTip(QStringLiteral("Cancel"));
    m_cancel->setAccessibleName(QStringLiteral("Cancel"));
    m_cancel->setIcon(Icons::pixmap(QStringLiteral("xmark.circle.fill"), 20, Theme::Colors::secondaryLabel(), 2.0));
    m_cancel->setIconSize(QSize(20, 20));
    m_cancel->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    m_cancel->setCursor(Qt::PointingHandCursor);
    row->addWidget(m_cancel);
    row->addStretch(1);

    // Cancel only calls the flow; refresh shows it just while recording.
    connect(m_cancel, &QToolButton::clicked, this, [&flow]() { flow.cancelHotkeyRecording(); });
    connect(m_recorder, &HotkeyRecorderView::combinationCaptured, this,
        [&flow](quint32 keyCode, quint32 modifiers) { flow.recorderCaptured(keyCode, modifiers); });
    // The signal carries no value, so the held modifiers are read from the recorder when it fires.
    connect(m_recorder, &HotkeyRecorderView::currentModifiersChanged, this,
        [this]() { m_flow.recorderModifiersChanged(m_recorder->currentModifiers()); });
    // Only a set message is forwarded; a change to no message sends nothing to the flow.
    connect(m_recorder, &HotkeyRecorderView::errorMessageChanged, this, [this]() {
        if (const std::optional<QString> message = m_recorder->errorMessage())
            m_flow.recorderRejected(*message);
    });
    setFocusProxy(m_pill);
    refresh();
}

bool OnboardingHotkeyRecordingBadge::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_recorder->captureView() && event->type() == QEvent::FocusIn)
        SystemLog::write(QStringLiteral("🟣 [Onboarding] Key recorder has the keyboard"));
    // The filter consumes nothing, so the capture view still receives every event.
    return QWidget::eventFilter(watched, event);
}

bool OnboardingHotkeyRecordingBadge::showsPlaceholder() const
{
    // While recording, the badge shows the placeholder until a modifier is held; with held
    // modifiers of 0 it shows the prompt in placeholder style. Otherwise it needs both a key code
    // and modifiers; one without the other counts as nothing chosen.
    if (m_flow.isRecordingHotkey())
        return m_flow.currentModifiers().value_or(0) == 0;
    return !(m_flow.capturedKeyCode() && m_flow.capturedModifiers());
}

QString OnboardingHotkeyRecordingBadge::badgeText() const
{
    if (m_flow.isRecordingHotkey()) {
        const quint32 held = m_flow.currentModifiers().value_or(0);
        // Held modifiers show as their names followed by "+_", the underscore standing for the key
        // still to come.
        return held != 0 ? hotkeyModifierNames(held) + QStringLiteral("+_") : QStringLiteral("Press key combo...");
    }
    if (m_flow.capturedKeyCode() && m_flow.capturedModifiers())
        return hotkeyDisplayString(*m_flow.capturedKeyCode(), *m_flow.capturedModifiers());
    return QStringLiteral("Click to record...");
}

void OnboardingHotkeyRecordingBadge::refresh()
{
    const bool recording = m_flow.isRecordingHotkey();
    // The recorder is given the flow's combination on each refresh, so both hold the same one.
    m_recorder->setCapturedKeyCode(m_flow.capturedKeyCode());
    m_recorder->setCapturedModifiers(m_flow.capturedModifiers());
    // setRecording is called only on an actual change, so repeated refreshes do not restart or end
    // a recording again.
    if (m_recorder->isRecording() != recording)
        m_recorder->setRecording(recording);
    m_cancel->setVisible(recording);
    // m_pill is declared as a QWidget but is always the BadgePill made in the constructor, so this
    // cast holds.
    static_cast<BadgePill *>(m_pill)->refresh();
    if (m_wasRecording && !recording) {
        // The keyboard comes back to the badge once the recorder lets it go.
        const QPointer<QWidget> pill(m_pill);
        // Deferred to the next event-loop turn, so the focus moves after the recorder has let the
        // keyboard go. The QPointer covers a pill deleted in between, and a hidden pill is not
        // focused.
        QTimer::singleShot(0, m_pill, [pill]() {
            if (pill && pill->isVisible())
                pill->setFocus(Qt::OtherFocusReason);
        });
    }
    // Remembered so the focus comes back once for each recording that ends, not on every refresh.
    m_wasRecording = recording;
}
