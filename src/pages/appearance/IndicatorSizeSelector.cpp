#include "pages/appearance/IndicatorSizeSelector.h"

#include "ui/Accessibility.h"
#include "ui/PageStyle.h"
#include "ui/PaintKit.h"
#include "ui/Theme.h"

#include <QAbstractButton>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>

#include <cmath>

namespace {

// One size: its name on a capsule that takes clicks over its whole padded area.
class SizeSegment final : public QAbstractButton
{
public:
    SizeSegment(const QString &title, QWidget *parent)
        : QAbstractButton(parent)
    {
        setText(title);
        setFont(Theme::Typography::systemFont(11, QFont::Medium));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        // One of a group, as radio buttons are: screen readers hear which size
        // is chosen, and the arrow keys move the choice along the capsule.
        setCheckable(true);
        setAutoExclusive(true);
        const QFontMetricsF metrics(font());
        setFixedSize(static_cast<int>(std::ceil(metrics.horizontalAdvance(title))) + 40,
            static_cast<int>(std::ceil(metrics.height())) + 20);
    }

    bool chosen = false;

protected:
    // A press only asks; the page decides what is chosen and says so through setSelected.
    void nextCheckState() override { }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (chosen) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(PageStyle::accentColour());
            painter.drawPath(PaintKit::capsule(QRectF(rect())));
        }
        QColor ink = chosen ? QColor(Qt::white) : Theme::Colors::secondaryLabel();
        if (isDown())
            ink = PaintKit::withOpacity(ink, 0.7);
        painter.setPen(ink);
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignCenter, text());
        if (hasFocus()) {
            const QPainterPath ring = PaintKit::capsule(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5));
            if (chosen) {
                // On the accent fill an accent ring would vanish: white inside it instead.
                painter.setPen(QPen(Qt::white, 1.5));
                painter.setBrush(Qt::NoBrush);
                painter.drawPath(ring);
            } else {
                Accessibility::drawFocusRing(painter, ring);
            }
        }
    }
};

} // namespace

IndicatorSizeSelector::IndicatorSizeSelector(RecordingIndicatorSize selected, QWidget *parent)
    : QWidget(parent)
    , m_selected(selected)
{
    setObjectName(QStringLiteral("sizeSelector"));
    setAccessibleName(QStringLiteral("Indicator size"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(3, 3, 3, 3);
    row->setSpacing(0);
    for (const RecordingIndicatorSize size : allCases<RecordingIndicatorSize>()) {
        auto *button = new SizeSegment(displayName(size), this);
        button->setObjectName(QStringLiteral("sizeSegment-") + rawValue(size));
        button->chosen = size == m_selected;
        button->setChecked(button->chosen);
        connect(button, &QAbstractButton::clicked, this, [this, size]() { Q_EMIT segmentClicked(size); });
        // A screen reader's Toggle checks the segment without a click: it asks
        // as a click does, and the segments then show what the page chose.
        connect(button, &QAbstractButton::toggled, this, [this, button, size](bool checked) {
            if (!checked || button->chosen)
                return;
            Q_EMIT segmentClicked(size);
            setSelected(m_selected);
        });
        row->addWidget(button);
    }
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QAbstractButton *IndicatorSizeSelector::segment(RecordingIndicatorSize size) const
{
    return findChild<QAbstractButton *>(QStringLiteral("sizeSegment-") + rawValue(size));
}

void IndicatorSizeSelector::setSelected(RecordingIndicatorSize size)
{
    m_selected = size;
    for (const RecordingIndicatorSize each : allCases<RecordingIndicatorSize>()) {
        auto *button = static_cast<SizeSegment *>(segment(each));
        button->chosen = each == size;
        if (button->chosen)
            button->setChecked(true);
        button->update();
    }
}

void IndicatorSizeSelector::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = PaintKit::capsule(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25));
    painter.setPen(QPen(PaintKit::withOpacity(Theme::Colors::secondaryLabel(), 0.15), 0.5));
    painter.setBrush(Theme::Colors::controlBackground());
    painter.drawPath(shape);
}
