/*
 * Runs the single toast slot through two one-shot timers. show stops any pending hide, bumps the
 * generation, stores the toast and arms the dismiss timer. When that timer fires it hides the card
 * and arms the clear timer, which empties the slot after clearDelay. Both callbacks capture the
 * generation they were armed for and do nothing once a later show has bumped it. dismiss hides at
 * once and schedules the clear for the current generation.
 */
#include "ui/ToastManager.h"

#include "ui/Theme.h"

#include <cmath>

ToastManager &ToastManager::shared()
{
    // The instance is allocated once and never freed, so it stays valid for the whole run.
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

ToastManager::~ToastManager() = default;

double ToastManager::clampedDuration(double seconds)
{
    // NaN fails every comparison, so it needs its own test: NaN → 0, -1 → 0, 7200 → 3600.
    if (std::isnan(seconds) || seconds < 0)
        return 0.0;
    return std::min(seconds, maximumDuration);
}

void ToastManager::show(
    const QString &message, const QString &icon, const QColor &color, double duration, std::function<void()> undoAction)
{
    m_dismissTimer.stop();
    const double seconds = clampedDuration(duration);
    // Pre-increment, so the first toast gets generation 1 and no toast shares the starting value
    // 0.
    const std::uint64_t generation = ++m_generation;
    setCurrentToast(ToastData { QUuid::createUuid(), message, icon, color, seconds, std::move(undoAction) });
    setShowing(true);

    m_dismissTimer.startOnce(seconds, [this, generation]() {
        if (generation != m_generation)
            return;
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
    m_dismissTimer.stop();
    setShowing(false);
    // With no toast there is nothing to clear; a show during the pause bumps the generation and
    // voids this clear.
    if (m_currentToast)
        scheduleClear(m_generation);
}

void ToastManager::scheduleClear(std::uint64_t generation)
{
    // A newer toast may arrive during the pause: the clear touches only its own toast.
    m_clearTimer.startOnce(clearDelay, [this, generation]() {
        if (generation == m_generation)
            setCurrentToast(std::nullopt);
    });
}

void ToastManager::setShowing(bool value)
{
    // Emits only on a real change, so repeated dismiss calls signal once.
    if (m_isShowing == value)
        return;
    m_isShowing = value;
    Q_EMIT isShowingChanged(value);
}

void ToastManager::setCurrentToast(std::optional<ToastData> toast)
{
    const bool wasEmpty = !m_currentToast.has_value();
    m_currentToast = std::move(toast);
    // Clearing an already empty slot emits nothing; any other assignment emits, including one
    // toast replacing another.
    if (wasEmpty && !m_currentToast)
        return;
    Q_EMIT currentToastChanged();
}
