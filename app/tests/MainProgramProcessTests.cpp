// The built program with every service, as a user starts it: its own home folder, no sound card,
// a session from an earlier run. Checks the threads of the running process, the restore with its
// analysis, the closing of the window, that neither an early quit nor a damaged library erases
// the session, and that a hostile stem cache of the restored track neither freezes nor crashes it.

#include "app/MainComponent.h"
#include "app/MainWindow.h"
#include "app/tests/MainComponentTestSupport.h"
#include "app/tests/ProgramWindowTools.h"
#include "library/db/LibraryDatabase.h"
#include "stems/StemEngine.h"
#include "stems/tests/StemTestSignals.h"
#include "testing/ChildProgram.h"
#include "ui/deck/DeckPanel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <sys/stat.h>

namespace
{
// These limits are upper bounds on polling waits that stop as soon as their condition holds, so a
// generous value costs time only when something fails.
constexpr int startTimeoutMs = 60000;
constexpr int quitTimeoutMs = 60000;
constexpr int analysisTimeoutMs = 90000;
// Each attempt in closeWithButton gets an equal share of the quit limit: 60000 / 12 = 5000 ms
// between clicks.
constexpr int closeAttempts = 12;
constexpr int titleBarHeight = 30;

using programtools::findWindow;
using programtools::haveDisplayTools;
using programtools::run;

// HOME and the XDG folders of programs started from here point at a fresh folder.
class ProgramHome
{
public:
    // The environment belongs to the whole test process and child programs inherit it, so the
    // object has to exist before a program is started and outlive it. The tests declare it ahead
    // of RunningProgram for that reason.
    explicit ProgramHome (const juce::String& name) : home (kelvotest::freshFolder (name))
    {
        for (auto* variable : { "HOME", "XDG_CONFIG_HOME" })
            saved.set (variable, juce::String::fromUTF8 (std::getenv (variable)));
        ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        ::setenv ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toRawUTF8(), 1);
        // The folder is made here because tests put files into it before the first start: the
        // settings in prepareEarlierSession, and a broken library.db in the damaged-library test.
        dataFolder().createDirectory();
    }

    ~ProgramHome()
    {
        for (auto& variable : saved.getAllKeys())
            ::setenv (variable.toRawUTF8(), saved[variable].toRawUTF8(), 1);
    }

    juce::File folder() const { return home; }
    juce::File dataFolder() const { return home.getChildFile (".config/KelvoPro"); }
    juce::File settingsFile() const { return dataFolder().getChildFile ("Kelvo Pro.settings"); }
    juce::File libraryFile() const { return dataFolder().getChildFile ("library.db"); }
    // The file is read afresh on each call. Until the program has created it the result is an
    // empty string, so a polling wait just finds no match yet.
    juce::String log() const { return dataFolder().getChildFile ("kelvo.log").loadFileAsString(); }

    // The settings file as the program reads it at its next start.
    std::unique_ptr<juce::PropertiesFile> settings() const
    {
        // A PropertiesFile reads the disk when it is constructed and does not follow later
        // changes, so take a new one after the program has ended to see what it saved. Callers
        // that write call save() before the program starts.
        return std::make_unique<juce::PropertiesFile> (settingsFile(), appstartup::settingsFileOptions());
    }

private:
    juce::File home;
    juce::StringPairArray saved;
};

int countOf (const juce::String& text, const juce::String& part)
{
    int n = 0;
    // The search resumes one character after the last hit, so overlapping matches count: "aa" in
    // "aaa" is found at 0 and at 1 and gives 2.
    for (int at = text.indexOf (part); at >= 0; at = text.indexOf (at + 1, part))
        ++n;
    return n;
}

// Names of the threads of a process, as the kernel keeps them (15 characters at most).
juce::StringArray threadNames (int pid)
{
    juce::StringArray names;
    // Linux keeps one folder per thread here, with the name in "comm" followed by a line break,
    // hence the trim. A thread that ends between the listing and the read adds an empty name, and
    // a process that is gone gives an empty list.
    for (const auto& task : juce::File ("/proc/" + juce::String (pid) + "/task")
                                .findChildFiles (juce::File::findDirectories, false))
        names.add (task.getChildFile ("comm").loadFileAsString().trim());
    return names;
}

// One run of the built program, driven from outside through xdotool and signals. The constructor
// blocks until the main window is found, the process ends or the time is up. Check hasWindow()
// first, because the clicks need the window id and terminate() needs the pid.
class RunningProgram
{
public:
    RunningProgram()
    {
        started = program.start ({ KELVO_PROGRAM_PATH },
                                 kelvotest::ChildProgram::wantStdOut | kelvotest::ChildProgram::wantStdErr);
        // The wait keeps this process's message loop running. It also ends when the program dies,
        // so a crash during start-up is reported at once and not after the full minute.
        if (started)
            kelvotest::runMessageLoopUntil (
                [this]
                {
                    windowId = findWindow ("Kelvo Pro");
                    return windowId.isNotEmpty() || !program.isRunning();
                },
                startTimeoutMs);
        // The pid comes from the window. Text without a number turns into 0, which hasWindow()
        // rejects.
        if (windowId.isNotEmpty())
            pid = run ({ "xdotool", "getwindowpid", windowId }).getIntValue();
    }

    // A failed ASSERT leaves the test early; killing a program that still runs keeps it from
    // staying behind and being found by the next test's window search.
    ~RunningProgram()
    {
        if (program.isRunning())
            program.kill();
    }

    bool hasWindow() const { return windowId.isNotEmpty() && pid > 0; }

    // Clicks the close button of the program's own title bar until the program ends.
    bool closeWithButton()
    {
        for (int attempt = 0; attempt < closeAttempts; ++attempt)
        {
            // The geometry is read again for each attempt, so a window that has moved or changed
            // size since the last click is still hit. For a window at (100, 50) that is 1200 wide,
            // the click goes to x = 1300 - 20 = 1280 and y = 50 + 15 = 65.
            const auto g = geometry();
            const auto x = g.getRight() - 20;
            const auto y = g.getY() + titleBarHeight / 2;
            // The pointer goes to the corner first, so that a repeated attempt has a real movement
            // to make; "--sync" waits for the pointer to move. The corner move has no "--sync"
            // because the pointer may be there already. The stop 40 pixels to the left makes it
            // travel onto the button before it clicks.
            run ({ "xdotool", "mousemove", "0", "0" });
            run ({ "xdotool", "mousemove", "--sync", juce::String (x - 40), juce::String (y) });
            run ({ "xdotool", "mousemove", "--sync", juce::String (x), juce::String (y) });
            run ({ "xdotool", "click", "1" });
            // This wait is also the pause between attempts; a click that had no effect is repeated
            // after 5 seconds.
            if (program.waitForProcessToFinish (quitTimeoutMs / closeAttempts))
                return true;
        }
        return false;
    }

    // Clicks a point given relative to the window's top left corner.
    void clickAt (juce::Point<int> offset)
    {
        const auto g = geometry();
        const auto at = g.getPosition() + offset;
        run ({ "xdotool", "mousemove", "0", "0" });
        run ({ "xdotool", "mousemove", "--sync", juce::String (at.x - 10), juce::String (at.y) });
        run ({ "xdotool", "mousemove", "--sync", juce::String (at.x), juce::String (at.y) });
        run ({ "xdotool", "click", "1" });
    }

    juce::Rectangle<int> windowBounds() { return geometry(); }
    bool isRunning() { return program.isRunning(); }

    // Needs a pid above 0, since kill() with 0 would signal the whole process group, this test
    // included. Unlike the kill in the destructor, SIGTERM lets the program run its own shutdown,
    // which is what the callers check.
    bool terminate()
    {
        ::kill (pid, SIGTERM);
        return program.waitForProcessToFinish (quitTimeoutMs);
    }

    juce::uint32 exitCode() { return program.getExitCode(); }
    juce::String output() { return program.readAllProcessOutput(); }
    int getPid() const { return pid; }

private:
    juce::Rectangle<int> geometry()
    {
        // Starts as an empty rectangle, which is also the result when xdotool prints nothing
        // usable. "--shell" prints lines such as "X=100"; keys not listed below are skipped.
        // Setting X or Y keeps the size, so the order of the lines does not matter.
        juce::Rectangle<int> r;
        for (auto& line :
             juce::StringArray::fromLines (run ({ "xdotool", "getwindowgeometry", "--shell", windowId })))
        {
            const auto key = line.upToFirstOccurrenceOf ("=", false, false);
            const auto value = line.fromFirstOccurrenceOf ("=", false, false).getIntValue();
            if (key == "X")
                r.setX (value);
            if (key == "Y")
                r.setY (value);
            if (key == "WIDTH")
                r.setWidth (value);
            if (key == "HEIGHT")
                r.setHeight (value);
        }
        return r;
    }

    kelvotest::ChildProgram program;
    bool started = false;
    juce::String windowId;
    int pid = 0;
};

// A user who has used the program before: no wizard, German texts, a session with one deck.
juce::File prepareEarlierSession (const ProgramHome& home)
{
    // The length of ten seconds is repeated in the stem cache test, which computes the number of
    // samples from it; change both together.
    const auto track = apptest::writeWav (home.folder().getChildFile ("Music/earlier set.wav"), 10.0);
    auto settings = home.settings();
    settings->setValue ("firstRunComplete", true);
    // The tests look for German window titles such as "Bibliothek", so they depend on this
    // language.
    settings->setValue ("language", "de");
    settings->setValue ("session.deck0.file", track.getFullPathName());
    // A value for the round trip: the first test checks that it is still there after a full run.
    settings->setValue ("fx0.mix", 0.25);
    // EXPECT and not ASSERT, because an ASSERT returns without a value and this function has to
    // return the track.
    EXPECT_TRUE (settings->save());
    return track;
}
} // namespace

class MainProgram : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A skip in SetUp keeps the test body from running, so the tests need no check of their
        // own for the display.
        if (!haveDisplayTools())
            GTEST_SKIP() << "needs an X display, Xvfb and xdotool (the test command runs this under Xvfb)";
    }
};

TEST_F (MainProgram, StartsEveryServiceRestoresAndAnalysesTheSessionAndQuitsCleanlyTwice)
{
    ProgramHome home ("program session");
    const auto track = prepareEarlierSession (home);
    track.getParentDirectory().createDirectory();

    {
        // The inner scope ends the process before the log, the settings and the library are
        // examined below.
        RunningProgram program;
        ASSERT_TRUE (program.hasWindow()) << program.output();

        // Every service's thread runs (names as the kernel cuts them to 15 characters).
        juce::StringArray names;
        const auto expected = juce::StringArray{ "Library Service",      "Analysis Engine", "UI Watchdog",
                                                 "Kelvo HID controller", "preview",         "Pool" };
        const bool allThreads = kelvotest::runMessageLoopUntil (
            [&]
            {
                // The list is refreshed on each poll and kept outside the lambda, so a failure
                // prints the threads seen last. Names are compared whole after the cut: "Kelvo HID
                // controller" is searched as "Kelvo HID contr", while "Library Service" has
                // exactly 15 characters and stays as it is.
                names = threadNames (program.getPid());
                for (const auto& name : expected)
                    if (!names.contains (name.substring (0, 15)))
                        return false;
                return true;
            },
            startTimeoutMs);
        EXPECT_TRUE (allThreads) << names.joinIntoString (", ");

        // The earlier session's track is loaded through the library and analysed without a
        // sound card. The analysis runs beside the deck's load, which the message thread starts,
        // so either may be written first.
        ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return home.log().contains ("Analyse: Track"); },
                                                     analysisTimeoutMs))
            << home.log();
        EXPECT_TRUE (kelvotest::runMessageLoopUntil (
            [&] { return home.log().contains ("Deck 0: lade \"" + track.getFullPathName() + "\""); },
            analysisTimeoutMs))
            << home.log();

        ASSERT_TRUE (program.closeWithButton()) << "the program did not end after its close button\n"
                                                << program.output();
        // Under the sanitizers a leak or a use after free makes the exit code non-zero.
        const auto output = program.output();
        EXPECT_EQ (program.exitCode(), 0u) << output;
        EXPECT_FALSE (output.contains ("Sanitizer")) << output;
    }

    // Taken before the second start, so the count below covers the first run alone.
    const auto log = home.log();
    EXPECT_LE (countOf (log, juce::String::fromUTF8 ("Kein Audiogerät geöffnet")), 1) << log;
    EXPECT_TRUE (log.contains ("MainComponent: Beenden angefordert"));
    EXPECT_FALSE (log.contains ("beendet sich nicht")) << log;

    {
        auto settings = home.settings();
        EXPECT_EQ (settings->getValue ("session.deck0.file"), track.getFullPathName());
        EXPECT_NEAR (settings->getDoubleValue ("fx0.mix"), 0.25, 1e-6);
        // prepareEarlierSession does not write this key, so finding it shows that the program
        // itself saved the settings; the two values above could also have survived from the
        // preparation.
        EXPECT_TRUE (settings->getBoolValue ("mixerBandFilterDefaultOnMigrated"));
    }
    {
        LibraryDatabase db;
        ASSERT_EQ (db.open (home.libraryFile()), "");
        // An id above 0 means the library holds a row for this path, although the test never added
        // one: the program did so while restoring the deck.
        const auto id = db.findTrackIdByPath (track.getFullPathName());
        ASSERT_GT (id, 0);
        const auto analysis = db.getTrackAnalysisSnapshot (id);
        EXPECT_TRUE (analysis.analysed);
        EXPECT_GT (analysis.bpm, 0.0);
    }

    // The second start quits as soon as the library has opened, long before autosave starts.
    const auto linesBefore = juce::StringArray::fromLines (home.log()).size();
    {
        RunningProgram program;
        ASSERT_TRUE (program.hasWindow()) << program.output();
        ASSERT_TRUE (kelvotest::runMessageLoopUntil (
            [&]
            {
                return juce::StringArray::fromLines (home.log()).size() > linesBefore &&
                       home.log()
                           .fromLastOccurrenceOf ("gestartet", false, false)
                           .contains (juce::String::fromUTF8 ("Bibliothek geöffnet"));
            },
            startTimeoutMs));
        ASSERT_TRUE (program.closeWithButton()) << program.output();
        EXPECT_EQ (program.exitCode(), 0u);
    }
    EXPECT_EQ (home.settings()->getValue ("session.deck0.file"), track.getFullPathName())
        << "an early quit erased the session";
}

TEST_F (MainProgram, RestoredTrackWithAHostileStemCacheStartsAndSeparatesAgain)
{
    // Each once froze the window for good (the first two) or crashed the program (the third)
    // while the session's track was restored into its deck.
    constexpr double rate = 44100.0;
    // A way to put a bad file where the stem cache belongs. The name labels failures through
    // SCOPED_TRACE, and make returns false when the file could not be created.
    struct Case
    {
        const char* name;
        std::function<bool (const juce::File& cache, juce::int64 length)> make;
    };
    const Case cases[] = {
        { "FIFO", [] (const juce::File& cache, juce::int64)
          { return ::mkfifo (cache.getFullPathName().toRawUTF8(), 0600) == 0; } },
        { "link to /dev/zero", [] (const juce::File& cache, juce::int64)
          { return juce::File ("/dev/zero").createSymbolicLink (cache, true); } },
        { "FLAC whose header claims eight channels where its frames hold two",
          [] (const juce::File& cache, juce::int64 length)
          {
              // A new AudioBuffer holds undefined samples, so it is cleared to real silence. The
              // length matches the track, which leaves the channel count as the false statement in
              // the header.
              juce::AudioBuffer<float> two (2, (int)length);
              two.clear();
              return stemtest::writeFlacWithFalseHeader (cache, two, rate, StemEngine::numStemChannels);
          } },
    };
    int index = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case gets its own folder, numbered 0, 1 and 2, so the stems written in one case
        // cannot satisfy the next.
        ProgramHome home ("hostile stem cache " + juce::String (index++));
        const auto track = prepareEarlierSession (home);
        {
            auto settings = home.settings();
            settings->setValue ("stemAlwaysGenerate", true); // stems for every loaded track
            ASSERT_TRUE (settings->save());
        }
        // 10 * 44100 = 441000 samples. The cache path and the later validation both use this
        // number, so it has to agree with the file that prepareEarlierSession writes.
        const juce::int64 length = 10 * (juce::int64)rate; // prepareEarlierSession's track
        const auto cache = StemEngine::cacheFileFor (track, rate, length);
        // The bad file has to be in place before the program starts, because the restore of deck 0
        // begins without any further action from the test.
        ASSERT_TRUE (cache.getParentDirectory().createDirectory());
        ASSERT_TRUE (c.make (cache, length));

        RunningProgram program;
        ASSERT_TRUE (program.hasWindow()) << program.output();
        // The track's stems are separated again and written over the bad cache.
        ASSERT_TRUE (kelvotest::runMessageLoopUntil (
            [&] { return StemEngine::validateCache (track, rate, length).valid; }, analysisTimeoutMs))
            << home.log();
        // The close button needs a message thread that still handles input, so this is the check
        // for a frozen window.
        ASSERT_TRUE (program.closeWithButton()) << "the window does not answer\n" << program.output();
        const auto output = program.output();
        EXPECT_EQ (program.exitCode(), 0u) << output;
        EXPECT_FALSE (output.contains ("Sanitizer")) << output;
    }
}

TEST_F (MainProgram, DamagedLibraryShowsTheAlertAndTheSessionSurvivesTheRun)
{
    ProgramHome home ("program damaged library");
    const auto track = prepareEarlierSession (home);
    juce::MemoryBlock noise (8192);
    // The fixed seed gives the same bytes in every run, which keeps a failure repeatable.
    juce::Random (11).fillBitsRandomly (noise.getData(), noise.getSize());
    ASSERT_TRUE (home.libraryFile().replaceWithData (noise.getData(), noise.getSize()));

    RunningProgram program;
    ASSERT_TRUE (program.hasWindow()) << program.output();
    juce::String alert;
    EXPECT_TRUE (kelvotest::runMessageLoopUntil (
        [&]
        {
            // The main window opens independently of the alert, so the alert is polled for
            // separately. The comparison below then makes sure the search did not just return the
            // main window again.
            alert = findWindow ("Bibliothek");
            return alert.isNotEmpty();
        },
        startTimeoutMs))
        << "no \"Bibliothek\" alert window\n"
        << home.log();
    EXPECT_NE (alert, findWindow ("Kelvo Pro"));

    // The alert is modal; the termination signal takes the same orderly way as the close button.
    ASSERT_TRUE (program.terminate()) << program.output();
    EXPECT_EQ (program.exitCode(), 0u);
    EXPECT_TRUE (home.log().contains ("LibraryService: DB-Fehler"));
    // The session was stored before the start, so an unchanged entry shows that shutting down
    // without a usable library did not overwrite it with an empty deck.
    EXPECT_EQ (home.settings()->getValue ("session.deck0.file"), track.getFullPathName())
        << "the failed library opening erased the session";
}

TEST_F (MainProgram, PlaysThroughAJackServerWhenOneRuns)
{
    const juce::File jackd ("/usr/bin/jackd");
    if (!jackd.existsAsFile())
        GTEST_SKIP() << "needs jackd";

    ProgramHome home ("program jack");
    prepareEarlierSession (home);

    // A private server with the dummy back end; the program finds it through the environment.
    const auto serverName =
        "kelvo-program-" + juce::String (juce::Random::getSystemRandom().nextInt (1000000));
    // Set before anything is started, since the server, jack_lsp and the program all inherit them.
    // JACK_DEFAULT_SERVER leads clients to this server, and JACK_NO_START_SERVER stops them from
    // launching another when it is absent.
    for (const auto& [name, value] :
         { std::pair<const char*, juce::String> ("JACK_NO_AUDIO_RESERVATION", "1"),
           std::pair<const char*, juce::String> ("JACK_DEFAULT_SERVER", serverName),
           std::pair<const char*, juce::String> ("JACK_NO_START_SERVER", "1") })
        ::setenv (name, value.toRawUTF8(), 1);
    kelvotest::ChildProgram server;
    // "-P 4" gives the dummy device four playback ports, system:playback_1 to system:playback_4. A
    // period of 256 frames at 44100 Hz lasts about 5.8 ms.
    ASSERT_TRUE (server.start (juce::StringArray{ jackd.getFullPathName(), "-n", serverName, "-d", "dummy",
                                                  "-r", "44100", "-p", "256", "-P", "4" },
                               0));
    // A started process does not yet accept clients; the first playback port in the list shows
    // that the server is ready.
    const bool serverUp = kelvotest::runMessageLoopUntil (
        [] { return run ({ "jack_lsp" }).contains ("system:playback_1"); }, 10000);

    juce::String ports;
    {
        RunningProgram program;
        // A plain if and EXPECTs from here to the clean-up: an ASSERT would return before the
        // server is stopped and the variables are removed. The hard checks follow after that.
        if (serverUp && program.hasWindow())
        {
            kelvotest::runMessageLoopUntil ([&] { return home.log().contains ("AudioEngine: Start"); },
                                            startTimeoutMs);
            // The program's ports exist while it is connected, so the list is taken before closing
            // and examined later. The server's own playback ports do not contain "out_1", so a
            // match comes from the program.
            ports = run ({ "jack_lsp" });
            EXPECT_TRUE (program.closeWithButton());
            EXPECT_EQ (program.exitCode(), 0u);
        }
        EXPECT_TRUE (program.hasWindow()) << program.output();
    }
    // The program's scope has ended by now, so the server does not disappear under a connected
    // client.
    server.terminate (10000);
    for (auto* name : { "JACK_NO_AUDIO_RESERVATION", "JACK_DEFAULT_SERVER", "JACK_NO_START_SERVER" })
        ::unsetenv (name);

    ASSERT_TRUE (serverUp) << "the JACK server did not come up";
    const auto log = home.log();
    EXPECT_TRUE (log.contains ("AudioEngine: Start")) << log;
    EXPECT_FALSE (log.contains (juce::String::fromUTF8 ("Kein Audiogerät"))) << log;
    EXPECT_TRUE (ports.contains ("out_1")) << "the program's outputs are not on the server\n" << ports;
}

TEST_F (MainProgram, ASessionNamingAFifoOrADeviceStartsAndQuitsOnRequest)
{
    ProgramHome home ("program special files");
    const auto track = prepareEarlierSession (home);
    const auto fifo = home.folder().getChildFile ("Music/pipe.mp3");
    const auto device = home.folder().getChildFile ("Music/zero.flac");
    // The names end in audio extensions, so the paths look like ordinary tracks and the file type
    // has to be found out in another way.
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (device, true));
    {
        auto settings = home.settings();
        // The real track moves from deck 0 to deck 2, behind both special files; its log line then
        // proves that the loads before it did not hold up the queue.
        settings->setValue ("session.deck0.file", fifo.getFullPathName());
        settings->setValue ("session.deck1.file", device.getFullPathName());
        settings->setValue ("session.deck2.file", track.getFullPathName());
        ASSERT_TRUE (settings->save());
    }

    {
        RunningProgram program;
        ASSERT_TRUE (program.hasWindow()) << program.output();
        // Each deck's load went through the library thread, one after the other; a thread blocked
        // on the first file never gets to the others.
        EXPECT_TRUE (kelvotest::runMessageLoopUntil (
            [&]
            {
                const auto log = home.log();
                for (const auto& file : { fifo, device, track })
                    if (!log.contains ("lade \"" + file.getFullPathName() + "\""))
                        return false;
                return true;
            },
            startTimeoutMs))
            << home.log();

        // The duration is printed for information and not checked. The limit is the one in
        // closeWithButton, twelve attempts of 5 seconds.
        const auto asked = std::chrono::steady_clock::now();
        ASSERT_TRUE (program.closeWithButton()) << "the program did not end after its close button\n"
                                                << home.log();
        const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - asked).count();
        std::cout << "[          ] quit after " << seconds << " s" << std::endl;
        EXPECT_EQ (program.exitCode(), 0u) << program.output();
    }

    const auto log = home.log();
    EXPECT_FALSE (log.contains ("beendet sich nicht")) << log;

    LibraryDatabase db;
    ASSERT_EQ (db.open (home.libraryFile()), "");
    // An id of 0 or less stands for a path without a row: the special files must not enter the
    // library, while the ordinary track beside them must.
    EXPECT_LE (db.findTrackIdByPath (fifo.getFullPathName()), 0);
    EXPECT_LE (db.findTrackIdByPath (device.getFullPathName()), 0);
    EXPECT_GT (db.findTrackIdByPath (track.getFullPathName()), 0);
}

namespace
{
// Searches depth first: each child is compared before its own children, and the first match wins.
// The parent itself is not compared. The result is null when nothing matches; otherwise it still
// belongs to its parent and is valid as long as the window lives.
juce::Component* findByName (juce::Component& parent, const juce::String& name)
{
    for (auto* child : parent.getChildren())
    {
        if (child->getName() == name)
            return child;
        if (auto* found = findByName (*child, name))
            return found;
    }
    return nullptr;
}

// Where deck 0's play button sits in the program's first window, measured on a window built the
// same way in this process; bounds gives that window's size to compare with the program's.
juce::Point<int> playButtonOffset (juce::Rectangle<int>& bounds)
{
    juce::ApplicationProperties properties;
    auto options = appstartup::settingsFileOptions();
    // The probe gets its own settings folder, so it neither reads nor changes the settings of the
    // program under test.
    options.folderName = kelvotest::freshFolder ("layout probe").getFullPathName();
    properties.setStorageParameters (options);
    // The same two values as in prepareEarlierSession, so that the probe window is laid out like
    // the program's.
    properties.getUserSettings()->setValue ("firstRunComplete", true);
    properties.getUserSettings()->setValue ("language", "de");

    KelvoApplication::MainWindow window ("Kelvo Pro", properties, true);
    auto* panel = window.getMainComponent()->getDeckPanel (0);
    juce::Component* play = panel != nullptr ? findByName (*panel, "play") : nullptr;
    // The button has no usable position until the window is shown and laid out. The result of the
    // wait is not needed, because the width is tested again below.
    kelvotest::runMessageLoopUntil (
        [&] { return play != nullptr && play->isShowing() && play->getWidth() > 0; }, 10000);
    bounds = window.getBounds();
    // The point (0, 0) reports failure, and the caller asserts against it.
    if (play == nullptr || play->getWidth() <= 0)
        return {};
    // Both positions are screen coordinates, so the window's place cancels out: a centre at (350,
    // 640) in a window at (50, 40) gives (300, 600). clickAt adds the position of the program's
    // window again.
    return play->getScreenBounds().getCentre() - window.getScreenPosition();
}

// A JACK server with the dummy back end that programs started from here find.
class DummyJackServer
{
public:
    DummyJackServer()
    {
        const auto serverName =
            "kelvo-program-" + juce::String (juce::Random::getSystemRandom().nextInt (1000000));
        ::setenv ("JACK_NO_AUDIO_RESERVATION", "1", 1);
        ::setenv ("JACK_DEFAULT_SERVER", serverName.toRawUTF8(), 1);
        ::setenv ("JACK_NO_START_SERVER", "1", 1);
        // When the process cannot be started, the wait is skipped and up stays false.
        if (server.start (juce::StringArray{ "/usr/bin/jackd", "-n", serverName, "-d", "dummy", "-r", "44100",
                                             "-p", "256", "-P", "4" },
                          0))
            up = kelvotest::runMessageLoopUntil (
                [] { return run ({ "jack_lsp" }).contains ("system:playback_1"); }, 10000);
    }

    ~DummyJackServer()
    {
        server.terminate (10000);
        for (auto* name : { "JACK_NO_AUDIO_RESERVATION", "JACK_DEFAULT_SERVER", "JACK_NO_START_SERVER" })
            ::unsetenv (name);
    }

    bool isUp() const { return up; }

private:
    kelvotest::ChildProgram server;
    bool up = false;
};
} // namespace

TEST_F (MainProgram, ATerminationSignalAnswersTheOpenQuitQuestionAndSavesEverything)
{
    if (!juce::File ("/usr/bin/jackd").existsAsFile())
        GTEST_SKIP() << "needs jackd: a deck plays only with a running audio device";

    juce::Rectangle<int> probeBounds;
    // Measured before ProgramHome redirects the environment and before the server starts; the
    // probe window is closed again when the function returns.
    const auto playOffset = playButtonOffset (probeBounds);
    ASSERT_NE (playOffset, juce::Point<int>()) << "deck 0 has no play button";

    ProgramHome home ("program quit question");
    const auto track = prepareEarlierSession (home);
    DummyJackServer jack;
    ASSERT_TRUE (jack.isUp()) << "the JACK server did not come up";

    RunningProgram program;
    ASSERT_TRUE (program.hasWindow()) << program.output();
    // The measured offset holds only for a window of the same size; with another layout the click
    // could miss the play button and the missing question would point to the wrong cause.
    ASSERT_EQ (program.windowBounds().getWidth(), probeBounds.getWidth());
    ASSERT_EQ (program.windowBounds().getHeight(), probeBounds.getHeight());
    // The session's track is on the deck and the device runs; the analysis reads the file on its
    // own thread and may finish before the deck's decode does.
    ASSERT_TRUE (kelvotest::runMessageLoopUntil (
        [&]
        {
            const auto log = home.log();
            return log.contains ("Deck 0: geladen") && log.contains ("Analyse: Track") &&
                   log.contains ("AudioEngine: Start");
        },
        analysisTimeoutMs))
        << home.log();

    // Play, then the close button: a playing deck makes the program ask first.
    program.clickAt (playOffset);
    // One click and not closeWithButton, which would go on clicking while the question is open.
    // The point is the same one: for a width of 1280 it is (1260, 15).
    program.clickAt ({ program.windowBounds().getWidth() - 20, titleBarHeight / 2 });
    juce::String question;
    ASSERT_TRUE (kelvotest::runMessageLoopUntil (
        [&]
        {
            question = findWindow ("Kelvo wirklich beenden\\?"); // a pattern: the "?" is escaped
            // The wait also ends when the program has quit, and the check after it tells this case
            // from a missing question.
            return question.isNotEmpty() || !program.isRunning();
        },
        startTimeoutMs))
        << "no question appeared\n"
        << home.log();
    ASSERT_TRUE (question.isNotEmpty()) << "the program ended without asking: the deck did not play\n"
                                        << home.log();

    // Counted while the question is open, so that the growth checked below comes from the shutdown
    // after the signal.
    const auto linesBefore = juce::StringArray::fromLines (home.log()).size();
    ASSERT_TRUE (program.terminate()) << "the signal was dropped while the question was open\n" << home.log();
    EXPECT_EQ (program.exitCode(), 0u) << program.output();

    const auto log = home.log();
    EXPECT_GT (juce::StringArray::fromLines (log).size(), linesBefore);
    EXPECT_TRUE (log.contains ("Signal 15, beende"));
    EXPECT_TRUE (log.contains ("MainComponent: Beenden angefordert")) << log;
    EXPECT_FALSE (log.contains ("beendet sich nicht")) << log;
    auto settings = home.settings();
    // prepareEarlierSession does not set windowState, so its presence shows that this run saved
    // its settings. The deck entry below was there beforehand and shows that the save kept it.
    EXPECT_TRUE (settings->getValue ("windowState").isNotEmpty()) << "the settings were not saved";
    EXPECT_EQ (settings->getValue ("session.deck0.file"), track.getFullPathName())
        << "the session was not saved";
}
