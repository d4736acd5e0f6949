// The visuals engine destroyed while another thread renders audio into its tap; CI runs this
// program under ThreadSanitizer as well.
#include "audio/tests/ToneTrack.h"
#include "testing/TestAudioDevice.h"
#include "testing/TestEnvironment.h"
#include "vfx/engine/VfxEngine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using vfx::VfxEngine;

namespace
{
// No displays: the engine's output manager opens no windows.
class NoDisplays : public vfx::DisplayProvider
{
public:
    std::vector<vfx::DisplayArea> displays() const override { return {}; }
};
} // namespace

TEST (VfxEngine, DestructionWhileTheAudioThreadRendersTouchesNothingFreed)
{
    AudioEngine engine (nullptr);
    auto* device = kelvotest::openTestDevice (engine.getDeviceManager(), { 2, 256 });
    ASSERT_NE (device, nullptr);
    engine.getDeck (0).installTrack (kelvotest::makeToneTrack (30.0, 440.0, 0.5f));
    engine.getDeck (0).togglePlay();
    NoDisplays noDisplays;

    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE (round);
        auto visuals =
            std::make_unique<VfxEngine> (engine, kelvotest::freshFolder ("engine-destroy"), noDisplays);
        std::atomic<bool> stop{ false };
        std::atomic<int> blocks{ 0 };
        std::thread audioThread (
            [&]
            {
                while (!stop.load())
                {
                    device->process (256);
                    ++blocks;
                }
            });
        // The audio thread has pushed into the tap and the analyser has published from it.
        vfx::FeatureSnapshot frame;
        const auto deadline = juce::Time::getMillisecondCounter() + 20000;
        do
            visuals->getFeatureSnapshot (frame);
        while (frame.frameIndex < 2 && juce::Time::getMillisecondCounter() < deadline);
        EXPECT_GE (frame.frameIndex, 2);

        visuals.reset();
        EXPECT_EQ (engine.visualsSink.load(), nullptr);
        // Blocks rendered after the engine went push into nothing.
        const int before = blocks.load();
        while (blocks.load() < before + 8)
            std::this_thread::yield();
        stop = true;
        audioThread.join();
    }
}
