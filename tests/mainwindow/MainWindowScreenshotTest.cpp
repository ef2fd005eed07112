/*
 * Captures the main window as PNG images, one per banner and page state, into the screenshot
 * folder fixed at build time. show builds a fresh view from the kit's services, using the real
 * page factory when asked, and save drains events, grabs the view and writes
 * main-window-<name>.png. The test changes one kit fact at a time between blocks and builds a new
 * view in each block, because a view reads those facts when it is shown; it puts each fact back
 * before the next block.
 */
#include "MainWindowTestKit.h"

#include "mainwindow/MainWindowPages.h"
#include "mainwindow/MicStuckBanner.h"
#include "mainwindow/PermissionWarningBanner.h"
#include "pages/file_transcription/FileTranscriptionView.h"
#include "ui/ToastNotification.h"

#include <QDir>
#include <QGraphicsOpacityEffect>
#include <QImage>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

// The window's content in each state a user can meet, saved for review.
class MainWindowScreenshotTest : public ::testing::Test
{
protected:
    void save(MainWindowView &view, const QString &name)
    {
        drainEvents();
        const QString folder = QStringLiteral(ZEMBRA_SCREENSHOT_DIR);
        // mkpath also succeeds when the folder already exists; a failed grab or write fails the
        // test rather than leaving a stale image.
        QDir().mkpath(folder);
        const QImage image = view.grab().toImage();
        ASSERT_FALSE(image.isNull());
        ASSERT_TRUE(image.save(folder + QStringLiteral("/main-window-") + name + QStringLiteral(".png")));
    }

    std::unique_ptr<MainWindowView> show(bool realPages)
    {
        MainWindowView::Services services = kit.services();
        // Without real pages, every route shows the kit's label page.
        if (realPages)
            services.makePage = &MainWindowPages::make;
        auto view = std::make_unique<MainWindowView>(services);
        view->resize(900, 600);
        view->show();
        return view;
    }

    MainWindowTestKit kit;
};

} // namespace

TEST_F(MainWindowScreenshotTest, EachBannerAndPage)
{
    {
        auto view = show(true);
        // Checks that the real factory built the home page before it is captured.
        EXPECT_EQ(view->currentPage()->objectName(), QStringLiteral("homeView"));
        save(*view, QStringLiteral("home-empty"));
        view->setSelectedRoute(NavigationRoute::fileTranscription);
        EXPECT_NE(qobject_cast<FileTranscriptionView *>(view->currentPage()), nullptr);
        save(*view, QStringLiteral("file-transcription"));
    }
    kit.microphoneStatus = MicrophoneAccess::denied;
    {
        auto view = show(true);
        save(*view, QStringLiteral("permission-microphone"));
        view->togglePermissionBannerHook();
        // The hook forces both permissions to missing; toggling it again restores the real facts
        // before the next step.
        save(*view, QStringLiteral("permission-both"));
        view->togglePermissionBannerHook();
        // With links refused and this advice set, clicking the fix button leads to a toast card,
        // which the wait below finds.
        kit.workspace->opensLinks = false;
        kit.workspace->advice = QStringLiteral(
            "No sound settings program found. Open your desktop's sound settings, or install pavucontrol.");
        auto *banner = qobject_cast<PermissionWarningBanner *>(view->banner());
        ASSERT_NE(banner, nullptr);
        banner->fixButton()->click();
        // The card at rest, after it has slid in.
        ASSERT_TRUE(waitUntil([&]() {
            auto *card = view->findChild<ToastNotification *>();
            auto *fade = card ? qobject_cast<QGraphicsOpacityEffect *>(card->graphicsEffect()) : nullptr;
            // The card counts as at rest once its opacity effect reaches 1.0, the end of its fade.
            return fade && fade->opacity() >= 1.0;
        }));
        save(*view, QStringLiteral("permission-microphone-no-sound-settings"));
        // Dismissing the toast and letting links open again keeps these settings out of the later
        // blocks.
        kit.toasts.dismiss();
        kit.workspace->opensLinks = true;
    }
    kit.microphoneStatus = MicrophoneAccess::authorized;
    kit.accessibilityTrusted = false;
    {
        auto view = show(true);
        save(*view, QStringLiteral("permission-accessibility"));
    }
    kit.accessibilityTrusted = true;
    kit.voiceProcessingActive = true;
    {
        auto view = show(true);
        save(*view, QStringLiteral("mic-stuck"));
        // The kit only stores the reset's completion and nothing calls it, so the banner stays in
        // its resetting state for the capture.
        view->resetAudio();
        save(*view, QStringLiteral("mic-stuck-resetting"));
    }
    kit.voiceProcessingActive = false;
    kit.setVPN(true);
    {
        auto view = show(true);
        // The VPN reaches the view through the network monitor, so the test waits for the banner
        // before switching pages.
        ASSERT_TRUE(waitUntil([&]() { return view->visibleBanner() == MainWindowView::Banner::vpn; }));
        view->setSelectedRoute(NavigationRoute::fileTranscription);
        save(*view, QStringLiteral("vpn"));
    }
}
