/*
 * Synthesises mono test tracks sample by sample from a script counted in bars, and can pack the
 * result as a loaded track. A single walker computes the voices and hands them to a callback, so
 * the full mix and the four stems come from the same values and the same seeded noise. For a
 * complete track, the mix is rendered, written to a WAV file and analysed from that file; the
 * rendered samples are then joined with the grid, key and waveform that the analysis found. The
 * file has to be closed before the analysis opens it.
 */
#include "automix/tests/ScriptedTrack.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <random>

namespace kelvotest
{
namespace
{
constexpr double twoPi = 6.283185307179586;

// Equal temperament around note 69 at 440 Hz, where twelve notes double the frequency: note 60
// gives 440 * 2^(-9/12), about 261.6 Hz.
double midiHz (double note)
{
    return 440.0 * std::pow (2.0, (note - 69.0) / 12.0);
}

// Level of each voice in a part. Zero makes the walker skip the voice, except that a bass level of
// zero has a fallback there. The vocal is missing because it is chosen per part, not per kind.
struct Voices
{
    double kick = 0.0, hats = 0.0, pad = 0.0, bass = 0.0, riser = 0.0;
    bool riserRamps = false;
};

// The braces are positional: kick, hats, pad, bass, riser, ramp flag. Reordering the fields of
// Voices would silently reassign these levels.
Voices voicesFor (PartKind kind)
{
    switch (kind)
    {
    case PartKind::silence:
        return {};
    case PartKind::intro:
        return { 0.25, 0.08, 0.04, 0.0, 0.0, false };
    case PartKind::main:
        return { 0.55, 0.12, 0.05, 0.28, 0.0, false };
    case PartKind::breakdown:
        return { 0.0, 0.0, 0.08, 0.0, 0.0, false };
    case PartKind::buildUp:
        return { 0.0, 0.15, 0.08, 0.0, 1.2, true };
    case PartKind::drop:
        return { 0.9, 0.4, 0.06, 0.4, 0.0, false };
    case PartKind::outro:
        return { 0.6, 0.2, 0.03, 0.0, 0.0, false };
    }
    return {};
}

// Consulted only while bassEntersBar is negative. These are also the two kinds with a bass level
// above zero in voicesFor.
bool bassByDefault (PartKind kind)
{
    return kind == PartKind::main || kind == PartKind::drop;
}
} // namespace

TrackScript clubScript (double bpm, unsigned seed)
{
    TrackScript s;
    s.bpm = bpm;
    s.seed = seed;
    // Kind, bars, chord root, minor. The lengths add up to 120 bars, and the vocal flag keeps its
    // default of false.
    s.parts = { { PartKind::intro, 16, 9, true },      { PartKind::main, 32, 5, false },
                { PartKind::breakdown, 16, 0, false }, { PartKind::buildUp, 8, 7, false },
                { PartKind::drop, 32, 9, true },       { PartKind::outro, 16, 9, true } };
    return s;
}

namespace
{
// Total samples with lead-in and tail, rounded down. 120 bars at 128 BPM last 120 * 1.875 = 225 s;
// with 0.5 s at both ends that is 226 s, or 9,966,600 samples at 44.1 kHz.
size_t scriptLength (const TrackScript& script)
{
    int totalBars = 0;
    for (const auto& p : script.parts)
        totalBars += p.bars;
    const double bar = 4.0 * (60.0 / script.bpm);
    return (size_t)((script.leadIn + totalBars * bar + script.tailSeconds) * script.sampleRate);
}

// Walks every sample of the script and hands each voice's value to out (index, kick, hats, pad,
// bass, riser, vocal), in the order the mix adds them.
template <typename Out>
size_t walkScript (const TrackScript& script, Out&& out)
{
    const double rate = script.sampleRate;
    const double beat = 60.0 / script.bpm, bar = 4.0 * beat;
    const auto length = scriptLength (script);
    // Seeding per call makes repeated walks of one script draw identical noise, which keeps the
    // stems consistent with the mix. Numbers are drawn only while hats or riser sound, so enabling
    // one of them in a part also changes the noise that follows.
    std::mt19937 rng (script.seed);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);

    int firstBar = 0;
    for (const auto& part : script.parts)
    {
        const auto v = voicesFor (part.kind);
        const double partStart = script.leadIn + firstBar * bar;
        const double partSeconds = part.bars * bar;
        // Both ends are rounded from script time, so rounding errors do not build up from part to
        // part. The cap matters when there is no tail: the length is rounded down and may be one
        // sample short of the rounded end, and the callbacks write at this index.
        const auto from = (size_t)std::llround (partStart * rate);
        const auto to = std::min (length, (size_t)std::llround ((partStart + partSeconds) * rate));
        // Semitones from the root to the third. Root 9 in minor gives pad notes 69, 72 and 76, and
        // bass note 45 at 110 Hz.
        const int third = part.minor ? 3 : 4;
        const double padNotes[3]{ midiHz (60 + part.chordRoot), midiHz (60 + part.chordRoot + third),
                                  midiHz (60 + part.chordRoot + 7) };
        const double bassHz = midiHz (36 + part.chordRoot);
        float hatState = 0.0f, riserState = 0.0f;

        for (size_t i = from; i < to; ++i)
        {
            // Rounding the start may put the first sample up to half a sample before the part,
            // making t slightly negative; the cast below truncates towards zero and still yields
            // bar 0.
            const double t = (double)i / rate - partStart; // seconds into the part
            const int barInPart = (int)(t / bar);
            const int absoluteBar = firstBar + barInPart;
            // With an entry bar set, the bass follows the kick from that bar on, so it pauses in
            // breakdowns and build-ups but also plays in intros and outros. Entry bar 4 in an
            // 8-bar intro gives bass in bars 4 to 7 already.
            const bool bassOn = script.bassEntersBar >= 0
                                    ? (absoluteBar >= script.bassEntersBar && v.kick > 0.0)
                                    : bassByDefault (part.kind);
            double kick = 0.0, hats = 0.0, pad = 0.0, bass = 0.0, riser = 0.0, vocal = 0.0;

            const double inBeat = std::fmod (t, beat);
            if (v.kick > 0.0)
            {
                // A falling sine sweep, as kicks are.
                const double env = std::exp (-inBeat / 0.06);
                // This is the integral of a frequency that starts at 45 + 75 = 120 Hz and decays
                // towards 45 Hz. Multiplying the momentary frequency by time instead would give a
                // different sweep.
                const double phase =
                    twoPi * (45.0 * inBeat + 75.0 * 0.03 * (1.0 - std::exp (-inBeat / 0.03)));
                kick = v.kick * env * std::sin (phase);
            }
            if (v.hats > 0.0)
            {
                // The half-beat shift puts the start of the decay between the kicks: at 120 BPM
                // the beat is 0.5 s and the first hat strikes at 0.25 s.
                const double inHalf = std::fmod (t + beat / 2.0, beat); // off-beats
                const float white = noise (rng);
                // The difference of neighbouring noise samples is a simple high-pass. It can reach
                // twice the range of the noise itself.
                const float high = white - hatState;
                hatState = white;
                hats = script.noiseLevel * v.hats * std::exp (-inHalf / 0.05) * high;
            }
            if (v.pad > 0.0)
            {
                // Ramps of 10 ms at both ends of the part avoid clicks, since the pad's sines
                // restart with every part. The three notes are summed without scaling, so the pad
                // can peak near three times its level.
                const double fade = std::min (1.0, t / 0.01) * std::min (1.0, (partSeconds - t) / 0.01);
                double padSum = 0.0;
                for (double hz : padNotes)
                    padSum += std::sin (twoPi * hz * t);
                pad = v.pad * fade * padSum;
            }
            if (bassOn)
            {
                // 0.22 serves kinds without a bass level of their own, such as an intro in which
                // the script lets the bass enter early.
                const double amp = v.bass > 0.0 ? v.bass : 0.22;
                const double fade = std::min (1.0, t / 0.01) * std::min (1.0, (partSeconds - t) / 0.01);
                bass = amp * fade * std::sin (twoPi * bassHz * t);
            }
            if (v.riser > 0.0)
            {
                // A noise roll in sixteenths that grows from 40 % to full level.
                const double ramp = v.riserRamps ? 0.4 + 0.6 * t / partSeconds : 1.0;
                const double inSixteenth = std::fmod (t, beat / 4.0);
                // A one-pole low-pass, darker than the hats. Its weights add up to 1, so the state
                // stays within -1 to 1.
                riserState = 0.6f * riserState + 0.4f * noise (rng);
                riser = script.noiseLevel * v.riser * ramp * (0.3 + 0.7 * std::exp (-inSixteenth / 0.03)) *
                        riserState;
            }
            if (part.vocal)
            {
                // A sung-like line: vibrato around the chord's fifth an octave up, phrased per bar.
                const double fade = std::min (1.0, t / 0.02) * std::min (1.0, (partSeconds - t) / 0.02);
                const double inBar = std::fmod (t, bar) / bar;
                // A half sine over the first three quarters of the bar, peaking at 0.375 of it,
                // then a rest. The vibrato below swings the phase by 0.6 rad five times a second,
                // which is about 3 Hz either way.
                const double phrase = inBar < 0.75 ? std::sin (3.14159265358979 * inBar / 0.75) : 0.0;
                vocal =
                    0.12 * fade * phrase *
                    std::sin (twoPi * midiHz (79 + part.chordRoot) * t + 0.6 * std::sin (twoPi * 5.0 * t));
            }
            // Called only for samples inside parts. Lead-in and tail are skipped, so callers must
            // zero their buffers beforehand.
            out (i, kick, hats, pad, bass, riser, vocal);
        }
        firstBar += part.bars;
    }
    return length;
}

} // namespace

std::vector<float> renderScript (const TrackScript& script)
{
    std::vector<float> out;
    const auto length = scriptLength (script);
    out.assign (length, 0.0f);
    walkScript (script,
                [&] (size_t i, double kick, double hats, double pad, double bass, double riser, double vocal)
                {
                    // Nothing limits the sum, so loud voices together can exceed full scale.
                    double s = 0.0;
                    s += kick;
                    s += hats;
                    s += pad;
                    s += bass;
                    s += riser;
                    s += vocal;
                    out[i] = (float)s;
                });
    return out;
}

std::array<std::vector<float>, 4> renderScriptStems (const TrackScript& script)
{
    std::array<std::vector<float>, 4> stems;
    const auto length = scriptLength (script);
    for (auto& s : stems)
        s.assign (length, 0.0f);
    walkScript (script,
                [&] (size_t i, double kick, double hats, double pad, double bass, double riser, double vocal)
                {
                    // The indices follow the order promised in the header: vocals, drums, bass,
                    // melody. The riser counts as drums. Each stem is rounded to float on its own,
                    // so their sum matches the mix only up to float rounding.
                    stems[0][i] = (float)vocal;
                    stems[1][i] = (float)(kick + hats + riser);
                    stems[2][i] = (float)bass;
                    stems[3][i] = (float)pad;
                });
    return stems;
}

// Copies the same samples into both channels and takes the grid, in seconds, as given. Identity,
// key and waveform are left for the caller to fill in.
std::shared_ptr<LoadedTrack> makeLoadedTrack (const std::vector<float>& mono, double sampleRate, double bpm,
                                              double firstBeat, double firstDownbeat)
{
    auto track = std::make_shared<LoadedTrack>();
    track->audio.setSize (2, (int)mono.size());
    for (int c = 0; c < 2; ++c)
        std::copy (mono.begin(), mono.end(), track->audio.getWritePointer (c));
    track->sampleRate = sampleRate;
    track->numSamples = (std::int64_t)mono.size();
    track->durationSeconds = (double)mono.size() / sampleRate;
    track->bpm = bpm;
    track->firstBeat = firstBeat;
    track->firstDownbeat = firstDownbeat;
    return track;
}

ScriptedTrack makeScriptedTrack (const TrackScript& script, const juce::File& folder, std::int64_t trackId)
{
    ScriptedTrack st;
    st.script = script;
    int bar = 0;
    for (const auto& p : script.parts)
    {
        // For the club script this gives 0, 16, 48, 64, 72 and 104, with 120 bars in total.
        st.partFirstBar.push_back (bar);
        bar += p.bars;
    }
    st.totalBars = bar;

    const auto mono = renderScript (script);
    folder.createDirectory();
    const auto file = folder.getChildFile ("scripted-" + juce::String (trackId) + "-" +
                                           juce::String (script.seed) + ".wav");
    {
        // A JUCE FileOutputStream appends to an existing file, so a file left from an earlier run
        // has to go first. Scripts with equal id and seed share one name within a folder.
        file.deleteFile();
        juce::WavAudioFormat wav;
        // The writer owns the stream. Leaving this block destroys both, which completes the WAV
        // header and closes the file before it is analysed.
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (file), script.sampleRate, 1, 24, {}, 0));
        jassert (writer != nullptr);
        const float* channels[]{ mono.data() };
        writer->writeFromFloatArrays (channels, 1, (int)mono.size());
    }

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    st.analysis = AnalysisEngine::analyseFile (formats, file, {}, {});

    // The grid is the analysed one, not the script's, so tests can compare the two. Success is not
    // checked here: callers look at analysis.ok before relying on these values.
    auto track = makeLoadedTrack (mono, script.sampleRate, st.analysis.bpm, st.analysis.firstBeat,
                                  st.analysis.firstDownbeat);
    track->trackId = trackId;
    track->file = file;
    track->fileName = file.getFileName();
    track->barOrigin = st.analysis.barOrigin;
    track->tempoConfidence = st.analysis.confidence;
    track->downbeatConfidence = st.analysis.downbeatConfidence;
    track->key = st.analysis.key;
    track->waveform = st.analysis.waveform;
    st.track = track;
    return st;
}
} // namespace kelvotest
