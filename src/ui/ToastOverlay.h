#pragma once

#include <QObject>
#include <QPointer>
#include <QVariantAnimation>

class QWidget;
class ToastManager;
class ToastNotification;

// Lays the current toast's card over a host view, 20 pixels from its bottom and
// right edges, while the manager shows one. The card slides in from the right
// and leaves downwards, fading, with a spring. Only the card takes the pointer; the rest of the
// host stays usable.
class ToastOverlay final : public QObject
{
    Q_OBJECT
public:
    static constexpr int edgeMargin = 20;
    static constexpr double springResponse = 0.3;
    static constexpr double springDamping = 0.8;

    ToastOverlay(ToastManager &manager, QWidget *host);
    ~ToastOverlay() override;

    // The card on screen, or null.
    ToastNotification *card() const { return m_card; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();
    void place();
    void removeCard(bool animated);

    ToastManager &m_manager;
    QWidget *m_host;
    QPointer<ToastNotification> m_card;
    QVariantAnimation m_animation;
    bool m_leaving = false;
};
