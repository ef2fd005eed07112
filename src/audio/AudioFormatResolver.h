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

// A call holds the source in voice processing: it is an echo canceller's
// source and a call records from it now. An echo canceller alone is a
// setting users keep for every recording, and its source is then an ordinary
// microphone; so is a multi-channel interface or laptop microphone array.
bool indicatesVoiceProcessing(const AudioDevice &source, bool callRecordsFromIt);

constexpr double minimumRecordingDuration = 0.3;

// True when a recording of `frameCount` frames at `sampleRate` must be
// discarded: an unusable rate, or shorter than `minimumDuration` seconds.
bool isTooShort(qint64 frameCount, double sampleRate, double minimumDuration);

} // namespace AudioFormatResolver
