/*
 * Builds the guide's test world. The constructor resets the stored dictation bindings to the
 * defaults and connects the dictation action to a press counter. It then registers the keys on the
 * real hot-key manager and listens for "HotkeySettingsChanged" to reload them. services() gives
 * the flow lambdas that read and append to the kit's public fields, so a test steers the guide
 * only by setting those fields.
 */
#include "OnboardingTestKit.h"

#include "platform/NotificationCenter.h"

OnboardingTestKit::OnboardingTestKit()
{
    // Overwrites whatever an earlier test saved with a default-constructed settings' bindings, so
    // every kit starts on the same key and with the guide marked not done.
    storeDictationHotkeys(AppSettings().dictationHotkeys);
    hotkeys.setToggleRecordingAction([this]() { ++dictationPresses; });
    hotkeys.registerHotkeys(AppSettings::load());
    NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("HotkeySettingsChanged"), &observerContext, [this](const QVariantMap &) {
            // The counter lets tests see how often the settings change reached the kit.
            ++hotkeySettingsChanges;
            hotkeys.reloadAllHotkeys(AppSettings::load(), false);
        });
}

OnboardingTestKit::~OnboardingTestKit()
{
    shortcuts.unregister(std::nullopt);
}

OnboardingFlow::Services OnboardingTestKit::services()
{
    OnboardingFlow::Services services;
    services.microphone.status = [this]() { return microphoneStatus; };
    services.microphone.requestAccess
        = [this](MicrophoneAccess::Answer answer) { microphoneRequests.append(std::move(answer)); };
    services.isAccessibilityTrusted = [this]() { return accessibilityTrusted; };
    services.openURL = [this](const QString &url) {
        openedURLs.append(url);
        return opensLinks;
    };
    services.settingsToolAdvice = [this](const QString &) { return settingsToolAdvice; };
    services.hotkeys = &hotkeys;
    return services;
}

void OnboardingTestKit::storeDictationHotkeys(const QList<HotkeyBinding> &bindings)
{
    AppSettings settings = AppSettings::load();
    settings.dictationHotkeys = bindings;
    settings.hasCompletedOnboarding = false;
    settings.onboardingInProgress = false;
    settings.save();
}

QList<std::pair<quint32, quint32>> OnboardingTestKit::grabbedCombinations() const
{
    QList<std::pair<quint32, quint32>> combinations;
    // Only the combination half of each grab is kept, so tests compare key codes and masks without
    // caring about grab ids.
    for (const auto &[id, combination] : registrar->grabs())
        combinations.append(combination);
    return combinations;
}
