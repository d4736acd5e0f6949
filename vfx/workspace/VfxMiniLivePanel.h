#pragma once

// The compact show control on the mixer's VFX live page: lists the saved shows (newest first),
// loads one, plays it with its own player (by the nodes' durations, beats and bars, or node by
// node by hand), sends each node to the show's displays or to up to four chosen ones, and
// blacks single displays out. It reads the show files itself (outside input: regular files
// within a cap, the guarded JSON reader) and drives the engine's output manager directly; it
// never goes through the studio. Destroying it leaves the outputs as they are. Message thread.

#include "ui/look/FrameTimer.h"
#include "vfx/engine/output/DisplayProvider.h"
#include "vfx/engine/render/VisualScene.h"
#include "vfx/engine/show/PlaylistPlayer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <set>

namespace vfx
{
class VfxEngine;

class VfxMiniLivePanel : public juce::Component, private juce::Timer
{
public:
    static constexpr int slots = 4;
    static constexpr int normalTickMs = 1000 / 20, lowResourceTickMs = 1000 / 2;
    static constexpr double firstStepSeconds = 0.05, maxStepSeconds = 0.25;
    static constexpr int ticksPerDisplayRefresh = 20;

    using Clock = std::function<double()>;

    explicit VfxMiniLivePanel (VfxEngine& engine);
    // Tests give their own shows folder, clock and displays.
    VfxMiniLivePanel (VfxEngine& engine, juce::File showsFolder, Clock clockMs,
                      const DisplayProvider& displays);
    ~VfxMiniLivePanel() override;

    std::function<void()> onOpenStudio;

    static juce::File defaultShowsFolder();

    void paint (juce::Graphics& g) override;
    void resized() override;
    // One timer step; the timer calls it every 50 ms (500 ms in low-resource mode).
    void timerCallback() override;

    // The controls' actions, reachable for tests as the buttons reach them.
    void refreshShowList();
    void startShow();
    void stopShow();
    void nextNode();
    void toggleBlackout (int slot);
    void refreshDisplayButtons();

    const juce::Array<juce::File>& getShowFiles() const noexcept { return showFiles; }
    const VfxPlaylist& getShow() const noexcept { return show; }
    const PlaylistPlayer& getPlayer() const noexcept { return player; }
    int getCurrentNode() const noexcept { return currentNode; }
    const std::set<int>& getLiveDisplays() const noexcept { return liveDisplays; }
    juce::String getStatus() const { return status.getText(); }
    int getTimerPeriod() const noexcept { return getTimerInterval(); }

    juce::ComboBox showsBox, nodeBox;
    juce::TextButton playButton, stopButton, nextButton, showsButton, studioButton;
    juce::ToggleButton routingToggle;
    juce::Label showHeader, nodeHeader, status, outputsHeader;
    std::array<juce::TextButton, slots> targetButtons, blackoutButtons;

private:
    void loadSelectedShow();
    void rebuildNodeList();
    // byShow: a step of the running show, which leaves the outputs the user closed closed.
    void takeNodeLive (int index, bool byShow = false);
    std::vector<int> targetDisplaysFor (const PlaylistItem& item) const;
    static VisualScene makeNodeScene (const PlaylistItem& item, const juce::String& outputId);
    bool isBlackedOut (int display) const;
    void setStatus (const juce::String& text);

    VfxEngine& engine;
    VfxPlaylist show;
    PlaylistPlayer player;
    juce::Array<juce::File> showFiles;
    juce::File showsFolder;
    Clock clock;
    const DisplayProvider& displays;

    double lastTickMs = 0.0;
    int currentNode = -1;
    bool suppressComboEvents = false;
    std::set<int> liveDisplays;
    int tickCount = 0;

    // Last: it goes first, before the members its refresh uses.
    ui::FrameTimer frameTimer{ *this, *this };
};
} // namespace vfx
