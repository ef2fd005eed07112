/*
 * Shows one toast at a time, hides it after a clamped duration, then clears its data after a
 * further delay. Each show raises a generation counter. The hide and clear callbacks capture that
 * generation and a weak pointer to a flag the manager owns, and they return early if the manager
 * is gone or a newer toast has been shown since. Only the hide call's id is kept, so it can be
 * cancelled; the clear relies on the generation check alone. isShowingChanged and
 * currentToastChanged fire only when the value really changes.
 */
#include "mainwindow/ToastManager.h"

#include "mainwindow/Theme.h"
#include "platform/Platform.h"

#include <cmath>

ToastManager &ToastManager::shared()
{
    // Created on first use and never deleted, so the instance lives as long as the process.
    static ToastManager *instance = new ToastManager();
    return *instance;
}

QColor ToastManager::defaultColor()
{
    return Theme::Colors::green();
}

ToastManager::ToastManager(QObject *parent)
    : QObject(parent)
{
}

ToastManager::~ToastManager()
{
    *m_alive = false;
    cancelDismissal();
}

double ToastManager::clampedDuration(double seconds)
{
    // NaN fails every comparison, so it is tested on its own: NaN and negatives give 0 (for
    // example -3 gives 0), and anything above maximumDuration is cut down to it.
    if (std::isnan(seconds) || seconds < 0)
        return 0.0;
    return std::min(seconds, maximumDuration);
}

void ToastManager::show(
    const QString &message, const QString &icon, const QColor &color, double duration, std::function<void()> undoAction)
{
    // Cancels the previous toast's pending hide so it cannot hide this one early.
    cancelDismissal();
    const double seconds = clampedDuration(duration);
    // Callbacks from older toasts hold a smaller generation and do nothing.
    const std::uint64_t generation = ++m_generation;
    setCurrentToast(ToastData { QUuid::createUuid(), message, icon, color, seconds, std::move(undoAction) });
    setShowing(true);

    // Kept so that cancelDismissal cancels through the same clock that scheduled the call.
    m_clock = Platform::clockPtr();
    std::weak_ptr<bool> alive = m_alive;
    m_dismissCall = m_clock->callAfter(Clock::fromSeconds(seconds), [this, alive, generation]() {
        if (alive.expired() || generation != m_generation)
            return;
        // Zeroed first so a later cancelDismissal does not try to cancel a call that has already
        // run.
        m_dismissCall = 0;
        setShowing(false);
        scheduleClear(generation);
    });
}

void ToastManager::showCopied()
{
    show(QStringLiteral("Copied to clipboard"), defaultIcon(), Theme::Colors::green(), shortDuration);
}

void ToastManager::showError(const QString &message)
{
    show(message, QStringLiteral("exclamationmark.circle.fill"), Theme::Colors::orange(), longDuration);
}

void ToastManager::dismiss()
{
    cancelDismissal();
    setShowing(false);
    // With no toast there is nothing to clear; a show after this dismiss raises the generation and
    // voids the clear.
    if (m_currentToast)
        scheduleClear(m_generation);
}

void ToastManager::scheduleClear(std::uint64_t generation)
{
    std::weak_ptr<bool> alive = m_alive;
    // Not tracked: only a newer toast can overtake it, and the generation check covers that.
    Platform::clock().callAfter(Clock::fromSeconds(clearDelay), [this, alive, generation]() {
        if (alive.expired() || generation != m_generation)
            return;
        setCurrentToast(std::nullopt);
    });
}

void ToastManager::cancelDismissal()
{
    // An id of 0 means no hide is pending.
    if (m_clock && m_dismissCall != 0)
        m_clock->cancelCall(m_dismissCall);
    m_dismissCall = 0;
}

void ToastManager::setShowing(bool value)
{
    if (m_isShowing == value)
        return;
    m_isShowing = value;
    Q_EMIT isShowingChanged(value);
}

void ToastManager::setCurrentToast(std::optional<ToastData> toast)
{
    const bool wasEmpty = !m_currentToast.has_value();
    m_currentToast = std::move(toast);
    // Going from empty to empty emits nothing; any other replacement emits, including one toast
    // replacing another.
    if (wasEmpty && !m_currentToast)
        return;
    Q_EMIT currentToastChanged();
}
