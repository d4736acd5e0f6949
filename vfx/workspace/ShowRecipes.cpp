/*
 * Builds show nodes with preset times and edits a show's node list in place. The make functions
 * start from newItem, which sets the values the node kinds share, and then fill in either a script
 * id or an overlay. hasOverlayContent later tells pictures and texts from visuals by that overlay.
 * Nothing here saves or plays; that is left to the caller.
 */
#include "vfx/workspace/ShowRecipes.h"

#include "settings/Localisation.h"
#include "vfx/engine/repository/ScriptInfo.h"

#include <utility>

namespace vfx::showrecipes
{
namespace
{
constexpr int unitSeconds = 0;
// ShowItemPictures compares overlay.kind with a literal 1 for images, so the two must stay in
// step.
constexpr int overlayImage = 1, overlayText = 2;

PlaylistItem newItem (double seconds, double transitionSeconds, int targetDisplay)
{
    PlaylistItem item;
    item.duration = seconds;
    item.unit = unitSeconds;
    item.quantize = false;
    item.transition = crossfade;
    item.transitionSeconds = transitionSeconds;
    item.targetDisplay = targetDisplay;
    return item;
}
} // namespace

juce::String newShowId()
{
    return juce::Uuid().toString().toLowerCase();
}

PlaylistItem makeVisualItem (const juce::String& scriptId, const juce::String& label, int targetDisplay,
                             const juce::var& params, const juce::String& source)
{
    auto item = newItem (visualSeconds, visualTransitionSeconds, targetDisplay);
    item.scriptId = scriptId;
    item.label = label;
    item.params = params;
    item.source = source;
    return item;
}

PlaylistItem makeImageItem (const juce::File& file, int targetDisplay)
{
    auto item = newItem (imageSeconds, imageTransitionSeconds, targetDisplay);
    item.label = file.getFileNameWithoutExtension();
    item.overlay.kind = overlayImage;
    item.overlay.mediaPath = file.getFullPathName();
    return item;
}

// The text part has at most 24 characters; a shorter text is taken whole, since substring stops at
// its end.
juce::String textItemLabel (const juce::String& text)
{
    return tr ("Text") + ": " + text.substring (0, textLabelCharacters);
}

PlaylistItem makeTextItem (const juce::String& text, int targetDisplay)
{
    auto item = newItem (textSeconds, textTransitionSeconds, targetDisplay);
    item.label = textItemLabel (text);
    item.overlay.kind = overlayText;
    item.overlay.text = text;
    item.overlay.x = textBoxX;
    item.overlay.y = textBoxY;
    item.overlay.width = textBoxWidth;
    item.overlay.height = textBoxHeight;
    return item;
}

void setItemVisual (PlaylistItem& item, const juce::String& scriptId, const ScriptInfo* knownVisual)
{
    item.scriptId = scriptId;
    // A fresh overlay drops kind, path and text together, so the node counts as a visual again.
    ShowOverlay overlay;
    overlay.fadeInSeconds = item.overlay.fadeInSeconds;
    item.overlay = overlay;
    item.source = {};
    // A visual the caller does not know leaves the old label.
    if (knownVisual != nullptr)
        item.label = knownVisual->name;
}

// With three nodes, index 2 and delta -1 swap nodes 1 and 2, while index 0 and delta -1 return
// false.
bool moveItem (VfxPlaylist& show, int index, int delta)
{
    const auto count = (int)show.items.size();
    const auto other = index + delta;
    if (index < 0 || index >= count || other < 0 || other >= count)
        return false;
    std::swap (show.items[(size_t)index], show.items[(size_t)other]);
    return true;
}

bool hasOverlayContent (const PlaylistItem& item)
{
    return (item.overlay.kind == overlayImage && item.overlay.mediaPath.isNotEmpty()) ||
           (item.overlay.kind == overlayText && item.overlay.text.isNotEmpty());
}
} // namespace vfx::showrecipes
