/*
 * Implements the two orchestrator fixtures and the speech client that talks to the relay.
 * OrchestratorFixture::SetUp fills `dependencies` with scripted recorders, a scripted speech
 * service, a fake desktop and a real history, and records state notifications and toasts; a test
 * calls build() afterwards, possibly after changing `dependencies`. Its TearDown cancels the
 * recording, lets go of held calls and recorder starts, and waits for the orchestrator's tasks
 * before destroying it. advance() and settle() move the fake clock and drain events so that due
 * work runs. RealSoundOrchestratorFixture::buildOrchestrator instead wires the caller's recorder
 * and speech service, with a real AVAudioRecorderInputRecorder as the voice-processing recorder.
 */
#include "pipeline/OrchestratorFixture.h"

#include "audio/AVAudioRecorderInputRecorder.h"
#include "platform/NotificationCenter.h"

#include <QDir>
#include <QFile>

RelayTranscription::RelayTranscription(UserDefaults &defaults, NetworkMonitor *network)
{
    relay.pointDefaultsAt(defaults);
    TranscriptionService::Dependencies serviceDependencies;
    serviceDependencies.deviceIdentifier = &deviceIdentifier;
    serviceDependencies.networkMonitor = network;
    service = std::make_shared<TranscriptionService>(APIConfiguration(), dictionary, serviceDependencies);
}

void OrchestratorFixture::SetUp()
{
    ASSERT_TRUE(folder.isValid());
    // The fake sound system starts with one speaker and one microphone, each also set as its
    // default.
    m_audioSystem->setSinks(
        { FakeAudioSystem::speaker(QStringLiteral("speakers"), 1, { 0.8f, 0.8f }) }, QStringLiteral("speakers"));
    m_audioSystem->setSources({ FakeAudioSystem::microphone(QStringLiteral("mic"), 2) }, QStringLiteral("mic"));
    history = std::make_unique<HistoryService>(folder.filePath(QStringLiteral("history.db")));
    state = std::make_unique<RecordingStateManager>();
    indicator = std::make_unique<FloatingRecordingWindowManager>(*state);
    const QString recordings = folder.filePath(QStringLiteral("recordings"));
    // Both scripted recorders write into the same recordings folder, so filesLeft() lists the
    // files of either one.
    recorder = std::make_shared<ScriptedRecorder>(QStringLiteral("halrec"), recordings);
    fallback = std::make_shared<ScriptedRecorder>(QStringLiteral("legacy"), recordings);
    speech = std::make_shared<FakeTranscriptionService>();
    insertion = std::make_shared<FakeTextInsertionService>();
    insertion->current = application(QStringLiteral("Editor"), QStringLiteral("org.example.Editor"));

    dependencies.audioService = recorder;
    dependencies.vpioService = fallback;
    dependencies.transcriptionService = speech;
    dependencies.textInsertionService = insertion;
    dependencies.historyService = history.get();
    dependencies.recordingState = state.get();
    dependencies.indicator = indicator.get();
    // These lambdas read `micStatus` and `callActive` when they are called, so a test can change
    // them after build().
    dependencies.checkAvailability = [this]() -> QCoro::Task<Status> { co_return micStatus; };
    dependencies.isCallActive = [this]() { return callActive; };

    NotificationCenter &center = NotificationCenter::defaultCenter();
    center.addObserver(QStringLiteral("RecordingStateChanged"), &m_observerContext, [this](const QVariantMap &info) {
        m_recordingStates.append(info.value(QStringLiteral("isRecording")).toBool());
    });
    center.addObserver(QStringLiteral("TranscribingStateChanged"), &m_observerContext, [this](const QVariantMap &info) {
        m_transcribingStates.append(info.value(QStringLiteral("isTranscribing")).toBool());
    });
    // The connection ends when `m_observerContext` is destroyed, so no toast is appended once the
    // fixture is gone.
    QObject::connect(&ToastManager::shared(), &ToastManager::currentToastChanged, &m_observerContext, [this]() {
        // Only a toast being shown is recorded; a change that clears the current toast adds
        // nothing.
        if (const auto &toast = ToastManager::shared().currentToast())
            m_toasts.append(*toast);
    });
}

void OrchestratorFixture::TearDown()
{
    // Runs only if build() was called.
    if (m_orchestrator) {
        m_orchestrator->cancelRecording();
        // Held calls are let go so that no task outlives the orchestrator.
        speech->hold = false;
        for (int call = 0; call < speech->calls.size(); ++call)
            speech->release(call);
        recorder->releaseStarts();
        fallback->releaseStarts();
        EXPECT_TRUE(waitForTasks());
        m_orchestrator.reset();
    }
}

void OrchestratorFixture::build()
{
    m_orchestrator = std::make_unique<RecordingOrchestrator>(dependencies);
}

QString OrchestratorFixture::audioFile(const QString &name)
{
    const QString path = folder.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    // Five bytes, enough for a path that exists; the content is not audio.
    file.write("audio");
    return path;
}

TranscriptionEntry OrchestratorFixture::failedEntry(std::optional<QString> path)
{
    TranscriptionEntry entry({
        .text = QString(),
        .targetApp = QStringLiteral("Editor"),
        .duration = 2.5,
        .audioFileURL = std::move(path),
        .status = TranscriptionStatus::failed,
        .errorMessage = QStringLiteral("The server is busy"),
    });
    history->save(entry);
    return entry;
}

void OrchestratorFixture::changeSettings(const std::function<void(AppSettings &)> &change)
{
    // A load, change and save round trip, so settings the change leaves alone keep their stored
    // values.
    AppSettings settings = AppSettings::load();
    change(settings);
    settings.save();
}

void OrchestratorFixture::advance(double seconds)
{
    // In small steps, so work that a step makes due (a sample, then a sleep) runs in order.
    const int steps = static_cast<int>(seconds / 0.05 + 0.5);
    for (int step = 0; step < steps; ++step) {
        drainEvents();
        platform.clock().advanceBySeconds(seconds / steps);
        drainEvents();
    }
    drainEvents();
}

void OrchestratorFixture::settle()
{
    // Several rounds, because work that one drain lets run can queue more work for the next.
    for (int round = 0; round < 5; ++round)
        drainEvents();
}

bool OrchestratorFixture::waitForTasks()
{
    return waitUntil([this]() { return m_orchestrator->runningTaskCount() == 0; }, std::chrono::seconds(20));
}

void OrchestratorFixture::startRecording()
{
    m_orchestrator->toggleRecording();
    ASSERT_TRUE(waitUntil([this]() { return m_orchestrator->isRecording(); }));
}

void OrchestratorFixture::recordAndStop(double seconds)
{
    startRecording();
    advance(seconds);
    m_orchestrator->toggleRecording();
    ASSERT_TRUE(waitForTasks());
}

void OrchestratorFixture::recordAndStopUntilCall(int call)
{
    startRecording();
    advance(1.0);
    m_orchestrator->toggleRecording();
    // `call` is a zero-based index: 0 returns once the first transcription call is made.
    ASSERT_TRUE(waitUntil([this, call]() { return speech->calls.size() > call; }));
}

QStringList OrchestratorFixture::soundNames() const
{
    QStringList names;
    for (const FakeSoundPlayer::Played &played : m_sounds->played())
        names.append(played.name);
    return names;
}

QStringList OrchestratorFixture::toastMessages() const
{
    QStringList messages;
    for (const ToastManager::ToastData &toast : m_toasts)
        messages.append(toast.message);
    return messages;
}

std::optional<ToastManager::ToastData> OrchestratorFixture::lastToast() const
{
    if (m_toasts.isEmpty())
        return std::nullopt;
    return m_toasts.last();
}

QStringList OrchestratorFixture::filesLeft() const
{
    // Only plain files are listed; a missing folder gives an empty list.
    return QDir(folder.filePath(QStringLiteral("recordings"))).entryList(QDir::Files);
}

void RealSoundOrchestratorFixture::buildOrchestrator(
    std::shared_ptr<AudioRecordingServiceProtocol> recorder, std::shared_ptr<TranscriptionServiceProtocol> speech)
{
    // A failed assertion here returns from this function only; the header asks for it to be called
    // from SetUp, where gtest then skips the test body.
    ASSERT_TRUE(Platform::service<AudioSystem>().isConnected()) << "no sound server: run under with-test-services";
    ASSERT_TRUE(folder.isValid());
    history = std::make_unique<HistoryService>(folder.filePath(QStringLiteral("history.db")));
    // The indicator watches the fixture's own `state` member, which lives as long as the fixture.
    indicator = std::make_unique<FloatingRecordingWindowManager>(state);
    insertion->current = application(QStringLiteral("Editor"), QStringLiteral("org.example.Editor"));
    RecordingOrchestrator::Dependencies dependencies;
    dependencies.audioService = std::move(recorder);
    // The voice-processing recorder is always the real one, whatever recorder the test passes.
    dependencies.vpioService = std::make_shared<AVAudioRecorderInputRecorder>();
    dependencies.transcriptionService = std::move(speech);
    dependencies.textInsertionService = insertion;
    dependencies.historyService = history.get();
    dependencies.recordingState = &state;
    dependencies.indicator = indicator.get();
    // Built last, after the history and indicator it is given pointers to already exist.
    orchestrator = std::make_unique<RecordingOrchestrator>(dependencies);
}

void RealSoundOrchestratorFixture::TearDown()
{
    if (orchestrator) {
        orchestrator->cancelRecording();
        // Waits for the cancel's tasks to end, so none of them runs after the orchestrator is
        // reset.
        EXPECT_TRUE(waitForQuiet());
        // Gone before the test's own services go out of scope.
        orchestrator.reset();
    }
}

bool RealSoundOrchestratorFixture::waitForQuiet()
{
    return waitUntil([this]() { return orchestrator->runningTaskCount() == 0; }, std::chrono::seconds(20));
}
