// Stem deck view costs on the message thread: rebuilding the four per-pixel envelopes of a
// 10-minute stem buffer on a resize, the one-time cost when such stems arrive, and one paint
// of the whole view at 1200 x 300 with stems, cues and a loop, in software rendering. Run
// under xvfb-run.

#include "audio/AudioEngine.h"
#include "core/LoadedTrack.h"
#include "ui/waveform/StemDeckView.h"

#include <X11/Xlib.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>

namespace
{
int reportXError (Display*, XErrorEvent* event)
{
    std::fprintf (stderr, "X error %d ignored\n", (int)event->error_code);
    return 0;
}
const bool xErrorsReported = [] { return XSetErrorHandler (reportXError), true; }();

constexpr double rate = 44100.0;
constexpr double trackSeconds = 600.0;
constexpr int envelopeWidth = 1000;
constexpr int paintWidth = 1200, paintHeight = 300;

std::shared_ptr<juce::AudioBuffer<float>> makeStems (double seconds)
{
    const int n = (int)(seconds * rate);
    auto stems = std::make_shared<juce::AudioBuffer<float>> (8, n);
    juce::Random random (3);
    for (int ch = 0; ch < 8; ++ch)
    {
        auto* d = stems->getWritePointer (ch);
        for (int i = 0; i < n; ++i)
            d[i] = 0.5f * std::sin ((float)i * 0.01f * (float)(ch + 1)) + 0.1f * (random.nextFloat() - 0.5f);
    }
    return stems;
}

struct Fixture
{
    juce::ScopedJuceInitialiser_GUI gui;
    AudioEngine engine{ nullptr };
    std::unique_ptr<StemDeckView> view;

    Fixture()
    {
        view = std::make_unique<StemDeckView> (engine, 0, juce::Colours::orange);
        view->stopTimer();
    }

    // Finds the view width whose waveform rectangles are the given width.
    void sizeForWaveWidth (int waveWidth, int height)
    {
        int width = waveWidth + 300;
        view->setBounds (0, 0, width, height);
        for (int i = 0; i < 50 && view->getWaveRect (0).getWidth() != waveWidth; ++i)
        {
            width += waveWidth - view->getWaveRect (0).getWidth();
            view->setBounds (0, 0, width, height);
        }
    }

    void installTrack (double seconds)
    {
        auto track = std::make_shared<LoadedTrack>();
        track->audio.setSize (2, 1);
        track->numSamples = (juce::int64) (seconds * rate);
        track->sampleRate = rate;
        track->durationSeconds = seconds;
        for (int i = 0; i < 8; ++i)
        {
            track->storedState.hotCuePositions[(size_t)i] = seconds * (i + 1) / 10.0;
            track->storedState.hotCueLabels[(size_t)i] = "Cue " + juce::String (i + 1);
        }
        track->storedState.cuePosition = seconds * 0.05;
        track->storedState.savedLoops.push_back ({ seconds * 0.3, seconds * 0.35, 4 });
        engine.getDeck (0).installTrack (track);
    }
};

void rebuildEnvelopes10Minutes (benchmark::State& state)
{
    Fixture f;
    f.sizeForWaveWidth (envelopeWidth, paintHeight);
    f.view->onStemsReady (makeStems (trackSeconds));
    if (f.view->getWaveRect (0).getWidth() != envelopeWidth)
        state.SkipWithError ("could not size the waveform to 1000 px");
    for (auto _ : state)
    {
        f.view->rebuildEnvelopes();
        benchmark::DoNotOptimize (f.view->getEnvelope (0).data());
    }
    state.counters["waveWidth"] = f.view->getWaveRect (0).getWidth();
}
BENCHMARK (rebuildEnvelopes10Minutes)->Unit (benchmark::kMillisecond);

// The one-time cost when stems arrive: the peak table's full scan and the first envelopes.
void firstEnvelopes10Minutes (benchmark::State& state)
{
    Fixture f;
    f.sizeForWaveWidth (envelopeWidth, paintHeight);
    const auto stems = makeStems (trackSeconds);
    for (auto _ : state)
    {
        f.view->resetForNewTrack();
        f.view->onStemsReady (stems);
        benchmark::DoNotOptimize (f.view->getEnvelope (0).data());
    }
}
BENCHMARK (firstEnvelopes10Minutes)->Unit (benchmark::kMillisecond);

void paintView (benchmark::State& state)
{
    Fixture f;
    f.view->setBounds (0, 0, paintWidth, paintHeight);
    f.installTrack (trackSeconds);
    f.view->onStemsReady (makeStems (30.0)); // the envelopes do not depend on the length
    juce::Image image (juce::Image::ARGB, paintWidth, paintHeight, true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        f.view->paintEntireComponent (g, true);
    }
}
BENCHMARK (paintView)->Unit (benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
