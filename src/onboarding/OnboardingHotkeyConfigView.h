#pragma once

#include "onboarding/OnboardingPageKit.h"

class OnboardingFlow;
class OnboardingHotkeyRecordingBadge;
class QLabel;
class QPushButton;

// The hot-key step: the recording badge with a one-line hint under it, "Back"
// and "Continue" (enabled once a hot key is at hand).
class OnboardingHotkeyConfigView final : public OnboardingStepView
{
    Q_OBJECT
public:
    explicit OnboardingHotkeyConfigView(OnboardingFlow &flow, QWidget *parent = nullptr);
    void refresh() override;

    OnboardingHotkeyRecordingBadge *badge() const { return m_badge; }
    // The hint's lines as shown.
    QStringList hintLines() const;
    bool hintIsError() const { return m_hintIsError; }

private:
    OnboardingFlow &m_flow;
    OnboardingHotkeyRecordingBadge *m_badge = nullptr;
    QLabel *m_hintFirst = nullptr;
    QLabel *m_hintSecond = nullptr;
    QPushButton *m_continue = nullptr;
    bool m_hintIsError = false;
};
