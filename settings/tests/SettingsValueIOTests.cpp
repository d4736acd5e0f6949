#include "settings/SettingsValueIO.h"

#include <gtest/gtest.h>

namespace
{
juce::PropertySet withValue (const juce::String& key, const juce::String& text)
{
    juce::PropertySet props;
    props.setValue (key, text);
    return props;
}
} // namespace

TEST (SettingsValueIO, WholeNumbersTakeTheLeadingIntegerAndSaturate)
{
    struct Case
    {
        const char* text;
        int expected;
    };
    // Range -10..10, default 3.
    const Case cases[] = {
        { "7", 7 },
        { "  -4", -4 },
        { "12abc", 10 },
        { "abc", 0 },
        { "", 0 },
        { "1.9", 1 },
        { "99999999999999999999", 10 },
        { "-99999999999999999999", -10 },
        { "4294967301", 10 }, // wraps to 5 in a 32-bit reader
        { "-2147483648", -10 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (settings::readWhole (withValue ("k", c.text), "k", 3, -10, 10), c.expected);
    }

    EXPECT_EQ (settings::readWhole (juce::PropertySet(), "k", 3, -10, 10), 3);
}

TEST (SettingsValueIO, NumbersRejectNonFiniteText)
{
    struct Case
    {
        const char* text;
        double expected;
    };
    // Range 0.5..2, default 1.25.
    const Case cases[] = {
        { "1.5", 1.5 },   { "0.1", 0.5 },  { "7", 2.0 },     { "abc", 0.5 },    { "nan", 1.25 },
        { "-nan", 1.25 }, { "inf", 1.25 }, { "-inf", 1.25 }, { "1e999", 1.25 }, { "1e300", 2.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (settings::readNumber (withValue ("k", c.text), "k", 1.25, 0.5, 2.0), c.expected);
    }
}

TEST (SettingsValueIO, ColoursAreSignedDecimalOfThirtyTwoBits)
{
    struct Case
    {
        const char* text;
        std::uint32_t expected;
    };
    const Case cases[] = {
        { "-12723068", 0xff3ddc84u },
        { "4282244228", 0xff3ddc84u }, // the same colour written unsigned
        { "0", 0u },
        { "abc", 0u },
        { "4294967296", 0x11223344u }, // one past 32 bits keeps the default
        { "-2147483649", 0x11223344u },
        { "99999999999999999999", 0x11223344u },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (settings::readColour (withValue ("k", c.text), "k", 0x11223344u), c.expected);
    }

    EXPECT_EQ (settings::toVar (settings::Value (std::uint32_t{ 0xff3ddc84u })).toString(), "-12723068");
}

TEST (SettingsValueIO, FlagsCountOnlyNonZeroNumbersAsOn)
{
    struct Case
    {
        const char* text;
        bool expected;
    };
    const Case cases[] = { { "1", true }, { "0", false }, { "-3", true }, { "true", false }, { "", false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (settings::readFlag (withValue ("k", c.text), "k", !c.expected), c.expected);
    }

    EXPECT_TRUE (settings::readFlag (juce::PropertySet(), "k", true));
}

TEST (SettingsValueIO, OverlongTextKeepsTheDefault)
{
    const auto longText = juce::String::repeatedString ("x", 5000);
    EXPECT_EQ (settings::readText (withValue ("k", "Kurz"), "k", "Vorgabe", 100), "Kurz");
    EXPECT_EQ (settings::readText (withValue ("k", longText), "k", "Vorgabe", 100), "Vorgabe");
}

TEST (SettingsValueIO, MissingKeysAreLookedUpInTheFallbackSet)
{
    juce::PropertySet common;
    common.setValue ("deckWarnSeconds", "45");
    juce::PropertySet user;
    user.setFallbackPropertySet (&common);

    EXPECT_EQ (settings::readNumber (user, "deckWarnSeconds", 30.0, 5.0, 120.0), 45.0);

    user.setValue ("deckWarnSeconds", "60");
    EXPECT_EQ (settings::readNumber (user, "deckWarnSeconds", 30.0, 5.0, 120.0), 60.0);
}
