#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>

namespace ui
{
// A picture of what lies behind an opaque child that repaints often (a pulsing button): the
// parent's own painting under the child and the child's resting look, painted once and drawn from
// then on until its key changes. The framework paints every component under a non-opaque child
// again for each of its repaints; with the child opaque and its backdrop kept, a repaint of the
// child paints only the child. The owner makes the key from everything the picture shows (the
// parent's paint count, the child's size, state and colours). Message thread only.
class BackdropCache
{
public:
    using Painter = std::function<void (juce::Graphics&)>;

    // Draws the picture of `area` into g, painting it with painter (in the same coordinates as g)
    // first when the key or g's pixel scale differs from the last picture's.
    void draw (juce::Graphics& g, juce::Rectangle<int> area, std::uint64_t key, const Painter& painter);
    // The same picture without drawing it (null for an empty area), for an owner that mixes
    // two of them.
    const juce::Image& update (juce::Graphics& g, juce::Rectangle<int> area, std::uint64_t key,
                               const Painter& painter);

    void clear() { image = {}; }
    // How often the picture was painted, and how often drawn: test seams.
    int getPaintCount() const noexcept { return paintCount; }
    int getDrawCount() const noexcept { return drawCount; }

private:
    juce::Image image;
    std::uint64_t imageKey = 0;
    float imageScale = 0.0f;
    juce::Rectangle<int> imageArea;
    int paintCount = 0, drawCount = 0;
};

// into = from faded towards to by amount (0 from, 255 to), as one opaque picture: the pixels of
// `to` drawn at that opacity over `from`, made in one pass so that a pulse costs one plain copy
// to the screen instead of two blended draws. Both pictures are opaque and of one size; into is
// made anew only when its size differs.
void crossFade (const juce::Image& from, const juce::Image& to, juce::uint8 amount, juce::Image& into);

// Mixes a value into a key (64-bit FNV-1a step over its bytes).
std::uint64_t mixKey (std::uint64_t key, std::uint64_t value) noexcept;
} // namespace ui
