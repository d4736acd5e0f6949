#pragma once

// The folder browser tab: the audio files below one root folder on disk as a tree, apart from
// the library. The "Browser Scan" thread reads folder contents into the directory list; the
// message thread runs everything else. Files leave the panel as drags carrying their full path,
// by double-click into the first free deck, or through the controller hooks of the main
// component; each load goes through LibraryService::loadIntoDeck. The root is kept under
// "browserDir" in the settings.

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class AudioEngine;
class LibraryService;

class BrowserPanel : public juce::Component, public juce::FileBrowserListener
{
public:
    static constexpr const char* settingsKey = "browserDir";
    static constexpr int minDeckCount = 2;
    static constexpr int maxDeckCount = 4;
    static constexpr int rowHeight = 22;
    static constexpr int scanStopTimeoutMs = 3000;

    BrowserPanel (AudioEngine& engine, LibraryService& library, juce::PropertiesFile* settings);
    ~BrowserPanel() override;

    // Makes the folder the root, lists it and remembers it in the settings.
    void setRootFolder (const juce::File& folder);
    // Asks for a new root folder (the "ORDNER..." button).
    void chooseRootFolder();
    // Moves the selection among the root folder's own entries; lists the root first if needed.
    void moveSelection (int delta);
    // A selected folder becomes the root; a selected file loads as on a double-click.
    void activateSelection();
    // The root's parent becomes the root, unless the root has none.
    void goToParentFolder();
    // The selected audio file into that deck.
    void loadSelectedIntoDeck (int deck);

    // The decks a track can be loaded into, 2..4.
    void setDeckCount (int count);
    int getDeckCount() const noexcept { return deckCount; }

    // Whether the file is one the panel hands to a deck: an existing audio file.
    static bool isLoadableAudioFile (const juce::File& file);

    bool isListed() const noexcept { return listed; }
    juce::File getPendingRoot() const { return juce::File (pendingRoot); }
    // The folder the list shows, or the pending one while nothing is listed yet.
    juce::File getRootFolder() const;
    juce::DirectoryContentsList& getDirectoryList() noexcept { return directoryList; }
    juce::FileTreeComponent& getTree() noexcept { return tree; }
    juce::TextButton& getFolderButton() noexcept { return folderButton; }
    juce::Label& getPathLabel() noexcept { return pathLabel; }
    juce::Label& getHintLabel() noexcept { return hintLabel; }
    juce::FileChooser* getFolderChooser() const noexcept { return folderChooser.get(); }
    juce::Rectangle<int> getTreeArea() const noexcept { return treeArea; }
    bool isScanThreadRunning() const { return scanThread.isThreadRunning(); }

    // juce::FileBrowserListener
    void selectionChanged() override;
    void fileClicked (const juce::File&, const juce::MouseEvent&) override {}
    void fileDoubleClicked (const juce::File& file) override;
    void browserRootChanged (const juce::File&) override {}

    void visibilityChanged() override;
    void parentHierarchyChanged() override;
    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    // Points the list at the pending root the first time the panel is needed.
    void ensureListed();
    void listFolder (const juce::File& folder);
    void loadIntoFreeDeck (const juce::File& file);
    // A listed audio file that cannot be opened: says why in the hint line; true when it did.
    bool reportUnopenable (const juce::File& file);
    void showHint (const juce::String& text, bool warning);

    juce::String pendingRoot;
    bool listed = false;

    AudioEngine& engine;
    LibraryService& library;
    juce::PropertiesFile* settings;

    juce::TimeSliceThread scanThread{ "Browser Scan" };
    juce::WildcardFileFilter filter;
    juce::DirectoryContentsList directoryList;
    juce::FileTreeComponent tree;
    juce::TextButton folderButton{ "FOLDER..." };
    juce::Label pathLabel;
    juce::Label hintLabel;
    std::unique_ptr<juce::FileChooser> folderChooser;

    int deckCount = minDeckCount;
    juce::Rectangle<int> treeArea;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BrowserPanel)
};
