/*
 * Builds the band shared by the main window's banners: a white symbol, a title over a message, and
 * an optional control at the trailing edge, on a solid background colour. Subclasses pass a
 * Content and may add their control through setControl. They can change the message later through
 * setMessage. paintEvent fills the band; the labels and symbol draw on top.
 */
#include "mainwindow/BannerFrame.h"

#include "ui/Icons.h"
#include "ui/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The text is plain and word-wrapped, and its colour is white at the given alpha. The banners use
// 1.0 for the title and 0.9 for the message.
QLabel *whiteLabel(const QString &text, const QFont &font, double alpha, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setWordWrap(true);
    QPalette palette = label->palette();
    QColor white(Qt::white);
    white.setAlphaF(static_cast<float>(alpha));
    palette.setColor(QPalette::WindowText, white);
    label->setPalette(palette);
    return label;
}

} // namespace

BannerFrame::BannerFrame(const Content &content, QWidget *parent)
    : QWidget(parent)
    , m_background(content.background)
{
    // Horizontally the band expands to the column's width; vertically it never grows past its size
    // hint.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    m_row = new QHBoxLayout(this);
    m_row->setSpacing(12);
    m_row->setContentsMargins(16, content.verticalPadding, 16, content.verticalPadding);

    auto *symbol = new QLabel(this);
    symbol->setObjectName(QStringLiteral("bannerSymbol"));
    symbol->setProperty("symbolName", content.symbol);
    // The symbol is rendered once here, at the pixel ratio the widget reports during construction.
    symbol->setPixmap(Icons::pixmap(content.symbol, content.symbolSize, Qt::white, devicePixelRatioF()));
    // The label is fixed to the rounded symbol size, so an 18-point symbol occupies an 18 × 18
    // box.
    symbol->setFixedSize(qRound(content.symbolSize), qRound(content.symbolSize));
    m_row->addWidget(symbol, 0, Qt::AlignVCenter);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title = whiteLabel(content.title, Theme::Typography::systemFont(13, QFont::DemiBold), 1.0, this);
    m_title->setObjectName(QStringLiteral("bannerTitle"));
    m_message = whiteLabel(content.message, Theme::Typography::systemFont(12), 0.9, this);
    m_message->setObjectName(QStringLiteral("bannerMessage"));
    texts->addWidget(m_title);
    texts->addWidget(m_message);
    // Stretch factor 1 lets the texts take the spare width, which pushes any control added later
    // to the trailing edge.
    m_row->addLayout(texts, 1);
}

QString BannerFrame::title() const
{
    return m_title->text();
}

QString BannerFrame::message() const
{
    return m_message->text();
}

void BannerFrame::setMessage(const QString &message)
{
    m_message->setText(message);
}

void BannerFrame::setControl(QWidget *control)
{
    // Each call appends another widget after the texts, so the control must be added once.
    m_row->addWidget(control, 0, Qt::AlignVCenter);
}

QPushButton *BannerFrame::prominentButton(const QString &caption, QWidget *parent)
{
    auto *button = new QPushButton(caption, parent);
    button->setFont(Theme::Typography::systemFont(11, QFont::Medium));
    button->setCursor(Qt::PointingHandCursor);
    const QString orange = Theme::Colors::orange().name();
    // The button text is the theme's orange on white. A pressed button turns light grey, and a
    // disabled one fades both background and text.
    button->setStyleSheet(QStringLiteral("QPushButton { background: white; color: %1; border: none;"
                                         " border-radius: 5px; padding: 3px 9px; }"
                                         "QPushButton:pressed { background: #ececec; }"
                                         "QPushButton:disabled { background: rgba(255,255,255,0.75);"
                                         " color: rgba(255,149,0,0.7); }")
                              .arg(orange));
    return button;
}

void BannerFrame::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The whole rectangle is filled with no rounding, so the band meets the page edge to edge.
    painter.fillRect(rect(), m_background);
}
