#include "vfx/engine/show/PlaylistItem.h"

namespace vfx
{
juce::var PlaylistItem::toVar() const
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("sceneId", sceneId);
    o->setProperty ("label", label);
    o->setProperty ("duration", duration);
    o->setProperty ("unit", unit);
    o->setProperty ("transition", transition);
    o->setProperty ("transitionSeconds", transitionSeconds);
    o->setProperty ("repeats", repeats);
    o->setProperty ("quantize", quantize);
    o->setProperty ("scriptId", scriptId);
    o->setProperty ("params", params);
    o->setProperty ("targetDisplay", targetDisplay);
    o->setProperty ("source", source);
    o->setProperty ("overlay", overlay.toVar());
    return juce::var (o);
}

PlaylistItem PlaylistItem::fromVar (const juce::var& value)
{
    VarReader reader;
    return fromVar (value, reader);
}

PlaylistItem PlaylistItem::fromVar (const juce::var& value, VarReader& reader)
{
    PlaylistItem item;
    auto* o = value.getDynamicObject();
    if (o == nullptr)
        return item;
    item.sceneId = o->getProperty ("sceneId").toString();
    item.label = o->getProperty ("label").toString();
    item.scriptId = o->getProperty ("scriptId").toString();
    item.source = o->getProperty ("source").toString();
    item.unit = reader.toInt (o->getProperty ("unit"));
    item.transition = reader.toInt (o->getProperty ("transition"));
    item.params = o->getProperty ("params");
    if (hasValue (*o, "duration"))
        item.duration = reader.toDouble (o->getProperty ("duration"));
    if (hasValue (*o, "transitionSeconds"))
        item.transitionSeconds = reader.toDouble (o->getProperty ("transitionSeconds"));
    if (hasValue (*o, "repeats"))
        item.repeats = reader.toInt (o->getProperty ("repeats"));
    if (hasValue (*o, "quantize"))
        item.quantize = reader.toBool (o->getProperty ("quantize"));
    if (hasValue (*o, "targetDisplay"))
        item.targetDisplay = reader.toInt (o->getProperty ("targetDisplay"));
    if (hasValue (*o, "overlay"))
        item.overlay = ShowOverlay::fromVar (o->getProperty ("overlay"), reader);
    return item;
}
} // namespace vfx
