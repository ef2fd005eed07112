/*
 * Tests FileLogger, which appends stamped entries to an hourly file named zembra_<date>_<hour>.log
 * in the folder it is given, and echoes each message to the system log that LogCapture collects.
 * TestPlatform supplies a settable clock, so file names and rollover follow its wall time. Tests
 * that never set the clock still expect the 2026-12-14 hour 09 file. Every new file, and every
 * logger started within the same hour, begins with a three-line header: a separator, a creation
 * notice, then a separator again. fileLines and messageOf reduce a file to its messages for
 * comparison.
 */
#include "core/FileLogger.h"

#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// The separator line that brackets each header, made of sixty copies of one character.
const QString kSeparator(60, QChar(0x2501));

// Returns an empty list for a file that is missing or cannot be opened. The empty piece after a
// trailing newline is dropped, so a file holding "a\n" gives one line.
QStringList fileLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// The message part of an entry: what follows "[stamp] ".
QString messageOf(const QString &entry)
{
    // Compiled once. A line that does not match comes back wrapped in a marker, so it shows up in
    // the failed comparison.
    static const QRegularExpression stamped(QStringLiteral("^\\[[^\\]]+\\] (.*)$"));
    const auto match = stamped.match(entry);
    return match.hasMatch() ? match.captured(1) : QStringLiteral("<not an entry: %1>").arg(entry);
}

} // namespace

class FileLoggerTest : public ::testing::Test
{
protected:
    TestPlatform m_platform;
    QTemporaryDir m_dir;
    // Neither level exists in the temporary directory, so the logger is expected to create both.
    QString folder() const { return m_dir.path() + QStringLiteral("/Logs/Zembra"); }
    QString fileAt(const char *name) const { return folder() + QLatin1Char('/') + QLatin1String(name); }
};

TEST_F(FileLoggerTest, AnHourSharesOneFileThatOpensWithItsHeader)
{
    m_platform.clock().setWallTime(QDateTime(QDate(2026, 12, 14), QTime(9, 5, 3)));
    FileLogger logger(folder());
    logger.log(QStringLiteral("🔵 [Hotkey] Reloading all hotkey settings..."));
    // 9:05:03 plus sixty seconds is still hour 9, so the second message joins the same file.
    m_platform.clock().advanceBySeconds(60);
    logger.log(QStringLiteral("second"));

    const QStringList lines = fileLines(fileAt("zembra_2026-12-14_09.log"));
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(messageOf(lines[0]), kSeparator);
    EXPECT_EQ(messageOf(lines[1]), QStringLiteral("📄 New log file created: zembra_2026-12-14_09.log"));
    EXPECT_EQ(messageOf(lines[2]), kSeparator);
    EXPECT_EQ(messageOf(lines[3]), QStringLiteral("🔵 [Hotkey] Reloading all hotkey settings..."));
    EXPECT_EQ(messageOf(lines[4]), QStringLiteral("second"));
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files).size(), 1);
}

TEST_F(FileLoggerTest, TheFirstCallOfANewHourStartsANewFile)
{
    m_platform.clock().setWallTime(QDateTime(QDate(2026, 12, 14), QTime(9, 59, 59)));
    FileLogger logger(folder());
    logger.log(QStringLiteral("before"));
    // 9:59:59 plus one second is 10:00:00, so the next call opens the hour-10 file.
    m_platform.clock().advanceBySeconds(1);

    LogCapture systemLog;
    logger.log(QStringLiteral("after"));

    const QStringList lines = fileLines(fileAt("zembra_2026-12-14_10.log"));
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(messageOf(lines[1]), QStringLiteral("📄 New log file created: zembra_2026-12-14_10.log"));
    EXPECT_EQ(messageOf(lines[3]), QStringLiteral("after"));
    // The hour-9 file keeps its header and the one "before" line.
    EXPECT_EQ(fileLines(fileAt("zembra_2026-12-14_09.log")).size(), 4);
    // The echo comes first, so the system log shows the message before the header.
    EXPECT_EQ(systemLog.lines(),
        (QStringList { QStringLiteral("after"), kSeparator,
            QStringLiteral("📄 New log file created: zembra_2026-12-14_10.log"), kSeparator }));
}

TEST_F(FileLoggerTest, TwoStartsInOneHourAppendTwoHeadersToOneFile)
{
    {
        // A logger that logs nothing still writes its header when it is constructed.
        FileLogger first(folder());
    }
    FileLogger second(folder());
    second.log(QStringLiteral("x"));
    const QStringList lines = fileLines(fileAt("zembra_2026-12-14_09.log"));
    // Two three-line headers and one message, so the second header starts at index 3 and its
    // notice sits at 4.
    ASSERT_EQ(lines.size(), 7);
    EXPECT_EQ(messageOf(lines[4]), QStringLiteral("📄 New log file created: zembra_2026-12-14_09.log"));
}

TEST_F(FileLoggerTest, MessagesAreWrittenVerbatim)
{
    FileLogger logger(folder());
    LogCapture systemLog;
    logger.log(QStringLiteral("100% %@ %d %s %n"));
    logger.log(QString());
    logger.log(QStringLiteral("two\nlines"));

    const QStringList lines = fileLines(fileAt("zembra_2026-12-14_09.log"));
    // The header, the format-like text, a stamp with an empty message, then the two-line message.
    // Its embedded newline splits it, and the second half has no stamp.
    ASSERT_EQ(lines.size(), 7);
    EXPECT_EQ(messageOf(lines[3]), QStringLiteral("100% %@ %d %s %n"));
    EXPECT_TRUE(lines[4].endsWith(QStringLiteral("] "))) << "an empty message leaves the stamp and one blank";
    EXPECT_EQ(messageOf(lines[5]), QStringLiteral("two"));
    EXPECT_EQ(lines[6], QStringLiteral("lines"));
    EXPECT_TRUE(systemLog.contains(QStringLiteral("100% %@ %d %s %n")));
}

TEST_F(FileLoggerTest, TheStampIsTheLocalesShortDateAndTimeWithSeconds)
{
    // Saved and restored at the end, because stamp follows the default locale and setDefault
    // changes it for the whole process.
    const QLocale previous;
    const QDateTime moment(QDate(2026, 12, 14), QTime(21, 5, 3));
    const struct
    {
        QLocale locale;
        const char *stamp;
    } rows[] = {
        { QLocale(QLocale::English, QLocale::UnitedStates), "12/14/26, 9:05:03 PM" },
        { QLocale(QLocale::German, QLocale::Germany), "14.12.26, 21:05:03" },
    };
    for (const auto &row : rows) {
        QLocale::setDefault(row.locale);
        EXPECT_EQ(FileLogger::stamp(moment), QString::fromUtf8(row.stamp));
    }
    QLocale::setDefault(previous);
}

TEST_F(FileLoggerTest, AFolderThatCannotBeWrittenLosesOnlyTheFileCopy)
{
    // A plain file where the folder should be: creating and appending both fail.
    QFile blocker(m_dir.path() + QStringLiteral("/Logs"));
    // A plain file named Logs takes the place where the folder must be created.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    LogCapture systemLog;
    FileLogger logger(folder());
    logger.log(QStringLiteral("still here"));
    EXPECT_TRUE(systemLog.contains(QStringLiteral("still here")));
    // Nothing reaches the disk, yet the echo above still went to the system log.
    EXPECT_FALSE(QFileInfo::exists(fileAt("zembra_2026-12-14_09.log")));
}

TEST_F(FileLoggerTest, ConcurrentWritersNeverMixLinesAndKeepTheirOrder)
{
    LogCapture quiet; // keeps 3,200 echoes off the test output
    FileLogger logger(folder());
    constexpr int kThreads = 8;
    constexpr int kLines = 400;
    std::vector<std::unique_ptr<QThread>> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back(QThread::create([&logger, t] {
            for (int i = 0; i < kLines; ++i)
                logger.log(QStringLiteral("writer %1 line %2 %3").arg(t).arg(i).arg(QString(40, QLatin1Char('x'))));
        }));
        threads.back()->start();
    }
    for (auto &thread : threads)
        thread->wait();

    const QStringList lines = fileLines(fileAt("zembra_2026-12-14_09.log"));
    // Three header lines plus 8 × 400 = 3,200 messages.
    ASSERT_EQ(lines.size(), 3 + kThreads * kLines);
    static const QRegularExpression entry(QStringLiteral("^writer (\\d+) line (\\d+) x{40}$"));
    // Holds the next line number expected from each writer. Writers may interleave, but each
    // writer's lines must rise by one, and the pattern, anchored after exactly forty x's, fails on
    // any line torn by another write.
    std::vector<int> next(kThreads, 0);
    for (qsizetype i = 3; i < lines.size(); ++i) {
        const auto match = entry.match(messageOf(lines[i]));
        ASSERT_TRUE(match.hasMatch()) << lines[i].toStdString();
        const int writer = match.captured(1).toInt();
        EXPECT_EQ(match.captured(2).toInt(), next[writer]++) << "lines of one writer stay in order";
    }
}
