// The deck panel's stored choices (deck mode and jog background), the grid editor switch and
// the operations through which the main component steers the panel.

#include "audio/AudioEngine.h"
#include "core/FailureNotice.h"
#include "imaging/GifLoader.h"
#include "library/LibraryService.h"
#include "settings/ChooserFolders.h"
#include "settings/DataFolder.h"
#include "settings/Localisation.h"
#include "settings/SettingsWriter.h"
#include "settings/ThemeManager.h"
#include "ui/deck/CircularDeckDisplay.h"
#include "ui/deck/DeckPanel.h"
#include "ui/deck/KlipyGifBrowser.h"
#include "ui/deck/PadDeckView.h"
#include "ui/look/WindowPlacement.h"
#include "ui/waveform/StemDeckView.h"

namespace
{
// Highest mode setDeckMode accepts. Its loop also indexes viewButtons from 0 up to and including
// this value, so raising it needs another button.
constexpr int maxDeckMode = 2;
constexpr const char* gifCacheFolderName = "JogGifCache";
constexpr const char* klipyKeySetting = "klipyApiKey";
constexpr int searchMinWidth = 460, searchMaxWidth = 1100;
constexpr int searchMinHeight = 400, searchMaxHeight = 1200;

// The index is zero-based: deck 0 is stored under "deckMode0", although the log line and the
// search window's title show it as deck 1.
juce::String modeKey (int deckIndex)
{
    return "deckMode" + juce::String (deckIndex);
}

juce::String backgroundKey (int deckIndex)
{
    return "jogBg" + juce::String (deckIndex);
}

// A default-constructed File, which is what a cancelled chooser returns, has an empty path and is
// turned down here, as are folders and files that no longer exist.
bool isUsableFile (const juce::File& file)
{
    return file.getFullPathName().isNotEmpty() && file.existsAsFile();
}
} // namespace

// Only builds the path. openKlipySearch creates the folder before handing it to the browser.
juce::File DeckPanel::gifCacheFolder()
{
    return settings::kelvoDataFolder().getChildFile (gifCacheFolderName);
}

// Any value other than 2 means 4, so a call with 3 gives the four-deck layout. An unchanged count
// returns before the layout work.
void DeckPanel::setDeckView (int view)
{
    const int v = view == 2 ? 2 : 4;
    if (v == visibleDeckCount)
        return;
    visibleDeckCount = v;
    resized();
    repaint();
}

// gridEdit is set before the callback runs, so a listener that answers by calling this again with
// the same value stops at the first check instead of looping.
void DeckPanel::setGridEditMode (bool on)
{
    if (on == gridEdit)
        return;
    gridEdit = on;
    deck.setGridEditing (on);
    if (onGridEditModeChanged != nullptr)
        onGridEditModeChanged (on);

    // The grid is written once, on leaving edit mode. Edits made while the mode is on are not
    // stored from here until then.
    if (!on)
    {
        const auto track = deck.getCurrentTrack();
        const double bpm = deck.published.bpm.load (std::memory_order_relaxed);
        // Without a loaded track, a positive track id and a positive tempo there is no grid worth
        // storing, and whatever the library already holds is left alone.
        if (track != nullptr && track->trackId > 0 && bpm > 0.0)
            library.saveBeatgrid (track->trackId, bpm,
                                  deck.published.firstBeat.load (std::memory_order_relaxed),
                                  deck.published.firstDownbeat.load (std::memory_order_relaxed),
                                  deck.published.barOrigin.load (std::memory_order_relaxed));
    }
    repaint();
}

// Out-of-range modes are clamped rather than refused: 5 becomes 2 and -1 becomes 0. This also
// covers a stray number read from the settings by loadState.
void DeckPanel::setDeckMode (int mode, bool save)
{
    deckMode = juce::jlimit (0, maxDeckMode, mode);
    // The buttons are only made to match the mode. Sending no notification keeps this from
    // counting as a click.
    for (int i = 0; i <= maxDeckMode; ++i)
        viewButtons[(size_t)i].setToggleState (i == deckMode, juce::dontSendNotification);
    // The stem view starts or loads stems when shown and hands the deck back its normal mix
    // when hidden (unless AutoMix drives it).
    if (stemDeck != nullptr)
        stemDeck->setActive (deckMode == 2);
    // loadState passes false, so restoring a mode does not write the same value straight back to
    // disk.
    if (save && settingsFile != nullptr)
    {
        settingsFile->setValue (modeKey (deckIndex), deckMode);
        settings::saveInBackground (*settingsFile);
    }
    resized();
    repaint();
}

// The flag is remembered even when there is no stem view to receive it.
void DeckPanel::setStemViewExternallyDriven (bool driven)
{
    stemViewAutoMix = driven;
    if (stemDeck != nullptr)
        stemDeck->externallyDriven = driven;
}

// The pointer is kept for later saves, so the file must stay valid until another one, or null, is
// passed in. With null the panel still works, but its choices are not stored.
void DeckPanel::loadState (juce::PropertiesFile* file)
{
    settingsFile = file;
    if (padDeck != nullptr)
        padDeck->loadState (file);
    if (stemDeck != nullptr)
        stemDeck->loadState (file);
    if (file == nullptr)
    {
        setDeckMode (deckMode, false);
        return;
    }

    // A deck with no stored mode starts in mode 0.
    setDeckMode (file->getIntValue (modeKey (deckIndex), 0), false);
    // A stored picture that has gone stays in the settings; it may come back (a removable drive).
    const juce::String path = file->getValue (backgroundKey (deckIndex));
    // The absolute path check comes first because juce::File expects a full path and asserts on a
    // relative one. Restoring bypasses applyJogBackground, so it neither shows a failure notice
    // nor rewrites the setting.
    if (path.isNotEmpty() && juce::File::isAbsolutePath (path) && isUsableFile (juce::File (path)))
        jogDisplay->setBackgroundGif (juce::File (path));
}

//==============================================================================
// Jog background

bool DeckPanel::hasJogBackground() const
{
    return !jogDisplay->getBackgroundFrames().empty();
}

bool DeckPanel::isLoadingJogBackground() const
{
    return jogDisplay->isLoadingBackground();
}

// Shows the picture without storing it, unlike applyJogBackground, so the next loadState brings
// back the stored one.
void DeckPanel::showJogBackground (const juce::File& file)
{
    if (isUsableFile (file))
        jogDisplay->setBackgroundGif (file);
}

void DeckPanel::applyJogBackground (const juce::File& file)
{
    if (!isUsableFile (file))
        return;
    // Decoded and scaled off the message thread. A picture the loader refuses (too large for its
    // bytes, damaged, a FIFO or a device under a picture's name) is said so and never stored; the
    // background shown before stays.
    jogDisplay->loadBackground (
        file,
        [safe = juce::Component::SafePointer<DeckPanel> (this), file] (bool shown)
        {
            // Loading finishes later, and the panel may have been deleted by then.
            auto* self = safe.getComponent();
            if (self == nullptr)
                return;
            if (!shown)
            {
                juce::Logger::writeToLog ("Deck " + juce::String (self->deckIndex + 1) +
                                          ": Jogwheel-Hintergrund nicht ladbar: " + file.getFullPathName());
                kelvo::failurenotice::show (
                    { tr ("Jogwheel-Hintergrund"),
                      tr ("Dieses Bild kann nicht Jogwheel-Hintergrund werden (beschädigt, zu groß oder kein "
                          "GIF, PNG oder JPEG): ") +
                          file.getFileName() });
                return;
            }
            if (self->settingsFile != nullptr)
            {
                // The path of the chosen file itself is stored, not a copy of the picture, so
                // moving the file loses the background at the next loadState.
                self->settingsFile->setValue (backgroundKey (self->deckIndex), file.getFullPathName());
                settings::saveInBackground (*self->settingsFile);
            }
        });
}

void DeckPanel::chooseJogBackground()
{
    // The chooser is a member because launchAsync returns at once, and destroying the chooser
    // would close the dialog.
    jogBackgroundChooser = std::make_unique<juce::FileChooser> (
        tr (juce::String::fromUTF8 ("Jogwheel-Hintergrund wählen (GIF / PNG / JPG)")),
        settings::chooserStartFolder ("jogPicture"), "*.gif;*.png;*.jpg;*.jpeg");
    jogBackgroundChooser->launchAsync (
        juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
        [safe = juce::Component::SafePointer<DeckPanel> (this)] (const juce::FileChooser& chooser)
        {
            settings::rememberChooserFolder ("jogPicture", chooser.getResult());
            if (safe != nullptr)
                safe->applyJogBackground (chooser.getResult());
        });
}

// The key is removed rather than blanked. loadState reads a missing key as an empty path and sets
// no picture.
void DeckPanel::resetJogBackground()
{
    jogDisplay->clearBackgroundGif();
    if (settingsFile != nullptr)
    {
        settingsFile->removeValue (backgroundKey (deckIndex));
        settings::saveInBackground (*settingsFile);
    }
}

void DeckPanel::openKlipySearch()
{
    // Each panel has at most one search window; a second call brings the open one forward.
    if (auto* open = klipyWindow.getComponent())
    {
        open->toFront (true);
        return;
    }

    const auto cache = gifCacheFolder();
    cache.createDirectory();
    // No key of our own: without the user's key the window says so and sends nothing.
    const auto key =
        settingsFile != nullptr ? settingsFile->getValue (klipyKeySetting).trim() : juce::String();

    auto browser = std::make_unique<KlipyGifBrowser> (key, cache);
    // A picked file takes the same route as one from the file chooser, so it is checked, loaded
    // and stored in the same way.
    browser->onPicked = [safe = juce::Component::SafePointer<DeckPanel> (this)] (const juce::File& file)
    {
        if (safe != nullptr)
            safe->applyJogBackground (file);
    };
    // The raw pointer is sound because the browser owns this callback, so the callback cannot
    // outlive it.
    browser->onClose = [window = browser.get()]
    {
        // Dismissing the dialog deletes it (and the browser) once this call has returned.
        if (auto* dialog = window->findParentComponentOfClass<juce::DialogWindow>())
            dialog->exitModalState (0);
    };

    juce::DialogWindow::LaunchOptions options;
    // Ownership passes to the dialog here; browser is empty from this line on.
    options.content.setOwned (browser.release());
    options.dialogTitle =
        tr (juce::String::fromUTF8 ("GIF suchen (KLIPY) — Deck ")) + juce::String (deckIndex + 1);
    options.dialogBackgroundColour = theme::colour (theme::backgroundPanel);
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = true;
    klipyWindow = options.launchAsync();
    if (auto* dialog = klipyWindow.getComponent())
    {
        dialog->setResizeLimits (searchMinWidth, searchMinHeight, searchMaxWidth, searchMaxHeight);
        ui::keepOnScreen (*dialog);
    }
}
