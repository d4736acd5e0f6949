// Paint cost of the deck displays in the software renderer, and decode time and memory of GIF
// backgrounds: a 256 px, 100-frame animation and the capped paths.

#include "analysis/WaveformData.h"
#include "audio/Deck.h"
#include "bench/GifFixture.h"
#include "imaging/GifLoader.h"
#include "settings/JogOptions.h"
#include "ui/deck/CircularDeckDisplay.h"
#include "ui/deck/LcdDeckDisplay.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

namespace
{
using benchfixture::makeGif;

// The static is built on the first call and lives until the process exits, so later calls share
// one initialiser instead of starting JUCE again.
juce::ScopedJuceInitialiser_GUI& gui()
{
    static juce::ScopedJuceInitialiser_GUI instance;
    return instance;
}

// On Linux ru_maxrss is the process's peak resident size in kilobytes. It never falls when memory
// is freed, so a difference of two readings shows only growth beyond the highest peak so far,
// earlier benchmarks included.
long maxRssKb()
{
    rusage usage{};
    getrusage (RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

struct JogFixture
{
    JogFixture()
    {
        gui();
        settings::jogFx (0).enabled.store (false);
        deck.published.state.show ((std::int32_t)Deck::State::Playing);
        deck.published.duration.store (300.0);
        deck.published.position.show (100.0);
        deck.published.effectiveBpm.show (124.0);
        deck.published.beatPhase.show (0.3);
        deck.published.mainCue.show (20.0);
        for (int i = 0; i < Deck::numHotCues; ++i)
            deck.published.hotCues[(size_t)i].show (30.0 * (i + 1));
        deck.setKey ("8A");
        auto waveform = std::make_shared<WaveformData>();
        waveform->overviewPeak.assign (4000, 180);
        waveform->overviewLow.assign (4000, 120);
        waveform->overviewMid.assign (4000, 60);
        waveform->overviewHigh.assign (4000, 30);
        deck.setWaveform (waveform);
        const auto bytes = makeGif (256, 256, 20);
        display.setBackgroundFrames (decodeGifFrames (bytes.data(), bytes.size()));
        display.setSize (300, 300);
    }
    // Must stay above display, which is constructed from it: members are built in this order and
    // destroyed in reverse.
    Deck deck{ 0 };
    CircularDeckDisplay display{ deck, juce::Colours::orange, "1", 0 };
    juce::Image image{ juce::Image::ARGB, 300, 300, true };
};

// The fixture, with its own GIF decode, is built outside the timed loop. The library may call this
// function again with more iterations, and each call starts from a new fixture at 100 s. 1000
// iterations advance the track by 33 s, which is about seven segment changes.
void jogPaintPlaying (benchmark::State& state)
{
    JogFixture f;
    double position = 100.0;
    for (auto _ : state)
    {
        position += 0.033; // the lit segment count changes about every 4.7 s of track
        f.deck.published.position.show (position);
        f.display.refresh();
        juce::Graphics g (f.image);
        f.display.paint (g);
    }
    state.counters["baseBuilds"] = f.display.getBaseImageBuilds();
}
BENCHMARK (jogPaintPlaying)->Unit (benchmark::kMillisecond);

// Alternates between two positions so that the lit segment count differs on every pass. At about
// 4.7 s a segment, 100 s falls in the 22nd and 110 s in the 24th.
void jogBaseImageRebuild (benchmark::State& state)
{
    JogFixture f;
    bool odd = false;
    for (auto _ : state)
    {
        odd = !odd;
        f.deck.published.position.show (odd ? 100.0 : 110.0); // two segment counts apart
        juce::Graphics g (f.image);
        f.display.paint (g);
    }
    state.counters["baseBuilds"] = f.display.getBaseImageBuilds();
}
BENCHMARK (jogBaseImageRebuild)->Unit (benchmark::kMillisecond);

// No state changes between iterations, so this times repeated paints of one fixed picture, with no
// waveform set.
void lcdPaint (benchmark::State& state)
{
    gui();
    Deck deck (0);
    deck.published.state.show ((std::int32_t)Deck::State::Playing);
    deck.published.duration.store (300.0);
    deck.published.position.show (100.0);
    deck.published.effectiveBpm.show (124.0);
    LcdDeckDisplay display (deck, juce::Colours::orange, "1", 0);
    display.setSize (300, 240);
    juce::Image image (juce::Image::ARGB, 300, 240, true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        display.paint (g);
    }
}
BENCHMARK (lcdPaint)->Unit (benchmark::kMillisecond);

void gifDecode256x100 (benchmark::State& state)
{
    gui();
    const auto bytes = makeGif (256, 256, 100);
    // Read after the GIF is encoded, so that the encoder's own memory is not counted as decoding
    // growth.
    const long before = maxRssKb();
    size_t frames = 0;
    for (auto _ : state)
    {
        auto decoded = decodeGifFrames (bytes.data(), bytes.size());
        frames = decoded.size();
        benchmark::DoNotOptimize (decoded.data());
    }
    state.counters["frames"] = (double)frames;
    state.counters["peakRssGrowthMB"] = (double)(maxRssKb() - before) / 1024.0;
}
BENCHMARK (gifDecode256x100)->Unit (benchmark::kMillisecond);

void gifDecodeHugeHeader (benchmark::State& state)
{
    const auto bytes = makeGif (1, 1, 1);
    auto patched = bytes;
    // Bytes 6 to 9 hold the screen width and height, two little-endian bytes each, after the
    // six-byte signature. Only the header grows; the image data still describes one pixel.
    patched[6] = patched[7] = patched[8] = patched[9] = 0xff; // a 65535 × 65535 screen
    for (auto _ : state)
        benchmark::DoNotOptimize (decodeGifFrames (patched.data(), patched.size()).size());
}
BENCHMARK (gifDecodeHugeHeader)->Unit (benchmark::kMicrosecond);

void gifDecodeByteCap (benchmark::State& state)
{
    gui();
    // Twelve frames of the largest side the loader names. The frames counter shows how many came
    // back, to compare with the twelve encoded.
    const auto bytes = makeGif (gifloader::maxCanvasSide, gifloader::maxCanvasSide, 12);
    const long before = maxRssKb();
    size_t frames = 0;
    for (auto _ : state)
        frames = decodeGifFrames (bytes.data(), bytes.size()).size();
    state.counters["frames"] = (double)frames;
    state.counters["peakRssGrowthMB"] = (double)(maxRssKb() - before) / 1024.0;
}
BENCHMARK (gifDecodeByteCap)->Unit (benchmark::kMillisecond)->Iterations (1);
} // namespace
