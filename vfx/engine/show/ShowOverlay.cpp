#include "vfx/engine/show/ShowOverlay.h"

namespace vfx
{
juce::String ShowOverlay::colourText (juce::uint32 argb)
{
    return juce::String::toHexString ((juce::int64)argb);
}

juce::uint32 ShowOverlay::parseColour (const juce::String& text)
{
    juce::uint32 value = 0;
    for (auto p = text.getCharPointer(); !p.isEmpty();)
    {
        const int digit = juce::CharacterFunctions::getHexDigitValue (p.getAndAdvance());
        if (digit >= 0)
            value = (value << 4) | (juce::uint32)digit;
    }
    return value;
}

juce::var ShowOverlay::toVar() const
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("kind", kind);
    o->setProperty ("mediaPath", mediaPath);
    o->setProperty ("text", text);
    o->setProperty ("x", (double)x);
    o->setProperty ("y", (double)y);
    o->setProperty ("width", (double)width);
    o->setProperty ("height", (double)height);
    o->setProperty ("opacity", (double)opacity);
    o->setProperty ("fitMode", fitMode);
    o->setProperty ("fontSize", (double)fontSize);
    o->setProperty ("textColour", colourText (textColour));
    o->setProperty ("backgroundColour", colourText (backgroundColour));
    o->setProperty ("alignment", alignment);
    o->setProperty ("bold", bold);
    o->setProperty ("shadow", shadow);
    o->setProperty ("effect", effect);
    o->setProperty ("animationSpeed", (double)animationSpeed);
    o->setProperty ("fadeInSeconds", (double)fadeInSeconds);
    return juce::var (o);
}

ShowOverlay ShowOverlay::fromVar (const juce::var& value)
{
    VarReader reader;
    return fromVar (value, reader);
}

ShowOverlay ShowOverlay::fromVar (const juce::var& value, VarReader& reader)
{
    ShowOverlay overlay;
    if (auto* o = value.getDynamicObject())
    {
        overlay.kind = reader.toInt (o->getProperty ("kind"));
        overlay.mediaPath = o->getProperty ("mediaPath").toString();
        overlay.text = o->getProperty ("text").toString();
        auto readFloat = [o, &reader] (const char* key, float& field)
        {
            if (hasValue (*o, key))
                field = reader.toFloat (o->getProperty (key));
        };
        auto readInt = [o, &reader] (const char* key, int& field)
        {
            if (hasValue (*o, key))
                field = reader.toInt (o->getProperty (key));
        };
        auto readBool = [o, &reader] (const char* key, bool& field)
        {
            if (hasValue (*o, key))
                field = reader.toBool (o->getProperty (key));
        };
        auto readColour = [o] (const char* key, juce::uint32& field)
        {
            if (hasValue (*o, key))
                field = parseColour (o->getProperty (key).toString());
        };
        readFloat ("x", overlay.x);
        readFloat ("y", overlay.y);
        readFloat ("width", overlay.width);
        readFloat ("height", overlay.height);
        readFloat ("opacity", overlay.opacity);
        readInt ("fitMode", overlay.fitMode);
        readFloat ("fontSize", overlay.fontSize);
        readColour ("textColour", overlay.textColour);
        readColour ("backgroundColour", overlay.backgroundColour);
        readInt ("alignment", overlay.alignment);
        readBool ("bold", overlay.bold);
        readBool ("shadow", overlay.shadow);
        readInt ("effect", overlay.effect);
        readFloat ("animationSpeed", overlay.animationSpeed);
        readFloat ("fadeInSeconds", overlay.fadeInSeconds);
    }
    overlay.x = juce::jlimit (0.0f, 1.0f, overlay.x);
    overlay.y = juce::jlimit (0.0f, 1.0f, overlay.y);
    overlay.opacity = juce::jlimit (0.0f, 1.0f, overlay.opacity);
    overlay.width = juce::jlimit (minBoxSize, 1.0f, overlay.width);
    overlay.height = juce::jlimit (minBoxSize, 1.0f, overlay.height);
    overlay.animationSpeed = juce::jlimit (minAnimationSpeed, maxAnimationSpeed, overlay.animationSpeed);
    overlay.fadeInSeconds = juce::jlimit (0.0f, maxFadeInSeconds, overlay.fadeInSeconds);
    return overlay;
}
} // namespace vfx
