/*
 * Carries out the actions a track row offers on its file and tags: remove, trash, move, rename,
 * set the genre and edit the tags. An action copies the track's id and path from the row, asks the
 * user through an asynchronous box, menu or prompt, and continues in a callback that first checks
 * a weak reference, as the panel may be gone by then. Moving and renaming meet in
 * relocateTrackFile, which changes the disk first and the library second, and puts the file back
 * if the library does not take the new path. Removal empties the decks that hold the tracks before
 * the files and library entries go. The tag editor starts from the tags in the file and hands on
 * just the fields the user changed.
 */
#include "ui/library/LibraryPanel.h"

#include "audio/AudioEngine.h"
#include "core/ErrorReason.h"
#include "core/FailureNotice.h"
#include "core/FileCopy.h"
#include "library/DesktopFiles.h"
#include "library/LibraryService.h"
#include "settings/Localisation.h"
#include "ui/library/TrackFileMover.h"
#include "ui/look/OutsideText.h"
#include "ui/look/TextPrompt.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>
#include <unordered_set>

namespace
{
// Genre n of the menu has the id 1000 + n, so the third genre comes back as 1002 and is read as
// index 2. The fixed entries stay below this base, and 0 must stay free because a dismissed popup
// menu returns it.
constexpr int genreItemBase = 1000;
constexpr int customGenreItem = 1;
constexpr int clearGenreItem = 2;

// What could not be done (a move, a rename, the trash, a tag write) is told as a failure notice.
void showWarning (const juce::String& title, const juce::String& message)
{
    kelvo::failurenotice::show ({ title, message });
}

// A cause that is known is named: the general text would send the user looking for a deck.
// list_tr_texts: table
constexpr kelvo::ErrorReason moveReasons[] = {
    { "Die Datei konnte nicht verschoben werden — am Ziel ist nicht genug Speicherplatz frei.",
      kelvo::ErrorKind::noSpace },
    // One literal, so that the translation check finds the row.
    // clang-format off
    { "Die Datei konnte nicht verschoben werden — ihr Name ist für das Ziel zu lang (meist höchstens 255 Bytes; Buchstaben wie ä oder Ж zählen doppelt).",
      kelvo::ErrorKind::nameTooLong },
    // clang-format on
    { "Die Datei wurde während des Verschiebens verändert und bleibt, wo sie war.",
      kelvo::ErrorKind::changed },
    { "Die Datei konnte nicht verschoben werden — evtl. in einem Deck geladen oder schreibgeschützt.",
      kelvo::ErrorKind::other },
};
// The limit stands as plain text in the row above and again in the rename table below. A changed
// constant stops the build here until both texts are brought in line.
static_assert (kelvo::maxFileNameBytes == 255, "the message names the limit");

// A rename in the file's own folder is told as a rename.
// list_tr_texts: table
constexpr kelvo::ErrorReason renameReasons[] = {
    // clang-format off
    { "Die Datei konnte nicht umbenannt werden — der neue Name ist zu lang (meist höchstens 255 Bytes; Buchstaben wie ä oder Ж zählen doppelt).",
      kelvo::ErrorKind::nameTooLong },
    // clang-format on
    { "Die Datei wurde während des Umbenennens verändert und behält ihren Namen.",
      kelvo::ErrorKind::changed },
    { "Die Datei konnte nicht umbenannt werden — evtl. in einem Deck geladen oder schreibgeschützt.",
      kelvo::ErrorKind::other },
};

// error is an errno value, such as the ENOENT that relocateTrackFile passes for a vanished source.
// The rename flag picks the table and the title and has no other effect. The rename table has no
// row for a full disk, since a rename within one folder copies no data.
void showMoveFailed (int error, bool rename = false)
{
    if (rename)
        showWarning (tr ("Umbenennen fehlgeschlagen"), tr (kelvo::reasonFor (error, renameReasons)));
    else
        showWarning (tr ("Fehlgeschlagen"), tr (kelvo::reasonFor (error, moveReasons)));
}

// The tag editor's window: the comment field shows several lines and takes Return as a line
// break, so that a comment of many lines is seen and edited whole. The alert window lays its
// fields out one line high; the room below the comment is a spacer the window sizes itself by,
// and the field is stretched over it after every layout.
class TagEditorWindow : public juce::AlertWindow
{
public:
    // The field itself brings the first line and the spacer the other three, hence the "- 1" where
    // the spacer gets its height.
    static constexpr int commentLines = 4;

    TagEditorWindow (const juce::String& title, const juce::String& message)
        : juce::AlertWindow (title, message, juce::MessageBoxIconType::NoIcon)
    {
    }
    ~TagEditorWindow() override
    {
        // The listener is a member of this class and dies before the base class deletes its text
        // fields. Without this the field would keep a pointer to a destroyed listener while the
        // window is being torn down.
        if (comment != nullptr)
            comment->removeKeyListener (&returnStaysInComment);
    }

    // Adds the comment field (after the fields above it, before those below).
    void addCommentField (const juce::String& name, const juce::String& text, const juce::String& label)
    {
        // Empty first: a one-line field must not be given line breaks.
        addTextEditor (name, {}, label);
        // The window owns the field; this pointer is borrowed and valid as long as the window
        // lives.
        comment = getTextEditor (name);
        // Both modes have to be on before the text goes in further down, or its line breaks would
        // meet a field of one line.
        comment->setMultiLine (true, true);
        comment->setReturnKeyStartsNewLine (true);
        comment->addKeyListener (&returnStaysInComment);
        comment->setScrollbarsShown (true);
        showOutsideText (*comment, text, commentShownChars);
        // A long comment opens at its first line, wherever filling the field left the caret.
        comment->setCaretPosition (0);
        // With a font height of 15 the spacer becomes 45 high, room for three more lines. One
        // pixel of width is enough, as the window needs the height alone.
        spacer.setSize (1, juce::roundToInt (comment->getFont().getHeight() * (commentLines - 1)));
        // The stretched field and the spacer cover the same area, so the spacer has to let clicks
        // through to the text.
        spacer.setInterceptsMouseClicks (false, false);
        // The window stacks its parts in the order they are added. The spacer must therefore
        // follow the comment field directly, or the stretched field would cover whatever lies
        // between them.
        addCustomComponent (&spacer);
    }

    // A field for one of the file's values. A value too long to show is shown cut, with its size,
    // and cannot be edited: its field stays as it came, so that a save leaves the value as it is.
    void addValueField (const juce::String& name, const juce::String& text, const juce::String& label)
    {
        // Created empty, so that the text goes in through showOutsideText alone, which applies the
        // length limit and the write lock together.
        addTextEditor (name, {}, label);
        showOutsideText (*getTextEditor (name), text, ui::OutsideText::lineFieldChars);
    }

    // Stretches the field from its own top to the bottom of the spacer: a field at y 100 with a
    // spacer ending at 180 becomes 80 high. Each layout by the window sets the field back to one
    // line, so this has to run again after every one.
    void layOutComment()
    {
        // The field is missing until addCommentField has run, and a window without a comment has
        // nothing to stretch.
        if (comment != nullptr)
            comment->setBounds (comment->getX(), comment->getY(), comment->getWidth(),
                                spacer.getBottom() - comment->getY());
    }

    void lookAndFeelChanged() override
    {
        // The base class lays the window out anew here, so the stretching has to come after it.
        juce::AlertWindow::lookAndFeelChanged();
        layOutComment();
    }

private:
    // A comment of many lines shows this much; more would take the window seconds to lay out.
    static constexpr int commentShownChars = 16 * 1024;

    static void showOutsideText (juce::TextEditor& editor, const juce::String& text, int limit)
    {
        // A cut text makes the field read-only. openTagEditor compares each field with its first
        // content, and a field that cannot be typed in never differs from it, so the shortened
        // text is never written over the full value.
        if (ui::OutsideText::show (editor, text, limit))
            editor.setReadOnly (true);
    }

    // The field lets the window see Return go down (for the fields of one line, whose Return
    // saves); the Save button would then click when it comes up, after the field broke the line.
    struct ReturnStaysInComment : juce::KeyListener
    {
        // False lets the key press go on to the field, which then inserts the line break itself.
        bool keyPressed (const juce::KeyPress&, juce::Component*) override { return false; }
        bool keyStateChanged (bool isKeyDown, juce::Component*) override
        {
            // True ends the journey of this key change before it gets to the window and its
            // buttons. Releases, and keys pressed while Return is up, pass through, so Escape
            // still works as the shortcut of the cancel button.
            return isKeyDown && juce::KeyPress (juce::KeyPress::returnKey).isCurrentlyDown();
        }
    };

    juce::TextEditor* comment = nullptr;
    juce::Component spacer;
    // Passed to the field by address, so it has to be taken off again before it is destroyed; the
    // destructor does that.
    ReturnStaysInComment returnStaysInComment;
};
} // namespace

bool LibraryPanel::isMovingFiles() const
{
    // The mover is created at the first move, so until then the answer is false without one.
    return fileMover != nullptr && fileMover->busy();
}

// Starts a move on the disk without touching the library. done receives 0 on success and otherwise
// an error number that showMoveFailed can put into words. The way there and the way back after a
// refused path both run through here.
void LibraryPanel::startFileMove (const juce::File& from, const juce::File& to,
                                  std::function<void (int)> done)
{
    // One mover is made on first use and kept for the later moves, which lets isMovingFiles ask a
    // single object.
    if (fileMover == nullptr)
        fileMover = std::make_shared<TrackFileMover>();
    fileMover->move (from, to, std::move (done));
}

//==============================================================================
// Removal and trash

void LibraryPanel::removeSelectedTracks (int row)
{
    // The ids are fixed before the question appears. A selection that changes while the box is
    // open does not change what gets removed.
    const auto ids = selectedTrackIds (row);
    const auto n = ids.size();
    if (n == 0)
        return;

    const auto question = n < 2 ? tr ("Diesen Track aus der Bibliothek entfernen?")
                                : trCount ((int)n, "%1 Track aus der Bibliothek entfernen?",
                                           "%1 Tracks aus der Bibliothek entfernen?");
    juce::WeakReference<LibraryPanel> weak (this);
    juce::AlertWindow::showAsync (
        juce::MessageBoxOptions()
            .withIconType (juce::MessageBoxIconType::WarningIcon)
            .withTitle (tr ("Aus Bibliothek entfernen"))
            .withMessage (question +
                          tr (juce::String::fromUTF8 ("\n\nDie Audiodatei bleibt auf der Festplatte. "
                                                      "Cues, Beatgrid und Bewertung gehen verloren.")))
            .withButton (tr ("Ja"))
            .withButton (tr ("Nein")),
        [weak, ids] (int result)
        {
            // 1 stands for the first button, the yes. Any other result, including a closed box,
            // leaves library and files as they are.
            if (result == 1 && weak != nullptr)
                weak->performRemoval (ids, false);
        });
}

void LibraryPanel::moveSelectedFilesToTrash (int row)
{
    const auto ids = selectedTrackIds (row);
    const auto n = ids.size();
    if (n == 0)
        return;

    const auto question = n < 2 ? tr ("Diese Datei in den Papierkorb verschieben?")
                                : trCount ((int)n, "%1 Datei in den Papierkorb verschieben?",
                                           "%1 Dateien in den Papierkorb verschieben?");
    juce::WeakReference<LibraryPanel> weak (this);
    juce::AlertWindow::showAsync (
        juce::MessageBoxOptions()
            .withIconType (juce::MessageBoxIconType::WarningIcon)
            .withTitle (tr ("In den Papierkorb verschieben"))
            .withMessage (question + tr (juce::String::fromUTF8 (
                                         "\n\nDie Datei wird von der Festplatte entfernt (Papierkorb) "
                                         "und aus der Bibliothek gel\xc3\xb6scht.")))
            .withButton (tr ("Ja"))
            .withButton (tr ("Nein")),
        [weak, ids] (int result)
        {
            // The flag true is the sole difference from the plain removal: the files go to the
            // trash before the library entries are dropped.
            if (result == 1 && weak != nullptr)
                weak->performRemoval (ids, true);
        });
}

// Empties the decks and then hands the tracks to removeFromLibrary. A deck that holds one of the
// tracks without playing it is ejected at once. If at least one is playing, nothing is removed
// until the user has answered, since a yes stops the music.
void LibraryPanel::performRemoval (const std::vector<juce::int64>& trackIds, bool toTrash)
{
    if (trackIds.empty())
        return;

    const std::unordered_set<juce::int64> wanted (trackIds.begin(), trackIds.end());
    // Gives 0 for an empty deck, which never matches a track, as ids of 0 and below are passed
    // over when the list is built. The lambda holds a plain pointer to the panel, and its copy in
    // the callback below may therefore be called only after the weak reference has been checked.
    auto loadedId = [this] (int deck)
    {
        const auto track = engine.getDeck (deck).getCurrentTrack();
        return track != nullptr ? (juce::int64)track->trackId : (juce::int64)0;
    };

    std::vector<juce::int64> playing; // one entry per playing deck, so a track on two counts twice
    for (int d = 0; d < maxDecks; ++d)
    {
        const auto id = loadedId (d);
        if (id <= 0 || wanted.count (id) == 0)
            continue;
        if ((int)engine.getDeck (d).getState() == playingState)
            playing.push_back (id);
        else
            engine.getDeck (d).eject();
    }

    if (playing.empty())
    {
        removeFromLibrary (trackIds, toTrash);
        return;
    }

    const auto c = playing.size();
    const auto message = c < 2 ? tr (juce::String::fromUTF8 ("Ein Track l\xc3\xa4uft gerade auf einem Deck."))
                               : trCount ((int)c, "%1 der Tracks l\xc3\xa4uft gerade auf einem Deck.",
                                          "%1 der Tracks laufen gerade auf einem Deck.");
    juce::WeakReference<LibraryPanel> weak (this);
    juce::AlertWindow::showAsync (
        juce::MessageBoxOptions()
            .withIconType (juce::MessageBoxIconType::WarningIcon)
            .withTitle (tr ("Track spielt gerade"))
            .withMessage (message + tr ("\n\nJa: Deck stoppen, Track auswerfen und entfernen.\nNein: diese "
                                        "Tracks in Bibliothek und Player behalten."))
            .withButton (tr ("Ja"))
            .withButton (tr ("Nein")),
        [weak, trackIds, playing, toTrash, loadedId] (int result)
        {
            auto* panel = weak.get();
            if (panel == nullptr)
                return;
            // A set drops the repeated ids of a track that plays on two decks and makes the
            // lookups below quick.
            const std::unordered_set<juce::int64> noted (playing.begin(), playing.end());
            if (result == 1)
            {
                // The decks are looked at afresh, because they may have changed while the box was
                // open. If track 7 was playing and its deck now holds track 9, which was not
                // noted, that deck is left alone. A noted track is ejected wherever it is loaded
                // now, even if it has stopped meanwhile.
                for (int d = 0; d < maxDecks; ++d)
                    if (noted.count (loadedId (d)) > 0)
                        panel->engine.getDeck (d).eject();
                panel->removeFromLibrary (trackIds, toTrash);
                return;
            }
            // A no keeps the playing tracks and removes the others: of 3, 7 and 9 with 7 playing,
            // 3 and 9 go. If all of them were playing the list is empty and removeFromLibrary
            // returns at once.
            std::vector<juce::int64> rest;
            for (const auto id : trackIds)
                if (noted.count (id) == 0)
                    rest.push_back (id);
            panel->removeFromLibrary (rest, toTrash);
        });
}

// Takes the ids by value because it strikes out those whose file could not be trashed. The files
// go first and the library entries last, so that a failed file can still keep its entry.
void LibraryPanel::removeFromLibrary (std::vector<juce::int64> ids, bool toTrash)
{
    if (ids.empty())
        return;

    if (toTrash)
    {
        // A file that did not reach the trash keeps its track: the library must not lose a file
        // that is still on disk without telling.
        const std::unordered_set<juce::int64> wanted (ids.begin(), ids.end());
        // Tracks whose file is still on the disk after the attempt; they are taken out of ids
        // before the library is called.
        std::unordered_set<juce::int64> kept;
        int failed = 0;
        for (const auto& r : rows)
        {
            if (wanted.count (r.id) == 0 || r.filePath.isEmpty())
                continue;
            const juce::File file (r.filePath);
            if (!file.existsAsFile())
                continue; // gone already, or trashed through an earlier row of the same track
            const auto result = desktop::moveToTrash (file);
            if (result.failed())
            {
                juce::Logger::writeToLog ("Papierkorb: " + r.filePath + ": " + result.getErrorMessage());
                // A second row of the same track tries the file again and can fail again. insert
                // reports true for the first time only, so the message counts tracks: one track
                // failing in two rows gives 1.
                if (kept.insert (r.id).second)
                    ++failed;
            }
        }
        if (failed > 0)
        {
            // With the ids 3, 7 and 9 and a failure for 7, this leaves 3 and 9. It has to happen
            // before the library call below, which drops whatever is still in the list.
            ids.erase (
                std::remove_if (ids.begin(), ids.end(), [&] (juce::int64 id) { return kept.count (id) > 0; }),
                ids.end());
            showWarning (
                tr ("Papierkorb"),
                failed < 2 ? tr ("Eine Datei konnte nicht in den Papierkorb verschoben werden; ihr Track "
                                 "bleibt in der Bibliothek.")
                           : trCount (failed,
                                      "%1 Datei konnte nicht in den Papierkorb verschoben werden; ihr Track "
                                      "bleibt in der Bibliothek.",
                                      "%1 Dateien konnten nicht in den Papierkorb verschoben werden; ihre "
                                      "Tracks bleiben in der Bibliothek."));
        }
    }

    // If no file reached the trash the list may be empty by now, and the library is then not
    // called at all.
    if (!ids.empty())
        library.removeTracksFromLibrary (ids);
}

//==============================================================================
// Rename and move

void LibraryPanel::relocateTrackFile (juce::int64 trackId, const juce::String& currentPath,
                                      const juce::File& target)
{
    // Linux paths compare exactly: a name that differs only in letter case is another file.
    if (target.getFullPathName().isEmpty() || target.getFullPathName() == currentPath)
        return;

    // Asked before the move starts, so that the user reads the real cause rather than the general
    // text about decks and write protection.
    if (target.existsAsFile())
    {
        showWarning (tr ("Nicht möglich"), tr ("Am Ziel existiert bereits eine Datei mit diesem Namen."));
        return;
    }

    const juce::File from (currentPath);
    // Affects the wording of a failure and nothing else. From /a/x.mp3 to /a/y.mp3 is told as a
    // rename, to /b/x.mp3 as a move.
    const bool rename = target.getParentDirectory() == from.getParentDirectory();
    // The file can vanish between the display of the row and the user's answer. It is reported
    // like any other failed move, and the library keeps its path.
    if (!from.existsAsFile())
    {
        showMoveFailed (ENOENT, rename);
        return;
    }

    juce::WeakReference<LibraryPanel> weak (this);
    // The library is told after the file has arrived. In the other order a failed move would leave
    // the track with a path where no file is.
    startFileMove (from, target,
                   [weak, trackId, from, target, rename] (int error)
                   {
                       if (weak == nullptr)
                           return;
                       if (error != 0)
                           showMoveFailed (error, rename);
                       else
                           weak->finishRelocation (trackId, from, target);
                   });
}

// Second half of a relocation: the file already lies at its new place, and now its path is stored.
// If the library declines, the file is moved back, so that the track's old path leads to it again.
void LibraryPanel::finishRelocation (juce::int64 trackId, const juce::File& from, const juce::File& to)
{
    // Without a valid id there is no track whose path could be stored; the file then stays where
    // it was moved.
    if (trackId <= 0)
        return;

    juce::WeakReference<LibraryPanel> weak (this);
    library.updateTrackPath (
        trackId, to.getFullPathName(),
        [weak, from, to] (bool stored)
        {
            if (stored)
                return;
            // The row keeps its old path, so the file goes back there.
            auto putBack = [from, to] (int error)
            {
                // Here 0 means that the file is back at its old place. Any other value means that
                // it is still at the new one, and the message then names that path so the user can
                // find it.
                if (error == 0)
                    showWarning (
                        tr ("Fehlgeschlagen"),
                        tr (juce::String::fromUTF8 ("Ein anderer Track der Bibliothek hat diesen Pfad "
                                                    "bereits. Die Datei wurde zur\xc3\xbc"
                                                    "ckgelegt.")));
                else
                    showWarning (tr ("Fehlgeschlagen"),
                                 tr (juce::String::fromUTF8 (
                                     "Die Bibliothek hat den neuen Pfad nicht \xc3\xbc"
                                     "bernommen, und die Datei lie\xc3\x9f sich nicht zur\xc3\xbc"
                                     "cklegen. Sie liegt jetzt hier:\n")) +
                                     to.getFullPathName());
            };
            // The answer can come after the panel has closed. The mover belongs to the panel, so
            // without it the file is renamed back directly, and the returned code goes to putBack
            // just as the mover's would. putBack therefore captures the two files and no panel.
            if (weak != nullptr)
                weak->startFileMove (to, from, putBack);
            else
                putBack (TrackFileMover::renameNoReplace (to, from));
        });
}

void LibraryPanel::moveTrackFile (int row)
{
    // A missing row has no file that could be moved.
    if (!rowExists (row) || rows[(size_t)row].missing)
        return;
    // Id and path are copied out because the rows may be reloaded while the folder dialog is open,
    // and the row number could then mean another track.
    const auto trackId = rows[(size_t)row].id;
    const auto currentPath = rows[(size_t)row].filePath;

    auto chooser =
        std::make_shared<juce::FileChooser> (tr (juce::String::fromUTF8 ("Zielordner w\xc3\xa4hlen")),
                                             juce::File (currentPath).getParentDirectory(), "", false);
    juce::WeakReference<LibraryPanel> weak (this);
    // The callback captures the chooser to keep it alive: its last other owner disappears when
    // this function returns, and destroying it would close the dialog.
    chooser->launchAsync (juce::FileBrowserComponent::openMode |
                              juce::FileBrowserComponent::canSelectDirectories,
                          [weak, chooser, trackId, currentPath] (const juce::FileChooser& fc)
                          {
                              if (weak != nullptr)
                                  weak->moveTrackFileToFolder (trackId, currentPath, fc.getResult());
                          });
}

void LibraryPanel::moveTrackFileToFolder (juce::int64 trackId, const juce::String& currentPath,
                                          const juce::File& folder)
{
    // A cancelled dialog delivers an empty file, which ends here without a message.
    if (folder.getFullPathName().isEmpty() || !folder.isDirectory())
        return;
    // The file keeps its name: /music/a.mp3 and the folder /sets give /sets/a.mp3. Picking the
    // folder it is already in gives the same path again, which relocateTrackFile ignores.
    relocateTrackFile (trackId, currentPath, folder.getChildFile (juce::File (currentPath).getFileName()));
}

juce::String LibraryPanel::legalFileBaseName (const juce::String& typed)
{
    // Also drops the path separators, so a name can never leave its folder.
    auto name = typed.trim().removeCharacters ("\"#@,;:<>*^|?\\/");
    // Counted in characters, while the limit named in the failure texts is one of bytes.
    const int length = name.length();
    if (length > renameMaxLength)
    {
        // An ending survives the shortening if it has at most 11 characters with its dot. Suppose
        // the limit were 100: a name of 150 characters with its last dot at 146 has an ending of
        // 4, so the first 96 characters and the ending are kept, 100 in all. Without such a dot
        // the name is simply cut at the limit.
        const int lastDot = name.lastIndexOfChar ('.');
        if (lastDot > juce::jmax (0, length - 12))
            name = name.substring (0, renameMaxLength - (length - lastDot)) + name.substring (lastDot);
        else
            name = name.substring (0, renameMaxLength);
    }
    // "." and ".." would name the folder itself or its parent.
    if (name == "." || name == "..")
        return {};
    return name;
}

void LibraryPanel::renameTrackFile (int row)
{
    if (!rowExists (row) || rows[(size_t)row].missing)
        return;
    const auto trackId = rows[(size_t)row].id;
    const auto currentPath = rows[(size_t)row].filePath;
    const juce::File current (currentPath);

    TextPrompt prompt;
    prompt.title = tr ("Datei umbenennen");
    prompt.message = tr ("Neuer Dateiname (ohne Endung):");
    // The prompt shows the name without its ending. The ending is added again from the old path,
    // so a rename cannot change or lose it.
    prompt.initial = current.getFileNameWithoutExtension();
    prompt.confirmText = tr ("Umbenennen");
    juce::WeakReference<LibraryPanel> weak (this);
    askForText (prompt,
                [weak, trackId, currentPath] (const juce::String& typed)
                {
                    // Cleaned before it becomes part of a path, since a separator in the typed
                    // text would otherwise lead into another folder.
                    const auto name = legalFileBaseName (typed);
                    if (weak == nullptr || name.isEmpty())
                        return;
                    // The new name is built next to the old file: "b" typed for /m/a.flac gives
                    // /m/b.flac. relocateTrackFile then sees the same parent folder and words a
                    // failure as a rename.
                    const juce::File file (currentPath);
                    weak->relocateTrackFile (trackId, currentPath,
                                             file.getSiblingFile (name + file.getFileExtension()));
                });
}

//==============================================================================
// Genre and tags

juce::PopupMenu LibraryPanel::buildGenreMenu (int row, juce::StringArray& genres) const
{
    // genres is an output as well: after the call it holds the texts in the order of the menu ids.
    // The caller has to keep it with the menu, because an id means nothing without it.
    genres.clear();
    juce::PopupMenu menu;
    if (!rowExists (row))
        return menu;

    std::set<juce::String> seen; // exact: genres that differ in case are two entries
    for (const auto& r : rows)
        if (r.genre.isNotEmpty() && seen.insert (r.genre).second)
            genres.add (r.genre);
    // Sorted without regard to case, and before any id is given out, as the ids below are
    // positions in the sorted list.
    genres.sort (true);

    const auto& genre = rows[(size_t)row].genre;
    for (int i = 0; i < genres.size(); ++i)
        menu.addItem (genreItemBase + i, genres[i], true, genres[i] == genre);
    menu.addSeparator();
    menu.addItem (customGenreItem, tr (juce::String::fromUTF8 ("Eigenes eingeben \xe2\x80\xa6")));
    // Offered just when the clicked row has a genre that could be cleared.
    if (genre.isNotEmpty())
        menu.addItem (clearGenreItem, tr (juce::String::fromUTF8 ("Genre l\xc3\xb6schen")));
    return menu;
}

void LibraryPanel::showGenreEditor (int row)
{
    if (!rowExists (row) || rows[(size_t)row].missing)
        return;
    juce::StringArray genres;
    auto menu = buildGenreMenu (row, genres);
    const auto trackId = rows[(size_t)row].id;
    juce::WeakReference<LibraryPanel> weak (this);
    // The callback carries its own copy of the genre list. A reload of the rows while the menu is
    // open therefore cannot make the chosen number mean another genre.
    menu.showMenuAsync (juce::PopupMenu::Options().withMousePosition(),
                        [weak, trackId, genres] (int result)
                        {
                            if (weak != nullptr)
                                weak->handleGenreMenuResult (trackId, genres, result);
                        });
}

void LibraryPanel::handleGenreMenuResult (juce::int64 trackId, const juce::StringArray& genres, int result)
{
    if (result >= genreItemBase)
    {
        // The index has to lie inside the list the menu was built from; a result beyond it changes
        // nothing.
        if (result - genreItemBase < genres.size())
            library.setGenre (trackId, genres[result - genreItemBase]);
        return;
    }
    if (result == clearGenreItem)
    {
        library.setGenre (trackId, {});
        return;
    }
    // A dismissed menu returns 0 and ends here. What is left is the entry for a genre of the
    // user's own.
    if (result != customGenreItem)
        return;

    TextPrompt prompt;
    prompt.title = tr ("Genre");
    prompt.message = tr ("Genre eingeben:");
    prompt.field = "genre";
    prompt.confirmText = tr (juce::String::fromUTF8 ("\xc3\x9c"
                                                     "bernehmen"));
    juce::WeakReference<LibraryPanel> weak (this);
    askForText (prompt,
                [weak, trackId] (const juce::String& genre)
                {
                    if (weak != nullptr)
                        weak->library.setGenre (trackId, genre);
                });
}

// Reads the tags from the file first and opens the editor when they arrive, so the user edits what
// the file holds and not what the library remembers.
void LibraryPanel::showTagEditor (int row)
{
    if (!rowExists (row) || rows[(size_t)row].missing)
        return;
    const auto& r = rows[(size_t)row];
    const auto trackId = r.id;
    const auto path = r.filePath;
    // The row's values stand in only for a file whose tags cannot be read (its save fails too).
    const auto fromRow = TagEdit::allOf (r.title, r.artist, r.album, r.genre, r.comment, r.key);

    juce::WeakReference<LibraryPanel> weak (this);
    library.readTrackTags (path,
                           [weak, trackId, path, fromRow] (std::optional<TagEdit> tags, int otherNames)
                           {
                               if (weak == nullptr)
                                   return;
                               // Once the tags have been read they replace the row's values field
                               // by field. A tag the file lacks is shown empty, even if the row
                               // has a value for it, so the two sources are not mixed.
                               auto shown = fromRow;
                               if (tags)
                                   for (const auto& field : tagFields)
                                       shown.*field.value = ((*tags).*field.value).value_or (juce::String());
                               weak->openTagEditor (trackId, path, shown, otherNames);
                           });
}

void LibraryPanel::openTagEditor (juce::int64 trackId, const juce::String& path, const TagEdit& shown,
                                  int otherNames)
{
    // Ties a field of the window to a member of TagEdit. The same table builds the fields, records
    // their first texts and collects the changes, so a tag added to it takes part in all three.
    struct EditorField
    {
        const char* name;
        const char* label;
        std::optional<juce::String> TagEdit::*value;
    };
    // The order here is the order of the fields in the window.
    static constexpr EditorField fields[] = {
        { "title", "Titel", &TagEdit::title },         { "artist", "Interpret", &TagEdit::artist },
        { "album", "Album", &TagEdit::album },         { "genre", "Genre", &TagEdit::genre },
        { "comment", "Kommentar", &TagEdit::comment }, { "key", "Tonart", &TagEdit::key }
    };

    auto* window = new TagEditorWindow (
        tr ("Eigenschaften / Tags"),
        tr (juce::String::fromUTF8 (
            "Metadaten bearbeiten \xe2\x80\x94 wird in die Datei-Tags UND die Bibliothek "
            "geschrieben:")));
    for (const auto& field : fields)
    {
        const auto text = (shown.*field.value).value_or (juce::String());
        if (field.value == &TagEdit::comment)
            window->addCommentField (field.name, text, tr (field.label));
        else
            window->addValueField (field.name, text, tr (field.label));
    }
    // The number is what the modal callback receives: 1 saves, 0 discards. Return triggers this
    // button from the one-line fields, while the comment field keeps it for itself.
    window->addButton (tr ("Speichern"), 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton (tr ("Abbrechen"), 0, juce::KeyPress (juce::KeyPress::escapeKey));
    // Has to follow the last field and button, since adding one makes the window lay itself out
    // again and shrinks the comment to one line.
    window->layOutComment();

    // What each field holds before the user types: a field edits its text (a line break "\r\n"
    // becomes "\n"), so a field is changed only when it differs from its own first text, never
    // merely from the file's.
    std::map<juce::String, juce::String> initial;
    for (const auto& field : fields)
        initial[field.name] = window->getTextEditorContents (field.name);

    juce::WeakReference<LibraryPanel> weak (this);
    juce::Component::SafePointer<juce::AlertWindow> safe (window);
    // The closing argument true makes JUCE delete the window when it is dismissed, which is why
    // nothing here does. The callback runs before that, so the fields can still be read in it.
    window->enterModalState (true,
                             juce::ModalCallbackFunction::create (
                                 [weak, safe, trackId, path, initial, otherNames] (int result)
                                 {
                                     if (result != 1 || weak == nullptr || safe == nullptr)
                                         return;
                                     // Only what the user changed is written: a field left alone keeps the
                                     // file's tag and the row's value as they are; a field emptied removes
                                     // its tag.
                                     TagEdit edit;
                                     // A member of edit that stays unset means "leave alone",
                                     // while one holding an empty text means "remove". Trimming
                                     // applies to changed fields only, so a tag with a trailing
                                     // space is not rewritten just because the editor was opened.
                                     for (const auto& field : fields)
                                         if (const auto typed = safe->getTextEditorContents (field.name);
                                             typed != initial.at (field.name))
                                             edit.*field.value = typed.trim();
                                     // Saving without a change writes nothing, and the question
                                     // about further names does not appear either.
                                     if (!edit.isEmpty())
                                         weak->saveTags (trackId, path, edit, otherNames);
                                 }),
                             true);
}

void LibraryPanel::saveTags (juce::int64 trackId, const juce::String& path, const TagEdit& edit,
                             int otherNames)
{
    // Holds copies of all it needs, because it may run long after this function has returned, once
    // the question below is answered. The caller supplies the one open point, how to treat the
    // file's other names.
    auto save =
        [weak = juce::WeakReference<LibraryPanel> (this), trackId, path, edit] (TagWriter::Links links)
    {
        if (weak == nullptr)
            return;
        weak->library.updateTrackMetadata (
            trackId, path, edit,
            [] (TagWriter::Outcome outcome)
            {
                // Success is silent. The callback captures no panel, so a failure is told even if
                // the panel has been closed meanwhile.
                if (outcome != TagWriter::Outcome::saved)
                    showWarning (tr ("Tags nicht gespeichert"),
                                 tr (TagWriter::describe (outcome)) +
                                     tr (juce::String::fromUTF8 ("\n\nDie Datei und die Bibliothek "
                                                                 "bleiben unver\xc3\xa4ndert.")));
            },
            links);
    };
    // With no other name there is nothing to separate, and the save goes ahead without a question.
    if (otherNames < 1)
    {
        save (TagWriter::Links::keep);
        return;
    }

    // Writing into the one file that all names share could leave it half written; the save
    // replaces the file under this name, so the other names keep the old one. The user decides.
    juce::AlertWindow::showAsync (
        juce::MessageBoxOptions()
            .withIconType (juce::MessageBoxIconType::WarningIcon)
            .withTitle (tr ("Datei hat weitere Namen"))
            .withMessage (
                tr ("Diese Datei ist auch unter anderen Namen gespeichert (harte Links). Die neuen "
                    "Tags bekommt nur dieser Name; die anderen Namen behalten die Datei mit den alten "
                    "Tags.\n\nTrotzdem speichern?"))
            .withButton (tr ("Speichern"))
            .withButton (tr ("Abbrechen")),
        [save] (int result)
        {
            // Separating the names needs the user's yes. On any other answer the edits are dropped
            // and the file is not touched.
            if (result == 1)
                save (TagWriter::Links::split);
        });
}
