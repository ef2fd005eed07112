/*
 * Builds the final onboarding page, a centred column with the success icon, title, subtitle and
 * progress dots. Below them is a content area that repeats the stored dictation hot key as a
 * badge, then the launch-at-login checkbox and the finish button. The checkbox writes straight
 * into the flow, and refresh pulls the flow's value back into it. The button logs the choice and
 * asks the flow to complete onboarding.
 */
#include "onboarding/OnboardingCompleteView.h"

#include "core/AppSettings.h"
#include "onboarding/OnboardingFlow.h"
#include "platform/SystemLog.h"
#include "ui/Theme.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace OnboardingPageKit;

OnboardingCompleteView::OnboardingCompleteView(OnboardingFlow &flow, QWidget *parent)
    : OnboardingStepView(parent)
    , m_flow(flow)
{
    setObjectName(QStringLiteral("onboardingCompleteView"));
    auto *content = new QWidget(this);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto *hint = new QHBoxLayout;
    hint->setSpacing(8);
    hint->addStretch(1);
    hint->addWidget(
        text(QStringLiteral("Press"), Theme::Typography::systemFont(15), true, content), 0, Qt::AlignVCenter);
    // The hot key text is read from stored settings only once, when the page is built; a later
    // change does not update the badge.
    QLabel *badge = text(AppSettings::load().dictationHotkeysDisplayString(),
        Theme::Typography::systemFont(14, QFont::Medium), false, content);
    badge->setObjectName(QStringLiteral("completeHotkeyBadge"));
    QFont mono = badge->font();
    // If this family is missing, the Monospace style hint lets Qt fall back to another fixed-width
    // font.
    mono.setFamily(QStringLiteral("DejaVu Sans Mono"));
    mono.setStyleHint(QFont::Monospace);
    badge->setFont(mono);
    // HexArgb keeps the colour's alpha as #AARRGGBB, so the badge background stays translucent.
    badge->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 6px; padding: 6px 10px; }")
                             .arg(Theme::Colors::quaternaryLabel().name(QColor::HexArgb)));
    hint->addWidget(badge, 0, Qt::AlignVCenter);
    hint->addWidget(text(QStringLiteral("to start dictating"), Theme::Typography::systemFont(15), true, content), 0,
        Qt::AlignVCenter);
    hint->addStretch(1);
    column->addLayout(hint);
    column->addWidget(text(QStringLiteral("Place your cursor in any text field and try it out!"),
                          Theme::Typography::caption(), true, content),
        0, Qt::AlignHCenter);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addStretch(1);
    layout->addWidget(new OnboardingIconCircle(QStringLiteral("checkmark.circle.fill"), Theme::Colors::green(), this),
        0, Qt::AlignHCenter);
    layout->addSpacing(20);
    QLabel *title
        = text(QStringLiteral("You're All Set!"), Theme::Typography::systemFont(24, QFont::DemiBold), false, this);
    title->setObjectName(QStringLiteral("onboardingTitle"));
    layout->addWidget(title, 0, Qt::AlignHCenter);
    layout->addSpacing(12);
    QLabel *subtitle = text(QStringLiteral("Zembra is ready to use."), Theme::Typography::systemFont(15), true, this);
    subtitle->setObjectName(QStringLiteral("onboardingSubtitle"));
    subtitle->setMinimumHeight(40);
    subtitle->setFixedWidth(340);
    layout->addWidget(subtitle, 0, Qt::AlignHCenter);
    layout->addSpacing(40);
    // The dots are told this page is the complete step.
    layout->addWidget(new OnboardingProgressDots(OnboardingStep::complete, this), 0, Qt::AlignHCenter);
    layout->addWidget(new OnboardingContentArea(content, this));

    m_launchAtLogin = new QCheckBox(QStringLiteral("Launch Zembra when I log in"), this);
    m_launchAtLogin->setObjectName(QStringLiteral("launchAtLoginCheckbox"));
    m_launchAtLogin->setFont(Theme::Typography::systemFont(13));
    layout->addWidget(m_launchAtLogin, 0, Qt::AlignHCenter);
    layout->addSpacing(12);
    QPushButton *start = prominentButton(QStringLiteral("Start Using Zembra"), this);
    start->setObjectName(QStringLiteral("finishButton"));
    layout->addWidget(start, 0, Qt::AlignHCenter);
    layout->addStretch(1);

    // The flow is captured by reference, so it must outlive this view.
    connect(m_launchAtLogin, &QCheckBox::toggled, this, [&flow](bool on) { flow.setLaunchAtLogin(on); });
    connect(start, &QPushButton::clicked, this, [&flow]() {
        // The logged value is the one completeOnboarding will act on.
        SystemLog::write(
            QStringLiteral(
                "🟣 [Onboarding] Final 'Start Using Zembra' button clicked - completing onboarding (launchAtLogin=")
            + (flow.launchAtLogin() ? QStringLiteral("true") : QStringLiteral("false")) + QLatin1Char(')'));
        flow.completeOnboarding();
    });
    // Focus given to the page goes to the finish button.
    setFocusProxy(start);
    // Brings the checkbox into line with the flow when the page is built.
    refresh();
}

void OnboardingCompleteView::refresh()
{
    // setChecked emits toggled, which passes the value back to flow.setLaunchAtLogin; that call
    // returns at once because the value is already equal.
    if (m_launchAtLogin->isChecked() != m_flow.launchAtLogin())
        m_launchAtLogin->setChecked(m_flow.launchAtLogin());
}
