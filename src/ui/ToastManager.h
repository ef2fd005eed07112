#pragma once

#include "platform/ClockTimer.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

// Shows one short message at a time. Any part of the program calls
// ToastManager::shared().show(); the card in the main window watches
// currentToast and isShowing. A toast hides itself after its duration and is
// cleared 0.3 s later. Timing runs on the platform clock. Main thread only.
class ToastManager final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isShowing READ isShowing NOTIFY isShowingChanged)

public:
    struct ToastData
    {
        QUuid id;
        QString message;
        QString icon;
        QColor color;
        double duration = 0;
        std::function<void()> undoAction;
    };

    static constexpr double shortDuration = 2.0;
    static constexpr double mediumDuration = 3.0;
    static constexpr double longDuration = 4.0;
    static constexpr double undoDuration = 4.0;
    // The pause between hiding a card and clearing it, while its removal plays.
    static constexpr double clearDelay = 0.3;
    // Durations are clamped to this range; a NaN counts as 0.
    static constexpr double maximumDuration = 3600.0;

    static ToastManager &shared();
    static QColor defaultColor();
    static QString defaultIcon() { return QStringLiteral("checkmark.circle.fill"); }

    explicit ToastManager(QObject *parent = nullptr);
    ~ToastManager() override;

    const std::optional<ToastData> &currentToast() const { return m_currentToast; }
    bool isShowing() const { return m_isShowing; }

    void show(const QString &message, const QString &icon = defaultIcon(), const QColor &color = defaultColor(),
        double duration = shortDuration, std::function<void()> undoAction = {});
    void showCopied();
    void showError(const QString &message);
    void dismiss();

    static double clampedDuration(double seconds);

Q_SIGNALS:
    void currentToastChanged();
    void isShowingChanged(bool value);

private:
    void setShowing(bool value);
    void setCurrentToast(std::optional<ToastData> toast);
    void scheduleClear(std::uint64_t generation);

    std::optional<ToastData> m_currentToast;
    bool m_isShowing = false;
    // Each shown toast gets a generation; a late hide or clear touches only its own toast.
    std::uint64_t m_generation = 0;
    ClockTimer m_dismissTimer;
    ClockTimer m_clearTimer;
};
