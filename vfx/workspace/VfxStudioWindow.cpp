/*
 * Hosts the live workspace in a resizable window that is sized, moved on screen and only then
 * shown; closing is left to the owner's callback.
 */
#include "vfx/workspace/VfxStudioWindow.h"

#include "settings/Localisation.h"
#include "settings/ThemeManager.h"
#include "ui/look/WindowPlacement.h"
#include "vfx/workspace/VfxLiveWorkspace.h"

namespace vfx
{
VfxStudioWindow::VfxStudioWindow (VfxEngine& engine, std::function<void()> closeCallback,
                                  const DisplayProvider& displays)
    : juce::DocumentWindow (tr ("VFX Studio"), theme::colour (theme::backgroundPrimary),
                            juce::DocumentWindow::allButtons, true),
      onClose (std::move (closeCallback))
{
    setUsingNativeTitleBar (false);
    setTitleBarHeight (titleBarHeight);
    setContentOwned (new VfxLiveWorkspace (engine, displays), true);
    setResizable (true, true);
    setResizeLimits (minWidth, minHeight, maxSize, maxSize);
    centreWithSize (startWidth, startHeight);
    ui::keepOnScreen (*this);
    setVisible (true);
}

VfxStudioWindow::~VfxStudioWindow()
{
    // Cleared first, so that nothing during the workspace's teardown can call back into the owner.
    onClose = nullptr;
    clearContentComponent();
}

void VfxStudioWindow::closeButtonPressed()
{
    // The callback may destroy this window, so nothing may follow it.
    if (onClose != nullptr)
        onClose();
}

VfxLiveWorkspace& VfxStudioWindow::getWorkspace() const
{
    // The cast holds because the constructor installs this type as content.
    return *static_cast<VfxLiveWorkspace*> (getContentComponent());
}
} // namespace vfx
