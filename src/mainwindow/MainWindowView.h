#pragma once

#include "audio/AudioSystemReset.h"
#include "core/MicrophoneAccess.h"
#include "mainwindow/NavigationRoute.h"
#include "platform/ClockTimer.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class HistoryService;
class NetworkMonitor;
class QSplitter;
class QVBoxLayout;
class SidebarView;
class ToastManager;
class ToastOverlay;

// The content of the main window: the sidebar and the selected page side by
// side, at most one banner above the page (permission, else stuck microphone,
// else VPN), the toast layer over everything and, while the first-run guide
// shows, its layer over the split view, which then takes no input.
//
// It answers the navigation and developer notifications, checks the
// permissions whenever it comes on screen, when the guide closes and whenever
// the application becomes active, and runs the audio reset the stuck
// microphone banner offers. Pages are built anew on every change of route and
// destroyed when another is chosen. Main thread only.
class MainWindowView final : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(bool showingOnboarding READ showingOnboarding NOTIFY showingOnboardingChanged)
    Q_PROPERTY(bool titleBarHidden READ titleBarHidden NOTIFY titleBarHiddenChanged)

public:
    enum class Banner { none, permission, micStuck, vpn };

    // What the view works with; sharedServices() gives the program's own.
    struct Services
    {
        HistoryService *history = nullptr;
        ToastManager *toasts = nullptr;
        NetworkMonitor *network = nullptr;
        MicrophoneAccess microphone;
        std::function<bool()> isAccessibilityTrusted;
        std::function<bool()> isVoiceProcessingActive;
        std::function<void(AudioSystemReset::Completion)> resetAudioSystem;
        // Asks the dictionary for what changed on other computers; its outcome
        // is the dictionary's own business.
        std::function<void()> fetchDictionaryChanges;
        // The page of a route, or null for a route whose page does not exist yet.
        std::function<QWidget *(NavigationRoute, QWidget *parent)> makePage;
        // The first-run guide; it calls `finished` when it is done. Empty while
        // the program has no guide: the guide's layer then never shows.
        std::function<QWidget *(std::function<void()> finished, QWidget *parent)> makeOnboarding;
    };
    static Services sharedServices();

    static constexpr int minimumWidth = 730;
    static constexpr int minimumHeight = 500;
    static constexpr int sidebarMinimumWidth = 180;
    static constexpr int sidebarMaximumWidth = 220;
    static constexpr int detailMinimumWidth = 550;
    static constexpr double voiceProcessingRecheckSeconds = 2.0;

    explicit MainWindowView(QWidget *parent = nullptr);
    explicit MainWindowView(Services services, QWidget *parent = nullptr);
    ~MainWindowView() override;

    // Whether the guide should show at start: not completed, or left in progress.
    static bool shouldShowOnboarding();

    std::optional<NavigationRoute> selectedRoute() const { return m_selectedRoute; }
    void setSelectedRoute(std::optional<NavigationRoute> route);

    bool showingOnboarding() const { return m_showingOnboarding; }
    bool hasMicrophonePermission() const { return m_hasMicrophonePermission; }
    bool hasAccessibilityPermission() const { return m_hasAccessibilityPermission; }
    bool forceShowPermissionBanner() const { return m_forceShowPermissionBanner; }
    bool micVoiceProcessingActive() const { return m_micVoiceProcessingActive; }
    bool isResettingAudioBanner() const { return m_isResettingAudioBanner; }
    // On X11 the window manager draws the title bar: the onboarding look is
    // kept here as state (and logged) instead of being painted.
    bool titleBarHidden() const { return m_titleBarHidden; }

    Banner visibleBanner() const { return m_bannerKind; }
    QWidget *banner() const { return m_banner; }
    QWidget *currentPage() const { return m_page; }
    SidebarView *sidebar() const { return m_sidebar; }
    QSplitter *splitView() const { return m_split; }
    QWidget *onboardingLayer() const { return m_onboarding; }
    ToastOverlay *toastOverlay() const { return m_toastOverlay.get(); }

    void checkPermissionStatus();
    void handleAppDidBecomeActive();
    void resetAudio();
    void finishAudioReset();
    void showOnboardingHook();
    void togglePermissionBannerHook();
    void simulateFailedTranscription();

Q_SIGNALS:
    void showingOnboardingChanged(bool showing);
    void titleBarHiddenChanged(bool hidden);
    void selectedRouteChanged();

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildLayout();
    void observeNotifications();
    void setShowingOnboarding(bool showing);
    void setTitleBarHidden(bool hidden);
    void setMicrophonePermission(bool granted);
    void refreshBanner();
    void refreshPage();
    Banner wantedBanner() const;
    void placeOnboardingLayer();
    // Runs where the microphone request answers, on any thread.
    static void handleMicrophoneAccessResult(QPointer<MainWindowView> view, bool granted);

    Services m_services;

    std::optional<NavigationRoute> m_selectedRoute = NavigationRoute::home;
    bool m_showingOnboarding = false;
    bool m_hasMicrophonePermission = true;
    bool m_hasAccessibilityPermission = true;
    bool m_forceShowPermissionBanner = false;
    bool m_micVoiceProcessingActive = false;
    bool m_isResettingAudioBanner = false;
    bool m_titleBarHidden = false;

    QSplitter *m_split = nullptr;
    SidebarView *m_sidebar = nullptr;
    QWidget *m_detail = nullptr;
    QVBoxLayout *m_detailLayout = nullptr;
    QPointer<QWidget> m_banner;
    Banner m_bannerKind = Banner::none;
    std::pair<bool, bool> m_bannerPermissions { true, true };
    QPointer<QWidget> m_page;
    std::optional<NavigationRoute> m_pageRoute;
    QPointer<QWidget> m_onboarding;
    std::unique_ptr<ToastOverlay> m_toastOverlay;
    ClockTimer m_voiceProcessingRecheck;
};
