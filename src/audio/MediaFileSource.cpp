#include "audio/MediaFileSource.h"

#include "audio/AacFileWriter.h"
#include "platform/CancellationError.h"

#include <QFile>
#include <QFileInfo>

extern "C" {
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
#include <libavutil/avstring.h>
#include <libavutil/dict.h>
#include <libavutil/mem.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

namespace {

constexpr int readBlockBytes = 64 * 1024;

// Demuxers of files that hold their own sound: the containers and raw streams
// of everything the file chooser offers, and their close kin. None of them
// opens anything but the file it is given.
constexpr const char *audioAndVideoDemuxers = "aac,ac3,aiff,amr,amrnb,amrwb,ape,asf,au,avi,caf,dv,eac3,flac,flv,"
                                              "loas,matroska,mov,mp3,mpeg,mpegts,mxf,ogg,tta,w64,wav,wv";

// Demuxers that play what a file names rather than what it holds.
constexpr const char *listDemuxers = "concat,dash,hls,image2,imf,sdp";

bool named(const AVInputFormat *format, const char *list)
{
    return av_match_list(format->name, list, ',') > 0;
}

QString systemError(int number)
{
    return QString::fromLocal8Bit(std::strerror(number));
}

// Every further file or address a demuxer would open (a playlist's segments,
// a movie's external references) is refused: the chosen file is read alone.
int refuseOtherInput(AVFormatContext *, AVIOContext **, const char *, int, AVDictionary **)
{
    return AVERROR(EPERM);
}

} // namespace

MediaFileSource::OpenError::OpenError(Kind kind, const QString &detail)
    : std::runtime_error(detail.toStdString())
    , m_kind(kind)
    , m_detail(detail)
{
}

MediaFileSource::MediaFileSource(const QString &path, const CancelToken &token)
    : m_token(token)
{
    // A constructor that throws gets no destructor call.
    try {
        open(path);
    } catch (...) {
        release();
        throw;
    }
}

MediaFileSource::~MediaFileSource()
{
    release();
}

void MediaFileSource::fail(OpenError::Kind kind, const QString &detail) const
{
    // What broke off because of a cancel is the cancel, not a fault of the file.
    if (m_token.isCancelled())
        throw CancellationError();
    throw OpenError(kind, detail);
}

void MediaFileSource::open(const QString &path)
{
    if (m_token.isCancelled())
        throw CancellationError();
    av_log_set_level(AV_LOG_ERROR);
    const QByteArray name = QFile::encodeName(QFileInfo(path).absoluteFilePath());
    // Without waiting: a pipe nobody writes to (or a device) would otherwise
    // hold the open for good. Whatever it is, only a regular file goes on.
    m_descriptor = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (m_descriptor < 0)
        fail(OpenError::Kind::unreadable, systemError(errno));
    struct stat status = {};
    if (::fstat(m_descriptor, &status) != 0)
        fail(OpenError::Kind::unreadable, systemError(errno));
    if (!S_ISREG(status.st_mode))
        fail(OpenError::Kind::unreadable, QStringLiteral("not a regular file"));
    m_size = status.st_size;

    auto *buffer = static_cast<unsigned char *>(av_malloc(readBlockBytes));
    if (!buffer)
        throw std::bad_alloc();
    m_io = avio_alloc_context(buffer, readBlockBytes, 0, this, &MediaFileSource::read, nullptr, &MediaFileSource::seek);
    if (!m_io) {
        av_free(buffer);
        throw std::bad_alloc();
    }
    m_format = avformat_alloc_context();
    if (!m_format)
        throw std::bad_alloc();
    m_format->pb = m_io;
    m_format->flags |= AVFMT_FLAG_CUSTOM_IO;
    m_format->io_open = &refuseOtherInput;
    m_format->interrupt_callback = AVIOInterruptCB { &MediaFileSource::interrupted, this };

    // The name only lends its extension to the guess; the bytes come from the descriptor.
    const AVInputFormat *format = nullptr;
    if (const int probed = av_probe_input_buffer2(m_io, &format, name.constData(), nullptr, 0, 0); probed < 0)
        fail(OpenError::Kind::unreadable, AacFileWriter::describe(probed));
    if (named(format, listDemuxers) || (format->flags & AVFMT_NOFILE))
        fail(OpenError::Kind::playlist, playlistText);
    if (!named(format, audioAndVideoDemuxers))
        fail(OpenError::Kind::notAudioOrVideo, QStringLiteral("not an audio or video file"));

    AVDictionary *options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    // A movie may refer to its media in other files; it is read as it stands.
    av_dict_set(&options, "enable_drefs", "0", 0);
    // On failure the context is freed and set to null; the reader stays ours.
    const int opened = avformat_open_input(&m_format, name.constData(), format, &options);
    av_dict_free(&options);
    if (opened < 0)
        fail(OpenError::Kind::unreadable, AacFileWriter::describe(opened));
    if (const int found = avformat_find_stream_info(m_format, nullptr); found < 0)
        fail(OpenError::Kind::unreadable, AacFileWriter::describe(found));
    if (m_token.isCancelled())
        throw CancellationError();
}

void MediaFileSource::release()
{
    avformat_close_input(&m_format);
    if (m_io) {
        av_freep(&m_io->buffer);
        avio_context_free(&m_io);
    }
    if (m_descriptor >= 0)
        ::close(m_descriptor);
    m_descriptor = -1;
}

int MediaFileSource::read(void *opaque, unsigned char *buffer, int size)
{
    const auto *self = static_cast<const MediaFileSource *>(opaque);
    if (self->m_token.isCancelled())
        return AVERROR_EXIT;
    for (;;) {
        const ssize_t got = ::read(self->m_descriptor, buffer, static_cast<size_t>(size));
        if (got > 0)
            return static_cast<int>(got);
        if (got == 0)
            return AVERROR_EOF;
        if (errno != EINTR)
            return AVERROR(errno);
    }
}

int64_t MediaFileSource::seek(void *opaque, int64_t offset, int whence)
{
    const auto *self = static_cast<const MediaFileSource *>(opaque);
    if (whence & AVSEEK_SIZE) {
        struct stat status = {};
        return ::fstat(self->m_descriptor, &status) == 0 ? static_cast<int64_t>(status.st_size) : AVERROR(errno);
    }
    const off_t at = ::lseek(self->m_descriptor, offset, whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : static_cast<int64_t>(at);
}

int MediaFileSource::interrupted(void *opaque)
{
    return static_cast<const MediaFileSource *>(opaque)->m_token.isCancelled() ? 1 : 0;
}
