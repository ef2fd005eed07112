/*
 * Converts steps to and from raw integers and names. `fromRaw` and `all` both use `complete` as
 * their upper bound, so they rely on the enumerators running contiguously from 0.
 */
#include "onboarding/OnboardingStep.h"

namespace OnboardingSteps {

std::optional<OnboardingStep> fromRaw(int raw)
{
    // A value outside 0…7 gives nullopt rather than an enum value outside the enumerators.
    if (raw < 0 || raw > static_cast<int>(OnboardingStep::complete))
        return std::nullopt;
    return static_cast<OnboardingStep>(raw);
}

int raw(OnboardingStep step)
{
    return static_cast<int>(step);
}

QString name(OnboardingStep step)
{
    switch (step) {
    case OnboardingStep::welcome:
        return QStringLiteral("welcome");
    case OnboardingStep::microphone:
        return QStringLiteral("microphone");
    case OnboardingStep::microphoneSuccess:
        return QStringLiteral("microphoneSuccess");
    case OnboardingStep::accessibility:
        return QStringLiteral("accessibility");
    case OnboardingStep::accessibilitySuccess:
        return QStringLiteral("accessibilitySuccess");
    case OnboardingStep::hotkeyConfig:
        return QStringLiteral("hotkeyConfig");
    case OnboardingStep::hotkeyTest:
        return QStringLiteral("hotkeyTest");
    case OnboardingStep::complete:
        return QStringLiteral("complete");
    }
    // Reached only for a value outside the enumerators, such as a forced cast; it yields an empty
    // name.
    return QString();
}

QList<OnboardingStep> all()
{
    QList<OnboardingStep> steps;
    for (int i = 0; i <= static_cast<int>(OnboardingStep::complete); ++i)
        steps.append(static_cast<OnboardingStep>(i));
    return steps;
}

} // namespace OnboardingSteps
