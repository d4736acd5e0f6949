/*
 * Checks the settings groups as a whole, through property sets and real files on disk. The main
 * path gives every value something other than its default, saves all groups, resets the values,
 * loads them back and compares key by key. Other tests cover the factory defaults, the step from
 * an edit through its hook to a delayed save, and the revision counters that each load advances.
 * All of them work on the same global values, which the fixture resets before and after each test.
 */
#include "settings/tests/SettingsTestSupport.h"
#include "testing/TestEnvironment.h"

#include <juce_data_structures/juce_data_structures.h>

using settingstest::SettingsFixture;

namespace
{
juce::PropertiesFile::Options fileOptions (int saveDelayMs)
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Kelvo Pro";
    options.filenameSuffix = "settings";
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.millisecondsBeforeSaving = saveDelayMs;
    return options;
}

// Ten minutes, so the timed save does not run during a test and the file changes only where a test
// saves explicitly.
constexpr int neverDuringTheTestMs = 600000;

// Gives every value of every group a valid, non-default value and returns them in key order.
std::vector<settings::Value> setEveryValueToSomethingElse()
{
    // Values are stored in the order of allKeys, and callers match the two lists by index, so that
    // order must be the same on every call.
    std::vector<settings::Value> values;
    int seed = 0;

    for (const auto& spec : settingstest::allKeys())
    {
        values.push_back (settingstest::otherValue (spec, seed++));
        settingstest::setValue (spec, values.back());
    }

    return values;
}

// The per-deck and display groups are not among the plain groups and need their own savers here. A
// record group left out would make the comparison with the factory keys fail.
void saveEveryGroup (juce::PropertySet* props)
{
    for (const auto& group : settings::plainGroups())
        group.save (props);

    settings::saveJogFx (props);
    settings::saveJogRingText (props);
    deckdispopts::saveAll (props);
}
} // namespace

// The values are already at their defaults when the load runs, so groups that keep their current
// value on a missing key pass as well as those that reset it.
TEST_F (SettingsFixture, EmptyFileLeavesEveryValueAtItsDefault)
{
    juce::PropertySet empty;
    settings::loadAllGroups (&empty);

    for (const auto& spec : settingstest::allKeys())
        EXPECT_EQ (settings::currentValue (spec), spec.builtIn) << spec.key;
}

TEST_F (SettingsFixture, EveryGroupSurvivesASaveAndLoadThroughTheFile)
{
    const auto file = kelvotest::freshFolder ("roundtrip").getChildFile ("Kelvo Pro.settings");
    const auto expected = setEveryValueToSomethingElse();

    {
        // Saved and closed before the values are reset, so what is loaded later can only come from
        // the file.
        juce::PropertiesFile props (file, fileOptions (neverDuringTheTestMs));
        saveEveryGroup (&props);
        ASSERT_TRUE (props.saveIfNeeded());
    }

    // Without this reset, a key that was never saved or loaded would still hold its expected value
    // and go unnoticed.
    settingstest::resetAllToBuiltIns();

    juce::PropertiesFile reopened (file, fileOptions (neverDuringTheTestMs));
    ASSERT_TRUE (reopened.isValidFile());
    settings::loadAllGroups (&reopened);

    const auto keys = settingstest::allKeys();
    ASSERT_EQ (keys.size(), expected.size());

    for (size_t i = 0; i < keys.size(); ++i)
        EXPECT_TRUE (settingstest::sameValue (settings::currentValue (keys[i]), expected[i]))
            << keys[i].key << " read back as " << settingstest::describe (settings::currentValue (keys[i]));

    // Colours keep their signed decimal form in the file.
    settings::meterColourLow = 0xff3ddc84u;
    settings::saveMeters (&reopened);
    EXPECT_EQ (reopened.getValue ("meterColourLow"), "-12723068");
}

TEST_F (SettingsFixture, FactoryDefaultsHoldBuiltInsWithoutTouchingTheValues)
{
    // Non-default values make it visible if writing the factory set reads or changes the current
    // ones.
    const auto current = setEveryValueToSomethingElse();
    juce::PropertySet factory;
    settings::saveBuiltInDefaults (&factory);

    const auto keys = settingstest::allKeys();

    for (size_t i = 0; i < keys.size(); ++i)
    {
        EXPECT_EQ (settings::currentValue (keys[i]), current[i]) << keys[i].key;
        EXPECT_EQ (factory.getValue (keys[i].key), settings::toVar (keys[i].builtIn).toString())
            << keys[i].key;
    }

    // It holds exactly what the savers write: no key more, no key less.
    juce::PropertySet saved;
    saveEveryGroup (&saved);
    auto savedKeys = saved.getAllProperties().getAllKeys();
    auto factoryKeys = factory.getAllProperties().getAllKeys();
    // The two sets may be filled in a different order, so both key lists are sorted before being
    // compared.
    savedKeys.sort (false);
    factoryKeys.sort (false);
    EXPECT_EQ (savedKeys, factoryKeys);

    // Every key is present in the factory set, so even groups that keep their value on a missing
    // key must return to the built-in one.
    settings::loadAllGroups (&factory);

    for (const auto& spec : keys)
        EXPECT_EQ (settings::currentValue (spec), spec.builtIn) << spec.key;
}

TEST_F (SettingsFixture, AnEditCountsARevisionAndSavesThroughTheHook)
{
    const auto file = kelvotest::freshFolder ("debounce").getChildFile ("Kelvo Pro.settings");
    constexpr int shortDelayMs = 50; // stands in for the 3000 ms of the real file
    juce::PropertiesFile props (file, fileOptions (shortDelayMs));
    // Puts a known state on disk, with meterGridForm at its default of 0, which the check after
    // the edit relies on.
    settings::saveMeters (&props);
    ASSERT_TRUE (props.saveIfNeeded());

    // Saving unchanged values is not a change, so nothing is scheduled.
    settings::saveMeters (&props);
    EXPECT_FALSE (props.needsToBeSaved());

    settings::onMetersChanged = [&props] { settings::saveMeters (&props); };
    const auto revisionBefore = settings::metersRevision.load();
    settings::meterGridForm = 2;
    settings::groupEdited (&settings::metersRevision, settings::onMetersChanged);
    // The hook refers to props, which is destroyed at the end of this test, so it must not stay
    // behind in the global.
    settings::onMetersChanged = nullptr;

    EXPECT_EQ (settings::metersRevision.load(), revisionBefore + 1);
    EXPECT_TRUE (props.needsToBeSaved());
    // Opens the file afresh to see what is on disk, not what props holds in memory. The default of
    // -1 tells a missing key from a stored 0.
    EXPECT_EQ (
        juce::PropertiesFile (file, fileOptions (neverDuringTheTestMs)).getIntValue ("meterGridForm", -1), 0)
        << "written at once instead of later";

    const auto written = [&] { return !props.needsToBeSaved(); };
    // The delayed save is driven by a timer on the message loop, so the loop has to run for it to
    // happen; 5000 ms leaves plenty of room over the 50 ms delay.
    ASSERT_TRUE (kelvotest::runMessageLoopUntil (written, 5000));
    juce::PropertiesFile reread (file, fileOptions (neverDuringTheTestMs));
    EXPECT_EQ (reread.getIntValue ("meterGridForm"), 2);
}

TEST_F (SettingsFixture, AnEditWithoutAHookStaysInTheValue)
{
    ASSERT_FALSE (settings::onDeckWarnSecondsChanged);
    settings::deckWarnSeconds = 12.0;
    // Both the revision counter and the hook are optional: a null counter and an empty function
    // must be skipped, not used.
    settings::groupEdited (nullptr, settings::onDeckWarnSecondsChanged);
    EXPECT_EQ (settings::deckWarnSeconds.load(), 12.0);
}

TEST_F (SettingsFixture, LoadersCountOneRevisionPerLoad)
{
    juce::PropertySet props;
    std::atomic<int>* counters[] = { &settings::jogFxRevision,          &settings::jogRingTextRevision,
                                     &settings::metersRevision,         &settings::knobsRevision,
                                     &settings::padStemColoursRevision, &settings::automixRevision,
                                     &deckdispopts::revision,           &settings::mixerKnobDetentRevision };
    std::vector<int> before;

    for (auto* counter : counters)
        before.push_back (counter->load());

    // The set is empty, yet it still counts as a load. Each counter must rise by exactly one,
    // however many keys its group has.
    settings::loadAllGroups (&props);

    for (size_t i = 0; i < std::size (counters); ++i)
        EXPECT_EQ (counters[i]->load(), before[i] + 1) << i;
}

TEST_F (SettingsFixture, KeepCurrentAndFixedGroupsDifferOnMissingKeys)
{
    settings::deckWarnSeconds = 60.0;
    settings::meterColourLow = 0xff112233u;
    juce::PropertySet props;
    settings::loadAllGroups (&props);

    // The warning time returns to its default of 30 when its key is missing, while the meter
    // colour keeps the value set above.
    EXPECT_EQ (settings::deckWarnSeconds.load(), 30.0);
    EXPECT_EQ (settings::meterColourLow.load(), 0xff112233u);
}
