#include "pipeline/AudioFileDuration.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include <memory>

namespace {

struct FormatContextCloser
{
    void operator()(AVFormatContext *context) const { avformat_close_input(&context); }
};

} // namespace

namespace AudioFileDuration {

std::optional<double> seconds(const QString &filePath)
{
    AVDictionary *options = nullptr;
    // Only the file itself: a crafted file must not make the demuxer open URLs.
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    AVFormatContext *raw = nullptr;
    const QByteArray path = filePath.toUtf8();
    const int opened = avformat_open_input(&raw, path.constData(), nullptr, &options);
    av_dict_free(&options);
    if (opened < 0)
        return std::nullopt;
    std::unique_ptr<AVFormatContext, FormatContextCloser> context(raw);
    if (avformat_find_stream_info(context.get(), nullptr) < 0)
        return std::nullopt;
    const AVStream *stream = nullptr;
    for (unsigned i = 0; i < context->nb_streams && !stream; ++i) {
        if (context->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            stream = context->streams[i];
    }
    if (!stream)
        return std::nullopt;
    if (stream->codecpar->sample_rate <= 0)
        return std::nullopt;
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        return static_cast<double>(stream->duration) * av_q2d(stream->time_base);
    if (context->duration != AV_NOPTS_VALUE && context->duration > 0)
        return static_cast<double>(context->duration) / AV_TIME_BASE;
    return std::nullopt;
}

} // namespace AudioFileDuration
