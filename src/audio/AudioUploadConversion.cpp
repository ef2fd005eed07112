// The upload conversion of AudioRecordingService: decode anything FFmpeg
// reads, resample to 16 kHz mono, encode AAC into M4A, streaming throughout.

#include "audio/AacFileWriter.h"
#include "audio/AudioFileDecoder.h"
#include "audio/AudioFileError.h"
#include "audio/AudioRecordingError.h"
#include "audio/AudioRecordingService.h"
#include "audio/RecordingFiles.h"
#include "platform/NumberText.h"
#include "platform/SystemLog.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cstdio>
#include <optional>

namespace {

constexpr int uploadSampleRate = 16000;
constexpr int uploadBitRate = 32000;

[[noreturn]] void conversionFailed()
{
    throw AudioRecordingError(AudioRecordingError::Code::conversionFailed);
}

// The recording service's words for why decoding stopped.
[[noreturn]] void uploadFailure(const AudioFileDecoder::Failure &failure, const QString &path)
{
    using Stage = AudioFileDecoder::Failure::Stage;
    switch (failure.stage()) {
    case Stage::open:
        throw AudioFileError(QStringLiteral("%1: %2").arg(path, failure.detail()));
    case Stage::noAudio:
    case Stage::noDecoder:
        throw AudioFileError(QStringLiteral("%1: no audio in the file").arg(path));
    case Stage::read:
        throw AudioFileError(failure.detail());
    case Stage::resample:
        SystemLog::write(QStringLiteral("🔴 [Audio] Conversion error: %1").arg(failure.detail()));
        conversionFailed();
    case Stage::decoderSetup:
        break;
    }
    conversionFailed();
}

} // namespace

QString AudioRecordingService::convertToUploadFormat(const QString &recordingPath)
{
    QElapsedTimer started;
    started.start();
    std::optional<AudioFileDecoder> decoder;
    try {
        decoder.emplace(recordingPath, uploadSampleRate);
    } catch (const AudioFileDecoder::Failure &failure) {
        uploadFailure(failure, recordingPath);
    }
    SystemLog::write(QStringLiteral("🔵 [Audio] Converting: %1Hz → 16000Hz (%2 frames)")
                         .arg(NumberText::describe(static_cast<double>(decoder->sampleRate())))
                         .arg(decoder->lengthInFrames()));

    const QFileInfo recording(recordingPath);
    const QString uploadPath
        = recording.absolutePath() + QLatin1Char('/') + recording.completeBaseName() + QStringLiteral(".m4a");
    // Written under a temporary name and renamed at the end, so a failure
    // never touches a file of the upload's name (the recording itself, for
    // an ".m4a" recording).
    const QString partialPath = recording.absolutePath() + QStringLiteral("/.") + recording.fileName()
        + QStringLiteral(".") + QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".partial");
    AacFileWriter writer;
    QString error;
    bool codecProblem = false;
    if (!writer.open(partialPath, uploadSampleRate, uploadBitRate, &error, &codecProblem)) {
        RecordingFiles::removeQuietly(partialPath);
        if (codecProblem)
            conversionFailed();
        throw AudioFileError(QStringLiteral("%1: %2").arg(uploadPath, error));
    }
    try {
        bool written = true;
        try {
            decoder->run([&](const float *samples, int frames) { written = writer.write(samples, frames) && written; });
        } catch (const AudioFileDecoder::Failure &failure) {
            uploadFailure(failure, recordingPath);
        }
        if (!written || !writer.finish(&error))
            throw AudioFileError(QStringLiteral("%1: %2").arg(uploadPath, error.isEmpty() ? "write failed" : error));
    } catch (...) {
        RecordingFiles::removeQuietly(partialPath);
        throw;
    }
    if (std::rename(QFile::encodeName(partialPath).constData(), QFile::encodeName(uploadPath).constData()) != 0) {
        RecordingFiles::removeQuietly(partialPath);
        throw AudioFileError(QStringLiteral("%1: the converted file could not be put in place").arg(uploadPath));
    }
    if (QFileInfo(recordingPath).absoluteFilePath() != QFileInfo(uploadPath).absoluteFilePath())
        RecordingFiles::removeQuietly(recordingPath);

    const QFileInfo upload(uploadPath);
    SystemLog::write(QStringLiteral("✅ [Audio] Converted in %1ms → %2 (%3 KB)")
                         .arg(NumberText::fixed(static_cast<double>(started.nsecsElapsed()) / 1e6, 0),
                             upload.fileName(), NumberText::fixed(static_cast<double>(upload.size()) / 1024.0, 1)));
    return uploadPath;
}
