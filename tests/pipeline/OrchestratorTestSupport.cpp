#include "pipeline/OrchestratorTestSupport.h"

#include "audio/AudioRecordingError.h"
#include "audio/WavFileWriter.h"
#include "pipeline/TextInsertionService.h"
#include "platform/CancellationError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <qcoro/qcorosignal.h>

#include <cmath>
#include <numbers>
#include <vector>

std::vector<float> toneSamples(qsizetype frames, double amplitude)
{
    constexpr double rate = 16000;
    std::vector<float> samples(static_cast<size_t>(frames));
    for (qsizetype index = 0; index < frames; ++index)
        samples[static_cast<size_t>(index)]
            = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * 440.0 * static_cast<double>(index) / rate));
    return samples;
}

bool writeToneRecording(const QString &path, double seconds, double amplitude)
{
    const auto frames = static_cast<qsizetype>(seconds * 16000);
    const std::vector<float> samples = toneSamples(frames, amplitude);
    WavFileWriter writer;
    if (!writer.open(path, 16000, 1) || !writer.write(samples.data(), frames))
        return false;
    writer.close();
    return true;
}

ScriptedRecorder::ScriptedRecorder(QString prefix, QString folder)
    : m_prefix(std::move(prefix))
    , m_folder(std::move(folder))
{
    QDir().mkpath(m_folder);
}

QCoro::Task<QString> ScriptedRecorder::startRecording()
{
    ++starts;
    if (holdStarts)
        co_await qCoro(this, &ScriptedRecorder::startsReleased);
    if (failStarts)
        throw AudioRecordingError(AudioRecordingError::Code::failedToStart);
    if (m_isRecording)
        throw AudioRecordingError(AudioRecordingError::Code::alreadyRecording);
    const QString path = QDir(m_folder).filePath(QStringLiteral("%1_%2.wav").arg(m_prefix).arg(starts));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.close();
    m_file = path;
    createdFiles.append(path);
    m_isRecording = true;
    co_return path;
}

void ScriptedRecorder::releaseStarts()
{
    holdStarts = false;
    Q_EMIT startsReleased();
}

std::optional<QString> ScriptedRecorder::stopRecording()
{
    ++stops;
    if (!m_isRecording || stopReturnsNothing)
        return std::nullopt;
    m_isRecording = false;
    // From here on the file is the caller's; a later cancel does not touch it.
    const QString path = *m_file;
    m_file.reset();
    if (leaveNoFile) {
        QFile::remove(path);
        return path;
    }
    if (writeGarbage) {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write("this is not audio at all");
        return path;
    }
    writeToneRecording(path, secondsOfAudio, amplitude);
    return path;
}

void ScriptedRecorder::cancelRecording()
{
    ++cancels;
    if (m_file)
        QFile::remove(*m_file);
    m_isRecording = false;
    m_file.reset();
}

float ScriptedRecorder::getCurrentLevel() const
{
    const int index = std::min(levelReads, static_cast<int>(levels.size()) - 1);
    ++levelReads;
    return levels.at(index);
}

QCoro::Task<QString> FakeTranscriptionService::transcribe(QString audioFilePath, CancelToken token, SendGate gate)
{
    // As the real service: a gate closed while nothing is out ends the call through its token.
    gate.stops(token);
    std::exception_ptr failure;
    {
        SendGate::Passage request = gate.enter();
        const int call = static_cast<int>(calls.size());
        calls.append(audioFilePath);
        fileExistedAtCall.append(QFileInfo::exists(audioFilePath));
        // As the real service, which aborts its request: a cancel ends a held call.
        const CancelToken::Subscription wake = token.onCancel([this]() { Q_EMIT released(); });
        while (hold && !m_released.contains(call) && !token.isCancelled())
            co_await qCoro(this, &FakeTranscriptionService::released);
        if (token.isCancelled()) {
            cancelledCalls.append(call);
            throw CancellationError();
        }
        ++finished;
        failure = errors.value(call) ? errors.value(call) : error;
        if (!failure) {
            // Only a text counts as an answer: a scripted failure stands for a request
            // that brought nothing back, which the real service never marks answered.
            request.answered();
            // A copy: QCoro moves from whatever lvalue is co_returned.
            co_return QString(text);
        }
    }
    // The request came back with nothing: once it is over, a gate closed
    // meanwhile ends the call as cancelled, as the real service's does.
    if (token.isCancelled())
        throw CancellationError();
    std::rethrow_exception(failure);
}

void FakeTranscriptionService::release(int call, std::exception_ptr failure)
{
    if (failure)
        errors.insert(call, failure);
    m_released.insert(call);
    Q_EMIT released();
}

QCoro::Task<void> FakeTextInsertionService::insertText(QString text)
{
    ++insertionsStarted;
    if (holdInsertions)
        co_await qCoro(holdInsertions, &TestGate::opened);
    if (insertFails)
        throw TextInsertionError(TextInsertionError::Kind::missingPermissions);
    inserted.append(text);
    co_return;
}

QCoro::Task<void> FakeTextInsertionService::insertFromFallbackClipboard()
{
    if (!fallback)
        throw TextInsertionError(TextInsertionError::Kind::insertionFailed);
    inserted.append(*fallback);
    co_return;
}

RunningApplication application(const QString &name, const QString &bundleIdentifier)
{
    RunningApplication app;
    app.localizedName = name;
    app.bundleIdentifier = bundleIdentifier;
    app.processIdentifier = 4242;
    return app;
}
