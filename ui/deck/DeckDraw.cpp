/*
 * Stateless helpers that turn deck options, packed colours and times into values ready for
 * drawing. The pulse functions read the options afresh on each call, so a changed setting applies
 * at the next one.
 */
#include "ui/deck/DeckDraw.h"

#include <cmath>

namespace deckdraw
{
namespace
{
constexpr double minFontFactor = 0.3, maxFontFactor = 3.0;
constexpr float pulseColourFactor = 0.4f, pulseScaleFactor = 0.12f;
constexpr double maxPulseStrength = 2.0;

double strength (const deckdispopts::JogOptions& deck)
{
    return juce::jlimit (0.0, maxPulseStrength, deck.pulseStrength.load (std::memory_order_relaxed));
}
} // namespace

std::uint32_t systemMilliseconds()
{
    return juce::Time::getMillisecondCounter();
}

bool blinkOn (std::uint32_t ms, std::uint32_t halfPeriodMs)
{
    // Off during the first half period, on during the second: with 500, 499 is off and 500 is on.
    // halfPeriodMs must not be zero.
    return ((ms / halfPeriodMs) & 1u) != 0;
}

juce::Colour elementColour (std::uint32_t colour, juce::Colour fallback)
{
    // Zero alpha means no colour is set, so 0x00FF0000 yields the fallback.
    return (colour >> 24) != 0 ? juce::Colour (colour) : fallback;
}

float elementFontHeight (float base, double sizeFactor)
{
    // Base 14 at factor 1.25 gives 17.5, rounded to 18.
    return std::max (1.0f,
                     std::round ((float)juce::jlimit (minFontFactor, maxFontFactor, sizeFactor) * base));
}

float pulseColourAmount (float pulse, const deckdispopts::JogOptions& deck)
{
    const int mode = deck.pulseMode.load (std::memory_order_relaxed);
    // Mode 0 pulses colour, 1 scale, 2 both.
    if (!deck.pulseEnabled.load (std::memory_order_relaxed) || (mode != 0 && mode != 2))
        return 0.0f;
    return pulse * pulseColourFactor * (float)strength (deck);
}

float pulseScale (float pulse, const deckdispopts::JogOptions& deck)
{
    const int mode = deck.pulseMode.load (std::memory_order_relaxed);
    if (!deck.pulseEnabled.load (std::memory_order_relaxed) || (mode != 1 && mode != 2))
        return 1.0f;
    // Full pulse at strength 2 gives 1.24.
    return 1.0f + pulse * pulseScaleFactor * (float)strength (deck);
}

juce::String formatTimeTenths (double seconds)
{
    seconds = std::max (0.0, seconds);
    const auto whole = (long long)std::floor (seconds);
    // Cut, not rounded: 75.96 shows 1:15.9.
    const int tenths = juce::jlimit (0, 9, (int)std::floor ((seconds - (double)whole) * 10.0));
    return juce::String::formatted ("%d:%02d.%d", (int)(whole / 60), (int)(whole % 60), tenths);
}

juce::String formatMinutesSeconds (double seconds)
{
    const auto whole = (long long)std::max (0.0, seconds);
    // Minutes run past 59, so 3600 shows 60:00.
    return juce::String::formatted ("%02d:%02d", (int)(whole / 60), (int)(whole % 60));
}
} // namespace deckdraw
