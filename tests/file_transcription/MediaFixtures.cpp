#include "MediaFixtures.h"

#include "audio/AudioToolRunner.h"

#include <QDir>

namespace MediaFixtures {

bool make(const QString &path, const QStringList &arguments)
{
    return runTool(
        QStringLiteral("ffmpeg"), QStringList { "-v", "error", "-y" } + arguments + QStringList { path }, 120000)
        .ok();
}

bool makeToneSteps(const QString &path, double seconds)
{
    const QString last = QString::number(std::max(0.0, seconds - 3600), 'f', 3);
    return make(path,
        { "-filter_complex",
            "sine=frequency=300:duration=1800:sample_rate=44100[a];"
            "sine=frequency=700:duration=1800:sample_rate=44100[b];"
            "sine=frequency=1100:duration="
                + last + ":sample_rate=44100[c];[a][b][c]concat=n=3:v=0:a=1",
            "-c:a", "flac" });
}

bool makeTone(const QString &path, double seconds, int frequency, const QStringList &codecArguments)
{
    return make(path,
        QStringList { "-f", "lavfi", "-i",
            QStringLiteral("sine=frequency=%1:duration=%2:sample_rate=44100").arg(frequency).arg(seconds, 0, 'f', 3) }
            + codecArguments);
}

Probe probe(const QString &path)
{
    Probe result;
    const QString streams = QString::fromUtf8(
        runTool(QStringLiteral("ffprobe"),
            { "-v", "error", "-select_streams", "a", "-show_entries",
                "stream=codec_name,sample_rate,channels,start_time,bit_rate", "-of", "csv=p=0", path })
            .standardOutput)
                                .trimmed();
    const QStringList lines = streams.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    result.audioStreams = static_cast<int>(lines.size());
    if (!lines.isEmpty()) {
        const QStringList fields = lines.first().split(QLatin1Char(','));
        if (fields.size() == 5) {
            result.stream = fields.mid(0, 3).join(QLatin1Char(','));
            result.streamStartTime = fields[3].toDouble();
            result.streamBitRate = fields[4].toLongLong();
        }
    }
    const QStringList format = QString::fromUtf8(
        runTool(QStringLiteral("ffprobe"),
            { "-v", "error", "-show_entries", "format=duration,start_time", "-of", "csv=p=0", path })
            .standardOutput)
                                   .trimmed()
                                   .split(QLatin1Char(','));
    if (format.size() == 2) {
        result.startTime = format[0].toDouble();
        result.duration = format[1].toDouble();
    }
    return result;
}

int strongestTone(const std::vector<float> &samples, double from, double until, const std::vector<int> &candidates)
{
    int strongest = 0;
    double best = 1e-6; // silence names no tone
    for (const int frequency : candidates) {
        const double power = tonePower(samples, from, until, frequency);
        if (power > best) {
            best = power;
            strongest = frequency;
        }
    }
    return strongest;
}

QStringList chunkFilesLeft()
{
    return QDir(QDir::tempPath()).entryList({ QStringLiteral("xcr_*") }, QDir::Files | QDir::Hidden);
}

} // namespace MediaFixtures
