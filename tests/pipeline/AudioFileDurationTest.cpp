#include "pipeline/AudioFileDuration.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Encodes 3.25 s of a tone with the ffmpeg tool into `name`, with `codec` options.
QString encodedTone(const QTemporaryDir &folder, const QString &name, const QStringList &codec)
{
    const QString path = folder.filePath(name);
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
        QStringList { QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
            QStringLiteral("lavfi"), QStringLiteral("-i"),
            QStringLiteral("sine=frequency=440:sample_rate=16000:duration=3.25"), QStringLiteral("-ac"),
            QStringLiteral("1") }
            + codec + QStringList { path });
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0)
        return {};
    return path;
}

} // namespace

// Containers that state the length answer from their header; those that do
// not (an MP3 without its info frame) are measured. Either way the answer is
// the audio's length.
TEST(AudioFileDurationTest, GivesTheLengthOfEachKindOfAudioFile)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const struct
    {
        const char *name;
        QStringList codec;
        double tolerance;
    } cases[] = {
        { "upload.m4a", { QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-b:a"), QStringLiteral("32k") },
            0.05 },
        { "recording.wav", { QStringLiteral("-c:a"), QStringLiteral("pcm_s16le") }, 0.001 },
        { "lossless.flac", { QStringLiteral("-c:a"), QStringLiteral("flac") }, 0.001 },
        { "voice.ogg", { QStringLiteral("-c:a"), QStringLiteral("libopus") }, 0.03 },
        { "bare.mp3",
            { QStringLiteral("-c:a"), QStringLiteral("libmp3lame"), QStringLiteral("-b:a"), QStringLiteral("32k"),
                QStringLiteral("-write_xing"), QStringLiteral("0") },
            // Without the info frame the length is estimated from the bit rate.
            0.15 },
    };
    for (const auto &one : cases) {
        SCOPED_TRACE(one.name);
        const QString path = encodedTone(folder, QString::fromLatin1(one.name), one.codec);
        ASSERT_FALSE(path.isEmpty());
        const std::optional<double> seconds = AudioFileDuration::seconds(path);
        ASSERT_TRUE(seconds.has_value());
        EXPECT_NEAR(*seconds, 3.25, one.tolerance);
    }
}

TEST(AudioFileDurationTest, HasNoAnswerForWhatIsNotAudio)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString text = folder.filePath(QStringLiteral("notes.m4a"));
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("this is not audio");
    file.close();
    EXPECT_FALSE(AudioFileDuration::seconds(text).has_value());
    EXPECT_FALSE(AudioFileDuration::seconds(folder.filePath(QStringLiteral("missing.wav"))).has_value());
}
