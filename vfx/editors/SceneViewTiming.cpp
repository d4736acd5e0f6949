/*
 * Frame helpers for the views; the rate and the neutral features come straight from the preview
 * component, so that both agree.
 */
#include "vfx/editors/SceneViewTiming.h"

#include "vfx/editors/VfxPreviewComponent.h"

namespace vfx::sceneview
{
int wantedFrameRate()
{
    // The preview follows the same settings with the same rates.
    return VfxPreviewComponent::frameRateFromSettings();
}

double frameStep (double nowMs, double lastFrameMs)
{
    if (lastFrameMs <= 0.0)
        return firstFrameStepSeconds;
    // From 1000 to 1016 ms gives 0.016; a two-second stall is cut to 0.1, and a clock running
    // backwards gives 0.
    return juce::jlimit (0.0, maxFrameStepSeconds, (nowMs - lastFrameMs) / 1000.0);
}

FeatureSnapshot neutralFeatures()
{
    return VfxPreviewComponent::defaultSnapshot();
}

juce::Point<int> pixelSize (const juce::Component& component, double renderingScale)
{
    return { juce::jmax (1, juce::roundToInt (component.getWidth() * renderingScale)),
             juce::jmax (1, juce::roundToInt (component.getHeight() * renderingScale)) };
}
} // namespace vfx::sceneview
