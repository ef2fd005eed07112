/*
 * Keeps zones, records and subscriptions as files in a shared container folder; each installation
 * only writes files named with its own ID. A zone is a series of generation folders marked
 * created, with a link to the one replaced, and later deleted; the newest created one is live
 * unless deleted. Every record save or delete writes a new version file named by a change tag, and
 * the readable version with the greatest tag wins. Public calls lock, check reachability and scan
 * generations before reading or writing; a caller's FolderZoneToken remembers the followed
 * generation and each record's delivered tag.
 */
#include "platform/folder_cloud/FolderCloudStore.h"

#include "platform/Clock.h"
#include "platform/Platform.h"
#include "platform/SystemLog.h"
#include "platform/folder_cloud/OpenFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QTimeZone>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

// Records live under zones/<zone>/<generation>/, and each installation's subscriptions live in
// subscriptions/<installation ID>.json.
const QString zonesFolderName = QStringLiteral("zones");
const QString subscriptionsFolderName = QStringLiteral("subscriptions");

// Names are 1 to 64 letters, digits, underscores or hyphens, so no name used in a path can hold a
// slash or a dot, and the dots of a version file name split it unambiguously.
const QRegularExpression namePattern(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
const QRegularExpression installationPattern(QStringLiteral("^[0-9a-f]{16}$"));
// The number is compared as an int, so generation-10 ranks above generation-9 even though its name
// sorts first.
const QRegularExpression generationPattern(QStringLiteral("^generation-(\\d{1,9})-([0-9a-f]{16})$"));
const QRegularExpression createdPattern(QStringLiteral("^created\\.([0-9a-f]{16})\\.json$"));
const QRegularExpression deletedPattern(QStringLiteral("^deleted\\.([0-9a-f]{16})\\.json$"));
// For example, rec.a.0000000001234.000000000000002a.json is version 0000000001234-000000000000002a
// of record a, written by installation 000000000000002a.
const QRegularExpression versionPattern(
    QStringLiteral("^rec\\.([A-Za-z0-9_-]{1,64})\\.(\\d{13})\\.([0-9a-f]{16})\\.json$"));
// A tag is 13 digits of milliseconds, a hyphen and 16 hex digits; with both parts of fixed width,
// comparing tags as strings orders them by time, then by installation ID.
const QRegularExpression tagPattern(QStringLiteral("^(\\d{13})-([0-9a-f]{16})$"));
// At most 19 digits with an optional minus; the ok flag of toLongLong then refuses what still
// overflows qint64, such as 9999999999999999999.
const QRegularExpression digitsPattern(QStringLiteral("^-?\\d{1,19}$"));

// As wide as the names that carry them: a later time or number is refused, not
// cut, or it would sort below the genuine ones.
constexpr qint64 maxTagMillis = 9'999'999'999'999;
constexpr int maxGenerationNumber = 999'999'999;

CloudError unreachable(const QString &path)
{
    return CloudError(CloudError::networkUnavailable, QStringLiteral("The shared folder is not reachable: ") + path);
}

CloudError zoneNotFound(const QString &zoneName)
{
    return CloudError(CloudError::zoneNotFound, QStringLiteral("Zone not found: ") + zoneName);
}

QString tagOf(qint64 millis, const QString &installationID)
{
    // Pads the milliseconds to 13 digits: 1234 with installation 000000000000002a gives
    // 0000000001234-000000000000002a.
    return QStringLiteral("%1-%2").arg(millis, 13, 10, QLatin1Char('0')).arg(installationID);
}

// The time of a tag read from a file name (always 13 digits there).
qint64 millisOf(const QString &tag)
{
    // Also used on tags made by tagOf, which start with the same 13 digits.
    return tag.left(13).toLongLong();
}

// Whether a version is dated further ahead of this computer's clock than
// another computer's could be (a wrong clock, a file put there by hand). Such a
// version is passed over until the clock comes near it: as the current one it
// would outdo every later edit of its record, and carry along the clock that
// dates the versions of every record.
bool isFarAhead(const QString &tag)
{
    // With a permitted lead of L milliseconds, a tag counts as far ahead once its time exceeds now
    // plus L.
    return millisOf(tag) - CloudRecord::maxClockLeadMillis > Platform::clock().wallNow().toMSecsSinceEpoch();
}

CloudError outOfRange(const QString &recordName)
{
    return CloudError(CloudError::limitExceeded,
        QStringLiteral("No later version of the record fits in its file name: ") + recordName);
}

// A regular file (not a link) no larger than the cap, read whole; none otherwise.
// What was opened is checked, not what the name showed a moment before, and
// the open never waits: a FIFO put in the file's place would block it for good,
// with the store's lock held. `path` is taken from `folder` when relative.
std::optional<QByteArray> readSmallRegularFile(const QString &path, int folder = AT_FDCWD)
{
    // O_NOFOLLOW makes the open fail when the name is a symbolic link, and O_NONBLOCK keeps it
    // from waiting on a FIFO; fstat then checks the opened file itself.
    const int descriptor
        = ::openat(folder, QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0)
        return std::nullopt;
    struct stat info = {};
    std::optional<QByteArray> bytes;
    if (::fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode)
        && info.st_size <= FolderCloudStore::maxRecordFileBytes) {
        // The buffer is one byte larger than the cap, so a file that grew after fstat fills more
        // than the cap and is refused rather than cut: with a cap of N and a file grown to N+5,
        // the loop stops at N+1.
        QByteArray read(FolderCloudStore::maxRecordFileBytes + 1, Qt::Uninitialized);
        qsizetype filled = 0;
        bool failed = false;
        while (filled < read.size()) {
            const ssize_t count = ::read(descriptor, read.data() + filled, size_t(read.size() - filled));
            // A read interrupted by a signal is simply repeated.
            if (count < 0 && errno == EINTR)
                continue;
            if (count < 0) {
                failed = true;
                break;
            }
            if (count == 0)
                break;
            filled += count;
        }
        // A read error or an overlong file gives none, and the descriptor is closed either way.
        if (!failed && filled <= FolderCloudStore::maxRecordFileBytes) {
            read.truncate(filled);
            bytes = std::move(read);
        }
    }
    ::close(descriptor);
    return bytes;
}

std::optional<QJsonObject> readJsonObject(const QString &path, int folder = AT_FDCWD)
{
    const std::optional<QByteArray> bytes = readSmallRegularFile(path, folder);
    if (!bytes)
        return std::nullopt;
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(*bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

std::optional<qint64> integerText(const QJsonValue &value)
{
    // Integers and dates travel as decimal text and must match digitsPattern exactly: +5, 5.0 or a
    // JSON number are refused.
    if (!value.isString() || !digitsPattern.match(value.toString()).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 number = value.toString().toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return number;
}

QJsonObject encodeValues(const CloudRecord &record)
{
    QJsonObject values;
    for (const auto &[key, value] : record.values()) {
        // Each value becomes an object of type and text, e.g. the integer 42 as
        // {"t":"int","v":"42"}; a value that is neither text nor integer is taken as a date and
        // written as epoch milliseconds.
        QJsonObject typed;
        if (const auto *text = std::get_if<QString>(&value)) {
            typed.insert(QStringLiteral("t"), QStringLiteral("text"));
            typed.insert(QStringLiteral("v"), *text);
        } else if (const auto *number = std::get_if<qint64>(&value)) {
            typed.insert(QStringLiteral("t"), QStringLiteral("int"));
            typed.insert(QStringLiteral("v"), QString::number(*number));
        } else {
            typed.insert(QStringLiteral("t"), QStringLiteral("date"));
            typed.insert(QStringLiteral("v"), QString::number(std::get<QDateTime>(value).toMSecsSinceEpoch()));
        }
        values.insert(key, typed);
    }
    return values;
}

// Strict: every key a valid name, every value one of the three types.
bool decodeValues(const QJsonObject &values, CloudRecord &record)
{
    // More than 64 keys refuses the whole record.
    if (values.size() > 64)
        return false;
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (!namePattern.match(it.key()).hasMatch() || !it.value().isObject())
            return false;
        const QJsonObject typed = it.value().toObject();
        // Exactly two keys are allowed: with any key besides t and v, one of those two reads as
        // undefined, which no branch below accepts.
        if (typed.size() != 2)
            return false;
        const QJsonValue type = typed.value(QStringLiteral("t"));
        const QJsonValue raw = typed.value(QStringLiteral("v"));
        if (type == QJsonValue(QStringLiteral("text")) && raw.isString()) {
            record.setValue(it.key(), CloudValue(raw.toString()));
        } else if (type == QJsonValue(QStringLiteral("int"))) {
            const std::optional<qint64> number = integerText(raw);
            if (!number)
                return false;
            record.setValue(it.key(), CloudValue(*number));
        } else if (type == QJsonValue(QStringLiteral("date"))) {
            const std::optional<qint64> millis = integerText(raw);
            if (!millis)
                return false;
            // Dates come back as the same instant in UTC, whatever time spec they were saved with.
            record.setValue(it.key(), CloudValue(QDateTime::fromMSecsSinceEpoch(*millis, Qt::UTC)));
        } else {
            return false;
        }
    }
    return true;
}

QStringList regularFileNames(const QString &folder)
{
    // Hidden and system entries are listed too, in name order; what a name points to is checked
    // only when the file is opened.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

void writeMarker(const OpenFolder &folder, const QString &name, const QJsonObject &object)
{
    folder.writeFile(name, QJsonDocument(object).toJson(QJsonDocument::Compact), name);
}

} // namespace

// One generation folder as scanned: the parts of its name, its path, and whether a readable
// created or deleted marker from any installation lies in it.
struct FolderCloudStore::Generation
{
    QString name;
    int number = 0;
    QString creator;
    QString path;
    bool created = false;
    bool deleted = false;
    // The generation it replaced after a deletion; empty for a first creation,
    // none while no created marker could be read.
    std::optional<QString> after;

    // Ordered by number, then by creator ID, so two installations that made the same number in
    // parallel still get a fixed order: generation-3-…aa before generation-3-…bb before
    // generation-4-…00.
    bool operator<(const Generation &other) const
    {
        return number != other.number ? number < other.number : creator < other.creator;
    }
};

// One version file as named: record name, tag, the writing installation and the path; its content
// is read separately by readVersion.
struct FolderCloudStore::Version
{
    QString recordName;
    QString tag;
    QString writer;
    QString path;
};

bool FolderCloudStore::isValidName(const QString &name)
{
    return namePattern.match(name).hasMatch();
}

bool FolderCloudStore::isValidInstallationID(const QString &id)
{
    return installationPattern.match(id).hasMatch();
}

std::optional<QString> FolderCloudStore::nextTag(const QString &installationID, qint64 after)
{
    // The clock part never repeats or goes back within this store, and the tag also passes the
    // record's current version: with now at 1000, last at 1000 and after at 1500, clock is 1001
    // and millis 1501.
    const qint64 clock = std::max(Platform::clock().wallNow().toMSecsSinceEpoch(), m_lastMillis + 1);
    // A version the clock has not followed yet is still outdone.
    const qint64 millis = std::max(clock, after + 1);
    // A tag that would need 14 digits is refused, and m_lastMillis is left as it was.
    if (millis > maxTagMillis)
        return std::nullopt;
    // Only the clock value is remembered, so a record whose current version lies ahead moves only
    // its own tag forward, not those of later saves of other records.
    m_lastMillis = clock;
    return tagOf(millis, installationID);
}

void FolderCloudStore::observe(const QString &tag)
{
    // Raises the floor of the next tag to every leading version seen, so this installation's next
    // version sorts after versions written elsewhere; winners never passes a far-ahead tag here.
    m_lastMillis = std::max(m_lastMillis, millisOf(tag));
}

void FolderCloudStore::requireReachable(const FolderCloudSite &site)
{
    if (accountStatus(site) != CloudAccountStatus::available)
        throw unreachable(site.containerPath);
}

CloudAccountStatus FolderCloudStore::accountStatus(const FolderCloudSite &site)
{
    std::lock_guard lock(m_mutex);
    // A relative folder or a malformed installation ID gives couldNotDetermine before anything is
    // touched.
    if (!QDir::isAbsolutePath(site.containerPath) || !isValidInstallationID(site.installationID))
        return CloudAccountStatus::couldNotDetermine;
    // Only the default folder is created when missing; a configured folder that is absent reports
    // temporarilyUnavailable rather than being made again, empty.
    if (!site.configured)
        QDir().mkpath(site.containerPath);
    const QFileInfo info(site.containerPath);
    if (!info.exists() || !info.isDir() || !info.isWritable())
        return CloudAccountStatus::temporarilyUnavailable;
    return CloudAccountStatus::available;
}

QString FolderCloudStore::zoneFolder(const FolderCloudSite &site, const QString &zoneName) const
{
    // The name is checked before it is joined into a path.
    if (!isValidName(zoneName))
        throw CloudError(CloudError::invalidArguments, QStringLiteral("Invalid zone name"));
    const QString zones = site.containerPath + QLatin1Char('/') + zonesFolderName;
    const QString folder = zones + QLatin1Char('/') + zoneName;
    // Records stay inside the shared folder: through a link they would go wherever it points.
    for (const QString &path : { zones, folder }) {
        if (QFileInfo(path).isSymLink())
            throw OpenFolder::linkInPlaceOfFolder(path);
    }
    return folder;
}

QList<FolderCloudStore::Generation> FolderCloudStore::scanGenerations(const QString &zoneFolder)
{
    QList<Generation> generations;
    // Every subfolder of the zone, hidden ones included; ones not named like a generation, and
    // symbolic links, are passed over below.
    const QStringList names = QDir(zoneFolder).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    for (const QString &name : names) {
        const QRegularExpressionMatch match = generationPattern.match(name);
        const QString path = zoneFolder + QLatin1Char('/') + name;
        if (!match.hasMatch() || QFileInfo(path).isSymLink())
            continue;
        // A well-named folder with no readable marker is still listed, with created false and no
        // after link.
        Generation generation;
        generation.name = name;
        generation.number = match.captured(1).toInt();
        generation.creator = match.captured(2);
        generation.path = path;
        // Markers from every installation count; an unreadable marker is ignored as if absent.
        for (const QString &file : regularFileNames(path)) {
            if (createdPattern.match(file).hasMatch()) {
                const std::optional<QJsonObject> marker = readJsonObject(path + QLatin1Char('/') + file);
                if (!marker)
                    continue;
                // A marker whose after is neither null nor a generation name is ignored. A
                // first-creation marker and one pointing after generation-2-…aa end with after set
                // to generation-2-…aa, whichever is read first.
                const QJsonValue after = marker->value(QStringLiteral("after"));
                // A null after marks a first creation, giving an empty link unless another marker
                // already set a reset link.
                if (after.isNull()) {
                    generation.created = true;
                    generation.after = generation.after.value_or(QString());
                } else if (after.isString() && generationPattern.match(after.toString()).hasMatch()) {
                    generation.created = true;
                    // A reset link wins over a first-creation marker of a joining installation.
                    if (!generation.after || generation.after->isEmpty())
                        generation.after = after.toString();
                }
            } else if (deletedPattern.match(file).hasMatch()) {
                if (readJsonObject(path + QLatin1Char('/') + file))
                    generation.deleted = true;
            }
        }
        generations.append(generation);
    }
    // Ascending, so the newest generation comes last.
    std::sort(generations.begin(), generations.end());
    return generations;
}

std::optional<FolderCloudStore::Generation> FolderCloudStore::liveCurrent(const QList<Generation> &generations) const
{
    // The newest created generation alone decides: if it is deleted the zone does not exist, even
    // while an older generation is still undeleted. Folders without a created marker are skipped.
    for (auto it = generations.crbegin(); it != generations.crend(); ++it) {
        if (it->created)
            return it->deleted ? std::nullopt : std::optional<Generation>(*it);
    }
    return std::nullopt;
}

QHash<QString, FolderCloudStore::Version> FolderCloudStore::winners(
    const QString &generationFolder, const QString &onlyName)
{
    QHash<QString, Version> best;
    for (const QString &file : regularFileNames(generationFolder)) {
        const QRegularExpressionMatch match = versionPattern.match(file);
        if (!match.hasMatch())
            continue;
        Version version { match.captured(1), match.captured(2) + QLatin1Char('-') + match.captured(3),
            match.captured(3), generationFolder + QLatin1Char('/') + file };
        if (!onlyName.isEmpty() && version.recordName != onlyName)
            continue;
        const auto found = best.constFind(version.recordName);
        // Tags compare as strings, which orders them correctly thanks to their fixed widths; a
        // far-ahead version is passed over even when it is the only one.
        if ((found != best.cend() && found->tag >= version.tag) || isFarAhead(version.tag))
            continue;
        // Only a readable version can win, or move the clock; junk under a
        // valid name is passed over.
        if (!readVersion(version))
            continue;
        // Each version that takes the lead, even one replaced later in the scan, raises the tag
        // clock.
        observe(version.tag);
        best.insert(version.recordName, version);
    }
    return best;
}

std::optional<FolderCloudStore::StoredVersion> FolderCloudStore::readVersion(const Version &version)
{
    const std::optional<QJsonObject> object = readJsonObject(version.path);
    if (!object)
        return std::nullopt;
    const QJsonValue type = object->value(QStringLiteral("recordType"));
    const QJsonValue name = object->value(QStringLiteral("recordName"));
    const QJsonValue zone = object->value(QStringLiteral("zoneName"));
    const QJsonValue deleted = object->value(QStringLiteral("deleted"));
    const QJsonValue values = object->value(QStringLiteral("values"));
    // The recordName inside must equal the one in the file name, and type, zone, deleted flag and
    // values must have the right JSON types.
    if (!type.isString() || !isValidName(type.toString()) || name != QJsonValue(version.recordName)
        || !zone.isString() || !isValidName(zone.toString()) || !deleted.isBool() || !values.isObject())
        return std::nullopt;
    CloudRecord record(type.toString(), CloudRecordID { version.recordName, zone.toString() });
    if (!decodeValues(values.toObject(), record))
        return std::nullopt;
    // The change tag is taken from the file name, not from the content.
    record.setChangeTag(version.tag);
    return StoredVersion { record, deleted.toBool() };
}

void FolderCloudStore::writeVersion(const FolderCloudSite &site, const QString &zoneName, const Generation &generation,
    const CloudRecord &record, bool tombstone, const QString &tag)
{
    QJsonObject object;
    object.insert(QStringLiteral("recordType"), record.recordType());
    object.insert(QStringLiteral("recordName"), record.recordID().recordName);
    object.insert(QStringLiteral("zoneName"), record.recordID().zoneName);
    object.insert(QStringLiteral("deleted"), tombstone);
    object.insert(QStringLiteral("values"), tombstone ? QJsonObject() : encodeValues(record));
    const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Compact);
    // The size is checked before anything touches the folder, so a refused record leaves no file.
    if (bytes.size() > maxRecordFileBytes)
        throw CloudError(CloudError::limitExceeded, QStringLiteral("Record too large: ") + record.recordID().recordName);

    const QRegularExpressionMatch parts = tagPattern.match(tag);
    // Only a well-formed tag of this installation is written, so a file never carries another
    // installation's ID.
    if (!parts.hasMatch() || parts.captured(2) != site.installationID)
        throw CloudError(CloudError::internalError, QStringLiteral("Invalid change tag: ") + tag);
    // For example, record a with tag 0000000001234-000000000000002a becomes
    // rec.a.0000000001234.000000000000002a.json.
    const QString fileName
        = QStringLiteral("rec.%1.%2.%3.json").arg(record.recordID().recordName, parts.captured(1), site.installationID);
    const OpenFolder folder = OpenFolder::inside(
        site.containerPath, { zonesFolderName, zoneName, generation.name }, OpenFolder::Missing::stop);
    // The new version is written before older ones are removed, so this installation's current
    // version of the record is never absent from the folder in between.
    folder.writeFile(fileName, bytes, fileName);

    // Older versions written here are spent; other installations' files are never touched.
    for (const QString &other : regularFileNames(generation.path)) {
        const QRegularExpressionMatch match = versionPattern.match(other);
        if (match.hasMatch() && match.captured(1) == record.recordID().recordName
            && match.captured(3) == site.installationID && other != fileName)
            folder.removeFile(other);
    }
}

void FolderCloudStore::createGeneration(
    const FolderCloudSite &site, const QString &zoneName, const QList<Generation> &generations)
{
    // Only generations that were made count: a bare folder under a generation's
    // name (a stray one, or one still on its way) must not push the number
    // past what a name can hold.
    int number = 0;
    // after stays null for a zone never created before, which scanGenerations reads back as a
    // first creation.
    QJsonValue after = QJsonValue::Null;
    // The next number is one past the highest created generation: with generations 0 and 2 created
    // and a bare folder 7, the new one is 3.
    for (const Generation &generation : generations) {
        if (generation.created)
            number = std::max(number, generation.number + 1);
    }
    if (number > maxGenerationNumber)
        throw CloudError(
            CloudError::limitExceeded, QStringLiteral("No later generation of the zone fits in a folder name"));
    // The newest created generation is deleted (else the zone would exist): this one replaces it.
    for (auto it = generations.crbegin(); it != generations.crend(); ++it) {
        if (it->created) {
            after = it->name;
            break;
        }
    }
    const QString name = QStringLiteral("generation-%1-%2").arg(number).arg(site.installationID);
    const OpenFolder folder
        = OpenFolder::inside(site.containerPath, { zonesFolderName, zoneName, name }, OpenFolder::Missing::makeOwn);
    if (!folder.isOpen())
        throw CloudError(CloudError::networkFailure, QStringLiteral("Could not create the zone folder"));
    QJsonObject marker;
    // createdAt is not read by scanGenerations; only after is.
    marker.insert(QStringLiteral("createdAt"), QString::number(Platform::clock().wallNow().toMSecsSinceEpoch()));
    marker.insert(QStringLiteral("after"), after);
    writeMarker(folder, QStringLiteral("created.") + site.installationID + QStringLiteral(".json"), marker);
}

void FolderCloudStore::saveZone(const FolderCloudSite &site, const QString &zoneName)
{
    std::lock_guard lock(m_mutex);
    requireReachable(site);
    const QList<Generation> generations = scanGenerations(zoneFolder(site, zoneName));
    // A zone whose newest created generation is deleted is made again as a new generation linked
    // after that one, so the old generation's records stay out of view.
    if (liveCurrent(generations))
        throw CloudError(CloudError::serverRecordChanged, QStringLiteral("Zone already exists: ") + zoneName);
    createGeneration(site, zoneName, generations);
}

void FolderCloudStore::deleteZone(const FolderCloudSite &site, const QString &zoneName)
{
    std::lock_guard lock(m_mutex);
    requireReachable(site);
    const QList<Generation> generations = scanGenerations(zoneFolder(site, zoneName));
    if (!liveCurrent(generations))
        throw zoneNotFound(zoneName);
    // Each created, undeleted generation gets a deleted marker named for this installation,
    // including generations that other installations made.
    QJsonObject marker;
    marker.insert(QStringLiteral("deletedAt"), QString::number(Platform::clock().wallNow().toMSecsSinceEpoch()));
    // Every generation still alive goes, so a parallel one cannot outlive the deletion.
    for (const Generation &generation : generations) {
        if (generation.created && !generation.deleted)
            writeMarker(OpenFolder::inside(site.containerPath, { zonesFolderName, zoneName, generation.name },
                            OpenFolder::Missing::stop),
                QStringLiteral("deleted.") + site.installationID + QStringLiteral(".json"), marker);
    }
}

QList<CloudSubscription> FolderCloudStore::allSubscriptions(const FolderCloudSite &site)
{
    std::lock_guard lock(m_mutex);
    requireReachable(site);
    QList<CloudSubscription> subscriptions;
    const OpenFolder folder
        = OpenFolder::inside(site.containerPath, { subscriptionsFolderName }, OpenFolder::Missing::stop);
    // No subscriptions folder means no subscriptions.
    if (!folder.isOpen())
        return subscriptions;
    // Only this installation's own file is read, relative to the opened folder's descriptor, so
    // each installation keeps a separate list.
    const std::optional<QJsonObject> object
        = readJsonObject(site.installationID + QStringLiteral(".json"), folder.descriptor());
    if (!object)
        return subscriptions;
    const QJsonArray list = object->value(QStringLiteral("subscriptions")).toArray();
    for (const QJsonValue &value : list) {
        const QJsonObject item = value.toObject();
        const QJsonValue id = item.value(QStringLiteral("id"));
        const QJsonValue zone = item.value(QStringLiteral("zone"));
        // An entry without a valid ID is dropped; one with an invalid or missing zone is kept with
        // no zone.
        if (!id.isString() || !isValidName(id.toString()))
            continue;
        CloudSubscription subscription;
        subscription.subscriptionID = id.toString();
        if (zone.isString() && isValidName(zone.toString()))
            subscription.zoneName = zone.toString();
        // hasNotificationInfo tells whether the key holds a boolean, and
        // shouldSendContentAvailable is that boolean, false when absent.
        subscription.hasNotificationInfo = item.value(QStringLiteral("notificationInfo")).isBool();
        subscription.shouldSendContentAvailable = item.value(QStringLiteral("notificationInfo")).toBool();
        subscriptions.append(subscription);
    }
    return subscriptions;
}

namespace {
// Rewrites the whole file of this installation; notificationInfo is left out when a subscription
// has none, which reads back as no info.
void writeSubscriptions(const FolderCloudSite &site, const QList<CloudSubscription> &subscriptions)
{
    QJsonArray list;
    for (const CloudSubscription &subscription : subscriptions) {
        QJsonObject item;
        item.insert(QStringLiteral("id"), subscription.subscriptionID);
        if (subscription.zoneName)
            item.insert(QStringLiteral("zone"), *subscription.zoneName);
        if (subscription.hasNotificationInfo)
            item.insert(QStringLiteral("notificationInfo"), subscription.shouldSendContentAvailable);
        list.append(item);
    }
    QJsonObject object;
    object.insert(QStringLiteral("subscriptions"), list);
    OpenFolder::inside(site.containerPath, { subscriptionsFolderName }, OpenFolder::Missing::make)
        .writeFile(site.installationID + QStringLiteral(".json"), QJsonDocument(object).toJson(QJsonDocument::Compact),
            QStringLiteral("the subscriptions"));
}
} // namespace

CloudSubscription FolderCloudStore::subscription(const FolderCloudSite &site, const QString &subscriptionID)
{
    std::lock_guard lock(m_mutex);
    // allSubscriptions checks reachability and reads the list; the first entry with the ID is
    // returned.
    for (const CloudSubscription &subscription : allSubscriptions(site)) {
        if (subscription.subscriptionID == subscriptionID)
            return subscription;
    }
    throw CloudError(CloudError::unknownItem, QStringLiteral("Subscription not found: ") + subscriptionID);
}

void FolderCloudStore::saveSubscription(const FolderCloudSite &site, const CloudSubscription &subscription)
{
    std::lock_guard lock(m_mutex);
    if (!isValidName(subscription.subscriptionID)
        || (subscription.zoneName && !isValidName(*subscription.zoneName)))
        throw CloudError(CloudError::invalidArguments, QStringLiteral("Invalid subscription"));
    QList<CloudSubscription> subscriptions = allSubscriptions(site);
    // A subscription with the same ID is replaced, and the new one goes to the end of the list.
    subscriptions.removeIf([&subscription](const CloudSubscription &held) {
        return held.subscriptionID == subscription.subscriptionID;
    });
    subscriptions.append(subscription);
    writeSubscriptions(site, subscriptions);
}

void FolderCloudStore::deleteSubscription(const FolderCloudSite &site, const QString &subscriptionID)
{
    std::lock_guard lock(m_mutex);
    QList<CloudSubscription> subscriptions = allSubscriptions(site);
    const qsizetype removed = subscriptions.removeIf(
        [&subscriptionID](const CloudSubscription &held) { return held.subscriptionID == subscriptionID; });
    // Nothing is written when the ID was not present.
    if (removed == 0)
        throw CloudError(CloudError::unknownItem, QStringLiteral("Subscription not found: ") + subscriptionID);
    writeSubscriptions(site, subscriptions);
}

CloudRecord FolderCloudStore::saveRecord(const FolderCloudSite &site, const CloudRecord &record)
{
    std::lock_guard lock(m_mutex);
    // An empty scratch token makes modifyRecords write to the live generation; the token it fills
    // is then dropped.
    FolderZoneToken scratch;
    const ModifyOutcome outcome = modifyRecords(site, record.recordID().zoneName, { record }, {}, false, scratch);
    if (!outcome.failedSaves.isEmpty())
        throw outcome.failedSaves.first().error;
    // With one record and no failure, the record was written and saved holds exactly it.
    return outcome.saved.first();
}

RecordZoneChanges FolderCloudStore::readZone(const FolderCloudSite &site, const QString &zoneName)
{
    std::lock_guard lock(m_mutex);
    requireReachable(site);
    const std::optional<Generation> current = liveCurrent(scanGenerations(zoneFolder(site, zoneName)));
    if (!current)
        throw zoneNotFound(zoneName);
    RecordZoneChanges changes;
    // Winners come in name order; tombstones are left out, so only records that exist are
    // returned.
    const QHash<QString, Version> best = winners(current->path);
    QStringList names = best.keys();
    names.sort();
    for (const QString &name : names) {
        const std::optional<StoredVersion> stored = readVersion(best.value(name));
        if (!stored || stored->tombstone)
            continue;
        changes.modificationResults.append({ stored->record.recordID(), stored->record });
    }
    return changes;
}

FolderCloudStore::ModifyOutcome FolderCloudStore::modifyRecords(const FolderCloudSite &site, const QString &zoneName,
    const QList<CloudRecord> &saves, const QList<CloudRecordID> &deletes, bool atomic, FolderZoneToken &token)
{
    std::lock_guard lock(m_mutex);
    requireReachable(site);
    ModifyOutcome outcome;
    const QList<Generation> generations = scanGenerations(zoneFolder(site, zoneName));

    // Changes go to the generation the engine follows, so they never land in one
    // it has not fetched.
    std::optional<Generation> target;
    // A fresh token takes the live generation and is pinned to it; a pinned token only accepts its
    // own generation while that one is created and undeleted, even when a newer one is live.
    if (token.generation.isEmpty()) {
        target = liveCurrent(generations);
    } else {
        for (const Generation &generation : generations) {
            if (generation.name == token.generation && generation.created && !generation.deleted)
                target = generation;
        }
    }
    // Without a target every change fails with zoneNotFound and nothing is written.
    if (!target) {
        for (const CloudRecord &record : saves)
            outcome.failedSaves.append({ record, zoneNotFound(zoneName) });
        for (const CloudRecordID &id : deletes)
            outcome.failedDeletes.append({ id, zoneNotFound(zoneName) });
        return outcome;
    }
    if (token.generation.isEmpty())
        token.generation = target->name;

    // The time of each record's current version: its next one must come after it.
    QHash<QString, qint64> current;
    // Records the current version's time for each name it checks, for nextTag below, and refuses a
    // record whose current time already sits at maxTagMillis; -1 stands for no version.
    auto laterFits = [&](const QString &name, const QHash<QString, Version> &best) {
        if (const auto found = best.constFind(name); found != best.cend())
            current.insert(name, millisOf(found->tag));
        return current.value(name, -1) < maxTagMillis;
    };

    QList<CloudRecord> accepted;
    for (const CloudRecord &record : saves) {
        const QString name = record.recordID().recordName;
        // The record's zone must be the zone being modified.
        if (!isValidName(name) || !isValidName(record.recordType()) || record.recordID().zoneName != zoneName) {
            outcome.failedSaves.append(
                { record, CloudError(CloudError::invalidArguments, QStringLiteral("Invalid record name")) });
            continue;
        }
        const QHash<QString, Version> best = winners(target->path, name);
        if (best.contains(name)) {
            const std::optional<StoredVersion> stored = readVersion(best.value(name));
            // A save must carry the change tag of the current version: if the caller's record
            // holds 0000000001234-…aa and another installation has since written
            // 0000000002000-…bb, the save fails with serverRecordChanged and the stored record.
            // With no current version, or with a tombstone, any tag passes.
            if (stored && !stored->tombstone && stored->record.changeTag() != record.changeTag()) {
                outcome.failedSaves.append({ record,
                    CloudError(CloudError::serverRecordChanged, QStringLiteral("The record was changed elsewhere"),
                        stored->record) });
                continue;
            }
        }
        if (!laterFits(name, best)) {
            outcome.failedSaves.append({ record, outOfRange(name) });
            continue;
        }
        accepted.append(record);
    }
    QList<CloudRecordID> acceptedDeletes;
    for (const CloudRecordID &id : deletes) {
        if (!isValidName(id.recordName) || id.zoneName != zoneName) {
            outcome.failedDeletes.append(
                { id, CloudError(CloudError::invalidArguments, QStringLiteral("Invalid record name")) });
            continue;
        }
        // Deletes carry no tag check; only the record name, the zone and room for a later tag are
        // checked.
        if (!laterFits(id.recordName, winners(target->path, id.recordName))) {
            outcome.failedDeletes.append({ id, outOfRange(id.recordName) });
            continue;
        }
        acceptedDeletes.append(id);
    }

    // With atomic, any change refused by the checks above makes every accepted one fail too, with
    // batchRequestFailed, and nothing is written.
    if (atomic && (!outcome.failedSaves.isEmpty() || !outcome.failedDeletes.isEmpty())) {
        const CloudError batchFailed(CloudError::batchRequestFailed, QStringLiteral("Another change of the batch failed"));
        for (const CloudRecord &record : std::as_const(accepted))
            outcome.failedSaves.append({ record, batchFailed });
        for (const CloudRecordID &id : std::as_const(acceptedDeletes))
            outcome.failedDeletes.append({ id, batchFailed });
        return outcome;
    }

    for (const CloudRecord &record : std::as_const(accepted)) {
        const QString name = record.recordID().recordName;
        // The next tag passes the record's current version, whose time laterFits stored above.
        const std::optional<QString> tag = nextTag(site.installationID, current.value(name, -1));
        if (!tag) {
            outcome.failedSaves.append({ record, outOfRange(name) });
            continue;
        }
        try {
            writeVersion(site, zoneName, *target, record, false, *tag);
        } catch (const CloudError &error) {
            outcome.failedSaves.append({ record, error });
            continue;
        }
        CloudRecord saved = record;
        saved.setChangeTag(*tag);
        // The written tag goes into the token, so a later fetch with this token does not hand the
        // caller its own write back.
        token.delivered.insert(name, *tag);
        outcome.saved.append(saved);
    }
    for (const CloudRecordID &id : std::as_const(acceptedDeletes)) {
        // A record that is already gone counts as deleted; the tombstone keeps a
        // version still on its way from another installation from coming back.
        QString recordType = QStringLiteral("Record");
        // The tombstone keeps the type of the current readable version, else Record.
        const QHash<QString, Version> best = winners(target->path, id.recordName);
        if (best.contains(id.recordName)) {
            if (const std::optional<StoredVersion> stored = readVersion(best.value(id.recordName)))
                recordType = stored->record.recordType();
        }
        const std::optional<QString> tag = nextTag(site.installationID, current.value(id.recordName, -1));
        if (!tag) {
            outcome.failedDeletes.append({ id, outOfRange(id.recordName) });
            continue;
        }
        try {
            writeVersion(site, zoneName, *target, CloudRecord(recordType, id), true, *tag);
        } catch (const CloudError &error) {
            outcome.failedDeletes.append({ id, error });
            continue;
        }
        token.delivered.insert(id.recordName, *tag);
        outcome.deleted.append(id);
    }
    return outcome;
}

void FolderCloudStore::migrateOwnRecords(const FolderCloudSite &site, const QString &zoneName, const Generation &from,
    const Generation &to, FolderZoneToken &token)
{
    // Copies each record whose winning version this installation wrote, tombstones included, into
    // the new live generation unless that generation already has the record; versions written by
    // others are not copied.
    const QHash<QString, Version> old = winners(from.path);
    const QHash<QString, Version> current = winners(to.path);
    for (auto it = old.cbegin(); it != old.cend(); ++it) {
        if (it->writer != site.installationID || current.contains(it.key()))
            continue;
        const std::optional<StoredVersion> stored = readVersion(*it);
        if (!stored)
            continue;
        // Copies get fresh tags, since there is no current version in the target to pass.
        const std::optional<QString> tag = nextTag(site.installationID, -1);
        if (!tag)
            continue; // the record stays in the old generation
        try {
            writeVersion(site, zoneName, to, stored->record, stored->tombstone, *tag);
        } catch (const CloudError &) {
            continue; // the record stays in the old generation; the next fetch tries again
        }
        // Recorded as delivered, so the delivery that follows does not report these copies back.
        token.delivered.insert(it.key(), *tag);
    }
}

void FolderCloudStore::deliverAll(
    const QString &generationFolder, const QString &zoneName, FolderZoneToken &token, FetchOutcome &outcome)
{
    const QHash<QString, Version> best = winners(generationFolder);
    QStringList names = best.keys();
    names.sort();
    for (const QString &name : names) {
        const Version &version = best[name];
        // For example, with 0000000001000-…aa delivered, a winner of 0000000000900-…bb is skipped
        // and a winner of 0000000001200-…bb is delivered.
        const QString delivered = token.delivered.value(name);
        // Versions only grow; a smaller one is an older file that became visible
        // again. One far ahead that was delivered before such versions were
        // passed over holds back none.
        if (!delivered.isEmpty() && delivered >= version.tag && !isFarAhead(delivered))
            continue;
        const std::optional<StoredVersion> stored = readVersion(version);
        if (!stored)
            continue;
        // The token moves on only for a readable version; a tombstone is reported as a deletion
        // with its record type.
        token.delivered.insert(name, version.tag);
        if (stored->tombstone) {
            outcome.deletions.append({ CloudRecordID { name, zoneName }, stored->record.recordType() });
            continue;
        }
        outcome.modifications.append(stored->record);
    }
}

FolderCloudStore::FetchOutcome FolderCloudStore::fetchZoneChanges(
    const FolderCloudSite &site, const QString &zoneName, FolderZoneToken &token)
{
    std::lock_guard lock(m_mutex);
    requireReachable(site);
    FetchOutcome outcome;
    const QList<Generation> generations = scanGenerations(zoneFolder(site, zoneName));
    const std::optional<Generation> live = liveCurrent(generations);

    if (!token.generation.isEmpty()) {
        const auto followed = std::find_if(generations.cbegin(), generations.cend(),
            [&token](const Generation &generation) { return generation.name == token.generation; });
        // A followed generation that is missing here or has no readable created marker yet returns
        // nothing and leaves the token as it was.
        if (followed == generations.cend() || !followed->created)
            return outcome; // not (or no longer) visible here: wait rather than guess
        // A deleted followed generation reports the zone deleted and clears the token; the steps
        // below then move on to the live generation, if any.
        if (followed->deleted) {
            outcome.zoneDeleted = true;
            token = {};
        } else if (live && followed->name != live->name && *followed < *live) {
            // Replaced by a reset when the chain of "after" links reaches it;
            // created in parallel (a first creation elsewhere) when the chain
            // ends without it; half-synced while a link is still missing.
            std::optional<QString> link = live->after;
            // The walk follows after links from the live generation. For example, following
            // generation-0-…aa while generation-1-…bb is live with after generation-0-…aa means a
            // reset; if generation-0-…aa and generation-0-…bb were both first creations, the chain
            // from …bb ends at an empty link and this installation moves over.
            bool reset = false;
            bool complete = false;
            // At most one step per generation plus one, so a cycle of links ends the walk with
            // neither flag set, and the fetch waits.
            for (int guard = 0; guard < generations.size() + 1; ++guard) {
                if (!link)
                    break;
                if (link->isEmpty()) {
                    complete = true;
                    break;
                }
                if (*link == followed->name) {
                    reset = true;
                    break;
                }
                const auto step = std::find_if(generations.cbegin(), generations.cend(),
                    [&link](const Generation &generation) { return generation.name == *link; });
                link = step == generations.cend() ? std::nullopt : step->after;
            }
            // The followed generation was replaced after a deletion: the zone is reported deleted
            // and the token starts over on the live one.
            if (reset) {
                outcome.zoneDeleted = true;
                token = {};
            } else if (complete) {
                // A parallel creation: this installation's own records are copied into the live
                // generation and the token switches to it, with the copies marked delivered.
                FolderZoneToken moved;
                moved.generation = live->name;
                migrateOwnRecords(site, zoneName, *followed, *live, moved);
                token = moved;
            } else {
                // A link that cannot be followed yet means the chain is still arriving; nothing is
                // delivered and the token stays.
                return outcome;
            }
        }
    }

    if (!live)
        return outcome;
    // A fresh or cleared token is pinned to the live generation here, so the first fetch delivers
    // every winner in it.
    if (token.generation.isEmpty())
        token.generation = live->name;
    if (token.generation != live->name)
        return outcome;
    deliverAll(live->path, zoneName, token, outcome);
    return outcome;
}

QStringList FolderCloudStore::zoneNames(const FolderCloudSite &site)
{
    std::lock_guard lock(m_mutex);
    QStringList names;
    const QString folder = site.containerPath + QLatin1Char('/') + zonesFolderName;
    // A linked zones folder yields no zones, and each zone must be a valid name and not a link;
    // generations are not checked.
    if (QFileInfo(folder).isSymLink())
        return names;
    for (const QString &name : QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        if (isValidName(name) && !QFileInfo(folder + QLatin1Char('/') + name).isSymLink())
            names.append(name);
    }
    return names;
}

QStringList FolderCloudStore::watchedFolders(const FolderCloudSite &site)
{
    std::lock_guard lock(m_mutex);
    QStringList folders;
    const QString zones = site.containerPath + QLatin1Char('/') + zonesFolderName;
    // The container, the zones folder, every zone folder and every scanned generation folder; the
    // list stops at the container when zones is missing or a link.
    if (QFileInfo(site.containerPath).isDir())
        folders.append(site.containerPath);
    if (!QFileInfo(zones).isDir() || QFileInfo(zones).isSymLink())
        return folders;
    folders.append(zones);
    for (const QString &zone : zoneNames(site)) {
        const QString folder = zones + QLatin1Char('/') + zone;
        folders.append(folder);
        for (const Generation &generation : scanGenerations(folder))
            folders.append(generation.path);
    }
    return folders;
}
