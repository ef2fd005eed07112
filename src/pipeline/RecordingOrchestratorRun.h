#pragma once

// Internal to the RecordingOrchestrator sources.

#include "audio/AudioRecordingServiceProtocol.h"
#include "pipeline/DictationJournal.h"
#include "pipeline/RecordingOrchestrator.h"
#include "platform/Clock.h"
#include "core/AppSettings.h"

#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <optional>

// What the blocking part of a stopped recording found.
struct PreparedUpload
{
    enum class Outcome { tooShort, converted, conversionFailed };
    Outcome outcome = Outcome::converted;
    qint64 frames = 0;
    QString uploadPath;
    QString error;
};

// One dictation, from its start to the end of its transcription. Everything a
// later step needs is here rather than in the orchestrator, so a newer
// dictation that starts meanwhile cannot change what this one delivers.
struct RecordingOrchestrator::Run
{
    quint64 id = 0;
    // Cancelled when the dictation is abandoned (a cancel, an interruption, a
    // give-up, a start that went stale); every task of the run checks it.
    CancelToken token;
    std::shared_ptr<AudioRecordingServiceProtocol> recorder;
    std::optional<RunningApplication> target;
    std::optional<Clock::Duration> startTime;
    // The recording has ended in any way (stopped, cancelled, interrupted, given up).
    bool recordingEnded = false;
    bool fallbackStarting = false;

    QString traceId;
    QString recordingPath;
    QString uploadPath;
    // The upload file's preparation, running on the worker pool from the stop.
    std::optional<QCoro::Task<PreparedUpload>> upload;
    // The upload is no longer wanted (silence, a cancel, a text stored
    // without its audio): the recording goes too, whether or not the disk
    // has confirmed the upload.
    bool uploadDiscarded = false;
    std::optional<double> duration;
    std::optional<AppSettings> settings;
    // The id of the entry this dictation is stored under, whichever way it ends.
    QUuid entryId = QUuid::createUuid();
    // The run's recording and upload files, noted while it lasts so that a
    // kill or a crash does not leave them referenced by nothing.
    DictationJournal::Tracker files { entryId };

    std::optional<QString> targetName() const
    {
        if (!target || target->localizedName.isEmpty())
            return std::nullopt;
        return target->localizedName;
    }
};

namespace OrchestratorText {

// A caught error as the log lines print it.
QString describe(const std::exception_ptr &error);
// 60 heavy horizontal box-drawing characters.
QString rule();
QString boolText(bool value);
QString seconds2(double value);  // "%.2f"
QString decibels1(double value); // "%.1f"

} // namespace OrchestratorText
