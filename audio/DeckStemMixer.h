#pragma once

#include "audio/JumpCrossfade.h"
#include "audio/LinearRamp.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>

// A deck's four separated stems mixed into one stereo signal: each stem with its gain and its
// stereo balance, one chosen stem through a low-pass, every gain change ramped over 20 ms. The
// low-pass runs on every stem all the time, so a stem switched to it or away from it cross-fades
// between its plain and its filtered sound, both going on as they were.
//
// The playhead's read steps the gain ramps; each voice of the deck's jump fade reads the same
// stems at its own position, at the gains as they stand and through a low-pass state of its own,
// so a fading position sounds as it did.
//
// Threads: prepare() runs while no callback runs; everything else on the audio thread, which
// allocates nothing here. The buffer belongs to the deck's hand-over, which keeps it alive while
// it is set here.
class DeckStemMixer
{
public:
    static constexpr int numStems = 4;
    static constexpr int minChannels = 2 * numStems; // stem i on channels 2i and 2i + 1
    static constexpr float maxGain = 4.0f;
    static constexpr double rampSeconds = 0.02;
    static constexpr double filterCutoffHz = 600.0;
    static constexpr double filterResonance = 0.9;
    // A stem switched to the low-pass or back cross-fades over this time.
    static constexpr double filterFadeSeconds = 0.01;
    // The playhead's read (-1) and one for each voice of a jump fade (0 …).
    static constexpr int playheadVoice = -1;

    // What the deck's controls ask for in a block, as given; the mixer clamps them.
    struct Settings
    {
        std::array<float, numStems> gains{ 1.0f, 1.0f, 1.0f, 1.0f };
        std::array<float, numStems> balances{};
        int filteredStem = -1; // none
    };

    // Gains start where the controls stand, the filters empty.
    void prepare (double sampleRate, const std::array<float, numStems>& gains) noexcept;

    void setBuffer (const juce::AudioBuffer<float>* newBuffer) noexcept { buffer = newBuffer; }
    bool hasBuffer() const noexcept { return buffer != nullptr; }

    // At a block start: whether the block plays the stems (a usable buffer and the mix on), with
    // the gains heading for what the settings ask. Stems that were not heard in the last block
    // come in at the asked gains at once, not ramping from gains of long ago.
    bool begin (bool mixOn, const Settings& settings) noexcept;
    // The last begun block played the stems.
    bool isPlaying() const noexcept { return playing; }
    // A silent block: the stems are not heard.
    void stop() noexcept { playing = false; }

    // One stereo sample of the mix at a track position; beyond the end of a shorter buffer its
    // last sample holds. Needs a buffer.
    void read (double position, int voice, float& left, float& right) noexcept;
    // A fading voice starts from the low-pass states of the playhead's read.
    void forkVoice (int voice) noexcept { filters[(size_t)(voice + 1)] = filters[0]; }

private:
    struct FilterState
    {
        std::array<float, 2> s1{}, s2{};
    };
    // One read's low-pass states, one for each stem.
    using StemFilters = std::array<FilterState, numStems>;
    float lowPass (FilterState& state, size_t channel, float in) const noexcept;

    const juce::AudioBuffer<float>* buffer = nullptr;
    bool playing = false;
    std::array<LinearRamp<float>, numStems> leftGains, rightGains;
    // How much of each stem is heard through the low-pass, 0 plain .. 1 filtered.
    std::array<LinearRamp<float>, numStems> filtered;
    std::array<StemFilters, 1 + JumpCrossfade::maxVoices> filters{};
    float filterG = 0.0f, filterR2 = 0.0f, filterH = 0.0f;
};
