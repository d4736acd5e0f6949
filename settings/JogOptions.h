#pragma once

// Per-deck jog records of the settings store: the jog effect (with the choice between jog and
// LCD display) and the text that runs around the jog ring. Four records each, one per deck.
// Numeric fields are relaxed atomics read by the deck panels on every repaint; the ring text's
// text and font are strings that only the message thread touches. Loaders, savers and copies
// run on the message thread; a record is never updated as a unit.

#include "settings/Settings.h"
#include "settings/SettingsValueIO.h"

namespace settings
{
inline constexpr int jogFxGradientColourCount = 4;

struct JogFxOptions
{
    std::atomic<bool> enabled{ true };
    std::atomic<int> effect{ 0 };
    std::atomic<int> displayType{ 0 }; // 0 jog display, 1 LCD display
    std::atomic<double> speed{ 1.0 };
    std::atomic<bool> reverse{ false };
    std::atomic<int> colourMode{ 0 }; // 0 original, 1 deck colour, 2 solid, 3 gradient
    std::atomic<std::uint32_t> solidColour{ 0xff30c0ffu };
    std::atomic<int> gradientCount{ 3 };
    std::atomic<std::uint32_t> gradientColours[jogFxGradientColourCount]{ 0xff14ffe9u, 0xffffeb3bu,
                                                                          0xffff00e0u, 0xff00b0ffu };
};

inline JogFxOptions jogFxOptions[deckCount];
inline std::atomic<int> jogFxRevision{ 0 };
inline std::function<void()> onJogFxChanged;

JogFxOptions& jogFx (int deck);
JogFxOptions& selectedDeckJogFx();
void copyJogFx (int from, int to);
juce::StringArray jogFxEffectNames();

// The keys of one record in the saver's order, plain (legacy) or per deck.
KeyList jogFxKeys (JogFxOptions& options, int deck, bool legacy);
void loadJogFxDeck (juce::PropertySet* props, JogFxOptions& options, int deck, bool legacy);
void saveJogFxDeck (juce::PropertySet* props, JogFxOptions& options, int deck, bool legacy);
void loadJogFx (juce::PropertySet* props);
void saveJogFx (juce::PropertySet* props);
// The group's built-in defaults, in the saver's layout; the records stay as they are.
void saveJogFxBuiltIns (juce::PropertySet* props);

inline constexpr int ringTextMaxLength = 256;
inline constexpr int ringFontNameMaxLength = 256;

struct JogRingTextOptions
{
    std::atomic<bool> enabled{ false };
    juce::String text{ "KELVO PRO   " };
    juce::String font; // empty: the jog display's default typeface in bold
    std::atomic<std::uint32_t> colour{ 0xffffffffu };
    std::atomic<double> size{ 1.0 };
    std::atomic<double> speed{ 1.0 };
    std::atomic<double> radius{ 0.5 };
    std::atomic<bool> reverse{ false };
};

inline JogRingTextOptions jogRingTextOptions[deckCount];
inline std::atomic<int> jogRingTextRevision{ 0 };
inline std::function<void()> onJogRingTextChanged;

JogRingTextOptions& jogRingText (int deck);
void copyJogRingText (int from, int to);
// "ringTextDeck" + deck index from 0 + "." + field.
juce::String ringTextKey (int deck, const char* field);

KeyList ringTextKeys (JogRingTextOptions& options, int deck);
void loadJogRingText (juce::PropertySet* props);
void saveJogRingText (juce::PropertySet* props);
void saveJogRingTextBuiltIns (juce::PropertySet* props);
} // namespace settings
