// Two installations on one real shared folder that holds what no installation
// of the program wrote (a stray file or folder, a record with absurd dates or
// named at the end of time, a link out of the folder), or that refuses what
// they write.

#include "dictionary/DictionaryCloudSync.h"
#include "dictionary/DictionaryService.h"
#include "platform/JsonCoding.h"
#include "platform/folder_cloud/FolderSyncEngine.h"
#include "platform/linux/JsonFileUserDefaults.h"
#include "support/FileSizeLimit.h"
#include "support/LogCapture.h"
#include "support/SharedFolderInstallation.h"
#include "support/StartedTask.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <limits>

namespace {

const QString stranger = QStringLiteral("cccccccccccccccc");

class SharedFolderRefusalsTest : public ::testing::Test
{
protected:
    static bool settles(const std::function<bool()> &done) { return waitUntil(done, std::chrono::seconds(30)); }

    static void add(SharedFolderInstallation &installation, const QString &text)
    {
        DictionaryEntry entry;
        entry.expansion = text;
        installation.store.addEntry(entry);
    }

    static void renameEntry(SharedFolderInstallation &installation, const QUuid &id, const QString &to)
    {
        for (DictionaryEntry entry : installation.store.entries()) {
            if (entry.id == id) {
                entry.expansion = to;
                installation.store.updateEntry(entry);
                return;
            }
        }
        ADD_FAILURE() << "no entry " << Json::uuidString(id).toStdString();
    }

    static std::optional<DictionaryEntry> entryNamed(const SharedFolderInstallation &installation, const QString &text)
    {
        for (const DictionaryEntry &entry : installation.store.entries()) {
            if (entry.expansion == text)
                return entry;
        }
        return std::nullopt;
    }

    static void rename(SharedFolderInstallation &installation, const QString &from, const QString &to)
    {
        const std::optional<DictionaryEntry> entry = entryNamed(installation, from);
        ASSERT_TRUE(entry) << from.toStdString();
        renameEntry(installation, entry->id, to);
    }

    // Nothing waits to be sent, and the status says the folder is in step.
    static bool inStep(const SharedFolderInstallation &installation)
    {
        return installation.sync.pendingRecordSaves().isEmpty() && installation.sync.pendingRecordDeletes().isEmpty()
            && installation.sync.syncStatus() == DictionarySyncStatus::idle();
    }

    static void enable(SharedFolderInstallation &installation)
    {
        installation.store.enableICloudSync(DictionaryService::SyncEnableMode::merge);
        ASSERT_TRUE(settles([&]() { return installation.sync.syncEngine() != nullptr; }));
    }

    // Both installations sync, and the laptop's "alpha" has reached the desk.
    void shareAlpha()
    {
        ASSERT_TRUE(made);
        add(laptop, QStringLiteral("alpha"));
        enable(laptop);
        enable(desk);
        ASSERT_TRUE(settles([&]() {
            return inStep(laptop) && desk.texts() == QStringList { QStringLiteral("alpha") };
        })) << desk.texts().join(QLatin1Char(',')).toStdString();
    }

    // Fetches and sends at once, and waits until both are done.
    static void syncNow(SharedFolderInstallation &installation)
    {
        const std::shared_ptr<StartedTask<bool>> run = startTask<bool>([&]() -> QCoro::Task<bool> {
            co_await installation.store.fetchCloudChanges(QStringLiteral("test"));
            co_return true;
        });
        ASSERT_TRUE(settles([&]() { return run->finished; }));
    }

    // Moves the clock from one pending call to the next while they fall due
    // within `stretch`, until `done` holds. After each call it waits until what
    // the call set off is over: nothing `busy`, and the code waiting on the
    // clock again. False when that wait failed.
    static bool runClock(
        FakeClock &clock, Clock::Duration stretch, const std::function<bool()> &busy, const std::function<bool()> &done)
    {
        const Clock::Duration end = clock.now() + stretch;
        while (!done()) {
            const std::optional<Clock::Duration> next = clock.nextDeadline();
            if (!next || *next > end)
                return true;
            const std::size_t scheduled = clock.scheduledCalls();
            clock.advanceBy(*next - clock.now());
            // A fetch the call started shows itself within the turns queued meanwhile.
            drainEvents();
            if (!settles([&]() { return done() || (clock.scheduledCalls() != scheduled && !busy()); }))
                return false;
        }
        return true;
    }

    QString generationFolder() const
    {
        QDirIterator it(container + QStringLiteral("/zones/Dictionary"),
            { QStringLiteral("generation-*-") + QStringLiteral("?").repeated(16) }, QDir::Dirs);
        while (it.hasNext()) {
            const QString path = it.next();
            if (!path.contains(stranger))
                return path;
        }
        return {};
    }

    // A version of an entry as another installation would have written it,
    // named with the time `named` (now when none).
    bool writeVersion(const QUuid &id, const QString &expansion, qint64 createdAt, qint64 modifiedAt,
        std::optional<qint64> named = std::nullopt) const
    {
        const QString name = Json::uuidString(id);
        const QString json = QStringLiteral(
            R"({"recordType":"DictionaryEntry","recordName":"%1","zoneName":"Dictionary","deleted":false,"values":{)"
            R"("type":{"t":"text","v":"customWord"},"expansion":{"t":"text","v":"%2"},"isEnabled":{"t":"int","v":"1"},)"
            R"("createdAt":{"t":"date","v":"%3"},"modifiedAt":{"t":"date","v":"%4"}}})")
                                 .arg(name, expansion, QString::number(createdAt), QString::number(modifiedAt));
        QFile file(generationFolder() + QStringLiteral("/rec.") + name + QLatin1Char('.')
            + QString::number(named.value_or(QDateTime::currentMSecsSinceEpoch())) + QLatin1Char('.') + stranger
            + QStringLiteral(".json"));
        return file.open(QIODevice::WriteOnly) && file.write(json.toUtf8()) > 0;
    }

    LogCapture log;
    QTemporaryDir folder;
    QString container = folder.filePath(QStringLiteral("Shared"));
    bool made = QDir().mkpath(container);
    SharedFolderInstallation laptop { container };
    SharedFolderInstallation desk { container };
};

} // namespace

TEST_F(SharedFolderRefusalsTest, AStrayFileNameAtTheEndOfTheRangeCostsNothingElse)
{
    ASSERT_NO_FATAL_FAILURE(shareAlpha());

    QFile stray(generationFolder() + QStringLiteral("/rec.x.9999999999999.") + stranger + QStringLiteral(".json"));
    ASSERT_TRUE(stray.open(QIODevice::WriteOnly) && stray.write("not a record") > 0);
    stray.close();

    // Edits on either side still reach the other.
    rename(laptop, QStringLiteral("alpha"), QStringLiteral("alpha2"));
    EXPECT_TRUE(settles([&]() { return inStep(laptop) && desk.texts() == QStringList { QStringLiteral("alpha2") }; }))
        << desk.texts().join(QLatin1Char(',')).toStdString();
    rename(desk, QStringLiteral("alpha2"), QStringLiteral("alpha3"));
    EXPECT_TRUE(settles([&]() { return inStep(desk) && laptop.texts() == QStringList { QStringLiteral("alpha3") }; }))
        << laptop.texts().join(QLatin1Char(',')).toStdString();

    // Each installation keeps one version, named with a time of this century.
    QStringList versions = QDir(generationFolder()).entryList({ QStringLiteral("rec.*") }, QDir::Files);
    versions.removeAll(QFileInfo(stray).fileName());
    ASSERT_EQ(versions.size(), 2) << versions.join(QLatin1Char(' ')).toStdString();
    for (const QString &name : std::as_const(versions)) {
        const qint64 millis = name.section(QLatin1Char('.'), 2, 2).toLongLong();
        EXPECT_LT(qAbs(millis - QDateTime::currentMSecsSinceEpoch()), qint64(60 * 60 * 1000)) << name.toStdString();
    }
}

TEST_F(SharedFolderRefusalsTest, AStrayGenerationFolderKeepsNoComputerFromTheZone)
{
    ASSERT_TRUE(made);
    ASSERT_TRUE(QDir().mkpath(container + QStringLiteral("/zones/Dictionary/generation-999999999-") + stranger));
    add(laptop, QStringLiteral("alpha"));
    enable(laptop);
    ASSERT_TRUE(settles([&]() { return inStep(laptop); })) << laptop.sync.syncStatus().message().toStdString();

    // A computer that joins later finds the zone, and edits go both ways.
    enable(desk);
    EXPECT_TRUE(settles([&]() { return desk.texts() == QStringList { QStringLiteral("alpha") }; }));
    add(desk, QStringLiteral("beta"));
    const QStringList both { QStringLiteral("alpha"), QStringLiteral("beta") };
    EXPECT_TRUE(settles([&]() { return inStep(desk) && laptop.texts() == both; }))
        << laptop.texts().join(QLatin1Char(',')).toStdString();
}

TEST_F(SharedFolderRefusalsTest, ASaveTheFolderRefusesWaitsForItAndIsNoSync)
{
    ASSERT_NO_FATAL_FAILURE(shareAlpha());

    // The zone's folder is gone for a while (a sync tool took it away): the
    // new entry waits, and the status says sync failed.
    const QString generation = generationFolder();
    const QString aside = folder.filePath(QStringLiteral("aside"));
    ASSERT_TRUE(QDir().rename(generation, aside));
    add(laptop, QStringLiteral("beta"));
    const DictionarySyncStatus zoneGone
        = DictionarySyncStatus::error(QStringLiteral("Zone not found: Dictionary (code 26)"));
    ASSERT_TRUE(settles([&]() { return laptop.sync.syncStatus() == zoneGone; }))
        << laptop.sync.syncStatus().message().toStdString();
    const std::optional<QDateTime> lastSync = laptop.sync.lastSyncDate();
    syncNow(laptop); // a fetch that goes through is still no sync while the save waits
    EXPECT_EQ(laptop.sync.syncStatus(), zoneGone);
    EXPECT_EQ(laptop.sync.lastSyncDate(), lastSync);
    EXPECT_EQ(laptop.sync.pendingRecordSaves().size(), 1);

    // Back again: the waiting entry goes out.
    ASSERT_TRUE(QDir().rename(aside, generation));
    syncNow(laptop);
    const QStringList both { QStringLiteral("alpha"), QStringLiteral("beta") };
    EXPECT_TRUE(settles([&]() { return inStep(laptop) && desk.texts() == both; }))
        << desk.texts().join(QLatin1Char(',')).toStdString();
    EXPECT_NE(laptop.sync.lastSyncDate(), lastSync);

    // An entry too large for a record is held and shown, and the others go on.
    add(laptop, QString(70 * 1024, QLatin1Char('x')));
    add(laptop, QStringLiteral("gamma"));
    const QStringList three { QStringLiteral("alpha"), QStringLiteral("beta"), QStringLiteral("gamma") };
    ASSERT_TRUE(settles([&]() {
        return desk.texts() == three
            && laptop.sync.syncStatus().message().startsWith(QStringLiteral("Record too large: "));
    })) << laptop.sync.syncStatus().message().toStdString();
    EXPECT_EQ(laptop.sync.pendingRecordSaves().size(), 1);
    syncNow(laptop);
    EXPECT_TRUE(laptop.sync.syncStatus().message().startsWith(QStringLiteral("Record too large: ")));

    // Cut down to size, it goes out too.
    rename(laptop, QString(70 * 1024, QLatin1Char('x')), QStringLiteral("delta"));
    const QStringList four { QStringLiteral("alpha"), QStringLiteral("beta"), QStringLiteral("delta"),
        QStringLiteral("gamma") };
    EXPECT_TRUE(settles([&]() { return inStep(laptop) && desk.texts() == four; }))
        << laptop.sync.syncStatus().message().toStdString();
}

TEST_F(SharedFolderRefusalsTest, AVersionDatedAtEitherEndOfTheRangeIsRefusedAndLaterEditsWin)
{
    ASSERT_NO_FATAL_FAILURE(shareAlpha());

    // Another computer's versions: alpha dated at the end of time, a new entry
    // at its beginning, and one more with plain dates, written last.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const QUuid alpha = entryNamed(laptop, QStringLiteral("alpha"))->id;
    ASSERT_TRUE(writeVersion(alpha, QStringLiteral("alpha, for ever"), now, std::numeric_limits<qint64>::max()));
    ASSERT_TRUE(writeVersion(QUuid::createUuid(), QStringLiteral("early"), std::numeric_limits<qint64>::min(),
        std::numeric_limits<qint64>::min()));
    ASSERT_TRUE(writeVersion(QUuid::createUuid(), QStringLiteral("beta"), now, now));
    const QStringList arrived { QStringLiteral("alpha"), QStringLiteral("beta") };
    EXPECT_TRUE(settles([&]() {
        return laptop.texts().contains(QStringLiteral("beta")) && desk.texts().contains(QStringLiteral("beta"));
    }));
    EXPECT_EQ(laptop.texts(), arrived);
    EXPECT_EQ(desk.texts(), arrived);
    EXPECT_TRUE(
        log.contains(QStringLiteral("🔴 [CloudSync] Failed to parse record: Dictionary/") + Json::uuidString(alpha)));

    // An edit of alpha is written over the version dated for ever, and wins everywhere.
    rename(desk, QStringLiteral("alpha"), QStringLiteral("alpha2"));
    const QStringList edited { QStringLiteral("alpha2"), QStringLiteral("beta") };
    EXPECT_TRUE(settles([&]() { return inStep(desk) && inStep(laptop) && laptop.texts() == edited; }))
        << laptop.texts().join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(desk.texts(), edited);
}

TEST_F(SharedFolderRefusalsTest, AVersionNamedAtTheEndOfTimePinsNoEntry)
{
    ASSERT_NO_FATAL_FAILURE(shareAlpha());

    // Another computer's version of alpha, readable, in a file named with the
    // last time a name holds: no clock made it, and it is no current version.
    const QUuid alpha = entryNamed(laptop, QStringLiteral("alpha"))->id;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    ASSERT_TRUE(writeVersion(alpha, QStringLiteral("alpha, pinned"), now, now, 9'999'999'999'999));
    syncNow(laptop);
    syncNow(desk);
    EXPECT_EQ(laptop.texts(), QStringList { QStringLiteral("alpha") });
    EXPECT_EQ(desk.texts(), QStringList { QStringLiteral("alpha") });

    // A rename on either computer goes out and reaches the other.
    renameEntry(laptop, alpha, QStringLiteral("alpha2"));
    EXPECT_TRUE(settles([&]() { return inStep(laptop) && desk.texts() == QStringList { QStringLiteral("alpha2") }; }))
        << laptop.sync.syncStatus().message().toStdString();
    renameEntry(desk, alpha, QStringLiteral("alpha3"));
    EXPECT_TRUE(settles([&]() { return inStep(desk) && laptop.texts() == QStringList { QStringLiteral("alpha3") }; }))
        << desk.sync.syncStatus().message().toStdString();
}

TEST_F(SharedFolderRefusalsTest, LinksWhereAComputerWritesNextAreReplacedNotWrittenThrough)
{
    ASSERT_NO_FATAL_FAILURE(shareAlpha());

    // Someone who can write into the shared folder links the names the laptop
    // writes on a reset to a file and a folder of the user's elsewhere.
    const QString laptopID = FolderCloudDatabase::siteFrom(*laptop.defaults).installationID;
    const QString precious = folder.filePath(QStringLiteral("precious.txt"));
    const QString outside = folder.filePath(QStringLiteral("outside"));
    QFile preciousFile(precious);
    ASSERT_TRUE(preciousFile.open(QIODevice::WriteOnly) && preciousFile.write("precious") == 8);
    preciousFile.close();
    ASSERT_TRUE(QDir().mkpath(outside));
    const QString live = generationFolder();
    const QRegularExpressionMatch number
        = QRegularExpression(QStringLiteral("/generation-(\\d+)-[0-9a-f]{16}$")).match(live);
    ASSERT_TRUE(number.hasMatch()) << live.toStdString();
    const QStringList links {
        container + QStringLiteral("/subscriptions/") + laptopID + QStringLiteral(".json"),
        live + QStringLiteral("/deleted.") + laptopID + QStringLiteral(".json"),
        container
            + QStringLiteral("/zones/Dictionary/generation-%1-%2").arg(number.captured(1).toInt() + 1).arg(laptopID),
    };
    ASSERT_TRUE(QDir().mkpath(container + QStringLiteral("/subscriptions")));
    ASSERT_TRUE(QFile::link(precious, links.at(0)));
    ASSERT_TRUE(QFile::link(precious, links.at(1)));
    ASSERT_TRUE(QFile::link(outside, links.at(2)));

    // The laptop resets the shared dictionary; the desk follows.
    const std::shared_ptr<StartedTask<bool>> reset = startTask<bool>([&]() -> QCoro::Task<bool> {
        co_await laptop.store.nuclearReset();
        co_return true;
    });
    ASSERT_TRUE(settles([&]() { return reset->finished; }));
    const std::optional<QString> epoch = laptop.defaults->string(DictionaryCloudSync::zoneEpochKey);
    ASSERT_TRUE(epoch) << laptop.sync.syncStatus().message().toStdString();
    ASSERT_TRUE(settles([&]() {
        return desk.defaults->string(DictionaryCloudSync::zoneEpochKey) == epoch && inStep(laptop) && inStep(desk)
            && desk.texts() == QStringList { QStringLiteral("alpha") };
    })) << desk.texts().join(QLatin1Char(',')).toStdString();

    // Edits on either side still reach the other.
    rename(desk, QStringLiteral("alpha"), QStringLiteral("alpha2"));
    EXPECT_TRUE(settles([&]() { return inStep(desk) && laptop.texts() == QStringList { QStringLiteral("alpha2") }; }))
        << desk.sync.syncStatus().message().toStdString();
    add(laptop, QStringLiteral("beta"));
    const QStringList both { QStringLiteral("alpha2"), QStringLiteral("beta") };
    EXPECT_TRUE(settles([&]() { return inStep(laptop) && desk.texts() == both; }))
        << laptop.sync.syncStatus().message().toStdString();
    // Nothing was written where the links pointed; the laptop's files took their places.
    QFile after(precious);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), "precious");
    EXPECT_TRUE(QDir(outside).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
        << QDir(outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(QLatin1Char(' ')).toStdString();
    for (const QString &link : links)
        EXPECT_TRUE(QFileInfo::exists(link) && !QFileInfo(link).isSymLink()) << link.toStdString();
}

// A computer whose settings file takes no more writes (its disk is full) while
// the shared folder holds entries it has not stored: it tries again less and
// less often, up to the longest wait, in a few lines a try whatever the batch
// holds; once the file takes writes again the entries arrive within that
// wait, unasked, and a later refusal starts again from the first wait.
TEST_F(SharedFolderRefusalsTest, EntriesTheSettingsFileRefusesAreTriedLessOftenAndArriveOnceItTakesThem)
{
    ASSERT_TRUE(made);
    TestPlatform platform; // the waits pass as the test moves this clock
    FakeClock &clock = platform.clock();
    const auto seconds = [](Clock::Duration duration) {
        return double(std::chrono::duration_cast<std::chrono::milliseconds>(duration).count()) / 1000.0;
    };

    // The laptop shares its entries and leaves the folder alone.
    QStringList words;
    for (int i = 0; i < 30; ++i) {
        words.append(QStringLiteral("refused-%1").arg(i, 2, 10, QLatin1Char('0')));
        add(laptop, words.last());
    }
    words.sort();
    laptop.store.enableICloudSync(DictionaryService::SyncEnableMode::merge);
    ASSERT_TRUE(advanceClockUntil(clock, [&]() {
        return inStep(laptop) && log.lines().filter(QStringLiteral("🟢 [CloudSync] Record saved: ")).size() == 30;
    }));
    laptop.store.disableICloudSync();

    // The phone keeps its settings in a real file; each of its fetches is timed.
    const QString settingsPath = folder.filePath(QStringLiteral("phone/defaults.json"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(settingsPath).path()));
    SharedFolderInstallation phone(std::make_shared<JsonFileUserDefaults>(settingsPath), container);
    QList<Clock::Duration> fetches;
    bool fetching = false;
    log.setObserver([&](const QString &line) {
        if (line == QStringLiteral("🔵 [CloudSync] Will fetch changes")) {
            fetches.append(clock.now());
            fetching = true;
        } else if (line.startsWith(QStringLiteral("🔴 [CloudSync] Fetch changes failed: "))
            || line.contains(QStringLiteral("[CloudSync] Did fetch changes"))) {
            fetching = false;
        }
    });
    const auto unobserved = qScopeGuard([&]() { log.setObserver({}); });
    const auto busy = [&]() { return fetching; };
    log.clear();
    enable(phone);
    ASSERT_TRUE(settles([&]() { return log.contains(QStringLiteral("🟢 [Dictionary] CloudKit sync restarted")); }));
    ASSERT_TRUE(fetches.isEmpty());

    // Its disk fills up: the file may grow a little, not by the entries.
    FileSizeLimit full(rlim_t(QFileInfo(settingsPath).size() + 2048));
    ASSERT_TRUE(full.isSet());
    log.clear();

    // Half an hour: a fetch at once, then after 5 s, 10 s, 20 s … 5 min, 5 min.
    const double stretch = 30 * 60;
    QList<double> schedule { 0 };
    for (double wait = FolderSyncEngine::refusalRetrySeconds; schedule.last() + wait <= stretch;
         wait = std::min(2 * wait, FolderSyncEngine::longestRefusalRetrySeconds))
        schedule.append(schedule.last() + wait);
    ASSERT_EQ(schedule.size(), 11);
    ASSERT_TRUE(runClock(
        clock, Clock::fromSeconds(stretch), busy, [&]() { return fetches.size() > schedule.size() && !fetching; }));
    QList<double> began;
    for (const Clock::Duration at : std::as_const(fetches))
        began.append(seconds(at - fetches.first()));
    EXPECT_EQ(began, schedule);
    EXPECT_TRUE(phone.texts().isEmpty());
    // Each try says once that the batch was not stored, and names no entry.
    const QStringList lines = log.lines();
    EXPECT_EQ(lines.count(QStringLiteral("🔴 [Dictionary] Couldn't store 30 cloud entries and 0 deletions - the "
                                         "settings file could not be written")),
        fetches.size());
    const QStringList naming = lines.filter(QStringLiteral("refused-"));
    EXPECT_TRUE(naming.isEmpty()) << naming.size() << " lines, as " << naming.first().toStdString();
    EXPECT_LE(lines.size(), 20 * fetches.size()) << lines.join(QLatin1Char('\n')).toStdString();

    // Right after a try at the longest wait the disk has room again: the
    // entries arrive within that wait, without anyone asking, and each is
    // logged as it is stored.
    const qsizetype tried = fetches.size();
    ASSERT_TRUE(runClock(clock, std::chrono::minutes(10), busy, [&]() { return fetches.size() > tried && !fetching; }));
    ASSERT_EQ(fetches.size(), tried + 1);
    full.lift();
    const Clock::Duration lifted = clock.now();
    log.clear();
    ASSERT_TRUE(runClock(clock, std::chrono::minutes(10), busy, [&]() { return phone.texts() == words; }));
    EXPECT_EQ(phone.texts(), words);
    EXPECT_LE(seconds(clock.now() - lifted), FolderSyncEngine::longestRefusalRetrySeconds);
    for (const QString &word : std::as_const(words)) {
        EXPECT_EQ(log.count(QStringLiteral("🔵 [CloudSync] Received entry: ") + word), 1) << word.toStdString();
        EXPECT_EQ(log.count(QStringLiteral("🔵 [Dictionary] Added entry from cloud: ") + word), 1) << word.toStdString();
    }
    QStringList stored;
    for (const DictionaryEntry &entry : DictionaryEntry::listFromJson(
             JsonFileUserDefaults(settingsPath).data(DictionaryService::storageKey).value_or(QByteArray())))
        stored.append(entry.expansion);
    stored.sort();
    EXPECT_EQ(stored, words) << "what a later start reads";

    // Full again as another computer adds entries: after this refusal the next
    // try comes at the first wait again.
    FileSizeLimit fullAgain(rlim_t(QFileInfo(settingsPath).size() + 2048));
    ASSERT_TRUE(fullAgain.isSet());
    const qint64 now = clock.wallNow().toMSecsSinceEpoch();
    for (int i = 0; i < 30; ++i)
        ASSERT_TRUE(writeVersion(QUuid::createUuid(), QStringLiteral("later-%1").arg(i), now, now, now));
    log.clear();
    const qsizetype afterSuccess = fetches.size();
    ASSERT_TRUE(runClock(
        clock, std::chrono::minutes(5), busy, [&]() { return fetches.size() > afterSuccess + 1 && !fetching; }));
    ASSERT_GE(fetches.size(), afterSuccess + 2);
    EXPECT_TRUE(log.contains(QStringLiteral(
        "🔴 [Dictionary] Couldn't store 30 cloud entries and 0 deletions - the settings file could not be written")));
    EXPECT_EQ(seconds(fetches.at(afterSuccess + 1) - fetches.at(afterSuccess)), FolderSyncEngine::refusalRetrySeconds);
    EXPECT_EQ(phone.texts(), words);
}
