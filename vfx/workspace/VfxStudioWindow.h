#pragma once

// The "VFX Studio" window: a document window whose content is the live workspace, owned by the
// window. Its close button only calls onClose; the owner deletes the window later, from the
// message loop, never inside the close handling. Message thread only.

#include "vfx/engine/output/DisplayProvider.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace vfx
{
class VfxEngine;
class VfxLiveWorkspace;

class VfxStudioWindow : public juce::DocumentWindow
{
public:
    static constexpr int titleBarHeight = 30;
    static constexpr int minWidth = 1180, minHeight = 700;
    static constexpr int maxSize = 10000;
    static constexpr int startWidth = 1600, startHeight = 900;

    VfxStudioWindow (VfxEngine& engine, std::function<void()> onClose,
                     const DisplayProvider& displays = DisplayProvider::desktop());
    ~VfxStudioWindow() override;

    void closeButtonPressed() override;
    VfxLiveWorkspace& getWorkspace() const;

    std::function<void()> onClose;
};
} // namespace vfx
