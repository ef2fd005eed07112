/*
 * Drives MainWindowView through its public hooks and the notifications it listens to, with every
 * outside fact supplied by MainWindowTestKit. The fixture builds and shows the view on the first
 * call to view(), so a test can first set kit facts and stored onboarding flags, and those are
 * what the first check sees. The tests cover page selection and page lifetime, the order of the
 * banners, permission checks and their logging, the microphone request and its answer from another
 * thread, audio-reset timing on the platform clock, the first-run guide and the developer
 * notifications.
 */
#include "MainWindowTestKit.h"

#include "core/AppSettings.h"
#include "core/NotificationNames.h"
#include "history/TranscriptionEntry.h"
#include "mainwindow/MainWindowPages.h"
#include "mainwindow/MicStuckBanner.h"
#include "mainwindow/PermissionWarningBanner.h"
#include "mainwindow/SidebarView.h"
#include "mainwindow/VPNInfoBanner.h"
#include "platform/JsonCoding.h"
#include "pages/file_transcription/FileTranscriptionView.h"
#include "platform/NotificationCenter.h"
#include "ui/ToastNotification.h"
#include "ui/ToastOverlay.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSplitter>
#include <QTest>

#include <thread>

#include <gtest/gtest.h>

namespace {

using Banner = MainWindowView::Banner;

void post(const QString &name)
{
    // Tests read the view's state right after posting, so they rely on the view acting on the
    // notification before post returns.
    NotificationCenter::defaultCenter().post(name);
}

// Runs the deletions the event loop has been asked for.
void flushDeletes()
{
    // Only deferred deletions are delivered, so a page dropped with deleteLater is gone and its
    // QPointer reads null, while no other queued work runs.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

const QString checkAuthorized = QStringLiteral("🔵 [Permissions] Check: mic=true [authorized], accessibility=true");

class MainWindowViewTest : public ::testing::Test
{
protected:
    MainWindowView &view()
    {
        // The view is built and shown on first use, so facts set before that are what the first
        // check reads; m_view is declared after kit, so it is destroyed first and never calls into
        // a destroyed kit.
        if (!m_view) {
            m_view = kit.makeView();
            m_view->show();
            // Showing the first window makes the application active, which
            // checks again; let that happen before the test looks.
            EXPECT_TRUE(QTest::qWaitForWindowActive(m_view.get()));
            drainEvents();
        }
        return *m_view;
    }

    MainWindowTestKit kit;
    std::unique_ptr<MainWindowView> m_view;
};

// A guide that finishes when the test says so.
struct TestGuide
{
    // The view's finish callback, kept so the test decides when the guide ends.
    std::function<void()> finish;
    // A QPointer, so the test can see the guide widget deleted after it finishes.
    QPointer<QWidget> widget;
    // Counts the guide widgets built, to show that a repeated request builds none.
    int built = 0;

    std::function<QWidget *(std::function<void()>, QWidget *)> factory()
    {
        // The factory captures this, so the guide must outlive any view that may still call it.
        return [this](std::function<void()> finished, QWidget *parent) {
            finish = std::move(finished);
            widget = new QLabel(QStringLiteral("guide"), parent);
            ++built;
            return widget.data();
        };
    }
};

} // namespace

TEST_F(MainWindowViewTest, StartsOnHomeAndTheNavigationRequestsSelectTheirPages)
{
    EXPECT_EQ(view().selectedRoute(), NavigationRoute::home);
    // The home page shown at start is the one the kit recorded for home.
    EXPECT_EQ(view().currentPage(), kit.builtPage(NavigationRoute::home));

    const struct
    {
        QString name;
        NavigationRoute route;
    } cases[] = {
        { NotificationName::navigateToHistory, NavigationRoute::history },
        { NotificationName::navigateToDictionary, NavigationRoute::dictionary },
        { NotificationName::navigateToHotkeys, NavigationRoute::hotkeys },
        { NotificationName::navigateToSettings, NavigationRoute::settings },
    };
    for (const auto &c : cases) {
        // Each request should build a fresh page for its route and destroy the previous one once
        // deletions are flushed.
        QPointer<QWidget> before = view().currentPage();
        post(c.name);
        EXPECT_EQ(view().selectedRoute(), c.route);
        EXPECT_EQ(view().sidebar()->selection(), c.route) << "the sidebar follows";
        EXPECT_EQ(view().currentPage(), kit.builtPage(c.route));
        flushDeletes();
        EXPECT_TRUE(before.isNull()) << "the page left behind is destroyed";
    }

    // Asking for the page already shown keeps that very page.
    QWidget *settings = view().currentPage();
    // Posting settings again while it shows must neither replace the page nor call the factory, so
    // the recorded page count stays the same.
    const qsizetype built = kit.pages.size();
    post(NotificationName::navigateToSettings);
    drainEvents();
    EXPECT_EQ(view().currentPage(), settings);
    EXPECT_EQ(kit.pages.size(), built);
}

TEST_F(MainWindowViewTest, TheSidebarPicksThePageAndNoSelectionShowsHome)
{
    SidebarView *sidebar = view().sidebar();
    const QRect row = sidebar->list()->visualItemRect(sidebar->itemFor(NavigationRoute::fileTranscription));
    // A click at the centre of the row's rectangle on the viewport selects that route as a user
    // would.
    QTest::mouseClick(sidebar->list()->viewport(), Qt::LeftButton, {}, row.center());
    EXPECT_EQ(view().selectedRoute(), NavigationRoute::fileTranscription);
    // The view tags each page with the route's name in the navigationRoute property.
    EXPECT_EQ(view().currentPage()->property("navigationRoute").toString(), QStringLiteral("fileTranscription"));

    // Clearing the selection falls back to the home page while the sidebar shows nothing selected.
    view().setSelectedRoute(std::nullopt);
    EXPECT_EQ(view().currentPage(), kit.builtPage(NavigationRoute::home));
    EXPECT_TRUE(sidebar->list()->selectedItems().isEmpty());
}

TEST_F(MainWindowViewTest, ARouteWithoutAPageShowsAnEmptyDetailColumn)
{
    // No guide, and a page factory that returns null for every route, so the view has to fill the
    // column with an empty widget of its own.
    kit.makeOnboarding = nullptr;
    MainWindowView::Services services = kit.services();
    services.makePage = [](NavigationRoute, QWidget *) -> QWidget * { return nullptr; };
    MainWindowView empty(services);
    EXPECT_EQ(empty.currentPage()->objectName(), QStringLiteral("emptyDetail"));
    EXPECT_TRUE(empty.currentPage()->children().isEmpty()) << "nothing pretends to be a page";
}

TEST_F(MainWindowViewTest, AtMostOneBannerShowsPermissionFirstThenStuckMicrophoneThenVPN)
{
    // Each row sets all four facts, and the expected banner follows the order permission, stuck
    // microphone, VPN: missing accessibility beats a stuck microphone, which beats a VPN.
    const struct
    {
        const char *what;
        int microphone;
        bool accessibility;
        bool voiceProcessing;
        bool vpn;
        Banner banner;
    } cases[] = {
        { "all fine", MicrophoneAccess::authorized, true, false, false, Banner::none },
        { "microphone missing, VPN up", MicrophoneAccess::denied, true, false, true, Banner::permission },
        { "accessibility missing, microphone stuck", MicrophoneAccess::authorized, false, true, true,
            Banner::permission },
        { "microphone stuck, VPN up", MicrophoneAccess::authorized, true, true, true, Banner::micStuck },
        { "VPN up", MicrophoneAccess::authorized, true, false, true, Banner::vpn },
    };
    for (const auto &c : cases) {
        kit.microphoneStatus = c.microphone;
        kit.accessibilityTrusted = c.accessibility;
        kit.voiceProcessingActive = c.voiceProcessing;
        // The VPN reaches the view through the network monitor, not through the check, so the test
        // waits for the expected banner.
        kit.setVPN(c.vpn);
        view().checkPermissionStatus();
        ASSERT_TRUE(waitUntil([&]() { return view().visibleBanner() == c.banner; })) << c.what;
        const QList<BannerFrame *> shown = view().findChildren<BannerFrame *>();
        // Besides the reported banner, at most one BannerFrame child may be visible, and none when
        // all is fine.
        const auto visible = std::count_if(shown.begin(), shown.end(), [](BannerFrame *b) { return b->isVisible(); });
        EXPECT_EQ(visible, c.banner == Banner::none ? 0 : 1) << c.what;
    }
}

TEST_F(MainWindowViewTest, BeforeAnyCheckNoPermissionBannerShows)
{
    kit.microphoneStatus = MicrophoneAccess::denied;
    // A view that was never shown has run no check and reports both permissions as present.
    MainWindowView hidden(kit.services()); // never shown, so never checked
    EXPECT_TRUE(hidden.hasMicrophonePermission());
    EXPECT_TRUE(hidden.hasAccessibilityPermission());
    EXPECT_EQ(hidden.visibleBanner(), Banner::none);
}

TEST_F(MainWindowViewTest, TheCheckRecordsTheFactsAndLogsThemToBothLogs)
{
    // Status 7 is outside the known values and is logged as unknown(7); only authorized counts as
    // microphone permission.
    const struct
    {
        int status;
        bool accessibility;
        QString facts;
    } cases[] = {
        { MicrophoneAccess::authorized, true, QStringLiteral("true [authorized], accessibility=true") },
        { MicrophoneAccess::denied, true, QStringLiteral("false [denied], accessibility=true") },
        { MicrophoneAccess::restricted, false, QStringLiteral("false [restricted], accessibility=false") },
        { 7, true, QStringLiteral("false [unknown(7)], accessibility=true") },
    };
    view();
    for (const auto &c : cases) {
        kit.microphoneStatus = c.status;
        kit.accessibilityTrusted = c.accessibility;
        // The log is cleared each round, so the check must write exactly these two lines and no
        // others.
        kit.log.clear();
        view().checkPermissionStatus();
        EXPECT_EQ(view().hasMicrophonePermission(), c.status == MicrophoneAccess::authorized);
        EXPECT_EQ(view().hasAccessibilityPermission(), c.accessibility);
        EXPECT_EQ(kit.log.lines(),
            (QStringList { QStringLiteral("🔵 [Permissions] Check: mic=") + c.facts,
                QStringLiteral("🔵 [Permissions] mic=") + c.facts }));
    }
    // None of the statuses above is notDetermined, so no access request was made.
    EXPECT_TRUE(kit.microphoneRequests.isEmpty()) << "only a status never asked for is requested";
}

TEST_F(MainWindowViewTest, AMicrophoneNeverAskedForIsRequestedAndTheAnswerLandsOnTheMainThread)
{
    kit.microphoneStatus = MicrophoneAccess::notDetermined;
    view();
    // An undetermined status is requested during the first check and counts as missing until it is
    // answered.
    ASSERT_FALSE(kit.microphoneRequests.isEmpty());
    EXPECT_FALSE(view().hasMicrophonePermission());
    EXPECT_EQ(view().visibleBanner(), Banner::permission);
    EXPECT_TRUE(kit.log.contains(QStringLiteral("🟡 [Permissions] Mic is notDetermined — triggering requestAccess")));

    // The answer comes on another thread; the state changes on the main one.
    std::thread answering([answer = kit.microphoneRequests.last()]() { answer(true); });
    // The stored answer is called on a separate thread and joined; the result is logged at once,
    // but the permission changes only when the main thread runs, hence the wait.
    answering.join();
    EXPECT_TRUE(kit.log.contains(QStringLiteral("🟢 [Permissions] Mic requestAccess result: granted")));
    EXPECT_TRUE(waitUntil([&]() { return view().hasMicrophonePermission(); }));
    EXPECT_EQ(view().visibleBanner(), Banner::none);

    const qsizetype asked = kit.microphoneRequests.size();
    view().checkPermissionStatus();
    // This answer is called on the test thread, and the denied state is seen once events are
    // drained.
    ASSERT_EQ(kit.microphoneRequests.size(), asked + 1) << "every check that finds it undetermined asks again";
    kit.microphoneRequests.last()(false);
    EXPECT_TRUE(kit.log.contains(QStringLiteral("🟢 [Permissions] Mic requestAccess result: denied")));
    drainEvents();
    EXPECT_FALSE(view().hasMicrophonePermission());
}

TEST_F(MainWindowViewTest, AnAnswerThatArrivesAfterTheViewIsGoneTouchesNothing)
{
    kit.microphoneStatus = MicrophoneAccess::notDetermined;
    view();
    ASSERT_FALSE(kit.microphoneRequests.isEmpty());
    // The view is destroyed while the request is pending; the late answer still logs its result
    // and must not touch the view.
    m_view.reset();
    kit.microphoneRequests.first()(true);
    drainEvents();
    EXPECT_TRUE(kit.log.contains(QStringLiteral("🟢 [Permissions] Mic requestAccess result: granted")));
}

TEST_F(MainWindowViewTest, BecomingActiveChecksAgainAndFetchesTheDictionary)
{
    view();
    EXPECT_EQ(view().visibleBanner(), Banner::none);
    kit.accessibilityTrusted = false; // removed while the program was in the background
    // Going inactive must not trigger a check; only the change to active rereads the facts and
    // fetches dictionary changes, once.
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_TRUE(view().hasAccessibilityPermission()) << "only becoming active checks";
    const int fetchesBefore = kit.dictionaryFetches;
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_EQ(kit.dictionaryFetches, fetchesBefore + 1);
    EXPECT_FALSE(view().hasAccessibilityPermission());
    EXPECT_EQ(view().visibleBanner(), Banner::permission);
    auto *banner = qobject_cast<PermissionWarningBanner *>(view().banner());
    ASSERT_NE(banner, nullptr);
    // The banner carries the new facts: microphone present, accessibility missing.
    EXPECT_TRUE(banner->hasMicrophone());
    EXPECT_FALSE(banner->hasAccessibility());
}

TEST_F(MainWindowViewTest, AnAudioResetRunsOnceClearsAtOnceAndRereadsTheMicrophoneTwoSecondsLater)
{
    kit.voiceProcessingActive = true;
    view();
    ASSERT_EQ(view().visibleBanner(), Banner::micStuck);
    auto *banner = qobject_cast<MicStuckBanner *>(view().banner());
    ASSERT_NE(banner, nullptr);

    // Clicking reset starts one reset, sets the flag and changes the caption; a second request
    // while it runs must not start another.
    QTest::mouseClick(banner->resetButton(), Qt::LeftButton);
    EXPECT_TRUE(view().isResettingAudioBanner());
    EXPECT_EQ(banner->caption(), QStringLiteral("Resetting…"));
    view().resetAudio(); // a second request while one runs
    EXPECT_EQ(kit.resets.size(), 1) << "one reset in flight at a time";

    // The reset fails; the flag clears anyway, and the banner stays until the re-read.
    kit.voiceProcessingActive = false;
    const int readsBefore = kit.voiceProcessingReads;
    // The completion reports a failure; the flag and caption reset at once, but the banner goes
    // only after the reread.
    kit.resets.first()(std::make_exception_ptr(AudioSystemReset::ResetError::failed(QStringLiteral("no"))));
    EXPECT_FALSE(view().isResettingAudioBanner());
    EXPECT_EQ(view().banner(), banner);
    EXPECT_EQ(banner->caption(), QStringLiteral("Reset Audio"));
    // The reread is due two seconds on the platform clock after the reset reports: at 1.9 seconds
    // the banner is still there, and after 0.1 more exactly one voice-processing read happens and
    // the banner goes.
    kit.platform.clock().advanceBySeconds(1.9);
    drainEvents();
    EXPECT_EQ(view().visibleBanner(), Banner::micStuck);
    kit.platform.clock().advanceBySeconds(0.1);
    drainEvents();
    EXPECT_EQ(kit.voiceProcessingReads, readsBefore + 1) << "the voice-processing fact only";
    EXPECT_EQ(view().visibleBanner(), Banner::none);
}

TEST_F(MainWindowViewTest, AResetThatReportsAfterTheViewIsGoneTouchesNothing)
{
    kit.voiceProcessingActive = true;
    view().resetAudio();
    ASSERT_EQ(kit.resets.size(), 1);
    m_view.reset();
    // A null exception pointer reports success; the clock then passes the reread time, and the
    // test passes if nothing touches the destroyed view.
    kit.resets.first()(nullptr);
    kit.platform.clock().advanceBySeconds(3.0);
    drainEvents();
    SUCCEED();
}

TEST_F(MainWindowViewTest, TheVPNBannerKeepsItsDismissalOnlyWhileItStays)
{
    kit.setVPN(true);
    ASSERT_TRUE(waitUntil([&]() { return view().visibleBanner() == Banner::vpn; }));
    auto *banner = qobject_cast<VPNInfoBanner *>(view().banner());
    QTest::mouseClick(banner->closeButton(), Qt::LeftButton);
    // Clicking close dismisses the banner; a later check keeps the same banner object along with
    // its dismissal.
    EXPECT_TRUE(banner->isDismissed());

    view().checkPermissionStatus(); // a later check keeps the dismissal
    EXPECT_EQ(view().banner(), banner);

    // When the VPN goes and comes back, a new banner is built and starts undismissed.
    kit.setVPN(false);
    ASSERT_TRUE(waitUntil([&]() { return view().visibleBanner() == Banner::none; }));
    kit.setVPN(true);
    ASSERT_TRUE(waitUntil([&]() { return view().visibleBanner() == Banner::vpn; }));
    auto *again = qobject_cast<VPNInfoBanner *>(view().banner());
    ASSERT_NE(again, nullptr);
    EXPECT_FALSE(again->isDismissed()) << "a VPN that comes back shows the banner again";
}

TEST_F(MainWindowViewTest, TheFirstRunGuideCoversTheSplitViewAndTheToastsStayClickable)
{
    // Onboarding is neither completed nor in progress and a guide factory is set, so showing the
    // window covers it with the guide; without the guide, the denied microphone would show a
    // banner.
    storeOnboarding(false, false);
    TestGuide guide;
    kit.makeOnboarding = guide.factory();
    kit.microphoneStatus = MicrophoneAccess::denied;
    view();

    EXPECT_TRUE(kit.log.contains(
        QStringLiteral("🔵 [MainWindow] Init: showingOnboarding=true (completed=false, inProgress=false)")));
    EXPECT_TRUE(view().showingOnboarding());
    ASSERT_EQ(view().onboardingLayer(), guide.widget);
    // The guide fills the whole view and the split view beneath it is disabled.
    EXPECT_EQ(guide.widget->geometry(), view().rect());
    EXPECT_FALSE(view().splitView()->isEnabled());
    EXPECT_EQ(view().visibleBanner(), Banner::none) << "no banner while the guide shows";
    EXPECT_FALSE(view().titleBarHidden()) << "the title bar is left alone on a first run";

    bool undone = false;
    kit.toasts.show(QStringLiteral("Deleted"), QStringLiteral("trash"), Qt::red, 4.0, [&undone]() { undone = true; });
    ToastNotification *card = view().toastOverlay()->card();
    ASSERT_NE(card, nullptr);
    // The card slides in from the right; the test waits until its right edge lies inside the view.
    ASSERT_TRUE(waitUntil([&]() { return card->pos().x() + card->width() <= view().width(); }));
    auto *undo = card->findChild<QPushButton *>(QStringLiteral("undoButton"));
    ASSERT_NE(undo, nullptr);
    EXPECT_TRUE(undo->isEnabled());
    const QPoint centre = undo->mapTo(&view(), undo->rect().center());
    // The undo button must be the widget hit at its own centre, so the toast lies above the guide
    // and the click reaches the undo action.
    EXPECT_EQ(view().childAt(centre), undo) << "the toast lies above the guide";
    QTest::mouseClick(undo, Qt::LeftButton);
    EXPECT_TRUE(undone);

    const int checks = kit.log.count(QStringLiteral("🔵 [Permissions] Check: mic=false [denied], accessibility=true"));
    // Finishing the guide re-enables the split view, deletes the guide widget and runs one more
    // permission check at once, which now shows the permission banner.
    guide.finish();
    EXPECT_FALSE(view().showingOnboarding());
    EXPECT_TRUE(view().splitView()->isEnabled());
    flushDeletes();
    EXPECT_TRUE(guide.widget.isNull());
    EXPECT_EQ(kit.log.count(QStringLiteral("🔵 [Permissions] Check: mic=false [denied], accessibility=true")),
        checks + 1)
        << "closing the guide checks at once";
    EXPECT_EQ(view().visibleBanner(), Banner::permission);
}

TEST_F(MainWindowViewTest, WithoutAGuideTheDecisionIsLoggedButNothingCoversTheWindow)
{
    // Both flags stored as true still log a decision to show the guide, but with no guide factory
    // nothing is built or disabled.
    storeOnboarding(true, true);
    view();
    EXPECT_TRUE(kit.log.contains(
        QStringLiteral("🔵 [MainWindow] Init: showingOnboarding=true (completed=true, inProgress=true)")));
    EXPECT_FALSE(view().showingOnboarding());
    EXPECT_EQ(view().onboardingLayer(), nullptr);
    EXPECT_TRUE(view().splitView()->isEnabled());
}

TEST_F(MainWindowViewTest, TheShowOnboardingHookStoresTheFlagAndShowsTheGuideOnce)
{
    TestGuide guide;
    kit.makeOnboarding = guide.factory();
    view();
    ASSERT_FALSE(view().showingOnboarding());
    const QString line = QStringLiteral("🔵 [MainWindow] Showing onboarding (dev trigger)");

    // The hook marks onboarding as in progress, keeps the completed flag, hides the title bar and
    // disables the split view.
    post(NotificationName::showOnboarding);
    EXPECT_TRUE(AppSettings::load().onboardingInProgress);
    EXPECT_TRUE(AppSettings::load().hasCompletedOnboarding) << "kept as stored";
    EXPECT_TRUE(view().showingOnboarding());
    EXPECT_TRUE(view().titleBarHidden());
    EXPECT_FALSE(view().splitView()->isEnabled());
    EXPECT_EQ(kit.log.count(line), 1);

    // A second post while the guide shows logs again but builds no second guide.
    post(NotificationName::showOnboarding);
    EXPECT_EQ(kit.log.count(line), 2);
    EXPECT_EQ(guide.built, 1) << "already showing: nothing changes";

    // Navigation underneath the guide is visible once it ends.
    post(NotificationName::navigateToSettings);
    // The route changes while the guide covers the window, and that page is the one shown once the
    // guide finishes.
    EXPECT_EQ(view().selectedRoute(), NavigationRoute::settings);
    guide.finish();
    EXPECT_FALSE(view().titleBarHidden());
    EXPECT_EQ(view().currentPage(), kit.builtPage(NavigationRoute::settings));
}

TEST_F(MainWindowViewTest, ThePermissionBannerHookForcesBothMissingAndTogglesBack)
{
    kit.microphoneStatus = MicrophoneAccess::denied;
    kit.voiceProcessingActive = true;
    view();
    auto *real = qobject_cast<PermissionWarningBanner *>(view().banner());
    ASSERT_NE(real, nullptr);
    // With the microphone denied and accessibility present, the real banner's message matches
    // messageFor(false, true), even though the microphone is also stuck.
    EXPECT_EQ(real->message(), PermissionWarningBanner::messageFor(false, true));

    // The first post forces both permissions to missing; the second post goes back to the real
    // facts.
    post(NotificationName::testPermissionBanner);
    EXPECT_TRUE(kit.log.contains(QStringLiteral("🔧 [DevMode] Permission banner: SHOWING")));
    auto *forced = qobject_cast<PermissionWarningBanner *>(view().banner());
    ASSERT_NE(forced, nullptr);
    EXPECT_FALSE(forced->hasMicrophone());
    EXPECT_FALSE(forced->hasAccessibility());

    post(NotificationName::testPermissionBanner);
    EXPECT_TRUE(kit.log.contains(QStringLiteral("🔧 [DevMode] Permission banner: HIDDEN")));
    auto *back = qobject_cast<PermissionWarningBanner *>(view().banner());
    ASSERT_NE(back, nullptr);
    EXPECT_FALSE(back->hasMicrophone());
    EXPECT_TRUE(back->hasAccessibility()) << "the real facts again";

    kit.microphoneStatus = MicrophoneAccess::authorized;
    // With the microphone now authorized, the stuck-microphone banner shows, and forcing the
    // permission banner puts it ahead of that one.
    view().checkPermissionStatus();
    EXPECT_EQ(view().visibleBanner(), Banner::micStuck);
    post(NotificationName::testPermissionBanner);
    EXPECT_EQ(view().visibleBanner(), Banner::permission) << "a forced banner hides the others";
}

TEST_F(MainWindowViewTest, SimulatingAFailureRewritesTheNewestEntryAndOpensHistory)
{
    view();
    // With an empty history the hook only logs and stays on home.
    post(NotificationName::simulateFailedTranscription);
    EXPECT_TRUE(kit.log.contains(QStringLiteral("🔧 [DevMode] No entries to simulate failure on")));
    EXPECT_EQ(view().selectedRoute(), NavigationRoute::home);

    // A fixed timestamp, with the newest entry 60 seconds later so that it is the one rewritten.
    const QDateTime earlier = QDateTime::fromSecsSinceEpoch(1'700'000'000);
    kit.history.save(TranscriptionEntry({ .timestamp = earlier, .text = QStringLiteral("older one") }));
    const TranscriptionEntry newest({ .timestamp = earlier.addSecs(60),
        .text = QStringLiteral("hello there"),
        .targetApp = QStringLiteral("Editor"),
        .duration = 2.5 });
    kit.history.save(newest);

    // Running twice shows that an entry that has already failed is rewritten the same way.
    for (int round = 0; round < 2; ++round) { // a failed entry is rewritten the same way
        post(NotificationName::simulateFailedTranscription);
        const QString id = Json::uuidString(newest.id());
        EXPECT_TRUE(kit.log.contains(QStringLiteral("🔧 [DevMode] Simulating failed entry: ") + id));
        const std::optional<TranscriptionEntry> stored = kit.history.getEntry(newest.id());
        ASSERT_TRUE(stored.has_value());
        // The text and word count are cleared and an error message is set, while the target app
        // and duration are kept.
        EXPECT_EQ(stored->status(), TranscriptionStatus::failed);
        EXPECT_EQ(stored->text(), QString());
        EXPECT_EQ(stored->wordCount(), 0);
        EXPECT_EQ(stored->errorMessage(), QStringLiteral("Simulated failure for testing"));
        EXPECT_EQ(stored->targetApp(), QStringLiteral("Editor"));
        EXPECT_EQ(stored->duration(), 2.5);
        const QString path = stored->audioFileURL().value_or(QString());
        // The audio path points to simulated_audio_<id>.m4a in the temp folder, but no file is
        // created there.
        EXPECT_EQ(path, QDir(QDir::tempPath()).filePath(QStringLiteral("simulated_audio_") + id + QStringLiteral(".m4a")));
        EXPECT_FALSE(QFileInfo::exists(path));
        EXPECT_EQ(view().selectedRoute(), NavigationRoute::history);
        // Going back home lets the second round check that history is selected again.
        view().setSelectedRoute(NavigationRoute::home);
    }
    // The older entry is left alone and comes last among the two most recent.
    EXPECT_EQ(kit.history.getRecent(2).last().text(), QStringLiteral("older one"));
}

TEST_F(MainWindowViewTest, TheTranscribeFilePageIsBuiltAnewEachTimeItIsChosen)
{
    MainWindowView::Services services = kit.services();
    services.makePage = &MainWindowPages::make;
    // Real pages, so the file transcription view is the one the program builds.
    MainWindowView real(services);
    real.show();

    real.setSelectedRoute(NavigationRoute::fileTranscription);
    QPointer<FileTranscriptionView> first = qobject_cast<FileTranscriptionView *>(real.currentPage());
    ASSERT_FALSE(first.isNull());
    real.setSelectedRoute(NavigationRoute::home);
    flushDeletes();
    // Leaving the page destroys it once deletions are flushed, so choosing it again builds a new,
    // visible one.
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(real.currentPage()->objectName(), QStringLiteral("homeView"));

    real.setSelectedRoute(NavigationRoute::fileTranscription);
    auto *second = qobject_cast<FileTranscriptionView *>(real.currentPage());
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(second->isVisible());
}
