// The VFX Studio window on four stand-in displays with four live outputs, the editor preview at
// the top frame-rate setting and the monitor tiles first as stills, then as live OpenGL
// previews, then as stills again (after a warm-up phase while the card thumbnails render). The
// bench runs the workspace's tick from a timer of its own at the same 8 Hz, to time each tick's
// work. Per phase: the longest message-thread block (the delay of a call posted every
// millisecond from another thread), the tick's interval (5th, 50th and 95th percentile), the
// CPU time of one tile's software paint, and the frame figures of the output windows and
// previews; then the message-thread time of each tile's still/live switch. A plain program:
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/bench/kelvo_vfx_studio_bench [seconds]
// With --hold N it only shows the studio (a broken line typed into the editor, tiles 2 and 4
// live) for N seconds, for a screenshot.

#include "audio/AudioEngine.h"
#include "settings/Settings.h"
#include "vfx/engine/VfxEngine.h"
#include "vfx/engine/output/VfxOutputManager.h"
#include "vfx/workspace/VfxLiveWorkspace.h"
#include "vfx/workspace/VfxStudioWindow.h"

#include <X11/Xlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <vector>

namespace
{
constexpr int displayCount = 4;
constexpr int displayWidth = 480, displayHeight = 270;
constexpr int defaultPhaseSeconds = 10;
constexpr int tilePaintRepeats = 50;

int ignoreXError (Display*, XErrorEvent*)
{
    return 0;
}

// Four displays in a row at the bottom of the screen (below the studio window on a 1440 px screen).
struct FourDisplays : vfx::DisplayProvider
{
    int top = 0;
    std::vector<vfx::DisplayArea> displays() const override
    {
        std::vector<vfx::DisplayArea> list;
        for (int i = 0; i < displayCount; ++i)
            list.push_back ({ { i * displayWidth, top, displayWidth, displayHeight }, i == 0 });
        return list;
    }
};

double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

// CPU time of the calling thread: on a loaded machine a long wall-clock gap with little CPU time
// was spent waiting (for a lock, or for a core), not working.
double threadCpuMs()
{
    timespec t{};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec * 1000.0 + (double)t.tv_nsec / 1.0e6;
}

double percentile (std::vector<double> values, double p)
{
    if (values.empty())
        return 0.0;
    std::sort (values.begin(), values.end());
    return values[(size_t)juce::jlimit (0, (int)values.size() - 1,
                                        (int)(p * (double)(values.size() - 1) + 0.5))];
}

// Context switches of the calling thread: involuntary ones mean another thread took the core.
std::pair<long, long> threadSwitches()
{
    rusage usage{};
    getrusage (RUSAGE_THREAD, &usage);
    return { usage.ru_nvcsw, usage.ru_nivcsw };
}

// The message thread's unavailability: a thread posts a call every millisecond with its post
// time; the delay until the message thread runs it is how long that thread was busy elsewhere
// (paints, ticks, X events) or waiting. For the longest delay it also keeps the message thread's
// CPU time and context switches since the call before: little CPU time with a voluntary switch
// means it was blocked (a lock); forced switches mean another thread had the core.
// Time the calling thread has waited, runnable, for a core (the kernel's run delay).
double threadRunDelayMs()
{
    std::FILE* f = std::fopen ("/proc/thread-self/schedstat", "r");
    if (f == nullptr)
        return 0.0;
    unsigned long long onCpu = 0, waiting = 0;
    const int read = std::fscanf (f, "%llu %llu", &onCpu, &waiting);
    std::fclose (f);
    return read == 2 ? (double)waiting / 1.0e6 : 0.0;
}

struct BlockProbe : juce::Thread
{
    BlockProbe() : juce::Thread ("block probe") {}
    ~BlockProbe() override { stop(); }

    double lastCpu = 0.0, longest = 0.0, longestCpu = 0.0, mostCpu = 0.0, lastRunDelay = 0.0,
           longestRunDelay = 0.0;
    std::pair<long, long> lastSwitches, longestSwitches;
    int over50 = 0;
    std::atomic<int> pending{ 0 };
    static constexpr double sampleAfterMs = 40.0;
    std::atomic<double> lastArrival{ 0.0 };
    std::atomic<bool> sampledThisBlock{ false };
    std::atomic<int> messageThreadId{ 0 };
    juce::CriticalSection samplesLock;
    juce::NamedValueSet samples; // system call number -> hold-ups seen in it

    juce::String sampleText()
    {
        const juce::ScopedLock lock (samplesLock);
        juce::String text;
        for (const auto& s : samples)
            text << " " << s.name.toString() << ":" << s.value.toString();
        return text.isEmpty() ? juce::String (" none") : text;
    }

    void run() override
    {
        while (!threadShouldExit())
        {
            const double posted = nowMs();
            ++pending;
            juce::MessageManager::callAsync ([this, posted] { arrived (posted); });
            wait (1);
            // While the message thread is held up, note the system call it sits in (202 futex: a
            // lock; 7 poll: the event loop or an X request), once per hold-up.
            if (pending.load() > 0 && nowMs() - lastArrival.load() > sampleAfterMs && !sampledThisBlock)
            {
                sampledThisBlock = true;
                juce::String call =
                    juce::File ("/proc/self/task/" + juce::String (messageThreadId.load()) + "/syscall")
                        .loadFileAsString()
                        .upToFirstOccurrenceOf (" ", false, false)
                        .trim();
                if (call.isEmpty())
                    call = "unknown";
                {
                    const juce::ScopedLock lock (samplesLock);
                    samples.set (call, samples[call].toString().getIntValue() + 1);
                }
            }
        }
    }
    void arrived (double posted)
    {
        --pending;
        lastArrival = nowMs();
        sampledThisBlock = false;
        if (messageThreadId.load() == 0)
            messageThreadId = (int)gettid();
        const double delay = nowMs() - posted, cpu = threadCpuMs(), runDelay = threadRunDelayMs();
        const auto switches = threadSwitches();
        if (lastCpu > 0.0)
        {
            if (delay > longest)
            {
                longest = delay;
                longestCpu = cpu - lastCpu;
                longestRunDelay = runDelay - lastRunDelay;
                longestSwitches = { switches.first - lastSwitches.first,
                                    switches.second - lastSwitches.second };
            }
            mostCpu = std::max (mostCpu, cpu - lastCpu);
            over50 += delay > 50.0 ? 1 : 0;
        }
        lastCpu = cpu;
        lastRunDelay = runDelay;
        lastSwitches = switches;
    }
    void start()
    {
        {
            const juce::ScopedLock lock (samplesLock);
            samples.clear();
        }
        lastArrival = nowMs();
        lastCpu = longest = longestCpu = mostCpu = 0.0;
        over50 = 0;
        startThread();
    }
    void stop()
    {
        stopThread (1000);
        while (pending.load() > 0)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }
};

// Runs the workspace's tick in place of its own timer, at the same rate, timing each tick.
struct TickDriver : juce::Timer
{
    vfx::VfxLiveWorkspace* workspace = nullptr;
    std::vector<double> durations;
    void timerCallback() override
    {
        const double start = nowMs();
        workspace->timerCallback();
        durations.push_back (nowMs() - start);
    }
};

void runFor (double ms)
{
    const double end = nowMs() + ms;
    while (nowMs() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
}

const char* const brokenLine = "    float broken = ;\n";

struct Bench
{
    Bench()
    {
        const auto screen = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->totalArea;
        displays.top = screen.getHeight() - displayHeight;
        root = juce::File::createTempFile ("studio-bench");
        root.createDirectory();
        settings::vfxFpsIdx.store (2);
        engine = std::make_unique<vfx::VfxEngine> (audio, root, displays);
        vfx::VisualScene program;
        program.layers.emplace_back();
        program.layers.back().instance.isfSource = "void main() { gl_FragColor = vec4(0.0, 0.0, 0.0, 1.0); }";
        engine->outputManager->setProgramScene (program);

        window = std::make_unique<vfx::VfxStudioWindow> (
            *engine, [] {}, displays);
        workspace = &window->getWorkspace();
        workspace->clock = [this]
        {
            const double t = nowMs();
            if (lastTick > 0.0)
                tickIntervals.push_back (t - lastTick);
            lastTick = t;
            return t;
        };

        // One factory visual live on each display.
        const auto visuals = engine->repository->getScripts();
        int display = 0;
        for (const auto& v : visuals)
        {
            if (!v.builtIn || display >= displayCount)
                continue;
            const auto id = engine->outputManager->claimDisplay (display, true, true);
            engine->outputManager->setOutputScene (id,
                                                   vfx::VfxLiveWorkspace::makeLiveScene (v.id, {}, id, {}));
            ++display;
        }
        workspace->refreshTiles();

        // An own visual in the editor, with a typed error: the preview keeps its last program.
        const auto created = engine->repository->createScript ("generator", "Mein Shader");
        workspace->rebuildCards();
        workspace->selectVisual (created.value);
        auto source = workspace->shaderEditor.getSource();
        const int at = source.indexOf ("void main() {\n") + (int)strlen ("void main() {\n");
        source = source.substring (0, at) + brokenLine + source.substring (at);
        workspace->shaderEditor.getDocument().replaceAllContent (source);
        workspace->stopTimer();
        ticks.workspace = workspace;
        ticks.startTimerHz (vfx::VfxLiveWorkspace::tickHz);
        runFor (3000); // thumbnails, compiles, first frames
    }

    ~Bench()
    {
        ticks.stopTimer();
        window.reset();
        engine.reset();
        root.deleteRecursively();
    }

    void phase (const char* name, int seconds)
    {
        tickIntervals.clear();
        ticks.durations.clear();
        lastTick = 0.0;
        probe.start();
        runFor (seconds * 1000.0);
        probe.stop();

        std::vector<double> paints;
        juce::Image image (juce::Image::ARGB, 1, 1, true);
        for (auto* tile : workspace->tiles)
        {
            image = juce::Image (juce::Image::ARGB, juce::jmax (1, tile->getWidth()),
                                 juce::jmax (1, tile->getHeight()), true);
            for (int i = 0; i < tilePaintRepeats; ++i)
            {
                juce::Graphics g (image);
                const double start = threadCpuMs();
                tile->paintEntireComponent (g, true);
                paints.push_back (threadCpuMs() - start);
            }
        }

        std::printf ("%-18s block max %6.1f ms (CPU %5.1f, waiting for a core %5.1f, switches %ld voluntary "
                     "%ld forced; most CPU in "
                     "one gap %5.1f; %d over 50) | tick p5 "
                     "%6.1f p50 %6.1f p95 %6.1f ms (%zu), tick "
                     "work p50 %5.2f max %5.2f ms | tile paint (CPU) p50 %5.2f p95 %5.2f max %5.2f ms\n",
                     name, probe.longest, probe.longestCpu, probe.longestRunDelay,
                     probe.longestSwitches.first, probe.longestSwitches.second, probe.mostCpu, probe.over50,
                     percentile (tickIntervals, 0.05), percentile (tickIntervals, 0.5),
                     percentile (tickIntervals, 0.95), tickIntervals.size(),
                     percentile (ticks.durations, 0.5), percentile (ticks.durations, 1.0),
                     percentile (paints, 0.5), percentile (paints, 0.95), percentile (paints, 1.0));
        for (int d = 0; d < displayCount; ++d)
        {
            const auto stats = engine->outputManager->getDisplayStats (d);
            std::printf ("    output %d: %5.1f fps, frame %5.2f ms", d + 1, stats.fps, stats.frameMs);
            if (auto* preview = workspace->tiles[d]->livePreview.get())
                std::printf (" | tile preview %5.1f fps, frame %5.2f ms", preview->getMeasuredFps(),
                             preview->getFrameTimeMs());
            std::printf ("\n");
        }
        std::printf ("    editor preview: %5.1f fps, frame %5.2f ms\n",
                     workspace->editorPreview.getMeasuredFps(), workspace->editorPreview.getFrameTimeMs());
        std::printf ("    system calls the message thread sat in when held up over %.0f ms:%s\n",
                     BlockProbe::sampleAfterMs, probe.sampleText().toRawUTF8());
        std::fflush (stdout);
    }

    // One tile at a time, as the tile menu switches them; each switch makes or deletes one
    // OpenGL context, which holds the message thread for a render pass of the shared GL thread.
    void switchTiles (bool live)
    {
        std::vector<double> took;
        probe.start();
        for (int d = 0; d < displayCount; ++d)
        {
            const double start = nowMs();
            workspace->setTileLivePreview (d, live);
            took.push_back (nowMs() - start);
            runFor (250);
        }
        runFor (1000);
        probe.stop();
        std::printf (
            "switch to %-8s per tile %5.1f %5.1f %5.1f %5.1f ms on the message thread; longest block "
            "meanwhile %6.1f ms\n",
            live ? "live" : "still", took[0], took[1], took[2], took[3], probe.longest);
        std::fflush (stdout);
    }

    AudioEngine audio{ nullptr };
    FourDisplays displays;
    juce::File root;
    std::unique_ptr<vfx::VfxEngine> engine;
    std::unique_ptr<vfx::VfxStudioWindow> window;
    vfx::VfxLiveWorkspace* workspace = nullptr;
    std::vector<double> tickIntervals;
    double lastTick = 0.0;
    BlockProbe probe;
    TickDriver ticks;
};
} // namespace

int main (int argc, char** argv)
{
    XSetErrorHandler (ignoreXError);
    const juce::ScopedJuceInitialiser_GUI juce;
    const juce::StringArray args (argv + 1, argc - 1);
    {
        Bench bench;
        if (const int hold = args.indexOf ("--hold"); hold >= 0)
        {
            // Above the displays' row on a 1080 px screen.
            bench.window->setBounds (0, 0, vfx::VfxStudioWindow::startWidth, bench.displays.top - 10);
            for (int d = 0; d < displayCount; ++d)
                bench.workspace->setTileLivePreview (d, d % 2 == 1);
            runFor (args[hold + 1].getIntValue() * 1000.0);
            return 0;
        }
        const int seconds = args.isEmpty() ? defaultPhaseSeconds : juce::jmax (1, args[0].getIntValue());
        bench.phase ("warm-up", seconds);
        bench.phase ("still tiles", seconds);
        bench.switchTiles (true);
        bench.phase ("live tiles", seconds);
        bench.switchTiles (false);
        bench.phase ("still tiles again", seconds);
    }
    return 0;
}
