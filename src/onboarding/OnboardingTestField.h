#pragma once

#include <QPlainTextEdit>

// The multi-line plain-text field the test dictation lands in. It takes the
// keyboard focus once, right after it has been placed in a window. Tab moves
// the focus on rather than typing a tab.
class OnboardingTestField final : public QPlainTextEdit
{
    Q_OBJECT
public:
    explicit OnboardingTestField(QWidget *parent = nullptr);

    // Replaces the content only when it differs, so the insertion point stays.
    void setText(const QString &text);
    void setSucceeded(bool succeeded);
};
