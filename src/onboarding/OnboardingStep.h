#pragma once

#include <QList>
#include <QString>

#include <optional>

// The steps of the first-run guide, in the order a user meets them. The raw
// values are stable: the progress dots and the log lines go by them.
enum class OnboardingStep {
    welcome = 0,
    microphone = 1,
    microphoneSuccess = 2,
    accessibility = 3,
    accessibilitySuccess = 4,
    hotkeyConfig = 5,
    hotkeyTest = 6,
    complete = 7,
};

namespace OnboardingSteps {

// The step of a raw value; none outside 0…7.
std::optional<OnboardingStep> fromRaw(int raw);
int raw(OnboardingStep step);
// The case name, as the log lines write it.
QString name(OnboardingStep step);
// Every step in raw-value order.
QList<OnboardingStep> all();

} // namespace OnboardingSteps
