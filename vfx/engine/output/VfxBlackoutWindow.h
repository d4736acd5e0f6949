#pragma once

#include "vfx/engine/output/DisplayProvider.h"

#include <functional>

namespace vfx
{
// A black, always-on-top window over one display while it is blacked out. Shows its notice
// for a moment, then only black; any click or Esc ends the blackout through a posted action.
// Created and destroyed only by the output manager. Message thread.
class VfxBlackoutWindow : public juce::Component, private juce::Timer
{
public:
    static constexpr int noticeMs = 2200;

    VfxBlackoutWindow (int displayIndex, const juce::String& message, std::function<void()> onExit,
                       const DisplayProvider& displays = DisplayProvider::desktop());
    ~VfxBlackoutWindow() override;

    void requestExit();
    bool isShowingMessage() const noexcept { return showMessage; }

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& event) override;
    bool keyPressed (const juce::KeyPress& key) override;

private:
    void timerCallback() override;

    juce::String message;
    std::function<void()> onExit;
    bool showMessage = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VfxBlackoutWindow)
};
} // namespace vfx
