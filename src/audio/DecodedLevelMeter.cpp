/*
 * Decodes each packet again as it is written and adds up the sum of squares, the peak and the
 * frame count of the first channel, leaving out the stream's initial padding. The constructor
 * either opens a decoder fully into m_state or leaves m_state null. add() feeds packets and
 * finish() drains the decoder, and both pass decoded frames through receive(). Once receive()
 * fails, the meter stays unusable and later calls return false.
 */
#include "audio/DecodedLevelMeter.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <algorithm>
#include <cmath>

struct DecodedLevelMeter::State
{
    AVCodecContext *codec = nullptr;
    AVFrame *frame = nullptr;

    ~State()
    {
        av_frame_free(&frame);
        avcodec_free_context(&codec);
    }
};

// Every setup failure returns before m_state is assigned; the local unique_ptr then frees what was
// allocated, and isUsable() stays false.
DecodedLevelMeter::DecodedLevelMeter(const AVCodecParameters &stream)
{
    const AVCodec *decoder = avcodec_find_decoder(stream.codec_id);
    if (!decoder)
        return;
    auto state = std::make_unique<State>();
    state->codec = avcodec_alloc_context3(decoder);
    state->frame = av_frame_alloc();
    if (!state->codec || !state->frame || avcodec_parameters_to_context(state->codec, &stream) < 0
        || avcodec_open2(state->codec, decoder, nullptr) < 0)
        return;
    // Negative padding counts as none. Example: a padding of 1024 leaves the first 1024 decoded
    // samples out, however they are split across frames.
    m_skip = std::max(0, stream.initial_padding);
    m_state = std::move(state);
}

DecodedLevelMeter::~DecodedLevelMeter() = default;

bool DecodedLevelMeter::isUsable() const
{
    return m_state && !m_failed;
}

// A refused packet leaves the levels and the meter's state unchanged and still returns true.
bool DecodedLevelMeter::add(const AVPacket &packet)
{
    if (!isUsable())
        return false;
    // A packet the decoder refuses is skipped, as a reader of the file does.
    if (avcodec_send_packet(m_state->codec, &packet) < 0)
        return true;
    return receive();
}

bool DecodedLevelMeter::finish()
{
    if (!isUsable())
        return false;
    if (avcodec_send_packet(m_state->codec, nullptr) < 0)
        return true;
    return receive();
}

// Loops until the decoder asks for more input or has drained. Each frame is unreferenced so that
// the single AVFrame can be reused. Interleaved float steps by the channel count to stay on
// channel 0; planar float reads plane 0 directly. Any other sample format marks the meter failed.
bool DecodedLevelMeter::receive()
{
    while (true) {
        const int status = avcodec_receive_frame(m_state->codec, m_state->frame);
        if (status == AVERROR(EAGAIN) || status == AVERROR_EOF)
            return true;
        if (status < 0) {
            m_failed = true;
            return false;
        }
        const AVFrame &frame = *m_state->frame;
        const auto format = static_cast<AVSampleFormat>(frame.format);
        if (format != AV_SAMPLE_FMT_FLTP && format != AV_SAMPLE_FMT_FLT) {
            m_failed = true;
            av_frame_unref(m_state->frame);
            return false;
        }
        const int stride = format == AV_SAMPLE_FMT_FLT ? frame.ch_layout.nb_channels : 1;
        const auto *samples = reinterpret_cast<const float *>(frame.extended_data[0]);
        // Example: with m_skip at 1500 and frames of 1024, all of the first frame and 476 of the
        // second are skipped, and 548 samples of the second are counted.
        const qint64 skipped = std::min<qint64>(m_skip, frame.nb_samples);
        m_skip -= skipped;
        for (qint64 index = skipped; index < frame.nb_samples; ++index) {
            const float sample = samples[index * stride];
            m_levels.sumOfSquares += static_cast<double>(sample) * sample;
            m_levels.peak = std::max(m_levels.peak, std::fabs(sample));
        }
        m_levels.frames += frame.nb_samples - skipped;
        av_frame_unref(m_state->frame);
    }
}
