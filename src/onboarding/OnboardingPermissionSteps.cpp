#include "onboarding/OnboardingPermissionSteps.h"

#include "onboarding/OnboardingFlow.h"
#include "platform/SystemLog.h"
#include "ui/Theme.h"

#include <QHBoxLayout>
#include <QPushButton>

using namespace OnboardingPageKit;

namespace {

QPushButton *backButton(OnboardingFlow &flow, OnboardingStep to, QWidget *parent)
{
    QPushButton *back = borderedButton(QStringLiteral("Back"), parent);
    back->setObjectName(QStringLiteral("backButton"));
    QObject::connect(back, &QPushButton::clicked, parent, [&flow, to]() { flow.setCurrentStep(to); });
    return back;
}

// A success page: its one "Continue" writes `line` and moves on to `next`.
void buildSuccessPage(OnboardingStepView *view, OnboardingFlow &flow, OnboardingStep step, const QString &title,
    const QString &subtitle, const QString &line, OnboardingStep next)
{
    const Page page = build(view, step,
        { QStringLiteral("checkmark.circle.fill"), Theme::Colors::green(), title, subtitle, true, nullptr });
    QPushButton *next_ = prominentButton(QStringLiteral("Continue"), view);
    next_->setObjectName(QStringLiteral("continueButton"));
    page.buttons->addWidget(next_);
    page.buttons->addStretch(1);
    QObject::connect(next_, &QPushButton::clicked, view, [&flow, line, next]() {
        SystemLog::write(line);
        flow.setCurrentStep(next);
    });
    view->setFocusProxy(next_);
}

} // namespace

OnboardingMicrophoneView::OnboardingMicrophoneView(OnboardingFlow &flow, QWidget *parent)
    : OnboardingStepView(parent)
    , m_flow(flow)
{
    setObjectName(QStringLiteral("onboardingMicrophoneView"));
    // The microphone counts as refused while the sound server cannot be reached.
    m_instructions = instructions(QStringLiteral("To let Zembra hear your microphone:"),
        { QStringLiteral("Click the button below to open the sound settings"),
            QStringLiteral("Check that your microphone is listed among the input devices"),
            QStringLiteral("If no device is listed, start the sound server (PulseAudio or PipeWire)"),
            QStringLiteral("Zembra notices the microphone by itself and continues setup") },
        this);
    const Page page = build(this, OnboardingStep::microphone,
        { QStringLiteral("mic.fill"), Theme::Colors::blue(), QStringLiteral("Microphone Access"),
            QStringLiteral("Zembra needs to hear your voice so it can transcribe what you say into text."), false,
            m_instructions });
    page.buttons->addWidget(backButton(flow, OnboardingStep::welcome, this));
    m_grant = prominentButton(QStringLiteral("Grant Microphone Access"), this);
    m_grant->setObjectName(QStringLiteral("grantMicrophoneButton"));
    m_openSettings = prominentButton(QStringLiteral("Open Sound Settings"), this);
    m_openSettings->setObjectName(QStringLiteral("openSettingsButton"));
    page.buttons->addWidget(m_grant);
    page.buttons->addWidget(m_openSettings);
    page.buttons->addStretch(1);
    connect(m_grant, &QPushButton::clicked, this, [&flow]() {
        SystemLog::write(QStringLiteral("🟣 [Onboarding] 'Grant Microphone Access' button clicked"));
        flow.requestMicrophoneAccess();
    });
    connect(m_openSettings, &QPushButton::clicked, this, [&flow]() {
        SystemLog::write(QStringLiteral("🟣 [Onboarding] 'Open System Settings' (mic) button clicked"));
        flow.openMicrophoneSettings();
    });
    refresh();
}

void OnboardingMicrophoneView::refresh()
{
    const bool denied = m_flow.microphoneWasDenied();
    m_instructions->setVisible(denied);
    m_grant->setVisible(!denied);
    m_openSettings->setVisible(denied);
    setFocusProxy(denied ? m_openSettings : m_grant);
}

OnboardingMicrophoneSuccessView::OnboardingMicrophoneSuccessView(OnboardingFlow &flow, QWidget *parent)
    : OnboardingStepView(parent)
{
    setObjectName(QStringLiteral("onboardingMicrophoneSuccessView"));
    buildSuccessPage(this, flow, OnboardingStep::microphoneSuccess, QStringLiteral("Microphone Enabled"),
        QStringLiteral("Zembra can now hear your voice for transcription."),
        QStringLiteral("🟣 [Onboarding] Mic success 'Continue' clicked - moving to accessibility step"),
        OnboardingStep::accessibility);
}

OnboardingAccessibilityView::OnboardingAccessibilityView(OnboardingFlow &flow, QWidget *parent)
    : OnboardingStepView(parent)
{
    setObjectName(QStringLiteral("onboardingAccessibilityView"));
    // Typing into other applications is the X server's XTEST extension: there is no switch to turn on.
    QWidget *steps = instructions(QStringLiteral("To let Zembra type into other apps:"),
        { QStringLiteral("Zembra types through the X server's XTEST extension"),
            QStringLiteral("Log in to an X11 or XWayland session that offers XTEST") },
        this);
    const Page page = build(this, OnboardingStep::accessibility,
        { QStringLiteral("keyboard.fill"), Theme::Colors::orange(), QStringLiteral("Accessibility Access"),
            QStringLiteral("Zembra needs permission to type your transcribed words into other apps."), false, steps });
    page.buttons->addWidget(backButton(flow, OnboardingStep::microphone, this));
    QPushButton *open = prominentButton(QStringLiteral("Open Accessibility Settings"), this);
    open->setObjectName(QStringLiteral("openSettingsButton"));
    page.buttons->addWidget(open);
    page.buttons->addStretch(1);
    connect(open, &QPushButton::clicked, this, [&flow]() {
        SystemLog::write(QStringLiteral("🟣 [Onboarding] 'Open System Settings' button clicked"));
        flow.openAccessibilitySettings();
    });
    setFocusProxy(open);
}

OnboardingAccessibilitySuccessView::OnboardingAccessibilitySuccessView(OnboardingFlow &flow, QWidget *parent)
    : OnboardingStepView(parent)
{
    setObjectName(QStringLiteral("onboardingAccessibilitySuccessView"));
    buildSuccessPage(this, flow, OnboardingStep::accessibilitySuccess, QStringLiteral("Accessibility Enabled"),
        QStringLiteral("Zembra can now type transcriptions directly into your apps."),
        QStringLiteral("🟣 [Onboarding] Accessibility success 'Continue' clicked - moving to hotkeyConfig step"),
        OnboardingStep::hotkeyConfig);
}
