/*
 * Paints the inspector tabs, the transition card, the key wheel, the energy chart and the list
 * header, and builds the texts they show. The painters read the generated set through
 * rowCandidate, which returns null for a row without a track. Painting also records geometry in
 * panel coordinates: tab and button rectangles, wheel outlines and chart points. The wheel card
 * and the chart are kept as images that are redrawn only when a hash of their inputs changes, so
 * whatever newly affects such a picture has to enter its hash too.
 */
#include "ui/setcreator/SetCreatorPanel.h"

#include "analysis/KeyNotation.h"
#include "library/LibraryService.h"
#include "settings/Localisation.h"
#include "settings/ThemeManager.h"
#include "ui/look/KeyColour.h"
#include "ui/setcreator/SetCreatorPaintText.h"
#include "ui/setcreator/SetCreatorText.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{
const juce::Colour selectedTabFill (0xff18232b);
const juce::Colour wheelHole (0xff090e12);
const juce::Colour pointCentre (0xd1ffffff);

constexpr int tabStripHeight = 40;
// The smallest horizontal scale a tab title may be drawn at. inspectorTabTitle measures with it
// and paintInspectorTabs draws with it, so both have to use the same value or a title judged to
// fit would be cut.
constexpr float tabSqueeze = 0.92f;
constexpr int pinSlotWidth = 27;
constexpr int menuSlotWidth = 34;
constexpr int minimumWheelSize = 80;
constexpr int wheelTitleHeight = 20;
constexpr int wheelHintHeight = 25;
constexpr int wheelNamesDiameter = 135;
constexpr int wheelLargeDiameter = 145;
constexpr float segmentHalfSpanDegrees = 14.4f;
constexpr int segmentArcSteps = 7;
// Fractions of the wheel's radius: the inner ring covers 0.31 to 0.67, the outer one 0.67 to 1,
// and the hole fills the rest.
constexpr float innerRingStart = 0.31f, ringSplit = 0.67f;
// The tempo axis runs from 100 to 140 BPM. Its three labels then fall on the energy lines: 100 at
// 0.0, 120 at 0.5 and 140 at 1.0.
constexpr double chartMinBpm = 100.0, chartBpmSpan = 40.0;
constexpr int chartPointHit = 18;

// Indexed by wheel number minus one, so 8A is entry 7, Am. majorNames has the same order, and 8B
// is its entry 7, C.
const char* const minorNames[] = {
    "G#m", "Ebm", "Bbm", "Fm", "Cm", "Gm", "Dm", "Am", "Em", "Bm", "F#m", "C#m"
};
const char* const majorNames[] = { "B", "F#", "Db", "Ab", "Eb", "Bb", "F", "C", "G", "D", "A", "E" };

juce::Colour themeColour (const theme::ColourToken& token)
{
    return theme::colour (token);
}

// Text with characters outside ASCII has to pass through here, since juce::String's plain
// constructor from const char* does not decode UTF-8.
juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

const juce::String& middleDot()
{
    static const juce::String dot = utf8 ("  ·  ");
    return dot;
}

void drawCard (juce::Graphics& g, juce::Rectangle<int> area, float radius)
{
    setcreator::drawCardBackground (g, area.toFloat(), radius);
}

// Cuts h px (or what is left) off the top.
juce::Rectangle<int> takeTop (juce::Rectangle<int>& area, int h)
{
    // The clamp turns a negative h into 0 and lets the last strip be shorter than asked for, so
    // callers can keep cutting after the area is used up.
    return area.removeFromTop (juce::jlimit (0, area.getHeight(), h));
}

juce::Rectangle<int> clampedReduce (juce::Rectangle<int> r, int dx, int dy)
{
    // The corner moves in by the full inset even when the size is already down to 0: a width of 30
    // with dx = 20 gives 0, not -10.
    return { r.getX() + dx, r.getY() + dy, juce::jmax (0, r.getWidth() - 2 * dx),
             juce::jmax (0, r.getHeight() - 2 * dy) };
}

// A smooth path through the points: each pair joined by a cubic with Catmull-Rom tangents.
juce::Path smoothPath (const std::vector<juce::Point<float>>& pts)
{
    juce::Path path;
    if (pts.empty())
        return path;
    path.startNewSubPath (pts.front());
    const int n = (int)pts.size();
    // Clamping the index repeats the first and last point as their own missing neighbours, so the
    // end pieces need no case of their own.
    const auto at = [&pts, n] (int i) { return pts[(size_t)juce::jlimit (0, n - 1, i)]; };
    for (int k = 0; k + 1 < n; ++k)
    {
        // The control points lie a sixth of the distance between the two neighbours away from the
        // end points. Adjoining pieces share that direction, so the curve has no corner at a
        // point.
        const auto c1 = at (k) + (at (k + 1) - at (k - 1)) / 6.0f;
        const auto c2 = at (k + 1) - (at (k + 2) - at (k)) / 6.0f;
        path.cubicTo (c1, c2, at (k + 1));
    }
    return path;
}

// Translates a wheel code into the musical name. A code that does not parse gives an empty string,
// which drawKeyWheel takes to mean that there is no current key. The table lookup is unchecked and
// relies on parsed numbers being 1..12.
juce::String traditionalName (const juce::String& wheelCode)
{
    int number = 0;
    bool minor = false;
    if (!parseWheelCode (wheelCode, number, minor))
        return {};
    return minor ? minorNames[number - 1] : majorNames[number - 1];
}
} // namespace

namespace setcreator
{
juce::String tempoChangeText (double currentBpm, double nextBpm)
{
    // From 125 to 127 BPM the difference is 2 and the percentage 2 * 100 / 125 = 1.6, which gives
    // "+2.0 BPM (+1.6%)".
    const double delta = nextBpm - currentBpm;
    const double percent = currentBpm > 0.0 ? delta * 100.0 / currentBpm : 0.0;
    const auto signed1 = [] (double v)
    {
        const auto text = juce::String (v, 1);
        // A change that rounds to zero reads +0.0, never -0.0.
        if (text == "-0.0")
            return juce::String ("+0.0");
        // Only the plus has to be added; a negative number brings its own sign.
        return (v >= 0.0 ? "+" : "") + text;
    };
    return signed1 (delta) + " BPM (" + signed1 (percent) + "%)";
}

// Uses the same two limits as scoreColour, so the word and the colour change at the same score.
juce::String scoreVerdict (int score)
{
    if (score >= veryGoodScore)
        return tr ("Sehr gut");
    return score >= goodScore ? tr ("Gut") : tr ("Prüfen");
}

juce::Colour scoreColour (int score)
{
    if (score >= veryGoodScore)
        return green;
    return theme::colour (score >= goodScore ? theme::accentWarning : theme::accentDanger);
}

juce::String musicalKeyName (int segment)
{
    if (segment < 0 || segment >= 24)
        return {};
    return segment < 12 ? minorNames[segment] : majorNames[segment - 12];
}

juce::String rowTempoText (double bpm)
{
    constexpr double hundredths = 100.0;
    const double rounded = std::round (bpm * hundredths) / hundredths;
    char buffer[32];
    // %g drops trailing zeros but prints six significant digits, so both decimals survive for
    // tempos below 10000. The comparison replaces a negative zero, which would print as -0.
    std::snprintf (buffer, sizeof (buffer), "%g", rounded == 0.0 ? 0.0 : rounded);
    return buffer;
}

CueSummary cueSummary (const StoredDeckState* state)
{
    CueSummary s;
    if (state != nullptr)
    {
        s.cues = state->cuePosition > 0.0 ? 1 : 0;
        for (const auto t : state->hotCuePositions)
            if (t >= 0.0)
                ++s.cues;
        s.loops = (int)state->savedLoops.size();
    }
    s.text = trCount (s.cues, "%1 Cue", "%1 Cues") + middleDot();
    if (s.loops == 0)
        s.text << tr ("Kein Loop");
    else
        s.text << trCount (s.loops, "%1 Loop", "%1 Loops");
    return s;
}

// Builds the line from left to right: position in the list, times, repeats and snap state.
// loopIndex counts from 0 and is shown from 1.
juce::String loopLineText (int loopIndex, int loopCount, const StoredDeckState::SavedLoop& loop, double tempo,
                           bool snap)
{
    const auto sep = utf8 (" · ");
    juce::String text =
        tr ("LOOP") + " " + juce::String (loopIndex + 1) + "/" + juce::String (loopCount) + sep;
    // A complete loop shows both times and, with a known tempo, its length in beats: 8 seconds at
    // 120 BPM are 8 / 0.5 = 16.0. With no end after the start, only the IN point is shown, and
    // with a negative start only the OUT point.
    if (loop.start >= 0.0 && loop.end > loop.start)
    {
        text << timeText (loop.start) << utf8 (" – ") << timeText (loop.end);
        if (tempo > 0.0)
            text << sep << juce::String ((loop.end - loop.start) / (60.0 / tempo), 1) << " Beats";
    }
    else if (loop.start >= 0.0)
        text << "IN " << timeText (loop.start);
    else
        text << "OUT " << timeText (loop.end);
    // A negative repeat count stands for endless repetition.
    if (loop.repeatCount < 0)
        text << utf8 (" · ∞");
    else
        text << sep << juce::String (loop.repeatCount) << utf8 ("× ") << tr ("spielen");
    // In the free case the separator is part of the translated text, so it must not be added a
    // second time.
    text << (snap ? sep + "Beat-Snap" : tr (" · Frei"));
    return text;
}

std::array<juce::String, 5> chartTimeLabels (double totalSeconds)
{
    std::array<juce::String, 5> labels;
    // The cast comes before the division, since j / 4 in whole numbers would be 0 up to the last
    // label. A set of 3600 seconds gives labels at 0, 900, 1800, 2700 and 3600.
    for (size_t j = 0; j < labels.size(); ++j)
        labels[j] = timeText ((double)j / 4.0 * totalSeconds);
    return labels;
}

juce::String previewTimeText (double durationSeconds, bool inPlayer, bool playing, double position,
                              double length)
{
    // Without a positive length there is no position to relate to, so the plain duration is shown
    // even for the track in the player.
    if (!inPlayer || length <= 0.0)
        return timeText (durationSeconds);
    return utf8 (playing ? "▶ " : "❚❚ ") + timeText (position) + " / " + timeText (length);
}
} // namespace setcreator

// The lookup between a row of the set and its track. Both indices are checked, so callers may pass
// -1 or the row after the last and only have to test for null. The pointer refers into candidates
// and must not be kept across a change to that list.
const setplan::Candidate* SetCreatorPanel::rowCandidate (int row) const
{
    if (row < 0 || row >= (int)result.rows.size())
        return nullptr;
    const int index = result.rows[(size_t)row].candidateIndex;
    return candidates.isValidIndex (index) ? &candidates[(size_t)index] : nullptr;
}

double SetCreatorPanel::chartTotalSeconds() const
{
    // The start of the row after the last one is the total length.
    return rowStartSeconds ((int)result.rows.size());
}

// Adds up the full durations of the rows before this one, so with tracks of 300 and 240 seconds
// row 2 starts at 540. A row without a track adds nothing, a row number past the end gives the
// total, and 0 or less gives 0.
double SetCreatorPanel::rowStartSeconds (int row) const
{
    double t = 0.0;
    for (int r = 0; r < row && r < (int)result.rows.size(); ++r)
        if (const auto* c = rowCandidate (r))
            t += c->durationSeconds;
    return t;
}

// ---- inspector tabs -----------------------------------------------------------------------

setcreator::BoxTitle SetCreatorPanel::inspectorTabTitle (const juce::String& label, bool selected, int width)
{
    constexpr float tabFontHeight = 12.0f, smallestTabFont = 9.0f;
    const int style = selected ? juce::Font::bold : juce::Font::plain;
    // A title takes one line wherever its bold face fits on one down to the smallest size, the
    // face a tab shows while selected: selecting a tab only makes its title bold and never breaks
    // it onto two lines.
    const float room = (float)width / tabSqueeze;
    // The test uses the bold face for unselected tabs too; the font returned is then fitted again
    // in the face the tab really shows.
    const auto bold = setcreator::fittedFont (label, tabFontHeight, juce::Font::bold, room, smallestTabFont);
    if (bold.getStringWidthFloat (label) * tabSqueeze <= (float)width + 0.5f)
        return { juce::StringArray (label),
                 setcreator::fittedFont (label, tabFontHeight, style, room, smallestTabFont) };
    return setcreator::boxTitle (label, tabFontHeight, style, width, tabSqueeze, smallestTabFont);
}

// Divides the strip from both ends: the pin and menu buttons are cut off the right, and the tabs
// share what remains. The rectangles are stored in the panel and are cleared first, so an area too
// small to paint leaves no old ones behind.
void SetCreatorPanel::paintInspectorTabs (juce::Graphics& g, juce::Rectangle<int> area)
{
    tabRects.fill ({});
    menuButtonRect = {};
    pinButtonRect = {};
    if (area.getWidth() < 1 || area.getHeight() < 1)
        return;
    const auto strip = area.withHeight (juce::jmin (area.getHeight(), tabStripHeight));
    drawCard (g, strip, 7.0f);

    const int s = juce::jmax (0, strip.getHeight() - 2);
    // Width not yet given away, counted from the left. At a width of 400 it starts at 396, the
    // buttons leave 369 and then 335, the gap leaves 332, and each of the four tabs gets 83.
    int free = juce::jmax (area.getWidth() - 4, 0);
    const auto cutButton = [&] (int slotWidth)
    {
        const int slot = juce::jmin (free, slotWidth);
        free -= slot;
        // Because free has already shrunk by the slot, it is also the button's offset from the
        // left. Two pixels of the slot stay empty as a gap, and a slot under 3 px gives a button
        // of width 0.
        return juce::Rectangle<int> (area.getX() + 3 + free, area.getY() + 6, slot < 3 ? 0 : slot - 2,
                                     juce::jmax (s - 10, 0));
    };
    pinButtonRect = cutButton (pinSlotWidth);
    menuButtonRect = cutButton (menuSlotWidth);
    free -= juce::jmin (3, free);

    // Read by tab index below, so the order here is the order of the tabs, and inspectorTabCount
    // must not exceed the number of entries.
    const juce::String labels[] = { tr ("ÜBERSICHT"), tr ("ÜBERGANG"), tr ("SET-CHECK"), tr ("DETAILS") };
    int x = area.getX() + 2;
    for (int i = 0; i < inspectorTabCount; ++i)
    {
        // Dividing by the tabs still to come spreads the rounding remainder: 334 px become 83, 83,
        // 84 and 84, with nothing left over.
        const int w = juce::jmin (free, free / (inspectorTabCount - i));
        tabRects[(size_t)i] = { x, area.getY() + 1, w, s };
        x += w;
        free -= w;
    }
    for (int i = 0; i < inspectorTabCount; ++i)
    {
        const auto tab = tabRects[(size_t)i];
        const bool selected = i == inspectorTab;
        if (selected)
        {
            g.setColour (selectedTabFill.withAlpha (0.92f));
            g.fillRect (tab);
            g.setColour (setcreator::accent);
            // The underline is 2 px high and 7 px in from both sides; jmax keeps its right edge
            // from passing the left one on a narrow tab.
            g.fillRect (juce::Rectangle<int>::leftTopRightBottom (
                tab.getX() + 7, tab.getBottom() - 2, juce::jmax (tab.getX() + 7, tab.getRight() - 7),
                tab.getBottom()));
        }
        g.setColour (themeColour (selected ? theme::textPrimary : theme::textSecondary));
        const auto box = tab.reduced (inspectorTabTextInset, 0);
        if (box.getWidth() <= 0 || box.getHeight() <= 0)
            continue;
        const auto title = inspectorTabTitle (labels[i], selected, box.getWidth());
        g.setFont (title.font);
        if (title.lines.size() == 1)
            g.drawFittedText (labels[i], box, juce::Justification::centred, 1, tabSqueeze);
        else
        {
            // The two lines form a block in the middle of the tab. The upper one is aligned to its
            // bottom and the lower one to its top, so they stay close together. A box lower than
            // two lines shortens the second.
            const int lineHeight = (int)std::ceil (title.font.getHeight());
            const auto lines =
                box.withSizeKeepingCentre (box.getWidth(), juce::jmin (box.getHeight(), 2 * lineHeight));
            g.drawText (title.lines[0], lines.withHeight (lineHeight), juce::Justification::centredBottom,
                        false);
            g.drawText (title.lines[1], lines.withTrimmedTop (lineHeight), juce::Justification::centredTop,
                        false);
        }
    }

    g.setColour (themeColour (theme::textPrimary).withAlpha (0.86f));
    g.setFont (juce::Font (14.0f, juce::Font::bold));
    g.drawText (utf8 ("···"), menuButtonRect, juce::Justification::centred, false);

    const float cx = (float)(pinButtonRect.getX() + pinButtonRect.getWidth() / 2);
    const float cy = (float)(pinButtonRect.getY() + pinButtonRect.getHeight() / 2);
    juce::Path pin;
    // The pin's head is a closed outline and its needle a separate open line, stroked together.
    pin.startNewSubPath (cx - 4, cy - 7);
    pin.lineTo (cx + 4, cy - 7);
    pin.lineTo (cx + 2, cy - 1);
    pin.lineTo (cx + 5, cy + 2);
    pin.lineTo (cx - 5, cy + 2);
    pin.lineTo (cx - 2, cy - 1);
    pin.closeSubPath();
    pin.startNewSubPath (cx, cy + 2);
    pin.lineTo (cx, cy + 8);
    g.setColour (inspectorPinned ? setcreator::accent : themeColour (theme::textPrimary).withAlpha (0.82f));
    g.strokePath (pin, juce::PathStrokeType (1.25f));
}

// ---- transition card ----------------------------------------------------------------------

void SetCreatorPanel::paintTransitionCard (juce::Graphics& g, juce::Rectangle<int> bounds)
{
    if (bounds.getWidth() <= 0 || bounds.getHeight() <= 0)
        return;
    drawCard (g, bounds, 9.0f);
    auto inner =
        juce::Rectangle<int> (bounds.getX() + 16, bounds.getY() + 13, juce::jmax (0, bounds.getWidth() - 32),
                              juce::jmax (0, bounds.getHeight() - 26));
    const auto header = takeTop (inner, 27);
    g.setColour (themeColour (theme::textPrimary));
    g.setFont (juce::Font (16.0f, juce::Font::bold));
    g.drawText (tr ("Übergang zum nächsten Track"), header.withWidth (juce::jmin (header.getWidth(), 250)),
                juce::Justification::centredLeft, true);
    const auto badgeSlot = header.withTrimmedLeft (juce::jmax (0, header.getWidth() - 18));
    // Centres a 16 px icon in the 18 px at the right end of the header.
    const auto infoBox = juce::Rectangle<float> (16.0f, 16.0f).withCentre (badgeSlot.toFloat().getCentre());
    setcreator::drawInfoIcon (g, infoBox);
    // Takes over the font that is current once the icon has been drawn; the message for a missing
    // transition uses it.
    const auto infoFont = g.getCurrentFont();
    takeTop (inner, 8);

    const int E = inner.getHeight();
    // The gauge gets a third of the height and the three rows share the rest, less 3 px. A card
    // 200 px high leaves 139 here, so the gauge is 46 and a row 30. If the lower limits ask for
    // more than there is, takeTop cuts the later parts short.
    const int G = juce::jlimit (32, 50, E / 3);
    const int r = juce::jlimit (22, 39, (E - G - 3) / 3);

    const auto* current = rowCandidate (selectedRow);
    const auto* next = rowCandidate (selectedRow + 1);
    // Reached for the last row, and also with no selection or a row whose track cannot be found.
    if (current == nullptr || next == nullptr)
    {
        g.setColour (themeColour (theme::textSecondary));
        g.setFont (infoFont);
        g.drawText (tr ("Für den letzten Track gibt es keinen Folgeübergang."), inner,
                    juce::Justification::centred, true);
        return;
    }

    // Rounded before it is compared with the limits, so a fit of 0.846 becomes 85 and already
    // earns the best verdict. Badge, word and colour all use this one number.
    const int score = (int)std::lround (setcreator::transitionFit (*current, *next) * 100.0);
    const auto verdictColour = setcreator::scoreColour (score);
    const auto moveType = setplan::keyMoveType (current->key, next->key);
    // values, labels and colours are read with the same index, so their entries have to stay in
    // step.
    const juce::String values[] = { next->title, setcreator::tempoChangeText (current->bpm, next->bpm),
                                    keyToWheelCode (current->key) + utf8 (" → ") +
                                        keyToWheelCode (next->key) + middleDot() +
                                        setcreator::keyMoveLabel (moveType) };
    const juce::String labels[] = { tr ("Nächster Track"), tr ("BPM-Wechsel"), tr ("Key-Kompatibilität") };
    const juce::Colour colours[] = { themeColour (theme::textPrimary), themeColour (theme::textPrimary),
                                     verdictColour };
    for (int i = 0; i < 3; ++i)
    {
        auto line = takeTop (inner, r);
        // The caption takes 42 percent, 126 of 300 px. removeFromLeft also shortens line, which
        // leaves the rest for the value.
        const auto label = line.removeFromLeft (juce::jmin (line.getWidth(), line.getWidth() * 42 / 100));
        g.setColour (themeColour (theme::textSecondary));
        g.setFont (juce::Font (12.0f));
        g.drawText (labels[i], label, juce::Justification::centredLeft, true);
        g.setColour (colours[i]);
        g.setFont (juce::Font (12.0f, juce::Font::bold));
        g.drawText (values[i], line, juce::Justification::centredLeft, true);
        g.setColour (themeColour (theme::borderSubtle).withAlpha (0.75f));
        g.fillRect (inner.getX(), line.getBottom() - 1, inner.getWidth(), 1);
    }

    auto gauge = takeTop (inner, G);
    // The same 42 percent as in the rows above, so that the badge starts in their value column.
    const auto label = gauge.withWidth (juce::jmin (gauge.getWidth(), gauge.getWidth() * 42 / 100));
    g.setColour (themeColour (theme::textSecondary));
    g.setFont (juce::Font (12.0f));
    g.drawText (tr ("Harmonie-Score"), label, juce::Justification::centredLeft, true);
    const float e = (float)label.getRight();
    // With b as the radius, the badge begins 5 px after the label column and the word 7 px after
    // the badge. A gauge height of 46 gives a radius of about 17.9.
    const float b = juce::jlimit (14.0f, 21.0f, (float)G * 0.39f);
    setcreator::drawSlotBadge (g, { e + b + 5.0f, gauge.toFloat().getCentreY() }, b, score, verdictColour);
    const int wordX = (int)(e + 2.0f * b + 12.0f);
    g.setColour (verdictColour);
    g.drawText (setcreator::scoreVerdict (score),
                juce::Rectangle<int>::leftTopRightBottom (
                    wordX, gauge.getY(), juce::jmax (wordX, gauge.getRight()), gauge.getBottom()),
                juce::Justification::centredLeft, true);
}

// ---- key wheel ----------------------------------------------------------------------------

void SetCreatorPanel::drawKeyWheel (juce::Graphics& g, juce::Rectangle<int> bounds)
{
    // The outlines are built by appending, so without clearing they would grow with every drawing.
    // Doing it before the size check also leaves none behind when the wheel is too small to show.
    for (auto& p : keySegments)
        p.clear();
    if (bounds.getWidth() < minimumWheelSize || bounds.getHeight() < minimumWheelSize)
        return;

    g.setColour (themeColour (theme::textPrimary));
    g.setFont (juce::Font (12.5f, juce::Font::bold));
    g.drawText (tr ("CAMELOT-WHEEL"), bounds.withHeight (wheelTitleHeight), juce::Justification::centred,
                true);
    const auto wheelArea = bounds.withTrimmedTop (wheelTitleHeight).withTrimmedBottom (wheelHintHeight);

    // The diameter comes from the smaller side between title and hint. Bounds of 180 by 200 leave
    // 180 by 155, so it is 151, enough for the larger text and the musical names.
    const int D = juce::jmax (60, juce::jmin (wheelArea.getHeight(), wheelArea.getWidth()) - 4);
    const float R = (float)D / 2.0f;
    const juce::Point<float> centre ((float)(bounds.getX() + bounds.getWidth() / 2),
                                     (float)(wheelArea.getY() + wheelArea.getHeight() / 2));

    // Without a selection, the first row of the set supplies the current key.
    const auto* current = rowCandidate (selectedRow >= 0 ? selectedRow : 0);
    const juce::String currentKey = current != nullptr ? keyToWheelCode (current->key) : juce::String();
    const juce::String currentName = traditionalName (currentKey);

    // How many rows of the set use each segment. Minor keys fill 0..11 and major keys 12..23, so
    // 8A counts at 7 and 8B at 19, matching the index i in the drawing loop below. Keys that do
    // not parse are left out.
    std::array<int, keySegmentCount> usage{};
    for (int row = 0; row < (int)result.rows.size(); ++row)
        if (const auto* c = rowCandidate (row))
        {
            int number = 0;
            bool minor = false;
            if (parseWheelCode (keyToWheelCode (c->key), number, minor))
                ++usage[(size_t)((minor ? 0 : 12) + number - 1)];
        }

    const bool largeText = D >= wheelLargeDiameter;
    // Angles start at the right and run clockwise, because y grows downwards on the screen.
    const auto polar = [centre] (float radius, float degrees)
    {
        const float a = juce::degreesToRadians (degrees);
        return juce::Point<float> (centre.x + radius * std::cos (a), centre.y + radius * std::sin (a));
    };

    for (int ring = 0; ring < 2; ++ring)
    {
        const float inner = ring == 0 ? innerRingStart * R : ringSplit * R;
        const float outer = ring == 0 ? ringSplit * R : R;
        for (int n = 1; n <= 12; ++n)
        {
            const int i = ring * 12 + n - 1;
            // Places the numbers as on a clock: 12 gives 270 degrees, which is the top, and 3
            // gives 0, on the right.
            const float theta = (float)n * 30.0f - 90.0f;
            const float a0 = theta - segmentHalfSpanDegrees, a1 = theta + segmentHalfSpanDegrees;
            auto& outline = keySegments[(size_t)i];
            // Runs along the outer arc and back along the inner one, both as short straight lines.
            // The path stays in keySegments after painting, in the coordinates of bounds.
            outline.startNewSubPath (polar (inner, a0));
            for (int k = 0; k <= segmentArcSteps; ++k)
                outline.lineTo (polar (outer, a0 + (a1 - a0) * (float)k / segmentArcSteps));
            for (int k = segmentArcSteps; k >= 0; --k)
                outline.lineTo (polar (inner, a0 + (a1 - a0) * (float)k / segmentArcSteps));
            outline.closeSubPath();

            const auto name = setcreator::camelotName (i);
            const auto keyName = setcreator::musicalKeyName (i);
            const bool isCurrent = name == currentKey;
            const bool excluded = excludedKeys.count (name) > 0;
            const bool preferred = preferredKeys.count (name) > 0;
            const bool hovered = i == hoverSegment;
            bool reachable = false;
            if (currentName.isNotEmpty())
            {
                // A segment is reachable if the move from the current key to it has a limit other
                // than 0. The range check has to come first, because the move type is used as an
                // index.
                const int move = setplan::keyMoveType (currentName, keyName);
                reachable = move >= 0 && move < setplan::keyMoveTypeCount && keyMoveLimits[(size_t)move] != 0;
            }

            // Depends on the number alone, so the minor and major segments of one number sit at
            // the same place on the colour scale; 7 is at 0.5.
            const auto base = setcreator::energyColour ((n - 1) / 12.0, ring == 1 ? 0.6f : 0.46f);
            juce::Colour fill = base;
            // Exclusion outranks preference, and preference outranks hovering. The outline below
            // has its own order with the current key first, so a current key that is excluded has
            // the danger fill inside a warning-coloured outline.
            if (excluded)
                fill = themeColour (theme::accentDanger).withAlpha (0.3f);
            else if (preferred)
                fill = base.brighter (0.34f).withAlpha (0.86f);
            else if (hovered)
                fill = base.brighter (0.22f).withAlpha (0.82f);
            g.setColour (fill);
            g.fillPath (outline);

            juce::Colour line = setcreator::outline.brighter (0.16f);
            float width = (preferred || hovered) ? 1.5f : 0.75f;
            if (isCurrent)
            {
                line = themeColour (theme::accentWarning);
                width = 2.2f;
            }
            else if (excluded)
                line = themeColour (theme::accentDanger);
            else if (preferred)
                line = setcreator::accent;
            else if (reachable)
                line = setcreator::green.withAlpha (0.62f);
            g.setColour (line);
            g.strokePath (outline, juce::PathStrokeType (width));

            // Slightly outside the middle of the ring: 0.85 of the radius for the outer ring,
            // whose middle is at 0.835, and 0.51 for the inner one, whose middle is at 0.49.
            const float labelRadius =
                ring == 1 ? 0.51f * (ringSplit * R + R) : 0.52f * (innerRingStart * R + ringSplit * R);
            const auto box =
                ring == 1 ? juce::Rectangle<float> (40.0f, 27.0f) : juce::Rectangle<float> (34.0f, 24.0f);
            const auto labelBox = box.withCentre (polar (labelRadius, theta));
            // The wheel code takes the top 13 px of the box, and the musical name gets the 14 or
            // 11 px below.
            const auto nameBox = labelBox.withHeight (juce::jmin (13.0f, labelBox.getHeight()));
            g.setColour (themeColour (theme::textPrimary).withAlpha (excluded ? 0.55f : 0.96f));
            g.setFont (juce::Font (largeText ? 10.0f : 8.5f, juce::Font::bold));
            g.drawText (name, nameBox, juce::Justification::centred, false);
            if (D >= wheelNamesDiameter)
            {
                g.setColour (themeColour (theme::textPrimary).withAlpha (0.72f));
                g.setFont (juce::Font (7.5f));
                g.drawText (keyName, labelBox.withTrimmedTop (nameBox.getHeight()),
                            juce::Justification::centredTop, false);
            }
            // One dot marks a key the set uses, however many rows share it.
            if (usage[(size_t)i] > 0)
            {
                g.setColour (setcreator::accent);
                g.fillEllipse (juce::Rectangle<float> (4.6f, 4.6f).withCentre (polar (outer - 5.0f, theta)));
            }
        }
    }

    const float hole = 2.0f * innerRingStart * R;
    g.setColour (wheelHole);
    g.fillEllipse (juce::Rectangle<float> (hole, hole).withCentre (centre));
    g.setFont (juce::Font (largeText ? 14.0f : 11.0f, juce::Font::bold));
    g.setColour (themeColour (currentKey.isNotEmpty() ? theme::accentWarning : theme::textSecondary));
    g.drawText (currentKey.isNotEmpty() ? currentKey : juce::String ("KEY"),
                juce::Rectangle<float> (hole, hole).withCentre (centre), juce::Justification::centred, false);

    g.setColour (themeColour (theme::textSecondary));
    g.setFont (juce::Font (8.5f));
    g.drawText (tr ("Klick: bevorzugen · Rechtsklick: ausschließen"),
                bounds.withTrimmedTop (bounds.getHeight() - wheelHintHeight), juce::Justification::centred,
                true);
}

void SetCreatorPanel::paintKeyWheel (juce::Graphics& g, juce::Rectangle<int> bounds)
{
    drawKeyWheel (g, bounds);
}

// Shows the wheel from a stored picture. The hash covers position, size, hovered segment, current
// key, the rows' keys, the preferred and excluded keys, the move limits, the theme colours and the
// title's translation. Something drawKeyWheel starts to read must be mixed in here as well, or the
// old picture stays on screen.
void SetCreatorPanel::paintKeyWheelCard (juce::Graphics& g, juce::Rectangle<int> card)
{
    const auto bounds = card.reduced (12, 10);
    juce::uint64 h = 0;
    for (const int v : { card.getX(), card.getY(), card.getWidth(), card.getHeight(), hoverSegment })
        mixHash (h, (juce::uint64) (juce::int64)v);
    const auto* current = rowCandidate (selectedRow >= 0 ? selectedRow : 0);
    mixHash (h, current != nullptr ? (juce::uint64)current->key.hashCode64() : 0);
    for (int row = 0; row < (int)result.rows.size(); ++row)
        if (const auto* c = rowCandidate (row))
            mixHash (h, (juce::uint64)c->key.hashCode64());
    for (const auto* keys : { &preferredKeys, &excludedKeys })
    {
        // The size in front of each set marks where it begins, so moving a key from preferred to
        // excluded changes the hash although the keys taken together are the same.
        mixHash (h, (juce::uint64)keys->size());
        for (const auto& k : *keys)
            mixHash (h, (juce::uint64)k.hashCode64());
    }
    for (const int limit : keyMoveLimits)
        mixHash (h, (juce::uint64) (juce::int64)limit);
    mixHash (h, themeSignature());
    mixHash (h, (juce::uint64)tr ("CAMELOT-WHEEL").hashCode64());

    // An opaque picture of the page under the card, the card and the wheel: copied, not blended.
    // Same card and inputs: the outlines of the last drawing still hold.
    if (!wheelImage.isValid() || h != wheelImageSignature)
    {
        wheelImage = juce::Image (juce::Image::RGB, card.getWidth(), card.getHeight(), false,
                                  juce::SoftwareImageType());
        juce::Graphics ig (wheelImage);
        // Shifts the card's corner to the image's origin, so the drawing code keeps using panel
        // coordinates and the outlines it stores need no conversion.
        ig.addTransform (juce::AffineTransform::translation ((float)-card.getX(), (float)-card.getY()));
        fillPageBackground (ig);
        setcreator::drawCardBackground (ig, card.toFloat(), 9.0f);
        drawKeyWheel (ig, bounds);
        wheelImageSignature = h;
    }
    g.drawImageAt (wheelImage, card.getX(), card.getY());
}

// Covers the theme colours that the two stored pictures draw with through themeColour. Another
// token used there has to join this list, or a theme change would not redraw them.
juce::uint64 SetCreatorPanel::themeSignature()
{
    juce::uint64 h = 0;
    for (const auto* token : { &theme::textPrimary, &theme::textSecondary, &theme::borderSubtle,
                               &theme::accentWarning, &theme::accentDanger })
        mixHash (h, (juce::uint64)theme::colour (*token).getARGB());
    return h;
}

void SetCreatorPanel::mixHash (juce::uint64& hash, juce::uint64 value)
{
    // The shifted old hash enters each step, so the same values in another order lead to a
    // different result. Unsigned overflow wraps and is harmless here.
    hash ^= value + 0x9e3779b97f4a7c15ull + (hash << 6) + (hash >> 2);
}

// Hashes the exact bits, so the smallest change in a value counts. With this overload beside the
// integer one, an int argument would be ambiguous, which is why callers cast theirs.
void SetCreatorPanel::mixHash (juce::uint64& hash, double value)
{
    juce::uint64 bits = 0;
    std::memcpy (&bits, &value, sizeof (bits));
    mixHash (hash, bits);
}

// ---- energy chart -------------------------------------------------------------------------

SetCreatorPanel::EnergyChartLayout SetCreatorPanel::energyChartLayout (juce::Rectangle<int> bounds)
{
    constexpr int energyColumnWidth = 44, bpmColumnWidth = 42, timeLineHeight = 23;
    // The axis captions sit above the plot: the top grid line's label reaches half its height
    // above the line and stays clear of them.
    constexpr int plotTop = chartHeadingHeight + chartAxisLabelHeight / 2 + 2;
    EnergyChartLayout l;
    const auto inner = clampedReduce (bounds, 20, 10);
    auto plot = inner;
    l.energyColumn = plot.removeFromLeft (juce::jmin (energyColumnWidth, plot.getWidth()));
    l.bpmColumn = plot.removeFromRight (juce::jmin (plot.getWidth(), bpmColumnWidth));
    l.timeLine = plot.removeFromBottom (juce::jmin (inner.getHeight(), timeLineHeight));
    plot.removeFromTop (juce::jmin (plot.getHeight(), plotTop));
    l.plot = plot;
    return l;
}

// Draws the whole chart except the hover effect and refills the point lists on the way. Layers go
// from back to front: grid, area, energy curve, tempo curve, markers, key dots. paintEnergyChart
// relies on that order when it repairs what the hover rings cover.
void SetCreatorPanel::drawEnergyChart (juce::Graphics& g, juce::Rectangle<int> bounds)
{
    chartPoints.clear();
    chartPointCentres.clear();
    if (bounds.getWidth() <= 0 || bounds.getHeight() <= 0)
        return;
    drawCard (g, bounds, 9.0f);
    const auto layout = energyChartLayout (bounds);
    const auto& plot = layout.plot;
    const auto& energyColumn = layout.energyColumn;
    const auto& bpmColumn = layout.bpmColumn;
    const auto& timeLine = layout.timeLine;
    const float left = (float)plot.getX(), top = (float)plot.getY();
    const float pw = (float)plot.getWidth(), ph = (float)plot.getHeight();
    const float bottom = top + ph;
    // Kept for paintEnergyChart, which has to find the key dots again when this function has not
    // run.
    chartPlotBottom = bottom;

    g.setColour (themeColour (theme::textSecondary));
    g.setFont (juce::Font (12.0f));
    g.drawFittedText (tr ("Energie"),
                      energyColumn.withHeight (juce::jmin (chartHeadingHeight, energyColumn.getHeight())),
                      juce::Justification::centredLeft, 1);
    g.drawText ("BPM", bpmColumn.withHeight (juce::jmin (chartHeadingHeight, bpmColumn.getHeight())),
                juce::Justification::centredRight, true);

    const int n = (int)result.rows.size();
    // One row has no span to draw, and the spacing below divides by n - 1. The point lists stay
    // empty here, which also switches off the hover drawing. A warning takes precedence over the
    // general hint.
    if (n <= 1)
    {
        g.setFont (juce::Font (12.0f));
        if (warningText.isNotEmpty())
        {
            g.setColour (themeColour (theme::accentWarning));
            g.drawText (warningText, plot, juce::Justification::centred, true);
        }
        else
        {
            g.setColour (themeColour (theme::textSecondary));
            g.drawText (tr ("Filter festlegen und „Set generieren“ wählen."), plot,
                        juce::Justification::centred, true);
        }
        return;
    }

    for (const double v : { 0.0, 0.5, 1.0 })
    {
        const float y = bottom - (float)v * ph;
        g.setColour (themeColour (theme::borderSubtle).withAlpha (0.72f));
        g.fillRect (left, y, pw, 1.0f);
        g.setColour (themeColour (theme::textSecondary));
        g.drawText (juce::String (v, 1),
                    juce::Rectangle<float> ((float)energyColumn.getX(), y - 7.0f, 36.0f, 14.0f),
                    juce::Justification::centredLeft, false);
    }
    for (const double bpm : { 100.0, 120.0, 140.0 })
    {
        // Same vertical scale as the tempo curve: 120 BPM is 20 of 40, halfway up the plot.
        const float y = bottom - (float)((bpm - chartMinBpm) * ph / chartBpmSpan);
        g.drawText (juce::String ((int)bpm),
                    juce::Rectangle<float> ((float)bpmColumn.getX() + 7.0f, y - 7.0f,
                                            juce::jmax (0.0f, (float)bpmColumn.getWidth() - 7.0f), 14.0f),
                    juce::Justification::centredRight, false);
    }

    std::vector<juce::Point<float>> energyPoints, tempoPoints;
    energyPoints.reserve ((size_t)n);
    tempoPoints.reserve ((size_t)n);
    for (int k = 0; k < n; ++k)
    {
        // Rows are spread evenly by number, not by duration: five rows on 400 px stand 100 px
        // apart.
        const float x = left + (float)k * pw / (float)(n - 1);
        const auto& row = result.rows[(size_t)k];
        const float y = top + ph - (float)juce::jlimit (0.0, 1.0, row.energyTarget) * ph;
        energyPoints.emplace_back (x, y);
        chartPointCentres.emplace_back (x, y);
        // An 18 px square around the marker, in whole pixels: a point at (100, 50) gives one
        // starting at (91, 41). The exact centre is kept separately for drawing.
        chartPoints.emplace_back ((int)std::lround (x) - chartPointHit / 2,
                                  (int)std::lround (y) - chartPointHit / 2, chartPointHit, chartPointHit);
        const auto* c = rowCandidate (k);
        // A row without a track counts as 0 BPM, which the clamp below puts on the bottom line.
        // Tempos under 100 end up there as well, and those above 140 on the top line.
        const double bpm = c != nullptr ? c->bpm : 0.0;
        tempoPoints.emplace_back (
            x, top + ph - (float)juce::jlimit (0.0, 1.0, (bpm - chartMinBpm) / chartBpmSpan) * ph);
    }

    const auto curve = smoothPath (energyPoints);
    // A copy is closed along the bottom for the fill; the curve itself stays open, so its strokes
    // do not run around the area.
    auto area = curve;
    area.lineTo (left + pw, bottom);
    area.lineTo (left, bottom);
    area.closeSubPath();
    g.setGradientFill (setcreator::energyGradient (left, left + pw, 0.18f));
    g.fillPath (area);
    const juce::PathStrokeType::JointStyle joint = juce::PathStrokeType::curved;
    // Wide and faint first, narrow and opaque last, which gives a glow around a clear line. In the
    // reverse order the wide strokes would tint the line.
    for (const auto& [width, alpha] :
         { std::pair{ 9.0f, 0.1f }, std::pair{ 5.0f, 0.3f }, std::pair{ 2.4f, 1.0f } })
    {
        g.setGradientFill (setcreator::energyGradient (left, left + pw, alpha));
        g.strokePath (curve, juce::PathStrokeType (width, joint, juce::PathStrokeType::rounded));
    }
    {
        juce::Path dashed;
        const float dashes[] = { 4.0f, 4.0f };
        // The dashes of 4 px with 4 px gaps come out as a finished outline, so it is filled below
        // and not stroked.
        juce::PathStrokeType (1.3f).createDashedStroke (dashed, smoothPath (tempoPoints), dashes, 2);
        g.setGradientFill (setcreator::energyGradient (left, left + pw, 0.88f));
        g.fillPath (dashed);
    }

    for (int k = 0; k < n; ++k)
    {
        const auto p = energyPoints[(size_t)k];
        const auto colour = setcreator::energyColour ((double)k / juce::jmax (n - 1, 1));
        const bool hovered = false; // the hovered point is drawn over the still picture
        if (hovered)
        {
            g.setColour (colour.withAlpha ((juce::uint8)0x2e));
            g.fillEllipse (juce::Rectangle<float> (25.0f, 25.0f).withCentre (p));
            g.setColour (colour.withAlpha ((juce::uint8)0x85));
            g.fillEllipse (juce::Rectangle<float> (13.0f, 13.0f).withCentre (p));
        }
        const float size = hovered ? 7.0f : 5.0f;
        g.setColour (colour);
        g.fillEllipse (juce::Rectangle<float> (size, size).withCentre (p));
        g.setColour (pointCentre);
        g.fillEllipse (juce::Rectangle<float> (2.2f, 2.2f).withCentre (p));
    }

    g.setColour (themeColour (theme::textSecondary));
    g.setFont (juce::Font (12.0f));
    const auto times = setcreator::chartTimeLabels (chartTotalSeconds());
    for (int j = 0; j <= 4; ++j)
    {
        // Boxes of 64 px are centred on the quarters of the plot. With the outer labels aligned to
        // the outer edges, the first begins 32 px left of the plot and the last ends 32 px right
        // of it.
        const int boxX = (int)(left + (float)j / 4.0f * pw) - 32;
        const auto just = j == 0   ? juce::Justification::centredLeft
                          : j == 4 ? juce::Justification::centredRight
                                   : juce::Justification::centred;
        g.drawText (times[(size_t)j], juce::Rectangle<int> (boxX, timeLine.getY(), 64, 18), just, false);
    }
    for (int k = 0; k < n; ++k)
    {
        const auto* c = rowCandidate (k);
        g.setColour (keyColour (c != nullptr ? c->key : juce::String()));
        // Centred on the bottom grid line, directly below the marker of the same row.
        g.fillEllipse (energyPoints[(size_t)k].x - 4.0f, bottom - 3.5f, 8.0f, 8.0f);
    }
}

// Puts the stored chart on screen and draws the hovered point over it. The hover state stays out
// of the hash on purpose, so moving the mouse from point to point does not redraw the chart. Empty
// bounds drop the points and the image, so nothing old remains.
void SetCreatorPanel::paintEnergyChart (juce::Graphics& g, juce::Rectangle<int> bounds)
{
    if (bounds.getWidth() <= 0 || bounds.getHeight() <= 0)
    {
        chartPoints.clear();
        chartPointCentres.clear();
        chartImage = {};
        return;
    }
    juce::uint64 h = 0;
    for (const int v : { bounds.getX(), bounds.getY(), bounds.getWidth(), bounds.getHeight() })
        mixHash (h, (juce::uint64) (juce::int64)v);
    mixHash (h, (juce::uint64)result.rows.size());
    for (int k = 0; k < (int)result.rows.size(); ++k)
    {
        mixHash (h, result.rows[(size_t)k].energyTarget);
        if (const auto* c = rowCandidate (k))
        {
            mixHash (h, c->bpm);
            // Durations do not move the points, but the time labels depend on them.
            mixHash (h, c->durationSeconds);
            mixHash (h, (juce::uint64)c->key.hashCode64());
        }
    }
    mixHash (h, (juce::uint64)warningText.hashCode64());
    mixHash (h, themeSignature());
    mixHash (h, (juce::uint64)tr ("Energie").hashCode64());

    if (!chartImage.isValid() || h != chartImageSignature)
    {
        // Opaque, with the page under the card's corners: copied, not blended.
        chartImage = juce::Image (juce::Image::RGB, bounds.getWidth(), bounds.getHeight(), false,
                                  juce::SoftwareImageType());
        juce::Graphics ig (chartImage);
        ig.addTransform (juce::AffineTransform::translation ((float)-bounds.getX(), (float)-bounds.getY()));
        fillPageBackground (ig);
        // Also refreshes the point lists and chartPlotBottom. When the stored image is reused,
        // those values still belong to it, because the bounds are part of the hash.
        drawEnergyChart (ig, bounds);
        chartImageSignature = h;
    }
    g.drawImageAt (chartImage, bounds.getX(), bounds.getY());

    // Counts the drawn points and not the rows: a set of one row has a row 0 but no point to
    // hover.
    const int n = (int)chartPointCentres.size();
    const int k = hoverRow;
    if (hoverKind != hoverEnergyPoint || k < 0 || k >= n)
        return;
    // The hovered point grows and gets its rings; the markers drawn after it in the set's order
    // and the key dots stay on top of them.
    const auto p = chartPointCentres[(size_t)k];
    // The same formula as for the markers in drawEnergyChart, so the ones redrawn here match the
    // picture beneath.
    const auto colourAt = [n] (int j)
    { return setcreator::energyColour ((double)j / juce::jmax (n - 1, 1)); };
    const auto colour = colourAt (k);
    g.setColour (colour.withAlpha ((juce::uint8)0x2e));
    g.fillEllipse (juce::Rectangle<float> (25.0f, 25.0f).withCentre (p));
    g.setColour (colour.withAlpha ((juce::uint8)0x85));
    g.fillEllipse (juce::Rectangle<float> (13.0f, 13.0f).withCentre (p));
    g.setColour (colour);
    g.fillEllipse (juce::Rectangle<float> (7.0f, 7.0f).withCentre (p));
    g.setColour (pointCentre);
    g.fillEllipse (juce::Rectangle<float> (2.2f, 2.2f).withCentre (p));
    // The square around the outer ring, used to find what the rings may have covered.
    const auto rings = juce::Rectangle<float> (25.0f, 25.0f).withCentre (p);
    // Starts after the hovered point, since in the still picture only later markers lie above it;
    // earlier ones may remain under the rings. The sizes 5 and 2.2 have to match those in
    // drawEnergyChart.
    for (int j = k + 1; j < n; ++j)
    {
        const auto q = chartPointCentres[(size_t)j];
        if (!rings.intersects (juce::Rectangle<float> (5.0f, 5.0f).withCentre (q)))
            continue;
        g.setColour (colourAt (j));
        g.fillEllipse (juce::Rectangle<float> (5.0f, 5.0f).withCentre (q));
        g.setColour (pointCentre);
        g.fillEllipse (juce::Rectangle<float> (2.2f, 2.2f).withCentre (q));
    }
    // Goes through the whole set, because key dots are drawn after the last marker and so lie
    // above the hovered one too. Position and size repeat the drawing in drawEnergyChart.
    for (int j = 0; j < n; ++j)
    {
        const auto dot = juce::Rectangle<float> (chartPointCentres[(size_t)j].x - 4.0f,
                                                 chartPlotBottom - 3.5f, 8.0f, 8.0f);
        if (!rings.intersects (dot))
            continue;
        const auto* c = rowCandidate (j);
        g.setColour (keyColour (c != nullptr ? c->key : juce::String()));
        g.fillEllipse (dot);
    }
}

// ---- list header --------------------------------------------------------------------------

juce::Font SetCreatorPanel::listHeaderFont (const juce::String& title, int width)
{
    constexpr float headerFontHeight = 12.0f, smallestHeaderFont = 9.0f;
    return setcreator::fittedFont (title, headerFontHeight, juce::Font::bold, (float)width,
                                   smallestHeaderFont);
}

// Takes its columns from rowColumns for the width without 8 px on either side; the offsets it
// returns are relative to that inner edge.
void SetCreatorPanel::paintListHeader (juce::Graphics& g, juce::Rectangle<int> bounds)
{
    if (bounds.getWidth() <= 0 || bounds.getHeight() <= 0)
        return;
    const auto cols = setcreator::rowColumns (bounds.getWidth() - 16);
    const int x = bounds.getX() + 8;
    const int t = juce::jmax (0, juce::jmin (30, bounds.getHeight() - 4));
    const int y = bounds.getY() + 2;
    g.setColour (themeColour (theme::textSecondary));
    g.setFont (juce::Font (12.0f, juce::Font::bold));
    g.drawText ("#", x + cols.number.x + 20, y, juce::jmax (0, cols.number.width - 22), t,
                juce::Justification::centredLeft, true);
    // Holds pointers into cols, so cols has to outlive this table. The column for the row number
    // is drawn separately above, with its own indent of 20 px.
    const std::pair<const setcreator::RowColumns::Column*, juce::String> titles[] = {
        { &cols.title, tr ("Track") },
        { &cols.artist, tr ("Interpret") },
        { &cols.tempo, "BPM" },
        { &cols.key, tr ("Key") },
        { &cols.role, tr ("Rolle") },
        { &cols.energy, tr ("Power") },
        { &cols.transition, tr ("Score") + "   i" },
    };
    for (const auto& [column, text] : titles)
    {
        const int w = juce::jmax (0, column->width - 4);
        // Fitted per title, so a narrow column shrinks only its own heading, from 12 down to 9 at
        // the smallest.
        g.setFont (listHeaderFont (text, w));
        g.drawText (text, x + column->x + 2, y, w, t, juce::Justification::centredLeft, true);
    }
    g.setColour (themeColour (theme::borderSubtle));
    g.fillRect (bounds.getX() + 1, bounds.getY() + t + 4, juce::jmax (0, bounds.getWidth() - 2), 1);
}
