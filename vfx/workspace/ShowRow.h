#pragma once

// One saved show in the live workspace's list: its name, a play/stop button and a delete
// button. Deleting asks the owner to rebuild the list, which deletes this row: the handlers
// touch nothing of the row after that request. Message thread.

#include "vfx/workspace/ShowSession.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace vfx
{
class ShowRow : public juce::Component
{
public:
    ShowRow (ShowSession& session, juce::File file, std::function<void()> refreshRows);

    const juce::File& getFile() const noexcept { return file; }
    // "■" while this row's show runs, else "▶".
    void updatePlayButton();
    // Whether the file is the session's current show file (paths compared exactly).
    bool isCurrent() const;

    void paint (juce::Graphics& g) override;
    void resized() override;

    juce::Label name;
    juce::TextButton playButton, deleteButton;

private:
    ShowSession& session;
    const juce::File file;
    std::function<void()> refreshRows;
};
} // namespace vfx
