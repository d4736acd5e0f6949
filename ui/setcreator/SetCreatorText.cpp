/*
 * Turns planner values into what the page shows: short texts, column spans, colours, move scores
 * and small painted marks. Text fitting runs in steps: fittedLines tries one line, asks linesFit,
 * falls back to boxTitle for two, and drawLines paints the result. Most functions depend on their
 * arguments alone, while drawScrollingText also reads the clock and takes font and colour from the
 * Graphics it is given. The one thing that changes between calls is the image cache in
 * drawCardBackground.
 */
#include "ui/setcreator/SetCreatorText.h"

#include "analysis/KeyNotation.h"
#include "settings/Localisation.h"
#include "settings/ThemeManager.h"
#include "ui/look/UiFont.h"

#include <map>
#include <tuple>

namespace setcreator
{
namespace
{
// Both ends of a window must lie less than this from a preset's ends, so 99.7 to 120.2 still
// counts as the 100 to 120 preset.
constexpr double bpmTolerance = 0.5;
constexpr double tempoSpan = 12.0;
constexpr double keySpan = 3.0;
// The two shares add up to 1, which keeps transitionFit within 0..1; change them together.
constexpr double tempoShare = 0.4;
constexpr double keyShare = 0.6;
// Item ids run one above the limit: 1 is off, 2..7 stand for 1..6 uses, and 8 is the unlimited
// entry.
constexpr int maxLimitItemId = 7;
constexpr int anyLimitItemId = 8;
} // namespace

juce::Colour controlFill()
{
    return juce::Colour (0xff151c22);
}

int bpmPresetFor (double low, double high)
{
    for (size_t i = 0; i < bpmPresets.size(); ++i)
        if (std::abs (bpmPresets[i].low - low) < bpmTolerance &&
            std::abs (bpmPresets[i].high - high) < bpmTolerance)
            return (int)i + 1;
    return 0;
}

juce::String timeText (double seconds)
{
    // Rounds to the nearest second before splitting, so 59.6 gives 1:00 and not 0:60. Minutes are
    // not folded into hours: 3725 seconds read 62:05.
    const int s = (int)(seconds + 0.5);
    return juce::String (s / 60) + ":" + juce::String (s % 60).paddedLeft ('0', 2);
}

juce::Font fittedFont (const juce::String& text, float height, int style, float width, float minHeight)
{
    return uistyle::shrunkToFit (juce::Font (height, style), text, width, minHeight);
}

// The full-height width times squeeze decides between one line and two. With squeeze 0.8 and a 100
// px box, a text of up to 125 px stays on one line and the font shrinks to make up the rest. A
// text without a blank stays on one line at any width, because there is nowhere to split it.
BoxTitle boxTitle (const juce::String& text, float height, int style, int width, float squeeze,
                   float minHeight)
{
    const juce::Font full (height, style);
    if (full.getStringWidthFloat (text) * squeeze <= (float)width || !text.containsChar (' '))
        return { juce::StringArray (text), fittedFont (text, height, style, (float)width, minHeight) };
    int split = -1;
    // Visits each blank and keeps the one closest to the middle; on a tie the earlier one stays.
    // "Set in the dark" has 15 characters and blanks at 3, 6 and 10, so with the middle at 7 it
    // splits at 6 into "Set in" and "the dark".
    for (int i = text.indexOfChar (' '); i >= 0; i = text.indexOfChar (i + 1, ' '))
        if (split < 0 || std::abs (i - text.length() / 2) < std::abs (split - text.length() / 2))
            split = i;
    const juce::StringArray lines (text.substring (0, split).trim(), text.substring (split + 1).trim());
    // Both lines share one font, so it is fitted to the wider of them and the other then fits as
    // well.
    const auto& wider =
        full.getStringWidthFloat (lines[0]) >= full.getStringWidthFloat (lines[1]) ? lines[0] : lines[1];
    return { lines, fittedFont (wider, height, style, (float)width, minHeight) };
}

BoxTitle fittedLines (const juce::String& text, float height, int style, int width, int boxHeight,
                      float minHeight)
{
    BoxTitle one{ juce::StringArray (text), fittedFont (text, height, style, (float)width, minHeight) };
    if (linesFit (one, width, boxHeight))
        return one;
    const float half = (float)boxHeight / 2.0f;
    if (half >= minHeight && text.containsChar (' '))
    {
        auto two = boxTitle (text, juce::jmin (height, half), style, width, 1.0f, minHeight);
        if (linesFit (two, width, boxHeight))
            return two;
    }
    return one;
}

bool linesFit (const BoxTitle& text, int width, int boxHeight)
{
    // The half pixel of slack here and below absorbs rounding in the float font metrics, so a text
    // shrunk exactly to the box is not turned down.
    if (text.font.getHeight() * (float)text.lines.size() > (float)boxHeight + 0.5f)
        return false;
    for (const auto& line : text.lines)
        if (text.font.getStringWidthFloat (line) > (float)width + 0.5f)
            return false;
    return true;
}

void drawLines (juce::Graphics& g, const BoxTitle& text, juce::Rectangle<int> area,
                juce::Justification horizontal)
{
    // A single line gets the whole area and is centred in it by drawText. Several lines are
    // stacked by font height around the centre: two 10 px lines in a 30 px area start 5 px and 15
    // px below its top.
    const float lineHeight = text.lines.size() > 1 ? text.font.getHeight() : (float)area.getHeight();
    float y = (float)area.getCentreY() - lineHeight * (float)text.lines.size() / 2.0f;
    g.setFont (text.font);
    for (const auto& line : text.lines)
    {
        g.drawText (line, juce::Rectangle<float> ((float)area.getX(), y, (float)area.getWidth(), lineHeight),
                    horizontal.getOnlyHorizontalFlags() | juce::Justification::verticallyCentred, true);
        y += lineHeight;
    }
}

juce::String minutesText (double minutes)
{
    return timeText (minutes * 60.0);
}

juce::String keyMoveLabel (int kind)
{
    // The order has to match the planner's move kinds and keyMoveRowNames. The check below
    // compares with keyMoveTypeCount and not with this table's length, so a new kind needs its
    // label here too. The entries stay untranslated, and tr runs on each call.
    static const char* const labels[] = { "Perfekter Match",
                                          "Energy Boost +",
                                          "Energy Boost ++",
                                          "Energy Boost +++",
                                          "Energy Drop \xe2\x88\x92",
                                          "Energy Drop \xe2\x88\x92\xe2\x88\x92",
                                          "Energy Drop \xe2\x88\x92\xe2\x88\x92\xe2\x88\x92",
                                          "Harmonischer A/B-Wechsel",
                                          "Mood Change" };
    if (kind < 0 || kind >= setplan::keyMoveTypeCount)
        return tr ("Nicht freigegeben");
    // The labels hold UTF-8 bytes for the minus sign, so they go through CharPointer_UTF8; the
    // plain char constructor of juce::String expects ASCII.
    return tr (juce::String (juce::CharPointer_UTF8 (labels[kind])));
}

// Indices 0..11 are 1A..12A and 12..23 are 1B..12B, so 19 gives 8B. An index outside the wheel
// gives an empty string.
juce::String camelotName (int wheelIndex)
{
    if (wheelIndex < 0 || wheelIndex > 23)
        return {};
    return juce::String (wheelIndex % 12 + 1) + (wheelIndex < 12 ? "A" : "B");
}

juce::String limitLabel (int limit)
{
    if (limit > 0)
        return juce::String (limit) + "x";
    return limit < 0 ? tr ("Beliebig") : tr ("Aus");
}

// Limits above 6 share the last numbered item, so a limit of 9 selects id 7 and itemIdToLimit
// reads it back as 6.
int limitToItemId (int limit)
{
    if (limit < 0)
        return anyLimitItemId;
    return juce::jmin (limit + 1, maxLimitItemId);
}

int itemIdToLimit (int itemId)
{
    if (itemId == 1)
        return 0;
    // Ids outside 1..7 come back as -1, which covers the unlimited entry and also id 0, JUCE's
    // value for a combo box with nothing selected.
    return itemId >= 2 && itemId <= maxLimitItemId ? itemId - 1 : -1;
}

RowColumns rowColumns (int width)
{
    // b is the width shared by title and artist once the fixed columns are placed. At width 1000
    // it is 420: the title takes 247, the artist the remaining 173, and the last column ends at
    // 978. Below a width of 840 b stays at 260 and the columns run on past the row's right end.
    const int b = juce::jmax (width - 580, 260);
    const int t = (int)std::lround (b * 0.588);
    return { { 8, 100 },      { 108, t },       { 108 + t, b - t }, { 108 + b, 70 },
             { 178 + b, 60 }, { 238 + b, 150 }, { 388 + b, 105 },   { 493 + b, 65 } };
}

// Takes the untranslated role name, since the parts are matched as English text. The first entry
// contained in the name wins, so "Pre-Peak" gets the peak colour, while "Driver" and "Reset" match
// nothing and get the fallback.
juce::Colour roleColour (const juce::String& role)
{
    struct Entry
    {
        const char* part;
        juce::uint32 argb;
    };
    static const Entry entries[] = { { "opener", 0xff18d4e6 },  { "foundation", 0xffd7a000 },
                                     { "builder", 0xffffb020 }, { "peak", 0xffffd33d },
                                     { "anthem", 0xff8276ff },  { "closing", 0xff7f75ff } };
    for (const auto& e : entries)
        if (role.containsIgnoreCase (e.part))
            return juce::Colour (e.argb);
    return juce::Colour (0xffd4a028);
}

juce::Colour energyColour (double t, float alpha)
{
    static const juce::Colour palette[] = { juce::Colour (0xff16e0ff), juce::Colour (0xff3672ff),
                                            juce::Colour (0xff9c4dff), juce::Colour (0xffff3db8),
                                            juce::Colour (0xffff8a2e), juce::Colour (0xff5cff75) };
    const double scaled = juce::jlimit (0.0, 1.0, t) * 5.0;
    // Capped at 4 so that palette[i + 1] exists at t = 1, where the blend factor becomes 1 and
    // yields the last colour. For t = 0.5 the scaled value is 2.5, halfway between the third and
    // fourth colours.
    const int i = juce::jmin ((int)std::floor (scaled), 4);
    return palette[i].interpolatedWith (palette[i + 1], (float)(scaled - i)).withAlpha (alpha);
}

juce::ColourGradient energyGradient (float x1, float x2, float alpha)
{
    const float a = juce::jlimit (0.0f, 1.0f, alpha);
    juce::ColourGradient gradient (energyColour (0.0, a), x1, 0.0f, energyColour (1.0, a), x2, 0.0f, false);
    // A gradient blends straight between its stops, so the colours in between are sampled from the
    // palette; with the two ends alone it would run directly from cyan to green.
    for (const double stop : { 0.22, 0.44, 0.66, 0.84 })
        gradient.addColour (stop, energyColour (stop, a));
    return gradient;
}

juce::Colour flowColour (int kind, double value)
{
    // Kind 0 blends through three colours with accent at 50, so 25 lies halfway from blue to
    // accent. Other kinds above 1 use steps on the raw value: 45 is already a warning and 70 is
    // already green.
    const double d = juce::jlimit (0.0, 1.0, value / 100.0);
    if (kind == 0)
        return d < 0.5 ? juce::Colour (0xff5684ff).interpolatedWith (accent, (float)(2.0 * d))
                       : accent.interpolatedWith (juce::Colour (0xffff9f43), (float)((d - 0.5) * 2.0));
    if (kind == 1)
        return juce::Colour (0xff9b6cff).interpolatedWith (green, (float)d);
    if (value < 45.0)
        return theme::colour (theme::accentDanger);
    return value < 70.0 ? theme::colour (theme::accentWarning) : green;
}

double transitionFit (const setplan::Candidate& a, const setplan::Candidate& b)
{
    // A tempo gap of 12 BPM or more scores 0, as does a key distance of 3 or more. For 125 against
    // 128 BPM at key distance 1 the parts are 0.75 and 0.667, giving 0.3 + 0.4 = 0.7, a score of
    // 70.
    const double t = juce::jlimit (0.0, 1.0, 1.0 - std::abs (a.bpm - b.bpm) / tempoSpan);
    const double k = juce::jlimit (0.0, 1.0, 1.0 - keyDistance (a.key, b.key) / keySpan);
    return tempoShare * t + keyShare * k;
}

int transitionScore (const setplan::Candidate* previous, const setplan::Candidate& current)
{
    return previous == nullptr ? 100 : (int)std::lround (transitionFit (*previous, current) * 100.0);
}

void drawInfoIcon (juce::Graphics& g, juce::Rectangle<float> area)
{
    g.setColour (theme::colour (theme::textSecondary));
    // Drawn inwards by half the stroke width, so the ring stays inside the area.
    g.drawEllipse (area.reduced (0.6f), 1.2f);
    g.setFont (juce::Font (area.getHeight() * 0.72f, juce::Font::bold));
    g.drawText ("i", area, juce::Justification::centred, false);
}

void drawSlotBadge (juce::Graphics& g, juce::Point<float> centre, float radius, int number,
                    juce::Colour colour)
{
    juce::Path hexagon;
    for (int i = 0; i < 6; ++i)
    {
        // The first corner sits at -90 degrees, straight up because y grows downwards, which makes
        // the hexagon stand on a point.
        const float angle = juce::degreesToRadians ((float)i * 60.0f - 90.0f);
        const juce::Point<float> corner (centre.x + radius * std::cos (angle),
                                         centre.y + radius * std::sin (angle));
        if (i == 0)
            hexagon.startNewSubPath (corner);
        else
            hexagon.lineTo (corner);
    }
    hexagon.closeSubPath();
    // The cast selects the 0..255 overload of withAlpha; 38 is about 15 percent.
    g.setColour (colour.withAlpha ((juce::uint8)38));
    g.fillPath (hexagon);
    g.setColour (colour);
    g.strokePath (hexagon, juce::PathStrokeType (1.5f));
    g.setFont (juce::Font (0.9f * radius, juce::Font::bold));
    g.drawText (juce::String (number),
                juce::Rectangle<float> (2.0f * radius, 1.2f * radius).withCentre (centre),
                juce::Justification::centred, false);
}

void drawCheckMark (juce::Graphics& g, juce::Point<float> centre, float size)
{
    juce::Path tick;
    tick.startNewSubPath (centre.x - 0.45f * size, centre.y);
    tick.lineTo (centre.x - 0.08f * size, centre.y + 0.36f * size);
    tick.lineTo (centre.x + 0.55f * size, centre.y - 0.42f * size);
    g.setColour (green);
    g.strokePath (tick,
                  juce::PathStrokeType (2.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

// The caller sets font and colour beforehand, as the width is measured with the current font. The
// position comes from the clock and not from a counter, so repaint timing affects smoothness but
// not speed.
bool drawScrollingText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area)
{
    constexpr double pixelsPerSecond = 25.0;
    constexpr float gap = 34.0f;
    if (text.isEmpty() || area.isEmpty())
        return false;
    const float width = g.getCurrentFont().getStringWidthFloat (text);
    if (width <= area.getWidth())
    {
        g.drawText (text, area, juce::Justification::centred, false);
        return false;
    }
    const float period = width + gap;
    // The remainder is taken in double before narrowing, since a large millisecond count would
    // lose its fine steps in a float. A 166 px text has a period of 200 px and comes round every 8
    // seconds.
    const auto offset =
        (float)std::fmod (juce::Time::getMillisecondCounterHiRes() * 0.001 * pixelsPerSecond, (double)period);
    juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (area.getSmallestIntegerContainer());
    // Copies start left of the area and repeat until its right edge is covered, so the next copy
    // enters while the previous one leaves. The clip cuts off whatever sticks out.
    for (float x = area.getX() - offset; x < area.getRight(); x += period)
        g.drawText (text, juce::Rectangle<float> (x, area.getY(), width, area.getHeight()),
                    juce::Justification::centredLeft, false);
    return true;
}

namespace
{
void paintCard (juce::Graphics& g, juce::Rectangle<float> area, float cornerRadius)
{
    const auto dark = juce::Colour ((juce::uint8) (panelColour.getRed() / 1.04),
                                    (juce::uint8) (panelColour.getGreen() / 1.04),
                                    (juce::uint8) (panelColour.getBlue() / 1.04));
    g.setGradientFill (
        juce::ColourGradient (oddRowShade, area.getTopLeft(), dark, area.getBottomRight(), false));
    g.fillRoundedRectangle (area, cornerRadius);
    g.setColour (outline);
    g.drawRoundedRectangle (area.reduced (0.5f), cornerRadius, 1.0f);
}
} // namespace

void drawCardBackground (juce::Graphics& g, juce::Rectangle<float> area, float cornerRadius)
{
    // A card is drawn many times at a few sizes; a gradient costs far more per pixel than a
    // copy, so whole-pixel cards come from images made once per size. Message thread only.
    constexpr size_t maxCachedCards = 48;
    const auto whole = area.toNearestInt();
    // Cards at fractional positions or sizes are painted directly, because a copied image would
    // land on whole pixels and shift their edges.
    if (whole.toFloat() != area || whole.isEmpty())
    {
        paintCard (g, area, cornerRadius);
        return;
    }
    static std::map<std::tuple<int, int, float>, juce::Image> cards;
    // The position is left out of the key because the image is painted at the origin. The card
    // colours are constants, so a theme change does not make an entry stale.
    const auto key = std::make_tuple (whole.getWidth(), whole.getHeight(), cornerRadius);
    auto found = cards.find (key);
    if (found == cards.end())
    {
        // A full cache is emptied as a whole, which bounds its memory while a window is being
        // resized through many sizes. The found iterator is set again by the emplace below.
        if (cards.size() >= maxCachedCards)
            cards.clear();
        // Cleared to transparent, so that what lies behind the card shows at its rounded corners.
        juce::Image image (juce::Image::ARGB, whole.getWidth(), whole.getHeight(), true,
                           juce::SoftwareImageType());
        {
            juce::Graphics ig (image);
            paintCard (ig, whole.withZeroOrigin().toFloat(), cornerRadius);
        }
        found = cards.emplace (key, std::move (image)).first;
    }
    g.drawImageAt (found->second, whole.getX(), whole.getY());
}
} // namespace setcreator
