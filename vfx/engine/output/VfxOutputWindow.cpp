/*
 * Turns key presses, double-clicks and the close button into either a call of onClose or a switch
 * of the borderless state, and keeps the window's bounds matched to that state. Placement and
 * layout both read the borderless flag, so a switch sets it first, then places the window again
 * and lays out the view. The display index is remembered so that a switch goes back to the same
 * display.
 */
#include "vfx/engine/output/VfxOutputWindow.h"

namespace vfx
{
namespace
{
constexpr int escapeKey = 27;

bool plainEscape (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    return key.getKeyCode() == escapeKey && !mods.isShiftDown() && !mods.isCtrlDown() && !mods.isAltDown();
}
} // namespace

VfxOutputWindow::VfxOutputWindow (const juce::String& title, int index, bool shouldBeBorderless,
                                  std::function<void()> closeAction, const DisplayProvider& displays)
    : juce::DocumentWindow (title, juce::Colours::black, juce::DocumentWindow::allButtons, true),
      onClose (std::move (closeAction)), displayProvider (displays)
{
    view = new VfxOutputView (index);
    view->onDoubleClick = [this] { applyBorderless (!borderless); };
    setContentOwned (view, false);
    setResizable (false, false);
    setWantsKeyboardFocus (true);
    setBorderless (shouldBeBorderless);
    placeOnDisplay (index);
    setVisible (true);
    toFront (true);
    grabKeyboardFocus();
}

VfxOutputWindow::~VfxOutputWindow()
{
    // The content (the view with its context) goes before the window's peer.
    clearContentComponent();
}

void VfxOutputWindow::setBorderless (bool shouldBeBorderless)
{
    // Set before the calls below, since resized() picks its layout by this flag.
    borderless = shouldBeBorderless;
    setUsingNativeTitleBar (!borderless);
    setTitleBarHeight (borderless ? 0 : titleBarHeight);
    resized();
    repaint (getTitleBarArea());
    setDropShadowEnabled (!borderless);
}

void VfxOutputWindow::applyBorderless (bool shouldBeBorderless)
{
    if (shouldBeBorderless == borderless && isOnDesktop())
        return;
    setBorderless (shouldBeBorderless);
    placeOnDisplay (displayIndex);
    resized();
    grabKeyboardFocus();
}

void VfxOutputWindow::placeOnDisplay (int index)
{
    // Kept even when the provider knows no such display; the window then stays where it is.
    displayIndex = index;
    const auto area = displayProvider.totalArea (index);
    if (!area)
        return;
    // On a 1920 x 1080 display at (0, 0) a borderless window becomes (-3, -3, 1926, 1086).
    auto target = *area;
    if (borderless)
        target = { target.getX() - borderlessOverhang, target.getY() - borderlessOverhang,
                   std::max (0, target.getWidth() + 2 * borderlessOverhang),
                   std::max (0, target.getHeight() + 2 * borderlessOverhang) };
    if (getBounds() != target)
        setBounds (target);
}

void VfxOutputWindow::resized()
{
    // The view gets the whole window here, because the base class would lay it out inside its
    // border and title bar.
    if (borderless)
    {
        if (auto* content = getContentComponent())
            content->setBounds (getLocalBounds());
        return;
    }
    juce::DocumentWindow::resized();
}

bool VfxOutputWindow::keyPressed (const juce::KeyPress& key)
{
    if (plainEscape (key))
    {
        if (onClose)
            onClose();
        return true;
    }
    if (key.getTextCharacter() == 'T' || key.getTextCharacter() == 't')
    {
        applyBorderless (!borderless);
        return true;
    }
    return false;
}

void VfxOutputWindow::closeButtonPressed()
{
    if (onClose)
        onClose();
}
} // namespace vfx
