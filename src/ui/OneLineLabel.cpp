/*
 * Draws a string on a single line, elided at its right end to the present width. Line breaks are
 * folded into spaces before measuring. The size hints keep the height at one line and let the
 * width shrink to zero.
 */
#include "ui/OneLineLabel.h"

#include <QFontMetrics>
#include <QPainter>
#include <QRegularExpression>

OneLineLabel::OneLineLabel(const QString &text, QWidget *parent)
    : QWidget(parent)
    , m_text(text)
{
    // A fixed vertical policy keeps the widget at its hinted height of one line.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void OneLineLabel::setText(const QString &text)
{
    // An unchanged text skips the relayout and repaint.
    if (text == m_text)
        return;
    m_text = text;
    updateGeometry();
    update();
}

void OneLineLabel::setAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    update();
}

QString OneLineLabel::shownText() const
{
    // Line breaks in a transcript would otherwise start a second line; a paragraph
    // break reads as one space, like any other break between words.
    static const QRegularExpression lineBreaks(QStringLiteral("\\s*[\\r\\n\\x{2028}\\x{2029}]\\s*"));
    QString flat = m_text;
    flat.replace(lineBreaks, QStringLiteral(" "));
    return fontMetrics().elidedText(flat, Qt::ElideRight, width());
}

QSize OneLineLabel::sizeHint() const
{
    const QFontMetrics metrics = fontMetrics();
    // Measured on the raw text and capped at 480 pixels.
    return { qMin(metrics.horizontalAdvance(m_text), 480), metrics.height() };
}

QSize OneLineLabel::minimumSizeHint() const
{
    // A zero minimum width lets layouts squeeze the label as far as they like; elision handles the
    // rest.
    return { 0, fontMetrics().height() };
}

void OneLineLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    // Always centred vertically; only the horizontal part comes from m_alignment.
    painter.drawText(rect(), Qt::AlignVCenter | m_alignment, shownText());
}
