/*
 * Keeps one process-wide level source in a function-local slot and one shared monitor bound to the
 * shared recording state; the monitor polls the source only while recording and publishes
 * normalized levels through setLevel().
 */
#include "indicator/AudioLevelMonitor.h"

#include "audio/InputLevelPreview.h"
#include "core/RecordingStateManager.h"

#include <algorithm>
#include <cmath>

namespace {

std::shared_ptr<InputLevelPreview> &sourceSlot()
{
    static std::shared_ptr<InputLevelPreview> source;
    return source;
}

} // namespace

AudioLevelMonitor &AudioLevelMonitor::shared()
{
    static AudioLevelMonitor *instance = new AudioLevelMonitor(RecordingStateManager::shared());
    return *instance;
}

void AudioLevelMonitor::setLevelSource(std::shared_ptr<InputLevelPreview> source)
{
    sourceSlot() = std::move(source);
}

std::shared_ptr<InputLevelPreview> AudioLevelMonitor::levelSource()
{
    return sourceSlot();
}

double AudioLevelMonitor::normalizedLevel(double decibels)
{
    if (std::isnan(decibels))
        return 0.0;
    // Example: −30 dB gives (−30 + 60) / 60 = 0.5; −90 dB clamps to 0 and +6 dB to 1.
    return std::max(std::min((decibels + 60.0) / 60.0, 1.0), 0.0);
}

AudioLevelMonitor::AudioLevelMonitor(RecordingStateManager &recordingState, QObject *parent)
    : QObject(parent)
{
    connect(&recordingState, &RecordingStateManager::isRecordingChanged, this, [this](bool recording) {
        if (recording)
            startPolling();
        else
            stopPolling();
    });
    // The signal reports only later changes, so a recording already running starts polling here.
    if (recordingState.isRecording())
        startPolling();
}

AudioLevelMonitor::~AudioLevelMonitor() = default;

void AudioLevelMonitor::setLevel(double value)
{
    if (value == m_level)
        return;
    m_level = value;
    Q_EMIT levelChanged(value);
}

void AudioLevelMonitor::startPolling()
{
    m_pollTimer.startRepeating(pollIntervalSeconds, [this]() {
        // Without a source the tick publishes nothing and the level keeps its value.
        if (const auto source = levelSource())
            setLevel(normalizedLevel(source->getCurrentLevel()));
    });
}

void AudioLevelMonitor::stopPolling()
{
    m_pollTimer.stop();
    setLevel(0.0);
}
