/*
 * Drives the shader editor through its public methods, key presses and timer, and watches what it
 * hands to its owner. Typing marks the text unsaved and starts a delay; when that runs out the
 * editor calls onCompile, and the owner answers with diagnostics, which set the status and the
 * height of the list. Saving goes out through onSave or onSaveAndGoLive. The fixture's callbacks
 * only record the text, so no compile result arrives unless a test sets one. The rest covers
 * layout, caret movement, and find and replace.
 */
#include "settings/Localisation.h"
#include "testing/TestEnvironment.h"
#include "vfx/editors/VfxShaderEditor.h"

#include <gtest/gtest.h>

namespace
{
using vfx::VfxShaderEditor;

// Each test gets a fresh editor. Its size of 800 x 500 matters, as some tests expect pixel
// positions that follow from it.
struct EditorFixture : ::testing::Test
{
    EditorFixture()
    {
        editor.setSize (800, 500);
        editor.onCompile = [this] (const juce::String& text) { compiled.add (text); };
        editor.onSave = [this] (const juce::String& text) { saves.add (text); };
    }

    // Inserts at the caret, which loadSource leaves at the start of the text: after loading "a",
    // typing "b" gives "ba".
    void type (const juce::String& text) { editor.getCodeEditor().insertTextAtCaret (text); }

    VfxShaderEditor editor;
    juce::StringArray compiled, saves;
};

TEST_F (EditorFixture, StatusFollowsTypingUndoSaveAndCompilesOncePerBurst)
{
    EXPECT_EQ (editor.getStatus(), VfxShaderEditor::previewOnly);
    EXPECT_EQ (editor.getStatusText(), tr ("Nur Preview"));

    // Loading is not an edit: the text counts as saved and no automatic compile is started.
    editor.loadSource ("void main() {}\n");
    EXPECT_EQ (editor.getStatus(), VfxShaderEditor::saved);
    EXPECT_FALSE (editor.isTimerRunning());

    type ("x");
    EXPECT_EQ (editor.getStatus(), VfxShaderEditor::unsaved);
    EXPECT_EQ (editor.getStatusText(), tr ("Ungespeichert"));
    // Undo returns to the save point, so the status is saved again. It is still a change of the
    // text, which is why the compile timer keeps running.
    editor.getDocument().undo();
    EXPECT_EQ (editor.getStatus(), VfxShaderEditor::saved);
    EXPECT_EQ (editor.getStatusText(), tr ("Gespeichert"));
    EXPECT_TRUE (editor.isTimerRunning());
    EXPECT_EQ (editor.getTimerInterval(), VfxShaderEditor::autoCompileDelayMs);

    // The timer fires once after a burst; a second tick has nothing pending.
    type ("a");
    type ("b");
    type ("c");
    // Waits for the real timer. The three inserts fall into one delay, so they must give one
    // compile with the final text.
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return !compiled.isEmpty(); }, 5000));
    EXPECT_EQ (compiled.size(), 1);
    EXPECT_EQ (compiled[0], editor.getSource());
    // Stays at compiling because the fixture's onCompile never reports diagnostics back.
    EXPECT_EQ (editor.getStatus(), VfxShaderEditor::compiling);
    EXPECT_FALSE (editor.isTimerRunning());
    editor.timerCallback();
    EXPECT_EQ (compiled.size(), 1);

    // Ctrl+S in the code view saves; other S keys are the code view's.
    auto& view = editor.getCodeEditor();
    // A return value of false leaves the key to the code view, so Ctrl+Shift+S and a plain "s"
    // must not be consumed here.
    EXPECT_FALSE (editor.keyPressed (
        juce::KeyPress ('s', juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier, 0),
        &view));
    EXPECT_FALSE (editor.keyPressed (juce::KeyPress ('s', {}, 's'), &view));
    EXPECT_TRUE (saves.isEmpty());
    EXPECT_TRUE (editor.keyPressed (juce::KeyPress ('s', juce::ModifierKeys::ctrlModifier, 0), &view));
    ASSERT_EQ (saves.size(), 1);
    EXPECT_EQ (saves[0], editor.getSource());
    // The callback only recorded the text, so it is the editor itself that sets the save point and
    // the status.
    EXPECT_EQ (editor.getStatus(), VfxShaderEditor::saved);
    EXPECT_FALSE (editor.getDocument().hasChangedSinceSavePoint());

    // loadSource stops a waiting compile and leaves no undo step.
    type ("y");
    editor.loadSource ("fresh");
    EXPECT_FALSE (editor.isTimerRunning());
    EXPECT_FALSE (editor.getDocument().getUndoManager().canUndo());
    EXPECT_EQ (editor.getSource(), "fresh");
}

TEST_F (EditorFixture, LiveFollowSavesAndGoesLiveAfterTheAutomaticCompile)
{
    // One list for both callbacks, so that their order can be checked and not just their number.
    juce::StringArray order;
    editor.onCompile = [&] (const juce::String&) { order.add ("compile"); };
    editor.onSaveAndGoLive = [&] (const juce::String& text) { order.add ("live:" + text); };
    editor.loadSource ("a");
    type ("b");
    // Calls the timer's handler directly instead of waiting for the delay.
    editor.timerCallback();
    EXPECT_EQ (order.joinIntoString (","), "compile");
    editor.setLiveFollow (true);
    type ("c");
    editor.timerCallback();
    // The second tick compiles first and then hands over the whole text. It does not wait for a
    // compile result, as none is reported here.
    EXPECT_EQ (order.joinIntoString (","), "compile,compile,live:bca");
}

TEST_F (EditorFixture, DiagnosticsSetTheStatusAndTheListHeight)
{
    const vfx::ShaderDiagnostic error{ 3, 1, "e", true }, warning{ 2, 0, "w", false };
    struct Case
    {
        int before;
        std::vector<vfx::ShaderDiagnostic> list;
        int after;
        int listHeight;
    };
    std::vector<vfx::ShaderDiagnostic> tenWarningsOneError (10, warning);
    // The error sits in the middle of the eleven entries, so looking at just the first or the last
    // one would miss it.
    tenWarningsOneError.insert (tenWarningsOneError.begin() + 4, error);
    // An empty list only turns compiling into compiled; unsaved and live stay. One error outweighs
    // any number of warnings. The height is 26 without entries, 60 for one, 72 for three, and
    // stays at 160 for both eleven and twenty.
    const Case cases[] = {
        { VfxShaderEditor::unsaved, {}, VfxShaderEditor::unsaved, 26 },
        { VfxShaderEditor::compiling, {}, VfxShaderEditor::compiled, 26 },
        { VfxShaderEditor::live, {}, VfxShaderEditor::live, 26 },
        { VfxShaderEditor::compiling, { warning }, VfxShaderEditor::warnings, 60 },
        { VfxShaderEditor::saved, { warning, warning, error }, VfxShaderEditor::compilerErrors, 72 },
        { VfxShaderEditor::compiling, tenWarningsOneError, VfxShaderEditor::compilerErrors, 160 },
        { VfxShaderEditor::compiling, std::vector<vfx::ShaderDiagnostic> (20, warning),
          VfxShaderEditor::warnings, 160 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.list.size());
        // The status before matters, since an empty list gives a different result for compiling
        // than for unsaved or live.
        editor.setStatus (c.before);
        editor.setDiagnostics (c.list);
        EXPECT_EQ (editor.getStatus(), c.after);
        EXPECT_EQ (editor.getStatusText(), VfxShaderEditor::statusText (c.after));
        auto& list = editor.getDiagnosticsList();
        // The list has a margin of 6 above and below inside its area. With a height of 60 in the
        // 500 pixel editor it is 48 high and runs from 446 to 494, and the code view ends at 434.
        EXPECT_EQ (list.getHeight(), c.listHeight - 12);
        EXPECT_EQ (list.getModel()->getNumRows(), (int)c.list.size());
        EXPECT_EQ (list.getBottom(), editor.getHeight() - 6); // the list sits at the bottom
        EXPECT_EQ (editor.getCodeEditor().getBottom() + 12, list.getY());
    }
    // A number that is no status gives an empty text.
    EXPECT_TRUE (VfxShaderEditor::statusText (42).isEmpty());

    // The row's text names the line the row shows, not the assembled shader's.
    editor.setDiagnostics ({ { 24, 16, "0:64(16): error: syntax error", true } });
    EXPECT_EQ (editor.getDiagnostics()[0].message, "24:16: error: syntax error");

    // A click on a row goes to its line; out-of-range rows are ignored.
    editor.loadSource ("one\ntwo\nthree\n");
    editor.setDiagnostics ({ error });
    editor.goToDiagnostic (5);
    EXPECT_EQ (editor.getCodeEditor().getCaretPos().getPosition(), 0);
    editor.goToDiagnostic (0);
    EXPECT_EQ (editor.getCodeEditor().getCaretPos().getPosition(), 8); // line 3, column 1
    auto* model = editor.getDiagnosticsList().getModel();
    juce::Image image (juce::Image::ARGB, 300, 22, true);
    juce::Graphics g (image);
    // A ListBox may ask its model to paint a row past the end. The list has one entry here, so
    // painting row 7 must return without reading it.
    model->paintListBoxItem (7, g, 300, 22, false);
}

TEST_F (EditorFixture, CompactToolbarBelow600PixelsOfContent)
{
    struct Case
    {
        int width;
        const char* save;
        const char* saveAs;
        const char* compile;
        const char* find;
    };
    // The content is the width less 10 pixels on each side: 619 leaves 599 and gets the short
    // texts, 620 leaves exactly 600 and gets the long ones.
    const Case cases[] = { { 619, "Speich.", "Kopie …", "Komp.", "Suchen" },
                           { 620, "Speichern", "Speichern unter …", "Kompilieren", "Suchen/Ersetzen" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.width);
        editor.setSize (c.width, 400);
        const auto text = [&] (const char* id)
        { return dynamic_cast<juce::Button*> (editor.findChildWithID (id))->getButtonText(); };
        // The expected text goes through tr as well, so the check does not depend on the active
        // language.
        EXPECT_EQ (text ("save"), tr (juce::String::fromUTF8 (c.save)));
        EXPECT_EQ (text ("saveAs"), tr (juce::String::fromUTF8 (c.saveAs)));
        EXPECT_EQ (text ("compile"), tr (juce::String::fromUTF8 (c.compile)));
        EXPECT_EQ (text ("find"), tr (juce::String::fromUTF8 (c.find)));
        EXPECT_EQ (editor.getStatusArea().getRight(), c.width - 10);
        EXPECT_GT (editor.getStatusArea().getWidth(), 0);
    }
    // Tiny sizes never produce negative bounds.
    for (int w : { 0, 5, 21, 40 })
    {
        // The side margins alone take 20 pixels, so a width of 5 would leave -15 if nothing
        // clamped it.
        editor.setSize (w, 8);
        for (auto* child : editor.getChildren())
            EXPECT_TRUE (child->getWidth() >= 0 && child->getHeight() >= 0) << w;
    }
}

TEST_F (EditorFixture, GoToLineClampsIntoTheDocument)
{
    editor.goToLine (4, 4);
    EXPECT_EQ (editor.getCodeEditor().getCaretPos().getPosition(), 0); // empty document

    editor.loadSource ("abc\r\nde\nlast");
    struct Case
    {
        int line, column, position;
    };
    const Case cases[] = { { 0, 0, 0 }, { 1, 1, 0 }, { -3, -3, 0 }, { 1, 3, 2 },  { 1, 99, 3 },
                           { 2, 2, 6 }, { 2, 9, 7 }, { 3, 5, 12 },  { 40, 1, 12 } };
    for (const auto& c : cases)
    {
        editor.goToLine (c.line, c.column);
        const auto& view = editor.getCodeEditor();
        EXPECT_EQ (view.getCaretPos().getPosition(), c.position) << c.line << ":" << c.column;
        EXPECT_TRUE (view.getHighlightedRegion().isEmpty());
    }
}

TEST_F (EditorFixture, FindAndReplace)
{
    auto& view = editor.getCodeEditor();
    const auto selection = [&] { return view.getTextInRange (view.getHighlightedRegion()); };
    editor.loadSource ("float Vec3 = 1.0; vec4 c; // end");
    editor.getSearchField().setText ("vec");

    // The search ignores case: "vec" finds "Vec" at 6 first, then "vec" at 18.
    editor.findNext();
    EXPECT_EQ (view.getHighlightedRegion(), juce::Range<int> (6, 9));
    editor.findNext();
    EXPECT_EQ (view.getHighlightedRegion(), juce::Range<int> (18, 21));
    editor.findNext(); // wraps
    EXPECT_EQ (view.getHighlightedRegion(), juce::Range<int> (6, 9));

    editor.getSearchField().setText ("nowhere");
    // A search without a match leaves the selection and the caret where they were.
    editor.findNext();
    EXPECT_EQ (view.getHighlightedRegion(), juce::Range<int> (6, 9));
    EXPECT_EQ (view.getCaretPos().getPosition(), 9);

    // Nothing selected: replaceCurrent only moves; again replaces and moves on.
    editor.getSearchField().setText ("VEC");
    editor.getReplaceField().setText ("ivec");
    // Going to a line drops the selection, so the first replaceCurrent has nothing to replace.
    editor.goToLine (1, 1);
    editor.replaceCurrent();
    EXPECT_EQ (editor.getSource(), "float Vec3 = 1.0; vec4 c; // end");
    EXPECT_EQ (selection(), "Vec");
    editor.replaceCurrent();
    EXPECT_EQ (editor.getSource(), "float ivec3 = 1.0; vec4 c; // end");
    EXPECT_EQ (selection(), "vec"); // the next one, not the replacement's own "vec"
    // The match was at 18 and moved by one, because "ivec" is one character longer than "Vec".
    EXPECT_EQ (view.getHighlightedRegion().getStart(), 19);
    EXPECT_EQ (editor.getStatus(), VfxShaderEditor::unsaved);

    struct Case
    {
        const char* text;
        const char* find;
        const char* replace;
        const char* result;
    };
    // Inserted text is not searched again: each of the three letters in "aAa" becomes "aa", which
    // makes six and ends. Matches do not overlap, so "abab" keeps its last "b".
    const Case cases[] = {
        { "aAa", "a", "aa", "aaaaaa" },
        { "xaXbx", "x", "", "ab" },
        { "vec vec", "vec", "vec vec", "vec vec vec vec" },
        { "abab", "aba", "-", "-b" },
    };
    for (const auto& c : cases)
    {
        editor.loadSource (c.text);
        editor.getSearchField().setText (c.find);
        editor.getReplaceField().setText (c.replace);
        editor.replaceAll();
        EXPECT_EQ (editor.getSource(), c.result) << c.text;
        EXPECT_EQ (editor.getStatus(), VfxShaderEditor::unsaved);
        // A single undo brings the whole text back, so all replacements of one call must form one
        // undo step.
        editor.getDocument().undo();
        EXPECT_EQ (editor.getSource(), c.text);
    }

    // No match: no undo step, no status change.
    editor.loadSource ("abc");
    editor.getSearchField().setText ("zz");
    editor.replaceAll();
    EXPECT_FALSE (editor.getDocument().getUndoManager().canUndo());
    EXPECT_EQ (editor.getStatus(), VfxShaderEditor::saved);
    EXPECT_FALSE (editor.isTimerRunning());

    // Empty search text does nothing, whichever way it is triggered.
    editor.getSearchField().setText ({});
    editor.findNext();
    editor.replaceCurrent();
    editor.replaceAll();
    EXPECT_EQ (editor.getSource(), "abc");
    EXPECT_TRUE (view.getHighlightedRegion().isEmpty());
}

TEST_F (EditorFixture, FindBarShowsHidesAndKeepsItsTexts)
{
    auto* toggle = dynamic_cast<juce::Button*> (editor.findChildWithID ("find"));
    ASSERT_NE (toggle, nullptr);
    const int codeTop = editor.getCodeEditor().getY();
    // triggerClick only posts the click, so the message loop has to run before the bar can appear.
    toggle->triggerClick();
    kelvotest::runMessageLoopUntil ([&] { return editor.isFindBarVisible(); }, 2000);
    ASSERT_TRUE (editor.isFindBarVisible());
    EXPECT_EQ (editor.getCodeEditor().getY(), codeTop + VfxShaderEditor::findBarHeight);
    auto& search = editor.getSearchField();
    EXPECT_EQ (search.getBounds(), juce::Rectangle<int> (10, 5, 260, 26)); // (800 - 20) / 3
    editor.getSearchField().setText ("keep");
    editor.getReplaceField().setText ("me");
    toggle->triggerClick();
    kelvotest::runMessageLoopUntil ([&] { return !editor.isFindBarVisible(); }, 2000);
    EXPECT_FALSE (editor.isFindBarVisible());
    // Hiding the bar gives its height back to the code view, while the fields keep their texts for
    // the next time.
    EXPECT_EQ (editor.getCodeEditor().getY(), codeTop);
    EXPECT_EQ (editor.getSearchField().getText(), "keep");
    EXPECT_EQ (editor.getReplaceField().getText(), "me");
}
} // namespace
