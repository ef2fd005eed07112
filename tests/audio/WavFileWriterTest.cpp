#include "audio/WavFileWriter.h"

#include "AudioTestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(WavFileWriterTest, HeaderTellsTheAudioWrittenSoFarBeforeAndAfterClose)
{
    QTemporaryDir folder;
    const QString path = folder.filePath("take.wav");
    WavFileWriter writer;
    ASSERT_TRUE(writer.open(path, 16000, 1));
    const std::vector<float> block = constantBlock(160, 0.25f);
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

} // namespace
