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
        // end of the file), otherwise the whole file's (length()).
        double durationSeconds = 0;
    };

    // A file's playing time, and how a stretch of it is reached.
    struct Length
    {
        double seconds = 0;
        // Its times place every sample where decoding puts it (the container
        // bounds what decodes, or measuring found so): a stretch is found by a
        // seek. Otherwise it is reached by reading on from the start, which
        // takes as long as decoding everything before it.
        bool seekable = false;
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
    // thread. `length` is the file's as length() gave it, when the caller has
    // it already: without a range the whole file is converted and reported
    // that long (worked out when not given); with one, its stretch is found
    // by a seek where `length` says the file is seekable. A stretch of a file
    // whose times cannot be trusted, or are not known to hold, is reached by
    // reading on from the start.
    // Throws TranscodeError; a file that cannot be opened or read as media at
    // all throws AudioFileError (src/audio/AudioFileError.h) with FFmpeg's
    // text, a playlist among them; CancellationError once `token` is
    // cancelled: the conversion stops at its next packet and leaves no file.
    static QCoro::Task<Result> transcode(QString input, std::optional<TimeRange> timeRange = std::nullopt,
        std::optional<Length> length = std::nullopt, CancelToken token = {});

    // The same conversion, blocking the calling thread (any thread).
    static Result convert(const QString &input, const std::optional<TimeRange> &timeRange = std::nullopt,
        const std::optional<Length> &length = std::nullopt, const CancelToken &token = {});

    // A file's playing time in seconds, by the rule every conversion uses:
    // the container's duration where decoding ends there (MP4, WAV, AIFF,
    // an MP3 whose header matches it), else the length that decodes,
    // measured frame by frame up to `limitSeconds` (from the packets alone
    // where they tell it, as FLAC and MP3 do): a file that holds more
    // answers a length above the limit without being measured further. NaN
    // when the file names no duration at all or holds no sound (a still
    // picture). The measuring also finds whether the file's times hold, and
    // so whether a stretch of it is found by a seek (Length::seekable).
    // Throws AudioFileError when the file cannot be opened as media (a
    // playlist among them), TranscodeError when its audio must be measured
    // and cannot be read, CancellationError once `token` is cancelled (the
    // measurement stops at its next packet). Blocking; any thread.
    static Length length(const QString &input, double limitSeconds = std::numeric_limits<double>::infinity(),
        const CancelToken &token = {});
    // The same on the worker pool, awaited.
    static QCoro::Task<Length> loadLength(
        QString input, double limitSeconds = std::numeric_limits<double>::infinity(), CancelToken token = {});

    AudioTranscoder() = delete;
};
