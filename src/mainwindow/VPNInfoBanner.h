#pragma once

#include "mainwindow/BannerFrame.h"


class QPushButton;
class ToastManager;

// Tells the user that a VPN is up, so transcriptions may be slower. Its close
// button hides it for as long as this banner lives, with a toast that says so;
// nothing is stored, so a new banner starts undismissed.
class VPNInfoBanner final : public BannerFrame
{
    Q_OBJECT
public:
    static inline const QString dismissedToast = QStringLiteral("VPN notice dismissed for this session");

    explicit VPNInfoBanner(ToastManager &toasts, QWidget *parent = nullptr);

    bool isDismissed() const { return m_isDismissed; }
    QPushButton *closeButton() const { return m_closeButton; }
    // The colour of the dismissal toast: a light blue.
    static QColor toastColour();

    void dismiss();

private:
    ToastManager &m_toasts;
    bool m_isDismissed = false;
    QPushButton *m_closeButton = nullptr;
};
