#include "file_transcription/AudioTranscoder.h"

#include "audio/AudioFileDecoder.h"
#include "audio/AudioFileError.h"
#include "audio/BackgroundAacEncoder.h"
#include "core/FileLogger.h"
#include "platform/BackgroundCall.h"
#include "platform/JsonCoding.h"
#include "platform/NumberText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <limits>
#include <memory>
#include <optional>

namespace {

constexpr int uploadSampleRate = 16000;
constexpr int uploadBitRate = 32000;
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

AudioTranscoder::Length AudioTranscoder::length(const QString &input, double limitSeconds, const CancelToken &token)
{
    AudioFileDecoder::StatedLength stated;
    try {
        stated = AudioFileDecoder::statedLength(input, token);
    } catch (const Failure &failure) {
        // A picture or subtitles: no sound, and no playing time worth the name.
        if (failure.stage() == Failure::Stage::noAudio)
            return Length { std::numeric_limits<double>::quiet_NaN(), false };
        throw AudioFileError(failure.detail());
    }
    if (stated.trusted || !stated.hasAudio)
        return Length { stated.seconds, stated.trusted };
    // The length that decodes is the one every chunk is cut from, measured
    // frame by frame the way the conversion will read it. A header can claim
    // any length (a damaged or crafted file says 10^12 s); digital silence
    // packs small too, so a claim past what the bytes hold measures, never
    // refuses.
    const QString name = QFileInfo(input).fileName();
    if (stated.claimsMoreThanItHolds)
        FileLogger::shared().log(QStringLiteral("🟡 [FileXcr] ") + name + QStringLiteral(" claims ")
            + NumberText::describe(stated.seconds)
            + QStringLiteral(" s, more than its size holds: measuring its audio"));
    AudioFileDecoder::Measured measured;
    try {
        const auto open = [&]() {
            return std::make_unique<AudioFileDecoder>(input, uploadSampleRate,
                AudioFileDecoder::StreamChoice::firstInIndexOrder, AudioFileDecoder::ChannelChoice::mixAll, token);
        };
        // Past the limit the answer is known: the file is too long, however
        // much longer, and the rest is not read. Where the packets tell what
        // decoding would find, an hour is read in a fraction of a second
        // instead of decoded in seconds; the rest (joined files among them)
        // is decoded from the start.
        const std::optional<AudioFileDecoder::Measured> read = open()->measuredFromPackets(limitSeconds);
        measured = read ? *read : open()->measured(limitSeconds);
    } catch (const Failure &failure) {
        setupFailure(failure);
    }
    if (measured.seconds > limitSeconds) {
        FileLogger::shared().log(QStringLiteral("🔵 [FileXcr] ") + name + QStringLiteral(" holds more than ")
            + NumberText::describe(limitSeconds) + QStringLiteral(" s of audio"));
    } else {
        FileLogger::shared().log(QStringLiteral("🔵 [FileXcr] ") + name + QStringLiteral(" holds ")
            + NumberText::fixed(measured.seconds, 1) + QStringLiteral(" s of audio"));
    }
    return Length { measured.seconds, measured.timesHold };
}

QCoro::Task<AudioTranscoder::Length> AudioTranscoder::loadLength(QString input, double limitSeconds, CancelToken token)
{
    return runInBackground([input = std::move(input), limitSeconds, token = std::move(token)]() {
        return length(input, limitSeconds, token);
    });
}

AudioTranscoder::Result AudioTranscoder::convert(const QString &input, const std::optional<TimeRange> &timeRange,
    const std::optional<Length> &length, const CancelToken &token)
{
    // The whole file's duration is measured on its own open: the rule may
    // read every packet, which decoding must not start after.
    double duration = 0;
    if (timeRange)
        duration = timeRange->durationSeconds;
    else if (length)
        duration = length->seconds;
    else
        duration = AudioTranscoder::length(input, std::numeric_limits<double>::infinity(), token).seconds;
    std::unique_ptr<AudioFileDecoder> decoder;
    try {
        decoder = std::make_unique<AudioFileDecoder>(input, uploadSampleRate,
            AudioFileDecoder::StreamChoice::firstInIndexOrder, AudioFileDecoder::ChannelChoice::mixAll, token);
    } catch (const Failure &failure) {
        setupFailure(failure);
    }
    // Reading on to a stretch late in a long file decodes all before it, for
    // every chunk again; a file whose times hold is cut by seeking instead.
    if (length && length->seekable)
        decoder->seekByTimes();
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
    QString input, std::optional<TimeRange> timeRange, std::optional<Length> length, CancelToken token)
{
    return runInBackground([input = std::move(input), timeRange, length, token = std::move(token)]() {
        return convert(input, timeRange, length, token);
    });
}
