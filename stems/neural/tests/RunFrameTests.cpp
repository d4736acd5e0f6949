/*
 * Drives both separators through whole runs on a fake runtime and checks what a caller can
 * observe: stems, error text, provider, progress and log lines. A test makes a FakeRuntime,
 * registers models under the paths the lookup will find, writes a WAV and calls separate(), which
 * picks the separator by family and returns the results in a Run. Models must be registered before
 * the run, since their sessions are opened during it. The gates are process-wide, so a test that
 * takes one has to give it back. One test stands apart and checks the resampling function
 * directly.
 */
#include "audio/tests/LogCapture.h"
#include "settings/Localisation.h"
#include "stems/neural/tests/FakeSession.h"
#include "stems/neural/tests/NeuralTestSupport.h"

#include <sys/stat.h>

#include <chrono>
#include <thread>

namespace
{
using neuraltest::FakeRuntime;
using neuraltest::NeuralTest;

constexpr int sourceRate = 44100;
// All four differ, so a stem in the wrong place cannot pass for the right one.
const std::array<float, 4> demucsGains{ 0.1f, 0.2f, 0.3f, 0.4f }; // drums, bass, melody, vocals

// What one call to a separator leaves behind. The error starts with a marker text, so a test can
// tell "no error was written" from "an empty error was written".
struct Run
{
    neural::StemBuffer stems;
    juce::String error = "unchanged";
    juce::String provider;
    std::vector<float> progress;
};

// The first two share HtDemucsSeparator and its gate and differ in the model kind passed to it;
// Spleeter has a separator and gate of its own.
enum class Family
{
    htdemucs,
    hdemucsMmi,
    spleeter
};

// Forwards to the separator of the family. HTDemucs becomes kind true and HDemucs MMI kind false.
// The defaults ask for the source's usual rate, a length derived from the source, and acceleration
// if it can be had.
Run separate (Family family, const juce::File& source, bool cpuOnly = false, neural::CancelQuery cancel = {},
              double targetRate = sourceRate, juce::int64 targetLength = 0)
{
    Run run;
    // Holds a reference to the local run, which is fine because the separation returns before run
    // does.
    auto progress = [&run] (float p) { run.progress.push_back (p); };
    if (family == Family::spleeter)
        run.stems = SpleeterSeparator::separate (source, targetRate, targetLength, cpuOnly, progress, cancel,
                                                 run.error, &run.provider);
    else
        run.stems = HtDemucsSeparator::separate (source, targetRate, targetLength, family == Family::htdemucs,
                                                 cpuOnly, progress, cancel, run.error, &run.provider);
    return run;
}

juce::File demucsPath (bool kind = true)
{
    return neural::userModelFolder().getChildFile (HtDemucsSeparator::modelFileName (kind));
}

juce::File spleeterFolder()
{
    return neural::userModelFolder().getChildFile ("spleeter");
}

// What the user reads of a model file that gives no session: the file and where it belongs.
juce::String unusableModel (const juce::File& file)
{
    return juce::String::fromUTF8 ("Die Modelldatei '") + file.getFileName() +
           juce::String::fromUTF8 (
               "' ist beschädigt oder kein passendes Modell. Eine intakte Datei gehört in den "
               "Ordner '") +
           file.getParentDirectory().getFullPathName() + "'.";
}

class RunFrameTest : public NeuralTest
{
protected:
    juce::File source (int n = sourceRate, int channels = 2, double rate = sourceRate)
    {
        // The seed is fixed, so two sources of the same length hold the same noise.
        return kelvotest::writeWav (kelvotest::freshFolder ("src").getChildFile ("track.wav"), noise (n, 7),
                                    rate, channels);
    }

    // A model has to exist twice: as a file on disk, or the lookup finds nothing, and in the
    // runtime under exactly the same full path, or the opening fails.
    void installDemucs (FakeRuntime& runtime, neuraltest::FakeModel model, bool kind = true)
    {
        runtime.add (touch (demucsPath (kind)).getFullPathName(), std::move (model));
    }

    // Calls make with the model's index in modelFiles() order, that is vocals, drums, bass, other,
    // so a test can change a single one of the four.
    void installSpleeter (FakeRuntime& runtime, std::function<neuraltest::FakeModel (int)> make)
    {
        const auto files = SpleeterSeparator::modelFiles (spleeterFolder());
        for (int k = 0; k < 4; ++k)
            runtime.add (touch (files[(size_t)k]).getFullPathName(), make (k));
    }
};

// Fixes the order in which a run finds problems: source file, then model, then the gate, then
// decoding. The first two are reported without waiting behind another run, and a source that
// cannot be decoded is reported before a session is opened.
TEST_F (RunFrameTest, SourceAndModelProblemsAreReportedBeforeTheGate)
{
    FakeRuntime runtime;
    const auto folder = kelvotest::freshFolder ("folder-source");
    const auto text = kelvotest::freshFolder ("text").getChildFile ("notaudio.wav");
    text.replaceWithText ("this is not audio");
    // A FIFO without a writer would block a plain open for ever.
    const auto fifo = kelvotest::freshFolder ("fifo-source").getChildFile ("pipe.wav");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const juce::String e1Demucs = juce::String::fromUTF8 ("Quelldatei für HTDemucs wurde nicht gefunden.");
    const juce::String e1Mmi = juce::String::fromUTF8 ("Quelldatei für HDemucs MMI wurde nicht gefunden.");
    const juce::String e1Spleeter = juce::String::fromUTF8 ("Quelldatei für Spleeter wurde nicht gefunden.");
    // A missing model is named with the folder it belongs in.
    const auto models = neural::programFolder().getChildFile ("models");
    const juce::String e2Demucs =
        juce::String::fromUTF8 (
            "Das gebündelte Modell 'models/htdemucs.onnx' wurde nicht gefunden. Die Datei "
            "gehört in den Ordner '") +
        models.getFullPathName() + "'.";
    const juce::String e2Mmi =
        juce::String::fromUTF8 ("Das gebündelte Modell 'models/hdemucs_mmi.onnx' wurde nicht gefunden. Die "
                                "Datei gehört in den Ordner '") +
        models.getFullPathName() + "'.";
    const juce::String e2Spleeter =
        juce::String::fromUTF8 (
            "Die gebündelten Spleeter-Modelle im Ordner 'models/spleeter' fehlen. Die vier "
            "Modelldateien gehören in den Ordner '") +
        models.getChildFile ("spleeter").getFullPathName() + "'.";
    const juce::String e3Demucs =
        juce::String::fromUTF8 ("Audiodatei konnte für HTDemucs nicht dekodiert werden.");
    const juce::String e3Spleeter =
        juce::String::fromUTF8 ("Audiodatei konnte für Spleeter nicht dekodiert werden.");

    struct Case
    {
        const char* what;
        Family family;
        juce::File source;
        bool modelPresent;
        juce::String expected;
    };
    const auto good = source();
    // The row with both an empty path and no model settles the order, since only the source may be
    // blamed there. The FIFO exists as a path, so it passes the source check and has to fail in
    // decoding without blocking.
    const Case cases[] = {
        { "empty path", Family::htdemucs, juce::File(), true, e1Demucs },
        { "missing file", Family::hdemucsMmi, folder.getChildFile ("gone.wav"), true, e1Mmi },
        { "folder", Family::spleeter, folder, true, e1Spleeter },
        { "source checked before the model", Family::spleeter, juce::File(), false, e1Spleeter },
        { "no model", Family::htdemucs, good, false, e2Demucs },
        { "no model of this kind", Family::hdemucsMmi, good, false, e2Mmi },
        { "no model folder", Family::spleeter, good, false, e2Spleeter },
        { "undecodable", Family::hdemucsMmi, text, true, e3Demucs },
        { "undecodable", Family::spleeter, text, true, e3Spleeter },
        { "fifo", Family::htdemucs, fifo, true, e3Demucs },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Removes the models of the previous row; the rows without a model depend on that.
        reset();
        if (c.modelPresent)
        {
            installDemucs (runtime, neuraltest::demucsGainModel (demucsGains), true);
            installDemucs (runtime, neuraltest::demucsGainModel (demucsGains), false);
            installSpleeter (runtime, [] (int) { return neuraltest::spleeterGainModel (1.0f); });
        }
        // Texts that come before the gate never wait for it.
        const bool beforeGate = c.expected != e3Demucs && c.expected != e3Spleeter;
        auto& gate = c.family == Family::spleeter ? SpleeterSeparator::gate : HtDemucsSeparator::gate;
        if (beforeGate)
        {
            // The gate is held by this very thread and the run below has no cancel query, so a run
            // that went to the gate first would hang here instead of failing an expectation.
            ASSERT_TRUE (neural::acquireGate (gate, {}));
        }
        const auto run = separate (c.family, c.source);
        if (beforeGate)
            neural::releaseGate (gate);
        EXPECT_EQ (run.stems, nullptr);
        EXPECT_EQ (run.error, c.expected);
        // Progress separates the two groups: a run stopped before the gate has reported none,
        // while one that fails in decoding has already begun to report.
        EXPECT_EQ (run.error == e3Demucs || run.error == e3Spleeter, !run.progress.empty());
    }
    // Covers all rows: not one of them got as far as opening a session, not even those that passed
    // the gate.
    EXPECT_TRUE (runtime.openings().empty());
}

// The messages for a missing, undecodable or unreadable source reach the user in every language
// of the interface: the translator has an entry for each of them, and English reads as written.
TEST_F (RunFrameTest, SourceProblemsAreReportedInTheInterfaceLanguage)
{
    // Puts the language back and detaches the recorder in its destructor, so this also happens
    // when an ASSERT ends the test early. The recorder is a local of this test and must not stay
    // registered after it.
    struct GermanAfterwards
    {
        ~GermanAfterwards()
        {
            Localisation::setMissRecorder (nullptr);
            Localisation::instance().setLanguage (Localisation::germanId);
        }
    } restore;
    FakeRuntime runtime;
    const auto missing = kelvotest::freshFolder ("gone-source").getChildFile ("gone.wav");
    const auto text = kelvotest::freshFolder ("text-source").getChildFile ("notaudio.wav");
    text.replaceWithText ("this is not audio");
    const auto fifo = kelvotest::freshFolder ("fifo-language").getChildFile ("pipe.wav");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

    struct Case
    {
        Family family;
        juce::File source;
        const char* english;
    };
    // The expected wording is given in English alone; for the other languages the test relies on
    // the translator reporting no miss.
    const Case cases[] = {
        { Family::htdemucs, missing, "Source file for HTDemucs was not found." },
        { Family::hdemucsMmi, missing, "Source file for HDemucs MMI was not found." },
        { Family::spleeter, missing, "Source file for Spleeter was not found." },
        { Family::htdemucs, text, "Audio file could not be decoded for HTDemucs." },
        { Family::spleeter, text, "Audio file could not be decoded for Spleeter." },
        { Family::htdemucs, fifo, "Audio file could not be decoded for HTDemucs." },
    };
    Localisation::MissRecorder misses;
    Localisation::setMissRecorder (&misses);
    for (const auto& language : Localisation::languages())
    {
        // Set before the run, because the separator writes its error text in the language in force
        // at that moment.
        Localisation::instance().setLanguage (language.id);
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (language.code) + ": " + c.english);
            reset();
            installDemucs (runtime, neuraltest::demucsGainModel (demucsGains), true);
            installDemucs (runtime, neuraltest::demucsGainModel (demucsGains), false);
            installSpleeter (runtime, [] (int) { return neuraltest::spleeterGainModel (1.0f); });
            const auto run = separate (c.family, c.source);
            EXPECT_EQ (run.stems, nullptr);
            EXPECT_FALSE (run.error.isEmpty());
            if (juce::String (language.code) == "en")
                EXPECT_EQ (run.error, juce::String (c.english));
            juce::StringArray missed;
            for (const auto& t : misses.take())
                missed.add (t);
            EXPECT_TRUE (missed.isEmpty()) << missed.joinIntoString (" | ");
        }
    }
}

// For both gates, checks the two ways out of waiting: a cancel query that says yes, and a release
// by another thread. A cancelled run returns no stems and no error text, which is how a caller
// tells it from a failure.
TEST_F (RunFrameTest, CancelledWaiterLeavesWithinASliceAndAWaiterRunsOnceTheGateOpens)
{
    FakeRuntime runtime;
    installDemucs (runtime, neuraltest::demucsGainModel (demucsGains));
    installSpleeter (runtime, [] (int) { return neuraltest::spleeterGainModel (1.0f); });
    const auto file = source (sourceRate / 4);

    for (auto family : { Family::htdemucs, Family::spleeter })
    {
        auto& gate = family == Family::spleeter ? SpleeterSeparator::gate : HtDemucsSeparator::gate;
        // Taken by the test itself, so the next run of this family has to wait.
        ASSERT_TRUE (neural::acquireGate (gate, {}));
        // The waiter asks once per slice of waiting; the third question is answered "cancelled".
        constexpr int cancelledAtQuestion = 3;
        std::atomic<int> questions{ 0 };
        const auto start = std::chrono::steady_clock::now();
        // The counter is raised before the comparison, so questions one and two get "go on" and
        // the third gets "cancelled".
        const auto run = separate (family, file, true, [&] { return ++questions >= cancelledAtQuestion; });
        const auto waited = std::chrono::steady_clock::now() - start;
        EXPECT_EQ (run.stems, nullptr);
        EXPECT_EQ (run.error, "unchanged");
        // The wait was given up before decoding, so no progress had been reported yet.
        EXPECT_TRUE (run.progress.empty());
        EXPECT_EQ (questions.load(), cancelledAtQuestion) << "the wait ends at the first cancelled answer";
        // Three questions with a slice of waiting before each take at least three slices. A loop
        // that asked without sleeping would finish sooner.
        EXPECT_GE (waited, std::chrono::milliseconds (cancelledAtQuestion * neural::gateWaitSliceMs))
            << "a slice of waiting before every question, no spinning";

        // Another family's gate is independent; a waiter without cancel goes on when released.
        std::thread releaser (
            [&]
            {
                std::this_thread::sleep_for (std::chrono::milliseconds (250));
                // The release comes from a different thread than the one that acquired the gate,
                // so the gate cannot be something its owner alone may unlock, as a std::mutex is.
                neural::releaseGate (gate);
            });
        // Uses the other family's gate and must not wait for the one this test holds.
        const auto other =
            separate (family == Family::spleeter ? Family::htdemucs : Family::spleeter, file, true);
        EXPECT_NE (other.stems, nullptr);
        const auto waiting = separate (family, file, true);
        // Joined before the last check, and the checks since the thread started are EXPECTs:
        // leaving the scope with the thread still joinable would terminate the program.
        releaser.join();
        EXPECT_NE (waiting.stems, nullptr) << waiting.error;
    }
}

// An accelerated session that opens but fails while running must lead to a second attempt on the
// CPU within the same call. The caller sees a normal result, and the failure is remembered so that
// later runs skip the accelerated attempt.
TEST_F (RunFrameTest, AcceleratedFailureRetriesOnTheCpuAndIsRemembered)
{
    struct Case
    {
        Family family;
        const char* retryLine;
        const char* firstStatus;
        const char* cpuStatus;
    };
    const Case cases[] = {
        { Family::htdemucs, "Native stems: DirectML failed, retrying on CPU: device lost",
          "Native stems: HTDemucs / DirectML", "Native stems: HTDemucs / CPU" },
        { Family::spleeter, "Native stems: DirectML failed, retrying Spleeter on CPU: device lost",
          "Native stems: Spleeter 4-Stem / DirectML", "Native stems: Spleeter 4-Stem / CPU" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.retryLine);
        reset();
        FakeRuntime runtime;
        // The accelerated session has to open here, so that the failure comes from running it.
        // With the default false, the run would take the other path, where the provider is
        // unavailable.
        runtime.acceleratedAvailable = true;
        auto failAccelerated = [] (neuraltest::FakeModel model)
        {
            // The original function is copied first and captured by value. The wrapper replaces it
            // in the model and lives on after this lambda has returned, so a reference would
            // dangle.
            auto inner = model.run;
            model.run = [inner] (const auto& feeds, const auto& names, auto& out, bool accelerated)
            {
                if (accelerated)
                    throw neural::RuntimeError ("device lost");
                inner (feeds, names, out, accelerated);
            };
            return model;
        };
        installDemucs (runtime, failAccelerated (neuraltest::demucsGainModel (demucsGains)));
        installSpleeter (runtime,
                         [&] (int) { return failAccelerated (neuraltest::spleeterGainModel (1.0f)); });
        const auto file = source (sourceRate / 2);

        kelvotest::LogCapture log;
        const auto first = separate (c.family, file);
        ASSERT_NE (first.stems, nullptr) << first.error;
        EXPECT_EQ (first.provider, "CPU");
        EXPECT_EQ (first.error, "unchanged");
        // Compared as a whole list, so order and number matter: the accelerated status, the reason
        // for the retry, then the CPU status, with nothing in between.
        EXPECT_EQ (log.lines(), juce::StringArray ({ c.firstStatus, c.retryLine, c.cpuStatus }));
        if (c.family == Family::spleeter)
        {
            EXPECT_TRUE (SpleeterSeparator::gpuFailed.load());
        }
        else
        {
            // HTDemucs remembers the failure per model kind, with index 1 for kind true. A failure
            // of one kind must not push the other to the CPU.
            EXPECT_TRUE (HtDemucsSeparator::gpuFailed[1].load() && !HtDemucsSeparator::gpuFailed[0].load());
        }

        // The next run goes straight to the CPU.
        const auto before = runtime.openings().size();
        const auto second = separate (c.family, file);
        ASSERT_NE (second.stems, nullptr);
        EXPECT_EQ (second.provider, "CPU");
        for (size_t i = before; i < runtime.openings().size(); ++i)
            EXPECT_FALSE (runtime.openings()[i].accelerated);
    }
}

// An error on the CPU ends the run, since there is nothing left to fall back to. The prefix
// depends on the exception type: a RuntimeError is announced as ONNX Runtime, with Spleeter adding
// its name, and another exception with the family's name.
TEST_F (RunFrameTest, FailuresOnTheCpuReachTheCallerWithTheFamilyTexts)
{
    struct Case
    {
        const char* what;
        Family family;
        bool runtimeError;
        bool cpuOnly;
        juce::String expected;
    };
    // In the row with cpuOnly false, the fake runtime refuses acceleration by default. The run
    // therefore reaches the broken model on the CPU and must not count as a failed accelerated
    // run.
    const Case cases[] = {
        { "cpu-only, no retry", Family::htdemucs, false, true, "HTDemucs: broken" },
        { "cpu-only, no retry", Family::spleeter, false, true, "Spleeter: broken" },
        { "runtime error after DirectML was unavailable", Family::htdemucs, true, false,
          "ONNX Runtime: broken" },
        { "runtime error", Family::spleeter, true, true, "ONNX Runtime (Spleeter): broken" },
        { "runtime error", Family::hdemucsMmi, true, true, "ONNX Runtime: broken" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        reset();
        FakeRuntime runtime;
        auto broken = [&] (neuraltest::FakeModel model)
        {
            // Copied out of the case, because the run function is stored in the runtime and should
            // not depend on the loop's reference.
            const bool asRuntime = c.runtimeError;
            model.run = [asRuntime] (const auto&, const auto&, auto&, bool)
            {
                if (asRuntime)
                    throw neural::RuntimeError ("broken");
                throw std::runtime_error ("broken");
            };
            return model;
        };
        installDemucs (runtime, broken (neuraltest::demucsGainModel (demucsGains)),
                       c.family == Family::htdemucs);
        installSpleeter (runtime, [&] (int) { return broken (neuraltest::spleeterGainModel (1.0f)); });
        kelvotest::LogCapture log;
        const auto run = separate (c.family, source (sourceRate / 4), c.cpuOnly);
        EXPECT_EQ (run.stems, nullptr);
        EXPECT_EQ (run.error, c.expected);
        // Falling back because acceleration is unavailable is logged differently from retrying
        // after a failure, and only the latter says "retrying".
        EXPECT_FALSE (log.contains ("retrying"));
        if (!c.cpuOnly)
        {
            EXPECT_TRUE (log.contains ("GPU provider unavailable (DirectML unavailable); using CPU"));
        }
        // The gate is free again.
        ASSERT_TRUE (neural::acquireGate (
            c.family == Family::spleeter ? SpleeterSeparator::gate : HtDemucsSeparator::gate, {}));
        // The gate is static and outlives the case, so keeping it would block the next run of this
        // family.
        neural::releaseGate (c.family == Family::spleeter ? SpleeterSeparator::gate
                                                          : HtDemucsSeparator::gate);
    }
}

// A model can return without an error and still deliver nonsense. One value that is not finite or
// lies beyond the family's bound must fail the whole run; a value exactly on the bound must not.
TEST_F (RunFrameTest, OutputsOutsideTheBoundsFailValidation)
{
    struct Case
    {
        Family family;
        float value;
        juce::String expected;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The finite values sit just above the limits: 1.01e6 against Spleeter's bound of 1000000, and
    // 1001 for HTDemucs.
    const Case cases[] = {
        { Family::htdemucs, nan, "HTDemucs: execution provider failed HTDemucs numerical validation" },
        { Family::htdemucs, 1001.0f, "HTDemucs: execution provider failed HTDemucs numerical validation" },
        { Family::spleeter, std::numeric_limits<float>::infinity(),
          "Spleeter: execution provider failed Spleeter numerical validation" },
        { Family::spleeter, 1.0e6f * 1.01f,
          "Spleeter: execution provider failed Spleeter numerical validation" },
    };
    for (const auto& c : cases)
    {
        reset();
        FakeRuntime runtime;
        auto poisoned = [&] (neuraltest::FakeModel model)
        {
            auto inner = model.run;
            const float value = c.value;
            model.run = [inner, value] (const auto& feeds, const auto& names, auto& out, bool accelerated)
            {
                inner (feeds, names, out, accelerated);
                // Written after the inner function has filled the outputs, or it would be
                // overwritten. It hits one element in the middle of the last output, so a check of
                // the first or last values would miss it. For HTDemucs that output is the time
                // branch.
                out.back().data[out.back().data.size() / 2] = value;
            };
            return model;
        };
        installDemucs (runtime, poisoned (neuraltest::demucsGainModel (demucsGains)));
        installSpleeter (runtime,
                         [&] (int k) {
                             // Only the third model is spoiled, which shows that the check covers
                             // more than the first model's output.
                             return k == 2 ? poisoned (neuraltest::spleeterGainModel (1.0f))
                                           : neuraltest::spleeterGainModel (1.0f);
                         });
        // cpuOnly keeps the expected text simple: there is no accelerated attempt and no retry.
        const auto run = separate (c.family, source (sourceRate / 4), true);
        EXPECT_EQ (run.stems, nullptr);
        EXPECT_EQ (run.error, c.expected);
    }
    // At the bound itself the output is accepted.
    reset();
    FakeRuntime runtime;
    auto atBound = neuraltest::demucsGainModel (demucsGains);
    auto inner = atBound.run;
    atBound.run = [inner] (const auto& feeds, const auto& names, auto& out, bool a)
    {
        inner (feeds, names, out, a);
        // Uses the negative bound in the spectral output, so this also shows that the limit
        // applies to the magnitude and includes the bound itself.
        out[0].data[0] = -HtDemucsSeparator::validationBound;
    };
    installDemucs (runtime, atBound);
    EXPECT_NE (separate (Family::htdemucs, source (sourceRate / 4), true).stems, nullptr);
}

// HTDemucs keeps its session while model and mode stay the same, and a change of either opens a
// new one. Spleeter opens its sessions for every run. The status line is written when sessions are
// made, so the log shows which of the two happened.
TEST_F (RunFrameTest, SessionsAreReusedPerModelAndMode)
{
    FakeRuntime runtime;
    installDemucs (runtime, neuraltest::demucsGainModel (demucsGains), true);
    installDemucs (runtime, neuraltest::demucsGainModel (demucsGains), false);
    installSpleeter (runtime, [] (int) { return neuraltest::spleeterGainModel (1.0f); });
    const auto file = source (sourceRate / 4);
    kelvotest::LogCapture log;
    auto statusLines = [&] { return log.lines().joinIntoString ("|").removeCharacters ("\n"); };

    ASSERT_NE (separate (Family::htdemucs, file, true).stems, nullptr);
    // Same model and same mode, so the log must still hold one status line after this run.
    ASSERT_NE (separate (Family::htdemucs, file, true).stems, nullptr);
    EXPECT_EQ (statusLines(), "Native stems: HTDemucs / CPU");
    ASSERT_NE (separate (Family::hdemucsMmi, file, true).stems, nullptr);
    // The model stays but cpuOnly changes, so the CPU session from the line above is not taken.
    // The run tries acceleration, is refused and opens a CPU session again.
    ASSERT_NE (separate (Family::hdemucsMmi, file, false).stems, nullptr);
    EXPECT_EQ (statusLines(), "Native stems: HTDemucs / CPU|Native stems: HDemucs MMI / CPU|"
                              "Native stems: GPU provider unavailable (DirectML unavailable); using CPU");
    EXPECT_EQ (runtime.openings().size(), 4u); // two CPU sessions, then one refused and one CPU

    const auto spleeterBefore = log.lines().size();
    ASSERT_NE (separate (Family::spleeter, file, true).stems, nullptr);
    ASSERT_NE (separate (Family::spleeter, file, true).stems, nullptr);
    // One status line per run, since nothing is kept between them.
    EXPECT_EQ (log.lines().size() - spleeterBefore, 2);
}

// Changes one property of a declared graph at a time and checks whether the separator accepts it.
// The fake run functions stay as they were, so a refusal can come only from the declaration and
// not from computed data.
TEST_F (RunFrameTest, GraphContractsAreCheckedOnEveryNewSession)
{
    const auto file = source (sourceRate / 4);
    struct Refusal
    {
        const char* what;
        Family family;
        std::function<void (neuraltest::FakeModel&)> change;
        juce::String expected;
    };
    const Refusal refusals[] = {
        { "three inputs", Family::htdemucs,
          [] (auto& m) {
              m.inputs.push_back ({ "extra", neural::ElementType::float32, { 1 } });
          },
          "HTDemucs ONNX graph has unexpected inputs or outputs" },
        { "ranks 4 and 4", Family::htdemucs,
          [] (auto& m) {
              // 16 * 2048 * 336 has as many elements as 4 * 4 * 2048 * 336, so a check of the
              // element count alone would let this through; the rank gives it away.
              m.outputs[0].shape = { 1, 16, 2048, 336 };
          },
          "HTDemucs ONNX graph has unexpected output shapes" },
        { "three sources", Family::htdemucs,
          [] (auto& m)
          {
              // Both outputs are changed alike. They agree with each other on three sources, so
              // the check has to compare against four and not just one output with the other.
              m.outputs[0].shape[1] = 3;
              m.outputs[1].shape[1] = 3;
          },
          "HTDemucs ONNX graph has unexpected output shapes" },
        { "two outputs", Family::spleeter, [] (auto& m) { m.outputs.push_back (m.outputs[0]); },
          "Spleeter graph has unexpected input/output count" },
        { "dimension 2 of 256", Family::spleeter, [] (auto& m) { m.inputs[0].shape[2] = 256; },
          "Spleeter graph has unexpected tensor contract" },
        { "half-precision output", Family::spleeter,
          [] (auto& m) { m.outputs[0].type = neural::ElementType::float16; },
          "Spleeter graph has unexpected tensor contract" },
        { "dimension 1 is free", Family::spleeter, [] (auto& m) { m.inputs[0].shape[1] = 3; }, "unchanged" },
    };
    for (const auto& r : refusals)
    {
        SCOPED_TRACE (r.what);
        reset();
        FakeRuntime fresh;
        auto demucs = neuraltest::demucsGainModel (demucsGains);
        auto spleeter = neuraltest::spleeterGainModel (1.0f);
        // Alters the model of the family under test and leaves the other one valid.
        r.change (r.family == Family::spleeter ? spleeter : demucs);
        installDemucs (fresh, demucs);
        // Index 1 is the drums model, which is why the message below has to name drums.fp16.onnx
        // and not the first file or the folder.
        installSpleeter (fresh,
                         [&] (int k) { return k == 1 ? spleeter : neuraltest::spleeterGainModel (1.0f); });
        kelvotest::LogCapture log;
        const auto run = separate (r.family, file);
        const bool refused = r.expected != "unchanged";
        EXPECT_EQ (run.stems == nullptr, refused);
        if (!refused)
        {
            // The accepted graph declares 3 in dimension 1 of its input; the contract leaves that
            // dimension open, so the run has to succeed without touching the error text.
            EXPECT_EQ (run.error, "unchanged");
            continue;
        }
        // The user is told which file; the log keeps the contract it broke.
        const auto refusedFile =
            r.family == Family::spleeter ? spleeterFolder().getChildFile ("drums.fp16.onnx") : demucsPath();
        EXPECT_EQ (run.error, unusableModel (refusedFile));
        EXPECT_TRUE (
            log.contains ("model file " + refusedFile.getFullPathName() + " unusable: " + r.expected))
            << log.lines().joinIntoString ("\n");
    }
}

// A model file replaced while the program runs is the one the next run opens: its fault is the one
// told, and a good file after a bad one separates.
TEST_F (RunFrameTest, AModelReplacedUnderItsNameIsOpenedAgain)
{
    // Runs the same source against a model file whose content changes between runs. A session or a
    // refusal remembered by path alone would give the answer of the file before.
    const auto file = source (sourceRate / 4);
    auto threeInputs = neuraltest::demucsGainModel (demucsGains);
    threeInputs.inputs.push_back ({ "extra", neural::ElementType::float32, { 1 } });
    auto shapes = neuraltest::demucsGainModel (demucsGains);
    shapes.outputs[0].shape = { 1, 16, 2048, 336 };
    // Good, bad, bad in another way, good again. The step between the two faults shows that a
    // refusal is not repeated from memory, and the last step that a refusal does not stick.
    const std::pair<neuraltest::FakeModel, juce::String> files[] = {
        { neuraltest::demucsGainModel (demucsGains), "unchanged" },
        { threeInputs, "HTDemucs ONNX graph has unexpected inputs or outputs" },
        { shapes, "HTDemucs ONNX graph has unexpected output shapes" },
        { neuraltest::demucsGainModel (demucsGains), "unchanged" },
    };
    FakeRuntime runtime;
    int version = 0;
    for (const auto& [model, expected] : files)
    {
        SCOPED_TRACE (version);
        // Replaces the registered model under the same path. A session that is already open keeps
        // its own copy, so the new model takes effect only if the file is opened again.
        installDemucs (runtime, model);
        // Another file under the name: other bytes, written later.
        demucsPath().replaceWithText (juce::String::repeatedString ("x", ++version));
        // The loop may finish several rounds within one tick of the file system's clock. Moving
        // the time forward by 1, 2, 3 and 4 seconds makes it differ each round, as the size does
        // with 1 to 4 bytes.
        demucsPath().setLastModificationTime (juce::Time::getCurrentTime() +
                                              juce::RelativeTime::seconds (version));
        kelvotest::LogCapture log;
        const auto run = separate (Family::htdemucs, file);
        EXPECT_EQ (run.stems == nullptr, expected != "unchanged");
        if (expected == "unchanged")
            EXPECT_EQ (run.error, expected); // no error was set
        else
        {
            EXPECT_EQ (run.error, unusableModel (demucsPath()));
            EXPECT_TRUE (log.contains ("unusable: " + expected)) << log.lines().joinIntoString ("\n");
        }
    }
}

// Fixes the search order: a complete model in the user's folder wins, and the environment variable
// is asked after that. HTDemucs and MMI are looked up independently of each other.
TEST_F (RunFrameTest, ModelsAreLookedUpInTheUserFolderBeforeTheEnvironment)
{
    const auto elsewhere = kelvotest::freshFolder ("elsewhere");
    const auto envModel = touch (elsewhere.getChildFile ("my-htdemucs.onnx"));
    const auto envMmi = touch (elsewhere.getChildFile ("mmi.onnx"));
    const auto envSpleeter = elsewhere.getChildFile ("sp");
    for (const auto& f : SpleeterSeparator::modelFiles (envSpleeter))
        touch (f);

    // Paths pasted with quotes must still work. This one is quoted at both ends and the next has a
    // single opening quote; both have to come back as the bare path.
    setenv ("KELVO_HTDEMUCS_MODEL", ("\"" + envModel.getFullPathName() + "\"").toRawUTF8(), 1);
    setenv ("KELVO_HDEMUCS_MMI_MODEL", ("'" + envMmi.getFullPathName()).toRawUTF8(), 1);
    setenv ("KELVO_SPLEETER_MODEL_DIR", envSpleeter.getFullPathName().toRawUTF8(), 1);
    EXPECT_EQ (HtDemucsSeparator::findModelFile (true), envModel.getFullPathName());
    EXPECT_EQ (HtDemucsSeparator::findModelFile (false), envMmi.getFullPathName());
    EXPECT_EQ (SpleeterSeparator::findModelFolder(), std::optional<juce::File> (envSpleeter));

    // A standard location wins over the variable; an incomplete Spleeter folder does not count.
    touch (demucsPath (true));
    EXPECT_EQ (HtDemucsSeparator::findModelFile (true), demucsPath (true).getFullPathName());
    // Putting the HTDemucs file in place must not affect the other kind, which still comes from
    // its variable.
    EXPECT_EQ (HtDemucsSeparator::findModelFile (false), envMmi.getFullPathName());
    const auto files = SpleeterSeparator::modelFiles (spleeterFolder());
    // Three of the four files are not enough. The folder must be passed over as a whole, and the
    // lookup goes on to the variable; the fourth file then tips the balance.
    for (int k = 0; k < 3; ++k)
        touch (files[(size_t)k]);
    EXPECT_FALSE (SpleeterSeparator::isModelFolder (spleeterFolder()));
    EXPECT_EQ (SpleeterSeparator::findModelFolder(), std::optional<juce::File> (envSpleeter));
    touch (files[3]);
    EXPECT_EQ (SpleeterSeparator::findModelFolder(), std::optional<juce::File> (spleeterFolder()));

    // An empty variable counts as not set. The result is an empty string and not a path made from
    // it.
    setenv ("KELVO_HDEMUCS_MMI_MODEL", "", 1);
    EXPECT_EQ (HtDemucsSeparator::findModelFile (false), "");
    // The fixture's reset leaves the environment alone, so the variables are cleared here or later
    // tests would find these models.
    unsetenv ("KELVO_HTDEMUCS_MODEL");
    unsetenv ("KELVO_HDEMUCS_MMI_MODEL");
    unsetenv ("KELVO_SPLEETER_MODEL_DIR");
}

// Checks order, rate, length and progress of a successful HTDemucs run. The length is the caller's
// if one was given, otherwise the source's length times target rate over source rate.
TEST_F (RunFrameTest, StemsComeBackInStemOrderAtTheCallersRateAndLength)
{
    FakeRuntime runtime;
    installDemucs (runtime, neuraltest::demucsGainModel (demucsGains));
    struct Case
    {
        const char* what;
        int channels;
        double sourceRate;
        double targetRate;
        juce::int64 targetLength;
        juce::int64 expectedLength;
    };
    constexpr int n = sourceRate / 2;
    // Half a second at 44100 is 22050 samples, and 22050 * 48000 / 44100 = 24000. The row with
    // 23990 asks for ten fewer and has to get exactly that.
    const Case cases[] = {
        { "stereo at 44.1 kHz", 2, 44100, 44100, 0, n },
        { "mono", 1, 44100, 44100, n, n },
        { "length from the rate ratio", 2, 44100, 48000, 0, 24000 },
        { "caller's length wins", 2, 44100, 48000, 23990, 23990 },
        { "source at 48 kHz", 2, 48000, 48000, 0, n },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto file = source (n, c.channels, c.sourceRate);
        const auto run = separate (Family::htdemucs, file, true, {}, c.targetRate, c.targetLength);
        ASSERT_NE (run.stems, nullptr) << run.error;
        EXPECT_EQ (run.stems->getNumChannels(), 8);
        EXPECT_EQ (run.stems->getNumSamples(), c.expectedLength);
        EXPECT_FLOAT_EQ (run.progress.front(), 0.01f);
        EXPECT_FLOAT_EQ (run.progress.back(), 1.0f);
        // A progress bar must not jump back, so the reports have to be in ascending order from
        // 0.01 to 1.
        EXPECT_TRUE (std::is_sorted (run.progress.begin(), run.progress.end()));
        EXPECT_NE (std::find (run.progress.begin(), run.progress.end(), 0.95f), run.progress.end());

        const auto input = read (file);
        const auto& stems = *run.stems;
        if (c.channels == 1)
        {
            // A mono source feeds both sides of the model, so left and right of a stem must be
            // identical to the last bit.
            EXPECT_EQ (maxDifference (stems.getReadPointer (0), stems.getReadPointer (1), n), 0.0f);
        }
        // Sample values are compared only where nothing is resampled; otherwise the interpolator's
        // latency and error would swamp the tolerance.
        if (c.sourceRate == sourceRate && c.targetRate == sourceRate)
        {
            const auto mean = meanOf (input);
            // vocals (model source 3), drums, bass, melody
            const float gains[4] = { demucsGains[3], demucsGains[0], demucsGains[1], demucsGains[2] };
            // The model works on the signal without its mean, so the mean is not scaled: vocals
            // with gain 0.4 are expected as 0.4 * x + 0.6 * mean. For a mono file, min() picks
            // channel 0 for both sides.
            for (int k = 0; k < 4; ++k)
                for (int ch = 0; ch < 2; ++ch)
                    EXPECT_LT (
                        maxDifference (stems.getReadPointer (2 * k + ch),
                                       input.getReadPointer (std::min (ch, input.getNumChannels() - 1)), n,
                                       gains[k], mean * (1.0f - gains[k])),
                        1e-4f)
                        << "stem " << k << " channel " << ch;
        }
    }
}

TEST_F (RunFrameTest, HtDemucsChecksFreeMemoryAndWritesDiagnosticsOnce)
{
    FakeRuntime runtime;
    installDemucs (runtime, neuraltest::demucsGainModel (demucsGains));
    const auto file = source (sourceRate / 4);
    // 64 * 1024 * 1024 bytes, too little for HTDemucs: the run must end with the memory text
    // instead of attempting the allocation.
    HtDemucsSeparator::availableMemory = [] { return (juce::int64)64 * 1024 * 1024; };
    const auto starved = separate (Family::htdemucs, file, true);
    EXPECT_EQ (starved.stems, nullptr);
    EXPECT_EQ (starved.error, juce::String::fromUTF8 ("Nicht genügend Arbeitsspeicher für HTDemucs."));
    // Back to the fixture's value, or the runs below would be refused as well.
    HtDemucsSeparator::availableMemory = [] { return (juce::int64)-1; };

    setenv ("KELVO_STEM_DIAGNOSTICS", "1", 1);
    kelvotest::LogCapture log;
    ASSERT_NE (separate (Family::htdemucs, file, true).stems, nullptr);
    // A second run with the variable still set. The list below has four entries, so it must have
    // written none.
    ASSERT_NE (separate (Family::htdemucs, file, true).stems, nullptr);
    unsetenv ("KELVO_STEM_DIAGNOSTICS");
    juce::StringArray diagnostics;
    // Keeps lines beginning with the family name, which leaves out the "Native stems:" status
    // lines, and cuts them at the colon because the measured figures vary.
    for (const auto& line : log.lines())
        if (line.startsWith ("HTDemucs "))
            diagnostics.add (line.upToFirstOccurrenceOf (":", false, false));
    EXPECT_EQ (diagnostics, juce::StringArray ({ "HTDemucs time input", "HTDemucs frequency input",
                                                 "HTDemucs time output", "HTDemucs frequency output" }));
    EXPECT_TRUE (log.contains ("HTDemucs time output: peak="));

    for (const char* value : { "true", "01" })
    {
        // The answer to whether diagnostics are wanted is remembered. Without clearing the flag,
        // the new value would not be read and the check below would pass for the wrong reason.
        HtDemucsSeparator::diagnosticsChecked.store (false);
        setenv ("KELVO_STEM_DIAGNOSTICS", value, 1);
        kelvotest::LogCapture quiet;
        ASSERT_NE (separate (Family::htdemucs, file, true).stems, nullptr);
        // Just the exact value "1" turns the diagnostics on; other spellings that might pass for
        // true do not.
        EXPECT_FALSE (quiet.contains ("peak="));
        unsetenv ("KELVO_STEM_DIAGNOSTICS");
    }
}

// Checks neural::resampleBuffer() on a tone and a constant. The tone shows errors in rate and
// timing, the constant shows errors in level and what happens once the input is used up.
TEST (ResampleBuffer, CopiesAtTheSameRateAndInterpolatesOtherwise)
{
    juce::AudioBuffer<float> input (2, 4410);
    for (int i = 0; i < input.getNumSamples(); ++i)
    {
        // 441 Hz at 44100 samples a second is 100 samples per period.
        input.setSample (0, i, std::sin (2.0 * juce::MathConstants<double>::pi * 441.0 * i / 44100.0));
        input.setSample (1, i, 0.5f);
    }
    struct Case
    {
        double a, b;
        juce::int64 length, expected;
    };
    // With length 0 the result is rounded to the nearest sample: 4410 * 44100 / 48000 = 4051.69
    // gives 4052, and 4410 * 10 / 44100 gives 1. Rates 0.005 apart count as equal. The last row
    // asks for more samples than the input has.
    const Case cases[] = { { 44100, 44100, 0, 4410 },   { 44100, 44100.005, 4410, 4410 },
                           { 44100, 48000, 0, 4800 },   { 48000, 44100, 0, 4052 },
                           { 44100, 22050, 100, 100 },  { 44100, 10, 0, 1 },
                           { 44100, 44100, 5000, 5000 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.a) + " -> " + juce::String (c.b) + " length " +
                      juce::String (c.length));
        const auto out = neural::resampleBuffer (input, c.a, c.b, c.length);
        ASSERT_EQ (out.getNumSamples(), c.expected);
        ASSERT_EQ (out.getNumChannels(), 2);
        // Equal rates and an unchanged length must give an exact copy, so this compares bit for
        // bit and skips the tolerance checks below.
        if (c.expected == 4410 && std::abs (c.a - c.b) < 0.01)
        {
            for (int i = 0; i < 4410; ++i)
                ASSERT_EQ (out.getSample (0, i), input.getSample (0, i));
            continue;
        }
        if (c.expected == 1)
            continue;
        // The tone keeps its frequency in seconds (behind the interpolator's own latency); the
        // constant stays constant until the input runs out, then silence follows (no wrap-around).
        const double ratio = c.a / c.b;
        const double latency = juce::LagrangeInterpolator::getBaseLatency();
        // Limits the check to output samples whose input position lies before 4405, just short of
        // the end at 4410. Going to 48000, the ratio is 0.91875 and 4405 / 0.91875 gives 4794 of
        // the 4800 samples.
        const int inside = (int)std::min<double> ((double)c.expected, 4405.0 / ratio);
        // Starts at 10 to leave out the interpolator's run-in. The step of 37 does not divide the
        // period of 100, so different phases of the tone are tested.
        for (int i = 10; i < inside; i += 37)
        {
            // Output sample i reads the input at i * ratio, less the latency; dividing by the
            // input rate gives seconds.
            const double t = (i * ratio - latency) / 44100.0;
            EXPECT_NEAR (out.getSample (0, i), std::sin (2.0 * juce::MathConstants<double>::pi * 441.0 * t),
                         0.02);
            EXPECT_NEAR (out.getSample (1, i), 0.5f, 1e-3);
        }
        // True for the last row alone, where 5000 input positions are wanted and 4410 exist. The
        // others end at about 4410 or earlier.
        if (c.expected * ratio > 4420)
        {
            EXPECT_EQ (out.getSample (1, (int)c.expected - 1), 0.0f);
        }
    }
}
} // namespace

namespace
{
// Checks inputs and estimates without energy, where normalising or dividing by a sum of zeros
// could give NaN. Silence has to stay silence, and Spleeter models that find nothing must split
// the mix evenly.
TEST_F (RunFrameTest, SilenceAndSilentModelsGiveEvenOrSilentStems)
{
    FakeRuntime runtime;
    installDemucs (runtime, neuraltest::demucsGainModel (demucsGains));
    // Gain 0 makes all four estimates zero, which leaves the mask to its offsets: 2.5e-11 / 1e-10
    // = 0.25 for every stem.
    installSpleeter (runtime, [] (int) { return neuraltest::spleeterGainModel (0.0f); });
    constexpr int n = sourceRate / 4;
    const auto folder = kelvotest::freshFolder ("silence");
    const auto silent =
        kelvotest::writeWav (folder.getChildFile ("silent.wav"), std::vector<float> (n, 0.0f), sourceRate);
    const auto loud = source (n);
    const auto mix = read (loud);

    struct Case
    {
        const char* what;
        Family family;
        juce::File file;
        float share; // of the mix in every stem
    };
    const Case cases[] = {
        { "silent track through HTDemucs", Family::htdemucs, silent, 0.0f },
        { "silent track through Spleeter", Family::spleeter, silent, 0.0f },
        { "all-zero Spleeter estimates: a quarter each", Family::spleeter, loud, 0.25f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto run = separate (c.family, c.file, true);
        ASSERT_NE (run.stems, nullptr) << run.error;
        // Even channels are the left side of a stem and odd ones the right, hence ch % 2. For the
        // silent files the share is 0, so the stem is compared with zero and the mix drops out.
        for (int ch = 0; ch < 8; ++ch)
            EXPECT_LT (
                maxDifference (run.stems->getReadPointer (ch), mix.getReadPointer (ch % 2), n, c.share),
                1e-5f)
                << ch;
        if (c.family == Family::spleeter)
        {
            // The source is short enough for one segment, so a single report covers the whole 0.87
            // of the model stage and takes progress from 0.06 to 0.93. The next report is 0.96.
            EXPECT_FLOAT_EQ (run.progress[2], 0.06f + 0.87f);
            EXPECT_FLOAT_EQ (run.progress[3], 0.96f);
        }
    }
}
} // namespace
