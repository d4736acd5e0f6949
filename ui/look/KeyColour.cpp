/*
 * Reads a key name as a letter, any number of # or b signs and an optional final m, reduces it to
 * a pitch class and places that on the circle of fifths to choose the hue.
 */
#include "ui/look/KeyColour.h"

#include "settings/ThemeManager.h"

namespace
{
constexpr float majorSaturation = 0.62f, majorBrightness = 0.96f;
constexpr float minorSaturation = 0.80f, minorBrightness = 0.88f;
constexpr float hueOffset = 1.0f / 12.0f;
constexpr int pitchOfLetter[] = { 9, 11, 0, 2, 4, 5, 7 }; // A..G
} // namespace

juce::Colour keyColour (const juce::String& key)
{
    const auto fallback = theme::colour (theme::textSecondary);
    auto root = key.trim();
    if (root.isEmpty())
        return fallback;
    const bool minor = root.getLastCharacter() == 'm';
    if (minor)
        root = root.dropLastCharacters (1);
    if (root.isEmpty())
        return fallback;

    const auto letter = juce::CharacterFunctions::toUpperCase (root[0]);
    if (letter < 'A' || letter > 'G')
        return fallback;
    int n = pitchOfLetter[letter - 'A'];
    for (int i = 1; i < root.length(); ++i)
    {
        const auto c = root[i];
        if (c == '#')
            ++n;
        else if (c == 'b')
            --n;
        else
            return fallback;
    }

    // The second modulo brings negatives back into range: "Cb" gives -1 and then 11.
    const int pc = ((n % 12) + 12) % 12;
    // Seven semitones make a fifth, so multiplying by 7 counts in fifths: C gives 0, G 1. A minor
    // root is first raised by 3, so "Am" also gives 0.
    const int p = minor ? (((pc + 3) % 12) * 7) % 12 : (pc * 7) % 12;
    const float hue = std::fmod ((float)p / 12.0f + hueOffset, 1.0f);
    return minor ? juce::Colour::fromHSV (hue, minorSaturation, minorBrightness, 1.0f)
                 : juce::Colour::fromHSV (hue, majorSaturation, majorBrightness, 1.0f);
}
