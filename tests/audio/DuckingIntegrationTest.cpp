#include "AudioTestSupport.h"
#include "AudioToolRunner.h"
#include "SoundServerTestKit.h"
#include "audio/AudioDuckingService.h"
#include "platform/AudioSystem.h"
#include "platform/Platform.h"
#include "platform/linux/PulseAudioContext.h"
#include "platform/linux/PulseAudioSystem.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <QRegularExpression>

#include <gtest/gtest.h>
#include <pulse/pulseaudio.h>
#include <unistd.h>

#include <cmath>
#include <set>

namespace {

// The session's speaker as the server itself reports it, read with pactl.
QList<float> speakerVolumes()
{
    QList<float> volumes;
    const QString text = QString::fromUtf8(runTool("pactl", { "get-sink-volume", "spk" }).standardOutput);
    static const QRegularExpression raw(QStringLiteral(":\\s*(\\d+)\\s*/"));
    for (auto match = raw.globalMatch(text); match.hasNext();)
        volumes.append(match.next().captured(1).toFloat() / 65536.0f);
    return volumes;
}

bool speakerMuted()
{
    return runTool("pactl", { "get-sink-mute", "spk" }).standardOutput.contains("yes");
}

// The real clock, knowing which of its calls are still to come. The service
// acts on the speaker only when called or when one of its timers fires: once
// none is pending, it has nothing left to do there.
class PendingCallsClock final : public Clock
{
public:
    explicit PendingCallsClock(std::shared_ptr<Clock> real)
        : m_real(std::move(real))
    {
    }
    Duration now() const override { return m_real->now(); }
    QDateTime wallNow() const override { return m_real->wallNow(); }
    CallId callAfter(Duration delay, std::function<void()> callback) override
    {
        // A call never runs inside callAfter: its id is known by then.
        auto id = std::make_shared<CallId>(0);
        *id = m_real->callAfter(delay, [pending = m_pending, id, callback = std::move(callback)] {
            pending->erase(*id);
            callback();
        });
        m_pending->insert(*id);
        return *id;
    }
    void cancelCall(CallId id) override
    {
        m_pending->erase(id);
        m_real->cancelCall(id);
    }
    std::size_t pendingCalls() const { return m_pending->size(); }

private:
    std::shared_ptr<Clock> m_real;
    std::shared_ptr<std::set<CallId>> m_pending = std::make_shared<std::set<CallId>>();
};

bool near(const QList<float> &volumes, const QList<float> &expected, float tolerance = 0.005f)
{
    if (volumes.size() != expected.size())
        return false;
    for (qsizetype i = 0; i < volumes.size(); ++i) {
        if (std::abs(volumes[i] - expected[i]) > tolerance)
            return false;
    }
    return true;
}

class DuckingIntegrationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Platform::service<AudioSystem>().isConnected()) << "no sound server: run under with-test-services";
        ASSERT_TRUE(observed.isConnected());
        Platform::setClock(clock);
        setSpeaker({ 0.8f, 0.8f });
        QObject::connect(&observed, &AudioSystem::devicesChanged, &observed, [this] {
            if (const auto spk = observed.sinkNamed("spk"))
                quietest = std::min(quietest, spk->volume());
        });
    }

    void TearDown() override
    {
        Platform::setClock(realClock);
        runTool("pactl", { "set-sink-mute", "spk", "0" });
        runTool("pactl", { "set-sink-volume", "spk", "100%" });
    }

    // Sets the speaker as a user would, and waits until the program's connection sees it.
    void setSpeaker(const QList<float> &volumes)
    {
        QStringList arguments { "set-sink-volume", "spk" };
        for (const float volume : volumes)
            arguments.append(QString::number(std::lround(volume * 100)) + "%");
        ASSERT_TRUE(runTool("pactl", arguments).ok());
        ASSERT_TRUE(runTool("pactl", { "set-sink-mute", "spk", "0" }).ok());
        ASSERT_TRUE(waitUntil(
            [&] {
                const auto spk = Platform::service<AudioSystem>().sinkNamed("spk");
                return spk && near(spk->channelVolumes, volumes) && !spk->muted;
            },
            serverPatience));
        quietest = 1.0f;
    }

    // Once the service has nothing pending, the speaker is as it leaves it,
    // and the listener has heard of every change on the way there.
    void waitUntilTheServiceIsDone()
    {
        ASSERT_TRUE(waitUntil([this] { return clock->pendingCalls() == 0; }, serverPatience));
        // Every change was made on the server before its call returned. The
        // server tells the listener of a change before it answers a request
        // made after it; the listener asks for the new state as it hears of
        // it, before it sees the answer: a second request is answered after
        // that state.
        const auto roundTrip = [this] {
            return observedContext->runOperation([](pa_context *pulse, auto callback, void *userData) {
                return pa_context_set_name(pulse, "ducking observer", callback, userData);
            });
        };
        ASSERT_TRUE(roundTrip());
        ASSERT_TRUE(roundTrip());
        drainEvents(); // the listener's news reaches this thread as queued calls
    }

    std::shared_ptr<Clock> realClock = Platform::clockPtr();
    std::shared_ptr<PendingCallsClock> clock = std::make_shared<PendingCallsClock>(realClock);
    // A listener of its own that notes the quietest the speaker ever got.
    std::shared_ptr<PulseAudioContext> observedContext = std::make_shared<PulseAudioContext>();
    PulseAudioSystem observed { observedContext };
    float quietest = 1.0f;
    AudioDuckingService ducking;
};

TEST_F(DuckingIntegrationTest, LowerTakesTheNullSinkFrom80To40PercentAndBack)
{
    ducking.startDucking(AudioDuckingMode::lower, 0.5f);
    EXPECT_TRUE(waitUntil([] { return near(speakerVolumes(), { 0.4f, 0.4f }); }, serverPatience));
    ducking.stopDucking();
    EXPECT_TRUE(waitUntil([] { return near(speakerVolumes(), { 0.8f, 0.8f }); }, serverPatience));
    EXPECT_FALSE(speakerMuted());
}

TEST_F(DuckingIntegrationTest, LowerKeepsTheChannelBalance)
{
    setSpeaker({ 0.8f, 0.4f });
    ducking.startDucking(AudioDuckingMode::lower, 0.5f);
    EXPECT_TRUE(waitUntil([] { return near(speakerVolumes(), { 0.4f, 0.2f }); }, serverPatience));
    ducking.stopDucking();
    EXPECT_TRUE(waitUntil([] { return near(speakerVolumes(), { 0.8f, 0.4f }); }, serverPatience));
}

TEST_F(DuckingIntegrationTest, MuteMutesAndTheRestoreBringsVolumeAndBalanceBack)
{
    setSpeaker({ 0.8f, 0.6f });
    ducking.startDucking(AudioDuckingMode::mute, 0.5f);
    EXPECT_TRUE(waitUntil([] { return speakerMuted(); }, serverPatience));
    ducking.stopDucking();
    EXPECT_TRUE(waitUntil([] { return !speakerMuted() && near(speakerVolumes(), { 0.8f, 0.6f }); }, serverPatience));
}

TEST_F(DuckingIntegrationTest, StopRightAfterStartLeavesTheVolumeUntouched)
{
    LogCapture log;
    ducking.startDucking(AudioDuckingMode::lower, 0.5f);
    ducking.stopDucking();
    ASSERT_TRUE(waitUntil(
        [&] {
            return log.contains(QStringLiteral("🔊 [Ducking] deferred fade cancelled → stopDucking already restored"));
        },
        serverPatience));
    ASSERT_NO_FATAL_FAILURE(waitUntilTheServiceIsDone());
    EXPECT_TRUE(near(speakerVolumes(), { 0.8f, 0.8f }));
    EXPECT_GE(quietest, 0.795f); // never lowered at all
}

TEST_F(DuckingIntegrationTest, StartDuringTheWayBackEndsAtTheOriginalVolume)
{
    ducking.startDucking(AudioDuckingMode::lower, 0.5f);
    ASSERT_TRUE(waitUntil([] { return near(speakerVolumes(), { 0.4f, 0.4f }); }, serverPatience));
    LogCapture log;
    ducking.stopDucking();
    ASSERT_TRUE(waitUntil([] { return speakerVolumes().value(0) > 0.45f; }, serverPatience));
    // Nothing runs between this look and the start: both are on this thread.
    const QStringList lines = log.lines();
    const bool wayBackOver = std::any_of(lines.cbegin(), lines.cend(),
        [](const QString &line) { return line.startsWith(QStringLiteral("🔊 [AudioDucking] Volume restored to")); });
    ducking.startDucking(AudioDuckingMode::lower, 0.5f);
    ASSERT_FALSE(wayBackOver) << "the way back ended before the new start: only the plain start was tried";
    EXPECT_TRUE(log.contains(QStringLiteral("🔊 [Ducking] saved volume=0.80 muted=false")));
    EXPECT_TRUE(waitUntil([] { return near(speakerVolumes(), { 0.4f, 0.4f }); }, serverPatience));
    ducking.stopDucking();
    EXPECT_TRUE(waitUntil([] { return near(speakerVolumes(), { 0.8f, 0.8f }); }, serverPatience));
}

TEST_F(DuckingIntegrationTest, SkipsWhileACallApplicationRecords)
{
    RecordingClient call(QStringLiteral("us.zoom.Zoom"), ::getpid() + 100000);
    ASSERT_TRUE(call.start());
    ASSERT_TRUE(waitUntil(
        [] {
            const auto clients = Platform::service<AudioSystem>().inputClients();
            return std::any_of(clients.begin(), clients.end(),
                [](const AudioInputClient &client) { return client.applicationId == "us.zoom.Zoom"; });
        },
        serverPatience));
    LogCapture log;
    ducking.startDucking(AudioDuckingMode::lower, 0.5f);
    EXPECT_TRUE(log.contains(QStringLiteral("🔊 [Ducking] skipped → a call is active (call app on the mic)")));
    ASSERT_NO_FATAL_FAILURE(waitUntilTheServiceIsDone());
    EXPECT_GE(quietest, 0.795f);
    EXPECT_TRUE(near(speakerVolumes(), { 0.8f, 0.8f }));
}

} // namespace
