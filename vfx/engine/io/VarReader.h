#pragma once

// Reads numbers out of parsed JSON without the framework's unchecked casts: juce::var turns a
// double into an int with a plain cast, which is undefined for 1e30 or NaN. Values that do not
// fit are noted, and readers of outside files then count the whole file as unreadable; readers
// of values the program made itself get a safe number and go on.

#include <juce_core/juce_core.h>

#include <cstddef>

namespace vfx
{
class VarReader
{
public:
    // The value as an int: ints as they are, numbers cut towards zero, text through its leading
    // digits, booleans as 0 or 1, anything else 0. A number outside the int range gives 0 and
    // marks the read as failed.
    int toInt (const juce::var& value);
    // The framework's reading of text ("-2147483648", "1e99999999999") overflows its signed
    // integers; text is read here the same way but checked.
    juce::int64 toInt64 (const juce::var& value);
    // Finite numbers past the float range are held at its ends (and mark the read as failed).
    float toFloat (const juce::var& value);
    double toDouble (const juce::var& value);
    // True for true, non-zero numbers, and text that starts with a non-zero integer or is
    // "true" or "yes".
    bool toBool (const juce::var& value);

    // False (and the read failed) when count exceeds cap.
    bool withinCap (std::size_t count, std::size_t cap);

    void fail() noexcept { ok = false; }
    bool isOk() const noexcept { return ok; }

private:
    bool ok = true;
};

// A property present as a value (not a method) on an object.
bool hasValue (const juce::DynamicObject& object, const juce::Identifier& key);
} // namespace vfx
