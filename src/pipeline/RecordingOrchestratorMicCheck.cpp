// The early dead-microphone check of RecordingOrchestrator.

#include "audio/AudioDuckingService.h"
#include "audio/AudioRecordingError.h"
#include "audio/AudioRecordingService.h"
#include "audio/SoundEffectsService.h"
#include "indicator/FloatingRecordingWindowManager.h"
#include "ui/Theme.h"
#include "ui/ToastManager.h"
#include "pipeline/RecordingOrchestrator.h"
#include "pipeline/RecordingOrchestratorRun.h"
#include "core/RecordingStateManager.h"
#include "platform/Async.h"
#include "platform/AudioSystem.h"
#include "platform/Platform.h"
#include "platform/SystemLog.h"
#include "core/FileLogger.h"

#include <algorithm>

using namespace OrchestratorText;

namespace {

// The first level sample is read 0.2 s into the recording, and the rest follow 0.1 s apart, so the
// tenth is read at 1.1 s and the final grading waits until 1.2 s.
constexpr double firstSampleDelay = 0.2;
constexpr double samplePause = 0.1;
constexpr int sampleCount = 10;
// The loudest level starts at -160 dB, so the first reading always replaces it. A loudest level at
// or below -159 dB counts as digital silence, meaning no reading ever rose above the floor.
constexpr float levelFloor = -160.0f;
constexpr float absoluteSilence = -159.0f;

// A caught error in the words meant for people ("Failed to start audio
// recording"), where the start-failure lines print its case name.
QString userDescription(const std::exception_ptr &error)
{
    // The exception is rethrown only to recover its type. A recording error gives its own
    // localized text, while any other exception, or a null pointer, falls through to describe().
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const AudioRecordingError &caught) {
        return caught.localizedDescription();
    } catch (...) {
    }
    return describe(error);
}

// The source `recorder` records from when it is a filter (echo cancel, noise
// suppression, a filter chain): silent between words by design, so its
// digital silence is no sign of a dead microphone, and the check after the
// stop judges the recording instead. None for a microphone, and for a stream
// that has delivered nothing, where silence means what it says.
std::optional<AudioDevice> filterSourceOf(const AudioRecordingServiceProtocol &recorder)
{
    // A recorder that names no source is treated as recording from a microphone.
    const std::optional<QString> name = recorder.recordingSource();
    if (!name)
        return std::nullopt;
    std::optional<AudioDevice> source = Platform::service<AudioSystem>().sourceNamed(*name);
    // An unknown source name is also reported as none, so silence on it leads to the microphone
    // verdict.
    if (!source || !source->filtered)
        return std::nullopt;
    return source;
}

void logSilentFilter(const AudioDevice &source)
{
    SystemLog::write(
        QStringLiteral("🟢 [EarlyMicDetection] Digital silence from filter source %1 — no fallback; the "
                       "finished recording is judged")
            .arg(source.name));
    FileLogger::shared().log(
        QStringLiteral("🟢 [EarlyMicDetection] Silence from filter source — recording goes on: %1")
            .arg(source.description));
}

} // namespace

// A fresh token is stored so cancelEarlyMicDetection can stop this check. The task keeps its own
// copy of the token, which stays cancellable even after the stored one is replaced by a later
// start.
void RecordingOrchestrator::startEarlyMicDetection(const RunPtr &run)
{
    CancelToken token;
    m_earlyMicDetectionTask = token;
    spawnTask(
        QStringLiteral("early microphone check"), [this, run, token]() { return runEarlyMicDetection(run, token); });
}

void RecordingOrchestrator::cancelEarlyMicDetection()
{
    // This is a no-op when no check is running; otherwise the latest check is cancelled and
    // forgotten.
    if (m_earlyMicDetectionTask) {
        m_earlyMicDetectionTask->cancel();
        m_earlyMicDetectionTask.reset();
    }
}

QCoro::Task<void> RecordingOrchestrator::runEarlyMicDetection(RunPtr run, CancelToken token)
{
    // Each pause can outlast the recording: it may be stopped, cancelled or replaced by a newer
    // run meanwhile. A pause that returns false, or any of these, ends the check silently.
    const auto stillRecording
        = [this, &run, &token]() { return !token.isCancelled() && m_isRecording && isCurrentRecording(run); };

    // Each pause is made in a statement of its own (see runInBackground on GCC 12).
    QCoro::Task<bool> firstPause = Async::sleepForSeconds(firstSampleDelay, token);
    if (!co_await std::move(firstPause) || !stillRecording())
        co_return;

    // The check grades only the loudest level seen so far, not the latest one, so a single loud
    // sample is enough to pass.
    float maximum = levelFloor;
    bool dead = false;
    for (int sample = 1; sample <= sampleCount; ++sample) {
        if (sample > 1) {
            QCoro::Task<bool> pause = Async::sleepForSeconds(samplePause, token);
            if (!co_await std::move(pause) || !stillRecording())
                co_return;
        }
        maximum = std::max(maximum, run->recorder->getCurrentLevel());
        // Any loudest level above the low-volume threshold ends the check at once. For example, a
        // level spoken at sample 3 finishes the check at 0.4 s.
        if (maximum > lowVolumeThresholdDB) {
            SystemLog::write(QStringLiteral("🟢 [EarlyMicDetection] Good signal at sample %1. Level: ").arg(sample)
                + decibels1(maximum) + QStringLiteral(" dB"));
            co_return;
        }
        // Sample 1 alone is never judged, so a slow-starting stream gets at least one more
        // reading. For example, two readings at -160 dB give a dead verdict at sample 2, about 0.3
        // s in, unless the source is a filter.
        if (sample >= 2 && maximum <= absoluteSilence) {
            if (const std::optional<AudioDevice> filter = filterSourceOf(*run->recorder)) {
                logSilentFilter(*filter);
                co_return;
            }
            SystemLog::write(QStringLiteral("🟡 [EarlyMicDetection] Absolute silence — fast fallback to VPIO"));
            FileLogger::shared().log(
                QStringLiteral("🟡 [EarlyMicDetection] Absolute silence at sample %1 — fast fallback").arg(sample));
            dead = true;
            break;
        }
    }

    // This point is reached after all ten samples with no early verdict. One more pause lets the
    // stream settle before the loudest level is graded against the dead and low-volume thresholds.
    if (!dead) {
        QCoro::Task<bool> lastPause = Async::sleepForSeconds(samplePause, token);
        if (!co_await std::move(lastPause) || !stillRecording())
            co_return;
        // A filter source is excused here as well, because its quiet stretches are expected.
        if (maximum < deadMicThresholdDB) {
            if (const std::optional<AudioDevice> filter = filterSourceOf(*run->recorder)) {
                logSilentFilter(*filter);
                co_return;
            }
            SystemLog::write(QStringLiteral("🔴 [EarlyMicDetection] Dead mic! Max level: ") + decibels1(maximum)
                + QStringLiteral(" dB (threshold: ") + decibels1(deadMicThresholdDB) + QStringLiteral(" dB)"));
            FileLogger::shared().log(QStringLiteral("🔴 [EarlyMicDetection] Dead mic — max ") + decibels1(maximum)
                + QStringLiteral(" dB after 1.0s"));
            dead = true;
        } else if (maximum < lowVolumeThresholdDB) {
            SystemLog::write(QStringLiteral("🟡 [EarlyMicDetection] Low volume. Max level: ") + decibels1(maximum)
                + QStringLiteral(" dB (warning threshold: ") + decibels1(lowVolumeThresholdDB)
                + QStringLiteral(" dB)"));
            FileLogger::shared().log(QStringLiteral("🟡 [EarlyMicDetection] Low volume warning — max ")
                + decibels1(maximum) + QStringLiteral(" dB"));
            ToastManager::shared().show(QStringLiteral("Mic volume seems low — check input level in Settings"),
                QStringLiteral("speaker.wave.1"), Theme::Colors::yellow(), ToastManager::mediumDuration);
            co_return;
        } else {
            SystemLog::write(QStringLiteral("🟢 [EarlyMicDetection] Audio detected. Max level: ") + decibels1(maximum)
                + QStringLiteral(" dB"));
            co_return;
        }
    }

    // Only one fallback is tried per recording. A second dead verdict, on the fallback itself,
    // stops the recording instead.
    if (m_hasRetriedDeadMic) {
        stopForDeadMicrophone(run);
        co_return;
    }
    QCoro::Task<void> fallback = startFallbackRecorder(run);
    co_await std::move(fallback);
}

QCoro::Task<void> RecordingOrchestrator::startFallbackRecorder(RunPtr run)
{
    // The flag is set before the restart, so the check started on the fallback stops rather than
    // retrying again. stopForDeadMicrophone is what clears it.
    m_hasRetriedDeadMic = true;
    // The first recorder's audio is dropped, not kept, so nothing from before the fallback is
    // transcribed.
    run->recorder->cancelRecording();
    // The recorder switches to m_vpioService unless it is already in use; in that case the same
    // service is simply restarted once.
    if (run->recorder != m_vpioService) {
        run->recorder = m_vpioService;
        m_activeRecorder = m_vpioService;
        AudioDuckingService::shared().stopDucking();
        SystemLog::write(QStringLiteral(
            "🟡 [EarlyMicDetection] Silence — falling back to legacy AVAudioRecorder (call likely)"));
        FileLogger::shared().log(QStringLiteral(
            "🟡 [EarlyMicDetection] Dead mic — falling back to legacy AVAudioRecorder (call); ducking restored"));
    } else {
        SystemLog::write(QStringLiteral("🟡 [EarlyMicDetection] Dead mic on legacy recorder — one more retry"));
        FileLogger::shared().log(QStringLiteral("🟡 [EarlyMicDetection] Dead mic on legacy recorder — retrying"));
    }

    // The started recorder is held locally so it can still be cancelled if the run stops being
    // current during the await.
    const std::shared_ptr<AudioRecordingServiceProtocol> recorder = run->recorder;
    std::optional<QString> url;
    std::exception_ptr failure;
    // While this flag is set, stopRecording ends the recording without transcribing, because
    // neither recorder has audio to give.
    run->fallbackStarting = true;
    try {
        QCoro::Task<QString> start = recorder->startRecording();
        url = co_await std::move(start);
    } catch (...) {
        failure = std::current_exception();
    }
    run->fallbackStarting = false;

    // If the run is no longer current, a recorder that did start is cancelled here; a failed start
    // needs nothing further.
    if (!isCurrentRecording(run)) {
        // Stopped, cancelled or interrupted while the fallback recorder was
        // starting: nothing will ever stop it but us.
        if (url) {
            FileLogger::shared().log(QStringLiteral(
                "🚫 [EarlyMicDetection] Fallback recorder started after the recording ended — cancelled"));
            recorder->cancelRecording();
        }
        co_return;
    }
    // The new file is tracked together with its upload path, and a fresh check watches the
    // fallback recorder.
    if (url) {
        m_currentRecordingURL = *url;
        run->files.track({ *url, AudioRecordingService::uploadPathFor(*url) });
        FileLogger::shared().log(QStringLiteral("🟢 [EarlyMicDetection] Fallback recording started"));
        startEarlyMicDetection(run);
        co_return;
    }
    // A fallback that fails to start ends the recording the same way a second dead verdict does.
    FileLogger::shared().log(
        QStringLiteral("🔴 [EarlyMicDetection] Fallback start failed: ") + userDescription(failure));
    stopForDeadMicrophone(run);
}

void RecordingOrchestrator::stopForDeadMicrophone(const RunPtr &run)
{
    // The retry flag is reset so the next recording gets its own fallback.
    m_hasRetriedDeadMic = false;
    SystemLog::write(QStringLiteral("🔴 [EarlyMicDetection] Stopping recording — no microphone input detected"));
    FileLogger::shared().log(QStringLiteral("🔴 [EarlyMicDetection] Cancelling recording — dead mic"));
    run->recorder->cancelRecording();
    endRecordingState();
    m_recordingState.stopRecording();
    m_recordingState.resetEscapeState();
    // The error card takes the place of this run's indicator.
    if (!m_indicatorRun || m_indicatorRun == run) {
        m_indicatorRun.reset();
        m_indicator.showError(QStringLiteral("No microphone input detected"));
    }
    SoundEffectsService::shared().playErrorSound();
    AudioDuckingService::shared().stopDucking();
    ToastManager::shared().show(QStringLiteral("No microphone input detected. Check your mic connection."),
        QStringLiteral("mic.slash"), Theme::Colors::orange(), ToastManager::longDuration);
    postUserNotification(QStringLiteral("No Microphone Input"),
        QStringLiteral("Check that your microphone is connected and selected in Zembra Settings"));
    postRecordingStateChanged(false);
}
