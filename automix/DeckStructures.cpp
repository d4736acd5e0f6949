/*
 * Keeps one cache entry per deck and rebuilds it when the deck's track, waveform or grid values
 * differ from those it was built for. deckStructure compares the deck's current key with the
 * stored one and, on a mismatch, clears the entry and recomputes bar features, sections and
 * phrases at once. Cue data and the grid check call deckStructure first, then fill their own part
 * of the entry on demand.
 */
#include "automix/DeckStructures.h"

#include "analysis/WaveformData.h"
#include "audio/Deck.h"
#include "automix/GridCheck.h"

#include <algorithm>
#include <cmath>

namespace automix
{
namespace
{
struct DeckKey
{
    std::shared_ptr<LoadedTrack> track;
    std::shared_ptr<const WaveformData> waveform;
    std::int64_t trackId = 0;
    double bpm = 0.0, firstBeat = 0.0, firstDownbeat = -1.0, duration = 0.0;
};

DeckKey readKey (const Deck& deck)
{
    DeckKey k;
    k.track = deck.getCurrentTrack();
    k.waveform = deck.getWaveform();
    k.trackId = k.track != nullptr ? k.track->trackId : 0;
    const auto& p = deck.published;
    k.bpm = p.bpm.load (std::memory_order_relaxed);
    k.firstBeat = p.firstBeat.load (std::memory_order_relaxed);
    k.firstDownbeat = p.firstDownbeat.load (std::memory_order_relaxed);
    k.duration = p.duration.load (std::memory_order_relaxed);
    return k;
}

// Identity through weak references: a freed object whose address was reused never matches.
template <typename T>
bool sameObject (const std::weak_ptr<T>& held, bool had, const std::shared_ptr<T>& now)
{
    // With nothing loaded now, the entry matches only if nothing was loaded at build time; an
    // expired weak reference alone could not tell these cases apart.
    if (now == nullptr)
        return !had;
    return had && held.lock() == now;
}

// Doubles compared exactly, with NaN equal to NaN so that a bad value does not rebuild every tick.
bool sameValue (double a, double b)
{
    return a == b || (std::isnan (a) && std::isnan (b));
}

bool matches (const DeckStructureCache& e, const DeckKey& k)
{
    return e.valid && e.trackId == k.trackId && sameObject (e.track, e.hadTrack, k.track) &&
           sameObject (e.waveform, e.hadWaveform, k.waveform) && sameValue (e.bpm, k.bpm) &&
           sameValue (e.firstBeat, k.firstBeat) && sameValue (e.firstDownbeat, k.firstDownbeat) &&
           sameValue (e.duration, k.duration);
}
} // namespace

DeckStructureCache& DeckStructures::deckStructure (const Deck& deck)
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto& e = entries[(size_t)std::clamp (deck.getIndex(), 0, numEntries - 1)];
    const auto key = readKey (deck);
    if (matches (e, key))
        return e;

    // A fresh entry also clears the cue and grid flags, so those parts are rebuilt for the new
    // key. References handed out earlier still point to this entry and now show its new content.
    e = DeckStructureCache{};
    e.valid = true;
    e.trackId = key.trackId;
    e.track = key.track;
    e.hadTrack = key.track != nullptr;
    e.waveform = key.waveform;
    e.hadWaveform = key.waveform != nullptr;
    e.bpm = key.bpm;
    e.firstBeat = key.firstBeat;
    e.firstDownbeat = key.firstDownbeat;
    e.duration = key.duration;

    // Without a waveform, a tempo or a duration the lists stay empty, yet the entry counts as
    // valid and is not rebuilt until the key changes.
    if (key.waveform != nullptr && key.bpm > 0.0 && key.duration > 0.0)
    {
        // The raw pointer stays valid because key holds the waveform until the function returns.
        const auto* wave = key.waveform.get();
        e.barFeatures = barFeatures (wave, key.bpm, key.firstBeat, key.duration);
        e.sectionList = segmentSections (e.barFeatures);
        // Phrases are counted from the downbeat. When it equals the first beat, the bars measured
        // for the sections serve both, which saves a second pass over the waveform.
        if (key.firstDownbeat != key.firstBeat)
            e.phraseStructure =
                buildPhraseStructure (barFeatures (wave, key.bpm, key.firstDownbeat, key.duration));
        else
            e.phraseStructure = buildPhraseStructure (e.barFeatures);
    }
    return e;
}

double DeckStructures::meanSectionConfidence (const Deck& deck)
{
    const auto& sections = deckStructure (deck).sectionList.sections;
    if (sections.empty())
        return unknownSectionConfidence;
    double sum = 0.0;
    for (const auto& s : sections)
        sum += s.confidence;
    const double mean = sum / (double)sections.size();
    // A non-finite mean becomes 0, because clamp would let NaN through.
    return std::isfinite (mean) ? std::clamp (mean, 0.0, 1.0) : 0.0;
}

TrackCueData& DeckStructures::cuePointsForDeck (const Deck& deck, bool outgoing)
{
    auto& e = deckStructure (deck);
    auto& built = outgoing ? e.outgoingCuesBuilt : e.incomingCuesBuilt;
    auto& data = outgoing ? e.outgoingCues : e.incomingCues;
    if (built)
        return data;
    built = true; // a failed build is not repeated for this track

    const auto track = deck.getCurrentTrack();
    const auto wave = deck.getWaveform();
    // The other role's section profiles come from the same inputs: reuse them instead of
    // measuring the audio again.
    const bool otherBuilt = outgoing ? e.incomingCuesBuilt : e.outgoingCuesBuilt;
    const auto& other = outgoing ? e.incomingCues : e.outgoingCues;
    const bool reuse = otherBuilt && other.bpm > 0.0;
    // data and other are different members of the entry, so the pointer to other.sections stays
    // valid while data is assigned.
    data = buildTrackCueData (e.sectionList, wave.get(), track.get(), e.bpm, e.firstBeat, e.firstDownbeat,
                              e.duration, outgoing, reuse ? &other.sections : nullptr);
    return data;
}

bool DeckStructures::gridConfirmed (const Deck& deck)
{
    auto& e = deckStructure (deck);
    if (e.gridChecked)
        return e.gridConfirmed;
    // A negative answer is kept like a positive one until the key changes.
    e.gridChecked = true;
    const auto wave = deck.getWaveform();
    e.gridConfirmed = wave != nullptr && e.bpm > 0.0 && storedGridConfirmed (wave.get(), e.bpm, e.firstBeat);
    return e.gridConfirmed;
}
} // namespace automix
