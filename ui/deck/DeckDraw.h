#pragma once

// Drawing helpers shared by the jog and LCD displays.

#include "settings/DeckDisplayOptions.h"

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cstdint>

namespace deckdraw
{
// The clock the displays blink by; tests replace it.
using MillisecondClock = std::uint32_t (*)();
std::uint32_t systemMilliseconds();
inline MillisecondClock millisecondClock = &systemMilliseconds;

// The high-resolution clock in milliseconds that the ring text turns by; tests replace it.
using HiResClock = double (*)();
inline HiResClock hiResMillisecondClock = &juce::Time::getMillisecondCounterHiRes;

// A colour's three tones: hue lowered and brightened, the colour itself, hue raised and darkened.
std::array<juce::Colour, 3> makeThreeToneColours (juce::Colour colour);

// A blink with a period of two half-periods: true in the odd halves.
bool blinkOn (std::uint32_t ms, std::uint32_t halfPeriodMs);

juce::Colour elementColour (std::uint32_t elementColour, juce::Colour fallback);
inline juce::Colour elementColour (const deckdispopts::Elem& elem, juce::Colour fallback)
{
    return elementColour (elem.colour.load (std::memory_order_relaxed), fallback);
}
float elementFontHeight (float base, double sizeFactor);
float pulseColourAmount (float pulse, const deckdispopts::JogOptions& deck);
float pulseScale (float pulse, const deckdispopts::JogOptions& deck);
juce::String formatTimeTenths (double seconds);
juce::String formatMinutesSeconds (double seconds);
} // namespace deckdraw
