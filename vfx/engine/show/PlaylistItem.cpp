/*
 * Turns one show node into a var object and back. Reading starts from a default item and
 * overwrites its fields from the object, and the nested overlay is converted by its own pair of
 * functions. The caller's reader goes through the whole conversion, the overlay included, so a
 * single reader state covers the node.
 */
#include "vfx/engine/show/PlaylistItem.h"

namespace vfx
{
juce::var PlaylistItem::toVar() const
{
    // Looked up in the string pool once, not on every save.
    static const juce::Identifier sceneIdKey ("sceneId"), labelKey ("label"), durationKey ("duration"),
        unitKey ("unit"), transitionKey ("transition"), transitionSecondsKey ("transitionSeconds"),
        repeatsKey ("repeats"), quantizeKey ("quantize"), scriptIdKey ("scriptId"), paramsKey ("params"),
        targetDisplayKey ("targetDisplay"), sourceKey ("source"), overlayKey ("overlay");
    // The object is created without an owner; the var returned at the end takes the reference that
    // frees it. An early return in between would leak it.
    auto* o = new juce::DynamicObject();
    o->setProperty (sceneIdKey, sceneId);
    o->setProperty (labelKey, label);
    o->setProperty (durationKey, duration);
    o->setProperty (unitKey, unit);
    o->setProperty (transitionKey, transition);
    o->setProperty (transitionSecondsKey, transitionSeconds);
    o->setProperty (repeatsKey, repeats);
    o->setProperty (quantizeKey, quantize);
    o->setProperty (scriptIdKey, scriptId);
    o->setProperty (paramsKey, params);
    o->setProperty (targetDisplayKey, targetDisplay);
    o->setProperty (sourceKey, source);
    o->setProperty (overlayKey, overlay.toVar());
    return juce::var (o);
}

PlaylistItem PlaylistItem::fromVar (const juce::var& value)
{
    // This reader's state is dropped on return, so a caller that must know whether the values were
    // acceptable passes its own reader.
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
    // Unit and transition have no presence check: when the key is missing, the reader's result for
    // a void value replaces the struct's default.
    item.unit = reader.toInt (o->getProperty ("unit"));
    item.transition = reader.toInt (o->getProperty ("transition"));
    item.params = o->getProperty ("params");
    // From here on a key that fails the check leaves the default in place, for example a duration
    // of 8.0.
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
