#pragma once

#include "platform/ClockTimer.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class FloatingErrorWindow;
class FloatingRecordingWindow;
class FloatingSmallIndicatorWindow;
class RecordingStateManager;

// Owns the indicator panels: the dictation pipeline shows the indicator chosen
// in the settings when a recording starts, hides it when the dictation ends in
// any way, and shows the microphone error card for a fixed time. Every show
// builds new panels, so each recording starts with fresh view state, and the
// settings are read at every show. Main thread only; timing on the platform clock.
class FloatingRecordingWindowManager final : public QObject
{
    Q_OBJECT
public:
    static constexpr double defaultErrorDuration = 3.0;

    static FloatingRecordingWindowManager &shared();

    explicit FloatingRecordingWindowManager(RecordingStateManager &recordingState, QObject *parent = nullptr);
    ~FloatingRecordingWindowManager() override;

    void show(
        const std::optional<QString> &targetAppName, std::function<void()> onFinish, std::function<void()> onCancel);
    // The views take on their transcribing look by themselves.
    void showTranscribing() { }
    void hide();
    void showError(const QString &message, double duration = defaultErrorDuration);

    FloatingRecordingWindow *largeWindow() const { return m_largeWindow.get(); }
    FloatingSmallIndicatorWindow *smallWindow() const { return m_smallWindow.get(); }
    FloatingErrorWindow *errorWindow() const { return m_errorWindow.get(); }
    const std::optional<QString> &targetAppName() const { return m_targetAppName; }

private:
    RecordingStateManager &m_state;
    std::unique_ptr<FloatingRecordingWindow> m_largeWindow;
    std::unique_ptr<FloatingSmallIndicatorWindow> m_smallWindow;
    std::unique_ptr<FloatingErrorWindow> m_errorWindow;
    std::optional<QString> m_targetAppName;
    // The pending timed close of the error card.
    ClockTimer m_errorHideTimer;
};
