/*
 * Maps a layer's blend index to its display label; the order of the cases has to match the uMode
 * branches in BlendCompositor's shader.
 */
#include "vfx/engine/render/BlendModes.h"

#include "settings/Localisation.h"

namespace vfx
{
juce::String blendModeName (int index)
{
    switch (index)
    {
    case 0:
        return tr ("Normal");
    case 1:
        return tr ("Addieren");
    case 2:
        return tr ("Multiplizieren");
    case 3:
        return tr ("Negativ multiplizieren");
    case 4:
        return tr ("Ineinanderkopieren");
    case 5:
        return tr ("Differenz");
    case 6:
        return tr ("Aufhellen");
    case 7:
        return tr ("Abdunkeln");
    case 8:
        return tr ("Weiches Licht");
    case 9:
        return tr ("Hartes Licht");
    case 10:
        return tr ("Subtrahieren");
    // The shader draws a layer with such an index as normal.
    default:
        return "?";
    }
}
} // namespace vfx
