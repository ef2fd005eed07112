// A failed dictation and its retry, end to end in one process: the real
// speech-to-text client talking HTTP to the relay stand-in on loopback, the
// real upload conversion and the real history database file.

#include "pipeline/OrchestratorFixture.h"
#include "pipeline/TranscriptionService.h"
#include "support/StartedTask.h"

#include <QFile>
#include <QFileInfo>

namespace {

class OrchestratorRetryIntegrationTest : public OrchestratorFixture
{
protected:
    void SetUp() override
    {
        OrchestratorFixture::SetUp();
        dependencies.transcriptionService = client.service;
        build();
    }

    RelayTranscription client { platform.defaults() };
    RelayStandIn &relay = client.relay;
};

} // namespace

TEST_F(OrchestratorRetryIntegrationTest, RelayOutageLeavesARetryableEntryThatARetryCompletes)
{
    const auto unavailable = RelayStandIn::Response::json(503, QByteArrayLiteral("{\"error\":\"overloaded\"}"));
    relay.setDefaultResponse(RelayStandIn::Route::frontDoor, unavailable);
    relay.setDefaultResponse(RelayStandIn::Route::direct, unavailable);

    startRecording();
    advance(2.0);
    orchestrator().toggleRecording();
    ASSERT_TRUE(waitForTasks());

    ASSERT_EQ(relay.requests().size(), 1);
    QList<TranscriptionEntry> rows = history->getRecent(10);
    ASSERT_EQ(rows.size(), 1);
    const TranscriptionEntry failed = rows.first();
    EXPECT_EQ(failed.status(), TranscriptionStatus::failed);
    EXPECT_EQ(failed.text(), QString());
    ASSERT_TRUE(failed.audioFileURL());
    const QString audio = *failed.audioFileURL();
    EXPECT_TRUE(audio.endsWith(QStringLiteral(".m4a")));
    ASSERT_TRUE(QFileInfo::exists(audio));
    // What the relay was sent is the kept upload file.
    QFile upload(audio);
    ASSERT_TRUE(upload.open(QIODevice::ReadOnly));
    EXPECT_TRUE(relay.requests().first().body.contains(upload.readAll()));
    ASSERT_EQ(notifications().posted().size(), 1);
    EXPECT_EQ(notifications().posted().first().title, QStringLiteral("Transcription Failed"));
    EXPECT_TRUE(notifications().posted().first().body.endsWith(QStringLiteral(" - Saved to history for retry")));

    // The relay is back.
    relay.setDefaultResponse(
        RelayStandIn::Route::frontDoor, RelayStandIn::Response::transcript(QStringLiteral("the the hello world")));
    notifications().clear();
    auto retry = runTask<bool>([this, failed]() -> QCoro::Task<bool> {
        QCoro::Task<void> retrying = orchestrator().retryTranscription(failed);
        co_await std::move(retrying);
        co_return true;
    });
    ASSERT_TRUE(retry->finished);

    ASSERT_EQ(relay.requests().size(), 2);
    const TranscriptionEntry after = *history->getEntry(failed.id());
    const QString expected = TranscriptionService::postProcess(QStringLiteral("the the hello world"));
    EXPECT_EQ(after.status(), TranscriptionStatus::success);
    EXPECT_EQ(after.text(), expected);
    EXPECT_EQ(after.audioFileURL(), std::nullopt);
    EXPECT_EQ(after.errorMessage(), std::nullopt);
    EXPECT_EQ(after.duration(), failed.duration());
    EXPECT_FALSE(QFileInfo::exists(audio));
    ASSERT_EQ(notifications().posted().size(), 1);
    EXPECT_EQ(notifications().posted().first().title, QStringLiteral("Retry Successful"));
    EXPECT_EQ(notifications().posted().first().body, expected.left(50) + QStringLiteral("..."));
}
