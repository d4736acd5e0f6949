#pragma once

// Waveform style profiles: how each kind of waveform display looks (shape, colour style and
// palette, corrections, band weights, smoothing, playhead, beat grid, events). Four profiles
// live for the whole process, each stored in the settings under its own key prefix. Fields
// are atomics: the settings page and the loaders write them on the message thread; views and
// the library's stripe renderer read them on any thread and redraw when `revision` moves.
// Also the colour helpers that turn band levels into colours for a profile.

#include <juce_data_structures/juce_data_structures.h>
#include <juce_graphics/juce_graphics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>

namespace waveprofile
{
constexpr int lineKindCount = 4; // bar, beat, half-beat, fourth marker

enum ColourStyle
{
    deckColour = 0,
    singleColour = 1,
    threeBand = 2,
    informativeRgb = 3,
    presetPaletteFirst = 4,
    presetPaletteLast = 7,
    kelvoWaveform2 = 8,
    informativeRgbType2 = 9
};

using Palette = std::array<juce::Colour, 3>; // low, mid, high

struct ColumnColours
{
    juce::Colour body, core;
};

class Profile
{
public:
    Profile (const char* keyPrefix, bool hasGridOptions, bool hasShapeOptions);

    // Reads every key (prefix + key) with the current value as fallback, then raises the
    // revision. Nothing for a null set.
    void load (juce::PropertySet* props);
    // Writes every key; the revision stays.
    void save (juce::PropertySet* props) const;

    int smoothingLevel() const;
    Palette bandPalette() const;
    juce::Colour bandColour (float low, float mid, float high) const;
    juce::Colour saturatedBandColour (float low, float mid, float high) const;
    juce::Colour styleColour (int style, float lowShare, float highShare) const;
    // Body and core colour of one column for the current render style and colour style.
    ColumnColours columnColour (juce::Colour base, float level, float lowShare, float highShare) const;
    juce::Colour adjust (juce::Colour c) const;

    const juce::String keyPrefix;
    const bool hasGridOptions;
    const bool hasShapeOptions;

    std::atomic<int> shape{ 0 };
    std::atomic<double> heightScale{ 1.0 };
    std::atomic<bool> centerLine{ false };
    std::atomic<double> barWidth{ 1.0 };
    std::atomic<double> barGap{ 0.0 };
    std::atomic<int> colourStyle{ deckColour };
    std::atomic<std::uint32_t> monoColour{ 0xff34cf62u };
    std::atomic<std::uint32_t> bassColour{ 0xff34cf62u };
    std::atomic<std::uint32_t> midColour{ 0xff3467e0u };
    std::atomic<std::uint32_t> highColour{ 0xffeef3ffu };
    std::atomic<double> saturation{ 1.0 };
    std::atomic<double> contrast{ 1.0 };
    std::atomic<double> brightness{ 1.0 };
    std::atomic<double> lowVisualGain{ 1.0 };
    std::atomic<double> midVisualGain{ 1.0 };
    std::atomic<double> highVisualGain{ 1.0 };
    std::atomic<bool> normalizeAmplitude{ false };
    std::atomic<double> detail{ 50.0 };
    std::atomic<double> smoothing{ 0.0 };
    std::atomic<bool> playheadCentered{ true };
    std::atomic<bool> autoFollow{ true };
    std::atomic<int> gridStyle{ 0 };
    std::atomic<bool> showBeats{ true };
    std::atomic<bool> showBars{ true };
    std::atomic<bool> showHalfbeat{ false };
    std::atomic<bool> showPhrase{ false };
    std::atomic<bool> showKicks{ false };
    std::atomic<bool> showArrows{ true };
    std::array<std::atomic<std::uint32_t>, lineKindCount> lineColour{ 0xebe9edf3u, 0x73e9edf3u, 0x40e9edf3u,
                                                                      0xffffd24bu };
    std::array<std::atomic<double>, lineKindCount> lineThickness{ 3.0, 2.0, 1.0, 3.0 };
    std::array<std::atomic<double>, lineKindCount> lineLength{ 1.0, 1.0, 1.0, 1.0 };
    std::array<std::atomic<double>, lineKindCount> lineOpacity{ 1.0, 1.0, 1.0, 1.0 };
    std::atomic<bool> showBeatNumbers{ false };
    std::atomic<bool> showBarNumbers{ true };
    std::atomic<bool> gridOnlyOnZoom{ false };
    std::atomic<bool> gridInFront{ true };
    std::atomic<bool> showEventHorizon{ false };
    std::atomic<bool> showEventCountdown{ true };
    std::atomic<int> eventLookaheadIndex{ 2 };

    std::atomic<int> revision{ 0 };
    std::function<void()> onChanged;

    JUCE_DECLARE_NON_COPYABLE (Profile)
};

// The four profiles of the process.
inline Profile beatProfile{ "wpBeat.", true, true };
inline Profile deckProfile{ "wpDeck.", true, true };
inline Profile deckOverviewProfile{ "wpDeckOv.", false, true };
inline Profile miniProfile{ "wpMini.", false, false };

// Defaults that differ from the profiles' constant initial values; run before the first load.
void applyBuiltInDefaults();

juce::Colour adjustColour (juce::Colour c, double saturation, double contrast, double brightness);
juce::Colour mixBandColours (const Palette& palette, float low, float mid, float high, double lowGain,
                             double midGain, double highGain);
} // namespace waveprofile
