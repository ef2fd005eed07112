/*
 * Runs SecretServiceKeychain against the session's real keyring: raw reads, writes, replacement
 * and removal, DeviceIdentifier across launches, APIConfiguration::load, and items stored with the
 * secret-tool command. The fixture installs the keychain as the Platform service, so
 * DeviceIdentifier and APIConfiguration inside the tests reach the same object. It clears the
 * program's accounts before and after each test. Its helpers run each coroutine call through
 * runTask and turn a missing result into a default that fails the test's checks.
 */
#include "pipeline/DeviceIdentifier.h"
#include "platform/Platform.h"
#include "platform/linux/SecretServiceKeychain.h"
#include "core/APIConfiguration.h"
#include "support/StartedTask.h"

#include <QProcess>
#include <QUuid>

#include <gtest/gtest.h>

// Runs against the session's gnome-keyring (scripts/with-test-services).
namespace {

class KeychainIntegrationTest : public ::testing::Test
{
protected:
    // The session's keyring is shared: the program started by other tests
    // stores its device identifier there, and a test that failed half-way
    // may have left a key. Each test begins without the program's items.
    void SetUp() override
    {
        // Installed before anything runs, so code under test that looks up the Keychain service
        // finds this object.
        Platform::install<Keychain>(keychain);
        removeProgramItems();
        // Checking each account is really gone catches a remove that failed quietly, which would
        // otherwise show later as a puzzling stored value.
        for (const QString &account : programAccounts())
            ASSERT_EQ(read(account).status, Keychain::Status::itemNotFound) << account.toStdString();
    }
    void TearDown() override { removeProgramItems(); }

    static QStringList programAccounts() { return { QStringLiteral("device_id"), QStringLiteral("openai_api_key") }; }
    void removeProgramItems()
    {
        for (const QString &account : programAccounts())
            runTask<Keychain::Status>([this, account]() { return keychain->remove(account); });
    }

    Keychain::ReadResult read(const QString &account)
    {
        auto run = runTask<Keychain::ReadResult>([this, account]() { return keychain->read(account); });
        EXPECT_TRUE(run->finished);
        return run->value.value_or(Keychain::ReadResult {});
    }

    Keychain::Status write(const QString &account, const QByteArray &data)
    {
        auto run = runTask<Keychain::Status>([this, account, data]() { return keychain->write(account, data); });
        EXPECT_TRUE(run->finished);
        // An unfinished write yields failure, so the callers' checks for success fail.
        return run->value.value_or(Keychain::Status::failure);
    }

    QString deviceIDOf(DeviceIdentifier &identifier)
    {
        auto run = runTask<QString>([&identifier]() { return identifier.deviceID(); });
        EXPECT_TRUE(run->finished);
        return run->value.value_or(QString());
    }

    std::shared_ptr<SecretServiceKeychain> keychain = std::make_shared<SecretServiceKeychain>();
};

} // namespace

TEST_F(KeychainIntegrationTest, WritesReadsReplacesAndRemovesItems)
{
    // A random account name keeps this item apart from the program's accounts and from earlier
    // runs; it is not in programAccounts, so the test removes it itself.
    const QString account = QStringLiteral("test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    EXPECT_EQ(read(account).status, Keychain::Status::itemNotFound);
    ASSERT_EQ(write(account, QByteArrayLiteral("first")), Keychain::Status::success);
    // The second write replaces the first; the explicit length of 9 keeps the bytes after the
    // embedded zero byte, so the round trip is checked on binary data.
    ASSERT_EQ(write(account, QByteArray("\x00\xff binary", 9)), Keychain::Status::success);
    const Keychain::ReadResult item = read(account);
    EXPECT_EQ(item.status, Keychain::Status::success);
    EXPECT_EQ(item.data, QByteArray("\x00\xff binary", 9));
    auto removed = runTask<Keychain::Status>([this, account]() { return keychain->remove(account); });
    EXPECT_EQ(removed->value, Keychain::Status::success);
    EXPECT_EQ(read(account).status, Keychain::Status::itemNotFound);
}

TEST_F(KeychainIntegrationTest, DeviceIdentifierSurvivesARestartAndReplacesAnUnreadableItem)
{
    DeviceIdentifier firstLaunch;
    const QString created = deviceIDOf(firstLaunch);
    // 36 characters: 32 hex digits and 4 hyphens of a UUID.
    ASSERT_EQ(created.size(), 36);
    EXPECT_EQ(read(QStringLiteral("device_id")).data, created.toUtf8());
    DeviceIdentifier secondLaunch;
    EXPECT_EQ(deviceIDOf(secondLaunch), created);

    // Unreadable bytes written under the identifier's account make the third launch replace the
    // item with a new identifier.
    ASSERT_EQ(write(QStringLiteral("device_id"), QByteArray("\xff\xfe", 2)), Keychain::Status::success);
    DeviceIdentifier thirdLaunch;
    const QString replaced = deviceIDOf(thirdLaunch);
    EXPECT_NE(replaced, created);
    EXPECT_EQ(deviceIDOf(thirdLaunch), replaced);
    EXPECT_EQ(read(QStringLiteral("device_id")).data, replaced.toUtf8());
    DeviceIdentifier fourthLaunch;
    EXPECT_EQ(deviceIDOf(fourthLaunch), replaced);
}

TEST_F(KeychainIntegrationTest, APIConfigurationReadsTheStoredKey)
{
    // With no key stored, load still finishes and gives an empty key.
    auto none = runTask<APIConfiguration>([]() { return APIConfiguration::load(); });
    ASSERT_TRUE(none->value);
    EXPECT_EQ(none->value->openAIAPIKey, QString());

    ASSERT_EQ(
        write(QStringLiteral("openai_api_key"), QByteArrayLiteral("sk-integration-key")), Keychain::Status::success);
    auto loaded = runTask<APIConfiguration>([]() { return APIConfiguration::load(); });
    ASSERT_TRUE(loaded->value);
    EXPECT_EQ(loaded->value->openAIAPIKey, QStringLiteral("sk-integration-key"));
}

// The README's command, as a user types it; its item has only the attributes
// "service" and "account".
bool storeWithSecretTool(const QString &account, const QByteArray &secret)
{
    // Starts the tool with the label and the attributes "service" and "account", then writes the
    // secret on standard input.
    QProcess tool;
    tool.start(QStringLiteral("secret-tool"),
        { QStringLiteral("store"), QStringLiteral("--label=Zembra OpenAI key"), QStringLiteral("service"),
            QStringLiteral("dev.elbrusk.zembra"), QStringLiteral("account"), account });
    if (!tool.waitForStarted(5000))
        return false;
    tool.write(secret);
    // Closing the write channel ends the input, so the tool can store what it read and exit.
    tool.closeWriteChannel();
    // Success only for a normal exit with code 0 within 10 seconds; a tool that cannot start
    // within 5 seconds gives false.
    return tool.waitForFinished(10000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

void clearWithSecretTool(const QString &account)
{
    // execute blocks until the tool ends; its result is ignored, as an absent item needs no
    // clearing.
    QProcess::execute(QStringLiteral("secret-tool"),
        { QStringLiteral("clear"), QStringLiteral("service"), QStringLiteral("dev.elbrusk.zembra"),
            QStringLiteral("account"), account });
}

TEST_F(KeychainIntegrationTest, AKeyStoredWithSecretToolUnderServiceAndAccountIsFound)
{
    const QString account = APIConfiguration::apiKeyAccount();
    // The destructor clears the tool's item even when an ASSERT leaves the test early.
    struct Clear
    {
        QString account;
        ~Clear() { clearWithSecretTool(account); }
    } clear { account };
    // Without this, an item left by an earlier run could make the test pass without secret-tool's
    // item being found.
    EXPECT_EQ(read(account).status, Keychain::Status::itemNotFound);
    ASSERT_TRUE(storeWithSecretTool(account, QByteArrayLiteral("sk-from-secret-tool")));

    const Keychain::ReadResult item = read(account);
    EXPECT_EQ(item.status, Keychain::Status::success);
    EXPECT_EQ(item.data, QByteArrayLiteral("sk-from-secret-tool"));
    auto configuration = runTask<APIConfiguration>([]() { return APIConfiguration::load(); });
    ASSERT_TRUE(configuration->finished);
    EXPECT_EQ(configuration->value->openAIAPIKey, QStringLiteral("sk-from-secret-tool"));

    // An item of the program's own comes first.
    ASSERT_EQ(write(account, QByteArrayLiteral("sk-own")), Keychain::Status::success);
    EXPECT_EQ(read(account).data, QByteArrayLiteral("sk-own"));
    // Another account's item is not taken for this one.
    EXPECT_EQ(read(QStringLiteral("device_id")).status, Keychain::Status::itemNotFound);
}
