/*
 * Tests the error-reporting front end against a FakeCrashReporter that ScopedService installs for
 * one test and that records the options, user and events it is handed. versionText joins a version
 * and a build number, putting "?" in place of whichever part is absent. appVersion applies it to
 * the build's compiled-in values, and that text reappears in the release name and in the user
 * data. capture writes a log line and also sends an event, and the event's tag and context are
 * keyed by the category.
 */
#include "core/ErrorReporter.h"

#include "platform/Platform.h"
#include "core/EndpointSettings.h"
#include "support/FakeCrashReporter.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

TEST(ErrorReporterTest, VersionTextFallsBackPerPart)
{
    EXPECT_EQ(ErrorReporter::versionText(QStringLiteral("2.1.0"), QStringLiteral("57")), QStringLiteral("2.1.0 (57)"));
    // A missing build number is replaced on its own, and the version that is present still shows.
    EXPECT_EQ(ErrorReporter::versionText(QStringLiteral("2.1.0"), std::nullopt), QStringLiteral("2.1.0 (?)"));
    EXPECT_EQ(ErrorReporter::versionText(std::nullopt, std::nullopt), QStringLiteral("? (?)"));
    EXPECT_EQ(ErrorReporter::appVersion(),
        QStringLiteral(ZEMBRA_VERSION) + QStringLiteral(" (") + QStringLiteral(ZEMBRA_BUILD_NUMBER) + QLatin1Char(')'));
}

TEST(ErrorReporterTest, StartsTheClientAndNamesTheUser)
{
    TestPlatform platform;
    // The static_cast relies on the service holding exactly the FakeCrashReporter created here, so
    // the fake can be inspected after the calls.
    ScopedService<CrashReporter> reporter(std::make_shared<FakeCrashReporter>());
    auto &fake = static_cast<FakeCrashReporter &>(*reporter);
    // Stored before start so that the options start passes on carry this DSN.
    platform.defaults().setString(QStringLiteral("crashReportingDSN"), QStringLiteral("https://reports.example/api/1"));

    ErrorReporter::start();
    ASSERT_TRUE(fake.options());
    EXPECT_EQ(fake.options()->dsn, QStringLiteral("https://reports.example/api/1"));
    EXPECT_EQ(fake.options()->environment, QStringLiteral("production"));
    EXPECT_EQ(fake.options()->tracesSampleRate, 1.0);
    EXPECT_EQ(fake.options()->release, QStringLiteral("zembra@") + ErrorReporter::appVersion());

    ErrorReporter::setUser(QStringLiteral("DEVICE-1"));
    ASSERT_TRUE(fake.user());
    EXPECT_EQ(fake.user()->id, QStringLiteral("DEVICE-1"));
    // The user data holds only the app version, under app_version.
    EXPECT_EQ(fake.user()->data, QVariantMap({ { QStringLiteral("app_version"), ErrorReporter::appVersion() } }));
}

TEST(ErrorReporterTest, CaptureLogsAndSendsWithTagAndContextNamedAfterTheCategory)
{
    TestPlatform platform;
    ScopedService<CrashReporter> reporter(std::make_shared<FakeCrashReporter>());
    auto &fake = static_cast<FakeCrashReporter &>(*reporter);
    LogCapture log;

    ErrorReporter::capture(
        QStringLiteral("Cancel hotkey not configured"), QStringLiteral("Hotkey"), ErrorReporter::Level::warning);
    ErrorReporter::capture(QStringLiteral("Hotkey registration failed"), QStringLiteral("Hotkey"),
        ErrorReporter::Level::error, { { QStringLiteral("keyCode"), 42u } });

    EXPECT_TRUE(log.contains(QStringLiteral("🔴 [Hotkey] Cancel hotkey not configured"))) << "red for warnings too";
    EXPECT_TRUE(log.contains(QStringLiteral("🔴 [Hotkey] Hotkey registration failed")));
    ASSERT_EQ(fake.events().size(), 2);
    const CrashReporter::Event warning = fake.events().at(0);
    EXPECT_EQ(warning.level, CrashReporter::Level::warning);
    EXPECT_EQ(warning.tags, (QMap<QString, QString> { { QStringLiteral("category"), QStringLiteral("Hotkey") } }));
    // A capture without extras sends no context at all, not an empty one under the category.
    EXPECT_TRUE(warning.contexts.isEmpty());
    const CrashReporter::Event error = fake.events().at(1);
    EXPECT_EQ(error.level, CrashReporter::Level::error);
    EXPECT_EQ(error.contexts.keys(), QStringList({ QStringLiteral("Hotkey") }));
    // Extras land in a context named after the category, so keyCode 42 is found under Hotkey.
    EXPECT_EQ(error.contexts.value(QStringLiteral("Hotkey")).value(QStringLiteral("keyCode")), 42u);
}
