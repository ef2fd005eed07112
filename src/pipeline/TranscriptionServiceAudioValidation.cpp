/*
 * Judges whether an upload holds audible sound by comparing its RMS level in dB against
 * silenceThresholdDB. validateMeasuredAudio uses the levels PreparedUploads kept while the upload
 * was encoded. validateAudio tries those first and otherwise decodes the file's first channel,
 * accumulating its sum of squares, peak and frame count. Both paths end in judged, which builds
 * and logs the result.
 */
#include "audio/AudioFileDecoder.h"
#include "audio/PreparedUploads.h"
#include "pipeline/TranscriptionService.h"
#include "platform/NumberText.h"
#include "platform/SystemLog.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

// Upload files are 16 kHz; any other rate is decoded at its own rate.
constexpr int uploadRate = 16000;

// The floor of 1e-10 keeps log10 away from zero: pure silence gives 20 × -10 = -200 dB instead of
// negative infinity.
double decibels(float value)
{
    return static_cast<double>(20.0f * std::log10(std::max(value, 1e-10f)));
}

// The judgement and its log line, from the file's sum of squares and peak.
TranscriptionService::AudioValidationResult judged(double sumOfSquares, float peak, qint64 frames, double elapsedMs)
{
    // With no frames the mean below would divide by zero, so an empty file is reported invalid
    // with -100 dB for both levels.
    if (frames == 0) {
        SystemLog::write(QStringLiteral("⚠️ [AudioValidation] Empty audio file"));
        return { false, -100.0, -100.0, elapsedMs };
    }

    // RMS is the square root of the mean square. For example, a constant amplitude of 0.01 gives
    // -40 dB, which passes, while 0.001 gives -60 dB and fails.
    const float rms = static_cast<float>(std::sqrt(sumOfSquares / static_cast<double>(frames)));
    TranscriptionService::AudioValidationResult result;
    result.averageDBLevel = decibels(rms);
    result.peakDBLevel = decibels(peak);
    // The comparison is strict, so a level of exactly -55 dB counts as silent.
    result.isValid = result.averageDBLevel > TranscriptionService::silenceThresholdDB;
    result.analysisTimeMs = elapsedMs;
    SystemLog::write(QStringLiteral("🔊 [AudioValidation] RMS: ") + NumberText::fixed(result.averageDBLevel, 1)
        + QStringLiteral(" dB | Peak: ") + NumberText::fixed(result.peakDBLevel, 1) + QStringLiteral(" dB | Valid: ")
        + (result.isValid ? QStringLiteral("true") : QStringLiteral("false")) + QStringLiteral(" | Time: ")
        + NumberText::fixed(result.analysisTimeMs, 1) + QStringLiteral("ms"));
    return result;
}

double millisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

std::optional<TranscriptionService::AudioValidationResult> TranscriptionService::validateMeasuredAudio(
    const QString &audioFilePath)
{
    const auto start = std::chrono::steady_clock::now();
    // An upload encoded while its recording ran was measured as it was
    // written: the same numbers as decoding the file, without reading it again.
    const auto measured = PreparedUploads::takeLevels(audioFilePath);
    // With no stored levels this returns none, and validateAudio falls back to decoding the file.
    if (!measured)
        return std::nullopt;
    return judged(measured->sumOfSquares, measured->peak, measured->frames, millisecondsSince(start));
}

TranscriptionService::AudioValidationResult TranscriptionService::validateAudio(const QString &audioFilePath)
{
    // When stored levels exist, analysisTimeMs covers only their look-up, not any decoding.
    if (auto measured = validateMeasuredAudio(audioFilePath))
        return *measured;
    const auto start = std::chrono::steady_clock::now();
    double sumOfSquares = 0.0;
    float peak = 0.0f;
    qint64 frames = 0;
    try {
        int rate = uploadRate;
        {
            // The probe lives in its own scope so it is destroyed before the second decoder opens
            // the file. A reported rate of 0 or less keeps the 16000 default.
            const AudioFileDecoder probe(audioFilePath, uploadRate);
            if (probe.sampleRate() > 0)
                rate = probe.sampleRate();
        }
        // Only the first channel is measured: a file with more is judged by it alone.
        AudioFileDecoder decoder(audioFilePath, rate, AudioFileDecoder::StreamChoice::best,
            AudioFileDecoder::ChannelChoice::firstOnly);
        // The callback runs once per decoded chunk. Squares are summed in double to limit rounding
        // drift over long files.
        decoder.run([&](const float *samples, int count) {
            for (int index = 0; index < count; ++index) {
                const float sample = samples[index];
                sumOfSquares += static_cast<double>(sample) * sample;
                peak = std::max(peak, std::fabs(sample));
            }
            frames += count;
        });
    } catch (const AudioFileDecoder::Failure &failure) {
        SystemLog::write(QStringLiteral("🔴 [AudioValidation] Error analyzing audio: ") + failure.detail());
        // Failing open reports 0 dB levels, which count as valid.
        return { true, 0.0, 0.0, millisecondsSince(start) };
    } catch (const std::exception &failure) {
        SystemLog::write(
            QStringLiteral("🔴 [AudioValidation] Error analyzing audio: ") + QString::fromUtf8(failure.what()));
        return { true, 0.0, 0.0, millisecondsSince(start) };
    }
    return judged(sumOfSquares, peak, frames, millisecondsSince(start));
}
