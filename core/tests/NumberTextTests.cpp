#include "core/NumberText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

// Every form the framework's reader takes gives its value; an exponent of ten or more digits,
// which overflows the framework's reader, gives infinity or zero as the C library does.
TEST (NumberText, ReadsTheFrameworksFormsAndHugeExponents)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        const char* text;
        double expected;
        bool sameAsFramework; // the framework's reader is defined for this text
    };
    const Case cases[] = {
        { "12.5", 12.5, true },
        { "  -3e2,title", -300.0, true },
        { "\t+.5s", 0.5, true },
        { "7.", 7.0, true },
        { "1e", 1.0, true },
        { "2E+", 2.0, true },
        { "0x10", 0.0, true },
        { "abc", 0.0, true },
        { "", 0.0, true },
        { "-", 0.0, true },
        { ".", 0.0, true },
        { "-inf", -inf, true },
        { "Infinity", inf, true },
        { "00012", 12.0, true },
        { "1e308", 1e308, true },
        { "1e9999999999", inf, false },
        { "-1e90000000009bc", -inf, false },
        { "1e-9999999999", 0.0, false },
        { "123456789012345678901234567890", 1.2345678901234568e29, true },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (kelvo::doubleFromText (c.text), c.expected) << c.text;
        EXPECT_EQ (kelvo::doubleFromText (juce::String (c.text)), c.expected) << c.text;
        if (c.sameAsFramework)
            EXPECT_EQ (juce::String (c.text).getDoubleValue(), c.expected) << c.text;
    }
    EXPECT_TRUE (std::isnan (kelvo::doubleFromText ("NaN")));
    EXPECT_TRUE (std::isnan (kelvo::doubleFromText (" -nan")));
    EXPECT_EQ (kelvo::doubleFromText (static_cast<const char*> (nullptr)), 0.0);
}
