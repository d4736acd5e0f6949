/*
 * Drives the modal file dialog by running the message loop until a state is reached and then
 * clicking through the test's mouse. attach() must have succeeded before anything that touches the
 * dialog, browser or list, as those pointers are used unchecked. Row numbers are indices into the
 * list's loaded contents, so waitUntilListed() belongs before the row methods.
 */
#include "testing/FileDialogDriver.h"

#include "testing/TestEnvironment.h"

#include <functional>

namespace kelvotest
{
juce::FileChooserDialogBox* FileDialogDriver::modalDialog()
{
    return dynamic_cast<juce::FileChooserDialogBox*> (juce::Component::getCurrentlyModalComponent());
}

bool FileDialogDriver::attach()
{
    // Cleared first, so that after a time-out isOpen() is false rather than judging by an earlier
    // dialog.
    dialog = nullptr;
    browser = nullptr;
    list = nullptr;
    if (!runMessageLoopUntil ([] { return modalDialog() != nullptr; }, waitMs))
        return false;
    dialog = modalDialog();
    browser = findDescendant<juce::FileBrowserComponent> (*dialog);
    list = findDescendant<juce::FileListComponent> (*dialog);
    return browser != nullptr && list != nullptr;
}

bool FileDialogDriver::waitUntilListed (const juce::File& folder)
{
    const bool listed = runMessageLoopUntil (
        [&]
        {
            // The root is compared too, since the contents of the folder shown before may still be
            // loaded. An empty folder runs into the time-out.
            return browser->getRoot() == folder && !list->directoryContentsList.isStillLoading() &&
                   list->directoryContentsList.getNumFiles() > 0;
        },
        waitMs);
    // Brings the list box's rows in line with the loaded entries before positions are asked for.
    list->updateContent();
    return listed;
}

int FileDialogDriver::rowOf (const juce::File& file) const
{
    auto& entries = list->directoryContentsList;
    for (int i = 0; i < entries.getNumFiles(); ++i)
        if (entries.getFile (i) == file)
            return i;
    // Callers must check for -1 themselves; clickRow() does not.
    return -1;
}

std::vector<int> FileDialogDriver::rowsWithReplacedNames() const
{
    constexpr juce::juce_wchar replacementCharacter = 0xfffd;
    std::vector<int> rows;
    auto& entries = list->directoryContentsList;
    for (int i = 0; i < entries.getNumFiles(); ++i)
        if (entries.getFile (i).getFileName().containsChar (replacementCharacter))
            rows.push_back (i);
    return rows;
}

void FileDialogDriver::clickRow (int row, juce::ModifierKeys keys)
{
    // The modifiers are global state, so they are cleared after the click, or later clicks would
    // see the key still held.
    juce::ModifierKeys::currentModifiers = keys;
    mouse.click (*list, list->getRowPosition (row, true).getCentre());
    juce::ModifierKeys::currentModifiers = {};
}

void FileDialogDriver::doubleClickRow (int row)
{
    clickRow (row);
    mouse.click (*list, list->getRowPosition (row, true).getCentre(), 30);
}

void FileDialogDriver::pickAfterThenTryToOpen (const juce::File& before, int row)
{
    constexpr int settleMs = 50;
    clickRow (rowOf (before));
    clickRow (row);
    clickActionButton();
    doubleClickRow (row);
    // The condition is never true, so the loop runs for the full 50 ms and a dialog that is
    // closing can do so before isOpen() is asked.
    runMessageLoopUntil ([] { return false; }, settleMs);
}

juce::StringArray FileDialogDriver::oddPicksNotRefused (const juce::File& before, const juce::String& reason)
{
    juce::StringArray taken;
    for (const int row : rowsWithReplacedNames())
    {
        // Read before the picks, because the list may be gone afterwards.
        const auto name = list->directoryContentsList.getFile (row).getFileName();
        pickAfterThenTryToOpen (before, row);
        if (!isOpen())
        {
            // With the dialog closed there is no list left for the remaining rows.
            taken.add (name + " (opened)");
            break;
        }
        // With the reason "Cannot open: " and a file "x", the line must read exactly "Cannot open:
        // x" and the button must be off.
        if (actionButton()->isEnabled() || this->reason() != reason + name)
            taken.add (name + " (" + this->reason() + ")");
    }
    return taken;
}

juce::Button* FileDialogDriver::actionButton() const
{
    juce::Button* found = nullptr;
    // Searches the whole tree, depth first; if several buttons carry the browser's action verb,
    // the last one found wins.
    std::function<void (juce::Component&)> walk = [&] (juce::Component& c)
    {
        for (auto* child : c.getChildren())
        {
            if (auto* b = dynamic_cast<juce::TextButton*> (child);
                b != nullptr && b->getButtonText() == browser->getActionVerb())
                found = b;
            walk (*child);
        }
    };
    walk (*dialog);
    return found;
}

void FileDialogDriver::clickActionButton()
{
    if (auto* button = actionButton())
        mouse.click (*button, button->getLocalBounds().getCentre());
}

juce::String FileDialogDriver::reason() const
{
    juce::String text;
    std::function<void (juce::Component&)> walk = [&] (juce::Component& c)
    {
        for (auto* child : c.getChildren())
        {
            // A hidden label may keep an old text, so only a visible one counts.
            if (auto* label = dynamic_cast<juce::Label*> (child);
                label != nullptr && label->getName() == "unopenable" && label->isVisible())
                text = label->getText();
            walk (*child);
        }
    };
    walk (*dialog);
    return text;
}
} // namespace kelvotest
