// The studio's visual list and its management: search, selection, new, duplicate, rename (a
// factory visual as an editable copy), delete with its question, the row menu by id, thumbnails
// from the package folder only, and the layout of the whole component.

#include "StudioFixture.h"

using studiotest::VfxStudio;

namespace
{
// Searches the rows currently listed, so a visual hidden by the search text counts as absent and
// gives -1. The first match wins, so tests look up names that are distinct in the list.
int rowOfName (vfx::VfxStudioTestAccess& s, const juce::String& name)
{
    for (size_t i = 0; i < s.rows().size(); ++i)
        if (s.rows()[i].name == name)
            return (int)i;
    return -1;
}

// The pointer comes from findScript rather than from the loop variable, so it does not depend on
// how long the result of getScripts() lives. It refers to a repository entry: copy what is needed
// from it before renaming or deleting that visual.
const vfx::ScriptInfo* firstFactory (vfx::ScriptRepository& repo)
{
    for (const auto& info : repo.getScripts())
        if (info.readOnly)
            return repo.findScript (info.id);
    return nullptr;
}

// Writes an 8 x 8 picture of one colour, so a test can tell by a single pixel which file was
// loaded. Returns false when the file cannot be opened or the encoding fails.
bool writePng (const juce::File& file, juce::Colour colour)
{
    // The last argument leaves the pixels uninitialised, which is fine only because clear() fills
    // them all straight after.
    juce::Image image (juce::Image::RGB, 8, 8, false);
    image.clear (image.getBounds(), colour);
    // FileOutputStream appends to an existing file, so without this an old picture would stay in
    // front of the new one.
    file.deleteFile();
    juce::FileOutputStream out (file);
    return out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out);
}
} // namespace

TEST_F (VfxStudio, SearchFiltersTheListAndBlanksShowEverything)
{
    addVisual ("Alpha Rings");
    addVisual ("Beta Tunnel");
    auto s = make();
    // Taken from the repository rather than written as a number, so the test does not depend on
    // how many factory visuals are installed.
    const auto all = repo().getScripts().size();
    EXPECT_EQ (s.rows().size(), all);
    // Opening the studio selects nothing by itself.
    EXPECT_TRUE (s.currentId().isEmpty());

    struct Case
    {
        const char* text;
        size_t count;
    };
    // The cases build on each other. Blanks count as no search, "alpha rings" matches without
    // regard to case, "  Tunnel " is trimmed and matches part of a name, and the empty text must
    // bring the list back from one row to all of them.
    for (const auto& c :
         { Case{ "   ", all }, Case{ "alpha rings", 1 }, Case{ "  Tunnel ", 1 }, Case{ "", all } })
    {
        SCOPED_TRACE (c.text);
        s.search().setText (c.text, true);
        // The text change reaches the studio as a message.
        EXPECT_TRUE (kelvotest::runMessageLoopUntil ([&] { return s.rows().size() == c.count; }, 5000));
        // The list box asks its model for the row count, which must agree with the filtered rows.
        EXPECT_EQ (s.list().getModel()->getNumRows(), (int)c.count);
    }
}

// Selection is held by id, while row numbers shift as visuals are added. That is why the row is
// looked up again by name after each change to the list.
TEST_F (VfxStudio, SelectingShowsTheVisualAndKeepsItSelectedAcrossRefreshes)
{
    const auto id = addVisual ("Alpha Rings");
    auto s = make();
    const auto row = rowOfName (s, "Alpha Rings");
    ASSERT_GE (row, 0);
    s.selectRow (row);
    EXPECT_EQ (s.currentId(), id);
    EXPECT_EQ (s.editor().getSource(), juce::String (studiotest::ringsSource));
    EXPECT_EQ (s.list().getSelectedRow(), row);
    // Parameters and mapping targets come from the header (numeric inputs only).
    EXPECT_EQ (s.inspector().getRows().size(), 3u);

    // A new visual sorts in before it; the selection follows the id.
    addVisual ("Aaa First");
    // "Aaa First" moves "Alpha Rings" down, so a selection kept by row number would now sit on a
    // different visual.
    s.refreshList();
    EXPECT_EQ (s.list().getSelectedRow(), rowOfName (s, "Alpha Rings"));

    // A click on the current row shows its stored text again.
    s.editor().loadSource ("changed");
    // The row is already current, yet selecting it must still reload the stored text over
    // "changed".
    s.selectRow (rowOfName (s, "Alpha Rings"));
    EXPECT_EQ (s.editor().getSource(), juce::String (studiotest::ringsSource));

    // Rows outside the list, below or above, are ignored and leave the current visual as it is.
    s.selectRow (-1);
    s.selectRow (10000);
    EXPECT_EQ (s.currentId(), id);
}

TEST_F (VfxStudio, NewDuplicateAndRenameOfAUserVisual)
{
    auto s = make();
    // Names are queued for the dialog. The surrounding blanks are there to show that the name is
    // trimmed before it is stored.
    dialogs->names = { "  Mein Visual  " };
    s.createNew();
    EXPECT_EQ (dialogs->nameDefaults[0], "Neues Visual");
    const auto created = s.currentId();
    ASSERT_NE (repo().findScript (created), nullptr);
    EXPECT_EQ (repo().findScript (created)->name, "Mein Visual");
    // The new visual is both current and highlighted in the list; the two are checked separately
    // because they are separate state.
    EXPECT_EQ (s.rows()[(size_t)s.list().getSelectedRow()].id, created);

    // A blank name or a cancelled dialog changes nothing.
    const auto count = repo().getScripts().size();
    // One name for two calls: the first createNew() gets the blank name, the second finds the
    // queue empty, which stands for the cancelled dialog.
    dialogs->names = { "   " };
    s.createNew();
    s.createNew();
    EXPECT_EQ (repo().getScripts().size(), count);
    EXPECT_EQ (s.currentId(), created);

    // The duplicate starts from the text in the editor, not from the stored source, so unsaved
    // work goes along into the copy.
    s.editor().loadSource ("unsaved text");
    s.duplicateSelected();
    EXPECT_NE (s.currentId(), created);
    ASSERT_NE (repo().findScript (s.currentId()), nullptr);
    EXPECT_EQ (s.editor().getSource(), "unsaved text");
    // Kept because the rename below changes the current visual.
    const auto copy = s.currentId();

    dialogs->names = { "Umbenannt" };
    // The copy is current at this point, so this renames a row that is not the current one. The id
    // stays the same, and the renamed visual becomes current.
    s.renameRow (rowOfName (s, repo().findScript (created)->name));
    EXPECT_EQ (s.currentId(), created);
    EXPECT_EQ (repo().findScript (created)->name, "Umbenannt");
    EXPECT_EQ (s.status().getText(), "Umbenannt.");
    EXPECT_NE (repo().findScript (copy), nullptr);
}

TEST_F (VfxStudio, RenamingAFactoryVisualHidesItAndSelectsAnEditableCopy)
{
    auto s = make();
    const auto* factory = firstFactory (repo());
    ASSERT_NE (factory, nullptr);
    // Copied before the rename, since the entry behind the pointer is no longer listed afterwards.
    const auto factoryId = factory->id;
    dialogs->names = { "Meine Version" };
    s.renameRow (rowOfName (s, factory->name));

    // The factory visual can no longer be found under its id; the new name belongs to a separate
    // entry that is not read-only.
    EXPECT_EQ (repo().findScript (factoryId), nullptr);
    const auto* copy = repo().findScript (s.currentId());
    ASSERT_NE (copy, nullptr);
    EXPECT_EQ (copy->name, "Meine Version");
    EXPECT_FALSE (copy->readOnly);
    EXPECT_EQ (s.rows()[(size_t)s.list().getSelectedRow()].id, copy->id);
    EXPECT_EQ (s.status().getText(), "Als editierbare Kopie umbenannt.");
}

TEST_F (VfxStudio, DeleteAsksAndMovesToTheTrash)
{
    const auto a = addVisual ("Zz Loeschen A");
    const auto b = addVisual ("Zz Loeschen B");
    auto s = make();
    // Nothing is selected yet, so the delete ends with a status message and never reaches the
    // question.
    s.deleteSelected();
    EXPECT_EQ (s.status().getText(), juce::String::fromUTF8 ("Kein Visual ausgew\xc3\xa4hlt."));
    EXPECT_TRUE (dialogs->questions.isEmpty());

    // Narrowing the list to these two makes the outcome predictable: after A goes, B is the first
    // listed one, and after B the list is empty although the repository still holds other visuals.
    s.search().setText ("Zz Loeschen", true);
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return s.rows().size() == 2u; }, 5000));
    s.selectById (a);
    // Answers are queued like names: 0 declines and 1 confirms. A declined question leaves the
    // visual in the repository.
    dialogs->answers = { 0 };
    s.deleteSelected();
    EXPECT_EQ (dialogs->questions[0], "Zz Loeschen A in den Papierkorb verschieben?");
    EXPECT_NE (repo().findScript (a), nullptr);

    dialogs->answers = { 1 };
    s.deleteSelected();
    EXPECT_EQ (repo().findScript (a), nullptr);
    EXPECT_EQ (s.currentId(), b); // the first listed one
    // B was not only highlighted but also taken into live editing, which ends below once no visual
    // is current.
    EXPECT_TRUE (visuals->isLiveEditActive());
    EXPECT_EQ (s.status().getText(), "Visual in den Papierkorb verschoben.");

    // The last listed visual: nothing stays current.
    dialogs->answers = { 1 };
    // Deletes B, which became current when A was removed. The search text still applies, so no
    // other visual moves up.
    s.deleteSelected();
    EXPECT_TRUE (s.rows().empty());
    EXPECT_TRUE (s.currentId().isEmpty());
    EXPECT_FALSE (visuals->isLiveEditActive());
}

TEST_F (VfxStudio, DeletingAFactoryVisualHidesIt)
{
    auto s = make();
    const auto* factory = firstFactory (repo());
    ASSERT_NE (factory, nullptr);
    // Id and name are copied first because the entry disappears from the repository with the
    // delete, and both are needed for the checks after it.
    const auto id = factory->id;
    const auto name = factory->name;
    s.selectById (id);
    dialogs->answers = { 1 };
    s.deleteSelected();
    // A factory visual gets its own question and its own status text, since it is hidden rather
    // than moved to the trash.
    EXPECT_EQ (dialogs->questions[0],
               name + " aus der Bibliothek entfernen? (Factory-Visual, wird ausgeblendet)");
    EXPECT_EQ (repo().findScript (id), nullptr);
    EXPECT_EQ (s.status().getText(), "Factory-Visual ausgeblendet.");
}

// The menu choices used here are 2 for duplicate, 3 for delete and 0 for a dismissed menu.
TEST_F (VfxStudio, RowMenuActsOnTheVisualItWasOpenedFor)
{
    const auto a = addVisual ("Menu A");
    const auto b = addVisual ("Menu B");
    auto s = make();
    // A is made current on purpose, so that an action on the current visual instead of the menu's
    // row would show.
    s.selectById (a);
    const auto countBefore = repo().getScripts().size();

    // Duplicate by the menu of row B: B's copy, without showing B first.
    dialogs->menuChoices = { 2 };
    s.showRowMenu (rowOfName (s, "Menu B"));
    EXPECT_EQ (repo().getScripts().size(), countBefore + 1);
    // After duplicating, the copy is current, not the visual it was made from.
    EXPECT_NE (s.currentId(), b);
    EXPECT_EQ (s.editor().getSource(), juce::String (studiotest::ringsSource));

    // Delete through the menu; the question names B.
    dialogs->menuChoices = { 3 };
    // The delete is declined, so the last count check covers both this and the dismissed menu.
    dialogs->answers = { 0 };
    s.showRowMenu (rowOfName (s, "Menu B"));
    EXPECT_TRUE (dialogs->questions[0].startsWith ("Menu B "));

    // Dismissed menu: nothing.
    dialogs->menuChoices = { 0 };
    s.showRowMenu (rowOfName (s, "Menu A"));
    EXPECT_EQ (repo().getScripts().size(), countBefore + 1);
}

TEST_F (VfxStudio, ARightClickShowsTheVisualThenItsMenu)
{
    const auto a = addVisual ("Klick A");
    const auto b = addVisual ("Klick B");
    auto s = make();
    s.selectById (a);
    // Builds a click on the list with chosen modifiers. Its position stays at the origin, because
    // the row is passed to the callbacks separately.
    const auto click = [&] (juce::ModifierKeys mods)
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, mods, 0.0f, 0.0f,
                                 0.0f, 0.0f, 0.0f, &s.list(), &s.list(), now, {}, now, 1, false);
    };
    // Calls the list box callback directly, so no real mouse input or message loop is needed. The
    // right click must first make row B current and then open the menu.
    studio->listBoxItemClicked (rowOfName (s, "Klick B"), click (juce::ModifierKeys::rightButtonModifier));
    EXPECT_EQ (s.currentId(), b);
    ASSERT_EQ (dialogs->menus.size(), 1);
    // "||": the separator.
    EXPECT_EQ (dialogs->menus[0], juce::String::fromUTF8 ("Umbenennen|Duplizieren||L\xc3\xb6schen"));

    studio->listBoxItemClicked (rowOfName (s, "Klick A"), click (juce::ModifierKeys::leftButtonModifier));
    EXPECT_EQ (s.currentId(), a);
    // Still the one menu from the right click: a left click only selects.
    EXPECT_EQ (dialogs->menus.size(), 1);

    // A double click renames.
    dialogs->names = { "Klick C" };
    studio->listBoxItemDoubleClicked (rowOfName (s, "Klick A"),
                                      click (juce::ModifierKeys::leftButtonModifier));
    EXPECT_EQ (repo().findScript (a)->name, "Klick C");
}

TEST_F (VfxStudio, ThumbnailsComeOnlyFromThePackageFolder)
{
    const auto id = addVisual ("Bild");
    auto s = make();
    // A copy, so the thumbnail name can be changed below without touching the repository's entry.
    auto info = *repo().findScript (id);
    EXPECT_FALSE (s.thumbnailFor (info).isValid());

    // A cached miss stays a miss until the entry is erased.
    ASSERT_TRUE (writePng (info.folder.getChildFile ("thumbnail.png"), juce::Colours::red));
    EXPECT_FALSE (s.thumbnailFor (info).isValid());
    s.eraseThumbnail (id);
    EXPECT_TRUE (s.thumbnailFor (info).isValid());

    // A name from studio.json that leaves the folder is not followed.
    ASSERT_TRUE (writePng (info.folder.getSiblingFile ("outside.png"), juce::Colours::blue));
    info.thumbnail = "../outside.png";
    // The cache goes by id and does not notice the changed name, so the entry has to be erased
    // before each new attempt.
    s.eraseThumbnail (id);
    const auto image = s.thumbnailFor (info);
    ASSERT_TRUE (image.isValid());
    // Red is the picture in thumbnail.png, used as the fallback for the rejected name; blue would
    // mean the path out of the folder had been followed.
    EXPECT_EQ (image.getPixelAt (1, 1), juce::Colours::red);

    // Damaged picture data: no image.
    info.thumbnail = "bad.png";
    // Begins with a proper PNG signature, so the data looks like a picture at first and fails only
    // when it is decoded.
    const char broken[] = "\x89PNG\r\n\x1a\n broken";
    ASSERT_TRUE (info.folder.getChildFile ("bad.png").replaceWithData (broken, sizeof (broken)));
    s.eraseThumbnail (id);
    // thumbnail.png is still in the folder, so this also shows that a damaged picture is not
    // replaced by the fallback.
    EXPECT_FALSE (s.thumbnailFor (info).isValid());
}

TEST_F (VfxStudio, RowSecondLineShowsPathAndFactoryBadge)
{
    struct Case
    {
        juce::StringArray path;
        bool builtIn;
        juce::String expected;
    };
    // Path parts are joined with " / ". The dot appears only between a path and the badge, so
    // neither part alone leaves a stray separator, and with neither the line is empty.
    const Case cases[] = {
        { {}, true, "Factory" },
        { { "Audio", "Bass" }, true, juce::String::fromUTF8 ("Audio / Bass  \xc2\xb7  Factory") },
        { { "Audio" }, false, "Audio" },
        { {}, false, "" }
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.expected);
        vfx::ScriptInfo info;
        info.categoryPath = c.path;
        info.builtIn = c.builtIn;
        EXPECT_EQ (vfx::VfxStudioTestAccess::rowDetailText (info), c.expected);
    }
}

TEST_F (VfxStudio, LaysOutItsColumns)
{
    auto s = make();
    struct Case
    {
        int width, height, rightWidth;
    };
    // Remaining width after margins, the 280 list column and its gap: width - 16 - 288.
    for (const auto& c :
         { Case{ 1400, 860, (1400 - 304) * 40 / 100 }, Case{ 900, 700, 320 }, Case{ 600, 500, 296 } })
    {
        SCOPED_TRACE (c.width);
        // setSize() runs resized() before it returns, so the bounds can be read at once.
        studio->setSize (c.width, c.height);
        EXPECT_EQ (s.titleLabel().getBounds(), juce::Rectangle<int> (8, 8, 150, 28));
        EXPECT_EQ (s.latency().getBounds(), juce::Rectangle<int> (c.width - 8 - 220, 8, 220, 28));
        EXPECT_EQ (s.status().getBounds(), juce::Rectangle<int> (8, c.height - 8 - 22, c.width - 16, 22));
        EXPECT_EQ (s.searchField().getBounds(), juce::Rectangle<int> (8, 42, 280, 26));
        const int buttonY = c.height - 8 - 22 - 6 - 26;
        EXPECT_EQ (s.button (0).getBounds(), juce::Rectangle<int> (9, buttonY, 54, 26));
        // Each button has a slot of 56, a fifth of the 280 column, and is inset by 1 on both
        // sides, which leaves 54.
        EXPECT_EQ (s.button (4).getBounds(), juce::Rectangle<int> (8 + 4 * 56 + 1, buttonY, 54, 26));
        // The list starts 4 below the search field (42 + 26 + 4 = 72) and ends 4 above the
        // buttons.
        EXPECT_EQ (s.list().getBounds(), juce::Rectangle<int> (8, 72, 280, buttonY - 4 - 72));
        const auto& preview = s.preview().getBounds();
        EXPECT_EQ (preview.getWidth(), c.rightWidth);
        EXPECT_EQ (preview.getRight(), c.width - 8);
        // From the top of the columns at 42 down to the gap above the status line: 782 at a height
        // of 860, of which the preview gets half, 391. The button and the tabs share the rest.
        const int columnHeight = c.height - 8 - 22 - 6 - 42;
        EXPECT_EQ (preview.getHeight(), juce::roundToInt (columnHeight / 2.0));
        EXPECT_EQ (s.thumbnailButton().getY(), preview.getBottom() + 4);
        EXPECT_EQ (s.tabs().getY(), s.thumbnailButton().getBottom() + 4);
        EXPECT_EQ (s.tabs().getBottom(), 42 + columnHeight);
        EXPECT_EQ (s.editor().getX(), 8 + 280 + 8);
        // Too narrow: the right column takes all that remains and the editor nothing.
        EXPECT_EQ (s.editor().getWidth(), juce::jmax (0, preview.getX() - 8 - s.editor().getX()));
    }
}
