#pragma once

#include "core/HotkeyBinding.h"
#include "core/SettingsEnums.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The user's whole configuration as one value. There is no shared settings
// object: whoever needs a setting loads a fresh copy, and whoever changes one
// saves its whole copy back; the last save wins.
//
// Stored as one flat JSON object (user defaults key "app_settings") whose keys
// are the names of the flattened accessors below; the nested records exist only
// in memory.

struct AudioSettings
{
    AudioFormat format = AudioFormat::m4a;       // carried only: each recorder has its own format
    double sampleRate = 44100.0;                 // carried only
    std::optional<QString> selectedMicrophoneID; // none: the system default input
    AudioDuckingMode duckingMode = AudioDuckingMode::lower;
    float duckingVolumeLevel = 0.5f;
    bool soundEffectsEnabled = true;
    float soundEffectsVolume = 0.6f;
    float inputGain = 1.0f;
    bool useAUHALRecorder = true;
};

struct TranscriptionSettings
{
    bool autoInsertText = true;
    bool showNotifications = true;
    QString language; // empty: the service detects the language
    bool preserveClipboard = true;
    qint64 clipboardRestorationDelayMs = 1000;
};

struct HistorySettings
{
    qint64 maxItems = 100;
    std::optional<qint64> autoDeleteAfterDays = 30; // none: no age-based deletion
    bool keepAudioFiles = true;
    std::optional<qint64> audioRetentionDays = 30; // carried only
    std::optional<qint64> maxAudioStorageMB = 500; // carried only
};

struct UISettings
{
    bool openOnLaunch = true;
    bool launchAtLogin = false;
    RecordingIndicatorSize indicatorSize = RecordingIndicatorSize::large;
    LargeIndicatorStyle largeIndicatorStyle = LargeIndicatorStyle::original;
    SmallIndicatorStyle smallIndicatorStyle = SmallIndicatorStyle::a;
};

struct AppSettings
{
    AudioSettings audio;
    TranscriptionSettings transcription;
    HistorySettings history;
    UISettings ui;
    // Each default binding gets a new identifier whenever a record is built.
    QList<HotkeyBinding> dictationHotkeys { HotkeyBinding::withNewId(42, HotkeyBinding::optionMask) };
    QList<HotkeyBinding> pasteLastHotkeys;
    QList<HotkeyBinding> cancelRecordingHotkeys { HotkeyBinding::withNewId(53, 0) };
    bool devMode = false;
    bool hasCompletedOnboarding = false;
    bool onboardingInProgress = false;

    static AppSettings defaults() { return AppSettings(); }

    // The stored object to a record. Throws JsonDecodeError on a missing or null
    // required key, a value of the wrong JSON type, an unknown enumeration value
    // or a malformed binding; keys it does not know are ignored. Values are taken
    // as they stand: no range checks, no repair of empty lists.
    static AppSettings decode(const QJsonObject &object);
    // The record to its stored object; none-valued optionals are left out.
    // Throws JsonEncodeError for a non-finite number.
    QJsonObject encode() const;

    // The stored settings, the older flat form converted and saved, the one-time
    // migrations applied; the defaults when nothing usable is stored. Never fails.
    static AppSettings load();
    // Stores the whole value and logs the save. Never fails; failures are logged.
    void save() const;

    // Flattened accessors, named after the stored keys.
    AudioFormat audioFormat() const { return audio.format; }
    void setAudioFormat(AudioFormat value) { audio.format = value; }
    double sampleRate() const { return audio.sampleRate; }
    void setSampleRate(double value) { audio.sampleRate = value; }
    std::optional<QString> selectedMicrophoneID() const { return audio.selectedMicrophoneID; }
    void setSelectedMicrophoneID(std::optional<QString> value) { audio.selectedMicrophoneID = std::move(value); }
    AudioDuckingMode audioDuckingMode() const { return audio.duckingMode; }
    void setAudioDuckingMode(AudioDuckingMode value) { audio.duckingMode = value; }
    float duckingVolumeLevel() const { return audio.duckingVolumeLevel; }
    void setDuckingVolumeLevel(float value) { audio.duckingVolumeLevel = value; }
    bool soundEffectsEnabled() const { return audio.soundEffectsEnabled; }
    void setSoundEffectsEnabled(bool value) { audio.soundEffectsEnabled = value; }
    float soundEffectsVolume() const { return audio.soundEffectsVolume; }
    void setSoundEffectsVolume(float value) { audio.soundEffectsVolume = value; }
    bool useAUHALRecorder() const { return audio.useAUHALRecorder; }
    void setUseAUHALRecorder(bool value) { audio.useAUHALRecorder = value; }
    float inputGain() const { return audio.inputGain; }
    void setInputGain(float value) { audio.inputGain = value; }

    bool autoInsertText() const { return transcription.autoInsertText; }
    void setAutoInsertText(bool value) { transcription.autoInsertText = value; }
    bool showNotifications() const { return transcription.showNotifications; }
    void setShowNotifications(bool value) { transcription.showNotifications = value; }
    QString transcriptionLanguage() const { return transcription.language; }
    void setTranscriptionLanguage(const QString &value) { transcription.language = value; }
    bool preserveClipboard() const { return transcription.preserveClipboard; }
    void setPreserveClipboard(bool value) { transcription.preserveClipboard = value; }
    qint64 clipboardRestorationDelayMs() const { return transcription.clipboardRestorationDelayMs; }
    void setClipboardRestorationDelayMs(qint64 value) { transcription.clipboardRestorationDelayMs = value; }

    qint64 maxHistoryItems() const { return history.maxItems; }
    void setMaxHistoryItems(qint64 value) { history.maxItems = value; }
    std::optional<qint64> autoDeleteAfterDays() const { return history.autoDeleteAfterDays; }
    void setAutoDeleteAfterDays(std::optional<qint64> value) { history.autoDeleteAfterDays = value; }
    bool keepAudioFiles() const { return history.keepAudioFiles; }
    void setKeepAudioFiles(bool value) { history.keepAudioFiles = value; }
    std::optional<qint64> audioRetentionDays() const { return history.audioRetentionDays; }
    void setAudioRetentionDays(std::optional<qint64> value) { history.audioRetentionDays = value; }
    std::optional<qint64> maxAudioStorageMB() const { return history.maxAudioStorageMB; }
    void setMaxAudioStorageMB(std::optional<qint64> value) { history.maxAudioStorageMB = value; }

    bool openOnLaunch() const { return ui.openOnLaunch; }
    void setOpenOnLaunch(bool value) { ui.openOnLaunch = value; }
    bool launchAtLogin() const { return ui.launchAtLogin; }
    void setLaunchAtLogin(bool value) { ui.launchAtLogin = value; }
    RecordingIndicatorSize recordingIndicatorSize() const { return ui.indicatorSize; }
    void setRecordingIndicatorSize(RecordingIndicatorSize value) { ui.indicatorSize = value; }
    LargeIndicatorStyle largeIndicatorStyle() const { return ui.largeIndicatorStyle; }
    void setLargeIndicatorStyle(LargeIndicatorStyle value) { ui.largeIndicatorStyle = value; }
    SmallIndicatorStyle smallIndicatorStyle() const { return ui.smallIndicatorStyle; }
    void setSmallIndicatorStyle(SmallIndicatorStyle value) { ui.smallIndicatorStyle = value; }

    // The first binding of a list, for the places that show one combination.
    // An empty list reads as a fixed combination (Option+Del for dictation,
    // Control+Command+V for paste last), not as the default binding.
    quint32 shortcutKeyCode() const;
    quint32 shortcutModifiers() const;
    quint32 pasteLastKeyCode() const;
    quint32 pasteLastModifiers() const;

    // Texts of the bindings, as the menu, the pages and the notices show them.
    QString shortcutDisplayString() const;
    QString pasteLastShortcutDisplayString() const;
    QString dictationHotkeysDisplayString() const;
    QStringList dictationHotkeyDisplayStrings() const;
    QStringList pasteLastHotkeyDisplayStrings() const;
};
