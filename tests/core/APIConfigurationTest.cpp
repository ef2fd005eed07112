/*
 * Checks how APIConfiguration::load builds its values. The key comes from the Keychain service,
 * which each test replaces through ScopedService with a FakeKeychain, and the language comes from
 * the saved AppSettings; model, timeout and retries keep fixed defaults. Loading runs as a task,
 * so the helper loaded drives it with runTask and unwraps the result. The fake records each
 * keychain operation, which lets a test show that the key is only read. It can also hold bad bytes
 * or be made unreachable, and either case must end in an empty key.
 */
#include "core/APIConfiguration.h"

#include "platform/Platform.h"
#include "core/AppSettings.h"
#include "support/FakeKeychain.h"
#include "support/StartedTask.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace {

// Runs the load task and returns its value. A task that did not finish counts as a test failure
// and yields a default-built APIConfiguration, so the assertions after it still run.
APIConfiguration loaded()
{
    auto run = runTask<APIConfiguration>([]() { return APIConfiguration::load(); });
    EXPECT_TRUE(run->finished);
    return run->value.value_or(APIConfiguration {});
}

} // namespace

TEST(APIConfigurationTest, LoadsTheKeyFromTheKeychainAndTheLanguageFromTheSettings)
{
    TestPlatform platform;
    ScopedService<Keychain> keychain(std::make_shared<FakeKeychain>());
    // The service holds the FakeKeychain made on the line above, so this downcast reaches the same
    // object the load talks to.
    auto &fake = static_cast<FakeKeychain &>(*keychain);

    APIConfiguration none = loaded();
    EXPECT_EQ(none.openAIAPIKey, QString()) << "empty, not absent";
    EXPECT_EQ(none.whisperLanguage, std::nullopt);
    EXPECT_EQ(none.whisperModel, APIConfiguration::WhisperModel::whisper1);
    EXPECT_EQ(none.requestTimeout, 120.0);
    EXPECT_EQ(none.maxRetries, 3);

    fake.setItem(QStringLiteral("openai_api_key"), QByteArrayLiteral("sk-abc-123"));
    AppSettings settings = AppSettings::load();
    settings.setTranscriptionLanguage(QStringLiteral("de"));
    settings.save();
    const APIConfiguration configured = loaded();
    EXPECT_EQ(configured.openAIAPIKey, QStringLiteral("sk-abc-123"));
    EXPECT_EQ(configured.whisperLanguage, QStringLiteral("de"));
    EXPECT_EQ(configured.requestTimeout, 120.0);
    EXPECT_EQ(configured.maxRetries, 3);
    // One read for each loaded() call above and no write, so neither load stored the key back.
    EXPECT_EQ(fake.operations(),
        QStringList({ QStringLiteral("read openai_api_key"), QStringLiteral("read openai_api_key") }))
        << "the key is only read";
}

TEST(APIConfigurationTest, UnreadableOrUnreachableKeyGivesAnEmptyKey)
{
    TestPlatform platform;
    ScopedService<Keychain> keychain(std::make_shared<FakeKeychain>());
    auto &fake = static_cast<FakeKeychain &>(*keychain);
    // Stored bytes the test expects not to be usable as key text. load turns them into an empty
    // key, while loadAPIKey, checked below, reports no key at all.
    fake.setItem(QStringLiteral("openai_api_key"), QByteArray("\xc3\x28", 2));
    EXPECT_EQ(loaded().openAIAPIKey, QString());
    const auto key = runTask<std::optional<QString>>([]() { return APIConfiguration::loadAPIKey(); });
    ASSERT_TRUE(key->value);
    EXPECT_FALSE(key->value->has_value()) << "no key, not an empty one";

    fake.setItem(QStringLiteral("openai_api_key"), QByteArrayLiteral("sk-ok"));
    // An unreachable keychain also loads as an empty key, even though a usable key is stored.
    fake.setUnreachable(true);
    EXPECT_EQ(loaded().openAIAPIKey, QString());
}

TEST(APIConfigurationTest, AKeyIsNeverOneThatCouldBreakTheAuthorizationHeader)
{
    TestPlatform platform;
    ScopedService<Keychain> keychain(std::make_shared<FakeKeychain>());
    auto &fake = static_cast<FakeKeychain &>(*keychain);
    // Each stored value paired with the key load must give. Surrounding spaces and a trailing line
    // end are trimmed. A line break inside the value, or a value that is only a line end, gives an
    // empty key, so no stored value can add a line to the header.
    const struct
    {
        QByteArray stored;
        QString key;
    } cases[] = {
        { QByteArrayLiteral("sk-piped-in\n"), QStringLiteral("sk-piped-in") },
        { QByteArrayLiteral("  sk-pasted\r\n"), QStringLiteral("sk-pasted") },
        { QByteArrayLiteral("sk-a\r\nX-Injected: 1"), QString() },
        { QByteArrayLiteral("\n"), QString() },
    };
    for (const auto &entry : cases) {
        fake.setItem(QStringLiteral("openai_api_key"), entry.stored);
        EXPECT_EQ(loaded().openAIAPIKey, entry.key) << entry.stored.toStdString();
    }
}

TEST(APIConfigurationTest, WhisperModelRawValue)
{
    EXPECT_EQ(APIConfiguration::rawValue(APIConfiguration::WhisperModel::whisper1), QStringLiteral("whisper-1"));
    EXPECT_EQ(
        APIConfiguration::whisperModelFromRaw(QStringLiteral("whisper-1")), APIConfiguration::WhisperModel::whisper1);
    // The raw name is matched case-sensitively, so a differently capitalised name is rejected.
    EXPECT_EQ(APIConfiguration::whisperModelFromRaw(QStringLiteral("Whisper-1")), std::nullopt);
}
