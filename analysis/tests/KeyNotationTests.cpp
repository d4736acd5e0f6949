/*
 * Checks the conversions between key names, wheel codes and tonic pitch classes, and the distance
 * between two keys. One table drives both directions: each spelling must give the row's code and
 * tonic, and the code must parse back to the same row. The remaining tests pin down which text is
 * refused, what a failed parse leaves in its outputs, and how distance grows round the wheel.
 */
#include "analysis/KeyNotation.h"

#include <gtest/gtest.h>

TEST (KeyNotation, EveryKeyInEverySpellingMapsToItsWheelCodeAndBack)
{
    // A tonic is a pitch class with C at 0. Accidentals add up and wrap: Bbb is 11 - 2 = 9, Cb is
    // 0 - 1, which becomes 11, and B# is 11 + 1, which becomes 0.
    struct Row
    {
        int number;
        bool minor;
        std::vector<const char*> names;
        int tonic;
    };
    // Analysis spelling first, then the deck menu's and other enharmonic spellings.
    const Row rows[] = {
        { 1, false, { "B", "Cb" }, 11 },       { 1, true, { "Abm", "G#m" }, 8 },
        { 2, false, { "Gb", "F#" }, 6 },       { 2, true, { "Ebm", "D#m" }, 3 },
        { 3, false, { "Db", "C#" }, 1 },       { 3, true, { "Bbm", "A#m", " bbm " }, 10 },
        { 4, false, { "Ab", "G#" }, 8 },       { 4, true, { "Fm", "E#m" }, 5 },
        { 5, false, { "Eb", "D#" }, 3 },       { 5, true, { "Cm", "B#m" }, 0 },
        { 6, false, { "Bb", "A#" }, 10 },      { 6, true, { "Gm", "gm" }, 7 },
        { 7, false, { "F", "E#" }, 5 },        { 7, true, { "Dm", "Ebbm" }, 2 },
        { 8, false, { "C", "B#", "Dbb" }, 0 }, { 8, true, { "Am", "  Am\t" }, 9 },
        { 9, false, { "G", "F##" }, 7 },       { 9, true, { "Em", "Fbm" }, 4 },
        { 10, false, { "D", "d" }, 2 },        { 10, true, { "Bm", "Cbm" }, 11 },
        { 11, false, { "A", "Bbb" }, 9 },      { 11, true, { "Gbm", "F#m" }, 6 },
        { 12, false, { "E", "Fb" }, 4 },       { 12, true, { "Dbm", "C#m" }, 1 },
    };

    for (const auto& row : rows)
    {
        const auto code = juce::String (row.number) + (row.minor ? "A" : "B");
        for (const auto* name : row.names)
        {
            EXPECT_EQ (keyToWheelCode (name), code) << name;
            EXPECT_EQ (keyTonic (name), row.tonic) << name;
        }

        int number = 0;
        // Starts as the opposite of the expected value, so a parse that never writes it fails the
        // check below.
        bool minor = !row.minor;
        ASSERT_TRUE (parseWheelCode (code, number, minor)) << code;
        EXPECT_EQ (number, row.number);
        EXPECT_EQ (minor, row.minor);
        EXPECT_EQ (keyTonic (code), row.tonic) << code;
        // keyTonic takes a code in lower case, while parseWheelCode refuses "8a" in the strict
        // test below.
        EXPECT_EQ (keyTonic (code.toLowerCase()), row.tonic) << code;
    }
}

TEST (KeyNotation, UnreadableNamesGiveNoCode)
{
    for (const char* name : { "H", "Amaj", "", "   ", "m", "A m", "AM", "C#x", "#" })
    {
        EXPECT_TRUE (keyToWheelCode (name).isEmpty()) << name;
        EXPECT_EQ (keyTonic (name), -1) << name;
    }

    // A wheel code is not a key name, though a deck takes its tonic from either.
    EXPECT_TRUE (keyToWheelCode ("8A").isEmpty());
    EXPECT_EQ (keyTonic ("8A"), 9);
}

TEST (KeyNotation, ParseWheelCodeIsStrict)
{
    for (const char* good : { "12B", "1A", " 8A " })
    {
        int number = 0;
        bool minor = false;
        EXPECT_TRUE (parseWheelCode (good, number, minor)) << good;
    }

    for (const char* bad : { "13A", "0B", "8a", "A", "B", "", "-1A", "+8A", "8 A", "x8A", "123A", "8C" })
    {
        // Values that a parse would not produce from these strings by chance: a refused code must
        // leave both outputs untouched.
        int number = 42;
        bool minor = true;
        EXPECT_FALSE (parseWheelCode (bad, number, minor)) << bad;
        EXPECT_EQ (number, 42) << bad;
        EXPECT_TRUE (minor) << bad;
    }
}

TEST (KeyNotation, DistanceFollowsTheWheel)
{
    struct Case
    {
        const char* a;
        const char* b;
        double distance;
    };
    // With C at 8B, Em is 9A (2.5), D is 10B (2.0), Bm is 10A (5.0) and F# is 2B, half the wheel
    // away (9.0). A name that cannot be read costs 3.0 on either side.
    const Case cases[] = {
        { "Am", "Am", 0.0 },   { "Am", "C", 1.0 }, { "C", "G", 1.0 },   { "G", "C", 1.0 },
        { "C", "Em", 2.5 },    { "C", "D", 2.0 },  { "C", "Bm", 5.0 },  { "C", "A", 6.0 },
        { "C", "F#", 9.0 },    { "C", "", 3.0 },   { "xyz", "C", 3.0 }, { "B", "E", 1.0 },
        { "Abm", "Dbm", 1.0 }, // 1A and 12A: neighbours across the wrap
        { "B", "Dbm", 2.5 },   { "B", "A", 2.0 },  { "B", "Gbm", 5.0 },
    };

    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (keyDistance (c.a, c.b), c.distance) << c.a << " / " << c.b;
}
