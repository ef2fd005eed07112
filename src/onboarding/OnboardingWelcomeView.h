#pragma once

#include "onboarding/OnboardingPageKit.h"

class OnboardingFlow;

// The first page: the program's icon, a greeting and "Get Started".
class OnboardingWelcomeView final : public OnboardingStepView
{
    Q_OBJECT
public:
    explicit OnboardingWelcomeView(OnboardingFlow &flow, QWidget *parent = nullptr);
    void refresh() override { }
};
