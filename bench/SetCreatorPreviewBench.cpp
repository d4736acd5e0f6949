// The Set Creator's preview strip over a ten-minute busy waveform: one paint while pre-listening
// at the closest zoom (1/32 of the track) with the view following the play head, from the cached
// detail image (target 2 ms); one detail render at the 24,576 px width cap (reported); and one
// 40 ms timer tick of a page whose selected row plays through a sound-card-free device, with the
// strip's paint that the tick asks for (target 2 ms). Counters give the renders per paint.
// With KELVO_PREVIEW_SNAPSHOT=file.png the page's preview card is written there once.
// Needs a display for the page: run under xvfb-run.

#include "audio/AudioEngine.h"
#include "bench/WaveformFixture.h"
#include "library/LibraryService.h"
#include "library/db/LibraryDatabase.h"
#include "testing/TestAudioDevice.h"
#include "ui/setcreator/SetCreatorPanel.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <thread>

namespace
{
using Strip = SetCreatorPanel::PreviewStrip;

constexpr int waitLimitMs = 60'000;
constexpr int stripWidth = 1872, stripHeight = 104; // the strip of a 1920 px wide page
constexpr double tickSeconds = 0.04;
constexpr double fileRate = 8000.0;
constexpr double fileSeconds = 600.0;

void pumpUntil (const std::function<bool()>& done)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)waitLimitMs;
    while (!done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            std::abort();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }
}

juce::Image paintInto (Strip& s, juce::Image& image)
{
    juce::Graphics g (image);
    s.paint (g);
    return image;
}

struct Page
{
    Page()
    {
        device = kelvotest::openTestDevice (engine.getDeviceManager(), { 2, 256, 44100.0 });
        if (device == nullptr)
            std::abort();
        renderer = std::thread (
            [this]
            {
                while (running.load())
                {
                    device->process (256);
                    std::this_thread::sleep_for (std::chrono::milliseconds (5));
                }
            });

        const auto folder =
            juce::File::getSpecialLocation (juce::File::tempDirectory)
                .getChildFile ("kelvo-preview-bench-" + juce::String (juce::Time::currentTimeMillis()));
        folder.createDirectory();
        const auto audio = folder.getChildFile ("track.wav");
        {
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (
                wav.createWriterFor (audio.createOutputStream().release(), fileRate, 1, 16, {}, 0));
            juce::AudioBuffer<float> block (1, (int)fileRate);
            for (int s = 0; s < (int)fileRate; ++s)
                block.setSample (0, s, 0.3f * (float)std::sin (s * 0.3));
            for (int second = 0; second < (int)fileSeconds; ++second)
                writer->writeFromAudioSampleBuffer (block, 0, block.getNumSamples());
        }
        const auto dbFile = folder.getChildFile ("library.db");
        juce::int64 id = 0;
        {
            LibraryDatabase db;
            db.open (dbFile);
            id = db.insertOrFindTrack (audio.getFullPathName());
            db.storeAnalysis (id, 126.0, 0.1, benchfixture::busyWaveform()->toBlob(), "Am", 0.9, 0.1, 0.9,
                              AnalysisEngine::currentAnalysisVersion, 0.5, power::scoreVersion,
                              AnalysisStructures(), LibraryDatabase::analysisResultWrite, 0.1);
        }
        service->setLowResourceMode (true);
        bool opened = false;
        service->start (dbFile, [&] (const juce::String&) { opened = true; });
        pumpUntil ([&] { return opened; });

        panel = std::make_unique<SetCreatorPanel> (*service, 0, juce::String(), 2);
        auto list = std::make_shared<std::vector<setplan::Candidate>>();
        setplan::Candidate c;
        c.id = id;
        c.filePath = audio.getFullPathName();
        c.title = "Preview";
        c.key = "Am";
        c.bpm = 126.0;
        c.durationSeconds = fileSeconds;
        list->push_back (c);
        setplan::Result planned;
        planned.rows.push_back ({ 0, "Peak", 0.8 });
        panel->installResult (SetCandidateList (list), planned);
        pumpUntil ([&] { return panel->previewStrip.waveform != nullptr; });
        // Play from the middle, zoomed in as far as the strip goes.
        panel->previewStrip.onSeek (0.5);
        panel->previewStrip.onTogglePlay();
        pumpUntil ([&] { return engine.isPreviewPlaying(); });
        for (int i = 0; i < 12; ++i)
        {
            juce::MouseWheelDetails wheel{};
            wheel.deltaY = 1.0f;
            auto source = juce::Desktop::getInstance().getMainMouseSource();
            const juce::Point<float> at (400.0f, 30.0f);
            panel->previewStrip.mouseWheelMove (
                juce::MouseEvent (source, at, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &panel->previewStrip,
                                  &panel->previewStrip, juce::Time::getCurrentTime(), at,
                                  juce::Time::getCurrentTime(), 1, false),
                wheel);
        }
        // A prepared track: main cue, hot cues and two loops around the play head.
        pumpUntil ([&] { return panel->mainCueButton.isEnabled(); });
        panel->previewStrip.onMoveCue (0, 0.492);
        panel->previewStrip.onMoveCue (1, 0.4965);
        panel->previewStrip.onMoveCue (4, 0.507);
        panel->previewStrip.onHotCueAt (0.511);
        panel->addLoopButton.onClick();
        panel->previewStrip.onSeek (0.488);
        panel->loopLengthBox.setSelectedId (SetCreatorPanel::loopLengthItemId (2.0),
                                            juce::sendNotificationSync);
        panel->addLoopButton.onClick();
        panel->previewStrip.onSeek (0.5);
        // Playback restarting turns following on again.
        panel->previewStrip.setPlayState (0.5, false);

        if (const auto path = juce::SystemStats::getEnvironmentVariable ("KELVO_PREVIEW_SNAPSHOT", {});
            path.isNotEmpty())
        {
            panel->timerCallback();
            const auto card = panel->getAreas().previewCard;
            const auto image = panel->createComponentSnapshot (card, true, 1.0f);
            juce::File (path).deleteFile();
            juce::FileOutputStream out ((juce::File (path)));
            juce::PNGImageFormat().writeImageToStream (image, out);
        }
    }

    ~Page()
    {
        running = false;
        renderer.join();
    }

    juce::ScopedJuceInitialiser_GUI init;
    AudioEngine engine{ nullptr };
    kelvotest::TestAudioDevice* device = nullptr;
    std::atomic<bool> running{ true };
    std::thread renderer;
    std::unique_ptr<LibraryService> service = std::make_unique<LibraryService> (engine);
    std::unique_ptr<SetCreatorPanel> panel;
};

// One page for the whole run, never destroyed, so nothing outlasts the framework.
Page& page()
{
    static auto* p = new Page();
    return *p;
}

void paintFollowingAtClosestZoom (benchmark::State& state)
{
    page();
    Strip strip;
    strip.setSize (stripWidth, stripHeight);
    strip.setWaveform (benchfixture::busyWaveform(), benchfixture::trackSeconds, 0);
    strip.viewLength = Strip::minViewLength;
    juce::Image image (juce::Image::ARGB, stripWidth, stripHeight, true);
    double position = 0.3;
    strip.setPlayState (position, true);
    paintInto (strip, image); // the first render is not what a playing frame costs
    const int rendersBefore = strip.detailRenders;
    for (auto _ : state)
    {
        position += tickSeconds / benchfixture::trackSeconds;
        strip.setPlayState (position, true);
        paintInto (strip, image);
    }
    state.counters["rendersPerPaint"] =
        (double)(strip.detailRenders - rendersBefore) / (double)state.iterations();
    state.counters["followed"] = strip.followPlayhead ? 1.0 : 0.0;
}

void detailRenderAtWidthCap (benchmark::State& state)
{
    page();
    Strip strip;
    strip.setSize (6028, stripHeight); // a view plus two margins at twice the density: 36,000 px
    strip.setWaveform (benchfixture::busyWaveform(), benchfixture::trackSeconds, 0);
    strip.viewLength = 0.25;
    strip.viewStart = 0.375;
    juce::Image image (juce::Image::ARGB, strip.getWidth(), stripHeight, true);
    for (auto _ : state)
    {
        strip.resetCaches();
        paintInto (strip, image);
    }
    state.counters["imageWidth"] = strip.detailCacheWidth;
}

void timerTickWhilePlaying (benchmark::State& state)
{
    auto& p = page();
    auto& strip = p.panel->previewStrip;
    juce::Image image (juce::Image::ARGB, strip.getWidth(), strip.getHeight(), true);
    p.panel->timerCallback();
    paintInto (strip, image);
    const int rendersBefore = strip.detailRenders;
    for (auto _ : state)
    {
        state.PauseTiming();
        // The device renders 40 ms of pre-listening between two ticks.
        const double target = p.engine.getPreviewPosition() + tickSeconds;
        pumpUntil ([&] { return p.engine.getPreviewPosition() >= target; });
        state.ResumeTiming();
        p.panel->timerCallback();
        paintInto (strip, image);
    }
    state.counters["rendersPerTick"] =
        (double)(strip.detailRenders - rendersBefore) / (double)state.iterations();
    state.counters["playing"] = strip.playing ? 1.0 : 0.0;
    state.counters["viewLength"] = strip.viewLength;
}

void timerTickAlone (benchmark::State& state)
{
    auto& p = page();
    for (auto _ : state)
        p.panel->timerCallback();
}
} // namespace

BENCHMARK (paintFollowingAtClosestZoom)->Unit (benchmark::kMillisecond)->Iterations (500);
BENCHMARK (detailRenderAtWidthCap)->Unit (benchmark::kMillisecond)->Iterations (10);
BENCHMARK (timerTickWhilePlaying)->Unit (benchmark::kMillisecond)->Iterations (200);
BENCHMARK (timerTickAlone)->Unit (benchmark::kMicrosecond);
