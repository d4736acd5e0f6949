/*
 * Turns one folder on disk into a tree of folders and audio files and passes chosen files on to
 * the decks. The constructor settles the starting root as a path only; the first showing or
 * selection move hands it to the directory list, and from then on the list itself holds the
 * current root. The dialog, the parent step and an activated folder change it through
 * setRootFolder. Loads by double-click, activation or deck number first pass reportUnopenable and
 * isLoadableAudioFile, whereas a drag carries the path that selectionChanged has prepared.
 */
#include "ui/library/BrowserPanel.h"

#include "audio/AudioEngine.h"
#include "core/UnopenableFile.h"
#include "library/LibraryService.h"
#include "settings/Localisation.h"
#include "settings/SettingsWriter.h"
#include "settings/ThemeManager.h"
#include "ui/look/TabStyle.h"

#include <vector>

namespace
{
constexpr float pathLabelMinScale = 0.7f;
// The uint8 type selects the withAlpha overload that counts 0 to 255; a float would be read as 0
// to 1. 0xb2 is 178 of 255, about 70 percent opaque.
constexpr juce::uint8 hintAlpha = 0xb2;
constexpr juce::uint8 accentAlpha = 0x8c;
constexpr juce::uint8 treeOutlineAlpha = 0xb2;

constexpr int margin = 10;
constexpr int buttonMaxWidth = 90;
constexpr int rowMaxHeight = 28;
constexpr int gapMax = 8;
constexpr int hintMaxWidth = 380;
constexpr int treeInset = 2; // tree inside its area
// The tree lies 2 px inside treeArea and the frame reaches 2 px outside it, so 4 px of frame
// surround the tree. Growing it beyond margin would push it past the panel's edge.
constexpr int frameGrow = 2; // painted frame around the tree area
constexpr int accentInset = 2;
constexpr int accentHeight = 2;
constexpr float treeFrameCorner = 4.0f;
constexpr float outlineThickness = 1.0f;

constexpr juce::int64 noPlaylist = 0;

// The filter's patterns from the one list of audio extensions: "*.wav;*.aif;...".
juce::String audioFilePatterns()
{
    // hasFileExtension takes the bare list, but the wildcard filter matches whole names: "wav;aif"
    // becomes "*.wav;*.aif".
    auto extensions = juce::StringArray::fromTokens (LibraryService::acceptedExtensions, ";", {});
    for (auto& e : extensions)
        e = "*." + e;
    return extensions.joinIntoString (";");
}

juce::File musicFolder()
{
    return juce::File::getSpecialLocation (juce::File::userMusicDirectory);
}
} // namespace

// The list keeps references to the filter and the scan thread, and the tree one to the list. Their
// declaration order in the class must stay thread, filter, list, tree, so that each is built after
// and destroyed before what it refers to.
BrowserPanel::BrowserPanel (AudioEngine& e, LibraryService& l, juce::PropertiesFile* s)
    : engine (e), library (l), settings (s), filter (audioFilePatterns(), "*", "Audiodateien"),
      directoryList (&filter, scanThread), tree (directoryList)
{
    scanThread.startThread();

    // A saved folder that is gone falls back to the music folder; the setting keeps its value.
    auto root = musicFolder();
    // Only an absolute path names a folder; a hand-edited relative value counts as gone.
    if (settings != nullptr)
        if (const auto saved = settings->getValue (settingsKey);
            juce::File::isAbsolutePath (saved) && juce::File (saved).isDirectory())
            root = juce::File (saved);
    // Only remembered here; the folder's contents are not read until ensureListed runs.
    pendingRoot = root.getFullPathName();

    tree.setDragAndDropDescription ({});
    tree.setItemHeight (rowHeight);
    tree.setColour (juce::TreeView::backgroundColourId, juce::Colours::transparentBlack);
    tree.setColour (juce::TreeView::selectedItemBackgroundColourId, theme::colour (theme::tableSelection));
    tree.setColour (juce::DirectoryContentsDisplayComponent::highlightColourId,
                    theme::colour (theme::tableSelection));
    tree.setColour (juce::DirectoryContentsDisplayComponent::highlightedTextColourId,
                    theme::colour (theme::textSecondary));
    tree.setColour (juce::DirectoryContentsDisplayComponent::textColourId,
                    theme::colour (theme::textPrimary));
    tree.addListener (this);
    addAndMakeVisible (tree);

    folderButton.setButtonText (tr ("ORDNER..."));
    folderButton.onClick = [this] { chooseRootFolder(); };
    addAndMakeVisible (folderButton);

    pathLabel.setColour (juce::Label::textColourId, theme::colour (theme::textSecondary));
    pathLabel.setText (pendingRoot, juce::dontSendNotification);
    pathLabel.setMinimumHorizontalScale (pathLabelMinScale);
    addAndMakeVisible (pathLabel);

    // The texts hold a doubled ampersand; the label shows one.
    showHint (tr ("Doppelklick lädt in das erste freie Deck · Drag && Drop auf ein Deck").replace ("&&", "&"),
              false);
    hintLabel.setJustificationType (juce::Justification::centredRight);
    addAndMakeVisible (hintLabel);
}

BrowserPanel::~BrowserPanel()
{
    JUCE_ASSERT_MESSAGE_THREAD
    tree.removeListener (this);

    // Stopped, never killed: a thread killed inside a directory read would leave the list's lock
    // held. A folder read normally returns within a slice; a hung mount is waited out.
    scanThread.signalThreadShouldExit();
    scanThread.notify();
    if (!scanThread.waitForThreadToExit (scanStopTimeoutMs))
    {
        juce::Logger::writeToLog ("BrowserPanel: Browser Scan endet nicht, es wird weiter gewartet");
        scanThread.waitForThreadToExit (-1);
    }
    folderChooser.reset();
}

//==============================================================================

juce::File BrowserPanel::getRootFolder() const
{
    // setRootFolder leaves pendingRoot alone, so after the first listing that string may name an
    // older folder and only the list's directory counts.
    return listed ? directoryList.getDirectory() : juce::File (pendingRoot);
}

// A folder named like a track, say "Live.wav", fails at existsAsFile.
bool BrowserPanel::isLoadableAudioFile (const juce::File& file)
{
    // existsAsFile: the tree may still show a file deleted since it was listed, and a load would
    // add a library row for it.
    return file.getFullPathName().isNotEmpty() && file.existsAsFile() &&
           file.hasFileExtension (LibraryService::acceptedExtensions);
}

void BrowserPanel::setDeckCount (int count)
{
    // With limits 2 and 4, a count of 1 becomes 2 and 6 becomes 4.
    deckCount = juce::jlimit (minDeckCount, maxDeckCount, count);
}

void BrowserPanel::listFolder (const juce::File& folder)
{
    directoryList.setDirectory (folder, true, true);
    // A fresh root item, so that the tree's own lookups start from the new folder.
    tree.refresh();
}

void BrowserPanel::ensureListed()
{
    // Later calls return here, so showing the tab again neither rescans nor resets the root.
    if (listed)
        return;
    listed = true;
    listFolder (juce::File (pendingRoot));
}

// Sets listed itself, so that a later ensureListed cannot put the pending root back over this
// folder. The hint is rewritten to clear a warning about a file from the previous folder.
void BrowserPanel::setRootFolder (const juce::File& folder)
{
    JUCE_ASSERT_MESSAGE_THREAD
    listed = true;
    listFolder (folder);
    pathLabel.setText (folder.getFullPathName(), juce::dontSendNotification);
    showHint (tr ("Doppelklick lädt in das erste freie Deck · Drag && Drop auf ein Deck").replace ("&&", "&"),
              false);
    // Without a settings file the new root lasts only as long as the panel.
    if (settings != nullptr)
    {
        settings->setValue (settingsKey, folder.getFullPathName());
        settings::saveInBackground (*settings);
    }
}

void BrowserPanel::chooseRootFolder()
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto current = directoryList.getDirectory();
    // Before the first listing the list has no directory, and a listed folder may have vanished
    // since; both cases start the dialog at the pending root.
    const auto start = current.isDirectory() ? current : juce::File (pendingRoot);

    // Kept in a member because the dialog runs asynchronously and the chooser must outlive this
    // call.
    folderChooser = std::make_unique<juce::FileChooser> (tr ("Musikordner wählen"), start, juce::String());
    const juce::Component::SafePointer<BrowserPanel> safeThis (this);
    folderChooser->launchAsync (juce::FileBrowserComponent::openMode |
                                    juce::FileBrowserComponent::canSelectDirectories,
                                [safeThis] (const juce::FileChooser& chooser)
                                {
                                    // A cancelled dialog gives an empty file, which is no
                                    // directory, so the root stays. The safe pointer is null if
                                    // the panel went away meanwhile.
                                    const auto result = chooser.getResult();
                                    if (safeThis != nullptr && result.isDirectory())
                                        safeThis->setRootFolder (result);
                                });
}

//==============================================================================

void BrowserPanel::selectionChanged()
{
    const auto file = tree.getSelectedFile (0);
    // An empty description turns dragging off in the tree, so folders and vanished files cannot be
    // dragged to a deck.
    tree.setDragAndDropDescription (isLoadableAudioFile (file) ? file.getFullPathName() : juce::String());
}

void BrowserPanel::fileDoubleClicked (const juce::File& file)
{
    loadIntoFreeDeck (file);
}

void BrowserPanel::showHint (const juce::String& text, bool warning)
{
    hintLabel.setColour (juce::Label::textColourId,
                         warning ? theme::colour (theme::accentWarning)
                                 : theme::colour (theme::textSecondary).withAlpha (hintAlpha));
    hintLabel.setText (text, juce::dontSendNotification);
}

bool BrowserPanel::reportUnopenable (const juce::File& file)
{
    // Folders and files of other types drop out here without a message.
    if (!file.hasFileExtension (LibraryService::acceptedExtensions))
        return false;
    const auto german = kelvo::unopenableReason (file);
    if (german.isEmpty())
        return false;
    const auto reason = tr (german);
    juce::Logger::writeToLog ("Ordner: " + reason + file.getFullPathName());
    // The log gets the full path, the narrow hint line just the name. The warning stays until the
    // root changes or another warning replaces it.
    showHint (reason + file.getFileName(), true);
    return true;
}

void BrowserPanel::loadIntoFreeDeck (const juce::File& file)
{
    // The order matters: reportUnopenable must run first to explain a refusal, since
    // isLoadableAudioFile rejects silently.
    if (reportUnopenable (file) || !isLoadableAudioFile (file))
        return;
    // The lowest deck that is neither playing nor previewing a cue wins, even if it already holds
    // a track. When all are busy, nothing is loaded.
    for (int d = 0; d < deckCount; ++d)
    {
        const auto state = engine.getDeck (d).getState();
        if (state != Deck::State::Playing && state != Deck::State::CuePreview)
        {
            library.loadIntoDeck (d, file, noPlaylist);
            return;
        }
    }
}

void BrowserPanel::moveSelection (int delta)
{
    JUCE_ASSERT_MESSAGE_THREAD
    ensureListed();
    if (delta == 0)
        return;

    // One pass over the root's own entries; each read takes the list's lock, which the scan
    // thread holds while it adds an entry.
    std::vector<juce::File> entries;
    // Just a size hint: the scan may add entries during the loop, which therefore ends at the
    // first empty file instead of at this count.
    entries.reserve ((size_t)directoryList.getNumFiles());
    for (int i = 0;; ++i)
    {
        auto f = directoryList.getFile (i);
        if (f == juce::File())
            break;
        entries.push_back (std::move (f));
    }
    const int n = (int)entries.size();
    if (n == 0)
        return;

    // A selection inside an expanded subfolder is not among the root's entries, so c stays -1 as
    // if nothing were selected.
    const auto selected = tree.getSelectedFile (0);
    int c = -1;
    if (selected != juce::File())
        for (int i = 0; i < n; ++i)
            if (entries[(size_t)i] == selected)
            {
                c = i;
                break;
            }

    // Without a current entry, steps count in from the ends: with n = 5, +1 gives 0, +2 gives 1
    // and -1 gives 4. With c = 3, +4 gives 7, clamped to 4; there is no wrap-around.
    const int target = juce::jlimit (0, n - 1, c >= 0 ? c + delta : (delta < 0 ? delta + n : delta - 1));
    const auto& file = entries[(size_t)target];

    if (auto* root = tree.getRootItem())
        for (int i = 0; i < root->getNumSubItems(); ++i)
            if (auto* item = root->getSubItem (i); item->getUniqueName() == file.getFullPathName())
            {
                item->setSelected (true, true);
                tree.scrollToKeepItemVisible (item);
                return;
            }
    // The tree has not caught up with the list yet; it selects the file once the item exists.
    tree.setSelectedFile (file);
}

void BrowserPanel::activateSelection()
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto file = tree.getSelectedFile (0);
    if (file.isDirectory())
        setRootFolder (file);
    else
        fileDoubleClicked (file);
}

void BrowserPanel::goToParentFolder()
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto root = getRootFolder();
    // At the top of the file system the parent is the folder itself; the comparison then avoids a
    // pointless relisting and settings write.
    const auto parent = root.getParentDirectory();
    if (parent.isDirectory() && !parent.getFullPathName().equalsIgnoreCase (root.getFullPathName()))
        setRootFolder (parent);
}

void BrowserPanel::loadSelectedIntoDeck (int deck)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto file = tree.getSelectedFile (0);
    // The deck range is tested first, so a deck number out of range raises no warning about the
    // file. Unlike the double-click path, this does not ask whether the deck is playing.
    if (deck >= 0 && deck < deckCount && !reportUnopenable (file) && isLoadableAudioFile (file))
        library.loadIntoDeck (deck, file, noPlaylist);
}

//==============================================================================

void BrowserPanel::visibilityChanged()
{
    if (isVisible())
        ensureListed();
}

void BrowserPanel::parentHierarchyChanged()
{
    // Null while the panel is not inside a tabbed component.
    if (auto* tabs = findParentComponentOfClass<juce::TabbedComponent>())
        uistyle::styleLibraryTabs (*tabs);
}

void BrowserPanel::resized()
{
    const int w = juce::jmax (0, getWidth() - 2 * margin);
    const int h = juce::jmax (0, getHeight() - 2 * margin);

    const int bw = juce::jmin (w, buttonMaxWidth);
    const int rh = juce::jmin (h, rowMaxHeight);
    folderButton.setBounds (margin, margin, bw, rh);

    // The button takes its width first, then the gap, and the two labels share the rest. For a
    // panel 620 wide, w = 600, bw = 90, g = 8 and r = 502, so hint and path get 251 each; the hint
    // stops growing at 380.
    const int d = w - bw;
    const int g = juce::jmin (d, gapMax);
    const int r = d - g;
    const int hw = juce::jmin (r, juce::jmin (r / 2, hintMaxWidth));
    hintLabel.setBounds (margin + w - hw, margin, hw, rh);
    pathLabel.setBounds (margin + bw + g, margin, r - hw, rh);

    // The gap shrinks before any height turns negative: with h = 30 and rh = 28 it is 2 and the
    // tree area is 0 high, which paint skips.
    const int g2 = juce::jmin (h - rh, gapMax);
    treeArea = { margin, margin + rh + g2, w, h - rh - g2 };
    tree.setBounds (margin + treeInset, treeArea.getY() + treeInset, juce::jmax (0, w - 2 * treeInset),
                    juce::jmax (0, treeArea.getHeight() - 2 * treeInset));
}

void BrowserPanel::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    const float corner = theme::value (theme::cornerRadius);
    g.setColour (theme::colour (theme::backgroundPanel));
    g.fillRoundedRectangle (bounds, corner);
    g.setColour (theme::colour (theme::borderSubtle));
    // Half a pixel inwards keeps the whole 1 px stroke within the bounds, where it is not clipped.
    g.drawRoundedRectangle (bounds.reduced (0.5f), corner, outlineThickness);

    g.setColour (theme::colour (theme::accentPrimary).withAlpha (accentAlpha));
    g.fillRect (accentInset, 0, getWidth() - 2 * accentInset, accentHeight);

    if (treeArea.getWidth() > 0 && treeArea.getHeight() > 0)
    {
        const auto frame = treeArea.expanded (frameGrow).toFloat();
        g.setColour (theme::colour (theme::tableHeaderBackground));
        g.fillRoundedRectangle (frame, treeFrameCorner);
        g.setColour (theme::colour (theme::borderSubtle).withAlpha (treeOutlineAlpha));
        g.drawRoundedRectangle (frame.reduced (0.5f), treeFrameCorner, outlineThickness);
    }
}
