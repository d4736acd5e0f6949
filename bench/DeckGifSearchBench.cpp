// The GIF search window's previews and the pad deck's restore: decoding and shrinking a page of
// 24 animated previews, one animation tick over 96 tiles, and restoring pads that hold
// 5-minute files (time and resident memory).

#include "audio/AudioEngine.h"
#include "audio/PadPlayer.h"
#include "bench/GifFixture.h"
#include "imaging/GifLoader.h"
#include "ui/deck/KlipyGifBrowser.h"
#include "ui/deck/PadDeckView.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>

namespace
{
using benchfixture::makeGif;

long residentKb()
{
    std::ifstream status ("/proc/self/status");
    std::string key;
    while (status >> key)
    {
        long value = 0;
        if (key == "VmRSS:" && status >> value)
            return value;
    }
    return 0;
}

size_t frameBytes (const std::vector<GifFrame>& frames)
{
    size_t bytes = 0;
    for (const auto& f : frames)
        bytes += (size_t)f.image.getWidth() * (size_t)f.image.getHeight() * 4;
    return bytes;
}

// One page: 24 previews of 220 x 124 with the given frame count, decoded and shrunk as the
// window's workers do (here on one thread).
void BM_PreviewPage (benchmark::State& state)
{
    constexpr int pageSize = KlipyGifBrowser::pageSize;
    const auto gif = makeGif (220, 124, (int)state.range (0));
    size_t kept = 0;
    for (auto _ : state)
    {
        kept = 0;
        for (int i = 0; i < pageSize; ++i)
        {
            auto frames = KlipyGifBrowser::prepareThumbnailFrames (
                decodeGifFrames (gif.data(), gif.size(), KlipyGifBrowser::maxThumbnailFrames));
            kept += frameBytes (frames);
            benchmark::DoNotOptimize (frames);
        }
    }
    state.counters["kept_MB_per_page"] = (double)kept / (1024.0 * 1024.0);
    state.counters["gif_KB"] = (double)gif.size() / 1024.0;
}
BENCHMARK (BM_PreviewPage)->Arg (48)->Arg (200)->Unit (benchmark::kMillisecond);

// One tick of the window's 33 ms timer over 96 playing tiles of 48 frames (96 x 54).
void BM_AnimationTick96 (benchmark::State& state)
{
    ::setenv (klipy::apiRootVariable, "http://127.0.0.1:1", 1); // the opening search goes nowhere
    KlipyGifBrowser browser ("key", juce::File::getSpecialLocation (juce::File::tempDirectory));
    std::vector<std::unique_ptr<KlipyGifTile>> tiles;
    for (int t = 0; t < 96; ++t)
    {
        std::vector<GifFrame> frames;
        for (int f = 0; f < KlipyGifBrowser::maxThumbnailFrames; ++f)
            frames.push_back ({ juce::Image (juce::Image::ARGB, 96, 54, true), 20 + 10 * (t % 5) });
        auto tile = std::make_unique<KlipyGifTile> (browser, klipy::GifItem{});
        tile->setSize (150, 154);
        tile->setThumbnail (std::move (frames), {});
        tiles.push_back (std::move (tile));
    }
    for (auto _ : state)
        for (auto& tile : tiles)
            benchmark::DoNotOptimize (tile->advanceAnimation());
    ::unsetenv (klipy::apiRootVariable);
}
BENCHMARK (BM_AnimationTick96)->Unit (benchmark::kMicrosecond);

// Restoring pads that each hold a 5-minute stereo WAV, until every sample has arrived.
void BM_RestorePads (benchmark::State& state)
{
    const int pads = (int)state.range (0);
    const auto folder =
        juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kelvo-pad-bench");
    folder.createDirectory();
    const auto wav = folder.getChildFile ("five-minutes.wav");
    constexpr double rate = 44100.0;
    constexpr int seconds = 300;
    if (!wav.existsAsFile())
    {
        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (new juce::FileOutputStream (wav), rate, 2, 16, {}, 0));
        juce::AudioBuffer<float> block (2, 44100);
        for (int s = 0; s < seconds; ++s)
        {
            for (int i = 0; i < block.getNumSamples(); ++i)
                for (int ch = 0; ch < 2; ++ch)
                    block.setSample (ch, i, 0.3f * std::sin (0.03f * (float)(i + ch)));
            writer->writeFromAudioSampleBuffer (block, 0, block.getNumSamples());
        }
    }

    juce::PropertiesFile::Options options;
    options.millisecondsBeforeSaving = -1;
    juce::PropertiesFile settings (folder.getChildFile ("settings.xml"), options);
    for (int p = 0; p < pads; ++p)
        settings.setValue ("padDeck0Src_" + juce::String (p / 16) + "_" + juce::String (p % 16),
                           wav.getFullPathName());

    double residentMb = 0.0;
    for (auto _ : state)
    {
        state.PauseTiming();
        auto engine = std::make_unique<AudioEngine> (nullptr);
        const long before = residentKb();
        state.ResumeTiming();
        {
            PadDeckView view (*engine, 0, juce::Colours::orange);
            view.loadState (&settings);
            auto& player = engine->getPadPlayer (0);
            auto all = [&]
            {
                for (int p = 0; p < pads; ++p)
                    if (!player.hasSample (p / 16, p % 16))
                        return false;
                return true;
            };
            while (!all())
                juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
            state.PauseTiming();
            residentMb = (double)(residentKb() - before) / 1024.0;
        }
        engine.reset();
        state.ResumeTiming();
    }
    state.counters["resident_MB"] = residentMb;
    state.counters["MB_per_pad"] = residentMb / pads;
}
BENCHMARK (BM_RestorePads)->Arg (1)->Arg (16)->Iterations (1)->Unit (benchmark::kMillisecond);
} // namespace

// The framework lives exactly as long as the benchmarks; as a static it would be torn down after
// what it still refers to.
int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI gui;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
