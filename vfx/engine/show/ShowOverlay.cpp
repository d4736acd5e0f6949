/*
 * Converts an overlay to a var object and back, with colours passing through hexadecimal text.
 * Reading works in three stages: start from the defaults, overwrite the fields found in the
 * object, then clamp the fractions, speed and fade time. The clamps run last, so they cover
 * defaults and stored values alike.
 */
#include "vfx/engine/show/ShowOverlay.h"

namespace vfx
{
juce::String ShowOverlay::colourText (juce::uint32 argb)
{
    // Widening the unsigned value keeps it positive, so 0xffff0000 becomes "ffff0000" without
    // sign-extended digits in front.
    return juce::String::toHexString ((juce::int64)argb);
}

juce::uint32 ShowOverlay::parseColour (const juce::String& text)
{
    juce::uint32 value = 0;
    // The loop header has no increment because getAndAdvance moves the pointer. Text without a
    // hexadecimal digit, or empty text, gives 0.
    for (auto p = text.getCharPointer(); !p.isEmpty();)
    {
        const int digit = juce::CharacterFunctions::getHexDigitValue (p.getAndAdvance());
        // Each digit shifts the earlier ones up by four bits, and bits beyond 32 drop out:
        // "123456789" gives 0x23456789. Six digits leave the alpha at zero: "ff0000" gives
        // 0x00ff0000.
        if (digit >= 0)
            value = (value << 4) | (juce::uint32)digit;
    }
    return value;
}

juce::var ShowOverlay::toVar() const
{
    // Looked up in the string pool once, not on every save.
    static const juce::Identifier kindKey ("kind"), mediaPathKey ("mediaPath"), textKey ("text"), xKey ("x"),
        yKey ("y"), widthKey ("width"), heightKey ("height"), opacityKey ("opacity"), fitModeKey ("fitMode"),
        fontSizeKey ("fontSize"), textColourKey ("textColour"), backgroundColourKey ("backgroundColour"),
        alignmentKey ("alignment"), boldKey ("bold"), shadowKey ("shadow"), effectKey ("effect"),
        animationSpeedKey ("animationSpeed"), fadeInSecondsKey ("fadeInSeconds");
    // Owned by nobody until the var at the end takes its reference.
    auto* o = new juce::DynamicObject();
    o->setProperty (kindKey, kind);
    o->setProperty (mediaPathKey, mediaPath);
    o->setProperty (textKey, text);
    o->setProperty (xKey, (double)x);
    o->setProperty (yKey, (double)y);
    o->setProperty (widthKey, (double)width);
    o->setProperty (heightKey, (double)height);
    o->setProperty (opacityKey, (double)opacity);
    o->setProperty (fitModeKey, fitMode);
    o->setProperty (fontSizeKey, (double)fontSize);
    o->setProperty (textColourKey, colourText (textColour));
    o->setProperty (backgroundColourKey, colourText (backgroundColour));
    o->setProperty (alignmentKey, alignment);
    o->setProperty (boldKey, bold);
    o->setProperty (shadowKey, shadow);
    o->setProperty (effectKey, effect);
    o->setProperty (animationSpeedKey, (double)animationSpeed);
    o->setProperty (fadeInSecondsKey, (double)fadeInSeconds);
    return juce::var (o);
}

ShowOverlay ShowOverlay::fromVar (const juce::var& value)
{
    // Serves callers that don't need the reader's verdict; it is lost on return.
    VarReader reader;
    return fromVar (value, reader);
}

ShowOverlay ShowOverlay::fromVar (const juce::var& value, VarReader& reader)
{
    ShowOverlay overlay;
    // Anything but an object skips the reading and yields the defaults, which already lie within
    // the limits below.
    if (auto* o = value.getDynamicObject())
    {
        overlay.kind = reader.toInt (o->getProperty ("kind"));
        overlay.mediaPath = o->getProperty ("mediaPath").toString();
        overlay.text = o->getProperty ("text").toString();
        // These helpers touch a field only if its key passes the check, so a missing width stays
        // 1.0 rather than becoming the reader's result for a void value.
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
        // Colours bypass the reader: parseColour accepts any text, so a malformed colour leaves no
        // trace in the reader's state.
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
    // Each value is limited on its own: x 0.8 with width 0.5 passes unchanged, although the box
    // then reaches to 1.3.
    overlay.x = juce::jlimit (0.0f, 1.0f, overlay.x);
    overlay.y = juce::jlimit (0.0f, 1.0f, overlay.y);
    overlay.opacity = juce::jlimit (0.0f, 1.0f, overlay.opacity);
    // The lower limit keeps the box from collapsing: a stored width of 0 becomes 0.01.
    overlay.width = juce::jlimit (minBoxSize, 1.0f, overlay.width);
    overlay.height = juce::jlimit (minBoxSize, 1.0f, overlay.height);
    // A stored speed of 0 becomes 0.1. Choices such as kind, fit mode and effect are not limited
    // in this function.
    overlay.animationSpeed = juce::jlimit (minAnimationSpeed, maxAnimationSpeed, overlay.animationSpeed);
    overlay.fadeInSeconds = juce::jlimit (0.0f, maxFadeInSeconds, overlay.fadeInSeconds);
    return overlay;
}
} // namespace vfx
