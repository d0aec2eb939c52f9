/*
 * Converts setup steps to and from their position, and lists them in wizard order.
 */
#include "views/setup/onboardingstep.h"

int rawValue(OnboardingStep step)
{
    return int(step);
}

std::optional<OnboardingStep> onboardingStepFromRaw(int raw)
{
    // Example: back() from welcome asks for -1, and advance() from done asks for 7; both give
    // none.
    if (raw < rawValue(OnboardingStep::welcome) || raw > rawValue(OnboardingStep::done))
        return std::nullopt;
    return OnboardingStep(raw);
}

const QList<OnboardingStep>& allOnboardingSteps()
{
    static const QList<OnboardingStep> steps{
        OnboardingStep::welcome, OnboardingStep::capabilities, OnboardingStep::checkDependencies,
        OnboardingStep::installHook, OnboardingStep::sounds, OnboardingStep::displayMode, OnboardingStep::done,
    };
    return steps;
}
