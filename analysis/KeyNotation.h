#pragma once

// Key names ("Am", "F#", "Db") and the wheel notation (1..12 on the circle of fifths, then
// "A" for minor or "B" for major: C major is 8B, A minor 8A). Pure functions on their
// arguments; any thread.

#include <juce_core/juce_core.h>

// The wheel code of a key name, or an empty text when the name cannot be read.
juce::String keyToWheelCode (const juce::String& keyName);

// True, with number (1..12) and minor set, when the text is a wheel code; otherwise false and
// nothing is set. Upper-case "A"/"B" only.
bool parseWheelCode (const juce::String& text, int& number, bool& minor);

// 0 for the same key, larger for less compatible keys; 3 when either name cannot be read.
double keyDistance (const juce::String& keyA, const juce::String& keyB);

// The pitch class 0..11 of a key's root (the minor root for a minor key), taken from a wheel
// code (any case) or a key name; -1 when the text is neither. What a deck keeps as its tonic.
int keyTonic (const juce::String& keyText);
