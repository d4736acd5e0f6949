// Cost of one frame of the parallel waveform strip at 1920 px with four playing decks in
// software rendering: the frame update plus the repaint it causes. A position-only frame
// repaints the rows (the phase comparison is on), the top bar and the gaps; a full frame follows
// a change of the shared span, so every row re-renders its cached image and the whole strip is
// painted. A frame has 13.3 ms at 75 per second. Needs a display: run under xvfb-run.

#include "audio/AudioEngine.h"
#include "bench/WaveformFixture.h"
#include "library/LibraryService.h"
#include "settings/Settings.h"
#include "settings/WaveProfile.h"
#include "ui/waveform/ParallelWaveformStrip.h"

#include <X11/Xlib.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace
{
// Xvfb has no window manager; Xlib's default handler would end the program on a harmless error.
int reportXError (Display*, XErrorEvent* event)
{
    std::fprintf (stderr, "X error %d ignored\n", (int)event->error_code);
    return 0;
}
const bool xErrorsReported = [] { return XSetErrorHandler (reportXError), true; }();

using benchfixture::busyWaveform;
using benchfixture::trackSeconds;

constexpr double frameSeconds = 1.0 / 75.0;
constexpr int stripWidth = 1920;
constexpr int rowHeight = 100;
constexpr int numDecks = 4;

struct Bench
{
    Bench()
    {
        waveprofile::applyBuiltInDefaults();
        engine.getDeviceManager().closeAudioDevice();
        const auto waveform = busyWaveform();
        for (int i = 0; i < numDecks; ++i)
        {
            auto track = std::make_shared<LoadedTrack>();
            track->audio.setSize (2, 1);
            track->numSamples = (std::int64_t) (trackSeconds * 44100.0);
            track->durationSeconds = trackSeconds;
            track->bpm = 124.0 + i;
            track->firstBeat = 0.1 * i;
            track->firstDownbeat = 0.1 * i;
            track->barOrigin = 0.1 * i;
            track->waveform = waveform;
            auto& deck = engine.getDeck (i);
            deck.installTrack (track);
            deck.published.duration = trackSeconds;
            deck.published.bpm.show (track->bpm);
            deck.published.firstBeat.show (track->firstBeat);
            deck.published.firstDownbeat.show (track->firstDownbeat);
            deck.published.barOrigin = track->barOrigin;
            deck.published.state.show ((std::int32_t)Deck::State::Playing);
            deck.published.rate.show (0.0); // positions are set per frame below
            deck.published.beatPhase.show (0.25 * i);
            deck.controls.sync = i != 0;
        }
        engine.setSyncMaster (0);
        settings::phaseAlignEnabled = true;
        settings::stripWindowSeconds = 8.0;
        strip = std::make_unique<ParallelWaveformStrip> (engine, library);
        strip->setVisibleDeckCount (numDecks);
        strip->setSize (stripWidth, ParallelWaveformStrip::topBarHeight + numDecks * rowHeight);
        strip->addToDesktop (0);
        strip->setVisible (true);
        strip->updateFrame();
    }

    juce::ScopedJuceInitialiser_GUI init;
    AudioEngine engine{ nullptr };
    LibraryService library{ engine };
    std::unique_ptr<ParallelWaveformStrip> strip;
    double position = 60.0;
};

Bench& bench()
{
    static auto* b = new Bench();
    return *b;
}

void advance (Bench& b)
{
    b.position += frameSeconds;
    if (b.position > trackSeconds - 60.0)
        b.position = 60.0;
    for (int i = 0; i < numDecks; ++i)
        b.engine.getDeck (i).published.position.show (b.position + 0.37 * i);
}

void stripFrame (benchmark::State& state, bool full)
{
    auto& b = bench();
    auto& strip = *b.strip;
    juce::Image frame (juce::Image::ARGB, strip.getWidth(), strip.getHeight(), true,
                       juce::SoftwareImageType());
    const juce::Rectangle<int> rowsArea (ParallelWaveformStrip::labelWidth, 0,
                                         strip.getWidth() - ParallelWaveformStrip::labelWidth,
                                         strip.getHeight());
    bool longer = false;
    for (auto _ : state)
    {
        advance (b);
        if (full)
        {
            longer = !longer;
            settings::stripWindowSeconds = longer ? 10.0 : 8.0;
        }
        strip.updateFrame();
        juce::Graphics g (frame);
        if (!full)
            g.reduceClipRegion (rowsArea);
        strip.paintEntireComponent (g, true);
        benchmark::ClobberMemory();
    }
}

void positionFrame (benchmark::State& s)
{
    stripFrame (s, false);
}
void fullFrame (benchmark::State& s)
{
    stripFrame (s, true);
}
} // namespace

BENCHMARK (positionFrame)->Unit (benchmark::kMillisecond);
BENCHMARK (fullFrame)->Unit (benchmark::kMillisecond);
