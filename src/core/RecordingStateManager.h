#pragma once

#include "platform/ClockTimer.h"

#include <QObject>
#include <QString>

// The one observable record of what a dictation is doing right now: the
// recording and transcribing flags, the recording clock, the armed state of the
// two-press cancel rule and the text of the microphone error card. The
// orchestrator changes it; the indicator views and the application delegate read it.
//
// Main thread only. Time comes from the platform clock, so tests drive it.
class RecordingStateManager final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY isRecordingChanged)
    Q_PROPERTY(bool isTranscribing READ isTranscribing NOTIFY isTranscribingChanged)
    Q_PROPERTY(double recordingDuration READ recordingDuration NOTIFY recordingDurationChanged)
    Q_PROPERTY(bool escPressedOnce READ escPressedOnce NOTIFY escPressedOnceChanged)
    Q_PROPERTY(bool showingError READ showingError NOTIFY showingErrorChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorMessageChanged)

public:
    static constexpr double tickSeconds = 0.1;
    static constexpr double escapeWindowSeconds = 3.0;

    static RecordingStateManager &shared();

    explicit RecordingStateManager(QObject *parent = nullptr);
    ~RecordingStateManager() override;

    bool isRecording() const { return m_isRecording; }
    bool isTranscribing() const { return m_isTranscribing; }
    double recordingDuration() const { return m_recordingDuration; }
    bool escPressedOnce() const { return m_escPressedOnce; }
    bool showingError() const { return m_showingError; }
    QString errorMessage() const { return m_errorMessage; }

    void startRecording();
    void stopRecording();
    void startTranscribing();
    void stopTranscribing();
    // True when this press confirms a cancel: the second press within 3 seconds.
    bool handleEscapePress();
    void resetEscapeState();
    void showError(const QString &message);
    void clearError();

Q_SIGNALS:
    void isRecordingChanged(bool value);
    void isTranscribingChanged(bool value);
    void recordingDurationChanged(double value);
    void escPressedOnceChanged(bool value);
    void showingErrorChanged(bool value);
    void errorMessageChanged(const QString &value);

private:
    void setIsRecording(bool value);
    void setIsTranscribing(bool value);
    void setRecordingDuration(double value);
    void setEscPressedOnce(bool value);
    void cancelEscapeExpiry();

    bool m_isRecording = false;
    bool m_isTranscribing = false;
    double m_recordingDuration = 0.0;
    bool m_escPressedOnce = false;
    bool m_showingError = false;
    QString m_errorMessage;

    qint64 m_ticks = 0;
    ClockTimer m_durationTimer;
    // The pending expiry of a first cancel press; cancelling it is all that matters.
    ClockTimer m_escResetTimer;
};
