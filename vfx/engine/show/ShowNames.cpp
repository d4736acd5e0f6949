/*
 * Builds the translated name lists anew on each call and checks the range before looking up a
 * single unit.
 */
#include "vfx/engine/show/ShowNames.h"

#include "settings/Localisation.h"

namespace vfx
{
juce::StringArray transitionNames()
{
    // The second name's literal is split because the letters b and e would otherwise be read as
    // part of the hexadecimal escape.
    return { tr ("Schnitt"),
             tr ("\xc3\x9c"
                 "berblenden"),
             tr ("Abblenden zu Schwarz"), tr ("Abblenden zu Wei\xc3\x9f"), tr ("Wischen") };
}

juce::StringArray durationUnitNames()
{
    return { tr ("Sekunden"), tr ("Beats"), tr ("Takte"), tr ("Phrasen"), tr ("Manuell") };
}

juce::String durationUnitName (int unit)
{
    return unit >= 0 && unit < numDurationUnits ? durationUnitNames()[unit] : tr ("?");
}
} // namespace vfx
