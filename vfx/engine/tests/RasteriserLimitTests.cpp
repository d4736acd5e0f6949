// The program starts Mesa's software renderer with one rasteriser thread instead of one per core,
// so that an output leaves the audio callback its share of the machine; a user's own
// LP_NUM_THREADS stands.

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <optional>

namespace
{
struct Probe
{
    juce::String renderer;
    int rasterisers = -1;
};

// Runs the probe with LP_NUM_THREADS as given (unset for nullopt), through env(1) so that this
// process's own environment is left alone.
Probe runProbe (const std::optional<juce::String>& userSetting)
{
    juce::StringArray command{ "env" };
    if (userSetting)
        command.add ("LP_NUM_THREADS=" + *userSetting);
    else
    {
        command.add ("-u");
        command.add ("LP_NUM_THREADS");
    }
    command.add (KELVO_RASTERISER_PROBE);
    juce::ChildProcess child;
    const bool started = child.start (command);
    Probe probe;
    if (!started)
        return probe;
    const auto output = child.readAllProcessOutput();
    child.waitForProcessToFinish (30000);
    for (const auto& line : juce::StringArray::fromLines (output))
    {
        if (line.startsWith ("renderer "))
            probe.renderer = line.fromFirstOccurrenceOf ("renderer ", false, false);
        else if (line.startsWith ("rasterisers "))
            probe.rasterisers = line.fromFirstOccurrenceOf ("rasterisers ", false, false).getIntValue();
    }
    return probe;
}
} // namespace

TEST (RasteriserLimit, TheSoftwareRendererGetsOneRasteriserUnlessTheUserSetsOtherwise)
{
    const struct
    {
        std::optional<juce::String> userSetting;
        int rasterisers;
    } cases[] = { { std::nullopt, 1 }, { juce::String ("3"), 3 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.userSetting ? "LP_NUM_THREADS=" + c.userSetting->toStdString() : "unset");
        const auto probe = runProbe (c.userSetting);
        ASSERT_GE (probe.rasterisers, 0) << "the probe did not draw";
        if (!probe.renderer.containsIgnoreCase ("llvmpipe"))
            GTEST_SKIP() << "not Mesa's software renderer: " << probe.renderer;
        EXPECT_EQ (probe.rasterisers, c.rasterisers);
    }
}
