/*
 * Converts key names to numbers on a wheel of fifths and back to pitch classes, and measures how
 * far apart two keys are. Names pass through keyToWheelCode and the code is read again by
 * parseWheelCode, so an unreadable name shows up as an empty code that fails to parse.
 */
#include "analysis/KeyNotation.h"

#include <cstdlib>

namespace
{
constexpr int wheelSize = 12;
constexpr int relativeMajorOffset = 3; // semitones from a minor root up to its relative major
constexpr int fifthSteps = 7;          // semitones per step on the circle of fifths
constexpr int wheelNumberOfC = 8;      // C major is 8B
constexpr int maxWheelDigits = 2;

constexpr double unreadableKeyDistance = 3.0;
constexpr double relativeKeyDistance = 1.0;
constexpr double neighbourSameModeDistance = 1.0;
constexpr double neighbourOtherModeDistance = 2.5;
constexpr double twoStepsSameModeDistance = 2.0;
constexpr double twoStepsOtherModeDistance = 5.0;
constexpr double farStepsExtraDistance = 3.0;

int letterPitchClass (juce::juce_wchar c)
{
    switch (juce::CharacterFunctions::toUpperCase (c))
    {
    case 'C':
        return 0;
    case 'D':
        return 2;
    case 'E':
        return 4;
    case 'F':
        return 5;
    case 'G':
        return 7;
    case 'A':
        return 9;
    case 'B':
        return 11;
    default:
        return -1;
    }
}

// The remainder keeps the sign of the dividend, so the second step is needed: Cb gives -1, which
// becomes 11.
int mod12 (int v)
{
    return ((v % wheelSize) + wheelSize) % wheelSize;
}
} // namespace

juce::String keyToWheelCode (const juce::String& keyName)
{
    auto name = keyName.trim();
    if (name.isEmpty())
        return {};

    const bool minor = name.getLastCharacter() == 'm';
    if (minor)
        name = name.dropLastCharacters (1);
    if (name.isEmpty())
        return {};

    auto value = letterPitchClass (name[0]);
    if (value < 0)
        return {};

    for (int i = 1; i < name.length(); ++i)
    {
        const auto c = name[i];
        if (c == '#')
            ++value;
        else if (c == 'b')
            --value;
        else
            return {};

        // Keeps absurdly long accidental runs from overflowing; mod 12 is unchanged.
        value = mod12 (value);
    }

    auto p = mod12 (value);
    if (minor)
        p = (p + relativeMajorOffset) % wheelSize;

    // A fifth is seven semitones, so multiplying by 7 turns a pitch class into a wheel position.
    // For Am, p = (9 + 3) % 12 = 0, giving (0 + 7) % 12 + 1 = 8 and 8A; F# has p = 6, giving 13 %
    // 12 + 1 = 2 and 2B.
    const auto number = ((fifthSteps * p) % wheelSize + (wheelNumberOfC - 1)) % wheelSize + 1;
    return juce::String (number) + (minor ? "A" : "B");
}

bool parseWheelCode (const juce::String& text, int& number, bool& minor)
{
    const auto code = text.trim();
    if (code.length() < 2)
        return false;

    const auto mode = code.getLastCharacter();
    if (mode != 'A' && mode != 'B')
        return false;

    const auto digits = code.dropLastCharacters (1);
    // Two digits at most, so "08A" passes and the number cannot overflow.
    if (digits.length() > maxWheelDigits || !digits.containsOnly ("0123456789"))
        return false;

    const auto value = digits.getIntValue();
    if (value < 1 || value > wheelSize)
        return false;

    number = value;
    minor = mode == 'A';
    return true;
}

double keyDistance (const juce::String& keyA, const juce::String& keyB)
{
    int na = 0, nb = 0;
    bool minorA = false, minorB = false;
    if (!parseWheelCode (keyToWheelCode (keyA), na, minorA) ||
        !parseWheelCode (keyToWheelCode (keyB), nb, minorB))
        return unreadableKeyDistance;

    const auto diff = std::abs (na - nb);
    // Takes the shorter way round the wheel: 12 and 1 differ by 11 but lie one step apart.
    const auto steps = std::min (diff, wheelSize - diff);
    const bool sameMode = minorA == minorB;

    switch (steps)
    {
    case 0:
        return sameMode ? 0.0 : relativeKeyDistance;
    case 1:
        return sameMode ? neighbourSameModeDistance : neighbourOtherModeDistance;
    case 2:
        return sameMode ? twoStepsSameModeDistance : twoStepsOtherModeDistance;
    default:
        // From three steps on the mode no longer matters: 3 steps cost 6, and 6, the farthest,
        // cost 9.
        return steps + farStepsExtraDistance;
    }
}

int keyTonic (const juce::String& keyText)
{
    constexpr int minorRootSteps = 9; // from the wheel number's major root to its relative minor root
    constexpr int keepPositive = 64;

    int number = 0;
    bool minor = false;
    // Upper-casing is for the wheel code alone; a key name goes in as written, since its minor m
    // must stay lower case.
    if (!parseWheelCode (keyText.trim().toUpperCase(), number, minor) &&
        !parseWheelCode (keyToWheelCode (keyText), number, minor))
        return -1;

    // Multiplying by 7 undoes itself modulo 12, since 49 leaves 1. The 64 also brings an offset of
    // 4 that puts C on 0: 8B gives 56 + 64 = 120, so 0, and 8A gives 129, so 9 (A).
    return (fifthSteps * number + minorRootSteps * (minor ? 1 : 0) + keepPositive) % wheelSize;
}
