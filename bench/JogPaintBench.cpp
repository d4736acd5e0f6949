// Paint cost of the jog display's ring effects, ring text and audio views at a jog radius of
// about 150 px in the software renderer, against the same paint without them; the Neon glow
// sprite cache's hit rate; and the built-in drum pack's synthesis for one bank.

#include "audio/Deck.h"
#include "settings/DeckDisplayOptions.h"
#include "settings/JogOptions.h"
#include "settings/Settings.h"
#include "ui/deck/CircularDeckDisplay.h"
#include "ui/deck/JogRingEffects.h"
#include "ui/deck/PadDeckViewBuiltInPack.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
constexpr int deckIndex = 0;
constexpr int side = 302; // R = side / 2 - 1 = 150 px
constexpr double frameSeconds = 0.033;

juce::ScopedJuceInitialiser_GUI& gui()
{
    static juce::ScopedJuceInitialiser_GUI instance;
    return instance;
}

struct JogFixture
{
    JogFixture()
    {
        gui();
        settings::daZoLowResMode = false;
        auto& fx = settings::jogFx (deckIndex);
        fx.enabled = false;
        fx.colourMode = 0;
        fx.speed = 1.0;
        settings::jogRingText (deckIndex).enabled = false;
        deckdispopts::jogVisualOptions (deckIndex).audioView = 0;

        deck.published.state.show ((std::int32_t)Deck::State::Playing);
        deck.published.duration.store (300.0);
        deck.published.bpm.show (124.0);
        deck.published.firstBeat.show (0.12);
        deck.published.effectiveBpm.show (124.0);
        deck.setKey ("8A");

        // A chord of three tones in the spectrum tap's history.
        std::vector<float> left (4096), right (4096);
        for (int i = 0; i < 4096; ++i)
        {
            const double t = i / 44100.0;
            left[(size_t)i] = right[(size_t)i] =
                (float)(0.4 * std::sin (2 * M_PI * 80 * t) + 0.2 * std::sin (2 * M_PI * 900 * t) +
                        0.1 * std::sin (2 * M_PI * 6000 * t));
        }
        deck.getSpectrumTap().push (left.data(), right.data(), 4096);
        display.setSize (side, side);
    }

    // One frame: the deck moves on and the display paints.
    void frame()
    {
        position += frameSeconds;
        deck.published.position.show (position);
        juce::Graphics g (image);
        display.paint (g);
    }

    Deck deck{ deckIndex };
    CircularDeckDisplay display{ deck, juce::Colour (0xff2a9dffu), "1", deckIndex };
    juce::Image image{ juce::Image::ARGB, side, side, true };
    double position = 60.0;
};

void jogPaintBaseline (benchmark::State& state)
{
    JogFixture f;
    for (auto _ : state)
        f.frame();
}
BENCHMARK (jogPaintBaseline)->Unit (benchmark::kMillisecond);

void jogPaintEffect (benchmark::State& state)
{
    JogFixture f;
    auto& fx = settings::jogFx (deckIndex);
    fx.enabled = true;
    fx.effect = (int)state.range (0);
    auto& cache = CircularDeckDisplay::NeonGlowCache::instance();
    cache.clear();
    for (auto _ : state)
        f.frame();
    if (fx.effect.load() == 8)
    {
        const double lookups = (double)(cache.getHits() + cache.getMisses());
        state.counters["spriteHitRate"] = lookups > 0 ? (double)cache.getHits() / lookups : 0.0;
    }
    fx.enabled = false;
}
BENCHMARK (jogPaintEffect)->DenseRange (0, 8)->Unit (benchmark::kMillisecond);

void jogPaintRingText (benchmark::State& state)
{
    JogFixture f;
    auto& text = settings::jogRingText (deckIndex);
    text.enabled = true;
    text.text = "KELVO PRO   ";
    for (auto _ : state)
        f.frame();
    text.enabled = false;
}
BENCHMARK (jogPaintRingText)->Unit (benchmark::kMillisecond);

// Combinations of the heavy layers: 1 Neon, 2 ring text, 4 the layered spectrum at full density
// with six layers; 7 is the heaviest paint there is.
void jogPaintCombination (benchmark::State& state)
{
    JogFixture f;
    const int mask = (int)state.range (0);
    auto& fx = settings::jogFx (deckIndex);
    fx.enabled = (mask & 1) != 0;
    fx.effect = 8;
    settings::jogRingText (deckIndex).enabled = (mask & 2) != 0;
    auto& visual = deckdispopts::jogVisualOptions (deckIndex);
    visual.audioView = (mask & 4) != 0 ? 6 : 0;
    visual.bandDensity = 5;
    visual.layerCount = 6;
    for (auto _ : state)
        f.frame();
    fx.enabled = false;
    settings::jogRingText (deckIndex).enabled = false;
    visual.audioView = 0;
    visual.bandDensity = 2;
    visual.layerCount = 4;
}
BENCHMARK (jogPaintCombination)->DenseRange (1, 7)->Unit (benchmark::kMillisecond);

void jogPaintAudioView (benchmark::State& state)
{
    JogFixture f;
    auto& visual = deckdispopts::jogVisualOptions (deckIndex);
    visual.audioView = (int)state.range (0);
    visual.showCover = state.range (1) != 0;
    for (auto _ : state)
        f.frame();
    visual.audioView = 0;
    visual.showCover = true;
}
BENCHMARK (jogPaintAudioView)
    ->ArgsProduct ({ { 1, 2, 3, 4, 5, 6 }, { 1, 0 } })
    ->ArgNames ({ "style", "cover" })
    ->Unit (benchmark::kMillisecond);

// More colour pairs than slots, cycled: every lookup misses and renders a blurred sprite.
void neonSpriteChurn (benchmark::State& state)
{
    gui();
    auto& cache = CircularDeckDisplay::NeonGlowCache::instance();
    cache.clear();
    int i = 0;
    for (auto _ : state)
    {
        const auto c1 = juce::Colour ((juce::uint8) (i * 20 % 200), 80, 255);
        benchmark::DoNotOptimize (cache.get (215, 198.0f, 2.2f, c1, juce::Colour (0xffff2ec4u)));
        i = (i + 1) % 9;
    }
    const double lookups = (double)(cache.getHits() + cache.getMisses());
    state.counters["spriteHitRate"] = lookups > 0 ? (double)cache.getHits() / lookups : 0.0;
}
BENCHMARK (neonSpriteChurn)->Unit (benchmark::kMillisecond);

void builtInPackBank (benchmark::State& state)
{
    const std::array<bool, drumpack::numPads> noFiles{};
    for (auto _ : state)
        benchmark::DoNotOptimize (drumpack::build (1, 2, noFiles));
}
BENCHMARK (builtInPackBank)->Unit (benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
