// Edits of one entry on two installations that share a real folder, on a
// clock whose wall time stands still (a coarse or stuck clock): every version
// is made within the same millisecond, so only the order of the edits can tell
// which one is later.

#include "dictionary/DictionaryCloudSync.h"
#include "dictionary/DictionaryService.h"
#include "platform/Platform.h"
#include "platform/linux/QtClock.h"
#include "support/LogCapture.h"
#include "support/SharedFolderInstallation.h"
#include "support/StartedTask.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

namespace {

// The real clock's timers; a wall time that does not move.
class StillWallClock final : public Clock
{
public:
    Duration now() const override { return m_timers.now(); }
    QDateTime wallNow() const override { return m_wall; }
    CallId callAfter(Duration delay, std::function<void()> callback) override
    {
        return m_timers.callAfter(delay, std::move(callback));
    }
    void cancelCall(CallId id) override { m_timers.cancelCall(id); }

private:
    QtClock m_timers;
    const QDateTime m_wall = QDateTime(QDate(2026, 12, 14), QTime(9, 0), Qt::UTC);
};

// Installs the still clock for the life of a test and puts the previous one back.
class StillWallTime
{
public:
    StillWallTime() { Platform::setClock(std::make_shared<StillWallClock>()); }
    ~StillWallTime() { Platform::setClock(m_previous); }
    StillWallTime(const StillWallTime &) = delete;
    StillWallTime &operator=(const StillWallTime &) = delete;

private:
    std::shared_ptr<Clock> m_previous = Platform::clockPtr();
};

class SharedFolderEditsTest : public ::testing::Test
{
protected:
    static bool settles(const std::function<bool()> &done) { return waitUntil(done, std::chrono::seconds(30)); }

    int linesStartingWith(const QString &start) const
    {
        const QStringList lines = log.lines();
        return int(std::count_if(
            lines.cbegin(), lines.cend(), [&start](const QString &line) { return line.startsWith(start); }));
    }

    static std::optional<DictionaryEntry> entryNamed(const SharedFolderInstallation &installation, const QString &text)
    {
        for (const DictionaryEntry &entry : installation.store.entries()) {
            if (entry.expansion == text)
                return entry;
        }
        return std::nullopt;
    }

    StillWallTime stillWallTime;
    LogCapture log;
    QTemporaryDir folder;
    QString container = folder.filePath(QStringLiteral("Shared"));
    bool made = QDir().mkpath(container);
    SharedFolderInstallation laptop { container };
    SharedFolderInstallation desk { container };
};

} // namespace

TEST_F(SharedFolderEditsTest, AnEditMadeWhileTheLastOneIsWrittenWinsWithoutAConflict)
{
    ASSERT_TRUE(made);
    DictionaryEntry alpha;
    alpha.expansion = QStringLiteral("alpha");
    laptop.store.addEntry(alpha);
    laptop.store.enableICloudSync(DictionaryService::SyncEnableMode::merge);
    desk.store.enableICloudSync(DictionaryService::SyncEnableMode::merge);
    ASSERT_TRUE(settles([&]() {
        return laptop.sync.pendingRecordSaves().isEmpty() && desk.texts() == QStringList { QStringLiteral("alpha") };
    })) << desk.texts().join(QLatin1Char(',')).toStdString();

    // Renamed, and renamed again while the first rename is being written to the
    // folder: right after the batch that carries it was built.
    std::atomic<bool> editedWhileWriting = false;
    log.setObserver([&](const QString &line) {
        if (!line.startsWith(QStringLiteral("🔵 [CloudSync] Using server record for "))
            || editedWhileWriting.exchange(true))
            return;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [&]() {
                if (std::optional<DictionaryEntry> written = entryNamed(laptop, QStringLiteral("alpha2"))) {
                    written->expansion = QStringLiteral("alpha3");
                    laptop.store.updateEntry(*written);
                }
            },
            Qt::QueuedConnection);
    });
    const int conflictsBefore = linesStartingWith(QStringLiteral("🟡 [CloudSync] Conflict for "));
    DictionaryEntry renamed = *entryNamed(laptop, QStringLiteral("alpha"));
    renamed.expansion = QStringLiteral("alpha2");
    laptop.store.updateEntry(renamed);

    const QStringList latest { QStringLiteral("alpha3") };
    EXPECT_TRUE(settles([&]() {
        return editedWhileWriting && laptop.sync.pendingRecordSaves().isEmpty() && laptop.texts() == latest;
    })) << laptop.texts().join(QLatin1Char(',')).toStdString();
    log.setObserver({});
    // The rename was first sent as a new record, which the folder refuses once;
    // the second rename is sent on the version the folder just took.
    EXPECT_EQ(linesStartingWith(QStringLiteral("🟡 [CloudSync] Conflict for ")) - conflictsBefore, 1);
    EXPECT_EQ(linesStartingWith(QStringLiteral("🔵 [CloudSync] Server copy of ")), 0)
        << "no edit gave way to an older one";

    const std::shared_ptr<StartedTask<bool>> fetched = startTask<bool>([&]() -> QCoro::Task<bool> {
        co_await desk.store.fetchCloudChanges(QStringLiteral("test"));
        co_return true;
    });
    EXPECT_TRUE(settles([&]() { return fetched->finished && desk.texts() == latest; }))
        << desk.texts().join(QLatin1Char(',')).toStdString();
    // Every version carries a later date than the one it replaced, though the clock stood still.
    const std::optional<DictionaryEntry> onDesk = entryNamed(desk, QStringLiteral("alpha3"));
    ASSERT_TRUE(onDesk);
    EXPECT_GT(onDesk->modifiedAt, alpha.modifiedAt);
}
