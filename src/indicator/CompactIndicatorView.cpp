/*
 * Paints the compact recording indicators: a pill, a dot with level bars, a bar card with bars and
 * timer, a microphone badge, a rotating ring timer and an expanding pulse. Each style draws its
 * surface in a state colour that blends from red toward orange with escProgress() and then toward
 * blue with stickyProgress(), dims its recording content by recordingContentOpacity(), and paints
 * the spinner last. The two level-bar styles share LevelBarsIndicatorView, which turns each new
 * monitor level into a scrolling history of animated bar heights. Timer shapes are measured from
 * the text and centred on frameRect().
 */
#include "indicator/CompactIndicatorView.h"

#include "core/RecordingStateManager.h"
#include "indicator/AudioLevelMonitor.h"
#include "indicator/LevelBars.h"
#include "ui/Icons.h"
#include "ui/PaintKit.h"
#include "ui/Theme.h"

#include <QConicalGradient>
#include <QFontMetricsF>
#include <QPainter>

using PaintKit::lerp;
using PaintKit::withOpacity;

namespace {

QFont timerFont(double size, QFont::Weight weight)
{
    return Theme::Typography::systemFont(size, weight);
}

double textWidth(const QFont &font, const QString &text)
{
    return QFontMetricsF(font).horizontalAdvance(text);
}

// A sample text as wide as any "m:ss" up to 9:59, so the size does not follow the digits.
const QString &widestShortTime()
{
    static const QString text = QStringLiteral("0:00");
    return text;
}

double timeWidth(const QFont &font, const QString &shown)
{
    // The sample sets a floor: a short time is never measured narrower than "0:00", so the shape
    // stays still while seconds tick; a wider text such as "12:34" uses its own width.
    return std::max(textWidth(font, shown), textWidth(font, widestShortTime()));
}

// The surface of the Pill, the Dot's disk and the Bar: a shadow and a border in
// the state colour that swell with the glow.
PaintKit::CardStyle glowingCard(const QColor &state, double glow)
{
    // Glow 0 to 1 moves the shadow from 20 to 50 % opacity and 4 to 8 pixels of radius, and the
    // border from 30 to 60 %; at glow 0.5 that is 35 %, 6 pixels and 45 %. The shadow has no
    // offset and the border is 1.5 wide.
    return { Theme::Colors::controlBackground(), withOpacity(state, lerp(0.2, 0.5, glow)), lerp(4, 8, glow), QPointF(),
        withOpacity(state, lerp(0.3, 0.6, glow)), 1.5 };
}

} // namespace

CompactIndicatorView::CompactIndicatorView(RecordingStateManager &recordingState, QWidget *parent)
    : IndicatorView(recordingState, contentSize, parent)
{
}

QColor CompactIndicatorView::compactStateColour() const
{
    // Unlike the animated colours below, this switches at once: blue whenever transcription is
    // sticky, else orange after one Esc press and red otherwise.
    if (stickyTranscribing())
        return Theme::Colors::blue();
    return recordingState().escPressedOnce() ? Theme::Colors::orange() : Theme::Colors::red();
}

QColor CompactIndicatorView::recordingMarkColour() const
{
    return recordingState().escPressedOnce() ? Theme::Colors::orange() : Theme::Colors::red();
}

QColor CompactIndicatorView::animatedMarkColour() const
{
    return PaintKit::mix(Theme::Colors::red(), Theme::Colors::orange(), escProgress());
}

QColor CompactIndicatorView::animatedStateColour() const
{
    // The state colour starts from the already blended mark colour, so a half-finished
    // red-to-orange fade still shows while it moves toward blue.
    return PaintKit::mix(animatedMarkColour(), Theme::Colors::blue(), stickyProgress());
}

QString CompactIndicatorView::displayedTimerText() const
{
    return PaintKit::elapsedTimeText(recordingState().recordingDuration());
}

void CompactIndicatorView::paintSpinner(QPainter &painter, QPointF centre) const
{
    const double opacity = stickyProgress();
    // Nothing is painted while stickyProgress() is 0 or less; otherwise it multiplies the
    // painter's existing opacity, and save/restore keeps that from reaching later drawing.
    if (opacity <= 0.0)
        return;
    painter.save();
    painter.setOpacity(painter.opacity() * opacity);
    PaintKit::drawSpinner(painter, centre, spinnerSize, PaintKit::spinnerColour(), AnimationClock::seconds());
    painter.restore();
}

LevelBarsIndicatorView::LevelBarsIndicatorView(
    RecordingStateManager &recordingState, AudioLevelMonitor &monitor, std::size_t count, double k, QWidget *parent)
    : CompactIndicatorView(recordingState, parent)
    , m_levelHistory(count, 0.0)
    , m_k(k)
    , m_drawn(count, 2.0, 0.08)
{
    // The newest level is the last bar; the level is used as delivered.
    connect(&monitor, &AudioLevelMonitor::levelChanged, this, [this](double level) {
        // levelChanged fires only when the value differs, so the history scrolls one slot per
        // changed level, not per poll; a steady level leaves the bars still.
        m_levelHistory.erase(m_levelHistory.begin());
        m_levelHistory.push_back(level);
        // All heights are recomputed because every bar moved one slot; setTargets() animates only
        // those whose height differs, each over 0.08 seconds from a rest height of 2.
        std::vector<double> heights;
        for (int i = 0; i < static_cast<int>(m_levelHistory.size()); ++i)
            heights.push_back(barHeight(i));
        m_drawn.setTargets(heights, AnimationClock::seconds());
        update();
    });
}

double LevelBarsIndicatorView::barsWidth() const
{
    const double count = static_cast<double>(m_levelHistory.size());
    // Bars 3.5 wide with 2.5 gaps: 5 bars make 27.5, 8 bars make 45.5.
    return count * 3.5 + (count - 1) * 2.5;
}

void LevelBarsIndicatorView::paintLevelBars(QPainter &painter, QPointF centre) const
{
    const double now = AnimationClock::seconds();
    // The left edge lies half the row's width left of the given centre, so the bars centre on it;
    // one clock reading serves all bars, and the first two sizes match barsWidth().
    LevelBars::paint(
        painter, centre.x() - barsWidth() / 2.0, centre.y(), static_cast<int>(m_drawn.size()),
        [this, now](int i) { return m_drawn.current(static_cast<std::size_t>(i), now); }, { 3.5, 2.5, 1.5 },
        animatedMarkColour());
}

// ---- Pill

UnifiedIndicatorPill::UnifiedIndicatorPill(RecordingStateManager &recordingState, QWidget *parent)
    : CompactIndicatorView(recordingState, parent)
{
}

QRectF UnifiedIndicatorPill::capsuleRect() const
{
    const QFont font = timerFont(15, QFont::Medium);
    // Content is the 9-pixel dot, an 8-pixel gap and the time, never narrower than the spinner; 16
    // pixels pad each side and 9 top and bottom. Example: a time 30 pixels wide gives 47, so a
    // capsule 79 wide when spinnerSize is smaller.
    const double contentWidth = std::max(9.0 + 8.0 + timeWidth(font, displayedTimerText()), spinnerSize);
    const double contentHeight = std::max(QFontMetricsF(font).height(), spinnerSize);
    const QSizeF size(contentWidth + 32, contentHeight + 18);
    const QPointF centre = frameRect().center();
    return QRectF(centre.x() - size.width() / 2, centre.y() - size.height() / 2, size.width(), size.height());
}

void UnifiedIndicatorPill::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double glow = pulsePhase(1.0);
    const QColor state = animatedStateColour();
    const QRectF pill = capsuleRect();
    const QPainterPath shape = PaintKit::capsule(pill);
    PaintKit::drawCard(painter, shape, glowingCard(state, glow));

    const QRectF content = pill.adjusted(16, 9, -16, -9);
    painter.save();
    painter.setOpacity(recordingContentOpacity());
    const QFont font = timerFont(15, QFont::Medium);
    const QString time = displayedTimerText();
    // The row uses the real text width, not timeWidth(), so dot and text stay centred inside a
    // capsule sized to the wider sample.
    const double rowWidth = 9 + 8 + textWidth(font, time);
    const double left = content.center().x() - rowWidth / 2.0;
    painter.setPen(Qt::NoPen);
    painter.setBrush(animatedMarkColour());
    painter.drawEllipse(QRectF(left, content.center().y() - 4.5, 9, 9));
    painter.setFont(font);
    painter.setPen(Theme::Colors::primaryLabel());
    painter.drawText(
        QRectF(left + 17, content.top(), rowWidth - 17 + 1, content.height()), Qt::AlignLeft | Qt::AlignVCenter, time);
    painter.restore();
    // Drawn after restore, so the spinner is not dimmed by the recording content opacity.
    paintSpinner(painter, content.center());
}

// ---- Dot

UnifiedIndicatorWaveformDot::UnifiedIndicatorWaveformDot(
    RecordingStateManager &recordingState, AudioLevelMonitor &monitor, QWidget *parent)
    : LevelBarsIndicatorView(recordingState, monitor, 5, 22, parent)
{
}

void UnifiedIndicatorWaveformDot::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double glow = pulsePhase(1.0);
    const QColor state = animatedStateColour();
    const QPointF centre = frameRect().center();
    auto circle = [&](double diameter) {
        QPainterPath path;
        path.addEllipse(centre, diameter / 2.0, diameter / 2.0);
        return path;
    };
    // A blurred ring of diameter 58 circles the 54-pixel disk; the disk's shadow is fainter and
    // tighter than glowingCard's, 15 to 40 % and 3 to 6 pixels.
    PaintKit::drawBlurredStroke(painter, circle(58), state, 2, lerp(2, 4, glow), lerp(0.2, 0.5, glow));
    const QPainterPath disk = circle(54);
    PaintKit::CardStyle style = glowingCard(state, glow);
    style.shadowColour = withOpacity(state, lerp(0.15, 0.4, glow));
    style.shadowRadius = lerp(3, 6, glow);
    PaintKit::drawCard(painter, disk, style);

    painter.save();
    painter.setOpacity(recordingContentOpacity());
    paintLevelBars(painter, centre);
    painter.restore();
    paintSpinner(painter, centre);
}

// ---- Bar

UnifiedIndicatorWaveformBar::UnifiedIndicatorWaveformBar(
    RecordingStateManager &recordingState, AudioLevelMonitor &monitor, QWidget *parent)
    : LevelBarsIndicatorView(recordingState, monitor, 8, 20, parent)
{
}

QRectF UnifiedIndicatorWaveformBar::cardRect() const
{
    const QFont font = timerFont(14, QFont::Medium);
    // Content holds the bars, an 8-pixel gap and the time, at least as tall as 22 pixels, the font
    // or the spinner; padding is 16 pixels at the sides and 7 at top and bottom.
    const double contentWidth = std::max(barsWidth() + 8 + timeWidth(font, displayedTimerText()), spinnerSize);
    const double contentHeight = std::max({ 22.0, QFontMetricsF(font).height(), spinnerSize });
    const QSizeF size(contentWidth + 32, contentHeight + 14);
    const QPointF centre = frameRect().center();
    return QRectF(centre.x() - size.width() / 2, centre.y() - size.height() / 2, size.width(), size.height());
}

void UnifiedIndicatorWaveformBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double glow = pulsePhase(1.0);
    const QColor state = animatedStateColour();
    const QRectF card = cardRect();
    const QPainterPath shape = PaintKit::continuousRoundedRect(card, 8);
    PaintKit::drawCard(painter, shape, glowingCard(state, glow));

    const QRectF content = card.adjusted(16, 7, -16, -7);
    const QFont font = timerFont(14, QFont::Medium);
    const QString time = displayedTimerText();
    const double rowWidth = barsWidth() + 8 + textWidth(font, time);
    const double left = content.center().x() - rowWidth / 2.0;
    painter.save();
    painter.setOpacity(recordingContentOpacity());
    // Centring the bars half their width past the row's left edge puts their left edge on the
    // row's, and the text follows 8 pixels after them.
    paintLevelBars(painter, QPointF(left + barsWidth() / 2.0, content.center().y()));
    painter.setFont(font);
    painter.setPen(Theme::Colors::primaryLabel());
    painter.drawText(QRectF(left + barsWidth() + 8, content.top(), rowWidth - barsWidth() - 8 + 1, content.height()),
        Qt::AlignLeft | Qt::AlignVCenter, time);
    painter.restore();
    paintSpinner(painter, content.center());
}

// ---- Badge

UnifiedIndicatorMicBadge::UnifiedIndicatorMicBadge(RecordingStateManager &recordingState, QWidget *parent)
    : CompactIndicatorView(recordingState, parent)
{
}

QColor UnifiedIndicatorMicBadge::borderColour() const
{
    // Switches at once, whereas paintEvent() blends its border with stickyProgress().
    if (stickyTranscribing())
        return withOpacity(Theme::Colors::blue(), 0.5);
    return recordingMarkColour();
}

void UnifiedIndicatorMicBadge::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double pulse = pulsePhase(0.8);
    const double sticky = stickyProgress();
    const QFont font = timerFont(14, QFont::Medium);
    const QString time = displayedTimerText();
    const double rowWidth = 14 + 7 + textWidth(font, time);
    // The badge is sized from timeWidth() but the row is centred by the real text width, as in the
    // pill; padding totals 22 across and 14 down.
    const double contentWidth = std::max(14 + 7 + timeWidth(font, time), spinnerSize);
    const double contentHeight = std::max(QFontMetricsF(font).height(), spinnerSize);
    const QPointF centre = frameRect().center();
    const QRectF badge(centre.x() - (contentWidth + 22) / 2, centre.y() - (contentHeight + 14) / 2, contentWidth + 22,
        contentHeight + 14);
    const QPainterPath shape = PaintKit::capsule(badge);
    // Shadow and border both blend toward blue as stickyProgress() rises: at 0 a black shadow at
    // 15 % and the mark colour, at 1 blue at 20 % and blue at 50 %.
    const QColor shadow
        = PaintKit::mix(QColor(0, 0, 0, qRound(0.15 * 255)), withOpacity(Theme::Colors::blue(), 0.2), sticky);
    const QColor border = PaintKit::mix(animatedMarkColour(), withOpacity(Theme::Colors::blue(), 0.5), sticky);
    PaintKit::drawCard(painter, shape, { Theme::Colors::controlBackground(), shadow, 3, QPointF(), border, 1.5 });

    painter.save();
    painter.setOpacity(recordingContentOpacity());
    const double left = centre.x() - rowWidth / 2.0;
    const QRectF mic(left, centre.y() - 7, 14, 14);
    painter.save();
    // Translating to the icon's centre, scaling and translating back grows the icon about its
    // centre, up to 10 % with the pulse, instead of from its top-left corner.
    const double scale = lerp(1.0, 1.1, pulse);
    painter.translate(mic.center());
    painter.scale(scale, scale);
    painter.translate(-mic.center());
    Icons::paint(painter, QStringLiteral("mic.fill"), mic, animatedMarkColour());
    painter.restore();
    painter.setFont(font);
    painter.setPen(Theme::Colors::primaryLabel());
    painter.drawText(
        QRectF(mic.right() + 7, badge.top(), rowWidth, badge.height()), Qt::AlignLeft | Qt::AlignVCenter, time);
    painter.restore();
    paintSpinner(painter, centre);
}

// ---- Ring

UnifiedIndicatorRingTimer::UnifiedIndicatorRingTimer(RecordingStateManager &recordingState, QWidget *parent)
    : CompactIndicatorView(recordingState, parent)
{
}

double UnifiedIndicatorRingTimer::rotation() const
{
    // Without glowPulse() the ring stands still at 0 degrees.
    return glowPulse() ? 360.0 * Curves::repeating(sinceAppear(), 1.5) : 0.0;
}

void UnifiedIndicatorRingTimer::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor state = animatedStateColour();
    const QPointF centre = frameRect().center();

    painter.save();
    painter.translate(centre);
    painter.rotate(rotation());
    // The gradient's stops run clockwise from the right: mirror Qt's counter-clockwise conical gradient.
    painter.scale(1, -1);
    QConicalGradient gradient(QPointF(0, 0), 0);
    // Opacity is 0 over the first quarter, then rises to full by 0.95, so the stroke is a tail
    // fading out behind its bright end.
    const std::pair<double, double> stops[] = { { 0.0, 0.0 }, { 0.25, 0.0 }, { 0.3, 0.15 }, { 0.4, 0.3 }, { 0.55, 0.5 },
        { 0.7, 0.7 }, { 0.85, 0.85 }, { 0.95, 1.0 }, { 1.0, 1.0 } };
    for (const auto &[position, opacity] : stops)
        gradient.setColorAt(position, withOpacity(state, opacity));
    painter.setPen(QPen(QBrush(gradient), 4, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    // A 4-wide pen on radius 29 covers about 27 to 31; the disk of radius 25 drawn next fills the
    // centre, and the time is centred in a 50-pixel square over it.
    painter.drawEllipse(QPointF(0, 0), 29, 29);
    painter.restore();

    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::Colors::controlBackground());
    painter.drawEllipse(centre, 25, 25);

    painter.save();
    painter.setOpacity(recordingContentOpacity());
    painter.setFont(timerFont(12, QFont::DemiBold));
    painter.setPen(Theme::Colors::primaryLabel());
    painter.drawText(QRectF(centre.x() - 25, centre.y() - 25, 50, 50), Qt::AlignCenter, displayedTimerText());
    painter.restore();
    paintSpinner(painter, centre);
}

// ---- Pulse

UnifiedIndicatorRadar::UnifiedIndicatorRadar(RecordingStateManager &recordingState, QWidget *parent)
    : CompactIndicatorView(recordingState, parent)
{
}

double UnifiedIndicatorRadar::ringScale() const
{
    // Scale and opacity share the same eased progress, so the ring grows from 1 to 2 times while
    // fading from full to clear; without glowPulse() it stays at 1 and fully opaque.
    return glowPulse() ? lerp(1.0, 2.0, Curves::easeOut(Curves::repeating(sinceAppear(), 1.2))) : 1.0;
}

double UnifiedIndicatorRadar::pulseOpacity() const
{
    return glowPulse() ? lerp(1.0, 0.0, Curves::easeOut(Curves::repeating(sinceAppear(), 1.2))) : 1.0;
}

void UnifiedIndicatorRadar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor state = animatedStateColour();
    const QPointF centre = frameRect().center();
    // The stroke scales with the ring, as a scaled shape's stroke does.
    painter.save();
    painter.setOpacity(pulseOpacity());
    painter.translate(centre);
    // At scale 2 the ring of radius 13 reaches 26 and its 2-wide pen draws 4 wide.
    painter.scale(ringScale(), ringScale());
    painter.setPen(QPen(withOpacity(state, 0.3), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QPointF(0, 0), 13, 13);
    painter.restore();

    QPainterPath dot;
    dot.addEllipse(centre, 6.5, 6.5);
    PaintKit::drawShadow(painter, dot, withOpacity(state, 0.5), 4);
    painter.setPen(Qt::NoPen);
    painter.setBrush(state);
    painter.drawPath(dot);
    paintSpinner(painter, centre);
}
