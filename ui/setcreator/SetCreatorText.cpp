#include "ui/setcreator/SetCreatorText.h"

#include "analysis/KeyNotation.h"
#include "settings/Localisation.h"
#include "settings/ThemeManager.h"

namespace setcreator
{
namespace
{
constexpr double bpmTolerance = 0.5;
constexpr double tempoSpan = 12.0;
constexpr double keySpan = 3.0;
constexpr double tempoShare = 0.4;
constexpr double keyShare = 0.6;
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
    const int s = (int)(seconds + 0.5);
    return juce::String (s / 60) + ":" + juce::String (s % 60).paddedLeft ('0', 2);
}

juce::String minutesText (double minutes)
{
    return timeText (minutes * 60.0);
}

juce::String keyMoveLabel (int kind)
{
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
    return tr (juce::String (juce::CharPointer_UTF8 (labels[kind])));
}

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
    return itemId >= 2 && itemId <= maxLimitItemId ? itemId - 1 : -1;
}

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

double transitionFit (const setplan::Candidate& a, const setplan::Candidate& b)
{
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
    g.drawEllipse (area.reduced (0.6f), 1.2f);
    g.setFont (juce::Font (area.getHeight() * 0.72f, juce::Font::bold));
    g.drawText ("i", area, juce::Justification::centred, false);
}

void drawCardBackground (juce::Graphics& g, juce::Rectangle<float> area, float cornerRadius)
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
} // namespace setcreator
