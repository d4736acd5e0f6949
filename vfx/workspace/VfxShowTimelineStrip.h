#pragma once

// The show being built, drawn as one row of node blocks with arrows between them and a "+" tile
// after the last. It keeps no show of its own: every paint and click asks the owner for the show
// and the node pictures. Message thread only.

#include "vfx/engine/show/VfxPlaylist.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace vfx
{
class VfxShowTimelineStrip : public juce::Component
{
public:
    static constexpr int nodeStep = 210;
    static constexpr int nodeWidth = 184;
    static constexpr int firstX = 8;
    static constexpr int addWidth = 78;
    static constexpr int minBlockHeight = 92;
    static constexpr int extraWidth = 244; // the "+" tile and margins beyond the nodes

    std::function<const VfxPlaylist*()> getShow;
    std::function<juce::Image (const PlaylistItem&)> getThumbnail;
    std::function<void (int)> onNodeClicked;
    std::function<void()> onAddClicked;
    std::function<void()> onNodeDoubleClicked;
    // Marks the nodes whose shader does not compile.
    std::function<bool (const PlaylistItem&)> isFailing;
    int selectedIndex = -1;
    int playingIndex = -1;

    int blockHeight() const noexcept { return juce::jmax (getHeight() - 12, minBlockHeight); }
    int blockTop() const noexcept { return (getHeight() - blockHeight()) / 2; }
    int nodeCount() const;

    void paint (juce::Graphics& g) override;
    void mouseUp (const juce::MouseEvent& event) override;
};
} // namespace vfx
