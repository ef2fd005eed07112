#pragma once

#include "onboarding/OnboardingPageKit.h"

class OnboardingFlow;
class QPushButton;

// The microphone step: why the microphone is needed, and either the request
// or, after a refusal, the way to the settings with numbered instructions.
class OnboardingMicrophoneView final : public OnboardingStepView
{
    Q_OBJECT
public:
    explicit OnboardingMicrophoneView(OnboardingFlow &flow, QWidget *parent = nullptr);
    void refresh() override;

private:
    OnboardingFlow &m_flow;
    QWidget *m_instructions = nullptr;
    QPushButton *m_grant = nullptr;
    QPushButton *m_openSettings = nullptr;
};

class OnboardingMicrophoneSuccessView final : public OnboardingStepView
{
    Q_OBJECT
public:
    explicit OnboardingMicrophoneSuccessView(OnboardingFlow &flow, QWidget *parent = nullptr);
    void refresh() override { }
};

// The accessibility step: instructions and the way to the settings, on every visit.
class OnboardingAccessibilityView final : public OnboardingStepView
{
    Q_OBJECT
public:
    explicit OnboardingAccessibilityView(OnboardingFlow &flow, QWidget *parent = nullptr);
    void refresh() override { }
};

class OnboardingAccessibilitySuccessView final : public OnboardingStepView
{
    Q_OBJECT
public:
    explicit OnboardingAccessibilitySuccessView(OnboardingFlow &flow, QWidget *parent = nullptr);
    void refresh() override { }
};
