// The live workspace's frame and palette on a real engine: page and section geometry, the card
// palette's groups, columns, collapse and menu, and the edit model between the editor, the
// preview and the outputs.

#include "settings/Localisation.h"
#include "testing/EveryLanguage.h"
#include "ui/look/tests/LookTestSupport.h"
#include "vfx/engine/shader/IsfMetadata.h"
#include "vfx/workspace/ShowEditorContent.h"
#include "vfx/workspace/ShowExchange.h"
#include "vfx/workspace/VfxMappingWorkspace.h"
#include "vfx/workspace/tests/LiveWorkspaceTestSupport.h"

#include <sys/stat.h>

using studiotest::Studio;
using studiotest::waitFor;
using vfx::VfxLiveWorkspace;

namespace
{
// Tests compare these texts as strings to tell which version of a visual reached the preview, the
// repository or the outputs.
const juce::String red = studiotest::flatSource ("1.0, 0.0, 0.0");
const juce::String green = studiotest::flatSource ("0.0, 1.0, 0.0");

// Null when no group has that id; the tests that use the result directly have made sure that the
// group exists.
VfxLiveWorkspace::GroupHeader* headerOf (VfxLiveWorkspace& w, const juce::String& groupId)
{
    for (auto* h : w.groupHeaders)
        if (h->groupId == groupId)
            return h;
    return nullptr;
}

// Writes each group as "id=cards/count" in palette order: the cards present now, then the number
// in its header. The two differ when a group is collapsed, as in "eigene=0/1".
juce::StringArray groupIds (VfxLiveWorkspace& w)
{
    juce::StringArray ids;
    for (const auto& g : w.cardGroups)
        ids.add (g.header->groupId + "=" + juce::String ((int)g.cards.size()) + "/" +
                 juce::String (g.header->count));
    return ids;
}
} // namespace

TEST_F (Studio, PageKeepsItsMinimumAndPlacesTheLowerSections)
{
    // A pageWidth of -1 means that the page is wider than its minimum and must match the
    // viewport's visible width, which depends on the scroll bar.
    struct Case
    {
        int width, height; // workspace
        int pageWidth, topHeight;
    };
    // The viewport is the workspace less the 42 px header; its scroll bar takes the page's right edge.
    const Case cases[] = { { 900, 500, 1160, 720 }, { 1300, 742, -1, 720 }, { 1600, 1042, -1, 1000 } };
    // The top area is as high as the viewport but at least 720: 500 - 42 = 458 and 742 - 42 = 700
    // both give 720, while 1042 - 42 = 1000 is used as it is.
    auto& w = make();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + "x" + juce::String (c.height));
        w.setSize (c.width, c.height);
        EXPECT_EQ (w.headerArea, juce::Rectangle<int> (0, 0, c.width, 42));
        EXPECT_EQ (w.pageViewport.getBounds(), juce::Rectangle<int> (0, 42, c.width, c.height - 42));
        const int pageWidth = c.pageWidth > 0 ? c.pageWidth : w.pageViewport.getMaximumVisibleWidth();
        EXPECT_EQ (w.studioPage.getWidth(), pageWidth);
        // The 1314 below the top area are a gap of 12, the mapping section's 720, a gap of 12, the
        // show section's 560 and 10 at the end.
        EXPECT_EQ (w.studioPage.getHeight(), c.topHeight + 1314);
        EXPECT_EQ (w.mappingArea, juce::Rectangle<int> (8, c.topHeight + 12, pageWidth - 16, 720));
        EXPECT_EQ (w.showArea, juce::Rectangle<int> (8, c.topHeight + 744, pageWidth - 16, 560));
        // The columns and the band share the top area without overlapping.
        for (int i = 0; i < 3; ++i)
            EXPECT_LE (w.columnAreas[i].getRight() + 8, w.columnAreas[i + 1].getX());
        EXPECT_LE (w.columnAreas[0].getBottom(), w.timelineArea.getY());
        EXPECT_LE (w.timelineArea.getBottom(), c.topHeight);
    }
}

TEST_F (Studio, ShowSectionCreatesTheMappingPageAndScrollsToEachSection)
{
    auto& w = make (1400, 800);
    // Asked before the posted creation ran.
    ASSERT_EQ (w.mappingWorkspace, nullptr);
    // Needs the page at once, so it creates it here instead of waiting for the message posted when
    // the workspace was made.
    w.showSection (1);
    ASSERT_NE (w.mappingWorkspace, nullptr);
    EXPECT_EQ (w.mappingWorkspace->getParentComponent(), &w.studioPage);
    EXPECT_EQ (w.pageViewport.getViewPositionY(), w.mappingArea.getY());
    EXPECT_TRUE (w.mappingArea.reduced (4).contains (w.mappingWorkspace->getBounds()));

    // The show section starts 1314 - 744 = 570 pixels above the page's end, but the viewport is
    // 800 - 42 = 758 high. It can't bring the section to its top and stops at the end of the page.
    w.showSection (2);
    EXPECT_EQ (w.pageViewport.getViewPositionY(), w.studioPage.getHeight() - w.pageViewport.getViewHeight());
    // Numbers that stand for no section go to the top, the same as section 0.
    for (const int other : { 0, 7, -1 })
    {
        w.showSection (other);
        EXPECT_EQ (w.pageViewport.getViewPositionY(), 0);
    }
    // The posted step finds the page made and adds no second one.
    auto* page = w.mappingWorkspace.get();
    // The predicate is never true, so this simply runs the message loop for 50 ms and lets the
    // posted step arrive.
    kelvotest::runMessageLoopUntil ([] { return false; }, 50);
    EXPECT_EQ (w.mappingWorkspace.get(), page);
}

TEST_F (Studio, ClosingBeforeThePostedStepCreatesNothing)
{
    // The mapping page would install the output manager's change callback.
    ASSERT_EQ (outputs().onChange, nullptr);
    make();
    workspace.reset();
    // Gives the posted step time to run. It must notice by itself that the workspace is gone.
    kelvotest::runMessageLoopUntil ([] { return false; }, 100);
    EXPECT_EQ (outputs().onChange, nullptr);
}

TEST_F (Studio, CardColumnsSwitchAt354Pixels)
{
    // The pair 353 and 354 pins the switch. Four columns with gaps of 6 leave (354 - 18) / 4 = 84
    // pixels for a card; one pixel less would give 83, so three columns are used instead.
    struct Case
    {
        int available, columns;
    };
    const Case cases[] = { { 90, 3 }, { 353, 3 }, { 354, 4 }, { 600, 4 } };
    auto& w = make();
    addVisual ("Alpha", red);
    w.rebuildCards();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.available);
        EXPECT_EQ (VfxLiveWorkspace::cardColumns (c.available), c.columns);
        // The cards get the viewport's width less its scroll bar, so the bar is added here to make
        // exactly the case's width available.
        w.cardViewport.setSize (c.available + w.cardViewport.getScrollBarThickness(), 400);
        w.layoutCards();
        // One gap fewer than columns: at 353 this is (353 - 18 + 6) / 3 = 113, rounded down. The
        // height adds an 18 pixel strip to 0.66 of the width, so a card 84 wide is 18 + 55 = 73
        // high.
        const int cardWidth = (c.available - 6 * c.columns + 6) / c.columns;
        const auto* first = w.cards.getFirst();
        EXPECT_EQ (first->getWidth(), cardWidth);
        EXPECT_EQ (first->getHeight(), 18 + (int)(0.66 * cardWidth));
        EXPECT_EQ (w.cardContainer.getWidth(), c.available);
    }
}

TEST_F (Studio, CardsFallIntoOwnCategoryAndFactoryGroups)
{
    // Created before "Alpha" and in lower case, so neither the order of creation nor a comparison
    // by character code would give the expected order.
    const auto plain = addVisual ("beta", red);
    addVisual ("Alpha", red);
    // Only the first part of the path makes the group, so this visual lands under "eigene:Audio"
    // and not under "Bass".
    addVisual ("Bass Tunnel", red, { "Audio", "Bass" });
    // The trailing space is kept, which makes this a group of its own beside "Audio".
    addVisual ("Spaced", red, { "Audio " });
    const auto all = repository().getScripts();
    // Counted from the repository, so the test does not depend on how many visuals are built in.
    const int factory =
        (int)std::count_if (all.begin(), all.end(), [] (const vfx::ScriptInfo& v) { return v.builtIn; });
    auto& w = make();
    EXPECT_EQ (groupIds (w).joinIntoString (" "), "eigene=2/2 eigene:Audio=1/1 eigene:Audio =1/1 presets=" +
                                                      juce::String (factory) + "/" + juce::String (factory));
    EXPECT_EQ (headerOf (w, "eigene:Audio")->title, juce::String::fromUTF8 ("Eigene \xe2\x80\xba Audio"));
    // Sorted by name without regard to case; the first card was selected at start.
    EXPECT_EQ (w.cardGroups[0].cards[0]->name, "Alpha");
    EXPECT_EQ (w.cardGroups[0].cards[1]->scriptId, plain);
    EXPECT_EQ (w.currentScriptId, w.cards.getFirst()->scriptId);
    EXPECT_TRUE (w.cards.getFirst()->selected);

    w.searchField.setText ("zzz-no-match", true); // the change arrives as a message
    // With no match the category groups disappear, while the own and the factory group stay,
    // empty. The button for a new visual therefore remains within reach during a search.
    EXPECT_TRUE (waitFor ([&] { return w.cardGroups.size() == 2; }));
    EXPECT_EQ (groupIds (w).joinIntoString (" "), "eigene=0/0 presets=0/0");
    EXPECT_TRUE (headerOf (w, "eigene")->newButton.isVisible());
    EXPECT_FALSE (headerOf (w, "presets")->newButton.isVisible());
}

TEST_F (Studio, AHeaderClickCollapsesItsGroupButNotThroughItsNewButton)
{
    addVisual ("Alpha", red);
    auto& w = make();
    // Hands the header a mouse-up as JUCE would deliver it, at a point in the header's own
    // coordinates, as a single click without a drag.
    auto click = [&w] (const juce::String& group, juce::Point<int> at)
    {
        auto* h = headerOf (w, group);
        const juce::MouseEvent e (juce::Desktop::getInstance().getMainMouseSource(), at.toFloat(), {},
                                  juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, h, h,
                                  juce::Time::getCurrentTime(), at.toFloat(), juce::Time::getCurrentTime(), 1,
                                  false);
        h->mouseUp (e);
    };
    // Used only for the button's position before the first click; afterwards the header is looked
    // up again, as a click may rebuild the palette.
    auto* own = headerOf (w, "eigene");
    const auto onButton = own->newButton.getBounds().getCentre();
    click ("eigene", onButton);
    EXPECT_EQ (groupIds (w)[0], "eigene=1/1");
    click ("eigene", { 10, 10 });
    // Collapsing removes the cards but leaves the header's count at 1, so the user still sees how
    // many visuals are hidden.
    EXPECT_EQ (groupIds (w)[0], "eigene=0/1");
    EXPECT_TRUE (headerOf (w, "eigene")->text().startsWith (juce::String::fromUTF8 ("\xe2\x96\xb8 ")));
    click ("eigene", { 10, 10 });
    EXPECT_EQ (groupIds (w)[0], "eigene=1/1");
    EXPECT_TRUE (headerOf (w, "eigene")->text().startsWith (juce::String::fromUTF8 ("\xe2\x96\xbe ")));
}

TEST_F (Studio, CardMenuOffersEditingOnlyForOwnVisuals)
{
    const auto own = addVisual ("Alpha", red);
    auto& w = make();
    struct Case
    {
        juce::String id;
        bool editable;
    };
    const Case cases[] = { { own, true }, { factoryVisual().id, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        // Each pass looks at menus[0], which must be the one from this case.
        dialogs.menus.clear();
        w.showCardMenu (c.id);
        ASSERT_EQ (dialogs.menus.size(), 1u);
        const auto items = studiotest::Dialogs::items (dialogs.menus[0].menu);
        // The items are found by id, and at() throws for a missing one. A factory visual's menu
        // must therefore still list the editing items, only disabled.
        for (const int always : { 1, 2, 6, 7 })
            EXPECT_TRUE (items.at (always).enabled) << always;
        for (const int editing : { 3, 4, 5 })
            EXPECT_EQ (items.at (editing).enabled, c.editable) << editing;
    }
    dialogs.menus.clear();
    // An unknown id must not even open a menu.
    w.showCardMenu ("no-such-visual");
    EXPECT_TRUE (dialogs.menus.empty());
}

TEST_F (Studio, DeletingTheSelectedVisualSelectsTheFirstCardAfterTheChange)
{
    const auto first = addVisual ("Alpha", red);
    const auto second = addVisual ("Beta", green);
    auto& w = make();
    // Selects the second card, so that the selection has to move to reach the first one.
    w.selectVisual (second);
    w.showCardMenu (second);
    ASSERT_EQ (dialogs.menus.size(), 1u);
    // Item 5 deletes the visual. The selection is cleared within this call, but the first card is
    // selected only when the repository's change arrives as a message, hence the wait.
    dialogs.menus[0].answer (5);
    EXPECT_TRUE (w.currentScriptId.isEmpty());
    ASSERT_TRUE (waitFor ([&] { return w.currentScriptId == first; }));
    EXPECT_EQ (repository().findScript (second), nullptr);
}

TEST_F (Studio, RenameAndCategoryDialogsChangeTheVisualOnlyWhenConfirmed)
{
    const auto id = addVisual ("Alpha", red, { "Old" });
    auto& w = make();
    // Name and path are what the repository must hold after the answer, whether or not it changed
    // anything.
    struct Case
    {
        bool category;
        int result;
        juce::String typed;
        juce::String name;
        juce::StringArray path;
    };
    // The cases share one visual and build on each other: after "  Gamma " is trimmed and
    // accepted, the later cases expect "Gamma". A blank name is refused, but a blank category is
    // accepted and clears the path. " A / /  B " is split at the slashes, trimmed and rid of its
    // empty part, which gives A and B.
    const Case cases[] = {
        { false, 0, "Cancelled", "Alpha", { "Old" } }, { false, 1, "   ", "Alpha", { "Old" } },
        { false, 1, "  Gamma ", "Gamma", { "Old" } },  { true, 1, " A / /  B ", "Gamma", { "A", "B" } },
        { true, 0, "Ignored", "Gamma", { "A", "B" } }, { true, 1, "  ", "Gamma", {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        dialogs.texts.clear();
        c.category ? w.showCategoryDialog (id) : w.showRenameDialog (id);
        ASSERT_EQ (dialogs.texts.size(), 1u);
        // The field's key tells the two dialogs apart, so this proves that the right one was
        // opened.
        EXPECT_EQ (dialogs.texts[0].request.fieldName, c.category ? "c" : "n");
        dialogs.texts[0].answer (c.result, c.typed);
        const auto info = repository().getScript (id);
        ASSERT_TRUE (info.has_value());
        EXPECT_EQ (info->name, c.name);
        EXPECT_EQ (info->categoryPath, c.path);
    }
}

TEST_F (Studio, AnswersAfterTheWorkspaceClosedDoNothing)
{
    const auto id = addVisual ("Alpha", red);
    auto& w = make();
    w.showRenameDialog (id);
    w.showSaveAsDialog (red);
    w.showCardMenu (id);
    w.showTileMenu (1);
    // Taken while the workspace still exists, to compare with the number after the late answers.
    const auto visualsBefore = repository().getScripts().size();
    workspace.reset();
    // Each answer would touch the workspace: ASan reports it if one does.
    for (auto& t : dialogs.texts)
        t.answer (1, "Renamed");
    for (auto& m : dialogs.menus)
        m.answer (2);
    EXPECT_EQ (repository().getScript (id)->name, "Alpha");
    EXPECT_EQ (repository().getScripts().size(), visualsBefore); // the menu answer was "duplicate"
    // Nor may the tile menu's answer have created an output for display 1.
    EXPECT_TRUE (outputs().outputs.empty());
}

TEST_F (Studio, NewShaderIsCreatedSelectedAndShownInItsExpandedGroup)
{
    auto& w = make();
    // Collapsed beforehand, so that creating the visual has to expand the group for its card to be
    // seen.
    w.collapsedGroups.insert ("eigene");
    w.rebuildCards();
    // triggerClick only posts the click, so the visual exists some messages later.
    headerOf (w, "eigene")->newButton.triggerClick();
    ASSERT_TRUE (waitFor ([&] { return w.currentName == "Mein Shader"; }));
    EXPECT_EQ (w.collapsedGroups.count ("eigene"), 0u);
    const auto& own = w.cardGroups[0];
    ASSERT_EQ (own.cards.size(), 1u);
    EXPECT_TRUE (own.cards[0]->selected);
    EXPECT_EQ (own.cards[0]->scriptId, w.currentScriptId);
    EXPECT_TRUE (w.codeLabel.getText().endsWith ("Mein Shader"));
    // The editor must show the text that was stored, not a template of its own.
    EXPECT_EQ (w.shaderEditor.getSource(), repository().getScript (w.currentScriptId)->source);
}

// The transition's duration speaks the interface's language with its unit too (before, "800 ms"
// in Russian as well), and its caption and the transition's fit their labels in every language
// (before, Russian "Длительн…" and Thai "การเปลี่…").
TEST_F (Studio, TheTransitionCaptionsFitAndTheDurationsUnitIsTranslated)
{
    // Switches the language for one scope and returns to German at its end, also when an ASSERT
    // leaves the test early. Other tests compare German texts and would fail if the language
    // stayed changed.
    struct Language
    {
        explicit Language (const char* code)
        {
            Localisation::instance().setLanguage (Localisation::languageIdForCode (code));
        }
        ~Language() { Localisation::instance().setLanguage (Localisation::germanId); }
    };
    {
        // Set before make(), so that the workspace is built in this language.
        const Language russian ("ru");
        auto& w = make();
        EXPECT_EQ (w.durationSlider.getTextFromValue (800.0),
                   juce::String::fromUTF8 ("800 \xd0\xbc\xd1\x81"));
    }
    for (const char* code : { "de", "en", "ru", "th", "fr", "fi", "hu" })
    {
        SCOPED_TRACE (code);
        const Language language (code);
        // Replaces the workspace of the language before with one built in the new language.
        auto& w = make();
        w.setSize (1280, 800);
        for (auto* label : { &w.transitionLabel, &w.durationLabel })
        {
            // The width of the text in the label's own font plus the label's left and right
            // border. Half a pixel of tolerance absorbs rounding.
            const auto needed = label->getFont().getStringWidthFloat (label->getText()) +
                                (float)label->getBorderSize().getLeftAndRight();
            EXPECT_LE (needed, (float)label->getWidth() + 0.5f) << label->getText();
        }
    }
}

// In English the new visual, its code and the factory cards read in English: the name "+ New"
// gives, the header's description and the labels the parameter panel shows.
TEST_F (Studio, ANewVisualAndTheFactoryCardsReadInTheInterfacesLanguage)
{
    // German comes back when this object leaves the test, however the test ends.
    struct English
    {
        English() { Localisation::instance().setLanguage (Localisation::languageIdForCode ("en")); }
        ~English() { Localisation::instance().setLanguage (Localisation::germanId); }
    } english;
    auto& w = make();
    headerOf (w, "eigene")->newButton.triggerClick();
    ASSERT_TRUE (waitFor ([&] { return w.currentName == tr ("Mein Shader"); }));
    // tr returns the German key when it has no translation, and then the wait above would pass for
    // the wrong reason. This check rules that out.
    EXPECT_NE (w.currentName, "Mein Shader");
    const auto source = repository().getScript (w.currentScriptId)->source;
    for (const char* german : { "Mein Shader", "Neuer Generator", "Farbe A", "Farbe B" })
        EXPECT_FALSE (source.contains (german)) << german;
    for (const char* english :
         { "\"LABEL\": \"Colour A\"", "\"LABEL\": \"Colour B\"", "\"DESCRIPTION\": \"New generator\"" })
        EXPECT_TRUE (source.contains (english)) << english;

    // Only the group "presets" counts here, so the new visual above can't influence the result.
    juce::StringArray factory;
    for (const auto& group : w.cardGroups)
        if (group.header->groupId == "presets")
            for (const auto* card : group.cards)
                factory.add (card->name);
    EXPECT_TRUE (factory.contains (tr ("Frequenz-Kreis")));
    EXPECT_TRUE (factory.contains (tr ("Zellen")));
    // StringArray::contains compares whole names, so a translation that merely includes the German
    // word would not fail here.
    for (const char* german : { "Frequenz-Kreis", "Zellen" })
        EXPECT_FALSE (factory.contains (german)) << german;
}

//==============================================================================================
// The edit model: what reaches the preview and what reaches the outputs.

TEST_F (Studio, SelectingAVisualMakesItTheLiveEditAtOnce)
{
    const auto id = addVisual ("Alpha", red);
    auto& w = make();
    // For a visual that was just selected, the stored, the shown and the sent text are the same,
    // so its edits go straight to the outputs. previewOnly stays false until a text is compiled
    // just for the preview.
    w.selectVisual (id);
    EXPECT_TRUE (visuals->isLiveEditActive());
    EXPECT_EQ (sourceOnOutputs (id), red);
    EXPECT_EQ (w.previewSource, red);
    EXPECT_FALSE (w.previewOnly);
    EXPECT_EQ (w.shaderEditor.getStatus(), vfx::VfxShaderEditor::saved);
}

TEST_F (Studio, AfterACompileOnlySaveAndGoLiveOrATakeReachTheOutputs)
{
    // outputsFollow tells whether the outputs must show the new green text after the step or still
    // the red one.
    struct Case
    {
        const char* name;
        std::function<void (VfxLiveWorkspace&)> then;
        bool outputsFollow;
        int status;
    };
    // Every case starts with green compiled for the preview and red on the outputs. A plain save
    // stores green but leaves the outputs on red; going live or a take releases it. The workspace
    // is not shown here, so no preview has to judge the text first.
    const Case cases[] = {
        { "compile only", [] (VfxLiveWorkspace&) {}, false, vfx::VfxShaderEditor::compiling },
        { "plain save", [] (VfxLiveWorkspace& w) { w.saveVisual (green, false); }, false,
          vfx::VfxShaderEditor::saved },
        { "save and go live", [] (VfxLiveWorkspace& w) { w.saveVisual (green, true); }, true,
          vfx::VfxShaderEditor::live },
        { "take", [] (VfxLiveWorkspace& w) { w.takeToOutput(); }, true, vfx::VfxShaderEditor::live },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto id = addVisual ("Alpha", red);
        auto& w = make();
        w.selectVisual (id);
        w.compileForPreview (green);
        EXPECT_TRUE (w.previewOnly);
        EXPECT_EQ (w.previewSource, green);
        EXPECT_EQ (sourceOnOutputs (id), red);
        c.then (w);
        EXPECT_EQ (sourceOnOutputs (w.currentScriptId), c.outputsFollow ? green : red);
        EXPECT_EQ (w.shaderEditor.getStatus(), c.status);
        // A parameter move afterwards follows the same path.
        w.parameterInspector.onParametersChanged ({});
        EXPECT_EQ (sourceOnOutputs (w.currentScriptId), c.outputsFollow ? green : red);
        // Closed before its visual goes to the trash, so it does not react to the removal, and the
        // next case starts with a single "Alpha".
        workspace.reset();
        repository().moveToTrash (id);
    }
}

TEST_F (Studio, SavingAFactoryVisualSelectsAnEditableCopy)
{
    const auto factory = factoryVisual();
    auto& w = make();
    w.selectVisual (factory.id);
    // Built-in visuals are not overwritten: the text goes into a copy of the user's own, which
    // becomes the selection, and the original keeps its source.
    w.saveVisual (red, false);
    EXPECT_NE (w.currentScriptId, factory.id);
    const auto copy = repository().getScript (w.currentScriptId);
    ASSERT_TRUE (copy.has_value());
    EXPECT_FALSE (copy->builtIn);
    EXPECT_EQ (copy->source, red);
    EXPECT_EQ (repository().getScript (factory.id)->source, factory.source);
    // The factory card keeps its place.
    EXPECT_TRUE (std::any_of (w.cardGroups.back().cards.begin(), w.cardGroups.back().cards.end(),
                              [&] (auto* card) { return card->scriptId == factory.id; }));
    EXPECT_EQ (w.statusLabel.getText(),
               juce::String::fromUTF8 ("Shader gespeichert \xc2\xb7 Live-Ausgabe unver\xc3\xa4ndert"));
}

TEST_F (Studio, SaveAsCopiesTheVisualAndSavesTheTextIntoTheCopy)
{
    const auto id = addVisual ("Alpha", red);
    auto& w = make();
    w.selectVisual (id);
    w.showSaveAsDialog (green);
    ASSERT_EQ (dialogs.texts.size(), 1u);
    // The dialog suggests the visual's name with " Kopie" added; the answer's outer spaces are
    // removed before it becomes the name.
    EXPECT_EQ (dialogs.texts[0].request.text, "Alpha Kopie");
    dialogs.texts[0].answer (1, " Beta ");
    EXPECT_NE (w.currentScriptId, id);
    EXPECT_EQ (w.currentName, "Beta");
    EXPECT_EQ (repository().getScript (w.currentScriptId)->source, green);
    EXPECT_EQ (repository().getScript (id)->source, red);
    // Saving under a new name does not go live by itself.
    EXPECT_TRUE (w.previewOnly);
}

TEST_F (Studio, CodeConstantsAreWrittenIntoThePreviewSourceAtTheirOwnOffsets)
{
    // Two literals in a known order: the first constant found is the 0.5 of a, the second the 2.0
    // of b.
    const juce::String source = "void main() {\n    float a = 0.5;\n    float b = 2.0;\n"
                                "    gl_FragColor = vec4(a, b * 0.1, 0.0, 1.0);\n}\n";
    const auto id = addVisual ("Constants", source);
    auto& w = make();
    w.selectVisual (id);
    ASSERT_GE (w.codeConstants.size(), 2u);
    // All the other constants keep their own value, so only the first two change in the text.
    std::vector<double> values (w.codeConstants.size());
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = w.codeConstants[i].value;
    values[0] = 0.25;
    // Both new numbers are longer than the old ones. Writing 0.25 for 0.5 moves everything behind
    // it by one character, so the second number lands right only if that shift is taken into
    // account.
    values[1] = 123.456;
    w.parameterInspector.onConstantsChanged (values);
    EXPECT_TRUE (w.previewSource.contains ("float a = 0.25;"));
    EXPECT_TRUE (w.previewSource.contains ("float b = 123.456;"));
    EXPECT_EQ (sourceOnOutputs (id), w.previewSource);

    const auto plain =
        addVisual ("Plain", "void main() { gl_FragColor = vec4(isf_FragNormCoord, isf_FragNormCoord); }\n");
    w.selectVisual (plain);
    // Without constants nothing may be rewritten: the preview gets the edited text character for
    // character.
    ASSERT_TRUE (w.codeConstants.empty());
    EXPECT_EQ (w.previewSource.toStdString(), w.editSource.toStdString());
}

TEST_F (Studio, TakeChoosesTheFirstSecondaryDisplayAndKeepsIt)
{
    auto& w = make();
    // A take without a selected visual only explains itself in the status line.
    w.currentScriptId.clear();
    w.takeToOutput();
    EXPECT_EQ (w.statusLabel.getText(), juce::String::fromUTF8 ("Erst einen Shader w\xc3\xa4hlen."));

    const auto id = addVisual ("Tunnel", red);
    w.selectVisual (id);
    w.takeToOutput();
    // The fixture's display 0 is the main one, so the first secondary display has index 1, which
    // the status line calls "Display 2".
    EXPECT_EQ (w.targetDisplay, 1);
    ASSERT_TRUE (outputs().hasEnabledOutput (1));
    EXPECT_EQ (w.statusLabel.getText(),
               juce::String::fromUTF8 ("\xc3\x9c"
                                       "bernommen: Tunnel  \xe2\x86\x92  Display 2"));

    // Later takes go there even when the displays change.
    displays.setCount (3);
    w.takeToOutput();
    EXPECT_EQ (w.targetDisplay, 1);

    displays.setCount (1);
    // -1 means that no target has been chosen yet, so the next take has to choose again.
    w.targetDisplay = -1;
    // The tiles are built from the display list, so they have to follow the change before the take
    // looks at them.
    w.rebuildTiles();
    w.takeToOutput();
    EXPECT_EQ (w.targetDisplay, 0); // no secondary display: the first tile's

    displays.setCount (0);
    w.targetDisplay = -1;
    w.rebuildTiles();
    w.takeToOutput();
    EXPECT_EQ (w.statusLabel.getText(), "Kein Monitor erkannt.");
}

TEST_F (Studio, DiagnosticsReachTheEditorOncePerChange)
{
    // The missing semicolon makes the compiler report an error.
    const auto id = addVisual ("Broken", "void main() {\n    gl_FragColor = vec4(1.0)\n}\n");
    auto& w = make();
    // Without a place on the desktop the preview gets no OpenGL context and would never compile
    // the text.
    show();
    w.selectVisual (id);
    ASSERT_TRUE (waitFor (
        [&]
        {
            w.syncDiagnostics();
            return w.shaderEditor.getStatus() == vfx::VfxShaderEditor::compilerErrors;
        }));
    ASSERT_FALSE (w.shaderEditor.getDiagnostics().empty());
    EXPECT_GE (w.shaderEditor.getDiagnostics()[0].column, 1);
    // The same list again is not handed over: the status the workspace set stays. A compile
    // that lands in between is a change and is handed over, so the check needs a quiet moment.
    bool quiet = false;
    for (int attempt = 0; attempt < 50 && !quiet; ++attempt)
    {
        // The count before and after frames the check: if it is unchanged, no compile finished in
        // between and the second hand-over had nothing new to deliver.
        const auto compiles = w.editorPreview.getCompileCount();
        w.syncDiagnostics();
        // Serves as a marker: handing the errors over again would replace this status with
        // compilerErrors.
        w.shaderEditor.setStatus (vfx::VfxShaderEditor::live);
        w.syncDiagnostics();
        if (w.editorPreview.getCompileCount() == compiles)
        {
            quiet = true;
            EXPECT_EQ (w.shaderEditor.getStatus(), vfx::VfxShaderEditor::live);
        }
        else
        {
            // Lets messages run for 20 ms before the next of at most 50 attempts.
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        }
    }
    EXPECT_TRUE (quiet) << "the preview kept compiling";
}

// The editor shows the preview's verdict only once it is the verdict on the editor's text: the
// errors of a text compiled before the newest one was handed over are not the newest text's, and
// a save in that moment would say "saved" under a pill saying "Compilerfehler".
TEST_F (Studio, TheEditorShowsNoVerdictOfATextItNoLongerHolds)
{
    using Outcome = VfxLiveWorkspace::CompileOutcome;
    const juce::String broken = "void main() {\n    gl_FragColor = vec4(1.0)\n}\n";
    const auto id = addVisual ("Alpha", red);
    auto& w = make();
    show();
    w.stopTimer(); // the test hands the preview's results over itself
    w.selectVisual (id);
    ASSERT_TRUE (w.editorPreview.hasContext());
    // Starts from a settled good verdict on red, so that what follows comes from the texts below.
    ASSERT_TRUE (waitFor ([&] { return w.previewOutcome (red) == Outcome::ok; }));
    w.syncDiagnostics();

    // The broken text compiled, and its errors not yet handed over when the fix is typed.
    w.compileForPreview (broken);
    // Waits on the preview alone and calls no syncDiagnostics, so the errors are known to the
    // preview but not yet to the editor.
    ASSERT_TRUE (
        waitFor ([&] { return w.editorPreview.isCompileSettled() && !w.editorPreview.isCompileOk(); }));
    ASSERT_FALSE (w.editorPreview.getDiagnostics().empty());
    // Holds back the verdict on green. The preview's latest result is then still the one on the
    // broken text, which is the moment under test.
    w.editorPreview.holdCompiles (true);
    w.compileForPreview (green);
    // Calls the timer's work directly, since the timer itself was stopped. These ticks must not
    // hand the old errors over.
    tick (2);
    EXPECT_EQ (w.shaderEditor.getStatus(), vfx::VfxShaderEditor::compiling);
    EXPECT_TRUE (w.shaderEditor.getDiagnostics().empty()) << w.shaderEditor.getDiagnostics()[0].message;
    // Saved in that moment: not called broken, and said again once the preview has judged.
    w.saveVisual (green, false);
    EXPECT_EQ (w.statusLabel.getText(), tr ("Shader gespeichert · Live-Ausgabe unverändert"));

    w.editorPreview.holdCompiles (false);
    EXPECT_TRUE (waitFor (
        [&]
        {
            // The ticks run inside the predicate, because with the timer stopped nothing else
            // passes the preview's results on.
            tick (1);
            return w.previewOutcome (green) == Outcome::ok && w.shaderEditor.getDiagnostics().empty();
        }));
    EXPECT_EQ (w.statusLabel.getText(), tr ("Shader gespeichert · Live-Ausgabe unverändert"));

    // The other way round: a broken text's errors reach the editor with its verdict.
    w.compileForPreview (broken);
    EXPECT_TRUE (waitFor (
        [&]
        {
            tick (1);
            return w.shaderEditor.getStatus() == vfx::VfxShaderEditor::compilerErrors;
        }));
    EXPECT_EQ (w.previewOutcome (w.previewSource), Outcome::failed);
}

TEST_F (Studio, ATakeWaitsForThePreviewAndRefusesAShaderThatDoesNotCompile)
{
    const juce::String broken = "void main() {\n    gl_FragColor = vec4(1.0)\n}\n";
    // taken tells whether the text may reach display 1 once the preview has judged it.
    struct Case
    {
        const char* name;
        juce::String source;
        bool taken;
    };
    const Case cases[] = { { "compiles", green, true }, { "does not compile", broken, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto id = addVisual ("Alpha", red);
        auto& w = make();
        // Shown this time, so the preview has a context and a take must wait for its verdict.
        show();
        w.selectVisual (id);
        // Taken at once after the compile was asked for: the preview has not judged the text yet.
        w.compileForPreview (c.source);
        w.takeToOutput();
        EXPECT_FALSE (outputs().hasEnabledOutput (1)) << "waits for the preview";
        EXPECT_EQ (w.statusLabel.getText(), tr ("Kompiliert …"));
        ASSERT_TRUE (waitFor (
            [&]
            {
                tick (1);
                // takePending ends with the decision, whichever way it goes; the checks after it
                // tell the two apart.
                return !w.takePending;
            }));
        EXPECT_EQ (outputs().hasEnabledOutput (1), c.taken);
        if (c.taken)
        {
            // Looks at the scene the output really holds, since an enabled output alone does not
            // show which text was sent.
            const auto* scene = outputs().findOutputScene (outputs().outputForDisplay (1)->id);
            ASSERT_NE (scene, nullptr);
            EXPECT_EQ (scene->layers[0].instance.isfSource, green);
        }
        else
        {
            EXPECT_EQ (w.statusLabel.getText(), tr ("Shader kompiliert nicht – Ausgabe unverändert."));
            EXPECT_EQ (w.shaderEditor.getStatus(), vfx::VfxShaderEditor::compilerErrors);
            // Judged now: a second take is refused at once.
            w.statusLabel.setText ({}, juce::dontSendNotification);
            w.takeToOutput();
            EXPECT_EQ (w.statusLabel.getText(), tr ("Shader kompiliert nicht – Ausgabe unverändert."));
            EXPECT_FALSE (outputs().hasEnabledOutput (1));
            // Saving it says so and does not reach the outputs, even with "go live".
            w.saveVisual (broken, true);
            EXPECT_EQ (w.statusLabel.getText(),
                       tr ("Gespeichert, aber der Shader kompiliert nicht · Live-Ausgabe unverändert"));
            EXPECT_TRUE (w.previewOnly);
            EXPECT_EQ (sourceOnOutputs (id), red);
        }
        workspace.reset();
        // Frees the displays taken in this case. The second case expects no output on display 1,
        // and the first one has just put one there.
        for (auto& o : outputs().outputs)
            outputs().claimDisplay (o.displayIndex, false, false);
        repository().moveToTrash (id);
    }
}

// The status line speaks of the selected visual: another one selected, whatever it said about the
// one before goes, also a refused take.
TEST_F (Studio, SelectingAnotherVisualTakesThePreviousOnesStatusAway)
{
    const juce::String broken = "void main() {\n    gl_FragColor = vec4(1.0)\n}\n";
    const auto first = addVisual ("Alpha", red);
    const auto second = addVisual ("Beta", green);
    auto& w = make();
    show();
    // Each step leaves a different message about the first visual in the status line.
    const std::pair<const char*, std::function<void()>> steps[] = {
        { "a refused take",
          [&]
          {
              w.compileForPreview (broken);
              w.takeToOutput();
              // An ASSERT in here leaves only this function and not the test, so the loop goes on
              // to its own checks.
              ASSERT_TRUE (waitFor (
                  [&]
                  {
                      tick (1);
                      return !w.takePending;
                  }));
              ASSERT_EQ (w.statusLabel.getText(), tr ("Shader kompiliert nicht – Ausgabe unverändert."));
          } },
        { "a take waiting for the preview",
          [&]
          {
              w.compileForPreview (green);
              w.takeToOutput();
              ASSERT_EQ (w.statusLabel.getText(), tr ("Kompiliert …"));
          } },
        { "an edit only in the preview", [&] { w.compileForPreview (green); } },
        { "a save that does not compile", [&] { w.saveVisual (broken, true); } },
    };
    for (const auto& [what, step] : steps)
    {
        SCOPED_TRACE (what);
        w.selectVisual (first);
        step();
        // Without a message at this point the empty line expected further down would prove
        // nothing.
        ASSERT_TRUE (w.statusLabel.getText().isNotEmpty());
        w.selectVisual (first); // the same one again: the line still holds
        EXPECT_TRUE (w.statusLabel.getText().isNotEmpty());
        w.selectVisual (second);
        EXPECT_EQ (w.statusLabel.getText(), juce::String());
        // A take still waiting for the first visual is given up too, or it would later send a text
        // that is no longer selected.
        EXPECT_FALSE (w.takePending);
    }
    // None of the steps may have reached an output, including the take that was still waiting when
    // the selection changed.
    EXPECT_FALSE (outputs().hasEnabledOutput (1));
}

TEST_F (Studio, AStarvedPreviewHoldsTheTakeUntilItHasJudgedTheText)
{
    using Outcome = VfxLiveWorkspace::CompileOutcome;
    const juce::String broken = "void main() {\n    gl_FragColor = vec4(1.0)\n}\n";
    const juce::String blue = studiotest::flatSource ("0.0, 0.0, 1.0");
    const auto id = addVisual ("Alpha", red);
    const auto hovered = addVisual ("Beta", blue);
    auto& w = make();
    show();
    w.selectVisual (id);
    ASSERT_TRUE (w.editorPreview.hasContext());
    ASSERT_TRUE (waitFor ([&] { return w.previewOutcome (red) == Outcome::ok; }));

    // The text display 1 is showing, or an empty string while it has no output, no scene or no
    // layer.
    const auto onOutput = [&]
    {
        const auto* output = outputs().outputForDisplay (1);
        const auto* scene = output != nullptr ? outputs().findOutputScene (output->id) : nullptr;
        return scene != nullptr && !scene->layers.empty() ? scene->layers.back().instance.isfSource
                                                          : juce::String();
    };
    const auto taken = [&] { return w.statusLabel.getText().startsWith (tr ("Übernommen: ")); };
    // Lets the held compile run and ticks until the waiting take is decided. False means that no
    // decision came within the time limit.
    const auto release = [&]
    {
        w.editorPreview.holdCompiles (false);
        return waitFor (
            [&]
            {
                tick (1);
                return !w.takePending;
            });
    };
    // Ten seconds of ticks without a verdict: a render thread starved that long.
    constexpr int starvedTicks = 10 * VfxLiveWorkspace::tickHz;

    struct Case
    {
        const char* name;
        juce::String source;
        bool goesOut;
    };
    // The broken text comes first, while display 1 is still empty, so a wrong take can't hide
    // behind an earlier picture.
    const Case cases[] = { { "does not compile", broken, false }, { "compiles", green, true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Held before the text is handed over, so that no verdict can slip in ahead of the take.
        w.editorPreview.holdCompiles (true);
        w.compileForPreview (c.source);
        w.takeToOutput();
        tick (starvedTicks);
        // A second press must neither send the text unjudged nor end the waiting.
        w.takeToOutput(); // pressed again while waiting
        EXPECT_TRUE (w.takePending);
        EXPECT_EQ (w.statusLabel.getText(), tr ("Kompiliert …"));
        EXPECT_FALSE (outputs().hasEnabledOutput (1)) << "sent before the preview judged it";

        ASSERT_TRUE (release());
        EXPECT_EQ (onOutput(), c.goesOut ? c.source : juce::String());
        if (c.goesOut)
            EXPECT_TRUE (taken()) << w.statusLabel.getText();
        else
            EXPECT_EQ (w.statusLabel.getText(), tr ("Shader kompiliert nicht – Ausgabe unverändert."));
    }

    {
        SCOPED_TRACE ("a card hovered meanwhile");
        // The broken text judged; then a card under the mouse shows another visual in the preview,
        // which compiles. That verdict is the hovered visual's, not the editor's text's.
        w.compileForPreview (broken);
        // Makes sure that the verdict on the editor's text was known before the hover replaces the
        // preview's picture.
        ASSERT_TRUE (waitFor ([&] { return w.previewOutcome (broken) == Outcome::failed; }));
        VfxLiveWorkspace::Card* card = nullptr;
        for (auto* candidate : w.cards)
            if (candidate->scriptId == hovered)
                card = candidate;
        ASSERT_NE (card, nullptr);
        const juce::MouseEvent e (juce::Desktop::getInstance().getMainMouseSource(), {}, {},
                                  juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, card, card,
                                  juce::Time::getCurrentTime(), {}, juce::Time::getCurrentTime(), 1, false);
        card->mouseEnter (e);
        // Now the preview's latest result is a success, but for the hovered visual. A take that
        // looked only at that result would send the broken text.
        ASSERT_TRUE (
            waitFor ([&] { return w.editorPreview.isCompileSettled() && w.editorPreview.isCompileOk(); }));
        tick (1);
        // Held before the mouse leaves, so the editor's text goes back into the preview without a
        // fresh verdict.
        w.editorPreview.holdCompiles (true);
        card->mouseExit (e);
        w.takeToOutput();
        tick (starvedTicks);
        EXPECT_TRUE (w.takePending);
        // Still the green text sent by the last case above.
        EXPECT_EQ (onOutput(), green);
        ASSERT_TRUE (release());
        EXPECT_EQ (w.statusLabel.getText(), tr ("Shader kompiliert nicht – Ausgabe unverändert."));
        EXPECT_EQ (onOutput(), green);
    }

    {
        SCOPED_TRACE ("hidden before the verdict");
        w.editorPreview.holdCompiles (true);
        w.compileForPreview (blue);
        w.takeToOutput();
        ASSERT_TRUE (w.takePending);
        // Hiding the workspace takes the preview's context away, so the verdict the take waits for
        // can no longer come.
        w.setVisible (false);
        ASSERT_FALSE (w.editorPreview.hasContext());
        // The next tick gives the take up and leaves the output unchanged instead of waiting
        // without end.
        tick (1);
        EXPECT_FALSE (w.takePending);
        EXPECT_EQ (w.statusLabel.getText(),
                   tr ("Vorschau hat den Shader nicht geprüft – Ausgabe unverändert."));
        EXPECT_EQ (onOutput(), green);
        // Released for the next part, which uses the same preview.
        w.editorPreview.holdCompiles (false);
    }

    {
        SCOPED_TRACE ("no OpenGL context");
        // A preview whose context could not be made never judges: the take goes out at once,
        // unjudged. A header error it tells without compiling is still refused.
        w.setVisible (true);
        // Detached by hand while the preview is showing, to stand for a context that could not be
        // made. This differs from the hidden preview above, where the take was given up.
        w.editorPreview.getContext().detach();
        ASSERT_TRUE (w.editorPreview.isShowing());
        ASSERT_FALSE (w.editorPreview.hasContext());
        w.compileForPreview (blue);
        w.takeToOutput();
        EXPECT_FALSE (w.takePending);
        EXPECT_TRUE (taken()) << w.statusLabel.getText();
        EXPECT_EQ (onOutput(), blue);

        // The list in the header is closed with the wrong bracket, so reading the header fails
        // before any compiling, and the take can be refused even without a context.
        const juce::String badHeader = "/*{ \"INPUTS\": [ }*/\n" + red;
        w.compileForPreview (badHeader);
        w.takeToOutput();
        EXPECT_EQ (w.statusLabel.getText(), tr ("Shader kompiliert nicht – Ausgabe unverändert."));
        EXPECT_EQ (onOutput(), blue);
    }
}

TEST_F (Studio, TheInspectorOffersNoAudioButtonsWhereNothingHearsThem)
{
    // A float input and an audio-eligible constant: the studio gives both an AUD button.
    const juce::String source = "/*{\n  \"INPUTS\": [ { \"NAME\": \"level\", \"TYPE\": \"float\", "
                                "\"DEFAULT\": 0.5, \"MIN\": 0.0, \"MAX\": 1.0 } ]\n}*/\n"
                                "void main() {\n    float boost = 0.8;\n"
                                "    gl_FragColor = vec4(level * boost, 0.0, 0.0, 1.0);\n}\n";
    const auto id = addVisual ("Level", source);
    auto& w = make();
    w.selectVisual (id);
    const auto& rows = w.parameterInspector.getRows();
    ASSERT_EQ (rows.size(), 1u);
    // The workspace's inspector has no handler for audio requests, and without one the rows get no
    // button.
    EXPECT_EQ (rows[0]->audioButton, nullptr);
    ASSERT_FALSE (w.parameterInspector.getConstantRows().empty());
    for (const auto& row : w.parameterInspector.getConstantRows())
        EXPECT_EQ (row->audioButton, nullptr) << row->constant.value;

    // The studio's inspector hears them.
    vfx::VfxParameterInspector heard;
    // In place before setScript and setCodeConstants build the rows, which is when the buttons are
    // expected to appear.
    heard.onAudioRequestsChanged = [] (std::vector<vfx::VfxParameterInspector::AudioRequest>) {};
    heard.setScript (vfx::isf::parseMetadata (source));
    heard.setCodeConstants (vfx::constscan::scan (source));
    ASSERT_EQ (heard.getRows().size(), 1u);
    EXPECT_NE (heard.getRows()[0]->audioButton, nullptr);
    // One is enough, because not every constant in the text has to be suited to audio.
    EXPECT_TRUE (std::any_of (heard.getConstantRows().begin(), heard.getConstantRows().end(),
                              [] (const auto& row) { return row->audioButton != nullptr; }));
}

// An import started with the show editor's exchange reports there, below its toolbar, with all
// its remarks (entries left out, pictures not found, the cap), each whole or in its tooltip.
TEST_F (Studio, AShowImportReportsOnTheShowPageWhereItWasStarted)
{
    auto& w = make (1280, 800);
    show();
    w.showSection (2);
    ASSERT_NE (w.showEditor, nullptr);
    ASSERT_TRUE (w.showEditor->exchangeButton.isVisible());
    const auto folder = kelvotest::freshFolder ("studio-show-remarks");
    const auto fifo = folder.getChildFile ("fifo.png");
    // A pipe without a writer: opening it for reading in the usual way would block the import.
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    // Leads to an endless source of zeros behind a picture's name, so reading it to the end would
    // never finish.
    ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (folder.getChildFile ("zero.jpg"), true));
    // A folder whose name looks like a picture's.
    ASSERT_TRUE (folder.getChildFile ("pics.png").createDirectory());
    ASSERT_TRUE (folder.getChildFile ("ok.png").replaceWithText ("a picture's bytes"));
    const auto remarks = folder.getChildFile ("remarks.m3u8");
    // Of the five entries, the pipe, the link and the folder are left out by name, missing.png is
    // counted as not found, and ok.png needs no remark.
    ASSERT_TRUE (remarks.replaceWithText ("#EXTM3U\nfifo.png\nok.png\nmissing.png\nzero.jpg\npics.png\n"));

    juce::MemoryOutputStream text;
    text << "#EXTM3U\n";
    // Seven more than a playlist may hold, so the import has to cut the list and say so.
    const auto named = vfx::VfxPlaylist::maxItems + 7;
    for (std::size_t i = 0; i < named; ++i)
        text << "pic" << (juce::int64)i << ".png\n";
    const auto capped = folder.getChildFile ("long.m3u8");
    ASSERT_TRUE (capped.replaceWithData (text.getData(), text.getDataSize()));

    const struct
    {
        juce::File playlist;
        // The parts that the message must contain, whatever stands between them.
        juce::StringArray said;
    } cases[] = {
        { remarks,
          { tr ("Show importiert"), "fifo.png, zero.jpg, pics.png",
            trCount (1, "%1 Bild nicht gefunden:", "%1 Bilder nicht gefunden:") + " missing.png" } },
        { capped, { tr ("Show importiert"), vfx::showexchange::cappedImportText (named) } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.playlist.getFileName());
        w.showDialogs.importChosen (c.playlist, true);
        auto& status = w.showEditor->status;
        ASSERT_TRUE (waitFor ([&] { return status.getText().startsWith (tr ("Show importiert")); }));
        // The show page repeats the workspace's own status line, so both have to agree word for
        // word.
        EXPECT_EQ (status.getText(), w.statusLabel.getText());
        for (const auto& part : c.said)
            EXPECT_TRUE (status.getText().contains (part)) << status.getText();
        EXPECT_TRUE (status.isShowing());
        // The line may be too narrow for all the remarks, so the tooltip has to hold the full
        // text.
        EXPECT_EQ (status.getTooltip(), status.getText());
        EXPECT_TRUE (w.showEditor->getLocalBounds().contains (status.getBounds()));
        EXPECT_GE (status.getY(), w.showEditor->exchangeButton.getBottom()) << "drawn over the toolbar";
    }
}

// An import that took only the first nodes says so at length; the status line, one line high,
// keeps the whole text as its tooltip, so that no part of it is lost.
TEST_F (Studio, AShowImportsCapLineKeepsItsWholeText)
{
    auto& w = make();
    w.setSize (1300, 742);
    const auto folder = kelvotest::freshFolder ("studio-cap");
    juce::MemoryOutputStream text;
    text << "#EXTM3U\n";
    const auto named = vfx::VfxPlaylist::maxItems + 7;
    for (std::size_t i = 0; i < named; ++i)
        text << "pic" << (juce::int64)i << ".png\n";
    const auto playlist = folder.getChildFile ("long.m3u8");
    ASSERT_TRUE (playlist.replaceWithData (text.getData(), text.getDataSize()));

    // True only says that the import began; its outcome arrives later in the status line, hence
    // the wait.
    ASSERT_TRUE (w.session.importShow (playlist, true));
    ASSERT_TRUE (waitFor ([&] { return w.statusLabel.getText().startsWith (tr ("Show importiert")); }));
    const auto whole = w.statusLabel.getText();
    // The remark about the cut list comes last, the part a narrow line would lose first.
    EXPECT_TRUE (whole.endsWith (vfx::showexchange::cappedImportText (named))) << whole;
    EXPECT_EQ (w.statusLabel.getTooltip(), whole);
}

// The duration's value box shows its value with the unit whole in every language, for the
// shortest, the default and the longest duration, in the window of a 1280 x 800 screen and a
// full-HD one. Before, Thai's unit, a word, was drawn "800 มิ…" in a box made for " ms".
TEST_F (Studio, TheDurationsValueAndUnitAreDrawnWholeInEveryLanguage)
{
    // Returns the interface to German when the test ends, for the tests that compare German texts.
    const kelvotest::GermanAfterwards german;
    const auto languages = kelvotest::everyLanguage();
    for (const int language : languages)
    {
        Localisation::instance().setLanguage (language);
        // Made anew for every language, so that the box is measured and laid out for that
        // language's unit.
        auto& w = make();
        for (const auto size : { juce::Point<int> (1280, 770), juce::Point<int> (1920, 1050) })
        {
            SCOPED_TRACE (Localisation::languageCode (language) + " " + size.toString());
            w.setSize (size.x, size.y);
            // Fetched again after each change of size, so that no pointer from an earlier layout
            // is used.
            auto* box = w.durationValueBox();
            ASSERT_NE (box, nullptr);
            // The shortest, the default and the longest duration, as the number's width changes
            // along with the unit's.
            for (const double ms : { 0.0, (double)VfxLiveWorkspace::durationDefaultMs,
                                     (double)VfxLiveWorkspace::durationMaxMs })
            {
                w.durationSlider.setValue (ms, juce::sendNotificationSync);
                // At least one pixel each way, since a box without any size would give an invalid
                // image to draw on.
                juce::Image image (juce::Image::ARGB, juce::jmax (1, box->getWidth()),
                                   juce::jmax (1, box->getHeight()), true, juce::SoftwareImageType());
                // Records the text that is really drawn, so a value shortened with an ellipsis
                // shows up as a difference even though the box's own text is whole.
                looktest::DrawnText drawn (image);
                {
                    juce::Graphics g (drawn);
                    static_cast<juce::Component*> (box)->paintEntireComponent (g, true);
                }
                // Spaces are taken out of the box's text before comparing, so only the characters
                // that leave a mark count.
                EXPECT_EQ (drawn.text, box->getText().removeCharacters (" "))
                    << "in " << box->getBounds().toString();
            }
        }
    }
}
