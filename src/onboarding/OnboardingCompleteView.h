#pragma once

#include "onboarding/OnboardingPageKit.h"

class OnboardingFlow;
class QCheckBox;

// The closing page: the dictation hot key once more, the launch-at-login
// choice and "Start Using Zembra".
class OnboardingCompleteView final : public OnboardingStepView
{
    Q_OBJECT
public:
    explicit OnboardingCompleteView(OnboardingFlow &flow, QWidget *parent = nullptr);
    void refresh() override;

private:
    OnboardingFlow &m_flow;
    QCheckBox *m_launchAtLogin = nullptr;
};
