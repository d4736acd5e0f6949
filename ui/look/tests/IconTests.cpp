#include "ui/look/Icons.h"
#include "ui/look/KelvoIconTextButton.h"
#include "ui/look/tests/LookTestSupport.h"

#include "testing/TestEnvironment.h"

using namespace looktest;

namespace
{
juce::Image iconImage (int id, juce::Rectangle<float> area, int w = 64, int h = 64)
{
    return paintImage (
        w, h, [&] (juce::Graphics& g) { icons::drawIcon (g, id, area, juce::Colours::white, 1.0f); });
}

juce::Rectangle<int> inkBounds (const juce::Image& image)
{
    juce::Rectangle<int> ink;
    bool any = false;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getBrightness() > 0.0f)
            {
                const juce::Rectangle<int> px (x, y, 1, 1);
                ink = any ? ink.getUnion (px) : px;
                any = true;
            }
    return ink;
}
} // namespace

// Each icon is fitted into its box by its own extent; only its stroke (half the line width
// plus anti-aliasing) may reach past the box's edge.
TEST (Icons, EveryIconDrawsInsideItsBox)
{
    const juce::Rectangle<float> box (12.0f, 16.0f, 40.0f, 30.0f);
    const float stroke = 30.0f / 12.0f;
    const auto allowed = box.expanded (stroke / 2.0f + 1.0f).getSmallestIntegerContainer();
    for (int id = 0; id < icons::iconCount; ++id)
    {
        SCOPED_TRACE (icons::iconName (id));
        const auto image = iconImage (id, box);
        const auto ink = inkBounds (image);
        ASSERT_FALSE (ink.isEmpty());
        EXPECT_TRUE (allowed.contains (ink)) << ink.toString();
        // Fitted: the drawn extent fills the box in at least one direction.
        EXPECT_TRUE (ink.getWidth() >= 38 || ink.getHeight() >= 28) << ink.toString();
        EXPECT_EQ (icons::iconIdForName (icons::iconName (id)), id);
    }
}

TEST (Icons, PlayIconFillsTheHeightAndSitsCentred)
{
    // 48 x 24: the triangle's 18-unit height becomes 23 px; stroke 2 px (24 / 12).
    const auto image = iconImage (24, { 0.0f, 0.0f, 48.0f, 24.0f }, 48, 24);
    const auto ink = inkBounds (image);
    EXPECT_NEAR (ink.getHeight(), 23 + 2, 1);
    EXPECT_NEAR (ink.getCentreX(), 24, 1);
    // The stroke is about 2 px wide: the vertical back edge at x = left of the ink.
    int lit = 0;
    for (int x = ink.getX(); x < ink.getX() + 6; ++x)
        lit += image.getPixelAt (x, 12).getBrightness() > 0.5f ? 1 : 0;
    EXPECT_NEAR (lit, 2, 1);
}

TEST (Icons, OutOfRangeIdsDrawTheFolderAndUnknownNamesNothing)
{
    const juce::Rectangle<float> box (8.0f, 8.0f, 40.0f, 40.0f);
    const auto folder = iconImage (1, box);
    EXPECT_TRUE (imagesEqual (iconImage (46, box), folder));
    EXPECT_TRUE (imagesEqual (iconImage (-1, box), folder));

    const auto named = paintImage (
        64, 64, [&] (juce::Graphics& g) { icons::drawIcon (g, "folder", box, juce::Colours::white, 1.0f); });
    EXPECT_TRUE (imagesEqual (named, folder));
    for (const char* unknown : { "", "nonexistent", "Folder" })
    {
        const auto image = paintImage (64, 64,
                                       [&] (juce::Graphics& g)
                                       { icons::drawIcon (g, unknown, box, juce::Colours::white, 1.0f); });
        EXPECT_EQ (countNonBackground (image, juce::Colours::black), 0) << unknown;
    }
    // Empty or one-pixel areas draw nothing.
    for (auto area : { juce::Rectangle<float> (4, 4, 0, 20), juce::Rectangle<float> (4, 4, 20, -3),
                       juce::Rectangle<float> (4, 4, 1, 20) })
        EXPECT_EQ (countNonBackground (iconImage (3, area), juce::Colours::black), 0);
}

TEST (Icons, RepeatedDrawsAtOtherSizesStayCorrect)
{
    // The stroke cache keeps a few thicknesses per icon; cycling through more must not mix them up.
    const auto reference = iconImage (32, { 4, 4, 50, 50 });
    for (float size : { 10.0f, 20.0f, 30.0f, 40.0f, 45.0f, 50.0f })
        iconImage (32, { 4, 4, size, size });
    EXPECT_TRUE (imagesEqual (iconImage (32, { 4, 4, 50, 50 }), reference));
}

class IconButtonTest : public LookTest
{
};

TEST_F (IconButtonTest, ConstructionSetsSizeFocusAndTooltipFallback)
{
    KelvoIconTextButton plain ("Importieren", 8, {});
    EXPECT_EQ (plain.getWidth(), 120);
    EXPECT_EQ (plain.getHeight(), 36);
    EXPECT_TRUE (plain.getWantsKeyboardFocus());
    EXPECT_EQ (plain.getTooltip(), "Importieren");
    EXPECT_EQ (plain.getTitle(), "Importieren");
    KelvoIconTextButton tipped ("Suche", 0, "Bibliothek durchsuchen");
    EXPECT_EQ (tipped.getTooltip(), "Bibliothek durchsuchen");
    EXPECT_EQ (tipped.getDescription(), "Bibliothek durchsuchen");
}

TEST_F (IconButtonTest, NarrowButtonShowsOnlyItsIconCentred)
{
    KelvoIconTextButton button ("Eine sehr lange Beschriftung", 24, {});
    button.setLookAndFeel (lf.get());
    button.setBounds (0, 0, 100, 36);
    set (theme::buttonIdle, 0xff000000u); // a black face leaves only the content lit
    lf->applyThemeColours();
    button.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    const auto image =
        paintImage (100, 36, [&] (juce::Graphics& g) { button.paintEntireComponent (g, false); });
    // Only content brighter than the outline counts.
    juce::Rectangle<int> ink;
    bool any = false;
    for (int y = 2; y < 34; ++y)
        for (int x = 2; x < 98; ++x)
            if (image.getPixelAt (x, y).getBrightness() > 0.6f)
            {
                ink = any ? ink.getUnion ({ x, y, 1, 1 }) : juce::Rectangle<int> (x, y, 1, 1);
                any = true;
            }
    ASSERT_TRUE (any);
    EXPECT_NEAR (ink.getCentreX(), 50, 2);
    EXPECT_LE (ink.getWidth(), 22); // the 18 px icon square and its stroke, no text

    button.setButtonText ("OK"); // now icon and text fit side by side
    const auto wide =
        paintImage (100, 36, [&] (juce::Graphics& g) { button.paintEntireComponent (g, false); });
    int right = 0;
    for (int y = 2; y < 34; ++y)
        for (int x = 2; x < 98; ++x)
            if (wide.getPixelAt (x, y).getBrightness() > 0.6f)
                right = std::max (right, x);
    EXPECT_GT (right, 60);
}

// A text a little too wide for its button is squeezed beside the icon, not dropped: a long
// translation ("Importer des morceaux") keeps the button's label.
TEST_F (IconButtonTest, ATextThatFitsSqueezedKeepsItsLabel)
{
    KelvoIconTextButton button (juce::String::fromUTF8 ("Importer des morceaux"), 8, {});
    button.setLookAndFeel (lf.get());
    set (theme::buttonIdle, 0xff000000u);
    lf->applyThemeColours();
    button.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    const int h = 36, icon = 18, gap = 7, padding = 14;
    const float full = lf->getTextButtonFont (button, h).getStringWidthFloat (button.getButtonText());
    // Room for the text at 92 % of its width: more than the squeeze allowed, less than the whole.
    const int w = icon + gap + (int)std::ceil (full * 0.92f) + padding;
    button.setBounds (0, 0, w, h);
    const auto image = paintImage (w, h, [&] (juce::Graphics& g) { button.paintEntireComponent (g, false); });
    juce::Rectangle<int> ink;
    bool any = false;
    for (int y = 2; y < h - 2; ++y)
        for (int x = 2; x < w - 2; ++x)
            if (image.getPixelAt (x, y).getBrightness() > 0.6f)
            {
                ink = any ? ink.getUnion ({ x, y, 1, 1 }) : juce::Rectangle<int> (x, y, 1, 1);
                any = true;
            }
    ASSERT_TRUE (any);
    EXPECT_GT (ink.getWidth(), w / 2) << "only the icon was drawn in a " << w << " px button";
}

TEST_F (IconButtonTest, ReturnAndSpaceClickOnlyWhenEnabledButAreAlwaysConsumed)
{
    KelvoIconTextButton button ("Speichern", 9, {});
    int clicks = 0;
    button.onClick = [&] { ++clicks; };
    EXPECT_TRUE (button.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    EXPECT_TRUE (button.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_FALSE (button.keyPressed (juce::KeyPress ('a')));
    EXPECT_TRUE (kelvotest::runMessageLoopUntil ([&] { return clicks == 2; }, 2000));

    button.setEnabled (false);
    EXPECT_TRUE (button.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    // A click would be posted; anything posted before this arrives before it.
    bool drained = false;
    juce::MessageManager::callAsync ([&] { drained = true; });
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return drained; }, 2000));
    EXPECT_EQ (clicks, 2);
}
