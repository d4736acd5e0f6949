#pragma once

// The five custom set targets (energy, danceability, harmony, flow, variety), each 0..100 or
// -1 for "Egal", edited in a call-out box. Message thread.

#include "setcreator/SetPlanner.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

class VariantTargetsEditor : public juce::Component
{
public:
    using Targets = std::array<int, setplan::variantTargetCount>;
    static constexpr int egal = setplan::variantTargetOff;
    static constexpr int defaultWidth = 470;
    static constexpr int defaultHeight = 286;

    VariantTargetsEditor (const Targets& current, std::function<void (Targets)> onApply);
    ~VariantTargetsEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // -1 where "Egal" is on, else the slider rounded and kept within 0..100.
    Targets values() const;
    // The translated target names in row order.
    static juce::StringArray targetNames();

    juce::Label titleLabel, hintLabel;
    std::array<juce::Label, setplan::variantTargetCount> nameLabels;
    std::array<juce::Slider, setplan::variantTargetCount> sliders;
    std::array<juce::ToggleButton, setplan::variantTargetCount> egalToggles;
    juce::TextButton applyButton, cancelButton;

private:
    void dismiss();

    std::function<void (Targets)> onApply;

    JUCE_DECLARE_NON_COPYABLE (VariantTargetsEditor)
};
