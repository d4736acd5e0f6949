#pragma once

// The glow sprite cache of the Neon ring effect: the blurred ring is rendered once per size and
// colour pair and kept in eight slots for the life of the process, the least recently used slot
// giving way to a new sprite. Used only from paint on the message thread.

#include "ui/deck/CircularDeckDisplay.h"

#include <array>
#include <cstdint>

class CircularDeckDisplay::NeonGlowCache
{
public:
    static constexpr int numEntries = 8;
    static constexpr float matchTolerance = 0.5f; // pixels of radius and width

    // The process-wide cache, made on first use.
    static NeonGlowCache& instance();

    // The sprite for a square of size pixels holding a ring of the radius and stroke width,
    // shaded from c1 at the top to c2 at the bottom; rendered on a miss.
    juce::Image get (int size, float radius, float width, juce::Colour c1, juce::Colour c2);

    bool contains (int size, float radius, float width, juce::Colour c1, juce::Colour c2) const;
    void clear();
    std::int64_t getHits() const noexcept { return hits; }
    std::int64_t getMisses() const noexcept { return misses; }

    // How far from its ring radius a sprite of this stroke width holds any light, in sprite pixels.
    static float glowReach (float width);

    // The ring drawn and blurred into a new image.
    static juce::Image renderSprite (int size, float radius, float width, juce::Colour c1, juce::Colour c2);

private:
    struct Entry
    {
        juce::Image sprite;
        int size = 0;
        float radius = 0.0f, width = 0.0f;
        juce::Colour c1, c2;
        std::uint64_t lastUse = 0;
    };
    int find (int size, float radius, float width, juce::Colour c1, juce::Colour c2) const;

    std::array<Entry, numEntries> entries;
    std::uint64_t useCounter = 0;
    std::int64_t hits = 0, misses = 0;
};
