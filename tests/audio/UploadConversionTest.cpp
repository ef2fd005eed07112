#include "AudioToolRunner.h"
#include "audio/AudioFileDecoder.h"
#include "audio/AudioFileError.h"
#include "audio/AudioRecordingService.h"
#include "audio/BackgroundAacEncoder.h"
#include "audio/PreparedUploads.h"
#include "platform/AppPaths.h"
#include "support/LogCapture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <mutex>
#include <vector>

namespace {

// What the files looked like at one fsync call the program made.
struct SyncSeen
{
    QString path; // what the synced descriptor names
    bool uploadThere = false;
    bool recordingThere = false;
};

// The fsync calls of the code under test, seen while a watch lives. Only a
// power cut shows that the disk kept what fsync was given; this shows that
// the program asks for it, for which file, and at which moment.
struct SyncWatch
{
    QString recording;
    QString upload;
    std::vector<SyncSeen> seen;
};

std::mutex syncWatchLock;
SyncWatch *syncWatch = nullptr;

} // namespace

// Stands in for the C library's fsync in this test program (the program's
// own code is linked into it), notes the call, then makes the real one.
extern "C" int fsync(int fd)
{
    using Fsync = int (*)(int);
    static const auto real = reinterpret_cast<Fsync>(dlsym(RTLD_NEXT, "fsync"));
    {
        std::lock_guard lock(syncWatchLock);
        if (syncWatch) {
            char target[PATH_MAX] = {};
            const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
            const ssize_t length = ::readlink(link.constData(), target, sizeof target - 1);
            syncWatch->seen.push_back(SyncSeen { QFile::decodeName(QByteArray(target, std::max<ssize_t>(length, 0))),
                QFileInfo::exists(syncWatch->upload), QFileInfo::exists(syncWatch->recording) });
        }
    }
    return real(fd);
}

namespace {

struct Probe
{
    QString stream; // "codec,rate,channels"
    double duration = 0;
};

Probe probe(const QString &path)
{
    Probe result;
    result.stream = probeAudioStream(path);
    result.duration = runTool("ffprobe", { "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path })
                          .standardOutput.trimmed()
                          .toDouble();
    return result;
}

// The ffmpeg tool writing a file quietly, replacing what is there.
bool ffmpegMakes(const QStringList &arguments)
{
    return runTool("ffmpeg", QStringList { "-v", "error", "-y" } + arguments).ok();
}

class UploadConversionTest : public ::testing::Test
{
protected:
    void SetUp() override { QDir().mkpath(folder); }

    // sox's synth into a file of the recordings folder.
    QString synth(const QString &name, const QStringList &effects, int rate = 48000, int channels = 2)
    {
        const QString path = folder + "/" + name;
        EXPECT_TRUE(runTool("sox",
            QStringList { "-n", "-r", QString::number(rate), "-c", QString::number(channels), "-e", "floating-point",
                "-b", "32", path }
                + effects)
                        .ok());
        return path;
    }

    const QString folder = AudioRecordingService::recordingsDirectory();
};

TEST_F(UploadConversionTest, StereoWavBecomesMonoAacOfTheSameLengthAndNameWithoutRepeats)
{
    // One second of 440 Hz, one of silence, one of 1000 Hz: the end must be
    // the 1000 Hz second, not the start coming round again.
    const QString first = synth("a.wav", { "synth", "1", "sine", "440", "vol", "0.5" });
    const QString gap = synth("b.wav", { "trim", "0", "1" });
    const QString last = synth("c.wav", { "synth", "1", "sine", "1000", "vol", "0.5" });
    const QString recording = folder + "/recording_1765700000.25.wav";
    ASSERT_TRUE(runTool("sox", { first, gap, last, recording }).ok());

    LogCapture log;
    const QString upload = AudioRecordingService::convertToUploadFormat(recording);
    EXPECT_EQ(upload, folder + "/recording_1765700000.25.m4a");
    EXPECT_FALSE(QFileInfo::exists(recording));
    EXPECT_TRUE(log.contains("🔵 [Audio] Converting: 48000.0Hz → 16000Hz (144000 frames)"));
    EXPECT_EQ(QDir(folder).entryList({ ".*.partial" }, QDir::Hidden | QDir::Files).size(), 0);

    const Probe probed = probe(upload);
    EXPECT_EQ(probed.stream, "aac,16000,1");
    EXPECT_NEAR(probed.duration, 3.0, 0.1);

    const std::vector<float> samples = decodeTo16kMono(upload);
    EXPECT_NEAR(static_cast<double>(samples.size()) / 16000, 3.0, 0.1);
    EXPECT_GT(tonePower(samples, 0.1, 0.9, 440), 100 * tonePower(samples, 0.1, 0.9, 1000));
    EXPECT_LT(tonePower(samples, 1.1, 1.9, 440) + tonePower(samples, 1.1, 1.9, 1000), 1e-6);
    EXPECT_GT(tonePower(samples, 2.1, 2.9, 1000), 100 * tonePower(samples, 2.1, 2.9, 440));
    // The very end is still the last second, not the first one again.
    const double tail = static_cast<double>(samples.size()) / 16000;
    EXPECT_GT(
        tonePower(samples, tail - 0.3, tail - 0.05, 1000), 100 * tonePower(samples, tail - 0.3, tail - 0.05, 440));
}

TEST_F(UploadConversionTest, M4aRecordingIsConvertedInPlace)
{
    const QString recording = folder + "/legacy_1765700000.5.m4a";
    ASSERT_TRUE(ffmpegMakes({ "-f", "lavfi", "-i", "sine=frequency=300:duration=2", "-ar", "44100", "-ac", "2", "-c:a",
        "aac", recording }));
    EXPECT_EQ(AudioRecordingService::convertToUploadFormat(recording), recording);
    const Probe probed = probe(recording);
    EXPECT_EQ(probed.stream, "aac,16000,1");
    EXPECT_NEAR(probed.duration, 2.0, 0.1);
}

TEST_F(UploadConversionTest, LeftoverUploadFileIsReplaced)
{
    const QString recording = synth("recording_1.0.wav", { "synth", "1", "sine", "440" }, 16000, 1);
    QFile leftover(folder + "/recording_1.0.m4a");
    ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
    leftover.write("not audio");
    leftover.close();
    AudioRecordingService::convertToUploadFormat(recording);
    EXPECT_EQ(probe(folder + "/recording_1.0.m4a").stream, "aac,16000,1");
}

TEST_F(UploadConversionTest, MissingRecordingThrowsAndLogsNothing)
{
    LogCapture log;
    EXPECT_THROW(AudioRecordingService::convertToUploadFormat(folder + "/recording_404.0.wav"), AudioFileError);
    EXPECT_TRUE(log.lines().isEmpty());
}

TEST_F(UploadConversionTest, FileWithoutAudioThrowsAndKeepsNothingOpen)
{
    // A picture under a recording's name: the container opens, but holds no
    // sound. (Under a ".wav" name its missing WAV header would refuse it first.)
    const QString picture = folder + "/recording_3.0.caf";
    ASSERT_TRUE(ffmpegMakes(
        { "-f", "lavfi", "-i", "color=c=red:s=16x16", "-frames:v", "1", "-c:v", "png", "-f", "image2", picture }));
    auto openFiles = [] { return QDir("/proc/self/fd").entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(); };
    const qsizetype before = openFiles();
    for (int attempt = 0; attempt < 5; ++attempt)
        EXPECT_THROW(AudioRecordingService::convertToUploadFormat(picture), AudioFileError);
    EXPECT_EQ(openFiles(), before);
    EXPECT_TRUE(QFileInfo::exists(picture));
    EXPECT_FALSE(QFileInfo::exists(folder + "/recording_3.0.m4a"));
}

TEST_F(UploadConversionTest, FailedWriteKeepsTheRecording)
{
    const QString recording = synth("recording_2.0.wav", { "synth", "1", "sine", "440" }, 16000, 1);
    // A folder where the upload file should go: the upload cannot be put in place.
    QDir().mkpath(folder + "/recording_2.0.m4a/inside");
    EXPECT_THROW(AudioRecordingService::convertToUploadFormat(recording), AudioFileError);
    EXPECT_TRUE(QFileInfo::exists(recording));
    EXPECT_EQ(QDir(folder).entryList({ ".*.partial" }, QDir::Hidden | QDir::Files).size(), 0);
    QDir(folder + "/recording_2.0.m4a").removeRecursively();
}

// The upload can be read and sent as soon as it is made, before the disk has
// it: a dictation does not wait for the disk. The recording goes only once
// the disk holds the upload, its data and then the folder entry of its name,
// so a power cut in between leaves the recording. Both ways an upload is
// made (converted after the stop, encoded while the recording ran), in the
// two steps of a dictation and in the one of a retry.
TEST_F(UploadConversionTest, TheRecordingGoesOnlyOnceItsUploadIsOnTheDisk)
{
    struct Case
    {
        const char *what;
        bool encodedWhileRecording;
        bool twoSteps;
    };
    const QList<Case> cases {
        { "converted after the stop, in two steps", false, true },
        { "encoded while recording, in two steps", true, true },
        { "converted after the stop, at once", false, false },
        { "encoded while recording, at once", true, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString recording = synth("recording_4.0.wav", { "synth", "1", "sine", "440" }, 16000, 1);
        if (c.encodedWhileRecording) {
            auto encoder = std::make_shared<BackgroundAacEncoder>();
            ASSERT_TRUE(encoder->open(PreparedUploads::partialPathFor(recording), 16000, 16000, 32000));
            const std::vector<float> samples(16000, 0.25f);
            encoder->push(samples.data(), static_cast<qsizetype>(samples.size()));
            encoder->finish();
            PreparedUploads::add(recording, encoder);
        }
        SyncWatch watch { recording, folder + "/recording_4.0.m4a", {} };
        {
            std::lock_guard lock(syncWatchLock);
            syncWatch = &watch;
        }
        QString upload;
        if (c.twoSteps) {
            EXPECT_NO_THROW(upload = AudioRecordingService::makeUpload(recording));
            EXPECT_TRUE(watch.seen.empty()) << "the upload waited for the disk before it could be sent";
            EXPECT_TRUE(QFileInfo::exists(recording));
            qint64 frames = 0;
            EXPECT_NO_THROW(AudioFileDecoder(upload, 16000).run([&frames](const float *, int count) {
                frames += count;
            }));
            EXPECT_NEAR(static_cast<double>(frames), 16000, 1600);
            EXPECT_TRUE(AudioRecordingService::settleUpload(recording));
        } else {
            EXPECT_NO_THROW(upload = AudioRecordingService::convertToUploadFormat(recording));
        }
        {
            std::lock_guard lock(syncWatchLock);
            syncWatch = nullptr;
        }
        EXPECT_EQ(upload, watch.upload);
        EXPECT_FALSE(QFileInfo::exists(recording));

        const QString folderPath = QFileInfo(folder).canonicalFilePath();
        const auto data = std::find_if(watch.seen.begin(), watch.seen.end(),
            [&](const SyncSeen &sync) { return sync.path == folderPath + "/recording_4.0.m4a"; });
        ASSERT_NE(data, watch.seen.end()) << "the upload's data was never synced";
        EXPECT_TRUE(data->recordingThere);
        const auto entry = std::find_if(
            data, watch.seen.end(), [&](const SyncSeen &sync) { return sync.path == folderPath && sync.uploadThere; });
        ASSERT_NE(entry, watch.seen.end()) << "the folder was not synced once the upload had its name";
        EXPECT_TRUE(entry->recordingThere) << "the recording went before the upload's name was on the disk";
        QFile::remove(upload);
    }
}

} // namespace
