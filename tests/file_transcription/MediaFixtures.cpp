/*
 * Builds test media by running ffmpeg through runTool, and reads facts about a file back with two
 * ffprobe calls. make is the single ffmpeg entry point: the tone generators pass it their filter
 * graphs and codec arguments, and makeSelfNamingLivePlaylist rewrites its output into a playlist
 * that embeds its own segment. strongestTone ranks candidate frequencies by tonePower over a
 * window. PrivateTemporaryFolder swaps TMPDIR for its lifetime, so that chunkFilesLeft lists only
 * one test's temporary files.
 */
#include "MediaFixtures.h"

#include "audio/AudioToolRunner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace MediaFixtures {

bool make(const QString &path, const QStringList &arguments)
{
    // The -y flag overwrites an existing file, and the output path is placed after all other
    // arguments because ffmpeg takes the final argument as the output.
    return runTool(
        QStringLiteral("ffmpeg"), QStringList { "-v", "error", "-y" } + arguments + QStringList { path }, 120000)
        .ok();
}

bool makeToneSteps(const QString &path, double seconds, const QStringList &codecArguments)
{
    const int tones[] = { 300, 700, 1100 };
    QString graph;
    QString inputs;
    int count = 0;
    // Each pass adds one sine source of at most 1800 s. For example, seconds = 1800.4 gives two
    // passes: s0 is 1800.000 s at 300 Hz, s1 is 0.400 s at 700 Hz, and count ends at 2. Zero or
    // negative seconds run no pass at all.
    for (double start = 0; start < seconds; start += 1800, ++count) {
        const double length = std::min(1800.0, seconds - start);
        graph += QStringLiteral("sine=frequency=%1:duration=%2:sample_rate=44100[s%3];")
                     .arg(tones[count % 3])
                     .arg(length, 0, 'f', 3)
                     .arg(count);
        inputs += QStringLiteral("[s%1]").arg(count);
    }
    // concat joins the labelled sources end to end, as audio only (v=0:a=1).
    graph += inputs + QStringLiteral("concat=n=%1:v=0:a=1").arg(count);
    // With count 0 the graph would concatenate nothing, so ffmpeg is not called and the result is
    // false.
    return count > 0 && make(path, QStringList { "-filter_complex", graph } + codecArguments);
}

bool makeTone(const QString &path, double seconds, int frequency, const QStringList &codecArguments)
{
    return make(path,
        QStringList { "-f", "lavfi", "-i",
            QStringLiteral("sine=frequency=%1:duration=%2:sample_rate=44100").arg(frequency).arg(seconds, 0, 'f', 3) }
            + codecArguments);
}

bool makeSelfNamingLivePlaylist(const QString &path)
{
    const QString segmentPath = path + QStringLiteral(".segment.mp3");
    // The five-second MP3 is made as a sidecar file, read into memory and deleted, so only its
    // bytes end up inside the playlist.
    if (!make(segmentPath,
            { "-f", "lavfi", "-i", "sine=frequency=440:duration=5", "-c:a", "libmp3lame", "-b:a", "128k" }))
        return false;
    QFile segmentFile(segmentPath);
    if (!segmentFile.open(QIODevice::ReadOnly))
        return false;
    const QByteArray segment = segmentFile.readAll();
    segmentFile.remove();
    constexpr qsizetype segmentOffset = 4096;
    // The playlist names its own file as its only segment, with a byte range starting 4096 bytes
    // into that file. It has no #EXT-X-ENDLIST line, which leaves it live.
    QByteArray list = QStringLiteral("#EXTM3U\n#EXT-X-VERSION:4\n#EXT-X-TARGETDURATION:5\n#EXT-X-MEDIA-SEQUENCE:0\n"
                                     "#EXTINF:5.0,\n#EXT-X-BYTERANGE:%1@%2\n%3\n")
                          .arg(segment.size())
                          .arg(segmentOffset)
                          .arg(QFileInfo(path).fileName())
                          .toUtf8();
    // The header must fit before the segment offset and still leave room for the newline that ends
    // the padding.
    if (list.size() >= segmentOffset)
        return false;
    // Padding with '#' turns the gap into a comment line, so header plus padding plus '\n' is
    // exactly 4096 bytes and the segment starts at the advertised offset.
    list += QByteArray(segmentOffset - list.size() - 1, '#') + '\n' + segment;
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(list) == list.size();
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
    // csv=p=0 prints one line per audio stream, so the line count is the stream count. Only the
    // first line is parsed, as codec, rate, channels, start time and bit rate. A line with any
    // other field count leaves the -1 defaults.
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
    // The format line is read as start_time then duration; anything other than two fields keeps
    // both at -1.
    if (format.size() == 2) {
        result.startTime = format[0].toDouble();
        result.duration = format[1].toDouble();
    }
    return result;
}

int strongestTone(const std::vector<float> &samples, double from, double until, const std::vector<int> &candidates)
{
    // The result is 0 when the list is empty or no power exceeds the floor. Because the comparison
    // is strict, on a tie the earlier candidate wins.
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
    // Only plain files match, not folders; Hidden makes dot-named files count as well.
    return QDir(QDir::tempPath()).entryList({ QStringLiteral("xcr_*") }, QDir::Files | QDir::Hidden);
}

// Records whether TMPDIR was set, and its value, before overriding it, so the destructor can
// restore the exact prior state.
PrivateTemporaryFolder::PrivateTemporaryFolder()
    : m_hadPrevious(qEnvironmentVariableIsSet("TMPDIR"))
    , m_previous(qgetenv("TMPDIR"))
{
    // On Unix, QDir::tempPath follows TMPDIR, so from here on chunkFilesLeft looks only inside
    // m_folder.
    qputenv("TMPDIR", m_folder.path().toUtf8());
}

PrivateTemporaryFolder::~PrivateTemporaryFolder()
{
    // A variable that was unset before is unset again, rather than being set to an empty value.
    if (m_hadPrevious)
        qputenv("TMPDIR", m_previous);
    else
        qunsetenv("TMPDIR");
}

} // namespace MediaFixtures
