#include "audio/AudioEngine.h"
#include "audio/PluginHost.h"
#include "audio/tests/ToneTrack.h"
#include "settings/SettingsWriter.h"
#include "testing/ChildProgram.h"
#include "testing/TestAudioDevice.h"
#include "testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
const juce::File builtPlugins (KELVO_BINARY_DIR "/audio/tests/plugins/vst3");
constexpr const char* childSettingsVar = "KELVO_TEST_SCAN_SETTINGS";
constexpr const char* childFolderVar = "KELVO_TEST_SCAN_FOLDER";

juce::File pluginFolder (const juce::String& name, const juce::StringArray& bundles)
{
    auto folder = kelvotest::freshFolder (name);
    for (const auto& b : bundles)
        builtPlugins.getChildFile (b + ".vst3").copyDirectoryTo (folder.getChildFile (b + ".vst3"));
    return folder;
}

std::unique_ptr<juce::PropertiesFile> settingsAt (const juce::File& file)
{
    juce::PropertiesFile::Options o;
    return std::make_unique<juce::PropertiesFile> (file, o);
}

int scanAndWait (PluginHost& host)
{
    int found = -1;
    host.startScan ([&] (int n) { found = n; });
    EXPECT_TRUE (kelvotest::runMessageLoopUntil ([&] { return found >= 0; }, 60000));
    return found;
}

juce::PluginDescription describe (PluginHost& host, const juce::File& bundle)
{
    juce::OwnedArray<juce::PluginDescription> found;
    host.getFormatManager().getFormat (0)->findAllTypesForFile (found, bundle.getFullPathName());
    return found.isEmpty() ? juce::PluginDescription() : *found[0];
}

std::unique_ptr<juce::AudioPluginInstance> create (PluginHost& host, const juce::PluginDescription& d,
                                                   double rate = 44100.0, int block = 256)
{
    std::unique_ptr<juce::AudioPluginInstance> made;
    bool done = false;
    host.createInstance (d, rate, block,
                         [&] (std::unique_ptr<juce::AudioPluginInstance> p, const juce::String&)
                         {
                             made = std::move (p);
                             done = true;
                         });
    EXPECT_TRUE (kelvotest::runMessageLoopUntil ([&] { return done; }, 20000));
    return made;
}
} // namespace

// Run only as a child process by the test below: scans in this process, which the crashing
// plug-in brings down.
TEST (PluginScanChild, DISABLED_ScanInThisProcess)
{
    const char* settingsPath = std::getenv (childSettingsVar);
    const char* folder = std::getenv (childFolderVar);
    ASSERT_NE (settingsPath, nullptr);
    ASSERT_NE (folder, nullptr);
    auto settings = settingsAt (juce::File (settingsPath));
    PluginHost host (settings.get());
    host.setSearchPath (juce::FileSearchPath (folder));
    scanAndWait (host);
}

TEST (PluginHost, ACrashingPluginIsMarkedAndStaysBlacklisted)
{
    const auto plugins = pluginFolder ("scan-plugins", { "KelvoTestGain", "KelvoTestNaN", "KelvoTestCrash" });
    const auto settingsFile = kelvotest::freshFolder ("scan-settings").getChildFile ("Kelvo Pro.settings");
    const auto crashBundle = plugins.getChildFile ("KelvoTestCrash.vst3").getFullPathName();

    ::setenv (childSettingsVar, settingsFile.getFullPathName().toRawUTF8(), 1);
    ::setenv (childFolderVar, plugins.getFullPathName().toRawUTF8(), 1);
    kelvotest::ChildProgram child;
    ASSERT_TRUE (child.start (juce::StringArray{
        juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
        "--gtest_filter=PluginScanChild.DISABLED_ScanInThisProcess", "--gtest_also_run_disabled_tests" }));
    const auto childOutput = child.readAllProcessOutput();
    ASSERT_TRUE (child.waitForProcessToFinish (120000));
    // The crashing plug-in took the scan down: the child test started and never finished.
    EXPECT_TRUE (childOutput.contains ("[ RUN      ] PluginScanChild")) << childOutput;
    EXPECT_FALSE (childOutput.contains ("[       OK ]")) << childOutput;

    const auto marker = settingsFile.getSiblingFile ("pluginScanCrash.txt");
    ASSERT_TRUE (marker.existsAsFile());
    EXPECT_TRUE (marker.loadFileAsString().contains (crashBundle));

    // Next start: the scan blacklists the marked plug-in instead of loading it.
    auto settings = settingsAt (settingsFile);
    PluginHost host (settings.get());
    EXPECT_EQ (host.getCrashMarkerFile(), marker);
    host.setSearchPath (juce::FileSearchPath (plugins.getFullPathName()));
    EXPECT_EQ (scanAndWait (host), 2);
    EXPECT_TRUE (host.getKnownPlugins().getBlacklistedFiles().contains (crashBundle));

    settings::SettingsWriter::instance().flush(); // what was handed to the writer is on disk
    auto stored = settingsAt (settingsFile)->getXmlValue ("knownPlugins");
    ASSERT_NE (stored, nullptr);
    juce::KnownPluginList reread;
    reread.recreateFromXml (*stored);
    EXPECT_EQ (reread.getNumTypes(), 2);

    // And the scan after that, with the marker cleared, still leaves it alone.
    EXPECT_EQ (scanAndWait (host), 2);
    EXPECT_TRUE (host.getKnownPlugins().getBlacklistedFiles().contains (crashBundle));

    // A host started later reads the list from the settings.
    PluginHost later (settings.get());
    EXPECT_EQ (later.getKnownPlugins().getNumTypes(), 2);
}

TEST (PluginHost, SecondStartScanWhileScanningIsIgnored)
{
    const auto plugins = pluginFolder ("scan-twice", { "KelvoTestGain" });
    PluginHost host (nullptr);
    host.setSearchPath (juce::FileSearchPath (plugins.getFullPathName()));
    int first = -1;
    bool secondCalled = false;
    host.startScan ([&] (int n) { first = n; });
    host.startScan ([&] (int) { secondCalled = true; });
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return first >= 0; }, 60000));
    EXPECT_EQ (first, 1);
    EXPECT_FALSE (secondCalled);
    EXPECT_FALSE (host.isScanning());
}

struct SlotFixture : ::testing::Test
{
    AudioEngine engine{ nullptr };
    kelvotest::TestAudioDevice* device = nullptr;
    PluginHost host{ nullptr };
    juce::File plugins;

    void SetUp() override
    {
        device = kelvotest::openTestDevice (engine.getDeviceManager(), { 4, 256 });
        ASSERT_NE (device, nullptr);
        engine.limiterOn = false;
        plugins = pluginFolder ("slot-plugins", { "KelvoTestGain", "KelvoTestNaN" });
        engine.getDeck (0).installTrack (kelvotest::makeToneTrack (4.0, 0.0, 0.5f));
        engine.getDeck (0).togglePlay();
        engine.crossfaderAssign[0] = AudioEngine::sideThru;
    }

    juce::PluginDescription gain() { return describe (host, plugins.getChildFile ("KelvoTestGain.vst3")); }
    juce::PluginDescription nan() { return describe (host, plugins.getChildFile ("KelvoTestNaN.vst3")); }

    float settledOutput (int buffers = 12)
    {
        for (int i = 0; i < buffers; ++i)
            device->process();
        return device->getOutput (0)[255];
    }
};

TEST_F (SlotFixture, GainPluginWithMixAndSwitch)
{
    auto& slot = engine.getPluginSlot (0);
    auto instance = create (host, gain());
    ASSERT_NE (instance, nullptr);
    slot.setPlugin (std::move (instance), gain());
    EXPECT_EQ (slot.getDescription().pluginFormatName, "VST3");

    EXPECT_NEAR (settledOutput(), 0.5f, 1e-4f); // not enabled: unchanged
    slot.enabled = 1;
    EXPECT_NEAR (settledOutput(), 0.25f, 1e-4f);
    slot.mix = 0.0f;
    EXPECT_NEAR (settledOutput(), 0.5f, 1e-4f);
    slot.mix = 0.5f;
    EXPECT_NEAR (settledOutput(), 0.375f, 1e-4f);
}

TEST_F (SlotFixture, NaNPluginPoisonsNeitherDeckNorMaster)
{
    for (int slotIndex : { 1, AudioEngine::masterInsert })
    {
        SCOPED_TRACE (slotIndex);
        auto& slot = engine.getPluginSlot (slotIndex);
        slot.setPlugin (create (host, nan()), nan());
        slot.enabled = 1;
        device->process();
        for (int ch = 0; ch < 4; ++ch)
            for (int i = 0; i < 256; ++i)
                ASSERT_TRUE (std::isfinite (device->getOutput (ch)[i]));
        if (slotIndex == 1)
            EXPECT_NEAR (settledOutput(), 0.5f, 1e-4f); // deck 1 still sounds
        else
            EXPECT_EQ (settledOutput(), 0.0f);
        slot.clearPlugin();
        device->process();
        slot.disposeRetired();
    }
}

TEST_F (SlotFixture, ReplacedAndClearedInstancesAreDeletedOnlyOnceTheAudioThreadLetsGo)
{
    auto& slot = engine.getPluginSlot (0);
    slot.enabled = 1;
    slot.setPlugin (create (host, gain()), gain());
    device->process();
    slot.setPlugin (create (host, gain()), gain());
    slot.disposeRetired();
    EXPECT_EQ (slot.getNumOwnedInstances(), 2); // the first still runs until the next block
    device->process();
    slot.disposeRetired();
    EXPECT_EQ (slot.getNumOwnedInstances(), 1);

    EXPECT_NEAR (settledOutput(), 0.25f, 1e-4f);

    slot.clearPlugin();
    slot.disposeRetired();
    EXPECT_EQ (slot.getNumOwnedInstances(), 1);   // in use until the audio thread drops it
    EXPECT_NEAR (settledOutput (1), 0.5f, 1e-4f); // dropped in the very next block
    slot.disposeRetired();
    EXPECT_EQ (slot.getNumOwnedInstances(), 0);
}
