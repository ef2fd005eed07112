#include "audio/AudioFileDecoder.h"

#include "audio/AacFileWriter.h"
#include "audio/MediaFileSource.h"
#include "platform/CancellationError.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avstring.h>
#include <libavutil/channel_layout.h>
#include <libavutil/crc.h>
#include <libavutil/intreadwrite.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <utility>

namespace {

using Failure = AudioFileDecoder::Failure;

// Bits per second below any speech codec a file is likely to carry; a length
// that would need fewer is not taken from the header alone.
constexpr double smallestBitRate = 1000;

// How far a frame's time may lie from where the samples before it put it for
// the times to hold. Containers that round their times to milliseconds stay
// within one; a join of two files is off by a whole frame or more (26 ms for
// MP3), a restarted timeline by the length of a part. A stretch found by a
// seek starts at most this far from where reading on would start it.
constexpr double timeSlackSeconds = 0.02;

// The sample rate in the header of an MPEG audio frame (MP1, MP2, MP3) that
// the decoder reads at the packet's start, after the zero bytes it passes
// over; none where it would refuse the packet as having no header (the bytes
// of a tag, or of the end of another file, before the frame) or could not
// tell the frame's size (free format).
std::optional<int> mpegAudioRate(const AVPacket *packet)
{
    const uint8_t *data = packet->data;
    int size = packet->size;
    while (size > 0 && *data == 0) {
        ++data;
        --size;
    }
    if (size < 4)
        return std::nullopt;
    const uint32_t header = AV_RB32(data);
    const uint32_t version = (header >> 19) & 3;  // MPEG-2.5, reserved, MPEG-2, MPEG-1
    const uint32_t layer = (header >> 17) & 3;    // reserved, III, II, I
    const uint32_t bitRate = (header >> 12) & 15; // free format, ..., invalid
    const uint32_t rate = (header >> 10) & 3;     // ..., reserved
    if ((header & 0xFFE00000u) != 0xFFE00000u || version == 1 || layer == 0 || bitRate == 0 || bitRate == 15
        || rate == 3)
        return std::nullopt;
    constexpr int mpeg1Rates[] = { 44100, 48000, 32000 };
    const int halvings = version == 3 ? 0 : version == 2 ? 1 : 2;
    return mpeg1Rates[rate] >> halvings;
}

// A FLAC frame exactly as it was written: its sync code first and the CRC-16
// over all of it last. A frame cut short (a file that ends mid-frame) or
// followed by other bytes fails that, and the decoder would refuse it.
bool wholeFlacFrame(const AVPacket *packet)
{
    return packet->size > 2 && packet->data[0] == 0xFF && (packet->data[1] & 0xFE) == 0xF8
        && av_crc(av_crc_get_table(AV_CRC_16_ANSI), 0, packet->data, static_cast<size_t>(packet->size)) == 0;
}

// Opens the file as itself alone, in the decoder's words.
std::unique_ptr<MediaFileSource> openSource(const QString &path, const CancelToken &token)
{
    try {
        return std::make_unique<MediaFileSource>(path, token);
    } catch (const MediaFileSource::OpenError &error) {
        throw Failure(error.kind() == MediaFileSource::OpenError::Kind::notAudioOrVideo ? Failure::Stage::noAudio
                                                                                        : Failure::Stage::open,
            error.detail());
    }
}

double secondsOf(int64_t value, AVRational timeBase)
{
    return static_cast<double>(value) * av_q2d(timeBase);
}

double declaredSeconds(const AVFormatContext *format)
{
    if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
        return static_cast<double>(format->duration) / AV_TIME_BASE;
    double longest = std::numeric_limits<double>::quiet_NaN();
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream *stream = format->streams[i];
        if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
            const double seconds = secondsOf(stream->duration, stream->time_base);
            longest = std::isnan(longest) ? seconds : std::max(longest, seconds);
        }
    }
    return longest;
}

bool hasAudio(const AVFormatContext *format)
{
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            return true;
    }
    return false;
}

AudioFileDecoder::StatedLength lengthOf(const AVFormatContext *format, qint64 fileBytes)
{
    AudioFileDecoder::StatedLength length;
    length.seconds = declaredSeconds(format);
    length.hasAudio = hasAudio(format);
    length.claimsMoreThanItHolds = length.seconds > static_cast<double>(fileBytes) * 8.0 / smallestBitRate;
    // MP4 and MOV sample tables, WAV and AIFF data sizes bound what decodes:
    // bytes appended after them are never read as sound. An MP3's own header
    // is believed once FFmpeg has found that it matches the file (joined MP3s
    // fail that check and are guessed from the bit rate). Every other
    // container decodes past what its header or its last time says when
    // files are joined.
    const bool boundsWhatDecodes = av_match_list(format->iformat->name, "aiff,mov,mp3,wav", ',') > 0;
    length.trusted = boundsWhatDecodes && format->duration_estimation_method == AVFMT_DURATION_FROM_STREAM
        && length.seconds > 0 && !length.claimsMoreThanItHolds;
    return length;
}

} // namespace

AudioFileDecoder::Failure::Failure(Stage stage, const QString &detail)
    : std::runtime_error(detail.toStdString())
    , m_stage(stage)
    , m_detail(detail)
{
}

AudioFileDecoder::AudioFileDecoder(
    const QString &path, int outputRate, StreamChoice choice, ChannelChoice channels, const CancelToken &token)
    : m_token(token)
{
    // A constructor that throws gets no destructor call: what it opened (the
    // file among it) is released here.
    try {
        open(path, outputRate, choice, channels, token);
    } catch (...) {
        release();
        throw;
    }
}

AudioFileDecoder::~AudioFileDecoder()
{
    release();
}

void AudioFileDecoder::open(
    const QString &path, int outputRate, StreamChoice choice, ChannelChoice channels, const CancelToken &token)
{
    m_source = openSource(path, token);
    m_format = m_source->format();
    m_lengthMeasured = !lengthOf(m_format, m_source->size()).trusted;
    m_counted = m_lengthMeasured;
    if (choice == StreamChoice::best) {
        m_streamIndex = av_find_best_stream(m_format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    } else {
        for (unsigned i = 0; i < m_format->nb_streams && m_streamIndex < 0; ++i) {
            if (m_format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
                m_streamIndex = static_cast<int>(i);
        }
    }
    if (m_streamIndex < 0)
        throw Failure(Failure::Stage::noAudio, QStringLiteral("no audio in the file"));
    const AVCodecParameters *parameters = m_format->streams[m_streamIndex]->codecpar;
    const AVCodec *decoder = avcodec_find_decoder(parameters->codec_id);
    if (!decoder)
        throw Failure(Failure::Stage::noDecoder, QStringLiteral("no decoder for the audio"));
    m_codec = avcodec_alloc_context3(decoder);
    if (!m_codec || avcodec_parameters_to_context(m_codec, parameters) < 0
        || avcodec_open2(m_codec, decoder, nullptr) < 0)
        throw Failure(Failure::Stage::decoderSetup, QStringLiteral("the decoder did not open"));
    m_rate = m_codec->sample_rate;
    m_outputRate = outputRate;
    m_channels = channels;
    if (m_rate <= 0 || !setUpResampler(m_codec->ch_layout, m_codec->sample_fmt, m_rate))
        throw Failure(Failure::Stage::decoderSetup, QStringLiteral("the resampler did not open"));
    m_frame = av_frame_alloc();
    m_packet = av_packet_alloc();
    if (!m_frame || !m_packet)
        throw Failure(Failure::Stage::decoderSetup, QStringLiteral("out of memory"));
}

void AudioFileDecoder::LayoutRelease::operator()(AVChannelLayout *layout) const
{
    av_channel_layout_uninit(layout);
    delete layout;
}

bool AudioFileDecoder::setUpResampler(const AVChannelLayout &given, int format, int rate)
{
    swr_free(&m_resampler);
    m_inputLayout.reset();
    std::unique_ptr<AVChannelLayout, LayoutRelease> layout(new AVChannelLayout {});
    // A layout the file does not name is the usual one for its channel count.
    if (given.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(layout.get(), given.nb_channels);
    else if (av_channel_layout_copy(layout.get(), &given) < 0)
        return false;
    const int inputChannels = layout->nb_channels;
    if (inputChannels <= 0 || format < 0 || rate <= 0)
        return false;
    AVChannelLayout mono;
    av_channel_layout_default(&mono, 1);
    // The first channel alone: a mix matrix that weighs it 1 and every other 0.
    std::vector<double> firstOnly(static_cast<size_t>(inputChannels), 0.0);
    firstOnly[0] = 1.0;
    const bool useMatrix = m_channels == ChannelChoice::firstOnly && inputChannels > 1;
    if (swr_alloc_set_opts2(&m_resampler, &mono, AV_SAMPLE_FMT_FLT, m_outputRate, layout.get(),
            static_cast<AVSampleFormat>(format), rate, 0, nullptr)
            < 0
        || (useMatrix && swr_set_matrix(m_resampler, firstOnly.data(), inputChannels) < 0)
        || swr_init(m_resampler) < 0) {
        swr_free(&m_resampler);
        return false;
    }
    m_inputLayout = std::move(layout);
    m_inputFormat = format;
    m_inputRate = rate;
    return true;
}

void AudioFileDecoder::followFrameFormat(const Sink &sink)
{
    const AVChannelLayout &given = m_frame->ch_layout;
    AVChannelLayout named {};
    const bool unnamed = given.order == AV_CHANNEL_ORDER_UNSPEC;
    if (unnamed)
        av_channel_layout_default(&named, given.nb_channels);
    const AVChannelLayout &layout = unnamed ? named : given;
    const int rate = m_frame->sample_rate > 0 ? m_frame->sample_rate : m_inputRate;
    if (m_frame->format == m_inputFormat && rate == m_inputRate
        && av_channel_layout_compare(&layout, m_inputLayout.get()) == 0)
        return;
    // What the resampler still holds came before the change.
    resample(nullptr, 0, sink);
    if (!setUpResampler(layout, m_frame->format, rate))
        throw Failure(Failure::Stage::resample,
            QStringLiteral("the audio changes to %1 channel(s) at %2 Hz mid-file, which cannot be converted")
                .arg(given.nb_channels)
                .arg(rate));
}

void AudioFileDecoder::release()
{
    av_packet_free(&m_packet);
    av_frame_free(&m_frame);
    swr_free(&m_resampler);
    avcodec_free_context(&m_codec);
    m_format = nullptr;
    m_source.reset();
}

int AudioFileDecoder::sampleRate() const
{
    return m_rate;
}

qint64 AudioFileDecoder::lengthInFrames() const
{
    const AVStream *stream = m_format->streams[m_streamIndex];
    if (stream->duration > 0)
        return av_rescale_q(stream->duration, stream->time_base, AVRational { 1, m_rate });
    if (m_format->duration > 0)
        return av_rescale(m_format->duration, m_rate, AV_TIME_BASE);
    return 0;
}

void AudioFileDecoder::restrictTo(double startSeconds, double durationSeconds)
{
    const double rate = m_rate;
    const qint64 first = std::llround(std::max(0.0, startSeconds) * rate);
    m_window = Window { first, first + std::llround(std::max(0.0, durationSeconds) * rate) };
}

AudioFileDecoder::StatedLength AudioFileDecoder::statedLength(const QString &path, const CancelToken &token)
{
    const std::unique_ptr<MediaFileSource> source = openSource(path, token);
    return lengthOf(source->format(), source->size());
}

AudioFileDecoder::Measured AudioFileDecoder::measured(double limitSeconds)
{
    // Whole samples per rate, so a long file adds up without rounding drift;
    // from where the first frame lies on the timeline, as run() places it.
    double seconds = 0;
    qint64 samples = 0;
    int rate = 0;
    bool first = true;
    // A stream with no times at all has none that a seek could go by.
    bool timed = false;
    bool timesHold = true;
    const auto total = [&]() { return rate > 0 ? seconds + static_cast<double>(samples) / rate : seconds; };
    const auto count = [&]() {
        while (avcodec_receive_frame(m_codec, m_frame) >= 0) {
            const std::optional<qint64> place = placeOfFrame();
            timed = timed || place.has_value();
            if (std::exchange(first, false))
                seconds = static_cast<double>(place.value_or(0)) / m_rate;
            else if (place && std::abs(static_cast<double>(*place) / m_rate - total()) > timeSlackSeconds)
                timesHold = false;
            const int frameRate = m_frame->sample_rate > 0 ? m_frame->sample_rate : m_rate;
            if (frameRate != rate) {
                seconds = total();
                samples = 0;
                rate = frameRate;
            }
            samples += m_frame->nb_samples;
            av_frame_unref(m_frame);
        }
    };
    while (total() <= limitSeconds) {
        if (!readPacket()) {
            if (avcodec_send_packet(m_codec, nullptr) >= 0)
                count();
            break;
        }
        // A damaged packet is skipped, as the conversion skips it.
        if (m_packet->stream_index == m_streamIndex && avcodec_send_packet(m_codec, m_packet) >= 0)
            count();
        av_packet_unref(m_packet);
    }
    // Past the limit, the rest of the file was never looked at.
    return Measured { total(), timed && timesHold && total() <= limitSeconds };
}

bool AudioFileDecoder::readPacket()
{
    if (m_token.isCancelled())
        throw CancellationError();
    const int status = av_read_frame(m_format, m_packet);
    if (status == AVERROR_EOF)
        return false;
    // A cancel that came while the read waited on the file ends it here, before the packet's work.
    if (m_token.isCancelled())
        throw CancellationError();
    if (status < 0)
        throw Failure(Failure::Stage::read, AacFileWriter::describe(status));
    return true;
}

std::optional<AudioFileDecoder::Measured> AudioFileDecoder::measuredFromPackets(double limitSeconds)
{
    const AVStream *stream = m_format->streams[m_streamIndex];
    const AVCodecID codec = stream->codecpar->codec_id;
    const bool flac = codec == AV_CODEC_ID_FLAC;
    if (!flac && codec != AV_CODEC_ID_MP1 && codec != AV_CODEC_ID_MP2 && codec != AV_CODEC_ID_MP3)
        return std::nullopt;
    const AVRational base = stream->time_base;
    const int64_t slack = std::llround(timeSlackSeconds / av_q2d(base));
    const int64_t origin = originInStreamUnits();
    // Where the packets read so far end, in the stream's units.
    std::optional<int64_t> end;
    const auto seconds = [&]() { return end ? secondsOf(*end - origin, base) : 0.0; };
    // Whether the packet just read decodes to exactly its duration, right
    // where the packets before it end.
    const auto tells = [&]() {
        const AVPacket *packet = m_packet;
        const int64_t time = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
        if (time == AV_NOPTS_VALUE || packet->duration <= 0 || (end && std::llabs(time - *end) > slack)
            || (packet->flags & (AV_PKT_FLAG_CORRUPT | AV_PKT_FLAG_DISCARD)))
            return false;
        // Samples to drop (an encoder's delay the container names) are cut
        // from what the packet decodes to.
        if (av_packet_get_side_data(packet, AV_PKT_DATA_SKIP_SAMPLES, nullptr))
            return false;
        if (flac)
            return wholeFlacFrame(packet);
        // Another rate is another file joined on, whose first frames the
        // parser still times at the old rate.
        return mpegAudioRate(packet) == m_rate;
    };
    while (readPacket()) {
        if (m_packet->stream_index == m_streamIndex) {
            if (!tells()) {
                av_packet_unref(m_packet);
                return std::nullopt;
            }
            end = (m_packet->pts != AV_NOPTS_VALUE ? m_packet->pts : m_packet->dts) + m_packet->duration;
        }
        av_packet_unref(m_packet);
        // Past the limit, the rest of the file is not looked at.
        if (seconds() > limitSeconds)
            return Measured { seconds(), false };
    }
    if (!end)
        return std::nullopt;
    return Measured { seconds(), true };
}

void AudioFileDecoder::seekByTimes()
{
    m_counted = false;
}

qint64 AudioFileDecoder::originInStreamUnits() const
{
    const AVStream *stream = m_format->streams[m_streamIndex];
    if (m_format->start_time != AV_NOPTS_VALUE)
        return av_rescale_q(m_format->start_time, AV_TIME_BASE_Q, stream->time_base);
    return stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
}

std::optional<qint64> AudioFileDecoder::placeOfFrame() const
{
    const int64_t time = m_frame->best_effort_timestamp;
    if (time == AV_NOPTS_VALUE)
        return std::nullopt;
    return av_rescale_q(
        time - originInStreamUnits(), m_format->streams[m_streamIndex]->time_base, AVRational { 1, m_rate });
}

void AudioFileDecoder::unreachable() const
{
    throw Failure(Failure::Stage::read,
        QStringLiteral("the part from %1 s on could not be found in the file")
            .arg(static_cast<double>(m_window->first) / m_rate, 0, 'f', 1));
}

void AudioFileDecoder::seekToStretch(qint64 backoffFrames)
{
    const AVStream *stream = m_format->streams[m_streamIndex];
    const qint64 target = std::max<qint64>(0, m_window->first - backoffFrames);
    const int64_t time = originInStreamUnits() + av_rescale_q(target, AVRational { 1, m_rate }, stream->time_base);
    const bool moved = av_seek_frame(m_format, m_streamIndex, time, AVSEEK_FLAG_BACKWARD) >= 0;
    if (!moved && m_token.isCancelled())
        throw CancellationError();
    // A failed seek may leave reading anywhere, past the stretch as well:
    // reading on from the start is the only sure way then, and when even
    // that cannot be had, the stretch is out of reach.
    if (!moved && target > 0) {
        seekToStretch(m_window->first);
        return;
    }
    if (!moved)
        unreachable();
    avcodec_flush_buffers(m_codec);
    m_position.reset();
    m_positionFraction = 0;
    // From the very start there is nothing earlier to go back to.
    m_checkSeek = target > 0;
}

void AudioFileDecoder::run(const Sink &sink)
{
    // Where to land before the stretch when a seek overshoots it (a sound
    // that starts later than the picture): a little earlier, much earlier,
    // the start.
    int retreats = 0;
    auto retreat = [&]() {
        const qint64 rate = m_rate;
        const qint64 backoff = retreats == 0 ? 10 * rate : retreats == 1 ? 120 * rate : m_window->first;
        ++retreats;
        seekToStretch(backoff);
    };
    // Where times cannot be trusted, neither can a seek by them: the
    // stretch is reached by reading on from the start and counting, unless
    // measuring found that they hold.
    if (m_window && m_window->first > 0 && !m_counted)
        seekToStretch(0);
    bool done = false;
    while (!done && readPacket()) {
        bool overshot = false;
        if (m_packet->stream_index == m_streamIndex)
            done = decode(m_packet, sink, overshot);
        av_packet_unref(m_packet);
        if (overshot)
            retreat();
    }
    if (!done) {
        bool overshot = false;
        decode(nullptr, sink, overshot);
    }
    // The stretch was cut from the length that decoding measured: audio
    // ending before it means it was lost on the way, never that there is
    // none. Places found by a seek may lie that little apart from counted ones.
    const qint64 slack = m_counted ? 0 : std::llround(timeSlackSeconds * m_rate);
    if (m_lengthMeasured && m_window && m_window->first > 0 && m_position.value_or(0) + slack <= m_window->first)
        unreachable();
    resample(nullptr, 0, sink);
}

bool AudioFileDecoder::decode(const AVPacket *packet, const Sink &sink, bool &overshot)
{
    if (avcodec_send_packet(m_codec, packet) < 0 && packet)
        return false; // a damaged packet is skipped, as players do
    while (avcodec_receive_frame(m_codec, m_frame) >= 0) {
        const Take taken = take(sink);
        av_frame_unref(m_frame);
        if (taken == Take::overshot) {
            overshot = true;
            return false;
        }
        if (taken == Take::done)
            return true;
    }
    return false;
}

AudioFileDecoder::Take AudioFileDecoder::take(const Sink &sink)
{
    const qint64 frames = m_frame->nb_samples;
    const int frameRate = m_frame->sample_rate > 0 ? m_frame->sample_rate : m_rate;
    if (!m_position) {
        m_position = placeOfFrame();
        if (!m_position) {
            // Nowhere to tell the place from after a seek; counting from the
            // start of the file is the only sure way.
            if (m_checkSeek)
                return Take::overshot;
            m_position = 0;
        }
        m_positionFraction = 0;
        const bool landedLate = m_checkSeek && *m_position > m_window->first;
        m_checkSeek = false;
        if (landedLate)
            return Take::overshot;
    }
    const qint64 begin = *m_position;
    // Samples at the frame's rate, counted at the stream's.
    const auto atFrameRate = [&](qint64 streamSamples) {
        return frameRate == m_rate ? streamSamples : av_rescale(streamSamples, frameRate, m_rate);
    };
    if (frameRate == m_rate) {
        *m_position += frames;
    } else {
        const double exact = static_cast<double>(frames) * m_rate / frameRate + m_positionFraction;
        const double whole = std::floor(exact);
        *m_position += static_cast<qint64>(whole);
        m_positionFraction = exact - whole;
    }
    qint64 from = 0;
    qint64 to = frames;
    if (m_window) {
        if (begin >= m_window->end)
            return Take::done;
        from = std::clamp<qint64>(atFrameRate(m_window->first - begin), 0, frames);
        to = std::clamp<qint64>(atFrameRate(m_window->end - begin), 0, frames);
    }
    if (to > from) {
        followFrameFormat(sink);
        const auto format = static_cast<AVSampleFormat>(m_frame->format);
        const bool planar = av_sample_fmt_is_planar(format);
        const int channels = m_frame->ch_layout.nb_channels;
        const qint64 skip = from * av_get_bytes_per_sample(format) * (planar ? 1 : channels);
        std::vector<const unsigned char *> planes(static_cast<size_t>(planar ? channels : 1));
        for (size_t i = 0; i < planes.size(); ++i)
            planes[i] = m_frame->extended_data[i] + skip;
        resample(planes.data(), static_cast<int>(to - from), sink);
    }
    return m_window && *m_position >= m_window->end ? Take::done : Take::more;
}

void AudioFileDecoder::resample(const unsigned char **input, int frames, const Sink &sink)
{
    const int capacity = swr_get_out_samples(m_resampler, frames) + 32;
    m_resampled.resize(static_cast<size_t>(capacity));
    auto *out = reinterpret_cast<uint8_t *>(m_resampled.data());
    const int produced = swr_convert(m_resampler, &out, capacity, input, frames);
    if (produced < 0)
        throw Failure(Failure::Stage::resample, AacFileWriter::describe(produced));
    if (produced > 0)
        sink(m_resampled.data(), produced);
}
