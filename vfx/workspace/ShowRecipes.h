#pragma once

// The nodes a show gets when the user adds a visual, a picture or a text, and the in-place edits
// of a show's node list. Plain functions on the show model; message thread.

#include "vfx/engine/show/VfxPlaylist.h"

namespace vfx
{
struct ScriptInfo;

namespace showrecipes
{
inline constexpr double visualSeconds = 8.0, visualTransitionSeconds = 1.0;
inline constexpr double imageSeconds = 6.0, imageTransitionSeconds = 0.8;
inline constexpr double textSeconds = 8.0, textTransitionSeconds = 0.5;
inline constexpr int textLabelCharacters = 24;
inline constexpr float textBoxX = 0.08f, textBoxY = 0.72f, textBoxWidth = 0.84f, textBoxHeight = 0.18f;
inline constexpr int crossfade = 1;

// A new show's id: a random UUID as 32 lower-case hexadecimal digits.
juce::String newShowId();

// label: the visual's name, empty when the repository does not know it. params and source only
// for the visual that is open in the editor.
PlaylistItem makeVisualItem (const juce::String& scriptId, const juce::String& label, int targetDisplay,
                             const juce::var& params = {}, const juce::String& source = {});
PlaylistItem makeImageItem (const juce::File& file, int targetDisplay);
PlaylistItem makeTextItem (const juce::String& text, int targetDisplay);
// "Text: " (translated) and the first characters of the text.
juce::String textItemLabel (const juce::String& text);

// A visual dropped on a node: the node shows that visual from now on. Its overlay goes back to
// the defaults (the fade-in time stays) and its own shader text is cleared, so the old shader
// does not play under the new name; timing, transition, parameters and target stay.
void setItemVisual (PlaylistItem& item, const juce::String& scriptId, const ScriptInfo* knownVisual);

// Swaps node index with index + delta; false (and nothing changed) when either lies outside.
bool moveItem (VfxPlaylist& show, int index, int delta);

// True for an image node with a path or a text node with text.
bool hasOverlayContent (const PlaylistItem& item);
} // namespace showrecipes
} // namespace vfx
