#include "audio/RecordingFileRefusal.h"

#include "audio/AudioRecordingServiceProtocol.h"
#include "core/FileLogger.h"
#include "platform/NotificationCenter.h"

#include <QFileInfo>
#include <QVariantMap>

#include <utility>

RecordingFileRefusal::RecordingFileRefusal(std::function<void()> endRecording)
    : m_end(std::move(endRecording))
{
}

void RecordingFileRefusal::reset()
{
    std::lock_guard lock(m_lock);
    m_reason.reset();
    m_refused.store(false);
    m_handedOver.store(false);
}

void RecordingFileRefusal::startHandedOver()
{
    // Either this or refuse() sees the other's flag, so the end is asked at least once.
    m_handedOver.store(true);
    if (m_refused.load())
        m_end.request();
}

void RecordingFileRefusal::refuse(const QString &reason)
{
    {
        std::lock_guard lock(m_lock);
        if (m_reason)
            return;
        m_reason = reason;
    }
    m_refused.store(true);
    // Ended now, the recording would be gone before the pipeline had it: the
    // pipeline would wait for a recording that no longer runs.
    if (m_handedOver.load())
        m_end.request();
}

std::optional<QString> RecordingFileRefusal::take()
{
    std::lock_guard lock(m_lock);
    m_refused.store(false);
    return std::exchange(m_reason, std::nullopt);
}

void RecordingFileRefusal::postInterruption(
    const QString &logTag, const QString &path, const std::optional<QString> &writeError)
{
    QVariantMap info;
    if (writeError) {
        FileLogger::shared().log(
            QStringLiteral("🔴 %1 Writing the recording failed: %2 — recording stopped").arg(logTag, *writeError));
        info.insert(interruptedRecordingWriteErrorKey(), *writeError);
    }
    if (!path.isEmpty() && QFileInfo(path).isFile())
        info.insert(interruptedRecordingPathKey(), path);
    NotificationCenter::defaultCenter().post(audioRecordingInterruptedNotification(), info);
}
