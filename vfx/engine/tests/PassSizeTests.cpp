// The WIDTH and HEIGHT of an ISF pass as visuals write them, and as hostile headers might: each
// gives a size of at least one pixel, the render size where it cannot be evaluated.

#include "vfx/engine/shader/PassSize.h"

#include <gtest/gtest.h>

TEST (PassSize, ExpressionsOfTheRenderSizeAndTheVisualsValues)
{
    const std::vector<vfx::StaticUniform> values = { { "cells", 1, false, { 4.0f } },
                                                     { "offset", 2, false, { 0.25f, 0.75f } } };
    const struct
    {
        const char* expression;
        int expected;
    } cases[] = {
        { "", 1920 },
        { "$WIDTH", 1920 },
        { "$WIDTH/2", 960 },
        { "$HEIGHT/2.0", 540 },
        { "floor($WIDTH/7.0)", 274 },
        { "ceil($WIDTH/7.0)", 275 },
        { "round($HEIGHT/7.0)", 154 },
        { "max($HEIGHT / $cells, 1.0)", 270 },
        { "min($WIDTH, 100)", 100 },
        { "$WIDTH * $offset", 480 },
        { "clamp($WIDTH, 0, 64)", 64 },
        { "pow(2, 8)", 256 },
        { "sqrt($WIDTH * 0 + 1024)", 32 },
        { "  $WIDTH  /  16  ", 120 },
        // What cannot be a size gives one pixel at least, or the render size.
        { "$WIDTH / 4000", 1 },
        { "-$HEIGHT", 1 },
        { "$WIDTH / 0", 1920 },
        { "$missing * 2", 1920 },
        { "floor($WIDTH", 1920 },
        { "$WIDTH $HEIGHT", 1920 },
        { "shrink($WIDTH)", 1920 },
        { "1e3", 1920 },
        { "$WIDTH * 1.5e308222222222", 1920 },
        { "999999999999", 1920 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (vfx::isf::evaluatePassSize (c.expression, 1920, 1080, values, 1920), c.expected)
            << c.expression;

    // Deep nesting and very long texts are not evaluated.
    EXPECT_EQ (vfx::isf::evaluatePassSize (juce::String::repeatedString ("(", 5000) + "1" +
                                               juce::String::repeatedString (")", 5000),
                                           1920, 1080, values, 640),
               640);
}
