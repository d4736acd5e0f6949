#include "settings/Localisation.h"

#include <cmath>

Localisation& Localisation::instance()
{
    static Localisation localisation;
    return localisation;
}

juce::String Localisation::translate (const juce::String& germanText) const
{
    return germanText;
}

juce::String Localisation::translateOr (const juce::String& germanText, const juce::String& fallback) const
{
    auto text = translate (germanText);
    return text.isEmpty() ? fallback : text;
}

void Localisation::setUiFontScale (double scale)
{
    if (! std::isfinite (scale))
        scale = 1.0;

    uiFontScale.exchange ((float) juce::jlimit ((double) minUiFontScale, (double) maxUiFontScale, scale));
}
