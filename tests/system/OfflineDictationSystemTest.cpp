#include "DictationRig.h"
#include "IsolatedNetwork.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using Route = RelayStandIn::Route;

namespace {

const QString relayReply = QStringLiteral("hello from across the link");
const QString typedText = QStringLiteral("Hello from across the link. ");
const QString spoken = QStringLiteral("hello world this is a test");
const QString monitorSaysOnline = QStringLiteral("🌐 [Network] Status: connected=true");
const QString monitorSaysOffline = QStringLiteral("🌐 [Network] Status: connected=false");
const QString requestWaits = QStringLiteral("[Network] No network - attempt 1/3 waits for it");

} // namespace

// The built program in a network namespace whose one link, the only way to the
// relay (over https, across the link), goes down around a dictation and comes
// back within the resource time-out: the dictation waits for it, goes out
// once, and its text arrives.
class OfflineDictationSystemTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(rig.isUsable()) << rig.problem().toStdString();
        ASSERT_TRUE(folder.isValid());
        if (!network.create()) {
            if (network.namespacesUnavailable())
                GTEST_SKIP() << network.problem().toStdString();
            FAIL() << network.problem().toStdString();
        }
        const TestCertificates certificates = TestCertificates::make(folder.path(), network.hostAddress());
        ASSERT_TRUE(certificates.problem.isEmpty()) << certificates.problem.toStdString();
        ASSERT_TRUE(network.trustCertificateAuthority(certificates.caCertificatePem))
            << network.problem().toStdString();
        ASSERT_TRUE(rig.relay.serveOverTls(network.hostAddress(), certificates.server));
        rig.relay.setDefaultResponse(Route::frontDoor, RelayStandIn::Response::transcript(relayReply));
        rig.launcher = network.launcher();
    }

    void startProgramAndTarget()
    {
        ASSERT_TRUE(rig.start()) << "the program did not start or did not register its hot keys";
        if (rig.settings.openOnLaunch()) {
            ASSERT_TRUE(rig.waitForActiveWindow()) << "the program's window did not become active";
        }
        ASSERT_TRUE(target.start()) << "the text target did not get the focus";
    }

    QString speech()
    {
        const QString path = speechFile(folder.path(), spoken);
        EXPECT_FALSE(path.isEmpty()) << "espeak-ng or sox failed";
        return path;
    }

    void beginDictation()
    {
        const QString failure = rig.beginDictation(speech());
        ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
        ASSERT_TRUE(rig.microphone.waitUntilSaid());
    }

    void finishDictation() { ASSERT_TRUE(pressKeys(ZembraRig::dictationKeys)); }

    // The dictation waits for the network without having sent anything; the
    // link comes back, and the text arrives with one request.
    void expectDeliveredOnceTheLinkIsBack()
    {
        ASSERT_TRUE(rig.waitForLog(requestWaits, 30s)) << "the dictation did not wait for the network";
        EXPECT_TRUE(rig.relay.requests().isEmpty()) << "a request went out while the link was down";
        ASSERT_TRUE(network.bringLinkUp()) << network.problem().toStdString();
        const auto typed = target.waitFor("TEXT", typedText, 0, 60s);
        ASSERT_TRUE(typed) << "the field holds: " << target.text().toStdString();
        EXPECT_EQ(target.values("TEXT"), QStringList { typedText });
        EXPECT_EQ(rig.relay.requests().size(), 1);
        EXPECT_TRUE(rig.systemLog().contains(QStringLiteral("🌐 [Network] Network is back after")));
        EXPECT_FALSE(rig.systemLog().contains(QStringLiteral("🔴 [Network] Attempt")));
    }

    QTemporaryDir folder;
    // Declared before the rig: the program ends before its network goes.
    IsolatedNetwork network;
    ZembraRig rig;
    TextTarget target { QStringLiteral("Dictation target"), QStringLiteral("ZembraTextTarget") };
};

TEST_F(OfflineDictationSystemTest, LaunchedWithoutTheWindowAndOfflineTheFirstDictationWaitsForTheNetwork)
{
    // As an autostart at login before the network is up.
    ASSERT_TRUE(network.takeLinkDown()) << network.problem().toStdString();
    ASSERT_NO_FATAL_FAILURE(startProgramAndTarget());
    ASSERT_NO_FATAL_FAILURE(beginDictation());
    ASSERT_NO_FATAL_FAILURE(finishDictation());
    expectDeliveredOnceTheLinkIsBack();
}

TEST_F(OfflineDictationSystemTest, WithTheWindowOpenTheMonitorFollowsTheLinkGoingDown)
{
    rig.settings.setOpenOnLaunch(true);
    ASSERT_NO_FATAL_FAILURE(startProgramAndTarget());
    ASSERT_TRUE(rig.waitForLog(monitorSaysOnline));
    ASSERT_TRUE(network.takeLinkDown()) << network.problem().toStdString();
    ASSERT_TRUE(rig.waitForLog(monitorSaysOffline)) << "the program did not notice the link going down";
    ASSERT_NO_FATAL_FAILURE(beginDictation());
    ASSERT_NO_FATAL_FAILURE(finishDictation());
    expectDeliveredOnceTheLinkIsBack();
}

TEST_F(OfflineDictationSystemTest, TheLinkGoingDownJustBeforeTheSendHoldsTheDictationUntilItIsBack)
{
    ASSERT_NO_FATAL_FAILURE(startProgramAndTarget());
    ASSERT_NO_FATAL_FAILURE(beginDictation());
    // The user stops speaking as the network goes; the upload is made a
    // moment later.
    ASSERT_TRUE(network.takeLinkDown()) << network.problem().toStdString();
    ASSERT_NO_FATAL_FAILURE(finishDictation());
    expectDeliveredOnceTheLinkIsBack();
}

TEST_F(OfflineDictationSystemTest, ARelayOnTheLocalNetworkWaitsForItsLinkAndNotForTheInternet)
{
    // The relay at a private address across the link; the link goes down
    // before the launch, and comes back with its own network only.
    ASSERT_TRUE(network.addPrivateAddresses()) << network.problem().toStdString();
    const QString certificateFolder = folder.filePath(QStringLiteral("private"));
    ASSERT_TRUE(QDir().mkpath(certificateFolder));
    const TestCertificates certificates = TestCertificates::make(certificateFolder, network.privateHostAddress());
    ASSERT_TRUE(certificates.problem.isEmpty()) << certificates.problem.toStdString();
    ASSERT_TRUE(network.trustCertificateAuthority(certificates.caCertificatePem)) << network.problem().toStdString();
    ASSERT_TRUE(rig.relay.serveOverTls(network.privateHostAddress(), certificates.server));
    ASSERT_TRUE(network.takeLinkDown()) << network.problem().toStdString();

    ASSERT_NO_FATAL_FAILURE(startProgramAndTarget());
    ASSERT_NO_FATAL_FAILURE(beginDictation());
    ASSERT_NO_FATAL_FAILURE(finishDictation());
    ASSERT_TRUE(rig.waitForLog(requestWaits, 30s)) << "the dictation did not wait for its relay's network";
    EXPECT_FALSE(rig.systemLog().contains(QStringLiteral("is on this machine or its local network - sending")));
    EXPECT_TRUE(rig.relay.requests().isEmpty()) << "a request went out while the link was down";

    ASSERT_TRUE(network.bringLinkUpWithoutDefaultRoute()) << network.problem().toStdString();
    const auto typed = target.waitFor("TEXT", typedText, 0, 60s);
    ASSERT_TRUE(typed) << "the field holds: " << target.text().toStdString();
    EXPECT_EQ(rig.relay.requests().size(), 1);
    EXPECT_TRUE(rig.systemLog().contains(QStringLiteral("🌐 [Network] Network is back after")));
    EXPECT_FALSE(rig.systemLog().contains(QStringLiteral("🔴 [Network] Attempt")));
    EXPECT_FALSE(rig.systemLog().contains(monitorSaysOnline)) << "the internet never came back";

    // A second outage in the same run: the second dictation waits for the
    // same address as the first did, and goes out once it is back.
    ASSERT_TRUE(network.takeLinkDown()) << network.problem().toStdString();
    const qsizetype waitsBefore = rig.logCount(requestWaits);
    const qsizetype backBefore = rig.logCount(QStringLiteral("🌐 [Network] Network is back after"));
    ASSERT_NO_FATAL_FAILURE(beginDictation());
    ASSERT_NO_FATAL_FAILURE(finishDictation());
    ASSERT_TRUE(waitUntil([&] { return rig.logCount(requestWaits) > waitsBefore; }, 30s))
        << "the second dictation did not wait for its relay's network";
    EXPECT_EQ(rig.relay.requests().size(), 1) << "a request went out while the link was down";

    ASSERT_TRUE(network.bringLinkUpWithoutDefaultRoute()) << network.problem().toStdString();
    const auto typedAgain = target.waitFor("TEXT", typedText + typedText, typed->at, 60s);
    ASSERT_TRUE(typedAgain) << "the field holds: " << target.text().toStdString();
    EXPECT_EQ(rig.relay.requests().size(), 2);
    EXPECT_GT(rig.logCount(QStringLiteral("🌐 [Network] Network is back after")), backBefore);
    EXPECT_FALSE(rig.systemLog().contains(QStringLiteral("🔴 [Network] Attempt")));
}

// A failed dictation, retried from the Home page while the only link is down
// and deleted while its retry waits for the network: once the link is back,
// no request of it reaches the relay, its row stays gone and its words are
// stored nowhere.
TEST_F(OfflineDictationSystemTest, RetryThenDeleteWhileTheLinkIsDownSendsNothingOnceItIsBack)
{
    const QString deletedWords = QStringLiteral("words of the deleted dictation");
    rig.settings.setOpenOnLaunch(true);
    rig.relay.setDefaultResponse(Route::frontDoor, RelayStandIn::Response::json(503, R"({"error":"unavailable"})"));
    ASSERT_NO_FATAL_FAILURE(startProgramAndTarget());
    ASSERT_NO_FATAL_FAILURE(beginDictation());
    ASSERT_NO_FATAL_FAILURE(finishDictation());
    ASSERT_TRUE(waitUntil(
        [&] {
            const QList<HistoryRow> rows = rig.history();
            return rows.size() == 1 && rows.first().status == QStringLiteral("failed");
        },
        60s))
        << "no failed dictation to retry";
    const QString audio = rig.history().first().audioFilePath;
    ASSERT_TRUE(QFileInfo::exists(audio)) << audio.toStdString();
    ASSERT_EQ(rig.relay.requests().size(), 1);
    // Sent after all, it would be transcribed.
    rig.relay.setDefaultResponse(Route::frontDoor, RelayStandIn::Response::transcript(deletedWords));

    ASSERT_TRUE(network.takeLinkDown()) << network.problem().toStdString();
    ASSERT_TRUE(rig.waitForLog(monitorSaysOffline)) << "the program did not notice the link going down";
    // The Home page, the failed row on top: a click into the list below its
    // rows gives it the keyboard.
    ASSERT_TRUE(rig.clickMainWindow(240, 30)) << "could not click into the program's window";
    ASSERT_TRUE(pressKeys(QStringList { QStringLiteral("Home"), QStringLiteral("Return") }));
    ASSERT_TRUE(rig.waitForLog(QStringLiteral("🔄 [Home] Retry button clicked for entry: ")))
        << "Return on the row did not retry it";
    ASSERT_TRUE(rig.waitForLog(requestWaits, 30s)) << "the retry did not wait for the network";
    ASSERT_TRUE(pressKeys(QStringLiteral("Delete")));
    const QString ended = QStringLiteral("🔵 Retry not sent, the entry is deleted: ");
    const QString waits = QStringLiteral("🟡 Deletion waits for the retry of entry: ");
    ASSERT_TRUE(waitUntil([&] { return rig.systemLog().contains(ended) || rig.systemLog().contains(waits); }, 20s))
        << "Delete on the row did not delete it";
    EXPECT_FALSE(rig.systemLog().contains(waits));
    EXPECT_TRUE(rig.history().isEmpty()) << "the row waits for its retry";

    // The link comes back. A dictation made after that goes out and is typed:
    // whatever the program sent as the link came back has reached the relay.
    const qsizetype onlineBefore = rig.logCount(monitorSaysOnline);
    ASSERT_TRUE(network.bringLinkUp()) << network.problem().toStdString();
    ASSERT_TRUE(waitUntil([&] { return rig.logCount(monitorSaysOnline) > onlineBefore; }, 30s))
        << "the program did not notice the link coming back";
    ASSERT_TRUE(rig.waitForLog(QStringLiteral("🔵 [Home] Retry task completed, reloading history...")));
    rig.relay.setDefaultResponse(Route::frontDoor, RelayStandIn::Response::transcript(relayReply));
    ASSERT_TRUE(target.activate()) << "the text target did not get the focus back";
    ASSERT_NO_FATAL_FAILURE(beginDictation());
    ASSERT_NO_FATAL_FAILURE(finishDictation());
    const auto typed = target.waitFor("TEXT", typedText, 0, 60s);
    ASSERT_TRUE(typed) << "the field holds: " << target.text().toStdString();

    EXPECT_EQ(rig.relay.requests().size(), 2) << "the deleted dictation went out once the link was back";
    EXPECT_FALSE(rig.systemLog().contains(QStringLiteral("✅ Retry successful! Entry updated")));
    ASSERT_TRUE(rig.stop());
    const QList<HistoryRow> rows = rig.history();
    ASSERT_EQ(rows.size(), 1) << "the deleted row came back";
    EXPECT_EQ(rows.first().status, QStringLiteral("success"));
    EXPECT_EQ(rows.first().text, typedText);
    EXPECT_FALSE(rig.systemLog().contains(deletedWords, Qt::CaseInsensitive));
    EXPECT_FALSE(rig.fileLog().contains(deletedWords, Qt::CaseInsensitive));
    EXPECT_FALSE(QFileInfo::exists(audio)) << "the deleted dictation's audio outlived the quit";
}
