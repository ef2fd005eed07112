// The upload conversion of AudioRecordingService: decode anything FFmpeg
// reads, resample to 16 kHz mono, encode AAC into M4A, streaming throughout.

#include "audio/AacFileWriter.h"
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

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <cstdio>
#include <vector>

namespace {

constexpr int uploadSampleRate = 16000;
constexpr int uploadBitRate = 32000;

[[noreturn]] void conversionFailed()
{
    throw AudioRecordingError(AudioRecordingError::Code::conversionFailed);
}

// Reads one audio file and hands it on as 16 kHz mono float, block by block.
class UploadDecoder final
{
public:
    explicit UploadDecoder(const QString &path)
    {
        // A constructor that throws gets no destructor call: what it opened
        // (the file among it) is released here.
        try {
            open(path);
        } catch (...) {
            release();
            throw;
        }
    }

    ~UploadDecoder() { release(); }

    UploadDecoder(const UploadDecoder &) = delete;
    UploadDecoder &operator=(const UploadDecoder &) = delete;

    int sampleRate() const { return m_codec->sample_rate; }

private:
    void open(const QString &path)
    {
        const QByteArray fileName = QFile::encodeName(path);
        if (const int status = avformat_open_input(&m_format, fileName.constData(), nullptr, nullptr); status < 0)
            throw AudioFileError(QStringLiteral("%1: %2").arg(path, AacFileWriter::describe(status)));
        if (const int status = avformat_find_stream_info(m_format, nullptr); status < 0)
            throw AudioFileError(QStringLiteral("%1: %2").arg(path, AacFileWriter::describe(status)));
        const AVCodec *decoder = nullptr;
        m_streamIndex = av_find_best_stream(m_format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
        if (m_streamIndex < 0 || !decoder)
            throw AudioFileError(QStringLiteral("%1: no audio in the file").arg(path));
        m_codec = avcodec_alloc_context3(decoder);
        if (!m_codec || avcodec_parameters_to_context(m_codec, m_format->streams[m_streamIndex]->codecpar) < 0
            || avcodec_open2(m_codec, decoder, nullptr) < 0)
            conversionFailed();
        if (m_codec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
            const int channels = m_codec->ch_layout.nb_channels;
            av_channel_layout_uninit(&m_codec->ch_layout);
            av_channel_layout_default(&m_codec->ch_layout, channels);
        }
        AVChannelLayout mono;
        av_channel_layout_default(&mono, 1);
        if (m_codec->sample_rate <= 0
            || swr_alloc_set_opts2(&m_resampler, &mono, AV_SAMPLE_FMT_FLT, uploadSampleRate, &m_codec->ch_layout,
                   m_codec->sample_fmt, m_codec->sample_rate, 0, nullptr)
                < 0
            || swr_init(m_resampler) < 0)
            conversionFailed();
        m_frame = av_frame_alloc();
        m_packet = av_packet_alloc();
        if (!m_frame || !m_packet)
            conversionFailed();
    }

    void release()
    {
        av_packet_free(&m_packet);
        av_frame_free(&m_frame);
        swr_free(&m_resampler);
        avcodec_free_context(&m_codec);
        avformat_close_input(&m_format);
    }

public:
    qint64 lengthInFrames() const
    {
        const AVStream *stream = m_format->streams[m_streamIndex];
        if (stream->duration > 0)
            return av_rescale_q(stream->duration, stream->time_base, AVRational { 1, m_codec->sample_rate });
        if (m_format->duration > 0)
            return av_rescale(m_format->duration, m_codec->sample_rate, AV_TIME_BASE);
        return 0;
    }

    // Feeds every sample of the file to `sink` exactly once, then what the
    // decoder and the resampler still hold.
    template<typename Sink>
    void run(Sink &&sink)
    {
        while (true) {
            const int status = av_read_frame(m_format, m_packet);
            if (status == AVERROR_EOF)
                break;
            if (status < 0)
                throw AudioFileError(AacFileWriter::describe(status));
            if (m_packet->stream_index == m_streamIndex)
                decode(m_packet, sink);
            av_packet_unref(m_packet);
        }
        decode(nullptr, sink);
        resample(nullptr, 0, sink);
    }

private:
    template<typename Sink>
    void decode(const AVPacket *packet, Sink &sink)
    {
        if (avcodec_send_packet(m_codec, packet) < 0 && packet)
            return; // a damaged packet is skipped, as players do
        while (avcodec_receive_frame(m_codec, m_frame) >= 0) {
            resample(const_cast<const uint8_t **>(m_frame->extended_data), m_frame->nb_samples, sink);
            av_frame_unref(m_frame);
        }
    }

    template<typename Sink>
    void resample(const uint8_t **input, int frames, Sink &sink)
    {
        const int capacity = swr_get_out_samples(m_resampler, frames) + 32;
        m_resampled.resize(static_cast<size_t>(capacity));
        auto *out = reinterpret_cast<uint8_t *>(m_resampled.data());
        const int produced = swr_convert(m_resampler, &out, capacity, input, frames);
        if (produced < 0) {
            SystemLog::write(QStringLiteral("🔴 [Audio] Conversion error: %1").arg(AacFileWriter::describe(produced)));
            conversionFailed();
        }
        if (produced > 0)
            sink(m_resampled.data(), produced);
    }

    AVFormatContext *m_format = nullptr;
    AVCodecContext *m_codec = nullptr;
    SwrContext *m_resampler = nullptr;
    AVFrame *m_frame = nullptr;
    AVPacket *m_packet = nullptr;
    int m_streamIndex = -1;
    std::vector<float> m_resampled;
};

} // namespace

QString AudioRecordingService::convertToUploadFormat(const QString &recordingPath)
{
    QElapsedTimer started;
    started.start();
    UploadDecoder decoder(recordingPath);
    SystemLog::write(QStringLiteral("🔵 [Audio] Converting: %1Hz → 16000Hz (%2 frames)")
                         .arg(NumberText::describe(static_cast<double>(decoder.sampleRate())))
                         .arg(decoder.lengthInFrames()));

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
        decoder.run([&](const float *samples, int frames) { written = writer.write(samples, frames) && written; });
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
