#pragma once

// Tests that walk the program's languages: German, the program's own, first, then every language
// it ships; German is put back when the test ends, whatever it asserted on the way.

#include "settings/Localisation.h"

#include <vector>

namespace kelvotest
{
inline std::vector<int> everyLanguage()
{
    std::vector<int> languages{ Localisation::germanId };
    for (const auto& language : Localisation::languages())
        languages.push_back (Localisation::languageIdForCode (language.code));
    return languages;
}

struct GermanAfterwards
{
    GermanAfterwards() = default;
    GermanAfterwards (const GermanAfterwards&) = delete;
    GermanAfterwards& operator= (const GermanAfterwards&) = delete;
    ~GermanAfterwards() { Localisation::instance().setLanguage (Localisation::germanId); }
};
} // namespace kelvotest
