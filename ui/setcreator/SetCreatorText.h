#pragma once

// Texts, colours and small painters of the Set Creator page. Stateless, message thread.

#include "setcreator/SetPlanner.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

namespace setcreator
{
inline const juce::Colour accent{ 0xff18d4e6 };
inline const juce::Colour green{ 0xff3ddc84 };
inline const juce::Colour outline{ 0xff26323a };
inline const juce::Colour oddRowShade{ 0xff10171c };
inline const juce::Colour panelColour{ 0xff0e151a };

// The control fill the page shares with the library browser.
juce::Colour controlFill();

// Role names in the role box's order (ids 1..9), untranslated.
inline constexpr std::array<const char*, 9> roleNames{ "Opener", "Foundation", "Builder",
                                                       "Driver", "Pre-Peak",   "Peak",
                                                       "Anthem", "Reset",      "Closing" };

// Labels of the key-move rows in the planner's move order.
inline constexpr std::array<const char*, setplan::keyMoveTypeCount> keyMoveRowNames{ "0",  "+1",  "+2",
                                                                                     "+3", "-1",  "-2",
                                                                                     "-3", "A/B", "Mood" };

struct BpmPreset
{
    const char* label;
    double low, high;
};

// The simple row's tempo presets, id = index + 1; the first is the slider's whole range.
inline constexpr std::array<BpmPreset, 5> bpmPresets{ BpmPreset{ "Alle BPM", 60.0, 200.0 },
                                                      BpmPreset{ "100\xe2\x80\x93"
                                                                 "120",
                                                                 100.0, 120.0 },
                                                      BpmPreset{ "120\xe2\x80\x93"
                                                                 "130",
                                                                 120.0, 130.0 },
                                                      BpmPreset{ "125\xe2\x80\x93"
                                                                 "135",
                                                                 125.0, 135.0 },
                                                      BpmPreset{ "130\xe2\x80\x93"
                                                                 "145",
                                                                 130.0, 145.0 } };

// Id of the preset matching a window, 0 when none does.
int bpmPresetFor (double low, double high);

// The font of this height and style, made smaller (down to minHeight) until the text fits the
// width: longer translations keep their whole text instead of losing its end.
juce::Font fittedFont (const juce::String& text, float height, int style, float width, float minHeight);

// A title for a narrow box: one line when it fits at the full height (squeezed at most to
// squeeze), else two lines split at the blank nearest its middle; the font is made smaller
// (down to minHeight) until the widest line fits.
struct BoxTitle
{
    juce::StringArray lines;
    juce::Font font;
};
BoxTitle boxTitle (const juce::String& text, float height, int style, int width, float squeeze,
                   float minHeight);

// A text for a box of the given size: one line, made smaller down to minHeight; when that is
// still too wide and the box has the height, two lines split at the blank nearest the middle;
// else the one line at minHeight, which the painter cuts.
BoxTitle fittedLines (const juce::String& text, float height, int style, int width, int boxHeight,
                      float minHeight);
// True when every line takes at most width and the lines together at most boxHeight.
bool linesFit (const BoxTitle& text, int width, int boxHeight);
// Draws the lines centred as a block in the area, each cut with an ellipsis should it not fit.
void drawLines (juce::Graphics& g, const BoxTitle& text, juce::Rectangle<int> area,
                juce::Justification horizontal);

juce::String timeText (double seconds);
juce::String minutesText (double minutes);
juce::String keyMoveLabel (int kind);
juce::String camelotName (int wheelIndex);
juce::String limitLabel (int limit);
int limitToItemId (int limit);
int itemIdToLimit (int itemId);

// Column spans of a set list row of the given width; the list header lines up with them.
struct RowColumns
{
    struct Column
    {
        int x, width;
        juce::Rectangle<int> inner (int h) const { return { x + 2, 0, juce::jmax (0, width - 4), h }; }
    };
    Column number, title, artist, tempo, key, role, energy, transition;
};
RowColumns rowColumns (int width);

juce::Colour roleColour (const juce::String& role);
// The energy palette from cyan (0) to green (1).
juce::Colour energyColour (double t, float alpha = 1.0f);
juce::ColourGradient energyGradient (float x1, float x2, float alpha);
// Kind 0 tempo flow, kind 1 key flow, any other kind a 0..100 quality.
juce::Colour flowColour (int kind, double value);
double transitionFit (const setplan::Candidate& a, const setplan::Candidate& b);

// Score 0..100 of the move into row r of a set (100 for the first row).
int transitionScore (const setplan::Candidate* previous, const setplan::Candidate& current);

void drawInfoIcon (juce::Graphics& g, juce::Rectangle<float> area);
void drawSlotBadge (juce::Graphics& g, juce::Point<float> centre, float radius, int number,
                    juce::Colour colour);
void drawCheckMark (juce::Graphics& g, juce::Point<float> centre, float size);
// True while the text scrolls, so that the caller keeps repainting.
bool drawScrollingText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area);
void drawCardBackground (juce::Graphics& g, juce::Rectangle<float> area, float cornerRadius);
} // namespace setcreator
