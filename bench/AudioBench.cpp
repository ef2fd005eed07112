/*
 * Benchmarks the conversion of a recording to the upload format for 10 s and 60 s of 48 kHz
 * stereo. A sine-tone WAV is written once per argument, and each timed iteration converts a fresh
 * copy of it.
 */
#include "audio/AudioRecordingService.h"
#include "audio/WavFileWriter.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

// The upload conversion streams (decode, resample, encode in blocks), so its
// time should grow with the recording's length and its memory should not.
static void BM_ConvertToUploadFormat(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString source = dir.path() + QStringLiteral("/source.wav");
    const qint64 seconds = state.range(0);
    {
        WavFileWriter writer;
        writer.open(source, 48000, 2);
        // Each block holds 4800 interleaved stereo frames, which is 0.1 s at 48 kHz, so seconds *
        // 10 blocks give the full length; for example, 10 s takes 100 blocks.
        std::vector<float> block(2 * 4800);
        for (qint64 b = 0; b < seconds * 10; ++b) {
            for (size_t i = 0; i < block.size(); ++i)
                block[i] = 0.3f * std::sin(2 * std::numbers::pi_v<float> * 440.0f * float(b * 4800 + i / 2) / 48000.0f);
            writer.write(block.data(), 4800);
        }
        writer.close();
    }
    const QString recording = dir.path() + QStringLiteral("/recording_1.0.wav");
    for (auto _ : state) {
        // The copy is remade while timing is paused, so each conversion starts from an identical
        // file and only the conversion is measured.
        state.PauseTiming();
        QFile::remove(recording);
        QFile::copy(source, recording);
        state.ResumeTiming();
        benchmark::DoNotOptimize(AudioRecordingService::convertToUploadFormat(recording));
    }
    state.SetLabel(std::to_string(seconds) + " s of 48 kHz stereo");
}
BENCHMARK(BM_ConvertToUploadFormat)->Arg(10)->Arg(60)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
