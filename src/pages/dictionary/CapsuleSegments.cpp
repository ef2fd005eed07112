#include "pages/dictionary/CapsuleSegments.h"

#include "pages/dictionary/DictionaryStyle.h"
#include "ui/Accessibility.h"
#include "ui/PageStyle.h"
#include "ui/PaintKit.h"
#include "ui/Theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>

#include <algorithm>

CapsuleSegments::CapsuleSegments(
    const QList<Segment> &segments, const QFont &font, int inset, QMargins segmentPadding, QWidget *parent)
    : QWidget(parent)
    , m_segmentPadding(segmentPadding)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(inset, inset, inset, inset);
    row->setSpacing(0);
    for (int i = 0; i < segments.size(); ++i) {
        auto *button = new QPushButton(segments.at(i).title, this);
        button->setObjectName(segments.at(i).objectName);
        button->setFont(font);
        button->setFlat(true);
        button->setCursor(Qt::PointingHandCursor);
        button->setFocusPolicy(Qt::TabFocus);
        // One of a group, as radio buttons are: screen readers hear which is
        // chosen, and the arrow keys move the choice along the capsule.
        button->setCheckable(true);
        button->setAutoExclusive(true);
        // A click, an arrow key and a screen reader's Toggle all check the
        // segment; the chosen one is checked by restyle() with signals blocked.
        connect(button, &QPushButton::toggled, this, [this, i](bool checked) {
            if (!checked)
                return;
            Q_EMIT pressed(i);
            // The owner decides what is chosen; the press alone does not.
            restyle();
        });
        row->addWidget(button);
        m_buttons.append(button);
    }
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    restyle();
}

void CapsuleSegments::setSelected(int index)
{
    if (index == m_selected)
        return;
    m_selected = index;
    restyle();
}

void CapsuleSegments::restyle()
{
    // The focus ring's width, taken from the padding so the segments keep their size.
    constexpr int ring = 2;
    const QColor accent = PageStyle::accentColour();
    const QColor secondary = Theme::Colors::secondaryLabel();
    for (int i = 0; i < m_buttons.size(); ++i) {
        QPushButton *button = m_buttons.at(i);
        const int height = button->fontMetrics().height() + m_segmentPadding.top() + m_segmentPadding.bottom();
        const bool chosen = i == m_selected;
        if (chosen) {
            const QSignalBlocker block(button);
            button->setChecked(true);
        }
        // The border is always there, clear until the keyboard focus colours it, so nothing moves.
        button->setStyleSheet(
            QStringLiteral("QPushButton { border: 2px solid transparent; border-radius: %1px;"
                           " padding: %2px %3px %4px %5px; background: %6; color: %7; }"
                           " QPushButton:focus { border-color: %8; }")
                .arg(height / 2)
                .arg(std::max(0, m_segmentPadding.top() - ring))
                .arg(std::max(0, m_segmentPadding.right() - ring))
                .arg(std::max(0, m_segmentPadding.bottom() - ring))
                .arg(std::max(0, m_segmentPadding.left() - ring))
                .arg(chosen ? accent.name() : QStringLiteral("transparent"))
                .arg(chosen ? QStringLiteral("white") : DictionaryStyle::cssColour(secondary))
                .arg(DictionaryStyle::cssColour(
                    chosen ? QColor(Qt::white) : PaintKit::withOpacity(Accessibility::focusRingColour(), 0.85))));
        button->setFixedHeight(height);
    }
}

void CapsuleSegments::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        restyle();
    QWidget::changeEvent(event);
}

void CapsuleSegments::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = PaintKit::capsule(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    painter.fillPath(shape, Theme::Colors::controlBackground());
    painter.setPen(QPen(DictionaryStyle::outlineColour(), 0.5));
    painter.drawPath(shape);
}
