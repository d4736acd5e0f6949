/*
 * Arranges and paints the collapsible rule sections of the panel's controls canvas. The layout
 * pass walks a table of sections, shows or hides their child components, places those of the open
 * ones, records a header and a card rectangle per section and returns the height the canvas needs.
 * The paint pass works from those recorded rectangles and the same collapsed flags, so a change of
 * width or collapse state needs a new layout before the next paint. The order of the table, the
 * titles and the panel's per-section arrays has to agree.
 */
#include "ui/setcreator/SetCreatorPanel.h"

#include "settings/Localisation.h"
#include "settings/ThemeManager.h"
#include "ui/setcreator/SetCreatorText.h"

namespace
{
constexpr int headerHeight = 24;
constexpr int cardInset = 8;
constexpr int sectionGap = 7;
constexpr int contentX = 12;
// A height is what the component gets, a step is how far y moves on. A caption leaves 18 - 14 = 4
// px below itself; the control and range pairs further down leave 3 px.
constexpr int labelHeight = 14, labelStep = 18;
// At Wr = 300 a caption runs from 12 to 274, its dot from 278 to 292. That is also where the
// full-width controls end, so the right edges line up.
constexpr int labelRightSpace = 38, dotFromRight = 22, dotSize = 14;
constexpr int controlHeight = 18, controlStep = 21;
constexpr int rangeHeight = 34, rangeStep = 37;
// The 18 px slider, a 1 px gap and the 12 px value text that paintRulesCanvas draws below it make
// up exactly 31. A change to either height has to be carried over here.
constexpr int minutesStep = 31;
constexpr int rulesPairStep = 25;
// Nine limits in two columns need five rows. The layout advances by this constant and not by the
// number of labels, so more than ten labels would run into what follows.
constexpr int keyMoveRows = 5, keyMoveColumnGap = 7, keyMoveNameWidth = 28, keyMoveBoxX = 42;
// The tail is measured from the top of the reset button: its 30 px of height and 8 px of space
// beneath it.
constexpr int resetX = 8, resetHeight = 30, layoutTail = 38;
constexpr int keyMoveCaption = 11;
constexpr int lastCaptionWithDot = 10; // captions after the key-move caption use one dot less

constexpr float cardRadius = 8.0f, headerRadius = 7.0f;
constexpr float overlayCardRadius = 10.0f;
constexpr float barWidth = 3.0f, barHeight = 12.0f, barRadius = 1.5f;
constexpr float chevronWidth = 10.0f, chevronHeight = 6.0f, chevronLine = 1.4f;
constexpr float titleFont = 10.5f, valueFont = 9.5f;
constexpr int valueBoxWidth = 40, valueBoxHeight = 12;
// The juce::uint8 type selects the withAlpha overload that takes 0..255 instead of the one that
// takes 0..1; a plain int constant would be ambiguous between them.
constexpr juce::uint8 valueAlpha = 0xd9;

// German, through the translator when painted.
const char* const sectionTitles[SetCreatorPanel::canvasSectionCount] = {
    "QUELLE",    "ZIEL-DAUER",    "DRAMATURGIE", "VARIANTE",
    "BPM & KEY", "ENERGIEPROFIL", "REGELN",      "VARIET\xc3\x84T & KREATIVIT\xc3\x84T"
};

// Each section's content, in layout order.
enum class Row
{
    label,   // a caption with its help dot
    control, // one control across the width
    range,   // a two-value slider
    minutes, // the target-length slider, with room for its value labels
    pair,    // two controls side by side
    keyMoves // the key-move caption and the nine limit rows
};
} // namespace

// The recorded section rectangles are in this canvas's own coordinates, so its graphics context
// can be passed on without a transform.
void SetCreatorPanel::ControlsCanvas::paint (juce::Graphics& g)
{
    panel.paintRulesCanvas (g);
}

// Runs down the table with a single y cursor. Wr is the canvas width; the widths derived from it
// are clamped at 0, so a very narrow canvas gives empty controls and not negative sizes.
int SetCreatorPanel::layoutRulesCanvas (int Wr)
{
    // One row of the table. The pointers refer to the panel's own members and own nothing; they
    // stay null for rows that place no component of their own, and caption stays -1 where there is
    // none.
    struct Item
    {
        Row row;
        int caption = -1;
        juce::Component* a = nullptr;
        juce::Component* b = nullptr;
    };
    // The position in this list is the index into the collapsed flags, the recorded rectangles and
    // sectionTitles, so a section must be moved in all of them together. Caption 11 is missing on
    // purpose: the keyMoves row brings it. A pair row needs both components, because placing them
    // does not check for null.
    const std::vector<std::vector<Item>> sections{
        { { Row::label, 0 },
          { Row::control, -1, &sourceBox },
          { Row::label, 1 },
          { Row::pair, -1, &mandatoryButton, &excludeButton } },
        { { Row::label, 2 }, { Row::minutes, -1, &minutesSlider } },
        { { Row::label, 3 }, { Row::control, -1, &shapeBox } },
        { { Row::label, 4 }, { Row::control, -1, &characterBox } },
        { { Row::label, 5 },
          { Row::range, -1, &bpmRangeSlider },
          { Row::control, -1, &strictBpmToggle },
          { Row::label, 6 },
          { Row::range, -1, &preferredBpmSlider } },
        { { Row::label, 7 },
          { Row::control, -1, &energyStartSlider },
          { Row::control, -1, &energyMaxSlider },
          { Row::control, -1, &energyEndSlider },
          { Row::label, 8 },
          { Row::control, -1, &peaksSlider },
          { Row::label, 9 },
          { Row::control, -1, &reliefSlider } },
        { { Row::label, 10 },
          { Row::control, -1, &noSameArtistToggle },
          { Row::control, -1, &allowKeyClashToggle },
          { Row::pair, -1, &artistDistanceSlider, &maxPerArtistSlider },
          { Row::keyMoves } },
        { { Row::label, 12 }, { Row::pair, -1, &varietySlider, &creativitySlider } },
    };

    const auto w = [] (int width) { return juce::jmax (0, width); };
    const auto dotFor = [this] (int c) -> juce::Component*
    {
        // Caption 11 has no dot, so the numbering closes up behind it: caption 10 uses dot 10 and
        // caption 12 uses dot 11.
        const int dot = c <= lastCaptionWithDot ? c : c - 1;
        return c != keyMoveCaption && dot >= 0 && dot < helpDots.size() ? helpDots[dot] : nullptr;
    };
    const auto show = [] (juce::Component* c, bool visible)
    {
        if (c != nullptr)
            c->setVisible (visible);
    };

    int y = 0;
    for (size_t s = 0; s < sections.size(); ++s)
    {
        const bool open = canvasSectionCollapsed[s] == 0;
        const int top = y;
        canvasSectionHeaders[s] = { 0, y, w (Wr), headerHeight };
        y += headerHeight;
        // Visibility is set for open and closed sections alike, before the closed ones leave the
        // loop. Otherwise the controls of a section that was just collapsed would stay visible at
        // their old bounds.
        for (const auto& item : sections[s])
        {
            if (item.row == Row::label)
            {
                show (captions[item.caption], open);
                show (dotFor (item.caption), open);
            }
            else if (item.row == Row::keyMoves)
            {
                show (captions[keyMoveCaption], open);
                for (int n = 0; n < keyMoveLabels.size(); ++n)
                {
                    show (keyMoveLabels[n], open);
                    show (keyMoveLimitBoxes[n], open);
                }
            }
            show (item.a, open);
            show (item.b, open);
        }
        if (!open)
        {
            // A closed section at y = 0 has its 24 px header, then y = 31 and a card 39 px high;
            // the next section starts at 46, which keeps the same 7 px gap between cards as open
            // sections have.
            y += sectionGap;
            canvasSectionCards[s] = { 0, top, w (Wr), y + cardInset - top };
            y += cardInset + sectionGap;
            continue;
        }
        y += cardInset;
        for (const auto& item : sections[s])
        {
            switch (item.row)
            {
            case Row::label:
                captions[item.caption]->setBounds (contentX, y, w (Wr - labelRightSpace), labelHeight);
                if (auto* dot = dotFor (item.caption))
                    dot->setBounds (Wr - dotFromRight, y, dotSize, dotSize);
                y += labelStep;
                break;
            case Row::control:
                item.a->setBounds (contentX, y, w (Wr - 20), controlHeight);
                y += controlStep;
                break;
            case Row::range:
                item.a->setBounds (contentX, y, w (Wr - 20), rangeHeight);
                y += rangeStep;
                break;
            case Row::minutes:
                item.a->setBounds (contentX, y, w (Wr - 20), controlHeight);
                y += minutesStep;
                break;
            case Row::pair:
            {
                // At Wr = 300 both halves are 137 wide, at 12..149 and 155..292: a 6 px gap, with
                // the outer edges matching a full-width control.
                const int d = w ((Wr - 26) / 2);
                item.a->setBounds (contentX, y, d, controlHeight);
                item.b->setBounds (d + 18, y, d, controlHeight);
                // Index 6 is the rules section, where the pair is followed by the key-move caption
                // and gets 4 px more room than elsewhere.
                y += s == 6 ? rulesPairStep : controlStep;
                break;
            }
            case Row::keyMoves:
            {
                captions[keyMoveCaption]->setBounds (contentX, y, w (Wr - 20), labelHeight);
                y += labelStep;
                // Width of one key-move column. At Wr = 300 it is 136, so the second column is
                // shifted by 143 and its box runs from 185 to 291. Even n go left, odd n go right,
                // and n / 2 is the row.
                const int c = (Wr - 27) / 2;
                for (int n = 0; n < keyMoveLabels.size(); ++n)
                {
                    const int offset = (n % 2) * (c + keyMoveColumnGap);
                    const int rowY = y + (n / 2) * controlStep;
                    keyMoveLabels[n]->setBounds (offset + contentX, rowY, keyMoveNameWidth, controlHeight);
                    keyMoveLimitBoxes[n]->setBounds (offset + keyMoveBoxX, rowY, w (c - 30), controlHeight);
                }
                y += keyMoveRows * controlStep;
                break;
            }
            }
        }
        // The card reaches one inset below the last row. For the first section the rows end at y =
        // 110, the card is 118 high and the next section starts at 125.
        canvasSectionCards[s] = { 0, top, w (Wr), y + cardInset - top };
        y += cardInset + sectionGap;
    }
    resetButton.setVisible (true);
    resetButton.setBounds (resetX, y, w (Wr - 16), resetHeight);
    return y + layoutTail;
}

void SetCreatorPanel::paintRulesCanvas (juce::Graphics& g)
{
    // The page draws the overlay card under all its children, so the rows list and cards under
    // the overlay would show between the sections: the canvas repeats the card behind them.
    if (!areas.overlayCard.isEmpty())
        setcreator::drawCardBackground (g, controlsCanvas.getLocalArea (this, areas.overlayCard).toFloat(),
                                        overlayCardRadius);

    const auto accent = setcreator::accent;
    for (size_t s = 0; s < (size_t)canvasSectionCount; ++s)
    {
        const auto card = canvasSectionCards[s].toFloat();
        const auto header = canvasSectionHeaders[s].toFloat();
        // Before the first layout, or at a width of 0, the rectangles are empty and the section is
        // left out.
        if (card.isEmpty())
            continue;
        const bool collapsed = canvasSectionCollapsed[s] != 0;

        g.setColour (theme::colour (theme::backgroundPanel));
        g.fillRoundedRectangle (card, cardRadius);

        juce::Path head;
        // The header fill stays 1 px inside the card so that it does not cover the border. When
        // open it reaches down to the header's bottom edge, where the separator is drawn over its
        // last pixel row.
        const auto headArea = juce::Rectangle<float> (
            header.getX() + 1.0f, header.getY() + 1.0f, juce::jmax (0.0f, header.getWidth() - 2.0f),
            juce::jmax (0.0f, header.getHeight() - (collapsed ? 2.0f : 1.0f)));
        // The last four flags choose the rounded corners. The bottom ones are round only when
        // collapsed; an open header has to meet its separator with square corners.
        head.addRoundedRectangle (headArea.getX(), headArea.getY(), headArea.getWidth(), headArea.getHeight(),
                                  headerRadius, headerRadius, true, true, collapsed, collapsed);
        g.setColour (theme::colour (theme::backgroundPanelActive));
        g.fillPath (head);
        if (!collapsed)
        {
            g.setColour (theme::colour (theme::borderSubtle));
            g.fillRect (header.getX() + 1.0f, header.getBottom() - 1.0f,
                        juce::jmax (0.0f, header.getWidth() - 2.0f), 1.0f);
        }

        g.setColour (theme::colour (theme::borderSubtle));
        // The half-pixel offset puts the 1 px stroke on whole pixels, which keeps the border
        // sharp.
        g.drawRoundedRectangle (card.getX() + 0.5f, card.getY() + 0.5f,
                                juce::jmax (0.0f, card.getWidth() - 1.0f),
                                juce::jmax (0.0f, card.getHeight() - 1.0f), cardRadius, 1.0f);

        const float cy = header.getCentreY();
        g.setColour (accent);
        g.fillRoundedRectangle (header.getX() + 12.0f, cy - barHeight * 0.5f, barWidth, barHeight, barRadius);

        const auto titleBox =
            juce::Rectangle<float> (header.getX() + 22.0f, header.getY(),
                                    juce::jmax (0.0f, header.getWidth() - 22.0f - 26.0f), header.getHeight());
        const float x = titleBox.getRight() - chevronWidth;
        const float dy = chevronHeight * 0.5f;
        juce::Path chevron;
        // Points down while the section is collapsed and up while it is open; y grows downwards,
        // so cy - dy is the upper end.
        chevron.startNewSubPath (x, collapsed ? cy - dy : cy + dy);
        chevron.lineTo (x + chevronWidth * 0.5f, collapsed ? cy + dy : cy - dy);
        chevron.lineTo (x + chevronWidth, collapsed ? cy - dy : cy + dy);
        g.setColour (theme::colour (theme::textSecondary));
        g.strokePath (chevron, juce::PathStrokeType (chevronLine));

        g.setColour (theme::colour (theme::textPrimary));
        g.setFont (juce::Font (titleFont, juce::Font::bold));
        g.drawFittedText (tr (sectionTitles[s]), titleBox.toNearestInt(), juce::Justification::centredLeft,
                          1);
    }

    // The target length's range and value under its slider.
    if (canvasSectionCollapsed[1] == 0 && minutesSlider.isVisible())
    {
        const auto b = minutesSlider.getBounds();
        const int y = b.getBottom() + 1;
        g.setColour (theme::colour (theme::textSecondary).withAlpha (valueAlpha));
        g.setFont (juce::Font (valueFont));
        // The cast cuts decimals off and does not round, so 59.9 would read 59.
        const auto text = [] (double v) { return juce::String ((int)v); };
        g.drawText (text (minutesSlider.getMinimum()), b.getX(), y, valueBoxWidth, valueBoxHeight,
                    juce::Justification::centredLeft, false);
        g.drawText (text (minutesSlider.getMaximum()), b.getRight() - valueBoxWidth, y, valueBoxWidth,
                    valueBoxHeight, juce::Justification::centredRight, false);
        g.drawText (text (minutesSlider.getValue()), b.getCentreX() - valueBoxWidth / 2, y, valueBoxWidth,
                    valueBoxHeight, juce::Justification::centred, false);
    }
}
