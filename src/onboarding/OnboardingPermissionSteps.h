#pragma once

#include "onboarding/OnboardingPageKit.h"

class OnboardingFlow;
class QLabel;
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
    QLabel *m_advice = nullptr;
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

// The accessibility step: what typing into other apps needs, and a check of
// it on request, on every visit.
class OnboardingAccessibilityView final : public OnboardingStepView
{
    Q_OBJECT
public:
    explicit OnboardingAccessibilityView(OnboardingFlow &flow, QWidget *parent = nullptr);
    void refresh() override;

private:
    OnboardingFlow &m_flow;
    QLabel *m_stillMissing = nullptr;
};

class OnboardingAccessibilitySuccessView final : public OnboardingStepView
{
    Q_OBJECT
public:
    explicit OnboardingAccessibilitySuccessView(OnboardingFlow &flow, QWidget *parent = nullptr);
    void refresh() override { }
};
