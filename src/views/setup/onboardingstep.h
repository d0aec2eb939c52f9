#pragma once

#include <QList>
#include <optional>

// The pages of the first-run setup, in the order the wizard shows them; the raw value is the position.
enum class OnboardingStep { welcome, capabilities, checkDependencies, installHook, sounds, displayMode, done };

int rawValue(OnboardingStep step);
// 0 to 6 give a step; any other number gives none.
std::optional<OnboardingStep> onboardingStepFromRaw(int raw);
const QList<OnboardingStep>& allOnboardingSteps();
