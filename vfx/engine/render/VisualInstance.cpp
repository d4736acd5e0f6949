/*
 * Converts a placed visual to and from a JSON-like var. Limit violations and number conversions
 * run through the caller's VarReader, which is how a caller learns that the data was not
 * acceptable.
 */
#include "vfx/engine/render/VisualInstance.h"

namespace vfx
{
juce::var VisualInstance::toVar() const
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("id", id);
    o->setProperty ("scriptId", scriptId);
    o->setProperty ("isfSource", isfSource);
    o->setProperty ("params", params);
    o->setProperty ("mappings", mappingsToVar (mappings));
    o->setProperty ("seed", seed);
    o->setProperty ("pinnedSource", pinnedSource);
    return juce::var (o);
}

// The reader is dropped here, so a caller that must notice a cut mapping list needs the other
// overload.
VisualInstance VisualInstance::fromVar (const juce::var& value)
{
    VarReader reader;
    return fromVar (value, reader);
}

VisualInstance VisualInstance::fromVar (const juce::var& value, VarReader& reader)
{
    VisualInstance instance;
    auto* o = value.getDynamicObject();
    if (o == nullptr)
        return instance;
    instance.id = o->getProperty ("id").toString();
    instance.scriptId = o->getProperty ("scriptId").toString();
    instance.isfSource = o->getProperty ("isfSource").toString();
    instance.params = o->getProperty ("params");
    if (const auto* list = o->getProperty ("mappings").getArray())
        for (const auto& element : *list)
        {
            // The count is tested before the element is added: with 256 mappings held, the next
            // asks for 257, which exceeds the cap and ends the loop.
            if (!reader.withinCap (instance.mappings.size() + 1, maxMappings))
                break;
            instance.mappings.push_back (Mapping::fromVar (element, reader));
        }
    instance.seed = reader.toInt (o->getProperty ("seed"));
    instance.pinnedSource = reader.toBool (o->getProperty ("pinnedSource"));
    return instance;
}
} // namespace vfx
