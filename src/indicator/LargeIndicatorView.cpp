/*
 * Holds the layout, hover tracking and clicks shared by the large styles with side buttons. The
 * subclasses supply the card size, the button size, the gap and the button look. From these,
 * `finishButtonRect`, `cancelButtonRect` and `cardRect` are all centred on the frame, and the card
 * overlaps the buttons' inner edges. Mouse events set the overall hover flag and the per-button
 * hover flags, which `paintSideButtons` animates. A press remembers a button, and a matching
 * release calls the Finish or Cancel callback. `paintCard` and `paintContentLayers` draw the card
 * and cross-fade its content using the base view's sticky and pulse progress.
 */
#include "indicator/LargeIndicatorView.h"

#include "core/RecordingStateManager.h"
#include "indicator/LevelBars.h"
#include "ui/PaintKit.h"
#include "ui/Theme.h"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

LargeIndicatorView::LargeIndicatorView(RecordingStateManager &recordingState, std::optional<QString> targetAppName,
    std::function<void()> onFinish, std::function<void()> onCancel, QSize frameSize, QWidget *parent)
    : IndicatorView(recordingState, frameSize, parent)
    , m_targetAppName(std::move(targetAppName))
    , m_onFinish(std::move(onFinish))
    , m_onCancel(std::move(onCancel))
    , m_cancelKeyText(IndicatorPieces::cancelHotkeyDisplayText())
{
    // Tracking must be on so that move events arrive without a button held. Otherwise hovering
    // could not show the side buttons.
    setMouseTracking(true);
}

QRectF LargeIndicatorView::finishButtonRect() const
{
    const QSizeF size = sideButtonSize();
    const QRectF frame = frameRect();
    // The row spans both buttons plus the gap between them. With the minimal style's values the
    // row is 56 + 228 + 56 = 340 wide, in a 372-wide frame. The finish button then spans x 16…72
    // and the cancel button 300…356. The 240-wide card spans 66…306, so it covers 6 px of each
    // button.
    const double rowWidth = 2 * size.width() + sideButtonGap();
    const double left = frame.center().x() - rowWidth / 2.0;
    return QRectF(left, frame.center().y() - size.height() / 2.0, size.width(), size.height());
}

QRectF LargeIndicatorView::cancelButtonRect() const
{
    return finishButtonRect().translated(sideButtonSize().width() + sideButtonGap(), 0);
}

QRectF LargeIndicatorView::cardRect() const
{
    const QSizeF size = cardSize();
    const QPointF centre = frameRect().center();
    return QRectF(centre.x() - size.width() / 2.0, centre.y() - size.height() / 2.0, size.width(), size.height());
}

QColor LargeIndicatorView::accentColour() const
{
    // When the cancel is armed, the colour turns orange at once. Only the switch to blue is
    // blended.
    if (recordingState().escPressedOnce())
        return IndicatorPieces::largeAccentColour(true, false);
    // The switch to blue follows the 0.4 s transcribing animation.
    return PaintKit::mix(IndicatorPieces::largeAccentColour(false, false),
        IndicatorPieces::largeAccentColour(false, true), stickyProgress());
}

LargeIndicatorView::Row LargeIndicatorView::visibleRow() const
{
    if (stickyTranscribing())
        return Row::transcribing;
    return recordingState().escPressedOnce() ? Row::cancelHint : Row::recording;
}

QRectF LargeIndicatorView::paintCard(QPainter &painter, const CardLook &look) const
{
    const double glow = pulsePhase(look.pulseSeconds);
    // Each look field is a pair of values: one at rest and one at the pulse's peak. `glow` (0…1)
    // picks the point between them.
    auto swing = [glow](const double(&values)[2]) { return PaintKit::lerp(values[0], values[1], glow); };
    const QColor accent = accentColour();
    const QRectF card = cardRect();
    const QPainterPath shape = PaintKit::continuousRoundedRect(card, look.cornerRadius);
    // The ring is drawn before the card, so the card's surface and border are painted over its
    // inner part.
    PaintKit::drawBlurredStroke(
        painter, shape, accent, swing(look.ringWidth), swing(look.ringBlur), swing(look.ringOpacity));
    PaintKit::drawCard(painter, shape,
        { Theme::Colors::controlBackground(), QColor(0, 0, 0, qRound(look.shadowOpacity * 255)), look.shadowRadius,
            QPointF(0, look.shadowOffsetY), PaintKit::withOpacity(accent, swing(look.borderOpacity)), 2.0 });
    return card;
}

void LargeIndicatorView::paintContentLayers(QPainter &painter, const QRectF &card, double hintPadding,
    const std::function<void()> &recording, const std::function<void()> &transcribing) const
{
    const double sticky = stickyProgress();
    // Partway through the transition both layers are painted. Their opacities always add up to 1.
    if (sticky < 1.0) {
        painter.save();
        painter.setOpacity(1.0 - sticky);
        // The hint spans the card, inset by `hintPadding` on each side. It uses a 26 px icon, 12
        // px text and 10 px spacing.
        if (recordingState().escPressedOnce())
            IndicatorPieces::paintRecordingCancelHint(
                painter, card.adjusted(hintPadding, 0, -hintPadding, 0), 26, 12, 10, cancelHintText());
        else
            recording();
        painter.restore();
    }
    if (sticky > 0.0) {
        painter.save();
        painter.setOpacity(sticky);
        transcribing();
        painter.restore();
    }
}

double LargeIndicatorView::paintLevelBars(
    QPainter &painter, double left, double midY, int count, const std::function<double(int)> &barHeight) const
{
    return LevelBars::paint(painter, left, midY, count, barHeight, { 3.0, 2.0, 1.5 },
        recordingState().escPressedOnce() ? Theme::Colors::orange() : Theme::Colors::red());
}

double LargeIndicatorView::paintTimer(QPainter &painter, const QRectF &row, const QFont &font) const
{
    return IndicatorPieces::paintTrailingTimer(painter, row, font, displayedTimerText());
}

QString LargeIndicatorView::cancelHintText() const
{
    return IndicatorPieces::recordingCancelHintText(m_cancelKeyText);
}

QString LargeIndicatorView::displayedTimerText() const
{
    return PaintKit::elapsedTimeText(recordingState().recordingDuration());
}

double LargeIndicatorView::sideButtonsOpacity() const
{
    // The row comes and goes with the hover's spring, and leaves with the 0.4 s
    // switch to the transcribing look when transcription starts under the pointer.
    const double elapsed = AnimationClock::seconds() - m_hoverChangedAt;
    // The spring can overshoot, so the step is kept within 0…1.2. Anything above 1 counts as fully
    // shown, or, when leaving, as fully gone. The far-past default of `m_hoverChangedAt` makes the
    // row start hidden.
    const double step = std::clamp(Curves::spring(elapsed, 0.3, 0.75), 0.0, 1.2);
    const double hover = m_isHovered ? std::min(step, 1.0) : std::max(0.0, 1.0 - step);
    // Multiplying by 1 − stickyProgress fades the row out with the transcribing switch, even if
    // the pointer stays on it.
    return hover * (1.0 - stickyProgress());
}

void LargeIndicatorView::paintSideButtons(QPainter &painter) const
{
    const double shown = sideButtonsOpacity();
    // A nearly invisible row is skipped entirely, so no fully transparent buttons are drawn.
    if (shown <= 0.001)
        return;
    painter.save();
    const QPointF centre = frameRect().center();
    // The row grows from 95 % to full size as it appears, scaled about the frame's centre. For
    // example, at 0.5 shown the scale is 0.975.
    const double scale = 0.95 + 0.05 * shown;
    painter.translate(centre);
    painter.scale(scale, scale);
    painter.translate(-centre);
    const auto look = sideButtonLook();
    IndicatorPieces::paintSideButton(
        painter, finishButtonRect(), IndicatorPieces::SideButton::finish, look, m_isFinishHovered, shown);
    IndicatorPieces::paintSideButton(
        painter, cancelButtonRect(), IndicatorPieces::SideButton::cancel, look, m_isCancelHovered, shown);
    painter.restore();
}

void LargeIndicatorView::setHovered(bool value)
{
    // This guard stops repeated move events inside the frame from restarting the spring on every
    // move.
    if (m_isHovered == value)
        return;
    m_isHovered = value;
    m_hoverChangedAt = AnimationClock::seconds();
    update();
}

std::optional<IndicatorPieces::SideButton> LargeIndicatorView::buttonAt(QPointF position) const
{
    // The card lies in front of the buttons' inner edges: a click there is on the card.
    if (!sideButtonsVisible() || cardRect().contains(position))
        return std::nullopt;
    if (finishButtonRect().contains(position))
        return IndicatorPieces::SideButton::finish;
    if (cancelButtonRect().contains(position))
        return IndicatorPieces::SideButton::cancel;
    return std::nullopt;
}

void LargeIndicatorView::updateButtonHover(QPointF position)
{
    const auto button = buttonAt(position);
    const bool finish = button == IndicatorPieces::SideButton::finish;
    const bool cancel = button == IndicatorPieces::SideButton::cancel;
    // Only a change in hover state repaints, so plain pointer motion causes no extra paints.
    if (finish != m_isFinishHovered || cancel != m_isCancelHovered) {
        m_isFinishHovered = finish;
        m_isCancelHovered = cancel;
        update();
    }
}

void LargeIndicatorView::enterEvent(QEnterEvent *event)
{
    setHovered(frameRect().contains(event->position()));
    updateButtonHover(event->position());
}

void LargeIndicatorView::leaveEvent(QEvent *)
{
    setHovered(false);
    // Hover is cleared first, so `buttonAt` returns no button whatever point is passed.
    updateButtonHover(QPointF(-1, -1));
}

void LargeIndicatorView::mouseMoveEvent(QMouseEvent *event)
{
    setHovered(frameRect().contains(event->position()));
    updateButtonHover(event->position());
}

void LargeIndicatorView::mousePressEvent(QMouseEvent *event)
{
    // A press with any other mouse button clears the remembered button. A later left release then
    // does nothing.
    m_pressed = event->button() == Qt::LeftButton ? buttonAt(event->position()) : std::nullopt;
}

void LargeIndicatorView::mouseReleaseEvent(QMouseEvent *event)
{
    const auto pressed = m_pressed;
    m_pressed.reset();
    // A click only counts when a left release happens over the same button that was pressed.
    // Dragging off the button, or the buttons becoming hidden in between, drops the click.
    if (!pressed || event->button() != Qt::LeftButton || buttonAt(event->position()) != pressed)
        return;
    const auto &callback = *pressed == IndicatorPieces::SideButton::finish ? m_onFinish : m_onCancel;
    // Either callback may be empty, and an empty one is simply skipped.
    if (callback)
        callback();
}

bool LargeIndicatorView::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const auto button = buttonAt(help->pos());
        // Off the buttons, any tooltip that is showing is hidden. Returning true keeps the base
        // widget from handling the tooltip event.
        if (!button) {
            QToolTip::hideText();
            event->ignore();
            return true;
        }
        QToolTip::showText(help->globalPos(),
            *button == IndicatorPieces::SideButton::finish ? IndicatorPieces::finishButtonTooltip()
                                                           : IndicatorPieces::cancelButtonTooltip(),
            this);
        return true;
    }
    return IndicatorView::event(event);
}
