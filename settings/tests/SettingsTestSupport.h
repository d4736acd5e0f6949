#pragma once

// Shared helpers of the settings tests: resetting every value to its built-in default, and
// generating a valid, non-default value for any key.

#include "settings/DeckDisplayOptions.h"
#include "settings/JogOptions.h"
#include "settings/SettingsStore.h"

#include <gtest/gtest.h>

namespace settingstest
{
// An XML settings file in the folder that saves only when told to (the writer's tests).
inline juce::PropertiesFile::Options writerTestOptions (const juce::File& folder)
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Writer Test";
    options.filenameSuffix = ".settings";
    options.folderName = folder.getFullPathName();
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.millisecondsBeforeSaving = -1;
    return options;
}

// Loads the factory defaults into every value, as a reset of every category would.
inline void resetAllToBuiltIns()
{
    juce::PropertySet defaults;
    settings::saveBuiltInDefaults (&defaults);
    settings::loadAllGroups (&defaults);
}

inline void setValue (const settings::KeySpec& spec, const settings::Value& value)
{
    std::visit (
        [&] (auto* ref)
        {
            using Ref = std::remove_pointer_t<decltype (ref)>;

            if constexpr (std::is_same_v<Ref, juce::String>)
                *ref = std::get<juce::String> (value);
            else
                ref->store (std::get<decltype (ref->load())> (value));
        },
        spec.value);
}

// A value inside the key's range that differs from its built-in default; seed varies it.
inline settings::Value otherValue (const settings::KeySpec& spec, int seed)
{
    return std::visit (
        [&] (const auto& builtIn) -> settings::Value
        {
            using T = std::decay_t<decltype (builtIn)>;

            if constexpr (std::is_same_v<T, bool>)
            {
                return !builtIn;
            }
            else if constexpr (std::is_same_v<T, int>)
            {
                if (!std::isfinite (spec.lo))
                    return 100 + seed;

                const auto span = (int)(spec.hi - spec.lo) + 1;
                auto v = (int)spec.lo + seed % span;
                return v == builtIn ? (int)spec.lo + (seed + 1) % span : v;
            }
            else if constexpr (std::is_same_v<T, double>)
            {
                if (!std::isfinite (spec.hi))
                    return 100.25 + seed;

                const auto v = spec.lo + (spec.hi - spec.lo) * ((seed % 7) + 1) / 9.0;
                return v == builtIn ? spec.lo : v;
            }
            else if constexpr (std::is_same_v<T, std::uint32_t>)
            {
                // High bit set, so the signed decimal form is exercised.
                return (std::uint32_t) (0x80000001u + (std::uint32_t)seed * 2654435761u) | 0x80000000u;
            }
            else
            {
                return juce::String::fromUTF8 ("Ringtext \xc3\xa4\xc3\xb6\xc3\xbc ") + juce::String (seed);
            }
        },
        spec.builtIn);
}

inline juce::String describe (const settings::Value& value)
{
    return std::visit ([] (const auto& v) { return settings::toVar (v).toString(); }, value);
}

// Every key of every group, per-deck records for each deck.
inline settings::KeyList allKeys()
{
    settings::KeyList keys;
    const auto append = [&keys] (const settings::KeyList& more)
    { keys.insert (keys.end(), more.begin(), more.end()); };

    for (const auto& group : settings::plainGroups())
        append (group.keys);

    append (deckdispopts::lcdKeys());

    for (int deck = 0; deck < settings::deckCount; ++deck)
    {
        append (settings::jogFxKeys (settings::jogFxOptions[deck], deck, false));
        append (settings::ringTextKeys (settings::jogRingTextOptions[deck], deck));
        append (deckdispopts::allJogKeys (deckdispopts::jogOptionsByDeck[deck], deck, false));
        append (deckdispopts::visualKeys (deckdispopts::jogVisualOptionsByDeck[deck], deck, false));
    }

    return keys;
}

// Equal, with numbers compared to the precision of the file's text form of a double
// (about 15 significant digits), which does not keep the last bit.
inline bool sameValue (const settings::Value& a, const settings::Value& b)
{
    const auto* x = std::get_if<double> (&a);
    const auto* y = std::get_if<double> (&b);

    if (x != nullptr && y != nullptr)
        return std::abs (*x - *y) <= 1e-12 * std::max (1.0, std::abs (*y));

    return a == b;
}

struct SettingsFixture : ::testing::Test
{
    void SetUp() override { resetAllToBuiltIns(); }
    void TearDown() override { resetAllToBuiltIns(); }
};
} // namespace settingstest
