/*
 * Drives the library panel's file operations against real files and a real database: removal,
 * trash, rename, move, genre menu and tag editor. A FileOpsTest case typically starts an action on
 * the panel, waits for the alert by its title, fills it in, presses a button and then compares the
 * database row, the file on disk and the alert's text. Rows are looked up by title in what the
 * panel currently shows, so a test that changes the database behind the panel calls requery()
 * before it looks there again. The two TrackFileMover tests call the copy and rename functions
 * directly, with no panel, and check their errno results.
 */
#include "ui/library/tests/LibraryPanelTestSupport.h"

#include "core/ErrorReason.h"
#include "core/FileCopy.h"
#include "library/tags/TagWriter.h"
#include "library/tests/MediaFixtures.h"
#include "settings/Localisation.h"
#include "testing/ChildProgram.h"
#include "testing/FakeDesktop.h"
#include "testing/FileSizeLimit.h"
#include "testing/Watchdog.h"
#include "ui/library/TrackFileMover.h"
#include "ui/look/OutsideText.h"

#include <sys/stat.h>
#include <taglib/fileref.h>
#include <taglib/tfile.h>
#include <taglib/tpropertymap.h>

using namespace librarypaneltest;

namespace
{
// juce::String's constructor from a char pointer takes plain ASCII, so literals with umlauts or an
// ellipsis have to come through here.
juce::String u8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

// Opens the file anew on each call, so it reports what is on disk and not what the panel or the
// database believes. Several values of one key are joined with ";". The two bracketed results keep
// a file that cannot be opened and a key that is absent apart from a tag that is present but
// empty.
juce::String tagOf (const juce::File& file, const char* key)
{
    TagLib::FileRef ref (file.getFullPathName().toRawUTF8());
    if (ref.isNull())
        return "<unreadable>";
    const auto map = ref.file()->properties();
    if (!map.contains (key))
        return "<none>";
    return juce::String::fromUTF8 (map[key].toString (";").toCString (true));
}

// Every property TagLib reads from the file, as key -> values.
juce::StringPairArray fileProperties (const juce::File& file)
{
    juce::StringPairArray result;
    TagLib::FileRef ref (file.getFullPathName().toRawUTF8());
    // An unreadable file gives an empty array, which cannot equal an expected set that holds at
    // least a title.
    if (ref.isNull())
        return result;
    for (const auto& [key, values] : ref.file()->properties())
        result.set (juce::String::fromUTF8 (key.toCString (true)),
                    juce::String::fromUTF8 (values.toString (";").toCString (true)));
    return result;
}

// The raw content, so that comparing two results also catches changes outside the tags. Tests
// compare blocks with EXPECT_TRUE and ==, which keeps a failure from printing a whole audio file.
juce::MemoryBlock fileBytes (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block;
}
} // namespace

// Adds title lookups, direct database reads and alert handling to the shared panel fixture. Tests
// take ids and paths before they act, because afterwards the title may have changed or the row may
// be gone, while an id still finds the track in the database.
class FileOpsTest : public LibraryPanelTest
{
protected:
    // Precondition for this and pathOf(): a row with that title is among the panel's rows, since
    // the index goes straight into getRows().
    juce::int64 idOf (const juce::String& title) { return panel->getRows()[(size_t)rowOf (title)].id; }
    juce::String pathOf (const juce::String& title)
    {
        return panel->getRows()[(size_t)rowOf (title)].filePath;
    }
    // Reads the database and not the panel's rows, so it gives the current path without a
    // requery() and also works for a track the panel has not loaded yet.
    juce::String storedPath (juce::int64 id)
    {
        return dbValue ("SELECT file_path FROM tracks WHERE id = " + juce::String (id));
    }
    // The count comes back as text, hence comparisons with "5", the number of tracks these tests
    // start with.
    juce::String trackCount() { return countOf ("tracks"); }
    // Needed after SQL that went past the panel, and after a rename or move when the next call
    // takes a row instead of an id.
    void requery()
    {
        panel->refresh (false, true);
        ASSERT_TRUE (waitFor (
            [this] {
                // Both conditions matter: nothing may still be scheduled, and the rows shown must
                // answer the latest request. An answer to an earlier request carries an older
                // number and would still lack the change.
                return !panel->isRefreshPending() && panel->getShownRequest() == panel->getRequestCounter();
            }));
    }

    // Adds a track row for a file without touching the file.
    juce::int64 addTrack (const juce::String& title, const juce::File& file)
    {
        // The insert goes straight into the database, so the panel does not show the row before
        // requery(). Tests that use just the returned id can do without that.
        RawDb raw (lib.databaseFile);
        // Quotes are doubled because the values stand inside SQL string literals: a title such as
        // It's would otherwise end the literal early.
        raw.exec ("INSERT INTO tracks (file_path, title, artist) VALUES ('" +
                  file.getFullPathName().replace ("'", "''") + "', '" + title.replace ("'", "''") +
                  "', 'Test');");
        // Takes the highest id as that of the new row, which relies on ids growing and on no other
        // insert in between.
        return raw.value ("SELECT max(id) FROM tracks;").getLargeIntValue();
    }

    // The alert's text as its accessibility description gives it: title ". " message.
    juce::String alertText()
    {
        // Without an open alert the text is empty, so a check for expected words fails with a
        // message instead of dereferencing null.
        auto* window = alert();
        return window != nullptr ? window->getDescription() : juce::String();
    }
    // Matching the title, and not just the presence of an alert, tells apart the questions that
    // follow each other within one operation.
    bool waitForAlert (const juce::String& title)
    {
        return waitFor ([this, title] { return alert() != nullptr && alert()->getName() == title; });
    }

    // Clicks a button of the alert with the mouse, through the alert window's own peer.
    void press (const juce::String& buttonText)
    {
        // Acts on whichever alert is open at this moment, so callers wait for the right one by
        // title first. The assertions here end just this helper; the calling test goes on after a
        // failure.
        auto* window = alert();
        ASSERT_NE (window, nullptr);
        juce::Button* button = nullptr;
        // Looks at direct children of the window by their visible label, so the label must be
        // given in the language the interface has at that time.
        for (auto* child : window->getChildren())
            if (auto* b = dynamic_cast<juce::Button*> (child);
                b != nullptr && b->getButtonText() == buttonText)
                button = b;
        ASSERT_NE (button, nullptr) << buttonText;
        ASSERT_NE (window->getPeer(), nullptr);
        // Watched from before the click: the click's dispatch may already close the window.
        juce::Component::SafePointer<juce::AlertWindow> gone (window);
        // The click is given in window coordinates, so the button's centre is converted from the
        // button's own coordinate space.
        mouse.click (*window, window->getLocalPoint (button, button->getLocalBounds().getCentre()));
        // SafePointer turns null when the window is deleted. Waiting for that keeps a following
        // waitForAlert() from matching the alert just answered, which matters where two in a row
        // share a title, as with "Fehlgeschlagen" in the relocation table.
        ASSERT_TRUE (waitFor ([&] { return gone == nullptr; }));
    }
    // Runs the message loop until every message posted so far has arrived. A text field takes
    // its first text again from a change message still on its way: keys typed before it arrived
    // would be undone, which a user, typing into a window already shown, never sees.
    void deliverPendingMessages()
    {
        // The flag is shared with the posted lambda, because the lambda may still run after this
        // function has given up waiting and returned.
        auto arrived = std::make_shared<std::atomic<bool>> (false);
        // Posted messages arrive in order, so once this one has run, those posted before it have
        // been delivered too.
        juce::MessageManager::callAsync ([arrived] { arrived->store (true); });
        ASSERT_TRUE (waitFor ([arrived] { return arrived->load(); }));
    }
    void typeInto (const juce::String& field, const juce::String& text)
    {
        auto* window = alert();
        ASSERT_NE (window, nullptr);
        auto* editor = window->getTextEditor (field);
        ASSERT_NE (editor, nullptr) << field;
        // Replaces the whole content without key events, so neither focus nor selection matters.
        // Tests about typing itself send keys with pressKeys() instead.
        editor->setText (text);
    }
};

//==============================================================================
// Removal and the deck guard

TEST_F (FileOpsTest, RemovalEjectsPausedDecksAndAsksForPlayingOnes)
{
    // Three cases in one removal: "Cold" is loaded but paused, "100% Pure" is playing and "berlin
    // nights" is on no deck.
    const auto cold = idOf ("Cold"), pure = idOf ("100% Pure"), berlin = idOf ("berlin nights");
    const juce::StringArray paths{ pathOf ("Cold"), pathOf ("100% Pure"), pathOf ("berlin nights") };
    loadDeck (0, juce::File (pathOf ("Cold")));
    loadDeck (1, juce::File (pathOf ("100% Pure")));
    play (1);

    // The last argument of selectRow, false, keeps the rows already selected, so the loop builds
    // up a selection of three. Clearing first removes whatever was selected before.
    panel->getTable().deselectAllRows();
    for (const auto& t : { "Cold", "100% Pure", "berlin nights" })
        panel->getTable().selectRow (rowOf (t), false, false);

    // The Delete key asks once for all three.
    panel->getTable().grabKeyboardFocus();
    panel->getTable().keyPressed (juce::KeyPress (juce::KeyPress::deleteKey));
    ASSERT_TRUE (waitForAlert ("Aus Bibliothek entfernen"));
    EXPECT_TRUE (alertText().contains (
        u8 ("3 Tracks aus der Bibliothek entfernen?\n\nDie Audiodatei bleibt auf der Festplatte.")));
    press ("Ja");

    // The paused deck is ejected without a question; the playing one is named in one.
    ASSERT_TRUE (waitForAlert ("Track spielt gerade"));
    EXPECT_EQ (deckFile (0), juce::File());
    EXPECT_TRUE (alertText().contains (u8 ("Ein Track läuft gerade auf einem Deck.\n\nJa: Deck stoppen")));
    // While the second question is open nothing has left the database, not even the two tracks
    // that are not playing.
    EXPECT_EQ (trackCount(), "5");
    press ("Nein");
    // "Nein" spares the playing track alone: of the three ids just that one may remain, so the
    // library goes from 5 tracks to 3.
    EXPECT_EQ (dbValue ("SELECT group_concat(id) FROM tracks WHERE id IN (" + juce::String (cold) + "," +
                        juce::String (pure) + "," + juce::String (berlin) + ")"),
               juce::String (pure));
    render (4);
    // The spared track has to go on playing on its deck; keeping its row while the deck stopped
    // would not be enough.
    EXPECT_EQ (lib.engine.getDeck (1).getState(), Deck::State::Playing);
    EXPECT_EQ (deckFile (1).getFullPathName(), pathOf ("100% Pure"));

    // "Ja" stops the playing deck and removes its track.
    panel->performRemoval ({ pure }, false);
    ASSERT_TRUE (waitForAlert ("Track spielt gerade"));
    press ("Ja");
    EXPECT_EQ (deckFile (1), juce::File());
    EXPECT_EQ (trackCount(), "2");
    // The panel drops the removed rows by itself here, without a requery() from the test.
    ASSERT_TRUE (waitForRows (2));
    for (const auto& path : paths)
        EXPECT_TRUE (juce::File (path).existsAsFile()) << path; // the files stay on disk
}

TEST_F (FileOpsTest, ATrackPlayingOnTwoDecksCountsTwiceAndCancellingKeepsEverything)
{
    const auto cold = idOf ("Cold");
    const auto path = pathOf ("Cold");
    loadDeck (0, juce::File (path));
    loadDeck (1, juce::File (path));
    play (0);
    play (1);

    // The list names the same track twice and that track plays on two decks. The expected number
    // is 2: neither 1 for the single track nor 4 for each id on each deck.
    panel->performRemoval ({ cold, idOf ("Cold") }, false);
    ASSERT_TRUE (waitForAlert ("Track spielt gerade"));
    EXPECT_TRUE (alertText().contains (u8 ("2 der Tracks laufen gerade auf einem Deck.")));
    press ("Nein");
    EXPECT_EQ (trackCount(), "5");
    EXPECT_EQ (deckFile (0).getFullPathName(), path);
    EXPECT_EQ (deckFile (1).getFullPathName(), path);

    // "Nein" on the first question removes nothing.
    panel->removeSelectedTracks (rowOf ("Cold"));
    ASSERT_TRUE (waitForAlert ("Aus Bibliothek entfernen"));
    EXPECT_TRUE (alertText().contains ("Diesen Track aus der Bibliothek entfernen?"));
    press ("Nein");
    EXPECT_EQ (trackCount(), "5");
    // Both decks are still playing this track, yet no deck question may follow once the removal
    // itself was declined.
    EXPECT_EQ (alert(), nullptr);
}

//==============================================================================
// Trash

TEST_F (FileOpsTest, TrashedFilesLeaveInfoFilesAndEqualNamesBothSurvive)
{
    const auto dataHome = kelvotest::freshFolder ("fileops_trash_data");
    // The desktop trash lies in "Trash" under XDG_DATA_HOME, so this sends the files to a fresh
    // folder instead of the real trash of whoever runs the test. The variable has to stay set
    // until the trashing is over.
    kelvotest::ScopedEnvironment env ("XDG_DATA_HOME", dataHome.getFullPathName());
    const auto trash = dataHome.getChildFile ("Trash");

    // Two files of one name in two folders.
    const auto a = folder.getChildFile ("one/Same.wav"), b = folder.getChildFile ("two/Same.wav");
    ASSERT_TRUE (a.getParentDirectory().createDirectory() && b.getParentDirectory().createDirectory());
    ASSERT_TRUE (juce::File (pathOf ("Cold")).copyFileTo (a) && juce::File (pathOf ("Cold")).copyFileTo (b));
    // Both files are called Same.wav, so the titles differ to let the test address each row.
    const auto ida = addTrack ("Same A", a), idb = addTrack ("Same B", b);
    requery();
    // The five tracks from the start and the two added ones.
    ASSERT_TRUE (waitForRows (7));

    panel->getTable().deselectAllRows();
    panel->getTable().selectRow (rowOf ("Same A"), false, false);
    panel->getTable().selectRow (rowOf ("Same B"), false, false);
    // Gets one row, but that row belongs to a selection of two, so the action covers the whole
    // selection, as the question's "2 Dateien" shows.
    panel->moveSelectedFilesToTrash (rowOf ("Same A"));
    ASSERT_TRUE (waitForAlert ("In den Papierkorb verschieben"));
    EXPECT_TRUE (
        alertText().contains (u8 ("2 Dateien in den Papierkorb verschieben?\n\nDie Datei wird von der "
                                  "Festplatte entfernt (Papierkorb) und aus der Bibliothek gelöscht.")));
    press ("Ja");

    EXPECT_FALSE (a.exists());
    EXPECT_FALSE (b.exists());
    const auto trashed = trash.getChildFile ("files").findChildFiles (juce::File::findFiles, false);
    // Two entries prove that the second Same.wav got a name of its own in the trash and did not
    // replace the first.
    ASSERT_EQ (trashed.size(), 2);
    juce::StringArray recorded;
    for (const auto& f : trashed)
    {
        // A trashed file and its info file belong together by name: files/X goes with
        // info/X.trashinfo. Without that partner a desktop could not restore the file to its old
        // place.
        const auto info = trash.getChildFile ("info/" + f.getFileName() + ".trashinfo");
        ASSERT_TRUE (info.existsAsFile()) << f.getFileName();
        // The Path entry is percent-encoded, so it is decoded before comparing. Cutting at the
        // first "=" keeps any further "=" that belongs to the path.
        for (const auto& line : juce::StringArray::fromLines (info.loadFileAsString()))
            if (line.startsWith ("Path="))
                recorded.add (juce::URL::removeEscapeChars (line.fromFirstOccurrenceOf ("=", false, false)));
    }
    // A directory listing has no fixed order. Sorted, the path under "one" comes before the one
    // under "two", as in the expected list.
    recorded.sort (false);
    EXPECT_EQ (recorded, (juce::StringArray{ a.getFullPathName(), b.getFullPathName() }));
    EXPECT_EQ (dbValue ("SELECT count(*) FROM tracks WHERE id IN (" + juce::String (ida) + "," +
                        juce::String (idb) + ")"),
               "0");
    EXPECT_EQ (trackCount(), "5");
}

TEST_F (FileOpsTest, AnUnusableTrashKeepsFilesAndTracksAndSaysHowManyFailed)
{
    const auto dataHome = kelvotest::freshFolder ("fileops_trash_broken");
    kelvotest::ScopedEnvironment env ("XDG_DATA_HOME", dataHome.getFullPathName());
    // "info" is a plain file: no info can be claimed (permissions would not stop root).
    ASSERT_TRUE (dataHome.getChildFile ("Trash/files").createDirectory());
    // With a plain file in this place the folder for info files cannot be created either, so the
    // attempt fails for every user, root included.
    ASSERT_TRUE (dataHome.getChildFile ("Trash/info").replaceWithText ("not a folder"));

    const auto cold = idOf ("Cold"), pure = idOf ("100% Pure");
    const auto coldPath = pathOf ("Cold"), purePath = pathOf ("100% Pure");
    // One id whose file is already gone: nothing to trash, so its track goes.
    const auto gone = addTrack ("Gone", folder.getChildFile ("gone.wav"));
    requery();

    // Two files that cannot be trashed and one that no longer exists, in a single call: a failure
    // on one must not decide what happens to the others.
    panel->performRemoval ({ cold, pure, gone }, true);
    ASSERT_TRUE (waitForAlert ("Papierkorb"));
    // The count is 2, not 3: the missing file is no failure.
    EXPECT_TRUE (alertText().contains (u8 ("2 Dateien konnten nicht in den Papierkorb verschoben werden")));
    EXPECT_TRUE (juce::File (coldPath).existsAsFile());
    EXPECT_TRUE (juce::File (purePath).existsAsFile());
    // The inner query sorts because group_concat promises no order of its own. The expected text
    // names the smaller id first, and the third id must be absent.
    EXPECT_EQ (dbValue ("SELECT group_concat(id) FROM (SELECT id FROM tracks WHERE id IN (" +
                        juce::String (cold) + "," + juce::String (pure) + "," + juce::String (gone) +
                        ") ORDER BY id)"),
               juce::String (juce::jmin (cold, pure)) + "," + juce::String (juce::jmax (cold, pure)));
    press ("OK");

    panel->performRemoval ({ cold }, true);
    ASSERT_TRUE (waitForAlert ("Papierkorb"));
    EXPECT_TRUE (alertText().contains (u8 ("Eine Datei konnte nicht in den Papierkorb verschoben werden")));
    // Still the five original tracks: "Gone" went with the first call, and the two failed attempts
    // kept theirs.
    EXPECT_EQ (trackCount(), "5");
}

//==============================================================================
// Rename and move

TEST_F (FileOpsTest, RelocationTable)
{
    // The one track "berlin nights" is sent through a list of targets. Each case checks the file,
    // the track's own path and that the uninvolved row "Held" kept its path.
    const auto other = folder.getChildFile ("other");
    ASSERT_TRUE (other.createDirectory());
    const auto plain = folder.getChildFile ("plain");
    ASSERT_TRUE (plain.replaceWithText ("a file, not a folder"));
    // A row that holds a path where no file is.
    const auto heldPath = folder.getChildFile ("Held.wav");
    // On disk this target is free, so renaming the file would succeed. The refusal can come just
    // from the database, and the file has to end up at its old path all the same.
    const auto held = addTrack ("Held", heldPath);
    ASSERT_TRUE (juce::File (pathOf ("Cold")).copyFileTo (other.getChildFile ("Cold.wav")));
    requery();

    const auto id = idOf ("berlin nights");
    const auto start = juce::File (pathOf ("berlin nights"));

    struct Case
    {
        const char* name;
        juce::File target;
        const char* alertTitle; // nullptr: no message
        bool moves;             // the file ends at the target and the row with it
    };
    // The order matters: the first four cases leave the file where it is, the last two move it and
    // each starts from where the one before ended. "berlin nights" thus becomes "BERLIN
    // nights.wav" and then "berlin.wav" in the other folder.
    const Case cases[] = {
        { "same path", start, nullptr, false },
        { "target exists", folder.getChildFile ("Cold.wav"), "Nicht möglich", false },
        { "folder under a plain file", plain.getChildFile ("x.wav"), "Fehlgeschlagen", false },
        { "path another row holds", heldPath, "Fehlgeschlagen", false },
        { "case-only rename", start.getSiblingFile ("BERLIN nights.wav"), nullptr, true },
        { "another folder", other.getChildFile ("berlin.wav"), nullptr, true },
    };
    // Follows the file from case to case, because relocateTrackFile() is given the present path
    // along with the id.
    auto current = start;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto before = storedPath (id);
        panel->relocateTrackFile (id, current.getFullPathName(), c.target);
        if (c.alertTitle != nullptr)
        {
            // Two neighbouring cases expect the same title. press() returns after its window is
            // gone, so the second wait needs a new alert.
            ASSERT_TRUE (waitForAlert (u8 (c.alertTitle)));
            press ("OK");
        }
        if (c.moves)
        {
            // Waits for the target to appear, so the test does not depend on whether the move is
            // done when the call returns.
            ASSERT_TRUE (waitFor ([&] { return c.target.existsAsFile(); }));
            EXPECT_FALSE (current.exists());
            EXPECT_EQ (storedPath (id), c.target.getFullPathName());
            current = c.target;
        }
        else
        {
            EXPECT_TRUE (current.existsAsFile());
            EXPECT_EQ (storedPath (id), before);
        }
        EXPECT_EQ (storedPath (held), heldPath.getFullPathName());
        // No file may turn up at the held path, neither after the refused move there nor through
        // any other case.
        EXPECT_FALSE (heldPath.exists());
        // Catches an unexpected message in the cases without an alert title, and a second message
        // in those with one.
        EXPECT_EQ (alert(), nullptr);
    }
    EXPECT_TRUE (folder.getChildFile ("Cold.wav").existsAsFile()); // never overwritten
}

TEST_F (FileOpsTest, RenameDialogMakesNamesLegalAndMoveToFolderKeepsTheName)
{
    const auto id = idOf ("Cold");
    const auto start = juce::File (pathOf ("Cold"));

    panel->renameTrackFile (rowOf ("Cold"));
    ASSERT_TRUE (waitForAlert ("Datei umbenennen"));
    // The field offers the name without its extension; the extension is put back when renaming, as
    // the ".wav" on the expected file shows.
    EXPECT_EQ (alert()->getTextEditorContents ("name"), "Cold");
    // Outer blanks are trimmed, the forbidden characters dropped without a replacement, and the
    // inner blank stays: what remains is "abcde fghijklmn".
    typeInto ("name", "  a/b:c*d?e \"f\"<g>|h\\i#j@k,l;m^n  ");
    press ("Umbenennen");
    const auto renamed = start.getSiblingFile ("abcde fghijklmn.wav");
    ASSERT_TRUE (waitFor ([&] { return renamed.existsAsFile(); }));
    EXPECT_FALSE (start.exists());
    EXPECT_EQ (storedPath (id), renamed.getFullPathName());

    // Only illegal characters, or cancelled: nothing.
    requery();
    // "/:?*" consists of characters that are all dropped, so no name is left to rename to. "new"
    // would be a valid name, but its dialog is cancelled.
    for (const auto& [typed, button] : { std::pair<const char*, const char*>{ "/:?*", "Umbenennen" },
                                         std::pair<const char*, const char*>{ "new", "Abbrechen" } })
    {
        // The row still answers to "Cold", because a rename changes the file's path and not the
        // track's title.
        panel->renameTrackFile (rowOf ("Cold"));
        ASSERT_TRUE (waitForAlert ("Datei umbenennen"));
        typeInto ("name", typed);
        press (button);
        // Lets work already posted run first, so that a rename started by mistake would show in
        // the checks below.
        ASSERT_TRUE (kelvotest::runPostedMessages());
        EXPECT_TRUE (renamed.existsAsFile()) << typed;
        EXPECT_EQ (storedPath (id), renamed.getFullPathName());
    }

    // Long names keep 128 characters; a dot near the end keeps its tail.
    EXPECT_EQ (LibraryPanel::legalFileBaseName (juce::String::repeatedString ("x", 200)).length(), 128);
    // 200 letters and ".part" make 205 characters. The cut takes letters from before the dot,
    // leaving 123 of them plus the 5 of ".part", which is 128.
    const auto dotted = LibraryPanel::legalFileBaseName (juce::String::repeatedString ("y", 200) + ".part");
    EXPECT_EQ (dotted.length(), 128);
    EXPECT_TRUE (dotted.endsWith ("y.part"));
    // ".." names the parent folder, so it is reduced to nothing, the same result as for input made
    // of forbidden characters.
    EXPECT_EQ (LibraryPanel::legalFileBaseName (".."), "");

    // Moving into its own folder does nothing; into another keeps the name.
    const auto other = folder.getChildFile ("elsewhere");
    ASSERT_TRUE (other.createDirectory());
    panel->moveTrackFileToFolder (id, renamed.getFullPathName(), renamed.getParentDirectory());
    EXPECT_EQ (alert(), nullptr);
    EXPECT_TRUE (renamed.existsAsFile());
    panel->moveTrackFileToFolder (id, renamed.getFullPathName(), other);
    const auto moved = other.getChildFile (renamed.getFileName());
    ASSERT_TRUE (waitFor ([&] { return moved.existsAsFile(); }));
    EXPECT_EQ (storedPath (id), moved.getFullPathName());

    // The menu's way: a folder chooser that starts in the file's folder.
    requery();
    const auto third = folder.getChildFile ("third");
    ASSERT_TRUE (third.createDirectory());
    // Takes a row and not an id with a path, so the panel must know the new path first; otherwise
    // the chooser would open in the folder the file has left.
    panel->moveTrackFile (rowOf ("Cold"));
    juce::FileChooserDialogBox* dialog = nullptr;
    ASSERT_TRUE (waitFor (
        [&]
        {
            // The chooser is found as the current modal component. It may not be up yet when
            // moveTrackFile() returns, hence the polling.
            dialog =
                dynamic_cast<juce::FileChooserDialogBox*> (juce::Component::getCurrentlyModalComponent());
            return dialog != nullptr;
        }));
    EXPECT_EQ (dialog->getName(), u8 ("Zielordner wählen"));
    auto* browser = kelvotest::findDescendant<juce::FileBrowserComponent> (*dialog);
    ASSERT_NE (browser, nullptr);
    EXPECT_EQ (browser->getRoot(), other);
    // Browsing to the folder is enough: nothing is selected inside it, and the folder shown at the
    // end counts as the choice.
    browser->setRoot (third);
    // Ends the dialog with the result its confirming button would give; 0 would mean cancelled.
    dialog->exitModalState (1);
    const auto chosen = third.getChildFile (renamed.getFileName());
    ASSERT_TRUE (waitFor ([&] { return chosen.existsAsFile(); }));
    EXPECT_EQ (storedPath (id), chosen.getFullPathName());
}

TEST_F (FileOpsTest, MovesAcrossFileSystemsCopyOnAWorkerAndARefusedPathComesBack)
{
    const auto shm = juce::File ("/dev/shm");
    struct stat a
    {
    }, b{};
    // Different device numbers mean different file systems, between which rename() fails and the
    // file has to be copied. If both folders share one, the case cannot be produced and the test
    // is skipped.
    if (::stat ("/dev/shm", &a) != 0 || ::stat (folder.getFullPathName().toRawUTF8(), &b) != 0 ||
        a.st_dev == b.st_dev)
        GTEST_SKIP() << "no second file system";
    // This folder lies outside the test's own one, so a random name keeps runs apart and the test
    // deletes the folder itself at the end.
    const auto target = shm.getChildFile ("kelvo_fileops_" + juce::String (juce::Random().nextInt64()));
    ASSERT_TRUE (target.createDirectory());

    const auto id = idOf ("Cold");
    const auto start = juce::File (pathOf ("Cold"));
    const auto size = start.getSize();
    const auto across = target.getChildFile ("Cold.wav");
    panel->relocateTrackFile (id, start.getFullPathName(), across);
    // Waits for both the end of the move and the new path in the database; seeing one of them
    // alone would leave open whether the other is still to come.
    ASSERT_TRUE (
        waitFor ([&] { return !panel->isMovingFiles() && storedPath (id) == across.getFullPathName(); }));
    EXPECT_FALSE (start.exists());
    EXPECT_EQ (across.getSize(), size);
    EXPECT_EQ (
        target
            .findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no)
            .size(),
        1); // no copy left behind under another name

    // Back across, onto a path another row holds: refused, so the file comes back to tmpfs.
    const auto heldPath = folder.getChildFile ("Taken.wav");
    const auto held = addTrack ("Taken", heldPath);
    // The path is free on disk but taken in the database, so the refusal concerns a file that may
    // already have been copied over. At the end it must be back at its old place with nothing left
    // at the refused one.
    panel->relocateTrackFile (id, across.getFullPathName(), heldPath);
    ASSERT_TRUE (waitForAlert ("Fehlgeschlagen"));
    EXPECT_TRUE (alertText().contains (u8 ("Ein anderer Track der Bibliothek hat diesen Pfad bereits")));
    press ("OK");
    EXPECT_TRUE (across.existsAsFile());
    EXPECT_FALSE (heldPath.exists());
    EXPECT_EQ (storedPath (id), across.getFullPathName());
    EXPECT_EQ (storedPath (held), heldPath.getFullPathName());
    target.deleteRecursively();
}

//==============================================================================
// Genre and tags

TEST_F (FileOpsTest, GenreMenuListsEachGenreOnceSortedAndSetsClearsOrTakesOwn)
{
    {
        // The block ends the life of this second database handle before the panel queries again.
        RawDb raw (lib.databaseFile);
        raw.exec ("UPDATE tracks SET genre = 'house' WHERE title = 'Cold';");       // differs by case only
        raw.exec ("UPDATE tracks SET genre = 'techno' WHERE title = '100% Pure';"); // a duplicate
    }
    requery();

    juce::StringArray genres;
    auto menu = panel->buildGenreMenu (rowOf ("Cold"), genres);
    // Genres that differ by case count as two entries, while "techno", now on two tracks, is
    // listed once.
    EXPECT_EQ (genres.size(), 4); // House, house, techno, Drum & Bass
    for (const auto& g : { "Drum & Bass", "House", "house", "techno" })
        EXPECT_TRUE (genres.contains (g)) << g;
    // Compares neighbours without regard to case, so "House" and "house" may stand in either
    // order.
    for (int i = 1; i < genres.size(); ++i)
        EXPECT_LE (genres[i - 1].compareIgnoreCase (genres[i]), 0) << genres[i];

    juce::StringArray texts;
    // Flattens the menu into short texts that are easy to compare: id, a "*" if ticked, then the
    // label, with "-" for a separator. Ids from 1000 up stand for genres, id minus 1000 being the
    // index into the list.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSeparator)
            texts.add ("-");
        else
        {
            texts.add (juce::String (item.itemID) + (item.isTicked ? "*" : "") + " " + item.text);
            if (item.itemID >= 1000)
            {
                EXPECT_EQ (item.text, genres[item.itemID - 1000]);
            }
        }
    }
    // Genres come first in the menu, so an entry's position equals its index in the list. With
    // four genres the index has one digit, so appending it to "100" gives 1000 to 1003. The tick
    // marks the track's present genre.
    EXPECT_EQ (texts[genres.indexOf ("house")], "100" + juce::String (genres.indexOf ("house")) + "* house");
    EXPECT_EQ (texts.joinIntoString ("|").fromFirstOccurrenceOf ("|-|", false, false),
               u8 ("1 Eigenes eingeben …|2 Genre löschen"));

    const auto cold = juce::String (idOf ("Cold"));
    // The result is passed in as if the entry had been picked, so no menu needs to be open.
    panel->handleGenreMenuResult (idOf ("Cold"), genres, 1000 + genres.indexOf ("Drum & Bass"));
    EXPECT_EQ (dbValue ("SELECT genre FROM tracks WHERE id = " + cold), "Drum & Bass");
    // With four genres the valid ids end at 1003, so 1004 points one past the list.
    panel->handleGenreMenuResult (idOf ("Cold"), genres, 1000 + genres.size()); // stale: nothing
    panel->handleGenreMenuResult (idOf ("Cold"), genres, 2);
    EXPECT_EQ (dbValue ("SELECT genre FROM tracks WHERE id = " + cold), "");
    requery();
    menu = panel->buildGenreMenu (rowOf ("Cold"), genres);
    // Once the genre is cleared there is nothing left to clear, so entry 2 must be missing from a
    // newly built menu.
    bool offersClear = false;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        offersClear = offersClear || it.getItem().itemID == 2;
    EXPECT_FALSE (offersClear);

    // Own entry: trimmed; an empty one changes nothing.
    panel->handleGenreMenuResult (idOf ("Cold"), genres, 1);
    ASSERT_TRUE (waitForAlert ("Genre"));
    typeInto ("genre", "  Trance  ");
    press (u8 ("Übernehmen"));
    EXPECT_EQ (dbValue ("SELECT genre FROM tracks WHERE id = " + cold), "Trance");
    panel->handleGenreMenuResult (idOf ("Cold"), genres, 1);
    ASSERT_TRUE (waitForAlert ("Genre"));
    // Blanks alone count as empty after trimming, so the genre set just before must survive.
    typeInto ("genre", "   ");
    press (u8 ("Übernehmen"));
    EXPECT_EQ (dbValue ("SELECT genre FROM tracks WHERE id = " + cold), "Trance");

    // A double click in the genre column opens the menu.
    doubleClick (cellPoint (rowOf ("100% Pure"), LibraryPanel::genreColumn));
    // dismissAllActiveMenus() returns true if it found a menu to close, so it serves as proof that
    // one opened and cleans up as well.
    EXPECT_TRUE (waitFor ([] { return juce::PopupMenu::dismissAllActiveMenus(); }));
}

TEST_F (FileOpsTest, TagEditorWritesFileTagsAndTheRowAndAnEmptiedCommentClears)
{
    const auto file = juce::File (pathOf ("Cold"));
    // Gives the file known tags; the same album and comment then go into the row, so file and row
    // agree before the edit. The next test lets them differ on purpose.
    ASSERT_TRUE (TagWriter::writeTags (file, "Cold", "oval", "Old Album", "Dubstep", "was here", "G"));
    {
        RawDb raw (lib.databaseFile);
        raw.exec ("UPDATE tracks SET album = 'Old Album', comment = 'was here' WHERE title = 'Cold';");
    }
    requery();
    const auto id = juce::String (idOf ("Cold"));

    panel->showTagEditor (rowOf ("Cold"));
    ASSERT_TRUE (waitForAlert ("Eigenschaften / Tags"));
    const std::pair<const char*, const char*> shown[] = { { "title", "Cold" },       { "artist", "oval" },
                                                          { "album", "Old Album" },  { "genre", "Dubstep" },
                                                          { "comment", "was here" }, { "key", "G" } };
    for (const auto& [field, value] : shown)
        EXPECT_EQ (alert()->getTextEditorContents (field), value) << field;
    // The blanks around the title must be gone both in the row and in the file.
    typeInto ("title", u8 ("  Kälte  "));
    typeInto ("comment", "");
    typeInto ("key", "8A");
    press ("Speichern");

    // One text for all six columns shows the untouched ones too. coalesce is needed because in SQL
    // joining a NULL makes the whole result NULL, and an emptied comment may be stored that way.
    EXPECT_EQ (dbValue ("SELECT title || '|' || artist || '|' || album || '|' || genre || '|' || "
                        "coalesce(comment, '') || '|' || key FROM tracks WHERE id = " +
                        id),
               u8 ("Kälte|oval|Old Album|Dubstep||8A"));
    EXPECT_EQ (tagOf (file, "TITLE"), u8 ("Kälte"));
    EXPECT_EQ (tagOf (file, "COMMENT"), "<none>");
    EXPECT_EQ (tagOf (file, "INITIALKEY"), "8A");
    EXPECT_EQ (tagOf (file, "ALBUM"), "Old Album");

    // Cancelled: nothing written.
    requery();
    panel->showTagEditor (rowOf (u8 ("Kälte")));
    ASSERT_TRUE (waitForAlert ("Eigenschaften / Tags"));
    typeInto ("title", "Nope");
    press ("Abbrechen");
    EXPECT_EQ (dbValue ("SELECT title FROM tracks WHERE id = " + id), u8 ("Kälte"));
    EXPECT_EQ (tagOf (file, "TITLE"), u8 ("Kälte"));
}

TEST_F (FileOpsTest, TagEditorShowsTheFilesOwnTagsAndSavesOnlyWhatTheUserChanged)
{
    // The row knows only what the import read and the analysed key; the file holds more.
    const auto file = juce::File (pathOf ("Cold"));
    // From here on file and row disagree: the file has an album, a comment and the key "Am", while
    // the row has neither album nor comment and holds the key "G".
    ASSERT_TRUE (TagWriter::writeTags (file, "Cold", "oval", "Old Album", "Dubstep", "was here", "Am"));
    const auto id = juce::String (idOf ("Cold"));
    const auto rowBefore =
        dbValue ("SELECT title || '|' || artist || '|' || coalesce(album, '') || '|' || "
                 "genre || '|' || coalesce(comment, '') || '|' || key FROM tracks WHERE id = " +
                 id);
    // Pins the starting point, so that the comparison after saving really shows a row that
    // differed from the file.
    ASSERT_EQ (rowBefore, "Cold|oval||Dubstep||G");
    const auto propertiesBefore = fileProperties (file);

    panel->showTagEditor (rowOf ("Cold"));
    ASSERT_TRUE (waitForAlert ("Eigenschaften / Tags"));
    // The fields take the file's values: "Am" and not "G", and the album the row knows nothing of.
    const std::pair<const char*, const char*> shown[] = { { "title", "Cold" },       { "artist", "oval" },
                                                          { "album", "Old Album" },  { "genre", "Dubstep" },
                                                          { "comment", "was here" }, { "key", "Am" } };
    for (const auto& [field, value] : shown)
        EXPECT_EQ (alert()->getTextEditorContents (field), value) << field;
    typeInto ("title", "Warm");
    press ("Speichern");

    ASSERT_TRUE (waitFor ([&] { return dbValue ("SELECT title FROM tracks WHERE id = " + id) == "Warm"; }));
    // Just the title may change. The dialog showed "Old Album" and "Am", but as the user did not
    // touch them they must not be copied into the row.
    EXPECT_EQ (
        dbValue ("SELECT title || '|' || artist || '|' || coalesce(album, '') || '|' || genre || '|' || "
                 "coalesce(comment, '') || '|' || key FROM tracks WHERE id = " +
                 id),
        "Warm|oval||Dubstep||G");
    // The expected state is the earlier one with a single key replaced, so a tag that the save
    // dropped or added would show up, even one without a field in the dialog.
    auto expected = propertiesBefore;
    expected.set ("TITLE", "Warm");
    EXPECT_EQ (fileProperties (file), expected);
}

TEST_F (FileOpsTest, ATagSaveThatCannotWriteTheFileSaysWhyAndKeepsFileAndRow)
{
    const auto file = juce::File (pathOf ("Cold"));
    const auto id = juce::String (idOf ("Cold"));
    const auto before = fileBytes (file);
    // Runs the dialog up to Speichern. The length of the comment decides how much the tag grows,
    // which is what the second part needs.
    auto saveTitle = [&] (const juce::String& comment)
    {
        panel->showTagEditor (rowOf ("Cold"));
        ASSERT_TRUE (waitForAlert ("Eigenschaften / Tags"));
        typeInto ("title", "Never");
        typeInto ("comment", comment);
        press ("Speichern");
    };

    // Write-protected.
    ASSERT_EQ (::chmod (file.getFullPathName().toRawUTF8(), 0444), 0);
    saveTitle ("short");
    ASSERT_TRUE (waitForAlert ("Tags nicht gespeichert"));
    EXPECT_TRUE (alertText().contains (u8 ("schreibgeschützt"))) << alertText();
    press ("OK");
    // Made writable again before the second part, so that the next failure can come from the size
    // limit and nothing else.
    ASSERT_EQ (::chmod (file.getFullPathName().toRawUTF8(), 0644), 0);
    EXPECT_EQ (dbValue ("SELECT title FROM tracks WHERE id = " + id), "Cold");
    EXPECT_TRUE (fileBytes (file) == before);

    // A disk with room for the copy but not for the grown tag.
    {
        // Caps how large a file may grow while it is being written: the unchanged copy fits within
        // size + 100 bytes, the same copy with 6000 more characters of comment does not.
        kelvotest::FileSizeLimit full ((rlim_t)file.getSize() + 100);
        ASSERT_TRUE (full.isActive());
        saveTitle (juce::String::repeatedString ("x", 6000));
        // Waited for inside the block, so that the limit covers the whole save. It is lifted
        // before the alert is read and the file compared.
        ASSERT_TRUE (waitForAlert ("Tags nicht gespeichert"));
    }
    EXPECT_TRUE (alertText().contains ("nicht genug Platz")) << alertText();
    press ("OK");
    EXPECT_EQ (dbValue ("SELECT title FROM tracks WHERE id = " + id), "Cold");
    EXPECT_TRUE (fileBytes (file) == before);
    // The pattern matches names that begin with a dot, the form in which a leftover working copy
    // would lie beside the track.
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, ".*").size(), 0)
        << "a copy was left behind";
}

TEST_F (FileOpsTest, AMoveToAFullDiskSaysThereIsNoRoom)
{
    struct stat a
    {
    }, b{};
    if (::stat ("/dev/shm", &a) != 0 || ::stat (folder.getFullPathName().toRawUTF8(), &b) != 0 ||
        a.st_dev == b.st_dev)
        GTEST_SKIP() << "no second file system";
    const auto target =
        juce::File ("/dev/shm").getChildFile ("kelvo_full_" + juce::String (juce::Random().nextInt64()));
    ASSERT_TRUE (target.createDirectory());

    const auto id = idOf ("Cold");
    const auto start = juce::File (pathOf ("Cold"));
    const auto size = start.getSize();
    {
        // Half the file's size, so the copy starts and then breaks off partway, as it would on a
        // disk that fills up.
        kelvotest::FileSizeLimit full ((rlim_t)size / 2);
        ASSERT_TRUE (full.isActive());
        panel->relocateTrackFile (id, start.getFullPathName(), target.getChildFile ("Cold.wav"));
        ASSERT_TRUE (waitForAlert ("Fehlgeschlagen"));
    }
    EXPECT_TRUE (alertText().contains ("nicht genug Speicherplatz")) << alertText();
    // The reason has to be the lack of room; blaming a deck would send the user the wrong way.
    EXPECT_FALSE (alertText().contains ("Deck")) << alertText();
    press ("OK");
    EXPECT_EQ (start.getSize(), size);
    EXPECT_EQ (storedPath (id), start.getFullPathName());
    // The broken copy must be removed from the target, under whatever name it was written.
    EXPECT_EQ (target.findChildFiles (juce::File::findFilesAndDirectories, false, "*").size(), 0);
    target.deleteRecursively();
}

//==============================================================================
// The mover on its own

TEST (TrackFileMover, ACopyThatCannotFinishLeavesTheSourceAndNoPartFile)
{
    const auto root = kelvotest::freshFolder ("trackfilemover");
    const auto from = root.getChildFile ("a/Track.wav");
    const auto toFolder = root.getChildFile ("b");
    ASSERT_TRUE (from.getParentDirectory().createDirectory() && toFolder.createDirectory());
    // Ten characters 300,000 times make 3,000,000 bytes, enough for a copy to be stopped partway
    // by the limit below.
    ASSERT_TRUE (from.replaceWithText (juce::String::repeatedString ("0123456789", 300'000)));
    const auto size = from.getSize();
    const auto to = toFolder.getChildFile ("Track.wav");
    // Counts files and folders of any name, so a partial copy is noticed without knowing what it
    // would be called.
    const auto entries = [&]
    { return toFolder.findChildFiles (juce::File::findFilesAndDirectories, false, "*").size(); };

    // Set before the call, so the outcome does not depend on timing. The result is an errno value:
    // ECANCELED here, 0 for success.
    std::atomic<bool> cancel{ true };
    EXPECT_EQ (TrackFileMover::copyThenDelete (from, to, cancel), ECANCELED);
    EXPECT_EQ (from.getSize(), size);
    EXPECT_EQ (entries(), 0);

    // No room at the target: the reason comes back, and nothing is left there.
    cancel = false;
    {
        // 1,500,000 bytes, half of what the copy needs.
        kelvotest::FileSizeLimit full ((rlim_t)size / 2);
        ASSERT_TRUE (full.isActive());
        EXPECT_TRUE (kelvo::isNoSpaceError (TrackFileMover::copyThenDelete (from, to, cancel)));
    }
    EXPECT_EQ (from.getSize(), size);
    EXPECT_EQ (entries(), 0);

    // A target that appeared meanwhile is never replaced.
    ASSERT_TRUE (to.replaceWithText ("theirs"));
    // The target was free at first and is taken now. The copy must neither overwrite it nor delete
    // the source, and the single entry in the folder shows that no part file lies beside it.
    EXPECT_EQ (TrackFileMover::copyThenDelete (from, to, cancel), EEXIST);
    EXPECT_EQ (to.loadFileAsString(), "theirs");
    EXPECT_EQ (from.getSize(), size);
    EXPECT_EQ (entries(), 1);
    // The plain rename refuses in the same way, so both routes protect a file that is already
    // there.
    EXPECT_EQ (TrackFileMover::renameNoReplace (from, to), EEXIST);
    ASSERT_TRUE (to.deleteFile());

    const auto modified = juce::Time (2020, 1, 2, 3, 4);
    ASSERT_TRUE (from.setLastModificationTime (modified));
    EXPECT_EQ (TrackFileMover::copyThenDelete (from, to, cancel), 0);
    EXPECT_FALSE (from.exists());
    EXPECT_EQ (to.getSize(), size);
    // The file's date survives the copy. It is compared in whole seconds, because file systems
    // keep fractions of a second with different precision.
    EXPECT_EQ (to.getLastModificationTime().toMilliseconds() / 1000, modified.toMilliseconds() / 1000);
    EXPECT_EQ (entries(), 1);
}

// A source that something replaced while it was copied to another file system (a tag save puts
// a new file in its place) stays where it is, as it is now, and nothing is left at the target. A
// name at the byte limit is moved too: the copy's own name fits beside it.
TEST (TrackFileMover, ASourceReplacedWhileItIsCopiedStaysAndALongNameMoves)
{
    const auto root = kelvotest::freshFolder ("trackfilemover-replaced");
    const auto from = root.getChildFile ("a/Track.wav");
    const auto toFolder = root.getChildFile ("b");
    ASSERT_TRUE (from.getParentDirectory().createDirectory() && toFolder.createDirectory());
    ASSERT_TRUE (from.replaceWithText ("before"));
    const auto to = toFolder.getChildFile ("Track.wav");
    std::atomic<bool> cancel{ false };

    // The callback runs during the operation, before the source is deleted. It puts a different
    // file under the source's name, so deleting by name afterwards would destroy content that was
    // not copied.
    const auto error = TrackFileMover::copyThenDelete (from, to, cancel,
                                                       [&]
                                                       {
                                                           const auto edited = from.getSiblingFile ("edited");
                                                           ASSERT_TRUE (edited.replaceWithText ("after"));
                                                           ASSERT_TRUE (edited.moveFileTo (from));
                                                       });
    // The replaced source is reported as an error of its own. The new content stays in place and
    // the outdated copy is removed from the target.
    EXPECT_EQ (error, ESTALE);
    EXPECT_EQ (from.loadFileAsString(), "after");
    EXPECT_EQ (toFolder.findChildFiles (juce::File::findFilesAndDirectories, false, "*").size(), 0);

    auto longName = juce::String();
    // Each letter Ж takes two bytes. The loop stops at 250 bytes, that is 125 letters, because 250
    // + 6 is over 255; "x.wav" adds 5 and reaches exactly 255.
    while (longName.getNumBytesAsUTF8() + 2 + 4 <= 255)
        longName += u8 ("\xd0\x96");
    longName += "x.wav";
    ASSERT_EQ (longName.getNumBytesAsUTF8(), 255u);
    const auto longTarget = toFolder.getChildFile (longName);
    EXPECT_EQ (TrackFileMover::copyThenDelete (from, longTarget, cancel), 0);
    // The source has held "after" since the replacement, so this is also the content that has to
    // arrive.
    EXPECT_EQ (longTarget.loadFileAsString(), "after");
    EXPECT_FALSE (from.exists());
    EXPECT_EQ (toFolder.findChildFiles (juce::File::findFilesAndDirectories, false, "*").size(), 1);
}

//==============================================================================
// The edges of the file operations: saves that race a move, long names, multi-line comments

// The user saves new tags and, while the save still works, renames the file: the save finds the
// path no longer naming the file it copied, says so, and the renamed file keeps what it had.
TEST_F (FileOpsTest, ASaveThatARenameOvertookSaysWhyAndTheRenamedFileStaysWhole)
{
    librarytest::LogLines log;
    const auto id = idOf ("Cold");
    const auto start = juce::File (pathOf ("Cold"));
    const auto bytesBefore = fileBytes (start);

    // The save holds with its edited copy complete until the rename is done.
    auto release = std::make_shared<juce::WaitableEvent>();
    // Shared ownership, because the hook runs while this test goes on and must not depend on the
    // test's local variables.
    auto holding = std::make_shared<std::atomic<bool>> (false);
    TagWriter::setStageHook (
        [release, holding] (TagWriter::Stage stage, const juce::File&)
        {
            // Other stages pass through, so the save stops at exactly one point: the copy is
            // edited but not yet in place of the original.
            if (stage != TagWriter::Stage::edited)
                return;
            holding->store (true);
            // The wait has a limit, so a test that fails before signalling does not hold the save
            // for ever.
            release->wait (waitMs);
        });
    // Works on early exits too: a failed ASSERT returns from the test, and the hook would
    // otherwise stay set for the tests after it. The save is released before the hook is taken
    // away.
    struct Unhook
    {
        std::shared_ptr<juce::WaitableEvent> release;
        ~Unhook()
        {
            release->signal();
            TagWriter::setStageHook (nullptr);
        }
    } unhook{ release };

    panel->showTagEditor (rowOf ("Cold"));
    ASSERT_TRUE (waitForAlert ("Eigenschaften / Tags"));
    typeInto ("title", "Warm");
    press ("Speichern");
    // The rename may start just when the save is known to be holding; earlier, it could overtake
    // the copying and test a different order of events.
    ASSERT_TRUE (waitFor ([&] { return holding->load(); }));

    panel->renameTrackFile (rowOf ("Cold"));
    ASSERT_TRUE (waitForAlert ("Datei umbenennen"));
    typeInto ("name", "Renamed");
    press ("Umbenennen");
    const auto renamed = start.getSiblingFile ("Renamed.wav");
    // The rename must be complete before the save is released, or the save would still find the
    // file under its old name.
    ASSERT_TRUE (waitFor ([&] { return renamed.existsAsFile(); }));
    release->signal();

    ASSERT_TRUE (waitForAlert ("Tags nicht gespeichert"));
    const auto reason = TagWriter::describe (TagWriter::Outcome::moved);
    EXPECT_TRUE (alertText().contains (reason)) << alertText();
    press ("OK");
    // The log names the old path, since that is the one the save was started with, and the failure
    // is logged exactly once.
    EXPECT_EQ (log.count ("TagWriter: Datei-Tags konnten nicht geschrieben werden: " +
                          start.getFullPathName() + " (" + reason + ")"),
               1);
    EXPECT_FALSE (start.exists()) << "the edited copy came back under the old name";
    EXPECT_TRUE (fileBytes (renamed) == bytesBefore);
    // The rename counts and the save does not: the row has the new path but still the old title.
    EXPECT_EQ (storedPath (id), renamed.getFullPathName());
    EXPECT_EQ (dbValue ("SELECT title FROM tracks WHERE id = " + juce::String (id)), "Cold");
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, ".*").size(), 0)
        << "a copy was left behind";
}

// 128 letters Ж are 256 bytes: more than a file name may have. The rename says that, not a deck;
// a name that fits in bytes is taken.
TEST_F (FileOpsTest, ARenameLongerThanANameMayBeSaysSoAndOneThatFitsIsTaken)
{
    const auto id = idOf ("Cold");
    const auto start = juce::File (pathOf ("Cold"));
    auto rename = [&] (int letters)
    {
        panel->renameTrackFile (rowOf ("Cold"));
        ASSERT_TRUE (waitForAlert ("Datei umbenennen"));
        // The field has the keyboard with the old name selected; the letters typed replace it.
        auto* field = alert()->getTextEditor ("name");
        ASSERT_NE (field, nullptr);
        // Keys go to the field that has the focus, so typing waits until the dialog has given it
        // to this one.
        ASSERT_TRUE (waitFor ([&] { return field->hasKeyboardFocus (false); }));
        deliverPendingMessages();
        pressKeys (*field, juce::String::repeatedString (u8 ("\xd0\x96"), letters));
        // Equal length shows that the old name was replaced, not added to, and that the field
        // accepted as many letters as were typed.
        ASSERT_EQ (field->getText().length(), letters);
        press ("Umbenennen");
    };

    // The field's limit counts characters, the file system's counts bytes, so a name the field
    // accepts in full can still be refused on disk.
    rename (LibraryPanel::renameMaxLength);
    // A rename is told as a rename, not as a move.
    ASSERT_TRUE (waitForAlert ("Umbenennen fehlgeschlagen"));
    EXPECT_TRUE (alertText().contains ("zu lang")) << alertText();
    EXPECT_TRUE (alertText().contains ("nicht umbenannt werden")) << alertText();
    EXPECT_FALSE (alertText().contains ("verschoben")) << alertText();
    EXPECT_FALSE (alertText().contains ("Deck")) << alertText();
    press ("OK");
    EXPECT_TRUE (start.existsAsFile());
    EXPECT_EQ (storedPath (id), start.getFullPathName());

    // 125 letters and ".wav": 254 bytes.
    requery();
    // The failed attempt left the title and the file as they were, so the same row is renamed
    // again.
    rename (125);
    const auto renamed = start.getSiblingFile (juce::String::repeatedString (u8 ("\xd0\x96"), 125) + ".wav");
    ASSERT_TRUE (waitFor ([&] { return renamed.existsAsFile(); }));
    EXPECT_FALSE (start.exists());
    EXPECT_EQ (storedPath (id), renamed.getFullPathName());
}

namespace
{
// A FLAC whose comment has three lines, the second ending in "\r\n".
juce::File flacWithLines (const juce::File& file)
{
    // Written through TagLib directly, so the "\r" gets into the file without passing through the
    // code under test.
    mediafixtures::makeAudio (file);
    TagLib::FileRef ref (file.getFullPathName().toRawUTF8());
    auto properties = ref.file()->properties();
    properties.replace ("TITLE", TagLib::StringList ("Lines"));
    properties.replace ("COMMENT", TagLib::StringList ("line one\nline two\r\nline three"));
    ref.file()->setProperties (properties);
    EXPECT_TRUE (ref.save());
    return file;
}

// How many pixels of each of the editor's first lines differ from its background.
std::vector<int> inkPerLine (juce::TextEditor& editor, int lines)
{
    const auto image = editor.createComponentSnapshot (editor.getLocalBounds());
    // The corner pixel serves as background colour, which assumes that no text reaches the lower
    // right corner.
    const auto background = image.getPixelAt (image.getWidth() - 3, image.getHeight() - 3);
    const auto lineHeight = editor.getFont().getHeight();
    // The bounds of the first character give the top of the first line, including the editor's own
    // margins.
    const auto top = editor.getTextBounds ({ 0, 1 }).getBounds().getY();
    std::vector<int> ink ((size_t)lines, 0);
    // Each line ends at the rounded pixel row where the next begins, so no row counts twice: a
    // height of 15.4 gives rows 0 to 14, 15 to 30 and 31 to 45. Rows below the image are not read,
    // so a line out of view has no ink. The right half is left out, and with it a scroll bar
    // there.
    for (int line = 0; line < lines; ++line)
        for (int y = top + juce::roundToInt (line * lineHeight);
             y < top + juce::roundToInt ((line + 1) * lineHeight); ++y)
            for (int x = 0; x < image.getWidth() / 2 && y < image.getHeight(); ++x)
                ink[(size_t)line] += image.getPixelAt (x, y) != background ? 1 : 0;
    return ink;
}
} // namespace

// The comment of many lines is shown whole in its box; a save of another field leaves it byte for
// byte, "\r" and all; an edit of the comment itself takes Return as a line break.
TEST_F (FileOpsTest, AMultiLineCommentIsShownWholeAndKeptUntilTheUserEditsIt)
{
    const auto file = flacWithLines (folder.getChildFile ("Lines.flac"));
    const auto id = juce::String (addTrack ("Lines", file));
    requery();

    panel->showTagEditor (rowOf ("Lines"));
    ASSERT_TRUE (waitForAlert ("Eigenschaften / Tags"));
    auto* comment = alert()->getTextEditor ("comment");
    ASSERT_NE (comment, nullptr);
    EXPECT_TRUE (comment->isMultiLine());
    // The editor shows "\r\n" as a plain line break, so the text on screen already differs from
    // the file before any edit. A save must not take that for a change by the user.
    EXPECT_EQ (comment->getText(), "line one\nline two\nline three");
    ASSERT_TRUE (waitFor ([&] { return comment->isShowing(); }));
    for (const auto ink : inkPerLine (*comment, 3))
        EXPECT_GT (ink, 0) << "a line of the comment is out of sight";

    // A click into the title, the new title typed, Save clicked.
    auto* title = alert()->getTextEditor ("title");
    deliverPendingMessages();
    mouse.click (*alert(), alert()->getLocalPoint (title, title->getLocalBounds().getCentre()));
    ASSERT_TRUE (waitFor ([&] { return title->hasKeyboardFocus (false); }));
    // Nothing clears the field first: the title ends up as "Warm" only if the click selected the
    // old text.
    pressKeys (*title, "Warm");
    press ("Speichern");
    ASSERT_TRUE (waitFor ([&] { return dbValue ("SELECT title FROM tracks WHERE id = " + id) == "Warm"; }));
    EXPECT_EQ (tagOf (file, "TITLE"), "Warm");
    // The "\r" is still there, so the comment was left alone and not written back from the field.
    EXPECT_EQ (tagOf (file, "COMMENT"), "line one\nline two\r\nline three");

    // The comment edited: Return there breaks the line and leaves the dialog open.
    requery();
    panel->showTagEditor (rowOf ("Warm"));
    ASSERT_TRUE (waitForAlert ("Eigenschaften / Tags"));
    comment = alert()->getTextEditor ("comment");
    deliverPendingMessages();
    mouse.click (*alert(), alert()->getLocalPoint (comment, comment->getLocalBounds().getCentre()));
    ASSERT_TRUE (waitFor ([&] { return comment->hasKeyboardFocus (false); }));
    // Ctrl+End puts the caret behind the last line, so Return and the typed word extend the
    // comment instead of splitting it.
    comment->keyPressed (juce::KeyPress (juce::KeyPress::endKey, juce::ModifierKeys::ctrlModifier, 0));
    comment->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    pressKeys (*comment, "four");
    EXPECT_NE (alert(), nullptr);
    press ("Speichern");
    // Once edited, the comment is saved as the field holds it, so the "\r" from the file is gone.
    ASSERT_TRUE (waitFor ([&] { return tagOf (file, "COMMENT") == "line one\nline two\nline three\nfour"; }))
        << tagOf (file, "COMMENT");
    EXPECT_EQ (dbValue ("SELECT comment FROM tracks WHERE id = " + id),
               "line one\nline two\nline three\nfour");
}

// A file with a second name: Save first says that the other name keeps the old tags; cancelled,
// nothing is written, confirmed, this name gets the tags and the other keeps its bytes.
TEST_F (FileOpsTest, ASaveOfAHardLinkedFileSaysFirstThatTheOtherNameKeepsTheOldTags)
{
    const auto file = juce::File (pathOf ("Cold"));
    const auto other = folder.getChildFile ("Cold (other name).wav");
    // A hard link is a second directory entry for the same file: writing into that file would
    // change both names, replacing it under one name separates them.
    ASSERT_EQ (::link (file.getFullPathName().toRawUTF8(), other.getFullPathName().toRawUTF8()), 0);
    const auto bytesBefore = fileBytes (file);
    const auto id = juce::String (idOf ("Cold"));

    for (const char* answer : { "Abbrechen", "Speichern" })
    {
        SCOPED_TRACE (answer);
        // Finding the row by "Cold" in the second round also shows that the cancelled first round
        // left the title unchanged.
        panel->showTagEditor (rowOf ("Cold"));
        ASSERT_TRUE (waitForAlert ("Eigenschaften / Tags"));
        typeInto ("title", "Split");
        press ("Speichern");
        ASSERT_TRUE (waitForAlert ("Datei hat weitere Namen"));
        EXPECT_TRUE (alertText().contains ("harte Links")) << alertText();
        press (answer);
    }
    ASSERT_TRUE (waitFor ([&] { return dbValue ("SELECT title FROM tracks WHERE id = " + id) == "Split"; }));
    EXPECT_EQ (tagOf (file, "TITLE"), "Split");
    // The other name has its old bytes, so the save put a new file under this name and did not
    // write into the shared one.
    EXPECT_TRUE (fileBytes (other) == bytesBefore);
    // For the same reason the saved file no longer has any further name.
    EXPECT_EQ (TagWriter::otherNames (file), 0);
}

// Under the English interface the reason is English too.
TEST_F (FileOpsTest, TheReasonATagSaveFailedSpeaksTheInterfacesLanguage)
{
    Localisation::instance().setLanguage (Localisation::languageIdForCode ("en"));
    // The language is held by one shared instance, so it has to be set back even when an assertion
    // ends the test early; the following tests compare German texts.
    struct Restore
    {
        ~Restore() { Localisation::instance().setLanguage (Localisation::germanId); }
    } restore;
    const auto file = juce::File (pathOf ("Cold"));
    ASSERT_EQ (::chmod (file.getFullPathName().toRawUTF8(), 0444), 0);
    panel->showTagEditor (rowOf ("Cold"));
    ASSERT_TRUE (waitForAlert (tr ("Eigenschaften / Tags")));
    typeInto ("title", "Never");
    press (tr ("Speichern"));
    // Written out in English and not passed through tr(), so a missing translation makes the test
    // fail.
    ASSERT_TRUE (waitForAlert ("Tags not saved"));
    const auto text = alertText();
    EXPECT_TRUE (text.contains ("write-protected")) << text;
    // describe() gives the reason in German, so finding it here would mean it had reached the
    // alert untranslated.
    EXPECT_FALSE (text.contains (TagWriter::describe (TagWriter::Outcome::readOnly))) << text;
    press ("OK");
    ASSERT_EQ (::chmod (file.getFullPathName().toRawUTF8(), 0644), 0);
}

// Keys as the window system sends them (xdotool through the X server, to the dialog's window):
// Return in the comment breaks its line and keeps the dialog open; Return in the title saves.
TEST_F (FileOpsTest, RealReturnKeysBreakTheCommentsLineAndSaveFromTheTitle)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty() ||
        !juce::File ("/usr/bin/xdotool").existsAsFile())
        GTEST_SKIP() << "needs an X display and xdotool (the test command runs this under Xvfb)";
    const auto xdotool = [this] (const juce::StringArray& args)
    {
        kelvotest::ChildProgram p;
        juce::StringArray command ("/usr/bin/xdotool");
        command.addArray (args);
        ASSERT_TRUE (p.start (command, 0));
        // waitFor() keeps the message loop running while the tool is at work, so the dialog can
        // take the focus and the keys while they are being sent.
        ASSERT_TRUE (waitFor ([&] { return !p.isRunning(); }));
        EXPECT_EQ (p.getExitCode(), 0u) << command.joinIntoString (" ");
    };

    const auto file = flacWithLines (folder.getChildFile ("Lines.flac"));
    const auto id = juce::String (addTrack ("Lines", file));
    requery();
    panel->showTagEditor (rowOf ("Lines"));
    ASSERT_TRUE (waitForAlert ("Eigenschaften / Tags"));
    // The dialog may close during the test, at the end on purpose, so it is watched through a
    // pointer that turns null.
    juce::Component::SafePointer<juce::AlertWindow> window (alert());
    ASSERT_TRUE (
        waitFor ([&] { return window != nullptr && window->isShowing() && window->getPeer() != nullptr; }));
    deliverPendingMessages();
    // Under X11 the native handle is the window's id, which the tool expects as a number.
    const auto windowId = juce::String ((juce::pointer_sized_uint)window->getPeer()->getNativeHandle());
    xdotool ({ "windowfocus", "--sync", windowId });
    // Keys from the X server go to the focused window, so none are sent before the dialog's own
    // peer reports the focus.
    ASSERT_TRUE (waitFor ([&] { return window->getPeer()->isFocused(); }));
    deliverPendingMessages();

    juce::Component::SafePointer<juce::TextEditor> comment (window->getTextEditor ("comment"));
    comment->grabKeyboardFocus();
    comment->moveCaretToEnd();
    xdotool ({ "key", "Return" });
    xdotool ({ "type", "--delay", "40", "four" });
    // Also stops waiting when the field is gone, so a dialog closed by Return is reported at once
    // by the next assertion instead of after the full wait.
    EXPECT_TRUE (waitFor (
        [&] { return comment == nullptr || comment->getText() == "line one\nline two\nline three\nfour"; }));
    ASSERT_NE (comment, nullptr) << "Return in the comment closed the dialog";
    EXPECT_EQ (comment->getText(), "line one\nline two\nline three\nfour");

    window->getTextEditor ("title")->grabKeyboardFocus();
    xdotool ({ "key", "Return" });
    // No button is pressed here: the window closing and the comment reaching the file both come
    // from Return in the title.
    ASSERT_TRUE (waitFor ([&] { return window == nullptr; }));
    EXPECT_TRUE (waitFor ([&] { return tagOf (file, "COMMENT") == "line one\nline two\nline three\nfour"; }))
        << tagOf (file, "COMMENT");
    EXPECT_EQ (tagOf (file, "TITLE"), "Lines");
}

namespace
{
// A FLAC whose field holds this value, written by TagLib as another program would.
juce::File flacWithValue (const juce::File& file, const char* key, const juce::String& value)
{
    mediafixtures::makeAudio (file);
    TagLib::FileRef ref (file.getFullPathName().toRawUTF8());
    auto properties = ref.file()->properties();
    properties.replace ("TITLE", TagLib::StringList ("Huge"));
    // Set after the title, so with "TITLE" as the key the given value replaces "Huge". The
    // encoding is named because TagLib takes a plain char pointer for Latin-1 unless told
    // otherwise.
    properties.replace (key, TagLib::StringList (TagLib::String (value.toRawUTF8(), TagLib::String::UTF8)));
    ref.file()->setProperties (properties);
    EXPECT_TRUE (ref.save());
    return file;
}

// One unbroken word of exactly this length, leaving a text layout no place to wrap. The parts are
// plain ASCII, so characters equal bytes: wordOf (10) gives "FoxtrotDee".
juce::String wordOf (int bytes)
{
    juce::MemoryOutputStream out;
    static const char* const parts[] = { "Foxtrot", "Deephouse", "Remix", "Kommentar", "2024" };
    for (int i = 0; (int)out.getDataSize() < bytes; ++i)
        out << parts[i % 5];
    return out.toString().substring (0, bytes);
}

// Whole lines until the size is reached, so the result may run over by part of a line. The last
// line break is trimmed and the value ends in visible text.
juce::String linesOf (int bytes)
{
    juce::MemoryOutputStream out;
    for (int i = 0; (int)out.getDataSize() < bytes; ++i)
        out << "Zeile " << i << ": Kick, Snare, Hi-Hat bei 124 BPM\n";
    return out.toString().trimEnd();
}
} // namespace

// A value the formats can hold but no field can show (a comment of one word of a million bytes,
// ten megabytes of lines, a title as long): the editor opens and takes the user's keys, shows the
// value cut with its size and leaves it alone, and a save of another field keeps it byte for byte.
// Before, the window stayed unmapped and modal while the message thread laid the word out for
// minutes.
TEST_F (FileOpsTest, AValueTooLongToShowIsShownCutWithItsSizeAndKeptBySaves)
{
    struct Case
    {
        const char* name;
        const char* key;
        const char* field;
        juce::String value;
        const char* edited; // the field the user edits instead
    };
    const Case cases[] = {
        { "a comment of one long word", "COMMENT", "comment", wordOf (1'000'000), "album" },
        { "a comment of many lines", "COMMENT", "comment", linesOf (10 * 1024 * 1024), "album" },
        { "a title of one long word", "TITLE", "title", wordOf (1'000'000), "genre" },
    };
    // waitFor() needs the message thread to come back to it, so it cannot time out while that
    // thread is stuck laying out text. The time limit therefore has to come from outside it.
    const kelvotest::Watchdog watchdog ("the tag editor", 180'000);
    int n = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new file name for each case, because the library does not accept a path that another
        // track already holds.
        const auto file =
            flacWithValue (folder.getChildFile ("Huge" + juce::String (++n) + ".flac"), c.key, c.value);
        // The row has a short title of its own, so it can be found even when the file's title is a
        // million letters long.
        const auto id = juce::String (addTrack ("Huge " + juce::String (n), file));
        requery();
        panel->showTagEditor (rowOf ("Huge " + juce::String (n)));
        ASSERT_TRUE (waitForAlert ("Eigenschaften / Tags"));
        ASSERT_TRUE (waitFor ([&] { return alert()->isShowing(); }));
        auto* shown = alert()->getTextEditor (c.field);
        ASSERT_NE (shown, nullptr);
        EXPECT_LE (shown->getTotalNumChars(), ui::OutsideText::viewChars);
        // The first 1000 characters must be the value's true beginning; the note about the cut and
        // the size is allowed after that.
        EXPECT_TRUE (c.value.startsWith (shown->getText().substring (0, 1000)));
        // The size is given in bytes of UTF-8, for the one-word cases "1000000".
        EXPECT_TRUE (shown->getText().contains (juce::String ((juce::int64)c.value.getNumBytesAsUTF8())))
            << shown->getText().getLastCharacters (100);
        // The field holds a shortened text, so letting the user edit it could put the cut version
        // in place of the full value.
        EXPECT_TRUE (shown->isReadOnly());

        // The user clicks into another field, types and saves.
        auto* other = alert()->getTextEditor (c.edited);
        deliverPendingMessages();
        mouse.click (*alert(), alert()->getLocalPoint (other, other->getLocalBounds().getCentre()));
        ASSERT_TRUE (waitFor ([&] { return other->hasKeyboardFocus (false); }));
        pressKeys (*other, "Nacht");
        EXPECT_TRUE (other->getText().endsWith ("Nacht"));
        press ("Speichern");
        // The names of the edited fields, "album" and "genre", are also the names of their
        // columns.
        const auto column = juce::String (c.edited);
        ASSERT_TRUE (waitFor (
            [&]
            { return dbValue ("SELECT " + column + " FROM tracks WHERE id = " + id).endsWith ("Nacht"); }));
        // The length is compared first because it prints two short numbers on failure; the content
        // is compared through EXPECT_TRUE, which does not print megabytes of text.
        const auto kept = tagOf (file, c.key);
        EXPECT_EQ (kept.length(), c.value.length());
        EXPECT_TRUE (kept == c.value) << "the value changed";
    }
}
