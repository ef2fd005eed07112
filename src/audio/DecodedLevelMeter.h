#pragma once

#include <QtGlobal>

#include <memory>

struct AVCodecParameters;
struct AVPacket;

// The level of an encoded stream as a player of its file hears it: each
// packet decoded as it is written, the encoder's priming samples left out as
// the file's edit list makes a reader leave them out. Measured on the first
// channel, in file order, so the sums equal those of decoding the finished file.
class DecodedLevelMeter final
{
public:
    struct Levels
    {
        double sumOfSquares = 0;
        float peak = 0;
        qint64 frames = 0;
    };

    // False (and nothing measured) when no decoder opens for the stream.
    explicit DecodedLevelMeter(const AVCodecParameters &stream);
    ~DecodedLevelMeter();
    DecodedLevelMeter(const DecodedLevelMeter &) = delete;
    DecodedLevelMeter &operator=(const DecodedLevelMeter &) = delete;

    bool isUsable() const;
    // False once a packet could not be decoded: the levels are then unknown.
    bool add(const AVPacket &packet);
    // Drains the decoder; the levels are complete afterwards.
    bool finish();
    Levels levels() const { return m_levels; }

private:
    bool receive();

    struct State;
    std::unique_ptr<State> m_state;
    Levels m_levels;
    qint64 m_skip = 0;
    bool m_failed = false;
};
