#include "core/APIConfiguration.h"

#include "platform/Keychain.h"
#include "platform/Platform.h"
#include "core/AppSettings.h"

#include <QStringDecoder>

#include <algorithm>

QString APIConfiguration::rawValue(WhisperModel model)
{
    switch (model) {
    case WhisperModel::whisper1:
        return QStringLiteral("whisper-1");
    }
    return QStringLiteral("whisper-1");
}

std::optional<APIConfiguration::WhisperModel> APIConfiguration::whisperModelFromRaw(const QString &raw)
{
    if (raw == QStringLiteral("whisper-1"))
        return WhisperModel::whisper1;
    return std::nullopt;
}

QCoro::Task<std::optional<QString>> APIConfiguration::loadAPIKey()
{
    const Keychain::ReadResult item = co_await Platform::service<Keychain>().read(apiKeyAccount());
    if (item.status != Keychain::Status::success)
        co_return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(item.data);
    if (decoder.hasError())
        co_return std::nullopt;
    // The key goes into the Authorization header. A key piped into a keyring
    // tool often keeps its line break, which would end the header early;
    // blanks around a key never belong to it, and a control character inside
    // one makes it unusable.
    text = text.trimmed();
    if (std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; }))
        co_return std::nullopt;
    co_return text;
}

APIConfiguration APIConfiguration::loadWithoutKey()
{
    APIConfiguration configuration;
    const QString language = AppSettings::load().transcriptionLanguage();
    if (!language.isEmpty())
        configuration.whisperLanguage = language;
    return configuration;
}

QCoro::Task<APIConfiguration> APIConfiguration::load()
{
    APIConfiguration configuration = loadWithoutKey();
    configuration.openAIAPIKey = (co_await loadAPIKey()).value_or(QString());
    co_return configuration;
}
