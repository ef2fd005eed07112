/*
 * Builds the main window's root view: a splitter with the sidebar and a detail column, with one
 * banner at most above the current page and, while the guide runs, the onboarding layer over
 * everything. Services gathers every outside dependency. sharedServices fills it with the
 * application's singletons, while tests can pass their own. The route drives refreshPage.
 * Permission, voice-processing and VPN state drive wantedBanner and refreshBanner, which rebuild
 * the banner only when its kind or data change. setShowingOnboarding opens and closes the guide,
 * and MainWindowChecks.cpp holds the checks.
 */
#include "mainwindow/MainWindowView.h"

#include "audio/MicrophoneAvailabilityChecker.h"
#include "core/AppSettings.h"
#include "core/FileLogger.h"
#include "core/NetworkMonitor.h"
#include "core/NotificationNames.h"
#include "dictionary/DictionaryService.h"
#include "history/HistoryService.h"
#include "mainwindow/MainWindowPages.h"
#include "mainwindow/MicStuckBanner.h"
#include "mainwindow/PermissionWarningBanner.h"
#include "mainwindow/SidebarView.h"
#include "mainwindow/VPNInfoBanner.h"
#include "onboarding/OnboardingView.h"
#include "platform/NotificationCenter.h"
#include "platform/Permissions.h"
#include "platform/Platform.h"
#include "platform/SystemLog.h"
#include "ui/Theme.h"
#include "ui/ToastManager.h"
#include "ui/ToastNotification.h"
#include "ui/ToastOverlay.h"

#include <QGuiApplication>
#include <QSplitter>
#include <QVBoxLayout>

namespace {

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

MainWindowView::Services MainWindowView::sharedServices()
{
    Services services;
    services.history = &HistoryService::shared();
    services.toasts = &ToastManager::shared();
    services.network = &NetworkMonitor::shared();
    // The microphone service is a value holding two functions: the status query and the access
    // request.
    services.microphone = MicrophoneAccess::system();
    services.isAccessibilityTrusted = []() { return Platform::service<Permissions>().isAccessibilityTrusted(); };
    services.isVoiceProcessingActive = []() { return MicrophoneAvailabilityChecker::shared().isVoiceProcessingActive(); };
    // The reset completion carries an exception pointer, which the view ignores.
    services.resetAudioSystem = [](AudioSystemReset::Completion completion) {
        AudioSystemReset::resetCoreAudio(std::move(completion));
    };
    services.fetchDictionaryChanges = []() { DictionaryService::shared().applicationDidBecomeActive(); };
    // Any function with make's signature fits here.
    services.makePage = &MainWindowPages::make;
    services.makeOnboarding = [](std::function<void()> finished, QWidget *parent) -> QWidget * {
        return new OnboardingView(std::move(finished), parent);
    };
    return services;
}

MainWindowView::MainWindowView(QWidget *parent)
    : MainWindowView(sharedServices(), parent)
{
}

MainWindowView::MainWindowView(Services services, QWidget *parent)
    : QWidget(parent)
    , m_services(std::move(services))
{
    setObjectName(QStringLiteral("mainWindowView"));
    setMinimumSize(minimumWidth, minimumHeight);
    // The layout must exist first, because the onboarding layer disables m_split and refreshPage
    // fills m_detailLayout.
    buildLayout();

    // The guide's layer exists only where there is a guide to lay.
    m_showingOnboarding = shouldShowOnboarding() && m_services.makeOnboarding;
    if (m_showingOnboarding) {
        m_split->setEnabled(false);
        placeOnboardingLayer();
    }

    // The toast overlay is created after the onboarding layer here, so placeOnboardingLayer finds
    // no card to raise during construction.
    m_toastOverlay = std::make_unique<ToastOverlay>(*m_services.toasts, this);
    observeNotifications();
    refreshPage();
    refreshBanner();
}

MainWindowView::~MainWindowView() = default;

bool MainWindowView::shouldShowOnboarding()
{
    const AppSettings settings = AppSettings::load();
    // A guide still marked in progress is shown even when onboarding was completed once, which is
    // how the developer hook restarts it.
    const bool result = !settings.hasCompletedOnboarding || settings.onboardingInProgress;
    FileLogger::shared().log(QStringLiteral("🔵 [MainWindow] Init: showingOnboarding=") + boolText(result)
        + QStringLiteral(" (completed=") + boolText(settings.hasCompletedOnboarding) + QStringLiteral(", inProgress=")
        + boolText(settings.onboardingInProgress) + QLatin1Char(')'));
    return result;
}

void MainWindowView::buildLayout()
{
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    m_split = new QSplitter(Qt::Horizontal, this);
    m_split->setObjectName(QStringLiteral("splitView"));
    m_split->setChildrenCollapsible(false);
    m_split->setHandleWidth(1);
    // The 1-pixel handle takes the theme's separator colour, so it draws as a thin divider line.
    m_split->setStyleSheet(
        QStringLiteral("QSplitter#splitView::handle { background: %1; }").arg(Theme::Colors::separator().name()));

    m_sidebar = new SidebarView(m_split);
    m_sidebar->setMinimumWidth(sidebarMinimumWidth);
    m_sidebar->setMaximumWidth(sidebarMaximumWidth);
    m_sidebar->setSelection(m_selectedRoute);
    connect(m_sidebar, &SidebarView::selectionPicked, this,
        [this](NavigationRoute route) { setSelectedRoute(route); });

    m_detail = new QWidget(m_split);
    m_detail->setObjectName(QStringLiteral("detailColumn"));
    m_detail->setMinimumWidth(detailMinimumWidth);
    m_detailLayout = new QVBoxLayout(m_detail);
    m_detailLayout->setContentsMargins(0, 0, 0, 0);
    m_detailLayout->setSpacing(0); // the banner sits flush above the page

    m_split->addWidget(m_sidebar);
    m_split->addWidget(m_detail);
    // With stretch factors 0 and 1, all extra width on resize goes to the detail column while the
    // sidebar keeps its width.
    m_split->setStretchFactor(0, 0);
    m_split->setStretchFactor(1, 1);
    // The initial split gives the sidebar its minimum width and the detail column 700 pixels; the
    // splitter scales these to the real width.
    m_split->setSizes({ sidebarMinimumWidth, 700 });
    root->addWidget(m_split);
}

void MainWindowView::observeNotifications()
{
    NotificationCenter &center = NotificationCenter::defaultCenter();
    // `center` is captured by reference, but it is used only while this function runs. Each
    // observer captures only `this` and its route.
    const auto navigate = [this, &center](const QString &name, NavigationRoute route) {
        center.addObserver(name, this, [this, route](const QVariantMap &) { setSelectedRoute(route); });
    };
    navigate(NotificationName::navigateToHistory, NavigationRoute::history);
    navigate(NotificationName::navigateToDictionary, NavigationRoute::dictionary);
    navigate(NotificationName::navigateToHotkeys, NavigationRoute::hotkeys);
    navigate(NotificationName::navigateToSettings, NavigationRoute::settings);
    center.addObserver(NotificationName::showOnboarding, this, [this](const QVariantMap &) { showOnboardingHook(); });
    center.addObserver(
        NotificationName::testPermissionBanner, this, [this](const QVariantMap &) { togglePermissionBannerHook(); });
    center.addObserver(NotificationName::simulateFailedTranscription, this,
        [this](const QVariantMap &) { simulateFailedTranscription(); });

    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        // Activation rechecks permissions, because they may have changed in the system settings
        // while the app was in the background.
        if (state == Qt::ApplicationActive)
            handleAppDidBecomeActive();
    });
    // Without a network monitor, the VPN banner can never appear.
    if (m_services.network)
        connect(m_services.network, &NetworkMonitor::isVPNActiveChanged, this, [this]() { refreshBanner(); });
}

void MainWindowView::setSelectedRoute(std::optional<NavigationRoute> route)
{
    // Selecting the current route again does nothing and emits no signal.
    if (route == m_selectedRoute)
        return;
    m_selectedRoute = route;
    m_sidebar->setSelection(route);
    refreshPage();
    Q_EMIT selectedRouteChanged();
}

void MainWindowView::refreshPage()
{
    // shown() maps the optional selection to the route actually displayed, so a change that leaves
    // the displayed route the same keeps the existing page.
    const NavigationRoute route = NavigationRoutes::shown(m_selectedRoute);
    if (m_page && m_pageRoute == route)
        return;
    if (m_page) {
        // Later, not now: the old page may be the one whose action changed the route.
        m_detailLayout->removeWidget(m_page);
        m_page->hide();
        m_page->deleteLater();
    }
    QWidget *page = m_services.makePage ? m_services.makePage(route, m_detail) : nullptr;
    // A placeholder widget keeps the detail column's layout filled when no page is built.
    if (!page) {
        page = new QWidget(m_detail);
        page->setObjectName(QStringLiteral("emptyDetail"));
    }
    // The property records which route the page belongs to, by the route's name.
    page->setProperty("navigationRoute", NavigationRoutes::name(route));
    m_page = page;
    m_pageRoute = route;
    // Stretch 1 lets the page take all the height the banner leaves.
    m_detailLayout->addWidget(page, 1);
    page->show();
}

MainWindowView::Banner MainWindowView::wantedBanner() const
{
    // The guide covers the view, so no banner is built beneath it.
    if (m_showingOnboarding)
        return Banner::none;
    // The banners rank permission first, then the stuck microphone, then the VPN notice; only the
    // highest applicable one shows.
    const bool permissionsFine
        = m_hasMicrophonePermission && m_hasAccessibilityPermission && !m_forceShowPermissionBanner;
    if (!permissionsFine)
        return Banner::permission;
    if (m_micVoiceProcessingActive)
        return Banner::micStuck;
    if (m_services.network && m_services.network->isVPNActive())
        return Banner::vpn;
    return Banner::none;
}

void MainWindowView::refreshBanner()
{
    const Banner wanted = wantedBanner();
    // A forced banner reports both permissions as missing, whatever the real state is.
    const std::pair<bool, bool> permissions = m_forceShowPermissionBanner
        ? std::pair<bool, bool>(false, false)
        : std::pair<bool, bool>(m_hasMicrophonePermission, m_hasAccessibilityPermission);

    if (m_banner && wanted == m_bannerKind) {
        if (wanted == Banner::micStuck) {
            // Only the resetting flag of the stuck-microphone banner changes, and it changes in
            // place, so the banner is never rebuilt for it.
            static_cast<MicStuckBanner *>(m_banner.data())->setResetting(m_isResettingAudioBanner);
            return;
        }
        // The VPN banner keeps its dismissal while it stays.
        if (wanted != Banner::permission || permissions == m_bannerPermissions)
            return;
    }
    if (m_banner) {
        m_detailLayout->removeWidget(m_banner);
        m_banner->hide();
        // As with pages, deleteLater lets a banner whose own button caused this refresh finish its
        // handler first.
        m_banner->deleteLater();
        m_banner = nullptr;
    }
    m_bannerKind = wanted;
    m_bannerPermissions = permissions;
    QWidget *banner = nullptr;
    switch (wanted) {
    case Banner::none:
        // For none, the kind is recorded and m_banner stays null.
        return;
    case Banner::permission:
        banner = new PermissionWarningBanner(
            permissions.first, permissions.second, m_services.microphone, *m_services.toasts, m_detail);
        break;
    case Banner::micStuck:
        banner = new MicStuckBanner(m_isResettingAudioBanner, [this]() { resetAudio(); }, m_detail);
        break;
    case Banner::vpn:
        banner = new VPNInfoBanner(*m_services.toasts, m_detail);
        break;
    }
    m_banner = banner;
    // Index 0 puts the banner above the page, flush against it, since the spacing is 0.
    m_detailLayout->insertWidget(0, banner);
    banner->show();
}

void MainWindowView::setShowingOnboarding(bool showing)
{
    if (showing == m_showingOnboarding)
        return;
    m_showingOnboarding = showing;
    // The split is disabled while the guide shows, so the sidebar and page take no input beneath
    // it.
    m_split->setEnabled(!showing);
    if (showing) {
        placeOnboardingLayer();
    } else if (m_onboarding) {
        m_onboarding->hide();
        m_onboarding->deleteLater();
        m_onboarding = nullptr;
    }
    // Refreshing the banner clears it while the guide shows and restores it afterwards.
    refreshBanner();
    Q_EMIT showingOnboardingChanged(showing);
    setTitleBarHidden(showing);
    if (!showing)
        checkPermissionStatus();
}

void MainWindowView::placeOnboardingLayer()
{
    // The guard keeps a second layer from being stacked on an existing one.
    if (m_onboarding || !m_services.makeOnboarding)
        return;
    const QPointer<MainWindowView> self(this);
    m_onboarding = m_services.makeOnboarding(
        [self]() {
            // The guide's finish callback goes through a QPointer, so it does nothing if the view
            // is already gone.
            if (self)
                self->setShowingOnboarding(false);
        },
        this);
    if (!m_onboarding)
        return;
    m_onboarding->setObjectName(QStringLiteral("onboardingLayer"));
    // The layer covers the whole view; resizeEvent keeps the two the same size.
    m_onboarding->setGeometry(rect());
    m_onboarding->show();
    m_onboarding->raise();
    // A toast already on screen stays above the guide and clickable.
    if (m_toastOverlay && m_toastOverlay->card())
        m_toastOverlay->card()->raise();
}

void MainWindowView::setTitleBarHidden(bool hidden)
{
    // Logging and the signal happen only on a real change.
    if (hidden == m_titleBarHidden)
        return;
    m_titleBarHidden = hidden;
    SystemLog::write(QStringLiteral("🔵 [MainWindow] Title bar ") + (hidden ? QStringLiteral("dimmed for onboarding")
                                                                             : QStringLiteral("restored")));
    Q_EMIT titleBarHiddenChanged(hidden);
}

void MainWindowView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Each time the view is shown, the permissions are checked again, and the microphone prompt
    // may appear.
    checkPermissionStatus();
}

void MainWindowView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_onboarding)
        m_onboarding->setGeometry(rect());
}
