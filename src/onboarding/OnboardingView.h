#pragma once

#include "onboarding/OnboardingFlow.h"
#include "onboarding/OnboardingPageKit.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

// The first-run guide as a layer over the main window's content: a dimmed
// backdrop and, centred on it, a card holding the current step's page. It
// checks the permissions when it first comes on screen and ends its flow when
// it is destroyed; `finished` runs once the user has completed the guide.
class OnboardingView final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int cardWidth = 520;
    static constexpr int cardHeight = 580;

    // Over the program's shared services.
    explicit OnboardingView(std::function<void()> finished, QWidget *parent = nullptr);
    OnboardingView(OnboardingFlow::Services services, std::function<void()> finished, QWidget *parent = nullptr);
    ~OnboardingView() override;

    OnboardingFlow &flow() const { return *m_flow; }
    OnboardingStepView *stepView() const { return m_stepView; }
    QWidget *card() const { return m_card; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void showStep(OnboardingStep step);
    QRect cardRect() const;

    std::unique_ptr<OnboardingFlow> m_flow;
    std::function<void()> m_finished;
    QWidget *m_card = nullptr;
    QPointer<OnboardingStepView> m_stepView;
};
