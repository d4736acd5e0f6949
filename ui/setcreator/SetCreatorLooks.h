#pragma once

// The Set Creator page's own look: buttons, combo boxes and their menus (SetChromeLnF) and the
// linear sliders (SetSliderLnF). Buttons are told apart by their component id: a few get an
// icon in front of their text. Message thread (painting).

#include <juce_gui_basics/juce_gui_basics.h>

namespace setcreator
{
// 255 - (255 - v) x k on each colour channel, alpha kept; fractions truncated.
juce::Colour lightened (juce::Colour c, float k);
// v x k on each colour channel, alpha kept; fractions truncated.
juce::Colour darkened (juce::Colour c, float k);
// The alpha scaled by k and rounded.
juce::Colour alphaScaled (juce::Colour c, float k);
// A control counts as disabled when it or any of its parents is.
bool isEffectivelyDisabled (const juce::Component& c);
} // namespace setcreator

class SetChromeLnF : public juce::LookAndFeel_V4
{
public:
    static constexpr float disabledBackgroundAlpha = 0.4f;
    static constexpr float disabledTextAlpha = 0.45f;
    static constexpr float cornerRadius = 7.0f;
    static constexpr int clearIconWidth = 19;
    static constexpr int setIconWidth = 25;
    static constexpr int saveChevronWidth = 22;

    SetChromeLnF();

    void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& suggested,
                               bool highlighted, bool down) override;
    juce::Font getTextButtonFont (juce::TextButton& button, int buttonHeight) override;
    // The font a button draws its text in: smaller than the button's own font when a long text
    // would otherwise lose its end in the width left beside the button's icons.
    juce::Font buttonTextFont (juce::TextButton& button, int textWidth);
    // The width the button's text may take.
    static int buttonTextWidth (const juce::TextButton& button);
    static constexpr float minTextScale = 0.72f;
    void drawButtonText (juce::Graphics& g, juce::TextButton& button, bool highlighted, bool down) override;

    void drawComboBox (juce::Graphics& g, int width, int height, bool down, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox& box) override;
    juce::Font getComboBoxFont (juce::ComboBox& box) override;
    void positionComboBoxText (juce::ComboBox& box, juce::Label& label) override;
};

class SetSliderLnF : public juce::LookAndFeel_V4
{
public:
    static constexpr int thumbRadius = 8;
    static constexpr int valueLabelWidth = 56;
    static constexpr int valueLabelHeight = 15;

    void drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                           float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                           juce::Slider& slider) override;
    int getSliderThumbRadius (juce::Slider&) override { return thumbRadius; }

    // Left edge of a two-value slider's value label centred on a thumb, kept inside the slider.
    static int valueLabelX (float thumb, int x, int width);
};
