/*
 * Turns a component's kind tag into the size and colour the settings hold for that kind, reading
 * both afresh at each call so that a changed setting shows at the next paint.
 */
#include "ui/look/KnobKind.h"

#include "settings/Settings.h"

namespace uistyle
{
namespace
{
constexpr float disabledKindAlpha = 0.35f;
}

const juce::Identifier& slimSliderProperty()
{
    static const juce::Identifier id{ "slimSlider" };
    return id;
}

KindLook kindLookOf (const juce::Component& c)
{
    KindLook look;
    const auto* value = c.getProperties().getVarPointer (settings::fkTypeProperty());
    if (value == nullptr || value->isVoid())
        return look;
    look.tagged = true;
    const int kind = static_cast<int> (*value);
    // The look stays tagged here, with kind -1, size 1 and no colour; makeKnob tells this case
    // from an untagged slider.
    if (kind < 0 || kind >= settings::knobKindCount)
        return look;
    look.kind = kind;
    const auto& style = settings::knobStyles[kind];
    look.size = static_cast<float> (juce::jlimit (settings::knobSizeMin, settings::knobSizeMax,
                                                  style.size.load (std::memory_order_relaxed)));
    const juce::Colour colour (style.colour.load (std::memory_order_relaxed));
    // A fully transparent colour stands for no colour chosen, so the caller's base colour stays.
    look.hasColour = colour.getAlpha() != 0;
    look.colour = colour;
    return look;
}

juce::Colour kindColourOr (const KindLook& look, juce::Colour base, bool enabled)
{
    if (!look.hasColour)
        return base;
    return enabled ? look.colour : look.colour.withMultipliedAlpha (disabledKindAlpha);
}

bool isSlimSlider (const juce::Component& c)
{
    return static_cast<bool> (c.getProperties().getWithDefault (slimSliderProperty(), false));
}
} // namespace uistyle
