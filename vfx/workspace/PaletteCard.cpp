/*
 * Draws one visual as a card and turns mouse input into either a selection in the editor or a drag
 * that carries the visual's id. The card stores no picture and no selected state: paint asks the
 * host for the thumbnail and compares its id with the editor's selection. A repaint is therefore
 * enough to bring the card up to date.
 */
#include "vfx/workspace/PaletteCard.h"

#include "settings/ThemeManager.h"
#include "vfx/workspace/ShowEditorContent.h"

namespace vfx
{
namespace
{
constexpr float corner = 6.0f, captionFontHeight = 9.5f, cardBrightness = 0.4f;
constexpr int captionBarHeight = 15;

juce::Colour col (const theme::ColourToken& token)
{
    return theme::colour (token);
}
} // namespace

PaletteCard::PaletteCard (ShowEditorContent& owner, juce::String visualId, juce::String visualName)
    : editor (owner), id (std::move (visualId)), name (std::move (visualName))
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void PaletteCard::paint (juce::Graphics& g)
{
    const auto w = (float)getWidth(), h = (float)getHeight();
    const juce::Rectangle<float> card (2.0f, 2.0f, w - 4.0f, h - 4.0f);
    // Painted first, so the colour made from the name is what remains visible when there is no
    // valid thumbnail.
    g.setColour (nameColour (name, cardBrightness));
    g.fillRoundedRectangle (card, corner);

    const auto picture = editor.getHost().thumbnailFor (id);
    if (picture.isValid())
    {
        // The picture fills the card and may reach past its edges, so it is clipped to the rounded
        // shape. The saved state lifts the clip at the end of the block, before the caption and
        // border are drawn.
        juce::Graphics::ScopedSaveState state (g);
        juce::Path clip;
        clip.addRoundedRectangle (card, corner);
        g.reduceClipRegion (clip);
        g.drawImage (picture, card,
                     juce::RectanglePlacement::centred | juce::RectanglePlacement::fillDestination);
    }

    g.setColour (juce::Colours::black.withAlpha (0.55f));
    g.fillRoundedRectangle (2.0f, h - 17.0f, w - 4.0f, (float)captionBarHeight, corner);
    g.setColour (juce::Colours::white.withAlpha (0.95f));
    g.setFont (juce::Font (captionFontHeight));
    g.drawText (name, 4, getHeight() - 15, getWidth() - 8, captionBarHeight, juce::Justification::centredLeft,
                true);

    const bool chosen = id == editor.getSelectedPaletteId();
    g.setColour (chosen ? col (theme::accentPrimary) : col (theme::borderSubtle));
    g.drawRoundedRectangle (card, corner, chosen ? 2.0f : 1.0f);
}

void PaletteCard::mouseDrag (const juce::MouseEvent& e)
{
    // At a distance of 6 pixels nothing starts yet, at 7 the drag does.
    if (e.getDistanceFromDragStart() <= dragThreshold)
        return;
    auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this);
    // Drag events keep coming during one gesture; the check keeps the later ones from starting a
    // second drag.
    if (container != nullptr && !container->isDragAndDropActive())
        container->startDragging (id, this, juce::ScaledImage(), false);
}

void PaletteCard::mouseUp (const juce::MouseEvent& e)
{
    if (!e.mouseWasDraggedSinceMouseDown())
        editor.setSelectedPaletteId (id);
}
} // namespace vfx
