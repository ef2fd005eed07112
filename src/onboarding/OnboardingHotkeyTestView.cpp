/*
 * Builds the test step: a line naming the hot key, a field the user dictates into, Back and a
 * primary button. Every edit of the field goes to the flow through setTestFieldText. refresh reads
 * the flow's text and success flag back and switches the icon, title, description, field look and
 * buttons between the trying and succeeded states. Whatever its label, the primary button always
 * completes the guide. Back returns to the hot-key step and is hidden once the test succeeded.
 */
#include "onboarding/OnboardingHotkeyTestView.h"

#include "core/AppSettings.h"
#include "onboarding/OnboardingFlow.h"
#include "onboarding/OnboardingTestField.h"
#include "platform/SystemLog.h"
#include "ui/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace OnboardingPageKit;

QString OnboardingHotkeyTestView::hotkeyText(std::optional<quint32> keyCode, std::optional<quint32> modifiers)
{
    // With both captured values set, this shows that one combination. Otherwise it loads the
    // settings on each call and lists the dictation hot keys stored there.
    if (keyCode && modifiers)
        return hotkeyDisplayString(*keyCode, *modifiers);
    return hotkeyListDisplayString(AppSettings::load().dictationHotkeys);
}

OnboardingHotkeyTestView::OnboardingHotkeyTestView(OnboardingFlow &flow, QWidget *parent)
    : OnboardingStepView(parent)
    , m_flow(flow)
{
    setObjectName(QStringLiteral("onboardingHotkeyTestView"));
    auto *content = new QWidget(this);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto *row = new QHBoxLayout;
    row->setSpacing(6);
    row->addStretch(1);
    row->addWidget(
        text(QStringLiteral("Your hotkey:"), Theme::Typography::systemFont(13), true, content), 0, Qt::AlignVCenter);
    // The hot-key label is filled once, here; refresh leaves it as it is.
    m_hotkey = text(hotkeyText(flow.capturedKeyCode(), flow.capturedModifiers()),
        Theme::Typography::systemFont(13, QFont::Medium), false, content);
    m_hotkey->setObjectName(QStringLiteral("testHotkeyBadge"));
    QFont mono = m_hotkey->font();
    mono.setFamily(QStringLiteral("DejaVu Sans Mono"));
    mono.setStyleHint(QFont::Monospace);
    m_hotkey->setFont(mono);
    m_hotkey->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 5px; padding: 4px 8px; }")
                                .arg(Theme::Colors::quaternaryLabel().name(QColor::HexArgb)));
    row->addWidget(m_hotkey, 0, Qt::AlignVCenter);
    row->addStretch(1);
    column->addLayout(row);
    m_field = new OnboardingTestField(content);
    column->addWidget(m_field, 0, Qt::AlignHCenter);

    const Page page = build(this, OnboardingStep::hotkeyTest,
        { QStringLiteral("mic.circle.fill"), Theme::Colors::blue(), QString(), QString(), true, content });
    m_icon = page.icon;
    m_title = page.title;
    m_description = page.subtitle;
    m_back = borderedButton(QStringLiteral("Back"), this);
    m_back->setObjectName(QStringLiteral("backButton"));
    m_primary = prominentButton(QString(), this);
    m_primary->setObjectName(QStringLiteral("finishButton"));
    page.buttons->addWidget(m_back);
    page.buttons->addWidget(m_primary);
    page.buttons->addStretch(1);

    // The flow holds the field's text; refresh writes the flow's copy back into the field.
    connect(m_field, &QPlainTextEdit::textChanged, this, [this]() { m_flow.setTestFieldText(m_field->toPlainText()); });
    connect(m_back, &QPushButton::clicked, this, [&flow]() { flow.setCurrentStep(OnboardingStep::hotkeyConfig); });
    connect(m_primary, &QPushButton::clicked, this, [&flow]() {
        SystemLog::write(QStringLiteral("🟣 [Onboarding] Hotkey test button clicked - completing onboarding"));
        flow.completeOnboarding();
    });
    // Focus given to the page goes to the field, then Tab runs to Back and the primary button.
    setFocusProxy(m_field);
    setTabOrder(m_field, m_back);
    setTabOrder(m_back, m_primary);
    refresh();
}

void OnboardingHotkeyTestView::refresh()
{
    const bool succeeded = m_flow.testSucceeded();
    m_icon->setIcon(succeeded ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("mic.circle.fill"),
        succeeded ? Theme::Colors::green() : Theme::Colors::blue());
    m_title->setText(succeeded ? QStringLiteral("Dictation Successful!") : QStringLiteral("Try It Out!"));
    m_description->setText(succeeded
            ? QStringLiteral("You're all set! Click Continue to start using Zembra.")
            : QStringLiteral("Press your hotkey and say something. When it works, you're ready!"));
    m_field->setText(m_flow.testFieldText());
    m_field->setSucceeded(succeeded);
    // Once the test succeeded, there is no way back to the hot-key step from here.
    m_back->setVisible(!succeeded);
    // Three labels, one action. After a success the label invites the user to start; with text in
    // the field but no success it reads Continue; with an empty field it reads Skip. Each of them
    // calls completeOnboarding.
    if (succeeded)
        m_primary->setText(QStringLiteral("Start Using Zembra"));
    else if (!m_flow.testFieldText().isEmpty())
        m_primary->setText(QStringLiteral("Continue"));
    else
        m_primary->setText(QStringLiteral("Skip"));
}
