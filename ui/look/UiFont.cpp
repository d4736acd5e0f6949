#include "ui/look/UiFont.h"

#include "settings/Localisation.h"

namespace uistyle
{
float uiFontHeight (float designHeight)
{
    return designHeight * Localisation::instance().textScale();
}

juce::Font uiFont (float designHeight, int styleFlags)
{
    return juce::Font (uiFontHeight (designHeight), styleFlags);
}
} // namespace uistyle
