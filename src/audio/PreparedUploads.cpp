/*
 * Keeps two process-wide tables behind one mutex: encoders of prepared uploads, and levels
 * measured for upload files, both keyed by absolute path. add files an encoder, take or discard
 * removes it, and recordingLength reads it in place; rememberLevels and takeLevels pair up the
 * same way for levels. Encoders are abandoned only after the lock is released.
 */
#include "audio/PreparedUploads.h"

#include "audio/BackgroundAacEncoder.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QUuid>

#include <mutex>
#include <vector>

namespace {

std::mutex g_lock;

QHash<QString, std::shared_ptr<BackgroundAacEncoder>> &entries()
{
    static QHash<QString, std::shared_ptr<BackgroundAacEncoder>> held;
    return held;
}

struct MeasuredFile
{
    qint64 size = 0;
    QDateTime modified;
    DecodedLevelMeter::Levels levels;
};

QHash<QString, MeasuredFile> &measured()
{
    static QHash<QString, MeasuredFile> held;
    return held;
}

// An absolute path, so a relative and a full spelling of one file name one entry; symbolic links
// are not resolved.
QString key(const QString &recordingPath)
{
    return QFileInfo(recordingPath).absoluteFilePath();
}

} // namespace

void PreparedUploads::add(const QString &recordingPath, std::shared_ptr<BackgroundAacEncoder> encoder)
{
    std::vector<std::shared_ptr<BackgroundAacEncoder>> orphans;
    {
        std::lock_guard lock(g_lock);
        auto &held = entries();
        // A recording deleted without asking for its upload leaves it to nobody.
        for (auto it = held.begin(); it != held.end();) {
            if (!QFileInfo::exists(it.key())) {
                orphans.push_back(it.value());
                it = held.erase(it);
            } else {
                ++it;
            }
        }
        // A second add for the same recording replaces the first, whose encoder is abandoned like
        // an orphan.
        if (auto previous = held.take(key(recordingPath)))
            orphans.push_back(std::move(previous));
        held.insert(key(recordingPath), std::move(encoder));
    }
    for (const auto &orphan : orphans)
        orphan->abandon();
}

std::shared_ptr<BackgroundAacEncoder> PreparedUploads::take(const QString &recordingPath)
{
    std::lock_guard lock(g_lock);
    return entries().take(key(recordingPath));
}

std::optional<std::pair<qint64, int>> PreparedUploads::recordingLength(const QString &recordingPath)
{
    std::shared_ptr<BackgroundAacEncoder> encoder;
    {
        std::lock_guard lock(g_lock);
        // Only the shared pointer is copied under the lock; the encoder is queried outside it and
        // is kept alive by this copy even if it is taken meanwhile.
        encoder = entries().value(key(recordingPath));
    }
    if (!encoder)
        return std::nullopt;
    const std::optional<qint64> frames = encoder->finishedInputFrames();
    if (!frames)
        return std::nullopt;
    return std::make_pair(*frames, encoder->inputRate());
}

void PreparedUploads::discard(const QString &recordingPath)
{
    std::shared_ptr<BackgroundAacEncoder> encoder;
    {
        std::lock_guard lock(g_lock);
        encoder = entries().take(key(recordingPath));
    }
    if (encoder)
        encoder->abandon();
}

void PreparedUploads::rememberLevels(const QString &uploadPath, const DecodedLevelMeter::Levels &levels)
{
    const QFileInfo file(uploadPath);
    std::lock_guard lock(g_lock);
    // Asked for within moments of being remembered; a few are plenty.
    if (measured().size() > 16)
        measured().clear();
    measured().insert(key(uploadPath), MeasuredFile { file.size(), file.lastModified(), levels });
}

std::optional<DecodedLevelMeter::Levels> PreparedUploads::takeLevels(const QString &uploadPath)
{
    std::optional<MeasuredFile> entry;
    {
        std::lock_guard lock(g_lock);
        if (measured().contains(key(uploadPath)))
            entry = measured().take(key(uploadPath));
    }
    const QFileInfo file(uploadPath);
    // The entry is removed even when stale; a file that is gone, not regular, or changed in size
    // or modification time gives none.
    if (!entry || !file.isFile() || file.size() != entry->size || file.lastModified() != entry->modified)
        return std::nullopt;
    return entry->levels;
}

QString PreparedUploads::partialPathFor(const QString &recordingPath)
{
    const QFileInfo recording(recordingPath);
    // For "/r/a.wav" this gives "/r/.a.wav.<UUID>.partial"; a fresh UUID on each call keeps two
    // partial files of one recording apart.
    return recording.absolutePath() + QStringLiteral("/.") + recording.fileName() + QStringLiteral(".")
        + QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".partial");
}
