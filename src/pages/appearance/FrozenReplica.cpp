/*
 * Implements the shared replica widget. Its size is fixed to the frame plus shadowMargin on each
 * side, and painting hands a centred frame to the subclass's paintReplica with antialiasing on.
 */
#include "pages/appearance/FrozenReplica.h"

#include <QPainter>

#include <cmath>

FrozenReplica::FrozenReplica(QSizeF layoutSize, QWidget *parent)
    : QWidget(parent)
    , m_layoutSize(layoutSize)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    // A click on the picture belongs to the card that holds it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    // During this constructor the virtual call resolves to this class's sizeHint, which reads only
    // m_layoutSize, already set in the initialiser list.
    setFixedSize(sizeHint());
}

QSize FrozenReplica::sizeHint() const
{
    // For example, a 56 × 56 frame gives an 80 × 80 widget: 56 + 2 × 12.
    return QSize(static_cast<int>(std::ceil(m_layoutSize.width() + 2 * shadowMargin)),
        static_cast<int>(std::ceil(m_layoutSize.height() + 2 * shadowMargin)));
}

QRectF FrozenReplica::frameRect() const
{
    return QRectF((width() - m_layoutSize.width()) / 2.0, (height() - m_layoutSize.height()) / 2.0,
        m_layoutSize.width(), m_layoutSize.height());
}

void FrozenReplica::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    paintReplica(painter, frameRect());
}
