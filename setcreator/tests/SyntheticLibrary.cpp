/*
 * Builds a random list of planner candidates that depends only on the count and the seed. The
 * artist pool is drawn first, then each track's fields in turn, and every draw advances the one
 * Rng passed by reference. The order of draws is therefore part of the result: adding, removing or
 * moving one changes all values after it for the same seed.
 */
#include "setcreator/tests/SyntheticLibrary.h"

#include <cmath>

namespace setplan::testing
{
namespace
{
const char* const keyNames[] = { "C",   "Db", "D",   "Eb",  "E",  "F",   "Gb",  "G",   "Ab",   "A",
                                 "Bb",  "B",  "Cm",  "C#m", "Dm", "Ebm", "Em",  "Fm",  "F#m",  "Gm",
                                 "G#m", "Am", "Bbm", "Bm",  "F#", "C#",  "A#m", "D#m", " Am ", "gm" };
// Texts the key functions cannot read: empty, wheel codes typed by hand, garbage.
const char* const unreadableKeys[] = { "", "8A", "12B", "?", "Amaj", "H" };

const char* const words[] = { "Love",  "Night", "Deep",  "House", "Summer", "Dark",  "Sun",    "Fire",
                              "Dream", "City",  "Heart", "Bass",  "Light",  "Soul",  "Vision", "Rain",
                              "Gold",  "Wild",  "Echo",  "Storm", "Drive",  "Pulse", "Motion", "Shadow" };

juce::String phrase (Rng& r, int wordsInPhrase)
{
    juce::String s;
    for (int w = 0; w < wordsInPhrase; ++w)
        s << (w > 0 ? " " : "") << words[r.below ((int)std::size (words))];
    return s;
}
} // namespace

std::vector<Candidate> makeSyntheticLibrary (int count, std::uint32_t seed)
{
    Rng r (seed);
    const auto artistCount = std::max (1, count / 6);
    std::vector<juce::String> artists;
    // The index at the end keeps artists distinct even when two phrases come out the same.
    for (int a = 0; a < artistCount; ++a)
        artists.push_back (phrase (r, 1 + r.below (2)) + " " + juce::String (a));

    std::vector<Candidate> list;
    list.reserve ((size_t)count);
    for (int i = 0; i < count; ++i)
    {
        Candidate c;
        c.id = 1000 + i;
        c.title = phrase (r, 1 + r.below (3));
        // A few prolific artists: squaring the unit draw favours low indexes.
        const auto u = r.unit();
        // The unit draw stays below 1, so the index stays below artistCount. With 100 artists a
        // draw of 0.5 gives index 25, so half the draws land in the first quarter.
        c.artist = r.chance (0.03) ? juce::String() : artists[(size_t)(u * u * artistCount)];

        // Now and then the same track again, its title in other case and spacing.
        if (i > 0 && r.chance (0.02))
        {
            // Picks only from rows already in the list, hence i > 0 above. "Love Night" becomes
            // "LOVE  NIGHT"; key, tempo and length are still drawn afresh.
            const auto& earlier = list[(size_t)r.below (i)];
            c.title = earlier.title.toUpperCase().replace (" ", "  ");
            c.artist = earlier.artist;
        }

        c.key = r.chance (0.06) ? unreadableKeys[r.below ((int)std::size (unreadableKeys))]
                                : keyNames[r.below ((int)std::size (keyNames))];
        c.filePath = "/music/" + juce::String (i) + ".mp3";
        c.genre = "House";

        // Tempi: mostly 118..132, some downtempo and drum and bass, a few without tempo.
        const auto style = r.unit();
        if (style < 0.7)
            c.bpm = std::round (r.between (118.0, 132.0) * 100.0) / 100.0;
        else if (style < 0.85)
            c.bpm = r.between (85.0, 110.0);
        else if (style < 0.98)
            c.bpm = r.between (165.0, 178.0);
        else
            c.bpm = 0.0;

        c.durationSeconds = r.chance (0.05) ? 0.0 : r.between (150.0, 480.0);
        c.power = r.unit();
        // -1 lies outside the 0 to 1 range of unit(), so it cannot be confused with a drawn value.
        c.energy = r.chance (0.2) ? -1.0 : r.unit();
        c.danceability = r.chance (0.2) ? -1.0 : r.unit();
        c.rating = r.below (6);
        c.gridConfidence = r.unit();
        list.push_back (std::move (c));
    }
    return list;
}
} // namespace setplan::testing
