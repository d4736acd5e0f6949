#include "audio/Deck.h"
#include "automix/DeckStructures.h"
#include "automix/tests/Fixtures.h"

#include <gtest/gtest.h>

using namespace automix;

namespace
{
std::string describe (const SectionList& list)
{
    std::string out;
    for (const auto& s : list.sections)
        out += std::to_string (s.firstBar) + ".." + std::to_string (s.lastBar) + ":" +
               std::to_string (s.kind) + " ";
    return out;
}

std::vector<int> cueBars (const TrackCueData& data)
{
    std::vector<int> bars;
    for (const auto& p : data.cuePoints)
        bars.push_back (p.bar);
    return bars;
}
} // namespace

TEST (DeckStructures, CachesPerDeckOnARealDeck)
{
    const auto& st = kelvotest::clubTrack();
    ASSERT_TRUE (st.analysis.ok);
    Deck deck (1);
    deck.installTrack (kelvotest::withScriptGrid (st));
    DeckStructures caches;

    auto& entry = caches.deckStructure (deck);
    EXPECT_EQ (&entry, &caches.entry (1));
    EXPECT_TRUE (entry.valid);
    EXPECT_EQ (entry.trackId, 101);
    ASSERT_EQ (entry.sectionList.sections.size(), st.partFirstBar.size()) << describe (entry.sectionList);
    const int expectedKinds[]{ intro, mainPart, breakdown, buildUp, drop, outro };
    for (size_t k = 0; k < st.partFirstBar.size(); ++k)
    {
        EXPECT_EQ (entry.sectionList.sections[k].firstBar, st.partFirstBar[k]) << k;
        EXPECT_EQ (entry.sectionList.sections[k].kind, expectedKinds[k]) << k;
    }
    EXPECT_TRUE (entry.phraseStructure.valid);
    EXPECT_EQ (entry.sectionList.phraseLength, 16);

    double sum = 0.0;
    for (const auto& s : entry.sectionList.sections)
        sum += s.confidence;
    EXPECT_DOUBLE_EQ (caches.meanSectionConfidence (deck), sum / (double)entry.sectionList.sections.size());

    // Cue data per role, built once.
    auto& out = caches.cuePointsForDeck (deck, true);
    EXPECT_EQ (cueBars (out), (std::vector<int>{ 48, 88, 104, 112 }));
    auto& in = caches.cuePointsForDeck (deck, false);
    EXPECT_EQ (cueBars (in), (std::vector<int>{ 0, 40, 56, 64, 72 }));
    EXPECT_TRUE (entry.outgoingCuesBuilt && entry.incomingCuesBuilt);
    const auto* firstPoint = out.cuePoints.data();
    EXPECT_EQ (caches.cuePointsForDeck (deck, true).cuePoints.data(), firstPoint);

    // The stored grid the script was written on is confirmed by the waveform; once checked the
    // answer stays.
    EXPECT_TRUE (caches.gridConfirmed (deck));
    EXPECT_TRUE (entry.gridChecked);

    // The same values again: nothing is rebuilt.
    const auto* bars = entry.barFeatures.data();
    caches.deckStructure (deck);
    EXPECT_EQ (entry.barFeatures.data(), bars);
    EXPECT_TRUE (entry.outgoingCuesBuilt);

    // A grid 60 ms late on the same audio: a new key, so everything is rebuilt, and the grid
    // is no longer confirmed.
    auto shifted = kelvotest::withScriptGrid (st);
    shifted->firstBeat += 0.06;
    shifted->firstDownbeat += 0.06;
    deck.installTrack (shifted);
    auto& rebuilt = caches.deckStructure (deck);
    EXPECT_FALSE (rebuilt.outgoingCuesBuilt);
    EXPECT_FALSE (rebuilt.gridChecked);
    EXPECT_FALSE (caches.gridConfirmed (deck));
    EXPECT_DOUBLE_EQ (rebuilt.firstBeat, st.script.leadIn + 0.06);

    // The deck index is clamped to the two entries.
    Deck third (3);
    EXPECT_EQ (&caches.deckStructure (third), &caches.entry (1));
}

TEST (DeckStructures, DeckWithoutWaveformOrTrack)
{
    DeckStructures caches;
    Deck empty (0);
    EXPECT_TRUE (caches.deckStructure (empty).valid);
    EXPECT_TRUE (caches.deckStructure (empty).barFeatures.empty());
    EXPECT_EQ (caches.meanSectionConfidence (empty), 0.45);
    EXPECT_EQ (caches.cuePointsForDeck (empty, true).bpm, 0.0);
    EXPECT_FALSE (caches.gridConfirmed (empty));

    // A track without waveform data: valid but empty, no grid confirmation, twice.
    auto track = kelvotest::makeLoadedTrack (std::vector<float> (44100 * 4, 0.1f), 44100.0, 128.0, 0.5, 0.5);
    Deck deck (0);
    deck.installTrack (track);
    EXPECT_EQ (caches.meanSectionConfidence (deck), 0.45);
    EXPECT_TRUE (caches.cuePointsForDeck (deck, false).cuePoints.empty());
    EXPECT_FALSE (caches.gridConfirmed (deck));
    EXPECT_FALSE (caches.gridConfirmed (deck));
    EXPECT_TRUE (caches.entry (0).gridChecked);
}
