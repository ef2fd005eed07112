/*
 * A translucent blue banner built on BannerFrame, with a close button. The first click on that
 * button dismisses the banner: it fades out while its maximum height shrinks to zero, is hidden at
 * the end, and a toast confirms the dismissal. The dismissed flag makes every later call return at
 * once. Nothing is saved anywhere, so the state lasts only as long as this object.
 */
#include "mainwindow/VPNInfoBanner.h"

#include "platform/SystemLog.h"
#include "ui/Icons.h"
#include "ui/Theme.h"
#include "ui/ToastManager.h"

#include <QGraphicsOpacityEffect>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QPushButton>

namespace {

QColor bannerBlue()
{
    QColor blue = Theme::Colors::blue();
    // The theme's blue at 85% opacity.
    blue.setAlphaF(0.85f);
    return blue;
}

} // namespace

VPNInfoBanner::VPNInfoBanner(ToastManager &toasts, QWidget *parent)
    : BannerFrame({ .symbol = QStringLiteral("lock.shield.fill"),
                      .symbolSize = 16,
                      .title = QStringLiteral("VPN Detected"),
                      .message = QStringLiteral("Transcriptions may take longer due to VPN routing. This is normal."),
                      .background = bannerBlue(),
                      .verticalPadding = 10 },
          parent)
    , m_toasts(toasts)
{
    setObjectName(QStringLiteral("vpnBanner"));
    m_closeButton = new QPushButton(this);
    m_closeButton->setObjectName(QStringLiteral("vpnDismissButton"));
    m_closeButton->setFlat(true);
    m_closeButton->setCursor(Qt::PointingHandCursor);
    m_closeButton->setAccessibleName(QStringLiteral("Dismiss"));
    QColor white(Qt::white);
    white.setAlphaF(0.8f);
    // The device pixel ratio is passed so the pixmap can be drawn at the screen's density.
    m_closeButton->setIcon(Icons::pixmap(QStringLiteral("xmark"), 12, white, devicePixelRatioF()));
    m_closeButton->setIconSize(QSize(12, 12));
    m_closeButton->setFixedSize(20, 20);
    m_closeButton->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    connect(m_closeButton, &QPushButton::clicked, this, &VPNInfoBanner::dismiss);
    setControl(m_closeButton);
}

QColor VPNInfoBanner::toastColour()
{
    return QColor::fromRgbF(0.2f, 0.6f, 1.0f, 1.0f);
}

void VPNInfoBanner::dismiss()
{
    // Extra clicks during or after the animation start no second animation and show no second
    // toast.
    if (m_isDismissed)
        return;
    m_isDismissed = true;
    // Leaves through its top edge while fading, then takes no space.
    auto *fade = new QGraphicsOpacityEffect(this);
    setGraphicsEffect(fade);
    auto *group = new QParallelAnimationGroup(this);
    auto *opacity = new QPropertyAnimation(fade, "opacity", group);
    opacity->setDuration(200);
    opacity->setStartValue(1.0);
    opacity->setEndValue(0.0);
    opacity->setEasingCurve(QEasingCurve::OutCubic);
    auto *height = new QPropertyAnimation(this, "maximumHeight", group);
    height->setDuration(200);
    // Starts from the current height rather than maximumHeight, whose default is Qt's huge widget
    // limit; a 60-pixel banner, for example, shrinks from 60 to 0 over 200 ms.
    height->setStartValue(height->targetObject()->property("height"));
    height->setEndValue(0);
    height->setEasingCurve(QEasingCurve::OutCubic);
    // Hidden at the end so the layout ignores it completely, not just at zero height.
    connect(group, &QAbstractAnimation::finished, this, [this]() { hide(); });
    // DeleteWhenStopped frees the group once it finishes, and with it the two animations, which
    // are its children.
    group->start(QAbstractAnimation::DeleteWhenStopped);

    // Shown as soon as the dismissal starts, not after the animation ends.
    m_toasts.show(dismissedToast, ToastManager::defaultIcon(), toastColour(), 4.0);
    SystemLog::write(QStringLiteral("🔒 [VPN] Banner dismissed for session"));
}
