/*
 * Covers one display with black and posts the exit action when the user clicks or presses Esc. The
 * constructor puts the window up in front with the keyboard focus and starts a timer; until that
 * fires, paint draws a notice box over the black.
 */
#include "vfx/engine/output/VfxBlackoutWindow.h"

namespace vfx
{
namespace
{
constexpr int escapeKey = 27;
constexpr int boxMargin = 40;
constexpr int maxBoxWidth = 620, maxBoxHeight = 150;
constexpr float boxCorner = 12.0f;
constexpr juce::uint32 boxFill = 0xdd14171c, boxOutline = 0xff35c8d6;
constexpr float noticeFontHeight = 24.0f;
constexpr int noticeInsetX = 24, noticeInsetY = 18;
constexpr float minHorizontalScale = 0.85f;

bool plainEscape (const juce::KeyPress& key)
{
    // Esc together with Shift, Ctrl or Alt does not end the blackout; keyPressed returns false, so
    // the key can go on to other handlers.
    const auto mods = key.getModifiers();
    return key.getKeyCode() == escapeKey && !mods.isShiftDown() && !mods.isCtrlDown() && !mods.isAltDown();
}
} // namespace

VfxBlackoutWindow::VfxBlackoutWindow (int index, const juce::String& text, std::function<void()> exitAction,
                                      const DisplayProvider& displays)
    : message (text), onExit (std::move (exitAction))
{
    // Widened before the addition, so even the largest int cannot overflow; index 0 is named
    // Display 1.
    setName ("Kelvo BLACK Display " + juce::String ((juce::int64)index + 1));
    setOpaque (true);
    setWantsKeyboardFocus (true);
    addToDesktop (0);
    setAlwaysOnTop (true);
    if (const auto area = displays.totalArea (index))
        setBounds (*area);
    setVisible (true);
    toFront (true);
    grabKeyboardFocus();
    startTimer (noticeMs);
}

VfxBlackoutWindow::~VfxBlackoutWindow()
{
    stopTimer();
}

// The posted call holds its own copy of the function, so it does not need this window to exist
// when it runs.
void VfxBlackoutWindow::requestExit()
{
    // Runs after the handler that asked for it has returned: the exit destroys this window.
    if (onExit)
        juce::MessageManager::callAsync (onExit);
}

void VfxBlackoutWindow::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
    if (!showMessage)
        return;
    const auto w = getWidth(), h = getHeight();
    // On 1920 × 1080 the box is 620 × 150 at 650, 465; a display 400 wide gets a box of 360. Below
    // the margin the size turns negative, which the std::max calls further down catch.
    const auto bw = std::min (w - boxMargin, maxBoxWidth), bh = std::min (h - boxMargin, maxBoxHeight);
    const auto x = (w - bw) / 2, y = (h - bh) / 2;
    g.setColour (juce::Colour (boxFill));
    g.fillRoundedRectangle ((float)x, (float)y, (float)bw, (float)bh, boxCorner);
    g.setColour (juce::Colour (boxOutline));
    g.drawRoundedRectangle ((float)x + 0.5f, (float)y + 0.5f, (float)std::max (bw - 1, 0),
                            (float)std::max (bh - 1, 0), boxCorner, 1.0f);
    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (noticeFontHeight, juce::Font::bold));
    g.drawFittedText (message, x + noticeInsetX, y + noticeInsetY, std::max (bw - 2 * noticeInsetX, 0),
                      std::max (bh - 2 * noticeInsetY, 0), juce::Justification::centred, 2,
                      minHorizontalScale);
}

// Stopping the timer makes it fire once; the repaint then removes the notice.
void VfxBlackoutWindow::timerCallback()
{
    stopTimer();
    showMessage = false;
    repaint();
}

void VfxBlackoutWindow::mouseDown (const juce::MouseEvent&)
{
    requestExit();
}

bool VfxBlackoutWindow::keyPressed (const juce::KeyPress& key)
{
    if (!plainEscape (key))
        return false;
    requestExit();
    return true;
}
} // namespace vfx
