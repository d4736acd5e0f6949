/*
 * Converts a scene layer to and from a var tree, with its visual instance nested under a key of
 * its own. Both directions have to use the same keys.
 */
#include "vfx/engine/render/SceneLayer.h"

namespace vfx
{
juce::var SceneLayer::toVar() const
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("id", id);
    o->setProperty ("name", name);
    o->setProperty ("instance", instance.toVar());
    o->setProperty ("blend", blend);
    o->setProperty ("opacity", (double)opacity);
    o->setProperty ("visible", visible);
    o->setProperty ("solo", solo);
    o->setProperty ("mute", mute);
    return juce::var (o);
}

SceneLayer SceneLayer::fromVar (const juce::var& value)
{
    VarReader reader;
    return fromVar (value, reader);
}

SceneLayer SceneLayer::fromVar (const juce::var& value, VarReader& reader)
{
    SceneLayer layer;
    auto* o = value.getDynamicObject();
    // Anything but an object gives a layer with the struct's defaults.
    if (o == nullptr)
        return layer;
    layer.id = o->getProperty ("id").toString();
    layer.name = o->getProperty ("name").toString();
    layer.instance = VisualInstance::fromVar (o->getProperty ("instance"), reader);
    // Not limited to 0..10 here; BlendCompositor's shader draws any other value as normal.
    layer.blend = reader.toInt (o->getProperty ("blend"));
    // Opacity and visible default to on, so they are overwritten only if hasValue() accepts the
    // key.
    if (hasValue (*o, "opacity"))
        layer.opacity = reader.toFloat (o->getProperty ("opacity"));
    if (hasValue (*o, "visible"))
        layer.visible = reader.toBool (o->getProperty ("visible"));
    layer.solo = reader.toBool (o->getProperty ("solo"));
    layer.mute = reader.toBool (o->getProperty ("mute"));
    return layer;
}
} // namespace vfx
