#pragma once

#include "platform/ClockTimer.h"

#include <QObject>

#include <memory>

class InputLevelPreview;
class RecordingStateManager;

// The shared level (0…1) that the audio-reactive indicator styles draw.
//
// While a recording runs it reads the input recorder's meter about thirty
// times a second and publishes (dB + 60) / 60, clamped to 0…1; when the
// recording stops the level returns to 0. The recorder is reached only through
// its metering view, InputLevelPreview: the launch code hands the shared input
// recorder to setLevelSource() once it exists. Without a source the level stays 0.
// Main thread only.
class AudioLevelMonitor final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(double level READ level NOTIFY levelChanged)

public:
    static constexpr double pollIntervalSeconds = 0.033;

    static AudioLevelMonitor &shared();

    // The recorder's metering view used by the monitor and the settings meter.
    static void setLevelSource(std::shared_ptr<InputLevelPreview> source);
    static std::shared_ptr<InputLevelPreview> levelSource();

    // Maps an input level in decibels onto 0…1: −60 dB and below empty, 0 dB and above full.
    static double normalizedLevel(double decibels);

    explicit AudioLevelMonitor(RecordingStateManager &recordingState, QObject *parent = nullptr);
    ~AudioLevelMonitor() override;

    double level() const { return m_level; }
    // Publishes a level; the same value again is not a change.
    void setLevel(double value);

Q_SIGNALS:
    void levelChanged(double value);

private:
    void startPolling();
    void stopPolling();

    double m_level = 0.0;
    ClockTimer m_pollTimer;
};
