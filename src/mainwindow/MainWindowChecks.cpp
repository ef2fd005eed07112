// The root view's permission status check, the audio reset it offers, and
// the developer hooks.
#include "mainwindow/MainWindowView.h"

#include "core/AppSettings.h"
#include "core/FileLogger.h"
#include "history/HistoryService.h"
#include "history/TranscriptionEntry.h"
#include "platform/JsonCoding.h"
#include "platform/SystemLog.h"

#include <QCoreApplication>
#include <QDir>

namespace {

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

void MainWindowView::checkPermissionStatus()
{
    // Without a status function, the microphone counts as denied, which brings up the permission
    // banner.
    const int status = m_services.microphone.status ? m_services.microphone.status() : MicrophoneAccess::denied;
    m_hasMicrophonePermission = status == MicrophoneAccess::authorized;
    // Without an accessibility probe, accessibility counts as untrusted.
    m_hasAccessibilityPermission = m_services.isAccessibilityTrusted && m_services.isAccessibilityTrusted();
    const QString facts = boolText(m_hasMicrophonePermission) + QStringLiteral(" [")
        + MicrophoneAccess::statusName(status) + QStringLiteral("], accessibility=")
        + boolText(m_hasAccessibilityPermission);
    SystemLog::write(QStringLiteral("🔵 [Permissions] Check: mic=") + facts);
    FileLogger::shared().log(QStringLiteral("🔵 [Permissions] mic=") + facts);
    // The voice-processing state is read here too, so each check also decides whether the
    // stuck-microphone banner shows.
    m_micVoiceProcessingActive = m_services.isVoiceProcessingActive && m_services.isVoiceProcessingActive();
    refreshBanner();

    // The system prompt is requested only while the status is still undetermined, and only when a
    // request function exists. Authorized or denied states never re-prompt.
    if (status != MicrophoneAccess::notDetermined || !m_services.microphone.requestAccess)
        return;
    FileLogger::shared().log(QStringLiteral("🟡 [Permissions] Mic is notDetermined — triggering requestAccess"));
    // The QPointer lets the result be dropped if the view is deleted before the prompt answers.
    const QPointer<MainWindowView> self(this);
    m_services.microphone.requestAccess([self](bool granted) { handleMicrophoneAccessResult(self, granted); });
}

void MainWindowView::handleMicrophoneAccessResult(QPointer<MainWindowView> view, bool granted)
{
    FileLogger::shared().log(QStringLiteral("🟢 [Permissions] Mic requestAccess result: ")
        + (granted ? QStringLiteral("granted") : QStringLiteral("denied")));
    // The view's state is written on the main thread only; a view gone by then is left alone.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [view, granted]() {
            if (view)
                view->setMicrophonePermission(granted);
        },
        Qt::QueuedConnection);
}

void MainWindowView::setMicrophonePermission(bool granted)
{
    // The status is not re-read here; the answer from the prompt is taken as it stands, until the
    // next check.
    m_hasMicrophonePermission = granted;
    refreshBanner();
}

void MainWindowView::handleAppDidBecomeActive()
{
    checkPermissionStatus();
    if (m_services.fetchDictionaryChanges)
        m_services.fetchDictionaryChanges();
}

void MainWindowView::resetAudio()
{
    // One reset at a time: a second restart of the sound server while the
    // first is running would only cut the first one short.
    if (m_isResettingAudioBanner)
        return;
    // The flag is set and the banner refreshed before the reset starts, so the stuck-microphone
    // banner shows its resetting state at once.
    m_isResettingAudioBanner = true;
    refreshBanner();
    if (!m_services.resetAudioSystem) {
        // With no reset service, the reset finishes at once, so the banner never stays stuck in
        // its resetting state.
        finishAudioReset();
        return;
    }
    const QPointer<MainWindowView> self(this);
    // Success and failure end the same way: the exception pointer is ignored, and the banner
    // leaves its resetting state either way.
    m_services.resetAudioSystem([self](const std::exception_ptr &) {
        if (self)
            self->finishAudioReset();
    });
}

void MainWindowView::finishAudioReset()
{
    m_isResettingAudioBanner = false;
    refreshBanner();
    // After the set delay, voice processing is read again, so the banner goes away once the reset
    // has taken effect. startOnce takes one delay and one action for that single recheck.
    m_voiceProcessingRecheck.startOnce(voiceProcessingRecheckSeconds, [this]() {
        m_micVoiceProcessingActive = m_services.isVoiceProcessingActive && m_services.isVoiceProcessingActive();
        refreshBanner();
    });
}

void MainWindowView::showOnboardingHook()
{
    AppSettings settings = AppSettings::load();
    // Saving the in-progress flag makes shouldShowOnboarding return true at the next launch, so
    // the guide resumes there even if it is not finished now.
    settings.onboardingInProgress = true;
    settings.save();
    if (m_services.makeOnboarding)
        setShowingOnboarding(true);
    SystemLog::write(QStringLiteral("🔵 [MainWindow] Showing onboarding (dev trigger)"));
}

void MainWindowView::togglePermissionBannerHook()
{
    // While forced, refreshBanner shows the permission banner as if both permissions were missing.
    m_forceShowPermissionBanner = !m_forceShowPermissionBanner;
    refreshBanner();
    SystemLog::write(QStringLiteral("🔧 [DevMode] Permission banner: ")
        + (m_forceShowPermissionBanner ? QStringLiteral("SHOWING") : QStringLiteral("HIDDEN")));
}

void MainWindowView::simulateFailedTranscription()
{
    if (!m_services.history)
        return;
    // Only the single newest entry is changed; with an empty history, nothing happens.
    const QList<TranscriptionEntry> recent = m_services.history->getRecent(1);
    if (recent.isEmpty()) {
        SystemLog::write(QStringLiteral("🔧 [DevMode] No entries to simulate failure on"));
        return;
    }
    const TranscriptionEntry &newest = recent.first();
    const QString id = Json::uuidString(newest.id());
    SystemLog::write(QStringLiteral("🔧 [DevMode] Simulating failed entry: ") + id);
    // Only a path: no file is made there.
    const QString path = QDir(QDir::tempPath()).filePath(QStringLiteral("simulated_audio_") + id + QStringLiteral(".m4a"));
    // The entry keeps its id, time, app and duration, so the update replaces that same entry. Its
    // text is cleared, its status set to failed, and it points to an audio path with no file.
    m_services.history->update(TranscriptionEntry({ .id = newest.id(),
        .timestamp = newest.timestamp(),
        .text = QString(),
        .targetApp = newest.targetApp(),
        .duration = newest.duration(),
        .audioFileURL = path,
        .status = TranscriptionStatus::failed,
        .errorMessage = QStringLiteral("Simulated failure for testing") }));
    // Switching to History puts the failed entry on screen.
    setSelectedRoute(NavigationRoute::history);
}
