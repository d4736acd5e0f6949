// The ring of recent reports, capture files, replay and injection, the status line and the
// profile operations of the pages.

#include "controllers/hid/tests/ManagerTestSupport.h"

#include <cstring>

using namespace hidtest;

namespace
{
// Steps a manager by hand against a fake HID back end. A test queues pad reports, calls turn() so
// that they are read, then compares the ring, the capture file or the recorder's events with exact
// expectations. CaptureFixture leaves one open pad and an empty ring. Replay and injection bypass
// the device and keep their own control states, which resetInjectedState clears, while
// recorder.take() discards the events of earlier steps. A profile that is saved, imported or
// deleted reaches the device only in the following turn().
const juce::String padPath ("/dev/hidraw-pad");

// The literals hold UTF-8 as \x escapes, which JUCE decodes only through CharPointer_UTF8; its
// plain const char* constructor expects ASCII. A \x escape takes in every hex digit after it, so a
// literal is split where the next letter is one: "\xb6" "ffnet" keeps its f.
juce::String de (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}

// Inputs only, so that every recorded report is one the test queued.
P quietPad()
{
    auto p = padProfile();
    p.outputs.clear();
    p.outputReports.clear();
    // The initialise report would otherwise enter the ring as "feature-out" when the pad opens,
    // ahead of the first queued report.
    p.initialiseReports.clear();
    p.shutdownReports.clear();
    return p;
}

// Joins the texts without escaping, so that a case can pass bytes as malformed as it likes; a
// quote in them would break the JSON itself. Timestamp 1 and device "x" belong to no real device,
// and replay must run the line all the same.
juce::String inLine (const juce::String& profile, const juce::String& bytes)
{
    return "{\"timestampMs\": 1, \"direction\": \"in\", \"device\": \"x\", \"profile\": \"" + profile +
           "\", \"bytes\": \"" + bytes + "\"}";
}

// The block copies the bytes, so a temporary such as padReport (0, 3) may be passed.
juce::MemoryBlock block (const Bytes& bytes)
{
    return { bytes.data(), bytes.size() };
}

struct CaptureFixture : ManagerFixture
{
    // Only a path after SetUp; the file exists once a test writes it or startCapture opens it.
    juce::File capture;

    void SetUp() override
    {
        ManagerFixture::SetUp();
        capture = folder.getChildFile ("capture.ndjson");
        store (quietPad());
        hid->add (padVid, padPid, padPath);
        start();
        // This first turn opens the pad, so a report queued by a test is read in the very next
        // turn.
        turn();
    }

    // One turn per report keeps ring and file in queue order. The encoder value wraps at 16: step
    // 31 sends 0x0F and step 256 sends 0x00 again.
    void readReports (int count, int first = 0)
    {
        for (int i = 0; i < count; ++i)
        {
            hid->queue (padPath, padReport (0, (first + i) & 0x0F));
            turn();
        }
    }

    // Reads the file anew at each call and so sees only what was flushed, not what the capture
    // stream still holds.
    juce::StringArray linesOnDisk() const
    {
        juce::StringArray lines;
        lines.addLines (capture.loadFileAsString());
        // Text that ends in a newline gives addLines an empty last entry, which would turn 32
        // lines into 33.
        lines.removeEmptyStrings();
        return lines;
    }
};

TEST_F (CaptureFixture, RingKeepsTheLast256Reports)
{
    // Steps 0 to 256 are one more than the ring holds. Step 0 drops out, so the front is step 1
    // with encoder byte 01, and the back is step 256, whose value has wrapped to 00.
    readReports (257);
    const auto recent = manager->getRecentReports();
    ASSERT_EQ (recent.size(), Manager::recentReportLimit);
    EXPECT_EQ (recent.front().bytes, "01 00 01 00") << "the first of 257 was pushed out";
    EXPECT_EQ (recent.back().bytes, "01 00 00 00");
    EXPECT_EQ (recent.back().direction, "in");
    EXPECT_EQ (recent.back().device, padPath);
    EXPECT_EQ (recent.back().profile, "test-pad");
    const auto nowMs = juce::Time::currentTimeMillis();
    EXPECT_LE (recent.back().timestampMs, nowMs);
    // A minute of slack tolerates a slow run, yet a time counted from start-up instead of from
    // 1970 would fall far short.
    EXPECT_GT (recent.back().timestampMs, nowMs - 60000);
}

TEST_F (CaptureFixture, CaptureLinesAreFlushedEvery32AndAtStop)
{
    ASSERT_TRUE (manager->startCapture (capture).wasOk());
    EXPECT_TRUE (manager->capturing.load());
    readReports (31);
    // A line has about 125 bytes, so 31 lines stay below 4 KB; the stream must be able to hold
    // that much for the file to look empty here.
    EXPECT_EQ (linesOnDisk().size(), 0) << "still in the stream's buffer";
    readReports (1, 31);
    auto lines = linesOnDisk();
    ASSERT_EQ (lines.size(), 32);

    // One object per line in the framework's one-line form, members in this order.
    const auto first = manager->getRecentReports()[0];
    EXPECT_EQ (lines[0], "{\"timestampMs\": " + juce::String (first.timestampMs) +
                             ", \"direction\": \"in\", \"device\": \"" + padPath +
                             "\", \"profile\": \"test-pad\", \"bytes\": \"01 00 00 00\"}");
    // linesOnDisk() drops empty entries, so the newline after the last object can only be checked
    // on the raw text.
    EXPECT_TRUE (capture.loadFileAsString().endsWith ("}\n"));

    readReports (5);
    EXPECT_EQ (linesOnDisk().size(), 32);
    manager->stopCapture();
    EXPECT_FALSE (manager->capturing.load());
    EXPECT_EQ (linesOnDisk().size(), 37);
    readReports (1);
    EXPECT_EQ (linesOnDisk().size(), 37) << "nothing after the stop";
}

// A refused start must have no effect on the running capture: two reports before it and one after
// it give three lines, and neither of the old lines is left.
TEST_F (CaptureFixture, NewCaptureReplacesTheFileButKeepsTheOldOneUntilItIsOpen)
{
    ASSERT_TRUE (capture.replaceWithText ("old line that must go\nand another\n"));
    ASSERT_TRUE (manager->startCapture (capture).wasOk());
    readReports (2);

    // A target that cannot be opened (its parent is a file) leaves the running capture alone.
    const auto blocked = capture.getSiblingFile ("plain-file").getChildFile ("capture.ndjson");
    // With a regular file as its parent the path can never be opened, whatever rights the test
    // runs with.
    ASSERT_TRUE (blocked.getParentDirectory().replaceWithText ("x"));
    EXPECT_EQ (manager->startCapture (blocked).getErrorMessage(), de ("Diagnosedatei kann nicht ge\xc3\xb6"
                                                                      "ffnet werden"));
    EXPECT_TRUE (manager->capturing.load());
    readReports (1);
    manager->stopCapture();

    const auto lines = linesOnDisk();
    ASSERT_EQ (lines.size(), 3);
    for (const auto& line : lines)
        EXPECT_TRUE (line.startsWith ("{\"timestampMs\": ")) << line;

    // Capturing again into the same file while it runs starts the file afresh.
    ASSERT_TRUE (manager->startCapture (capture).wasOk());
    readReports (2);
    // Restarting on the same file drops the two lines of the first run; appending would leave 3
    // instead of 1.
    ASSERT_TRUE (manager->startCapture (capture).wasOk());
    readReports (1);
    manager->stopCapture();
    EXPECT_EQ (linesOnDisk().size(), 1);

    // A folder cannot be opened as a file. Nothing is running now, so the refusal must also leave
    // the flag unset.
    EXPECT_EQ (manager->startCapture (folder).getErrorMessage(), de ("Diagnosedatei kann nicht ge\xc3\xb6"
                                                                     "ffnet werden"));
    EXPECT_FALSE (manager->capturing.load());
}

// The file is not checked as a whole beforehand: lines ahead of a bad one have already acted, and
// their events and count stand. Lines after it do not run.
TEST_F (CaptureFixture, ReplayStopsAtTheFirstBadLineAndCountsWhatRan)
{
    // ok1 presses the button and ok2 releases it. Both keep the encoder at 0, so no delta mixes
    // into the expected events.
    const auto ok1 = inLine ("test-pad", "01 01 00 00");
    const auto ok2 = inLine ("test-pad", "01 00 00 00");
    const auto out =
        juce::String ("{\"direction\": \"out\", \"profile\": \"test-pad\", \"bytes\": \"80 00\"}");
    const auto feature =
        juce::String ("{\"direction\": \"feature-out\", \"profile\": \"test-pad\", \"bytes\": \"81\"}");
    // The zeros alone reach the limit and the JSON around them exceeds it. The line is
    // well-formed, so it is refused for its length alone.
    const std::string overlong ("{\"direction\": \"in\", \"profile\": \"test-pad\", \"bytes\": \"" +
                                std::string (Manager::maxReplayLineBytes, '0') + "\"}");
    struct Case
    {
        const char* name;
        juce::String text;
        juce::String error; // empty: success
        int count;
        juce::StringArray events;
    };
    const Case cases[] = {
        { "two presses", ok1 + "\n" + ok2 + "\n", "", 2, { "press t.button", "release t.button" } },
        { "blank lines skipped but counted",
          "\n   \n" + ok1 + "\r\n\nnot json\n",
          de ("Ung\xc3\xbcltiges NDJSON in Zeile 5"),
          1,
          { "press t.button" } },
        { "third line not JSON",
          ok1 + "\n" + ok2 + "\n{\"broken\"\n" + ok1 + "\n",
          de ("Ung\xc3\xbcltiges NDJSON in Zeile 3"),
          2,
          { "press t.button", "release t.button" } },
        { "only output lines",
          out + "\n" + feature + "\n",
          de ("Die Aufzeichnung enth\xc3\xa4lt keine HID-Eingangsreports"),
          0,
          {} },
        { "a JSON array is no object", "[1, 2]\n", de ("Ung\xc3\xbcltiges NDJSON in Zeile 1"), 0, {} },
        // The framework's parser overflows on a 19-digit whole part and reads past a lone minus.
        { "number too long for the parser",
          "{\"direction\": \"in\", \"profile\": \"test-pad\", \"bytes\": \"01\", \"n\": "
          "7777777777777777777}\n",
          de ("Ung\xc3\xbcltiges NDJSON in Zeile 1"),
          0,
          {} },
        { "a lone minus", "{\"timestampMs\": -}\n", de ("Ung\xc3\xbcltiges NDJSON in Zeile 1"), 0, {} },
        { "profile missing",
          "{\"direction\": \"in\", \"bytes\": \"01\"}\n",
          "Profil oder Report fehlt in Zeile 1",
          0,
          {} },
        { "bytes blank",
          "{\"direction\": \"in\", \"profile\": \"test-pad\", \"bytes\": \"  \"}\n",
          "Profil oder Report fehlt in Zeile 1",
          0,
          {} },
        { "bytes not hex",
          ok1 + "\n" + inLine ("test-pad", "01 XY") + "\n",
          de ("Ung\xc3\xbcltige Reportbytes in Zeile 2"),
          1,
          { "press t.button" } },
        { "profile gone",
          ok1 + "\n" + inLine ("gone", "01 00 00 00") + "\n",
          "Zeile 2: HID-Profil nicht gefunden",
          1,
          { "press t.button" } },
        { "empty report", inLine ("test-pad", "") + "\n", "Profil oder Report fehlt in Zeile 1", 0, {} },
        { "line over 1 MiB",
          ok1 + "\n" + juce::String (overlong) + "\n" + ok2 + "\n",
          de ("Ung\xc3\xbcltiges NDJSON in Zeile 2"),
          1,
          { "press t.button" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Without the reset, a button left pressed by one case would swallow the press expected in
        // the next, since a held button raises no second event.
        manager->resetInjectedState ({});
        recorder.take();
        // The nullptr keeps line endings as written; by default JUCE would turn each of them into
        // \r\n, and the mix in the blank-line case would be lost.
        ASSERT_TRUE (capture.replaceWithText (c.text, false, false, nullptr));
        // No replay can yield -1, so a count that was never written shows up.
        int count = -1;
        const auto result = manager->replayCapture (capture, count);
        EXPECT_EQ (result.getErrorMessage(), c.error);
        EXPECT_EQ (result.wasOk(), c.error.isEmpty());
        EXPECT_EQ (count, c.count);
        EXPECT_EQ (recorder.take(), c.events);
    }

    // Bytes that are not UTF-8, down to a lone lead byte at the end of the file, end the replay
    // at their line; the framework's string would have read past them.
    for (const char* bad :
         { "\xcc", "{\"direction\": \"in\", \"profile\": \"test-pad\", \"bytes\": \"01\xc3\"}" })
    {
        SCOPED_TRACE (bad);
        manager->resetInjectedState ({});
        recorder.take();
        const auto text = ok1 + "\n";
        // Goes to disk as raw bytes, because the broken sequence must arrive unchanged. Neither
        // length includes the terminating zero, so the file ends exactly on the bad text.
        juce::MemoryBlock bytes (text.toRawUTF8(), text.getNumBytesAsUTF8());
        bytes.append (bad, std::strlen (bad));
        ASSERT_TRUE (capture.replaceWithData (bytes.getData(), bytes.getSize()));
        int count = -1;
        const auto result = manager->replayCapture (capture, count);
        EXPECT_EQ (result.getErrorMessage(), de ("Ung\xc3\xbcltiges NDJSON in Zeile 2"));
        EXPECT_EQ (count, 1);
        EXPECT_EQ (recorder.take(), juce::StringArray{ "press t.button" });
    }

    int count = -1;
    EXPECT_EQ (manager->replayCapture (folder.getChildFile ("missing.ndjson"), count).getErrorMessage(),
               "HID-Diagnoseaufzeichnung wurde nicht gefunden");
    EXPECT_EQ (count, 0);
    // A folder and an empty File get the same answer as a missing file.
    EXPECT_EQ (manager->replayCapture (folder, count).getErrorMessage(),
               "HID-Diagnoseaufzeichnung wurde nicht gefunden");
    EXPECT_EQ (manager->replayCapture ({}, count).getErrorMessage(),
               "HID-Diagnoseaufzeichnung wurde nicht gefunden");
}

TEST_F (CaptureFixture, InjectionChecksSizeAndKeepsStatePerProfile)
{
    struct Case
    {
        const char* name;
        juce::String profile;
        size_t size;
        juce::String error;
    };
    const Case cases[] = {
        { "4096 bytes", "test-pad", 4096, "" },
        { "4097 bytes", "test-pad", 4097,
          de ("HID-Report \xc3\xbc"
              "berschreitet 4096 Byte") },
        { "empty", "test-pad", 0, "HID-Report ist leer" },
        { "unknown profile", "nope", 4, "HID-Profil nicht gefunden" },
        { "profile id compared exactly", "TEST-PAD", 4, "HID-Profil nicht gefunden" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::MemoryBlock bytes (c.size, true);
        // An empty block has no first byte to hold the report id.
        if (c.size > 0)
            bytes[0] = (char)padInputReport;
        EXPECT_EQ (manager->injectReport (c.profile, bytes).getErrorMessage(), c.error);
    }

    // A relative control seeds on the first injected report and moves on the second; a reset of
    // the profile seeds again. The device's own states are not touched.
    manager->resetInjectedState ({});
    recorder.take();
    // The value 3 only seeds; 5 then gives 5 - 3 = 2.
    ASSERT_TRUE (manager->injectReport ("test-pad", block (padReport (0, 3))).wasOk());
    ASSERT_TRUE (manager->injectReport ("test-pad", block (padReport (0, 5))).wasOk());
    EXPECT_EQ (recorder.take(), juce::StringArray ({ "delta t.encoder 2.0000" }));
    manager->resetInjectedState ("test-pad");
    // Without the reset, 9 would give a delta of 4 from the 5 before it.
    ASSERT_TRUE (manager->injectReport ("test-pad", block (padReport (0, 9))).wasOk());
    EXPECT_TRUE (recorder.take().isEmpty());
    // Resetting another profile must leave this one alone: 10 - 9 gives 1, where a fresh seed
    // would give nothing.
    manager->resetInjectedState ("other-profile");
    ASSERT_TRUE (manager->injectReport ("test-pad", block (padReport (0, 10))).wasOk());
    EXPECT_EQ (recorder.take(), juce::StringArray ({ "delta t.encoder 1.0000" }));

    EXPECT_TRUE (manager->getRecentReports().empty()) << "injected reports are not device traffic";
}

TEST_F (CaptureFixture, StatusLineCountsProfilesMappingsDevicesAndErrors)
{
    // Summed from the manager's own list, so the test does not depend on how many profiles the
    // library holds.
    int mappings = 0;
    const auto profiles = manager->getProfiles();
    for (const auto& p : profiles)
        mappings += (int)(p.inputs.size() + p.outputs.size());
    const auto prefix = juce::String (profiles.size()) + " HID-Profile / " + juce::String (mappings) +
                        de (" Zuweisungen \xc2\xb7 ");
    EXPECT_EQ (manager->getStatusText(), prefix + de ("1 Ger\xc3\xa4te verbunden"));

    // The second pad matches but cannot be opened, so it counts as an access error while the
    // number of connected devices stays at 1.
    hid->add (padVid, padPid, padPath + "-2").openFails = true;
    manager->requestRescan();
    turn();
    EXPECT_EQ (manager->getStatusText(), prefix + de ("1 Ger\xc3\xa4te verbunden \xc2\xb7 1 Zugriffsfehler"));
}

TEST_F (CaptureFixture, SaveDeleteAndImportReloadOnTheNextTurn)
{
    // Seeds the encoder at 3. Had saving kept this state, the 4 injected further down would give a
    // delta of 1.
    ASSERT_TRUE (manager->injectReport ("test-pad", block (padReport (0, 3))).wasOk());

    // A refused profile changes nothing.
    auto bad = quietPad();
    // The unknown action is the only difference from the stored profile, so nothing else can cause
    // the refusal.
    bad.inputs[0].action = "no.such.action";
    EXPECT_TRUE (manager->saveProfile (bad).failed());
    turn();
    EXPECT_EQ (hid->openCount (padPath), 1);

    auto renamed = quietPad();
    renamed.name = "Renamed";
    ASSERT_TRUE (manager->saveProfile (renamed).wasOk());
    EXPECT_EQ (hid->openCount (padPath), 1) << "the HID thread reopens, not the caller";
    turn();
    EXPECT_EQ (hid->openCount (padPath), 2);
    EXPECT_EQ (listed (padPath).profileName, "Renamed");
    recorder.take();
    ASSERT_TRUE (manager->injectReport ("test-pad", block (padReport (0, 4))).wasOk());
    EXPECT_TRUE (recorder.take().isEmpty()) << "saving dropped the injected states";

    // Import a copy under another id from a file outside the folder.
    auto other = quietPad();
    other.id = "z-pad";
    other.name = "Z Pad";
    const auto importFile = folder.getChildFile ("import").getChildFile ("z.kelvohid.xml");
    importFile.getParentDirectory().createDirectory();
    ASSERT_TRUE (importFile.replaceWithText (kelvo::hid::ProfileLibrary::profileFileText (other)));
    EXPECT_EQ (manager->importProfiles (importFile).profiles, 1);
    turn();
    EXPECT_EQ (listed (padPath).profileId, "z-pad") << "the later profile of an equal match";

    // Removing the winner hands the pad back to test-pad, which stayed in the library and matches
    // equally well.
    ASSERT_TRUE (manager->deleteProfile ("z-pad").wasOk());
    turn();
    EXPECT_EQ (listed (padPath).profileId, "test-pad");
    // One open each from set-up, save, import and delete; the refused save added none.
    EXPECT_EQ (hid->openCount (padPath), 4);
    EXPECT_FALSE (manager->importProfiles (folder.getChildFile ("nothing-here.kelvohid.xml")).profiles > 0);
}
} // namespace
