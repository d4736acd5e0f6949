#pragma once

// Library waveform stripes: a whole track drawn small in the mini profile's style, with the
// main cue and the eight hot cues marked. Runs on the library service's worker thread: it
// reads the profile and theme tokens without locks and draws into its own image.
// The inputs are views, so that the caller hands over its analysed waveform and stored cue
// state without copies and this library needs neither the analysis nor the library code.

#include "settings/WaveProfile.h"

#include <cstdint>

namespace waveprofile
{
constexpr int hotCueCount = 8;

// Four equally long byte columns per level (0..255 each), borrowed from the caller.
struct WaveformLevel
{
    const std::uint8_t* level = nullptr;
    const std::uint8_t* low = nullptr;
    const std::uint8_t* mid = nullptr;
    const std::uint8_t* high = nullptr;
    int numColumns = 0;
};

struct StripeWaveform
{
    double columnRate = 0.0;  // first level, columns per second
    double startOffset = 0.0; // seconds of audio before the first column
    WaveformLevel first;
    double secondRate = 0.0;
    WaveformLevel second;

    bool hasSecondLevel() const noexcept
    {
        return secondRate > 0.0 && second.numColumns > 0 && second.level != nullptr &&
               second.low != nullptr && second.mid != nullptr && second.high != nullptr;
    }
};

struct StripeCues
{
    double mainCue = 0.0; // seconds; 0 or less is none
    std::uint32_t mainCueColour = 0;
    juce::String mainCueLabel;
    double hotCues[hotCueCount]{ -1, -1, -1, -1, -1, -1, -1, -1 }; // seconds; -1 unset
    std::uint32_t hotCueColours[hotCueCount]{};                    // 0: the theme's hot cue colour
    juce::String hotCueLabels[hotCueCount];
};

// What drawCueMarker needs of the stripe being drawn.
struct MarkerContext
{
    juce::Graphics& g;
    int width, height;
    double duration;
    float boxHeight;
    juce::Font font;
};

// A base colour with alpha 0 means none (the mini profile's mid colour is used); a duration of
// 0 or less is computed from the data.
juce::Image renderStripe (const StripeWaveform& data, int width, int height, juce::Colour base,
                          const StripeCues* cues, double duration);

void drawCueMarker (const MarkerContext& context, double time, const juce::String& label,
                    juce::Colour colour);
} // namespace waveprofile
