#include "DictationRig.h"
#include "audio/AudioToolRunner.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using Route = RelayStandIn::Route;

namespace {

const QString recordingStarted = QStringLiteral("✅ [Recording] Recording started successfully");
const QString landedOnHotkeyStep
    = QStringLiteral("🟣 [Onboarding] onAppear: landed on hotkeyConfig - disabling global hotkeys");
const QString recorderFocused = QStringLiteral("🟣 [Onboarding] Key recorder has the keyboard");
const QString relayReply = QStringLiteral("the the hello world");
const QString typedText = QStringLiteral("The hello world. ");
const QString spoken = QStringLiteral("hello world this is a test");

QString xdotool(const QStringList &arguments)
{
    return QString::fromUtf8(runTool(QStringLiteral("xdotool"), arguments, 10000).standardOutput).trimmed();
}

// The settings the program has stored, read from its defaults file.
std::optional<AppSettings> storedSettings(const QString &configHome)
{
    QFile file(configHome + QStringLiteral("/dev.elbrusk.zembra/defaults.json"));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonObject defaults = QJsonDocument::fromJson(file.readAll()).object();
    const QJsonObject settings
        = QJsonDocument::fromJson(defaults.value(QStringLiteral("app_settings")).toString().toUtf8()).object();
    try {
        return AppSettings::decode(settings);
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace

// A new user's first start of the built program: the guide shows over the
// main window, the dictation hot key is recorded with real key presses, a test
// dictation lands in the guide's own field, and the next start goes straight
// to work with the hot key grabbed for every application.
class OnboardingSystemTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(rig.isUsable()) << rig.problem().toStdString();
        ASSERT_TRUE(folder.isValid());
        rig.relay.setDefaultResponse(Route::frontDoor, RelayStandIn::Response::transcript(relayReply));
        // What a new installation has, but for ducking: the test's "voice" is
        // an output stream of the sound server, which ducking would turn down.
        // The paste-last binding only lets the rig see the launch end.
        AppSettings fresh;
        fresh.setAudioDuckingMode(AudioDuckingMode::off);
        fresh.pasteLastHotkeys = rig.settings.pasteLastHotkeys;
        rig.settings = fresh;
    }

    // Gives the main window the keyboard, as a click on it would.
    void activateMainWindow()
    {
        QString id;
        ASSERT_TRUE(waitUntil(
            [&] {
                id = xdotool({ "search", "--onlyvisible", "--name", "^Zembra$" }).section(QLatin1Char('\n'), 0, 0);
                return !id.isEmpty();
            },
            20s))
            << "the main window did not show";
        ASSERT_TRUE(runTool(QStringLiteral("xdotool"), { "windowactivate", "--sync", id }, 15000).ok());
        ASSERT_TRUE(waitUntil([&] { return xdotool({ "getwindowfocus" }) == id; }, 10s));
    }

    // Presses `keys` and waits for the program to log `line` once more.
    void pressUntilLogged(const QString &keys, const QString &line)
    {
        const qsizetype before = rig.logCount(line);
        ASSERT_TRUE(runTool(
            QStringLiteral("xdotool"), QStringList { QStringLiteral("key") } + keys.split(QLatin1Char(' ')), 10000)
                        .ok());
        ASSERT_TRUE(waitUntil([&] { return rig.logCount(line) > before; }, 15s))
            << keys.toStdString() << " did not lead to: " << line.toStdString();
    }

    void dictate(const QString &file)
    {
        const QString failure = rig.beginDictation(file);
        ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
        ASSERT_TRUE(rig.microphone.waitUntilSaid());
        ASSERT_TRUE(pressKeys(ZembraRig::dictationKeys));
    }

    QTemporaryDir folder;
    ZembraRig rig;
};

TEST_F(OnboardingSystemTest, ANewUserSetsUpTheHotKeyTriesItAndUsesItEverywhereAfterwards)
{
    const QString speech = speechFile(folder.path(), spoken);
    ASSERT_FALSE(speech.isEmpty()) << "espeak-ng or sox failed";
    ASSERT_TRUE(rig.start()) << "the program did not start or did not register its hot keys";

    // The desktop grants both permissions, so the guide opens on the hot-key step.
    ASSERT_TRUE(rig.waitForLog(landedOnHotkeyStep)) << "the guide did not show";
    EXPECT_TRUE(rig.waitForLog(QStringLiteral("🟣 [Onboarding] Loaded existing hotkey: keyCode=42, modifiers=2048")));
    ASSERT_NO_FATAL_FAILURE(activateMainWindow());

    // Space on the badge starts the capture; the current hot key is captured, not fired.
    ASSERT_NO_FATAL_FAILURE(pressUntilLogged(QStringLiteral("space"), recorderFocused));
    ASSERT_NO_FATAL_FAILURE(pressUntilLogged(
        ZembraRig::dictationKeys, QStringLiteral("🟣 [Onboarding] Recording stopped (ESC or key captured)")));
    EXPECT_EQ(rig.logCount(recordingStarted), 0) << "a dictation started during the capture";
    EXPECT_EQ(rig.logCount(QStringLiteral("Hotkey captured")), 0) << "the same key again is no change";

    // Tab to "Continue" and press it; the keys come back for the test step.
    const qsizetype registered = rig.logCount(QStringLiteral("✅ Dictation hotkeys registered: 1 binding(s)"));
    ASSERT_NO_FATAL_FAILURE(pressUntilLogged(QStringLiteral("Tab Tab space"),
        QStringLiteral("🟣 [Onboarding] Hotkey config 'Continue' clicked - moving to test step")));
    ASSERT_TRUE(waitUntil(
        [&] { return rig.logCount(QStringLiteral("✅ Dictation hotkeys registered: 1 binding(s)")) > registered; },
        10s));

    // The test dictation lands in the guide's own field.
    ASSERT_NO_FATAL_FAILURE(dictate(speech));
    ASSERT_TRUE(
        rig.waitForLog(QStringLiteral("🟢 [Onboarding] Test field has text - marking test as successful"), 40s))
        << "no text arrived in the test field";
    ASSERT_TRUE(waitUntil(
        [&] {
            const QList<HistoryRow> rows = rig.history();
            return !rows.isEmpty() && rows.last().text == typedText;
        },
        10s));
    ASSERT_TRUE(rig.waitForPasteKeystrokeReleased());

    ASSERT_NO_FATAL_FAILURE(pressUntilLogged(QStringLiteral("Tab space"),
        QStringLiteral("🟣 [Onboarding] Hotkey test button clicked - completing onboarding")));
    std::optional<AppSettings> stored;
    ASSERT_TRUE(waitUntil(
        [&] {
            stored = storedSettings(rig.environment().value(QStringLiteral("XDG_CONFIG_HOME")));
            return stored && stored->hasCompletedOnboarding;
        },
        10s));
    EXPECT_FALSE(stored->onboardingInProgress);
    ASSERT_EQ(stored->dictationHotkeys.size(), 1);
    EXPECT_EQ(stored->dictationHotkeys.first().keyCode, 42U);
    ASSERT_TRUE(rig.stop());

    // The next start: no guide, and the hot key works in another application.
    const qsizetype appearancesBefore = rig.logCount(QStringLiteral("[Onboarding] View appeared"));
    rig.settings = *stored;
    ASSERT_TRUE(rig.start());
    ASSERT_TRUE(rig.waitForLog(QStringLiteral("🔵 [MainWindow] Init: showingOnboarding=false")));
    ASSERT_TRUE(rig.waitForActiveWindow()) << "the program's window did not become active";
    TextTarget target(QStringLiteral("Dictation target"), QStringLiteral("ZembraTextTarget"));
    ASSERT_TRUE(target.start()) << "the text target did not get the focus";
    ASSERT_NO_FATAL_FAILURE(dictate(speech));
    EXPECT_TRUE(target.waitFor("TEXT", typedText, 0, 30s)) << "the field holds: " << target.text().toStdString();
    EXPECT_EQ(rig.logCount(QStringLiteral("[Onboarding] View appeared")), appearancesBefore);
}
