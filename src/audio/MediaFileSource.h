#pragma once

#include "platform/CancelToken.h"

#include <QString>

#include <stdexcept>

struct AVFormatContext;
struct AVIOContext;

// One local media file opened for FFmpeg as itself and nothing else. The file
// is opened here, and only a regular file is taken, so the open cannot hang on
// a pipe or a device; FFmpeg reads it through that descriptor and is refused
// every other file or address a demuxer asks for. Only demuxers of audio and
// video files are used: a playlist or a list of other files (HLS, DASH,
// ffconcat) is never followed. Every read, and every wait inside FFmpeg, ends
// once `token` is cancelled. Not thread-safe: one owner at a time.
class MediaFileSource final
{
public:
    // Why a file was not opened. `detail` is the system's or FFmpeg's own
    // explanation, or for a playlist a sentence for the user.
    class OpenError : public std::runtime_error
    {
    public:
        enum class Kind {
            unreadable,      // missing, no regular file, or no media FFmpeg knows
            notAudioOrVideo, // a picture, subtitles: a format that holds no sound
            playlist,        // names other files or addresses to be played
        };
        OpenError(Kind kind, const QString &detail);
        Kind kind() const { return m_kind; }
        QString detail() const { return m_detail; }

    private:
        Kind m_kind;
        QString m_detail;
    };

    static inline const QString playlistText
        = QStringLiteral("That file is a playlist that names other media, not an audio or video file itself.");

    // Opens the file, recognises its format and reads its stream facts.
    // Throws OpenError, or CancellationError once `token` is cancelled.
    MediaFileSource(const QString &path, const CancelToken &token);
    ~MediaFileSource();
    MediaFileSource(const MediaFileSource &) = delete;
    MediaFileSource &operator=(const MediaFileSource &) = delete;

    // The demuxer over the file; owned here, valid while this lives.
    AVFormatContext *format() const { return m_format; }
    // The file's size in bytes when it was opened.
    qint64 size() const { return m_size; }

private:
    void open(const QString &path);
    void release();
    [[noreturn]] void fail(OpenError::Kind kind, const QString &detail) const;

    static int read(void *opaque, unsigned char *buffer, int size);
    static int64_t seek(void *opaque, int64_t offset, int whence);
    static int interrupted(void *opaque);

    CancelToken m_token;
    int m_descriptor = -1;
    qint64 m_size = 0;
    AVIOContext *m_io = nullptr;
    AVFormatContext *m_format = nullptr;
};
