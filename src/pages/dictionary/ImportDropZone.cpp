/*
 * Draws the import sheet's drop zone: a centred column of icon, title, "or" and a Browse button
 * between two stretches. setTargeted recolours the icon and title and asks for a repaint.
 * paintEvent draws the dashed rounded outline and, while targeted, a faint accent fill.
 */
#include "pages/dictionary/ImportDropZone.h"

#include "ui/Icons.h"
#include "ui/PageStyle.h"
#include "ui/PaintKit.h"
#include "ui/Theme.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

ImportDropZone::ImportDropZone(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("importDropZone"));
    // 180 px when the sheet has room; it gives way to an error line under it.
    setMinimumHeight(150);
    setMaximumHeight(180);
    auto *column = new QVBoxLayout(this);
    column->setSpacing(12);
    column->addStretch(1);
    m_symbol = new QLabel(this);
    m_symbol->setFixedSize(36, 36);
    column->addWidget(m_symbol, 0, Qt::AlignHCenter);
    m_title = PageStyle::label(QStringLiteral("Drop JSON file here"), Theme::Typography::headline(), false, this);
    column->addWidget(m_title, 0, Qt::AlignHCenter);
    column->addWidget(PageStyle::label(QStringLiteral("or"), Theme::Typography::caption(), true, this), 0, Qt::AlignHCenter);
    m_browse = PageStyle::button(QStringLiteral("Browse..."), {}, PageStyle::ControlSize::regular, this);
    m_browse->setObjectName(QStringLiteral("browseButton"));
    // As the default button, Browse is what Return presses while the sheet shows this zone.
    m_browse->setDefault(true);
    column->addWidget(m_browse, 0, Qt::AlignHCenter);
    column->addStretch(1);
    // The icon and title get their first colours here, through the same path as a hover change.
    setTargeted(false);
}

void ImportDropZone::setTargeted(bool targeted)
{
    m_targeted = targeted;
    const QColor accent = PageStyle::accentColour();
    m_symbol->setPixmap(Icons::pixmap(QStringLiteral("doc.badge.plus"), 36,
        targeted ? accent : Theme::Colors::secondaryLabel(), devicePixelRatioF()));
    QPalette palette = m_title->palette();
    palette.setColor(QPalette::WindowText, targeted ? accent : Theme::Colors::primaryLabel());
    m_title->setPalette(palette);
    // The outline and fill depend on m_targeted, so they must be repainted.
    update();
}

void ImportDropZone::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The pen is 2 px wide and centred on the path. Insetting by 1 px keeps its outer half inside
    // the widget, so the dashes are not clipped.
    const QPainterPath shape = PaintKit::continuousRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 12);
    const QColor accent = PageStyle::accentColour();
    if (m_targeted)
        painter.fillPath(shape, PaintKit::withOpacity(accent, 0.08));
    QPen pen(m_targeted ? accent : PaintKit::withOpacity(Theme::Colors::secondaryLabel(), 0.4), 2);
    pen.setDashPattern({ 4, 4 }); // in pen widths: 8 drawn, 8 skipped
    painter.setPen(pen);
    painter.drawPath(shape);
}
