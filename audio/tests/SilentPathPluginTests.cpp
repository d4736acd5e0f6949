#include "audio/tests/EngineTwin.h"
#include "audio/tests/TestPlugins.h"
#include "audio/tests/ToneTrack.h"

#include <gtest/gtest.h>

// A plug-in may ring on or make sound from silence, so while one is loaded and switched on its
// slot never counts as silent; once it is gone the silent path comes back. The delay plug-in's
// tail after the deck stops is the case where a wrong guess would be heard.
TEST (SilentPathPlugin, APluginWithATailKeepsTheFullPathWhileLoaded)
{
    PluginHost host{ nullptr };
    const auto plugins = kelvotest::pluginFolder ("silent-path-plugins", { "KelvoTestLatency" });
    const auto description = kelvotest::describe (host, plugins.getChildFile ("KelvoTestLatency.vst3"));
    ASSERT_TRUE (description.fileOrIdentifier.isNotEmpty());

    for (const int slotIndex : { 0, AudioEngine::masterInsert })
    {
        const std::string what = "plug-in in slot " + std::to_string (slotIndex);
        kelvotest::EngineTwin twin ({ 4, 256 });
        ASSERT_TRUE (twin.isOpen());
        twin.act (
            [&] (AudioEngine& e)
            {
                e.getDeck (0).installTrack (kelvotest::makeToneTrack (10.0, 441.0, 0.5f));
                auto instance = kelvotest::create (host, description);
                ASSERT_NE (instance, nullptr);
                e.getPluginSlot (slotIndex).setPlugin (std::move (instance), description);
                e.getPluginSlot (slotIndex).enabled = 1;
            });
        twin.render (60);
        twin.act ([] (AudioEngine& e) { e.getDeck (0).togglePlay(); });
        twin.render (60);
        twin.act ([] (AudioEngine& e) { e.getDeck (0).togglePlay(); });

        const auto loaded = twin.withSilentPath().getSilentBlockCount();
        twin.render (150);
        EXPECT_EQ (twin.withSilentPath().getSilentBlockCount(), loaded) << what;

        twin.act ([&] (AudioEngine& e) { e.getPluginSlot (slotIndex).clearPlugin(); });
        twin.render (150);
        EXPECT_GT (twin.withSilentPath().getSilentBlockCount(), loaded + 50) << what;
        twin.act ([] (AudioEngine& e) { e.getDeck (0).togglePlay(); });
        twin.render (60);

        twin.expectIdentical (what);
        twin.expectNoClicks (what);
        EXPECT_GT (twin.loudest (0), 0.3f) << what;
    }
}

// An empty slot at rest only follows the mix knob. A plug-in that comes in after the knob moved
// there, leaves, and another that comes in with its own latency sound as in a slot that went
// the whole way every block, in a deck's slot and in the master's.
TEST (SilentPathPlugin, AnEmptySlotAtRestTakesAPluginAsTheWholeWayDoes)
{
    PluginHost host{ nullptr };
    const auto plugins =
        kelvotest::pluginFolder ("resting-slot-plugins", { "KelvoTestGain", "KelvoTestLatency" });
    const auto gain = kelvotest::describe (host, plugins.getChildFile ("KelvoTestGain.vst3"));
    const auto latency = kelvotest::describe (host, plugins.getChildFile ("KelvoTestLatency.vst3"));
    ASSERT_TRUE (gain.fileOrIdentifier.isNotEmpty());
    ASSERT_TRUE (latency.fileOrIdentifier.isNotEmpty());

    for (const int slotIndex : { 0, AudioEngine::masterInsert })
    {
        const std::string what = "slot " + std::to_string (slotIndex);
        kelvotest::EngineTwin twin ({ 4, 256 });
        ASSERT_TRUE (twin.isOpen());
        auto& slotWith = twin.withSilentPath().getPluginSlot (slotIndex);
        auto& slotWithout = twin.withoutSilentPath().getPluginSlot (slotIndex);
        auto setPlugin = [&] (const juce::PluginDescription& d)
        {
            twin.act (
                [&] (AudioEngine& e)
                {
                    auto instance = kelvotest::create (host, d);
                    ASSERT_NE (instance, nullptr);
                    e.getPluginSlot (slotIndex).setPlugin (std::move (instance), d);
                    e.getPluginSlot (slotIndex).enabled = 1;
                });
        };

        twin.act (
            [] (AudioEngine& e)
            {
                e.getDeck (0).installTrack (kelvotest::makeToneTrack (10.0, 441.0, 0.5f));
                e.getDeck (0).togglePlay();
            });
        twin.render (30);
        const auto restedBefore = slotWith.getRestingBlockCount();
        // The knob moves while the slot is empty; its ramp is half way when the plug-in comes.
        twin.act ([slotIndex] (AudioEngine& e) { e.getPluginSlot (slotIndex).mix = 0.3f; });
        twin.render (2);
        setPlugin (gain);
        twin.render (60);
        twin.act ([slotIndex] (AudioEngine& e) { e.getPluginSlot (slotIndex).clearPlugin(); });
        twin.render (60);
        const auto restedEmpty = slotWith.getRestingBlockCount();
        twin.act ([slotIndex] (AudioEngine& e) { e.getPluginSlot (slotIndex).mix = 1.0f; });
        twin.render (1);
        setPlugin (latency);
        twin.render (80);

        EXPECT_GE (restedBefore, 25) << what;
        EXPECT_GT (restedEmpty, restedBefore + 30) << what;
        EXPECT_EQ (slotWithout.getRestingBlockCount(), 0) << what;
        twin.expectIdentical (what);
        twin.expectNoClicks (what);
        EXPECT_GT (twin.loudest (0), 0.1f) << what;
    }
}
