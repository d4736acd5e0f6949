// Music through key lock: partials that lie close together, as in chords in the low and middle
// registers, each keep their level; unmoved, the shifter puts out what went in.

#include "audio/Deck.h"
#include "audio/PhaseVocoderShifter.h"
#include "audio/TimeStretcher.h"
#include "core/ThreadRole.h"
#include "testing/ClickDetector.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <functional>
#include <vector>

namespace
{
constexpr int block = 256;
constexpr double rate = 44100.0;
constexpr double twoPi = juce::MathConstants<double>::twoPi;
// A recording's noise floor (about -54 dB) under everything.
constexpr float noiseFloor = 0.002f;
// Tempos of a mix, and one that moves across them and back over the render.
constexpr double moving = -1.0;
constexpr double moveLow = 0.92, moveHigh = 1.16;
const std::vector<double> mixTempos{ 0.92, 0.96, 1.04, 1.08, 1.16, moving };

juce::String nameOf (double tempo)
{
    return tempo == moving ? juce::String ("moving") : juce::String (tempo);
}

// The sound at a time of the track, in seconds.
using Sound = std::function<double (double)>;

std::shared_ptr<LoadedTrack> trackOf (const Sound& sound, double seconds)
{
    juce::AudioBuffer<float> audio (2, (int)(seconds * rate));
    std::uint32_t noise = 99;
    for (int i = 0; i < audio.getNumSamples(); ++i)
    {
        noise = noise * 1664525u + 1013904223u;
        const float v =
            (float)sound (i / rate) + noiseFloor * ((float)(noise >> 8) / (float)(1u << 24) - 0.5f);
        audio.setSample (0, i, v);
        audio.setSample (1, i, v);
    }
    auto track = std::make_shared<LoadedTrack>();
    track->audio = audio;
    track->sampleRate = rate;
    track->numSamples = audio.getNumSamples();
    track->durationSeconds = track->numSamples / rate;
    return track;
}

Sound dyad (double low, double high, double lowLevel = 0.3, double highLevel = 0.3)
{
    return [=] (double t)
    { return lowLevel * std::sin (twoPi * low * t) + highLevel * std::sin (twoPi * high * t + 1.0); };
}

double noteHz (int midiNote)
{
    return 440.0 * std::pow (2.0, (midiNote - 69) / 12.0);
}

// A chord of harmonic tones: a piano's (struck, the higher harmonics slightly sharp and dying
// sooner) or an organ's (held, every harmonic steady).
Sound harmonicChord (std::vector<int> notes, bool struck)
{
    return [notes, struck] (double t)
    {
        double v = 0.0;
        for (size_t n = 0; n < notes.size(); ++n)
        {
            const double f0 = noteHz (notes[n]);
            for (int h = 1; h <= 8 && h * f0 < 8000.0; ++h)
            {
                const double hz = struck ? h * f0 * (1.0 + 0.0003 * h * h) : h * f0;
                const double level =
                    struck ? 0.08 / h * std::exp (-t * (0.4 + 0.25 * (h - 1))) : 0.06 / (1.0 + 0.4 * (h - 1));
                v += level * std::sin (twoPi * hz * t + 0.7 * h + 1.3 * (double)n);
            }
        }
        return struck ? v * std::min (1.0, t / 0.003) : v;
    };
}

double tempoOf (double tempo, int b, int blocks)
{
    if (tempo != moving)
        return tempo;
    const double x = (double)b / blocks;
    return x < 0.5 ? moveLow + (moveHigh - moveLow) * 2.0 * x
                   : moveHigh - (moveHigh - moveLow) * (2.0 * x - 1.0);
}

struct Heard
{
    std::vector<float> left;
    std::vector<double> positions; // the track's position heard at the end of every block, in samples
    bool stretching = true;        // throughout
};

// Plays the track from its start with the tempo of every block, key lock on or off.
Heard play (std::shared_ptr<LoadedTrack> track, bool keyLock, int blocks,
            const std::function<double (int)>& tempoOfBlock)
{
    Deck deck{ 0 };
    deck.prepare (rate, block);
    deck.controls.keyLock = keyLock;
    deck.setTempoRatio (tempoOfBlock (0));
    deck.installTrack (std::move (track));
    deck.togglePlay();
    std::vector<float> left (block), right (block);
    Heard heard;
    ThreadRole::mark (ThreadRole::audio);
    for (int b = 0; b < blocks; ++b)
    {
        deck.setTempoRatio (tempoOfBlock (b));
        deck.render (left.data(), right.data(), block);
        heard.left.insert (heard.left.end(), left.begin(), left.end());
        heard.positions.push_back (deck.getAudiblePosition());
        if (b > 0 && keyLock)
            heard.stretching = heard.stretching && deck.isStretching();
    }
    return heard;
}

// The track's position heard at an output sample.
double trackPositionAt (const Heard& heard, size_t sample)
{
    const size_t b = std::min (sample / block, heard.positions.size() - 1);
    const double end = heard.positions[b];
    const double start = b > 0 ? heard.positions[b - 1] : 0.0;
    return start + (end - start) * (double)(sample - b * block + 1) / block;
}

// A partial's level: its frequency's amplitude in Hann windows of half a second, every quarter
// second, the median of them.
double partialLevel (const float* x, size_t length, double hz)
{
    const size_t window = (size_t)(0.5 * rate), hop = window / 2;
    std::vector<double> levels;
    const std::complex<double> turn = std::polar (1.0, -twoPi * hz / rate);
    for (size_t s = 0; s + window <= length; s += hop)
    {
        std::complex<double> z, osc (1.0, 0.0);
        double sum = 0.0;
        for (size_t i = 0; i < window; ++i)
        {
            const double w = 0.5 - 0.5 * std::cos (twoPi * (i + 0.5) / window);
            z += w * x[s + i] * osc;
            osc *= turn;
            sum += w;
        }
        levels.push_back (2.0 * std::abs (z) / sum);
    }
    std::nth_element (levels.begin(), levels.begin() + (long)levels.size() / 2, levels.end());
    return levels[levels.size() / 2];
}

double rmsOf (const float* x, size_t length)
{
    double e = 0.0;
    for (size_t i = 0; i < length; ++i)
        e += (double)x[i] * x[i];
    return std::sqrt (e / (double)length);
}

// How deep two partials beat: the share of 5 ms stretches whose level is below half the median's.
double beatDepth (const float* x, size_t length)
{
    const size_t k = (size_t)(0.005 * rate);
    std::vector<double> envelope;
    for (size_t s = 0; s + k <= length; s += k)
        envelope.push_back (rmsOf (x + s, k));
    auto sorted = envelope;
    std::nth_element (sorted.begin(), sorted.begin() + (long)sorted.size() / 2, sorted.end());
    const double half = 0.5 * sorted[sorted.size() / 2];
    return (double)std::count_if (envelope.begin(), envelope.end(), [half] (double e) { return e < half; }) /
           (double)envelope.size();
}

// Power in bands of a twelfth of an octave from 50 Hz to 6 kHz: 8192-sample Hann frames every
// quarter frame, averaged.
std::vector<double> bandPowers (const float* x, size_t length)
{
    constexpr int order = 13, size = 1 << order;
    juce::dsp::FFT fft (order);
    std::vector<float> data (2 * size);
    std::vector<double> spectrum (size / 2 + 1, 0.0);
    for (size_t s = 0; s + size <= length; s += size / 4)
    {
        std::fill (data.begin(), data.end(), 0.0f);
        for (int i = 0; i < size; ++i)
            data[(size_t)i] = x[s + (size_t)i] * (float)(0.5 - 0.5 * std::cos (twoPi * (i + 0.5) / size));
        fft.performFrequencyOnlyForwardTransform (data.data());
        for (int k = 0; k <= size / 2; ++k)
            spectrum[(size_t)k] += (double)data[(size_t)k] * data[(size_t)k];
    }
    std::vector<double> bands;
    for (double low = 50.0; low < 6000.0; low *= std::pow (2.0, 1.0 / 12.0))
    {
        double p = 1e-20;
        for (int k = (int)std::ceil (low * size / rate); k < low * std::pow (2.0, 1.0 / 12.0) * size / rate;
             ++k)
            p += spectrum[(size_t)k];
        bands.push_back (p);
    }
    return bands;
}

struct BandDifference
{
    double worst = 0.0;   // dB, the lowest
    double largest = 0.0; // dB, the largest either way
    double meanAbsolute = 0.0;
};

// Each band of what was heard against the same band of the reference, over the bands within
// 30 dB of the reference's loudest.
BandDifference compareBands (const std::vector<double>& heard, const std::vector<double>& reference)
{
    const double loudest = *std::max_element (reference.begin(), reference.end());
    BandDifference d;
    int counted = 0;
    for (size_t b = 0; b < reference.size(); ++b)
    {
        if (reference[b] < 1e-3 * loudest)
            continue;
        const double db = 10.0 * std::log10 (heard[b] / reference[b]);
        d.worst = std::min (d.worst, db);
        d.largest = std::max (d.largest, std::abs (db));
        d.meanAbsolute += std::abs (db);
        ++counted;
    }
    d.meanAbsolute /= std::max (1, counted);
    return d;
}

// Renders the track's samples from the given track position on, as many as the length.
const float* trackAt (const LoadedTrack& track, double position)
{
    return track.audio.getReadPointer (0) + (size_t)std::max (0.0, position);
}
} // namespace

// Unmoved (a factor of exactly 1) the shifter puts out its input one latency later, sample for
// sample: from a reset, and within half a second once the factor has come back to 1 after a
// move, without a step on the way back.
TEST (PhaseVocoderShifter, UnmovedItPutsOutItsInputAfterItsLatency)
{
    const std::vector<std::pair<const char*, Sound>> sounds = {
        { "a semitone at A4", dyad (440.0, 466.16) },
        { "a whole tone at A2", dyad (110.0, 123.47) },
        { "a detuned unison", dyad (440.0, 443.0) },
        { "a piano's chord", harmonicChord ({ 38, 50, 57, 62, 65 }, true) },
        { "an organ's chord", harmonicChord ({ 36, 48, 55, 58, 64 }, false) },
    };
    const int blockLength = (int)std::floor (TimeStretcher::blockSeconds * rate);
    const int interval = (int)std::floor (TimeStretcher::intervalSeconds * rate);
    constexpr double movedSeconds = 1.0, returnSeconds = 0.6, comparedSeconds = 1.0;
    const double fadeIn = 0.01 * rate; // samples: the sound starts without a step of its own
    for (const auto& [name, sound] : sounds)
    {
        for (const double movedFactor : { 1.0, 1.06, 0.89 })
        {
            SCOPED_TRACE (juce::String (name) + ", moved by " + juce::String (movedFactor) + " first");
            PhaseVocoderShifter shifter;
            shifter.configure (blockLength, interval);
            const double seconds = movedSeconds + returnSeconds + comparedSeconds;
            const int blocks = (int)(seconds * rate / block);
            std::vector<float> in ((size_t)(blocks * block)), out (in.size()), scratch (block);
            for (size_t i = 0; i < in.size(); ++i)
                in[i] = (float)(sound ((double)i / rate) * std::min (1.0, (double)i / fadeIn));
            kelvotest::ClickDetector clicks (rate, 0.02f, 4.0f);
            for (int b = 0; b < blocks; ++b)
            {
                const double factor = b * block < movedSeconds * rate ? movedFactor : 1.0;
                shifter.setTransposeFactor (factor, TimeStretcher::tonalityLimitHz / rate);
                // The right channel carries the same sound.
                shifter.process (in.data() + b * block, in.data() + b * block, out.data() + b * block,
                                 scratch.data(), block);
                clicks.feed (out.data() + b * block, block);
            }
            EXPECT_TRUE (clicks.clicks().empty()) << clicks.clicks().size() << " clicks";
            const int latency = shifter.getLatency();
            float worst = 0.0f, peak = 0.0f;
            for (size_t i = (size_t)((movedSeconds + returnSeconds) * rate); i < out.size(); ++i)
            {
                worst = std::max (worst, std::abs (out[i] - in[i - (size_t)latency]));
                peak = std::max (peak, std::abs (in[i]));
            }
            EXPECT_LT (worst, 1e-3f * peak);
        }
    }
}

// A key-locked deck whose tempo comes back to the track's own plays the track as it is: every
// band as loud as with key lock off, within 0.5 dB, while its stretcher still runs.
TEST (KeyLockedCloseParts, AtTheTracksOwnTempoEveryBandIsAsWithoutKeyLock)
{
    const std::vector<std::pair<const char*, Sound>> sounds = {
        { "440 + 465 Hz", dyad (440.0, 465.0) },
        { "a whole tone at A2", dyad (110.0, 123.47) },
        { "an organ's chord", harmonicChord ({ 43, 55, 58, 62, 67 }, false) },
        { "a piano's chord", harmonicChord ({ 33, 45, 52, 55, 60 }, true) },
    };
    constexpr double movedSeconds = 0.5, settleSeconds = 1.0, comparedSeconds = 1.5;
    const int blocks = (int)((movedSeconds + settleSeconds + comparedSeconds) * rate / block);
    const auto from = (size_t)((movedSeconds + settleSeconds) * rate);
    for (const auto& [name, sound] : sounds)
    {
        SCOPED_TRACE (name);
        const auto track = trackOf (sound, 5.0);
        const auto tempo = [] (int b) { return b * block < movedSeconds * rate ? 1.03 : 1.0; };
        const auto locked = play (track, true, blocks, tempo);
        const auto plain = play (track, false, blocks, tempo);
        ASSERT_TRUE (locked.stretching);
        // Where each heard the same part of the track.
        const size_t plainFrom = (size_t)((long)from + std::lround (trackPositionAt (locked, from) -
                                                                    trackPositionAt (plain, from)));
        const size_t length = locked.left.size() - from;
        const auto d = compareBands (bandPowers (locked.left.data() + from, length),
                                     bandPowers (plain.left.data() + plainFrom, length));
        EXPECT_LT (d.largest, 0.5);
    }
}

// Two partials at least two bins of the stretcher apart (25 Hz) each keep their level within
// 1.5 dB of the track's, at every tempo of a mix and while the tempo moves.
TEST (KeyLockedCloseParts, PartialsTwoBinsApartEachKeepTheirLevel)
{
    struct Case
    {
        const char* name;
        double low, high;
        double lowLevel, highLevel;
    };
    const std::vector<Case> cases = {
        { "a semitone at A4", 440.0, 466.16, 0.3, 0.3 },
        { "a semitone at D5, the upper note softer", 587.33, 622.25, 0.3, 0.12 },
        { "a whole tone at A4, the lower note softer", 440.0, 493.88, 0.12, 0.3 },
        { "a minor third at A3", 220.0, 261.63, 0.3, 0.3 },
        { "a major third at C3", 130.81, 164.81, 0.3, 0.3 },
    };
    constexpr double settleSeconds = 0.5, measuredSeconds = 2.0;
    const int blocks = (int)((settleSeconds + measuredSeconds) * rate / block);
    const auto from = (size_t)(settleSeconds * rate);
    for (const auto& c : cases)
    {
        const auto track = trackOf (dyad (c.low, c.high, c.lowLevel, c.highLevel), 4.0);
        const float* source = track->audio.getReadPointer (0);
        const double lowLevel = partialLevel (source, (size_t)(measuredSeconds * rate), c.low);
        const double highLevel = partialLevel (source, (size_t)(measuredSeconds * rate), c.high);
        for (const double tempo : mixTempos)
        {
            SCOPED_TRACE (juce::String (c.name) + " at tempo " + nameOf (tempo));
            const auto heard = play (track, true, blocks, [&] (int b) { return tempoOf (tempo, b, blocks); });
            const size_t length = heard.left.size() - from;
            EXPECT_NEAR (20.0 *
                             std::log10 (partialLevel (heard.left.data() + from, length, c.low) / lowLevel),
                         0.0, 1.5);
            EXPECT_NEAR (20.0 *
                             std::log10 (partialLevel (heard.left.data() + from, length, c.high) / highLevel),
                         0.0, 1.5);
        }
    }
}

// Partials closer than that (a unison detuned by 1 to 8 Hz, small intervals low down) sound as
// one: their sum keeps its level within 1 dB and their beat its depth.
TEST (KeyLockedCloseParts, PartialsCloserThanTwoBinsKeepTheirSumAndTheirBeat)
{
    const std::vector<std::pair<const char*, Sound>> sounds = {
        { "a unison 1 Hz apart", dyad (440.0, 441.0) }, { "a unison 4 Hz apart", dyad (440.0, 444.0) },
        { "a unison 8 Hz apart", dyad (440.0, 448.0) }, { "a semitone at A2", dyad (110.0, 116.54) },
        { "a whole tone at A2", dyad (110.0, 123.47) }, { "a semitone at C4", dyad (261.63, 277.18) },
    };
    // The slowest beat (1 Hz) beats three times in the part measured.
    constexpr double settleSeconds = 0.5, measuredSeconds = 3.0;
    constexpr double depthTolerance = 0.08; // of the time
    const int blocks = (int)((settleSeconds + measuredSeconds) * rate / block);
    const auto from = (size_t)(settleSeconds * rate);
    for (const auto& [name, sound] : sounds)
    {
        const auto track = trackOf (sound, 6.0);
        const float* source = track->audio.getReadPointer (0);
        const size_t sourceLength = (size_t)(measuredSeconds * rate);
        const double level = rmsOf (source, sourceLength);
        const double depth = beatDepth (source, sourceLength);
        for (const double tempo : mixTempos)
        {
            SCOPED_TRACE (juce::String (name) + " at tempo " + nameOf (tempo));
            const auto heard = play (track, true, blocks, [&] (int b) { return tempoOf (tempo, b, blocks); });
            const size_t length = heard.left.size() - from;
            EXPECT_NEAR (20.0 * std::log10 (rmsOf (heard.left.data() + from, length) / level), 0.0, 1.0);
            EXPECT_NEAR (beatDepth (heard.left.data() + from, length), depth, depthTolerance);
        }
    }
}

// Held chords of harmonic tones in the low and middle registers, struck (a piano's) and held (an
// organ's), keep every band: none loses what a partial lost or smeared across its neighbours
// takes from it (12 dB), and the bands stay 1.5 dB of the track's on average.
TEST (KeyLockedCloseParts, HeldChordsKeepEveryBand)
{
    const std::vector<std::vector<int>> voicings = {
        { 38, 50, 57, 62, 65 }, // D minor over a low D
        { 36, 48, 55, 58, 64 }, // C7
        { 33, 45, 52, 55, 60 }, // A minor seventh
        { 41, 53, 57, 60, 63 }, // F7
    };
    constexpr double settleSeconds = 0.5, measuredSeconds = 1.5;
    const int blocks = (int)((settleSeconds + measuredSeconds) * rate / block);
    const auto from = (size_t)(settleSeconds * rate);
    for (const bool struck : { true, false })
    {
        for (const auto& voicing : voicings)
        {
            const auto track = trackOf (harmonicChord (voicing, struck), 4.0);
            for (const double tempo : mixTempos)
            {
                SCOPED_TRACE (juce::String (struck ? "a piano's" : "an organ's") + " chord on MIDI note " +
                              juce::String (voicing.front()) + " at tempo " + nameOf (tempo));
                const auto heard =
                    play (track, true, blocks, [&] (int b) { return tempoOf (tempo, b, blocks); });
                // The same part of the track: from where the output's heard, as long as it took.
                const double start = trackPositionAt (heard, from);
                const double end = trackPositionAt (heard, heard.left.size() - 1);
                const auto d = compareBands (bandPowers (heard.left.data() + from, heard.left.size() - from),
                                             bandPowers (trackAt (*track, start), (size_t)(end - start)));
                EXPECT_GT (d.worst, -12.0);
                EXPECT_LT (d.meanAbsolute, 1.5);
            }
        }
    }
}
