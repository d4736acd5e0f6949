// The rack's plug-in slot against the test VST3 plug-ins: the box, loads and failed loads, the
// editor windows, the scan item, and what the settings file keeps between runs.

#include "audio/AudioEngine.h"
#include "audio/PluginHost.h"
#include "audio/PluginSlot.h"
#include "audio/tests/LogCapture.h"
#include "audio/tests/ToneTrack.h"
#include "settings/SettingsWriter.h"
#include "testing/NoticeCapture.h"
#include "testing/TestAudioDevice.h"
#include "testing/TestEnvironment.h"
#include "ui/mixer/FxRackPanel.h"
#include "ui/mixer/tests/MixerTestTools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

using mixertest::child;

namespace
{
const juce::File builtPlugins (KELVO_BINARY_DIR "/audio/tests/plugins/vst3");
constexpr int waitMs = 20000;

juce::File pluginFolder (const juce::StringArray& bundles)
{
    auto folder = kelvotest::freshFolder ("rack-plugins");
    for (const auto& b : bundles)
        builtPlugins.getChildFile (b + ".vst3").copyDirectoryTo (folder.getChildFile (b + ".vst3"));
    return folder;
}

std::unique_ptr<juce::PropertiesFile> settingsFile()
{
    juce::PropertiesFile::Options o;
    return std::make_unique<juce::PropertiesFile> (
        kelvotest::freshFolder ("rack-settings").getChildFile ("Kelvo Pro.settings"), o);
}

juce::MemoryBlock stateOf (juce::AudioPluginInstance& p)
{
    juce::MemoryBlock state;
    p.getStateInformation (state);
    return state;
}

struct SlotFixture : ::testing::Test
{
    AudioEngine engine{ nullptr };
    PluginHost host{ nullptr };
    juce::File plugins = pluginFolder ({ "KelvoTestGain", "KelvoTestEditor", "KelvoTestNaN" });
    std::array<juce::PluginDescription, 3> known; // in the list's order

    void SetUp() override
    {
        // A scan looks at each file in the test scanning program.
        host.setScannerCommand (juce::StringArray{ KELVO_TEST_PLUGIN_SCANNER });
        // addType puts each new entry first, so add them backwards.
        for (const char* name : { "KelvoTestNaN", "KelvoTestEditor", "KelvoTestGain" })
            host.getKnownPlugins().addType (describe (name));
        const auto types = host.getKnownPlugins().getTypes();
        ASSERT_EQ (types.size(), 3);
        for (int i = 0; i < 3; ++i)
            known[(size_t)i] = types[i];
        ASSERT_TRUE (known[0].fileOrIdentifier.contains ("KelvoTestGain"));
    }

    void TearDown() override
    {
        // Alert boxes of failed loads delete themselves when dismissed.
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        kelvotest::runMessageLoopUntil ([] { return false; }, 50);
    }

    juce::PluginDescription describe (const juce::String& bundle)
    {
        juce::OwnedArray<juce::PluginDescription> found;
        host.getFormatManager().getFormat (0)->findAllTypesForFile (
            found, plugins.getChildFile (bundle + ".vst3").getFullPathName());
        return found.isEmpty() ? juce::PluginDescription() : *found[0];
    }

    std::unique_ptr<FxRackPanel> makeRack (int index)
    {
        auto rack = std::make_unique<FxRackPanel> (engine, host, index);
        rack->setBounds (0, 0, 300, 120);
        return rack;
    }

    static juce::ComboBox& box (FxRackPanel& rack) { return child<juce::ComboBox> (rack, "pluginBox"); }

    static juce::String loadedFile (PluginSlot& slot)
    {
        return slot.getCurrentInstance() != nullptr ? slot.getDescription().fileOrIdentifier : juce::String();
    }

    // Picks a box entry as the user does and waits for the slot to hold that plug-in.
    void choose (FxRackPanel& rack, int id, const juce::String& bundle)
    {
        box (rack).setSelectedId (id, juce::sendNotificationSync);
        ASSERT_TRUE (kelvotest::runMessageLoopUntil (
            [&] { return loadedFile (rack.getPluginSlot()).contains (bundle); }, waitMs));
    }
};
} // namespace

TEST_F (SlotFixture, BoxListsTheKnownPluginsAndSelectsTheLoadedOne)
{
    auto rack = makeRack (1);
    auto& b = box (*rack);
    ASSERT_EQ (b.getNumItems(), 5);
    const int ids[] = { 1, 2, 3, 4, 999999 };
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (b.getItemId (i), ids[i]);
    EXPECT_EQ (b.getItemText (0), "Plugin..."); // "Plugin laden..." does not fit a 300 px rack's box
    EXPECT_EQ (b.getItemText (2), known[1].name + " (" + known[1].manufacturerName + ")");
    EXPECT_EQ (b.getItemText (4), "PLUGINS SCANNEN...");
    EXPECT_EQ (b.getSelectedId(), 1);
    EXPECT_FALSE (child<juce::Button> (*rack, "edit").isEnabled());

    choose (*rack, 3, "KelvoTestEditor");
    EXPECT_EQ (b.getSelectedId(), 3);
    EXPECT_TRUE (child<juce::Button> (*rack, "edit").isEnabled());
    // Only this rack's slot took it; the slot's switch and mix are untouched.
    EXPECT_EQ (engine.getPluginSlot (0).getCurrentInstance(), nullptr);
    EXPECT_EQ (engine.getPluginSlot (1).enabled.load(), 0);
    EXPECT_EQ (engine.getPluginSlot (1).mix.load(), 1.0f);

    // A rack built later (an interface rebuild) shows what the slot holds.
    auto rebuilt = makeRack (1);
    EXPECT_EQ (box (*rebuilt).getSelectedId(), 3);
    EXPECT_TRUE (child<juce::Button> (*rebuilt, "edit").isEnabled());
}

TEST_F (SlotFixture, EqualIdentifiersSelectTheLaterEntry)
{
    auto rack = makeRack (0);
    choose (*rack, 2, "KelvoTestGain");

    // Same identifier string, yet not a duplicate for the list (another old id).
    auto twin = known[0];
    twin.deprecatedUid = known[0].deprecatedUid + 1;
    ASSERT_EQ (twin.createIdentifierString(), known[0].createIdentifierString());
    host.getKnownPlugins().addType (twin); // goes first
    rack->refreshPluginBox();
    const auto types = host.getKnownPlugins().getTypes();
    ASSERT_EQ (types.size(), 4);
    int last = -1;
    for (int i = 0; i < types.size(); ++i)
        if (types[i].createIdentifierString() == known[0].createIdentifierString())
            last = i;
    EXPECT_EQ (last, 1);
    EXPECT_EQ (box (*rack).getSelectedId(), last + 2);
}

TEST_F (SlotFixture, UnloadClosesTheEditorAndEmptiesTheSlot)
{
    auto rack = makeRack (0);
    choose (*rack, 2, "KelvoTestGain");
    rack->openEditor();
    ASSERT_NE (rack->getEditorWindow(), nullptr);

    box (*rack).setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (rack->getEditorWindow(), nullptr);
    EXPECT_EQ (engine.getPluginSlot (0).getCurrentInstance(), nullptr);
    EXPECT_FALSE (child<juce::Button> (*rack, "edit").isEnabled());
    // EDIT does nothing on an empty slot.
    rack->openEditor();
    EXPECT_EQ (rack->getEditorWindow(), nullptr);
}

TEST_F (SlotFixture, FailingLoadKeepsThePluginThatRuns)
{
    kelvotest::LogCapture log;
    auto rack = makeRack (2);
    choose (*rack, 2, "KelvoTestGain");
    auto* running = engine.getPluginSlot (2).getCurrentInstance();
    rack->openEditor();
    ASSERT_NE (rack->getEditorWindow(), nullptr);

    auto broken = known[1];
    broken.fileOrIdentifier = plugins.getChildFile ("Missing.vst3").getFullPathName();
    rack->loadPlugin (broken, {});
    EXPECT_EQ (rack->getEditorWindow(), nullptr); // closed when the load starts
    ASSERT_TRUE (kelvotest::runMessageLoopUntil (
        [&] { return log.contains ("FxRackPanel: Plugin-Laden fehlgeschlagen: "); }, waitMs));

    EXPECT_EQ (engine.getPluginSlot (2).getCurrentInstance(), running);
    EXPECT_EQ (box (*rack).getSelectedId(), 2);
    EXPECT_TRUE (child<juce::Button> (*rack, "edit").isEnabled());
    auto* alert = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
    ASSERT_NE (alert, nullptr);
    EXPECT_EQ (alert->getName(), "Plugin");
}

// The failed load reaches the user the one way failures do, not through a box of its own.
TEST_F (SlotFixture, AFailingLoadIsAFailureNotice)
{
    kelvotest::LogCapture log;
    kelvotest::NoticeCapture notices;
    auto rack = makeRack (1);
    auto broken = known[1];
    broken.fileOrIdentifier = plugins.getChildFile ("Missing.vst3").getFullPathName();
    rack->loadPlugin (broken, {});
    ASSERT_TRUE (kelvotest::runMessageLoopUntil (
        [&] { return log.contains ("FxRackPanel: Plugin-Laden fehlgeschlagen: "); }, waitMs));

    ASSERT_EQ (notices.notices.size(), 1u);
    EXPECT_EQ (notices.notices[0].title, "Plugin");
    EXPECT_TRUE (notices.notices[0].text.startsWith ("Das Plugin konnte nicht geladen werden."));
    EXPECT_EQ (dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent()), nullptr);
}

TEST_F (SlotFixture, EmptyingTheSlotOutrunsALoadStillUnderWay)
{
    auto rack = makeRack (3);
    choose (*rack, 2, "KelvoTestGain");
    rack->loadPlugin (known[1], {});
    box (*rack).setSelectedId (1, juce::sendNotificationSync);
    kelvotest::runMessageLoopUntil ([] { return false; }, 500);
    EXPECT_EQ (engine.getPluginSlot (3).getCurrentInstance(), nullptr);
    EXPECT_EQ (box (*rack).getSelectedId(), 1);
}

TEST_F (SlotFixture, RackDestroyedWhileLoadingLeavesTheSlotAlone)
{
    auto rack = makeRack (1);
    rack->loadPlugin (known[0], {});
    rack.reset();
    kelvotest::runMessageLoopUntil ([] { return false; }, 500);
    EXPECT_EQ (engine.getPluginSlot (1).getCurrentInstance(), nullptr);
}

TEST_F (SlotFixture, EditorWindowsTitledAndAtLeastTheirMinimumSize)
{
    struct Case
    {
        int rack;
        int id;
        const char* bundle;
        const char* suffix;
        bool ownEditor;
    };
    const Case cases[] = {
        { 0, 2, "KelvoTestGain", "  [FX A]", false },
        { 1, 3, "KelvoTestEditor", "  [FX B]", true },
        { 4, 2, "KelvoTestGain", "  [FX B]", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.bundle + juce::String (" in rack ") + juce::String (c.rack));
        auto rack = makeRack (c.rack);
        choose (*rack, c.id, c.bundle);
        rack->openEditor();
        auto* window = rack->getEditorWindow();
        ASSERT_NE (window, nullptr);
        EXPECT_EQ (window->getName(), engine.getPluginSlot (c.rack).getDescription().name + c.suffix);
        EXPECT_TRUE (window->isVisible());
        EXPECT_GE (window->getWidth(), FxRackPanel::minEditorWidth);
        EXPECT_GE (window->getHeight(), FxRackPanel::minEditorHeight);
        auto* content = window->getContentComponent();
        ASSERT_NE (content, nullptr);
        ASSERT_EQ (content->getNumChildComponents(), 1);
        auto* editor = dynamic_cast<juce::AudioProcessorEditor*> (content->getChildComponent (0));
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (dynamic_cast<juce::GenericAudioProcessorEditor*> (editor) == nullptr, c.ownEditor);
        EXPECT_TRUE (
            window->getLocalBounds().contains (editor->getScreenBounds() - window->getScreenPosition()));

        // A second EDIT keeps the same window.
        rack->openEditor();
        EXPECT_EQ (rack->getEditorWindow(), window);
        // The close button goes through onClose.
        window->closeButtonPressed();
        EXPECT_EQ (rack->getEditorWindow(), nullptr);
    }
}

TEST_F (SlotFixture, TimerClosesAnEditorWhoseInstanceLeftTheSlot)
{
    auto rack = makeRack (0);
    choose (*rack, 2, "KelvoTestGain");
    rack->openEditor();
    ASSERT_NE (rack->getEditorWindow(), nullptr);
    engine.getPluginSlot (0).clearPlugin(); // not through the rack
    rack->timerCallback();
    EXPECT_EQ (rack->getEditorWindow(), nullptr);
    EXPECT_FALSE (child<juce::Button> (*rack, "edit").isEnabled());
}

TEST_F (SlotFixture, ScanItemLeavesTheSlotAndRefillsTheBox)
{
    kelvotest::LogCapture log;
    auto rack = makeRack (0);
    choose (*rack, 3, "KelvoTestEditor");

    // The scan finds the folder's plug-ins, the loaded one among them, and forgets the rest.
    host.getKnownPlugins().clear();
    rack->refreshPluginBox();
    host.setSearchPath (juce::FileSearchPath (plugins.getFullPathName()));
    box (*rack).setSelectedId (FxRackPanel::scanId, juce::sendNotificationSync);
    EXPECT_EQ (box (*rack).getSelectedId(), 1);
    EXPECT_EQ (box (*rack).getTextWhenNothingSelected(), "Scanne Plugins...");
    EXPECT_NE (engine.getPluginSlot (0).getCurrentInstance(), nullptr);
    ASSERT_TRUE (host.isScanning());

    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return !host.isScanning(); }, 60000));
    EXPECT_TRUE (log.contains ("FxRackPanel: Scan lieferte 3 Plugins"));
    EXPECT_EQ (box (*rack).getNumItems(), 5);
    EXPECT_EQ (box (*rack).getTextWhenNothingSelected(), "");
    const auto types = host.getKnownPlugins().getTypes();
    const int selected = box (*rack).getSelectedId();
    ASSERT_GE (selected, 2);
    ASSERT_LT (selected - 2, types.size());
    EXPECT_EQ (types[selected - 2].createIdentifierString(),
               engine.getPluginSlot (0).getDescription().createIdentifierString());
}

TEST_F (SlotFixture, SavedPluginAndStateComeBackIntoTheirRackOnly)
{
    auto file = settingsFile();
    // Left over from an earlier run: the master's plug-in the user has since unloaded.
    file->setValue (FxRackPanel::pluginIdKey (4), known[0].createIdentifierString());
    file->setValue (FxRackPanel::pluginStateKey (4), "xyz");

    juce::MemoryBlock savedState, defaultState;
    {
        std::array<std::unique_ptr<FxRackPanel>, 5> racks;
        for (int i = 0; i < 5; ++i)
            racks[(size_t)i] = makeRack (i);
        // The test plug-in starts at this level instead of its default and keeps it in its state.
        ::setenv ("KELVO_TEST_PLUGIN_LEVEL", "0.25", 1);
        choose (*racks[2], 2, "KelvoTestGain");
        ::unsetenv ("KELVO_TEST_PLUGIN_LEVEL");
        choose (*racks[4], 2, "KelvoTestGain"); // at its default level
        defaultState = stateOf (*engine.getPluginSlot (4).getCurrentInstance());
        box (*racks[4]).setSelectedId (1, juce::sendNotificationSync);
        savedState = stateOf (*engine.getPluginSlot (2).getCurrentInstance());
        engine.getPluginSlot (2).enabled = 1;
        engine.getPluginSlot (2).mix = 0.6f;
        for (auto& r : racks)
            r->saveState (file.get());
    }
    ASSERT_NE (savedState, defaultState);

    EXPECT_EQ (file->getValue (FxRackPanel::pluginIdKey (2)), known[0].createIdentifierString());
    EXPECT_TRUE (file->getValue (FxRackPanel::pluginStateKey (2)).isNotEmpty());
    for (int i : { 0, 1, 3, 4 })
    {
        EXPECT_FALSE (file->containsKey (FxRackPanel::pluginIdKey (i))) << i;
        EXPECT_FALSE (file->containsKey (FxRackPanel::pluginStateKey (i))) << i;
    }
    EXPECT_FALSE (file->needsToBeSaved());

    // Next start: a fresh engine and fresh racks read the file back.
    juce::PropertiesFile::Options o;
    settings::SettingsWriter::instance().flush(); // what was handed to the writer is on disk
    juce::PropertiesFile reread (file->getFile(), o);
    AudioEngine next{ nullptr };
    std::array<std::unique_ptr<FxRackPanel>, 5> racks;
    for (int i = 0; i < 5; ++i)
    {
        racks[(size_t)i] = std::make_unique<FxRackPanel> (next, host, i);
        racks[(size_t)i]->loadState (&reread);
    }
    ASSERT_TRUE (kelvotest::runMessageLoopUntil (
        [&] { return next.getPluginSlot (2).getCurrentInstance() != nullptr; }, waitMs));
    kelvotest::runMessageLoopUntil ([] { return false; }, 200);
    auto& slot = next.getPluginSlot (2);
    EXPECT_TRUE (slot.getDescription().fileOrIdentifier.contains ("KelvoTestGain"));
    EXPECT_EQ (stateOf (*slot.getCurrentInstance()), savedState);
    EXPECT_EQ (slot.enabled.load(), 0);
    EXPECT_EQ (slot.mix.load(), 1.0f);
    EXPECT_EQ (box (*racks[2]).getSelectedId(), 2);
    for (int i : { 0, 1, 3, 4 })
        EXPECT_EQ (next.getPluginSlot (i).getCurrentInstance(), nullptr) << i;
}

TEST_F (SlotFixture, FailedRestoreKeepsTheStoredPluginUntilTheUserChangesTheSlot)
{
    kelvotest::LogCapture log;
    auto broken = known[0];
    broken.fileOrIdentifier = plugins.getChildFile ("Gone.vst3").getFullPathName();
    host.getKnownPlugins().addType (broken);

    struct Case
    {
        const char* what;
        juce::String id;
        bool waitForTheLoad;
    };
    const Case cases[] = {
        { "unknown id", "VST3-Nowhere-1234-5678", true },
        { "failed load", broken.createIdentifierString(), true },
        { "quit while loading", known[0].createIdentifierString(), false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto file = settingsFile();
        file->setValue (FxRackPanel::pluginIdKey (1), c.id);
        file->setValue (FxRackPanel::pluginStateKey (1), "AAAA");
        AudioEngine fresh{ nullptr };
        auto rack = std::make_unique<FxRackPanel> (fresh, host, 1);
        rack->loadState (file.get());
        if (c.waitForTheLoad)
            kelvotest::runMessageLoopUntil ([] { return false; }, 500);
        rack->saveState (file.get());
        EXPECT_EQ (file->getValue (FxRackPanel::pluginIdKey (1)), c.id);
        EXPECT_EQ (file->getValue (FxRackPanel::pluginStateKey (1)), "AAAA");

        // The keys survive an interface rebuild too (new rack, same slot).
        rack.reset();
        kelvotest::runMessageLoopUntil ([] { return false; }, 100);
        rack = std::make_unique<FxRackPanel> (fresh, host, 1);
        if (fresh.getPluginSlot (1).getCurrentInstance() == nullptr)
        {
            rack->saveState (file.get());
            EXPECT_EQ (file->getValue (FxRackPanel::pluginIdKey (1)), c.id);
        }

        // The user empties the slot: now the keys go.
        box (*rack).setSelectedId (2, juce::dontSendNotification);
        box (*rack).setSelectedId (1, juce::sendNotificationSync);
        rack->saveState (file.get());
        EXPECT_FALSE (file->containsKey (FxRackPanel::pluginIdKey (1)));
        EXPECT_FALSE (file->containsKey (FxRackPanel::pluginStateKey (1)));
    }
    EXPECT_TRUE (
        log.contains ("FxRackPanel: gespeichertes Plugin nicht in der Liste: VST3-Nowhere-1234-5678"));

    // A restore that failed, then replaced by the user's own choice: that choice is stored.
    auto file = settingsFile();
    file->setValue (FxRackPanel::pluginIdKey (0), "VST3-Nowhere-1234-5678");
    AudioEngine fresh{ nullptr };
    auto rack = std::make_unique<FxRackPanel> (fresh, host, 0);
    rack->loadState (file.get());
    box (*rack).setSelectedId (4, juce::sendNotificationSync); // the list is now broken, gain, editor, NaN
    ASSERT_TRUE (kelvotest::runMessageLoopUntil (
        [&] { return fresh.getPluginSlot (0).getCurrentInstance() != nullptr; }, waitMs));
    rack->saveState (file.get());
    EXPECT_EQ (file->getValue (FxRackPanel::pluginIdKey (0)), known[1].createIdentifierString());
}

namespace
{
// The level heard over the last period of a 200 Hz tone, at each sample.
std::vector<float> periodLevels (const std::vector<float>& out, int period)
{
    std::vector<float> level (out.size(), 0.0f);
    for (size_t i = (size_t)period; i < out.size(); ++i)
        for (size_t j = i - (size_t)period; j <= i; ++j)
            level[i] = std::max (level[i], std::abs (out[j]));
    return level;
}
} // namespace

// As a user replaces one plug-in by another: a scan through the box's scan item, a plug-in chosen
// in the box while the slot is on and a 200 Hz tone plays on deck 1, then another. The level
// heard goes once from the old plug-in's to the new one's, never dipping below the lower nor
// rising above the higher, for plug-ins that report a latency and ones that do not, and the
// empty slot.
TEST (RackPluginReplacement, APluginReplacedThroughTheBoxChangesTheLevelOnceAndSmoothly)
{
    constexpr double rate = 44100.0;
    constexpr int block = 256;
    constexpr double toneHz = 200.0;
    const int period = (int)std::ceil (rate / toneHz);
    const auto plugins = pluginFolder ({ "KelvoTestGain", "KelvoTestLatency", "KelvoTestEditor" });
    AudioEngine engine{ nullptr };
    engine.limiterOn = false;
    PluginHost host{ nullptr };
    host.setScannerCommand (juce::StringArray{ KELVO_TEST_PLUGIN_SCANNER });
    host.setSearchPath (juce::FileSearchPath (plugins.getFullPathName()));
    auto* device = kelvotest::openTestDevice (engine.getDeviceManager(), { 2, block, rate });
    ASSERT_NE (device, nullptr);
    ASSERT_TRUE (engine.waitForStretchers (60000));

    FxRackPanel rack (engine, host, 0);
    rack.setBounds (0, 0, 300, 120);
    auto& box = child<juce::ComboBox> (rack, "pluginBox");
    box.setSelectedId (FxRackPanel::scanId, juce::sendNotificationSync);
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return !host.isScanning(); }, 60000));
    ASSERT_EQ (host.getKnownPlugins().getNumTypes(), 3);
    auto& slot = engine.getPluginSlot (0);
    child<juce::Button> (rack, "slotOn").triggerClick();
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return slot.enabled.load() != 0; }, waitMs));

    auto& deck = engine.getDeck (0);
    deck.installTrack (kelvotest::makeToneTrack (60.0, toneHz, 0.5f, rate));
    deck.togglePlay();

    struct Kind
    {
        const char* name;
        const char* bundle; // nullptr: the empty slot
        float level;        // of the plug-in's own output
    };
    const Kind none{ "no plug-in", nullptr, 1.0f }, latency{ "latency", "KelvoTestLatency", 1.0f },
        gain{ "gain 0.8", "KelvoTestGain", 0.8f }, editor{ "gain 0.5", "KelvoTestEditor", 0.5f };
    const std::pair<const Kind*, const Kind*> changes[] = {
        { &latency, &gain }, { &gain, &latency }, { &latency, &editor },
        { &editor, &gain },  { &latency, &none }, { &none, &latency },
    };

    // The device plays on a thread of its own at its own pace, as the sound card's does, while
    // the user works the box on the message thread.
    std::vector<float> heard ((size_t)(120.0 * rate), 0.0f);
    std::atomic<size_t> written{ 0 };
    std::atomic<bool> running{ true };
    std::thread audio (
        [&]
        {
            const auto blockTime = std::chrono::microseconds ((long)(1.0e6 * block / rate));
            auto next = std::chrono::steady_clock::now();
            while (running.load())
            {
                device->process (block);
                const size_t at = written.load();
                if (at + block <= heard.size())
                {
                    std::copy (device->getOutput (0), device->getOutput (0) + block,
                               heard.begin() + (long)at);
                    written.store (at + block);
                }
                next += blockTime;
                std::this_thread::sleep_until (next);
            }
        });
    const auto play = [&] (double seconds, const std::function<bool()>& until = {})
    {
        const auto end = written.load() + (size_t)(seconds * rate);
        kelvotest::runMessageLoopUntil ([&] { return written.load() >= end && (!until || until()); }, 20000);
    };
    const auto holds = [&slot] (const Kind& k)
    {
        return k.bundle == nullptr ? slot.getCurrentInstance() == nullptr
                                   : slot.getCurrentInstance() != nullptr &&
                                         slot.getDescription().fileOrIdentifier.contains (k.bundle);
    };
    // Picks the kind in the box as the user does; a gain plug-in takes its level when it is made.
    const auto choose = [&] (const Kind& k)
    {
        int id = FxRackPanel::noPluginId;
        const auto types = host.getKnownPlugins().getTypes();
        for (int i = 0; i < types.size(); ++i)
            if (k.bundle != nullptr && types[i].fileOrIdentifier.contains (k.bundle))
                id = FxRackPanel::firstPluginId + i;
        setenv ("KELVO_TEST_PLUGIN_LEVEL", juce::String (k.level).toRawUTF8(), 1);
        box.setSelectedId (id, juce::sendNotificationSync);
        play (0.0, [&] { return holds (k); });
        unsetenv ("KELVO_TEST_PLUGIN_LEVEL");
    };

    for (const auto& [from, to] : changes)
    {
        SCOPED_TRACE (juce::String (from->name) + " to " + to->name);
        choose (*from);
        play (0.4); // the slot's latency has glided to the plug-in's
        const size_t from0 = written.load();
        play (0.1);
        const size_t changeAt = written.load() - from0;
        choose (*to);
        play (0.4);
        const auto level = periodLevels (
            std::vector<float> (heard.begin() + (long)from0, heard.begin() + (long)written.load()), period);
        const float before = level[changeAt - 1];
        const float after = level.back();
        EXPECT_NEAR (before / after, from->level / to->level, 0.02f);
        const float low = std::min (before, after), high = std::max (before, after);
        float lowest = high, highest = low;
        for (size_t i = changeAt; i < level.size(); ++i)
        {
            lowest = std::min (lowest, level[i]);
            highest = std::max (highest, level[i]);
        }
        EXPECT_GE (lowest, 0.97f * low) << "from " << before << " to " << after;
        EXPECT_LE (highest, 1.03f * high) << "from " << before << " to " << after;
    }
    deck.eject();
    play (0.1);
    running = false;
    audio.join();
}
