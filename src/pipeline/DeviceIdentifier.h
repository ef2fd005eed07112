#pragma once

#include "platform/CancelToken.h"
#include "platform/Clock.h"

#include <QString>

#include <chrono>
#include <memory>

#include <qcoro/qcorotask.h>

#include <optional>

// A stable random identifier of this installation (an upper-case UUID text),
// kept in the keychain under the account "device_id". The relay receives it
// with every dictation request; the crash reporter uses it as its user.
//
// The first call reads the item, creating and storing a new identifier when
// none is stored; the answer is then kept for the life of the process, so an
// item that cannot be read (or stored) never makes later calls answer with a
// different identifier. An unreadable item is replaced (removed, then added);
// when the keychain itself cannot be read, nothing is stored.
// Main thread.
class DeviceIdentifier final
{
public:
    static DeviceIdentifier &shared();

    // Each instance reads the keychain once; tests make their own to stand
    // for a new launch of the program.
    DeviceIdentifier() = default;

    static QString serviceName() { return QStringLiteral("dev.elbrusk.zembra"); }
    static QString account() { return QStringLiteral("device_id"); }

    // Never fails. A keychain that has not answered within `keychainPatience`
    // of the first call (a locked keyring waiting for its unlock prompt) gives
    // a new identifier for this run, not stored.
    QCoro::Task<QString> deviceID();

    static constexpr std::chrono::seconds keychainPatience { 5 };

private:
    enum class Stored { readable, missing, unreadable, unreachable };

    struct State
    {
        std::optional<QString> deviceID;
        std::optional<Clock::Duration> lookupStarted;
        CancelToken answered; // cancelled once the keychain has answered
    };

    static QCoro::Task<std::pair<Stored, QString>> readFromKeychain();
    static QCoro::Task<bool> saveToKeychain(QString identifier, bool replace);

    std::shared_ptr<State> m_state = std::make_shared<State>();
};
