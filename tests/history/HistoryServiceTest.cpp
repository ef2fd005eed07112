/*
 * Exercises HistoryService through its public calls: saving, updating, restoring and deleting
 * entries, pruning by count and by age, LIKE search, cumulative totals, and saves run through
 * saveInBackground. The limits come from AppSettings, which the fixture writes before each test
 * and some tests rewrite midway; the service picks up the new values at its next save or clean-up.
 * Entries are stamped relative to TestPlatform's fake wall clock, so their ages are exact. Several
 * tests open a second sqlite3 connection to the same file to insert rows or hold locks, then check
 * results through getRecent, getStats, updateTrigger and the captured log.
 */
#include "history/HistoryService.h"

#include "core/AppSettings.h"
#include "platform/JsonCoding.h"
#include "support/HeldDatabaseLock.h"
#include "support/LogCapture.h"
#include "support/StartedTask.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>

namespace {

class HistoryServiceTest : public ::testing::Test
{
protected:
    // This body runs after every member, the service included, has been built; the limits still
    // apply because the service reads them when it saves or cleans up, not when it is constructed.
    HistoryServiceTest() { setLimits(100, 30); }

    // std::nullopt for the days turns age clean-up off, as AgeLimitAbsentOrBelowOneDay shows.
    static void setLimits(qint64 maxItems, std::optional<qint64> autoDeleteDays)
    {
        AppSettings settings = AppSettings::load();
        settings.setMaxHistoryItems(maxItems);
        settings.setAutoDeleteAfterDays(autoDeleteDays);
        settings.save();
    }

    // An entry made `ageSeconds` before the fake clock's current time.
    TranscriptionEntry entryAged(double ageSeconds, const QString &text, std::optional<QString> audio = std::nullopt,
        TranscriptionStatus status = TranscriptionStatus::success)
    {
        // Seconds become milliseconds, so an age of 40 stamps the entry 40000 ms before the
        // clock's current time. Every entry has duration 3.0, so such entries differ in the totals
        // only by their words.
        return TranscriptionEntry({ .timestamp = platform.clock().wallNow().addMSecs(-qint64(ageSeconds * 1000)),
            .text = text,
            .duration = 3.0,
            .audioFileURL = std::move(audio),
            .status = status });
    }

    // A small placeholder file; tests only check with QFile::exists whether the service removed
    // it.
    QString audioFile(const QString &name)
    {
        const QString path = dir.path() + QLatin1Char('/') + name;
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write("RIFF");
        return path;
    }

    QStringList texts(const QList<TranscriptionEntry> &entries)
    {
        QStringList result;
        for (const TranscriptionEntry &entry : entries)
            result.append(entry.text());
        return result;
    }

    TestPlatform platform;
    QTemporaryDir dir;
    LogCapture log;
    // Declared after dir, so the folder exists when the service opens its file.
    HistoryService service { dir.path() + QStringLiteral("/transcriptions.db") };
};

} // namespace

// The word count is derived from the text, three words here, and the failed entry is stored but
// left out of the totals. The log shows the first 8 characters of the id and appends "..." to the
// text even when nothing was cut.
TEST_F(HistoryServiceTest, SaveStoresEveryFieldAndReadsItBack)
{
    QSignalSpy changes(&service, &HistoryService::updateTriggerChanged);
    const TranscriptionEntry saved({ .text = QStringLiteral("hello there world"),
        .targetApp = QStringLiteral("Editor"),
        .duration = 2.5,
        .audioFileURL = QStringLiteral("/tmp/a.wav"),
        .status = TranscriptionStatus::failed,
        .errorMessage = QStringLiteral("timeout") });
    service.save(saved);
    EXPECT_EQ(service.updateTrigger(), 1);
    EXPECT_EQ(changes.count(), 1);

    const std::optional<TranscriptionEntry> read = service.getEntry(saved.id());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->id(), saved.id());
    EXPECT_EQ(read->timestamp(), saved.timestamp());
    EXPECT_EQ(read->text(), saved.text());
    EXPECT_EQ(read->targetApp(), saved.targetApp());
    EXPECT_EQ(read->duration(), saved.duration());
    EXPECT_EQ(read->audioFileURL(), saved.audioFileURL());
    EXPECT_EQ(read->status(), TranscriptionStatus::failed);
    EXPECT_EQ(read->errorMessage(), saved.errorMessage());
    EXPECT_EQ(read->wordCount(), 3);
    EXPECT_EQ(service.getStats().transcriptionCount, 0); // failed entries are not counted
    EXPECT_TRUE(log.contains("🟢 [History] Saving: ID=" + Json::uuidString(saved.id()).left(8)
        + " | Text=\"hello there world...\" | Status=failed"));
    EXPECT_TRUE(log.contains("✅ Transcription saved to history: hello there world..."));
    EXPECT_FALSE(service.getEntry(QUuid::createUuid()));
}

// The second insert hits the primary key: the counter stays at 1 and the totals at 2 words, so
// totals and announcement follow only a successful insert.
TEST_F(HistoryServiceTest, SavingAnExistingIdFailsWithoutSideEffects)
{
    const TranscriptionEntry entry({ .text = QStringLiteral("one two"), .duration = 1.0 });
    service.save(entry);
    service.save(entry);
    EXPECT_TRUE(log.contains("🔴 Error inserting transcription"));
    EXPECT_EQ(service.updateTrigger(), 1);
    EXPECT_EQ(service.getStats().totalWords, 2);
}

// With a limit of 3, the fourth save removes the entry with the oldest timestamp; the removed
// row's audio file stays and the totals still count all four saves.
TEST_F(HistoryServiceTest, FourthSaveWithLimitThreePrunesTheOldest)
{
    setLimits(3, 30);
    const QString audio = audioFile("oldest.wav");
    service.save(entryAged(40, "first", audio));
    service.save(entryAged(30, "second"));
    service.save(entryAged(20, "third"));
    EXPECT_FALSE(log.contains("🗑️  Pruned 1 old transcriptions (max: 3)"));
    service.save(entryAged(10, "fourth"));
    EXPECT_TRUE(log.contains("🗑️  Pruned 1 old transcriptions (max: 3)"));
    EXPECT_EQ(texts(service.getRecent(10)), (QStringList { "fourth", "third", "second" }));
    EXPECT_TRUE(QFile::exists(audio));                   // pruning leaves audio alone
    EXPECT_EQ(service.getStats().transcriptionCount, 4); // and the totals too
}

// A limit of 0 or -5 acts like 1: the save always keeps the entry it just wrote. deleteAll between
// rounds starts each round with no rows.
TEST_F(HistoryServiceTest, CountLimitOfZeroOrLessKeepsTheNewestEntry)
{
    for (const qint64 limit : { qint64(0), qint64(-5) }) {
        setLimits(limit, 30);
        service.save(entryAged(5, "older"));
        service.save(entryAged(1, "newer"));
        EXPECT_EQ(texts(service.getRecent(10)), QStringList { "newer" }) << limit;
        service.deleteAll();
    }
}

// After three saves the clock moves back a day, so the new entry is older than every stored row;
// with a limit of 3, pruning by timestamp would pick it first. The expected list shows that
// "first" goes instead, for each of the three save paths.
TEST_F(HistoryServiceTest, AnEntryStampedBeforeEveryStoredRowIsNeverPrunedByItsOwnSave)
{
    // A full history, then the clock set back a day (a machine that boots
    // before network time): the new entry is the oldest of all.
    setLimits(3, 30);
    using Save = std::function<bool(const TranscriptionEntry &)>;
    // Each entry brings one save path to the same signature; the background one counts as true
    // only if the task finished and returned true.
    const std::pair<const char *, Save> saves[] = {
        { "save", [this](const TranscriptionEntry &entry) { return service.save(entry); } },
        { "restore", [this](const TranscriptionEntry &entry) { return service.restore(entry); } },
        { "background save",
            [this](const TranscriptionEntry &entry) {
                auto saving = runTask<bool>([&]() { return service.saveInBackground(entry); });
                return saving->finished && saving->value.value_or(false);
            } },
    };
    for (const auto &[name, save] : saves) {
        SCOPED_TRACE(name);
        service.deleteAll();
        platform.clock().setWallTime(QDateTime(QDate(2026, 12, 14), QTime(9, 0, 0)));
        service.save(entryAged(30, "first"));
        service.save(entryAged(20, "second"));
        service.save(entryAged(10, "third"));
        platform.clock().setWallTime(QDateTime(QDate(2026, 12, 13), QTime(9, 0, 0)));
        // Read after the three saves, so exactly one more announcement is expected from the save
        // under test.
        const qint64 announced = service.updateTrigger();

        const TranscriptionEntry behind({ .text = QStringLiteral("said with the clock behind"), .duration = 1.0 });
        EXPECT_TRUE(save(behind));
        EXPECT_TRUE(service.getEntry(behind.id()).has_value()) << "the saved entry is in the history";
        EXPECT_EQ(texts(service.getRecent(10)), (QStringList { "third", "second", "said with the clock behind" }));
        EXPECT_EQ(service.updateTrigger(), announced + 1);
    }
}

// A failed entry with audio is retried: update overwrites every column, so the audio path is
// cleared because the retried entry has none, and the change to success adds to the totals once: 3
// words, count 1, counter 2.
TEST_F(HistoryServiceTest, UpdateWritesTheRowAndCountsSuccess)
{
    const TranscriptionEntry failed
        = entryAged(5, QString(), QStringLiteral("/tmp/retry.wav"), TranscriptionStatus::failed);
    service.save(failed);
    EXPECT_EQ(service.getStats().transcriptionCount, 0);

    const TranscriptionEntry retried({ .id = failed.id(),
        .timestamp = failed.timestamp(),
        .text = QStringLiteral("now it works"),
        .duration = 3.0 });
    EXPECT_TRUE(service.update(retried));
    EXPECT_TRUE(log.contains("✅ Transcription updated in history"));
    const std::optional<TranscriptionEntry> read = service.getEntry(failed.id());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->text(), QStringLiteral("now it works"));
    EXPECT_EQ(read->status(), TranscriptionStatus::success);
    EXPECT_FALSE(read->audioFileURL());
    EXPECT_EQ(service.getStats().totalWords, 3);
    EXPECT_EQ(service.getStats().transcriptionCount, 1);
    EXPECT_EQ(service.updateTrigger(), 2);

    // An update to failed adds nothing.
    EXPECT_TRUE(service.update(TranscriptionEntry({ .id = failed.id(), .status = TranscriptionStatus::failed })));
    EXPECT_EQ(service.getStats().transcriptionCount, 1);
}

// The entry built here gets a fresh id that has no row: update returns false, announces nothing
// and leaves the totals alone.
TEST_F(HistoryServiceTest, UpdateOfAnIdWithoutRowReportsFailure)
{
    service.save(entryAged(5, "kept"));
    log.clear();
    const qint64 before = service.updateTrigger();
    EXPECT_FALSE(service.update(TranscriptionEntry({ .text = QStringLiteral("ghost"), .duration = 2.0 })));
    EXPECT_TRUE(log.contains("🔴 Error updating transcription"));
    EXPECT_FALSE(log.contains("✅ Transcription updated in history"));
    EXPECT_EQ(service.getStats().transcriptionCount, 1);
    EXPECT_EQ(service.updateTrigger(), before);
}

// Search runs a LIKE match: "0%s" matches "100% sure" as 0, then anything, then s, and "o_W"
// matches "Hello World" through the single blank between o and W. Results come newest first and
// the count caps them.
TEST_F(HistoryServiceTest, SearchUsesLikeWithAsciiCaseFolding)
{
    service.save(entryAged(50, "Hello World"));
    service.save(entryAged(40, "100% sure"));
    service.save(entryAged(30, "ÄRGER im Büro"));
    service.save(entryAged(20, "nospace"));
    service.save(entryAged(10, "a_b"));

    EXPECT_EQ(texts(service.search("hello", 10)), QStringList { "Hello World" });
    EXPECT_EQ(texts(service.search("WORLD", 10)), QStringList { "Hello World" });
    EXPECT_EQ(texts(service.search("ärger", 10)), QStringList {}); // only ASCII letters fold
    EXPECT_EQ(texts(service.search("ÄRGER", 10)), QStringList { "ÄRGER im Büro" });
    // "%" and "_" are wildcards, not literal characters.
    EXPECT_EQ(texts(service.search("0%s", 10)), QStringList { "100% sure" });
    EXPECT_EQ(texts(service.search("a_b", 10)), QStringList { "a_b" });
    EXPECT_EQ(texts(service.search("o_W", 10)), QStringList { "Hello World" });
    // One blank finds every text that holds one, newest first.
    EXPECT_EQ(texts(service.search(" ", 10)), (QStringList { "ÄRGER im Büro", "100% sure", "Hello World" }));
    EXPECT_EQ(texts(service.search(" ", 2)), (QStringList { "ÄRGER im Büro", "100% sure" }));
    // A quote in the query is data, never SQL.
    EXPECT_TRUE(service.search("'; DROP TABLE transcriptions; --", 10).isEmpty());
    // All five rows are still there after the quoted query ran.
    EXPECT_EQ(service.getRecent(10).size(), 5);
    EXPECT_TRUE(service.getRecent(0).isEmpty());
}

// Rows written behind the service: an id that does not parse as a UUID is skipped, a lowercase
// UUID parses, and an unknown or NULL status reads as success. Ordered by timestamp, newest first:
// "good" (now), then 3, then 2.
TEST_F(HistoryServiceTest, UnreadableRowsAreSkippedAndUnknownStatusReadsAsSuccess)
{
    service.save(entryAged(10, "good"));
    {
        sqlite3 *db = nullptr;
        sqlite3_open(service.dbPath().toUtf8().constData(), &db);
        sqlite3_exec(db,
            "INSERT INTO transcriptions (id, timestamp, text, word_count, status) VALUES "
            "('not-a-uuid', 1, 'bad id', 2, 'success'),"
            "('3b4c1ad2-53a5-4d28-a3c5-8d9f1e2b3c4d', 2, 'odd status', 2, 'Done'),"
            "('4B4C1AD2-53A5-4D28-A3C5-8D9F1E2B3C4D', 3, 'null status', 2, NULL)",
            nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    const QList<TranscriptionEntry> entries = service.getRecent(10);
    EXPECT_EQ(texts(entries), (QStringList { "good", "null status", "odd status" }));
    for (const TranscriptionEntry &entry : entries)
        EXPECT_EQ(entry.status(), TranscriptionStatus::success);
}

// deleteEntry's second argument false keeps the audio file; left out, the file is removed.
// Deleting leaves the totals as they were.
TEST_F(HistoryServiceTest, DeleteOneRemovesTheAudioOnlyWhenAsked)
{
    const QString keep = audioFile("keep.wav");
    const QString remove = audioFile("remove.wav");
    const TranscriptionEntry undoable = entryAged(10, "undoable", keep);
    const TranscriptionEntry gone = entryAged(5, "gone", remove);
    service.save(undoable);
    service.save(gone);
    const qint64 totals = service.getStats().totalWords;

    EXPECT_TRUE(service.deleteEntry(undoable.id(), false));
    EXPECT_TRUE(QFile::exists(keep));
    EXPECT_TRUE(service.deleteEntry(gone.id()));
    EXPECT_FALSE(QFile::exists(remove));
    EXPECT_TRUE(log.contains("🗑️ Deleted audio file: " + remove));
    EXPECT_TRUE(log.contains("✅ Deleted transcription: " + Json::uuidString(gone.id())));
    EXPECT_TRUE(service.getRecent(10).isEmpty());
    EXPECT_EQ(service.getStats().totalWords, totals);

    const qint64 before = service.updateTrigger();
    // An unknown id returns false, yet the counter still moves by one.
    EXPECT_FALSE(service.deleteEntry(QUuid::createUuid())) << "no row had that id";
    EXPECT_EQ(service.updateTrigger(), before + 1);

    // An undo restores the entry as it was, without counting it a second time.
    EXPECT_TRUE(service.restore(undoable));
    EXPECT_EQ(service.getStats().totalWords, totals);
    EXPECT_EQ(service.getStats().transcriptionCount, 2);
    const std::optional<TranscriptionEntry> back = service.getEntry(undoable.id());
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->audioFileURL(), keep);
    EXPECT_EQ(back->timestamp(), undoable.timestamp());
    EXPECT_FALSE(service.restore(undoable)) << "an id that is stored cannot come back twice";

    // A plain save of the same dictation counts it again.
    EXPECT_TRUE(service.deleteEntry(undoable.id(), false));
    service.save(undoable);
    EXPECT_EQ(service.getStats().totalWords, totals + 1);
}

// An audio file is deleted as nobody's only when the database says so: while
// another program holds the file, an entry's only recording stays.
TEST_F(HistoryServiceTest, AnUnreferencedAudioFileIsDeletedOnlyWhenTheDatabaseAnswers)
{
    // While another connection holds an exclusive transaction, referencesAudioFile answers with an
    // empty optional, and deleteUnreferencedAudioFile then removes neither file, not even the one
    // no row names. After the rollback the answers are true and false, and only the loose file
    // goes.
    const QString owned = audioFile("owned.wav");
    const QString loose = audioFile("loose.wav");
    service.save(entryAged(5, "owned", owned));

    sqlite3 *other = nullptr;
    ASSERT_EQ(sqlite3_open(service.dbPath().toUtf8().constData(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(service.referencesAudioFile(owned), std::nullopt);
    service.deleteUnreferencedAudioFile(owned);
    service.deleteUnreferencedAudioFile(loose);
    EXPECT_TRUE(QFile::exists(owned));
    EXPECT_TRUE(QFile::exists(loose));
    ASSERT_EQ(sqlite3_exec(other, "ROLLBACK;", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);

    EXPECT_EQ(service.referencesAudioFile(owned), true);
    EXPECT_EQ(service.referencesAudioFile(loose), false);
    service.deleteUnreferencedAudioFile(owned);
    service.deleteUnreferencedAudioFile(loose);
    EXPECT_TRUE(QFile::exists(owned));
    EXPECT_FALSE(QFile::exists(loose));
}

// The second row names a file that does not exist: it is logged as not found, and the final count
// line still reads 2, one for each row. The totals keep what the deleted rows had added.
TEST_F(HistoryServiceTest, DeleteAllRemovesRowsAndTheirAudio)
{
    const QString audio = audioFile("a.wav");
    service.save(entryAged(10, "one", audio));
    service.save(entryAged(5, "two", dir.path() + "/missing.wav"));
    const TranscriptionStats totals = service.getStats();
    service.deleteAll();
    EXPECT_TRUE(service.getRecent(10).isEmpty());
    EXPECT_FALSE(QFile::exists(audio));
    EXPECT_TRUE(log.contains("⚠️ Audio file not found for deletion: " + dir.path() + "/missing.wav"));
    EXPECT_TRUE(log.contains("✅ Deleted all transcriptions from database"));
    EXPECT_TRUE(log.contains("✅ Deleted 2 audio files"));
    EXPECT_EQ(service.getStats().totalWords, totals.totalWords);
}

// A deletion (of everything, or of the entries chosen) made together with a
// write of another file: the confirmation runs with the rows deleted but not
// for good, while no other program can even read the file. Unless it says
// yes and the deletion is made for good, nothing is deleted, no file either,
// and nothing announced.
TEST_F(HistoryServiceTest, ADeletionWithAConfirmationGoesThroughOnlyWhenConfirmed)
{
    // Every combination of a deletion kind and an answer; neverAsked holds the writers' lock
    // elsewhere, so the deletion cannot begin and the confirmation is never called.
    enum class Answer { neverAsked, no, yes };
    for (const bool all : { true, false })
        for (const Answer answer : { Answer::neverAsked, Answer::no, Answer::yes }) {
            SCOPED_TRACE(
                std::string(all ? "all but one: " : "the one chosen: ") + std::to_string(static_cast<int>(answer)));
            service.deleteAll();
            const QString audio = audioFile("a.wav");
            const QString sparedAudio = audioFile("spared.wav");
            const TranscriptionEntry deleted = entryAged(10, "one", audio);
            const TranscriptionEntry spared = entryAged(5, "spared", sparedAudio);
            ASSERT_TRUE(service.save(deleted));
            ASSERT_TRUE(service.save(spared));
            log.clear();
            QSignalSpy announced(&service, &HistoryService::updateTriggerChanged);
            std::optional<HeldDatabaseLock> held;
            if (answer == Answer::neverAsked) {
                held.emplace(service.dbPath(), HeldDatabaseLock::Kind::writers);
                ASSERT_TRUE(held->isHeld());
            }
            bool asked = false;
            QStringList storedWhenAsked;
            int othersReading = SQLITE_OK;
            // Runs inside the deletion: the service's own read already misses the deleted row,
            // while a second connection's read fails with SQLITE_BUSY because the file is locked
            // against readers.
            const auto confirm = [&]() {
                asked = true;
                storedWhenAsked = texts(service.getRecent(10));
                sqlite3 *other = nullptr;
                sqlite3_open(service.dbPath().toUtf8().constData(), &other);
                othersReading = sqlite3_exec(other, "SELECT count(*) FROM transcriptions;", nullptr, nullptr, nullptr);
                sqlite3_close(other);
                return answer == Answer::yes;
            };
            // deleteAll's first argument lists ids to keep; deleteEntries reports how many rows it
            // deleted, and only exactly 1 counts as done here.
            const bool done = all ? service.deleteAll({ spared.id() }, confirm)
                                  : service.deleteEntries({ deleted.id() }, confirm) == std::optional<int>(1);
            // Released before the checks so the reads below are not blocked by the held lock.
            held.reset();

            EXPECT_EQ(done, answer == Answer::yes);
            EXPECT_EQ(asked, answer != Answer::neverAsked);
            if (asked) {
                EXPECT_EQ(storedWhenAsked, QStringList { "spared" });
                EXPECT_EQ(othersReading, SQLITE_BUSY);
            }
            EXPECT_EQ(texts(service.getRecent(10)),
                answer == Answer::yes ? QStringList { "spared" } : (QStringList { "spared", "one" }));
            EXPECT_EQ(QFile::exists(audio), answer != Answer::yes);
            EXPECT_TRUE(QFile::exists(sparedAudio));
            EXPECT_EQ(announced.size(), answer == Answer::yes ? 1 : 0);
            EXPECT_EQ(log.contains(all ? QStringLiteral("✅ Deleted all transcriptions from database")
                                       : QStringLiteral("✅ Deleted transcription: ") + Json::uuidString(deleted.id())),
                answer == Answer::yes);
        }
}

// Only entries strictly older than 30 days go: 30 days plus one second is deleted with its audio,
// exactly 30 days stays. One announcement follows the clean-up.
TEST_F(HistoryServiceTest, AgeCleanUpDeletesExactlyTheOlderRowsWithTheirAudio)
{
    const double day = 86400;
    const QString oldAudio = audioFile("old.wav");
    const QString cutoffAudio = audioFile("cutoff.wav");
    const QString newAudio = audioFile("new.wav");
    service.save(entryAged(30 * day + 1, "old", oldAudio));
    service.save(entryAged(30 * day, "exactly at the cut-off", cutoffAudio));
    service.save(entryAged(29 * day, "new", newAudio));
    const qint64 before = service.updateTrigger();

    service.runAutoCleanup();
    EXPECT_TRUE(log.contains("🧹 Running auto-cleanup (delete older than 30 days)"));
    EXPECT_TRUE(log.contains("✅ Cleaned 1 old transcriptions"));
    EXPECT_TRUE(log.contains("✅ Deleted 1 old audio files"));
    EXPECT_EQ(texts(service.getRecent(10)), (QStringList { "new", "exactly at the cut-off" }));
    EXPECT_FALSE(QFile::exists(oldAudio));
    EXPECT_TRUE(QFile::exists(cutoffAudio));
    EXPECT_TRUE(QFile::exists(newAudio));
    EXPECT_EQ(service.updateTrigger(), before + 1);

    log.clear();
    // The second run finds nothing older, so the counter stays at before + 1.
    service.runAutoCleanup(); // nothing older: nothing logged, nothing announced
    EXPECT_FALSE(log.contains("✅ Cleaned 0 old transcriptions"));
    EXPECT_EQ(service.updateTrigger(), before + 1);
}

// With no age limit nothing is deleted. A limit of 0 is raised to one day, so the three-day entry
// goes and the hour-old one stays.
TEST_F(HistoryServiceTest, AgeLimitAbsentOrBelowOneDay)
{
    service.save(entryAged(3 * 86400, "three days"));
    service.save(entryAged(3600, "an hour"));

    setLimits(100, std::nullopt);
    service.runAutoCleanup();
    EXPECT_TRUE(log.contains("ℹ️  Auto-delete disabled"));
    EXPECT_EQ(service.getRecent(10).size(), 2);

    setLimits(100, 0); // would delete everything up to now
    service.runAutoCleanup();
    EXPECT_TRUE(log.contains("🧹 Running auto-cleanup (delete older than 1 days)"));
    EXPECT_EQ(texts(service.getRecent(10)), QStringList { "an hour" });
}

// Entries without a status count as success and are added; the pending one is not. "four" has no
// duration, so it adds +0.0s.
TEST_F(HistoryServiceTest, TotalsAddSuccessfulDictations)
{
    service.save(TranscriptionEntry({ .text = QStringLiteral("one two three"), .duration = 1.5 }));
    service.save(TranscriptionEntry({ .text = QStringLiteral("four") }));
    service.save(
        TranscriptionEntry({ .text = QStringLiteral("x"), .duration = 9.0, .status = TranscriptionStatus::pending }));
    const TranscriptionStats stats = service.getStats();
    EXPECT_EQ(stats.totalWords, 4);
    EXPECT_DOUBLE_EQ(stats.totalDuration, 1.5);
    EXPECT_EQ(stats.transcriptionCount, 2);
    EXPECT_TRUE(log.contains("📊 Updated cumulative stats: +3 words, +1.5s"));
    EXPECT_TRUE(log.contains("📊 Updated cumulative stats: +1 words, +0.0s"));
}

// With a limit of 2, the background save stores the same fields, prunes the oldest entry and logs
// as save does; the directly connected slot records the thread the announcement ran on. Totals: 1
// + 1 from the first two saves and 3 from this one, since pruning subtracts nothing.
TEST_F(HistoryServiceTest, ABackgroundSaveStoresWhatSaveStoresAndAnnouncesOnTheCallersThread)
{
    setLimits(2, 30);
    service.save(entryAged(30, "oldest"));
    service.save(entryAged(20, "older"));
    QThread *announcedOn = nullptr;
    QObject::connect(
        &service, &HistoryService::updateTriggerChanged, &service,
        [&announcedOn]() { announcedOn = QThread::currentThread(); }, Qt::DirectConnection);

    const TranscriptionEntry entry({ .text = QStringLiteral("one two three"),
        .targetApp = QStringLiteral("Editor"),
        .duration = 2.5,
        .audioFileURL = QStringLiteral("/tmp/b.m4a") });
    auto saving = runTask<bool>([&]() { return service.saveInBackground(entry); });
    ASSERT_TRUE(saving->finished);
    EXPECT_TRUE(saving->value.value_or(false));
    EXPECT_EQ(service.updateTrigger(), 3);
    EXPECT_EQ(announcedOn, QThread::currentThread());

    const std::optional<TranscriptionEntry> read = service.getEntry(entry.id());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->text(), entry.text());
    EXPECT_EQ(read->targetApp(), entry.targetApp());
    EXPECT_EQ(read->duration(), entry.duration());
    EXPECT_EQ(read->audioFileURL(), entry.audioFileURL());
    EXPECT_EQ(texts(service.getRecent(10)), (QStringList { "one two three", "older" }));
    EXPECT_EQ(service.getStats().totalWords, 3 + 1 + 1);
    EXPECT_TRUE(log.contains("🟢 [History] Saving: ID=" + Json::uuidString(entry.id()).left(8)
        + " | Text=\"one two three...\" | Status=success"));
    EXPECT_TRUE(log.contains("✅ Transcription saved to history: one two three..."));
    EXPECT_TRUE(log.contains("🗑️  Pruned 1 old transcriptions (max: 2)"));

    // A row that cannot be stored is reported, and nothing is announced.
    auto again = runTask<bool>([&]() { return service.saveInBackground(entry); });
    ASSERT_TRUE(again->finished);
    EXPECT_FALSE(again->value.value_or(true));
    EXPECT_EQ(service.updateTrigger(), 3);
}

TEST_F(HistoryServiceTest, ABackgroundSaveWaitsForABusyDatabaseWithoutHoldingTheCallersThread)
{
    // Another program holds the file's write lock, as a slow commit would.
    sqlite3 *other = nullptr;
    ASSERT_EQ(sqlite3_open(service.dbPath().toUtf8().constData(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr), SQLITE_OK);

    const TranscriptionEntry entry({ .text = QStringLiteral("waited for") });
    auto saving = startTask<bool>([&]() { return service.saveInBackground(entry); });
    // The caller got its thread back while the row still waits for the lock.
    EXPECT_FALSE(saving->finished);
    // One pass of the event loop does not finish the save while the other connection still holds
    // the lock.
    QCoreApplication::processEvents();
    EXPECT_FALSE(saving->finished);
    EXPECT_EQ(service.updateTrigger(), 0);

    // Committing releases the lock; waitUntil polls until the task ends, and the save then
    // succeeds and announces once.
    ASSERT_EQ(sqlite3_exec(other, "COMMIT;", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    ASSERT_TRUE(waitUntil([&]() { return saving->finished; }));
    EXPECT_TRUE(saving->value.value_or(false));
    EXPECT_EQ(service.updateTrigger(), 1);
    EXPECT_TRUE(service.getEntry(entry.id()));
}

TEST_F(HistoryServiceTest, ABackgroundSaveIntoAnUnopenableFileReportsFailure)
{
    // A folder at the database path makes the file unopenable, so the background save returns
    // false and announces nothing.
    const QString blocked = dir.path() + QStringLiteral("/blocked.db");
    ASSERT_TRUE(QDir().mkpath(blocked));
    HistoryService unusable(blocked);
    auto saving = runTask<bool>(
        [&]() { return unusable.saveInBackground(TranscriptionEntry({ .text = QStringLiteral("lost") })); });
    ASSERT_TRUE(saving->finished);
    EXPECT_FALSE(saving->value.value_or(true));
    EXPECT_EQ(unusable.updateTrigger(), 0);
}
