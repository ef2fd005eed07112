#include "platform/linux/FileSizeSignal.h"

#include "platform/linux/SoundServerRestartRunner.h"

#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

// Set aside as the program sets it at start, the signal of a file-size limit
// makes a write past the limit fail with "File too large" instead of ending
// the process; a program it starts (here through the sound-server restart's
// runner) meets the limit as one started from a shell does: the signal's
// default action ends it.
TEST(FileSizeSignalTest, AWritePastTheLimitFailsAndAProgramStartedMeetsItAsFromAShell)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    struct sigaction before
    {
    };
    ASSERT_EQ(::sigaction(SIGXFSZ, nullptr, &before), 0);
    rlimit limitBefore {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limitBefore), 0);
    FileSizeSignal::setAside();
    rlimit limited = limitBefore;
    limited.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);

    const QByteArray block(8192, 'x');
    const int fd = ::open(QFile::encodeName(folder.filePath(QStringLiteral("own"))).constData(),
        O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const ssize_t first = fd >= 0 ? ::write(fd, block.constData(), block.size()) : -2;
    errno = 0;
    const ssize_t second = fd >= 0 ? ::write(fd, block.constData(), block.size()) : -2;
    const int error = errno;
    if (fd >= 0)
        ::close(fd);
    const SoundServerRestartRunner::ProcessOutcome child
        = SoundServerRestartRunner::processRunner()(QStringLiteral("sh"),
            { QStringLiteral("-c"), QStringLiteral(R"(head -c 8192 /dev/zero > "$0"; echo $? >&2)"),
                folder.filePath(QStringLiteral("child")) });

    ::setrlimit(RLIMIT_FSIZE, &limitBefore);
    ::sigaction(SIGXFSZ, &before, nullptr);
    EXPECT_EQ(first, 4096) << "up to the limit";
    EXPECT_EQ(second, -1);
    EXPECT_EQ(error, EFBIG) << "File too large, and this process lives";
    ASSERT_TRUE(child.started) << child.startError.toStdString();
    // The shell tells of the signal's end, then the status it saw.
    EXPECT_EQ(child.standardError.trimmed().split('\n').last().toStdString(), "153")
        << "ended by the signal (128 + 25): " << child.standardError.toStdString();
}
