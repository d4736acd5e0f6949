/*
 * Turns key texts into small table indexes and back, and precomputes the distance and move type
 * for each pair of indexes. The builder spells out 24 key names, files each under the index that
 * the real conversion gives it, then runs the text-based functions once per pair. Index 24 stands
 * for an unreadable key, as row and as column.
 */
#include "setcreator/KeyTables.h"

#include "analysis/KeyNotation.h"
#include "setcreator/SetPlanner.h"

namespace setplan::keys
{
namespace
{
constexpr int wheelSize = 12;

int indexOf (int number, bool minor)
{
    // Minor codes are even and major codes odd: 8A gives 14 and 8B gives 15. wheelCodeText relies
    // on this layout, 14 / 2 + 1 = 8.
    return (number - 1) * 2 + (minor ? 0 : 1);
}
} // namespace

int wheelIndex (const juce::String& keyText)
{
    int number = 0;
    bool minor = false;
    if (!parseWheelCode (keyToWheelCode (keyText), number, minor))
        return unreadable;
    return indexOf (number, minor);
}

juce::String wheelCodeText (int index)
{
    if (index < 0 || index >= wheelCodeCount)
        return {};
    return juce::String (index / 2 + 1) + ((index % 2) == 0 ? "A" : "B");
}

const Tables& tables()
{
    static const Tables built = []
    {
        // One key name per wheel index, found through the real conversion; the last is unreadable.
        static constexpr const char* tonics[wheelSize]{ "C",  "Db", "D",  "Eb", "E",  "F",
                                                        "Gb", "G",  "Ab", "A",  "Bb", "B" };
        std::array<juce::String, indexCount> names;
        for (const auto* tonic : tonics)
            for (const bool minor : { false, true })
            {
                const auto name = juce::String (tonic) + (minor ? "m" : "");
                names[(size_t)wheelIndex (name)] = name;
            }
        // Reset last, since a name that failed to convert would have been filed under this index.
        names[unreadable] = juce::String();

        Tables t{};
        for (int a = 0; a < indexCount; ++a)
            for (int b = 0; b < indexCount; ++b)
            {
                t.distance[(size_t)a][(size_t)b] = keyDistance (names[(size_t)a], names[(size_t)b]);
                t.moveType[(size_t)a][(size_t)b] =
                    (std::int8_t)setplan::keyMoveType (names[(size_t)a], names[(size_t)b]);
            }
        return t;
    }();
    return built;
}
} // namespace setplan::keys
