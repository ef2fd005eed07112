#include "pages/dictionary/CapsuleSegments.h"

#include "pages/dictionary/DictionaryStyle.h"
#include "ui/PageStyle.h"
#include "ui/PaintKit.h"
#include "ui/Theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>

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
        connect(button, &QPushButton::clicked, this, [this, i]() { Q_EMIT pressed(i); });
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
    const QColor accent = PageStyle::accentColour();
    const QColor secondary = Theme::Colors::secondaryLabel();
    for (int i = 0; i < m_buttons.size(); ++i) {
        QPushButton *button = m_buttons.at(i);
        const int height = button->fontMetrics().height() + m_segmentPadding.top() + m_segmentPadding.bottom();
        const bool chosen = i == m_selected;
        button->setStyleSheet(QStringLiteral("QPushButton { border: none; border-radius: %1px; padding: %2px %3px %4px %5px;"
                                             " background: %6; color: %7; }")
                                  .arg(height / 2)
                                  .arg(m_segmentPadding.top())
                                  .arg(m_segmentPadding.right())
                                  .arg(m_segmentPadding.bottom())
                                  .arg(m_segmentPadding.left())
                                  .arg(chosen ? accent.name() : QStringLiteral("transparent"))
                                  .arg(chosen ? QStringLiteral("white") : DictionaryStyle::cssColour(secondary)));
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
