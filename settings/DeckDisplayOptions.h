#pragma once

// The deck display group: what the LCD display (one set for all decks) and each deck's jog
// display show and how: size, colour and visibility of each text element, the beat pulse of the
// tempo number, the waveform and cue-point rings, and the audio visualiser inside the jog.
// Every field is a relaxed atomic that the displays read when they paint; the loader, saver and
// copies run on the message thread and never update a record as a unit.

#include "settings/Settings.h"
#include "settings/SettingsValueIO.h"

namespace deckdispopts
{
// One text element. A colour with alpha zero keeps the display's own colour.
struct Elem
{
    std::atomic<double> size{ 1.0 };
    std::atomic<std::uint32_t> colour{ 0 };
    std::atomic<bool> visible{ true };
};

inline constexpr double elemSizeMin = 0.5;
inline constexpr double elemSizeMax = 2.0;

// The LCD display's elements, shared by all decks.
inline Elem ddLcdBpm;
inline Elem ddLcdUnit;
inline Elem ddLcdDeckNum;
inline Elem ddLcdChip;
inline Elem ddLcdColHead;
inline Elem ddLcdKey;
inline Elem ddLcdTime;
inline Elem ddLcdRemain;
inline std::atomic<std::uint32_t> ddLcdWarnCol{ 0 };

struct JogOptions
{
    Elem bpm;
    Elem letter;
    Elem key;
    Elem chip;
    Elem time;
    Elem total;
    std::atomic<std::uint32_t> warnColour{ 0 };
    std::atomic<bool> showWaveform{ true };
    std::atomic<bool> showCuePoints{ true };
    std::atomic<bool> pulseEnabled{ true };
    std::atomic<double> pulseStrength{ 1.0 };
    std::atomic<int> pulseMode{ 0 }; // 0 colour, 1 size, 2 both
};

struct JogVisualOptions
{
    std::atomic<int> audioView{ 0 }; // 0 off
    std::atomic<bool> showCover{ true };
    std::atomic<int> background{ 1 }; // 0 solid, 1 gradient
    std::atomic<int> gradient{ 3 };   // 0 vertical, 1 horizontal, 2 diagonal, 3 radial
    std::atomic<std::uint32_t> backgroundA{ 0xff07111fu };
    std::atomic<std::uint32_t> backgroundB{ 0xff21082fu };
    std::atomic<double> opacity{ 0.86 };
    std::atomic<double> width{ 100.0 };
    std::atomic<double> height{ 100.0 };
    std::atomic<double> horizontalPosition{ 0.0 };
    std::atomic<double> verticalPosition{ 0.0 };
    std::atomic<double> angleDegrees{ 0.0 };
    std::atomic<bool> mirrorHorizontal{ false };
    std::atomic<bool> mirrorVertical{ false };
    std::atomic<double> sensitivity{ 1.0 };
    std::atomic<double> smoothing{ 0.7 };
    std::atomic<double> curveSmoothing{ 0.25 };
    std::atomic<int> bandDensity{ 2 };
    std::atomic<int> colourMode{ 0 };
    std::atomic<std::uint32_t> colourA{ 0xff28e7ffu };
    std::atomic<std::uint32_t> colourB{ 0xffff3cacu };
    std::atomic<bool> fillEnabled{ true };
    std::atomic<int> fillMode{ 0 };
    std::atomic<int> fillGradient{ 1 };
    std::atomic<std::uint32_t> fillColourA{ 0xff1524ffu };
    std::atomic<std::uint32_t> fillColourB{ 0xffffc928u };
    std::atomic<double> fillOpacity{ 0.48 };
    std::atomic<double> barGap{ 0.24 };
    std::atomic<double> barRoundness{ 0.35 };
    std::atomic<double> lineWidth{ 1.6 };
    std::atomic<double> lineOpacity{ 0.92 };
    std::atomic<double> glow{ 0.8 };
    std::atomic<double> rotation{ 0.0 };
    std::atomic<int> layerCount{ 4 };
    std::atomic<double> layerSeparation{ 0.55 };
    std::atomic<bool> peaks{ true };
    std::atomic<bool> mirror{ false };
};

inline JogOptions jogOptionsByDeck[settings::deckCount];
inline JogVisualOptions jogVisualOptionsByDeck[settings::deckCount];
inline std::atomic<int> revision{ 0 };
inline std::function<void()> onChanged;

JogOptions& jogOptions (int deck);
JogVisualOptions& jogVisualOptions (int deck);
void copyJogOptions (int from, int to);
void copyJogVisualOptions (int from, int to);

// An element's keys are its key + "Size", "Col" and "Vis".
void loadElem (juce::PropertySet* props, Elem& elem, const juce::String& key);   // fixed defaults
void updateElem (juce::PropertySet* props, Elem& elem, const juce::String& key); // current as defaults
void saveElem (juce::PropertySet* props, Elem& elem, const juce::String& key);

// One deck's record; legacy uses the keys without the deck suffix.
void loadJogOptions (juce::PropertySet* props, JogOptions& options, int deck, bool legacy);
void saveJogOptions (juce::PropertySet* props, JogOptions& options, int deck, bool legacy);
void loadJogVisualOptions (juce::PropertySet* props, JogVisualOptions& options, int deck, bool legacy);
void saveJogVisualOptions (juce::PropertySet* props, JogVisualOptions& options, int deck, bool legacy);

// The group's keys in the saver's order: the LCD elements and warning colour, and one deck's
// jog record and visualiser record, plain (legacy) or per deck.
settings::KeyList elemKeys (Elem& elem, const juce::String& key);
settings::KeyList lcdKeys();
settings::KeyList allJogKeys (JogOptions& options, int deck, bool legacy);
settings::KeyList visualKeys (JogVisualOptions& options, int deck, bool legacy);

void loadAll (juce::PropertySet* props);
void saveAll (juce::PropertySet* props);
// The group's built-in defaults, in the saver's layout; the values stay as they are.
void saveAllBuiltIns (juce::PropertySet* props);
} // namespace deckdispopts
