/*
 * Feeds hand-built mouse events straight into a LibrarySplitter and checks what comes back through
 * its three callbacks, its button and its painted pixels. Recorder installs the callbacks first;
 * the events from mouseAt then make the splitter call them, and the tests compare what was
 * collected. Only the click on the collapse button needs a running message loop; the drag and
 * hover calls are checked as soon as they return.
 */
#include "ui/library/LibrarySplitter.h"

#include "testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// The position is passed as the mouse-down position too, so the event's own drag distance is zero.
// The splitter has to work out each step from the positions it was given earlier.
juce::MouseEvent mouseAt (juce::Component& c, int y, bool dragged)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    const juce::Point<float> at (10.0f, (float)y);
    return juce::MouseEvent (source, at, juce::ModifierKeys::leftButtonModifier,
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, at,
                             now, 1, dragged);
}

struct Recorder
{
    // The callbacks capture this, so the Recorder has to stay where it is for as long as the
    // splitter can call them.
    explicit Recorder (LibrarySplitter& s)
    {
        s.onDrag = [this] (int d) { drags.push_back (d); };
        s.onDragEnd = [this] { ++ends; };
        s.onToggle = [this] { ++toggles; };
    }
    std::vector<int> drags;
    int ends = 0;
    int toggles = 0;
};
} // namespace

TEST (LibrarySplitter, ReportsDragStepsAndTheEnd)
{
    LibrarySplitter splitter;
    splitter.setBounds (0, 0, 400, 8);
    Recorder r (splitter);

    // 15 px down in three moves of 5 px.
    splitter.mouseDown (mouseAt (splitter, 4, false));
    // From 4 the moves go to 9, 14 and 19. Each report is the step since the last one; distances
    // from the start would read 5, 10, 15.
    for (int y : { 9, 14, 19 })
        splitter.mouseDrag (mouseAt (splitter, y, true));
    splitter.mouseUp (mouseAt (splitter, 19, true));
    EXPECT_EQ (r.drags, (std::vector<int>{ 5, 5, 5 }));
    EXPECT_EQ (r.ends, 1);

    // Back to its start within one move: nothing; a release without movement still ends.
    r.drags.clear();
    splitter.mouseDown (mouseAt (splitter, 4, false));
    splitter.mouseDrag (mouseAt (splitter, 4, true));
    splitter.mouseUp (mouseAt (splitter, 4, false));
    EXPECT_TRUE (r.drags.empty());
    EXPECT_EQ (r.ends, 2);

    // Upwards is negative.
    splitter.mouseDown (mouseAt (splitter, 4, false));
    splitter.mouseDrag (mouseAt (splitter, -26, true));
    EXPECT_EQ (r.drags, (std::vector<int>{ -30 }));
}

TEST (LibrarySplitter, CollapseButtonTogglesAndShowsTheState)
{
    LibrarySplitter splitter;
    Recorder r (splitter);
    auto& button = splitter.getCollapseButton();
    EXPECT_EQ (button.getButtonText(), juce::String::fromUTF8 ("\xe2\x96\xbe"));
    // triggerClick posts the click instead of running it, so the toggle arrives once the message
    // loop runs.
    button.triggerClick();
    EXPECT_TRUE (kelvotest::runMessageLoopUntil ([&] { return r.toggles > 0; }, 10000));
    EXPECT_EQ (r.toggles, 1);
    splitter.setCollapsed (true);
    EXPECT_EQ (button.getButtonText(), juce::String::fromUTF8 ("\xe2\x96\xb4"));

    // The widths fit a 24 px button with 2 px kept free on both sides: 20 - 4 leaves 16, and 2 - 4
    // would be negative, so it becomes 0.
    for (const auto& [width, expected] : { std::pair{ 400, 24 }, std::pair{ 20, 16 }, std::pair{ 2, 0 } })
    {
        splitter.setBounds (0, 0, width, 8);
        EXPECT_EQ (button.getBounds(), juce::Rectangle<int> (2, 1, expected, 6)) << width;
    }
}

TEST (LibrarySplitter, PaintsItsGripBrighterUnderThePointer)
{
    LibrarySplitter splitter;
    splitter.setBounds (0, 0, 200, 8);
    splitter.getCollapseButton().setVisible (false);
    auto gripPixel = [&]
    {
        const auto image = splitter.createComponentSnapshot (splitter.getLocalBounds());
        // The pixel is (89, 3), left of the middle of the 200 px width. The background sample
        // comes from the bottom row at (100, 7), outside the grip.
        return image.getPixelAt (100 - 12 + 1, 3);
    };
    const auto background = splitter.createComponentSnapshot (splitter.getLocalBounds()).getPixelAt (100, 7);
    const auto plain = gripPixel();
    splitter.mouseEnter (mouseAt (splitter, 4, false));
    const auto hover = gripPixel();
    EXPECT_NE (plain, background);
    EXPECT_GT (hover.getBrightness(), plain.getBrightness());
}
