#include "dictionary/DictionaryService.h"

#include "core/ControlCharacters.h"
#include "core/FileLogger.h"
#include "dictionary/DeletesAwaitingSync.h"
#include "dictionary/DictionaryCloudSync.h"
#include "dictionary/TranscriptReplacements.h"
#include "dictionary/WhisperPromptBuilder.h"
#include "platform/Async.h"
#include "platform/BackgroundCall.h"
#include "platform/CancellationError.h"
#include "platform/JsonCoding.h"
#include "platform/Platform.h"
#include "platform/SystemLog.h"
#include "platform/UserDefaults.h"
#include "platform/folder_cloud/FolderCloudDatabase.h"

#include <QCoreApplication>
#include <QDir>
#include <QPointer>
#include <QSet>
#include <QSysInfo>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <mutex>

namespace {

QString description(const DictionaryEntry &entry)
{
    if (entry.type == DictionaryEntryType::customWord)
        return QStringLiteral("custom word '") + entry.expansion;
    return QStringLiteral("replacement '") + entry.trigger.value_or(QString());
}

QString computerName()
{
    const QString name = QSysInfo::machineHostName();
    return name.isEmpty() ? QStringLiteral("Mac") : name;
}

// Custom words are the same word in any letter case and in any canonically
// equal spelling, but not with blanks around them.
QString customWordKey(const QString &expansion)
{
    return expansion.toLower().normalized(QString::NormalizationForm_C);
}

// Every computer keeps the version of an entry with the later modification
// date. An edit is later than the version it changes, so it gets a date after
// that version's even when the clock has not moved on since (two edits within
// one millisecond) or has gone back.
QDateTime modificationDateAfter(const DictionaryEntry &previous)
{
    const QDateTime now = DictionaryEntry::currentDate();
    const QDateTime after = previous.modifiedAt.addMSecs(1);
    return now < after ? after : now;
}

const QString invalidEntryLine = QStringLiteral("⚠️ Dictionary: Invalid entry (empty trigger or expansion)");

// Every way an entry comes in (typed, edited, imported, synced, read at
// start) passes here. Its expansion ends up in pasted text, a terminal's
// among them, so it loses its control characters; an expansion left with no
// text would delete its trigger from every transcript, so that entry is not
// taken.
std::optional<DictionaryEntry> admitted(DictionaryEntry entry)
{
    entry.expansion = ControlCharacters::removed(entry.expansion);
    if (trimmedOfBlanks(entry.expansion).isEmpty())
        return std::nullopt;
    return entry;
}

void sortNewestFirst(QList<DictionaryEntry> &entries)
{
    std::stable_sort(entries.begin(), entries.end(),
        [](const DictionaryEntry &a, const DictionaryEntry &b) { return a.createdAt > b.createdAt; });
}

} // namespace

// The order of the writes of the list. A background write was asked for
// before any write that took a later turn; it writes only while its turn is
// still the latest, so what it holds never lands over something newer.
struct DictionaryWriteTurns
{
    std::mutex writing; // held by the write under way
    std::atomic<quint64> latest = 0;
};

DictionaryService &DictionaryService::shared()
{
    // Lives until the process ends; never destroyed after the application object.
    static DictionaryService *instance = new DictionaryService;
    return *instance;
}

DictionaryService::DictionaryService(QObject *parent)
    : DictionaryService(nullptr, parent)
{
}

DictionaryService::DictionaryService(
    DictionaryCloudSync *cloudSync, QObject *parent, std::shared_ptr<UserDefaults> defaults)
    : QObject(parent)
    , m_cloudSync(cloudSync)
    , m_defaults(std::move(defaults))
    , m_turns(std::make_shared<DictionaryWriteTurns>())
    , m_typedWriter(std::make_unique<QThreadPool>())
{
    qRegisterMetaType<DictionaryEntry>();
    // One write of the list at a time is all there ever is.
    m_typedWriter->setMaxThreadCount(1);
    loadEntries();
    // Typed just before the quit: stored before the program ends.
    if (QCoreApplication *application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, this, &DictionaryService::storeTypedEdits);
    // Sync runs only after the user turns it on in this run, whatever an earlier run chose.
    m_iCloudSyncEnabled = false;
    FileLogger::shared().log(
        QStringLiteral("🔵 [Dictionary] Service initialized with %1 entries (CloudKit disabled in v1.0.x)")
            .arg(m_entries.size()));
}

DictionaryService::~DictionaryService()
{
    storeTypedEdits();
    // The cloud sync object outlives this store; its handlers must not reach it.
    if (m_cloudSync && m_statusMirror) {
        disconnect(m_statusMirror);
        m_cloudSync->onEntriesReceived = {};
        m_cloudSync->onChangesReceived = {};
        m_cloudSync->onZoneNukedByRemote = {};
    }
}

UserDefaults &DictionaryService::defaults() const
{
    return m_defaults ? *m_defaults : Platform::userDefaults();
}

std::shared_ptr<UserDefaults> DictionaryService::defaultsHandle() const
{
    return m_defaults ? m_defaults : Platform::userDefaultsPtr();
}

DictionaryCloudSync *DictionaryService::cloudSync()
{
    if (!m_cloudSync)
        m_cloudSync = &DictionaryCloudSync::shared();
    return m_cloudSync;
}

void DictionaryService::setSyncStatus(const SyncStatus &status)
{
    if (m_syncStatus == status)
        return;
    m_syncStatus = status;
    Q_EMIT syncStatusChanged();
}

void DictionaryService::setEntries(const QList<DictionaryEntry> &entries)
{
    m_entries = entries;
    Q_EMIT entriesChanged();
}

bool DictionaryService::storeAndShow(const QList<DictionaryEntry> &entries)
{
    // Shown only once stored: what the list shows is what the next start reads.
    if (!writeEntries(entries))
        return false;
    setEntries(entries);
    return true;
}

QString DictionaryService::buildWhisperPrompt(const QString &languageCode) const
{
    return WhisperPromptBuilder::build(m_entries, languageCode);
}

int DictionaryService::promptCharacterCount() const
{
    return WhisperPromptBuilder::characterCount(m_entries);
}

QString DictionaryService::applyReplacements(const QString &text) const
{
    return TranscriptReplacements::apply(m_entries, text);
}

void DictionaryService::loadEntries()
{
    UserDefaults &store = defaults();
    const std::optional<QByteArray> bytes = store.data(storageKey);
    if (!bytes) {
        setEntries({});
        saveEntries();
        SystemLog::write(QStringLiteral("✅ Dictionary: Initialized with 0 default entries"));
        return;
    }
    try {
        QList<DictionaryEntry> loaded;
        for (const DictionaryEntry &stored : DictionaryEntry::listFromJson(*bytes)) {
            if (const std::optional<DictionaryEntry> entry = admitted(stored))
                loaded.append(*entry);
            else
                SystemLog::write(QStringLiteral("🟡 Dictionary: Leaving out a stored entry with no text: ")
                    + Json::uuidString(stored.id));
        }
        setEntries(loaded);
        SystemLog::write(QStringLiteral("✅ Dictionary: Loaded %1 entries").arg(m_entries.size()));
        return;
    } catch (const JsonDecodeError &error) {
        // The next edit saves over the stored value, so the unreadable bytes (the
        // user's whole dictionary, perhaps with one bad element) are kept first.
        const bool kept = m_unreadableCopy.keep(*bytes);
        SystemLog::write(QStringLiteral("🔴 Dictionary: Stored dictionary is unreadable (%1 %2); %3")
                             .arg(error.path(), error.problem(),
                                 kept ? QStringLiteral("a copy is kept under \"%1\"").arg(unreadableCopyKey)
                                      : QStringLiteral("keeping a copy failed, so it is not saved over")));
    }
    setEntries({});
    SystemLog::write(QStringLiteral("✅ Dictionary: Initialized with 0 default entries"));
}

bool DictionaryService::saveEntries()
{
    return writeEntries(m_entries);
}

bool DictionaryService::writeEntries(const QList<DictionaryEntry> &entries)
{
    if (!m_unreadableCopy.flush()) {
        SystemLog::write(QStringLiteral(
            "🔴 Dictionary: Not saving - the unreadable stored dictionary could not be copied aside first"));
        return false;
    }
    QByteArray bytes;
    try {
        bytes = DictionaryEntry::listToJson(entries);
    } catch (const JsonEncodeError &) {
        return false; // the stored value stays as it was
    }
    quint64 turn = 0;
    bool stored = false;
    {
        // After a background write under way, and before any not yet begun.
        const std::lock_guard writing(m_turns->writing);
        turn = ++m_turns->latest;
        stored = defaults().setData(storageKey, bytes);
    }
    if (!stored) {
        SystemLog::write(QStringLiteral("🔴 Dictionary: Failed to save %1 entries").arg(entries.size()));
        return false;
    }
    SystemLog::write(QStringLiteral("💾 Dictionary: Saved %1 entries").arg(entries.size()));
    settleTypedEdits(turn, entries, false);
    return true;
}

bool DictionaryService::storeTypedEdits()
{
    if (m_unstored.isEmpty())
        return true;
    // Waits for the background write under way; one not yet begun is overtaken.
    return writeEntries(m_entries);
}

void DictionaryService::storeTypedEditsInBackground()
{
    if (m_writingInBackground)
        return; // the write under way is followed by one for what came since
    m_writingInBackground = true;
    const quint64 turn = ++m_turns->latest;
    QPointer<DictionaryService> self(this);
    Async::spawn(QStringLiteral("dictionary write of typed edits"),
        [self, turn, entries = m_entries, store = defaultsHandle(), turns = m_turns]() -> QCoro::Task<> {
            if (!self)
                co_return; // the store wrote what was typed as it ended
            QThreadPool *writer = self->m_typedWriter.get();
            QCoro::Task<WriteOutcome> writing = runInBackground(writer, [turn, entries, store, turns]() {
                QByteArray bytes;
                try {
                    bytes = DictionaryEntry::listToJson(entries);
                } catch (const JsonEncodeError &) {
                    return WriteOutcome::refused;
                }
                const std::lock_guard lock(turns->writing);
                if (turns->latest != turn)
                    return WriteOutcome::overtaken;
                return store->setData(storageKey, bytes) ? WriteOutcome::stored : WriteOutcome::refused;
            });
            const WriteOutcome outcome = co_await std::move(writing);
            if (self)
                self->typedEditsWritten(outcome, turn, entries);
        });
}

void DictionaryService::typedEditsWritten(WriteOutcome outcome, quint64 turn, const QList<DictionaryEntry> &written)
{
    m_writingInBackground = false;
    switch (outcome) {
    case WriteOutcome::stored:
        SystemLog::write(QStringLiteral("💾 Dictionary: Saved %1 entries").arg(written.size()));
        settleTypedEdits(turn, written, true);
        break;
    case WriteOutcome::overtaken:
        break; // a later write took what it held, or failed and left it to the next
    case WriteOutcome::refused: {
        SystemLog::write(QStringLiteral("🔴 Dictionary: Failed to save %1 entries").arg(written.size()));
        // A later write went through since: what is left was typed after it.
        if (m_lastStoredTurn > turn)
            break;
        // What the file holds is shown again, for everything typed so far:
        // the later keys built on the refused ones.
        QList<DictionaryEntry> entries = m_entries;
        QList<QUuid> refused;
        for (auto it = m_unstored.cbegin(); it != m_unstored.cend(); ++it) {
            for (DictionaryEntry &entry : entries) {
                if (entry.id == it.key()) {
                    entry = it->stored;
                    refused.append(it.key());
                    break;
                }
            }
        }
        m_unstored.clear();
        if (!refused.isEmpty()) {
            setEntries(entries);
            Q_EMIT typedEditsRefused(refused);
        }
        return;
    }
    }
    if (!m_unstored.isEmpty())
        storeTypedEditsInBackground();
}

void DictionaryService::settleTypedEdits(quint64 turn, const QList<DictionaryEntry> &written, bool inBackground)
{
    m_lastStoredTurn = std::max(m_lastStoredTurn, turn);
    for (auto it = m_unstored.begin(); it != m_unstored.end();) {
        const QUuid id = it.key();
        const auto found = std::find_if(
            written.cbegin(), written.cend(), [&id](const DictionaryEntry &entry) { return entry.id == id; });
        if (found != written.cend() && *found == it->typed) {
            // Stored as typed: now it may go to the other computers.
            if (m_iCloudSyncEnabled)
                cloudSync()->queueSave(it->typed);
            SystemLog::write(QStringLiteral("✅ Dictionary: Updated ") + description(it->typed) + QLatin1Char('\''));
            it = m_unstored.erase(it);
            continue;
        }
        const auto shown = std::find_if(
            m_entries.cbegin(), m_entries.cend(), [&id](const DictionaryEntry &entry) { return entry.id == id; });
        if (!inBackground || found == written.cend() || shown == m_entries.cend() || *shown != it->typed) {
            // Changed or removed since it was typed, by an edit that holds
            // all that was typed and whose own cloud step carries it (a
            // Delete All, which has none, leaves it to its Undo).
            it = m_unstored.erase(it);
            continue;
        }
        // Typed on since the write began: the file holds an earlier keystroke's text.
        if (turn > it->storedTurn) {
            it->stored = *found;
            it->storedTurn = turn;
        }
        ++it;
    }
}

DictionaryService::AddEntryResult DictionaryService::addEntry(const DictionaryEntry &given)
{
    const std::optional<DictionaryEntry> plain = admitted(given);
    if (!plain || !plain->isValid()) {
        SystemLog::write(invalidEntryLine);
        return AddEntryResult::invalid();
    }
    const DictionaryEntry &entry = *plain;
    if (entry.type == DictionaryEntryType::replacement) {
        const std::optional<QString> key = entry.normalizedTrigger();
        for (const DictionaryEntry &stored : std::as_const(m_entries)) {
            if (stored.type == DictionaryEntryType::replacement && stored.id != entry.id
                && stored.normalizedTrigger() == key) {
                SystemLog::write(QStringLiteral("⚠️ Dictionary: Duplicate trigger '")
                    + entry.trigger.value_or(QString()) + QStringLiteral("' - not adding"));
                return AddEntryResult::duplicateTrigger(stored.expansion);
            }
        }
    } else {
        const QString key = customWordKey(entry.expansion);
        for (const DictionaryEntry &stored : std::as_const(m_entries)) {
            if (stored.type == DictionaryEntryType::customWord && stored.id != entry.id
                && customWordKey(stored.expansion) == key) {
                SystemLog::write(QStringLiteral("⚠️ Dictionary: Duplicate custom word '") + entry.expansion
                    + QStringLiteral("' - not adding"));
                return AddEntryResult::duplicateWord(stored.expansion);
            }
        }
    }

    DictionaryEntry added = entry;
    if (!added.sourceDevice)
        added.sourceDevice = computerName();
    QList<DictionaryEntry> entries = m_entries;
    entries.append(added);
    if (!storeAndShow(entries))
        return AddEntryResult::notSaved();
    if (m_iCloudSyncEnabled)
        cloudSync()->queueSave(added);
    if (added.type == DictionaryEntryType::customWord)
        SystemLog::write(QStringLiteral("✅ Dictionary: Added custom word '") + added.expansion + QLatin1Char('\''));
    else
        SystemLog::write(QStringLiteral("✅ Dictionary: Added replacement '") + added.trigger.value_or(QString())
            + QStringLiteral("' → '") + added.expansion + QLatin1Char('\''));
    return AddEntryResult::success();
}

std::optional<DictionaryService::Edit> DictionaryService::edited(const DictionaryEntry &given) const
{
    const std::optional<DictionaryEntry> plain = admitted(given);
    if (!plain || !plain->isValid()) {
        SystemLog::write(invalidEntryLine);
        return std::nullopt;
    }
    const auto found = std::find_if(m_entries.cbegin(), m_entries.cend(),
        [&plain](const DictionaryEntry &stored) { return stored.id == plain->id; });
    if (found == m_entries.cend())
        return std::nullopt;
    DictionaryEntry updated = *plain;
    updated.modifiedAt = modificationDateAfter(*found);
    return Edit { found - m_entries.cbegin(), updated };
}

QList<DictionaryEntry> DictionaryService::storedEntries() const
{
    QList<DictionaryEntry> entries = m_entries;
    if (m_unstored.isEmpty())
        return entries;
    for (DictionaryEntry &entry : entries) {
        if (const auto unstored = m_unstored.constFind(entry.id); unstored != m_unstored.cend())
            entry = unstored->stored;
    }
    return entries;
}

bool DictionaryService::updateEntry(const DictionaryEntry &given)
{
    const std::optional<Edit> edit = edited(given);
    if (!edit)
        return true;
    QList<DictionaryEntry> entries = m_entries;
    entries[edit->index] = edit->entry;
    if (!storeAndShow(entries))
        return false;
    if (m_iCloudSyncEnabled)
        cloudSync()->queueSave(edit->entry);
    SystemLog::write(QStringLiteral("✅ Dictionary: Updated ") + description(edit->entry) + QLatin1Char('\''));
    return true;
}

bool DictionaryService::updateEntryAsTyped(const DictionaryEntry &given)
{
    const std::optional<Edit> edit = edited(given);
    if (!edit)
        return true;
    // Nothing is stored over an unreadable list before it is kept aside.
    if (!m_unreadableCopy.flush()) {
        SystemLog::write(QStringLiteral(
            "🔴 Dictionary: Not saving - the unreadable stored dictionary could not be copied aside first"));
        return false;
    }
    if (const auto unstored = m_unstored.find(edit->entry.id); unstored != m_unstored.end())
        unstored->typed = edit->entry;
    else
        m_unstored.insert(edit->entry.id, { m_entries.at(edit->index), m_lastStoredTurn, edit->entry });
    QList<DictionaryEntry> entries = m_entries;
    entries[edit->index] = edit->entry;
    setEntries(entries);
    storeTypedEditsInBackground();
    return true;
}

bool DictionaryService::toggleEntry(const DictionaryEntry &entry)
{
    const auto found = std::find_if(m_entries.cbegin(), m_entries.cend(),
        [&entry](const DictionaryEntry &stored) { return stored.id == entry.id; });
    if (found == m_entries.cend())
        return true;
    DictionaryEntry toggled = *found;
    toggled.isEnabled = !toggled.isEnabled;
    toggled.modifiedAt = modificationDateAfter(*found);
    QList<DictionaryEntry> entries = m_entries;
    entries[found - m_entries.cbegin()] = toggled;
    if (!storeAndShow(entries))
        return false;
    if (m_iCloudSyncEnabled)
        cloudSync()->queueSave(toggled);
    SystemLog::write(QStringLiteral("✅ Dictionary: Toggled ") + description(entry) + QStringLiteral("' to ")
        + (toggled.isEnabled ? QStringLiteral("enabled") : QStringLiteral("disabled")));
    return true;
}

bool DictionaryService::deleteEntry(const DictionaryEntry &entry)
{
    if (!removeEntry(entry.id))
        return false;
    if (m_iCloudSyncEnabled)
        cloudSync()->queueDelete(entry.id);
    SystemLog::write(QStringLiteral("✅ Dictionary: Deleted ") + description(entry) + QLatin1Char('\''));
    return true;
}

bool DictionaryService::softDeleteEntries(const QList<DictionaryEntry> &batch)
{
    QSet<QUuid> ids;
    for (const DictionaryEntry &entry : batch)
        ids.insert(entry.id);
    QList<DictionaryEntry> entries = m_entries;
    entries.removeIf([&ids](const DictionaryEntry &stored) { return ids.contains(stored.id); });
    // Text typed into these entries that its own write has not yet stored
    // and sent leaves with them, unsent: the entries go to the other
    // computers only as deletes, when the undo period ends.
    QSet<QUuid> typedUnsent;
    for (auto it = m_unstored.cbegin(); it != m_unstored.cend(); ++it) {
        if (ids.contains(it.key()))
            typedUnsent.insert(it.key());
    }
    // One write for the whole batch: a write per entry rewrites the settings
    // file as often as the dictionary has entries.
    if (!storeAndShow(entries))
        return false;
    m_typedUnsent.unite(typedUnsent);
    for (const DictionaryEntry &entry : batch)
        SystemLog::write(QStringLiteral("🔵 Dictionary: Removed from UI (pending CloudKit): ") + entry.expansion);
    return true;
}

bool DictionaryService::restoreEntries(const QList<DictionaryEntry> &batch)
{
    QSet<QUuid> present;
    for (const DictionaryEntry &stored : std::as_const(m_entries))
        present.insert(stored.id);
    QList<DictionaryEntry> entries = m_entries;
    QList<DictionaryEntry> restored;
    for (const DictionaryEntry &entry : batch) {
        if (present.contains(entry.id))
            continue;
        present.insert(entry.id);
        entries.append(entry);
        restored.append(entry);
    }
    if (restored.isEmpty())
        return true;
    sortNewestFirst(entries);
    if (!storeAndShow(entries))
        return false;
    for (const DictionaryEntry &entry : std::as_const(restored)) {
        SystemLog::write(QStringLiteral("🔵 Dictionary: Restored to UI (undo): ") + entry.expansion);
        // Typed text the Delete All took away before it was sent is stored
        // now, with the entry put back: it goes to the other computers, which
        // still hold the text from before it was typed.
        if (m_typedUnsent.remove(entry.id) && m_iCloudSyncEnabled)
            cloudSync()->queueSave(entry);
    }
    return true;
}

void DictionaryService::commitPendingDeletes(const QList<DictionaryEntry> &softDeleted, bool laterBatchPending)
{
    // Deleted for good: what was typed into them has nothing left to send.
    for (const DictionaryEntry &entry : softDeleted)
        m_typedUnsent.remove(entry.id);
    // Committing only tells other computers about deletes that already happened
    // here; with sync off the soft deletes simply stay local.
    if (!m_iCloudSyncEnabled || softDeleted.isEmpty())
        return;
    if (m_entries.isEmpty() && !laterBatchPending) {
        SystemLog::write(QStringLiteral("🔴 Dictionary: Clear All - nuking CloudKit zone for clean slate"));
        // Saves still queued for the entries just deleted would put them back
        // into the emptied zone; what is edited from now on is sent after it.
        cloudSync()->clearPendingChanges();
        runZoneResetTask();
        return;
    }
    for (const DictionaryEntry &entry : softDeleted)
        cloudSync()->queueDelete(entry.id);
    SystemLog::write(QStringLiteral("🟢 Dictionary: Committed %1 deletes to CloudKit").arg(softDeleted.size()));
}

void DictionaryService::noteDeletesAwaitingSync(const QList<DictionaryEntry> &deleted)
{
    if (!m_iCloudSyncEnabled || deleted.isEmpty())
        return;
    QList<QUuid> ids;
    for (const DictionaryEntry &entry : deleted)
        ids.append(entry.id);
    if (!DeletesAwaitingSync::note(defaults(), sharedFolder(), ids))
        SystemLog::write(QStringLiteral("🔴 Dictionary: Couldn't note the deletes for the shared folder; a crash "
                                        "before they are sent would bring the entries back"));
}

void DictionaryService::forgetDeletesAwaitingSync(const QList<DictionaryEntry> &deleted)
{
    QList<QUuid> ids;
    for (const DictionaryEntry &entry : deleted)
        ids.append(entry.id);
    DeletesAwaitingSync::forget(defaults(), ids);
}

void DictionaryService::queueDeletesAwaitingSync()
{
    const DeletesAwaitingSync::Noted noted = DeletesAwaitingSync::read(defaults());
    m_queuedDeletesAwaitingSync.clear();
    if (noted.ids.isEmpty())
        return;
    if (noted.folder != sharedFolder()) {
        // Meant for the records of another folder.
        DeletesAwaitingSync::drop(defaults());
        return;
    }
    // Queued before the engine's first fetch, so the merge skips them too.
    qsizetype queued = 0;
    for (const QUuid &id : noted.ids) {
        const bool here = std::any_of(
            m_entries.cbegin(), m_entries.cend(), [&id](const DictionaryEntry &entry) { return entry.id == id; });
        if (here)
            continue; // back in the dictionary since: not deleted any more
        cloudSync()->queueDelete(id);
        ++queued;
    }
    SystemLog::write(
        QStringLiteral("🔵 Dictionary: Sending %1 deletes a Delete All left unsent to the shared folder").arg(queued));
    m_queuedDeletesAwaitingSync = noted.ids;
}

void DictionaryService::runZoneResetTask()
{
    // The reset takes over from a start still waiting to be tried again: it
    // starts sync itself once the zone is empty.
    m_startRetry.stop();
    ++m_enableGeneration;
    runStartTask(std::nullopt, m_enableGeneration, true);
}

bool DictionaryService::removeEntry(const QUuid &id)
{
    QList<DictionaryEntry> entries = m_entries;
    entries.removeIf([&id](const DictionaryEntry &stored) { return stored.id == id; });
    return storeAndShow(entries);
}

std::optional<QString> DictionaryService::exportToJSON() const
{
    try {
        return QString::fromUtf8(DictionaryEntry::listToJson(m_entries));
    } catch (const JsonEncodeError &) {
        return std::nullopt;
    }
}

void DictionaryService::importFromJSON(const QString &json, ImportMode mode)
{
    QList<DictionaryEntry> decoded;
    try {
        decoded = DictionaryEntry::listFromJson(json.toUtf8());
    } catch (const JsonDecodeError &) {
        throw DictionaryServiceError(DictionaryServiceError::invalidJSONFormat);
    }

    // A second element with one id would make every later edit or delete of
    // either copy ambiguous: in both modes the first copy in file order is the
    // one kept.
    const auto skipKnownId = [](const DictionaryEntry &entry) {
        SystemLog::write(QStringLiteral("🔵 Dictionary: Skipping entry with existing id ") + Json::uuidString(entry.id));
    };
    // A file's entry is taken as it is, unless nothing of its text is left.
    QList<DictionaryEntry> taking;
    for (const DictionaryEntry &entry : std::as_const(decoded)) {
        if (const std::optional<DictionaryEntry> plain = admitted(entry))
            taking.append(*plain);
        else
            SystemLog::write(invalidEntryLine);
    }
    // Nothing changes, here or in the cloud, until the new list is stored.
    const auto store = [this](const QList<DictionaryEntry> &entries) {
        if (!writeEntries(entries))
            throw DictionaryServiceError(DictionaryServiceError::notSaved);
    };
    if (mode == ImportMode::replace) {
        QSet<QUuid> kept;
        QList<DictionaryEntry> replacing;
        for (const DictionaryEntry &entry : std::as_const(taking)) {
            if (kept.contains(entry.id)) {
                skipKnownId(entry);
                continue;
            }
            kept.insert(entry.id);
            replacing.append(entry);
        }
        store(replacing);
        // The replaced entries are deleted in the cloud too; otherwise the next
        // full fetch would bring them back.
        if (m_iCloudSyncEnabled) {
            for (const DictionaryEntry &entry : std::as_const(m_entries)) {
                if (!kept.contains(entry.id))
                    cloudSync()->queueDelete(entry.id);
            }
        }
        setEntries(replacing);
        SystemLog::write(QStringLiteral("✅ Dictionary: Replaced with %1 entries").arg(replacing.size()));
    } else {
        QSet<QString> takenTriggers;
        QSet<QUuid> knownIds;
        for (const DictionaryEntry &stored : std::as_const(m_entries)) {
            knownIds.insert(stored.id);
            if (const auto key = stored.normalizedTrigger())
                takenTriggers.insert(*key);
        }
        QList<DictionaryEntry> taken;
        qsizetype skipped = 0;
        for (const DictionaryEntry &entry : std::as_const(taking)) {
            const std::optional<QString> key = entry.normalizedTrigger();
            if (key && takenTriggers.contains(*key)) {
                SystemLog::write(
                    QStringLiteral("🔵 Dictionary: Skipping duplicate trigger '") + *entry.trigger + QLatin1Char('\''));
                ++skipped;
                continue;
            }
            if (knownIds.contains(entry.id)) {
                skipKnownId(entry);
                ++skipped;
                continue;
            }
            knownIds.insert(entry.id);
            taken.append(entry);
        }
        const QList<DictionaryEntry> appended = m_entries + taken;
        store(appended);
        setEntries(appended);
        SystemLog::write(
            QStringLiteral("✅ Dictionary: Appended %1 entries (skipped %2 duplicates)").arg(taken.size()).arg(skipped));
    }
    if (m_iCloudSyncEnabled)
        cloudSync()->uploadAll(m_entries);
}

// ---------------------------------------------------------------- sync control

void DictionaryService::setupCloudSyncCallbacks()
{
    DictionaryCloudSync *sync = cloudSync();
    const QString instance = QStringLiteral("DictionaryCloudSync(0x%1)").arg(quintptr(sync), 0, 16);
    FileLogger::shared().log(
        QStringLiteral("🔵 [Dictionary] Setting up CloudKit callbacks on cloudSync instance: ") + instance);
    QPointer<DictionaryService> self(this);
    // A store that is gone has nothing to keep: what it was given counts as kept.
    sync->onEntriesReceived = [self](const QList<DictionaryEntry> &entries) {
        if (!self) {
            FileLogger::shared().log(QStringLiteral("🔴 [Dictionary] onEntriesReceived: self is nil!"));
            return true;
        }
        return self->mergeCloudEntries(entries);
    };
    sync->onChangesReceived = [self](const QList<DictionaryEntry> &entries, const QList<QUuid> &ids) {
        if (!self) {
            FileLogger::shared().log(QStringLiteral("🔴 [Dictionary] onEntriesReceived: self is nil!"));
            return true;
        }
        return self->mergeCloudChanges(entries, ids);
    };
    sync->onZoneNukedByRemote = [self]() { return !self || self->handleRemoteZoneNuke(); };
    // One mirror is enough: every mirror would copy the same values.
    disconnect(m_statusMirror);
    m_statusMirror = connect(
        sync, &DictionaryCloudSync::syncStatusChanged, this, [this, sync]() { setSyncStatus(sync->syncStatus()); });
    setSyncStatus(sync->syncStatus());
    FileLogger::shared().log(
        QStringLiteral("🟢 [Dictionary] CloudKit callbacks setup complete on instance: ") + instance);
}

QCoro::Task<int> DictionaryService::getCloudEntryCount()
{
    QCoro::Task<int> counting = cloudSync()->getCloudEntryCount();
    co_return co_await std::move(counting);
}

void DictionaryService::enableICloudSync(SyncEnableMode mode)
{
    FileLogger::shared().log(QStringLiteral("🔵 [Dictionary] Enabling iCloud sync with mode: ")
        + (mode == SyncEnableMode::merge ? QStringLiteral("merge") : QStringLiteral("replaceLocal")));
    m_iCloudSyncEnabled = true;
    Q_EMIT iCloudSyncEnabledChanged();
    defaults().setBool(syncEnabledKey, true);
    m_startRetry.stop();
    ++m_enableGeneration;
    // Sync was off until now (every run starts with it off): a Delete All left
    // waiting from before is this computer's own, and the choice the user made
    // against the folder's count is what runs.
    cloudSync()->dropPendingZoneReset();
    cloudSync()->resetSyncState();
    setupCloudSyncCallbacks();
    queueDeletesAwaitingSync();
    runStartTask(mode, m_enableGeneration, false);
}

void DictionaryService::runStartTask(std::optional<SyncEnableMode> mode, quint64 generation, bool resetZone)
{
    QPointer<DictionaryService> self(this);
    Async::spawn(QStringLiteral("dictionary sync start"), [self, mode, generation, resetZone]() -> QCoro::Task<> {
        if (!self)
            co_return;
        DictionaryCloudSync *sync = self->cloudSync();
        try {
            // A zone reset that has not gone through (a Delete All made since
            // sync was turned on) comes first: an engine started before it
            // would fetch back what the user deleted.
            if (resetZone || sync->zoneResetPending()) {
                QCoro::Task<> resetting = sync->nukeAndReset();
                co_await std::move(resetting);
            }
            QCoro::Task<> starting = sync->start();
            co_await std::move(starting);
        } catch (const CancellationError &) {
            // Sync was turned off or moved to another folder meanwhile, or a
            // newer reset took over; whatever comes next was started there.
            co_return;
        } catch (const std::exception &error) {
            if (mode)
                FileLogger::shared().log(QStringLiteral("🔴 [Dictionary] CloudKit sync failed to restart: ")
                    + QString::fromUtf8(error.what()));
            else
                SystemLog::write(
                    QStringLiteral("🔴 Dictionary: Failed to nuke zone: ") + QString::fromUtf8(error.what()));
            if (self)
                self->scheduleStartRetry(mode, generation);
            co_return;
        }
        if (!self)
            co_return;
        if (!self->m_iCloudSyncEnabled || self->m_enableGeneration != generation) {
            // Turned off (or on again) while starting: this start is not wanted any more.
            if (!self->m_iCloudSyncEnabled)
                sync->stop();
            co_return;
        }
        if (!mode) {
            SystemLog::write(QStringLiteral("🟢 Dictionary: CloudKit zone nuked and sync engine restarted"));
            co_return;
        }
        FileLogger::shared().log(QStringLiteral("🟢 [Dictionary] CloudKit sync restarted"));
        // The engine has the noted deletes now and sends them on its own.
        DeletesAwaitingSync::forget(self->defaults(), std::exchange(self->m_queuedDeletesAwaitingSync, {}));
        if (*mode == SyncEnableMode::replaceLocal) {
            FileLogger::shared().log(QStringLiteral("🔵 [Dictionary] Clearing local entries for replaceLocal mode"));
            // Every local entry leaves in one write of the settings file; a
            // write per entry would hold the window for as many writes.
            if (self->storeAndShow({}))
                co_return;
            // Nothing may arrive from the folder to join the entries the user
            // chose to drop: sync waits, saying why, and starts again as after a
            // failed start, clearing them then.
            const QString why = DictionaryServiceError(DictionaryServiceError::notSaved).localizedDescription();
            FileLogger::shared().log(
                QStringLiteral("🔴 [Dictionary] Couldn't clear local entries for replaceLocal mode: ") + why);
            sync->stopWithError(why);
            self->scheduleStartRetry(mode, generation);
            co_return;
        }
        // What was typed and is not stored yet goes once its write has stored it.
        sync->uploadAll(self->storedEntries());
    });
}

void DictionaryService::scheduleStartRetry(std::optional<SyncEnableMode> mode, quint64 generation)
{
    // The folder may come back (a share mounted again): try again while sync stays on.
    if (!m_iCloudSyncEnabled || m_enableGeneration != generation)
        return;
    QPointer<DictionaryService> self(this);
    m_startRetry.startOnce(startRetrySeconds, [self, mode, generation]() {
        if (self && self->m_iCloudSyncEnabled && self->m_enableGeneration == generation)
            self->runStartTask(mode, generation, false);
    });
}

void DictionaryService::disableICloudSync()
{
    SystemLog::write(QStringLiteral("🔵 [Dictionary] Disabling iCloud sync"));
    m_iCloudSyncEnabled = false;
    Q_EMIT iCloudSyncEnabledChanged();
    defaults().setBool(syncEnabledKey, false);
    m_startRetry.stop();
    ++m_enableGeneration;
    cloudSync()->stop();
    // With sync off a Delete All is this computer's own: the folder's records
    // belong to the other computers from now on.
    cloudSync()->dropPendingZoneReset();
    DeletesAwaitingSync::drop(defaults());
}

QString DictionaryService::sharedFolder() const
{
    return defaults().string(FolderCloudDatabase::containerPathKey).value_or(QString());
}

void DictionaryService::setSharedFolder(const QString &folder)
{
    if (!QDir::isAbsolutePath(folder))
        return;
    const QString chosen = QDir::cleanPath(folder);
    if (chosen == sharedFolder())
        return;
    const bool wasOn = m_iCloudSyncEnabled;
    // The running engine, or a start or zone reset still under way, belongs
    // to the old folder: it ends before the new one is chosen.
    if (wasOn)
        cloudSync()->stop();
    defaults().setString(FolderCloudDatabase::containerPathKey, chosen);
    FileLogger::shared().log(QStringLiteral("🔵 [Dictionary] Shared folder set: ") + chosen);
    // The change token and the zone epoch describe the old folder; an epoch
    // kept from there would read as a reset here and empty the dictionary.
    cloudSync()->clearPersistedSyncState();
    // A Delete All still waiting for the old folder was meant for the records
    // there; run here, it would empty the other computers' shared dictionary.
    cloudSync()->dropPendingZoneReset();
    DeletesAwaitingSync::drop(defaults());
    Q_EMIT sharedFolderChanged();
    if (wasOn)
        enableICloudSync(SyncEnableMode::merge);
}

QCoro::Task<> DictionaryService::fetchCloudChanges(QString triggeredBy)
{
    if (!m_iCloudSyncEnabled)
        co_return;
    QCoro::Task<> fetching = cloudSync()->fetchChanges(triggeredBy);
    co_await std::move(fetching);
}

void DictionaryService::applicationDidBecomeActive()
{
    QPointer<DictionaryService> self(this);
    Async::spawn(QStringLiteral("dictionary fetch on activation"), [self]() -> QCoro::Task<> {
        if (!self)
            co_return;
        QCoro::Task<> fetching = self->fetchCloudChanges(QStringLiteral("unknown"));
        co_await std::move(fetching);
    });
}

QCoro::Task<> DictionaryService::forceRefreshFromCloud()
{
    if (!m_iCloudSyncEnabled)
        co_return;
    QCoro::Task<> refreshing = cloudSync()->forceRefreshFromCloud();
    co_await std::move(refreshing);
}

QCoro::Task<> DictionaryService::nuclearReset()
{
    if (!m_iCloudSyncEnabled) {
        SystemLog::write(QStringLiteral("🔴 [Dictionary] Cannot reset - sync is disabled"));
        co_return;
    }
    SystemLog::write(QStringLiteral("🔴 [Dictionary] NUCLEAR RESET: Starting..."));
    DictionaryCloudSync *sync = cloudSync();
    try {
        QCoro::Task<> resetting = sync->nukeAndReset();
        co_await std::move(resetting);
        QCoro::Task<> starting = sync->start();
        co_await std::move(starting);
    } catch (const CancellationError &) {
        co_return; // sync was turned off or moved to another folder meanwhile, or a newer reset took over
    } catch (const std::exception &error) {
        SystemLog::write(QStringLiteral("🔴 [Dictionary] Nuclear reset failed: ") + QString::fromUtf8(error.what()));
        // Tried again like a failed start, the reset first while it is pending;
        // the entries are uploaded once sync runs.
        m_startRetry.stop();
        ++m_enableGeneration;
        scheduleStartRetry(SyncEnableMode::merge, m_enableGeneration);
        co_return;
    }
    // What was typed and is not stored yet goes once its write has stored it.
    sync->uploadAll(storedEntries());
    SystemLog::write(
        QStringLiteral("🟢 [Dictionary] Nuclear reset complete - uploaded %1 entries").arg(m_entries.size()));
}

bool DictionaryService::mergeCloudEntries(const QList<DictionaryEntry> &received)
{
    return mergeCloudChanges(received, {});
}

bool DictionaryService::applyCloudDeletions(const QList<QUuid> &ids)
{
    return mergeCloudChanges({}, ids);
}

bool DictionaryService::mergeCloudChanges(const QList<DictionaryEntry> &received, const QList<QUuid> &deleted)
{
    // A batch of deletions alone says nothing of entries received.
    const bool entriesPart = !received.isEmpty() || deleted.isEmpty();
    if (entriesPart) {
        FileLogger::shared().log(
            QStringLiteral("🔵 [Dictionary] onEntriesReceived callback START - %1 entries").arg(received.size()));
        FileLogger::shared().log(QStringLiteral("🔵 [Dictionary] onEntriesReceived: self is valid, processing..."));
        SystemLog::write(QStringLiteral("🔵 [Dictionary] Received %1 entries from CloudKit").arg(received.size()));
    }
    DictionaryCloudSync *sync = cloudSync();
    const QSet<QUuid> pendingDeletes = entriesPart ? sync->pendingDeleteIDs() : QSet<QUuid>();
    if (!pendingDeletes.isEmpty())
        SystemLog::write(
            QStringLiteral("🔵 [Dictionary] Skipping %1 entries pending delete").arg(pendingDeletes.size()));

    QList<DictionaryEntry> entries = m_entries;
    // The entries this computer holds newer than the folder, with the date of
    // the folder's version.
    QList<std::pair<QUuid, QDateTime>> newerHere;
    bool changed = false;
    // The folder's version is newer than what the settings file holds of an
    // entry, and older only than text typed into it and not yet stored: the
    // batch is kept only once the file holds that text. Were the file to
    // refuse it, the row would go back to the version the folder has
    // overtaken, and the folder's would be lost here for good.
    bool heldByTypedText = false;
    // What became of each entry, and the count of deletions after them, is
    // logged once the batch is stored: a batch the settings file refuses
    // comes again for as long as it refuses, and each time one line says so.
    QStringList entryLines;
    for (const DictionaryEntry &given : received) {
        // Compared as it is kept here, so a version that differs only there is no change.
        const std::optional<DictionaryEntry> plain = admitted(given);
        if (!plain) {
            entryLines.append(QStringLiteral("🟡 [Dictionary] Skipping entry from cloud with no text: ")
                + Json::uuidString(given.id));
            continue;
        }
        const DictionaryEntry &entry = *plain;
        if (pendingDeletes.contains(entry.id)) {
            entryLines.append(QStringLiteral("🟡 [Dictionary] Skipping entry pending delete: ") + entry.expansion);
            continue;
        }
        const auto found = std::find_if(
            entries.begin(), entries.end(), [&entry](const DictionaryEntry &stored) { return stored.id == entry.id; });
        if (found != entries.end()) {
            // Two edits stamped with the same moment: the cloud's version wins on
            // every computer, so they end equal.
            if (entry.modifiedAt > found->modifiedAt || (entry.modifiedAt == found->modifiedAt && entry != *found)) {
                *found = entry;
                entryLines.append(QStringLiteral("🔵 [Dictionary] Updated entry: ") + entry.expansion);
                changed = true;
            } else if (found->modifiedAt > entry.modifiedAt) {
                // The cloud holds an older version than this computer (an edit
                // that lost the race for the record): send ours again, or the
                // computers would keep different versions for good.
                newerHere.append({ entry.id, entry.modifiedAt });
                if (const auto unstored = m_unstored.constFind(entry.id); unstored != m_unstored.cend()) {
                    const DictionaryEntry &inTheFile = unstored->stored;
                    heldByTypedText = heldByTypedText || entry.modifiedAt > inTheFile.modifiedAt
                        || (entry.modifiedAt == inTheFile.modifiedAt && entry != inTheFile);
                }
            }
            continue;
        }
        if (entry.type == DictionaryEntryType::customWord) {
            const QString key = entry.expansion.toLower();
            const bool duplicate = std::any_of(entries.cbegin(), entries.cend(), [&key](const DictionaryEntry &stored) {
                return stored.type == DictionaryEntryType::customWord && stored.expansion.toLower() == key;
            });
            if (duplicate) {
                entryLines.append(
                    QStringLiteral("🟡 [Dictionary] Skipping duplicate custom word from cloud: ") + entry.expansion);
                continue;
            }
        } else {
            const std::optional<QString> key = entry.normalizedTrigger();
            const bool duplicate = std::any_of(entries.cbegin(), entries.cend(), [&key](const DictionaryEntry &stored) {
                return stored.type == DictionaryEntryType::replacement && stored.normalizedTrigger() == key;
            });
            if (duplicate) {
                entryLines.append(
                    QStringLiteral("🟡 [Dictionary] Skipping duplicate replacement trigger from cloud: ")
                    + entry.trigger.value_or(QString()));
                continue;
            }
        }
        entries.append(entry);
        entryLines.append(QStringLiteral("🔵 [Dictionary] Added entry from cloud: ") + entry.expansion);
        changed = true;
    }
    if (changed)
        sortNewestFirst(entries);

    qsizetype removed = 0;
    if (!deleted.isEmpty()) {
        entryLines.append(QStringLiteral("🔵 [Dictionary] Received %1 deletions from CloudKit").arg(deleted.size()));
        const QSet<QUuid> gone(deleted.cbegin(), deleted.cend());
        removed = entries.removeIf([&gone](const DictionaryEntry &entry) { return gone.contains(entry.id); });
    }

    // Stored first and shown after, the whole batch in one write. Refused, it
    // changes nothing here, and the cloud sync object has it fetched again.
    const bool stored = (!changed && removed == 0 && !heldByTypedText) || storeAndShow(entries);
    if (!stored) {
        FileLogger::shared().log(QStringLiteral("🔴 [Dictionary] Couldn't store %1 cloud entries and %2 deletions - "
                                                "the settings file could not be written")
                                     .arg(received.size())
                                     .arg(deleted.size()));
    } else {
        for (const QString &line : std::as_const(entryLines))
            SystemLog::write(line);
        if (entriesPart && changed)
            FileLogger::shared().log(QStringLiteral("🟢 [Dictionary] Merged %1 cloud entries, total now: %2")
                                         .arg(received.size())
                                         .arg(m_entries.size()));
        else if (entriesPart)
            FileLogger::shared().log(
                QStringLiteral("🔵 [Dictionary] No updates needed from %1 cloud entries").arg(received.size()));
        if (removed > 0)
            SystemLog::write(QStringLiteral("🟢 [Dictionary] Removed %1 entries from cloud deletions").arg(removed));
        if (m_iCloudSyncEnabled && !newerHere.isEmpty()) {
            // Ours as the settings file holds it: typed text that its write
            // has not stored yet is sent once it is, and never if the file
            // refuses it.
            const QList<DictionaryEntry> stored = storedEntries();
            for (const auto &[id, folderDate] : std::as_const(newerHere)) {
                const auto ours = std::find_if(
                    stored.cbegin(), stored.cend(), [&id](const DictionaryEntry &entry) { return entry.id == id; });
                if (ours != stored.cend() && ours->modifiedAt > folderDate)
                    sync->queueSave(*ours);
            }
        }
    }
    if (entriesPart)
        FileLogger::shared().log(QStringLiteral("🔵 [Dictionary] onEntriesReceived callback END"));
    return stored;
}

bool DictionaryService::handleRemoteZoneNuke()
{
    SystemLog::write(QStringLiteral("🔴 [Dictionary] ZONE NUKED BY REMOTE DEVICE - deleting ALL local entries"));
    const qsizetype count = m_entries.size();
    if (!storeAndShow({})) {
        SystemLog::write(QStringLiteral("🔴 [Dictionary] Couldn't delete %1 local entries for the remote zone nuke - "
                                        "the settings file could not be written")
                             .arg(count));
        return false;
    }
    SystemLog::write(QStringLiteral("🔴 [Dictionary] Deleted %1 local entries due to remote zone nuke").arg(count));
    return true;
}
