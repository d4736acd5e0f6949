#pragma once

// The pictures a visual that takes images is shown with where nothing feeds it (a card, the
// preview): the program's test picture, colour bars over a grey ramp with a grid and a centre
// cross, for its input, and a second one of rings for the other side of a transition. Drawn in
// software without text, so on any thread.

#include <juce_graphics/juce_graphics.h>

namespace vfx::inputpictures
{
inline constexpr int pictureSize = 256;

juce::Image testPicture (int size = pictureSize);
juce::Image secondPicture (int size = pictureSize);

// The picture for an image input of this name: a transition's "endImage" the second one, every
// other input the test picture.
bool takesSecondPicture (const juce::String& inputName);
} // namespace vfx::inputpictures
