#include "audio/AudioSystemReset.h"

#include "platform/AdminRunner.h"
#include "platform/Platform.h"
#include "core/FileLogger.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QStringDecoder>
#include <QtConcurrent/QtConcurrentRun>

namespace {

void deliver(const AudioSystemReset::Completion &completion, std::exception_ptr error)
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [completion, error] { completion(error); }, Qt::QueuedConnection);
}

// Output that is not valid UTF-8 counts as none.
QString decodedOrEmpty(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(bytes);
    return decoder.hasError() ? QString() : text;
}

} // namespace

AudioResetActivity &AudioResetActivity::shared()
{
    static AudioResetActivity *instance = new AudioResetActivity;
    return *instance;
}

void AudioResetActivity::setRunning(bool running)
{
    if (m_running == running)
        return;
    m_running = running;
    Q_EMIT runningChanged(running);
}

void AudioSystemReset::resetCoreAudio(Completion completion)
{
    AudioResetActivity &activity = AudioResetActivity::shared();
    if (activity.isRunning()) {
        // Two restarts at once would fight over the same service.
        deliver(completion, std::make_exception_ptr(ResetError::failed(alreadyRunningMessage)));
        return;
    }
    activity.setRunning(true);
    // The flag drops on the main thread just before the outcome is handed on,
    // so whoever hears of the outcome may start the next restart.
    Completion finish = [completion = std::move(completion)](std::exception_ptr error) {
        AudioResetActivity::shared().setRunning(false);
        completion(error);
    };
    // The pool's threads stand in for a queue of user-initiated work.
    (void)QtConcurrent::run([finish = std::move(finish)] { runAdminRestart(finish); });
}

void AudioSystemReset::runAdminRestart(const Completion &completion)
{
    AdminCommandResult result;
    try {
        result = Platform::service<AdminRunner>().restartAudioService();
    } catch (const AdminRunnerError &error) {
        FileLogger::shared().log(
            QStringLiteral("🔴 [AudioReset] could not launch reset: ") + error.localizedDescription());
        deliver(completion, std::current_exception());
        return;
    }
    const QString errorText = decodedOrEmpty(result.standardError);
    if (result.exitStatus == 0) {
        FileLogger::shared().log(QStringLiteral("🟢 [AudioReset] coreaudiod restarted via admin prompt"));
        deliver(completion, nullptr);
        return;
    }
    // The restart asks nobody for a password, so nothing can be cancelled: a
    // non-zero status is a failure to show, even when its text speaks of a
    // cancel (systemd's "Job for … canceled." is a failed restart).
    const QString trimmed = errorText.trimmed();
    const QString message
        = trimmed.isEmpty() ? QStringLiteral("Reset failed (status %1)").arg(result.exitStatus) : trimmed;
    FileLogger::shared().log(QStringLiteral("🔴 [AudioReset] coreaudiod reset failed: ") + message);
    deliver(completion, std::make_exception_ptr(ResetError::failed(message)));
}
