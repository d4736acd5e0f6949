#pragma once

// A read-out in the style of a hardware deck's LCD: deck number, pitch range, tempo (pulsing with
// the beat), key, elapsed and remaining time; the remaining time blinks near the end. The LCD
// artwork is decoded once per process and tinted once per display with the deck colour.

#include "ui/look/FrameTimer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class Deck;

class LcdDeckDisplay : public juce::Component, private juce::Timer
{
public:
    static constexpr int timerMs = 33;
    static constexpr int lowResourceTimerMs = 500;
    static constexpr int backgroundWidth = 700;
    static constexpr float compactHeight = 130.0f; // LCD heights below it use the compact layout
    static constexpr float greySaturation = 0.06f;
    static constexpr std::uint32_t blinkHalfPeriodMs = 400;

    LcdDeckDisplay (Deck& deck, juce::Colour deckColour, const juce::String& label, int deckIndex);
    ~LcdDeckDisplay() override;

    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

    // One timer step; returns true when it asked for a repaint.
    bool refresh();

    // The process-wide artwork, 700 px wide; null when it cannot be decoded.
    static juce::Image sharedBackground();
    // A copy with every saturated pixel moved to the colour's hue; greyish pixels stay.
    static juce::Image tintToHue (const juce::Image& image, juce::Colour colour);

    const juce::Image& getBackground() const noexcept { return background; }

    std::function<void()> onRightClick;

private:
    void timerCallback() override;

    Deck& deck;
    const juce::Colour deckColour;
    const juce::String label;
    const int deckIndex;
    juce::Image background;

    double lastPosition = -1.0, lastBpm = -1.0, lastPitchRange = -1.0;
    int lastState = 0;
    juce::String lastKey;
    std::uint32_t restRevision = 0; // the deck's revision when the display went to rest

    // Last: it goes first, before the members its refresh uses.
    ui::FrameTimer frameTimer{ *this, *this };
};
