#include "pipeline/DeviceIdentifier.h"

#include "platform/Async.h"
#include "platform/JsonCoding.h"
#include "platform/Keychain.h"
#include "platform/Platform.h"
#include "platform/SystemLog.h"

#include <QStringDecoder>
#include <QUuid>

DeviceIdentifier &DeviceIdentifier::shared()
{
    static DeviceIdentifier instance;
    return instance;
}

QCoro::Task<std::pair<DeviceIdentifier::Stored, QString>> DeviceIdentifier::readFromKeychain()
{
    const Keychain::ReadResult item = co_await Platform::service<Keychain>().read(account());
    switch (item.status) {
    case Keychain::Status::itemNotFound:
        co_return std::pair { Stored::missing, QString() };
    case Keychain::Status::failure:
        co_return std::pair { Stored::unreachable, QString() };
    case Keychain::Status::success:
        break;
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(item.data);
    // The identifier goes into a request header: a text that could break the
    // header (or an empty one) counts as unreadable.
    const bool usable = !decoder.hasError() && !text.isEmpty()
        && std::none_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; });
    if (!usable)
        co_return std::pair { Stored::unreadable, QString() };
    co_return std::pair { Stored::readable, text };
}

QCoro::Task<bool> DeviceIdentifier::saveToKeychain(QString identifier, bool replace)
{
    Keychain &keychain = Platform::service<Keychain>();
    if (replace)
        co_await keychain.remove(account());
    co_return co_await keychain.write(account(), identifier.toUtf8()) == Keychain::Status::success;
}

QCoro::Task<QString> DeviceIdentifier::deviceID()
{
    // Returned as copies: QCoro moves from what co_return is given.
    if (m_state->deviceID) {
        const QString known = *m_state->deviceID;
        co_return known;
    }

    const std::shared_ptr<State> state = m_state;
    if (!state->lookupStarted) {
        state->lookupStarted = Platform::clock().now();
        // The keychain is asked once; the answer outlives this instance's callers.
        Async::spawn(QStringLiteral("device identifier"), [state]() -> QCoro::Task<> {
            const auto [stored, text] = co_await readFromKeychain();
            struct Wake
            {
                CancelToken answered;
                ~Wake() { answered.cancel(); }
            } wake { state->answered };
            if (stored == Stored::readable) {
                // Too late for this run when the wait was given up.
                if (!state->deviceID)
                    state->deviceID = text;
                co_return;
            }
            const QString identifier = state->deviceID.value_or(Json::uuidString(QUuid::createUuid()));
            state->deviceID = identifier;
            if (stored == Stored::unreachable) {
                // The item we could not read may well hold this installation's
                // identifier; storing ours would replace it for good.
                SystemLog::write(QStringLiteral(
                    "🟡 [DeviceIdentifier] The keychain could not be read; using a new device identifier for this run"));
                co_return;
            }
            if (!co_await saveToKeychain(identifier, stored == Stored::unreadable))
                SystemLog::write(QStringLiteral("🟡 [DeviceIdentifier] Could not store the device identifier in the "
                                                "keychain; using it for this run"));
        });
    }

    // A locked keyring answers only after its unlock prompt, maybe never; a
    // dictation does not wait for it longer than this.
    const Clock::Duration waited = Platform::clock().now() - *state->lookupStarted;
    if (!state->deviceID && waited < keychainPatience) {
        QCoro::Task<bool> waiting = Async::sleepFor(
            std::chrono::duration_cast<Clock::Duration>(keychainPatience) - waited, state->answered);
        co_await std::move(waiting);
    }
    if (!state->deviceID) {
        state->deviceID = Json::uuidString(QUuid::createUuid());
        SystemLog::write(QStringLiteral(
            "🟡 [DeviceIdentifier] The keychain did not answer; using a new device identifier for this run"));
    }
    const QString answer = *state->deviceID;
    co_return answer;
}
