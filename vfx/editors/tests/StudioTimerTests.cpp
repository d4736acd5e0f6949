// The studio's tick: the recovery snapshot every 40th tick, the offer to restore it on the first
// tick (into a visual of its own when the snapshot's visual is gone), diagnostics handed on only
// when they change, and the status line.

#include "StudioFixture.h"

using studiotest::VfxStudio;

namespace
{
// Drives the tick by hand, so the tests count ticks exactly and do not wait for a timer.
void ticks (vfx::VfxStudioTestAccess& s, int count)
{
    for (int i = 0; i < count; ++i)
        s.tick();
}

// A missing file reads as an empty string, so tests that care about the difference check the file
// itself.
juce::String snapshotText (vfx::VfxStudioTestAccess& s)
{
    return s.recoveryFile().existsAsFile() ? s.recoveryFile().loadFileAsString() : juce::String();
}

// A snapshot is the visual's id, a line feed and then the text. The folder is created first, as it
// may not exist before the first snapshot. Line ends are written as plain line feeds to keep the
// content the same on every platform.
void plantSnapshot (vfx::VfxStudioTestAccess& s, const juce::String& content)
{
    ASSERT_TRUE (s.recoveryFile().getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (s.recoveryFile().replaceWithText (content, false, false, "\n"));
}
} // namespace

TEST_F (VfxStudio, SnapshotsOnlyTextThatDiffersFromTheStoredSource)
{
    const auto id = addVisual ("Rings");
    const juce::String stored (studiotest::ringsSource);
    struct Case
    {
        const char* what;
        juce::String text;
        bool unsaved;
    };
    // Line ends and trailing blanks do not count as an edit; only the last case has text worth
    // recovering.
    const Case cases[] = {
        { "equal", stored, false },
        { "CR LF", stored.replace ("\n", "\r\n"), false },
        { "trailing blanks", stored + "  \n\n\t", false },
        { "edited", stored + "// more\r\n", true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A studio of its own for each case, so that its tick count starts at zero and its first
        // tick makes the offer again.
        auto s = make();
        EXPECT_EQ (s.recoveryFile().getParentDirectory(), root.getChildFile ("CrashRecovery"));
        s.selectById (id);
        // A snapshot of an earlier edit goes when the text is saved.
        plantSnapshot (s, id + "\nolder edit");
        s.tick(); // first tick: the offer, answered "Verwerfen" by the empty queue
        EXPECT_FALSE (s.recoveryFile().exists());
        // Planted again because the first tick has just removed the file. From here on only the
        // periodic snapshot may touch it.
        plantSnapshot (s, id + "\nolder edit");
        s.editor().loadSource (c.text);
        // With the first tick this makes 39, one short of the snapshot, so the old file must still
        // be there unchanged.
        ticks (s, 38);
        EXPECT_EQ (snapshotText (s), id + "\nolder edit");
        s.tick();
        // The 40th tick settles it either way: unsaved text overwrites the old snapshot, with
        // carriage returns taken out, and saved text deletes it.
        if (c.unsaved)
            EXPECT_EQ (snapshotText (s), id + "\n" + c.text.removeCharacters ("\r"));
        else
            EXPECT_FALSE (s.recoveryFile().exists());
    }
}

TEST_F (VfxStudio, NoSnapshotWithoutACurrentVisualButTheStatusLineRuns)
{
    auto s = make();
    s.editor().loadSource ("unsaved");
    // Passes two snapshot points, the 40th and the 80th tick. Without a current visual there is no
    // id to store, so nothing is written.
    ticks (s, 80);
    EXPECT_FALSE (s.recoveryFile().exists());
    EXPECT_TRUE (s.status().getText().startsWith ("BPM 0.0  "));
    EXPECT_TRUE (s.status().getText().endsWith ("Drops 0"));

    // A save clears the snapshot as well.
    const auto id = addVisual ("Rings");
    s.refreshList();
    s.selectById (id);
    s.editor().loadSource ("void main() { gl_FragColor = vec4(1.0); }");
    // Any 40 ticks in a row contain one snapshot point, so the earlier ticks do not matter here.
    ticks (s, 40);
    ASSERT_TRUE (s.recoveryFile().existsAsFile());
    // Calls the callback the editor uses for saving. The snapshot goes at once, without waiting
    // for a tick.
    s.editor().onSave (s.editor().getSource());
    EXPECT_FALSE (s.recoveryFile().exists());
}

TEST_F (VfxStudio, RecoveryOfferOnTheFirstTick)
{
    const auto id = addVisual ("Rings");
    // Has a source of its own, so its text cannot be confused with that of the visual being
    // restored.
    const auto other = addVisual ("Other", "void main() { gl_FragColor = vec4(0.5); }");
    const juce::String stored (studiotest::ringsSource);
    const juce::String edited = stored + "// lost edit\n";

    struct Case
    {
        const char* what;
        juce::String content;
        int answer;
        bool asks;
        bool restoresIntoSame;
        bool restoresIntoNew;
    };
    // The first two cases queue a 1 that must stay unused: text equal to the stored source is not
    // worth a question, and content without a line feed cannot be split into id and text. In the
    // others 0 discards and 1 restores.
    const Case cases[] = {
        { "equal text", id + "\n" + stored.replace ("\n", "\r\n") + "  ", 1, false, false, false },
        { "no line feed", "just-an-id", 1, false, false, false },
        { "discarded", id + "\n" + edited, 0, true, false, false },
        { "same visual", id + "\n" + edited, 1, true, true, false },
        { "vanished visual", "gone-id\n" + edited, 1, true, false, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto s = make();
        plantSnapshot (s, c.content);
        // Another visual is current when the offer comes, so restoring has to switch away from it.
        s.selectById (other);
        const auto count = repo().getScripts().size();
        dialogs->answers = { c.answer };
        s.tick();

        EXPECT_EQ (dialogs->asked.contains ("Wiederherstellung"), c.asks);
        // The file is gone after the first tick in every case, whether it was restored, discarded
        // or unusable.
        EXPECT_FALSE (s.recoveryFile().exists());
        // Restoring never changes a stored text it does not own.
        EXPECT_EQ (storedSource (id), stored);
        EXPECT_EQ (storedSource (other), "void main() { gl_FragColor = vec4(0.5); }");
        if (c.restoresIntoSame)
        {
            EXPECT_EQ (s.currentId(), id);
            EXPECT_EQ (s.editor().getSource(), edited);
            // The recovered text goes to the editor and the live instance only. The stored source
            // stays as it was until the user saves.
            EXPECT_EQ (liveInstance (id).isfSource, edited);
        }
        else if (c.restoresIntoNew)
        {
            EXPECT_EQ (repo().getScripts().size(), count + 1);
            EXPECT_NE (s.currentId(), other);
            EXPECT_NE (s.currentId(), id);
            // With its visual gone the text has nowhere to return to, so here it is stored at once
            // as the source of the new visual.
            EXPECT_EQ (storedSource (s.currentId()), edited);
            EXPECT_EQ (s.editor().getSource(), edited);
            // The live edit follows the new visual, not the one that was current.
            EXPECT_EQ (liveInstance (s.currentId()).isfSource, edited);
            EXPECT_EQ (liveInstance (other).isfSource, storedSource (other));
        }
        else
        {
            EXPECT_EQ (s.currentId(), other);
            EXPECT_EQ (repo().getScripts().size(), count);
        }
        // Only once per studio.
        plantSnapshot (s, c.content);
        // Forgets the first offer, so the check below sees only what the second tick asks.
        dialogs->asked.clear();
        s.tick();
        EXPECT_FALSE (dialogs->asked.contains ("Wiederherstellung"));
        // The path is taken first because s reaches into the studio, which is destroyed on the
        // next line. The file planted for the second tick is then removed, so it does not outlast
        // the case.
        const auto file = s.recoveryFile();
        studio.reset();
        file.deleteFile();
    }
}

TEST_F (VfxStudio, DiagnosticsReachTheEditorOnlyWhenTheyChange)
{
    auto s = make();
    const auto id = addVisual ("Rings");
    s.refreshList();
    s.selectById (id);
    // A header that does not parse gives a diagnostic without a column.
    s.editor().onCompile ("/*{ \"INPUTS\": [ }*/\nvoid main() {}\n");
    s.tick();
    ASSERT_EQ (s.editor().getDiagnostics().size(), 1u);
    // A missing column arrives in the editor as 1, the first column.
    EXPECT_EQ (s.editor().getDiagnostics()[0].column, 1);
    EXPECT_EQ (s.editor().getDiagnostics()[0].line, 1);

    // Emptying the editor behind the studio's back makes a repeated hand-over visible: the
    // diagnostics are unchanged, so the tick must not bring them back.
    s.editor().setDiagnostics ({});
    s.tick();
    EXPECT_TRUE (s.editor().getDiagnostics().empty());

    // Showing a visual forwards its diagnostics again.
    s.selectById (id);
    // The same faulty text as before. Its diagnostics arrive again only because showing the visual
    // dropped the memory of what was last handed on.
    s.editor().onCompile ("/*{ \"INPUTS\": [ }*/\nvoid main() {}\n");
    s.tick();
    EXPECT_EQ (s.editor().getDiagnostics().size(), 1u);
}

TEST_F (VfxStudio, OperationMessagesStayReadableBeforeTheStatusLineReturns)
{
    auto s = make();
    // The studio reads this variable through the clock, in milliseconds, so the test moves time
    // without waiting.
    double now = 1000.0;
    s.setClock ([&] { return now; });
    s.tick();
    EXPECT_TRUE (s.status().getText().startsWith ("BPM "));
    s.showStatus ("Umbenannt.");
    // Shown at 1000, the message holds for 4000 ms: it is still there at 4999, however many ticks
    // have run, and gives way at exactly 5000.
    for (const double t : { 1000.0, 2000.0, 4999.0 })
    {
        now = t;
        s.tick();
        EXPECT_EQ (s.status().getText(), "Umbenannt.");
    }
    now = 5000.0;
    s.tick();
    EXPECT_TRUE (s.status().getText().startsWith ("BPM "));
    now = 9500.0;
    s.tick();
    EXPECT_TRUE (s.status().getText().startsWith ("BPM "));
}

TEST_F (VfxStudio, StatusLineNamesSlowFramesAboveTwentyMilliseconds)
{
    // Values chosen to show the rounding: 128.04 becomes 128.0 with one decimal, 0.256 becomes
    // 0.26 with two, and the 59.6 frames passed below become 60.
    vfx::FeatureSnapshot f;
    f.bpm = 128.04f;
    f.rms = 0.5f;
    f.bass = 0.256f;
    f.treble = 1.0f;
    const auto dot = juce::String::fromUTF8 ("  \xc2\xb7  ");
    struct Case
    {
        double ms;
        bool ok;
        juce::String expected;
    };
    // The limit itself still counts as fast: 20.0 ms gives no warning, 20.1 ms adds "LANGSAM" in
    // front of the drops. The shader text follows its own flag and not the frame time.
    const Case cases[] = {
        { 20.0, true,
          "BPM 128.0" + dot + "RMS 0.50" + dot + "Bass 0.26" + dot + "Treble 1.00" + dot + "Shader OK" + dot +
              "60 FPS" + dot + "20.0 ms" + dot + "Drops 7" },
        { 20.1, false,
          "BPM 128.0" + dot + "RMS 0.50" + dot + "Bass 0.26" + dot + "Treble 1.00" + dot + "Shader-Fehler" +
              dot + "60 FPS" + dot + "20.1 ms" + dot + "LANGSAM" + dot + "Drops 7" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.ms);
        EXPECT_EQ (vfx::VfxStudioTestAccess::formatStatusLine (f, c.ok, 59.6, c.ms, 7), c.expected);
    }
}
