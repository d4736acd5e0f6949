/*
 * Checks how each settings group turns stored text into values, and what it does when a key is
 * missing or its text is unusable. A table of bad and edge texts is built from each key's type and
 * range, then every text goes through the group's real loader in a property set holding only that
 * key. The values are global state shared by all groups, so the fixture resets them around each
 * test and the key check sets a known value before each load. The remaining tests cover the stem
 * model's two numberings, the savers, null property sets and small helper functions.
 */
#include "settings/tests/SettingsTestSupport.h"
#include "testing/TestEnvironment.h"

#include <juce_data_structures/juce_data_structures.h>

using settingstest::SettingsFixture;

namespace
{
// The expected value must hold the same type as the key, because comparing two variants also
// compares which alternative they hold.
struct ReadCase
{
    juce::String text;
    settings::Value expected;
};

// Bad and edge texts for one key, with what the loader must make of each. fallback is what a
// missing or unusable value gives: the built-in default or the value held before.
std::vector<ReadCase> readCases (const settings::KeySpec& spec, const settings::Value& fallback)
{
    std::vector<ReadCase> cases;
    const auto lo = spec.lo, hi = spec.hi;

    // The type of the built-in default selects the table, so a key is tested by the type it is
    // declared with.
    std::visit (
        [&] (const auto& builtIn)
        {
            using T = std::decay_t<decltype (builtIn)>;

            if constexpr (std::is_same_v<T, bool>)
            {
                // The text is taken as a number and anything but zero is true. That is why the
                // word true, which has no digits, gives false while -3 gives true.
                cases = { { "1", true }, { "0", false }, { "true", false }, { "-3", true } };
            }
            else if constexpr (std::is_same_v<T, int>)
            {
                // An infinite lower limit marks a key without a range, where there is no nearest
                // limit to expect.
                if (std::isfinite (lo))
                {
                    // Text without digits counts as 0 and is then clamped: a range of 5 to 10
                    // gives 5, a range of -3 to 3 gives 0. It does not give the fallback.
                    const auto clampedZero = juce::jlimit ((int)lo, (int)hi, 0);
                    // The twenty-digit texts do not fit an int. They must end at the nearer limit
                    // and not wrap round to some value inside the range.
                    cases = { { juce::String ((int)lo - 1), (int)lo },
                              { juce::String ((int)hi + 1), (int)hi },
                              { "99999999999999999999", (int)hi },
                              { "-99999999999999999999", (int)lo },
                              { "abc", clampedZero } };
                }
                else
                {
                    cases = { { "7", 7 },
                              { "-5", -5 },
                              { "99999999999999999999", std::numeric_limits<int>::max() } };
                }
            }
            else if constexpr (std::is_same_v<T, double>)
            {
                // Text that is not finite gives the fallback instead of a limit. -1e999 belongs
                // here because it overflows a double to minus infinity, while 1e300 below is still
                // finite and is clamped or kept.
                cases = { { "abc", juce::jlimit (lo, hi, 0.0) },
                          { "nan", fallback },
                          { "inf", fallback },
                          { "-1e999", fallback } };

                if (std::isfinite (lo))
                    cases.push_back ({ juce::String (lo - 1.0), lo });

                cases.push_back ({ "1e300", std::isfinite (hi) ? hi : 1e300 });

                if (std::isfinite (hi))
                    cases.push_back ({ juce::String (hi + 1.0), hi });
            }
            else if constexpr (std::is_same_v<T, std::uint32_t>)
            {
                // Colours are stored as signed decimals: -12723068 plus 4294967296 is 4282244228,
                // which is 0xff3ddc84. 99999999999 does not fit 32 bits and gives the fallback,
                // not its low bits.
                cases = { { "-12723068", std::uint32_t{ 0xff3ddc84u } },
                          { "abc", std::uint32_t{ 0 } },
                          { "99999999999", fallback } };
            }
            else
            {
                // Ordinary text is kept as it is, while 5000 characters are refused as a whole and
                // not cut short.
                cases = { { "Musik", juce::String ("Musik") },
                          { juce::String::repeatedString ("x", 5000), fallback } };
            }
        },
        spec.builtIn);

    return cases;
}

// Runs every read case of one key through the group's loader.
void checkKey (const settings::KeySpec& spec, const settings::Value& fallbackWhenMissing,
               const std::function<void (juce::PropertySet*)>& load, int seed)
{
    SCOPED_TRACE (spec.key);
    // Differs from the built-in default, so a loader that leaves the value alone can be told from
    // one that resets it. Callers expecting the held value must compute it with the same seed.
    const auto before = settingstest::otherValue (spec, seed);

    for (const auto& c : readCases (spec, fallbackWhenMissing))
    {
        SCOPED_TRACE ("text " + c.text.substring (0, 30));
        // Each load changes the value, so it is set again before every case; otherwise a fallback
        // to the held value would see the previous case's result.
        settingstest::setValue (spec, before);
        juce::PropertySet props;
        props.setValue (spec.key, c.text);
        load (&props);
        EXPECT_EQ (settings::currentValue (spec), c.expected)
            << "got " << settingstest::describe (settings::currentValue (spec));
    }

    // The last check loads a set without the key, which must give the same fallback as an unusable
    // text.
    settingstest::setValue (spec, before);
    juce::PropertySet empty;
    load (&empty);
    EXPECT_EQ (settings::currentValue (spec), fallbackWhenMissing) << "missing key";
}
} // namespace

TEST_F (SettingsFixture, EveryPlainKeyIsClampedOrDefaultedOnRead)
{
    int seed = 0;

    for (const auto& group : settings::plainGroups())
    {
        SCOPED_TRACE (group.name);

        for (const auto& spec : group.keys)
        {
            const auto held = settingstest::otherValue (spec, seed);
            // A group with fixed defaults returns to the built-in value, any other keeps what it
            // held. held equals the value checkKey sets because both use the same seed, which is
            // advanced only after being passed on.
            const auto fallback = group.defaults == settings::Defaults::fixed ? spec.builtIn : held;
            checkKey (spec, fallback, group.load, seed++);
        }
    }
}

TEST_F (SettingsFixture, EveryRecordKeyIsClampedOrDefaultedOnRead)
{
    // Per-deck keys of the third deck; before they are read, the deck takes the plain keys'
    // values (here the defaults), except the ring text, which has no plain keys.
    constexpr int deck = 2;
    int seed = 0;

    for (const auto& spec : settings::jogFxKeys (settings::jogFxOptions[deck], deck, false))
        checkKey (spec, spec.builtIn, settings::loadJogFx, seed++);

    for (const auto& spec : deckdispopts::allJogKeys (deckdispopts::jogOptionsByDeck[deck], deck, false))
        checkKey (spec, spec.builtIn, deckdispopts::loadAll, seed++);

    for (const auto& spec :
         deckdispopts::visualKeys (deckdispopts::jogVisualOptionsByDeck[deck], deck, false))
        checkKey (spec, spec.builtIn, deckdispopts::loadAll, seed++);

    for (const auto& spec : deckdispopts::lcdKeys())
        checkKey (spec, spec.builtIn, deckdispopts::loadAll, seed++);

    for (const auto& spec : settings::ringTextKeys (settings::jogRingTextOptions[deck], deck))
    {
        // The seed is needed twice in this call, and the order in which arguments are evaluated is
        // not fixed, so it is advanced in a statement of its own.
        checkKey (spec, settingstest::otherValue (spec, seed), settings::loadJogRingText, seed);
        ++seed;
    }
}

TEST_F (SettingsFixture, StemModelFollowsTheOlderNumbering)
{
    struct Case
    {
        const char* olderModel;
        const char* model;
        const char* numbering;
        int expected;
    };
    // A null text means the key is absent. Model 1 without a numbering becomes 2, but with
    // numbering 2 it stays 1, and the older key is converted in the same way. Numbers out of range
    // are clamped: 7 gives 2 and -3 gives 0.
    const Case cases[] = {
        { nullptr, "1", nullptr, 2 }, // older files knew only fast and slow
        { nullptr, "1", "2", 1 },     { "1", nullptr, nullptr, 2 },     { "1", nullptr, "2", 1 },
        { nullptr, "0", nullptr, 0 }, { nullptr, "7", "2", 2 },         { nullptr, "-3", nullptr, 0 },
        { "2", nullptr, nullptr, 2 }, { nullptr, nullptr, nullptr, 0 },
    };

    for (const auto& c : cases)
    {
        const auto shown = [] (const char* text) { return text != nullptr ? juce::String (text) : "-"; };
        SCOPED_TRACE (shown (c.olderModel) + "/" + shown (c.model) + "/" + shown (c.numbering));
        juce::PropertySet props;

        if (c.olderModel != nullptr)
            props.setValue ("stemDemucsModel", c.olderModel);
        if (c.model != nullptr)
            props.setValue ("stemNeuralModel", c.model);
        if (c.numbering != nullptr)
            props.setValue ("stemNeuralModelVersion", c.numbering);

        settings::loadStems (&props);
        EXPECT_EQ (settings::stemNeuralModel.load(), c.expected);
    }

    // The saver writes the current numbering and never the older key.
    juce::PropertySet saved;
    settings::saveStems (&saved);
    // The numbering has to go with the model: without it a saved 1 would be loaded back as 2, as
    // in the first case.
    EXPECT_EQ (saved.getValue ("stemNeuralModelVersion"), "2");
    EXPECT_FALSE (saved.containsKey ("stemDemucsModel"));
}

// One saver limits its value on the way out, so 5 is written as 1. The other writes 500 unchanged
// and leaves the limit to its loader, which brings it down to 120.
TEST_F (SettingsFixture, AnalysisQualitySaverClampsAndOthersWriteAsTheyAre)
{
    settings::analysisQuality = 5;
    settings::deckWarnSeconds = 500.0;
    juce::PropertySet props;
    settings::saveAnalysisQuality (&props);
    settings::saveDeckWarnSeconds (&props);

    EXPECT_EQ (props.getValue ("analysisQuality"), "1");
    EXPECT_EQ (props.getValue ("deckWarnSeconds"), "500.0");

    settings::loadDeckWarnSeconds (&props);
    EXPECT_EQ (settings::deckWarnSeconds.load(), 120.0);
}

TEST_F (SettingsFixture, NullPropertySetsAreIgnored)
{
    // Both values differ from their defaults, so a loader that took null for an empty set would
    // show up: the warning time would go back to 30.
    settings::meterGridForm = 9;
    settings::deckWarnSeconds = 44.0;

    for (const auto& group : settings::plainGroups())
    {
        group.load (nullptr);
        group.save (nullptr);
    }

    settings::loadAllGroups (nullptr);
    settings::saveBuiltInDefaults (nullptr);
    EXPECT_EQ (settings::meterGridForm.load(), 9);
    EXPECT_EQ (settings::deckWarnSeconds.load(), 44.0);
}

TEST (SettingsSmallFunctions, DeckViewFollowsTheWorkArea)
{
    struct Case
    {
        int width, height, expected;
    };
    // Both sides must fit for the small view: 1920 by 1080 still does, and one pixel more in
    // either direction gives 4. A work area of 0 by 0 does not count as small.
    const Case cases[] = { { 1920, 1080, 2 }, { 1366, 768, 2 }, { 1921, 1080, 4 },
                           { 1920, 1081, 4 }, { 0, 0, 4 },      { 2560, 1440, 4 } };

    for (const auto& c : cases)
    {
        EXPECT_EQ (settings::defaultDeckView (c.width, c.height), c.expected) << c.width << "x" << c.height;
        EXPECT_EQ (settings::isSmallScreen (c.width, c.height), c.expected == 2);
    }
}

TEST (SettingsSmallFunctions, StripWindowIsClamped)
{
    // The window is limited to 2 to 32 seconds. A value that is not a number compares false with
    // both limits, so it needs a rule of its own and gives the upper one.
    const std::pair<double, double> cases[] = {
        { 1.0, 2.0 }, { 40.0, 32.0 }, { 8.0, 8.0 }, { std::nan (""), 32.0 }, { -1e9, 2.0 }
    };

    for (auto [given, expected] : cases)
    {
        settings::setStripWindowSeconds (given);
        EXPECT_EQ (settings::stripWindowSeconds.load(), expected) << given;
    }
}

TEST (SettingsSmallFunctions, KeyNames)
{
    // deckKey takes a deck index from zero and writes the number from one, so index 2 becomes
    // Deck3. ringTextKey below writes the number it is given, so 2 stays Deck2; mixing them up
    // would address another deck's key.
    EXPECT_EQ (settings::deckKey ("jogFxSpeed", 2), "jogFxSpeedDeck3");
    EXPECT_EQ (settings::deckKey ("ddJogBpm", 0) + "Size", "ddJogBpmDeck1Size");
    EXPECT_EQ (settings::ringTextKey (2, "radius"), "ringTextDeck2.radius");
    EXPECT_EQ (settings::fkTypeProperty().toString(), "fkType");
}

TEST_F (SettingsFixture, RecordingFolderFallsBackToMusic)
{
    const auto defaultFolder =
        juce::File::getSpecialLocation (juce::File::userMusicDirectory).getChildFile ("Kelvo Recordings");
    const auto folder = kelvotest::freshFolder ("recordings");
    const auto file = folder.getChildFile ("take.wav");
    ASSERT_TRUE (file.replaceWithText ("x"));
    // Never created: an absolute path to a folder that does not exist yet is accepted as it is,
    // whereas a path to an existing file or a relative path gives the default folder.
    const auto notYet = folder.getChildFile ("later");

    const std::pair<juce::String, juce::File> cases[] = {
        { {}, defaultFolder },
        { folder.getFullPathName(), folder },
        { notYet.getFullPathName(), notYet },
        { file.getFullPathName(), defaultFolder },
        { "relative/folder", defaultFolder },
    };

    for (const auto& [dir, expected] : cases)
    {
        settings::recordDir = dir;
        EXPECT_EQ (settings::recordingFolder(), expected) << dir;
    }
}
