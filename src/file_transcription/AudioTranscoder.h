#pragma once

#include "platform/CancelToken.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <limits>
#include <optional>
#include <stdexcept>

// Turns a local audio or video file, or one stretch of it, into a new file in
// the relay's file upload format: AAC in M4A, 16000 Hz, one channel, 32000
// bit/s, named "xcr_<UUID>.m4a" in the temporary folder. Keeps no state
// between calls; two calls at once use different files.
class AudioTranscoder final
{
public:
    struct Result
    {
        // Local path of the converted file; the caller owns it and deletes it.
        QString url;
        // The length asked for: the range's when one was given (also past the
        // end of the file), otherwise the whole file's (durationSeconds()).
        double durationSeconds = 0;
    };

    // A stretch of the file's own timeline, in seconds from its beginning.
    struct TimeRange
    {
        double startSeconds = 0;
        double durationSeconds = 0;
    };

    // The transcoder's own failures. what() is the text for the user (UTF-8).
    class TranscodeError : public std::runtime_error
    {
    public:
        enum class Kind { readFailed, writeFailed, noAudioTrack, readerSetupFailed, writerSetupFailed };

        static TranscodeError readFailed(const QString &detail);
        static TranscodeError writeFailed(const QString &detail);
        static TranscodeError noAudioTrack();
        static TranscodeError readerSetupFailed();
        static TranscodeError writerSetupFailed();

        Kind kind() const { return m_kind; }
        QString detail() const { return m_detail; }
        QString errorDescription() const;
        QString localizedDescription() const { return errorDescription(); }

    private:
        TranscodeError(Kind kind, QString detail);
        static std::string describe(Kind kind, const QString &detail);

        Kind m_kind;
        QString m_detail;
    };

    // Converts on the worker pool; the awaiting coroutine resumes on its own
    // thread. Without a range the whole file is converted; its length is
    // `wholeFileSeconds` when the caller has it already (durationSeconds()),
    // and is worked out otherwise. A stretch of a file whose times cannot be
    // trusted is reached by reading on from the start, not by a seek.
    // Throws TranscodeError; a file that cannot be opened or read as media at
    // all throws AudioFileError (src/audio/AudioFileError.h) with FFmpeg's
    // text, a playlist among them; CancellationError once `token` is
    // cancelled: the conversion stops at its next packet and leaves no file.
    static QCoro::Task<Result> transcode(QString input, std::optional<TimeRange> timeRange = std::nullopt,
        std::optional<double> wholeFileSeconds = std::nullopt, CancelToken token = {});

    // The same conversion, blocking the calling thread (any thread).
    static Result convert(const QString &input, const std::optional<TimeRange> &timeRange = std::nullopt,
        std::optional<double> wholeFileSeconds = std::nullopt, const CancelToken &token = {});

    // A file's playing time in seconds, by the rule every conversion uses:
    // the container's duration where decoding ends there (MP4, WAV, AIFF,
    // an MP3 whose header matches it), else the length that decodes,
    // measured frame by frame up to `limitSeconds`: a file that holds more
    // answers a length above the limit without being measured further. NaN
    // when the file names no duration at all or holds no sound (a still
    // picture). Throws AudioFileError when the file cannot be opened as media
    // (a playlist among them), TranscodeError when its audio must be measured
    // and cannot be read, CancellationError once `token` is cancelled (the
    // measurement stops at its next packet). Blocking; any thread.
    static double durationSeconds(const QString &input, double limitSeconds = std::numeric_limits<double>::infinity(),
        const CancelToken &token = {});
    // The same on the worker pool, awaited.
    static QCoro::Task<double> loadDuration(
        QString input, double limitSeconds = std::numeric_limits<double>::infinity(), CancelToken token = {});

    AudioTranscoder() = delete;
};
