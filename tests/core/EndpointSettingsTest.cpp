#include "core/EndpointSettings.h"

#include "platform/ServiceUrl.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

TEST(EndpointSettingsTest, BuildDefaultsApplyUntilAnAcceptableOverrideIsStored)
{
    TestPlatform platform;
    LogCapture log;
    EXPECT_TRUE(EndpointSettings::relayFrontDoorBaseURL().startsWith(QStringLiteral("https://")));
    EXPECT_TRUE(EndpointSettings::relayDirectBaseURL().startsWith(QStringLiteral("https://")));
    EXPECT_EQ(EndpointSettings::openAIAPIOrigin(), QStringLiteral("https://api.openai.com"));

    const struct
    {
        QString stored;
        std::optional<QString> used; // none: the build default
    } cases[] = {
        { QStringLiteral("https://relay.example.org/"), QStringLiteral("https://relay.example.org") },
        { QStringLiteral("http://127.0.0.1:8080"), QStringLiteral("http://127.0.0.1:8080") },
        { QStringLiteral("http://localhost:9"), QStringLiteral("http://localhost:9") },
        { QStringLiteral("http://[::1]:9"), QStringLiteral("http://[::1]:9") },
        { QStringLiteral("http://relay.example.org"), std::nullopt },
        { QStringLiteral("http://127.0.0.1.example.org"), std::nullopt },
        { QStringLiteral("ftp://127.0.0.1"), std::nullopt },
        { QStringLiteral("not a url"), std::nullopt },
        { QStringLiteral("   "), std::nullopt },
    };
    // Read while nothing is stored yet, so this is the build default that every rejected row must
    // return.
    const QString buildDefault = EndpointSettings::relayFrontDoorBaseURL();
    for (const auto &c : cases) {
        // Each row overwrites the previous one, so a rejected row right after an accepted one also
        // shows that the last accepted value is not kept.
        platform.defaults().setString(QStringLiteral("relayFrontDoorBaseURL"), c.stored);
        EXPECT_EQ(EndpointSettings::relayFrontDoorBaseURL(), c.used.value_or(buildDefault)) << c.stored.toStdString();
    }
    EXPECT_TRUE(log.contains(QStringLiteral(
        "🟡 [Settings] Ignoring \"relayFrontDoorBaseURL\": only https, or http to this machine, is accepted")));
}

TEST(EndpointSettingsTest, DsnIsEmptyByDefaultAndNeverLoggedWhenRejected)
{
    TestPlatform platform;
    LogCapture log;
    EXPECT_EQ(EndpointSettings::crashReportingDSN(), QString(ZEMBRA_TEST_DEFAULT_DSN));
    platform.defaults().setString(
        QStringLiteral("crashReportingDSN"), QStringLiteral("http://secret@reports.example/1"));
    // Plain http to a remote host is refused, so the default remains. The stored value carries a
    // credential in its user part, which is why every log line is searched for it.
    EXPECT_EQ(EndpointSettings::crashReportingDSN(), QString(ZEMBRA_TEST_DEFAULT_DSN));
    for (const QString &line : log.lines())
        EXPECT_FALSE(line.contains(QStringLiteral("secret")));
    platform.defaults().setString(QStringLiteral("crashReportingDSN"), QStringLiteral("https://key@reports.example/1"));
    EXPECT_EQ(EndpointSettings::crashReportingDSN(), QStringLiteral("https://key@reports.example/1"));
}
