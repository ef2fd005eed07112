/*
 * Tests the calls that change a DictionaryService's list one entry or one batch at a time, each
 * against a fresh service. Every change is checked three ways: the list in memory, the bytes under
 * storageKey decoded by stored(), and the defaults write count or log lines. The TestPlatform
 * clock is moved forward or set back to show how an edit's modifiedAt is chosen.
 */
#include "dictionary/DictionaryService.h"
#include "dictionary/EntryBuilders.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <QSysInfo>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

using Kind = DictionaryService::AddEntryResult::Kind;

class EntryEditingTest : public ::testing::Test
{
protected:
    // Decodes what the service last saved. The dereference relies on the service having stored a
    // list when it was built.
    QList<DictionaryEntry> stored()
    {
        return DictionaryEntry::listFromJson(*platform.defaults().data(DictionaryService::storageKey));
    }

    TestPlatform platform;
    LogCapture log;
    DictionaryService service;
};

} // namespace

// Triggers are compared by normalized key, so " \tGPT  " clashes with "gpt". Custom words are
// compared without regard to case. The result carries the stored entry's expansion, and a refusal
// writes nothing.
TEST_F(EntryEditingTest, DuplicatesAreRefusedWithTheStoredText)
{
    ASSERT_EQ(service.addEntry(replacement("gpt", "GPT")).kind(), Kind::success);
    ASSERT_EQ(service.addEntry(word("Zoom")).kind(), Kind::success);
    const int writes = platform.defaults().writeCount();

    const auto trigger = service.addEntry(replacement(" \tGPT  ", "ChatGPT"));
    EXPECT_EQ(trigger.kind(), Kind::duplicateTrigger);
    EXPECT_EQ(trigger.existing(), QStringLiteral("GPT"));
    EXPECT_TRUE(log.contains("⚠️ Dictionary: Duplicate trigger ' \tGPT  ' - not adding"));

    const auto custom = service.addEntry(word("zOOM"));
    EXPECT_EQ(custom.kind(), Kind::duplicateWord);
    EXPECT_EQ(custom.existing(), QStringLiteral("Zoom"));
    EXPECT_TRUE(log.contains("⚠️ Dictionary: Duplicate custom word 'zOOM' - not adding"));

    EXPECT_EQ(service.entries().size(), 2);
    EXPECT_EQ(platform.defaults().writeCount(), writes); // nothing saved

    // The word test does not trim, and the two kinds never block each other.
    EXPECT_EQ(service.addEntry(word("Zoom ")).kind(), Kind::success);
    EXPECT_EQ(service.addEntry(word("GPT")).kind(), Kind::success);
    EXPECT_EQ(service.addEntry(replacement("zoom", "Zoom")).kind(), Kind::success);
}

// Both kinds compare canonical forms, so a combining accent clashes with the precomposed letter.
// existing() returns the stored spelling as it was typed, not in normalized form.
TEST_F(EntryEditingTest, CanonicallyEqualSpellingsAreDuplicates)
{
    // One typed with a combining accent, the other with the precomposed letter.
    ASSERT_EQ(
        service.addEntry(replacement(QStringLiteral("cafe\u0301"), QStringLiteral("Café"))).kind(), Kind::success);
    ASSERT_EQ(service.addEntry(word(QStringLiteral("Nai\u0308ve"))).kind(), Kind::success);

    const auto trigger = service.addEntry(replacement(QStringLiteral("CAF\u00C9"), QStringLiteral("coffee")));
    EXPECT_EQ(trigger.kind(), Kind::duplicateTrigger);
    EXPECT_EQ(trigger.existing(), QStringLiteral("Café"));
    const auto custom = service.addEntry(word(QStringLiteral("na\u00EFve")));
    EXPECT_EQ(custom.kind(), Kind::duplicateWord);
    EXPECT_EQ(custom.existing(), QStringLiteral("Nai\u0308ve"));
    EXPECT_EQ(service.entries().size(), 2);
}

// Validity is checked before duplicates: the missing, blank and tab-only cases are all refused as
// invalid and logged once each, three lines in all.
TEST_F(EntryEditingTest, InvalidEntriesAreRefusedBeforeTheDuplicateTest)
{
    service.addEntry(replacement("gpt", "GPT"));
    DictionaryEntry noTrigger = replacement("", "GPT");
    noTrigger.trigger.reset();
    EXPECT_EQ(service.addEntry(noTrigger).kind(), Kind::invalid);
    EXPECT_EQ(service.addEntry(replacement("   ", "GPT")).kind(), Kind::invalid);
    EXPECT_EQ(service.addEntry(word(" \t")).kind(), Kind::invalid);
    EXPECT_EQ(log.count("⚠️ Dictionary: Invalid entry (empty trigger or expansion)"), 3);
    EXPECT_EQ(service.entries().size(), 1);
}

// addEntry appends, keeps a given createdAt and stamps the host name as sourceDevice only when
// none is set. The log line differs by kind: a word shows its text, a replacement its trigger and
// expansion.
TEST_F(EntryEditingTest, AddAppendsStampsTheComputerAndKeepsDates)
{
    DictionaryEntry mine = word("Zembra");
    mine.createdAt = QDateTime::fromSecsSinceEpoch(1000, QTimeZone::utc());
    DictionaryEntry theirs = word("Other");
    theirs.sourceDevice = QStringLiteral("laptop");
    service.addEntry(mine);
    service.addEntry(theirs);
    // The name the service is expected to stamp: the machine's host name, or a fixed fallback name
    // when that is empty.
    const QString host = QSysInfo::machineHostName().isEmpty() ? QStringLiteral("Mac") : QSysInfo::machineHostName();
    ASSERT_EQ(service.entries().size(), 2);
    EXPECT_EQ(service.entries()[0].sourceDevice, host);
    EXPECT_EQ(service.entries()[0].createdAt, mine.createdAt);
    EXPECT_EQ(service.entries()[1].sourceDevice, QStringLiteral("laptop"));
    EXPECT_EQ(stored(), service.entries());
    EXPECT_TRUE(log.contains("✅ Dictionary: Added custom word 'Zembra'"));

    service.addEntry(replacement("brb", "be right back"));
    EXPECT_TRUE(log.contains("✅ Dictionary: Added replacement 'brb' → 'be right back'"));
}

// The duplicate test passes over an entry with the same id, so adding the same entry twice gives
// two rows.
TEST_F(EntryEditingTest, SameIdIsNeverItsOwnDuplicate)
{
    const DictionaryEntry entry = word("Zembra");
    service.addEntry(entry);
    EXPECT_EQ(service.addEntry(entry).kind(), Kind::success);
    EXPECT_EQ(service.entries().size(), 2);
}

// An edit's modifiedAt is the later of the current time and one millisecond after the stored
// value. Starting from an add at t, a toggle in the same millisecond gives t+1 ms and an update
// gives t+2 ms. A toggle after the clock is set back an hour gives t+3 ms, and a toggle with the
// clock at t+60 s gives t+60 s.
TEST_F(EntryEditingTest, AnEditIsDatedAfterTheVersionItChangesWhenTheClockHasNotMovedOrWentBack)
{
    service.addEntry(word("Zembra"));
    const QDateTime added = service.entries().first().modifiedAt;

    // Within the same millisecond: one millisecond later, so every computer takes it as the newer version.
    service.toggleEntry(service.entries().first());
    EXPECT_EQ(service.entries().first().modifiedAt, added.addMSecs(1));
    DictionaryEntry edited = service.entries().first();
    edited.expansion = QStringLiteral("Zembra2");
    service.updateEntry(edited);
    EXPECT_EQ(service.entries().first().modifiedAt, added.addMSecs(2));

    // The clock set back an hour: still after the version it changes.
    platform.clock().setWallTime(platform.clock().wallNow().addSecs(-3600));
    service.toggleEntry(service.entries().first());
    EXPECT_EQ(service.entries().first().modifiedAt, added.addMSecs(3));

    // A clock that has moved on gives its own time.
    platform.clock().setWallTime(added.addSecs(60));
    service.toggleEntry(service.entries().first());
    EXPECT_EQ(service.entries().first().modifiedAt, added.addSecs(60));
    EXPECT_EQ(stored(), service.entries());
}

// updateEntry swaps in the edited entry found by id and stamps the current time, but refuses an
// invalid edit. toggleEntry flips the stored flag, so passing the same stale copy twice turns the
// entry off and then on.
TEST_F(EntryEditingTest, UpdateAndToggleStampTheCurrentTime)
{
    service.addEntry(replacement("gpt", "GPT"));
    DictionaryEntry edited = service.entries().first();
    edited.expansion = QStringLiteral("ChatGPT");
    platform.clock().advanceBySeconds(60);
    service.updateEntry(edited);
    EXPECT_EQ(service.entries().first().expansion, QStringLiteral("ChatGPT"));
    EXPECT_EQ(service.entries().first().modifiedAt, DictionaryEntry::currentDate());
    EXPECT_TRUE(log.contains("✅ Dictionary: Updated replacement 'gpt'"));

    edited.expansion = QStringLiteral(" ");
    service.updateEntry(edited); // invalid: refused
    EXPECT_EQ(service.entries().first().expansion, QStringLiteral("ChatGPT"));

    const DictionaryEntry stale = service.entries().first();
    platform.clock().advanceBySeconds(5);
    service.toggleEntry(stale);
    EXPECT_FALSE(service.entries().first().isEnabled);
    EXPECT_TRUE(log.contains("✅ Dictionary: Toggled replacement 'gpt' to disabled"));
    platform.clock().advanceBySeconds(5);
    service.toggleEntry(stale); // reads the stored element, not the argument's flag
    EXPECT_TRUE(service.entries().first().isEnabled);
    EXPECT_EQ(service.entries().first().modifiedAt, DictionaryEntry::currentDate());
    EXPECT_TRUE(log.contains("✅ Dictionary: Toggled replacement 'gpt' to enabled"));
    EXPECT_EQ(stored(), service.entries());

    // Neither call finds an entry with an unknown id, so neither writes.
    const int writes = platform.defaults().writeCount();
    service.updateEntry(word("unknown"));
    service.toggleEntry(word("unknown"));
    EXPECT_EQ(platform.defaults().writeCount(), writes);
}

// Deleting logs the kind and text. Deleting an entry that is no longer there still saves once.
TEST_F(EntryEditingTest, DeleteRemovesAndStillSavesWhenAbsent)
{
    service.addEntry(word("a"));
    service.addEntry(word("b"));
    const DictionaryEntry first = service.entries().first();
    service.deleteEntry(first);
    EXPECT_EQ(service.entries().size(), 1);
    EXPECT_TRUE(log.contains("✅ Dictionary: Deleted custom word 'a'"));

    const int writes = platform.defaults().writeCount();
    service.deleteEntry(first);
    EXPECT_EQ(platform.defaults().writeCount(), writes + 1);
}

// Soft delete removes the whole batch with one write and logs each text. Restore puts the batch
// back with one write, sorted by createdAt newest first, so w2 leads and w0 is last. Restoring an
// entry already present writes nothing.
TEST_F(EntryEditingTest, SoftDeleteAndRestoreSortNewestFirst)
{
    QList<DictionaryEntry> added;
    for (int i = 0; i < 3; ++i) {
        DictionaryEntry entry = word(QStringLiteral("w%1").arg(i));
        entry.createdAt = QDateTime::fromSecsSinceEpoch(1000 + i, QTimeZone::utc());
        service.addEntry(entry);
        added.append(service.entries().last());
    }
    int writes = platform.defaults().writeCount();
    EXPECT_TRUE(service.softDeleteEntries(added));
    EXPECT_EQ(platform.defaults().writeCount(), writes + 1) << "one write for the whole batch";
    EXPECT_TRUE(service.entries().isEmpty());
    EXPECT_TRUE(stored().isEmpty());
    EXPECT_TRUE(log.contains("🔵 Dictionary: Removed from UI (pending CloudKit): w0"));

    writes = platform.defaults().writeCount();
    EXPECT_TRUE(service.restoreEntries(added));
    EXPECT_EQ(platform.defaults().writeCount(), writes + 1) << "one write for the whole batch";
    ASSERT_EQ(service.entries().size(), 3);
    EXPECT_EQ(service.entries()[0].expansion, QStringLiteral("w2"));
    EXPECT_EQ(service.entries()[2].expansion, QStringLiteral("w0"));
    EXPECT_TRUE(log.contains("🔵 Dictionary: Restored to UI (undo): w1"));

    writes = platform.defaults().writeCount();
    EXPECT_TRUE(service.restoreEntries({ added.first() })); // already present
    EXPECT_EQ(platform.defaults().writeCount(), writes);
    EXPECT_EQ(service.entries().size(), 3);

    service.commitPendingDeletes(added); // sync off: no effect
    EXPECT_EQ(service.entries().size(), 3);
    EXPECT_EQ(platform.defaults().writeCount(), writes);
}

// removeEntry works by id, returns true when it removes something and saves the list that remains.
TEST_F(EntryEditingTest, RemoveEntry)
{
    service.addEntry(word("a"));
    service.addEntry(word("b"));
    EXPECT_TRUE(service.removeEntry(service.entries().first().id));
    ASSERT_EQ(service.entries().size(), 1);
    EXPECT_EQ(stored(), service.entries());
}
