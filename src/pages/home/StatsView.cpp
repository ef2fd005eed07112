/*
 * Shows three figures (total words, average speed, time saved), each a StatItem row of emoji,
 * value and label, spaced evenly by stretches and framed by a rounded separator outline. Hovering
 * an item tints its background and creates a StatBubble, an explanation parented to the top-level
 * window so it can overlap widgets below the strip. Leaving, hiding or destroying the item deletes
 * the bubble. setStats copies the stats and writes formatted text into the three items; the
 * constructor starts from empty stats.
 */
#include "pages/home/StatsView.h"

#include "ui/PageStyle.h"
#include "ui/PaintKit.h"
#include "ui/Theme.h"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>

#include <climits>

namespace {

// Distance from the item's bottom down to the bubble's drawn bottom edge.
constexpr double bubbleOffset = 44;
constexpr double bubbleMinWidth = 140;
constexpr double bubbleMaxWidth = 200;
// Margin on every side of the drawn bubble inside its widget, leaving room for the shadow.
constexpr double shadowRoom = 12;

// The explanation under a figure: floats over whatever lies below the strip.
class StatBubble final : public QWidget
{
public:
    StatBubble(const QString &text, QWidget *parent)
        : QWidget(parent)
        , m_text(text)
    {
        setObjectName(QStringLiteral("statBubble"));
        // The bubble never takes mouse events, so it cannot take the pointer from the item and set
        // off a leave.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        const QFontMetricsF metrics(Theme::Typography::subheadline());
        // Text advance plus 24 padding plus 1, clamped to 140–200: text 100 wide gives 125,
        // widened to 140; text 300 wide gives 325, cut to 200, and the text wraps.
        m_width = std::clamp(metrics.horizontalAdvance(m_text) + 24 + 1, bubbleMinWidth, bubbleMaxWidth);
        // Measures the wrapped height with an effectively unbounded height; the added 16 matches
        // the 8 top and bottom insets used when drawing.
        const QRectF bounds = metrics.boundingRect(QRectF(0, 0, m_width - 24, INT_MAX / 4),
            Qt::AlignHCenter | Qt::TextWordWrap, m_text);
        m_height = bounds.height() + 16;
        // The widget is the bubble plus shadowRoom on each side, rounded up.
        resize(static_cast<int>(std::ceil(m_width + 2 * shadowRoom)),
            static_cast<int>(std::ceil(m_height + 2 * shadowRoom)));
    }

    QString text() const { return m_text; }
    double bubbleHeight() const { return m_height; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF frame(shadowRoom, shadowRoom, m_width, m_height);
        const QPainterPath shape = PaintKit::continuousRoundedRect(frame, 8);
        // Shadow first, then the fill over it, so only the offset blur shows outside the shape.
        PaintKit::drawShadow(painter, shape, QColor(0, 0, 0, 38), 8, QPointF(0, 4));
        QColor material = palette().color(QPalette::Window);
        // A nearly opaque fill, so content lying under the bubble barely shows through.
        material.setAlphaF(0.97f);
        painter.fillPath(shape, material);
        painter.setPen(QPen(PaintKit::withOpacity(Theme::Colors::primaryLabel(), 0.10), 1));
        painter.drawPath(shape);
        painter.setFont(Theme::Typography::subheadline());
        painter.setPen(Theme::Colors::primaryLabel());
        painter.drawText(frame.adjusted(12, 8, -12, -8), Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextWordWrap, m_text);
    }

private:
    QString m_text;
    double m_width = 0;
    double m_height = 0;
};

} // namespace

StatItem::StatItem(const QString &emoji, const QString &tooltip, QWidget *parent)
    : QWidget(parent)
    , m_tooltip(tooltip)
    , m_emoji(PageStyle::label(emoji, Theme::Typography::systemFont(14), false, this))
    , m_value(PageStyle::label({}, Theme::Typography::systemFont(15, QFont::DemiBold), false, this))
    , m_label(PageStyle::label({}, Theme::Typography::systemFont(13), true, this))
{
    m_emoji->setObjectName(QStringLiteral("statEmoji"));
    m_value->setObjectName(QStringLiteral("statValue"));
    m_label->setObjectName(QStringLiteral("statLabel"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(static_cast<int>(Theme::Spacing::sm));
    row->addWidget(m_emoji);
    auto *figure = new QHBoxLayout;
    figure->setSpacing(4);
    figure->addWidget(m_value);
    figure->addWidget(m_label);
    row->addLayout(figure);
}

StatItem::~StatItem()
{
    // The bubble lives in the window, outside this item.
    delete m_bubble;
}

void StatItem::setValue(const QString &value, const QString &label)
{
    m_value->setText(value);
    m_label->setText(label);
}

QString StatItem::emoji() const
{
    return m_emoji->text();
}

QString StatItem::value() const
{
    return m_value->text();
}

QString StatItem::label() const
{
    return m_label->text();
}

void StatItem::setHovered(bool hovered)
{
    // Repeated enter events cause no second bubble.
    if (hovered == m_isHovered)
        return;
    m_isHovered = hovered;
    update();
    if (!hovered) {
        delete m_bubble;
        return;
    }
    QWidget *host = window();
    auto *bubble = new StatBubble(m_tooltip, host);
    // Its bottom on the item's bottom, then 44 lower, centred under the item.
    const QPoint itemBottomCentre = mapTo(host, QPoint(width() / 2, height()));
    const double bubbleBottom = itemBottomCentre.y() + bubbleOffset;
    bubble->move(itemBottomCentre.x() - bubble->width() / 2,
        static_cast<int>(bubbleBottom - bubble->bubbleHeight() - shadowRoom));
    bubble->show();
    // Raised over the window's other children, which would otherwise cover it.
    bubble->raise();
    m_bubble = bubble;
}

void StatItem::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    setHovered(true);
}

void StatItem::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    setHovered(false);
}

void StatItem::hideEvent(QHideEvent *event)
{
    // Hiding the item, e.g. by switching pages, would otherwise leave its bubble floating in the
    // window.
    setHovered(false);
    QWidget::hideEvent(event);
}

void StatItem::paintEvent(QPaintEvent *)
{
    // Paints nothing when not hovered; the labels draw themselves.
    if (!m_isHovered)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(PaintKit::continuousRoundedRect(rect(), 6), PaintKit::withOpacity(Theme::Colors::primaryLabel(), 0.05));
}

StatsView::StatsView(QWidget *parent)
    : QWidget(parent)
    , m_words(new StatItem(QStringLiteral("📝"), QStringLiteral("Total words you've dictated"), this))
    , m_speed(new StatItem(QStringLiteral("⚡"), QStringLiteral("Your average speaking speed"), this))
    , m_timeSaved(new StatItem(QStringLiteral("⏱️"), QStringLiteral("Time saved vs typing at 35 WPM"), this))
{
    setObjectName(QStringLiteral("statsView"));
    m_words->setObjectName(QStringLiteral("statWords"));
    m_speed->setObjectName(QStringLiteral("statSpeed"));
    m_timeSaved->setObjectName(QStringLiteral("statTimeSaved"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(static_cast<int>(Theme::Spacing::lg), static_cast<int>(Theme::Spacing::md),
        static_cast<int>(Theme::Spacing::lg), static_cast<int>(Theme::Spacing::md));
    row->addStretch(1);
    row->addWidget(m_words);
    row->addStretch(1);
    row->addWidget(m_speed);
    row->addStretch(1);
    row->addWidget(m_timeSaved);
    row->addStretch(1);
    // Fills the three items so the strip shows figures before any stats arrive.
    setStats(TranscriptionStats::empty());
}

QString StatsView::wordsText(qint64 words)
{
    // Groups digits by the current locale; an empty result falls back to the plain number.
    const QString text = QLocale().toString(static_cast<qlonglong>(words));
    return text.isEmpty() ? QString::number(words) : text;
}

void StatsView::setStats(const TranscriptionStats &stats)
{
    m_stats = stats;
    m_words->setValue(wordsText(stats.totalWords), QStringLiteral("words"));
    m_speed->setValue(stats.wordsPerMinuteText(), QStringLiteral("WPM"));
    // The stats also supply the label for time saved, unlike the fixed "words" and "WPM".
    m_timeSaved->setValue(stats.timeSavedText(), stats.timeSavedLabel());
}

void StatsView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Only the outline is drawn; the strip has no fill of its own.
    painter.setPen(QPen(Theme::Colors::separator(), 1));
    painter.drawPath(PaintKit::continuousRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5),
        Theme::Layout::cornerRadiusSmall));
}
