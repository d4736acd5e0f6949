/*
 * Feeds hand-built pitch class vectors to keyFromChroma and compares the key name that comes back,
 * first for triads and degenerate input, then for a major and a minor profile rotated to each of
 * the twelve tonics.
 */
#include "analysis/KeyDetection.h"

#include <gtest/gtest.h>

namespace
{
Chroma withNotes (std::initializer_list<int> pitchClasses)
{
    // The braces zero all twelve entries, so pitch classes that are not listed stay at 0.
    Chroma c{};
    for (int pc : pitchClasses)
        c[(size_t)pc] = 1.0;
    return c;
}
} // namespace

TEST (KeyDetection, TriadsFlatAndSilentChroma)
{
    struct Case
    {
        Chroma chroma;
        const char* key;
    } cases[]{
        { withNotes ({ 0, 4, 7 }), "C" },
        { withNotes ({ 9, 0, 4 }), "Am" },
        { withNotes ({ 1, 5, 8 }), "Db" },
        { withNotes ({ 6, 9, 1 }), "Gbm" },
        { Chroma{ 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1 }, "C" }, // every correlation 0: the first key wins
        { Chroma{}, "" },
        { Chroma{ 1e-10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }, "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (keyFromChroma (c.chroma), juce::String (c.key));
}

TEST (KeyDetection, EveryRotatedProfileNamesItsKey)
{
    const double major[]{ 6.35, 2.23, 3.48, 2.33, 4.38, 4.09, 2.52, 5.19, 2.39, 3.66, 2.29, 2.88 };
    const double minor[]{ 6.33, 2.68, 3.52, 5.38, 2.60, 3.53, 2.54, 4.75, 3.98, 2.69, 3.34, 3.17 };
    const char* names[]{ "C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B" };
    for (int tonic = 0; tonic < 12; ++tonic)
    {
        Chroma maj{}, min{};
        for (int k = 0; k < 12; ++k)
        {
            // Rotation wraps past B: for tonic 9 and k = 3 the value 2.33 lands in entry 0.
            maj[(size_t)((tonic + k) % 12)] = major[k];
            min[(size_t)((tonic + k) % 12)] = minor[k];
        }
        EXPECT_EQ (keyFromChroma (maj), juce::String (names[tonic]));
        EXPECT_EQ (keyFromChroma (min), juce::String (names[tonic]) + "m");
    }
}
