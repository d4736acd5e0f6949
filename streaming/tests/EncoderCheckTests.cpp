// The encoder check over one file of every kind a user may type or pick: each that is no usable
// FFmpeg gets its own outcome, and only a program whose first line is FFmpeg's version line counts
// as found.
#include "streaming/EncoderCheck.h"
#include "streaming/EncoderProcess.h"

#include "testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
using streaming::EncoderCheck;
using Outcome = EncoderCheck::Outcome;

// Each case that never answers costs this whole wait, so it is kept short.
constexpr int shortTimeoutMs = 400;

// Steers the fake encoder through the environment, which a started program inherits: the object
// must exist before the check runs and outlive it. Its end clears the mode only; the report path
// stays set until the next object overwrites it.
struct ScopedMode
{
    explicit ScopedMode (const char* mode, const juce::File& report = {})
    {
        ::setenv ("KELVO_FAKE_MODE", mode, 1);
        ::setenv ("KELVO_FAKE_REPORT", report.getFullPathName().toRawUTF8(), 1);
    }
    ~ScopedMode() { ::unsetenv ("KELVO_FAKE_MODE"); }
};

// Writes "\n" line ends, since a "\r" after "#!/bin/sh" would become part of the interpreter's
// name. Returns the file so that a case can be built in one expression.
juce::File executable (const juce::File& file, const juce::String& text, bool runnable)
{
    file.replaceWithText (text, false, false, "\n");
    ::chmod (file.getFullPathName().toRawUTF8(), runnable ? 0755 : 0644);
    return file;
}

// Opening a FIFO without a writer blocks and /dev/zero never ends, so the check has to look at a
// file's kind before it reads anything.
TEST (EncoderCheck, EveryFileThatIsNoEncoderGetsItsReason)
{
    const auto folder = kelvotest::freshFolder ("encoder-check");
    const auto fifo = folder.getChildFile ("ffmpeg-fifo");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0755), 0);
    const auto subfolder = folder.getChildFile ("ffmpeg-folder");
    ASSERT_TRUE (subfolder.createDirectory());
    const auto textRunnable = executable (folder.getChildFile ("ffmpeg-text"), "echo not a program\n", true);
    // Holds a version line but is neither runnable nor a program: what a file contains must not
    // count as what a program prints, and notAProgram wins over notExecutable. The script below
    // differs by its "#!" line, so there the missing permission is the reason given.
    const auto textPlain = executable (folder.getChildFile ("notes.txt"), "ffmpeg version 1\n", false);
    const auto script = executable (folder.getChildFile ("ffmpeg-script"), "#!/bin/sh\necho hi\n", false);
    // Permission and "#!" line are both in order here; only the attempt to start it can fail.
    const auto noInterpreter =
        executable (folder.getChildFile ("ffmpeg-gone"), "#!/no/such/interpreter\n", true);

    // path is what the check must hand back. It differs from typed only for the quoted folder,
    // where the outer spaces and quotes are gone.
    struct Case
    {
        const char* what;
        juce::String typed;
        Outcome expected;
        juce::String path;
    };
    const Case cases[] = {
        { "a FIFO", fifo.getFullPathName(), Outcome::notRegular, fifo.getFullPathName() },
        { "a device", "/dev/zero", Outcome::notRegular, "/dev/zero" },
        { "a folder", subfolder.getFullPathName(), Outcome::folder, subfolder.getFullPathName() },
        { "a text file that may run", textRunnable.getFullPathName(), Outcome::notAProgram,
          textRunnable.getFullPathName() },
        { "a text file naming the version", textPlain.getFullPathName(), Outcome::notAProgram,
          textPlain.getFullPathName() },
        { "a script that may not run", script.getFullPathName(), Outcome::notExecutable,
          script.getFullPathName() },
        { "a script whose interpreter is gone", noInterpreter.getFullPathName(), Outcome::cannotStart,
          noInterpreter.getFullPathName() },
        { "nothing there", folder.getChildFile ("none").getFullPathName(), Outcome::missing,
          folder.getChildFile ("none").getFullPathName() },
        { "a name, no path", "ffmpeg", Outcome::notAbsolute, "ffmpeg" },
        { "a quoted folder", "  \"" + subfolder.getFullPathName() + "\" ", Outcome::folder,
          subfolder.getFullPathName() },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto r = streaming::checkEncoder (c.typed, shortTimeoutMs);
        EXPECT_EQ ((int)r.outcome, (int)c.expected);
        EXPECT_EQ (r.path, c.path);
        EXPECT_FALSE (r.isFound());
    }
    // The system says why the start failed.
    EXPECT_TRUE (streaming::checkEncoder (noInterpreter.getFullPathName()).detail.isNotEmpty());
}

TEST (EncoderCheck, OnlyFfmpegsVersionLineCountsAsFound)
{
    {
        // Each mode has its own block, so that the first is cleared before the second is set.
        ScopedMode mode ("version");
        const auto r = streaming::checkEncoder (KELVO_FAKE_ENCODER);
        EXPECT_EQ ((int)r.outcome, (int)Outcome::found);
        EXPECT_EQ (r.detail, "ffmpeg version 9.9-fake");
        EXPECT_EQ (r.path, KELVO_FAKE_ENCODER);
    }
    {
        ScopedMode mode ("banner");
        const auto r = streaming::checkEncoder (KELVO_FAKE_ENCODER);
        EXPECT_EQ ((int)r.outcome, (int)Outcome::notFfmpeg);
        EXPECT_EQ (r.detail, "kelvo fake encoder 1.0, not the real one");
    }
    // A real program that writes nothing.
    const auto silent = streaming::checkEncoder ("/bin/true");
    // A program that ends without a word counts as notFfmpeg; noAnswer is for one still running
    // when the wait ends.
    EXPECT_EQ ((int)silent.outcome, (int)Outcome::notFfmpeg);
    EXPECT_EQ (silent.detail, "");

    // Runs only where the system has this file; elsewhere the test passes on the fake encoder and
    // /bin/true alone.
    if (juce::File ("/usr/bin/ffmpeg").existsAsFile())
    {
        const auto real = streaming::checkEncoder ("/usr/bin/ffmpeg");
        EXPECT_EQ ((int)real.outcome, (int)Outcome::found);
        EXPECT_TRUE (real.detail.startsWith ("ffmpeg version ")) << real.detail;
        EXPECT_FALSE (real.detail.contains ("Copyright"));
    }
}

TEST (EncoderCheck, AProgramThatNeverAnswersIsEndedAndSaidSo)
{
    const auto report = kelvotest::freshFolder ("encoder-check-mute").getChildFile ("report");
    ScopedMode mode ("mute", report);
    const auto r = streaming::checkEncoder (KELVO_FAKE_ENCODER, shortTimeoutMs);
    EXPECT_EQ ((int)r.outcome, (int)Outcome::noAnswer);
    // The fake encoder leaves its process id in "report.pid". A missing file reads as 0, which
    // must stop the test here, because kill with id 0 addresses the test's own process group.
    const int pid = report.withFileExtension ("pid").loadFileAsString().trim().getIntValue();
    ASSERT_GT (pid, 0) << "the program never ran";
    // Signal 0 only asks whether the process exists. An ended child that nobody has reaped still
    // exists, so this also requires the check to have reaped it.
    EXPECT_NE (::kill (pid, 0), 0) << "the program still runs";

    // A stop request ends the wait before the time-out.
    const auto stopped = streaming::checkEncoder (KELVO_FAKE_ENCODER, 60000, [] { return true; });
    // The mute mode still holds for this second run. Being stopped gives the same outcome as
    // running out of time.
    EXPECT_EQ ((int)stopped.outcome, (int)Outcome::noAnswer);
}

// A process has ended when it is gone or only waits to be reaped by whoever adopted it.
bool hasEnded (int pid)
{
    // The state letter follows the program name, which stands in brackets and may itself hold
    // spaces or brackets, hence the cut after the last one: "4711 (sleep) Z 1" leaves "Z 1". A
    // process that is gone has no such file, and the text is empty.
    const auto stat = juce::File ("/proc/" + juce::String (pid) + "/stat").loadFileAsString();
    return stat.isEmpty() || stat.fromLastOccurrenceOf (")", false, false).trim().startsWith ("Z");
}

bool endsSoon (int pid)
{
    // The adopting process reaps on its own time; only a survivor keeps running this long.
    const auto deadline = juce::Time::getMillisecondCounter() + 10000;
    while (!hasEnded (pid) && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (10);
    return hasEnded (pid);
}

// Ending the script's own process would not reach the sleep it started, so each case looks at the
// child's id and not at the script's.
TEST (EncoderCheck, WhatAUsersProgramStartedEndsWithIt)
{
    // Each script starts a child of its own and notes its id; however the program comes to end
    // the script, the child goes too.
    const auto folder = kelvotest::freshFolder ("encoder-process-group");
    const auto childFile = folder.getChildFile ("child.pid");
    // prefix runs before the child starts: what it sets (an ignored signal) the child inherits.
    const auto script = [&] (const juce::String& name, const juce::String& prefix, const juce::String& body)
    {
        // The child's id is written before body runs, so even a script that exits at once leaves
        // it behind. With "wait" as its body the script lasts as long as its child, far beyond the
        // test.
        return executable (folder.getChildFile (name),
                           "#!/bin/sh\n" + prefix + "/bin/sleep 1000 &\necho $! > '" +
                               childFile.getFullPathName() + "'\n" + body,
                           true);
    };
    struct Case
    {
        const char* what;
        juce::File program;
        std::function<void (const juce::File&)> run;
    };
    const auto checkRun = [] (const juce::File& f)
    {
        const auto r = streaming::checkEncoder (f.getFullPathName(), shortTimeoutMs);
        EXPECT_EQ ((int)r.outcome, (int)Outcome::noAnswer) << r.detail;
    };
    // The pause lets the script start its child and note the id; ended sooner, it could leave no
    // id to look for. A failed ASSERT leaves only this lambda, and the loop below then stops at
    // the missing id.
    const auto terminated = [] (const juce::File& f)
    {
        streaming::EncoderProcess process;
        ASSERT_TRUE (process.start ({ f.getFullPathName() }));
        juce::Thread::sleep (100);
        process.terminate (200);
        EXPECT_FALSE (process.isRunning());
    };
    // Nothing ends the encoder here but the destructor of process when the lambda returns. The
    // script that exits by itself is normally gone by then, which leaves just its child to be
    // found.
    const auto destroyed = [] (const juce::File& f)
    {
        streaming::EncoderProcess process;
        ASSERT_TRUE (process.start ({ f.getFullPathName() }));
        juce::Thread::sleep (100);
    };
    const Case cases[] = {
        { "the check ends a script that never answers", script ("mute.sh", {}, "wait\n"), checkRun },
        { "the check ends a script that ignores the request to end",
          script ("stubborn.sh", "trap '' TERM\n", "wait\n"), checkRun },
        { "an encoder that is ended", script ("encoder.sh", {}, "wait\n"), terminated },
        { "an encoder that ignores the request to end",
          script ("stubborn-encoder.sh", "trap '' TERM\n", "wait\n"), terminated },
        { "an encoder that went by itself and left its child", script ("leaves.sh", {}, "exit 0\n"),
          destroyed },
        { "an encoder still running when its owner goes", script ("owner.sh", {}, "wait\n"), destroyed },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Without this, a script that failed to start would be judged by the dead child of the
        // case before it, and pass.
        childFile.deleteFile();
        c.run (c.program);
        const int child = childFile.loadFileAsString().trim().getIntValue();
        ASSERT_GT (child, 0) << "the script never started its child";
        EXPECT_TRUE (endsSoon (child)) << "the script's child " << child << " still runs";
        // Clears up after a failure, as the child would otherwise sleep on for up to 1000 seconds.
        if (!hasEnded (child))
            ::kill (child, SIGKILL);
    }
}

TEST (EncoderCheck, EveryOutcomeHasItsOwnMessage)
{
    juce::StringArray seen;
    // Relies on the outcomes being numbered without gaps from found to notFfmpeg; one added after
    // notFfmpeg is not covered until the bound moves.
    for (int o = (int)Outcome::found; o <= (int)Outcome::notFfmpeg; ++o)
    {
        const auto text = juce::String::fromUTF8 (streaming::encoderCheckMessage ((Outcome)o));
        EXPECT_FALSE (seen.contains (text)) << text;
        EXPECT_TRUE (streaming::encoderCheckMessages().contains (text)) << text;
        seen.add (text);
    }
}
} // namespace
