#pragma once

// Theme tokens: every colour token is one process-wide value that painters read when they
// paint. Built-in themes and theme files set the tokens.

#include <juce_graphics/juce_graphics.h>

#include <atomic>
#include <cstdint>

namespace theme
{
inline std::atomic<std::uint32_t> backgroundPrimary { 0xff0a0b0eu };

inline juce::Colour colour (const std::atomic<std::uint32_t>& token)
{
    return juce::Colour (token.load (std::memory_order_relaxed));
}
} // namespace theme

class ThemeManager
{
public:
    static constexpr int builtInThemeCount = 23;
    static constexpr int defaultThemeIndex = 22;
    static constexpr int lowResourceThemeIndex = 10;

    // Clamps the index to the built-in themes and applies that theme.
    static void applyBuiltInTheme (int index);
    // Applies the colours of a stored theme text; an empty or invalid text changes nothing.
    static void applyThemeXml (const juce::String& xmlText);

    static int currentBuiltInTheme() noexcept { return currentTheme.load(); }

private:
    static inline std::atomic<int> currentTheme { defaultThemeIndex };
};
