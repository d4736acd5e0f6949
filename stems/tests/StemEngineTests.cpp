#include "audio/tests/LogCapture.h"
#include "core/LoadedTrack.h"
#include "core/ThreadPriority.h"
#include "settings/Settings.h"
#include "stems/StemEngine.h"
#include "stems/neural/RunFrame.h"
#include "stems/tests/StemTestSignals.h"
#include "testing/CpuTime.h"
#include "testing/TestEnvironment.h"
#include "testing/ThreadsByName.h"
#include "testing/Watchdog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>

namespace
{
constexpr double rate = 44100.0;
// Only stops a hung test: beside a loaded machine a batch at the lowest priority moves slowly
// but moves.
constexpr int waitMs = 300000;

struct Outcome
{
    std::vector<bool> starts;
    int progressCount = 0;
    float lastProgress = 0.0f;
    std::shared_ptr<juce::AudioBuffer<float>> stems;
    juce::StringArray errors;
    bool done = false;
};

StemEngine::JobCallbacks recordInto (Outcome& o)
{
    StemEngine::JobCallbacks cb;
    cb.onStart = [&o] (bool exists) { o.starts.push_back (exists); };
    cb.onProgress = [&o] (float p)
    {
        ++o.progressCount;
        o.lastProgress = p;
    };
    cb.onDone = [&o] (std::shared_ptr<juce::AudioBuffer<float>> b)
    {
        o.stems = b;
        o.done = true;
    };
    cb.onError = [&o] (juce::String e)
    {
        o.errors.add (e);
        o.done = true;
    };
    return cb;
}

// A decoded track from a generated mix, with its source file written beside.
std::shared_ptr<LoadedTrack> makeTrack (const juce::String& name, double seconds, juce::uint32 seed = 1)
{
    const auto n = (int)(rate * seconds);
    auto sources = stemtest::makeSources (rate, n, seed);
    auto track = std::make_shared<LoadedTrack>();
    track->file = kelvotest::freshFolder ("tracks-" + name).getChildFile (name + ".wav");
    EXPECT_TRUE (stemtest::writeWav (track->file, sources.mix, rate, 16));
    track->audio = std::move (sources.mix);
    track->sampleRate = rate;
    track->numSamples = n;
    return track;
}

bool waitFor (const std::function<bool()>& predicate, int timeoutMs = waitMs)
{
    return kelvotest::runMessageLoopUntil (predicate, timeoutMs);
}

// Runs every message posted so far: a marker posted now arrives after all of them.
bool drainMessages()
{
    auto drained = std::make_shared<bool> (false);
    juce::MessageManager::callAsync ([drained] { *drained = true; });
    return waitFor ([drained] { return *drained; });
}

struct BackendGuard
{
    ~BackendGuard()
    {
        settings::stemSeparationBackend = 0;
        settings::stemNeuralModel = 0;
    }
};
} // namespace

TEST (StemEngine, SeparatesOnceThenAnswersFromTheCache)
{
    StemEngine engine;
    const auto track = makeTrack ("deck", 4.0);
    Outcome first;
    engine.requestStems (0, track, recordInto (first), true);
    ASSERT_TRUE (waitFor ([&] { return first.done; }));
    ASSERT_NE (first.stems, nullptr);
    EXPECT_EQ (first.stems->getNumChannels(), 8);
    EXPECT_EQ (first.stems->getNumSamples(), track->audio.getNumSamples());
    EXPECT_EQ (first.starts, std::vector<bool> ({ false }));
    EXPECT_GT (first.progressCount, 0);
    EXPECT_TRUE (StemEngine::hasValidCache (*track));

    // From the cache: no separator runs, also with separation switched off.
    for (const bool enabled : { true, false })
    {
        Outcome again;
        engine.requestStems (1, track, recordInto (again), enabled);
        ASSERT_TRUE (waitFor ([&] { return again.done; }));
        ASSERT_NE (again.stems, nullptr);
        EXPECT_EQ (again.starts, std::vector<bool> ({ true }));
        EXPECT_EQ (again.progressCount, 0);
        EXPECT_NEAR (again.stems->getSample (2, 1000), first.stems->getSample (2, 1000), 1e-6);
    }
}

TEST (StemEngine, DamagedOrMismatchedCacheIsSeparatedAgain)
{
    // Outlives the engine, whose destructor would wait for a blocked job.
    const kelvotest::Watchdog watchdog ("stem jobs over damaged caches", 120000);
    StemEngine engine;
    const auto track = makeTrack ("damaged", 3.0);
    const auto cache = StemEngine::cacheFileFor (track->file, rate, track->numSamples);
    // A cache of the wrong length (five samples short), one cut in half, a FIFO, a link to
    // /dev/zero and one whose frames contradict its header are all replaced; none may block the
    // stem thread.
    for (const auto& damage :
         { std::function<void()> (
               [&]
               {
                   juce::AudioBuffer<float> shortStems (8, (int)track->numSamples - 5);
                   shortStems.clear();
                   ASSERT_TRUE (StemEngine::writeStemCache (cache, shortStems, rate));
               }),
           std::function<void()> (
               [&]
               {
                   juce::MemoryBlock data;
                   cache.loadFileAsData (data);
                   cache.replaceWithData (data.getData(), data.getSize() / 2);
               }),
           std::function<void()> (
               [&]
               {
                   cache.deleteFile();
                   ASSERT_EQ (::mkfifo (cache.getFullPathName().toRawUTF8(), 0600), 0);
               }),
           std::function<void()> (
               [&]
               {
                   cache.deleteFile();
                   ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (cache, true));
               }),
           std::function<void()> (
               [&]
               {
                   // Its frames hold two channels where the header says eight.
                   ASSERT_TRUE (stemtest::writeFlacWithFalseHeader (cache, track->audio, rate,
                                                                    StemEngine::numStemChannels));
               }) })
    {
        damage();
        Outcome o;
        engine.requestStems (0, track, recordInto (o), true);
        ASSERT_TRUE (waitFor ([&] { return o.done; }));
        ASSERT_NE (o.stems, nullptr);
        EXPECT_EQ (o.starts, std::vector<bool> ({ true }));
        EXPECT_GT (o.progressCount, 0); // separated, not read
        // Real stems, not the silent cache: the bass stem carries the bass.
        EXPECT_GT (o.stems->getMagnitude (4, 0, o.stems->getNumSamples()), 0.1f);
        EXPECT_TRUE (StemEngine::validateCache (track->file, rate, track->numSamples).valid);
    }
}

TEST (StemEngine, ErrorsReachTheCaller)
{
    StemEngine engine;
    BackendGuard guard;
    {
        Outcome o;
        engine.requestStems (2, nullptr, recordInto (o), true);
        ASSERT_TRUE (waitFor ([&] { return o.done; }));
        EXPECT_EQ (o.errors, juce::StringArray ("Kein Track geladen."));
    }
    const auto track = makeTrack ("errors", 2.0);
    {
        Outcome o;
        engine.requestStems (2, track, recordInto (o), false);
        ASSERT_TRUE (waitFor ([&] { return o.done; }));
        EXPECT_EQ (o.starts, std::vector<bool> ({ false }));
        EXPECT_EQ (o.errors, juce::StringArray ("DaZO: Stem-Berechnung deaktiviert."));
    }
    {
        settings::stemSeparationBackend = 1;
        settings::stemNeuralModel = 2;
        Outcome o;
        engine.requestStems (2, track, recordInto (o), true);
        ASSERT_TRUE (waitFor ([&] { return o.done; }));
        EXPECT_EQ (o.errors, juce::StringArray (
                                 juce::String::fromUTF8 (
                                     "Das gebündelte Modell 'models/htdemucs.onnx' wurde nicht gefunden. "
                                     "Die Datei gehört in den Ordner '") +
                                 neural::programFolder().getChildFile ("models").getFullPathName() + "'."));
        EXPECT_EQ (o.stems, nullptr);
    }
}

// A model file that is there but gives no session (damaged, not a model, a graph that breaks
// the contract): the deck and the library batch name the file and where an intact one belongs,
// in words; the runtime's own reason goes to the log whole.
TEST (StemEngine, ModelFilesThatGiveNoSessionAreNamedWithWhereTheyBelong)
{
    StemEngine engine;
    BackendGuard guard;
    const auto folder = kelvotest::freshFolder ("damaged-models");
    const auto garbage = folder.getChildFile ("htdemucs.onnx");
    ASSERT_TRUE (garbage.replaceWithText ("this is not a model"));
    // An empty file reads as an ONNX model without a graph.
    const auto empty = folder.getChildFile ("empty").getChildFile ("htdemucs.onnx");
    ASSERT_TRUE (empty.create().wasOk());
    // Spleeter's folder with one of its four files damaged.
    const auto spleeter = folder.getChildFile ("spleeter");
    ASSERT_TRUE (juce::File (KELVO_NEURAL_TEST_MODELS "/spleeter").copyDirectoryTo (spleeter));
    ASSERT_TRUE (spleeter.getChildFile ("drums.fp16.onnx").replaceWithText ("broken"));

    struct Case
    {
        const char* what;
        int model; // the model setting: 0 Spleeter, 2 HTDemucs
        const char* variable;
        juce::File pointedAt, named;
        juce::String loggedReason;
    };
    const juce::File huge (KELVO_NEURAL_TEST_MODELS "/demucs_huge_shape.onnx");
    const Case cases[] = {
        // A graph that declares an output of 2^66 elements: the session refuses it.
        { "graph too large", 2, "KELVO_HTDEMUCS_MODEL", huge, huge,
          "Tensor 'spec_out' declares more than 1073741824 elements" },
        { "not a model", 2, "KELVO_HTDEMUCS_MODEL", garbage, garbage, "protobuf parsing failed" },
        { "empty file", 2, "KELVO_HTDEMUCS_MODEL", empty, empty, "" },
        { "one of Spleeter's files", 0, "KELVO_SPLEETER_MODEL_DIR", spleeter,
          spleeter.getChildFile ("drums.fp16.onnx"), "protobuf parsing failed" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        settings::stemSeparationBackend = 1;
        settings::stemNeuralModel = c.model;
        setenv (c.variable, c.pointedAt.getFullPathName().toRawUTF8(), 1);
        const juce::String expected =
            juce::String::fromUTF8 ("Die Modelldatei '") + c.named.getFileName() +
            juce::String::fromUTF8 (
                "' ist beschädigt oder kein passendes Modell. Eine intakte Datei gehört in den "
                "Ordner '") +
            c.named.getParentDirectory().getFullPathName() + "'.";

        kelvotest::LogCapture log;
        const auto track = makeTrack ("damagedmodel", 1.0);
        Outcome o;
        engine.requestStems (0, track, recordInto (o), true);
        ASSERT_TRUE (waitFor ([&] { return o.done; }));
        EXPECT_EQ (o.stems, nullptr);
        EXPECT_EQ (o.errors, juce::StringArray (expected));
        const auto lines = log.lines().joinIntoString ("\n");
        EXPECT_TRUE (lines.contains ("model file " + c.named.getFullPathName() + " unusable: ") &&
                     lines.contains (c.loggedReason))
            << lines;

        engine.startBatch ({ track->file });
        ASSERT_TRUE (waitFor ([&] { return !engine.getBatchStatus().running; }));
        const auto batch = engine.getBatchStatus();
        unsetenv (c.variable);
        EXPECT_EQ (batch.failed, 1);
        EXPECT_EQ (batch.lastError, expected);
    }
}

TEST (StemEngine, NeuralBackendRunsTheChosenFamilyOnTheTrackFile)
{
    StemEngine engine;
    BackendGuard guard;
    settings::stemSeparationBackend = 1;
    settings::stemNeuralModel = 0; // Spleeter
    // Tiny graphs whose estimates are 1, 2, 3 and 4 times the mixture: the masks split the mix
    // by the squares of those gains.
    setenv ("KELVO_SPLEETER_MODEL_DIR", KELVO_NEURAL_TEST_MODELS "/spleeter", 1);
    const auto track = makeTrack ("neural", 1.5);
    Outcome o;
    engine.requestStems (1, track, recordInto (o), true);
    ASSERT_TRUE (waitFor ([&] { return o.done; }));
    unsetenv ("KELVO_SPLEETER_MODEL_DIR");
    ASSERT_TRUE (o.errors.isEmpty()) << o.errors.joinIntoString ("; ");
    ASSERT_NE (o.stems, nullptr);
    ASSERT_EQ (o.stems->getNumSamples(), track->audio.getNumSamples());
    EXPECT_GT (o.progressCount, 0);
    // The separator reads the file, not the decoded track: compare with what the file holds.
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (track->file));
    ASSERT_NE (reader, nullptr);
    juce::AudioBuffer<float> mix (2, track->audio.getNumSamples());
    reader->read (&mix, 0, mix.getNumSamples(), 0, true, true);
    const float shares[4] = { 1.0f / 30.0f, 4.0f / 30.0f, 9.0f / 30.0f, 16.0f / 30.0f };
    for (int k = 0; k < 4; ++k)
        for (int c = 0; c < 2; ++c)
        {
            float worst = 0.0f;
            for (int i = 0; i < mix.getNumSamples(); ++i)
                worst = std::max (
                    worst, std::abs (o.stems->getSample (2 * k + c, i) - shares[k] * mix.getSample (c, i)));
            EXPECT_LT (worst, 1e-4f) << "stem " << k << " channel " << c;
        }
}

TEST (StemEngine, MemoryCheckAndEmptySeparatorResult)
{
    EXPECT_FALSE (StemEngine::notEnoughMemoryFor ((juce::int64) (rate * 60), 0));
    // Four hours of stems at 192 kHz need far more than this machine has.
    EXPECT_TRUE (StemEngine::notEnoughMemoryFor ((juce::int64) (192000.0 * 4 * 3600), 0));

    juce::String error;
    juce::AudioBuffer<float> empty (2, 0);
    EXPECT_EQ (StemEngine::separateBuffer (empty, {}, rate, {}, {}, error), nullptr);
    EXPECT_EQ (error, "Die Stem-Trennung hat kein Ergebnis geliefert.");
}

TEST (StemEngine, NewRequestWithdrawsTheOldResult)
{
    StemEngine engine;
    const auto oldTrack = makeTrack ("old", 6.0, 2);
    const auto newTrack = makeTrack ("new", 2.0, 3);
    Outcome oldOutcome, newOutcome;
    engine.requestStems (3, oldTrack, recordInto (oldOutcome), true);
    const auto oldFlag = engine.getDeckJobCancelFlag (3);
    engine.requestStems (3, newTrack, recordInto (newOutcome), true);
    EXPECT_TRUE (oldFlag->load());
    EXPECT_FALSE (engine.getDeckJobCancelFlag (3)->load());
    ASSERT_TRUE (waitFor ([&] { return newOutcome.done; }));
    ASSERT_NE (newOutcome.stems, nullptr);
    EXPECT_EQ (newOutcome.stems->getNumSamples(), newTrack->audio.getNumSamples());
    // The old job ran before the new one on the single pool thread: all it posted has arrived.
    ASSERT_TRUE (drainMessages());
    EXPECT_FALSE (oldOutcome.done);
    EXPECT_EQ (oldOutcome.stems, nullptr);
    EXPECT_FALSE (StemEngine::hasValidCache (*oldTrack));
}

TEST (StemEngine, EveryRequestIsAnsweredOnceAndCallersOfOneTrackShareItsJob)
{
    // How a deck's request can end; each caller hears exactly one answer.
    enum class End
    {
        done,
        error,
        otherTrackRequested,
        cancelled,
        allWorkCancelled,
        cancelledUnlessForOther,
        keptForItsTrack
    };
    struct Case
    {
        const char* name;
        End end;
        bool joined; // a second caller asks for the same track while the job runs
    };
    const Case cases[] = {
        { "done", End::done, false },
        { "done, shared", End::done, true },
        { "error", End::error, false },
        { "error, shared", End::error, true },
        { "another track requested", End::otherTrackRequested, true },
        { "cancelled", End::cancelled, true },
        { "all work cancelled", End::allWorkCancelled, false },
        { "cancelled unless for another track", End::cancelledUnlessForOther, true },
        { "kept for its own track", End::keptForItsTrack, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        StemEngine engine;
        const auto track = makeTrack (juce::String ("answer") + juce::String ((int)c.end), 4.0, 9);
        const auto other = makeTrack ("answer-other", 1.0, 10);
        struct Answers
        {
            Outcome outcome;
            int cancelled = 0;
            int answers() const { return (outcome.done ? 1 : 0) + cancelled; }
        };
        Answers first, second, third;
        auto callbacksFor = [] (Answers& a)
        {
            auto cb = recordInto (a.outcome);
            cb.onCancelled = [&a] { ++a.cancelled; };
            return cb;
        };
        const bool enabled = c.end != End::error; // no cache and no separation: an error
        engine.requestStems (2, track, callbacksFor (first), enabled);
        const auto flag = engine.getDeckJobCancelFlag (2);
        if (c.joined)
        {
            engine.requestStems (2, track, callbacksFor (second), enabled);
            EXPECT_EQ (engine.getDeckJobCancelFlag (2), flag) << "the second caller joined the job";
        }
        switch (c.end)
        {
        case End::otherTrackRequested:
            engine.requestStems (2, other, callbacksFor (third), true);
            break;
        case End::cancelled:
            engine.cancelDeckJob (2);
            break;
        case End::allWorkCancelled:
            engine.cancelAllWork();
            break;
        case End::cancelledUnlessForOther:
            engine.cancelDeckJobUnlessFor (2, other);
            break;
        case End::keptForItsTrack:
            engine.cancelDeckJobUnlessFor (2, track);
            break;
        default:
            break;
        }
        const bool cancelled = c.end == End::otherTrackRequested || c.end == End::cancelled ||
                               c.end == End::allWorkCancelled || c.end == End::cancelledUnlessForOther;
        EXPECT_EQ (flag->load(), cancelled);
        std::vector<Answers*> callers{ &first };
        if (c.joined)
            callers.push_back (&second);
        ASSERT_TRUE (waitFor (
            [&] {
                return std::all_of (callers.begin(), callers.end(),
                                    [] (auto* a) { return a->answers() > 0; });
            }));
        if (c.end == End::otherTrackRequested)
            ASSERT_TRUE (waitFor ([&] { return third.outcome.done; }));
        // Whatever the job still posts arrives before a later job's answer (one pool thread);
        // nobody hears a second answer.
        Outcome later;
        engine.requestStems (3, other, recordInto (later), true);
        ASSERT_TRUE (waitFor ([&] { return later.done; }));
        ASSERT_TRUE (drainMessages());
        for (auto* a : callers)
        {
            EXPECT_EQ (a->answers(), 1);
            EXPECT_EQ (a->cancelled, cancelled ? 1 : 0);
            EXPECT_EQ (a->outcome.stems != nullptr, c.end == End::done || c.end == End::keptForItsTrack);
            EXPECT_EQ (a->outcome.errors.size(), c.end == End::error ? 1 : 0);
        }
        if (c.end == End::otherTrackRequested)
            EXPECT_NE (third.outcome.stems, nullptr) << "the new track's request ran on";
    }
}

TEST (StemEngine, CancelAndDestructionStopARunningJobQuickly)
{
    const auto track = makeTrack ("cancel", 60.0, 4);
    Outcome o;
    auto engine = std::make_unique<StemEngine>();
    // Processor time of the whole process (the job and its chunk threads): unlike wall time it
    // does not grow when the machine is busy.
    const auto requestedCpuMs = kelvotest::processCpuMs();
    engine->requestStems (0, track, recordInto (o), true);
    // A tenth of the separation has run: the rest would cost about nine times as much.
    constexpr float cancelAtProgress = 0.1f;
    ASSERT_TRUE (waitFor ([&] { return o.lastProgress >= cancelAtProgress; }));
    // Destruction waits for the pool; the job sees its flag within a frame of work, far less
    // than the tenth before (processor time; how long the quit takes is the benchmark's matter).
    const auto cancelledCpuMs = kelvotest::processCpuMs();
    engine->cancelDeckJob (0);
    engine.reset();
    const auto afterMs = kelvotest::processCpuMs() - cancelledCpuMs,
               beforeMs = cancelledCpuMs - requestedCpuMs;
    std::printf ("before the cancel %.0f ms, after it %.0f ms of processor time\n", beforeMs, afterMs);
    EXPECT_LT (afterMs, beforeMs / 4.0);
    // Everything the job posted has arrived once the engine is gone; it stopped before its last
    // frame, delivered nothing and wrote no cache.
    ASSERT_TRUE (drainMessages());
    EXPECT_LT (o.lastProgress, 1.0f);
    EXPECT_FALSE (o.done);
    EXPECT_FALSE (StemEngine::hasValidCache (*track));
}

//==============================================================================
TEST (StemBatch, GeneratesThenSkipsWhatIsCached)
{
    StemEngine engine;
    const auto a = makeTrack ("batchA", 2.0, 5), b = makeTrack ("batchB", 2.5, 6);
    const auto bad = kelvotest::freshFolder ("batchBad").getChildFile ("broken.wav");
    bad.replaceWithText ("not audio");

    engine.startBatch ({ a->file, b->file, a->file, bad });
    ASSERT_TRUE (waitFor (
        [&]
        {
            const auto s = engine.getBatchStatus();
            return !s.running && s.processed == 4;
        }));
    auto s = engine.getBatchStatus();
    EXPECT_EQ (s.total, 4);
    EXPECT_EQ (s.generated, 2);
    EXPECT_EQ (s.cached, 1); // the second occurrence of a
    EXPECT_EQ (s.failed, 1);
    EXPECT_TRUE (s.currentName.isEmpty());
    EXPECT_TRUE (s.currentPath.isEmpty());
    EXPECT_TRUE (StemEngine::hasValidCache (*a));
    EXPECT_TRUE (StemEngine::hasValidCache (*b));

    engine.startBatch ({ a->file, b->file });
    ASSERT_TRUE (waitFor ([&] { return !engine.getBatchStatus().running; }));
    s = engine.getBatchStatus();
    EXPECT_EQ (s.total, 2);
    EXPECT_EQ (s.processed, 2);
    EXPECT_EQ (s.cached, 2);
    EXPECT_EQ (s.generated, 0);

    engine.startBatch ({});
    EXPECT_EQ (engine.getBatchStatus().total, 2);
}

TEST (StemBatch, CancelStopsTheFileBeingSeparated)
{
    StemEngine engine;
    const auto longTrack = makeTrack ("batchLong", 90.0, 8), next = makeTrack ("batchNext", 2.0, 9);
    engine.startBatch ({ longTrack->file, next->file });
    ASSERT_TRUE (waitFor ([&] { return engine.getBatchStatus().currentProgress > 0.0f; }));
    EXPECT_EQ (engine.getBatchStatus().currentName, "batchLong");
    engine.cancelBatch();
    // How soon it stops is the benchmark's matter; here: that it stops inside the long file,
    // which is left without stems, and never starts the next.
    ASSERT_TRUE (waitFor ([&] { return !engine.getBatchStatus().running; }));
    const auto s = engine.getBatchStatus();
    EXPECT_EQ (s.total, 2);
    EXPECT_EQ (s.processed, 1);
    EXPECT_EQ (s.generated, 0);
    EXPECT_EQ (s.failed, 0);
    EXPECT_FALSE (StemEngine::hasValidCacheForFile (longTrack->file));
    EXPECT_FALSE (StemEngine::hasValidCacheForFile (next->file));
}

// The batch runs below the audio thread, and so do the chunk threads its separation starts, all
// in the normal class: the idle class would stop the batch dead on a busy machine.
TEST (StemBatch, TheBatchThreadAndItsChunkThreadsRunAtTheLowestNiceValueInTheNormalClass)
{
    namespace tp = kelvo::threadpriority;
    StemEngine engine;
    const auto longTrack = makeTrack ("batchPriority", 90.0, 10);
    engine.startBatch ({ longTrack->file });
    ASSERT_TRUE (waitFor ([&] { return engine.getBatchStatus().currentProgress > 0.0f; }));
    // The batch thread's name is too long for the kernel: it is a lowered thread not named as a
    // chunk thread (a chunk thread that has only just started has no name of its own yet).
    std::vector<tp::Setting> lowered;
    for (const auto& t : kelvotest::threadsNamed (""))
        if (const auto s = tp::ofThread (t.id);
            s.valid && s.nice == tp::lowestNice && !t.name.startsWith ("stem-chunk-"))
            lowered.push_back (s);
    ASSERT_GE (lowered.size(), 1u);
    for (const auto& s : lowered)
        EXPECT_FALSE (s.idleClass);
    const auto chunks = kelvotest::threadsNamed ("stem-chunk-");
    for (const auto& chunk : chunks)
        if (const auto s = tp::ofThread (chunk.id); s.valid)
        {
            EXPECT_EQ (s.nice, tp::lowestNice) << chunk.name;
            EXPECT_FALSE (s.idleClass) << chunk.name;
        }
    EXPECT_FALSE (tp::ofCurrentThread().idleClass);
    engine.cancelBatch();
    ASSERT_TRUE (waitFor ([&] { return !engine.getBatchStatus().running; }));
}

TEST (StemBatch, DisplayNames)
{
    const std::pair<const char*, const char*> cases[] = {
        { "/music/Artist - Title.mp3", "Artist - Title" },
        { "/music/noextension", "noextension" },
        { "/music/.wav", ".wav" },
        { "/music.d/track", "track" },
        { "plain.flac", "plain" },
    };
    for (const auto& [path, name] : cases)
        EXPECT_EQ (StemEngine::batchDisplayName (path), juce::String (name)) << path;
}
