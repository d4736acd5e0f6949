#pragma once

// The live workspace's show dialogs: the slideshow picture chooser, the text prompt and the
// exchange menu with its import and export choosers. Each dialog is owned here while it runs and
// replaced by the next one of its kind; completions hold a weak reference, so a dialog that
// finishes after its owner is gone does nothing. The completion handlers are public so that tests
// can finish a dialog as the user would. Message thread.

#include "vfx/workspace/ShowSession.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace vfx
{
class ShowDialogs
{
public:
    // Exchange menu items.
    static constexpr int importShowItem = 1, importPlaylistItem = 2, exportShowItem = 3,
                         exportPlaylistItem = 4;

    explicit ShowDialogs (ShowSession& session);
    ~ShowDialogs();

    void addShowMedia();
    void addTextOverlay();
    void showExchangeMenu (juce::Component& anchor);
    void importExternalShow (bool mediaPlaylist);
    void exportExternalShow (bool mediaPlaylist);

    void imagesChosen (const juce::Array<juce::File>& files);
    void textEntered (int result, const juce::String& text);
    void exchangeChosen (int menuResult);
    void importChosen (const juce::File& file, bool mediaPlaylist);
    void exportChosen (const juce::File& target, bool mediaPlaylist);

private:
    ShowSession& session;
    std::unique_ptr<juce::FileChooser> imageChooser, exchangeChooser;
    std::unique_ptr<juce::AlertWindow> textDialog;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ShowDialogs)
};
} // namespace vfx
