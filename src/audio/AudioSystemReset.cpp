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

void AudioSystemReset::resetCoreAudio(Completion completion)
{
    // The pool's threads stand in for a queue of user-initiated work.
    (void)QtConcurrent::run([completion = std::move(completion)] { runAdminRestart(completion); });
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
    if (errorText.contains(QStringLiteral("-128")) || errorText.toLower().contains(QStringLiteral("cancel"))) {
        deliver(completion, std::make_exception_ptr(ResetError::cancelled()));
        return;
    }
    const QString trimmed = errorText.trimmed();
    const QString message
        = trimmed.isEmpty() ? QStringLiteral("Reset failed (status %1)").arg(result.exitStatus) : trimmed;
    FileLogger::shared().log(QStringLiteral("🔴 [AudioReset] coreaudiod reset failed: ") + message);
    deliver(completion, std::make_exception_ptr(ResetError::failed(message)));
}
