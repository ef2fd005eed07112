#pragma once

#include "onboarding/OnboardingStep.h"

#include <QColor>
#include <QString>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

// A step's page: it shows the flow's state and refreshes when the state changes.
class OnboardingStepView : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;
    virtual void refresh() = 0;
};

// The round icon at the top of each page: a circle in the page colour at
// 15 % opacity with the symbol at full colour on it.
class OnboardingIconCircle final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int diameter = 100;
    static constexpr int symbolSize = 44;

    OnboardingIconCircle(const QString &iconName, const QColor &colour, QWidget *parent = nullptr);
    void setIcon(const QString &iconName, const QColor &colour);
    QString iconName() const { return m_iconName; }
    QColor colour() const { return m_colour; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_iconName;
    QColor m_colour;
};

// One dot per step but the last: the steps passed and the current one solid,
// the steps to come faint.
class OnboardingProgressDots final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int dotSize = 8;
    static constexpr int spacing = 8;

    explicit OnboardingProgressDots(OnboardingStep step, QWidget *parent = nullptr);
    void setStep(OnboardingStep step);
    // The steps that have a dot, in order.
    static QList<OnboardingStep> dottedSteps();
    // Whether the dot of `dotted` is drawn solid for `current`.
    static bool isFilled(OnboardingStep dotted, OnboardingStep current);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    OnboardingStep m_step;
};

// The 160-pixel band in the middle of every page, its content centred in it.
class OnboardingContentArea final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int bandHeight = 160;

    explicit OnboardingContentArea(QWidget *content = nullptr, QWidget *parent = nullptr);
};

namespace OnboardingPageKit {

// The parts of the shared page layout: icon, title, subtitle, dots, band, buttons.
struct Page
{
    OnboardingIconCircle *icon = nullptr;
    QLabel *title = nullptr;
    QLabel *subtitle = nullptr;
    OnboardingProgressDots *dots = nullptr;
    OnboardingContentArea *content = nullptr;
    QHBoxLayout *buttons = nullptr;
};

struct PageLook
{
    QString iconName;
    QColor colour;
    QString title;
    QString subtitle;
    // Success and hot-key pages keep a 40-pixel subtitle frame, text at the top.
    bool subtitleMinimumHeight = false;
    QWidget *content = nullptr;
};

// Lays the page out on `view` (which must have no layout yet).
Page build(QWidget *view, OnboardingStep step, const PageLook &look);

QLabel *text(const QString &text, const QFont &font, bool secondary, QWidget *parent);
QPushButton *borderedButton(const QString &text, QWidget *parent);
QPushButton *prominentButton(const QString &text, QWidget *parent);
// The numbered instructions under a header, as the permission pages show them.
QWidget *instructions(const QString &header, const QStringList &rows, QWidget *parent);

} // namespace OnboardingPageKit
