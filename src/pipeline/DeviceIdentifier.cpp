#include "pipeline/DeviceIdentifier.h"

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
    if (m_deviceID)
        co_return *m_deviceID;

    const auto [stored, text] = co_await readFromKeychain();
    // Another call may have settled the answer while this one waited.
    if (m_deviceID)
        co_return *m_deviceID;
    if (stored == Stored::readable) {
        m_deviceID = text;
        co_return text;
    }

    const QString identifier = Json::uuidString(QUuid::createUuid());
    m_deviceID = identifier;
    if (stored == Stored::unreachable) {
        // The item we could not read may well hold this installation's
        // identifier; storing ours would replace it for good.
        SystemLog::write(QStringLiteral(
            "🟡 [DeviceIdentifier] The keychain could not be read; using a new device identifier for this run"));
        co_return identifier;
    }
    if (!co_await saveToKeychain(identifier, stored == Stored::unreadable))
        SystemLog::write(QStringLiteral(
            "🟡 [DeviceIdentifier] Could not store the device identifier in the keychain; using it for this run"));
    co_return identifier;
}
