/*
 * Synthesises a set of sixteen drum and effect sounds as one-channel buffers and puts them into
 * the current bank. Most recipes write a raw wave or noise first and then shape it with
 * applyEnvelope; the sweeps use their own rise and fall. build runs the table in pad order with a
 * single random generator seeded from deck and bank, skipping pads marked as holding a file.
 * generateBuiltInPack supplies those marks, hands the results to the player, updates the names and
 * saves, on the message thread.
 */
#include "ui/deck/PadDeckViewBuiltInPack.h"

#include "audio/AudioEngine.h"
#include "audio/PadPlayer.h"
#include "ui/deck/PadDeckView.h"

#include <cmath>

namespace drumpack
{
namespace
{
constexpr double twoPi = juce::MathConstants<double>::twoPi;
constexpr int seedPerDeck = 97, seedBase = 24301;
constexpr int maxFadeIn = 64, fadeInDivisor = 8;
constexpr float squareLevel = 0.7f;

// The pitch starts at 45 + 75 = 120 Hz and settles towards 45; after 1/28 s, about 36 ms, it has
// dropped to roughly 73 Hz.
constexpr double kickSeconds = 0.55, kickLowHz = 45.0, kickDropHz = 75.0, kickDropRate = 28.0,
                 kickDecay = 0.28;
constexpr double snareSeconds = 0.22, snareDecay = 0.13, snareEdge = 0.6, snareToneHz = 185.0,
                 snareToneDecay = 0.1;
constexpr float snareNoiseGain = 0.8f, snareToneGain = 0.5f;
constexpr double clapSeconds = 0.28, clapDecay = 0.14, clapEdge = 0.7, clapBurstSpacing = 0.012;
constexpr int clapBursts = 3, clapBurstLength = 264;
constexpr float clapBurstGain = 1.6f;

float noiseSample (juce::Random& random)
{
    return 2.0f * random.nextFloat() - 1.0f;
}

// Gives makeKick, which needs no random numbers, the signature the table expects.
Buffer kick (juce::Random&)
{
    return makeKick();
}
} // namespace

int samplesFor (double seconds)
{
    return (int)(seconds * sampleRate);
}

// Banks number far fewer than seedPerDeck, so no two pairs of deck and bank share a seed: deck 1,
// bank 2 gives 97 + 24301 + 2 = 24400.
int seedFor (int deckIndex, int bank)
{
    return deckIndex * seedPerDeck + seedBase + bank;
}

Buffer makeBuffer (int n)
{
    // At least one sample is allocated, so channel 0 has a valid write pointer even for a length
    // of zero. The clear is needed because a new AudioBuffer's contents are undefined.
    auto buffer = std::make_shared<juce::AudioBuffer<float>> (1, std::max (1, n));
    buffer->clear();
    return buffer;
}

void applyEnvelope (juce::AudioBuffer<float>& buffer, double decay)
{
    const int n = buffer.getNumSamples();
    float* x = buffer.getWritePointer (0);
    // The decay is the time in seconds until the level falls to 1/e, about 37 percent. The lower
    // limit of one sample prevents a division by zero.
    const double scale = std::max (decay * sampleRate, 1.0);
    for (int i = 0; i < n; ++i)
        x[i] *= (float)std::exp (-(double)i / scale);
    // A short linear rise from zero avoids a click at the start. It spans an eighth of the sound,
    // at most 64 samples: 400 samples give 50, 1000 give 64. Below 8 samples m is 0 and the loop,
    // with its division, is skipped.
    const int m = std::min (n / fadeInDivisor, maxFadeIn);
    for (int k = 0; k < m; ++k)
        x[k] *= (float)k / (float)m;
}

Buffer makeTone (double hz, double seconds, double decay, bool square)
{
    const int n = samplesFor (seconds);
    auto buffer = makeBuffer (n);
    float* x = buffer->getWritePointer (0);
    double phase = 0.0;
    for (int i = 0; i < n; ++i)
    {
        phase += twoPi * hz / sampleRate;
        const double s = std::sin (phase);
        x[i] = square ? (s >= 0.0 ? squareLevel : -squareLevel) : (float)s;
    }
    applyEnvelope (*buffer, decay);
    return buffer;
}

Buffer makeNoise (double seconds, double decay, double edge, juce::Random& random)
{
    const int n = samplesFor (seconds);
    auto buffer = makeBuffer (n);
    float* x = buffer->getWritePointer (0);
    const float e = (float)edge;
    float previous = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        const float v = noiseSample (random);
        // Works out as v - edge * previous, a simple high-pass. An edge of 0 leaves white noise;
        // 0.85 cuts the lowest frequencies to 0.15 and raises the highest to 1.85, which gives the
        // hats their brightness.
        x[i] = v * (1.0f - e) + (v - previous) * e;
        previous = v;
    }
    applyEnvelope (*buffer, decay);
    return buffer;
}

Buffer makeSweep (double startHz, double endHz, double seconds, juce::Random& random, bool withNoise)
{
    const int n = samplesFor (seconds);
    auto buffer = makeBuffer (n);
    float* x = buffer->getWritePointer (0);
    const double ratio = endHz / startHz;
    double phase = 0.0;
    for (int i = 0; i < n; ++i)
    {
        // The frequency moves by equal ratios, not equal steps: from 200 to 3000 Hz it is near 775
        // Hz halfway. startHz must therefore not be zero.
        const double g = std::pow (ratio, (double)i / n);
        const float v = withNoise ? noiseSample (random) : 0.0f;
        // Summing the phase step by step keeps the wave continuous while its frequency changes.
        phase += g * startHz * twoPi / sampleRate;
        x[i] = withNoise ? (float)(0.5 * std::sin (phase) + 0.5 * v) : (float)std::sin (phase);
    }
    // Half a sine wave as volume: silent at the start, loudest in the middle and fading out again.
    for (int i = 0; i < n; ++i)
        x[i] *= (float)std::sin (juce::MathConstants<double>::pi * i / n);
    return buffer;
}

Buffer makeKick()
{
    const int n = samplesFor (kickSeconds);
    auto buffer = makeBuffer (n);
    float* x = buffer->getWritePointer (0);
    double phase = 0.0;
    for (int i = 0; i < n; ++i)
    {
        phase += (kickLowHz + kickDropHz * std::exp (-kickDropRate * i / sampleRate)) * twoPi / sampleRate;
        x[i] = (float)std::sin (phase);
    }
    applyEnvelope (*buffer, kickDecay);
    return buffer;
}

Buffer makeSnare (juce::Random& random)
{
    auto buffer = makeNoise (snareSeconds, snareDecay, snareEdge, random);
    const int n = samplesFor (snareSeconds);
    auto body = makeBuffer (n);
    float* t = body->getWritePointer (0);
    double phase = 0.0;
    for (int i = 0; i < n; ++i)
    {
        phase += snareToneHz * twoPi / sampleRate;
        t[i] = (float)std::sin (phase);
    }
    // The tone fades faster than the noise, 0.1 s against 0.13 s, so the noise dominates the tail.
    applyEnvelope (*body, snareToneDecay);
    float* x = buffer->getWritePointer (0);
    const int common = std::min (buffer->getNumSamples(), n);
    for (int i = 0; i < common; ++i)
        x[i] = snareNoiseGain * x[i] + snareToneGain * t[i];
    return buffer;
}

Buffer makeClap (juce::Random& random)
{
    auto buffer = makeNoise (clapSeconds, clapDecay, clapEdge, random);
    float* x = buffer->getWritePointer (0);
    const int n = buffer->getNumSamples();
    for (int k = 0; k < clapBursts; ++k)
    {
        // Bursts start at 0, 12 and 24 ms and are raised on top of the decay already applied. They
        // must stay shorter than their spacing, or the overlap would be amplified twice.
        const int start = (int)(k * clapBurstSpacing * sampleRate);
        for (int i = start; i < std::min (start + clapBurstLength, n); ++i)
            x[i] *= clapBurstGain;
    }
    return buffer;
}

const std::array<Entry, numPads>& pack()
{
    using R = juce::Random&;
    // The order is the pad order. Recipes with an unnamed parameter use no random numbers.
    static const std::array<Entry, numPads> entries{ {
        { "Kick", &kick },
        { "Snare", &makeSnare },
        { "Hat", [] (R r) { return makeNoise (0.06, 0.03, 0.85, r); } },
        { "Open Hat", [] (R r) { return makeNoise (0.3, 0.16, 0.85, r); } },
        { "Clap", &makeClap },
        { "Rim", [] (R) { return makeTone (1600.0, 0.05, 0.02, true); } },
        { "Tom Lo", [] (R) { return makeTone (110.0, 0.35, 0.2, false); } },
        { "Tom Hi", [] (R) { return makeTone (180.0, 0.3, 0.16, false); } },
        { "Cowbell", [] (R) { return makeTone (540.0, 0.25, 0.14, true); } },
        { "Sub", [] (R) { return makeTone (55.0, 0.6, 0.35, false); } },
        { "Stab", [] (R) { return makeTone (330.0, 0.35, 0.18, true); } },
        { "Blip", [] (R) { return makeTone (880.0, 0.12, 0.06, false); } },
        { "Riser", [] (R r) { return makeSweep (200.0, 3000.0, 0.9, r, true); } },
        { "Downer", [] (R r) { return makeSweep (3000.0, 120.0, 0.9, r, true); } },
        { "Zap", [] (R r) { return makeSweep (1800.0, 200.0, 0.2, r, false); } },
        { "Perc", [] (R) { return makeTone (420.0, 0.18, 0.09, false); } },
    } };
    return entries;
}

std::array<Buffer, numPads> build (int deckIndex, int bank, const std::array<bool, numPads>& holdsFile)
{
    juce::Random random ((juce::int64)seedFor (deckIndex, bank));
    std::array<Buffer, numPads> buffers;
    // A skipped pad leaves a null buffer and draws no random numbers, so the noise of later pads
    // depends on which earlier ones were skipped. The same deck, bank and marks give the same
    // sounds again.
    for (int i = 0; i < numPads; ++i)
        if (!holdsFile[(size_t)i])
            buffers[(size_t)i] = pack()[(size_t)i].recipe (random);
    return buffers;
}
} // namespace drumpack

void PadDeckView::generateBuiltInPack()
{
    JUCE_ASSERT_MESSAGE_THREAD
    const int bank = getBank();
    std::array<bool, numPads> holdsFile{};
    // A pad counts as taken only if a source path is recorded. Sounds from an earlier pack have
    // none and are replaced.
    for (int i = 0; i < numPads; ++i)
        holdsFile[(size_t)i] = sampleSources[(size_t)bank][(size_t)i].isNotEmpty();

    const auto buffers = drumpack::build (deckIndex, bank, holdsFile);
    for (int i = 0; i < numPads; ++i)
    {
        // Must mirror the test in build, because the buffer of a skipped pad is null.
        if (holdsFile[(size_t)i])
            continue;
        padPlayer.setSample (bank, i, buffers[(size_t)i], drumpack::sampleRate);
        sampleNames[(size_t)bank][(size_t)i] = drumpack::pack()[(size_t)i].name;
        sampleSources[(size_t)bank][(size_t)i] = {};
    }
    refreshPads();
    if (settingsFile != nullptr)
        saveState (settingsFile);
}
