/*
 * Ties the per-deck jog effect and ring text records to named keys of a property set, and loads,
 * saves and copies them through those keys. jogFxKeys and ringTextKeys bind each key to a field,
 * its default and its limits, so a new field needs an entry there to be stored and copied. The two
 * functions that load a whole group raise its revision counter at the end; single-deck loads and
 * copies leave the counters alone.
 */
#include "settings/JogOptions.h"

#include "settings/SettingsValueIO.h"

#include <juce_events/juce_events.h>

namespace settings
{
namespace
{
// Effects run from 0 to 8, matching the nine entries of jogFxEffectNames; a new effect needs both
// changed.
constexpr int jogFxEffectMax = 8;
constexpr int jogFxDisplayTypeMax = 1;
constexpr double jogFxSpeedMin = 0.25, jogFxSpeedMax = 3.0;
constexpr int jogFxColourModeMax = 3;
constexpr int jogFxGradientCountMin = 1;

constexpr double ringSizeMin = 0.3, ringSizeMax = 3.0;
constexpr double ringSpeedMin = 0.0, ringSpeedMax = 4.0;
constexpr double ringRadiusMin = 0.0, ringRadiusMax = 1.0;

} // namespace

KeyList jogFxKeys (JogFxOptions& o, int deck, bool legacy)
{
    // Defaults come from the member initialisers of this untouched record, so they are written
    // down in one place only.
    static const JogFxOptions builtIn;
    const auto key = [&] (const juce::String& base) { return legacy ? base : deckKey (base, deck); };

    KeyList keys{
        flagKey (key ("jogFxEnabled"), o.enabled, builtIn.enabled.load()),
        wholeKey (key ("jogFxEffect"), o.effect, builtIn.effect.load(), 0, jogFxEffectMax),
        numberKey (key ("jogFxSpeed"), o.speed, builtIn.speed.load(), jogFxSpeedMin, jogFxSpeedMax),
        flagKey (key ("jogFxReverse"), o.reverse, builtIn.reverse.load()),
        wholeKey (key ("jogFxColourMode"), o.colourMode, builtIn.colourMode.load(), 0, jogFxColourModeMax),
        colourKey (key ("jogFxSolidColour"), o.solidColour, builtIn.solidColour.load()),
        wholeKey (key ("jogFxGradientCount"), o.gradientCount, builtIn.gradientCount.load(),
                  jogFxGradientCountMin, jogFxGradientColourCount),
    };

    // All four colours get a key whatever gradientCount says, so colours outside the current
    // gradient are saved too.
    for (int i = 0; i < jogFxGradientColourCount; ++i)
        keys.push_back (colourKey (key ("jogFxGradientColour" + juce::String (i)), o.gradientColours[i],
                                   builtIn.gradientColours[i].load()));

    keys.push_back (wholeKey (key ("jogFxDisplayType"), o.displayType, builtIn.displayType.load(), 0,
                              jogFxDisplayTypeMax));
    return keys;
}

KeyList ringTextKeys (JogRingTextOptions& o, int deck)
{
    // Static, so the default text and font stay alive however long a returned list is kept.
    static const JogRingTextOptions builtIn;

    return {
        flagKey (ringTextKey (deck, "enabled"), o.enabled, builtIn.enabled.load()),
        textKey (ringTextKey (deck, "text"), o.text, builtIn.text, ringTextMaxLength),
        textKey (ringTextKey (deck, "font"), o.font, builtIn.font, ringFontNameMaxLength),
        colourKey (ringTextKey (deck, "colour"), o.colour, builtIn.colour.load()),
        numberKey (ringTextKey (deck, "size"), o.size, builtIn.size.load(), ringSizeMin, ringSizeMax),
        numberKey (ringTextKey (deck, "speed"), o.speed, builtIn.speed.load(), ringSpeedMin, ringSpeedMax),
        numberKey (ringTextKey (deck, "radius"), o.radius, builtIn.radius.load(), ringRadiusMin,
                   ringRadiusMax),
        flagKey (ringTextKey (deck, "reverse"), o.reverse, builtIn.reverse.load()),
    };
}

namespace
{
void saveJogFxRecords (juce::PropertySet& props, JogFxOptions* records)
{
    // Deck 0 is written twice: under the plain names, which loadJogFx takes as the starting point
    // for every deck, and then under its own deck keys.
    saveKeys (props, jogFxKeys (records[0], 0, true));

    for (int deck = 0; deck < deckCount; ++deck)
        saveKeys (props, jogFxKeys (records[deck], deck, false));
}

void saveRingTextRecords (juce::PropertySet& props, JogRingTextOptions* records)
{
    for (int deck = 0; deck < deckCount; ++deck)
        saveKeys (props, ringTextKeys (records[deck], deck));
}
} // namespace

JogFxOptions& jogFx (int deck)
{
    return jogFxOptions[clampDeck (deck)];
}

JogFxOptions& selectedDeckJogFx()
{
    // The deck is looked up at the time of the call; a reference kept by the caller does not
    // follow a later change of selection.
    return jogFx (jogSettingsDeck.load (std::memory_order_relaxed));
}

void copyJogFx (int from, int to)
{
    // Both numbers are clamped before the comparison, so two that end up on the same deck copy
    // nothing.
    from = clampDeck (from);
    to = clampDeck (to);

    if (from != to)
        copyValues (jogFxKeys (jogFxOptions[from], from, false), jogFxKeys (jogFxOptions[to], to, false));
}

juce::StringArray jogFxEffectNames()
{
    return { "Aurora", "Solar", "Prisma", "Breathing", "Spectrum", "Comet", "Wave", "Einfarbig", "Neon" };
}

void loadJogFxDeck (juce::PropertySet* props, JogFxOptions& options, int deck, bool legacy)
{
    // loadJogFx depends on keepCurrent: a key missing from its per-deck pass must leave the value
    // of the plain pass in place.
    if (props != nullptr)
        loadKeys (*props, jogFxKeys (options, deck, legacy), Defaults::keepCurrent);
}

void saveJogFxDeck (juce::PropertySet* props, JogFxOptions& options, int deck, bool legacy)
{
    if (props != nullptr)
        saveKeys (*props, jogFxKeys (options, deck, legacy));
}

void loadJogFx (juce::PropertySet* props)
{
    if (props == nullptr)
        return;

    // Keys without a deck come from older files and reach every deck; per-deck keys win.
    loadJogFxDeck (props, jogFxOptions[0], 0, true);

    // With a plain jogFxEffect of 5 and a key of 3 for deck 2 alone, every deck holds 5 after this
    // loop and the next one turns deck 2 to 3. Reversing the two steps would let the plain value
    // wipe out the per-deck one.
    for (int deck = 1; deck < deckCount; ++deck)
        copyJogFx (0, deck);

    for (int deck = 0; deck < deckCount; ++deck)
        loadJogFxDeck (props, jogFxOptions[deck], deck, false);

    // Raised after the last deck is stored. The relaxed order only signals a change; it does not
    // order the field writes for other threads.
    jogFxRevision.fetch_add (1, std::memory_order_relaxed);
}

void saveJogFx (juce::PropertySet* props)
{
    if (props != nullptr)
        saveJogFxRecords (*props, jogFxOptions);
}

void saveJogFxBuiltIns (juce::PropertySet* props)
{
    // Fresh records go through the same saver as the live ones, so both outputs share one layout.
    JogFxOptions fresh[deckCount];

    if (props != nullptr)
        saveJogFxRecords (*props, fresh);
}

JogRingTextOptions& jogRingText (int deck)
{
    return jogRingTextOptions[clampDeck (deck)];
}

juce::String ringTextKey (int deck, const char* field)
{
    // Deck 2 with "size" gives "ringTextDeck2.size". The number is used as passed, without
    // clamping.
    return "ringTextDeck" + juce::String (deck) + "." + field;
}

void copyJogRingText (int from, int to)
{
    // Text and font are plain strings, unlike the atomics of the jog effect, so copying them off
    // the message thread would race with their readers.
    JUCE_ASSERT_MESSAGE_THREAD
    from = clampDeck (from);
    to = clampDeck (to);

    if (from != to)
        copyValues (ringTextKeys (jogRingTextOptions[from], from), ringTextKeys (jogRingTextOptions[to], to));
}

void loadJogRingText (juce::PropertySet* props)
{
    if (props == nullptr)
        return;

    // One pass is enough here, since ring text has no keys without a deck.
    for (int deck = 0; deck < deckCount; ++deck)
        loadKeys (*props, ringTextKeys (jogRingTextOptions[deck], deck), Defaults::keepCurrent);

    jogRingTextRevision.fetch_add (1, std::memory_order_relaxed);
}

void saveJogRingText (juce::PropertySet* props)
{
    if (props != nullptr)
        saveRingTextRecords (*props, jogRingTextOptions);
}

void saveJogRingTextBuiltIns (juce::PropertySet* props)
{
    JogRingTextOptions fresh[deckCount];

    if (props != nullptr)
        saveRingTextRecords (*props, fresh);
}
} // namespace settings
