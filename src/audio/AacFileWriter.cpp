/*
 * Streams mono float samples through FFmpeg's AAC encoder into an M4A container whose FFmpeg
 * objects live in a heap-allocated State. open() builds the muxer, encoder, stream, frame and
 * packet in that order, creates the file with private permissions and writes the header. write()
 * appends to a buffer that encodeBuffered() cuts into encoder-sized frames; encode() sends each
 * frame and drain() hands every finished packet to the muxer and, when measuring, to the level
 * meter. finish() encodes the short remainder, flushes the encoder, writes the trailer and
 * releases everything; release() also undoes a partial open() and runs from the destructor.
 */
#include "audio/AacFileWriter.h"

#include "platform/PrivateFiles.h"

#include <QFile>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
}

#include <algorithm>
#include <cstring>
#include <vector>

// Owned through m_state and torn down by release(). buffered holds samples not yet forming a whole
// encoder frame, and nextPts counts the samples sent so far, which with a time base of one over
// the sample rate is each frame's timestamp.
struct AacFileWriter::State
{
    AVFormatContext *format = nullptr;
    AVCodecContext *codec = nullptr;
    AVStream *stream = nullptr;
    AVFrame *frame = nullptr;
    AVPacket *packet = nullptr;
    std::vector<float> buffered;
    int64_t nextPts = 0;
    bool headerWritten = false;
    std::unique_ptr<DecodedLevelMeter> meter;
};

AacFileWriter::AacFileWriter() = default;

AacFileWriter::~AacFileWriter()
{
    release();
}

QString AacFileWriter::describe(int ffmpegError)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(ffmpegError, text, sizeof text);
    return QString::fromUtf8(text);
}

bool AacFileWriter::open(const QString &path, int sampleRate, int bitRate, QString *error, bool *codecProblem)
{
    release();
    av_log_set_level(AV_LOG_ERROR);
    // Every setup failure goes through here, so whatever was allocated before it is freed and
    // m_state ends up null, which makes isOpen() false.
    auto fail = [&](const QString &why, bool codec) {
        if (error)
            *error = why;
        if (codecProblem)
            *codecProblem = codec;
        release();
        return false;
    };
    m_state = std::make_unique<State>();
    State &s = *m_state;
    const QByteArray fileName = QFile::encodeName(path);
    // The M4A muxer by name, so a temporary file name needs no ".m4a".
    if (avformat_alloc_output_context2(&s.format, nullptr, "ipod", fileName.constData()) < 0 || !s.format)
        return fail(QStringLiteral("no M4A muxer"), true);
    const AVCodec *encoder = avcodec_find_encoder_by_name("aac");
    if (!encoder)
        return fail(QStringLiteral("no AAC encoder"), true);
    s.codec = avcodec_alloc_context3(encoder);
    if (!s.codec)
        return fail(QStringLiteral("no encoder context"), true);
    s.codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
    s.codec->sample_rate = sampleRate;
    s.codec->bit_rate = bitRate;
    // One tick per sample: at 48000 Hz a 1024-sample frame moves nextPts on by 1024.
    s.codec->time_base = AVRational { 1, sampleRate };
    av_channel_layout_default(&s.codec->ch_layout, 1);
    // The flag must be set before avcodec_open2, which then puts the codec's setup data in
    // extradata for the container header instead of in each packet.
    if (s.format->oformat->flags & AVFMT_GLOBALHEADER)
        s.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (const int status = avcodec_open2(s.codec, encoder, nullptr); status < 0)
        return fail(describe(status), true);
    s.stream = avformat_new_stream(s.format, nullptr);
    // Copies the opened encoder's parameters, extradata included, so it has to come after
    // avcodec_open2.
    if (!s.stream || avcodec_parameters_from_context(s.stream->codecpar, s.codec) < 0)
        return fail(QStringLiteral("no output stream"), true);
    s.stream->time_base = s.codec->time_base;
    // Cleared here so levels measured for an earlier file never carry over to this one.
    m_decodedLevels.reset();
    if (m_measureLevels) {
        s.meter = std::make_unique<DecodedLevelMeter>(*s.stream->codecpar);
        if (!s.meter->isUsable())
            s.meter.reset();
    }
    s.frame = av_frame_alloc();
    s.packet = av_packet_alloc();
    if (!s.frame || !s.packet)
        return fail(QStringLiteral("out of memory"), true);
    // Made private before FFmpeg opens it: in the shared temporary folder a
    // file created with the umask's mode could be opened by anyone meanwhile.
    QString problem;
    if (!PrivateFiles::createFile(path, &problem))
        return fail(problem, false);
    // Opens the file created just above through FFmpeg's own I/O layer; avformat_write_header
    // needs pb to be set.
    if (const int status = avio_open(&s.format->pb, fileName.constData(), AVIO_FLAG_WRITE); status < 0)
        return fail(describe(status), false);
    if (const int status = avformat_write_header(s.format, nullptr); status < 0)
        return fail(describe(status), false);
    // isOpen() reads this flag, so write() and finish() refuse to run until the header is out.
    s.headerWritten = true;
    return true;
}

bool AacFileWriter::isOpen() const
{
    return m_state && m_state->headerWritten;
}

bool AacFileWriter::failed(int ffmpegError)
{
    m_lastError = describe(ffmpegError);
    return false;
}

bool AacFileWriter::write(const float *samples, qsizetype frames)
{
    m_lastError.clear();
    if (!isOpen()) {
        m_lastError = QStringLiteral("the file is not open");
        return false;
    }
    // Samples are only appended here; encoding waits until a whole encoder frame has gathered, so
    // any count per call works, zero included.
    m_state->buffered.insert(m_state->buffered.end(), samples, samples + frames);
    return encodeBuffered(false);
}

bool AacFileWriter::finish(QString *error)
{
    m_lastError.clear();
    if (!isOpen()) {
        m_lastError = QStringLiteral("the file is not open");
        if (error)
            *error = m_lastError;
        return false;
    }
    State &s = *m_state;
    bool ok = encodeBuffered(true);
    // One flush at the end: the encoder hands out what it still holds.
    if (ok) {
        const int status = avcodec_send_frame(s.codec, nullptr);
        ok = status >= 0 ? drain() : failed(status);
    }
    if (ok && s.meter && s.meter->finish())
        m_decodedLevels = s.meter->levels();
    // The trailer and the close run even after an earlier failure so the file is not left open,
    // but only the first error stays in m_lastError.
    if (const int status = av_write_trailer(s.format); ok && status < 0)
        ok = failed(status);
    if (const int status = avio_closep(&s.format->pb); ok && status < 0)
        ok = failed(status);
    s.headerWritten = false;
    if (!ok && m_lastError.isEmpty())
        m_lastError = QStringLiteral("the encoded audio could not be written");
    if (!ok && error)
        *error = m_lastError;
    if (!ok)
        m_decodedLevels.reset();
    release();
    return ok;
}

bool AacFileWriter::encodeBuffered(bool all)
{
    State &s = *m_state;
    // A frame_size of zero means the encoder takes any length, and 1024 is used then. With
    // frame_size 1024 and 2500 buffered samples, two frames go out and 452 stay for the next call,
    // or become a short last frame when all is true.
    const size_t frameSize = static_cast<size_t>(s.codec->frame_size > 0 ? s.codec->frame_size : 1024);
    size_t offset = 0;
    bool ok = true;
    while (ok && s.buffered.size() - offset >= frameSize) {
        ok = encode(s.buffered.data() + offset, static_cast<int>(frameSize));
        offset += frameSize;
    }
    if (ok && all && s.buffered.size() > offset) {
        // The encoder takes a short last frame.
        ok = encode(s.buffered.data() + offset, static_cast<int>(s.buffered.size() - offset));
        offset = s.buffered.size();
    }
    // The consumed samples are erased from the front; the remainder stays for the next call.
    s.buffered.erase(s.buffered.begin(), s.buffered.begin() + static_cast<std::ptrdiff_t>(offset));
    return ok;
}

bool AacFileWriter::encode(const float *samples, int frames)
{
    State &s = *m_state;
    // av_frame_get_buffer needs a frame without buffers, so the previous one is released first;
    // each frame therefore gets a fresh buffer even if the encoder still refers to the last one.
    av_frame_unref(s.frame);
    s.frame->format = AV_SAMPLE_FMT_FLTP;
    s.frame->sample_rate = s.codec->sample_rate;
    s.frame->nb_samples = frames;
    if (const int status = av_channel_layout_copy(&s.frame->ch_layout, &s.codec->ch_layout); status < 0)
        return failed(status);
    if (const int status = av_frame_get_buffer(s.frame, 0); status < 0)
        return failed(status);
    // Mono planar float puts every sample in plane 0, so one copy of `frames` floats fills it.
    std::memcpy(s.frame->data[0], samples, sizeof(float) * static_cast<size_t>(frames));
    s.frame->pts = s.nextPts;
    s.nextPts += frames;
    const int sent = avcodec_send_frame(s.codec, s.frame);
    return sent >= 0 ? drain() : failed(sent);
}

bool AacFileWriter::drain()
{
    State &s = *m_state;
    while (true) {
        const int status = avcodec_receive_packet(s.codec, s.packet);
        // EAGAIN means the encoder wants more input and EOF that the flush sent by finish() is
        // done; neither is a failure.
        if (status == AVERROR(EAGAIN) || status == AVERROR_EOF)
            return true;
        if (status < 0)
            return failed(status);
        if (s.meter && !s.meter->add(*s.packet))
            s.meter.reset(); // the level is then measured from the file
        // The muxer may change the stream's time base when it writes the header, so packet times
        // are converted from the encoder's base.
        av_packet_rescale_ts(s.packet, s.codec->time_base, s.stream->time_base);
        s.packet->stream_index = s.stream->index;
        const int written = av_interleaved_write_frame(s.format, s.packet);
        av_packet_unref(s.packet);
        if (written < 0)
            return failed(written);
    }
}

void AacFileWriter::release()
{
    if (!m_state)
        return;
    State &s = *m_state;
    // avformat_free_context does not close the I/O context, so it is closed first; the pb check
    // covers a failed open() that never opened the file.
    if (s.format && s.format->pb)
        avio_closep(&s.format->pb);
    av_packet_free(&s.packet);
    av_frame_free(&s.frame);
    avcodec_free_context(&s.codec);
    if (s.format)
        avformat_free_context(s.format);
    m_state.reset();
}
