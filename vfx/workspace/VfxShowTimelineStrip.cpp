/*
 * Paints the show as a row of numbered node blocks and turns mouse clicks into node and add
 * callbacks. Painting and hit testing share no stored layout: both ask for the show again and
 * derive the same positions from firstX, nodeStep, blockHeight and blockTop, so a change to the
 * geometry has to be made in paint and mouseUp together. A click writes selectedIndex here, while
 * playingIndex is only read; whoever changes it or the show has to repaint the strip.
 */
#include "vfx/workspace/VfxShowTimelineStrip.h"

#include "settings/Localisation.h"
#include "settings/ThemeManager.h"
#include "vfx/engine/show/ShowNames.h"
#include "vfx/workspace/NodeCard.h"

namespace vfx
{
namespace
{
constexpr juce::uint8 bandAlpha = 184;
constexpr juce::uint8 arrowAlpha = 184;
constexpr juce::uint8 addFillAlpha = 140;

juce::Colour accentFor (int index)
{
    // The four deck colours repeat along the row, so index 4 gets deckA again; default stands for
    // remainder 3.
    switch (index % 4)
    {
    case 0:
        return theme::colour (theme::deckA);
    case 1:
        return theme::colour (theme::deckB);
    case 2:
        return theme::colour (theme::deckC);
    default:
        return theme::colour (theme::deckD);
    }
}
} // namespace

int VfxShowTimelineStrip::nodeCount() const
{
    // An unset callback and a null show both count as an empty show, which leaves just the "+"
    // tile at firstX.
    const auto* show = getShow != nullptr ? getShow() : nullptr;
    return show != nullptr ? (int)show->items.size() : 0;
}

void VfxShowTimelineStrip::paint (juce::Graphics& g)
{
    g.fillAll (theme::colour (theme::backgroundPrimary));
    // The pointer is used until the loop ends, so getThumbnail and isFailing must not change or
    // replace the show.
    const auto* show = getShow != nullptr ? getShow() : nullptr;
    const int n = show != nullptr ? (int)show->items.size() : 0;
    const int d = blockHeight();
    const int t = blockTop();
    const float radius = theme::value (theme::cornerRadius);

    for (int i = 0; i < n; ++i)
    {
        const auto& item = show->items[(size_t)i];
        const int x = firstX + nodeStep * i;
        const auto accent = accentFor (i);
        g.setColour (theme::colour (theme::backgroundPanel));
        g.fillRoundedRectangle ((float)x, (float)t, (float)nodeWidth, (float)d, radius);

        // With a strip 112 high, d is 100 and t is 6, so the picture is 50 high and runs from y 13
        // to 63.
        const int h = juce::jmin (d - 14, juce::jmax (d / 2, 40));
        const juce::Rectangle<int> pictureArea (x + 7, t + 7, 170, h);
        if (getThumbnail != nullptr)
            if (const auto image = getThumbnail (item); image.isValid())
            {
                // The saved state ends with this block; otherwise the clip would also cut off the
                // texts and frame drawn later.
                juce::Graphics::ScopedSaveState state (g);
                g.reduceClipRegion (pictureArea);
                g.setImageResamplingQuality (juce::Graphics::mediumResamplingQuality);
                // The larger ratio fills the whole area and the clip trims the rest: a 340 x 200
                // image in 170 x 50 gets scale 0.5, is drawn 170 x 100 and loses 25 pixels at top
                // and bottom.
                const float scale = juce::jmax ((float)pictureArea.getWidth() / (float)image.getWidth(),
                                                (float)pictureArea.getHeight() / (float)image.getHeight());
                const float w = (float)image.getWidth() * scale, ih = (float)image.getHeight() * scale;
                g.drawImage (image,
                             juce::Rectangle<float> ((float)pictureArea.getCentreX() - w / 2.0f,
                                                     (float)pictureArea.getCentreY() - ih / 2.0f, w, ih));
            }
        g.setColour (theme::colour (theme::backgroundPrimary).withAlpha (bandAlpha));
        g.fillRect (x + 7, t + 7, 170, juce::jmin (h, 20));
        if (isFailing != nullptr && isFailing (item))
            paintFailingNodeMark (g, pictureArea.toFloat());

        g.setColour (accent);
        g.setFont (juce::Font (12.0f, juce::Font::bold));
        g.drawText (juce::String (i + 1), x + 10, t + 7, 24, 16, juce::Justification::centredLeft, false);

        // y and r move together, so the texts end at least 8 pixels above the block's bottom. With
        // d = 100, r starts at 31: the label takes 28, the duration 3 and the transition nothing.
        // All three get their full height from d = 157.
        int y = t + d / 2 + 11;
        int r = d - d / 2 - 19;
        const int labelHeight = juce::jmax (0, juce::jmin (r, 28));
        g.setColour (theme::colour (theme::textPrimary));
        g.drawFittedText (item.label.isNotEmpty() ? item.label : tr ("Szene"), x + 8, y, 168, labelHeight,
                          juce::Justification::topLeft, 2);
        y += labelHeight;
        r -= labelHeight;

        g.setColour (theme::colour (theme::textSecondary));
        g.setFont (juce::Font (10.0f));
        const int durationHeight = juce::jmax (0, juce::jmin (r, 16));
        g.drawText (juce::String (item.duration, 1) + " " + durationUnitName (item.unit), x + 8, y, 168,
                    durationHeight, juce::Justification::centredLeft, true);
        y += durationHeight;
        r -= durationHeight;
        const auto names = transitionNames();
        const auto transition = juce::isPositiveAndBelow (item.transition, names.size())
                                    ? names[item.transition]
                                    : juce::String ("?");
        g.drawText (transition, x + 8, y, 168, juce::jmax (0, juce::jmin (r, 16)),
                    juce::Justification::centredLeft, true);

        const juce::Rectangle<float> frame ((float)x + 0.5f, (float)t + 0.5f, (float)nodeWidth - 1.0f,
                                            (float)juce::jmax (d - 1, 0));
        // Playing wins over selected, so a node that is both loses its accent frame.
        if (i == playingIndex)
        {
            g.setColour (theme::colour (theme::statusReady));
            g.drawRoundedRectangle (frame, radius, 2.0f);
        }
        else if (i == selectedIndex)
        {
            g.setColour (accent);
            g.drawRoundedRectangle (frame, radius, 2.0f);
        }
        else
        {
            g.setColour (theme::colour (theme::borderSubtle));
            g.drawRoundedRectangle (frame, radius, 1.0f);
        }

        if (i < n - 1)
        {
            // The gap between blocks is 210 - 184 = 26 pixels; the arrow runs from 188 to 206 and
            // so keeps 4 pixels clear on both sides.
            const float m = (float)(t + d / 2);
            g.setColour (theme::colour (theme::accentPrimary).withAlpha (arrowAlpha));
            g.drawLine ((float)x + 188.0f, m, (float)x + 206.0f, m, 1.5f);
            juce::Path tip;
            tip.addTriangle ((float)x + 206.0f, m, (float)x + 201.0f, m - 4.0f, (float)x + 201.0f, m + 4.0f);
            g.fillPath (tip);
        }
    }

    const int x = firstX + nodeStep * n;
    g.setColour (theme::colour (theme::backgroundPanel).withAlpha (addFillAlpha));
    g.fillRoundedRectangle ((float)x, (float)t, (float)addWidth, (float)d, radius);
    g.setColour (theme::colour (theme::borderSubtle));
    g.drawRoundedRectangle ((float)x + 0.5f, (float)t + 0.5f, (float)addWidth - 1.0f,
                            (float)juce::jmax (d - 1, 0), radius, 1.0f);
    g.setColour (theme::colour (theme::accentPrimary));
    g.setFont (juce::Font (28.0f));
    g.drawText ("+", x, t, addWidth, d, juce::Justification::centred, false);
}

void VfxShowTimelineStrip::mouseUp (const juce::MouseEvent& event)
{
    const int n = nodeCount();
    const int d = blockHeight();
    const int t = blockTop();
    const int px = event.getPosition().x, py = event.getPosition().y;
    const bool insideRow = py >= t && py < t + d;
    const int addX = firstX + nodeStep * n;
    if (px >= addX && px < addX + addWidth && insideRow)
    {
        if (onAddClicked != nullptr)
            onAddClicked();
        return;
    }
    // Needed before the division, which rounds towards zero and would count a click in the left
    // margin as node 0.
    if (px < firstX)
        return;
    const int i = (px - firstX) / nodeStep;
    // Clicks in the gap between nodes are ignored: at px 400, i is 1 and the node covers 218 to
    // 401, while 402 to 427 hit nothing.
    if (i >= n || px >= firstX + nodeStep * i + nodeWidth || !insideRow)
        return;
    // Set before the callbacks, so they already see the new selection; onNodeDoubleClicked gets no
    // index and can rely on it.
    if (i != selectedIndex)
    {
        selectedIndex = i;
        repaint();
    }
    if (onNodeClicked != nullptr)
        onNodeClicked (i);
    // The second release of a double click reports onNodeClicked again first, so that handler must
    // leave the strip alive.
    if (event.getNumberOfClicks() >= 2 && onNodeDoubleClicked != nullptr)
        onNodeDoubleClicked();
}
} // namespace vfx
