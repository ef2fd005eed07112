#include "pipeline/DictationJournal.h"

#include "audio/AudioFileDecoder.h"
#include "audio/AudioRecordingService.h"
#include "platform/BackgroundCall.h"
#include "core/AppSettings.h"
#include "core/FileLogger.h"
#include "history/HistoryService.h"
#include "platform/Platform.h"
#include "platform/UserDefaults.h"
#include "platform/UserNotificationCenter.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QMap>
#include <QRegularExpression>

#include <cstring>
#include <optional>

namespace {

void storeNotes(const QStringList &paths)
{
    UserDefaults &defaults = Platform::userDefaults();
    if (paths.isEmpty())
        defaults.removeValue(DictationJournal::defaultsKey());
    else
        defaults.setValue(DictationJournal::defaultsKey(), QJsonArray::fromStringList(paths));
}

// A dictation's recording and its upload copy share a name but the extension.
QString dictationOf(const QString &path)
{
    const QFileInfo file(path);
    return file.absolutePath() + QLatin1Char('/') + file.completeBaseName();
}

// The WAV files of the stream recorder carry their sizes in the header,
// brought up to date every second; a writer killed in between leaves the
// last second out. The sizes are set from the file's length again.
void completeWavSizes(const QString &path)
{
    constexpr qint64 headerBytes = 58; // RIFF, fmt (18), fact, data header
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return;
    const QByteArray header = file.read(headerBytes);
    if (header.size() != headerBytes || !header.startsWith("RIFF") || header.mid(8, 4) != "WAVE"
        || header.mid(12, 4) != "fmt " || header.mid(38, 4) != "fact" || header.mid(50, 4) != "data")
        return;
    const auto read16 = [&header](int at) {
        return static_cast<quint32>(static_cast<unsigned char>(header[at]))
            | (static_cast<quint32>(static_cast<unsigned char>(header[at + 1])) << 8);
    };
    const quint32 blockAlign = read16(32);
    if (blockAlign == 0)
        return;
    const qint64 frames = (file.size() - headerBytes) / blockAlign;
    const quint64 dataBytes = std::min<quint64>(static_cast<quint64>(frames) * blockAlign, 0xffffffffULL - headerBytes);
    const auto put32 = [&file](qint64 at, quint32 value) {
        const unsigned char bytes[4] = { static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
            static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24) };
        file.seek(at);
        file.write(reinterpret_cast<const char *>(bytes), 4);
    };
    put32(4, static_cast<quint32>(headerBytes - 8 + dataBytes));
    put32(46, static_cast<quint32>(frames));
    put32(54, static_cast<quint32>(dataBytes));
}

std::optional<double> durationOf(const QString &path)
{
    try {
        AudioFileDecoder decoder(path, 16000);
        qint64 frames = decoder.lengthInFrames();
        if (frames <= 0) {
            frames = 0;
            decoder.run([&frames](const float *, int count) { frames += count; });
        }
        return decoder.sampleRate() > 0 ? std::optional<double>(static_cast<double>(frames) / decoder.sampleRate())
                                        : std::nullopt;
    } catch (...) {
        return std::nullopt;
    }
}

// The start time that the recorders put in the file name, else the file's own time.
QDateTime startTimeOf(const QString &path)
{
    static const QRegularExpression stamp(QStringLiteral("_(\\d+(?:\\.\\d+)?)$"));
    const QFileInfo file(path);
    const QRegularExpressionMatch match = stamp.match(file.completeBaseName());
    if (match.hasMatch()) {
        const double seconds = match.captured(1).toDouble();
        return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(seconds * 1000.0), Qt::UTC);
    }
    return file.lastModified();
}

struct Recovered
{
    QString path;
    std::optional<double> duration;
};

// Blocking: the audio that the entry will hold, in the upload format when it
// can be made; a recording that cannot be converted is kept as it is.
Recovered prepareAudio(const QStringList &present, const QString &upload)
{
    Recovered recovered;
    if (present.contains(upload)) {
        // The upload copy is renamed into place only when complete.
        recovered.path = upload;
        for (const QString &other : present) {
            if (other != upload)
                QFile::remove(other);
        }
    } else {
        const QString recording = present.first();
        if (recording.endsWith(QLatin1String(".wav"), Qt::CaseInsensitive))
            completeWavSizes(recording);
        try {
            recovered.path = AudioRecordingService::convertToUploadFormat(recording);
        } catch (...) {
            recovered.path = recording;
        }
    }
    recovered.duration = durationOf(recovered.path);
    return recovered;
}

} // namespace

DictationJournal::Tracker::~Tracker()
{
    if (m_kept || m_paths.isEmpty())
        return;
    QStringList noted = notedFiles();
    for (const QString &path : std::as_const(m_paths))
        noted.removeAll(path);
    storeNotes(noted);
}

void DictationJournal::Tracker::track(const QStringList &paths)
{
    QStringList noted = notedFiles();
    bool changed = false;
    for (const QString &path : paths) {
        if (path.isEmpty() || m_paths.contains(path))
            continue;
        m_paths.append(path);
        if (!noted.contains(path)) {
            noted.append(path);
            changed = true;
        }
    }
    if (changed)
        storeNotes(noted);
}

QStringList DictationJournal::notedFiles()
{
    QStringList paths;
    for (const QJsonValue &value : Platform::userDefaults().value(defaultsKey()).toArray()) {
        if (value.isString() && !value.toString().isEmpty())
            paths.append(value.toString());
    }
    return paths;
}

QCoro::Task<int> DictationJournal::recover(HistoryService &history)
{
    // Read before the first wait: a dictation started meanwhile notes files
    // of its own, which are not this launch's to recover.
    const QStringList noted = notedFiles();
    QMap<QString, QStringList> dictations;
    for (const QString &path : noted)
        dictations[dictationOf(path)].append(path);

    QStringList settled;
    int recovered = 0;
    for (auto it = dictations.cbegin(); it != dictations.cend(); ++it) {
        const QString upload = it.key() + QStringLiteral(".m4a");
        QStringList present;
        for (const QString &path : it.value() + QStringList { upload }) {
            if (!present.contains(path) && QFileInfo(path).isFile())
                present.append(path);
        }
        const bool inHistory = std::any_of(present.cbegin(), present.cend(),
            [&history](const QString &path) { return history.referencesAudioFile(path); });
        if (present.isEmpty() || inHistory) {
            settled += it.value();
            continue;
        }

        QCoro::Task<Recovered> preparing
            = runInBackground([present, upload]() { return prepareAudio(present, upload); });
        const Recovered audio = co_await std::move(preparing);
        const bool saved = history.save(TranscriptionEntry({
            .timestamp = startTimeOf(present.first()),
            .text = QString(),
            .duration = audio.duration,
            .audioFileURL = audio.path,
            .status = TranscriptionStatus::failed,
            .errorMessage = interruptedMessage(),
        }));
        if (!saved)
            continue; // noted still: the next launch tries again
        settled += it.value();
        ++recovered;
        FileLogger::shared().log(QStringLiteral("🟡 [Recovery] Interrupted dictation kept in the history: ")
            + QFileInfo(audio.path).fileName());
    }

    QStringList remaining = notedFiles();
    for (const QString &path : std::as_const(settled))
        remaining.removeAll(path);
    storeNotes(remaining);

    if (recovered > 0 && AppSettings::load().showNotifications()) {
        Platform::service<UserNotificationCenter>().add(QStringLiteral("Dictation Recovered"),
            recovered == 1
                ? QStringLiteral("A dictation cut short when Zembra stopped is in the history - you can retry it")
                : QStringLiteral("%1 dictations cut short when Zembra stopped are in the history - you can retry them")
                      .arg(recovered));
    }
    co_return recovered;
}
