/*
 * Drives float uniforms from audio features, LFOs and random values. For each active mapping,
 * evaluate() fetches a source value, smooths it with an attack and release envelope, then gates,
 * normalises, shapes and quantises it before writing it into a copy of the base uniforms.
 * Envelopes, LFO phases and random values persist between frames in vectors parallel to the
 * mapping list, which setMappings() sizes. Source numbers tie the name table to the switch in
 * sourceValue(), so both have to change together.
 */
#include "vfx/engine/render/Mapping.h"

#include <cmath>

namespace vfx
{
namespace
{
constexpr double twoPi = 6.283185307179586;
// Bounds the beat or bar position before the rate is applied, so that its fractional part keeps
// usable precision.
constexpr double maxLfoCycles = 1e12;
// These floors keep an LFO moving when its rate is zero or negative.
constexpr double minSyncedRate = 0.01, minFreeRate = 0.001;
// In seconds; also keeps the envelope from dividing by zero.
constexpr float minTimeConstant = 0.001f;
constexpr float beatThreshold = 0.5f;
constexpr double smoothRandomSpeed = 4.0;
constexpr float minInputRange = 1e-6f;

// Indexed by source number. The escapes are UTF-8 bytes, hence fromUTF8() in mappingSourceName().
const char* const sourceNames[numMappingSources] = {
    "\xe2\x80\x94",  "Master RMS",        "Master Peak",   "Sub-Bass",
    "Bass",          "Low-Mid",           "Mid",           "High-Mid",
    "Treble",        "Spectral Centroid", "Spectral Flux", "Spectral Rolloff",
    "Onset",         "Transient",         "Beat-Phase",    "Beat-Puls",
    "Bar-Phase",     "Stereo-Balance",    "Stereo-Breite", "Crossfader",
    "Master-Volume", "LFO Sinus",         "LFO Dreieck",   "LFO S\xc3\xa4gezahn",
    "LFO Rechteck",  "Random Hold",       "Smooth Random",
};

bool present (const juce::DynamicObject& o, const char* key)
{
    return o.hasProperty (key) && !o.getProperty (key).isMethod();
}
} // namespace

// The keys have to match those read in fromVar(). The returned var holds the object by reference
// count, so nothing here deletes it.
juce::var Mapping::toVar() const
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("source", source);
    o->setProperty ("target", target);
    o->setProperty ("inMin", (double)inMin);
    o->setProperty ("inMax", (double)inMax);
    o->setProperty ("outMin", (double)outMin);
    o->setProperty ("outMax", (double)outMax);
    o->setProperty ("curve", curve);
    o->setProperty ("invert", invert);
    o->setProperty ("attackMs", (double)attackMs);
    o->setProperty ("releaseMs", (double)releaseMs);
    o->setProperty ("threshold", (double)threshold);
    o->setProperty ("gate", gate);
    o->setProperty ("quantizeSteps", (double)quantizeSteps);
    o->setProperty ("mode", mode);
    o->setProperty ("active", active);
    o->setProperty ("lfoRateHz", (double)lfoRateHz);
    o->setProperty ("lfoSync", lfoSync);
    return juce::var (o);
}

Mapping Mapping::fromVar (const juce::var& value)
{
    VarReader reader;
    return fromVar (value, reader);
}

Mapping Mapping::fromVar (const juce::var& value, VarReader& reader)
{
    Mapping m;
    auto* o = value.getDynamicObject();
    if (o == nullptr)
        return m;
    auto number = [o, &reader] (const char* key) { return reader.toFloat (o->getProperty (key)); };
    auto integer = [o, &reader] (const char* key) { return reader.toInt (o->getProperty (key)); };
    m.source = integer ("source");
    m.target = o->getProperty ("target").toString();
    m.inMin = number ("inMin");
    // An absent key leaves the struct's default standing, here and in the present() checks below:
    // 1 for inMax, 120 for releaseMs.
    if (present (*o, "inMax"))
        m.inMax = number ("inMax");
    m.outMin = number ("outMin");
    if (present (*o, "outMax"))
        m.outMax = number ("outMax");
    m.curve = integer ("curve");
    m.invert = reader.toBool (o->getProperty ("invert"));
    if (present (*o, "attackMs"))
        m.attackMs = number ("attackMs");
    if (present (*o, "releaseMs"))
        m.releaseMs = number ("releaseMs");
    m.threshold = number ("threshold");
    m.gate = reader.toBool (o->getProperty ("gate"));
    m.quantizeSteps = number ("quantizeSteps");
    m.mode = integer ("mode");
    if (present (*o, "active"))
        m.active = reader.toBool (o->getProperty ("active"));
    if (present (*o, "lfoRateHz"))
        m.lfoRateHz = number ("lfoRateHz");
    m.lfoSync = integer ("lfoSync");
    return m;
}

juce::var mappingsToVar (const std::vector<Mapping>& mappings)
{
    juce::Array<juce::var> list;
    for (const auto& m : mappings)
        list.add (m.toVar());
    return list;
}

// Anything but an array gives an empty list. An element that is not an object still yields a
// default Mapping, so positions match the array.
std::vector<Mapping> mappingsFromVar (const juce::var& value)
{
    std::vector<Mapping> out;
    if (const auto* list = value.getArray())
        for (const auto& element : *list)
            out.push_back (Mapping::fromVar (element));
    return out;
}

juce::String mappingSourceName (int source)
{
    return source >= 0 && source < numMappingSources ? juce::String::fromUTF8 (sourceNames[source])
                                                     : juce::String ("?");
}

juce::StringArray mappingSourceNames()
{
    juce::StringArray names;
    for (int i = 0; i < numMappingSources; ++i)
        names.add (mappingSourceName (i));
    return names;
}

MappingEvaluator::MappingEvaluator() = default;

// A fixed seed makes the random sources repeat their sequence for the same mappings and frames.
MappingEvaluator::MappingEvaluator (juce::int64 seed) : random (seed) {}

// Running state belongs to a position in the list. With an unchanged count it survives, so editing
// a mapping does not restart its envelope or LFO; a different count resets every position to zero.
void MappingEvaluator::setMappings (std::vector<Mapping> newMappings)
{
    const auto n = newMappings.size();
    if (n != mappings.size())
    {
        envelope.assign (n, 0.0f);
        lfoPhase.assign (n, 0.0);
        randomCurrent.assign (n, 0.0f);
        randomTarget.assign (n, 0.0f);
    }
    lastOutput.assign (n, 0.0f);
    mappings = std::move (newMappings);
}

float MappingEvaluator::sourceValue (size_t i, const FeatureSnapshot& f, double deltaSeconds, bool beatEdge)
{
    const auto& m = mappings[i];
    switch (m.source)
    {
    case 1:
        return f.rms;
    case 2:
        return f.peak;
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
        // Sources 3 to 8 are bands 0 to 5.
        return f.bands()[m.source - 3];
    case 9:
        return f.spectralCentroid;
    case 10:
        return f.spectralFlux;
    case 11:
        return f.spectralRolloff;
    case 12:
        return f.onset;
    case 13:
        return f.transient;
    case 14:
        return f.beatPhase;
    case 15:
        return f.beatPulse;
    case 16:
        return f.barPhase;
    case 17:
        return f.stereoBalance;
    case 18:
        return f.stereoWidth;
    case 19:
        return f.crossfader;
    case 20:
        return juce::jlimit (0.0f, 1.0f, f.masterVolume);
    case 21:
    case 22:
    case 23:
    case 24:
    {
        double x = 0.0;
        if (m.lfoSync == 1 || m.lfoSync == 2)
        {
            const auto count = (double)(std::uint64_t) (m.lfoSync == 1 ? f.beatCount : f.barCount);
            const double phase = m.lfoSync == 1 ? f.beatPhase : f.barPhase;
            // The rate counts cycles per beat or bar here. Deriving the position from the count
            // keeps the LFO from drifting: beat 3, phase 0.5 and rate 0.5 give x = 1.75.
            x = std::fmod (count + phase, maxLfoCycles) * std::max ((double)m.lfoRateHz, minSyncedRate);
        }
        else
        {
            // The free-running phase is accumulated, so a new rate changes the speed without a
            // jump in the output.
            lfoPhase[i] += std::max ((double)m.lfoRateHz, minFreeRate) * deltaSeconds;
            x = lfoPhase[i];
        }
        // Position within the cycle, from 0 to below 1. For x = 1.75 it is 0.75: the triangle
        // gives 0.5, the sawtooth 0.75 and the square 0.
        const double c = x - std::floor (x);
        if (m.source == 21)
            return (float)(std::sin (twoPi * c) * 0.5 + 0.5);
        if (m.source == 22)
            return (float)(c < 0.5 ? 2.0 * c : 2.0 - 2.0 * c);
        if (m.source == 23)
            return (float)c;
        return c < 0.5 ? 1.0f : 0.0f;
    }
    case 25:
    case 26:
    {
        // Between beats the target stays the same; source 25 jumps to a new one, source 26 glides
        // there.
        if (beatEdge)
            randomTarget[i] = random.nextFloat();
        if (m.source == 25)
            randomCurrent[i] = randomTarget[i];
        else
        {
            // Share of the remaining distance covered in this frame: 0.064 for a frame of 0.016 s.
            // From 0.25 s on it is 1 and the value lands on the target.
            const auto k = (float)juce::jlimit (0.0, 1.0, deltaSeconds * smoothRandomSpeed);
            randomCurrent[i] += (randomTarget[i] - randomCurrent[i]) * k;
        }
        return randomCurrent[i];
    }
    default:
        return 0.0f;
    }
}

// Mappings apply in list order, so several with the same target build on each other's result.
std::vector<StaticUniform> MappingEvaluator::evaluate (const std::vector<StaticUniform>& base,
                                                       const FeatureSnapshot& frame, double deltaSeconds)
{
    auto result = base;
    if (lastOutput.size() != mappings.size())
        lastOutput.assign (mappings.size(), 0.0f);
    // Found once per frame, before the loop, so that the mappings all see the same beat. The pulse
    // has to fall to 0.5 or lower before another edge counts.
    const bool above = frame.beatPulse > beatThreshold;
    const bool beatEdge = above && !beatHigh;
    beatHigh = above;

    for (size_t i = 0; i < mappings.size(); ++i)
    {
        const auto& m = mappings[i];
        // An inactive mapping leaves its uniform alone, and its envelope and accumulated LFO phase
        // stand still until it is active again.
        if (!m.active)
        {
            lastOutput[i] = 0.0f;
            continue;
        }
        const float v = sourceValue (i, frame, deltaSeconds, beatEdge);

        float e = envelope[i];
        // Exponential smoothing that allows for the frame time: falling from 1 towards 0 with a
        // release of 120 ms, a frame of 0.016 s leaves about 0.875.
        const float tau = std::max ((v > e ? m.attackMs : m.releaseMs) * 0.001f, minTimeConstant);
        e = e + (1.0f - std::exp (-std::max ((float)deltaSeconds, 0.0f) / tau)) * (v - e);
        envelope[i] = e;

        // The gate works on a copy, so the envelope keeps following the source below the
        // threshold.
        float x = e;
        if (m.gate && x < m.threshold)
            x = 0.0f;
        // With inMin above inMax the direction reverses: a range of 1 to 0 maps 0.25 to 0.75. A
        // range too narrow to divide by gives 0, which invert turns into 1.
        const float d = m.inMax - m.inMin;
        float n = std::abs (d) < minInputRange ? 0.0f : juce::jlimit (0.0f, 1.0f, (x - m.inMin) / d);
        if (m.invert)
            n = 1.0f - n;
        n = juce::jlimit (0.0f, 1.0f, n);
        // The curves keep 0 and 1 in place; 0.25 becomes 0.0625, 0.5 or about 0.156.
        if (m.curve == 1)
            n = n * n;
        else if (m.curve == 2)
            n = std::sqrt (n);
        else if (m.curve == 3)
            n = n * n * (3.0f - 2.0f * n);
        // Four steps give five levels: 0.6 becomes round (2.4) / 4 = 0.5. A fractional count can
        // overshoot, as 1.5 steps turn 1 into 1.33, so the output below clamps n again.
        if (m.quantizeSteps >= 1.0f)
            n = std::round (n * m.quantizeSteps) / m.quantizeSteps;
        lastOutput[i] = n;
        const float out = m.outMin + (m.outMax - m.outMin) * juce::jlimit (0.0f, 1.0f, n);

        const auto u = std::find_if (result.begin(), result.end(),
                                     [&m] (const StaticUniform& s) { return s.name == m.target; });
        // Only single float uniforms are written. Without a matching target, lastOutput still
        // holds the mapping's value.
        if (u == result.end() || u->components != 1 || u->isInt)
            continue;
        u->values[0] = m.mode == 1 ? out + u->values[0] : m.mode == 2 ? out * u->values[0] : out;
    }
    return result;
}
} // namespace vfx
