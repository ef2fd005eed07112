/*
 * Builds the microphone page, the accessibility page and their two success pages on the shared
 * `OnboardingPageKit` layout. Each page holds the flow by reference. Its buttons call into the
 * flow: request access, open settings, check again, or set another step. `refresh()` re-reads the
 * flow's state to decide which controls and notices are visible. The microphone and accessibility
 * constructors end with `refresh()`, so a page opens in whatever state the flow is already in. The
 * two success pages share `buildSuccessPage` and differ only in their texts and the step they move
 * on to.
 */
#include "onboarding/OnboardingPermissionSteps.h"

#include "onboarding/OnboardingFlow.h"
#include "platform/SystemLog.h"
#include "ui/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace OnboardingPageKit;

namespace {

// A line under the instructions telling what still stands in the way.
QLabel *notice(const QString &name, QWidget *parent)
{
    // The label is built as primary text; the orange comes from its palette's `WindowText` role
    // rather than from a style sheet.
    QLabel *label = text(QString(), Theme::Typography::systemFont(12, QFont::Medium), false, parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Theme::Colors::orange());
    label->setPalette(palette);
    // The notice starts hidden; the page's `refresh()` decides when it shows.
    label->hide();
    return label;
}

// The instructions with the notice below them, as one block for the content band.
QWidget *instructionsWithNotice(QWidget *instructions, QLabel *notice, QWidget *parent)
{
    auto *block = new QWidget(parent);
    auto *layout = new QVBoxLayout(block);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    // Reparenting gives the block ownership of both widgets. The page keeps plain pointers to them
    // for `refresh()`.
    instructions->setParent(block);
    notice->setParent(block);
    layout->addWidget(instructions);
    layout->addWidget(notice);
    // As wide as the instructions (wrapping below them), never narrower than the subtitle.
    notice->setFixedWidth(qMax(instructions->sizeHint().width(), 340));
    return block;
}

QPushButton *backButton(OnboardingFlow &flow, OnboardingStep to, QWidget *parent)
{
    QPushButton *back = borderedButton(QStringLiteral("Back"), parent);
    back->setObjectName(QStringLiteral("backButton"));
    // Captures the flow by reference and the target step by value. With `parent` as the context
    // object, the connection ends when the page is deleted.
    QObject::connect(back, &QPushButton::clicked, parent, [&flow, to]() { flow.setCurrentStep(to); });
    return back;
}

// A success page: its one "Continue" writes `line` and moves on to `next`.
void buildSuccessPage(OnboardingStepView *view, OnboardingFlow &flow, OnboardingStep step, const QString &title,
    const QString &subtitle, const QString &line, OnboardingStep next)
{
    // The look is a green checkmark, the given texts, the subtitle height floor on, and null
    // content, so the content band stays empty.
    const Page page = build(view, step,
        { QStringLiteral("checkmark.circle.fill"), Theme::Colors::green(), title, subtitle, true, nullptr });
    QPushButton *next_ = prominentButton(QStringLiteral("Continue"), view);
    next_->setObjectName(QStringLiteral("continueButton"));
    page.buttons->addWidget(next_);
    page.buttons->addStretch(1);
    // `line` and `next` are captured by value because the lambda runs long after this function
    // returns. The log line is written before `setCurrentStep`, since the step change makes
    // `OnboardingView` replace and later delete this page.
    QObject::connect(next_, &QPushButton::clicked, view, [&flow, line, next]() {
        SystemLog::write(line);
        flow.setCurrentStep(next);
    });
    // Focus given to the page, as `OnboardingView` does after showing it, goes on to Continue, so
    // the keyboard starts there.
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
    // The advice notice starts empty; `refresh()` fills in its text from the flow.
    m_advice = notice(QStringLiteral("soundSettingsAdvice"), this);
    const Page page = build(this, OnboardingStep::microphone,
        { QStringLiteral("mic.fill"), Theme::Colors::blue(), QStringLiteral("Microphone Access"),
            QStringLiteral("Zembra needs to hear your voice so it can transcribe what you say into text."), false,
            instructionsWithNotice(m_instructions, m_advice, this) });
    page.buttons->addWidget(backButton(flow, OnboardingStep::welcome, this));
    m_grant = prominentButton(QStringLiteral("Grant Microphone Access"), this);
    m_grant->setObjectName(QStringLiteral("grantMicrophoneButton"));
    m_openSettings = prominentButton(QStringLiteral("Open Sound Settings"), this);
    m_openSettings->setObjectName(QStringLiteral("openSettingsButton"));
    // Both buttons sit in the row, but `refresh()` keeps exactly one of them visible.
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
    // Called last because `refresh()` touches all four member widgets, which must exist by then.
    refresh();
}

void OnboardingMicrophoneView::refresh()
{
    // Before a refusal, only Grant shows. After one, the instructions and Open Sound Settings
    // replace it, and the advice notice also shows if the flow supplies advice text.
    const bool denied = m_flow.microphoneWasDenied();
    m_instructions->setVisible(denied);
    const std::optional<QString> advice = m_flow.soundSettingsAdvice();
    // `value_or` empties the label when the flow has no advice, so text from an earlier refresh
    // never lingers.
    m_advice->setText(advice.value_or(QString()));
    m_advice->setVisible(denied && advice.has_value());
    m_grant->setVisible(!denied);
    m_openSettings->setVisible(denied);
    // The focus proxy follows whichever button is visible, so focus never lands on a hidden one.
    setFocusProxy(denied ? m_openSettings : m_grant);
}

OnboardingMicrophoneSuccessView::OnboardingMicrophoneSuccessView(OnboardingFlow &flow, QWidget *parent)
    : OnboardingStepView(parent)
{
    setObjectName(QStringLiteral("onboardingMicrophoneSuccessView"));
    // Continue logs its line and moves on to the accessibility step.
    buildSuccessPage(this, flow, OnboardingStep::microphoneSuccess, QStringLiteral("Microphone Enabled"),
        QStringLiteral("Zembra can now hear your voice for transcription."),
        QStringLiteral("🟣 [Onboarding] Mic success 'Continue' clicked - moving to accessibility step"),
        OnboardingStep::accessibility);
}

OnboardingAccessibilityView::OnboardingAccessibilityView(OnboardingFlow &flow, QWidget *parent)
    : OnboardingStepView(parent)
    , m_flow(flow)
{
    setObjectName(QStringLiteral("onboardingAccessibilityView"));
    // Typing into other apps is the X server's XTEST extension: there is no
    // switch to turn on and no settings panel to send the user to.
    QWidget *steps = instructions(QStringLiteral("To let Zembra type into other apps:"),
        { QStringLiteral("Zembra types through the X server's XTEST extension"),
            QStringLiteral("Log in to an X11 or XWayland session that offers XTEST") },
        this);
    // Unlike the microphone advice, this text is fixed here; `refresh()` only shows or hides it.
    m_stillMissing = notice(QStringLiteral("accessibilityCheckResult"), this);
    m_stillMissing->setText(QStringLiteral("XTEST is still missing: this session has no X server that offers it, "
                                           "and no settings panel can add it."));
    const Page page = build(this, OnboardingStep::accessibility,
        { QStringLiteral("keyboard.fill"), Theme::Colors::orange(), QStringLiteral("Accessibility Access"),
            QStringLiteral("Zembra needs permission to type your transcribed words into other apps."), false,
            instructionsWithNotice(steps, m_stillMissing, this) });
    page.buttons->addWidget(backButton(flow, OnboardingStep::microphone, this));
    // This page has no button that sets a later step; Check Again hands that decision to
    // `flow.checkAccessibility()`.
    QPushButton *check = prominentButton(QStringLiteral("Check Again"), this);
    check->setObjectName(QStringLiteral("checkAccessibilityButton"));
    page.buttons->addWidget(check);
    page.buttons->addStretch(1);
    connect(check, &QPushButton::clicked, this, [&flow]() {
        SystemLog::write(QStringLiteral("🟣 [Onboarding] 'Open System Settings' button clicked"));
        flow.checkAccessibility();
    });
    // The keyboard starts on Check Again whenever the page receives focus.
    setFocusProxy(check);
    refresh();
}

void OnboardingAccessibilityView::refresh()
{
    // The notice appears only once the flow reports that a check has failed.
    m_stillMissing->setVisible(m_flow.accessibilityCheckFailed());
}

OnboardingAccessibilitySuccessView::OnboardingAccessibilitySuccessView(OnboardingFlow &flow, QWidget *parent)
    : OnboardingStepView(parent)
{
    setObjectName(QStringLiteral("onboardingAccessibilitySuccessView"));
    // Continue logs its line and moves on to the hot-key configuration step.
    buildSuccessPage(this, flow, OnboardingStep::accessibilitySuccess, QStringLiteral("Accessibility Enabled"),
        QStringLiteral("Zembra can now type transcriptions directly into your apps."),
        QStringLiteral("🟣 [Onboarding] Accessibility success 'Continue' clicked - moving to hotkeyConfig step"),
        OnboardingStep::hotkeyConfig);
}
