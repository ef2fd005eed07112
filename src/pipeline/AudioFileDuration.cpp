#include "pipeline/AudioFileDuration.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include <memory>
#include <utility>

namespace {

struct FormatContextCloser
{
    void operator()(AVFormatContext *context) const { avformat_close_input(&context); }
};

// The first audio stream's duration in seconds, and whether the stream's
// own header gave it; none without an audio stream with a rate and a length.
std::optional<std::pair<double, bool>> statedDuration(const AVFormatContext *context)
{
    const AVStream *stream = nullptr;
    for (unsigned i = 0; i < context->nb_streams && !stream; ++i) {
        if (context->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            stream = context->streams[i];
    }
    if (!stream || stream->codecpar->sample_rate <= 0)
        return std::nullopt;
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        return std::make_pair(static_cast<double>(stream->duration) * av_q2d(stream->time_base), true);
    if (context->duration != AV_NOPTS_VALUE && context->duration > 0)
        return std::make_pair(static_cast<double>(context->duration) / AV_TIME_BASE, false);
    return std::nullopt;
}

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
    // A header that states the audio stream's length (M4A, WAV) answers
    // without decoding any of it; the stream search reads and decodes the
    // first packets, which costs milliseconds on the way to the upload.
    if (const auto stated = statedDuration(context.get()); stated && stated->second)
        return stated->first;
    if (avformat_find_stream_info(context.get(), nullptr) < 0)
        return std::nullopt;
    if (const auto found = statedDuration(context.get()))
        return found->first;
    return std::nullopt;
}

} // namespace AudioFileDuration
