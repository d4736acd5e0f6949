// libFuzzer target for theme texts (theme files, "activeColours", imported themes): any bytes go
// through the bounded reader and the token reader, as loading a theme does. A text that is taken
// leaves every float token finite and inside its range; a text that is refused changes nothing.

#include "core/Utf8.h"
#include "settings/ThemeManager.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace
{
void check (bool condition)
{
    if (!condition)
        std::abort();
}

bool sameTokens (const ThemeManager::Snapshot& a, const ThemeManager::Snapshot& b)
{
    if (a.colours != b.colours || a.floats.size() != b.floats.size())
        return false;
    for (int i = 0; i < a.floats.size(); ++i)
        if (std::memcmp (&a.floats.getReference (i), &b.floats.getReference (i), sizeof (float)) != 0)
            return false;
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static const ThemeManager::Snapshot start;
    start.apply();

    // A file reaches the reader as text already made safe (broken UTF-8 as U+FFFD).
    const auto text = kelvo::stringFromUtf8 (reinterpret_cast<const char*> (data), size);
    const bool taken = ThemeManager::applyThemeXml (text);
    const ThemeManager::Snapshot after;
    if (!taken)
        check (sameTokens (after, start));

    const auto& floats = ThemeManager::floatProperties();
    for (size_t i = 0; i < floats.size(); ++i)
    {
        const float v = after.floats[(int)i];
        check (std::isfinite (v) && v >= floats[i].minimum && v <= floats[i].maximum);
    }

    // What the program writes of the tokens reads back to the same tokens.
    const auto written = ThemeManager::activeColoursText();
    start.apply();
    check (ThemeManager::applyThemeXml (written));
    check (sameTokens (ThemeManager::Snapshot(), after));
    return 0;
}
