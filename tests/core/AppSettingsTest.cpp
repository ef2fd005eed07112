/*
 * Tests AppSettings in two layers. The first suite calls encode and decode directly on JSON
 * objects. It covers the defaults, a full current-form object with every key off its default,
 * optional keys that may be absent or null, and required keys and wrongly typed values, which must
 * throw JsonDecodeError naming the failing path. It also covers numbers JSON cannot hold, which
 * must throw JsonEncodeError, and the hotkey display helpers. The second suite goes through load
 * and save against TestPlatform's in-memory user defaults, checking the conversion of the older
 * flat form, the copy kept aside for unreadable data, the two one-time hotkey migrations with
 * their flags, and what reaches the system log and the log file.
 */
#include "core/AppSettings.h"

#include "platform/JsonCoding.h"
#include "platform/Platform.h"
#include "platform/linux/JsonFileUserDefaults.h"
#include "core/FileLogger.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// The modifier bit the cases below call option. The display-string cases show it rendered as Alt,
// as in 42 with option reading "Alt+\".
constexpr quint32 option = 2048;

// A stored object in the current form with every one of the 30 keys away from
// its default, written as a user's file would hold it.
const char *const kFullCurrent = R"({
    "dictationHotkeys": [
        {"id": "6F1C2B8E-3D4A-4B5C-9E8F-0A1B2C3D4E5F", "keyCode": 2, "modifiers": 6144},
        {"id": "11111111-2222-4333-8444-555555555555", "keyCode": 49, "modifiers": 256}
    ],
    "pasteLastHotkeys": [{"id": "AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE", "keyCode": 9, "modifiers": 768}],
    "cancelRecordingHotkeys": [],
    "devMode": true,
    "hasCompletedOnboarding": true,
    "onboardingInProgress": true,
    "audioFormat": "aiff",
    "sampleRate": 48000,
    "selectedMicrophoneID": "alsa_input.usb-Blue_Yeti-00.analog-stereo",
    "audioDuckingMode": "mute",
    "duckingVolumeLevel": 0.25,
    "soundEffectsEnabled": false,
    "soundEffectsVolume": 0.35,
    "useAUHALRecorder": false,
    "inputGain": 1.75,
    "autoInsertText": false,
    "showNotifications": false,
    "transcriptionLanguage": "de",
    "preserveClipboard": false,
    "clipboardRestorationDelayMs": 250,
    "maxHistoryItems": 2500,
    "autoDeleteAfterDays": 7,
    "keepAudioFiles": false,
    "audioRetentionDays": 3,
    "maxAudioStorageMB": 12000,
    "openOnLaunch": false,
    "launchAtLogin": true,
    "recordingIndicatorSize": "small",
    "largeIndicatorStyle": "spectrum",
    "smallIndicatorStyle": "e"
})";

// The older flat form of earlier versions.
const char *const kLegacy = R"({
    "shortcutKeyCode": 64, "shortcutModifiers": 2048,
    "pasteLastKeyCode": 9, "pasteLastModifiers": 4352,
    "cancelRecordingKeyCode": 12, "cancelRecordingModifiers": 256,
    "audioFormat": "wav", "sampleRate": 16000,
    "selectedMicrophoneID": "usb-mic",
    "autoInsertText": false, "showNotifications": true,
    "maxHistoryItems": 40,
    "keepAudioFiles": false,
    "audioRetentionDays": 14, "maxAudioStorageMB": null,
    "openOnLaunch": false, "launchAtLogin": true,
    "someRetiredSetting": "ignored"
})";

// The 22 keys decode must find with a non-null value. The other eight keys of kFullCurrent are
// optional and fall back when absent or null, as OptionalKeysAbsentOrNullReadAsTheirFallbacks
// checks.
const char *const kRequiredKeys[] = {
    "dictationHotkeys",
    "pasteLastHotkeys",
    "cancelRecordingHotkeys",
    "devMode",
    "hasCompletedOnboarding",
    "onboardingInProgress",
    "audioFormat",
    "sampleRate",
    "audioDuckingMode",
    "duckingVolumeLevel",
    "soundEffectsEnabled",
    "soundEffectsVolume",
    "autoInsertText",
    "showNotifications",
    "transcriptionLanguage",
    "maxHistoryItems",
    "keepAudioFiles",
    "openOnLaunch",
    "launchAtLogin",
    "recordingIndicatorSize",
    "largeIndicatorStyle",
    "smallIndicatorStyle",
};

// Parses JSON text into an object. A parse error is reported as a test failure, and a document
// that is not an object yields an empty object.
QJsonObject object(const char *json)
{
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    return document.object();
}

// Parses one JSON value by wrapping it in an array, so a bare scalar such as 1e300 or "loud" is
// read the same way as an object or a list.
QJsonValue parsedValue(const char *json)
{
    return QJsonDocument::fromJson(QByteArray("[") + json + "]").array().at(0);
}

// Compact JSON text. It is used both to store objects and to check how numbers are printed, for
// example that 0.6 appears as 0.6.
QByteArray text(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The object with the binding identifiers blanked, to compare records that
// differ only in those.
QJsonObject withoutBindingIds(QJsonObject object)
{
    // Each binding loses its id, and the edited array is inserted back, because value() hands out
    // copies rather than references into the object.
    for (const char *list : { "dictationHotkeys", "pasteLastHotkeys", "cancelRecordingHotkeys" }) {
        QJsonArray bindings = object.value(QLatin1String(list)).toArray();
        for (qsizetype index = 0; index < bindings.size(); ++index) {
            QJsonObject binding = bindings[index].toObject();
            binding.remove(QStringLiteral("id"));
            bindings[index] = binding;
        }
        object.insert(QLatin1String(list), bindings);
    }
    return object;
}

// Reduces bindings to key code and modifier pairs, so lists can be compared without their random
// ids.
QList<std::pair<quint32, quint32>> combinations(const QList<HotkeyBinding> &bindings)
{
    QList<std::pair<quint32, quint32>> result;
    for (const HotkeyBinding &binding : bindings)
        result.append({ binding.keyCode, binding.modifiers });
    return result;
}

// True only for a string in the 8-4-4-4-12 hexadecimal form with upper-case letters, which is the
// form encode must write ids in.
bool isUpperCaseUuid(const QJsonValue &value)
{
    static const QRegularExpression form(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    return value.isString() && form.match(value.toString()).hasMatch();
}

} // namespace

// ---- the record and its stored object ----

TEST(AppSettingsCodingTest, DefaultsEncodeTo29KeysWithTheirDefaultValues)
{
    const QJsonObject encoded = AppSettings::defaults().encode();

    const QJsonObject expected = object(R"({
        "pasteLastHotkeys": [],
        "cancelRecordingHotkeys": [{"keyCode": 53, "modifiers": 0}],
        "dictationHotkeys": [{"keyCode": 42, "modifiers": 2048}],
        "devMode": false, "hasCompletedOnboarding": false, "onboardingInProgress": false,
        "audioFormat": "m4a", "sampleRate": 44100, "audioDuckingMode": "lower",
        "duckingVolumeLevel": 0.5, "soundEffectsEnabled": true, "soundEffectsVolume": 0.6,
        "useAUHALRecorder": true, "inputGain": 1.0,
        "autoInsertText": true, "showNotifications": true, "transcriptionLanguage": "",
        "preserveClipboard": true, "clipboardRestorationDelayMs": 1000,
        "maxHistoryItems": 100, "autoDeleteAfterDays": 30, "keepAudioFiles": true,
        "audioRetentionDays": 30, "maxAudioStorageMB": 500,
        "openOnLaunch": true, "launchAtLogin": false,
        "recordingIndicatorSize": "large", "largeIndicatorStyle": "original", "smallIndicatorStyle": "a"
    })");
    // 29 keys: the 30 of the full form less selectedMicrophoneID, which is none by default and is
    // left out.
    EXPECT_EQ(encoded.size(), 29);
    EXPECT_FALSE(encoded.contains(QStringLiteral("selectedMicrophoneID")));
    // Ids are random for each default record, so they are blanked here, and below only their form
    // is checked.
    EXPECT_EQ(withoutBindingIds(encoded), expected) << text(encoded).constData();
    // No key is written as null: an optional that is none is left out instead.
    for (auto it = encoded.begin(); it != encoded.end(); ++it)
        EXPECT_FALSE(it.value().isNull()) << it.key().toStdString();

    EXPECT_TRUE(isUpperCaseUuid(encoded[QStringLiteral("dictationHotkeys")][0][QStringLiteral("id")]));
    EXPECT_TRUE(isUpperCaseUuid(encoded[QStringLiteral("cancelRecordingHotkeys")][0][QStringLiteral("id")]));
    // Float settings are written as the value the user chose, not its widened double.
    EXPECT_TRUE(text(encoded).contains("\"soundEffectsVolume\":0.6,")) << text(encoded).constData();
}

TEST(AppSettingsCodingTest, TwoDefaultRecordsDifferOnlyInTheirBindingIds)
{
    const AppSettings first = AppSettings::defaults();
    const AppSettings second = AppSettings::defaults();
    // Each call to defaults makes new binding ids, so two default records are not equal as wholes.
    EXPECT_NE(first.dictationHotkeys.first().id, second.dictationHotkeys.first().id);
    EXPECT_NE(first.cancelRecordingHotkeys.first().id, second.cancelRecordingHotkeys.first().id);
    EXPECT_EQ(withoutBindingIds(first.encode()), withoutBindingIds(second.encode()));
}

TEST(AppSettingsCodingTest, EveryStoredKeyReachesItsField)
{
    // Every value in kFullCurrent is off its default, so a key decoded into a neighbouring field
    // shows up as a mismatch below.
    const AppSettings settings = AppSettings::decode(object(kFullCurrent));

    ASSERT_EQ(settings.dictationHotkeys.size(), 2);
    EXPECT_EQ(settings.dictationHotkeys[0].id, QUuid(QStringLiteral("6F1C2B8E-3D4A-4B5C-9E8F-0A1B2C3D4E5F")));
    EXPECT_EQ(
        combinations(settings.dictationHotkeys), (QList<std::pair<quint32, quint32>> { { 2, 6144 }, { 49, 256 } }));
    EXPECT_EQ(combinations(settings.pasteLastHotkeys), (QList<std::pair<quint32, quint32>> { { 9, 768 } }));
    EXPECT_TRUE(settings.cancelRecordingHotkeys.isEmpty()) << "an empty list is not filled by decoding";
    EXPECT_TRUE(settings.devMode);
    EXPECT_TRUE(settings.hasCompletedOnboarding);
    EXPECT_TRUE(settings.onboardingInProgress);

    // Enums come from their lower-case stored names, here "aiff" and "mute".
    EXPECT_EQ(settings.audio.format, AudioFormat::aiff);
    EXPECT_EQ(settings.audio.sampleRate, 48000.0);
    EXPECT_EQ(settings.audio.selectedMicrophoneID, QStringLiteral("alsa_input.usb-Blue_Yeti-00.analog-stereo"));
    EXPECT_EQ(settings.audio.duckingMode, AudioDuckingMode::mute);
    // Compared with float literals: the stored double is narrowed to the float field.
    EXPECT_EQ(settings.audio.duckingVolumeLevel, 0.25f);
    EXPECT_FALSE(settings.audio.soundEffectsEnabled);
    EXPECT_EQ(settings.audio.soundEffectsVolume, 0.35f);
    EXPECT_FALSE(settings.audio.useAUHALRecorder);
    EXPECT_EQ(settings.audio.inputGain, 1.75f);

    EXPECT_FALSE(settings.transcription.autoInsertText);
    EXPECT_FALSE(settings.transcription.showNotifications);
    EXPECT_EQ(settings.transcription.language, QStringLiteral("de"));
    EXPECT_FALSE(settings.transcription.preserveClipboard);
    EXPECT_EQ(settings.transcription.clipboardRestorationDelayMs, 250);

    EXPECT_EQ(settings.history.maxItems, 2500);
    EXPECT_EQ(settings.history.autoDeleteAfterDays, 7);
    EXPECT_FALSE(settings.history.keepAudioFiles);
    EXPECT_EQ(settings.history.audioRetentionDays, 3);
    EXPECT_EQ(settings.history.maxAudioStorageMB, 12000);

    EXPECT_FALSE(settings.ui.openOnLaunch);
    EXPECT_TRUE(settings.ui.launchAtLogin);
    EXPECT_EQ(settings.ui.indicatorSize, RecordingIndicatorSize::small);
    EXPECT_EQ(settings.ui.largeIndicatorStyle, LargeIndicatorStyle::spectrum);
    EXPECT_EQ(settings.ui.smallIndicatorStyle, SmallIndicatorStyle::e);

    // Written back, the object is the one that was read, 0.35 and all.
    EXPECT_EQ(settings.encode(), object(kFullCurrent));
    // The trailing comma makes sure the printed number ends at 0.35 and does not carry on into the
    // longer digits of the float widened to a double.
    EXPECT_TRUE(text(settings.encode()).contains("\"soundEffectsVolume\":0.35,"));
}

TEST(AppSettingsCodingTest, AccessorsWriteTheFieldStoredUnderTheirOwnKey)
{
    // Every setter gets a value different from its default, so a setter writing to the wrong key
    // is caught under its own key below.
    AppSettings settings = AppSettings::defaults();
    settings.setAudioFormat(AudioFormat::wav);
    settings.setSampleRate(22050);
    settings.setSelectedMicrophoneID(QStringLiteral("mic"));
    settings.setAudioDuckingMode(AudioDuckingMode::off);
    settings.setDuckingVolumeLevel(0.125f);
    settings.setSoundEffectsEnabled(false);
    settings.setSoundEffectsVolume(0.875f);
    settings.setUseAUHALRecorder(false);
    settings.setInputGain(2.5f);
    settings.setAutoInsertText(false);
    settings.setShowNotifications(false);
    settings.setTranscriptionLanguage(QStringLiteral("fr"));
    settings.setPreserveClipboard(false);
    settings.setClipboardRestorationDelayMs(1500);
    settings.setMaxHistoryItems(7);
    settings.setAutoDeleteAfterDays(8);
    settings.setKeepAudioFiles(false);
    settings.setAudioRetentionDays(9);
    settings.setMaxAudioStorageMB(10);
    settings.setOpenOnLaunch(false);
    settings.setLaunchAtLogin(true);
    settings.setRecordingIndicatorSize(RecordingIndicatorSize::none);
    settings.setLargeIndicatorStyle(LargeIndicatorStyle::minimal);
    settings.setSmallIndicatorStyle(SmallIndicatorStyle::f);

    const QJsonObject expected = object(R"({
        "audioFormat": "wav", "sampleRate": 22050, "selectedMicrophoneID": "mic", "audioDuckingMode": "off",
        "duckingVolumeLevel": 0.125, "soundEffectsEnabled": false, "soundEffectsVolume": 0.875,
        "useAUHALRecorder": false, "inputGain": 2.5,
        "autoInsertText": false, "showNotifications": false, "transcriptionLanguage": "fr",
        "preserveClipboard": false, "clipboardRestorationDelayMs": 1500,
        "maxHistoryItems": 7, "autoDeleteAfterDays": 8, "keepAudioFiles": false,
        "audioRetentionDays": 9, "maxAudioStorageMB": 10,
        "openOnLaunch": false, "launchAtLogin": true,
        "recordingIndicatorSize": "none", "largeIndicatorStyle": "minimal", "smallIndicatorStyle": "f"
    })");
    const QJsonObject encoded = settings.encode();
    // Only the keys set above are compared; the hotkey lists and onboarding flags keep their
    // defaults.
    for (auto it = expected.begin(); it != expected.end(); ++it)
        EXPECT_EQ(encoded.value(it.key()), it.value()) << it.key().toStdString();

    // And each getter reads what its setter wrote.
    const AppSettings read = AppSettings::decode(encoded);
    // Decoding the encoded object and reading through each getter closes the loop from setter to
    // stored key to getter.
    EXPECT_EQ(read.audioFormat(), AudioFormat::wav);
    EXPECT_EQ(read.sampleRate(), 22050.0);
    EXPECT_EQ(read.selectedMicrophoneID(), QStringLiteral("mic"));
    EXPECT_EQ(read.audioDuckingMode(), AudioDuckingMode::off);
    EXPECT_EQ(read.duckingVolumeLevel(), 0.125f);
    EXPECT_FALSE(read.soundEffectsEnabled());
    EXPECT_EQ(read.soundEffectsVolume(), 0.875f);
    EXPECT_FALSE(read.useAUHALRecorder());
    EXPECT_EQ(read.inputGain(), 2.5f);
    EXPECT_FALSE(read.autoInsertText());
    EXPECT_FALSE(read.showNotifications());
    EXPECT_EQ(read.transcriptionLanguage(), QStringLiteral("fr"));
    EXPECT_FALSE(read.preserveClipboard());
    EXPECT_EQ(read.clipboardRestorationDelayMs(), 1500);
    EXPECT_EQ(read.maxHistoryItems(), 7);
    EXPECT_EQ(read.autoDeleteAfterDays(), 8);
    EXPECT_FALSE(read.keepAudioFiles());
    EXPECT_EQ(read.audioRetentionDays(), 9);
    EXPECT_EQ(read.maxAudioStorageMB(), 10);
    EXPECT_FALSE(read.openOnLaunch());
    EXPECT_TRUE(read.launchAtLogin());
    EXPECT_EQ(read.recordingIndicatorSize(), RecordingIndicatorSize::none);
    EXPECT_EQ(read.largeIndicatorStyle(), LargeIndicatorStyle::minimal);
    EXPECT_EQ(read.smallIndicatorStyle(), SmallIndicatorStyle::f);
}

TEST(AppSettingsCodingTest, NoneValuedOptionalsAreLeftOutAndReadBackAsNone)
{
    AppSettings settings = AppSettings::defaults();
    settings.setSelectedMicrophoneID(std::nullopt);
    settings.setAutoDeleteAfterDays(std::nullopt);
    settings.setAudioRetentionDays(std::nullopt);
    settings.setMaxAudioStorageMB(std::nullopt);
    settings.setTranscriptionLanguage(QString());
    settings.pasteLastHotkeys.clear();

    const QJsonObject encoded = settings.encode();
    // 26 is the 29 default keys less autoDeleteAfterDays, audioRetentionDays and
    // maxAudioStorageMB. selectedMicrophoneID was already absent, and the cleared pasteLastHotkeys
    // stays as an empty list.
    EXPECT_EQ(encoded.size(), 26);
    for (const char *key : { "selectedMicrophoneID", "autoDeleteAfterDays", "audioRetentionDays", "maxAudioStorageMB" })
        EXPECT_FALSE(encoded.contains(QLatin1String(key))) << key;
    // An empty language means automatic detection; it is written, not left out.
    EXPECT_EQ(encoded.value(QStringLiteral("transcriptionLanguage")), QJsonValue(QString()));
    EXPECT_EQ(encoded.value(QStringLiteral("pasteLastHotkeys")), QJsonValue(QJsonArray()));

    // Round-tripped through text, so decode reads what a stored value would hold.
    const AppSettings read = AppSettings::decode(QJsonDocument::fromJson(text(encoded)).object());
    EXPECT_EQ(read.selectedMicrophoneID(), std::nullopt);
    EXPECT_EQ(read.autoDeleteAfterDays(), std::nullopt);
    EXPECT_EQ(read.audioRetentionDays(), std::nullopt);
    EXPECT_EQ(read.maxAudioStorageMB(), std::nullopt);
    EXPECT_EQ(read.transcriptionLanguage(), QString());
    EXPECT_TRUE(read.pasteLastHotkeys.isEmpty());
}

TEST(AppSettingsCodingTest, OptionalKeysAbsentOrNullReadAsTheirFallbacks)
{
    // Each optional key is tried both removed and set to null, and decode must treat the two
    // alike.
    for (const bool asNull : { false, true }) {
        SCOPED_TRACE(asNull ? "null" : "absent");
        QJsonObject stored = object(kFullCurrent);
        for (const char *key : { "useAUHALRecorder", "inputGain", "preserveClipboard", "clipboardRestorationDelayMs",
                 "selectedMicrophoneID", "autoDeleteAfterDays", "audioRetentionDays", "maxAudioStorageMB" }) {
            if (asNull)
                stored.insert(QLatin1String(key), QJsonValue::Null);
            else
                stored.remove(QLatin1String(key));
        }
        const AppSettings read = AppSettings::decode(stored);
        // kFullCurrent had changed all of these, so seeing the defaults here proves the fallback
        // was used and not the stored value.
        EXPECT_TRUE(read.useAUHALRecorder());
        EXPECT_EQ(read.inputGain(), 1.0f);
        EXPECT_TRUE(read.preserveClipboard());
        EXPECT_EQ(read.clipboardRestorationDelayMs(), 1000);
        // These four become none, not their defaults: no age-based deletion.
        EXPECT_EQ(read.selectedMicrophoneID(), std::nullopt);
        EXPECT_EQ(read.autoDeleteAfterDays(), std::nullopt);
        EXPECT_EQ(read.audioRetentionDays(), std::nullopt);
        EXPECT_EQ(read.maxAudioStorageMB(), std::nullopt);
    }
}

TEST(AppSettingsCodingTest, ARequiredKeyAbsentOrNullFailsTheDecode)
{
    // Each required key in turn is removed or nulled in an otherwise valid object, and the error
    // path must name exactly that key.
    for (const char *name : kRequiredKeys) {
        const QString key = QString::fromLatin1(name);
        for (const bool asNull : { false, true }) {
            SCOPED_TRACE(key.toStdString() + (asNull ? " null" : " absent"));
            QJsonObject stored = object(kFullCurrent);
            if (asNull)
                stored.insert(key, QJsonValue::Null);
            else
                stored.remove(key);
            try {
                AppSettings::decode(stored);
                ADD_FAILURE() << "decoded";
            } catch (const JsonDecodeError &error) {
                EXPECT_EQ(error.path(), key);
            }
        }
    }
}

TEST(AppSettingsCodingTest, AValueOfTheWrongKindFailsTheDecode)
{
    // Each case pairs a wrongly kinded value with the path the error must report. Integers reject
    // strings and fractions, booleans reject 0 and strings, and enum names must match exactly,
    // case included. A float field rejects 1e300, which is too large for it. Inside a binding list
    // the path names the index and the field, as with a missing modifiers entry or a negative
    // keyCode.
    const struct
    {
        const char *key;
        const char *value;
        const char *path;
    } cases[] = {
        { "devMode", "0", "devMode" },
        { "devMode", "\"false\"", "devMode" },
        { "maxHistoryItems", "\"100\"", "maxHistoryItems" },
        { "maxHistoryItems", "100.5", "maxHistoryItems" },
        { "clipboardRestorationDelayMs", "1.5", "clipboardRestorationDelayMs" },
        { "clipboardRestorationDelayMs", "\"1000\"", "clipboardRestorationDelayMs" },
        { "autoDeleteAfterDays", "\"30\"", "autoDeleteAfterDays" },
        { "maxAudioStorageMB", "2.5", "maxAudioStorageMB" },
        { "useAUHALRecorder", "\"true\"", "useAUHALRecorder" },
        { "inputGain", "\"1.0\"", "inputGain" },
        { "inputGain", "1e300", "inputGain" },
        { "sampleRate", "\"44100\"", "sampleRate" },
        { "duckingVolumeLevel", "true", "duckingVolumeLevel" },
        { "selectedMicrophoneID", "5", "selectedMicrophoneID" },
        { "transcriptionLanguage", "[]", "transcriptionLanguage" },
        { "audioDuckingMode", "\"loud\"", "audioDuckingMode" },
        { "audioDuckingMode", "\"Lower\"", "audioDuckingMode" },
        { "audioFormat", "\"mp3\"", "audioFormat" },
        { "recordingIndicatorSize", "\"Large\"", "recordingIndicatorSize" },
        { "largeIndicatorStyle", "\"classic\"", "largeIndicatorStyle" },
        { "smallIndicatorStyle", "\"g\"", "smallIndicatorStyle" },
        { "dictationHotkeys", "{}", "dictationHotkeys" },
        { "dictationHotkeys", R"([{"id": "6F1C2B8E-3D4A-4B5C-9E8F-0A1B2C3D4E5F", "keyCode": 42}])",
            "dictationHotkeys[0].modifiers" },
        { "cancelRecordingHotkeys",
            R"([{"id": "6F1C2B8E-3D4A-4B5C-9E8F-0A1B2C3D4E5F", "keyCode": -1, "modifiers": 0}])",
            "cancelRecordingHotkeys[0].keyCode" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.value);
        QJsonObject stored = object(kFullCurrent);
        // insert replaces the valid value, so exactly one key is wrong in each case.
        stored.insert(QLatin1String(c.key), parsedValue(c.value));
        try {
            AppSettings::decode(stored);
            ADD_FAILURE() << "decoded";
        } catch (const JsonDecodeError &error) {
            EXPECT_EQ(error.path(), QString::fromUtf8(c.path));
        }
    }
}

TEST(AppSettingsCodingTest, UnknownKeysAreIgnoredAndValuesAreTakenWithoutRangeChecks)
{
    QJsonObject stored = object(kFullCurrent);
    stored.insert(QStringLiteral("shortcutKeyCode"), 5);
    stored.insert(QStringLiteral("futureSetting"), QJsonObject { { QStringLiteral("nested"), true } });
    // 7.5 for a volume level and -3 for a history size are both accepted: decode checks kinds, not
    // ranges.
    stored.insert(QStringLiteral("duckingVolumeLevel"), 7.5);
    stored.insert(QStringLiteral("maxHistoryItems"), -3);
    // An empty dictation list is kept as it is, not replaced by the default binding.
    stored.insert(QStringLiteral("dictationHotkeys"), QJsonArray());

    const AppSettings read = AppSettings::decode(stored);
    EXPECT_EQ(read.duckingVolumeLevel(), 7.5f);
    EXPECT_EQ(read.maxHistoryItems(), -3);
    EXPECT_TRUE(read.dictationHotkeys.isEmpty());

    // With the two unknown keys removed, encode gives back exactly the stored object: unknown keys
    // are dropped and nothing else changes.
    stored.remove(QStringLiteral("shortcutKeyCode"));
    stored.remove(QStringLiteral("futureSetting"));
    EXPECT_EQ(read.encode(), stored);
}

TEST(AppSettingsCodingTest, ANumberJsonCannotHoldFailsTheEncode)
{
    // NaN and infinity have no JSON number form. encode throws JsonEncodeError for them in a float
    // field and, below, for negative infinity in the double sample rate.
    const float badFloats[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() };
    for (const float bad : badFloats) {
        AppSettings settings = AppSettings::defaults();
        settings.setSoundEffectsVolume(bad);
        EXPECT_THROW(settings.encode(), JsonEncodeError);
    }
    AppSettings settings = AppSettings::defaults();
    settings.setSampleRate(-std::numeric_limits<double>::infinity());
    EXPECT_THROW(settings.encode(), JsonEncodeError);
}

TEST(AppSettingsCodingTest, SingleHotkeyTextsUseTheFirstBindingOrAFixedFallback)
{
    // Bindings with fresh ids; the cases compare only their key codes, modifiers and texts.
    const HotkeyBinding optionBackslash = HotkeyBinding::withNewId(42, option);
    const HotkeyBinding controlOptionD = HotkeyBinding::withNewId(2, 4096 | option);
    const HotkeyBinding commandShiftV = HotkeyBinding::withNewId(9, 256 | 512);
    // The single-binding accessors give the first binding's key code and modifiers. On an empty
    // list they give a fixed fallback: 117 with option for dictation, and 9 with 4352 for
    // paste-last. Those fallbacks also supply the single texts. The list texts instead read "None"
    // for an empty list and join two dictation bindings with " or ".
    const struct
    {
        const char *name;
        QList<HotkeyBinding> dictation;
        QList<HotkeyBinding> pasteLast;
        quint32 shortcutKeyCode, shortcutModifiers, pasteLastKeyCode, pasteLastModifiers;
        const char *shortcutText;
        const char *pasteLastText;
        const char *dictationList;
        QStringList dictationTexts;
        QStringList pasteLastTexts;
    } cases[] = {
        { "defaults", { optionBackslash }, {}, 42, 2048, 9, 4352, "Alt+\\", "Ctrl+Super+V", "Alt+\\",
            { QStringLiteral("Alt+\\") }, { QStringLiteral("None") } },
        { "empty dictation list", {}, { commandShiftV }, 117, 2048, 9, 768, "Alt+Del", "Shift+Super+V", "None",
            { QStringLiteral("None") }, { QStringLiteral("Shift+Super+V") } },
        { "two bindings each", { controlOptionD, optionBackslash }, { commandShiftV, optionBackslash }, 2, 6144, 9, 768,
            "Ctrl+Alt+D", "Shift+Super+V", "Ctrl+Alt+D or Alt+\\",
            { QStringLiteral("Ctrl+Alt+D"), QStringLiteral("Alt+\\") },
            { QStringLiteral("Shift+Super+V"), QStringLiteral("Alt+\\") } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        AppSettings settings = AppSettings::defaults();
        settings.dictationHotkeys = c.dictation;
        settings.pasteLastHotkeys = c.pasteLast;
        EXPECT_EQ(settings.shortcutKeyCode(), c.shortcutKeyCode);
        EXPECT_EQ(settings.shortcutModifiers(), c.shortcutModifiers);
        EXPECT_EQ(settings.pasteLastKeyCode(), c.pasteLastKeyCode);
        EXPECT_EQ(settings.pasteLastModifiers(), c.pasteLastModifiers);
        EXPECT_EQ(settings.shortcutDisplayString(), QString::fromUtf8(c.shortcutText));
        EXPECT_EQ(settings.pasteLastShortcutDisplayString(), QString::fromUtf8(c.pasteLastText));
        EXPECT_EQ(settings.dictationHotkeysDisplayString(), QString::fromUtf8(c.dictationList));
        EXPECT_EQ(settings.dictationHotkeyDisplayStrings(), c.dictationTexts);
        EXPECT_EQ(settings.pasteLastHotkeyDisplayStrings(), c.pasteLastTexts);
    }
}

// ---- loading and saving through the user defaults ----

namespace {

// Keys in the user defaults: the settings JSON text, the copy of unreadable settings kept aside,
// and the two flags that each mark a one-time migration as considered.
const QString kSettingsKey = QStringLiteral("app_settings");
const QString kUnreadableKey = QStringLiteral("app_settings.unreadable");
const QString kF17Flag = QStringLiteral("hotkey_f17_migration_done");
const QString kCancelFlag = QStringLiteral("cancel_hotkey_esc_backfill_done");
// The exact system log lines of the two migrations, compared whole.
const QString kF17Line = QStringLiteral(
    "🟢 [AppSettings] Migrated dictation hotkey F17+Option → Option+\\ (F17 missing on most Mac keyboards)");
const QString kBackfillLine
    = QStringLiteral("🟢 [AppSettings] Backfilled cancel hotkey → ESC (was empty; cancel never worked)");

// The line save logs, naming both onboarding flags of the saved value as true or false.
QString savedLine(bool completed, bool inProgress)
{
    return QStringLiteral("🟣 [AppSettings] Saved: hasCompletedOnboarding=%1, onboardingInProgress=%2")
        .arg(completed ? QStringLiteral("true") : QStringLiteral("false"),
            inProgress ? QStringLiteral("true") : QStringLiteral("false"));
}

// The messages the shared file logger writes into its file from now on.
class LogFileTail
{
public:
    // Points at today's log file, named from the platform clock's local time the way FileLogger
    // names it. It remembers the file's present size, so only lines written after construction are
    // read; a file that does not exist yet gives an offset of 0.
    LogFileTail()
        : m_path(FileLogger::shared().logDirectory() + QLatin1Char('/')
            + FileLogger::fileNameFor(Platform::clock().wallNow().toLocalTime()))
        , m_start(QFile(m_path).size())
    {
    }

    // Reads from the remembered offset and drops everything up to and including the first "] " of
    // each line, so entries can be compared with system log lines. If the file cannot be opened or
    // the seek fails, there are no messages.
    QStringList messages() const
    {
        QFile file(m_path);
        if (!file.open(QIODevice::ReadOnly) || !file.seek(m_start))
            return {};
        QStringList result;
        for (const QString &entry : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const qsizetype end = entry.indexOf(QStringLiteral("] "));
            result.append(end < 0 ? entry : entry.mid(end + 2));
        }
        return result;
    }

private:
    QString m_path;
    qint64 m_start;
};

} // namespace

// Each test gets a fresh TestPlatform, whose in-memory user defaults load and save go through, a
// capture of the system log, and a log file tail started when the fixture is built.
class AppSettingsStoreTest : public ::testing::Test
{
protected:
    TestPlatform m_platform;
    LogCapture m_systemLog;
    LogFileTail m_logFile;

    InMemoryUserDefaults &store() { return m_platform.defaults(); }

    // Sets raw bytes under the settings key as a test's starting state; a refused write fails the
    // test.
    void storeText(const QByteArray &json) { ASSERT_TRUE(store().setData(kSettingsKey, json)); }
    void storeObject(const QJsonObject &object) { storeText(text(object)); }

    // Decodes what is stored now. Missing data decodes an empty object, which decode rejects
    // because the required keys are absent.
    AppSettings stored()
    {
        const auto bytes = store().data(kSettingsKey);
        EXPECT_TRUE(bytes.has_value());
        return AppSettings::decode(QJsonDocument::fromJson(bytes.value_or(QByteArray())).object());
    }

    // Only lines tagged [AppSettings], so other output does not disturb the counts.
    QStringList settingsLines() const { return m_systemLog.lines().filter(QStringLiteral("[AppSettings]")); }
};

TEST_F(AppSettingsStoreTest, NothingStoredGivesTheDefaultsAndTouchesNothing)
{
    const AppSettings loaded = AppSettings::load();

    EXPECT_EQ(withoutBindingIds(loaded.encode()), withoutBindingIds(AppSettings::defaults().encode()));
    // Not even the migration flags are written: with nothing stored, there is nothing to migrate
    // or keep aside.
    EXPECT_TRUE(store().snapshot().isEmpty());
    EXPECT_EQ(store().writeCount(), 0);
    EXPECT_TRUE(settingsLines().isEmpty());
}

TEST_F(AppSettingsStoreTest, ACurrentObjectLoadsWithoutBeingWrittenBack)
{
    // Two optional keys are removed, so load must fill in their fallbacks without writing the
    // filled object back.
    QJsonObject object = ::object(kFullCurrent);
    object.remove(QStringLiteral("inputGain"));
    object.remove(QStringLiteral("autoDeleteAfterDays"));
    storeObject(object);
    // With both flags already set, neither migration runs, and the empty cancel list of
    // kFullCurrent stays empty.
    store().setBool(kF17Flag, true);
    store().setBool(kCancelFlag, true);
    const QJsonObject before = store().snapshot();

    const AppSettings loaded = AppSettings::load();

    // The removed keys read as their fallbacks: 1.0 for inputGain and none for
    // autoDeleteAfterDays.
    EXPECT_EQ(loaded.inputGain(), 1.0f);
    EXPECT_EQ(loaded.autoDeleteAfterDays(), std::nullopt);
    EXPECT_EQ(loaded.transcriptionLanguage(), QStringLiteral("de"));
    EXPECT_TRUE(loaded.cancelRecordingHotkeys.isEmpty()) << "the back-fill already ran once";
    // The whole store, flags included, is as before: the current object was not rewritten on load.
    EXPECT_EQ(store().snapshot(), before);
    EXPECT_TRUE(settingsLines().isEmpty());
}

TEST_F(AppSettingsStoreTest, TheFirstLoadOfTheCurrentFormSetsBothFlagsEvenWithNothingToMigrate)
{
    // The defaults have the back-filled cancel binding and a dictation binding of 42, so neither
    // migration has anything to change.
    AppSettings::defaults().save();
    const QJsonValue savedValue = store().value(kSettingsKey);
    // Clears the line the save wrote, so the check below sees only what load logs.
    m_systemLog.clear();

    AppSettings::load();

    // The first load of the current form sets both flags even though nothing changed, and it does
    // not save the settings again.
    EXPECT_TRUE(store().value(kF17Flag).toBool());
    EXPECT_TRUE(store().value(kCancelFlag).toBool());
    EXPECT_EQ(store().value(kSettingsKey), savedValue);
    EXPECT_TRUE(settingsLines().isEmpty());
}

TEST_F(AppSettingsStoreTest, UnreadableSettingsGiveTheDefaultsAndAreKeptAside)
{
    QJsonObject lacksKey = object(kFullCurrent);
    lacksKey.remove(QStringLiteral("recordingIndicatorSize"));
    QJsonObject legacyBadFormat = object(kLegacy);
    legacyBadFormat.insert(QStringLiteral("audioFormat"), QStringLiteral("mp3"));
    QJsonObject currentBadFormat = object(kFullCurrent);
    currentBadFormat.insert(QStringLiteral("audioFormat"), QStringLiteral("mp3"));

    // Stored data load cannot use: a current object that fails decode, a legacy object that fails
    // conversion, text that does not parse, and JSON that is not an object. Each must give the
    // defaults, leave the stored bytes in place, copy them to the unreadable key and set no
    // migration flag.
    const struct
    {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        { "a current object lacking a required key", text(lacksKey) },
        { "a legacy object with an unknown audio format", text(legacyBadFormat) },
        { "a current object with an unknown audio format", text(currentBadFormat) },
        { "text that is not JSON", QByteArray("{\"devMode\": tru") },
        { "a JSON array", QByteArray("[1, 2, 3]") },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh platform and log capture for each case, so one case's copy and log line do not
        // carry into the next.
        TestPlatform platform;
        LogCapture systemLog;
        ASSERT_TRUE(platform.defaults().setData(kSettingsKey, c.bytes));

        const AppSettings loaded = AppSettings::load();

        EXPECT_EQ(withoutBindingIds(loaded.encode()), withoutBindingIds(AppSettings::defaults().encode()));
        // A failed load does not overwrite the unreadable data in the settings key.
        EXPECT_EQ(platform.defaults().data(kSettingsKey), c.bytes) << "the stored settings are left as they were";
        EXPECT_EQ(platform.defaults().data(kUnreadableKey), c.bytes);
        EXPECT_FALSE(platform.defaults().contains(kF17Flag));
        EXPECT_FALSE(platform.defaults().contains(kCancelFlag));

        const QStringList lines = systemLog.lines().filter(QStringLiteral("[AppSettings]"));
        // Exactly one red failure line, and it must not repeat the stored values; the two
        // microphone id strings of the stored forms are used as probes.
        ASSERT_EQ(lines.size(), 1) << lines.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(lines[0].startsWith(QStringLiteral("🔴 [AppSettings] "))) << lines[0].toStdString();
        EXPECT_FALSE(lines[0].contains(QStringLiteral("Blue_Yeti"))) << "the line repeats the stored data";
        EXPECT_FALSE(lines[0].contains(QStringLiteral("usb-mic"))) << "the line repeats the stored data";
        // m_logFile belongs to the fixture and the file logger is shared, so the tail started
        // before the loop sees the lines of every case.
        EXPECT_TRUE(m_logFile.messages().contains(lines[0])) << "the failure reaches the log file";
    }
}

TEST_F(AppSettingsStoreTest, TheUnreadableCopyIsWrittenOnlyWhenItChangesAndOutlivesTheNextSave)
{
    // Unreadable because devMode must be a boolean.
    const QByteArray first = "{\"devMode\": 1}";
    storeText(first);
    AppSettings::load();
    ASSERT_EQ(store().data(kUnreadableKey), first);

    // Further loads of the same unreadable data neither rewrite the copy nor log again: the copy
    // is written only when the stored bytes differ from it.
    const int writes = store().writeCount();
    AppSettings::load();
    AppSettings::load();
    EXPECT_EQ(store().writeCount(), writes) << "the same unreadable data is not copied again";
    EXPECT_EQ(settingsLines().size(), 1) << "the same unreadable data is not reported again";

    // A null required key is also unreadable, and it differs from the first copy, so it is copied
    // and reported.
    const QByteArray second = "{\"devMode\": null}";
    storeText(second);
    AppSettings::load();
    EXPECT_EQ(store().data(kUnreadableKey), second);
    EXPECT_EQ(settingsLines().size(), 2) << "a different unreadable value is reported";

    // The next save replaces the unreadable settings; the copy stays for the user.
    AppSettings::defaults().save();
    EXPECT_NE(store().data(kSettingsKey), second);
    EXPECT_EQ(store().data(kUnreadableKey), second);
}

TEST_F(AppSettingsStoreTest, AFailedCopyOfUnreadableSettingsIsLoggedAndStillGivesTheDefaults)
{
    // Data that is not JSON, in a store that refuses writes, so the copy aside fails as well.
    storeText("private words, not JSON");
    store().setFailWrites(true);

    const AppSettings loaded = AppSettings::load();

    // large is the default indicator size, so the defaults were still returned.
    EXPECT_EQ(loaded.ui.indicatorSize, RecordingIndicatorSize::large);
    // No copy exists because the store refused it.
    EXPECT_FALSE(store().contains(kUnreadableKey));
    const QStringList lines = settingsLines();
    // A single red line covers both the unreadable data and the failed copy, and the stored text
    // does not appear in it.
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("🔴 [AppSettings] ")));
    EXPECT_FALSE(lines[0].contains(QStringLiteral("private words")));
}

TEST_F(AppSettingsStoreTest, TheOlderFlatFormIsConvertedAndSavedAndMigratedOnTheNextLoad)
{
    storeText(kLegacy);

    const AppSettings converted = AppSettings::load();

    EXPECT_EQ(combinations(converted.dictationHotkeys), (QList<std::pair<quint32, quint32>> { { 64, 2048 } }))
        << "converted unchanged; the F17 migration waits for the next load";
    EXPECT_EQ(combinations(converted.pasteLastHotkeys), (QList<std::pair<quint32, quint32>> { { 9, 4352 } }));
    EXPECT_EQ(combinations(converted.cancelRecordingHotkeys), (QList<std::pair<quint32, quint32>> { { 12, 256 } }));
    EXPECT_EQ(converted.audioFormat(), AudioFormat::wav);
    EXPECT_EQ(converted.sampleRate(), 16000.0);
    EXPECT_EQ(converted.selectedMicrophoneID(), QStringLiteral("usb-mic"));
    EXPECT_FALSE(converted.autoInsertText());
    EXPECT_TRUE(converted.showNotifications());
    EXPECT_EQ(converted.maxHistoryItems(), 40);
    EXPECT_EQ(converted.autoDeleteAfterDays(), std::nullopt) << "absent stays none";
    EXPECT_FALSE(converted.keepAudioFiles());
    EXPECT_EQ(converted.audioRetentionDays(), 14);
    EXPECT_EQ(converted.maxAudioStorageMB(), std::nullopt) << "null stays none";
    EXPECT_FALSE(converted.openOnLaunch());
    EXPECT_TRUE(converted.launchAtLogin());
    // The older form has no onboarding or devMode keys. The conversion marks onboarding as
    // completed and not in progress, with devMode off.
    EXPECT_TRUE(converted.hasCompletedOnboarding);
    EXPECT_FALSE(converted.onboardingInProgress);
    EXPECT_FALSE(converted.devMode);
    // What the older form never had keeps its default.
    EXPECT_EQ(converted.audioDuckingMode(), AudioDuckingMode::lower);
    EXPECT_EQ(converted.duckingVolumeLevel(), 0.5f);
    EXPECT_TRUE(converted.soundEffectsEnabled());
    EXPECT_EQ(converted.soundEffectsVolume(), 0.6f);
    EXPECT_EQ(converted.inputGain(), 1.0f);
    EXPECT_TRUE(converted.useAUHALRecorder());
    EXPECT_EQ(converted.transcriptionLanguage(), QString());
    EXPECT_TRUE(converted.preserveClipboard());
    EXPECT_EQ(converted.clipboardRestorationDelayMs(), 1000);
    EXPECT_EQ(converted.recordingIndicatorSize(), RecordingIndicatorSize::large);
    EXPECT_EQ(converted.largeIndicatorStyle(), LargeIndicatorStyle::original);
    EXPECT_EQ(converted.smallIndicatorStyle(), SmallIndicatorStyle::a);

    // The conversion is stored, but neither flag is set yet, so the migrations are considered on
    // the next load, when the data is already in the current form.
    EXPECT_EQ(stored().encode(), converted.encode()) << "the conversion is saved in the current form";
    EXPECT_FALSE(store().contains(kF17Flag));
    EXPECT_FALSE(store().contains(kCancelFlag));
    // Only the conversion's save line is checked in the log file here.
    EXPECT_EQ(m_logFile.messages().filter(QStringLiteral("[AppSettings]")), QStringList { savedLine(true, false) });

    // Second load: the converted dictation list holds only keyCode 64 with exactly the option
    // modifier, so the F17 migration replaces it with 42 and option, and saves.
    const AppSettings migrated = AppSettings::load();

    ASSERT_EQ(migrated.dictationHotkeys.size(), 1);
    EXPECT_EQ(combinations(migrated.dictationHotkeys), (QList<std::pair<quint32, quint32>> { { 42, 2048 } }));
    EXPECT_NE(migrated.dictationHotkeys[0].id, converted.dictationHotkeys[0].id) << "a new binding, not an edit";
    EXPECT_EQ(stored().encode(), migrated.encode());
    EXPECT_TRUE(store().boolValue(kF17Flag));
    EXPECT_TRUE(store().boolValue(kCancelFlag));
    // The migration line goes to the system log only.
    EXPECT_EQ(m_systemLog.count(kF17Line), 1);
    EXPECT_FALSE(m_logFile.messages().contains(kF17Line));
    // Two save lines: one from the conversion and one from the migration. The converted cancel
    // list already had a binding, so there is no back-fill and no save for it.
    EXPECT_EQ(m_logFile.messages().filter(QStringLiteral("[AppSettings]")),
        (QStringList { savedLine(true, false), savedLine(true, false) }));
}

TEST_F(AppSettingsStoreTest, EachMigrationIsConsideredOnceAndOnlyChangesWhatItTargets)
{
    // Makes a binding with a fresh id for the cases below.
    const auto binding
        = [](quint32 keyCode, quint32 modifiers) { return HotkeyBinding::withNewId(keyCode, modifiers); };
    using Combos = QList<std::pair<quint32, quint32>>;
    // Each case gives the stored dictation and cancel lists, which flags are already set, the
    // lists expected after load, the expected migration lines in order, and the number of saves.
    // The F17 migration applies only when the dictation list is a single binding of keyCode 64
    // with exactly the option modifier. The back-fill applies only to an empty cancel list and
    // gives 53 with no modifiers. Each migration that changes something saves once.
    const struct
    {
        const char *name;
        QList<HotkeyBinding> dictation;
        QList<HotkeyBinding> cancel;
        bool f17FlagSet;
        bool cancelFlagSet;
        Combos dictationAfter;
        Combos cancelAfter;
        QStringList migrationLines;
        int saves;
    } cases[] = {
        { "lone F17 with Option", { binding(64, option) }, { binding(53, 0) }, false, false, { { 42, option } },
            { { 53, 0 } }, { kF17Line }, 1 },
        { "F17 with Option beside another binding", { binding(64, option), binding(2, option) }, { binding(53, 0) },
            false, false, { { 64, option }, { 2, option } }, { { 53, 0 } }, {}, 0 },
        { "F17 with Option and Command", { binding(64, option | 256) }, { binding(53, 0) }, false, false,
            { { 64, option | 256 } }, { { 53, 0 } }, {}, 0 },
        { "F17 with Option after the migration ran", { binding(64, option) }, { binding(53, 0) }, true, false,
            { { 64, option } }, { { 53, 0 } }, {}, 0 },
        { "empty cancel list", { binding(42, option) }, {}, false, false, { { 42, option } }, { { 53, 0 } },
            { kBackfillLine }, 1 },
        { "empty cancel list after the back-fill ran", { binding(42, option) }, {}, false, true, { { 42, option } }, {},
            {}, 0 },
        { "both at once", { binding(64, option) }, {}, false, false, { { 42, option } }, { { 53, 0 } },
            { kF17Line, kBackfillLine }, 2 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TestPlatform platform;
        LogCapture systemLog;
        AppSettings settings = AppSettings::defaults();
        settings.dictationHotkeys = c.dictation;
        settings.cancelRecordingHotkeys = c.cancel;
        // A non-default language that every load must keep, which shows that the migrations change
        // only the hotkeys.
        settings.setTranscriptionLanguage(QStringLiteral("nl"));
        ASSERT_TRUE(platform.defaults().setData(kSettingsKey, text(settings.encode())));
        if (c.f17FlagSet)
            platform.defaults().setBool(kF17Flag, true);
        if (c.cancelFlagSet)
            platform.defaults().setBool(kCancelFlag, true);

        const AppSettings loaded = AppSettings::load();

        EXPECT_EQ(combinations(loaded.dictationHotkeys), c.dictationAfter);
        EXPECT_EQ(combinations(loaded.cancelRecordingHotkeys), c.cancelAfter);
        EXPECT_EQ(loaded.transcriptionLanguage(), QStringLiteral("nl"));
        // Both flags end up set in every case, whether or not a migration changed anything.
        EXPECT_TRUE(platform.defaults().boolValue(kF17Flag));
        EXPECT_TRUE(platform.defaults().boolValue(kCancelFlag));

        const QStringList lines = systemLog.lines().filter(QStringLiteral("[AppSettings]"));
        EXPECT_EQ(lines.filter(QStringLiteral("🟢")), c.migrationLines);
        // Saves are counted by their log lines. This record keeps the default onboarding flags,
        // both false.
        EXPECT_EQ(lines.count(savedLine(false, false)), c.saves);
        // What was saved last is what the load returned, every change included.
        const AppSettings storedNow = AppSettings::decode(
            QJsonDocument::fromJson(platform.defaults().data(kSettingsKey).value_or(QByteArray())).object());
        // When nothing was saved, the stored object is still the one this test wrote, so there is
        // no save to compare.
        if (c.saves > 0) {
            EXPECT_EQ(storedNow.encode(), loaded.encode());
        }

        // Considered once: a later load changes nothing and saves nothing.
        AppSettings again = loaded;
        again.cancelRecordingHotkeys.clear();
        again.dictationHotkeys = { binding(64, option) };
        again.save();
        // Clears the save line so the check below sees only lines from the load.
        systemLog.clear();
        const AppSettings later = AppSettings::load();
        EXPECT_EQ(combinations(later.dictationHotkeys), (Combos { { 64, option } }));
        EXPECT_TRUE(later.cancelRecordingHotkeys.isEmpty());
        EXPECT_TRUE(systemLog.lines().filter(QStringLiteral("[AppSettings]")).isEmpty());
    }
}

TEST_F(AppSettingsStoreTest, SaveLogsBothOnboardingFlagsOfTheSavedValue)
{
    // Two opposite flag pairs, so a line that swapped either value or printed a fixed one would
    // not match.
    for (const auto &[completed, inProgress] : { std::pair { true, false }, std::pair { false, true } }) {
        AppSettings settings = AppSettings::defaults();
        settings.hasCompletedOnboarding = completed;
        settings.onboardingInProgress = inProgress;
        settings.save();
        // Read back from the store after each save, so the logged values can be tied to what was
        // stored.
        EXPECT_EQ(stored().hasCompletedOnboarding, completed);
        EXPECT_EQ(stored().onboardingInProgress, inProgress);
    }
    // The save lines reach the log file in save order, with each flag spelled true or false.
    EXPECT_EQ(m_logFile.messages().filter(QStringLiteral("[AppSettings]")),
        (QStringList {
            QStringLiteral("🟣 [AppSettings] Saved: hasCompletedOnboarding=true, onboardingInProgress=false"),
            QStringLiteral("🟣 [AppSettings] Saved: hasCompletedOnboarding=false, onboardingInProgress=true") }));
}

TEST_F(AppSettingsStoreTest, ASaveTheStoreRefusesIsLoggedAsAFailureNotAsSaved)
{
    // A first successful save, so the store already holds settings before writes are refused.
    AppSettings::defaults().save();
    const QJsonObject before = store().snapshot();
    m_systemLog.clear();
    // A tail started after the first save, so only lines from the refused save are read.
    const LogFileTail tail;

    store().setFailWrites(true);
    AppSettings changed = AppSettings::defaults();
    changed.hasCompletedOnboarding = true;
    changed.save();

    // The refused save leaves the store unchanged and logs one red failure line instead of the
    // Saved line.
    EXPECT_EQ(store().snapshot(), before);
    const QStringList lines = tail.messages();
    ASSERT_EQ(lines.size(), 1) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("🔴 [AppSettings] "))) << lines[0].toStdString();
    EXPECT_FALSE(lines[0].contains(QStringLiteral("Saved:")));
}

TEST_F(AppSettingsStoreTest, AValueThatCannotBeEncodedIsNeitherStoredNorLogged)
{
    AppSettings::defaults().save();
    const QJsonObject before = store().snapshot();
    m_systemLog.clear();
    const LogFileTail tail;

    AppSettings broken = AppSettings::defaults();
    // encode throws on NaN in a float field. save must end without storing anything or writing to
    // either log.
    broken.setDuckingVolumeLevel(std::nanf(""));
    broken.save();

    EXPECT_EQ(store().snapshot(), before);
    EXPECT_TRUE(m_systemLog.lines().isEmpty());
    EXPECT_TRUE(tail.messages().isEmpty());
}

TEST_F(AppSettingsStoreTest, SettingsSurviveARestartThroughTheDefaultsFile)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // A defaults file inside a temporary folder that is removed when the test ends.
    const QString path = folder.path() + QStringLiteral("/dev.elbrusk.zembra/defaults.json");

    // A file-backed store replaces the in-memory one for load and save.
    Platform::setUserDefaults(std::make_shared<JsonFileUserDefaults>(path));
    AppSettings settings = AppSettings::load();
    settings.setSoundEffectsVolume(0.6f);
    settings.setDuckingVolumeLevel(0.3f);
    settings.setTranscriptionLanguage(QStringLiteral("ja"));
    settings.setSelectedMicrophoneID(QStringLiteral("alsa_input.pci-0000_00_1f.3.analog-stereo"));
    settings.setAutoDeleteAfterDays(std::nullopt);
    // Two paste-last bindings whose ids must survive the file; the lists are compared whole below.
    settings.pasteLastHotkeys = { HotkeyBinding::withNewId(9, 4096 | 256), HotkeyBinding::withNewId(9, 512 | 256) };
    settings.hasCompletedOnboarding = true;
    settings.save();

    // A new process: a fresh store reads the file.
    Platform::setUserDefaults(std::make_shared<JsonFileUserDefaults>(path));
    const AppSettings reloaded = AppSettings::load();
    EXPECT_EQ(reloaded.encode(), settings.encode());
    EXPECT_EQ(reloaded.pasteLastHotkeys, settings.pasteLastHotkeys);
    // This reload is the first load of the current form, so it sets the F17 flag.
    EXPECT_TRUE(Platform::userDefaults().boolValue(kF17Flag));

    // In the file, the settings are JSON text held in a string, with the numbers as chosen.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject defaults = QJsonDocument::fromJson(file.readAll()).object();
    // The settings are held as a string of JSON text, not as a nested object, so the numbers can
    // be checked as printed.
    const QJsonValue held = defaults.value(kSettingsKey);
    ASSERT_TRUE(held.isString());
    const QString settingsText = held.toString();
    EXPECT_TRUE(settingsText.contains(QStringLiteral("\"soundEffectsVolume\":0.6,"))) << settingsText.toStdString();
    EXPECT_TRUE(settingsText.contains(QStringLiteral("\"duckingVolumeLevel\":0.3,"))) << settingsText.toStdString();
    // The cleared autoDeleteAfterDays is left out of the stored text.
    EXPECT_FALSE(settingsText.contains(QStringLiteral("autoDeleteAfterDays")));
}
