#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/**
    JUCE's linear SmoothedValue, with what the stage's runs need to step several of them at
    once (CrusherStage::processRampRun): the step each sample adds, the steps left, and a way
    to move the smoother on by values worked out elsewhere.

    The ramp itself is JUCE's: setTargetValue() and getNextValue() are SmoothedValue's own.
    The step is SmoothedValue's private one, worked out again here from the same operands
    with the same operation, (target - current) / steps, when a new ramp starts.
*/
class LinearSmoother : public juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>
{
public:
    void setTargetValue (float newValue) noexcept
    {
        const auto startsRamp = newValue != this->target;
        SmoothedValue::setTargetValue (newValue);

        if (startsRamp && this->isSmoothing())
            step = (this->target - this->currentValue) / (float) this->countdown;
    }

    /** What each step but the last adds while the smoother moves. */
    float getStep() const noexcept { return step; }

    /** The steps until the target is reached, 0 once it stands there. */
    int getRemainingSteps() const noexcept { return this->countdown; }

    /** Moves on by numSteps steps, at most getRemainingSteps(), whose values the caller
        worked out as getNextValue() gives them: lastValue is the last of them. */
    void advance (int numSteps, float lastValue) noexcept
    {
        this->countdown -= numSteps;
        this->currentValue = lastValue;
    }

private:
    float step = 0.0f;
};
