/*
 * Holds dictation state behind setters that emit a change signal only when the value actually
 * differs. Recording runs a repeating tick timer, and the duration is derived from a tick count. A
 * first escape press sets the armed flag and starts a one-shot timer that clears it after
 * escapeWindowSeconds. An error flag and message stay set until clearError.
 */
#include "core/RecordingStateManager.h"

#include "platform/SystemLog.h"

RecordingStateManager &RecordingStateManager::shared()
{
    // Heap-allocated and never deleted, so its timers are not destroyed during static destruction.
    static RecordingStateManager *instance = new RecordingStateManager();
    return *instance;
}

RecordingStateManager::RecordingStateManager(QObject *parent)
    : QObject(parent)
{
}

RecordingStateManager::~RecordingStateManager() = default;

void RecordingStateManager::startRecording()
{
    setIsRecording(true);
    // The tick count and the duration are reset before the timer starts, so a new recording starts
    // at 0 even if the last one ended at 12.3.
    m_ticks = 0;
    setRecordingDuration(0.0);
    setEscPressedOnce(false);
    // The clock counts ticks of 0.1 s; a tick that never comes is not made up. The
    // duration is the count times 0.1, so long recordings do not drift below the
    // true value the way repeated additions of 0.1 do (37250 additions give 3724.99…).
    m_durationTimer.startRepeating(tickSeconds, [this]() {
        ++m_ticks;
        setRecordingDuration(static_cast<double>(m_ticks) * tickSeconds);
    });
    SystemLog::write(QStringLiteral("🎙️ RecordingStateManager: Started recording"));
}

void RecordingStateManager::stopRecording()
{
    setIsRecording(false);
    // The last duration is kept after stopping, so the final value can still be read; the escape
    // state is cleared and its pending expiry dropped.
    m_durationTimer.stop();
    setEscPressedOnce(false);
    cancelEscapeExpiry();
    SystemLog::write(QStringLiteral("🎙️ RecordingStateManager: Stopped recording"));
}

void RecordingStateManager::startTranscribing()
{
    setIsTranscribing(true);
    SystemLog::write(QStringLiteral("📝 RecordingStateManager: Started transcribing"));
}

void RecordingStateManager::stopTranscribing()
{
    setIsTranscribing(false);
    SystemLog::write(QStringLiteral("📝 RecordingStateManager: Stopped transcribing"));
}

bool RecordingStateManager::handleEscapePress()
{
    // After a confirmed cancel, escPressedOnce stays true with no expiry pending; it is cleared
    // only by stopRecording, resetEscapeState or startRecording.
    if (m_escPressedOnce) {
        SystemLog::write(QStringLiteral("✅ ESC pressed twice - cancel confirmed"));
        cancelEscapeExpiry();
        return true;
    }
    setEscPressedOnce(true);
    SystemLog::write(QStringLiteral("⚠️ ESC pressed once - awaiting confirmation"));
    // Stopping any earlier expiry first keeps at most one pending, so the window runs the full 3 s
    // from this press.
    cancelEscapeExpiry();
    m_escResetTimer.startOnce(escapeWindowSeconds, [this]() {
        setEscPressedOnce(false);
        SystemLog::write(QStringLiteral("⏱️ ESC confirmation timeout - reset"));
    });
    return false;
}

void RecordingStateManager::resetEscapeState()
{
    setEscPressedOnce(false);
    cancelEscapeExpiry();
}

void RecordingStateManager::showError(const QString &message)
{
    // Showing the same message again emits nothing and only logs it again.
    if (!m_showingError) {
        m_showingError = true;
        Q_EMIT showingErrorChanged(true);
    }
    if (m_errorMessage != message) {
        m_errorMessage = message;
        Q_EMIT errorMessageChanged(message);
    }
    SystemLog::write(QStringLiteral("⚠️ RecordingStateManager: Showing error - ") + message);
}

void RecordingStateManager::clearError()
{
    if (m_showingError) {
        m_showingError = false;
        Q_EMIT showingErrorChanged(false);
    }
    // errorMessageChanged fires with an empty string, and only when a message was set.
    if (!m_errorMessage.isEmpty()) {
        m_errorMessage.clear();
        Q_EMIT errorMessageChanged(m_errorMessage);
    }
}

void RecordingStateManager::setIsRecording(bool value)
{
    if (m_isRecording == value)
        return;
    m_isRecording = value;
    Q_EMIT isRecordingChanged(value);
}

void RecordingStateManager::setIsTranscribing(bool value)
{
    if (m_isTranscribing == value)
        return;
    m_isTranscribing = value;
    Q_EMIT isTranscribingChanged(value);
}

void RecordingStateManager::setRecordingDuration(double value)
{
    if (m_recordingDuration == value)
        return;
    m_recordingDuration = value;
    Q_EMIT recordingDurationChanged(value);
}

void RecordingStateManager::setEscPressedOnce(bool value)
{
    if (m_escPressedOnce == value)
        return;
    m_escPressedOnce = value;
    Q_EMIT escPressedOnceChanged(value);
}

void RecordingStateManager::cancelEscapeExpiry()
{
    m_escResetTimer.stop();
}
