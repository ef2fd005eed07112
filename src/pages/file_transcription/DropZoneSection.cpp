/*
 * Builds the idle invitation: a vertically centred column of symbol, prompt, "or", a Choose File
 * button and a caption of formats, and passes the button's click on as chooseFileRequested.
 * setTargeted stores the highlight flag and repaints only when it changes. paintEvent then draws a
 * faint accent wash when targeted and a dashed rounded frame inset 20 units, in the accent colour
 * when targeted and in a faded secondary colour otherwise.
 */
#include "pages/file_transcription/DropZoneSection.h"

#include "ui/PageStyle.h"
#include "ui/PaintKit.h"
#include "ui/Theme.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

DropZoneSection::DropZoneSection(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("dropZone"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(40, 40, 40, 40);
    layout->setSpacing(16);
    // Equal stretches above and below keep the column vertically centred.
    layout->addStretch(1);
    layout->addWidget(PageStyle::symbol(QStringLiteral("waveform.and.magnifyingglass"), 44, this), 0, Qt::AlignHCenter);
    layout->addWidget(
        PageStyle::label(QStringLiteral("Drop an audio or video file here"), PageStyle::title3Medium(), false, this), 0,
        Qt::AlignHCenter);
    layout->addWidget(
        PageStyle::label(QStringLiteral("or"), Theme::Typography::caption(), true, this), 0, Qt::AlignHCenter);
    auto *choose = PageStyle::button(QStringLiteral("Choose File…"), {}, PageStyle::ControlSize::large, this);
    choose->setObjectName(QStringLiteral("chooseFileButton"));
    // Signal-to-signal connection: the page that owns this section decides what choosing a file
    // means.
    connect(choose, &QPushButton::clicked, this, &DropZoneSection::chooseFileRequested);
    layout->addWidget(choose, 0, Qt::AlignHCenter);
    layout->addWidget(
        PageStyle::label(QStringLiteral("MP3, M4A, WAV, FLAC, MP4, MOV — long files are handled automatically."),
            Theme::Typography::caption(), true, this),
        0, Qt::AlignHCenter);
    layout->addStretch(1);
}

void DropZoneSection::setTargeted(bool targeted)
{
    // Repeated calls during a drag cost no repaint.
    if (targeted == m_targeted)
        return;
    m_targeted = targeted;
    update();
}

void DropZoneSection::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = PageStyle::accentColour();
    if (m_targeted) {
        QColor fill = accent;
        fill.setAlphaF(0.06f);
        painter.fillRect(rect(), fill);
    }
    // Stroked inside its bounds: the pen's half width is taken off the inset frame.
    const double lineWidth = 2;
    // With a 2-unit pen the path sits 21 units in, so the stroke covers 20 to 22 units from each
    // edge.
    const QRectF frame = QRectF(rect())
                             .adjusted(20, 20, -20, -20)
                             .adjusted(lineWidth / 2, lineWidth / 2, -lineWidth / 2, -lineWidth / 2);
    QColor stroke = Theme::Colors::secondaryLabel();
    // The alpha is scaled rather than replaced, so a theme colour that is already translucent
    // stays proportionally faint.
    stroke.setAlphaF(stroke.alphaF() * 0.3f);
    QPen pen(m_targeted ? accent : stroke, lineWidth);
    // Dash lengths are in pen widths: 8 points drawn, 8 blank.
    pen.setDashPattern({ 8 / lineWidth, 8 / lineWidth });
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(PaintKit::continuousRoundedRect(frame, 16));
}
