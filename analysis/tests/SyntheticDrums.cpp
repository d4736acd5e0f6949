/*
 * Renders a repeatable drum loop by adding short synthesised hits into one mono buffer.
 * makeDrumTrack walks bar by bar and beat by beat, and its instrument lambdas hand a function of
 * time to Mixer, which places it at the right sample. The seed fixes all randomness, so equal
 * specs give equal samples. Levels are summed without limiting, so peaks may exceed 1.
 */
#include "analysis/tests/SyntheticDrums.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace kelvotest
{
namespace
{
constexpr double twoPi = 6.283185307179586;

// Holds a reference to the samples, so the vector must outlive it and keep its size while hits are
// added.
struct Mixer
{
    std::vector<float>& out;
    double rate;

    template <typename Voice>
    void add (double startSec, double lengthSec, Voice voice)
    {
        // The start is rounded to the nearest sample, while the voice gets its time counted from
        // its own first sample.
        const auto start = (long)std::lround (startSec * rate);
        const auto length = (long)(lengthSec * rate);
        for (long i = 0; i < length; ++i)
        {
            const long at = start + i;
            // A hit that starts before the buffer still contributes its later part, and one that
            // runs past the end is cut off there.
            if (at < 0)
                continue;
            if (at >= (long)out.size())
                break;
            out[(size_t)at] += (float)voice ((double)i / rate);
        }
    }
};
} // namespace

DrumTrack makeDrumTrack (const DrumTrackSpec& spec)
{
    DrumTrack track;
    track.sampleRate = spec.sampleRate;
    track.bpm = spec.bpm;
    track.firstDownbeat = spec.leadSilence;
    track.samples.assign ((size_t)(spec.seconds * spec.sampleRate), 0.0f);

    // The noise table is drawn before anything else, so a seed gives the same drums whether or not
    // background noise is added at the end.
    std::mt19937 random (spec.seed);
    std::uniform_real_distribution<double> uniform (-1.0, 1.0);
    // Pre-rolled noise so every hit of one instrument sounds the same.
    std::vector<double> noise ((size_t)spec.sampleRate);
    for (auto& v : noise)
        v = uniform (random);
    auto noiseAt = [&] (double t) { return noise[(size_t)(t * spec.sampleRate) % noise.size()]; };
    auto hissAt = [&] (double t)
    {
        const auto i = (size_t)(t * spec.sampleRate) % noise.size();
        // The difference of neighbouring samples weakens the lows and leaves a bright hiss. Adding
        // the size before subtracting 1 keeps the unsigned index valid at i = 0, where the last
        // element is used.
        return noise[i] - noise[(i + noise.size() - 1) % noise.size()];
    };

    Mixer mix{ track.samples, spec.sampleRate };
    const double beat = 60.0 / spec.bpm;

    auto kick = [&] (double at, double gain)
    {
        mix.add (at, 0.35,
                 [=] (double t)
                 {
                     // The derivative of this phase is a pitch of 50 + 100 x exp(-t / 0.03) Hz, so
                     // the kick falls from 150 Hz towards 50 Hz. The phase starts at 0, which
                     // avoids a click.
                     const double phase = twoPi * (50.0 * t + 100.0 * 0.03 * (1.0 - std::exp (-t / 0.03)));
                     return gain * std::sin (phase) * std::exp (-t / 0.16);
                 });
    };
    auto snare = [&] (double at, double gain)
    {
        mix.add (at, 0.25,
                 [&, gain] (double t)
                 {
                     // The offset of 0.3 s reads another stretch of the table than the closed
                     // hats, which begin at 0.6 s.
                     return gain * (0.55 * noiseAt (t + 0.3) * std::exp (-t / 0.07) +
                                    0.4 * std::sin (twoPi * 190.0 * t) * std::exp (-t / 0.05));
                 });
    };
    auto hat = [&] (double at, double gain, double decay)
    {
        // After six decay times the level is down to about 0.25 percent, so the cut is inaudible.
        mix.add (at, 6.0 * decay,
                 [&, gain, decay] (double t) { return gain * hissAt (t + 0.6) * std::exp (-t / decay); });
    };
    static constexpr double bassNotes[] = { 55.0, 55.0, 65.41, 49.0 };

    // The extra bar covers rounding. With 30 s at 120 BPM this gives 16 bars, and the last one
    // starts at 30.0 s, where Mixer drops its hits.
    const int bars = (int)std::ceil ((spec.seconds - spec.leadSilence) / (4.0 * beat)) + 1;
    for (int bar = 0; bar < bars; ++bar)
    {
        const double barStart = spec.leadSilence + bar * 4.0 * beat;
        if (barStart > spec.seconds)
            break;

        const bool fillBar = spec.fills && bar % 4 == 3;
        for (int b = 0; b < 4; ++b)
        {
            const double at = barStart + b * beat;
            // The first beat is almost twice as loud as the others, which marks the downbeat.
            if (spec.kickOnEveryBeat || b % 2 == 0)
                kick (at, b == 0 ? 1.0 : 0.55);
            if (b == 1 || b == 3)
                snare (at, 0.5);
            // Crash on the bar start, closed hats elsewhere.
            if (b == 0)
                hat (at, 0.22, 0.25);
            else
                hat (at, 0.12, 0.02);
            // With a swing of 0.2 at 120 BPM the off-beat hat comes 0.3 s after the beat instead
            // of 0.25 s.
            hat (at + 0.5 * beat * (1.0 + spec.swing), 0.1, 0.02);

            if (spec.bass)
            {
                const double freq = bassNotes[bar % 4];
                // The note starts half a beat in and ends at 0.95 of the beat, before the next
                // kick.
                mix.add (at + 0.5 * beat, 0.45 * beat,
                         [=] (double t)
                         {
                             const double env = std::min (t / 0.005, 1.0) * std::exp (-t / 0.15);
                             return 0.35 * env *
                                    (std::sin (twoPi * freq * t) + 0.3 * std::sin (twoPi * 2.0 * freq * t));
                         });
            }
        }

        if (fillBar)
            for (int s = 0; s < 4; ++s)
                snare (barStart + 3.0 * beat + s * 0.25 * beat, 0.35 + 0.05 * s);
    }

    if (spec.noise > 0.0)
        for (auto& v : track.samples)
            v += (float)(spec.noise * uniform (random));

    return track;
}
} // namespace kelvotest
