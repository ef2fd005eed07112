/*
 * Resolves each outside-service address from its user-defaults override, trimmed, and accepts it
 * only when ServiceUrl::isAcceptable approves the URL parsed in strict mode; otherwise the
 * compiled-in default applies. The four public functions differ only in key, build default and
 * whether trailing slashes are stripped.
 */
#include "core/EndpointSettings.h"

#include "platform/Platform.h"
#include "platform/ServiceUrl.h"
#include "platform/SystemLog.h"
#include "platform/UserDefaults.h"

#include <QUrl>

namespace EndpointSettings {

namespace {

QString withoutTrailingSlashes(QString url)
{
    while (url.endsWith(QLatin1Char('/')))
        url.chop(1);
    return url;
}

QString configured(const char *key, const char *buildDefault, bool isBaseURL)
{
    const QString name = QString::fromLatin1(key);
    // A stored value that is absent, empty or only whitespace counts as no override and falls
    // through to the default with no log line.
    if (const auto stored = Platform::userDefaults().string(name); stored && !stored->trimmed().isEmpty()) {
        const QString value = stored->trimmed();
        if (ServiceUrl::isAcceptable(QUrl(value, QUrl::StrictMode)))
            return isBaseURL ? withoutTrailingSlashes(value) : value;
        // The value is not echoed: a DSN may hold credentials.
        SystemLog::write(QStringLiteral("🟡 [Settings] Ignoring \"%1\": only https, or http to this machine, is "
                                        "accepted")
                             .arg(name));
    }
    // The build default is not passed through isAcceptable; base URLs still lose their trailing
    // slashes.
    const QString fallback = QString::fromUtf8(buildDefault);
    return isBaseURL ? withoutTrailingSlashes(fallback) : fallback;
}

} // namespace

QString relayFrontDoorBaseURL()
{
    return configured(relayFrontDoorKey, ZEMBRA_RELAY_FRONT_DOOR_URL, true);
}

QString relayDirectBaseURL()
{
    return configured(relayDirectKey, ZEMBRA_RELAY_DIRECT_URL, true);
}

QString openAIAPIOrigin()
{
    return configured(openAIOriginKey, ZEMBRA_OPENAI_API_ORIGIN, true);
}

QString crashReportingDSN()
{
    // false: the DSN comes back as it stands, any trailing slash kept.
    return configured(crashReportingDSNKey, ZEMBRA_CRASH_REPORTING_DSN, false);
}

} // namespace EndpointSettings
