#pragma once

#include "core/AppSettings.h"
#include "hotkeys/GlobalShortcutManager.h"
#include "hotkeys/HotkeyManager.h"
#include "onboarding/OnboardingFlow.h"
#include "platform/LoginItem.h"
#include "platform/Platform.h"
#include "support/FakeHotKeyRegistrar.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <QList>
#include <QObject>
#include <QStringList>

#include <memory>
#include <optional>

// The desktop's login item as the test sets it up; a failure can be scripted.
class FakeLoginItem final : public LoginItem
{
public:
    Status status() const override { return enabled ? Status::enabled : Status::notRegistered; }
    void registerItem() override
    {
        ++registers;
        if (failure)
            throw Error(*failure);
        enabled = true;
    }
    void unregisterItem() override
    {
        ++unregisters;
        if (failure)
            throw Error(*failure);
        enabled = false;
    }

    bool enabled = false;
    int registers = 0;
    int unregisters = 0;
    std::optional<QString> failure;
};

// The guide's world: a fake clock and settings store, the microphone status
// and its requests, the accessibility trust, opened settings links, the login
// item, and real hot-key services over a fake X grab table. A
// "HotkeySettingsChanged" observer reloads the keys as the application does.
class OnboardingTestKit
{
public:
    OnboardingTestKit();
    ~OnboardingTestKit();

    OnboardingFlow::Services services();

    // Stores the dictation bindings (and marks the guide as not done).
    static void storeDictationHotkeys(const QList<HotkeyBinding> &bindings);
    static QList<HotkeyBinding> storedDictationHotkeys() { return AppSettings::load().dictationHotkeys; }
    // The combinations grabbed on the desktop now.
    QList<std::pair<quint32, quint32>> grabbedCombinations() const;

    TestPlatform platform;
    LogCapture log;
    std::shared_ptr<FakeHotKeyRegistrar> registrar = std::make_shared<FakeHotKeyRegistrar>();
    GlobalShortcutManager shortcuts { registrar };
    HotkeyManager hotkeys { shortcuts };
    std::shared_ptr<FakeLoginItem> loginItem = std::make_shared<FakeLoginItem>();
    ScopedService<LoginItem> loginItemService { loginItem };
    QObject observerContext;

    int microphoneStatus = MicrophoneAccess::authorized;
    QList<MicrophoneAccess::Answer> microphoneRequests;
    bool accessibilityTrusted = true;
    QStringList openedURLs;
    // Whether a program opens the links, and what the desktop advises when none does.
    bool opensLinks = true;
    QString settingsToolAdvice = QStringLiteral(
        "No sound settings program found. Open your desktop's sound settings, or install pavucontrol.");
    int hotkeySettingsChanges = 0;
    int dictationPresses = 0;
};
