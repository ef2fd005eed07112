// The upload conversion of AudioRecordingService: decode anything FFmpeg
// reads, resample to 16 kHz mono, encode AAC into M4A, streaming throughout.

#include "audio/AacFileWriter.h"
#include "audio/BackgroundAacEncoder.h"
#include "audio/AudioFileDecoder.h"
#include "audio/AudioFileError.h"
#include "audio/AudioRecordingError.h"
#include "audio/AudioRecordingService.h"
#include "audio/PreparedUploads.h"
#include "audio/RecordingFiles.h"
#include "platform/DurableFiles.h"
#include "platform/NumberText.h"
#include "platform/SystemLog.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <optional>

namespace {

constexpr int uploadSampleRate = AudioRecordingService::uploadSampleRate;
constexpr int uploadBitRate = AudioRecordingService::uploadBitRate;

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

void logConverted(const QElapsedTimer &started, const QString &uploadPath)
{
    const QFileInfo upload(uploadPath);
    SystemLog::write(QStringLiteral("✅ [Audio] Converted in %1ms → %2 (%3 KB)")
                         .arg(NumberText::fixed(static_cast<double>(started.nsecsElapsed()) / 1e6, 0),
                             upload.fileName(), NumberText::fixed(static_cast<double>(upload.size()) / 1024.0, 1)));
}

bool isInPlace(const QString &recordingPath, const QString &uploadPath)
{
    return QFileInfo(recordingPath).absoluteFilePath() == QFileInfo(uploadPath).absoluteFilePath();
}

// The converted file takes the upload's name at once, so that it can be read
// and sent. The recording stays until settleUpload() has the upload on the
// disk: after a power cut there is the recording, or a whole upload. An
// ".m4a" recording that the upload replaces is the exception: its data must
// be on the disk before it takes the recording's place. False when that
// cannot be done; nothing but the recording is left then.
bool putInPlace(const QString &partialPath, const QString &uploadPath, const QString &recordingPath)
{
    if (isInPlace(recordingPath, uploadPath) && !DurableFiles::syncFile(partialPath))
        return false;
    return std::rename(QFile::encodeName(partialPath).constData(), QFile::encodeName(uploadPath).constData()) == 0;
}

// The upload encoded while the recording ran, put in place of a conversion;
// false when there is none or it did not come out whole (the recording is
// then converted as usual).
bool usePreparedUpload(const QString &recordingPath, const QElapsedTimer &started)
{
    const std::shared_ptr<BackgroundAacEncoder> prepared = PreparedUploads::take(recordingPath);
    if (!prepared)
        return false;
    const BackgroundAacEncoder::Outcome outcome = prepared->finish().get();
    // A recording that never got its file has nothing to upload, prepared or not.
    if (!outcome.ok || !QFileInfo(recordingPath).isFile()) {
        if (!outcome.ok)
            SystemLog::write(QStringLiteral("🟡 [Audio] Encoding while recording failed (%1) — converting the recording")
                                 .arg(outcome.error));
        prepared->abandon();
        return false;
    }
    SystemLog::write(QStringLiteral("🔵 [Audio] Converting: %1Hz → 16000Hz (%2 frames)")
                         .arg(NumberText::describe(static_cast<double>(prepared->inputRate())))
                         .arg(outcome.inputFrames));
    const QString uploadPath = AudioRecordingService::uploadPathFor(recordingPath);
    if (!putInPlace(prepared->path(), uploadPath, recordingPath)) {
        prepared->abandon();
        return false;
    }
    if (outcome.levels)
        PreparedUploads::rememberLevels(uploadPath, *outcome.levels);
    logConverted(started, uploadPath);
    return true;
}

} // namespace

QString AudioRecordingService::uploadPathFor(const QString &recordingPath)
{
    const QFileInfo recording(recordingPath);
    return recording.absolutePath() + QLatin1Char('/') + recording.completeBaseName() + QStringLiteral(".m4a");
}

QString AudioRecordingService::convertToUploadFormat(const QString &recordingPath)
{
    const QString uploadPath = makeUpload(recordingPath);
    if (!settleUpload(recordingPath)) {
        if (!isInPlace(recordingPath, uploadPath))
            RecordingFiles::removeQuietly(uploadPath);
        throw AudioFileError(QStringLiteral("%1: the converted file could not be put in place").arg(uploadPath));
    }
    return uploadPath;
}

bool AudioRecordingService::settleUpload(const QString &recordingPath)
{
    const QString uploadPath = uploadPathFor(recordingPath);
    if (isInPlace(recordingPath, uploadPath)) {
        // Its data is on the disk already; the name replaced one that was there.
        DurableFiles::syncFolderOf(uploadPath);
        return true;
    }
    // The data before the name, and both before the recording goes.
    if (!DurableFiles::syncFile(uploadPath) || !DurableFiles::syncFolderOf(uploadPath))
        return false;
    RecordingFiles::removeQuietly(recordingPath);
    return true;
}

QString AudioRecordingService::makeUpload(const QString &recordingPath)
{
    QElapsedTimer started;
    started.start();
    if (usePreparedUpload(recordingPath, started))
        return AudioRecordingService::uploadPathFor(recordingPath);
    if (!RecordingFiles::hasRecordingHeader(recordingPath))
        throw AudioFileError(QStringLiteral("%1: its WAV header cannot be read").arg(recordingPath));
    std::optional<AudioFileDecoder> decoder;
    try {
        decoder.emplace(recordingPath, uploadSampleRate);
    } catch (const AudioFileDecoder::Failure &failure) {
        uploadFailure(failure, recordingPath);
    }
    SystemLog::write(QStringLiteral("🔵 [Audio] Converting: %1Hz → 16000Hz (%2 frames)")
                         .arg(NumberText::describe(static_cast<double>(decoder->sampleRate())))
                         .arg(decoder->lengthInFrames()));

    const QString uploadPath = AudioRecordingService::uploadPathFor(recordingPath);
    // Written under a temporary name and renamed at the end, so a failure
    // never touches a file of the upload's name (the recording itself, for
    // an ".m4a" recording).
    const QString partialPath = PreparedUploads::partialPathFor(recordingPath);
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
    if (!putInPlace(partialPath, uploadPath, recordingPath)) {
        RecordingFiles::removeQuietly(partialPath);
        throw AudioFileError(QStringLiteral("%1: the converted file could not be put in place").arg(uploadPath));
    }

    logConverted(started, uploadPath);
    return uploadPath;
}
