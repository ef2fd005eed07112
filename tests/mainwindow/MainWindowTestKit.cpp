/*
 * Supplies MainWindowView with services whose callbacks read and record fields of the kit, so a
 * test can change a fact between checks and see what the view asked for. The page factory builds
 * labels and records them for builtPage, setVPN drives the fake network path, and storeOnboarding
 * writes the first-run flags into the stored settings that the view reads.
 */
#include "MainWindowTestKit.h"

#include "core/AppSettings.h"

#include <QLabel>

MainWindowTestKit::MainWindowTestKit()
{
    // Most tests are about a run after the first-run guide.
    storeOnboarding(true, false);
}

MainWindowTestKit::~MainWindowTestKit() = default;

MainWindowView::Services MainWindowTestKit::services()
{
    MainWindowView::Services services;
    services.history = &history;
    services.toasts = &toasts;
    services.network = &network;
    // Each callback captures this and reads the field when it is called, so the kit must outlive
    // every view built from these services.
    services.microphone.status = [this]() { return microphoneStatus; };
    services.microphone.requestAccess = [this](MicrophoneAccess::Answer answer) {
        microphoneRequests.append(std::move(answer));
    };
    services.isAccessibilityTrusted = [this]() { return accessibilityTrusted; };
    services.isVoiceProcessingActive = [this]() {
        // Reads are counted so a test can tell when the view asked again.
        ++voiceProcessingReads;
        return voiceProcessingActive;
    };
    services.resetAudioSystem = [this](AudioSystemReset::Completion completion) {
        resets.append(std::move(completion));
    };
    services.fetchDictionaryChanges = [this]() { ++dictionaryFetches; };
    // Each page is a label with the route's name, recorded in order together with its route.
    services.makePage = [this](NavigationRoute route, QWidget *parent) -> QWidget * {
        auto *page = new QLabel(NavigationRoutes::name(route), parent);
        page->setObjectName(QStringLiteral("testPage"));
        pages.append({ route, page });
        return page;
    };
    // The guide factory is copied here, so it must be set before services or makeView is called.
    services.makeOnboarding = makeOnboarding;
    return services;
}

std::unique_ptr<MainWindowView> MainWindowTestKit::makeView()
{
    auto view = std::make_unique<MainWindowView>(services());
    view->resize(900, 600);
    return view;
}

void MainWindowTestKit::setVPN(bool active)
{
    NetworkPath::InterfaceAddress tunnel;
    tunnel.name = QStringLiteral("ppp0");
    tunnel.isUp = true;
    tunnel.isRunning = true;
    path->interfaces = active ? QList<NetworkPath::InterfaceAddress> { tunnel } : QList<NetworkPath::InterfaceAddress> {};
    // When active, one tunnel named ppp0 that is up and running is listed; the update carries true
    // and the active flag.
    path->sendUpdate({ true, active });
}

QWidget *MainWindowTestKit::builtPage(NavigationRoute route) const
{
    // Searching from the end returns the newest page for the route; a page already destroyed comes
    // back as null through its QPointer.
    for (auto it = pages.crbegin(); it != pages.crend(); ++it) {
        if (it->first == route)
            return it->second;
    }
    return nullptr;
}

void storeOnboarding(bool completed, bool inProgress)
{
    AppSettings settings = AppSettings::load();
    settings.hasCompletedOnboarding = completed;
    settings.onboardingInProgress = inProgress;
    settings.save();
}
