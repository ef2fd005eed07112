#include "audio/WavFileWriter.h"

#include "AudioTestSupport.h"
#include "support/FileSizeLimit.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>

namespace {

// A 16 kHz mono take, written 10 ms at a time.
class WavFileWriterTest : public ::testing::Test
{
protected:
    QTemporaryDir folder;
    const QString path = folder.filePath("take.wav");
    WavFileWriter writer;
    const std::vector<float> block = constantBlock(160, 0.25f);
};

TEST_F(WavFileWriterTest, HeaderTellsTheAudioWrittenSoFarBeforeAndAfterClose)
{
    ASSERT_TRUE(writer.open(path, 16000, 1));
    for (int i = 0; i < 150; ++i) // 1.5 s
        ASSERT_TRUE(writer.write(block.data(), 160));

    // Read while the writer is still open, as after a crash: at least the
    // first full second is accounted for, and nothing beyond what exists.
    const auto unfinished = readFloatWav(path);
    ASSERT_TRUE(unfinished);
    EXPECT_GE(unfinished->samples.size(), size_t(16000));
    EXPECT_LE(unfinished->samples.size(), size_t(24000));
    EXPECT_EQ(rmsOf(unfinished->samples), 0.25);

    writer.close();
    const auto finished = readFloatWav(path);
    ASSERT_TRUE(finished);
    EXPECT_EQ(finished->format, 3);
    EXPECT_EQ(finished->sampleRate, 16000u);
    EXPECT_EQ(finished->samples.size(), size_t(24000));
    EXPECT_EQ(rmsOf(finished->samples), 0.25);
}

TEST_F(WavFileWriterTest, AFileThatRefusesWritesKeepsWhatReachedItAndSaysWhy)
{
    ASSERT_TRUE(writer.open(path, 16000, 1));
    int accepted = 0;
    {
        // The disk fills up after about 1.5 s of audio.
        FileSizeLimit full(58 + 4 * 24000 + 100);
        ASSERT_TRUE(full.isSet());
        for (int i = 0; i < 300 && writer.write(block.data(), 160); ++i) // up to 3 s
            ++accepted;
        EXPECT_LT(accepted, 300) << "a write beyond the limit was taken";
        EXPECT_TRUE(writer.hasFailed());
        EXPECT_FALSE(writer.errorString().isEmpty());
        EXPECT_FALSE(writer.write(block.data(), 160)) << "nothing more is taken once the file refused";
        EXPECT_FALSE(writer.close());
    }
    EXPECT_TRUE(writer.hasFailed());

    // What reached the file is kept, and the header counts exactly that: the
    // whole frames there are, never more.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    ASSERT_GE(bytes.size(), 58);
    const qint64 framesInFile = (bytes.size() - 58) / 4;
    quint32 dataBytes = 0;
    std::memcpy(&dataBytes, bytes.constData() + 54, 4);
    EXPECT_EQ(qint64(dataBytes), framesInFile * 4);
    EXPECT_EQ(writer.framesWritten(), framesInFile);
    EXPECT_GE(framesInFile, 16000) << "the first whole second went out with its header";
    EXPECT_LE(framesInFile, 24025);
    const auto kept = readFloatWav(path);
    ASSERT_TRUE(kept);
    EXPECT_EQ(qint64(kept->samples.size()), framesInFile);
    EXPECT_EQ(rmsOf(kept->samples), 0.25);
}

} // namespace
