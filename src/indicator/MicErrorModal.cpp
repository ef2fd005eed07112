#include "indicator/MicErrorModal.h"

#include "indicator/PaintKit.h"
#include "mainwindow/Icons.h"
#include "mainwindow/Theme.h"
#include "pipeline/RecordingStateManager.h"

#include <QFontMetricsF>
#include <QPainter>

using PaintKit::lerp;

namespace {

QFont titleFont()
{
    return Theme::Typography::systemFont(14, QFont::DemiBold);
}

QFont messageFont()
{
    return Theme::Typography::systemFont(12);
}

} // namespace

MicErrorModal::MicErrorModal(RecordingStateManager &recordingState, QWidget *parent)
    : IndicatorView(recordingState, QSize(width + 40, height + 40), parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QRectF MicErrorModal::cardRect() const
{
    const QPointF centre = frameRect().center();
    return QRectF(centre.x() - width / 2, centre.y() - height / 2, width, height);
}

QRectF MicErrorModal::textColumn() const
{
    const QRectF card = cardRect().adjusted(18, 0, -18, 0);
    return QRectF(card.left() + 28 + 12, card.top(), card.width() - 28 - 12, card.height());
}

QString MicErrorModal::displayedMessage() const
{
    return QFontMetricsF(messageFont())
        .elidedText(recordingState().errorMessage(), Qt::ElideRight, textColumn().width());
}

void MicErrorModal::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double glow = pulsePhase(0.6);
    const QColor orange = Theme::Colors::orange();
    const QRectF card = cardRect();
    const QPainterPath shape = PaintKit::continuousRoundedRect(card, cornerRadius);
    PaintKit::drawBlurredStroke(painter, shape, orange, lerp(2, 4, glow), lerp(2, 5, glow), lerp(0.5, 1.0, glow));
    PaintKit::drawBlurredStroke(painter, PaintKit::continuousRoundedRect(card.adjusted(-3, -3, 3, 3), cornerRadius + 4),
        orange, lerp(3, 5, glow), lerp(4, 8, glow), lerp(0.3, 0.7, glow));
    PaintKit::drawCard(painter, shape,
        { Theme::Colors::controlBackground(), QColor(0, 0, 0, qRound(0.3 * 255)), 15, QPointF(0, 6),
            PaintKit::withOpacity(orange, lerp(0.5, 0.9, glow)), 2.5 });

    // The icon pulses at twice the normal speed, apart from the glow.
    const double iconOpacity = lerp(1.0, 0.6, Curves::autoreversing(sinceAppear(), 0.375));
    const QRectF inner = card.adjusted(18, 0, -18, 0);
    painter.save();
    painter.setOpacity(iconOpacity);
    Icons::paint(painter, QStringLiteral("exclamationmark.triangle.fill"),
        QRectF(inner.left(), inner.center().y() - 14, 28, 28), orange);
    painter.restore();

    const QRectF column = textColumn();
    const double titleHeight = QFontMetricsF(titleFont()).height();
    const double messageHeight = QFontMetricsF(messageFont()).height();
    const double top = column.center().y() - (titleHeight + 2 + messageHeight) / 2.0;
    PaintKit::drawElidedText(painter, QRectF(column.left(), top, column.width(), titleHeight), title(), titleFont(),
        Theme::Colors::primaryLabel());
    painter.setFont(messageFont());
    painter.setPen(Theme::Colors::secondaryLabel());
    painter.drawText(QRectF(column.left(), top + titleHeight + 2, column.width(), messageHeight),
        Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, displayedMessage());
}
