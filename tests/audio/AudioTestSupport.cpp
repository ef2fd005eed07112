/*
 * Helpers shared by the audio tests. They store the chosen microphone and the cue settings through
 * AppSettings, and parse a float WAV file without the recorder's own code. They also measure and
 * build sample blocks, count notification posts, and drive a recorder onto a disk that a file-size
 * limit makes full. recordOntoAFullDisk ties these together: it feeds blocks through
 * FakeAudioInput under a FileSizeLimit and watches for the interruption with a
 * NotificationCounter. It then checks that the recording ended once and that its stream was
 * closed.
 */
#include "AudioTestSupport.h"

#include "audio/AudioRecordingServiceProtocol.h"
#include "core/AppSettings.h"
#include "platform/AppPaths.h"
#include "support/FileSizeLimit.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Assembles four bytes least significant first, as WAV fields are stored; the top byte is widened
// before its shift so bit 31 does not land in a signed int.
quint32 le32(const char *p)
{
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    return u[0] | (u[1] << 8) | (u[2] << 16) | (static_cast<quint32>(u[3]) << 24);
}

quint16 le16(const char *p)
{
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    return static_cast<quint16>(u[0] | (u[1] << 8));
}

} // namespace

void selectMicrophone(std::optional<QString> uid)
{
    AppSettings settings = AppSettings::load();
    settings.setSelectedMicrophoneID(std::move(uid));
    settings.save();
}

void setSoundEffects(bool enabled, float volume)
{
    AppSettings settings = AppSettings::load();
    settings.setSoundEffectsEnabled(enabled);
    settings.setSoundEffectsVolume(volume);
    settings.save();
}

// Walks the RIFF chunks after the 12-byte header, keeps the fmt fields it meets and returns at the
// first data chunk; an unreadable file, a wrong header or no data chunk gives nullopt.
std::optional<WavContents> readFloatWav(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE")
        return std::nullopt;
    WavContents contents;
    qsizetype offset = 12;
    while (offset + 8 <= bytes.size()) {
        const QByteArray tag = bytes.mid(offset, 4);
        const quint32 size = le32(bytes.constData() + offset + 4);
        const char *body = bytes.constData() + offset + 8;
        if (tag == "fmt ") {
            contents.format = le16(body);
            contents.channels = le16(body + 2);
            contents.sampleRate = le32(body + 4);
            // Offset 14 skips the byte-rate and block-align fields that follow the sample rate in
            // the fmt chunk.
            contents.bitsPerSample = le16(body + 14);
        } else if (tag == "data") {
            // A size field larger than what the file holds, as in a file still being written, is
            // clamped to the bytes present; 10 bytes left give 2 floats, and the last 2 bytes are
            // dropped.
            const qsizetype available = std::min<qsizetype>(size, bytes.size() - offset - 8);
            contents.samples.resize(static_cast<size_t>(available / 4));
            std::memcpy(contents.samples.data(), body, contents.samples.size() * 4);
            return contents;
        }
        // Chunks are padded to an even length, so a 5-byte chunk moves the offset by 8 + 5 + 1 =
        // 14.
        offset += 8 + size + (size & 1);
    }
    return std::nullopt;
}

double rmsOf(const std::vector<float> &samples, size_t begin, size_t end)
{
    // The default end of SIZE_MAX is clamped to the sample count; an empty or reversed range gives
    // 0 rather than dividing by zero.
    end = std::min(end, samples.size());
    if (begin >= end)
        return 0.0;
    double sum = 0;
    for (size_t i = begin; i < end; ++i)
        sum += static_cast<double>(samples[i]) * samples[i];
    return std::sqrt(sum / static_cast<double>(end - begin));
}

std::vector<float> constantBlock(qsizetype frames, float value)
{
    return std::vector<float>(static_cast<size_t>(frames), value);
}

NotificationCounter::NotificationCounter(const QString &name)
    : m_id(NotificationCenter::defaultCenter().addObserver(name, nullptr, [this](const QVariantMap &info) {
        ++m_count;
        m_lastInfo = info;
    }))
{
}

NotificationCounter::~NotificationCounter()
{
    NotificationCenter::defaultCenter().removeObserver(m_id);
}

QList<FullDisk> fullDisks()
{
    return {
        { "mid-dictation, the audio thread has the main thread end it", 200 * 1024, false },
        { "mid-dictation, the stop finds it first", 200 * 1024, true },
        { "the header refused, the audio thread has the main thread end it", 16, false },
        { "the header refused, the stop finds it first", 16, true },
    };
}

QVariantMap recordOntoAFullDisk(AudioRecordingServiceProtocol &recorder, FakeAudioInput &input, qsizetype blockFrames,
    qint64 fileBytes, bool stopAtOnce)
{
    NotificationCounter interrupted(QStringLiteral("audioRecordingInterrupted"));
    {
        // The limit holds only inside this block, so the checks after it run with file sizes
        // unrestricted again.
        FileSizeLimit full(static_cast<rlim_t>(fileBytes));
        EXPECT_TRUE(full.isSet());
        const std::vector<float> block = constantBlock(blockFrames, 0.5f);
        for (int b = 0; b < 200; ++b)
            input.deliver(block);
        if (stopAtOnce) {
            EXPECT_EQ(recorder.stopRecording(), std::nullopt) << "no dictation to transcribe";
            EXPECT_EQ(interrupted.count(), 1) << "told before the stop returns";
        } else {
            EXPECT_TRUE(waitUntil([&] { return interrupted.count() == 1; }));
        }
    }
    // Runs the queued calls, so a late second interruption would show in the count below.
    drainEvents();
    EXPECT_EQ(interrupted.count(), 1);
    EXPECT_FALSE(recorder.isRecording());
    EXPECT_EQ(input.openCaptureCount(), 0);
    // A second stop after the recording has ended also hands back nothing.
    EXPECT_EQ(recorder.stopRecording(), std::nullopt);
    return interrupted.lastInfo();
}

QStringList recordingsFolderFiles()
{
    return QDir(AppPaths::recordingsFolder()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

void clearRecordingsFolder()
{
    for (const QString &name : recordingsFolderFiles())
        QFile::remove(AppPaths::recordingsFolder() + QLatin1Char('/') + name);
}

QString keptRecording(const QVariantMap &info)
{
    return info.value(interruptedRecordingPathKey()).toString();
}
