#pragma once

#include "onboarding/OnboardingPageKit.h"

class OnboardingFlow;
class OnboardingTestField;
class QLabel;
class QPushButton;

// The test step: the hot key to press, the field the dictation lands in, and
// the button that finishes the guide ("Skip", "Continue" or "Start Using Zembra").
class OnboardingHotkeyTestView final : public OnboardingStepView
{
    Q_OBJECT
public:
    explicit OnboardingHotkeyTestView(OnboardingFlow &flow, QWidget *parent = nullptr);
    void refresh() override;

    // The captured pair when both halves are at hand, else the stored bindings.
    static QString hotkeyText(std::optional<quint32> keyCode, std::optional<quint32> modifiers);
    OnboardingTestField *field() const { return m_field; }

private:
    OnboardingFlow &m_flow;
    OnboardingIconCircle *m_icon = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_description = nullptr;
    QLabel *m_hotkey = nullptr;
    OnboardingTestField *m_field = nullptr;
    QPushButton *m_back = nullptr;
    QPushButton *m_primary = nullptr;
};
