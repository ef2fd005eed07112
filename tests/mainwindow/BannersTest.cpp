/*
 * Tests the main window's three banners: the permission warning, the stuck-microphone banner and
 * the VPN notice. The fixture swaps in a fake workspace that records opened URLs, a log capture
 * and a toast manager. Microphone access is faked through a `MicrophoneAccess` whose status and
 * request count live in fixture fields. Each test builds a banner, clicks its button with `QTest`,
 * and checks the labels, the URLs, access requests, toasts and log lines that result.
 */
#include "mainwindow/MicStuckBanner.h"
#include "mainwindow/PermissionWarningBanner.h"
#include "mainwindow/VPNInfoBanner.h"
#include "platform/Platform.h"
#include "support/FakeWorkspace.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"
#include "ui/Icons.h"
#include "ui/ToastManager.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class BannersTest : public ::testing::Test
{
protected:
    // The status lambda reads `microphoneStatus` each time it is called, so a test can change the
    // field before it builds a banner. The request lambda only counts calls and never answers.
    MicrophoneAccess microphone()
    {
        MicrophoneAccess access;
        access.status = [this]() { return microphoneStatus; };
        access.requestAccess = [this](const MicrophoneAccess::Answer &) { ++requests; };
        return access;
    }

    TestPlatform platform;
    LogCapture log;
    std::shared_ptr<FakeWorkspace> workspace = std::make_shared<FakeWorkspace>();
    // Installs the fake workspace as the `Workspace` service for the fixture's lifetime, so the
    // banners' link opening lands in `openedURLs`.
    ScopedService<Workspace> workspaceService { workspace };
    ToastManager toasts;
    // Denied by default; tests that need another status set it before building the banner.
    int microphoneStatus = MicrophoneAccess::denied;
    int requests = 0;
};

// Returns "<missing>" for an absent label, so a failed lookup shows up as a text mismatch.
QString labelText(const QWidget &banner, const char *name)
{
    const auto *label = banner.findChild<QLabel *>(QString::fromLatin1(name));
    return label ? label->text() : QStringLiteral("<missing>");
}

} // namespace

// The message names the missing microphone first and the missing XTEST typing second. The "Fix in
// Settings" button is there only when the microphone is missing, and no other push button is.
TEST_F(BannersTest, ThePermissionBannerSaysWhatIsMissingMicrophoneFirst)
{
    const struct
    {
        bool microphone;
        bool accessibility;
        QString message;
        bool button;
    } cases[] = {
        { false, true, QStringLiteral("Microphone access has been revoked. Zembra cannot work without it."), true },
        // Typing rests on the X server's XTEST extension: no panel adds it, so no button sends the user to one.
        { true, false,
            QStringLiteral("Zembra cannot type into other apps: this session has no X server with the XTEST "
                           "extension, and no settings panel can add it."),
            false },
        { false, false,
            QStringLiteral("Microphone access has been revoked, and this session has no X server with the XTEST "
                           "extension for typing into other apps. Zembra cannot work without them."),
            true },
    };
    for (const auto &c : cases) {
        PermissionWarningBanner banner(c.microphone, c.accessibility, microphone(), toasts);
        EXPECT_EQ(labelText(banner, "bannerTitle"), QStringLiteral("Permission Required"));
        EXPECT_EQ(labelText(banner, "bannerMessage"), c.message);
        EXPECT_EQ(banner.fixButton() != nullptr, c.button) << c.message.toStdString();
        EXPECT_EQ(banner.findChildren<QPushButton *>().size(), c.button ? 1 : 0);
        if (c.button) {
            EXPECT_EQ(banner.fixButton()->text(), QStringLiteral("Fix in Settings"));
        }
    }
}

// A denied or restricted microphone opens the microphone settings URL. A microphone that was never
// asked is requested through `requestAccess` instead, and nothing is opened. When both permissions
// are missing, the click handles the microphone. No case shows a toast.
TEST_F(BannersTest, FixInSettingsAsksForTheMicrophoneOrOpensTheSoundSettings)
{
    const QString micPane = PermissionWarningBanner::microphonePaneURL;
    const struct
    {
        const char *what;
        bool accessibility;
        int status;
        QStringList opened;
        int requests;
    } cases[] = {
        { "microphone denied", true, MicrophoneAccess::denied, { micPane }, 0 },
        { "microphone never asked", true, MicrophoneAccess::notDetermined, {}, 1 },
        { "both missing: the microphone first", false, MicrophoneAccess::restricted, { micPane }, 0 },
    };
    for (const auto &c : cases) {
        // Each case starts with no opened URLs and no requests, and it sets the status before the
        // banner is built.
        workspace->openedURLs.clear();
        requests = 0;
        microphoneStatus = c.status;
        PermissionWarningBanner banner(false, c.accessibility, microphone(), toasts);
        banner.show();
        QTest::mouseClick(banner.fixButton(), Qt::LeftButton);
        EXPECT_EQ(workspace->openedURLs, c.opened) << c.what;
        EXPECT_EQ(requests, c.requests) << c.what;
        EXPECT_FALSE(toasts.currentToast().has_value()) << c.what;
    }
}

// When the fake workspace cannot open links, the URL is still tried first. The workspace's advice
// is then shown as a long warning toast, and its icon must exist in the registry.
TEST_F(BannersTest, FixInSettingsWithoutASoundSettingsProgramSaysWhatToOpenOrInstall)
{
    workspace->opensLinks = false;
    PermissionWarningBanner banner(false, true, microphone(), toasts);
    banner.show();
    QTest::mouseClick(banner.fixButton(), Qt::LeftButton);
    EXPECT_EQ(workspace->openedURLs, QStringList { PermissionWarningBanner::microphonePaneURL });
    ASSERT_TRUE(toasts.currentToast().has_value());
    EXPECT_EQ(toasts.currentToast()->message, workspace->advice);
    EXPECT_EQ(toasts.currentToast()->icon, QStringLiteral("exclamationmark.triangle.fill"));
    EXPECT_TRUE(Icons::has(toasts.currentToast()->icon));
    EXPECT_EQ(toasts.currentToast()->duration, ToastManager::longDuration);
}

// `setResetting(true)` changes the caption, starts the spinner and disables the button, so a click
// in that state is not counted. `setResetting(false)` restores all three, and the next click
// counts again.
TEST_F(BannersTest, TheStuckMicrophoneButtonSpinsAndIgnoresPressesWhileAResetRuns)
{
    int presses = 0;
    MicStuckBanner banner(false, [&presses]() { ++presses; });
    banner.show();
    EXPECT_EQ(labelText(banner, "bannerTitle"), QStringLiteral("Microphone might be stuck"));
    EXPECT_EQ(labelText(banner, "bannerMessage"), MicStuckBanner::messageText);
    EXPECT_EQ(banner.caption(), QStringLiteral("Reset Audio"));
    EXPECT_FALSE(banner.isSpinning());

    QTest::mouseClick(banner.resetButton(), Qt::LeftButton);
    EXPECT_EQ(presses, 1);

    banner.setResetting(true);
    EXPECT_EQ(banner.caption(), QStringLiteral("Resetting…"));
    EXPECT_TRUE(banner.isSpinning());
    QTest::mouseClick(banner.resetButton(), Qt::LeftButton);
    EXPECT_EQ(presses, 1) << "disabled while resetting";

    banner.setResetting(false);
    EXPECT_EQ(banner.caption(), QStringLiteral("Reset Audio"));
    EXPECT_FALSE(banner.isSpinning());
    QTest::mouseClick(banner.resetButton(), Qt::LeftButton);
    EXPECT_EQ(presses, 2);
}

// Closing the notice marks it dismissed, shows a 4-second blue toast with no undo action, and logs
// the dismissal exactly once. Hiding does not happen at once, so the test polls until the banner
// is hidden.
TEST_F(BannersTest, DismissingTheVPNBannerHidesItShowsAToastAndLogs)
{
    VPNInfoBanner banner(toasts);
    banner.resize(600, banner.sizeHint().height());
    banner.show();
    EXPECT_EQ(labelText(banner, "bannerTitle"), QStringLiteral("VPN Detected"));
    EXPECT_EQ(labelText(banner, "bannerMessage"),
        QStringLiteral("Transcriptions may take longer due to VPN routing. This is normal."));

    QTest::mouseClick(banner.closeButton(), Qt::LeftButton);
    EXPECT_TRUE(banner.isDismissed());
    ASSERT_TRUE(toasts.currentToast().has_value());
    EXPECT_EQ(toasts.currentToast()->message, QStringLiteral("VPN notice dismissed for this session"));
    EXPECT_EQ(toasts.currentToast()->icon, QStringLiteral("checkmark.circle.fill"));
    EXPECT_EQ(toasts.currentToast()->color, QColor::fromRgbF(0.2f, 0.6f, 1.0f));
    EXPECT_DOUBLE_EQ(toasts.currentToast()->duration, 4.0);
    EXPECT_FALSE(toasts.currentToast()->undoAction);
    EXPECT_EQ(log.count(QStringLiteral("🔒 [VPN] Banner dismissed for session")), 1);
    EXPECT_TRUE(waitUntil([&]() { return banner.isHidden(); })) << "it leaves and takes no space";
}

// The symbol names listed here must each be found by `Icons::has`.
TEST_F(BannersTest, EverySymbolABannerDrawsIsInTheRegistry)
{
    for (const char *name : { "exclamationmark.triangle.fill", "lock.shield.fill", "xmark" })
        EXPECT_TRUE(Icons::has(QString::fromLatin1(name))) << name;
}
