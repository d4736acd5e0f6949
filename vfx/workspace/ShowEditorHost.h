#pragma once

// What the show editor needs of the live workspace besides the show itself: the visual that is
// open there, the dialogs (slideshow chooser, text prompt, exchange menu), the pictures and the
// repository. The workspace implements it; tests stand in a small host of their own.

#include "vfx/engine/output/OutputRouting.h"
#include "vfx/workspace/ShowSession.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace vfx
{
class ShowEditorHost
{
public:
    virtual ~ShowEditorHost() = default;

    virtual ShowSession& showSession() = 0;
    virtual const ScriptRepository* scriptRepository() const = 0;
    // The visual open in the workspace; empty when none.
    virtual juce::String selectedVisualId() const = 0;
    // Appends a visual node; the open visual's node takes the editor's text and the inspector's
    // values, as the workspace knows them.
    virtual void addShaderNode (const juce::String& scriptId) = 0;
    virtual void addShowMedia() = 0;
    virtual void addShowText() = 0;
    virtual void showExchangeMenu (juce::Component& anchor) = 0;
    virtual juce::Image nodeThumbnail (const PlaylistItem& item) = 0;
    virtual juce::Image thumbnailFor (const juce::String& scriptId) = 0;
    virtual std::vector<DisplayInfo> displays() const = 0;
};
} // namespace vfx
