/*
 * Stores the whole AppSettings value as one compact JSON object under a single user-defaults key.
 * load decodes the current form first. If that fails, it decodes the older flat form, converts it
 * and saves the result immediately. If neither works, or the bytes are not a JSON object, it keeps
 * a copy of those bytes and returns the defaults. After a successful current decode, two one-time
 * migrations run, each guarded by its own flag in the store; save encodes, writes and logs the
 * outcome, and the remaining accessors derive a first binding or display strings from the hotkey
 * lists.
 */
#include "core/AppSettings.h"

#include "platform/JsonCoding.h"
#include "platform/Platform.h"
#include "platform/SystemLog.h"
#include "platform/UserDefaults.h"
#include "core/FileLogger.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace {

// load and save both use this one key, and its value is the entire settings object.
const QString settingsKey = QStringLiteral("app_settings");
// Where load keeps stored settings it could not read, so the next save does not
// destroy the only copy of them.
const QString unreadableCopyKey = QStringLiteral("app_settings.unreadable");
// These flags are stored beside the settings rather than inside them. Once a flag is true, its
// migration is never considered again, even after the settings are reset or reach the defaults.
const QString f17MigrationDoneKey = QStringLiteral("hotkey_f17_migration_done");
const QString cancelBackfillDoneKey = QStringLiteral("cancel_hotkey_esc_backfill_done");
// clang-format off
const QString f17MigratedLine = QStringLiteral("🟢 [AppSettings] Migrated dictation hotkey F17+Option → Option+\\ (F17 missing on most Mac keyboards)");
const QString cancelBackfilledLine = QStringLiteral("🟢 [AppSettings] Backfilled cancel hotkey → ESC (was empty; cancel never worked)");
// clang-format on

constexpr quint32 f17KeyCode = 64;
// The migrations use these key codes as replacements, and the first-binding accessors use them as
// fallbacks when a list is empty.
constexpr quint32 backslashKeyCode = 42;
constexpr quint32 escapeKeyCode = 53;
constexpr quint32 vKeyCode = 9;
constexpr quint32 forwardDeleteKeyCode = 117;

// The stored keys, in the order they are read and written.
namespace Key {
// Renaming any required key changes the stored format. Existing stored settings would then fail
// both decodes and be replaced by the defaults, with a copy kept under unreadableCopyKey.
const QString dictationHotkeys = QStringLiteral("dictationHotkeys");
const QString pasteLastHotkeys = QStringLiteral("pasteLastHotkeys");
const QString cancelRecordingHotkeys = QStringLiteral("cancelRecordingHotkeys");
const QString devMode = QStringLiteral("devMode");
const QString hasCompletedOnboarding = QStringLiteral("hasCompletedOnboarding");
const QString onboardingInProgress = QStringLiteral("onboardingInProgress");
const QString audioFormat = QStringLiteral("audioFormat");
const QString sampleRate = QStringLiteral("sampleRate");
const QString selectedMicrophoneID = QStringLiteral("selectedMicrophoneID");
const QString audioDuckingMode = QStringLiteral("audioDuckingMode");
const QString duckingVolumeLevel = QStringLiteral("duckingVolumeLevel");
const QString soundEffectsEnabled = QStringLiteral("soundEffectsEnabled");
const QString soundEffectsVolume = QStringLiteral("soundEffectsVolume");
const QString useAUHALRecorder = QStringLiteral("useAUHALRecorder");
const QString inputGain = QStringLiteral("inputGain");
const QString autoInsertText = QStringLiteral("autoInsertText");
const QString showNotifications = QStringLiteral("showNotifications");
const QString transcriptionLanguage = QStringLiteral("transcriptionLanguage");
const QString preserveClipboard = QStringLiteral("preserveClipboard");
const QString clipboardRestorationDelayMs = QStringLiteral("clipboardRestorationDelayMs");
const QString maxHistoryItems = QStringLiteral("maxHistoryItems");
const QString autoDeleteAfterDays = QStringLiteral("autoDeleteAfterDays");
const QString keepAudioFiles = QStringLiteral("keepAudioFiles");
const QString audioRetentionDays = QStringLiteral("audioRetentionDays");
const QString maxAudioStorageMB = QStringLiteral("maxAudioStorageMB");
const QString openOnLaunch = QStringLiteral("openOnLaunch");
const QString launchAtLogin = QStringLiteral("launchAtLogin");
const QString recordingIndicatorSize = QStringLiteral("recordingIndicatorSize");
const QString largeIndicatorStyle = QStringLiteral("largeIndicatorStyle");
const QString smallIndicatorStyle = QStringLiteral("smallIndicatorStyle");
} // namespace Key

// The flat settings of earlier versions: one combination per hotkey function and
// none of the later settings. Only ever read, to convert it.
struct LegacyAppSettings
{
    quint32 shortcutKeyCode = 0;
    quint32 shortcutModifiers = 0;
    quint32 pasteLastKeyCode = 0;
    quint32 pasteLastModifiers = 0;
    quint32 cancelRecordingKeyCode = 0;
    quint32 cancelRecordingModifiers = 0;
    AudioFormat audioFormat = AudioFormat::m4a;
    double sampleRate = 0.0;
    std::optional<QString> selectedMicrophoneID;
    bool autoInsertText = false;
    bool showNotifications = false;
    qint64 maxHistoryItems = 0;
    std::optional<qint64> autoDeleteAfterDays;
    bool keepAudioFiles = false;
    std::optional<qint64> audioRetentionDays;
    std::optional<qint64> maxAudioStorageMB;
    bool openOnLaunch = false;
    bool launchAtLogin = false;

    // A current-form object has no "shortcutKeyCode", so it never decodes as this form. Any
    // missing or mistyped required key aborts the whole decode with JsonDecodeError, which load
    // catches.
    static LegacyAppSettings decode(const QJsonObject &object)
    {
        using namespace Json;
        LegacyAppSettings legacy;
        legacy.shortcutKeyCode = require(object, QStringLiteral("shortcutKeyCode"), toUInt32);
        legacy.shortcutModifiers = require(object, QStringLiteral("shortcutModifiers"), toUInt32);
        legacy.pasteLastKeyCode = require(object, QStringLiteral("pasteLastKeyCode"), toUInt32);
        legacy.pasteLastModifiers = require(object, QStringLiteral("pasteLastModifiers"), toUInt32);
        legacy.cancelRecordingKeyCode = require(object, QStringLiteral("cancelRecordingKeyCode"), toUInt32);
        legacy.cancelRecordingModifiers = require(object, QStringLiteral("cancelRecordingModifiers"), toUInt32);
        legacy.audioFormat = require(object, Key::audioFormat, enumFromJson<AudioFormat>);
        legacy.sampleRate = require(object, Key::sampleRate, toDouble);
        legacy.selectedMicrophoneID = ifPresent(object, Key::selectedMicrophoneID, toString);
        legacy.autoInsertText = require(object, Key::autoInsertText, toBool);
        legacy.showNotifications = require(object, Key::showNotifications, toBool);
        legacy.maxHistoryItems = require(object, Key::maxHistoryItems, toInt64);
        legacy.autoDeleteAfterDays = ifPresent(object, Key::autoDeleteAfterDays, toInt64);
        legacy.keepAudioFiles = require(object, Key::keepAudioFiles, toBool);
        legacy.audioRetentionDays = ifPresent(object, Key::audioRetentionDays, toInt64);
        legacy.maxAudioStorageMB = ifPresent(object, Key::maxAudioStorageMB, toInt64);
        legacy.openOnLaunch = require(object, Key::openOnLaunch, toBool);
        legacy.launchAtLogin = require(object, Key::launchAtLogin, toBool);
        return legacy;
    }

    // What the older form lacks keeps its default; an absent optional stays none.
    AppSettings converted() const
    {
        AppSettings settings = AppSettings::defaults();
        // Each single combination becomes a one-element list with a fresh id, even when its key
        // code is zero. The cancel list is therefore never empty after conversion, so the later
        // ESC backfill leaves it unchanged and only sets its flag.
        settings.dictationHotkeys = { HotkeyBinding::withNewId(shortcutKeyCode, shortcutModifiers) };
        settings.pasteLastHotkeys = { HotkeyBinding::withNewId(pasteLastKeyCode, pasteLastModifiers) };
        settings.cancelRecordingHotkeys
            = { HotkeyBinding::withNewId(cancelRecordingKeyCode, cancelRecordingModifiers) };
        settings.audio.format = audioFormat;
        settings.audio.sampleRate = sampleRate;
        settings.audio.selectedMicrophoneID = selectedMicrophoneID;
        settings.transcription.autoInsertText = autoInsertText;
        settings.transcription.showNotifications = showNotifications;
        settings.history.maxItems = maxHistoryItems;
        settings.history.autoDeleteAfterDays = autoDeleteAfterDays;
        settings.history.keepAudioFiles = keepAudioFiles;
        settings.history.audioRetentionDays = audioRetentionDays;
        settings.history.maxAudioStorageMB = maxAudioStorageMB;
        settings.ui.openOnLaunch = openOnLaunch;
        settings.ui.launchAtLogin = launchAtLogin;
        // Only someone who had been through the app could have stored the older form.
        settings.hasCompletedOnboarding = true;
        return settings;
    }
};

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// The stored bytes stay out of the log (they are the user's data); only the
// decoders' own descriptions go in. Every load meets the same bytes again (the
// launch alone loads four times), so the line is written when a value is
// first kept, not each time it is met.
void keepUnreadable(UserDefaults &store, const QByteArray &bytes, const QString &reason)
{
    if (store.data(unreadableCopyKey) == bytes)
        return;
    // A copy with different bytes replaces an earlier one, so only the latest unreadable value is
    // kept. Whether storing the copy worked or failed, the log line is written.
    const bool kept = store.setData(unreadableCopyKey, bytes);
    FileLogger::shared().log(
        QStringLiteral("🔴 [AppSettings] Stored settings are unreadable (%1); using the defaults. %2")
            .arg(reason,
                kept ? QStringLiteral("A copy is kept under \"%1\".").arg(unreadableCopyKey)
                     : QStringLiteral("Keeping a copy under \"%1\" failed.").arg(unreadableCopyKey)));
}

} // namespace

AppSettings AppSettings::decode(const QJsonObject &object)
{
    using namespace Json;
    // The struct's member defaults are the fallbacks for the optional keys read with value_or
    // below.
    AppSettings settings;
    // Every key read with require must be present with the right type. A single missing or
    // mistyped key fails the whole current decode, and load then tries the older form.
    settings.dictationHotkeys = require(object, Key::dictationHotkeys, HotkeyBinding::listFromJson);
    settings.pasteLastHotkeys = require(object, Key::pasteLastHotkeys, HotkeyBinding::listFromJson);
    settings.cancelRecordingHotkeys = require(object, Key::cancelRecordingHotkeys, HotkeyBinding::listFromJson);
    settings.devMode = require(object, Key::devMode, toBool);
    settings.hasCompletedOnboarding = require(object, Key::hasCompletedOnboarding, toBool);
    settings.onboardingInProgress = require(object, Key::onboardingInProgress, toBool);

    AudioSettings &audio = settings.audio;
    audio.format = require(object, Key::audioFormat, enumFromJson<AudioFormat>);
    audio.sampleRate = require(object, Key::sampleRate, toDouble);
    audio.selectedMicrophoneID = ifPresent(object, Key::selectedMicrophoneID, toString);
    audio.duckingMode = require(object, Key::audioDuckingMode, enumFromJson<AudioDuckingMode>);
    audio.duckingVolumeLevel = require(object, Key::duckingVolumeLevel, toFloat);
    audio.soundEffectsEnabled = require(object, Key::soundEffectsEnabled, toBool);
    audio.soundEffectsVolume = require(object, Key::soundEffectsVolume, toFloat);
    // A stored object may lack these four; absent or null reads as the default.
    audio.useAUHALRecorder = ifPresent(object, Key::useAUHALRecorder, toBool).value_or(audio.useAUHALRecorder);
    audio.inputGain = ifPresent(object, Key::inputGain, toFloat).value_or(audio.inputGain);

    TranscriptionSettings &transcription = settings.transcription;
    transcription.autoInsertText = require(object, Key::autoInsertText, toBool);
    transcription.showNotifications = require(object, Key::showNotifications, toBool);
    // This key is required but may hold an empty string. APIConfiguration::loadWithoutKey treats
    // an empty language as no language, so the language is detected automatically.
    transcription.language = require(object, Key::transcriptionLanguage, toString);
    transcription.preserveClipboard
        = ifPresent(object, Key::preserveClipboard, toBool).value_or(transcription.preserveClipboard);
    transcription.clipboardRestorationDelayMs = ifPresent(object, Key::clipboardRestorationDelayMs, toInt64)
                                                    .value_or(transcription.clipboardRestorationDelayMs);

    HistorySettings &history = settings.history;
    history.maxItems = require(object, Key::maxHistoryItems, toInt64);
    // Absent is none, not the default: encode leaves these out exactly when none.
    history.autoDeleteAfterDays = ifPresent(object, Key::autoDeleteAfterDays, toInt64);
    history.keepAudioFiles = require(object, Key::keepAudioFiles, toBool);
    history.audioRetentionDays = ifPresent(object, Key::audioRetentionDays, toInt64);
    history.maxAudioStorageMB = ifPresent(object, Key::maxAudioStorageMB, toInt64);

    UISettings &ui = settings.ui;
    ui.openOnLaunch = require(object, Key::openOnLaunch, toBool);
    ui.launchAtLogin = require(object, Key::launchAtLogin, toBool);
    ui.indicatorSize = require(object, Key::recordingIndicatorSize, enumFromJson<RecordingIndicatorSize>);
    ui.largeIndicatorStyle = require(object, Key::largeIndicatorStyle, enumFromJson<LargeIndicatorStyle>);
    ui.smallIndicatorStyle = require(object, Key::smallIndicatorStyle, enumFromJson<SmallIndicatorStyle>);
    return settings;
}

QJsonObject AppSettings::encode() const
{
    QJsonObject object;
    // The generic lambda takes any std::optional. A none value leaves its key out, and ifPresent
    // in decode turns the absent key back into none.
    const auto insertIfSome = [&object](const QString &key, const auto &value) {
        if (value)
            object.insert(key, QJsonValue(*value));
    };

    object.insert(Key::dictationHotkeys, HotkeyBinding::listToJson(dictationHotkeys));
    object.insert(Key::pasteLastHotkeys, HotkeyBinding::listToJson(pasteLastHotkeys));
    object.insert(Key::cancelRecordingHotkeys, HotkeyBinding::listToJson(cancelRecordingHotkeys));
    object.insert(Key::devMode, devMode);
    object.insert(Key::hasCompletedOnboarding, hasCompletedOnboarding);
    object.insert(Key::onboardingInProgress, onboardingInProgress);

    object.insert(Key::audioFormat, enumToJson(audio.format));
    // The key is passed along so that a non-finite number can be reported. That makes encode throw
    // JsonEncodeError, and save catches it before anything is written.
    object.insert(Key::sampleRate, Json::fromDouble(audio.sampleRate, Key::sampleRate));
    insertIfSome(Key::selectedMicrophoneID, audio.selectedMicrophoneID);
    object.insert(Key::audioDuckingMode, enumToJson(audio.duckingMode));
    object.insert(Key::duckingVolumeLevel, Json::fromFloat(audio.duckingVolumeLevel, Key::duckingVolumeLevel));
    object.insert(Key::soundEffectsEnabled, audio.soundEffectsEnabled);
    object.insert(Key::soundEffectsVolume, Json::fromFloat(audio.soundEffectsVolume, Key::soundEffectsVolume));
    object.insert(Key::useAUHALRecorder, audio.useAUHALRecorder);
    object.insert(Key::inputGain, Json::fromFloat(audio.inputGain, Key::inputGain));

    object.insert(Key::autoInsertText, transcription.autoInsertText);
    object.insert(Key::showNotifications, transcription.showNotifications);
    object.insert(Key::transcriptionLanguage, transcription.language);
    object.insert(Key::preserveClipboard, transcription.preserveClipboard);
    object.insert(Key::clipboardRestorationDelayMs, QJsonValue(transcription.clipboardRestorationDelayMs));

    object.insert(Key::maxHistoryItems, QJsonValue(history.maxItems));
    insertIfSome(Key::autoDeleteAfterDays, history.autoDeleteAfterDays);
    object.insert(Key::keepAudioFiles, history.keepAudioFiles);
    insertIfSome(Key::audioRetentionDays, history.audioRetentionDays);
    insertIfSome(Key::maxAudioStorageMB, history.maxAudioStorageMB);

    object.insert(Key::openOnLaunch, ui.openOnLaunch);
    object.insert(Key::launchAtLogin, ui.launchAtLogin);
    object.insert(Key::recordingIndicatorSize, enumToJson(ui.indicatorSize));
    object.insert(Key::largeIndicatorStyle, enumToJson(ui.largeIndicatorStyle));
    object.insert(Key::smallIndicatorStyle, enumToJson(ui.smallIndicatorStyle));
    return object;
}

AppSettings AppSettings::load()
{
    UserDefaults &store = Platform::userDefaults();
    // When nothing is stored, the defaults are returned without running the migrations or setting
    // their flags. The migrations are therefore first considered on a load that finds saved
    // current-form settings.
    const std::optional<QByteArray> stored = store.data(settingsKey);
    if (!stored)
        return defaults();

    QJsonParseError parseError {};
    const QJsonDocument document = QJsonDocument::fromJson(*stored, &parseError);
    // A valid JSON array or scalar counts as unreadable, just like malformed text.
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        keepUnreadable(store, *stored,
            parseError.error != QJsonParseError::NoError ? QStringLiteral("not JSON: %1").arg(parseError.errorString())
                                                         : QStringLiteral("not a JSON object"));
        return defaults();
    }
    const QJsonObject object = document.object();

    AppSettings settings;
    try {
        settings = decode(object);
    } catch (const JsonDecodeError &currentError) {
        try {
            const AppSettings converted = LegacyAppSettings::decode(object).converted();
            // Saving replaces the older bytes, so the next load decodes the current form instead
            // of converting again. If the save fails it is only logged, and the conversion then
            // repeats on every load.
            converted.save();
            // The migrations wait for the next load, which finds the current form.
            return converted;
        } catch (const JsonDecodeError &legacyError) {
            // Both decoders' messages go into the reason. The stored bytes stay under settingsKey,
            // and the next save will overwrite them, which is why keepUnreadable copies them
            // first.
            keepUnreadable(store, *stored,
                QStringLiteral("as current settings: %1; as older settings: %2")
                    .arg(QString::fromStdString(currentError.what()), QString::fromStdString(legacyError.what())));
            return defaults();
        }
    }

    // Each migration is considered once per installation, so a user who later
    // chooses F17+Option, or empties the cancel list, keeps that choice.
    if (!store.boolValue(f17MigrationDoneKey)) {
        // For example, exactly one binding of F17 with Option alone is migrated. F17 with Option
        // and Shift, or F17 alongside a second binding, is not.
        const bool loneF17 = settings.dictationHotkeys.size() == 1
            && settings.dictationHotkeys.first().keyCode == f17KeyCode
            && settings.dictationHotkeys.first().modifiers == HotkeyBinding::optionMask;
        if (loneF17) {
            settings.dictationHotkeys = { HotkeyBinding::withNewId(backslashKeyCode, HotkeyBinding::optionMask) };
            // The settings are saved only when they changed. The flag below is set either way, so
            // this check runs only on the first load that decodes the current form.
            settings.save();
            SystemLog::write(f17MigratedLine);
        }
        store.setBool(f17MigrationDoneKey, true);
    }

    if (!store.boolValue(cancelBackfillDoneKey)) {
        // Only an empty list is filled, with ESC and no modifiers. A list that already has any
        // binding is left alone.
        if (settings.cancelRecordingHotkeys.isEmpty()) {
            settings.cancelRecordingHotkeys = { HotkeyBinding::withNewId(escapeKeyCode, 0) };
            settings.save();
            SystemLog::write(cancelBackfilledLine);
        }
        store.setBool(cancelBackfillDoneKey, true);
    }
    return settings;
}

void AppSettings::save() const
{
    QJsonObject object;
    try {
        object = encode();
    } catch (const JsonEncodeError &) {
        // A non-finite number: the stored settings stay as they were.
        return;
    }
    // The compact form is used; load parses any valid JSON layout, so formatting does not matter.
    const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Compact);
    // On failure, the bytes already under settingsKey are left in place and only the log records
    // it.
    if (!Platform::userDefaults().setData(settingsKey, bytes)) {
        FileLogger::shared().log(QStringLiteral(
            "🔴 [AppSettings] Saving failed: the settings could not be stored; the previous settings remain"));
        return;
    }
    // Only the onboarding flags are logged, not the whole settings object.
    FileLogger::shared().log(
        QStringLiteral("🟣 [AppSettings] Saved: hasCompletedOnboarding=%1, onboardingInProgress=%2")
            .arg(boolText(hasCompletedOnboarding), boolText(onboardingInProgress)));
}

quint32 AppSettings::shortcutKeyCode() const
{
    // Only the first binding counts. An empty list falls back to forward-delete with Option, the
    // same combination as the Option-only modifier fallback below.
    return dictationHotkeys.isEmpty() ? forwardDeleteKeyCode : dictationHotkeys.first().keyCode;
}

quint32 AppSettings::shortcutModifiers() const
{
    return dictationHotkeys.isEmpty() ? HotkeyBinding::optionMask : dictationHotkeys.first().modifiers;
}

quint32 AppSettings::pasteLastKeyCode() const
{
    // An empty list falls back to V with Control and Command; with several bindings only the first
    // is used.
    return pasteLastHotkeys.isEmpty() ? vKeyCode : pasteLastHotkeys.first().keyCode;
}

quint32 AppSettings::pasteLastModifiers() const
{
    return pasteLastHotkeys.isEmpty() ? HotkeyBinding::controlMask | HotkeyBinding::commandMask
                                      : pasteLastHotkeys.first().modifiers;
}

// This is built from the first-binding accessors, so an empty list still shows the fallback
// combination.
QString AppSettings::shortcutDisplayString() const
{
    return hotkeyDisplayString(shortcutKeyCode(), shortcutModifiers());
}

QString AppSettings::pasteLastShortcutDisplayString() const
{
    return hotkeyDisplayString(pasteLastKeyCode(), pasteLastModifiers());
}

// Unlike shortcutDisplayString, this reflects the whole list and has no fallback.
QString AppSettings::dictationHotkeysDisplayString() const
{
    return hotkeyListDisplayString(dictationHotkeys);
}

// Returns one string per binding, in list order.
QStringList AppSettings::dictationHotkeyDisplayStrings() const
{
    return hotkeyDisplayStrings(dictationHotkeys);
}

QStringList AppSettings::pasteLastHotkeyDisplayStrings() const
{
    return hotkeyDisplayStrings(pasteLastHotkeys);
}
