/*
 * Builds the first onboarding page as one centred column: the program's icon, a title, two wrapped
 * subtitle lines, the progress dots, a content area and the start button. Equal stretches above
 * and below hold the whole group in the vertical middle. The view keeps no state of its own.
 * Clicking the button logs the click and moves the shared flow on to the microphone step.
 */
#include "onboarding/OnboardingWelcomeView.h"

#include "onboarding/OnboardingFlow.h"
#include "platform/SystemLog.h"
#include "ui/AppIcon.h"
#include "ui/Theme.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

OnboardingWelcomeView::OnboardingWelcomeView(OnboardingFlow &flow, QWidget *parent)
    : OnboardingStepView(parent)
{
    setObjectName(QStringLiteral("onboardingWelcomeView"));
    using namespace OnboardingPageKit;
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // This stretch and the one added after the button have the same factor, so the spare height is
    // split evenly and the column stays centred.
    layout->addStretch(1);

    auto *icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("onboardingAppIcon"));
    icon->setFixedSize(100, 100);
    // The pixmap is requested at this widget's device pixel ratio, and setScaledContents then fits
    // whatever comes back into the fixed 100 × 100 label.
    icon->setPixmap(AppIcon::pixmap(100, devicePixelRatioF()));
    icon->setScaledContents(true);
    layout->addWidget(icon, 0, Qt::AlignHCenter);
    layout->addSpacing(20);

    QLabel *title
        = text(QStringLiteral("Welcome to Zembra"), Theme::Typography::systemFont(24, QFont::DemiBold), false, this);
    title->setObjectName(QStringLiteral("onboardingTitle"));
    layout->addWidget(title, 0, Qt::AlignHCenter);
    layout->addSpacing(12);

    for (const QString &line : { QStringLiteral("Let's get you set up."),
             QStringLiteral("Zembra needs two permissions to work its magic.") }) {
        QLabel *label = text(line, Theme::Typography::systemFont(15), true, this);
        label->setObjectName(QStringLiteral("onboardingSubtitle"));
        label->setWordWrap(true);
        label->setFixedWidth(340);
        // A centred label is laid out at its hint's height, which does not
        // count the second line its fixed width wraps onto.
        label->setMinimumHeight(label->heightForWidth(340));
        layout->addWidget(label, 0, Qt::AlignHCenter);
        layout->addSpacing(4);
    }
    layout->addSpacing(36);
    layout->addWidget(new OnboardingProgressDots(OnboardingStep::welcome, this), 0, Qt::AlignHCenter);
    layout->addWidget(new OnboardingContentArea(nullptr, this));

    QPushButton *start = prominentButton(QStringLiteral("Get Started"), this);
    start->setObjectName(QStringLiteral("getStartedButton"));
    layout->addWidget(start, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    // The lambda captures flow by reference, so the OnboardingFlow passed in must outlive this
    // view and its button.
    connect(start, &QPushButton::clicked, this, [&flow]() {
        SystemLog::write(QStringLiteral("🟣 [Onboarding] 'Get Started' button clicked - moving to microphone step"));
        flow.setCurrentStep(OnboardingStep::microphone);
    });
    // Focus given to the view is passed on to the button, so keyboard focus set on the page lands
    // on Get Started.
    setFocusProxy(start);
}
