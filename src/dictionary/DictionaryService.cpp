#include "dictionary/DictionaryService.h"

#include "dictionary/TranscriptReplacements.h"
#include "dictionary/WhisperPromptBuilder.h"
#include "platform/JsonCoding.h"
#include "platform/Platform.h"
#include "platform/SystemLog.h"
#include "platform/UserDefaults.h"
#include "core/FileLogger.h"

#include <QSet>
#include <QSysInfo>

#include <algorithm>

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

const QString invalidEntryLine = QStringLiteral("⚠️ Dictionary: Invalid entry (empty trigger or expansion)");

} // namespace

DictionaryService &DictionaryService::shared()
{
    // Lives until the process ends; never destroyed after the application object.
    static DictionaryService *instance = new DictionaryService;
    return *instance;
}

DictionaryService::DictionaryService(QObject *parent)
    : QObject(parent)
{
    qRegisterMetaType<DictionaryEntry>();
    loadEntries();
    // Sync runs only after the user turns it on in this run, whatever an earlier run chose.
    m_iCloudSyncEnabled = false;
    FileLogger::shared().log(
        QStringLiteral("🔵 [Dictionary] Service initialized with %1 entries (CloudKit disabled in v1.0.x)")
            .arg(m_entries.size()));
}

void DictionaryService::setEntries(const QList<DictionaryEntry> &entries)
{
    m_entries = entries;
    Q_EMIT entriesChanged();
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
    UserDefaults &store = Platform::userDefaults();
    const std::optional<QByteArray> bytes = store.data(storageKey);
    if (!bytes) {
        setEntries({});
        saveEntries();
        SystemLog::write(QStringLiteral("✅ Dictionary: Initialized with 0 default entries"));
        return;
    }
    try {
        setEntries(DictionaryEntry::listFromJson(*bytes));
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
    if (!m_unreadableCopy.flush()) {
        SystemLog::write(QStringLiteral(
            "🔴 Dictionary: Not saving - the unreadable stored dictionary could not be copied aside first"));
        return false;
    }
    QByteArray bytes;
    try {
        bytes = DictionaryEntry::listToJson(m_entries);
    } catch (const JsonEncodeError &) {
        return false; // the stored value stays as it was
    }
    if (!Platform::userDefaults().setData(storageKey, bytes)) {
        SystemLog::write(QStringLiteral("🔴 Dictionary: Failed to save %1 entries").arg(m_entries.size()));
        return false;
    }
    SystemLog::write(QStringLiteral("💾 Dictionary: Saved %1 entries").arg(m_entries.size()));
    return true;
}

DictionaryService::AddEntryResult DictionaryService::addEntry(const DictionaryEntry &entry)
{
    if (!entry.isValid()) {
        SystemLog::write(invalidEntryLine);
        return AddEntryResult::invalid();
    }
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
    setEntries(entries);
    saveEntries();
    if (added.type == DictionaryEntryType::customWord)
        SystemLog::write(QStringLiteral("✅ Dictionary: Added custom word '") + added.expansion + QLatin1Char('\''));
    else
        SystemLog::write(QStringLiteral("✅ Dictionary: Added replacement '") + added.trigger.value_or(QString())
            + QStringLiteral("' → '") + added.expansion + QLatin1Char('\''));
    return AddEntryResult::success();
}

void DictionaryService::updateEntry(const DictionaryEntry &entry)
{
    if (!entry.isValid()) {
        SystemLog::write(invalidEntryLine);
        return;
    }
    const auto found = std::find_if(m_entries.cbegin(), m_entries.cend(),
        [&entry](const DictionaryEntry &stored) { return stored.id == entry.id; });
    if (found == m_entries.cend())
        return;
    DictionaryEntry updated = entry;
    updated.modifiedAt = DictionaryEntry::currentDate();
    QList<DictionaryEntry> entries = m_entries;
    entries[found - m_entries.cbegin()] = updated;
    setEntries(entries);
    saveEntries();
    SystemLog::write(QStringLiteral("✅ Dictionary: Updated ") + description(entry) + QLatin1Char('\''));
}

void DictionaryService::toggleEntry(const DictionaryEntry &entry)
{
    const auto found = std::find_if(m_entries.cbegin(), m_entries.cend(),
        [&entry](const DictionaryEntry &stored) { return stored.id == entry.id; });
    if (found == m_entries.cend())
        return;
    DictionaryEntry toggled = *found;
    toggled.isEnabled = !toggled.isEnabled;
    toggled.modifiedAt = DictionaryEntry::currentDate();
    QList<DictionaryEntry> entries = m_entries;
    entries[found - m_entries.cbegin()] = toggled;
    setEntries(entries);
    saveEntries();
    SystemLog::write(QStringLiteral("✅ Dictionary: Toggled ") + description(entry) + QStringLiteral("' to ")
        + (toggled.isEnabled ? QStringLiteral("enabled") : QStringLiteral("disabled")));
}

void DictionaryService::deleteEntry(const DictionaryEntry &entry)
{
    removeEntry(entry.id);
    SystemLog::write(QStringLiteral("✅ Dictionary: Deleted ") + description(entry) + QLatin1Char('\''));
}

void DictionaryService::softDeleteEntry(const DictionaryEntry &entry)
{
    removeEntry(entry.id);
    SystemLog::write(QStringLiteral("🔵 Dictionary: Removed from UI (pending CloudKit): ") + entry.expansion);
}

void DictionaryService::restoreEntry(const DictionaryEntry &entry)
{
    const bool present = std::any_of(m_entries.cbegin(), m_entries.cend(),
        [&entry](const DictionaryEntry &stored) { return stored.id == entry.id; });
    if (present)
        return;
    QList<DictionaryEntry> entries = m_entries;
    entries.append(entry);
    std::stable_sort(entries.begin(), entries.end(),
        [](const DictionaryEntry &a, const DictionaryEntry &b) { return a.createdAt > b.createdAt; });
    setEntries(entries);
    saveEntries();
    SystemLog::write(QStringLiteral("🔵 Dictionary: Restored to UI (undo): ") + entry.expansion);
}

void DictionaryService::commitPendingDeletes(const QList<DictionaryEntry> &softDeleted)
{
    // Committing only tells other computers about deletes that already happened
    // here. Sync is off, so the soft deletes simply stay local.
    Q_UNUSED(softDeleted);
}

void DictionaryService::clearAll()
{
    setEntries({});
    saveEntries();
    SystemLog::write(QStringLiteral("✅ Dictionary: Cleared all entries"));
}

void DictionaryService::removeEntry(const QUuid &id)
{
    QList<DictionaryEntry> entries = m_entries;
    entries.removeIf([&id](const DictionaryEntry &stored) { return stored.id == id; });
    setEntries(entries);
    saveEntries();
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

    if (mode == ImportMode::replace) {
        setEntries(decoded);
        SystemLog::write(QStringLiteral("✅ Dictionary: Replaced with %1 entries").arg(decoded.size()));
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
        for (const DictionaryEntry &entry : std::as_const(decoded)) {
            const std::optional<QString> key = entry.normalizedTrigger();
            if (key && takenTriggers.contains(*key)) {
                SystemLog::write(
                    QStringLiteral("🔵 Dictionary: Skipping duplicate trigger '") + *entry.trigger + QLatin1Char('\''));
                ++skipped;
                continue;
            }
            // A second element with one id would make every later edit or delete
            // of either copy ambiguous.
            if (knownIds.contains(entry.id)) {
                SystemLog::write(
                    QStringLiteral("🔵 Dictionary: Skipping entry with existing id ") + Json::uuidString(entry.id));
                ++skipped;
                continue;
            }
            knownIds.insert(entry.id);
            taken.append(entry);
        }
        setEntries(m_entries + taken);
        SystemLog::write(
            QStringLiteral("✅ Dictionary: Appended %1 entries (skipped %2 duplicates)").arg(taken.size()).arg(skipped));
    }
    saveEntries();
}
