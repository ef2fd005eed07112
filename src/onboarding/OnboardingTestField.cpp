/*
 * Sets up the field the test dictation goes into: a fixed 340×70 size, no scroll bars and an
 * 8-pixel inner margin. `setSucceeded` rebuilds the whole style sheet, switching between a 1-pixel
 * separator border and a 2-pixel green one.
 */
#include "onboarding/OnboardingTestField.h"

#include "ui/Theme.h"

#include <QPointer>
#include <QTimer>

OnboardingTestField::OnboardingTestField(QWidget *parent)
    : QPlainTextEdit(parent)
{
    setObjectName(QStringLiteral("onboardingTestField"));
    setFont(Theme::Typography::systemFont(14));
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTabChangesFocus(true);
    document()->setDocumentMargin(8);
    setFixedSize(340, 70);
    setSucceeded(false);

    // The zero-delay timer runs on a later event-loop turn, after the parent has placed and shown
    // the field. The QPointer and visibility checks make it take focus only if the field still
    // exists and is on screen by then.
    const QPointer<OnboardingTestField> self(this);
    QTimer::singleShot(0, this, [self]() {
        if (self && self->window() && self->isVisible())
            self->setFocus(Qt::OtherFocusReason);
    });
}

void OnboardingTestField::setText(const QString &text)
{
    if (toPlainText() != text)
        setPlainText(text);
}

void OnboardingTestField::setSucceeded(bool succeeded)
{
    // Theme colours are read again on every call, so a later call picks up the current theme's
    // colours.
    const QString border = succeeded ? QStringLiteral("2px solid %1").arg(Theme::Colors::green().name())
                                     : QStringLiteral("1px solid %1").arg(Theme::Colors::separator().name());
    setStyleSheet(QStringLiteral("QPlainTextEdit#onboardingTestField { background: %1; color: %2; border: %3;"
                                 " border-radius: 8px; }")
                      .arg(Theme::Colors::textBackground().name(), Theme::Colors::primaryLabel().name(), border));
}
