/*
 * Builds the limit banner and derives everything it shows from two numbers, the current prompt
 * size and the maximum. stateFor picks hidden, approaching or exceeded, and title, detail, icon
 * and fill colour all follow from that state. setSizes is the one call that changes the numbers:
 * it hides the widget for the hidden state and otherwise refreshes icon and labels and repaints.
 * White labels sit on the orange or red fill that paintEvent draws.
 */
#include "pages/dictionary/DictionaryLimitBanner.h"

#include "ui/Icons.h"
#include "ui/PaintKit.h"
#include "ui/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

DictionaryLimitBanner::DictionaryLimitBanner(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("limitBanner"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(12);
    m_icon = new QLabel(this);
    m_icon->setFixedSize(16, 16);
    row->addWidget(m_icon);
    auto *column = new QVBoxLayout;
    column->setSpacing(2);
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("limitBannerTitle"));
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(Theme::Typography::systemFont(13, QFont::DemiBold));
    m_detail = new QLabel(this);
    m_detail->setObjectName(QStringLiteral("limitBannerDetail"));
    m_detail->setTextFormat(Qt::PlainText);
    m_detail->setFont(Theme::Typography::systemFont(12));
    // One palette serves both labels: plain white for the title, then the same white at 90 %
    // opacity for the detail.
    QPalette white = palette();
    white.setColor(QPalette::WindowText, Qt::white);
    m_title->setPalette(white);
    white.setColor(QPalette::WindowText, PaintKit::withOpacity(Qt::white, 0.9));
    m_detail->setPalette(white);
    column->addWidget(m_title);
    column->addWidget(m_detail);
    row->addLayout(column);
    row->addStretch(1);
    // Starts at 0 of 800, which is hidden, so the banner takes no space until real sizes arrive.
    setSizes(0, 800);
}

// Exceeded is checked first and only beyond the maximum, so reaching it exactly still counts as
// approaching. With a maximum of 800, 749 is hidden, 750 and 800 are approaching, and 801 is
// exceeded. The 750 threshold does not move with the maximum.
DictionaryLimitBanner::State DictionaryLimitBanner::stateFor(int currentSize, int maxSize)
{
    if (currentSize > maxSize)
        return State::exceeded;
    if (currentSize >= warningThreshold)
        return State::approaching;
    return State::hidden;
}

QString DictionaryLimitBanner::title() const
{
    switch (state()) {
    case State::approaching:
        return QStringLiteral("Approaching Dictionary Limit");
    case State::exceeded:
        return QStringLiteral("Dictionary Limit Exceeded");
    case State::hidden:
        break;
    }
    return {};
}

QString DictionaryLimitBanner::detail() const
{
    // Both messages open with current/maximum, e.g. "760/800 characters • ...".
    const QString sizes = QStringLiteral("%1/%2").arg(m_currentSize).arg(m_maxSize);
    switch (state()) {
    case State::approaching:
        return sizes + QStringLiteral(" characters • Not all words will be sent after 800");
    case State::exceeded:
        return sizes + QStringLiteral(" characters • Remove words to ensure Whisper receives all vocabulary");
    case State::hidden:
        break;
    }
    return {};
}

void DictionaryLimitBanner::setSizes(int currentSize, int maxSize)
{
    m_currentSize = currentSize;
    m_maxSize = maxSize;
    // Labels are refreshed only for a visible state; a hidden banner keeps its last texts unseen.
    const State shown = state();
    setVisible(shown != State::hidden);
    if (shown == State::hidden)
        return;
    const QString icon = shown == State::exceeded ? QStringLiteral("exclamationmark.triangle.fill")
                                                  : QStringLiteral("exclamationmark.circle.fill");
    m_icon->setPixmap(Icons::pixmap(icon, 16, Qt::white, devicePixelRatioF()));
    m_title->setText(title());
    m_detail->setText(detail());
    update();
}

void DictionaryLimitBanner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Fills the whole widget at 85 % opacity: red when exceeded, orange otherwise.
    const QColor fill = state() == State::exceeded ? Theme::Colors::red() : Theme::Colors::orange();
    painter.fillRect(rect(), PaintKit::withOpacity(fill, 0.85));
}
