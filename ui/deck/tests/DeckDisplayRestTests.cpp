// The jog, LCD and meter displays of four stopped decks on a window: they rest off the window's
// frames, so its frame clock stops, and a change of one deck wakes that deck's displays on the
// next program tick.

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
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr double rate = 44100.0;
constexpr int block = 256;
constexpr int numDecks = 4;
constexpr int displaysPerDeck = 3;
constexpr int frameWaitMs = 10000;
constexpr int quietTicks = 10;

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

TEST (DeckDisplayRest, StoppedDecksDisplaysLeaveTheFramesAndAChangeWakesItsDeckOnTheNextTick)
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
    auto* peer = window.getPeer();
    ASSERT_NE (peer, nullptr);
    auto frameClockRuns = [peer] { return ui::FrameTimer::isFrameClockRunning (*peer); };

    // Over a quiet stretch of program ticks (once the first refreshes of the new window settled)
    // the displays of the stopped decks refresh on no tick and no frame, and with nothing on
    // the window's frames its frame clock stops.
    auto refreshesOver = [&] (int ticks)
    {
        const auto before = ui::FrameTimer::getFrameRefreshCount();
        const auto until = ui::FrameTimer::getProgramTickCount() + ticks;
        EXPECT_TRUE (pumpUntil ([&] { return ui::FrameTimer::getProgramTickCount() >= until; }));
        return ui::FrameTimer::getFrameRefreshCount() - before;
    };
    ASSERT_TRUE (pumpUntil ([&] { return refreshesOver (3) == 0 && !frameClockRuns(); }))
        << "the displays never rest, or stay on the frames";
    EXPECT_EQ (refreshesOver (quietTicks), 0);
    EXPECT_FALSE (frameClockRuns());

    // A move of one deck (as a controller's command does it, on no event of the window): its
    // three displays refresh on the next program tick, the other decks' stay at rest.
    for (int moved = 0; moved < numDecks; ++moved)
    {
        SCOPED_TRACE (moved);
        engine.getDeck (moved).seekNormalised (0.5 + 0.1 * moved);
        renderAll (engine, 1);
        const auto movedAt = juce::Time::getMillisecondCounterHiRes();
        const auto before = ui::FrameTimer::getFrameRefreshCount();
        const auto tickBefore = ui::FrameTimer::getProgramTickCount();
        ASSERT_TRUE (
            pumpUntil ([&] { return ui::FrameTimer::getFrameRefreshCount() - before >= displaysPerDeck; }));
        const auto shownAfterMs = juce::Time::getMillisecondCounterHiRes() - movedAt;
        EXPECT_EQ (ui::FrameTimer::getProgramTickCount() - tickBefore, 1) << "on the first tick";
        RecordProperty ("shownAfterMs" + std::to_string (moved),
                        juce::String (shownAfterMs, 1).toStdString());
        const auto settled = ui::FrameTimer::getProgramTickCount() + 1;
        ASSERT_TRUE (pumpUntil ([&] { return ui::FrameTimer::getProgramTickCount() > settled; }));
        const auto woken = ui::FrameTimer::getFrameRefreshCount() - before;
        // The meters of the other decks read the sync master too: deck 0's move is theirs.
        const int meters = engine.getSyncMaster() == moved ? numDecks - 1 : 0;
        EXPECT_LE (woken, 2 * (displaysPerDeck + meters));
        ASSERT_TRUE (pumpUntil ([&] { return refreshesOver (3) == 0 && !frameClockRuns(); }))
            << "they rest again";
    }
    window.removeFromDesktop();
    window.removeAllChildren();
}
