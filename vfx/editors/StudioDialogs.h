#pragma once

// Every dialog the studio opens goes through this seam: the name prompt, the yes/no questions,
// the file choosers and the pop-up menus. The program uses the window-system implementation;
// tests answer on their own. Each answer arrives later on the message thread; an implementation
// may drop a pending answer when a new dialog of the same kind replaces it.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace vfx
{
class StudioDialogs
{
public:
    struct FileRequest
    {
        juce::String title;
        juce::File initialFile;
        juce::String patterns;
        bool save = false;
    };

    virtual ~StudioDialogs() = default;

    // done gets the trimmed name; a cancelled dialog or a blank name calls nothing.
    virtual void askName (const juce::String& title, const juce::String& initialText,
                          std::function<void (juce::String)> done) = 0;
    // done gets 1 for the confirming button, 0 for the other.
    virtual void askQuestion (const juce::String& title, const juce::String& message,
                              const juce::String& confirm, const juce::String& cancel,
                              std::function<void (int)> done) = 0;
    // done gets the chosen file, or a file with an empty path when dismissed.
    virtual void chooseFile (const FileRequest& request, std::function<void (juce::File)> done) = 0;
    // done gets the chosen item id, 0 when dismissed. anchor: null means the mouse position.
    virtual void showMenu (const juce::PopupMenu& menu, juce::Component* anchor,
                           std::function<void (int)> done) = 0;

    static std::unique_ptr<StudioDialogs> makeWindowDialogs();
};
} // namespace vfx
