#pragma once

// The process-wide translator. Every user-visible text is written in German and passed
// through translate(); German (language 0) returns the text unchanged. Also holds the
// user interface font scale, read atomically by the drawing code.

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>

class Localisation
{
public:
    static constexpr float minUiFontScale = 0.85f;
    static constexpr float maxUiFontScale = 1.35f;

    static Localisation& instance();

    juce::String translate (const juce::String& germanText) const;
    juce::String translateOr (const juce::String& germanText, const juce::String& fallback) const;

    static void setUiFontScale (double scale);
    static float getUiFontScale() noexcept { return uiFontScale.load(); }

    std::function<void()> onLanguageChanged;
    int language = 0;
    static inline std::atomic<float> uiFontScale { 1.0f };

private:
    Localisation() = default;
};

inline juce::String tr (const juce::String& germanText)
{
    return Localisation::instance().translate (germanText);
}

// German source texts carry umlauts, so literals are read as UTF-8.
inline juce::String tr (const char* germanText)
{
    return tr (juce::String::fromUTF8 (germanText));
}
