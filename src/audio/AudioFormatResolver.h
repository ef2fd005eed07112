#pragma once

#include "platform/AudioSystem.h"

#include <QtGlobal>

#include <optional>

// The small format and duration rules shared by the recorders and the pipeline.
namespace AudioFormatResolver {

// The format in which the stream recorder takes its samples: one channel of
// 32-bit float, not interleaved, at the device's own rate.
struct Resolved
{
    double sampleRate = 0;
    quint32 bitsPerChannel = 32;
    quint32 bytesPerFrame = 4;
    bool isFloat = true;
    bool isInterleaved = false;
    qint64 channelCount = 1;
};

// None when no float format exists for the rate (not a positive, finite rate).
std::optional<Resolved> resolve(double deviceSampleRate);

// The source delivers voice-processed audio: an echo canceller's source, as
// set up for calls. Its channel count says nothing here: multi-channel
// interfaces and laptop microphone arrays are ordinary microphones.
bool indicatesVoiceProcessing(const AudioDevice &source);

constexpr double minimumRecordingDuration = 0.3;

// True when a recording of `frameCount` frames at `sampleRate` must be
// discarded: an unusable rate, or shorter than `minimumDuration` seconds.
bool isTooShort(qint64 frameCount, double sampleRate, double minimumDuration);

} // namespace AudioFormatResolver
