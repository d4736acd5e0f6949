/*
 * Converts a scene and its layers to and from a var, keeping the bottom-to-top order of the
 * layers.
 */
#include "vfx/engine/render/VisualScene.h"

namespace vfx
{
juce::var VisualScene::toVar() const
{
    juce::Array<juce::var> list;
    for (const auto& layer : layers)
        list.add (layer.toVar());
    auto* o = new juce::DynamicObject();
    o->setProperty ("id", id);
    o->setProperty ("name", name);
    o->setProperty ("layers", list);
    return juce::var (o);
}

VisualScene VisualScene::fromVar (const juce::var& value)
{
    VarReader reader;
    return fromVar (value, reader);
}

VisualScene VisualScene::fromVar (const juce::var& value, VarReader& reader)
{
    VisualScene scene;
    auto* o = value.getDynamicObject();
    if (o == nullptr)
        return scene;
    scene.id = o->getProperty ("id").toString();
    // An object without "name" gives an empty name; the default name survives only when the value
    // is no object at all.
    scene.name = o->getProperty ("name").toString();
    if (const auto* list = o->getProperty ("layers").getArray())
        for (const auto& element : *list)
        {
            // The 65th layer ends the loop, and the reader carries the failure to the caller.
            if (!reader.withinCap (scene.layers.size() + 1, maxLayers))
                break;
            scene.layers.push_back (SceneLayer::fromVar (element, reader));
        }
    return scene;
}
} // namespace vfx
