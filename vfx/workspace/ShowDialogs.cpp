/*
 * Runs the show's dialogs in two steps: one method opens a dialog and returns at once, a second
 * one takes the result to the session or writes the export. The open dialog lives in a member,
 * since it has to outlast the call that opened it, and its completion handler releases it after a
 * cancel as well. Import and export share one chooser member. The choice between show and media
 * playlist is passed along from the menu to the completion.
 */
#include "vfx/workspace/ShowDialogs.h"

#include "settings/ChooserFolders.h"
#include "settings/Localisation.h"
#include "vfx/workspace/ShowExchange.h"

namespace vfx
{
namespace
{
// Only addResult adds a text, so any other way of closing the prompt counts as a cancel.
constexpr int addResult = 1, cancelResult = 0;
} // namespace

ShowDialogs::ShowDialogs (ShowSession& showSession) : session (showSession) {}

ShowDialogs::~ShowDialogs() = default;

void ShowDialogs::addShowMedia()
{
    JUCE_ASSERT_MESSAGE_THREAD
    imageChooser = std::make_unique<juce::FileChooser> (tr ("Bilder für die Slideshow wählen"), juce::File(),
                                                        "*.png;*.jpg;*.jpeg;*.webp;*.gif;*.bmp");
    juce::WeakReference<ShowDialogs> weak (this);
    imageChooser->launchAsync (juce::FileBrowserComponent::openMode |
                                   juce::FileBrowserComponent::canSelectFiles |
                                   juce::FileBrowserComponent::canSelectMultipleItems,
                               [weak] (const juce::FileChooser& chooser)
                               {
                                   if (weak != nullptr)
                                       weak->imagesChosen (chooser.getResults());
                               });
}

void ShowDialogs::imagesChosen (const juce::Array<juce::File>& files)
{
    // After a cancel the list is empty and is still passed on to the session.
    session.addImages (files);
    // This destroys the chooser whose callback is running, so it has to stay the last step.
    imageChooser.reset();
}

void ShowDialogs::addTextOverlay()
{
    JUCE_ASSERT_MESSAGE_THREAD
    textDialog = std::make_unique<juce::AlertWindow> (tr ("Text-Overlay"), tr ("Text für die Ausgabe:"),
                                                      juce::MessageBoxIconType::NoIcon);
    // The name "text" is the key with which the completion reads the entry back; the two have to
    // match.
    textDialog->addTextEditor ("text", tr ("Dein Text"), tr ("Text"));
    textDialog->addButton (tr ("Hinzufügen"), addResult);
    textDialog->addButton (tr ("Abbrechen"), cancelResult);
    juce::WeakReference<ShowDialogs> weak (this);
    // The closing false tells JUCE not to delete the window when it is dismissed. textDialog owns
    // it, and a second deletion would follow otherwise.
    textDialog->enterModalState (true,
                                 juce::ModalCallbackFunction::create (
                                     [weak] (int result)
                                     {
                                         // The owner may still exist while the window has already
                                         // been released, so both are checked. The entry is
                                         // fetched as a string of its own before textEntered
                                         // destroys the window.
                                         if (weak != nullptr && weak->textDialog != nullptr)
                                             weak->textEntered (
                                                 result, weak->textDialog->getTextEditorContents ("text"));
                                     }),
                                 false);
}

void ShowDialogs::textEntered (int result, const juce::String& text)
{
    if (result == addResult)
        session.addText (text);
    // Released for both buttons, after the text has been handed over.
    textDialog.reset();
}

void ShowDialogs::showExchangeMenu (juce::Component& anchor)
{
    juce::PopupMenu menu;
    menu.addSectionHeader (tr ("Import"));
    menu.addItem (importShowItem, tr ("Kelvo-Show (.json)"));
    menu.addItem (importPlaylistItem, tr ("Medien-Playlist anderer DJ/VJ-Software (.m3u/.m3u8)"));
    menu.addSeparator();
    menu.addSectionHeader (tr ("Export"));
    menu.addItem (exportShowItem, tr ("Kelvo-Show (.json)"));
    menu.addItem (exportPlaylistItem, tr ("Medien-Playlist für andere DJ/VJ-Software (.m3u8)"));
    juce::WeakReference<ShowDialogs> weak (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&anchor),
                        [weak] (int result)
                        {
                            if (weak != nullptr)
                                weak->exchangeChosen (result);
                        });
}

// A menu closed without a choice reports 0, which matches none of the items, so nothing opens. The
// comparison in each call yields the playlist flag: result 2 imports with true, result 3 exports
// with false.
void ShowDialogs::exchangeChosen (int result)
{
    if (result == importShowItem || result == importPlaylistItem)
        importExternalShow (result == importPlaylistItem);
    else if (result == exportShowItem || result == exportPlaylistItem)
        exportExternalShow (result == exportPlaylistItem);
}

void ShowDialogs::importExternalShow (bool mediaPlaylist)
{
    exchangeChooser = std::make_unique<juce::FileChooser> (
        mediaPlaylist ? tr ("Medien-Playlist importieren") : tr ("Kelvo-Show importieren"),
        settings::chooserStartFolder ("show"), mediaPlaylist ? "*.m3u;*.m3u8" : "*.json");
    juce::WeakReference<ShowDialogs> weak (this);
    exchangeChooser->launchAsync (juce::FileBrowserComponent::openMode |
                                      juce::FileBrowserComponent::canSelectFiles,
                                  [weak, mediaPlaylist] (const juce::FileChooser& chooser)
                                  {
                                      // Done before the owner is checked, because the folder does
                                      // not depend on it. After a cancel the result is an empty
                                      // File, and that is passed on too.
                                      settings::rememberChooserFolder ("show", chooser.getResult());
                                      if (weak != nullptr)
                                          weak->importChosen (chooser.getResult(), mediaPlaylist);
                                  });
}

void ShowDialogs::importChosen (const juce::File& file, bool mediaPlaylist)
{
    // A cancelled chooser or a path that is no file: the live show keeps running.
    if (file.getFullPathName().isNotEmpty() && file.existsAsFile())
        session.importShow (file, mediaPlaylist);
    exchangeChooser.reset();
}

void ShowDialogs::exportExternalShow (bool mediaPlaylist)
{
    auto target = showexchange::exportTarget (session.currentShow, mediaPlaylist);
    // The proposed folder may not exist. Then only the file name is kept and moved to the start
    // folder: "Set.json" in a missing folder becomes "Set.json" in the folder of the "show"
    // choosers.
    if (!target.getParentDirectory().isDirectory())
        target = settings::chooserStartFolder ("show").getChildFile (target.getFileName());
    exchangeChooser = std::make_unique<juce::FileChooser> (mediaPlaylist ? tr ("Medien-Playlist exportieren")
                                                                         : tr ("Kelvo-Show exportieren"),
                                                           target, mediaPlaylist ? "*.m3u8" : "*.json");
    juce::WeakReference<ShowDialogs> weak (this);
    exchangeChooser->launchAsync (juce::FileBrowserComponent::saveMode |
                                      juce::FileBrowserComponent::canSelectFiles |
                                      juce::FileBrowserComponent::warnAboutOverwriting,
                                  [weak, mediaPlaylist] (const juce::FileChooser& chooser)
                                  {
                                      settings::rememberChooserFolder ("show", chooser.getResult());
                                      if (weak != nullptr)
                                          weak->exportChosen (chooser.getResult(), mediaPlaylist);
                                  });
}

void ShowDialogs::exportChosen (const juce::File& target, bool mediaPlaylist)
{
    // An empty path means the chooser was cancelled: nothing is written, no status is sent, and
    // only the chooser is released.
    if (target.getFullPathName().isNotEmpty())
    {
        // The text is made now and not when the chooser opened, so it holds the show as it is at
        // the moment of saving.
        const auto text = mediaPlaylist ? showexchange::mediaPlaylistText (session.currentShow)
                                        : showexchange::showJsonText (session.currentShow);
        const bool written = showexchange::writeExport (target, text);
        // Success and failure take the same way to the user; without a listener the result is
        // dropped.
        if (session.onStatus != nullptr)
            session.onStatus (showexchange::exportStatus (written));
    }
    exchangeChooser.reset();
}
} // namespace vfx
