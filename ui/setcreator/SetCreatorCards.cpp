// The inspector's set check and track overview and the preview card's texts.

#include "ui/setcreator/SetCreatorPanel.h"

#include "analysis/KeyNotation.h"
#include "audio/AudioEngine.h"
#include "library/LibraryService.h"
#include "settings/Localisation.h"
#include "settings/ThemeManager.h"
#include "ui/look/KeyColour.h"
#include "ui/setcreator/SetCreatorPaintText.h"
#include "ui/setcreator/SetCreatorText.h"

namespace
{
// Sets the angle step and the size of the value array. The ring call, the values and the axis
// labels in paintSetCheck() list five entries by hand and have to change with it.
constexpr int radarAxes = 5;
constexpr int radarMinimumRadius = 31;
constexpr int passingVariety = 60;
// In radii from the centre, so the labels stay outside the outer ring, which lies at 1.0.
constexpr double radarLabelReach = 1.31;
// Has to equal the number of items setCheckItems() returns, as it divides the height among them;
// compactRows does the same for the bars of the compact layout.
constexpr int checkRows = 4;
constexpr int compactRows = 5;
constexpr int markSize = 24;
constexpr int compactValueWidth = 42;
constexpr int overviewCoverSize = 72;
// Holds the 72 pixel cover and, beside it, the three text lines of 38, 22 and 24 pixels, 84 in
// all.
constexpr int overviewTopBlock = 92;
constexpr int overviewSummaryHeight = 18;
constexpr int overviewRoleRowHeight = 43;
constexpr int overviewCaptionWidth = 54;

juce::Colour themeColour (const theme::ColourToken& token)
{
    return theme::colour (token);
}

juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

// Cuts a strip off the area and returns it; the area itself shrinks, so successive calls stack
// downwards. The height is limited to what is left: asking for 40 with 15 remaining returns 15 and
// leaves the area empty.
juce::Rectangle<int> takeTop (juce::Rectangle<int>& area, int h)
{
    return area.removeFromTop (juce::jlimit (0, area.getHeight(), h));
}

// Sizes stop at zero while the corner still moves: a box 20 wide with dx 14 becomes an empty one
// starting 14 further right.
juce::Rectangle<int> inset (juce::Rectangle<int> r, int dx, int dy)
{
    return { r.getX() + dx, r.getY() + dy, juce::jmax (0, r.getWidth() - 2 * dx),
             juce::jmax (0, r.getHeight() - 2 * dy) };
}
} // namespace

namespace setcreator
{
// The shown text and the pass mark may come from different fields. Duplicates and clashes pass
// only at zero, harmony shows a verdict but is judged by its score, and variety shows the
// artistVariety text while its score has to reach 60.
std::array<SetCheckItem, 4> setCheckItems (const SetMetrics& m)
{
    return { SetCheckItem{ tr ("Duplikate"), juce::String (m.duplicates), m.duplicates == 0 },
             SetCheckItem{ tr ("Key-Clashes"), juce::String (m.keyClashes), m.keyClashes == 0 },
             SetCheckItem{ tr ("Harmonie"), scoreVerdict (m.harmony), m.harmony >= goodScore },
             SetCheckItem{ tr ("Varietät"), m.artistVariety, m.variety >= passingVariety } };
}
} // namespace setcreator

// ---- set check ----------------------------------------------------------------------------

void SetCreatorPanel::paintSetCheck (juce::Graphics& g, juce::Rectangle<int> bounds)
{
    if (bounds.getWidth() <= 0 || bounds.getHeight() <= 0)
        return;
    setcreator::drawCardBackground (g, bounds.toFloat(), 7.0f);
    auto inner = inset (bounds, 14, 12);
    // Computed once per paint, so the score, the radar and the check rows all describe the same
    // state.
    const auto m = computeMetrics();
    const bool empty = result.rows.empty();

    if (isInspectorCompact())
    {
        g.setColour (themeColour (theme::textSecondary));
        g.setFont (juce::Font (12.0f));
        g.drawText (tr ("Kennzahlen des aktuellen Sets"), takeTop (inner, 24),
                    juce::Justification::centredLeft, true);
        // Five equal rows, but none planned under 31 pixels. With 120 pixels left the minimum
        // applies, and takeTop() hands out 31, 31, 31, 27 and 0, so the last bar is lost rather
        // than drawn outside the card.
        const int rowH = juce::jmax (31, inner.getHeight() / compactRows);
        struct Bar
        {
            juce::String label;
            int value, mode;
            bool valid;
        };
        // Energy and danceability count as valid only once contributorsComplete is set; until then
        // their rows show an ellipsis and an empty track. The mode picks the colouring in
        // flowColour().
        const Bar bars[] = { { tr ("Energie"), m.energy, 0, m.contributorsComplete },
                             { tr ("Tanzbarkeit"), m.danceability, 1, m.contributorsComplete },
                             { tr ("Harmonie"), m.harmony, 2, true },
                             { tr ("Flow"), m.flow, 2, true },
                             { tr ("Varietät"), m.variety, 2, true } };
        for (const auto& bar : bars)
        {
            auto row = takeTop (inner, rowH);
            auto text = takeTop (row, 17);
            g.setColour (themeColour (theme::textSecondary));
            g.setFont (juce::Font (12.0f));
            g.drawText (bar.label, text.withWidth (juce::jmax (0, text.getWidth() - compactValueWidth)),
                        juce::Justification::centredLeft, true);
            const auto colour = setcreator::flowColour (bar.mode, bar.value);
            g.setFont (juce::Font (12.0f, juce::Font::bold));
            g.setColour (bar.valid ? colour : themeColour (theme::textSecondary));
            g.drawText (bar.valid ? juce::String (bar.value) : utf8 ("…"),
                        text.withTrimmedLeft (juce::jmax (0, text.getWidth() - compactValueWidth)),
                        juce::Justification::centredRight, true);
            // The bar uses what the 17 pixel text line leaves, at most 7 pixels less a gap of 4. A
            // row of 31 gives a bar 3 high, one of 22 leaves 5 and gives 1, and below that the bar
            // vanishes.
            const float barH = (float)juce::jmax (0, juce::jmin (7, row.getHeight()) - 4);
            const auto track = juce::Rectangle<float> ((float)inner.getX(), (float)text.getBottom() + 2.0f,
                                                       (float)inner.getWidth(), barH);
            g.setColour (themeColour (theme::borderSubtle).withAlpha (0.7f));
            g.fillRoundedRectangle (track, 2.0f);
            if (bar.valid)
            {
                // The score is a percentage of the track: 65 on a track 200 wide fills 130 pixels.
                g.setColour (colour);
                g.fillRoundedRectangle (
                    track.withWidth (juce::jmax (0.0f, (float)bar.value * track.getWidth() / 100.0f)), 2.0f);
            }
        }
        // The compact card ends here; the score, radar and check rows below belong to the full
        // layout.
        return;
    }

    // Kept before takeTop() moves the top edge of inner down, because the radar's centre is
    // measured from here.
    const int innerTop = inner.getY();
    // About half the height goes to score and radar, held between 132 and 178 but never above what
    // exists. An inner height of 300 gives 156, 400 would give 208 and is cut to 178, and 100 is
    // raised to 132 and then limited to 100.
    const int topH =
        juce::jmin (inner.getHeight(), juce::jlimit (132, 178, (int)std::lround (inner.getHeight() * 0.52)));
    auto top = takeTop (inner, topH);
    // The score column takes 37 percent but at least 105 pixels, and the radar gets the rest: of
    // 300 pixels, 111 and 189.
    auto column = top.removeFromLeft (
        juce::jmin (top.getWidth(), juce::jmax (105, (int)std::lround (top.getWidth() * 0.37))));
    const auto radarArea = top;

    g.setColour (themeColour (theme::textSecondary));
    g.setFont (juce::Font (11.5f));
    g.drawText (tr ("Set-Qualität"), takeTop (column, 21), juce::Justification::bottomLeft, true);
    auto scoreLine = takeTop (column, 40);
    g.setColour (setcreator::green);
    g.setFont (juce::Font (31.0f, juce::Font::bold));
    // An empty set shows dashes, so that a computed number is not read as a rating.
    g.drawText (empty ? juce::String ("--") : juce::String (m.quality),
                scoreLine.removeFromLeft (juce::jmin (scoreLine.getWidth(), 49)),
                juce::Justification::centredLeft, false);
    g.setColour (themeColour (theme::textPrimary));
    g.setFont (juce::Font (15.0f));
    g.drawText ("/ 100", scoreLine, juce::Justification::centredLeft, true);
    g.setColour (empty ? themeColour (theme::textSecondary) : setcreator::green);
    g.setFont (juce::Font (10.5f));
    g.drawFittedText (empty ? tr ("Noch kein Set") : m.harmonyVerdict, takeTop (column, 22),
                      juce::Justification::centredLeft, 1);

    // Radar: energy, harmony, variety, flow, danceability clockwise from the top.
    const int W = juce::jmax (radarArea.getWidth() - 8, 0);
    const int H = juce::jmax (topH - 4, 0);
    const juce::Point<float> c ((float)(radarArea.getX() + W / 2 + 4), (float)(innerTop + H / 2 + 4));
    // The smaller of the two limits wins, which leaves space for the labels around the figure. In
    // a radar area 189 wide with topH 156, H gives 47.1 and W 48.9, so R is 47.1. The minimum of
    // 31 is applied last and overrides both in a small card.
    const float R = juce::jmax ((float)radarMinimumRadius, juce::jmin (0.31f * (float)H, 0.27f * (float)W));
    // Turns an axis number and a fraction of the radius into a screen position: 0 is the centre, 1
    // the outer ring.
    const auto point = [c, R] (int axis, double f)
    {
        // The quarter turn subtracted puts axis 0 at the top. As y grows downwards on screen,
        // rising angles run clockwise in steps of 72 degrees.
        const double a =
            axis * juce::MathConstants<double>::twoPi / radarAxes - juce::MathConstants<double>::halfPi;
        return juce::Point<float> (c.x + (float)(std::cos (a) * R * f), c.y + (float)(std::sin (a) * R * f));
    };
    const auto pentagon = [&point] (const std::array<double, radarAxes>& f)
    {
        juce::Path p;
        for (int k = 0; k < radarAxes; ++k)
            k == 0 ? p.startNewSubPath (point (k, f[(size_t)k])) : p.lineTo (point (k, f[(size_t)k]));
        p.closeSubPath();
        return p;
    };
    const auto grid = themeColour (theme::borderSubtle).withAlpha (0.72f);
    g.setColour (grid);
    // Rings at 25, 50, 75 and 100 points, built by the same function as the score shape, so a
    // score of 50 lies exactly on the second ring.
    for (const double f : { 0.25, 0.5, 0.75, 1.0 })
        g.strokePath (pentagon ({ f, f, f, f, f }), juce::PathStrokeType (0.8f));
    for (int k = 0; k < radarAxes; ++k)
    {
        juce::Path spoke;
        spoke.startNewSubPath (c);
        spoke.lineTo (point (k, 1.0));
        g.strokePath (spoke, juce::PathStrokeType (0.7f));
    }
    // Until the contributors are complete these two axes sit at the middle, which keeps the shape
    // from collapsing towards the centre on a value that is not known yet.
    const double energy = m.contributorsComplete ? m.energy / 100.0 : 0.5;
    const double dance = m.contributorsComplete ? m.danceability / 100.0 : 0.5;
    // The position in this array decides the axis, so the order must match axisLabels below;
    // danceability therefore comes last, although it is computed beside energy.
    const std::array<double, radarAxes> values{ energy, m.harmony / 100.0, m.variety / 100.0, m.flow / 100.0,
                                                dance };
    const auto shape = pentagon (values);
    g.setColour (setcreator::accent.withAlpha ((juce::uint8)0x5c));
    g.fillPath (shape);
    g.setColour (setcreator::accent);
    g.strokePath (shape, juce::PathStrokeType (1.7f));
    for (int k = 0; k < radarAxes; ++k)
        g.fillEllipse (juce::Rectangle<float> (4.5f, 4.5f).withCentre (point (k, values[(size_t)k])));
    const juce::String axisLabels[] = { tr ("Energie"), tr ("Harmonie"), tr ("Varietät"), tr ("Flow"),
                                        tr ("Tanzbarkeit") };
    g.setColour (themeColour (theme::textSecondary));
    g.setFont (juce::Font (9.5f));
    for (int k = 0; k < radarAxes; ++k)
    {
        const auto anchor = point (k, radarLabelReach);
        const int ax = (int)anchor.x, ay = (int)anchor.y;
        // Label boxes are 76 wide. The top one is centred on its anchor, the two on the right
        // start 8 pixels before it, and the two on the left end 8 pixels past it, which mirrors
        // the right side.
        const int left = k == 0 ? ax - 38 : k <= 2 ? ax - 8 : ax - 68;
        g.drawText (axisLabels[k], left, ay - 7, 76, 14, juce::Justification::centred, false);
    }

    takeTop (inner, 4);
    g.setColour (themeColour (theme::borderSubtle).withAlpha (0.85f));
    g.fillRect (takeTop (inner, 1));
    takeTop (inner, 4);

    // The four rows share what the upper block and the 9 pixel divider strip leave. With an inner
    // height of 300 that is 135, so 33 each; under 96 the minimum of 24 applies and the last rows
    // are cut short.
    const int rowH = juce::jmax (24, inner.getHeight() / checkRows);
    for (const auto& item : setcreator::setCheckItems (m))
    {
        auto row = takeTop (inner, rowH);
        // Label and mark are cut from the two ends and the value keeps the middle. At an inner
        // width of 300 the label gets 165, the mark 24 and the value 111.
        const auto label =
            row.removeFromLeft (juce::jmin (row.getWidth(), (int)std::lround (inner.getWidth() * 0.55)));
        const auto mark = row.removeFromRight (juce::jmin (row.getWidth(), markSize));
        g.setColour (themeColour (theme::textSecondary));
        g.setFont (juce::Font (11.5f));
        g.drawText (item.label, label, juce::Justification::centredLeft, true);
        const auto bad = themeColour (theme::accentDanger);
        g.setColour (item.ok ? setcreator::green : bad);
        g.setFont (juce::Font (11.5f, juce::Font::bold));
        g.drawText (item.value, row, juce::Justification::centredRight, true);
        const auto centre = mark.withSizeKeepingCentre (markSize, markSize).toFloat().getCentre();
        if (item.ok)
            setcreator::drawCheckMark (g, centre, 7.0f);
        else
        {
            g.setColour (bad);
            g.drawLine (centre.x - 4.0f, centre.y - 4.0f, centre.x + 4.0f, centre.y + 4.0f, 1.8f);
            g.drawLine (centre.x + 4.0f, centre.y - 4.0f, centre.x - 4.0f, centre.y + 4.0f, 1.8f);
        }
    }
}

// ---- track overview -----------------------------------------------------------------------

void SetCreatorPanel::paintTrackOverview (juce::Graphics& g, juce::Rectangle<int> bounds)
{
    if (bounds.getWidth() <= 0 || bounds.getHeight() <= 0)
        return;
    setcreator::drawCardBackground (g, bounds.toFloat(), 9.0f);
    auto inner = inset (bounds, 16, 14);
    // Null when the selected row gives no candidate; the card then shows only a hint, and
    // everything after the return may rely on c.
    const auto* c = rowCandidate (selectedRow);
    if (c == nullptr)
    {
        g.setColour (themeColour (theme::textSecondary));
        g.setFont (juce::Font (12.0f));
        g.drawText (tr ("Track in Verlauf oder Liste auswählen."), inner, juce::Justification::centred, true);
        return;
    }

    // Takes the whole card, not inner, because overviewBoxes() applies the same margins itself.
    const auto boxes = overviewBoxes (bounds);
    const auto coverBox = boxes.cover;
    const auto wheel = keyToWheelCode (c->key);
    // Without a usable cover, a gradient starting in the key's colour fills the square and carries
    // the wheel code.
    if (const auto* cover = coverFor (c->id))
        g.drawImage (*cover, coverBox.toFloat(),
                     juce::RectanglePlacement::centred | juce::RectanglePlacement::fillDestination);
    else
    {
        const auto box = coverBox.toFloat();
        g.setGradientFill (juce::ColourGradient (keyColour (c->key).withAlpha (0.75f), box.getTopLeft(),
                                                 setcreator::accent.withAlpha ((juce::uint8)0x47),
                                                 box.getBottomRight(), false));
        g.fillRoundedRectangle (box, 4.0f);
        g.setColour (themeColour (theme::textPrimary));
        g.setFont (juce::Font (16.0f, juce::Font::bold));
        g.drawText (wheel, coverBox, juce::Justification::centred, false);
    }

    auto text = boxes.text;
    g.setColour (themeColour (theme::textPrimary));
    g.setFont (juce::Font (14.0f, juce::Font::bold));
    g.drawFittedText (c->title, takeTop (text, 38), juce::Justification::centredLeft, 2, 0.8f);
    g.setColour (themeColour (theme::textSecondary));
    g.setFont (juce::Font (11.0f));
    // takeTop() may return only a remnant, and a line under 14 pixels is left out instead of being
    // squeezed. With 50 pixels of text height the title takes 38, so the artist line would get 12
    // and is dropped, as is the tempo line after it.
    if (const auto artist = takeTop (text, 22); artist.getHeight() >= 14)
        g.drawFittedText (c->artist, artist, juce::Justification::centredLeft, 1);
    if (auto keyLine = takeTop (text, 24); keyLine.getHeight() >= 14)
    {
        g.setFont (juce::Font (12.0f, juce::Font::bold));
        g.setColour (setcreator::accent);
        g.drawText (wheel, keyLine.removeFromLeft (juce::jmin (keyLine.getWidth(), 38)),
                    juce::Justification::centredLeft, true);
        g.setColour (themeColour (theme::textSecondary));
        g.drawText (juce::String (c->bpm, 1) + " BPM", keyLine, juce::Justification::centredLeft, true);
    }

    // Only the tall layout of overviewBoxes() fills this box; on a short card it stays empty and
    // the cue summary is skipped.
    if (!boxes.summary.isEmpty())
    {
        const auto summary = setcreator::cueSummary (cueStateFor (c->id));
        g.setColour (summary.any() ? setcreator::green : themeColour (theme::textSecondary));
        g.setFont (juce::Font (10.5f, juce::Font::bold));
        g.drawText (summary.text, boxes.summary, juce::Justification::centredLeft, true);
    }

    g.setColour (themeColour (theme::textSecondary));
    g.setFont (juce::Font (12.0f));
    g.drawText (tr ("Rolle"), boxes.caption, juce::Justification::centredLeft, true);
}

// Divides the card into the boxes paintTrackOverview() draws in, plus the place for the role
// control. The role row is measured up from the card's bottom and the rest down from its top, so
// the two can meet; the tall test decides whether they have enough room to stack.
SetCreatorPanel::OverviewBoxes SetCreatorPanel::overviewBoxes (juce::Rectangle<int> body)
{
    OverviewBoxes boxes;
    // An empty card yields empty boxes throughout.
    if (body.isEmpty())
        return boxes;
    auto inner = inset (body, 16, 14);
    const int rowY = body.getBottom() - overviewRoleRowHeight;
    // The role row reaches 43 pixels up from the card's bottom, 14 of them inside the bottom
    // margin, hence the subtraction. The limit is 139 inside, so a card 167 high: cover block and
    // summary then end at 14 + 92 + 18 = 124, exactly where the role row starts.
    const bool tall =
        inner.getHeight() >= overviewTopBlock + overviewSummaryHeight + overviewRoleRowHeight - 14;
    auto top = takeTop (inner, overviewTopBlock);
    boxes.cover = top.withWidth (juce::jmin (top.getWidth(), overviewCoverSize))
                      .withHeight (juce::jmin (top.getHeight(), overviewCoverSize));
    const int besideCover = juce::jmin (top.getWidth(), boxes.cover.getWidth() + 12);
    boxes.text = top.withTrimmedLeft (besideCover);
    if (tall)
    {
        boxes.summary = takeTop (inner, overviewSummaryHeight);
        // The caption begins at the 16 pixel margin and is 54 wide, so it ends at 70, where the
        // role box starts. The 86 taken off that box's width are these 70 plus the right margin.
        boxes.caption = { body.getX() + 16, rowY + 1,
                          juce::jmin (juce::jmax (0, body.getWidth() - 32), overviewCaptionWidth), 35 };
        boxes.role = { body.getX() + 70, rowY, juce::jmax (0, body.getWidth() - 86), 34 };
        return boxes;
    }
    // A short card puts the role row beside the cover, under the title, instead of over the cover.
    const int x = boxes.text.getX();
    const int room = juce::jmax (0, body.getRight() - 16 - x);
    // Ends the text at the role row. On a card 120 high the row starts at 77 and the text at 14,
    // which leaves 63: title and artist fit, while the tempo line would get 3 and is not drawn.
    // The lower limit keeps the height from going negative.
    boxes.text = boxes.text.withBottom (juce::jmax (boxes.text.getY(), rowY));
    boxes.caption = { x, rowY + 1, juce::jmin (room, overviewCaptionWidth), 35 };
    // The caption takes its share of the room first; with 54 pixels or less the role box has no
    // width.
    boxes.role = { x + boxes.caption.getWidth(), rowY, juce::jmax (0, room - boxes.caption.getWidth()), 34 };
    return boxes;
}

// ---- preview card -------------------------------------------------------------------------

void SetCreatorPanel::paintPreviewPane (juce::Graphics& g, juce::Rectangle<int> bounds)
{
    if (bounds.getWidth() <= 0 || bounds.getHeight() <= 0)
        return;
    setcreator::drawCardBackground (g, bounds.toFloat(), 8.0f);
    const auto* c = rowCandidate (selectedRow);
    if (c == nullptr)
    {
        g.setColour (themeColour (theme::textSecondary));
        g.setFont (juce::Font (13.0f));
        g.drawText (tr ("Track im Set auswählen, um Cues, Loop und Key vorzubereiten."), bounds.reduced (16),
                    juce::Justification::centred, true);
        return;
    }

    const int x = bounds.getX(), w = bounds.getWidth();
    const auto dot = utf8 ("  ·  ");
    g.setColour (themeColour (theme::textPrimary));
    g.setFont (juce::Font (14.0f, juce::Font::bold));
    // The artist and the dot are added only when there is an artist, so the line never opens with
    // a bare separator. The width leaves 500 pixels of the card for the info text but does not
    // fall under 220.
    g.drawFittedText (c->artist.isNotEmpty() ? c->artist + dot + c->title : c->title, x + 16,
                      areas.previewTextTop, juce::jmax (w - 500, 220), 22, juce::Justification::centredLeft,
                      1, 0.78f);

    auto& engine = library.getAudioEngine();
    // The id 0 stands for no track, so a candidate with id 0 must not match an idle player.
    const bool inPlayer = previewTrackId == c->id && previewTrackId != 0;
    // Length, position and play state in the engine belong to whatever it has loaded. They are
    // read only if that is the shown track; otherwise zeros are passed along with the track's own
    // duration.
    const double length = inPlayer ? engine.getPreviewLength() : 0.0;
    const auto time =
        setcreator::previewTimeText (c->durationSeconds, inPlayer, inPlayer && engine.isPreviewPlaying(),
                                     inPlayer ? engine.getPreviewPosition() : 0.0, length);
    g.setColour (themeColour (theme::textSecondary));
    const auto info = previewInfoText (c->bpm, time);
    const auto infoBox = previewInfoBox();
    setcreator::drawLines (g, previewInfoLines (info, infoBox), infoBox, juce::Justification::right);

    constexpr int labelHeight = 13;
    const int labelY = areas.cueRows.getY() - labelHeight;
    g.setFont (juce::Font (10.5f, juce::Font::bold));
    g.drawText (tr ("KEY"), x + 16, labelY, 56, 13, juce::Justification::centredLeft, true);
    // The heading follows the first hot cue button. With no buttons, or one still at the left edge
    // before layout, x is 0 and the heading is left out.
    const int hotCueX = hotCueButtons.isEmpty() ? 0 : hotCueButtons[0]->getX();
    if (hotCueX >= 1)
        g.drawText (tr ("HOTCUES"), hotCueX, labelY, 140, 13, juce::Justification::centredLeft, true);

    const auto* state = cueStateFor (c->id);
    // The loop line is the last thing painted, so returning here skips nothing else. selectedLoop
    // may be negative or past the end of the shown track's saved loops and is checked before it
    // indexes them.
    if (state == nullptr || selectedLoop < 0 || selectedLoop >= (int)state->savedLoops.size())
        return;
    const double analysed = analysedTempo (c->id);
    // The tempo of the analysed beat grid goes first; the candidate's own bpm stands in when the
    // grid gives none.
    const double tempo = analysed > 0.0 ? analysed : c->bpm;
    const auto text = setcreator::loopLineText (selectedLoop, (int)state->savedLoops.size(),
                                                state->savedLoops[(size_t)selectedLoop], tempo,
                                                loopSnapButton.getToggleState());
    const int loopX = loopInButton.getX();
    g.setColour (setcreator::green);
    // The text may run up to 8 pixels before the deck view box and is squeezed to 72 percent at
    // most before it is cut.
    g.drawFittedText (text, loopX, labelY, juce::jmax (0, deckViewBox.getX() - 8 - loopX), 13,
                      juce::Justification::centredLeft, 1, 0.72f);
}

// Starts at the middle of the card but at least 360 pixels in, which keeps it clear of the title
// on the left. A card 900 wide gives a start of 450 and a width of 434 against a title ending at
// 416; at 600 it is 360 and 224 against 236.
juce::Rectangle<int> SetCreatorPanel::previewInfoBox() const
{
    const auto& b = areas.previewCard;
    const int infoX = b.getX() + juce::jmax (b.getWidth() / 2, 360);
    return { infoX, areas.previewTextTop, juce::jmax (0, b.getRight() - 16 - infoX), 22 };
}

juce::String SetCreatorPanel::previewInfoText (double bpm, const juce::String& time)
{
    const auto dot = utf8 ("  ·  ");
    return juce::String (bpm, 1) + " BPM" + dot + time + dot +
           tr ("Mausrad: Zoom · Ziehen: Waveform verschieben · Übersicht: Ganztrack-Sprung · "
               "Umschalt+Klick: Hotcue");
}

setcreator::BoxTitle SetCreatorPanel::previewInfoLines (const juce::String& info, juce::Rectangle<int> box)
{
    constexpr float infoFontHeight = 11.0f, smallestInfoFont = 9.5f;
    // Fits the text to the size of the same box paintPreviewPane() draws the lines in; another box
    // here would let the two disagree.
    return setcreator::fittedLines (info, infoFontHeight, juce::Font::plain, box.getWidth(), box.getHeight(),
                                    smallestInfoFont);
}

const StoredDeckState* SetCreatorPanel::cueStateFor (juce::int64 trackId) const
{
    // The panel holds the cue state of one track at a time, so other ids get null, and so does id
    // 0. The pointer refers to the panel's own cueState, whose content changes with the track it
    // is held for, so use it at once and do not keep it.
    return trackId != 0 && cueTrackId == trackId ? &cueState : nullptr;
}

double SetCreatorPanel::analysedTempo (juce::int64 trackId) const
{
    const auto grid = beatGrids.find (trackId);
    // Zero means that no beat grid is stored for the track; callers have to test for it before
    // using the value as a tempo.
    return grid != beatGrids.end() ? grid->second.bpm : 0.0;
}

const juce::Image* SetCreatorPanel::coverFor (juce::int64 trackId) const
{
    const auto cover = coverCache.find (trackId);
    // An invalid image in the cache counts as no cover, which sends paintTrackOverview() to its
    // gradient. The pointer leads into the cache and is meant for immediate use.
    return cover != coverCache.end() && cover->second.isValid() ? &cover->second : nullptr;
}
