/*
 * Ties each display option to its settings key, built-in value and range, and loads, saves and
 * copies the options through those lists. The small builders (elemKeys, jogKeys, visualKeys) make
 * the lists, and the load, save and copy functions hand them to the settings helpers, so a field
 * added to a builder takes part in all three. Jog records exist under two sets of names, plain
 * keys and per-deck keys. Saving writes both, and loading reads the plain ones first, spreads them
 * to all decks and then lets the per-deck ones override.
 */
#include "settings/DeckDisplayOptions.h"

#include "settings/SettingsValueIO.h"

namespace deckdispopts
{
namespace
{
using settings::colourKey;
using settings::Defaults;
using settings::flagKey;
using settings::KeyList;
using settings::numberKey;
using settings::wholeKey;

constexpr double pulseStrengthMin = 0.0, pulseStrengthMax = 2.0;
// Matches the highest pulseMode value listed in JogOptions, so a new mode needs this raised too.
constexpr int pulseModeMax = 2;

// Runs parallel to lcdElements below: the same index must name the same element in both, because
// loading and saving pair them by position.
constexpr const char* lcdElementKeys[]{ "ddLcdBpm",     "ddLcdUnit", "ddLcdDeckNum", "ddLcdChip",
                                        "ddLcdColHead", "ddLcdKey",  "ddLcdTime",    "ddLcdRemain" };
Elem* const lcdElements[]{ &ddLcdBpm,     &ddLcdUnit, &ddLcdDeckNum, &ddLcdChip,
                           &ddLcdColHead, &ddLcdKey,  &ddLcdTime,    &ddLcdRemain };

} // namespace

// The specs refer to the atomics inside elem rather than to copies, so elem must outlive the
// returned list. Key "ddLcdBpm" gives "ddLcdBpmSize", "ddLcdBpmCol" and "ddLcdBpmVis".
KeyList elemKeys (Elem& elem, const juce::String& key)
{
    // A default-constructed element supplies the fallback values, so they are defined once, by the
    // member initialisers in the header.
    static const Elem builtIn;
    return {
        numberKey (key + "Size", elem.size, builtIn.size.load(), elemSizeMin, elemSizeMax),
        colourKey (key + "Col", elem.colour, builtIn.colour.load()),
        flagKey (key + "Vis", elem.visible, builtIn.visible.load()),
    };
}

namespace
{
// With legacy set the base name is used as it stands and the deck number has no effect.
juce::String keyFor (const char* base, int deck, bool legacy)
{
    return legacy ? juce::String (base) : settings::deckKey (base, deck);
}

// The two lists are kept apart because loadJogOptions treats missing keys differently in each.
struct JogKeys
{
    KeyList elements; // the six text elements
    KeyList others;   // warning colour, rings and beat pulse
};

// The deck and legacy arguments only shape the key names; the record read or written is whichever
// one the caller passes as o.
JogKeys jogKeys (JogOptions& o, int deck, bool legacy)
{
    static const JogOptions builtIn;
    const auto key = [&] (const char* base) { return keyFor (base, deck, legacy); };

    JogKeys keys;
    const std::pair<Elem*, const char*> elements[]{ { &o.bpm, "ddJogBpm" },   { &o.letter, "ddJogLetter" },
                                                    { &o.key, "ddJogKey" },   { &o.chip, "ddJogChip" },
                                                    { &o.time, "ddJogTime" }, { &o.total, "ddJogTotal" } };

    // Each of the six elements expands to three specs, which makes 18 entries here, followed by
    // six more in others.
    for (auto& [elem, base] : elements)
        for (auto& spec : elemKeys (*elem, key (base)))
            keys.elements.push_back (spec);

    keys.others = {
        colourKey (key ("ddJogWarnCol"), o.warnColour, builtIn.warnColour.load()),
        flagKey (key ("ddJogShowWaveform"), o.showWaveform, builtIn.showWaveform.load()),
        flagKey (key ("ddJogShowCuePoints"), o.showCuePoints, builtIn.showCuePoints.load()),
        flagKey (key ("ddPulseEnabled"), o.pulseEnabled, builtIn.pulseEnabled.load()),
        numberKey (key ("ddPulseStrength"), o.pulseStrength, builtIn.pulseStrength.load(), pulseStrengthMin,
                   pulseStrengthMax),
        wholeKey (key ("ddPulseMode"), o.pulseMode, builtIn.pulseMode.load(), 0, pulseModeMax),
    };
    return keys;
}

} // namespace

// Joins both lists for callers that treat all keys alike, text elements first, giving 24 entries.
// This is the order in which the saver writes them.
KeyList allJogKeys (JogOptions& o, int deck, bool legacy)
{
    auto keys = jogKeys (o, deck, legacy);
    keys.elements.insert (keys.elements.end(), keys.others.begin(), keys.others.end());
    return keys.elements;
}

// The last two arguments of wholeKey and numberKey are the lower and upper bound. Every built-in
// value lies within its own bounds, for example layerCount 4 within 2 to 6, and a changed default
// or bound has to keep it so.
KeyList visualKeys (JogVisualOptions& o, int deck, bool legacy)
{
    static const JogVisualOptions d;
    const auto key = [&] (const char* base) { return keyFor (base, deck, legacy); };

    return {
        wholeKey (key ("ddJogAudioView"), o.audioView, d.audioView.load(), 0, 6),
        flagKey (key ("ddJogVisualShowCover"), o.showCover, d.showCover.load()),
        wholeKey (key ("ddJogVisualBackground"), o.background, d.background.load(), 0, 1),
        wholeKey (key ("ddJogVisualGradient"), o.gradient, d.gradient.load(), 0, 3),
        colourKey (key ("ddJogVisualBackgroundA"), o.backgroundA, d.backgroundA.load()),
        colourKey (key ("ddJogVisualBackgroundB"), o.backgroundB, d.backgroundB.load()),
        numberKey (key ("ddJogVisualOpacity"), o.opacity, d.opacity.load(), 0.1, 1.0),
        numberKey (key ("ddJogVisualWidth"), o.width, d.width.load(), 10.0, 200.0),
        numberKey (key ("ddJogVisualHeight"), o.height, d.height.load(), 10.0, 200.0),
        numberKey (key ("ddJogVisualHorizontalPosition"), o.horizontalPosition, d.horizontalPosition.load(),
                   -100.0, 100.0),
        numberKey (key ("ddJogVisualVerticalPosition"), o.verticalPosition, d.verticalPosition.load(), -100.0,
                   100.0),
        numberKey (key ("ddJogVisualAngleDegrees"), o.angleDegrees, d.angleDegrees.load(), -180.0, 180.0),
        flagKey (key ("ddJogVisualMirrorHorizontal"), o.mirrorHorizontal, d.mirrorHorizontal.load()),
        flagKey (key ("ddJogVisualMirrorVertical"), o.mirrorVertical, d.mirrorVertical.load()),
        numberKey (key ("ddJogVisualSensitivity"), o.sensitivity, d.sensitivity.load(), 0.25, 4.0),
        numberKey (key ("ddJogVisualSmoothing"), o.smoothing, d.smoothing.load(), 0.0, 0.95),
        numberKey (key ("ddJogVisualCurveSmoothing"), o.curveSmoothing, d.curveSmoothing.load(), 0.0, 1.0),
        wholeKey (key ("ddJogVisualBandDensity"), o.bandDensity, d.bandDensity.load(), 0, 5),
        wholeKey (key ("ddJogVisualColourMode"), o.colourMode, d.colourMode.load(), 0, 2),
        colourKey (key ("ddJogVisualColourA"), o.colourA, d.colourA.load()),
        colourKey (key ("ddJogVisualColourB"), o.colourB, d.colourB.load()),
        flagKey (key ("ddJogVisualFillEnabled"), o.fillEnabled, d.fillEnabled.load()),
        wholeKey (key ("ddJogVisualFillMode"), o.fillMode, d.fillMode.load(), 0, 1),
        wholeKey (key ("ddJogVisualFillGradient"), o.fillGradient, d.fillGradient.load(), 0, 3),
        colourKey (key ("ddJogVisualFillColourA"), o.fillColourA, d.fillColourA.load()),
        colourKey (key ("ddJogVisualFillColourB"), o.fillColourB, d.fillColourB.load()),
        numberKey (key ("ddJogVisualFillOpacity"), o.fillOpacity, d.fillOpacity.load(), 0.0, 1.0),
        numberKey (key ("ddJogVisualBarGap"), o.barGap, d.barGap.load(), 0.0, 0.8),
        numberKey (key ("ddJogVisualBarRoundness"), o.barRoundness, d.barRoundness.load(), 0.0, 1.0),
        numberKey (key ("ddJogVisualLineWidth"), o.lineWidth, d.lineWidth.load(), 0.5, 5.0),
        numberKey (key ("ddJogVisualLineOpacity"), o.lineOpacity, d.lineOpacity.load(), 0.05, 1.0),
        numberKey (key ("ddJogVisualGlow"), o.glow, d.glow.load(), 0.0, 2.0),
        numberKey (key ("ddJogVisualRotation"), o.rotation, d.rotation.load(), -2.0, 2.0),
        wholeKey (key ("ddJogVisualLayerCount"), o.layerCount, d.layerCount.load(), 2, 6),
        numberKey (key ("ddJogVisualLayerSeparation"), o.layerSeparation, d.layerSeparation.load(), 0.0, 1.0),
        flagKey (key ("ddJogVisualPeaks"), o.peaks, d.peaks.load()),
        flagKey (key ("ddJogVisualMirror"), o.mirror, d.mirror.load()),
    };
}

namespace
{
// Takes the records as arguments so that saveAll can pass the live ones and saveAllBuiltIns fresh
// ones, with the same layout for both. The lcd array needs one pointer per entry of
// lcdElementKeys, and jog and visual need deckCount records each.
void saveRecords (juce::PropertySet& props, Elem* const* lcd, std::atomic<std::uint32_t>& lcdWarn,
                  JogOptions* jog, JogVisualOptions* visual)
{
    for (size_t i = 0; i < std::size (lcdElementKeys); ++i)
        settings::saveKeys (props, elemKeys (*lcd[i], lcdElementKeys[i]));

    // Written by hand because lcdKeys() is bound to the live elements and could not save the
    // colour passed in here.
    props.setValue ("ddLcdWarnCol", settings::toVar (lcdWarn.load (std::memory_order_relaxed)));

    // The plain keys carry the first deck's record. On loading they count only where a per-deck
    // key is missing.
    settings::saveKeys (props, allJogKeys (jog[0], 0, true));

    for (int deck = 0; deck < settings::deckCount; ++deck)
        settings::saveKeys (props, allJogKeys (jog[deck], deck, false));

    settings::saveKeys (props, visualKeys (visual[0], 0, true));

    for (int deck = 0; deck < settings::deckCount; ++deck)
        settings::saveKeys (props, visualKeys (visual[deck], deck, false));
}
} // namespace

// Bound to the live LCD elements: eight times three specs and then the warning colour, 25 in all,
// in the order saveRecords uses.
KeyList lcdKeys()
{
    KeyList keys;

    for (size_t i = 0; i < std::size (lcdElementKeys); ++i)
        for (auto& spec : elemKeys (*lcdElements[i], lcdElementKeys[i]))
            keys.push_back (spec);

    keys.push_back (colourKey ("ddLcdWarnCol", ddLcdWarnCol, 0));
    return keys;
}

// Returns the live record, not a copy. The array access itself is unchecked, so the number goes
// through clampDeck first.
JogOptions& jogOptions (int deck)
{
    return jogOptionsByDeck[settings::clampDeck (deck)];
}

JogVisualOptions& jogVisualOptions (int deck)
{
    return jogVisualOptionsByDeck[settings::clampDeck (deck)];
}

// Both numbers are clamped before they are compared, so the test sees the decks really used, and a
// copy onto the same deck does nothing. Source and target lists come from the same builder and
// therefore agree in order and types.
void copyJogOptions (int from, int to)
{
    from = settings::clampDeck (from);
    to = settings::clampDeck (to);

    if (from != to)
        settings::copyValues (allJogKeys (jogOptionsByDeck[from], from, false),
                              allJogKeys (jogOptionsByDeck[to], to, false));
}

void copyJogVisualOptions (int from, int to)
{
    from = settings::clampDeck (from);
    to = settings::clampDeck (to);

    if (from != to)
        settings::copyValues (visualKeys (jogVisualOptionsByDeck[from], from, false),
                              visualKeys (jogVisualOptionsByDeck[to], to, false));
}

// A missing key resets its field to the built-in value. If the size is 1.4 and the file has no
// size key, this gives 1.0, whereas updateElem leaves 1.4.
void loadElem (juce::PropertySet* props, Elem& elem, const juce::String& key)
{
    if (props != nullptr)
        settings::loadKeys (*props, elemKeys (elem, key), Defaults::fixed);
}

void updateElem (juce::PropertySet* props, Elem& elem, const juce::String& key)
{
    if (props != nullptr)
        settings::loadKeys (*props, elemKeys (elem, key), Defaults::keepCurrent);
}

void saveElem (juce::PropertySet* props, Elem& elem, const juce::String& key)
{
    if (props != nullptr)
        settings::saveKeys (*props, elemKeys (elem, key));
}

void loadJogOptions (juce::PropertySet* props, JogOptions& options, int deck, bool legacy)
{
    if (props == nullptr)
        return;

    // Text elements under the plain keys return to their defaults when missing; per deck they
    // keep what the plain keys gave.
    const auto keys = jogKeys (options, deck, legacy);
    // The plain pass may reset text elements because it runs first. Resetting them in the per-deck
    // pass would wipe out what the plain keys had just supplied.
    settings::loadKeys (*props, keys.elements, legacy ? Defaults::fixed : Defaults::keepCurrent);
    // These keep the record's present value in both passes when their key is missing.
    settings::loadKeys (*props, keys.others, Defaults::keepCurrent);
}

void saveJogOptions (juce::PropertySet* props, JogOptions& options, int deck, bool legacy)
{
    if (props != nullptr)
        settings::saveKeys (*props, allJogKeys (options, deck, legacy));
}

void loadJogVisualOptions (juce::PropertySet* props, JogVisualOptions& options, int deck, bool legacy)
{
    if (props != nullptr)
        settings::loadKeys (*props, visualKeys (options, deck, legacy), Defaults::keepCurrent);
}

void saveJogVisualOptions (juce::PropertySet* props, JogVisualOptions& options, int deck, bool legacy)
{
    if (props != nullptr)
        settings::saveKeys (*props, visualKeys (options, deck, legacy));
}

// Order matters throughout: plain keys into the first deck, copies to the others, then each deck's
// own keys. If a file holds only "ddJogBpmSize" with 1.5, every deck ends at 1.5; a deck that also
// has its own key with 0.8 ends at 0.8.
void loadAll (juce::PropertySet* props)
{
    if (props == nullptr)
        return;

    for (size_t i = 0; i < std::size (lcdElementKeys); ++i)
        loadElem (props, *lcdElements[i], lcdElementKeys[i]);

    // Falls back to 0, whose alpha is zero, so the display keeps its own warning colour.
    ddLcdWarnCol.exchange (settings::readColour (*props, "ddLcdWarnCol", 0), std::memory_order_relaxed);

    // Keys without a deck come from older files and reach every deck; per-deck keys win.
    loadJogOptions (props, jogOptionsByDeck[0], 0, true);

    // Has to stay between the two loads: earlier it would miss the plain keys, later it would
    // overwrite the per-deck values.
    for (int deck = 1; deck < settings::deckCount; ++deck)
        copyJogOptions (0, deck);

    // Starts at 0 again, because the first deck has so far been filled from the plain keys only.
    for (int deck = 0; deck < settings::deckCount; ++deck)
        loadJogOptions (props, jogOptionsByDeck[deck], deck, false);

    loadJogVisualOptions (props, jogVisualOptionsByDeck[0], 0, true);

    for (int deck = 1; deck < settings::deckCount; ++deck)
        copyJogVisualOptions (0, deck);

    for (int deck = 0; deck < settings::deckCount; ++deck)
        loadJogVisualOptions (props, jogVisualOptionsByDeck[deck], deck, false);

    // Raised once per full load, after the last value is stored. The single-record loaders and the
    // copy functions leave it alone.
    revision.fetch_add (1, std::memory_order_relaxed);
}

void saveAll (juce::PropertySet* props)
{
    if (props != nullptr)
        saveRecords (*props, lcdElements, ddLcdWarnCol, jogOptionsByDeck, jogVisualOptionsByDeck);
}

void saveAllBuiltIns (juce::PropertySet* props)
{
    if (props == nullptr)
        return;

    // Fresh local records hold the header's initialisers, so the defaults need no second table and
    // the live options are not touched.
    Elem lcd[std::size (lcdElementKeys)];
    Elem* lcdRefs[std::size (lcdElementKeys)];

    // The live elements are separate variables reached through a pointer table, so the local ones
    // get a table of the same shape.
    for (size_t i = 0; i < std::size (lcdElementKeys); ++i)
        lcdRefs[i] = &lcd[i];

    // Repeats the initial value of ddLcdWarnCol by hand; the two must be changed together.
    std::atomic<std::uint32_t> warn{ 0 };
    JogOptions jog[settings::deckCount];
    JogVisualOptions visual[settings::deckCount];
    saveRecords (*props, lcdRefs, warn, jog, visual);
}
} // namespace deckdispopts
