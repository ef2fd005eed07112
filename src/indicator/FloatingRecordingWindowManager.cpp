/*
 * Keeps at most one live set of indicator panels for the shared recording state. show() clears
 * everything, reads the settings and builds a large panel, a compact panel or nothing. hide()
 * closes and frees every panel, stops a pending error-card timer and clears the error in the
 * state. showError() hides everything first, then puts the message into the state, shows the error
 * card and schedules a one-shot close of the card on the ClockTimer.
 */
#include "indicator/FloatingRecordingWindowManager.h"

#include "indicator/FloatingPanel.h"
#include "core/RecordingStateManager.h"
#include "core/AppSettings.h"

#include <cmath>

FloatingRecordingWindowManager &FloatingRecordingWindowManager::shared()
{
    // The instance is created on first use and never deleted, so the returned reference stays
    // valid for the rest of the program.
    static FloatingRecordingWindowManager *instance
        = new FloatingRecordingWindowManager(RecordingStateManager::shared());
    return *instance;
}

FloatingRecordingWindowManager::FloatingRecordingWindowManager(RecordingStateManager &recordingState, QObject *parent)
    : QObject(parent)
    , m_state(recordingState)
{
}

FloatingRecordingWindowManager::~FloatingRecordingWindowManager() = default;

void FloatingRecordingWindowManager::show(
    const std::optional<QString> &targetAppName, std::function<void()> onFinish, std::function<void()> onCancel)
{
    // The name is stored before hide(), which leaves it untouched.
    m_targetAppName = targetAppName;
    // Tearing down first means a repeated show replaces the earlier panels and cancels any error
    // card and its pending timed close.
    hide();
    const AppSettings settings = AppSettings::load();
    switch (settings.recordingIndicatorSize()) {
    case RecordingIndicatorSize::large:
        m_largeWindow = std::make_unique<FloatingRecordingWindow>();
        m_largeWindow->show(
            settings.largeIndicatorStyle(), targetAppName, std::move(onFinish), std::move(onCancel), m_state);
        break;
    case RecordingIndicatorSize::small:
        m_smallWindow = std::make_unique<FloatingSmallIndicatorWindow>();
        m_smallWindow->show(settings.smallIndicatorStyle(), m_state);
        break;
    // With no indicator, the hide above leaves nothing on screen.
    case RecordingIndicatorSize::none:
        break;
    }
}

void FloatingRecordingWindowManager::hide()
{
    if (m_largeWindow) {
        // close() runs while the panel still exists, so its view is deleted before the panel
        // itself is freed.
        m_largeWindow->close();
        m_largeWindow.reset();
    }
    if (m_smallWindow) {
        m_smallWindow->close();
        m_smallWindow.reset();
    }
    // The timer is stopped before the card is dropped, so a stale callback cannot close a card
    // shown by a later showError.
    m_errorHideTimer.stop();
    if (m_errorWindow) {
        m_errorWindow->close();
        m_errorWindow.reset();
    }
    m_state.clearError();
}

void FloatingRecordingWindowManager::showError(const QString &message, double duration)
{
    hide();
    m_state.showError(message);
    m_errorWindow = std::make_unique<FloatingErrorWindow>();
    m_errorWindow->show(m_state);
    // A NaN or negative duration closes at once; an endless one is capped at a day.
    const double seconds = std::isnan(duration) ? 0.0 : std::clamp(duration, 0.0, 86400.0);
    // On expiry only the error card and the error state are cleared; the recording panels are left
    // alone.
    m_errorHideTimer.startOnce(seconds, [this]() {
        if (m_errorWindow) {
            m_errorWindow->close();
            m_errorWindow.reset();
        }
        m_state.clearError();
    });
}
