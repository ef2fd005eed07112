#pragma once

#include "platform/AudioSystem.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <mutex>
#include <optional>

// Answers, without state of its own, whether a dictation can record and with
// which kind of recorder, whether another application's call is capturing
// the microphone, and whether the chosen microphone is in voice-processing
// (call) mode.
class MicrophoneAvailabilityChecker final
{
public:
    struct MicrophoneStatus
    {
        enum class Kind { deviceUnavailable, deviceHogged, available, noInputDevices, voiceProcessingActive };

        Kind kind = Kind::available;
        QString reason;                  // deviceUnavailable only
        std::optional<QString> hoggedBy; // deviceHogged only

        static MicrophoneStatus deviceUnavailable(QString reason) { return { Kind::deviceUnavailable, reason, {} }; }
        static MicrophoneStatus deviceHogged(std::optional<QString> by) { return { Kind::deviceHogged, {}, by }; }
        static MicrophoneStatus available() { return { Kind::available, {}, {} }; }
        static MicrophoneStatus noInputDevices() { return { Kind::noInputDevices, {}, {} }; }
        static MicrophoneStatus voiceProcessingActive() { return { Kind::voiceProcessingActive, {}, {} }; }

        friend bool operator==(const MicrophoneStatus &, const MicrophoneStatus &) = default;
    };

    static MicrophoneAvailabilityChecker &shared();

    // Up to three looks for microphones, 200 ms apart, then the state of the
    // chosen one (the stored selection when connected, else the default). Main thread.
    QCoro::Task<MicrophoneStatus> checkAvailability();
    // Another application that the sound server knows as a call application
    // or a browser is recording (not paused) right now.
    bool isCallActive();
    // A call holds the chosen microphone (else the default input) in voice
    // processing: it is an echo canceller's source and a call application
    // records from it now. No logging.
    bool isVoiceProcessingActive();
    // Exclusive use of a device does not exist on this sound server: always none.
    std::optional<MicrophoneStatus> hogModeOwner(const QString &uid);
    std::optional<quint32> inputChannelCount(const QString &uid);

    static const QStringList &callAppKeywords();
    static const QSet<QString> &browserBundleIDs();
    // What a recording client is known by, in this order: its "application.id",
    // its Flatpak and Snap ids, its executable's name, its application name.
    static QStringList clientIdentifiers(const AudioInputClient &client);
    // The first identifier of the client that names a call application (a
    // keyword anywhere, any case) or a browser (exact); none when none does.
    static std::optional<QString> callIdentifier(const AudioInputClient &client);
    // The call identifier of the first running client of another process that
    // is a call and records from `source`; none when no call does. No logging.
    static std::optional<QString> callRecordingFrom(const AudioDevice &source);

    static constexpr int attempts = 3;
    static constexpr int pauseMs = 200;
};

// Before a normal recording the pipeline makes sure no voice-processing
// capture of this program holds the input. Nothing here ever turns voice
// processing on, so there is never anything to release.
class VPIOInputRecorder final
{
public:
    static VPIOInputRecorder &shared();
    void releaseVoiceProcessing();

private:
    std::mutex m_mutex;
};
