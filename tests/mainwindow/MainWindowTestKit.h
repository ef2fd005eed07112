#pragma once

#include "core/NetworkMonitor.h"
#include "history/HistoryService.h"
#include "mainwindow/MainWindowView.h"
#include "platform/Platform.h"
#include "support/FakeNetworkPath.h"
#include "support/FakeWorkspace.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"
#include "ui/ToastManager.h"

#include <QTemporaryDir>

#include <functional>
#include <memory>

// The root view's world, driven by the test: the microphone's status and the
// requests made for it, the accessibility trust, the voice-processing fact, the
// audio resets asked for, a VPN that comes and goes, a real history file and
// opened settings links.
class MainWindowTestKit
{
public:
    MainWindowTestKit();
    ~MainWindowTestKit();

    MainWindowView::Services services();
    std::unique_ptr<MainWindowView> makeView();

    // Brings a tunnel interface up or takes it down.
    void setVPN(bool active);
    // The most recent page each route built, by route name.
    QWidget *builtPage(NavigationRoute route) const;

    TestPlatform platform;
    LogCapture log;
    std::shared_ptr<FakeWorkspace> workspace = std::make_shared<FakeWorkspace>();
    ScopedService<Workspace> workspaceService { workspace };
    std::shared_ptr<FakeNetworkPath> path = std::make_shared<FakeNetworkPath>();
    NetworkMonitor network { path };
    ToastManager toasts;
    QTemporaryDir folder;
    HistoryService history { folder.filePath(QStringLiteral("transcriptions.db")) };

    int microphoneStatus = MicrophoneAccess::authorized;
    QList<MicrophoneAccess::Answer> microphoneRequests;
    bool accessibilityTrusted = true;
    bool voiceProcessingActive = false;
    int voiceProcessingReads = 0;
    int dictionaryFetches = 0;
    QList<AudioSystemReset::Completion> resets;
    // Empty: no guide, as in the program today.
    std::function<QWidget *(std::function<void()>, QWidget *)> makeOnboarding;
    // Pages built so far, in order, with their routes.
    QList<std::pair<NavigationRoute, QPointer<QWidget>>> pages;
};

// Stores the onboarding flags in the settings.
void storeOnboarding(bool completed, bool inProgress);
