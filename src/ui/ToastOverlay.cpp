#include "ui/ToastOverlay.h"

#include "ui/PaintKit.h"
#include "ui/ToastManager.h"
#include "ui/ToastNotification.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QWidget>

#include <algorithm>
#include <cmath>

ToastOverlay::ToastOverlay(ToastManager &manager, QWidget *host)
    : QObject(host)
    , m_manager(manager)
    , m_host(host)
{
    host->installEventFilter(this);
    // Long enough for the spring to settle (its remaining swing is far below a pixel).
    m_animation.setDuration(600);
    m_animation.setStartValue(0.0);
    m_animation.setEndValue(1.0);
    connect(&m_animation, &QVariantAnimation::valueChanged, this, [this]() { place(); });
    connect(&m_animation, &QVariantAnimation::finished, this, [this]() {
        if (m_leaving && m_card) {
            m_card->deleteLater();
            m_card = nullptr;
        }
    });
    connect(&manager, &ToastManager::isShowingChanged, this, &ToastOverlay::refresh);
    connect(&manager, &ToastManager::currentToastChanged, this, &ToastOverlay::refresh);
    refresh();
}

// The card's Undo reaches back into this overlay: it must not outlive it.
ToastOverlay::~ToastOverlay()
{
    delete m_card;
}

bool ToastOverlay::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_host && event->type() == QEvent::Resize)
        place();
    return QObject::eventFilter(watched, event);
}

void ToastOverlay::refresh()
{
    const auto &toast = m_manager.currentToast();
    if (!m_manager.isShowing() || !toast) {
        removeCard(m_manager.isShowing() == false && toast.has_value());
        return;
    }
    // A replacing toast changes the card's content in place, without a transition.
    const bool wasShown = m_card && !m_leaving;
    if (m_card) {
        m_card->deleteLater();
        m_card = nullptr;
    }
    std::function<void()> undo;
    if (toast->undoAction) {
        auto action = toast->undoAction;
        undo = [action, id = toast->id, this]() {
            action();
            // An undo that failed shows why in a toast of its own, which stays.
            if (m_manager.currentToast() && m_manager.currentToast()->id == id)
                m_manager.dismiss();
        };
    }
    m_card = new ToastNotification(toast->message, toast->icon, toast->color, std::move(undo), m_host);
    m_card->setGraphicsEffect(new QGraphicsOpacityEffect(m_card));
    m_leaving = false;
    m_animation.stop();
    if (wasShown)
        m_animation.setCurrentTime(m_animation.duration());
    else
        m_animation.start();
    place();
    m_card->show();
    m_card->raise();
}

void ToastOverlay::removeCard(bool animated)
{
    if (!m_card || m_leaving)
        return;
    if (!animated) {
        m_card->deleteLater();
        m_card = nullptr;
        return;
    }
    m_leaving = true;
    // A leaving card is on its way out: its Undo must not run a second time.
    m_card->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_animation.stop();
    m_animation.start();
}

void ToastOverlay::place()
{
    if (!m_card)
        return;
    // The card comes and goes with a spring (response 0.3 s, damping fraction 0.8).
    const bool running = m_animation.state() == QAbstractAnimation::Running;
    const double elapsed = running ? m_animation.currentTime() / 1000.0 : 1.0;
    const double travel = running ? Curves::spring(elapsed, springResponse, springDamping) : 1.0;
    const int margin = ToastNotification::shadowMargin;
    // As far from the leading edge as from the trailing one, at the most.
    const QSize size = m_card->sizeWithin(std::max(m_host->width() - 2 * edgeMargin + 2 * margin, 0));
    QPoint rest(
        m_host->width() - edgeMargin - size.width() + margin, m_host->height() - edgeMargin - size.height() + margin);
    double opacity = 1.0;
    QPoint offset;
    if (m_leaving) {
        // Out through the bottom edge, fading.
        offset = QPoint(0, static_cast<int>(std::lround(travel * (m_host->height() - rest.y()))));
        opacity = 1.0 - travel;
    } else {
        // In from beyond the trailing edge, fading in.
        offset = QPoint(static_cast<int>(std::lround((1.0 - travel) * (m_host->width() - rest.x()))), 0);
        opacity = travel;
    }
    m_card->setGeometry(QRect(rest + offset, size));
    if (auto *effect = qobject_cast<QGraphicsOpacityEffect *>(m_card->graphicsEffect()))
        effect->setOpacity(std::clamp(opacity, 0.0, 1.0));
}
