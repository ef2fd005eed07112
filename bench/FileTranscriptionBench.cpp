#include "file_transcription/AudioTranscoder.h"
#include "platform/SystemLog.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>

// One hour of audio cut into its two 30-minute upload chunks as the service
// does it: the file's length measured first where the container's cannot
// be trusted (from its packets where they tell it, else by decoding it all),
// then each chunk converted. Against the
// ffmpeg tool doing the chunks' work (seek into the file, decode, resample to
// 16 kHz mono, encode AAC at 32000 bit/s into M4A). The counter "ratio" is the
// transcoder's time, measuring included, over the tool's: below 1 is faster.

namespace {

constexpr double hourSeconds = 3600;
constexpr double chunkSeconds = 1800;

QString g_folder;

bool runFfmpeg(const QStringList &arguments)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), QStringList { "-v", "error", "-nostdin", "-y" } + arguments);
    return ffmpeg.waitForFinished(-1) && ffmpeg.exitStatus() == QProcess::NormalExit && ffmpeg.exitCode() == 0;
}

// A stereo 44.1 kHz hour of two alternating tones, made once per kind.
QString source(const QString &kind)
{
    static QMap<QString, QString> made;
    if (made.contains(kind))
        return made[kind];
    const QString path = g_folder + QStringLiteral("/hour.") + kind;
    // The MP3 has no header stating its length, as from many recorders and
    // streams: FFmpeg guesses the length from the bit rate, so it is measured.
    const QMap<QString, QStringList> codecs {
        { QStringLiteral("flac"), { "-c:a", "flac" } },
        { QStringLiteral("m4a"), { "-c:a", "aac", "-b:a", "128k" } },
        { QStringLiteral("mp3"), { "-c:a", "libmp3lame", "-b:a", "128k", "-write_xing", "0" } },
    };
    const QStringList codec = codecs.value(kind);
    const bool ok = runFfmpeg(
        QStringList { "-f", "lavfi", "-i",
            QStringLiteral("sine=frequency=440:duration=%1:sample_rate=44100").arg(hourSeconds), "-f", "lavfi", "-i",
            QStringLiteral("sine=frequency=660:duration=%1:sample_rate=44100").arg(hourSeconds), "-filter_complex",
            "[0:a][1:a]amerge=inputs=2[a]", "-map", "[a]" }
        + codec + QStringList { path });
    made[kind] = ok ? path : QString();
    return made[kind];
}

void BM_HourIntoChunks(benchmark::State &state, const QString &kind)
{
    const QString input = source(kind);
    if (input.isEmpty()) {
        state.SkipWithError("the ffmpeg tool could not make the source file");
        return;
    }
    double measureSeconds = 0;
    double chunksSeconds = 0;
    double toolSeconds = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        const AudioTranscoder::Length length = AudioTranscoder::length(input);
        const double measuring = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        clock.restart();
        for (double start = 0; start < hourSeconds; start += chunkSeconds) {
            const AudioTranscoder::Result chunk
                = AudioTranscoder::convert(input, AudioTranscoder::TimeRange { start, chunkSeconds }, length);
            QFile::remove(chunk.url);
        }
        const double converting = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        const double ours = measuring + converting;

        clock.restart();
        for (double start = 0; start < hourSeconds; start += chunkSeconds) {
            const QString output = g_folder + QStringLiteral("/tool.m4a");
            if (!runFfmpeg({ "-ss", QString::number(start), "-t", QString::number(chunkSeconds), "-i", input, "-vn",
                    "-ac", "1", "-ar", "16000", "-c:a", "aac", "-b:a", "32000", output })) {
                state.SkipWithError("the ffmpeg tool failed");
                return;
            }
            QFile::remove(output);
        }
        const double tool = static_cast<double>(clock.nsecsElapsed()) / 1e9;

        state.SetIterationTime(ours);
        measureSeconds += measuring;
        chunksSeconds += converting;
        toolSeconds += tool;
    }
    const double iterations = static_cast<double>(state.iterations());
    const double transcoderSeconds = measureSeconds + chunksSeconds;
    state.counters["measure_s"] = measureSeconds / iterations;
    state.counters["chunks_s"] = chunksSeconds / iterations;
    state.counters["transcoder_s"] = transcoderSeconds / iterations;
    state.counters["ffmpeg_tool_s"] = toolSeconds / iterations;
    state.counters["ratio"] = toolSeconds > 0 ? transcoderSeconds / toolSeconds : 0;
    state.SetLabel(("1 h of 44.1 kHz stereo " + kind + " in two 30 min chunks").toStdString());
}

} // namespace

BENCHMARK_CAPTURE(BM_HourIntoChunks, flac, QStringLiteral("flac"))
    ->UseManualTime()
    ->Iterations(2)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_HourIntoChunks, m4a, QStringLiteral("m4a"))
    ->UseManualTime()
    ->Iterations(2)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_HourIntoChunks, mp3, QStringLiteral("mp3"))
    ->UseManualTime()
    ->Iterations(2)
    ->Unit(benchmark::kSecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The chunks, the sources and the transcoder's log file stay in a folder
    // of the run's own.
    QTemporaryDir folder;
    if (!folder.isValid())
        return 2;
    g_folder = folder.path();
    qputenv("TMPDIR", g_folder.toUtf8());
    qputenv("XDG_STATE_HOME", g_folder.toUtf8());
    SystemLog::setSink([](const QString &) {});

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
