/*
 * Saves pictures of the Settings page, for review, in states a user meets: the whole scrolled
 * form, troubleshooting with a denied microphone and a failed audio reset, a reset still running,
 * the purge confirmation, a machine with no sound settings program, the sync section before and
 * after a merge, and the page inside the main window. Each test drives the page through the
 * fixture's fakes, such as permissions, workspace, the gated runner and the scripted level
 * preview, then grabs a widget into a PNG named after its state.
 */
#include "SettingsPageFixture.h"
#include "core/NetworkMonitor.h"
#include "history/HistoryService.h"
#include "mainwindow/MainWindowView.h"
#include "support/FakeNetworkPath.h"
#include "ui/ToastManager.h"

#include <QCheckBox>
#include <QImage>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QToolButton>

namespace {

// The page in the states a user meets, saved for review.
class SettingsScreenshotTest : public SettingsPageFixture
{
protected:
    static QString folder()
    {
        const QString path = QStringLiteral(ZEMBRA_SCREENSHOT_DIR);
        // mkpath succeeds when the folder exists, so each save can call this.
        QDir().mkpath(path);
        return path;
    }
    static void save(QWidget *widget, const QString &name)
    {
        drainEvents();
        const QImage image = widget->grab().toImage();
        // A null image or failed write fails the test instead of leaving a shot missing.
        ASSERT_FALSE(image.isNull());
        // A name like "top" becomes settings-top.png in the screenshot folder.
        ASSERT_TRUE(image.save(folder() + QStringLiteral("/settings-") + name + QStringLiteral(".png")));
    }
};

TEST_F(SettingsScreenshotTest, TheWholePageAndItsRepairTools)
{
    // Two large recordings put files in the recordings folder before the page is built.
    addRecordings({ "Recording-1765700000.0.m4a", "Recording-1765700100.0.m4a" }, 640000);
    SettingsView &view = showPage();
    levels->setLevel(-20.0f);
    // A scripted level and a tick of the fake clock give the meter a reading before the shots.
    platform.clock().advanceBySeconds(0.1);

    // The whole form, as scrolling through it shows it.
    auto *scroll = find<QScrollArea>("settingsScroll");
    QWidget *content = scroll->widget();
    // Sized to its hint height, the content is grabbed whole rather than as the scroll viewport
    // shows it.
    content->resize(view.width(), content->sizeHint().height());
    save(content, QStringLiteral("whole-page"));
    // The full form must be taller than the page, or the shot would not show scrolling.
    EXPECT_GT(content->height(), view.height()); // it does scroll
    save(&view, QStringLiteral("top"));

    // The troubleshooting block open with an answer, and a reset's result line.
    find<QToolButton>("troubleshootingToggle")->click();
    // A denied status makes the re-request show its answer.
    permissions->microphoneStatusOverride = Permissions::MicrophoneStatus::denied;
    find<QPushButton>("reRequestMicrophoneButton")->click();
    // The next restart fails with exit status 1 and this error text, shown as the reset's result
    // line.
    runner->answer(1, "Job for pipewire.service failed because the control process exited with error code.\n");
    find<QPushButton>("resetAudioButton")->click();
    answer("resetAudioDialog", "resetButton");
    // The reset finishes in a worker thread, so the test waits for it before the shot.
    EXPECT_TRUE(waitUntil([&] { return !view.isResettingAudio(); }));
    // Two levels up takes in the block around the content, not the content alone.
    QWidget *troubleshooting = find<QWidget>("troubleshootingContent")->parentWidget()->parentWidget();
    save(troubleshooting, QStringLiteral("troubleshooting"));
    // Opening the block made the form taller, so it is resized again.
    content->resize(view.width(), content->sizeHint().height());
    save(content, QStringLiteral("whole-page-repairs"));

    // The running reset and the confirmation of the purge.
    runner->close();
    find<QPushButton>("resetAudioButton")->click();
    answer("resetAudioDialog", "resetButton");
    // Scrolls the button into view for the shot of the page's bottom.
    scroll->ensureWidgetVisible(find<QPushButton>("resetAudioButton"));
    save(&view, QStringLiteral("bottom-resetting"));
    // Reopened so the reset ends before the purge.
    runner->open();
    EXPECT_TRUE(waitUntil([&] { return !view.isResettingAudio(); }));
    find<QPushButton>("deleteAllRecordingsButton")->click();
    QMessageBox *purge = dialog("purgeDialog");
    ASSERT_NE(purge, nullptr);
    save(purge, QStringLiteral("purge-dialog"));
    // Cancelled, so nothing is deleted.
    answer("purgeDialog", "cancelButton");
}

TEST_F(SettingsScreenshotTest, RepairsOnAMachineWithoutSettingsProgramsOrXTest)
{
    SettingsView &view = showPage();
    // Links no longer open and the workspace offers this advice instead.
    workspace->opensLinks = false;
    workspace->advice = QStringLiteral(
        "No sound settings program found. Open your desktop's sound settings, or install pavucontrol.");
    permissions->accessibility = false;
    // With links not opening, the advice row becomes visible.
    find<QPushButton>("adjustInputLink")->click();
    QWidget *audioInput = find<QWidget>("soundSettingsAdvice")->parentWidget()->parentWidget();
    EXPECT_TRUE(find<QWidget>("soundSettingsAdvice")->isVisible());
    save(audioInput, QStringLiteral("audio-input-no-sound-settings"));

    find<QToolButton>("troubleshootingToggle")->click();
    find<QPushButton>("checkTypingSupportButton")->click();
    QWidget *troubleshooting = find<QWidget>("troubleshootingContent")->parentWidget()->parentWidget();
    save(troubleshooting, QStringLiteral("troubleshooting-no-xtest"));
    permissions->microphoneStatusOverride = Permissions::MicrophoneStatus::denied;
    find<QPushButton>("reRequestMicrophoneButton")->click();
    save(troubleshooting, QStringLiteral("troubleshooting-no-sound-settings"));
    save(&view, QStringLiteral("top-no-settings-programs"));
}

TEST_F(SettingsScreenshotTest, TheSyncSection)
{
    SettingsView &view = showPage();
    auto *toggle = find<QCheckBox>("syncToggle");
    QWidget *section = toggle;
    // Climbs until the next parent is settingsContent, so the grab takes the whole block holding
    // the toggle; it stops at the top if that name is never found.
    while (section->parentWidget() && section->parentWidget()->objectName() != QStringLiteral("settingsContent"))
        section = section->parentWidget();
    find<QScrollArea>("settingsScroll")->ensureWidgetVisible(section);
    save(section, QStringLiteral("sync-off"));
    for (const char *text : { "Zembra", "Elbrusk" }) {
        DictionaryEntry entry;
        entry.expansion = QString::fromLatin1(text);
        // Entries are added so turning sync on has local data to combine; each add must succeed.
        ASSERT_EQ(dictionary.addEntry(entry).kind(), DictionaryService::AddEntryResult::Kind::success);
    }
    toggle->click();
    // Turning sync on with entries present asks how to combine them; the test picks merge.
    QMessageBox *box = dialog("syncModeDialog");
    ASSERT_NE(box, nullptr);
    save(box, QStringLiteral("sync-dialog"));
    answer("syncModeDialog", "mergeButton");
    EXPECT_TRUE(dictionary.iCloudSyncEnabled());
    save(section, QStringLiteral("sync-on"));
    (void)view;
}

TEST_F(SettingsScreenshotTest, InsideTheMainWindow)
{
    QTemporaryDir temporary;
    HistoryService history(temporary.filePath(QStringLiteral("transcriptions.db")));
    ToastManager toasts;
    NetworkMonitor network(std::make_shared<FakeNetworkPath>());
    AppSettings completed = AppSettings::load();
    completed.hasCompletedOnboarding = true;
    // Stored before the window is built so it reads onboarding as done.
    completed.save();

    MainWindowView::Services services;
    services.history = &history;
    services.toasts = &toasts;
    services.network = &network;
    services.microphone.status = [] { return MicrophoneAccess::authorized; };
    services.microphone.requestAccess = [](MicrophoneAccess::Answer answer) { answer(true); };
    services.isAccessibilityTrusted = [] { return true; };
    services.isVoiceProcessingActive = [] { return false; };
    // The reset and dictionary fetch do nothing, so the window touches no real system.
    services.resetAudioSystem = [](AudioSystemReset::Completion) {};
    services.fetchDictionaryChanges = [] {};
    services.makePage = [this](NavigationRoute route, QWidget *parent) -> QWidget * {
        if (route != NavigationRoute::settings)
            return nullptr;
        // The page is built only for the settings route, with the window as parent and an empty
        // dictation check.
        return new SettingsView(dictionary, recordingState, {}, parent);
    };
    MainWindowView window(services);
    // A width 170 pixels above the window's minimum.
    window.resize(MainWindowView::minimumWidth + 170, 600);
    window.show();
    window.setSelectedRoute(NavigationRoute::settings);
    drainEvents();
    // The shot must show a SettingsView, not another page.
    ASSERT_NE(qobject_cast<SettingsView *>(window.currentPage()), nullptr);
    save(&window, QStringLiteral("in-main-window"));
}

} // namespace
