// The jog, LCD and meter displays of four stopped decks on a window: they rest, and a change of
// one deck wakes that deck's displays on the next frame.

#include "audio/AudioEngine.h"
#include "audio/tests/DeckTestTools.h"
#include "settings/JogOptions.h"
#include "settings/Settings.h"
#include "ui/deck/BeatPhaseMeter.h"
#include "ui/deck/CircularDeckDisplay.h"
#include "ui/deck/LcdDeckDisplay.h"
#include "ui/look/FrameTimer.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace
{
constexpr double rate = 44100.0;
constexpr int block = 256;
constexpr int numDecks = 4;
constexpr int displaysPerDeck = 3;
constexpr int frameWaitMs = 10000;
constexpr int quietFrames = 30;

struct Guard
{
    bool lowRes = settings::daZoLowResMode.load();
    std::array<bool, numDecks> fx{}, ringText{};
    Guard()
    {
        settings::daZoLowResMode.store (false);
        for (int i = 0; i < numDecks; ++i)
        {
            fx[(size_t)i] = settings::jogFx (i).enabled.load();
            ringText[(size_t)i] = settings::jogRingText (i).enabled.load();
            settings::jogFx (i).enabled.store (false);
            settings::jogRingText (i).enabled.store (false); // it turns by itself
        }
    }
    ~Guard()
    {
        settings::daZoLowResMode.store (lowRes);
        for (int i = 0; i < numDecks; ++i)
        {
            settings::jogFx (i).enabled.store (fx[(size_t)i]);
            settings::jogRingText (i).enabled.store (ringText[(size_t)i]);
        }
    }
};

void renderAll (AudioEngine& engine, int blocks)
{
    std::thread audio (
        [&]
        {
            ThreadRole::mark (ThreadRole::audio);
            std::vector<float> l (block), r (block);
            for (int b = 0; b < blocks; ++b)
                for (int i = 0; i < numDecks; ++i)
                    engine.getDeck (i).render (l.data(), r.data(), block);
        });
    audio.join();
}

// The window's frames, counted by a listener of the frame clock the displays ride on.
struct FrameCounter
{
    explicit FrameCounter (juce::Component& c) : attachment (&c, [this] { ++frames; }) {}
    int frames = 0;
    juce::VBlankAttachment attachment;
};

bool pumpUntil (const std::function<bool()>& done)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)frameWaitMs;
    while (!done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
    }
    return true;
}

struct DeckDisplays
{
    std::unique_ptr<LcdDeckDisplay> lcd;
    std::unique_ptr<BeatPhaseMeter> meter;
    std::unique_ptr<CircularDeckDisplay> jog;
};
} // namespace

TEST (DeckDisplayRest, StoppedDecksDisplaysRestAndAChangeWakesItsDeckOnTheNextFrame)
{
    Guard guard;
    AudioEngine engine (nullptr);
    for (int i = 0; i < numDecks; ++i)
    {
        auto& deck = engine.getDeck (i);
        deck.prepare (rate, block);
        deck.installTrack (kelvotest::makeRampTrack (16.0, 120.0 + i, 0.0, 0.0, rate));
        deck.seekNormalised (0.25);
    }
    renderAll (engine, 4);

    juce::Component window;
    window.setBounds (0, 0, 4 * 200, 300);
    std::vector<DeckDisplays> decks;
    for (int i = 0; i < numDecks; ++i)
    {
        auto& deck = engine.getDeck (i);
        const auto colour = juce::Colours::cyan;
        DeckDisplays d{ std::make_unique<LcdDeckDisplay> (deck, colour, "A", i),
                        std::make_unique<BeatPhaseMeter> (engine, i, colour),
                        std::make_unique<CircularDeckDisplay> (deck, colour, "A", i) };
        for (auto* c : std::initializer_list<juce::Component*>{ d.lcd.get(), d.meter.get(), d.jog.get() })
            window.addAndMakeVisible (c);
        d.lcd->setBounds (i * 200, 0, 200, 80);
        d.meter->setBounds (i * 200, 80, 200, 20);
        d.jog->setBounds (i * 200, 100, 200, 200);
        decks.push_back (std::move (d));
    }
    window.addToDesktop (0);
    window.setVisible (true);
    FrameCounter counter (window);

    // Over a quiet stretch of frames (once the first refreshes of the new window settled) the
    // displays of the stopped decks refresh on no frame at all.
    auto refreshesOver = [&] (int frames)
    {
        const auto before = ui::FrameTimer::getFrameRefreshCount();
        const int until = counter.frames + frames;
        EXPECT_TRUE (pumpUntil ([&] { return counter.frames >= until; }));
        return ui::FrameTimer::getFrameRefreshCount() - before;
    };
    ASSERT_TRUE (pumpUntil ([&] { return refreshesOver (5) == 0; })) << "the displays never rest";
    EXPECT_EQ (refreshesOver (quietFrames), 0);

    // A move of one deck: its three displays refresh within the next frame (the counter may hear
    // a frame just before them), the other decks' stay at rest.
    for (int moved = 0; moved < numDecks; ++moved)
    {
        SCOPED_TRACE (moved);
        engine.getDeck (moved).seekNormalised (0.5 + 0.1 * moved);
        renderAll (engine, 1);
        const auto before = ui::FrameTimer::getFrameRefreshCount();
        const int until = counter.frames + 2;
        ASSERT_TRUE (pumpUntil ([&] { return counter.frames >= until; }));
        const auto woken = ui::FrameTimer::getFrameRefreshCount() - before;
        // The meters of the other decks read the sync master too: deck 0's move is theirs.
        const int meters = engine.getSyncMaster() == moved ? numDecks - 1 : 0;
        EXPECT_GE (woken, displaysPerDeck);
        EXPECT_LE (woken, 2 * (displaysPerDeck + meters));
        ASSERT_TRUE (pumpUntil ([&] { return refreshesOver (5) == 0; })) << "they rest again";
    }
    window.removeFromDesktop();
    window.removeAllChildren();
}
