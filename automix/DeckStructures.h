#pragma once

// AutoMix's per-deck analysis caches: the structure of the track on decks 0 and 1, its cue data
// for either role and the grid cross-check, each built on first use and kept until the deck's
// track, its audio or waveform object or its grid values change. The AutoMix engine owns one
// DeckStructures and asks it on its timer ticks; repeated calls cost a key comparison.
//
// Message thread only. The deck's waveform and track are held through their shared pointers
// while they are read; the cache keeps only weak references, so it never keeps an ejected track
// alive.

#include "automix/CuePoints.h"
#include "automix/StructureAnalysis.h"

#include <array>
#include <cstdint>
#include <memory>

class Deck;
class WaveformData;
struct LoadedTrack;

namespace automix
{
struct DeckStructureCache
{
    bool valid = false;

    // The key the entry was built for.
    std::int64_t trackId = 0;
    std::weak_ptr<LoadedTrack> track;
    std::weak_ptr<const WaveformData> waveform;
    bool hadTrack = false, hadWaveform = false;
    double bpm = 0.0;
    double firstBeat = 0.0;
    double firstDownbeat = -1.0;
    double duration = 0.0;

    std::vector<BarFeatures> barFeatures;
    SectionList sectionList;
    PhraseStructure phraseStructure;

    bool outgoingCuesBuilt = false;
    bool incomingCuesBuilt = false;
    TrackCueData outgoingCues;
    TrackCueData incomingCues;

    bool gridChecked = false;
    bool gridConfirmed = false;
};

class DeckStructures
{
public:
    static constexpr int numEntries = 2;
    static constexpr double unknownSectionConfidence = 0.45;

    // The deck's entry (its index clamped to 0..1), rebuilt first when its key no longer matches.
    DeckStructureCache& deckStructure (const Deck& deck);

    // Mean section confidence of the deck's track, 0.45 when it has no sections.
    double meanSectionConfidence (const Deck& deck);

    // The deck's cue data for a role, built on the first call for the current track and role.
    TrackCueData& cuePointsForDeck (const Deck& deck, bool outgoing);

    // Whether the deck's stored grid is confirmed by its waveform; computed once per entry.
    bool gridConfirmed (const Deck& deck);

    const DeckStructureCache& entry (int index) const { return entries[(size_t)std::clamp (index, 0, 1)]; }

private:
    std::array<DeckStructureCache, numEntries> entries;
};
} // namespace automix
