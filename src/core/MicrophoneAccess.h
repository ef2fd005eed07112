#pragma once

#include <QString>

#include <functional>

// The microphone's authorisation as the permission check and the permission
// banner read it. The raw values are the ones the log lines name:
// 0 not determined, 1 restricted, 2 denied, 3 authorized; any other is unknown.
//
// On Linux there is no per-application microphone permission: the microphone
// counts as authorised while the sound server answers and as denied otherwise,
// and nobody is ever asked. A test supplies its own answers.
struct MicrophoneAccess
{
    static constexpr int notDetermined = 0;
    static constexpr int restricted = 1;
    static constexpr int denied = 2;
    static constexpr int authorized = 3;

    using Answer = std::function<void(bool granted)>;

    // The current raw status.
    std::function<int()> status;
    // Asks the user; `answer` may run on any thread.
    std::function<void(Answer answer)> requestAccess;

    // Over the platform's Permissions service.
    static MicrophoneAccess system();
    // "notDetermined", "restricted", "denied", "authorized" or "unknown(N)".
    static QString statusName(int raw);
};
