#pragma once

// Moving single setting values between a property set and their process-wide atomics.
// Every group loader and saver goes through these, so the parsing rules live in one place:
// - a missing key (also in the fallback set) gives the caller's default;
// - flags, whole numbers and colours take the leading signed integer of the text, as the
//   framework does, so text that is not a number reads as 0 ("true" is off); unlike the
//   framework's reader the digits saturate instead of wrapping, so a huge number clamps to
//   the upper bound rather than landing on an arbitrary in-range value;
// - a colour must fit 32 bits (signed or unsigned decimal), otherwise the default is kept;
// - a number that is NaN or infinite keeps the default; others are clamped;
// - a text longer than its limit keeps the default.
// Message thread only (the property set is not touched anywhere else).

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <optional>
#include <variant>
#include <vector>

namespace settings
{
// What a loader uses when a key is missing: the built-in default, or the value it holds now.
enum class Defaults
{
    fixed,
    keepCurrent
};

using ValueRef = std::variant<std::atomic<bool>*, std::atomic<int>*, std::atomic<double>*,
                              std::atomic<std::uint32_t>*, juce::String*>;
using Value = std::variant<bool, int, double, std::uint32_t, juce::String>;

inline constexpr double unbounded = std::numeric_limits<double>::infinity();

// One key of a group: where its value lives, its built-in default and its range. The range
// applies to whole numbers and numbers; for a text, hi is the longest accepted length.
struct KeySpec
{
    juce::String key;
    ValueRef value;
    Value builtIn;
    double lo = -unbounded;
    double hi = unbounded;
};

using KeyList = std::vector<KeySpec>;

inline KeySpec flagKey (const juce::String& key, std::atomic<bool>& value, bool builtIn)
{
    return { key, &value, builtIn };
}

inline KeySpec wholeKey (const juce::String& key, std::atomic<int>& value, int builtIn, int lo, int hi)
{
    return { key, &value, builtIn, (double)lo, (double)hi };
}

// A whole number whose readers map unknown values themselves.
inline KeySpec unclampedWholeKey (const juce::String& key, std::atomic<int>& value, int builtIn)
{
    return { key, &value, builtIn };
}

inline KeySpec numberKey (const juce::String& key, std::atomic<double>& value, double builtIn, double lo,
                          double hi)
{
    return { key, &value, builtIn, lo, hi };
}

inline KeySpec colourKey (const juce::String& key, std::atomic<std::uint32_t>& value, std::uint32_t builtIn)
{
    return { key, &value, builtIn };
}

inline KeySpec textKey (const juce::String& key, juce::String& value, const juce::String& builtIn,
                        int maxLength)
{
    return { key, &value, builtIn, 0.0, (double)maxLength };
}

// The stored text of a key, looked up through the fallback sets; empty when absent.
std::optional<juce::String> storedText (const juce::PropertySet& props, const juce::String& key);

bool readFlag (const juce::PropertySet& props, const juce::String& key, bool fallback);
int readWhole (const juce::PropertySet& props, const juce::String& key, int fallback, int lo, int hi);
double readNumber (const juce::PropertySet& props, const juce::String& key, double fallback, double lo,
                   double hi);
std::uint32_t readColour (const juce::PropertySet& props, const juce::String& key, std::uint32_t fallback);
juce::String readText (const juce::PropertySet& props, const juce::String& key, const juce::String& fallback,
                       int maxLength);

// The value a key holds now.
Value currentValue (const KeySpec& spec);

// Reads, clamps and stores each key in list order.
void loadKeys (const juce::PropertySet& props, const KeyList& keys, Defaults defaults);
// Writes each key's current value, unclamped, in list order.
void saveKeys (juce::PropertySet& props, const KeyList& keys);
// Writes each key's built-in default, leaving the values alone.
void saveBuiltIns (juce::PropertySet& props, const KeyList& keys);
// Copies value by value between two lists of the same layout (two records of one kind).
void copyValues (const KeyList& from, const KeyList& to);

// The property set's text form of a value: flags "1"/"0", colours as signed decimal.
juce::var toVar (const Value& value);
} // namespace settings
