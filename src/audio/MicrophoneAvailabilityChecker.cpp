/*
 * Decides whether dictation can record from the microphone by asking the platform's AudioSystem
 * service for its sources and recording clients, and reports each step to both the system log and
 * the file log. checkAvailability re-reads the device list up to `attempts` times and picks the
 * stored selection or the default. When that source is an echo canceller, it asks
 * callRecordingFrom whether a call application records from it. Clients are recognised through
 * clientIdentifiers and callIdentifier; paused clients and those of this process are skipped. The
 * checker keeps no state, so every answer is read afresh from the sound server.
 */
#include "audio/MicrophoneAvailabilityChecker.h"

#include "audio/AudioFormatResolver.h"
#include "audio/HALInputRecorder.h"
#include "platform/Async.h"
#include "platform/Platform.h"
#include "platform/SystemLog.h"
#include "core/AppSettings.h"
#include "core/FileLogger.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>

namespace {

// The system log and the file log get separately passed texts, so the two lines may differ.
void bothLogs(const QString &systemLine, const QString &fileLine)
{
    SystemLog::write(systemLine);
    FileLogger::shared().log(fileLine);
}

} // namespace

// A function-local static is built once, on the first call, even when first callers race, and is
// then shared.
MicrophoneAvailabilityChecker &MicrophoneAvailabilityChecker::shared()
{
    static MicrophoneAvailabilityChecker instance;
    return instance;
}

// Matching is a substring test on the lowered identifier, so keywords must be lower case; a short
// one such as "meet" matches any identifier containing it.
const QStringList &MicrophoneAvailabilityChecker::callAppKeywords()
{
    // Found anywhere in an identifier, in any case: "us.zoom.Zoom",
    // "teams-for-linux", "skypeforlinux", "com.discordapp.Discord".
    static const QStringList keywords {
        "whatsapp",
        "zoom",
        "webex",
        "skype",
        "facetime",
        "discord",
        "microsoft.teams",
        "teams2",
        "slack",
        "telegram",
        "signal",
        "viber",
        "ringcentral",
        "gotomeeting",
        "bluejeans",
        "meet",
        "teams",
        "jitsi",
    };
    return keywords;
}

// Unlike the keywords, these are compared exactly, case included, so "Firefox" and "firefox" each
// need their own entry.
const QSet<QString> &MicrophoneAvailabilityChecker::browserBundleIDs()
{
    // Matched whole and in this case: the sandbox ids of Flatpak and Snap,
    // the executables' names and the names the browsers give the sound server.
    static const QSet<QString> browsers {
        // Flatpak
        "org.mozilla.firefox",
        "com.google.Chrome",
        "com.google.ChromeDev",
        "org.chromium.Chromium",
        "io.github.ungoogled_software.ungoogled_chromium",
        "com.brave.Browser",
        "com.microsoft.Edge",
        "com.opera.Opera",
        "com.vivaldi.Vivaldi",
        "io.gitlab.librewolf-community",
        "org.gnome.Epiphany",
        // Snap packages and executables
        "firefox",
        "firefox-esr",
        "firefox-bin",
        "librewolf",
        "chrome",
        "google-chrome",
        "google-chrome-stable",
        "chromium",
        "chromium-browser",
        "brave",
        "brave-browser",
        "msedge",
        "microsoft-edge",
        "opera",
        "vivaldi",
        "vivaldi-bin",
        "epiphany",
        // names given to the sound server
        "Firefox",
        "Firefox Developer Edition",
        "Firefox Nightly",
        "LibreWolf",
        "Google Chrome",
        "Chromium",
        "Brave Browser",
        "Microsoft Edge",
        "Opera",
        "Vivaldi",
    };
    return browsers;
}

QStringList MicrophoneAvailabilityChecker::clientIdentifiers(const AudioInputClient &client)
{
    // Empty fields are dropped, so the list holds zero to five identifiers in field order; a
    // client with every field empty is never a call.
    QStringList identifiers;
    for (const QString &identifier :
        { client.applicationId, client.portalAppId, client.snapId, client.processBinary, client.applicationName }) {
        if (!identifier.isEmpty())
            identifiers.append(identifier);
    }
    return identifiers;
}

std::optional<QString> MicrophoneAvailabilityChecker::callIdentifier(const AudioInputClient &client)
{
    // The first matching identifier wins and is returned in the client's own spelling:
    // applicationId "us.zoom.Zoom" is returned as is, found through the keyword "zoom".
    for (const QString &identifier : clientIdentifiers(client)) {
        const QString lowered = identifier.toLower();
        const bool callApp = std::any_of(callAppKeywords().begin(), callAppKeywords().end(),
            [&](const QString &keyword) { return lowered.contains(keyword); });
        // The browser set is checked with the unlowered identifier, so an application name
        // "FIREFOX" would not match while "Firefox" does.
        if (callApp || browserBundleIDs().contains(identifier))
            return identifier;
    }
    return std::nullopt;
}

QCoro::Task<MicrophoneAvailabilityChecker::MicrophoneStatus> MicrophoneAvailabilityChecker::checkAvailability()
{
    bothLogs(QStringLiteral("🎤 [MicCheck] Checking microphone availability..."),
        QStringLiteral("🔵 [MicCheck] Starting availability check"));
    AudioSystem &audioSystem = Platform::service<AudioSystem>();
    // Each pass re-reads the device list, so a device that appears during the pause is seen on the
    // next pass; only the last pass turns an empty list or a missing default into a failure.
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        const QList<AudioDevice> devices = audioSystem.microphones();
        if (devices.isEmpty()) {
            if (attempt < attempts) {
                bothLogs(QStringLiteral("🟡 [MicCheck] No input devices found (attempt %1/3) — retrying in 200ms")
                             .arg(attempt),
                    QStringLiteral("🟡 [MicCheck] No devices (attempt %1/3) — retrying").arg(attempt));
                co_await Async::sleepFor(std::chrono::milliseconds(pauseMs));
                continue;
            }
            bothLogs(QStringLiteral("🔴 [MicCheck] No input devices found after 3 attempts"),
                QStringLiteral("🔴 [MicCheck] No input devices after 3 attempts"));
            co_return MicrophoneStatus::noInputDevices();
        }
        // A find on the first pass goes only to the system log; a find after a retry is also
        // written to the file log as a recovery.
        if (attempt == 1) {
            SystemLog::write(QStringLiteral("🔵 [MicCheck] Found %1 input device(s)").arg(devices.size()));
        } else {
            bothLogs(QStringLiteral("🟢 [MicCheck] Found %1 device(s) on attempt %2 (recovered)")
                         .arg(devices.size())
                         .arg(attempt),
                QStringLiteral("🟢 [MicCheck] Device(s) found on retry attempt %1").arg(attempt));
        }

        std::optional<AudioDevice> chosen;
        // The stored selection is compared with each device's name, not its description; when it
        // is not connected, the default is used after a warning.
        if (const auto selected = AppSettings::load().selectedMicrophoneID()) {
            for (const AudioDevice &device : devices) {
                if (device.name == *selected) {
                    chosen = device;
                    break;
                }
            }
            if (!chosen) {
                bothLogs(QStringLiteral("⚠️ [MicCheck] Selected device '%1' not found, falling back to default")
                             .arg(*selected),
                    QStringLiteral("⚠️ [MicCheck] Selected device not in list, using default"));
            }
        }
        if (!chosen)
            chosen = audioSystem.defaultMicrophone();
        if (!chosen) {
            if (attempt < attempts) {
                bothLogs(QStringLiteral("🟡 [MicCheck] No default audio device (attempt %1/3) — retrying in 200ms")
                             .arg(attempt),
                    QStringLiteral("🟡 [MicCheck] No default device (attempt %1/3) — retrying").arg(attempt));
                co_await Async::sleepFor(std::chrono::milliseconds(pauseMs));
                continue;
            }
            bothLogs(QStringLiteral("🔴 [MicCheck] No default audio device after 3 attempts"),
                QStringLiteral("🔴 [MicCheck] No default device after 3 attempts"));
            co_return MicrophoneStatus::deviceUnavailable(QStringLiteral("No default audio input device"));
        }

        bothLogs(QStringLiteral("🔵 [MicCheck] Target device: %1").arg(chosen->description),
            QStringLiteral("🔵 [MicCheck] Target: %1").arg(chosen->description));
        if (auto hogged = hogModeOwner(chosen->name))
            co_return *hogged;
        // Only an echo-cancelling source is checked for a call recording from it; for any other
        // source the resolver is told that no call records.
        const std::optional<QString> call = chosen->echoCancelling ? callRecordingFrom(*chosen) : std::nullopt;
        if (AudioFormatResolver::indicatesVoiceProcessing(*chosen, call.has_value())) {
            bothLogs(QStringLiteral("🟡 [MicCheck] Echo-cancel source in use by %1 — call/voice-processing active")
                         .arg(*call),
                QStringLiteral("🟡 [MicCheck] Echo-cancel input held by %1 — voice-processing/call active, mic "
                               "unavailable for dictation")
                    .arg(*call));
            co_return MicrophoneStatus::voiceProcessingActive();
        }
        bothLogs(QStringLiteral("🟢 [MicCheck] Microphone is available"),
            QStringLiteral("🟢 [MicCheck] Mic available: %1").arg(chosen->description));
        co_return MicrophoneStatus::available();
    }
    // Every pass either continues with passes left or returns, so this line is reached only if
    // `attempts` is below one.
    co_return MicrophoneStatus::noInputDevices();
}

std::optional<MicrophoneAvailabilityChecker::MicrophoneStatus> MicrophoneAvailabilityChecker::hogModeOwner(
    const QString &)
{
    return std::nullopt;
}

std::optional<quint32> MicrophoneAvailabilityChecker::inputChannelCount(const QString &uid)
{
    // Gives none when audioDeviceIDForUID has nothing for the uid, and also when the sound server
    // has no source by that name.
    if (!audioDeviceIDForUID(uid))
        return std::nullopt;
    const auto device = Platform::service<AudioSystem>().sourceNamed(uid);
    return device ? std::optional<quint32>(device->channels) : std::nullopt;
}

bool MicrophoneAvailabilityChecker::isVoiceProcessingActive()
{
    // Unlike checkAvailability, a stored selection that is not connected does not fall back to the
    // default: its lookups then find nothing and the answer is false.
    std::optional<QString> uid = AppSettings::load().selectedMicrophoneID();
    if (!uid) {
        const auto device = Platform::service<AudioSystem>().defaultMicrophone();
        if (!device)
            return false;
        uid = device->name;
    }
    if (!audioDeviceIDForUID(*uid))
        return false;
    const auto device = Platform::service<AudioSystem>().sourceNamed(*uid);
    return device && device->echoCancelling
        && AudioFormatResolver::indicatesVoiceProcessing(*device, callRecordingFrom(*device).has_value());
}

std::optional<QString> MicrophoneAvailabilityChecker::callRecordingFrom(const AudioDevice &source)
{
    const qint64 ownProcess = ::getpid();
    for (const AudioInputClient &client : Platform::service<AudioSystem>().inputClients()) {
        // Paused (corked) clients, this process's own clients and clients of other sources are
        // passed over; the first remaining client with a call identifier decides.
        if (client.corked || client.processId == ownProcess || client.sourceIndex != source.index)
            continue;
        if (std::optional<QString> identifier = callIdentifier(client))
            return identifier;
    }
    return std::nullopt;
}

bool MicrophoneAvailabilityChecker::isCallActive()
{
    const qint64 ownProcess = ::getpid();
    for (const AudioInputClient &client : Platform::service<AudioSystem>().inputClients()) {
        // The source is not checked here: a call application or browser recording from any input
        // counts.
        if (client.corked || client.processId == ownProcess)
            continue;
        if (const std::optional<QString> identifier = callIdentifier(client)) {
            // A negative process id is logged as 0.
            FileLogger::shared().log(QStringLiteral("🎤 [MicCheck] Call app capturing the mic (call live): %1 [pid %2]")
                                         .arg(*identifier)
                                         .arg(std::max<qint64>(client.processId, 0)));
            return true;
        }
    }
    return false;
}

VPIOInputRecorder &VPIOInputRecorder::shared()
{
    static VPIOInputRecorder instance;
    return instance;
}

void VPIOInputRecorder::releaseVoiceProcessing()
{
    std::lock_guard lock(m_mutex);
}
