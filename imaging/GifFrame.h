#pragma once

// One frame of an animated picture: the whole composed canvas and how long it stays.

#include <juce_graphics/juce_graphics.h>

struct GifFrame
{
    juce::Image image;
    int delayMs = 0;
};
