/*
 * Builds the hot-key step page: the recording badge, a fixed-height hint of one or two lines under
 * it, and Back and Continue buttons. The view keeps no hot-key state of its own. refresh reads the
 * flow's error, recording and valid-hotkey state, then rewrites the hint text and colour and sets
 * whether Continue is enabled. The buttons only move the flow to another step. What the page shows
 * is only as current as the last refresh call.
 */
#include "onboarding/OnboardingHotkeyConfigView.h"

#include "onboarding/OnboardingFlow.h"
#include "onboarding/OnboardingHotkeyRecordingBadge.h"
#include "platform/SystemLog.h"
#include "ui/PageStyle.h"
#include "ui/Theme.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace OnboardingPageKit;

OnboardingHotkeyConfigView::OnboardingHotkeyConfigView(OnboardingFlow &flow, QWidget *parent)
    : OnboardingStepView(parent)
    , m_flow(flow)
{
    setObjectName(QStringLiteral("onboardingHotkeyConfigView"));
    auto *content = new QWidget(this);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    m_badge = new OnboardingHotkeyRecordingBadge(flow, content);
    column->addWidget(m_badge);

    // Always 32 pixels, so the page does not move when the hint changes.
    auto *hint = new QWidget(content);
    hint->setObjectName(QStringLiteral("hotkeyHint"));
    hint->setFixedHeight(32);
    auto *hintLines = new QVBoxLayout(hint);
    hintLines->setContentsMargins(0, 0, 0, 0);
    hintLines->setSpacing(4);
    // The stretches above and below center one or two lines vertically inside the fixed height.
    hintLines->addStretch(1);
    // Both hint lines start empty; refresh fills them and hides the second whenever it has no
    // text.
    m_hintFirst = text(QString(), Theme::Typography::caption(), true, hint);
    m_hintFirst->setObjectName(QStringLiteral("hotkeyHintFirst"));
    m_hintSecond = text(QString(), Theme::Typography::caption(), true, hint);
    m_hintSecond->setObjectName(QStringLiteral("hotkeyHintSecond"));
    hintLines->addWidget(m_hintFirst, 0, Qt::AlignHCenter);
    hintLines->addWidget(m_hintSecond, 0, Qt::AlignHCenter);
    hintLines->addStretch(1);
    column->addWidget(hint);
    content->setMinimumWidth(360);

    const Page page = build(this, OnboardingStep::hotkeyConfig,
        { QStringLiteral("keyboard.circle.fill"), Theme::Colors::purple(), QStringLiteral("Set Your Dictation Hotkey"),
            QStringLiteral("Choose a keyboard shortcut you'll press anytime to start dictating."), true, content });
    QPushButton *back = borderedButton(QStringLiteral("Back"), this);
    back->setObjectName(QStringLiteral("backButton"));
    m_continue = prominentButton(QStringLiteral("Continue"), this);
    m_continue->setObjectName(QStringLiteral("continueButton"));
    page.buttons->addWidget(back);
    page.buttons->addWidget(m_continue);
    page.buttons->addStretch(1);
    connect(
        back, &QPushButton::clicked, this, [&flow]() { flow.setCurrentStep(OnboardingStep::accessibilitySuccess); });
    connect(m_continue, &QPushButton::clicked, this, [&flow]() {
        SystemLog::write(QStringLiteral("🟣 [Onboarding] Hotkey config 'Continue' clicked - moving to test step"));
        flow.setCurrentStep(OnboardingStep::hotkeyTest);
    });
    // Focus given to the page goes to the badge, which passes it on to its pill. The tab order
    // then runs pill, Back, Continue, and the hidden recorder is never in it.
    setFocusProxy(m_badge);
    setTabOrder(m_badge->pill(), back);
    setTabOrder(back, m_continue);
    // Fills the hint and the Continue state from the flow at once, so the page is right before any
    // change is reported.
    refresh();
}

QStringList OnboardingHotkeyConfigView::hintLines() const
{
    // The first line is always included, even when empty; the second only when shown. After a
    // refresh, a valid hot key with no error and no recording gives two lines, and every other
    // case gives one.
    QStringList lines { m_hintFirst->text() };
    if (!m_hintSecond->isHidden())
        lines << m_hintSecond->text();
    return lines;
}

void OnboardingHotkeyConfigView::refresh()
{
    m_badge->refresh();
    QString first;
    QString second;
    m_hintIsError = false;
    // The checks run in priority order: an error wins over everything. So a rejected combination
    // during a recording shows the error in red, not the press prompt.
    if (const std::optional<QString> error = m_flow.hotkeyError()) {
        first = *error;
        m_hintIsError = true;
    } else if (m_flow.isRecordingHotkey()) {
        first = QStringLiteral("Press a key combination (with Ctrl, Alt, Shift or Super)");
    } else if (m_flow.hasValidHotkey()) {
        first = QStringLiteral("Click the hotkey above to change it");
        second = QStringLiteral("You can also change this in Hotkeys settings");
    } else {
        first = QStringLiteral("Click above to record your hotkey");
    }
    m_hintFirst->setText(first);
    // Only the first line changes colour: red for an error, the secondary label colour otherwise.
    QPalette palette = m_hintFirst->palette();
    palette.setColor(QPalette::WindowText, m_hintIsError ? Theme::Colors::red() : Theme::Colors::secondaryLabel());
    m_hintFirst->setPalette(palette);
    m_hintSecond->setText(second);
    // An empty second text hides its label, so both the layout and hintLines drop it.
    m_hintSecond->setVisible(!second.isEmpty());
    // Only hasValidHotkey decides this; a recording in progress does not by itself disable
    // Continue.
    m_continue->setEnabled(m_flow.hasValidHotkey());
}
