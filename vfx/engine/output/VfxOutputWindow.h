#pragma once

// The window of one live output: it hosts the output's view, covers its display (3 pixels past
// every edge when borderless, so no frame line shows), and lets the operator close it (Esc or
// the close button, which takes the output off the display) or toggle its title bar ("T" or a
// double-click in the picture). Created, placed and destroyed only by the output manager.
// Message thread.

#include "vfx/engine/output/DisplayProvider.h"
#include "vfx/engine/output/VfxOutputView.h"

#include <functional>

namespace vfx
{
class VfxOutputWindow : public juce::DocumentWindow
{
public:
    static constexpr int borderlessOverhang = 3;
    static constexpr int titleBarHeight = 26;

    VfxOutputWindow (const juce::String& title, int displayIndex, bool borderless,
                     std::function<void()> onClose,
                     const DisplayProvider& displays = DisplayProvider::desktop());
    ~VfxOutputWindow() override;

    void setBorderless (bool shouldBeBorderless);
    void applyBorderless (bool shouldBeBorderless);
    void placeOnDisplay (int displayIndex);

    bool isBorderless() const noexcept { return borderless; }
    int getDisplayIndex() const noexcept { return displayIndex; }
    VfxOutputView& getView() noexcept { return *view; }

    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;
    void closeButtonPressed() override;

    std::function<void()> onClose;

private:
    const DisplayProvider& displayProvider;
    VfxOutputView* view = nullptr; // owned as the window's content
    bool borderless = true;
    int displayIndex = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VfxOutputWindow)
};
} // namespace vfx
