#pragma once

// The main window's content. It will own every service and panel of the run; for now it holds
// the live-resize state of the throttled layout and the entry of the quit request.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class MainComponent : public juce::Component
{
public:
    static constexpr int initialWidth = 1440;
    static constexpr int initialHeight = 900;

    explicit MainComponent (juce::ApplicationProperties& properties);
    ~MainComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // Called by the window's constrainer while the user drags the window border.
    void setLiveResize (bool active);
    bool isLiveResizing() const noexcept { return liveResize; }

    void performLayout();
    int getFullLayoutCount() const noexcept { return fullLayoutCount; }

    // Takes over a quit request; onDone ends the run once the shut-down has finished.
    // Returns true: the request is handled here, also when a shut-down already runs.
    bool requestShutdown (std::function<void()> onDone);
    bool isShuttingDown() const noexcept { return shutdownRequested; }

private:
    juce::ApplicationProperties& properties;

    bool liveResize = false;
    int layoutGeneration = 0;
    bool deferredLayout = false;
    juce::uint32 lastLayoutTime = 0;
    int fullLayoutCount = 0;

    bool shutdownRequested = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
