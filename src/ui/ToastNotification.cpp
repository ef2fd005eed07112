/*
 * Builds the toast card as a horizontal row: icon, message and, for undoable toasts, a divider and
 * an Undo button. The layout margins are widened by shadowMargin so the painted shadow has
 * transparent room. The widget paints only the card's shadow, fill and border, on a shape inset by
 * shadowMargin, and the child widgets draw on top. sizeWithin lets the host fit the card to a
 * width by toggling the message label's word wrap.
 */
#include "ui/ToastNotification.h"

#include "ui/Icons.h"
#include "ui/PaintKit.h"
#include "ui/Theme.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include <algorithm>
#include <utility>

ToastNotification::ToastNotification(
    const QString &message, const QString &icon, const QColor &color, std::function<void()> undoAction, QWidget *parent)
    : QWidget(parent)
    , m_color(color)
    , m_undoAction(std::move(undoAction))
{
    // The margin around the card must stay see-through so the blurred shadow blends with whatever
    // lies beneath.
    setAttribute(Qt::WA_TranslucentBackground);
    setObjectName(QStringLiteral("toastCard"));
    auto *layout = new QHBoxLayout(this);
    // Shadow room plus card padding: 14 + 16 = 30 on the sides and 14 + 12 = 26 at the top and
    // bottom.
    layout->setContentsMargins(shadowMargin + 16, shadowMargin + 12, shadowMargin + 16, shadowMargin + 12);
    layout->setSpacing(12);

    const QFont body = Theme::Typography::body();
    auto *iconLabel = new QLabel(this);
    iconLabel->setObjectName(QStringLiteral("toastIcon"));
    const double iconSize = 16;
    // The icon is rendered in the toast colour at the widget's device pixel ratio, so it stays
    // sharp on high-density screens.
    iconLabel->setPixmap(Icons::pixmap(icon, iconSize, color, devicePixelRatioF()));
    iconLabel->setFixedSize(static_cast<int>(iconSize), static_cast<int>(iconSize));
    layout->addWidget(iconLabel);

    // The message is the caller's text, shown as plain text.
    m_messageLabel = new QLabel(this);
    m_messageLabel->setObjectName(QStringLiteral("toastMessage"));
    // Plain text keeps any markup in the message from being interpreted as rich text.
    m_messageLabel->setTextFormat(Qt::PlainText);
    m_messageLabel->setText(message);
    m_messageLabel->setFont(body);
    QPalette palette = m_messageLabel->palette();
    // QLabel draws its text in the WindowText role, so this gives the message the toast's colour.
    palette.setColor(QPalette::WindowText, color);
    m_messageLabel->setPalette(palette);
    layout->addWidget(m_messageLabel);

    if (m_undoAction) {
        auto *divider = new QFrame(this);
        divider->setObjectName(QStringLiteral("toastDivider"));
        divider->setFixedSize(1, 16);
        // Auto-fill makes the 1×16 frame paint its Window colour, which shows as a thin
        // separator-coloured bar.
        divider->setAutoFillBackground(true);
        QPalette dividerPalette = divider->palette();
        dividerPalette.setColor(QPalette::Window, Theme::Colors::separator());
        divider->setPalette(dividerPalette);
        layout->addWidget(divider);

        m_undoButton = new QPushButton(QStringLiteral("Undo"), this);
        m_undoButton->setObjectName(QStringLiteral("undoButton"));
        m_undoButton->setFlat(true);
        m_undoButton->setCursor(Qt::PointingHandCursor);
        QFont undoFont = body;
        undoFont.setWeight(QFont::Medium);
        m_undoButton->setFont(undoFont);
        // The pressed state uses darker(130), which divides the blue's brightness by 1.3.
        m_undoButton->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; padding: 0; background: "
                                                   "transparent; } QPushButton:pressed { color: %2; }")
                                        .arg(Theme::Colors::blue().name(), Theme::Colors::blue().darker(130).name()));
        // One card offers one undo: a second click (while the card leaves) does nothing.
        connect(m_undoButton, &QPushButton::clicked, this, [this]() {
            if (auto action = std::exchange(m_undoAction, nullptr))
                action();
        });
        layout->addWidget(m_undoButton);
    }
    // Resizes the widget to its size hint, so the card has a usable size before the host positions
    // it.
    adjustSize();
}

QString ToastNotification::message() const
{
    return m_messageLabel->text();
}

QSize ToastNotification::sizeWithin(int width)
{
    // Wrapping is switched off first so sizeHint reports the one-line width; a wrap left on by an
    // earlier, narrower call would otherwise shrink the hint.
    if (m_messageLabel->wordWrap())
        m_messageLabel->setWordWrap(false);
    const QSize natural = sizeHint();
    if (natural.width() <= width)
        return natural;
    m_messageLabel->setWordWrap(true);
    // For example, a 520×54 natural size fitted to 300 turns wrapping on and takes
    // heightForWidth(300). The max keeps at least the one-line height, which also covers a -1 from
    // heightForWidth.
    return { width, std::max(heightForWidth(width), natural.height()) };
}

QRect ToastNotification::cardRect() const
{
    // Inset by shadowMargin on each side: a 300×80 widget gives a card at (14, 14) sized 272×52.
    return rect().adjusted(shadowMargin, shadowMargin, -shadowMargin, -shadowMargin);
}

void ToastNotification::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = PaintKit::continuousRoundedRect(QRectF(cardRect()), 10);
    // Black shadow at alpha 51 (0.2 × 255), radius 10, 4 px down, which fits inside the 14 px
    // margin. The card is filled with the control background and bordered by a 0.5 px separator
    // line.
    PaintKit::drawCard(painter, shape,
        { Theme::Colors::controlBackground(), QColor(0, 0, 0, qRound(0.2 * 255)), 10, QPointF(0, 4),
            Theme::Colors::separator(), 0.5 });
}
