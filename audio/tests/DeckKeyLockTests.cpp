// A key-locked deck over its whole tempo range: the key heard stays where the track has it and
// the beats come at the tempo set, whichever of the stretcher's ways of working plays it.

#include "audio/Deck.h"
#include "audio/TimeStretcher.h"
#include "audio/tests/AudioFixtures.h"
#include "core/ThreadRole.h"
#include "testing/BeatClicks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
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

namespace
{
// A held sound of partials (Hz, level), with the noise floor of a recording under it.
struct Partial
{
    double hz;
    float level;
};

std::shared_ptr<LoadedTrack> heldSound (const std::vector<Partial>& partials, double seconds)
{
    juce::AudioBuffer<float> audio (2, (int)(seconds * rate));
    std::uint32_t noise = 77;
    for (int i = 0; i < audio.getNumSamples(); ++i)
    {
        noise = noise * 1664525u + 1013904223u;
        double v = noiseFloor * ((double)(noise >> 8) / (double)(1u << 24) - 0.5);
        for (size_t p = 0; p < partials.size(); ++p)
            v += partials[p].level *
                 std::sin (juce::MathConstants<double>::twoPi * partials[p].hz * i / rate + p);
        audio.setSample (0, i, (float)v);
        audio.setSample (1, i, (float)v);
    }
    return makeTrack (audio);
}

// Plays the track with the tempo given per block (by the block's index) and returns the left
// channel heard.
template <typename Tempo>
std::vector<float> playAt (std::shared_ptr<LoadedTrack> track, bool keyLock, int keyShift, int blocks,
                           Tempo&& tempoOfBlock)
{
    Deck deck{ 0 };
    deck.prepare (rate, block);
    deck.controls.keyLock = keyLock;
    deck.controls.keyShift = keyShift;
    deck.setTempoRatio (tempoOfBlock (0));
    deck.installTrack (std::move (track));
    deck.togglePlay();
    std::vector<float> left (block), right (block), heard;
    ThreadRole::mark (ThreadRole::audio);
    for (int b = 0; b < blocks; ++b)
    {
        deck.setTempoRatio (tempoOfBlock (b));
        deck.render (left.data(), right.data(), block);
        heard.insert (heard.end(), left.begin(), left.end());
    }
    return heard;
}

// One partial of what was heard, demodulated at hz: its envelope (a 23 ms Hann every 5 ms, as
// loud as the partial) and how far off its frequency is, in cents, over the part heard.
struct PartialHeard
{
    std::vector<double> envelope;
    double cents = 0.0;
};

PartialHeard demodulate (const std::vector<float>& heard, size_t from, double hz)
{
    constexpr int length = 1024;
    constexpr int hop = 220;
    std::vector<double> w (length);
    double sum = 0.0;
    for (int i = 0; i < length; ++i)
        sum += w[(size_t)i] = 0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * (i + 0.5) / length);
    PartialHeard result;
    std::vector<double> phases, times;
    for (size_t s = from; s + length <= heard.size(); s += hop)
    {
        std::complex<double> z;
        for (int i = 0; i < length; ++i)
            z += w[(size_t)i] * heard[s + (size_t)i] *
                 std::polar (1.0, -juce::MathConstants<double>::twoPi * hz * (double)(s + (size_t)i) / rate);
        result.envelope.push_back (2.0 * std::abs (z) / sum);
        phases.push_back (std::arg (z));
        times.push_back ((double)s / rate);
    }
    // The phase's slope (unwrapped) is the frequency's offset from hz.
    double unwrap = 0.0, n = 0.0, st = 0.0, sp = 0.0, stt = 0.0, stp = 0.0;
    for (size_t i = 0; i < phases.size(); ++i)
    {
        if (i > 0)
            unwrap += std::remainder (phases[i] - phases[i - 1], juce::MathConstants<double>::twoPi);
        const double p = i > 0 ? unwrap + phases[0] : phases[0];
        n += 1.0;
        st += times[i];
        sp += p;
        stt += times[i] * times[i];
        stp += times[i] * p;
    }
    const double slope = (n * stp - st * sp) / (n * stt - st * st);
    result.cents = 1200.0 * std::log2 ((hz + slope / juce::MathConstants<double>::twoPi) / hz);
    return result;
}

double medianOf (std::vector<double> v)
{
    std::nth_element (v.begin(), v.begin() + (long)v.size() / 2, v.end());
    return v[v.size() / 2];
}

double heardRms (const std::vector<float>& heard, size_t from)
{
    double e = 0.0;
    for (size_t i = from; i < heard.size(); ++i)
        e += (double)heard[i] * heard[i];
    return std::sqrt (e / (double)(heard.size() - from));
}
} // namespace

// A held tone, a chord, an equal-tempered triad and an inharmonic mix through a key-locked deck:
// every partial keeps its level (its own envelope, so that the beating of close partials does not
// count) within 1 dB and its frequency within 2 cents, at every tempo from half to twice the
// track's and while the tempo moves across the track's own, with key shifts on top; and the
// sound is as loud as without key lock.
TEST (DeckKeyLock, HeldPartialsStayLevelAndInTuneAtEveryTempoAndOnAMove)
{
    const double semitone = std::pow (2.0, 1.0 / 12.0);
    const std::vector<std::pair<const char*, std::vector<Partial>>> sounds = {
        { "tone", { { 1000.0, 0.5f } } },
        { "chord", { { 600.0, 0.2f }, { 800.0, 0.2f }, { 1000.0, 0.2f } } },
        { "triad",
          { { 440.0, 0.2f },
            { 440.0 * std::pow (semitone, 4), 0.2f },
            { 440.0 * std::pow (semitone, 7), 0.2f } } },
        // Up to where twice the tempo takes it near the tonality limit (8 kHz), above which the
        // stretcher moves every partial by the same amount rather than in tune.
        { "inharmonic", { { 317.0, 0.12f }, { 1031.0, 0.12f }, { 2293.0, 0.12f }, { 3511.0, 0.12f } } },
    };
    constexpr double moveLow = 0.92, moveHigh = 1.08;
    constexpr double moving = -1.0; // the tempo moves from moveLow to moveHigh and back
    struct Setting
    {
        double tempo;
        int keyShift;
    };
    std::vector<Setting> settings;
    for (const double tempo : { 0.5, 0.7, 0.84, 0.92, 0.96, 1.04, 1.08, 1.16, 1.5, 2.0, moving })
        settings.push_back ({ tempo, 0 });
    // Key shifts beyond six semitones play as six.
    for (const int shift : { -12, -7, -1, 1, 7, 12 })
        settings.push_back ({ shift % 2 == 0 ? 1.16 : 0.84, shift });
    settings.push_back ({ moving, 7 });

    constexpr double settle = 0.4;   // seconds before the part measured
    constexpr double measured = 2.0; // seconds
    const int blocks = (int)((settle + measured) * rate / block);
    const auto from = (size_t)(settle * rate);
    for (const auto& [name, partials] : sounds)
    {
        for (const auto& setting : settings)
        {
            SCOPED_TRACE (juce::String (name) + " at tempo " +
                          (setting.tempo == moving ? juce::String ("moving") : juce::String (setting.tempo)) +
                          ", key shift " + juce::String (setting.keyShift));
            const auto tempoOf = [&] (int b)
            {
                if (setting.tempo != moving)
                    return setting.tempo;
                const double x = (double)b / blocks; // 0..1 over the render
                return x < 0.5 ? moveLow + (moveHigh - moveLow) * 2.0 * x
                               : moveHigh - (moveHigh - moveLow) * (2.0 * x - 1.0);
            };
            const auto track = heldSound (partials, (settle + measured) * 2.0 + 1.0);
            const auto heard = playAt (track, true, setting.keyShift, blocks, tempoOf);
            const int shift = juce::jlimit (-Deck::maxKeyShift, Deck::maxKeyShift, setting.keyShift);
            const double pitch = std::pow (semitone, shift);
            for (const auto& partial : partials)
            {
                const auto p = demodulate (heard, from, partial.hz * pitch);
                const double median = medianOf (p.envelope);
                const double lowest = *std::min_element (p.envelope.begin(), p.envelope.end());
                const double highest = *std::max_element (p.envelope.begin(), p.envelope.end());
                EXPECT_GT (20.0 * std::log10 (lowest / median), -1.0) << partial.hz << " Hz";
                EXPECT_LT (20.0 * std::log10 (highest / median), 1.0) << partial.hz << " Hz";
                EXPECT_NEAR (p.cents, 0.0, 2.0) << partial.hz << " Hz";
                EXPECT_NEAR (20.0 * std::log10 (median / partial.level), 0.0, 0.5) << partial.hz << " Hz";
            }
            if (setting.keyShift == 0)
            {
                const auto plain = playAt (track, false, 0, blocks, tempoOf);
                EXPECT_NEAR (20.0 * std::log10 (heardRms (heard, from) / heardRms (plain, from)), 0.0, 0.5);
            }
        }
    }
}

#ifndef KT
#define KT 0.1
#define ST 0.07
#endif
namespace
{
// A drum loop: a hit every quarter second (kick, hat, snare, hat), each rising within 0.3 ms;
// played plainly, all but one in thirty stand at least three times above the 10 to 30 ms
// before them.
constexpr double hitSeconds = 0.25;

std::shared_ptr<LoadedTrack> drumLoop (double seconds)
{
    juce::AudioBuffer<float> audio (2, (int)(seconds * rate));
    audio.clear();
    std::uint32_t noise = 4711;
    const auto white = [&noise]
    {
        noise = noise * 1664525u + 1013904223u;
        return (float)(noise >> 8) / (float)(1u << 23) - 1.0f;
    };
    const double twoPi = juce::MathConstants<double>::twoPi;
    for (int hit = 0; (hit + 1) * hitSeconds < seconds; ++hit)
    {
        const int start = (int)std::lround ((hit + 0.5) * hitSeconds * rate);
        const int length = std::min ((int)(0.3 * rate), audio.getNumSamples() - start);
        double phase = 0.0;
        float previous = 0.0f;
        for (int i = 0; i < length; ++i)
        {
            const double t = i / rate;
            const double attack = std::min (1.0, t / 0.0003);
            double v = 0.0;
            switch (hit % 4)
            {
            case 0: // a kick: a falling sine
                phase += twoPi * (50.0 + 90.0 * std::exp (-t / 0.03)) / rate;
                v = 0.8 * std::exp (-t / 0.1) * std::sin (phase);
                break;
            case 2: // a snare: noise over a tone
                v = std::exp (-t / 0.07) * (0.35 * white() + 0.35 * std::sin (twoPi * 190.0 * t));
                break;
            default: // a hat: high noise
            {
                const float w = white();
                v = 0.4 * std::exp (-t / 0.02) * (w - previous);
                previous = w;
            }
            }
            audio.setSample (0, start + i, (float)(attack * v));
            audio.setSample (1, start + i, (float)(attack * v));
        }
    }
    return makeTrack (audio);
}

// The loudness heard over about a millisecond around each sample.
std::vector<double> envelopeOf (const std::vector<float>& heard)
{
    constexpr int length = 44;
    std::vector<double> sum (heard.size() + 1, 0.0), envelope (heard.size(), 0.0);
    for (size_t i = 0; i < heard.size(); ++i)
        sum[i + 1] = sum[i] + (double)heard[i] * heard[i];
    for (size_t i = length / 2; i + length / 2 < heard.size(); ++i)
        envelope[i] = std::sqrt ((sum[i + length / 2] - sum[i - length / 2]) / length);
    return envelope;
}
} // namespace

// Drums through a key-locked deck at the tempos of a mix keep their attack: each hit rises from
// a tenth to nine tenths of its peak within 5 ms (the median of the hits) and stands at least
// three times above the 10 to 30 ms before it: little of it is smeared ahead.
TEST (DeckKeyLock, DrumsKeepTheirAttackAtTheTempoOfAMix)
{
    const double ms = rate / 1000.0;
    constexpr double seconds = 8.0;
    for (const double tempo : { 0.7, 0.84, 0.92, 0.96, 1.04, 1.08, 1.16 })
    {
        SCOPED_TRACE ("tempo " + juce::String (tempo));
        const int blocks = (int)(seconds * rate / block);
        const auto heard =
            playAt (drumLoop (seconds * tempo + 1.0), true, 0, blocks, [tempo] (int) { return tempo; });
        const auto envelope = envelopeOf (heard);
        std::vector<double> rises;
        int hits = 0, standing = 0;
        for (int hit = 1;; ++hit)
        {
            // Where the hit is heard: the track's time at the tempo (a start is not delayed).
            const double at = (hit + 0.5) * hitSeconds * rate / tempo;
            const auto from = (size_t)(at - 15.0 * ms), to = (size_t)(at + 30.0 * ms);
            if (to >= envelope.size())
                break;
            const auto top = std::max_element (envelope.begin() + (long)from, envelope.begin() + (long)to);
            const double peak = *top;
            ASSERT_GT (peak, 0.05) << "hit " << hit;
            size_t nine = from;
            while (envelope[nine] < 0.9 * peak)
                ++nine;
            size_t one = nine;
            while (one > nine - (size_t)(60.0 * ms) && envelope[one] >= 0.1 * peak)
                --one;
            rises.push_back ((double)(nine - one) / ms);
            const double before = *std::max_element (envelope.begin() + (long)(nine - (size_t)(30.0 * ms)),
                                                     envelope.begin() + (long)(nine - (size_t)(10.0 * ms)));
            ++hits;
            if (peak >= 3.0 * before)
                ++standing;
        }
        ASSERT_GE (hits, 12);
        EXPECT_LE (medianOf (rises), 5.0);
        // Played plainly nearly every hit stands out; four in five still do where the tail of a
        // kick or a snare fills the frames of the hit after it.
        EXPECT_GE (standing * 5, hits * 4) << standing << " of " << hits << " hits stand out";
    }
}
