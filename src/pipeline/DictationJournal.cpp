#include "pipeline/DictationJournal.h"

#include "audio/AudioFileDecoder.h"
#include "audio/AudioRecordingService.h"
#include "audio/RecordingFiles.h"
#include "core/AppSettings.h"
#include "core/FileLogger.h"
#include "history/HistoryService.h"
#include "platform/BackgroundCall.h"
#include "platform/Platform.h"
#include "platform/UserDefaults.h"
#include "platform/UserNotificationCenter.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>

#include <cstdlib>
#include <cstring>
#include <optional>

namespace {

// One noted file: the entry its dictation is stored under (none in notes
// written before entries were named), and the text of a dictation that was
// transcribed but could not be stored.
struct Note
{
    QString path;
    QUuid entryId;
    std::optional<QString> text;
};

QList<Note> readNotes()
{
    QList<Note> notes;
    for (const QJsonValue &value : Platform::userDefaults().value(DictationJournal::defaultsKey()).toArray()) {
        Note note;
        if (value.isString()) {
            note.path = value.toString();
        } else {
            const QJsonObject object = value.toObject();
            note.path = object.value(QStringLiteral("path")).toString();
            note.entryId = QUuid::fromString(object.value(QStringLiteral("entryId")).toString());
            if (const QJsonValue text = object.value(QStringLiteral("text")); text.isString())
                note.text = text.toString();
        }
        if (!note.path.isEmpty())
            notes.append(note);
    }
    return notes;
}

// False when the settings file refused the write: the notes on disk are as they were.
bool storeNotes(const QList<Note> &notes)
{
    UserDefaults &defaults = Platform::userDefaults();
    if (notes.isEmpty())
        return defaults.removeValue(DictationJournal::defaultsKey());
    QJsonArray stored;
    for (const Note &note : notes) {
        QJsonObject object { { QStringLiteral("path"), note.path } };
        if (!note.entryId.isNull())
            object.insert(QStringLiteral("entryId"), note.entryId.toString(QUuid::WithoutBraces));
        if (note.text)
            object.insert(QStringLiteral("text"), *note.text);
        stored.append(object);
    }
    return defaults.setValue(DictationJournal::defaultsKey(), stored);
}

void forgetNotes(const QStringList &paths)
{
    QList<Note> notes = readNotes();
    if (notes.removeIf([&paths](const Note &note) { return paths.contains(note.path); }) > 0)
        storeNotes(notes);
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
    if (!RecordingFiles::hasRecordingHeader(path))
        return std::nullopt;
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

// Blocking. The frames the file decodes to at the upload's rate, read from
// start to end; none when it cannot be read.
std::optional<qint64> decodedFrames(const QString &path)
{
    if (!RecordingFiles::hasRecordingHeader(path))
        return std::nullopt;
    try {
        AudioFileDecoder decoder(path, AudioRecordingService::uploadSampleRate);
        qint64 frames = 0;
        decoder.run([&frames](const float *, int count) { frames += count; });
        return frames;
    } catch (...) {
        return std::nullopt;
    }
}

// Nothing of the dictation is in the file: it is empty, or reads to its
// end without a frame (`decoded`: what it decodes to).
bool holdsNothing(const QString &path, const std::optional<qint64> &decoded)
{
    return decoded ? *decoded == 0 : QFileInfo(path).size() == 0;
}

// Blocking. The recordings beside `upload` (the files of `present` that are
// not it), their sizes brought up to date.
QStringList recordingsOf(const QStringList &present, const QString &upload)
{
    QStringList recordings;
    for (const QString &path : present) {
        if (path == upload)
            continue;
        if (path.endsWith(QLatin1String(".wav"), Qt::CaseInsensitive))
            completeWavSizes(path);
        recordings.append(path);
    }
    return recordings;
}

// What recovery keeps of a dictation: the audio its entry is to hold, and
// the files that stay beside it, held by nothing, because nothing reads them
// and what they hold cannot be told.
struct Settled
{
    QString audio;
    QStringList leftAside;
};

// Blocking. The files in `files` that hold nothing go; the others stay aside.
void setAside(Settled &settled, const QStringList &files)
{
    for (const QString &file : files) {
        if (holdsNothing(file, decodedFrames(file)))
            QFile::remove(file);
        else
            settled.leftAside.append(file);
    }
}

// Blocking. Which of a dictation's files (`present`: its recording, its
// upload or both) its entry holds, settled as a dictation's own end settles
// it (AudioRecordingService::settleUpload). A file that holds the
// dictation's audio never goes for one that does not decode:
// - an upload that decodes to the whole dictation is kept once the disk
//   holds it (its data, then its name), and the recording goes. Whole: as
//   long as the recording, but for the frames the encoder pads or the
//   resampler trims, or longer (a recording whose last data a power cut left
//   off holds less than the upload made from it); beside a recording that
//   holds nothing, any upload that decodes;
// - a recording that decodes to more is converted again, the new upload in
//   place of the old, and goes once that is on the disk; when it cannot be
//   (a full disk), the entry holds the recording and the upload goes;
// - beside a recording that does not decode (its header lost, a file it
//   may not read), an upload that decodes is the entry's, however short; the
//   recording may hold more, but nothing reads it: it stays aside;
// - when neither decodes, neither goes: the entry holds the recording, or
//   the upload when only that has something in it.
// An empty file holds nothing and goes.
Settled settleAudio(const QStringList &present, const QString &upload)
{
    const QStringList recordings = recordingsOf(present, upload);
    if (recordings.isEmpty())
        return { upload, {} };
    const QString &recording = recordings.first();
    const QStringList others = recordings.mid(1);
    const bool uploaded = present.contains(upload);

    constexpr qint64 slackFrames = AudioRecordingService::uploadSampleRate / 10;
    std::optional<qint64> uploadFrames = uploaded ? decodedFrames(upload) : std::nullopt;
    if (uploadFrames && *uploadFrames <= 0)
        uploadFrames.reset();
    const std::optional<qint64> recordedFrames = decodedFrames(recording);
    const bool recordingEmpty = holdsNothing(recording, recordedFrames);

    if (uploadFrames && (recordingEmpty || (recordedFrames && *uploadFrames >= *recordedFrames - slackFrames))
        && AudioRecordingService::settleUpload(recording)) {
        for (const QString &other : recordings)
            QFile::remove(other);
        return { upload, {} };
    }
    if (recordedFrames && *recordedFrames > 0) {
        for (const QString &other : recordings) {
            try {
                // Takes the place of the upload that was there.
                const QString made = AudioRecordingService::convertToUploadFormat(other);
                for (const QString &rest : recordings)
                    QFile::remove(rest);
                return { made, {} };
            } catch (...) {
            }
        }
        QFile::remove(upload);
        return { recording, {} };
    }
    Settled settled;
    if (uploadFrames || (recordingEmpty && uploaded && QFileInfo(upload).size() > 0)) {
        settled.audio = upload;
        setAside(settled, recordings);
    } else {
        settled.audio = recording;
        setAside(settled, others + (uploaded ? QStringList { upload } : QStringList()));
    }
    return settled;
}

struct Recovered
{
    QString path;
    std::optional<double> duration;
    QStringList leftAside;
};

// Blocking: the audio that the entry will hold, in the upload format when it
// can be made; a recording that cannot be converted is kept as it is.
Recovered prepareAudio(const QStringList &present, const QString &upload)
{
    const Settled settled = settleAudio(present, upload);
    return { settled.audio, durationOf(settled.audio), settled.leftAside };
}

// Logs the files of a dictation that stay beside the entry's audio.
void logLeftAside(const QStringList &leftAside, const QString &audio)
{
    for (const QString &file : leftAside)
        FileLogger::shared().log(QStringLiteral("🟡 [Recovery] Nothing reads %1; it stays on the disk beside %2, "
                                                "the audio its entry holds")
                                     .arg(file, QFileInfo(audio).fileName()));
}

} // namespace

DictationJournal::Tracker::~Tracker()
{
    if (m_kept || m_paths.isEmpty())
        return;
    forgetNotes(m_paths);
}

void DictationJournal::Tracker::track(const QStringList &paths)
{
    QList<Note> notes = readNotes();
    bool changed = false;
    for (const QString &path : paths) {
        if (path.isEmpty() || m_paths.contains(path))
            continue;
        m_paths.append(path);
        const auto noted
            = std::find_if(notes.begin(), notes.end(), [&path](const Note &note) { return note.path == path; });
        if (noted == notes.end()) {
            notes.append(Note { path, m_entryId, std::nullopt });
            changed = true;
        } else if (noted->entryId != m_entryId && !m_entryId.isNull()) {
            noted->entryId = m_entryId;
            changed = true;
        }
    }
    if (changed)
        storeNotes(notes);
}

void DictationJournal::Tracker::keep(const std::optional<QString> &text)
{
    m_kept = true;
    if (!text || m_paths.isEmpty())
        return;
    QList<Note> notes = readNotes();
    for (Note &note : notes) {
        if (m_paths.contains(note.path))
            note.text = text;
    }
    storeNotes(notes);
}

QStringList DictationJournal::notedFiles()
{
    QStringList paths;
    for (const Note &note : readNotes())
        paths.append(note.path);
    return paths;
}

namespace {

// One interrupted dictation: its noted files and what the notes say of it.
struct Dictation
{
    QStringList paths;
    QUuid entryId;
    std::optional<QString> text;
};

// The dictation's noted files and its upload, those that are there.
QStringList presentFiles(const Dictation &dictation, const QString &upload)
{
    QStringList present;
    for (const QString &path : dictation.paths + QStringList { upload }) {
        if (!present.contains(path) && QFileInfo(path).isFile())
            present.append(path);
    }
    return present;
}

// Removes each file that no entry names as its audio.
void removeUnheld(HistoryService &history, const QStringList &files)
{
    for (const QString &file : files)
        history.deleteUnreferencedAudioFile(file);
}

// The dictation's entry is stored, but the process ended after a retry had
// converted its recording and before the entry named the upload: the entry
// takes the upload, so that it is not removed as nobody's. False when the
// history refused the change: the upload is then the entry's only audio.
bool adoptConvertedAudio(HistoryService &history, const QUuid &entryId, const QStringList &present)
{
    const std::optional<TranscriptionEntry> entry = history.getEntry(entryId);
    if (!entry || entry->status() != TranscriptionStatus::failed || !entry->audioFileURL()
        || QFileInfo::exists(*entry->audioFileURL()))
        return true;
    const QString upload = AudioRecordingService::uploadPathFor(*entry->audioFileURL());
    if (!present.contains(upload))
        return true;
    TranscriptionEntry::Fields fields = entry->fields();
    fields.audioFileURL = upload;
    return history.update(TranscriptionEntry(fields));
}

// The dictation's entry is stored, and may have been before its upload was
// on the disk (a dictation does not wait for the disk; its recording goes
// only once the upload is there): after a power cut the upload may be cut
// short, or missing altogether while the entry still names it, or the
// recording beside it may have lost its header. When the entry holds the
// upload, its files are settled as settleAudio() settles them, and the
// entry takes the recording when that is the audio kept. What was kept
// (no audio when the entry holds something else); none when the history
// refused that change: the files stay then, noted, for the next launch.
QCoro::Task<std::optional<Settled>> keepDecodableAudio(
    HistoryService &history, const Dictation &dictation, const QStringList &present, const QString &upload)
{
    const std::optional<TranscriptionEntry> entry = history.getEntry(dictation.entryId);
    if (!entry || entry->audioFileURL() != upload)
        co_return Settled();
    QCoro::Task<Settled> settling = runInBackground([present, upload]() { return settleAudio(present, upload); });
    const Settled settled = co_await std::move(settling);
    if (settled.audio == upload)
        co_return settled;
    // What the history says now, after the wait.
    const std::optional<TranscriptionEntry> current = history.getEntry(dictation.entryId);
    if (!current || current->audioFileURL() != upload)
        co_return settled;
    TranscriptionEntry::Fields fields = current->fields();
    fields.audioFileURL = settled.audio;
    if (!history.update(TranscriptionEntry(fields)))
        co_return std::nullopt;
    FileLogger::shared().log(
        QStringLiteral("🟡 [Recovery] Upload neither whole nor made again; the entry keeps its recording: ")
        + QFileInfo(settled.audio).fileName());
    co_return settled;
}

// The dictation's entry is stored. When it is the failed entry whose retry
// was transcribed but could not be stored, its text completes it now, as the
// retry would have: a success without its audio. True when it was completed,
// false when there was nothing to complete, nothing when the history refused
// the change (the text is then only in the note).
std::optional<bool> completeStoredEntry(HistoryService &history, const Dictation &dictation, const QStringList &present)
{
    if (!dictation.text)
        return false;
    const std::optional<TranscriptionEntry> entry = history.getEntry(dictation.entryId);
    if (!entry || entry->status() != TranscriptionStatus::failed || !entry->audioFileURL()
        || !present.contains(*entry->audioFileURL()))
        return false;
    TranscriptionEntry::Fields fields = entry->fields();
    fields.text = *dictation.text;
    fields.status = TranscriptionStatus::success;
    fields.errorMessage.reset();
    fields.audioFileURL.reset();
    if (!history.update(TranscriptionEntry(fields)))
        return std::nullopt;
    FileLogger::shared().log(QStringLiteral("🟡 [Recovery] Transcript that could not be stored completes its entry: ")
        + QFileInfo(*entry->audioFileURL()).fileName());
    return true;
}

QString recoveredBody(int toRetry, int transcribed)
{
    if (transcribed == 0) {
        return toRetry == 1
            ? QStringLiteral("A dictation cut short when Zembra stopped is in the history - you can retry it")
            : QStringLiteral("%1 dictations cut short when Zembra stopped are in the history - you can retry them")
                  .arg(toRetry);
    }
    if (toRetry == 0) {
        return transcribed == 1
            ? QStringLiteral("A transcription Zembra couldn't save is in the history now")
            : QStringLiteral("%1 transcriptions Zembra couldn't save are in the history now").arg(transcribed);
    }
    return QStringLiteral(
        "%1 dictations cut short when Zembra stopped are in the history - you can retry the failed ones")
        .arg(toRetry + transcribed);
}

} // namespace

bool DictationJournal::discard(const QUuid &entryId, HistoryService &history)
{
    if (entryId.isNull())
        return true;
    QList<Note> notes = readNotes();
    QStringList files;
    for (const Note &note : std::as_const(notes)) {
        if (note.entryId == entryId)
            files.append(note.path);
    }
    if (files.isEmpty())
        return true;
    notes.removeIf([&entryId](const Note &note) { return note.entryId == entryId; });
    const bool stored = storeNotes(notes);
    removeUnheld(history, files);
    return stored;
}

QCoro::Task<int> DictationJournal::recover(HistoryService &history)
{
    // Read before the first wait: a dictation started meanwhile notes files
    // of its own, which are not this launch's to recover.
    const QList<Note> notes = readNotes();
    QMap<QString, Dictation> dictations;
    for (const Note &note : notes) {
        Dictation &dictation = dictations[dictationOf(note.path)];
        dictation.paths.append(note.path);
        if (dictation.entryId.isNull())
            dictation.entryId = note.entryId;
        if (!dictation.text)
            dictation.text = note.text;
    }

    QStringList settled;
    int toRetry = 0;
    int transcribed = 0;
    for (auto it = dictations.cbegin(); it != dictations.cend(); ++it) {
        const Dictation &dictation = it.value();
        const QString upload = it.key() + QStringLiteral(".m4a");
        QStringList present = presentFiles(dictation, upload);
        if (!dictation.entryId.isNull()) {
            const std::optional<bool> stored = history.containsEntry(dictation.entryId);
            if (!stored)
                continue; // the history did not answer: the next launch looks again
            if (*stored) {
                // Stored before the process ended: never a second entry. What
                // its end would still have deleted goes now.
                // A change the history refuses leaves the dictation noted:
                // the next launch tries again with its files and its text.
                Settled kept;
                if (present.size() > (present.contains(upload) ? 1 : 0)) {
                    QCoro::Task<std::optional<Settled>> keeping
                        = keepDecodableAudio(history, dictation, present, upload);
                    const std::optional<Settled> settledAudio = co_await std::move(keeping);
                    if (!settledAudio)
                        continue;
                    kept = *settledAudio;
                    present = presentFiles(dictation, upload);
                }
                if (!adoptConvertedAudio(history, dictation.entryId, present))
                    continue;
                const std::optional<bool> completed = completeStoredEntry(history, dictation, present);
                if (!completed)
                    continue;
                if (*completed) {
                    // Its text is stored: none of its audio is needed.
                    ++transcribed;
                    kept.leftAside.clear();
                }
                QStringList unheld;
                for (const QString &path : std::as_const(present)) {
                    if (!kept.leftAside.contains(path))
                        unheld.append(path);
                }
                removeUnheld(history, unheld);
                logLeftAside(kept.leftAside, kept.audio);
                settled += dictation.paths;
                continue;
            }
        }
        std::optional<bool> inHistory = false;
        for (const QString &path : std::as_const(present)) {
            const std::optional<bool> referenced = history.referencesAudioFile(path);
            if (!referenced || *referenced) {
                inHistory = referenced;
                break;
            }
        }
        if (!inHistory)
            continue; // the history did not answer: the next launch looks again
        if (present.isEmpty() || *inHistory) {
            settled += dictation.paths;
            continue;
        }

        QCoro::Task<Recovered> preparing
            = runInBackground([present, upload]() { return prepareAudio(present, upload); });
        const Recovered audio = co_await std::move(preparing);
        // A transcribed dictation is stored as its delivery would have stored it.
        const bool keepAudio = !dictation.text || AppSettings::load().keepAudioFiles();
        const TranscriptionEntry entry({
            .id = dictation.entryId.isNull() ? QUuid::createUuid() : dictation.entryId,
            .timestamp = startTimeOf(present.first()),
            .text = dictation.text.value_or(QString()),
            .duration = audio.duration,
            .audioFileURL = keepAudio ? std::optional<QString>(audio.path) : std::nullopt,
            .status = dictation.text ? TranscriptionStatus::success : TranscriptionStatus::failed,
            .errorMessage = dictation.text ? std::nullopt : std::optional<QString>(interruptedMessage()),
        });
        if (!history.save(entry))
            continue; // noted still: the next launch tries again
        settled += dictation.paths;
        // Only an entry the history really holds is announced and keeps its
        // audio: one it cannot be found in would leave the audio belonging
        // to nothing.
        const std::optional<bool> kept = history.containsEntry(entry.id());
        if (!keepAudio || kept == false)
            removeUnheld(history, QStringList { audio.path } + audio.leftAside);
        else if (kept == true)
            logLeftAside(audio.leftAside, audio.path);
        if (kept == false)
            FileLogger::shared().log(
                QStringLiteral("🟡 [Recovery] Interrupted dictation fell under the history limit: ")
                + QFileInfo(audio.path).fileName());
        if (kept != true)
            continue;
        if (dictation.text) {
            ++transcribed;
            FileLogger::shared().log(QStringLiteral("🟡 [Recovery] Transcribed dictation kept in the history: ")
                + QFileInfo(audio.path).fileName());
        } else {
            ++toRetry;
            FileLogger::shared().log(QStringLiteral("🟡 [Recovery] Interrupted dictation kept in the history: ")
                + QFileInfo(audio.path).fileName());
        }
    }

    forgetNotes(settled);

    const int recovered = toRetry + transcribed;
    if (recovered > 0 && AppSettings::load().showNotifications())
        Platform::service<UserNotificationCenter>().add(
            QStringLiteral("Dictation Recovered"), recoveredBody(toRetry, transcribed));
    co_return recovered;
}
