/*
 * Converts a preset to and from its JSON object, making sure in both directions that params is an
 * object.
 */
#include "vfx/engine/repository/PresetInfo.h"
#include "vfx/engine/io/VfxFiles.h"

namespace vfx
{
namespace
{
constexpr int presetSchemaVersion = 1;
constexpr int jsonDecimalPlaces = 15;
} // namespace

juce::var PresetInfo::toVar() const
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("schemaVersion", presetSchemaVersion);
    o->setProperty ("id", id);
    o->setProperty ("name", name);
    // The member is public and may have been set to something else; an empty object is written
    // then.
    o->setProperty ("params",
                    params.getDynamicObject() != nullptr ? params : juce::var (new juce::DynamicObject()));
    return juce::var (o);
}

juce::String PresetInfo::toJsonText() const
{
    return files::unescapeNonAscii (juce::JSON::toString (toVar(), true, jsonDecimalPlaces));
}

PresetInfo PresetInfo::fromVar (const juce::var& value)
{
    PresetInfo preset;
    auto* o = value.getDynamicObject();
    if (o == nullptr)
        return preset;
    preset.id = o->getProperty ("id").toString();
    preset.name = o->getProperty ("name").toString();
    const auto params = o->getProperty ("params");
    // Any other kind of value leaves the empty object from the member's initialiser in place.
    if (params.getDynamicObject() != nullptr)
        preset.params = params;
    return preset;
}
} // namespace vfx
