// A key-locked deck over its whole tempo range: the key heard stays where the track has it and
// the beats come at the tempo set, whichever of the stretcher's ways of working plays it.

#include "audio/Deck.h"
#include "audio/tests/AudioFixtures.h"
#include "core/ThreadRole.h"
#include "testing/BeatClicks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace
{
constexpr int block = 256;
constexpr double rate = 44100.0;
constexpr double toneHz = 1000.0;
constexpr float toneLevel = 0.5f;
// A recording's noise floor under the tone (about -54 dB): over pure digital silence the
// stretcher takes the random rises of bins that hold nothing but rounding for transients.
constexpr float noiseFloor = 0.002f;
// The stretcher's phase resets at what it takes for transients move a held tone by a few cents,
// and where it squeezes or stretches hard it places a beat up to some 15 ms off.
constexpr double keyToleranceCents = 8.0;
constexpr double heardBeatSeconds = 0.5;
constexpr double beatToleranceSeconds = 0.02;
constexpr double settleSeconds = 0.3;

std::shared_ptr<LoadedTrack> makeTrack (const juce::AudioBuffer<float>& audio)
{
    auto track = std::make_shared<LoadedTrack>();
    track->audio = audio;
    track->sampleRate = rate;
    track->numSamples = audio.getNumSamples();
    track->durationSeconds = track->numSamples / rate;
    return track;
}

std::shared_ptr<LoadedTrack> toneWithNoiseFloor (double seconds)
{
    juce::AudioBuffer<float> audio (2, (int)(seconds * rate));
    std::uint32_t noise = 2024;
    for (int i = 0; i < audio.getNumSamples(); ++i)
    {
        noise = noise * 1664525u + 1013904223u;
        const float v = toneLevel * (float)std::sin (juce::MathConstants<double>::twoPi * toneHz * i / rate) +
                        noiseFloor * ((float)(noise >> 8) / (float)(1u << 24) - 0.5f);
        audio.setSample (0, i, v);
        audio.setSample (1, i, v);
    }
    return makeTrack (audio);
}

// Plays the track with key lock at the ratio and returns the left channel heard; the heard
// position, in seconds of the track, at the end of every block goes to positions.
std::vector<float> playKeyLocked (std::shared_ptr<LoadedTrack> track, double ratio, double seconds,
                                  std::vector<double>* positions = nullptr)
{
    Deck deck{ 0 };
    deck.prepare (rate, block);
    deck.controls.keyLock = true;
    deck.setTempoRatio (ratio);
    deck.installTrack (std::move (track));
    deck.togglePlay();
    std::vector<float> left (block), right (block), heard;
    ThreadRole::mark (ThreadRole::audio);
    for (int b = 0; b < (int)(seconds * rate / block); ++b)
    {
        deck.render (left.data(), right.data(), block);
        heard.insert (heard.end(), left.begin(), left.end());
        if (positions != nullptr)
            positions->push_back (deck.getAudiblePosition() / rate);
    }
    EXPECT_TRUE (deck.isStretching());
    return heard;
}
} // namespace

TEST (DeckKeyLock, TheKeyStaysAndTheTempoIsExactAcrossTheTempoRange)
{
    // The ends of the range, the edges where the stretcher changes how it works (half and twice
    // the tempo, and a fraction past them), and the tempos of a mix.
    const double ratios[] = {
        Deck::minTempoRatio, 0.3, 0.49, 0.5, 0.7, 0.92, 0.97, 1.03, 1.08, 1.3, 2.0, 2.04, 3.0,
        Deck::maxTempoRatio
    };
    for (const double ratio : ratios)
    {
        SCOPED_TRACE ("ratio " + juce::String (ratio));

        // The key: the tone's pitch once the stretcher has settled, over three quarters of a
        // second. The deck moves through the track at the ratio meanwhile.
        constexpr int window = 32768;
        std::vector<double> positions;
        const double toneSeconds = settleSeconds + (double)window / rate;
        const auto heard =
            playKeyLocked (toneWithNoiseFloor (toneSeconds * ratio + 1.0), ratio, toneSeconds, &positions);
        const double hz = kelvotest::dominantFrequency (heard.data() + heard.size() - window, window, rate);
        EXPECT_NEAR (1200.0 * std::log2 (hz / toneHz), 0.0, keyToleranceCents);
        EXPECT_GT (kelvotest::rms (heard.data() + heard.size() - window, window), 0.3f); // the tone has 0.35
        const size_t settled = (size_t)(settleSeconds * rate / block);
        const double blocksAfter = (double)(positions.size() - 1 - settled);
        EXPECT_NEAR ((positions.back() - positions[settled]) / (blocksAfter * block / rate), ratio,
                     1e-3 * ratio);

        // The tempo heard: the beats of a track at 120 BPM divided by the ratio come every half
        // second.
        const double bpm = 60.0 / (heardBeatSeconds * ratio);
        constexpr double clickSeconds = 2.6;
        const auto clicks = kelvotest::clickCentres (
            playKeyLocked (
                makeTrack (kelvotest::makeBeatClicks (clickSeconds * ratio + 1.0, bpm, 0.05, rate)), ratio,
                clickSeconds),
            rate, settleSeconds, clickSeconds);
        ASSERT_GE (clicks.size(), 4u);
        for (size_t i = 1; i < clicks.size(); ++i)
            EXPECT_NEAR (clicks[i] - clicks[0], (double)i * heardBeatSeconds, beatToleranceSeconds)
                << "click " << i;
    }
}
