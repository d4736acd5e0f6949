// Counts heap allocations made on the rendering thread. The global operator new/delete are
// replaced for this whole executable, which is why these tests live on their own.

#include "audio/AudioEngine.h"
#include "audio/PluginHost.h"
#include "audio/tests/ToneTrack.h"
#include "testing/TestAudioDevice.h"
#include "testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

namespace
{
thread_local bool countThisThread = false;
std::atomic<long> allocationsOnCountedThread{ 0 };
std::atomic<long> freesOnCountedThread{ 0 };
std::atomic<long> pluginHeapCalls{ 0 };

// A hosted plug-in's own allocations are the plug-in's business (JUCE's VST3 client wrapper,
// for one, copies a small vector per block): calls made from code inside a loaded .vst3 module
// are counted apart.
bool calledFromPlugin (void* caller) noexcept
{
    Dl_info info{};
    return caller != nullptr && dladdr (caller, &info) != 0 && info.dli_fname != nullptr &&
           std::strstr (info.dli_fname, ".vst3/") != nullptr;
}

void* allocate (std::size_t size, void* caller)
{
    if (countThisThread)
    {
        countThisThread = false; // dladdr may allocate itself
        (calledFromPlugin (caller) ? pluginHeapCalls : allocationsOnCountedThread).fetch_add (1);
        countThisThread = true;
    }
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void release (void* p, void* caller) noexcept
{
    if (p != nullptr && countThisThread)
    {
        countThisThread = false;
        (calledFromPlugin (caller) ? pluginHeapCalls : freesOnCountedThread).fetch_add (1);
        countThisThread = true;
    }
    std::free (p);
}
} // namespace

#define KELVO_CALLER __builtin_return_address (0)

void* operator new (std::size_t size)
{
    return allocate (size, KELVO_CALLER);
}
void* operator new[] (std::size_t size)
{
    return allocate (size, KELVO_CALLER);
}
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return allocate (size, KELVO_CALLER);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return allocate (size, KELVO_CALLER);
    }
    catch (...)
    {
        return nullptr;
    }
}
void operator delete (void* p) noexcept
{
    release (p, KELVO_CALLER);
}
void operator delete[] (void* p) noexcept
{
    release (p, KELVO_CALLER);
}
void operator delete (void* p, std::size_t) noexcept
{
    release (p, KELVO_CALLER);
}
void operator delete[] (void* p, std::size_t) noexcept
{
    release (p, KELVO_CALLER);
}

namespace
{
struct Counted
{
    long allocations;
    long frees;
};

// Runs body on a fresh thread whose allocations and frees are counted.
template <typename Body>
Counted countOnRenderThread (Body&& body)
{
    allocationsOnCountedThread = 0;
    freesOnCountedThread = 0;
    std::thread renderer (
        [&]
        {
            countThisThread = true;
            body();
            countThisThread = false;
        });
    renderer.join();
    return { allocationsOnCountedThread.load(), freesOnCountedThread.load() };
}

struct NullSink : AudioEngine::MasterAudioSink
{
    std::atomic<long> frames{ 0 };
    void push (const float*, const float*, int n) override
    {
        frames.fetch_add (n, std::memory_order_relaxed);
    }
};
} // namespace

TEST (AudioThreadAllocations, TheCounterSeesAllocationsOnTheCountedThread)
{
    const auto counted = countOnRenderThread (
        []
        {
            auto* p = new std::vector<int> (100);
            delete p;
        });
    EXPECT_GE (counted.allocations, 2);
    EXPECT_GE (counted.frees, 2);
}

namespace
{
const juce::File gainBundle (KELVO_BINARY_DIR "/audio/tests/plugins/vst3/KelvoTestGain.vst3");

juce::PluginDescription describeGain (PluginHost& host)
{
    juce::OwnedArray<juce::PluginDescription> found;
    host.getFormatManager().getFormat (0)->findAllTypesForFile (found, gainBundle.getFullPathName());
    return found.isEmpty() ? juce::PluginDescription() : *found[0];
}

std::unique_ptr<juce::AudioPluginInstance> makeGainPlugin (PluginHost& host)
{
    std::unique_ptr<juce::AudioPluginInstance> made;
    bool done = false;
    host.createInstance (describeGain (host), 44100.0, 256,
                         [&] (std::unique_ptr<juce::AudioPluginInstance> p, const juce::String&)
                         {
                             made = std::move (p);
                             done = true;
                         });
    kelvotest::runMessageLoopUntil ([&] { return done; }, 20000);
    return made;
}
} // namespace

// Strips, effect units (every type), pads, a plug-in in every slot and a running recorder are
// all active while the render thread is counted.
TEST (AudioThreadAllocations, FourPlayingDecksRenderWithoutTouchingTheHeap)
{
    PluginHost host (nullptr);
    const auto gainDescription = describeGain (host);
    ASSERT_TRUE (gainDescription.fileOrIdentifier.isNotEmpty());

    struct Case
    {
        int outputs;
        int bufferSize;
        int callbackSamples;
    };
    for (const auto c :
         { Case{ 4, 256, 1000 }, Case{ 4, 128, 128 }, Case{ 1, 512, 512 }, Case{ 2, 256, 256 } })
    {
        SCOPED_TRACE (juce::String (c.outputs) + " outputs, " + juce::String (c.callbackSamples));
        AudioEngine engine (nullptr);
        auto* device = kelvotest::openTestDevice (engine.getDeviceManager(), { c.outputs, c.bufferSize });
        ASSERT_NE (device, nullptr);

        NullSink first, second;
        engine.visualsSink = &first;
        engine.streamSink = &second;
        for (int d = 0; d < AudioEngine::numDecks; ++d)
        {
            engine.getDeck (d).installTrack (kelvotest::makeToneTrack (4.0, 220.0 * (d + 1), 0.4f));
            engine.getDeck (d).togglePlay();
            engine.setCueEnabled (d, d % 2 == 0);

            auto& strip = engine.getChannelStrip (d);
            strip.filter = d % 2 == 0 ? -0.5f : 0.5f;
            strip.eqLow = 0.5f;
            strip.midOn = 0;

            auto& pads = engine.getPadPlayer (d);
            for (int pad = 0; pad < PadPlayer::padsPerBank; ++pad)
            {
                auto sample = std::make_shared<juce::AudioBuffer<float>> (2, 4000);
                sample->clear();
                sample->setSample (0, 10, 0.5f);
                pads.setSample (0, pad, std::move (sample), 22050.0);
            }
            pads.tone = 0.5f;
        }
        for (int i = 0; i < AudioEngine::numInserts; ++i)
        {
            auto& fx = engine.getFxUnit (i);
            fx.type = i % FxUnit::numTypes;
            fx.on = 1;
            fx.mix = 0.7f;

            // Every slot runs the test gain plug-in.
            auto& slot = engine.getPluginSlot (i);
            slot.setPlugin (makeGainPlugin (host), gainDescription);
            slot.enabled = 1;
            slot.mix = 0.5f;
        }
        const auto recording = kelvotest::freshFolder ("alloc-recording").getChildFile ("take.flac");
        ASSERT_EQ (engine.getRecorder().start (recording, engine.getSampleRate()), "");

        // The device manager sizes its own mixing buffer on its first callback; that is the
        // framework's, before the engine's first block.
        device->process (c.callbackSamples);

        std::atomic<bool> rendering{ true };
        std::thread steering (
            [&]
            {
                // Another thread steers the engine while it renders: commands and control fields.
                int i = 0;
                while (rendering.load())
                {
                    auto& deck = engine.getDeck (i % AudioEngine::numDecks);
                    deck.seekNormalised ((i % 10) / 10.0);
                    deck.pressHotCue (i % 8);
                    engine.crossfader = (i % 3) / 2.0f;
                    engine.cueMix = (i % 5) / 4.0f;
                    engine.masterGain = 0.5f + (i % 2);
                    engine.boostOn = i % 2 == 0;
                    auto& fx = engine.getFxUnit (i % AudioEngine::numInserts);
                    fx.type = (fx.type.load() + 1) % FxUnit::numTypes;
                    fx.param1 = (i % 7) / 6.0f;
                    engine.getChannelStrip (i % AudioEngine::numDecks).filter = (i % 21) / 10.0f - 1.0f;
                    engine.getPadPlayer (i % AudioEngine::numDecks).pressPad (i % PadPlayer::padsPerBank);
                    engine.getPadPlayer (i % AudioEngine::numDecks).pitch = (float)(i % 13) - 6.0f;
                    engine.getPluginSlot (i % AudioEngine::numInserts).mix = (i % 3) / 2.0f;
                    ++i;
                    std::this_thread::yield();
                }
            });

        const auto counted = countOnRenderThread (
            [&]
            {
                for (int b = 0; b < 400; ++b)
                {
                    if (b == 200)
                        engine.getDeck (1).togglePlay();
                    device->process (c.callbackSamples);
                }
            });
        rendering = false;
        steering.join();

        EXPECT_GT (engine.getRecorder().getRecordedSamples(), 0);
        engine.getRecorder().stop();
        EXPECT_EQ (counted.allocations, 0);
        EXPECT_GT (pluginHeapCalls.load(), 0); // the plug-ins did run, and were told apart
        EXPECT_EQ (counted.frees, 0);
        EXPECT_EQ (first.frames.load(), 401L * c.callbackSamples);
        EXPECT_GT (engine.peakLeft.load(), 0.0f);
        engine.visualsSink = nullptr;
        engine.streamSink = nullptr;
    }
}

TEST (AudioThreadAllocations, DecksWithKeyLockRenderWithoutTouchingTheHeap)
{
    AudioEngine engine (nullptr);
    auto* device = kelvotest::openTestDevice (engine.getDeviceManager(), { 2, 256 });
    ASSERT_NE (device, nullptr);
    constexpr double ratios[] = { 0.94, 1.06, 0.94, 1.06 };
    for (int d = 0; d < AudioEngine::numDecks; ++d)
    {
        auto& deck = engine.getDeck (d);
        deck.installTrack (kelvotest::makeToneTrack (8.0, 220.0 * (d + 1), 0.4f));
        deck.controls.keyLock = true;
        deck.setTempoRatio (ratios[d]);
        deck.togglePlay();
    }
    device->process (256);

    std::atomic<bool> rendering{ true };
    std::atomic<int> blocksDone{ 0 };
    std::thread steering (
        [&]
        {
            // Tempo and key move while the stretchers run; reverse and pause switch them off and on.
            // One step per rendered block, so a busy machine does not turn it into a pause storm.
            int i = 0;
            while (rendering.load())
            {
                const int seen = blocksDone.load();
                while (rendering.load() && blocksDone.load() == seen)
                    std::this_thread::yield();
                auto& deck = engine.getDeck (i % AudioEngine::numDecks);
                deck.setTempoRatio (0.9 + 0.01 * (i % 20));
                deck.controls.keyShift = (i % 15) - 7;
                if (i % 97 == 0)
                    deck.controls.reverse = !deck.controls.reverse.load();
                if (i % 131 == 0)
                    deck.togglePlay();
                ++i;
                std::this_thread::yield();
            }
        });

    int stretchedBlocks = 0;
    const auto counted = countOnRenderThread (
        [&]
        {
            for (int b = 0; b < 600; ++b)
            {
                device->process (256);
                for (int d = 0; d < AudioEngine::numDecks; ++d)
                    stretchedBlocks += engine.getDeck (d).isStretching() ? 1 : 0;
                blocksDone.fetch_add (1);
            }
        });
    rendering = false;
    steering.join();

    EXPECT_EQ (counted.allocations, 0);
    EXPECT_EQ (counted.frees, 0);
    EXPECT_GT (stretchedBlocks, 600); // the stretchers really ran
}

// Stems play on every deck (gains, balances and the filtered stem moving, buffers handed over,
// withdrawn and cleaned up by the message thread) while every spectrum tap is fed and read.
TEST (AudioThreadAllocations, DecksPlayingStemsIntoTheSpectrumTapsRenderWithoutTouchingTheHeap)
{
    AudioEngine engine (nullptr);
    auto* device = kelvotest::openTestDevice (engine.getDeviceManager(), { 4, 256 });
    ASSERT_NE (device, nullptr);

    // Built up front: the message thread hands these over again and again.
    std::vector<std::shared_ptr<juce::AudioBuffer<float>>> stemPool;
    for (int i = 0; i < 3; ++i)
    {
        auto stems = std::make_shared<juce::AudioBuffer<float>> (Deck::minStemChannels, 44100 * (i + 1));
        for (int ch = 0; ch < Deck::minStemChannels; ++ch)
            for (int s = 0; s < stems->getNumSamples(); ++s)
                stems->setSample (ch, s, 0.1f * (float)std::sin (0.01 * (ch + 1) * s));
        stemPool.push_back (std::move (stems));
    }
    for (int d = 0; d < AudioEngine::numDecks; ++d)
    {
        auto& deck = engine.getDeck (d);
        deck.installTrack (kelvotest::makeToneTrack (4.0, 220.0 * (d + 1), 0.4f));
        deck.setStemBuffer (stemPool[(size_t)d % stemPool.size()]);
        deck.stemControls.mixOn = true;
        deck.stemControls.filteredStem = d % Deck::numStems;
        deck.controls.spectrumTapOn = true;
        deck.togglePlay();
    }
    device->process (256);

    std::atomic<bool> rendered{ false };
    allocationsOnCountedThread = 0;
    freesOnCountedThread = 0;
    std::thread renderer (
        [&]
        {
            countThisThread = true;
            for (int b = 0; b < 600; ++b)
                device->process (256);
            countThisThread = false;
            rendered = true;
        });

    // This test thread is the message thread that the stem calls belong to.
    int frames = 0;
    for (int i = 0; !rendered.load(); ++i)
    {
        auto& deck = engine.getDeck (i % AudioEngine::numDecks);
        deck.stemControls.gains[(size_t)(i % Deck::numStems)] = (float)(i % 11) * 0.5f;
        deck.stemControls.balances[(size_t)(i % Deck::numStems)] = (float)(i % 5) * 0.5f - 1.0f;
        deck.stemControls.filteredStem = i % 5 - 1;
        if (i % 17 == 0)
            deck.setStemBuffer (stemPool[(size_t)i % stemPool.size()]);
        if (i % 89 == 0)
        {
            deck.clearStemBuffer();
            deck.stemControls.mixOn = true;
        }
        deck.releaseUnusedStemBuffers();
        DeckSpectrumFrame frame;
        frames += deck.getSpectrumTap().readBands (frame, 0.5f) ? 1 : 0;
        std::this_thread::yield();
    }
    renderer.join();

    EXPECT_EQ (allocationsOnCountedThread.load(), 0);
    EXPECT_EQ (freesOnCountedThread.load(), 0);
    EXPECT_GT (frames, 0); // the taps were fed
    int withStems = 0;
    for (int d = 0; d < AudioEngine::numDecks; ++d)
        withStems += engine.getDeck (d).areStemsReady() ? 1 : 0;
    EXPECT_GT (withStems, 0);
    EXPECT_GT (engine.peakLeft.load(), 0.0f);
}

TEST (AudioThreadAllocations, SyncLoopsAndCuesRenderWithoutTouchingTheHeap)
{
    AudioEngine engine (nullptr);
    auto* device = kelvotest::openTestDevice (engine.getDeviceManager(), { 2, 256 });
    ASSERT_NE (device, nullptr);
    constexpr double bpms[] = { 128.0, 120.0, 64.0, 174.0 };
    for (int d = 0; d < AudioEngine::numDecks; ++d)
    {
        auto& deck = engine.getDeck (d);
        auto track = kelvotest::makeToneTrack (8.0, 220.0 * (d + 1), 0.4f);
        track->trackId = d + 1;
        track->bpm = bpms[d];
        track->firstBeat = 0.1 * d;
        track->firstDownbeat = 0.1 * d;
        track->storedState.savedLoops = { { 1.0, 1.5, 2 }, { 2.0, 2.5, -1 } };
        track->activateSavedLoops = d % 2 == 0;
        deck.installTrack (track);
        deck.controls.sync = d != 0;
        deck.controls.slip = d == 3;
        deck.togglePlay();
    }
    engine.setSyncMaster (0);
    device->process (256);

    std::atomic<bool> rendering{ true };
    std::thread steering (
        [&]
        {
            // Loop, jump and cue commands of every kind while the decks follow the master.
            int i = 0;
            while (rendering.load())
            {
                auto& deck = engine.getDeck (i % AudioEngine::numDecks);
                switch (i % 14)
                {
                case 0:
                    deck.autoLoop (1.0 + i % 4);
                    break;
                case 1:
                    deck.halveLoop();
                    break;
                case 2:
                    deck.doubleLoop();
                    break;
                case 3:
                    deck.beatJump ((i % 3) - 1.5);
                    break;
                case 4:
                    deck.pressHotCue (i % 8);
                    break;
                case 5:
                    deck.releaseHotCue (i % 8);
                    break;
                case 6:
                    deck.startSlipLoop (0.5);
                    break;
                case 7:
                    deck.endSlipLoop();
                    break;
                case 8:
                    deck.pressGateCue (i % 8);
                    break;
                case 9:
                    deck.releaseGateCue (i % 8);
                    break;
                case 10:
                    deck.loopIn();
                    break;
                case 11:
                    deck.loopOut();
                    break;
                case 12:
                    deck.seekNormalised ((i % 10) / 10.0);
                    break;
                default:
                    if (deck.getState() != Deck::State::Playing)
                        deck.togglePlay();
                    break;
                }
                engine.getDeck (0).setTempoRatio (0.95 + 0.01 * (i % 10));
                ++i;
                std::this_thread::yield();
            }
        });

    int syncedBlocks = 0;
    const auto counted = countOnRenderThread (
        [&]
        {
            for (int b = 0; b < 600; ++b)
            {
                device->process (256);
                for (int d = 1; d < AudioEngine::numDecks; ++d)
                    syncedBlocks += engine.getDeck (d).isSyncEngaged() ? 1 : 0;
            }
        });
    rendering = false;
    steering.join();

    EXPECT_EQ (counted.allocations, 0);
    EXPECT_EQ (counted.frees, 0);
    EXPECT_GT (syncedBlocks, 1000); // sync really ran
}
