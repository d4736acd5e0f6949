#pragma once

// The framework's file dialog worked as a user works it: found once it is the modal window, its
// list read once loaded, rows clicked and double-clicked through the window's peer (a held key
// as the window system's modifiers), the action button found by its text, and the line above
// the buttons that says why a pick cannot be taken (cmake/patches). Message thread.

#include "testing/PeerEvents.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace kelvotest
{
class FileDialogDriver
{
public:
    static constexpr int waitMs = 10000;

    // Clicks go through the test's own mouse, so that their times follow its other clicks.
    explicit FileDialogDriver (PeerMouse& mouseToUse) : mouse (mouseToUse) {}

    // The dialog that is modal now, or nullptr.
    static juce::FileChooserDialogBox* modalDialog();

    // Waits for a modal dialog and finds its browser and list; false when none came.
    bool attach();
    // Waits until the browser lists that folder, loaded and not empty.
    bool waitUntilListed (const juce::File& folder);
    bool isOpen() const { return dialog != nullptr && modalDialog() == dialog; }

    int rowOf (const juce::File& file) const;
    // The rows listed with a replacement character in their names.
    std::vector<int> rowsWithReplacedNames() const;
    void clickRow (int row, juce::ModifierKeys keys = {});
    void doubleClickRow (int row);
    // Picks the file, then the row, as a user going from one to the other, then tries to open
    // the pick with the action button and with a double click on the row.
    void pickAfterThenTryToOpen (const juce::File& before, int row);
    // Does that for every row listed with U+FFFD in its name and returns the names of those the
    // dialog did not refuse as it should: it stays open with its button off and shows the reason
    // followed by the name.
    juce::StringArray oddPicksNotRefused (const juce::File& before, const juce::String& reason);

    juce::Button* actionButton() const;
    void clickActionButton();
    // Why the pick cannot be taken, as the dialog shows it; empty while nothing is shown.
    juce::String reason() const;

    juce::FileChooserDialogBox* dialog = nullptr;
    juce::FileBrowserComponent* browser = nullptr;
    juce::FileListComponent* list = nullptr;

private:
    PeerMouse& mouse;
};
} // namespace kelvotest
