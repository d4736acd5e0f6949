// Cost of one waveform view's paint per display frame (60 per second) for a 10-minute track,
// in software rendering, as a deck plays: the zoomed view at its default 8 s span scrolling
// over its cached image (and re-rendering it when the window leaves it), the overview, the
// zoomed view painted straight from the data (what the cache saves), and a full image render.
// The argument is the view's width in pixels. Needs a display (the views take the deck's track
// only while showing): run under xvfb-run.

#include "audio/Deck.h"
#include "bench/WaveformFixture.h"
#include "settings/WaveProfile.h"
#include "ui/waveform/WaveformView.h"

#include <X11/Xlib.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace
{
// Xvfb has no window manager, so some atoms the framework asks about do not exist; Xlib's
// default handler would end the program on the first such harmless error.
int reportXError (Display*, XErrorEvent* event)
{
    std::fprintf (stderr, "X error %d ignored\n", (int)event->error_code);
    return 0;
}
const bool xErrorsReported = [] { return XSetErrorHandler (reportXError), true; }();

using benchfixture::busyWaveform;
using benchfixture::trackSeconds;

constexpr double frameSeconds = 1.0 / 60.0;
constexpr double bpm = 126.0;
constexpr int zoomedHeight = 120, overviewHeight = 48;

struct Bench
{
    Bench()
    {
        waveprofile::applyBuiltInDefaults();
        // The duration is what the views read; the audio itself is never rendered here.
        auto track = std::make_shared<LoadedTrack>();
        track->audio.setSize (2, 1);
        track->numSamples = (std::int64_t) (trackSeconds * 44100.0);
        track->durationSeconds = trackSeconds;
        track->bpm = bpm;
        track->firstBeat = 0.12;
        track->firstDownbeat = 0.12;
        track->barOrigin = 0.12;
        track->waveform = busyWaveform();
        deck.installTrack (track);
        deck.published.state.show ((std::int32_t)Deck::State::Playing);
        deck.published.rate.show (0.0); // positions are set per frame below
    }

    std::unique_ptr<WaveformView> makeView (WaveformView::Mode mode, int width)
    {
        const auto& profile =
            mode == WaveformView::Mode::Zoomed ? waveprofile::deckProfile : waveprofile::deckOverviewProfile;
        auto view = std::make_unique<WaveformView> (deck, formats, thumbnails, juce::Colour (0xff35c8d6u),
                                                    (int)mode, profile);
        view->setOwnSpan (true);
        view->setSize (width, mode == WaveformView::Mode::Zoomed ? zoomedHeight : overviewHeight);
        view->disableOwnTimer();
        view->addToDesktop (0);
        view->setVisible (true);
        view->timerCallback();
        return view;
    }

    juce::ScopedJuceInitialiser_GUI init;
    Deck deck{ 0 };
    juce::AudioFormatManager formats;
    juce::AudioThumbnailCache thumbnails{ 2 };
};

// Lives until the process ends; its deck and views must not outlast the framework's statics.
Bench& bench()
{
    static auto* b = new Bench();
    return *b;
}

// Paints one frame after another while the playhead advances, as the views' timers do.
void paintFrames (benchmark::State& state, WaveformView::Mode mode, bool cache, bool rebuildEveryFrame)
{
    auto& b = bench();
    auto view = b.makeView (mode, (int)state.range (0));
    view->setImageCacheEnabled (cache);
    juce::Image frame (juce::Image::ARGB, view->getWidth(), view->getHeight(), true,
                       juce::SoftwareImageType());
    juce::Graphics g (frame);
    double position = 30.0;
    const int rendersBefore = view->getCacheRenderCount();
    for (auto _ : state)
    {
        position += frameSeconds;
        if (position > trackSeconds - 30.0)
            position = 30.0;
        b.deck.published.position.show (position);
        if (rebuildEveryFrame)
            waveprofile::deckProfile.revision.fetch_add (1);
        view->paint (g);
        benchmark::ClobberMemory();
    }
    state.counters["imageRendersPer1000Frames"] = 1000.0 * (view->getCacheRenderCount() - rendersBefore) /
                                                  std::max<double> (1.0, (double)state.iterations());
}

void zoomedScrolling (benchmark::State& s)
{
    paintFrames (s, WaveformView::Mode::Zoomed, true, false);
}
void overviewPlaying (benchmark::State& s)
{
    paintFrames (s, WaveformView::Mode::Overview, true, false);
}
void zoomedWithoutCache (benchmark::State& s)
{
    paintFrames (s, WaveformView::Mode::Zoomed, false, false);
}
void zoomedImageRender (benchmark::State& s)
{
    paintFrames (s, WaveformView::Mode::Zoomed, true, true);
}
} // namespace

BENCHMARK (zoomedScrolling)->Arg (600)->Arg (1000)->Arg (1600)->Unit (benchmark::kMicrosecond);
BENCHMARK (overviewPlaying)->Arg (600)->Arg (1000)->Arg (1600)->Unit (benchmark::kMicrosecond);
BENCHMARK (zoomedWithoutCache)->Arg (1000)->Unit (benchmark::kMicrosecond);
BENCHMARK (zoomedImageRender)->Arg (1000)->Unit (benchmark::kMicrosecond);
