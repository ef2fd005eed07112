/*
 * Checks the storage manager on a recordings folder that is emptied and recreated before each
 * test. It covers which files count as recordings, their total size and its text form, purging,
 * deleting one file, and removing leftover partial conversion files. The put helper writes a file
 * of the given size filled with 'x', so every size in the expectations is exact.
 */
#include "audio/AudioStorageManager.h"

#include "audio/RecordingFiles.h"
#include "support/LogCapture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

class AudioStorageManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Removing and then recreating the folder gives each test an empty folder that exists.
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
    }

    void put(const QString &name, qsizetype bytes)
    {
        QFile file(folder + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(bytes, 'x'));
    }

    const QString folder = RecordingFiles::recordingsDirectory();
};

TEST_F(AudioStorageManagerTest, EmptyFolderCountsNothing)
{
    LogCapture log;
    EXPECT_EQ(AudioStorageManager::recordingCount(), 0);
    EXPECT_EQ(AudioStorageManager::totalSizeBytes(), 0);
    EXPECT_EQ(AudioStorageManager::formattedTotalSize(), "Zero KB");
    EXPECT_EQ(AudioStorageManager::purgeAllRecordings(), 0);
    EXPECT_TRUE(log.contains("🗑️ [AudioStorage] Purged 0 recordings"));
}

TEST_F(AudioStorageManagerTest, CountsAndPurgesOnlyVisibleRecordingsByTheirLastExtension)
{
    put("a.m4a", 1000);
    put("b.WAV", 2000);
    put("c.caf", 500);
    put("d.txt", 100);
    put(".e.wav", 100);
    put("x.wav.tmp", 100);
    put("clip.aif", 100);
    QDir().mkpath(folder + "/sub.wav");
    put("sub.wav/inner.wav", 100);

    // Only a.m4a, b.WAV and c.caf count: extension case is ignored, while hidden files, .tmp and
    // .aif files and anything inside a subfolder are left out, so the total is 1000 + 2000 + 500 =
    // 3500 bytes.
    EXPECT_EQ(AudioStorageManager::recordingCount(), 3);
    EXPECT_EQ(AudioStorageManager::totalSizeBytes(), 3500);
    // 3500 bytes is shown in whole kilobytes, as 4 KB.
    EXPECT_EQ(AudioStorageManager::formattedTotalSize(), "4 KB");

    LogCapture log;
    EXPECT_EQ(AudioStorageManager::purgeAllRecordings(), 3);
    EXPECT_TRUE(log.contains("🗑️ [AudioStorage] Purged 3 recordings"));
    QStringList left = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot);
    left.sort();
    EXPECT_EQ(left, QStringList({ ".e.wav", "clip.aif", "d.txt", "sub.wav", "x.wav.tmp" }));
    EXPECT_TRUE(QFileInfo::exists(folder + "/sub.wav/inner.wav"));
}

TEST_F(AudioStorageManagerTest, DeleteRecordingIgnoresMissingFiles)
{
    put("a.wav", 10);
    put("b.wav", 10);
    AudioStorageManager::deleteRecording(folder + "/a.wav");
    EXPECT_FALSE(QFileInfo::exists(folder + "/a.wav"));
    LogCapture log;
    // A second delete of the same, now missing path must neither throw nor log.
    EXPECT_NO_THROW(AudioStorageManager::deleteRecording(folder + "/a.wav"));
    EXPECT_TRUE(log.lines().isEmpty()) << "nothing is logged";
    EXPECT_EQ(AudioStorageManager::listRecordings(), QStringList { folder + "/b.wav" }) << "nothing else is touched";
}

TEST_F(AudioStorageManagerTest, StalePartialConversionFilesGoAndEverythingElseStays)
{
    put(".halrec_1765700000.0.wav.0b5c2c1e-1111-2222-3333-444455556666.partial", 100);
    put(".legacy_1765700001.0.m4a.9a8b7c6d-1111-2222-3333-444455556666.partial", 100);
    put("halrec_1765700002.0.m4a", 10);
    put("halrec_1765700003.0.wav", 10);
    put(".e.wav", 10);
    put("notes.partial", 10);

    LogCapture log;
    // Only the two hidden files named as a recording followed by an id and ".partial" go; the
    // plain "notes.partial" and the finished recordings stay, and a second run finds nothing left.
    EXPECT_EQ(AudioStorageManager::removeStalePartialFiles(), 2);
    QStringList left = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    left.sort();
    EXPECT_EQ(left, QStringList({ ".e.wav", "halrec_1765700002.0.m4a", "halrec_1765700003.0.wav", "notes.partial" }));
    EXPECT_TRUE(log.contains("🗑️ [AudioStorage] Removed 2 unfinished conversion file(s)"));
    EXPECT_EQ(AudioStorageManager::removeStalePartialFiles(), 0);
}

TEST(AudioStorageFormatTest, ByteCountsReadAsFileSizes)
{
    struct Case
    {
        qint64 bytes;
        const char *text;
    };
    // Zero is written as a word and a single byte in the singular; larger counts use decimal
    // units, so 14200 is 14 KB, 1234567 is 1.2 MB and 2350000000 is 2.35 GB.
    for (const Case &c : { Case { 0, "Zero KB" }, Case { 1, "1 byte" }, Case { 532, "532 bytes" },
             Case { 14200, "14 KB" }, Case { 1234567, "1.2 MB" }, Case { 2350000000, "2.35 GB" } })
        EXPECT_EQ(AudioStorageManager::formatByteCount(c.bytes), c.text) << c.bytes;
}

} // namespace
