#include "file_transcription/AudioTranscoder.h"

#include "audio/BackgroundAacEncoder.h"
#include "audio/AudioFileDecoder.h"
#include "audio/AudioFileError.h"
#include "platform/BackgroundCall.h"
#include "platform/JsonCoding.h"
#include "platform/CancellationError.h"
#include "platform/NumberText.h"
#include "core/FileLogger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <memory>

namespace {

constexpr int uploadSampleRate = 16000;
constexpr int uploadBitRate = 32000;
// Bits per second below any speech codec a file is likely to carry; a length
// that would need fewer is not taken from the header alone.
constexpr double smallestBitRate = 1000;
// Decoded audio waiting for the encoder: a few seconds keep both threads busy
// without holding a long file in memory.
constexpr qsizetype maxQueuedFrames = 4 * uploadSampleRate;

using Failure = AudioFileDecoder::Failure;

// Opening and setting up the decoder, in the transcoder's words.
[[noreturn]] void setupFailure(const Failure &failure)
{
    switch (failure.stage()) {
    case Failure::Stage::open:
        throw AudioFileError(failure.detail());
    case Failure::Stage::noAudio:
        throw AudioTranscoder::TranscodeError::noAudioTrack();
    case Failure::Stage::read:
    case Failure::Stage::resample:
        throw AudioTranscoder::TranscodeError::readFailed(failure.detail());
    case Failure::Stage::noDecoder:
    case Failure::Stage::decoderSetup:
        break;
    }
    throw AudioTranscoder::TranscodeError::readerSetupFailed();
}

// Empty when there is no temporary folder: Qt answers "" for a TMPDIR that
// does not exist, which must not put the file at the root.
QString newOutputPath()
{
    const QString folder = QDir::tempPath();
    if (folder.isEmpty())
        return {};
    return folder + QStringLiteral("/xcr_") + Json::uuidString(QUuid::createUuid()) + QStringLiteral(".m4a");
}

// Removes a partly written file on every way out but success: the caller
// never learns its name, so nobody else could.
class PartialFile final
{
public:
    explicit PartialFile(QString path)
        : m_path(std::move(path))
    {
    }
    ~PartialFile()
    {
        if (!m_kept)
            QFile::remove(m_path);
    }
    PartialFile(const PartialFile &) = delete;
    PartialFile &operator=(const PartialFile &) = delete;

    void keep() { m_kept = true; }

private:
    QString m_path;
    bool m_kept = false;
};

} // namespace

AudioTranscoder::TranscodeError::TranscodeError(Kind kind, QString detail)
    : std::runtime_error(describe(kind, detail))
    , m_kind(kind)
    , m_detail(std::move(detail))
{
}

std::string AudioTranscoder::TranscodeError::describe(Kind kind, const QString &detail)
{
    switch (kind) {
    case Kind::readFailed:
        return (QStringLiteral("Couldn't read the audio: ") + detail).toStdString();
    case Kind::writeFailed:
        return (QStringLiteral("Couldn't convert the audio: ") + detail).toStdString();
    case Kind::noAudioTrack:
        return "That file doesn't contain any audio to transcribe.";
    case Kind::readerSetupFailed:
    case Kind::writerSetupFailed:
        break;
    }
    return "Couldn't prepare the file for transcription.";
}

AudioTranscoder::TranscodeError AudioTranscoder::TranscodeError::readFailed(const QString &detail)
{
    return TranscodeError(Kind::readFailed, detail);
}

AudioTranscoder::TranscodeError AudioTranscoder::TranscodeError::writeFailed(const QString &detail)
{
    return TranscodeError(Kind::writeFailed, detail);
}

AudioTranscoder::TranscodeError AudioTranscoder::TranscodeError::noAudioTrack()
{
    return TranscodeError(Kind::noAudioTrack, {});
}

AudioTranscoder::TranscodeError AudioTranscoder::TranscodeError::readerSetupFailed()
{
    return TranscodeError(Kind::readerSetupFailed, {});
}

AudioTranscoder::TranscodeError AudioTranscoder::TranscodeError::writerSetupFailed()
{
    return TranscodeError(Kind::writerSetupFailed, {});
}

QString AudioTranscoder::TranscodeError::errorDescription() const
{
    return QString::fromUtf8(what());
}

double AudioTranscoder::durationSeconds(const QString &input, double limitSeconds, const CancelToken &token)
{
    if (token.isCancelled())
        throw CancellationError();
    double claimed = 0;
    try {
        claimed = AudioFileDecoder::durationSeconds(input);
    } catch (const Failure &failure) {
        throw AudioFileError(failure.detail());
    }
    // A header can claim any length (a damaged or crafted file says 10^12 s);
    // more than the file's bytes can hold even at the smallest bit rate, and
    // its audio is measured instead, frame by frame, the way the conversion
    // will read it. Digital silence packs that small too, so this measures,
    // never refuses.
    const double holdable = static_cast<double>(QFileInfo(input).size()) * 8.0 / smallestBitRate;
    if (!(claimed > holdable))
        return claimed;
    const QString name = QFileInfo(input).fileName();
    FileLogger::shared().log(QStringLiteral("🟡 [FileXcr] ") + name + QStringLiteral(" claims ")
        + NumberText::describe(claimed) + QStringLiteral(" s, more than its size holds: measuring its audio"));
    // Past the limit the answer is known: the file is too long, however
    // much longer, and the rest is not decoded.
    const double limit = std::min(claimed, limitSeconds);
    double measured = 0;
    try {
        AudioFileDecoder decoder(input, uploadSampleRate, AudioFileDecoder::StreamChoice::firstInIndexOrder);
        measured = decoder.measuredSeconds(limit, token);
    } catch (const Failure &failure) {
        setupFailure(failure);
    }
    if (measured > limit && limit < claimed) {
        FileLogger::shared().log(QStringLiteral("🔵 [FileXcr] ") + name + QStringLiteral(" holds more than ")
            + NumberText::describe(limit) + QStringLiteral(" s of audio"));
        return measured;
    }
    measured = std::min(measured, claimed);
    FileLogger::shared().log(QStringLiteral("🔵 [FileXcr] ") + name + QStringLiteral(" holds ")
        + NumberText::fixed(measured, 1) + QStringLiteral(" s of audio"));
    return measured;
}

QCoro::Task<double> AudioTranscoder::loadDuration(QString input, double limitSeconds, CancelToken token)
{
    return runInBackground([input = std::move(input), limitSeconds, token = std::move(token)]() {
        return durationSeconds(input, limitSeconds, token);
    });
}

AudioTranscoder::Result AudioTranscoder::convert(
    const QString &input, const std::optional<TimeRange> &timeRange, std::optional<double> wholeFileSeconds)
{
    // The whole file's duration is measured on its own open: the rule may
    // read every packet, which decoding must not start after.
    double duration = 0;
    if (timeRange)
        duration = timeRange->durationSeconds;
    else if (wholeFileSeconds)
        duration = *wholeFileSeconds;
    else
        duration = durationSeconds(input);
    std::unique_ptr<AudioFileDecoder> decoder;
    try {
        decoder = std::make_unique<AudioFileDecoder>(
            input, uploadSampleRate, AudioFileDecoder::StreamChoice::firstInIndexOrder);
    } catch (const Failure &failure) {
        setupFailure(failure);
    }
    if (timeRange)
        decoder->restrictTo(timeRange->startSeconds, timeRange->durationSeconds);

    const QString output = newOutputPath();
    if (output.isEmpty())
        throw TranscodeError::writerSetupFailed();
    QFile::remove(output);
    PartialFile partial(output);
    // Decoding runs here and encoding on the encoder's own thread, so a
    // conversion takes about as long as the slower of the two, not their sum.
    BackgroundAacEncoder encoder;
    QString error;
    if (!encoder.open(output, uploadSampleRate, uploadSampleRate, uploadBitRate, &error))
        throw TranscodeError::writerSetupFailed();
    try {
        // The encoder's own timeline starts at zero for every chunk, so a
        // later chunk does not claim the time before its range.
        decoder->run([&encoder](const float *samples, int frames) {
            if (!encoder.pushWaiting(samples, frames, maxQueuedFrames)) {
                const QString why = encoder.finish().get().error;
                throw TranscodeError::writeFailed(why.isEmpty() ? QStringLiteral("append failed") : why);
            }
        });
    } catch (const Failure &failure) {
        throw TranscodeError::readFailed(failure.detail());
    }
    const BackgroundAacEncoder::Outcome outcome = encoder.finish().get();
    if (!outcome.ok)
        throw TranscodeError::writeFailed(
            outcome.error.isEmpty() ? QStringLiteral("finishWriting failed") : outcome.error);
    partial.keep();

    const QFileInfo written(output);
    FileLogger::shared().log(QStringLiteral("🎙️ [FileXcr] Transcoded ") + QFileInfo(input).fileName()
        + QStringLiteral(" → ") + written.fileName() + QStringLiteral(" (") + NumberText::fixed(duration, 0)
        + QStringLiteral("s, ") + QString::number(written.exists() ? written.size() : 0) + QStringLiteral(" bytes)"));
    return Result { output, duration };
}

QCoro::Task<AudioTranscoder::Result> AudioTranscoder::transcode(
    QString input, std::optional<TimeRange> timeRange, std::optional<double> wholeFileSeconds)
{
    return runInBackground([input = std::move(input), timeRange, wholeFileSeconds]() {
        return convert(input, timeRange, wholeFileSeconds);
    });
}
