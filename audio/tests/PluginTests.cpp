#include "audio/AudioEngine.h"
#include "audio/PluginHost.h"
#include "audio/PluginScanProcess.h"
#include "audio/tests/LogCapture.h"
#include "audio/tests/SignalTools.h"
#include "audio/tests/TestPlugins.h"
#include "audio/tests/ToneTrack.h"
#include "settings/SettingsWriter.h"
#include "testing/ClickDetector.h"
#include "testing/TestAudioDevice.h"
#include "testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

namespace
{
using kelvotest::create;
using kelvotest::describe;
using kelvotest::pluginFolder;

std::unique_ptr<juce::PropertiesFile> settingsAt (const juce::File& file)
{
    juce::PropertiesFile::Options o;
    return std::make_unique<juce::PropertiesFile> (file, o);
}

// Scans run each file in the test scanning program.
void useTestScanner (PluginHost& host)
{
    host.setScannerCommand (juce::StringArray{ KELVO_TEST_PLUGIN_SCANNER });
}

int scanAndWait (PluginHost& host)
{
    int found = -1;
    host.startScan ([&] (int n) { found = n; });
    EXPECT_TRUE (kelvotest::runMessageLoopUntil ([&] { return found >= 0; }, 60000));
    return found;
}

} // namespace

TEST (PluginHost, ACrashingPluginIsBlacklistedAndTheProgramPlaysOn)
{
    const auto plugins = pluginFolder ("scan-plugins", { "KelvoTestGain", "KelvoTestNaN", "KelvoTestCrash" });
    const auto settingsFile = kelvotest::freshFolder ("scan-settings").getChildFile ("Kelvo Pro.settings");
    const auto crashBundle = plugins.getChildFile ("KelvoTestCrash.vst3").getFullPathName();

    // A deck plays through the whole scan.
    AudioEngine engine (nullptr);
    auto* device = kelvotest::openTestDevice (engine.getDeviceManager(), { 2, 256 });
    ASSERT_NE (device, nullptr);
    engine.getDeck (0).installTrack (kelvotest::makeToneTrack (4.0, 440.0, 0.5f));
    engine.getDeck (0).togglePlay();

    auto settings = settingsAt (settingsFile);
    PluginHost host (settings.get());
    host.setSearchPath (juce::FileSearchPath (plugins.getFullPathName()));
    useTestScanner (host);
    int found = -1;
    host.startScan ([&] (int n) { found = n; });
    // However many blocks the scan lasts on a busy machine, the tone never runs out: the deck goes
    // back to its start well before its end.
    constexpr int blocksBeforeRestart = 300; // 1.7 s of the 4 s tone
    int blocks = 0;
    ASSERT_TRUE (kelvotest::runMessageLoopUntil (
        [&]
        {
            device->process();
            if (++blocks % blocksBeforeRestart == 0)
                engine.getDeck (0).seekNormalised (0.0);
            return found >= 0;
        },
        120000));
    EXPECT_EQ (found, 2);
    EXPECT_TRUE (host.getKnownPlugins().getBlacklistedFiles().contains (crashBundle));
    for (const auto& type : host.getKnownPlugins().getTypes())
        EXPECT_TRUE (type.fileOrIdentifier.contains ("KelvoTestGain") ||
                     type.fileOrIdentifier.contains ("KelvoTestNaN"))
            << type.fileOrIdentifier;
    device->process();
    EXPECT_GT (engine.peakLeft.load(), 0.0f); // still playing

    // The list is stored, and the next scan leaves the blacklisted plug-in alone.
    settings::SettingsWriter::instance().flush(); // what was handed to the writer is on disk
    auto stored = settingsAt (settingsFile)->getXmlValue ("knownPlugins");
    ASSERT_NE (stored, nullptr);
    juce::KnownPluginList reread;
    reread.recreateFromXml (*stored);
    EXPECT_EQ (reread.getNumTypes(), 2);
    EXPECT_EQ (scanAndWait (host), 2);
    EXPECT_TRUE (host.getKnownPlugins().getBlacklistedFiles().contains (crashBundle));
    PluginHost later (settings.get());
    EXPECT_EQ (later.getKnownPlugins().getNumTypes(), 2);
}

TEST (PluginHost, SecondStartScanWhileScanningIsIgnored)
{
    const auto plugins = pluginFolder ("scan-twice", { "KelvoTestGain" });
    PluginHost host (nullptr);
    host.setSearchPath (juce::FileSearchPath (plugins.getFullPathName()));
    useTestScanner (host);
    int first = -1;
    bool secondCalled = false;
    host.startScan ([&] (int n) { first = n; });
    host.startScan ([&] (int) { secondCalled = true; });
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return first >= 0; }, 60000));
    EXPECT_EQ (first, 1);
    EXPECT_FALSE (secondCalled);
    EXPECT_FALSE (host.isScanning());
}

// The scanning child's time-out runs from its start: one that keeps printing is still killed in
// time, and one that printed its whole result before it hung on its way out keeps the result. A
// result the framework's parser cannot take is not parsed.
TEST (PluginScanChild, TheTimeOutCountsFromTheStartAndAFinishedResultCounts)
{
    const auto plugins = pluginFolder ("scan-child", { "KelvoTestGain" });
    const auto bundle = plugins.getChildFile ("KelvoTestGain.vst3").getFullPathName();
    const struct
    {
        const char* behaviour;
        int timeoutMs;
        bool ok;
        const char* logged;
    } cases[] = {
        { "--keep-printing", 3000, false, "Scan-Prozess fehlgeschlagen (Zeitlimit)" },
        { "--then-hang", 8000, true, "Scan-Prozess endete nicht, sein Ergebnis gilt" },
        { "", 60000, true, nullptr },
        // Nesting far past what the framework's parser can recurse through.
        { "--deep-result", 60000, false, "Scan-Ergebnis unlesbar" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.behaviour);
        kelvotest::LogCapture log;
        juce::StringArray command{ KELVO_TEST_PLUGIN_SCANNER };
        if (*c.behaviour != 0)
            command.add (c.behaviour);
        juce::OwnedArray<juce::PluginDescription> found;
        EXPECT_EQ (pluginscan::scanInChild (command, bundle, found, nullptr, c.timeoutMs), c.ok);
        ASSERT_EQ (found.size(), c.ok ? 1 : 0);
        if (c.ok)
            EXPECT_EQ (found[0]->name, "KelvoTestGain");
        if (c.logged != nullptr)
            EXPECT_TRUE (log.contains (c.logged)) << log.lines().joinIntoString ("\n");
    }
}

// A scan that starts programs of its own and hangs: when it is killed for its time, they go too.
TEST (PluginScanChild, WhatAKilledScanStartedEndsWithIt)
{
    const auto folder = kelvotest::freshFolder ("scan-group");
    const auto childFile = folder.getChildFile ("child.pid");
    const juce::StringArray command{
        "/bin/sh", "-c", "/bin/sleep 1000 & echo $! > '" + childFile.getFullPathName() + "'; wait"
    };
    juce::OwnedArray<juce::PluginDescription> found;
    EXPECT_FALSE (pluginscan::scanInChild (command, "none", found, nullptr, 500));
    const int child = childFile.loadFileAsString().trim().getIntValue();
    ASSERT_GT (child, 0) << "the scan never started its child";
    const auto ended = [child]
    {
        const auto stat = juce::File ("/proc/" + juce::String (child) + "/stat").loadFileAsString();
        return stat.isEmpty() || stat.fromLastOccurrenceOf (")", false, false).trim().startsWith ("Z");
    };
    // Whoever adopted the child reaps it on its own time; only a survivor runs this long.
    const auto deadline = juce::Time::getMillisecondCounter() + 10000;
    while (!ended() && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (10);
    EXPECT_TRUE (ended()) << "the scan's child " << child << " still runs";
    if (!ended())
        ::kill (child, SIGKILL);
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

// A slot driven directly, block by block, with a signal of the test's own.
struct SlotRender
{
    static constexpr double rate = 44100.0;
    static constexpr int block = 256;
    PluginSlot slot;
    size_t at = 0;

    // The slot runs the plug-in of the bundle, not yet enabled.
    SlotRender (PluginHost& host, const juce::File& bundle)
    {
        slot.prepare (rate, block);
        const auto d = describe (host, bundle);
        slot.setPlugin (create (host, d, rate, block), d);
    }

    std::vector<float> run (const std::vector<float>& input, size_t samples)
    {
        std::vector<float> out;
        for (size_t end = at + samples; at < end; at += block)
        {
            std::vector<float> l (input.begin() + (long)at, input.begin() + (long)at + block), r = l;
            slot.process (l.data(), r.data(), block);
            out.insert (out.end(), l.begin(), l.end());
        }
        return out;
    }
};

TEST (PluginSlotRender, SwitchingOnOrOffCrossFadesWithoutAClick)
{
    const auto plugins = pluginFolder ("slot-switch", { "KelvoTestGain" });
    PluginHost host (nullptr);
    SlotRender render (host, plugins.getChildFile ("KelvoTestGain.vst3"));
    ASSERT_NE (render.slot.getCurrentInstance(), nullptr);
    render.slot.mix = 1.0f;

    const auto tone = kelvotest::sine (100.0, SlotRender::rate, (int)SlotRender::rate);
    const float normal = kelvotest::maxStep (tone, 0, tone.size());
    std::vector<float> out = render.run (tone, SlotRender::block * 8);
    for (const int enabled : { 1, 0, 1, 0 })
    {
        // Halving at once, or doubling, stepped by a quarter of the full scale in one sample.
        render.slot.enabled = (std::uint8_t)enabled;
        const auto part = render.run (tone, SlotRender::block * 8);
        out.insert (out.end(), part.begin(), part.end());
        EXPECT_NEAR (part.back(), (enabled != 0 ? 0.5f : 1.0f) * tone[render.at - 1], 1e-5f) << enabled;
    }
    EXPECT_LT (kelvotest::maxStep (out, 0, out.size()), 1.5f * normal);
}

// Switched on or off under a deck's tone, with key lock off and on, in the deck's slot and on the
// master, by a plug-in without latency and by one that delays: what the engine sends to the
// device never steps. The delaying one hands out what it held from before it was switched off
// first, and the dry path it is blended with starts late by its latency.
TEST (PluginSlotRender, SwitchingAPluginOnOrOffUnderAToneDoesNotClick)
{
    struct Case
    {
        const char* bundle;
        float mix;
        int slot;
        bool keyLock;
    };
    const Case cases[] = {
        { "KelvoTestGain", 1.0f, 0, false },
        { "KelvoTestLatency", 1.0f, 0, false },
        { "KelvoTestLatency", 0.5f, 0, true },
        { "KelvoTestLatency", 0.5f, AudioEngine::masterInsert, true },
    };
    constexpr int block = 256;
    constexpr double rate = 44100.0;
    const auto plugins = pluginFolder ("slot-switch-clicks", { "KelvoTestGain", "KelvoTestLatency" });
    PluginHost host (nullptr);
    AudioEngine engine (nullptr);
    engine.limiterOn = false;
    auto* device = kelvotest::openTestDevice (engine.getDeviceManager(), { 2, block, rate });
    ASSERT_NE (device, nullptr);
    ASSERT_TRUE (engine.waitForStretchers (60000));
    auto& deck = engine.getDeck (0);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.bundle) + " at mix " + juce::String (c.mix) + " in slot " +
                      juce::String (c.slot) + (c.keyLock ? ", key lock" : ", no key lock"));
        auto& slot = engine.getPluginSlot (c.slot);
        const auto d = describe (host, plugins.getChildFile (juce::String (c.bundle) + ".vst3"));
        slot.setPlugin (create (host, d, rate, block), d);
        ASSERT_NE (slot.getCurrentInstance(), nullptr);
        slot.mix = c.mix;
        slot.enabled = 0;

        auto track = kelvotest::makeToneTrack (4.0, 220.0, 0.3f, rate);
        track->bpm = 124.8;
        deck.installTrack (track);
        deck.controls.keyLock = c.keyLock;
        deck.setTempoRatio (c.keyLock ? 1.04 : 1.0);
        deck.togglePlay();

        kelvotest::ClickDetector detector (rate, 0.02f, 3.0f);
        bool stretched = false;
        const auto feed = [&] (int blocks)
        {
            for (int b = 0; b < blocks; ++b)
            {
                device->process (block);
                detector.feed (device->getOutput (0), block);
                stretched = stretched || deck.isStretching();
            }
        };
        feed (40);
        for (const int enabled : { 1, 0, 1, 0, 1 })
        {
            slot.enabled = (std::uint8_t)enabled;
            feed (enabled != 0 ? 13 : 11);
        }
        EXPECT_EQ (stretched, c.keyLock);
        for (const auto& click : detector.clicks())
            ADD_FAILURE() << "click of " << click.step << " after steps of at most " << click.preceding
                          << " at " << click.sample / rate << " s";

        deck.eject();
        slot.clearPlugin();
        feed (4);
        slot.disposeRetired();
    }
}

// Removing or replacing a plug-in that is on, under a deck's tone, with key lock off and on, in
// a deck's slot and on the master: the old instance fades to the dry signal before it goes, and
// the new one fades in as when it is switched on; what the engine sends never steps.
TEST (PluginSlotRender, RemovingOrReplacingAPluginThatIsOnDoesNotClick)
{
    struct Case
    {
        const char* name;
        const char* first;  // the plug-in that plays first
        const char* second; // what replaces it, or nullptr: it is removed
        int slot;
        bool keyLock;
    };
    const Case cases[] = {
        { "gain removed", "KelvoTestGain", nullptr, 0, false },
        { "gain removed", "KelvoTestGain", nullptr, 0, true },
        { "latency removed", "KelvoTestLatency", nullptr, AudioEngine::masterInsert, false },
        { "gain replaced by latency", "KelvoTestGain", "KelvoTestLatency", 0, false },
        { "gain replaced by latency", "KelvoTestGain", "KelvoTestLatency", 0, true },
        { "latency replaced by gain", "KelvoTestLatency", "KelvoTestGain", AudioEngine::masterInsert, false },
        { "gain replaced by gain", "KelvoTestGain", "KelvoTestGain", 0, false },
    };
    constexpr int block = 256;
    constexpr double rate = 44100.0;
    const auto plugins = pluginFolder ("slot-replace-clicks", { "KelvoTestGain", "KelvoTestLatency" });
    PluginHost host (nullptr);
    AudioEngine engine (nullptr);
    engine.limiterOn = false;
    auto* device = kelvotest::openTestDevice (engine.getDeviceManager(), { 2, block, rate });
    ASSERT_NE (device, nullptr);
    ASSERT_TRUE (engine.waitForStretchers (60000));
    auto& deck = engine.getDeck (0);
    const auto bundle = [&] (const char* name)
    { return describe (host, plugins.getChildFile (juce::String (name) + ".vst3")); };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.name) + " in slot " + juce::String (c.slot) +
                      (c.keyLock ? ", key lock" : ", no key lock"));
        auto& slot = engine.getPluginSlot (c.slot);
        const auto first = bundle (c.first);
        slot.setPlugin (create (host, first, rate, block), first);
        ASSERT_NE (slot.getCurrentInstance(), nullptr);
        slot.mix = 1.0f;
        slot.enabled = 1;

        deck.installTrack (kelvotest::makeToneTrack (4.0, 220.0, 0.5f, rate));
        deck.controls.keyLock = c.keyLock;
        deck.setTempoRatio (c.keyLock ? 1.04 : 1.0);
        deck.togglePlay();

        // The gain plug-in halves the 0.5 tone: going at once steps by up to 0.25.
        kelvotest::ClickDetector detector (rate, 0.02f, 3.0f);
        const auto feed = [&] (int blocks)
        {
            for (int b = 0; b < blocks; ++b)
            {
                device->process (block);
                detector.feed (device->getOutput (0), block);
            }
        };
        feed (40);
        if (c.second != nullptr)
        {
            const auto second = bundle (c.second);
            slot.setPlugin (create (host, second, rate, block), second);
        }
        else
        {
            slot.clearPlugin();
        }
        feed (30);
        slot.disposeRetired();
        EXPECT_EQ (slot.getNumOwnedInstances(), c.second != nullptr ? 1 : 0); // the old one is gone
        for (const auto& click : detector.clicks())
            ADD_FAILURE() << "click of " << click.step << " after steps of at most " << click.preceding
                          << " at " << click.sample / rate << " s";

        deck.eject();
        slot.clearPlugin();
        feed (8);
        slot.disposeRetired();
        slot.enabled = 0;
    }
}

TEST (PluginSlotRender, DryPathWaitsForThePluginsLatency)
{
    const auto plugins = pluginFolder ("slot-latency", { "KelvoTestLatency" });
    PluginHost host (nullptr);
    SlotRender render (host, plugins.getChildFile ("KelvoTestLatency.vst3"));
    ASSERT_NE (render.slot.getCurrentInstance(), nullptr);
    const int latency = render.slot.getCurrentInstance()->getLatencySamples();
    ASSERT_GT (latency, 0);
    render.slot.enabled = 1;
    render.slot.mix = 0.5f;

    // A tone whose half period is the latency: a dry path in time with the input cancels it.
    const double hz = SlotRender::rate / (2.0 * latency);
    const auto tone = kelvotest::sine (hz, SlotRender::rate, (int)SlotRender::rate);
    render.run (tone, SlotRender::block * 16);
    const size_t from = render.at;
    const auto out = render.run (tone, SlotRender::block * 16);
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_NEAR (out[i], tone[from + i - (size_t)latency], 1e-5f) << i;
}

// Every change of what the slot plays while it is on, under a steady tone: a plug-in inserted,
// removed, replaced by another one or by another instance of its kind, and switched on and off,
// with plug-ins without latency at two levels and one that delays, at full and half mix. The
// level goes once from where it stood to where it ends, never dipping below the lower of the two
// nor rising above the higher: the two outputs are lined up by their latencies before the
// cross-fade.
TEST (PluginSlotRender, AChangeOfPluginChangesTheLevelOnceAndSmoothly)
{
    const auto plugins = pluginFolder ("slot-levels", { "KelvoTestGain", "KelvoTestLatency" });
    PluginHost host (nullptr);
    constexpr double rate = SlotRender::rate;
    constexpr int block = SlotRender::block;
    struct Kind
    {
        const char* name;
        const char* bundle; // nullptr: dry
        float level;        // of the plug-in's own output
    };
    const Kind kinds[] = {
        { "dry", nullptr, 1.0f },
        { "gain 0.5", "KelvoTestGain", 0.5f },
        { "gain 0.8", "KelvoTestGain", 0.8f },
        { "latency", "KelvoTestLatency", 1.0f },
    };
    // A gain plug-in takes its level when it is made.
    const auto make = [&] (const Kind& k)
    {
        const auto d = describe (host, plugins.getChildFile (juce::String (k.bundle) + ".vst3"));
        setenv ("KELVO_TEST_PLUGIN_LEVEL", juce::String (k.level).toRawUTF8(), 1);
        auto instance = create (host, d, rate, block);
        unsetenv ("KELVO_TEST_PLUGIN_LEVEL");
        return std::make_pair (std::move (instance), d);
    };
    // A 200 Hz tone at 0.5, and its level over the last period at each sample.
    const auto tone = kelvotest::sine (200.0, rate, (int)rate * 4);
    const int period = (int)std::ceil (rate / 200.0);
    const auto levels = [period] (const std::vector<float>& out)
    {
        std::vector<float> level (out.size(), 0.0f);
        for (size_t i = (size_t)period; i < out.size(); ++i)
            for (size_t j = i - (size_t)period; j <= i; ++j)
                level[i] = std::max (level[i], std::abs (out[j]));
        return level;
    };

    struct Change
    {
        const Kind* from;
        const Kind* to;
        bool bySwitch; // the slot switched on or off with the plug-in in it
        float mix;
    };
    std::vector<Change> changes;
    for (const float mix : { 1.0f, 0.5f })
        for (const auto& from : kinds)
            for (const auto& to : kinds)
            {
                if (from.bundle != nullptr || to.bundle != nullptr)
                    changes.push_back ({ &from, &to, false, mix });
                if ((from.bundle == nullptr) != (to.bundle == nullptr))
                    changes.push_back ({ &from, &to, true, mix });
            }

    for (const auto& c : changes)
    {
        SCOPED_TRACE (juce::String (c.from->name) + " to " + c.to->name +
                      (c.bySwitch ? " by the switch" : "") + " at mix " + juce::String (c.mix));
        PluginSlot slot;
        slot.prepare (rate, block);
        slot.mix = c.mix;
        const Kind& plugin = c.from->bundle != nullptr ? *c.from : *c.to;
        const auto heardLevel = [&c] (const Kind& k) { return 0.5f * (1.0f - c.mix + c.mix * k.level); };
        if (c.bySwitch)
        {
            auto [instance, d] = make (plugin);
            ASSERT_NE (instance, nullptr);
            slot.setPlugin (std::move (instance), d);
            slot.enabled = c.from->bundle != nullptr ? 1 : 0;
        }
        else
        {
            slot.enabled = 1;
            if (c.from->bundle != nullptr)
            {
                auto [instance, d] = make (*c.from);
                ASSERT_NE (instance, nullptr);
                slot.setPlugin (std::move (instance), d);
            }
        }

        size_t at = 0;
        std::vector<float> out;
        const auto run = [&] (double seconds)
        {
            for (const size_t end = at + (size_t)(seconds * rate); at < end; at += block)
            {
                std::vector<float> l (tone.begin() + (long)at, tone.begin() + (long)at + block), r = l;
                slot.process (l.data(), r.data(), block);
                out.insert (out.end(), l.begin(), l.end());
            }
        };
        run (0.5);
        const size_t changedAt = out.size();
        if (c.bySwitch)
            slot.enabled = c.to->bundle != nullptr ? 1 : 0;
        else if (c.to->bundle != nullptr)
        {
            auto [instance, d] = make (*c.to);
            ASSERT_NE (instance, nullptr);
            slot.setPlugin (std::move (instance), d);
        }
        else
            slot.clearPlugin();
        run (1.5);

        const auto level = levels (out);
        const float before = heardLevel (*c.from), after = heardLevel (*c.to);
        constexpr float tolerance = 0.005f;
        EXPECT_NEAR (level[changedAt - 1], before, tolerance);
        EXPECT_NEAR (level.back(), after, tolerance);
        float lowest = 1.0f, highest = 0.0f;
        for (size_t i = changedAt; i < level.size(); ++i)
        {
            lowest = std::min (lowest, level[i]);
            highest = std::max (highest, level[i]);
        }
        EXPECT_GE (lowest, std::min (before, after) - tolerance);
        EXPECT_LE (highest, std::max (before, after) + tolerance);
        slot.disposeRetired();
    }
}
