/*
 * Checks what the set creator's look-and-feel classes, hover note, help bubble and replacement
 * dialog draw, place and report. The drawing tests call a paint method directly into a transparent
 * off-screen image and read back single pixels or the strongest alpha of an area, so no window is
 * needed for them. The popup and dialog tests compare exact rectangles, then drive the components
 * by calling their handlers by hand. Many cases sit in local tables whose loops name the failing
 * case. Expected numbers are pixel positions or alphas out of 255, so a changed margin, size or
 * opacity has to be changed here too.
 */
#include "settings/ThemeManager.h"
#include "testing/TestEnvironment.h"
#include "ui/setcreator/HelpPopup.h"
#include "ui/setcreator/ReplacementTrackDialog.h"
#include "ui/setcreator/SetCreatorLooks.h"
#include "ui/setcreator/SetCreatorPanel.h"
#include "ui/setcreator/SetCreatorText.h"

#include <gtest/gtest.h>

namespace
{
// Upper limit for waiting on the message loop; the wait ends as soon as its condition holds, so a
// passing run doesn't spend this time.
constexpr int waitMs = 10'000;

// The image starts fully transparent, so any alpha found later was put there by the draw callback
// and an alpha of 0 proves that nothing was painted.
juce::Image paintInto (int w, int h, const std::function<void (juce::Graphics&)>& draw)
{
    juce::Image image (juce::Image::ARGB, w, h, true);
    juce::Graphics g (image);
    draw (g);
    return image;
}

// Right and bottom are exclusive: { 109, 0, 1, 30 } scans the single column x = 109. Taking the
// maximum lets a test ask whether a thin or antialiased shape exists without knowing its exact
// pixels. An empty area gives 0.
int maxAlpha (const juce::Image& image, juce::Rectangle<int> area)
{
    int best = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            best = juce::jmax (best, (int)image.getPixelAt (x, y).getAlpha());
    return best;
}

// Scans column by column from the left, so the first hit is the smallest x. The threshold of 64
// skips faint antialiased fringes; -1 means nothing was lit.
int leftmostLit (const juce::Image& image)
{
    for (int x = 0; x < image.getWidth(); ++x)
        for (int y = 0; y < image.getHeight(); ++y)
            if (image.getPixelAt (x, y).getAlpha() > 64)
                return x;
    return -1;
}

// Channels within a tolerance; alpha compared separately where it matters.
void expectColour (juce::Colour actual, juce::Colour expected, int tolerance, const char* what)
{
    // A translucent pixel is stored premultiplied by its alpha, so its colour comes back slightly
    // rounded. That is why callers pass a tolerance even for flat fills.
    EXPECT_NEAR (actual.getRed(), expected.getRed(), tolerance) << what;
    EXPECT_NEAR (actual.getGreen(), expected.getGreen(), tolerance) << what;
    EXPECT_NEAR (actual.getBlue(), expected.getBlue(), tolerance) << what;
}

// ---- the chrome look ---------------------------------------------------------------------

TEST (SetCreatorLooks, ColourArithmeticTruncatesAndKeepsAlpha)
{
    // The alpha of 0x80 must come through both operations unchanged.
    const juce::Colour c (0x80204060);
    // Each channel's distance to 255 is scaled: for 0x20 it is 255 - 223 * 0.9259 = 48.5, cut to
    // 48 (0x30). For 0x60 it is 107.8, cut to 107 (0x6b); rounding would give 0x6c.
    EXPECT_EQ (setcreator::lightened (c, 0.9259259f).getARGB(), 0x80304e6bu);
    // Here the channel itself is scaled: 96 * 0.909 = 87.3 becomes 87 (0x57).
    EXPECT_EQ (setcreator::darkened (c, 0.9090909f).getARGB(), 0x801d3a57u);
    EXPECT_EQ (setcreator::alphaScaled (juce::Colour (0xff000000), 0.4f).getAlpha(), 102);
    // Alpha rounds where the colour channels truncate: 255 * 0.45 = 114.75 becomes 115.
    EXPECT_EQ (setcreator::alphaScaled (juce::Colour (0xff000000), 0.45f).getAlpha(), 115);

    juce::Component parent, child;
    parent.addChildComponent (child);
    EXPECT_FALSE (setcreator::isEffectivelyDisabled (child));
    // Only the parent is switched off; the child's own flag is never touched, so the result below
    // has to come from the parent chain.
    parent.setEnabled (false);
    EXPECT_TRUE (setcreator::isEffectivelyDisabled (child));
}

TEST (SetCreatorLooks, ButtonBackgroundsFollowStateAndDisabledAlpha)
{
    // One table row per state. The fill depends on toggle, hover and press, the alpha on being
    // enabled, and the outline on the toggle alone.
    SetChromeLnF lnf;
    const juce::Colour off (0xff204060), on (0xff603010);
    struct Case
    {
        const char* name;
        bool toggled, highlighted, down, enabled, parentEnabled;
        juce::Colour fill;
        int alpha;
        juce::Colour outline;
    };
    const auto accent = setcreator::accent;
    const auto border = theme::colour (theme::borderSubtle);
    // The hover and press colours are built with the same helpers the first test pins to exact
    // values, in the order lighten, then darken. Both disabled rows expect 102, which is 40 % of
    // 255, whether the button or its parent is off.
    const Case cases[] = {
        { "plain", false, false, false, true, true, off, 255, border },
        { "hovered", false, true, false, true, true, setcreator::lightened (off, 0.9259259f), 255, border },
        { "pressed", false, true, true, true, true,
          setcreator::darkened (setcreator::lightened (off, 0.9259259f), 0.9090909f), 255, border },
        { "toggled", true, false, false, true, true, on, 255, accent },
        { "disabled", false, false, false, false, true, off, 102, border },
        { "disabled parent", true, false, false, true, false, on, 102, accent },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::Component parent;
        juce::TextButton button;
        // The button is declared after its parent, so it is destroyed first and leaves the parent
        // while that still exists.
        parent.addAndMakeVisible (button);
        button.setBounds (0, 0, 120, 30);
        button.setColour (juce::TextButton::buttonColourId, off);
        button.setColour (juce::TextButton::buttonOnColourId, on);
        button.setToggleState (c.toggled, juce::dontSendNotification);
        button.setEnabled (c.enabled);
        parent.setEnabled (c.parentEnabled);
        // Red is passed as the background colour and appears in no expected fill: the look must
        // take its colour from the button's own colour ids.
        const auto image =
            paintInto (120, 30,
                       [&] (juce::Graphics& g)
                       { lnf.drawButtonBackground (g, button, juce::Colours::red, c.highlighted, c.down); });
        // The centre is well away from the outline, so it shows the fill alone.
        const auto centre = image.getPixelAt (60, 15);
        EXPECT_EQ (centre.getAlpha(), c.alpha);
        expectColour (centre, c.fill, 2, "fill");

        // The outline alone, over a clear button.
        button.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
        button.setColour (juce::TextButton::buttonOnColourId, juce::Colours::transparentBlack);
        // Hover and press are off here, so the toggle is the only state that can change the
        // outline's colour.
        const auto edge = paintInto (
            120, 30, [&] (juce::Graphics& g) { lnf.drawButtonBackground (g, button, {}, false, false); });
        const auto top = edge.getPixelAt (60, 0);
        // The same 217, about 85 % of 255, is expected in every row: disabling a button dims its
        // fill but not its outline.
        EXPECT_NEAR (top.getAlpha(), 217, 3);
        expectColour (top, c.outline, 3, "outline");
    }
}

TEST (SetCreatorLooks, ButtonTextIconsAndTheSaveButtonsDropDown)
{
    SetChromeLnF lnf;
    const auto textColour = juce::Colour (0xffffffff);
    const auto danger = theme::colour (theme::accentDanger);

    // The component id selects the icon and layout, the text is what gets drawn. An empty text
    // leaves only the icon in the image.
    const auto paintText = [&] (const juce::String& id, const juce::String& text, int w, int h, bool enabled)
    {
        juce::TextButton button (text);
        button.setComponentID (id);
        button.setBounds (0, 0, w, h);
        button.setColour (juce::TextButton::textColourOffId, textColour);
        button.setEnabled (enabled);
        return paintInto (w, h, [&] (juce::Graphics& g) { lnf.drawButtonText (g, button, false, false); });
    };

    // Text at full and at 45 % alpha.
    EXPECT_GE (maxAlpha (paintText ("", "MMMM", 160, 40, true), { 0, 0, 160, 40 }), 250);
    // 115 is 45 % of 255 after rounding. The wide letters have solid strokes, so some pixels reach
    // the full text alpha instead of an antialiased part of it.
    EXPECT_NEAR (maxAlpha (paintText ("", "MMMM", 160, 40, false), { 0, 0, 160, 40 }), 115, 2);

    // The clear icon's cross in the danger colour, its centre where the two lines meet.
    const auto clear = paintText ("clearCues", "", 120, 30, true);
    const auto cross = clear.getPixelAt (17, 14);
    EXPECT_GT (cross.getAlpha(), 200);
    expectColour (cross, danger, 30, "clear icon");

    // An icon id draws its icon; another "set" id only moves its text by half the icon space.
    const auto star = paintText ("setGenerate", "", 120, 30, true);
    EXPECT_GT (star.getPixelAt (20, 14).getAlpha(), 150);
    // Both images use the same text, size and font, so the difference of their first lit columns
    // is purely the shift caused by the id.
    const int plain = leftmostLit (paintText ("", "Ab", 160, 30, true));
    const int shifted = leftmostLit (paintText ("setSomething", "Ab", 160, 30, true));
    EXPECT_NEAR (shifted - plain, 12, 2);
    // With no text left, an unknown "set" id must paint nothing at all; this proves that the shift
    // above comes without an icon.
    EXPECT_EQ (maxAlpha (paintText ("setSomething", "", 160, 30, true), { 0, 0, 160, 30 }), 0);

    // The save button's divider at w - 31 from a height of 17, the chevron at its right.
    struct SaveCase
    {
        int height;
        bool divider;
    };
    // 17 and 16 are the two sides of the height limit, so moving the limit by one pixel fails a
    // case.
    for (const auto& c : { SaveCase{ 30, true }, SaveCase{ 17, true }, SaveCase{ 16, false } })
    {
        SCOPED_TRACE (c.height);
        const auto save = paintText ("setSave", "S", 140, c.height, true);
        // The button is 140 px wide, so the divider's column is 140 - 31 = 109. The short text "S"
        // stays clear of it.
        EXPECT_EQ (maxAlpha (save, { 109, 0, 1, c.height }) > 200, c.divider);
        EXPECT_GT (maxAlpha (save, { 118, 0, 10, c.height }), 100); // chevron
    }
}

TEST (SetCreatorLooks, ComboBoxesDrawABoxUnlessTheyAreTopFilters)
{
    SetChromeLnF lnf;
    struct Case
    {
        const char* id;
        bool enabled;
        int centreAlpha;
        // Compared only for the cases without a box. Over an opaque fill the pixel's alpha stays
        // at 255 whatever the chevron's own alpha is.
        int arrowAlpha;
    };
    // Disabling fades the chevron to 102 but leaves the box opaque, and the top filter id removes
    // the box in both states.
    const Case cases[] = { { "", true, 255, 255 },
                           { "setTopFilter", true, 0, 255 },
                           { "", false, 255, 102 },
                           { "setTopFilter", false, 0, 102 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.id) + (c.enabled ? " enabled" : " disabled"));
        juce::ComboBox box;
        box.setComponentID (c.id);
        box.setBounds (0, 0, 120, 26);
        box.setEnabled (c.enabled);
        const auto image = paintInto (
            120, 26, [&] (juce::Graphics& g) { lnf.drawComboBox (g, 120, 26, false, 0, 0, 0, 0, box); });
        EXPECT_EQ (image.getPixelAt (60, 13).getAlpha(), c.centreAlpha);
        if (c.centreAlpha == 255)
            expectColour (image.getPixelAt (60, 13), juce::Colour (0xff090b0e), 1, "fill");
        // The chevron's tip, drawn over the box fill where there is one.
        if (c.centreAlpha == 0)
            EXPECT_NEAR (maxAlpha (image, { 104, 12, 6, 4 }), c.arrowAlpha, 30);
        else
            EXPECT_GT (maxAlpha (image, { 104, 12, 6, 4 }), 200);
    }

    juce::ComboBox box;
    box.setBounds (0, 0, 150, 28);
    juce::Label label;
    lnf.positionComboBoxText (box, label);
    // From a box of 150 x 28 the label gets 8 px on the left, 1 px above and below, and leaves 20
    // px on the right for the chevron: 150 - 8 - 20 = 122.
    EXPECT_EQ (label.getBounds(), juce::Rectangle<int> (8, 1, 122, 26));
    bool self = true, children = true;
    // Both flags start as true, so false can only come from the label. A label that took the mouse
    // would keep clicks from reaching the combo box and opening its list.
    label.getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self);
    EXPECT_FALSE (children);
    EXPECT_EQ (label.getFont().getHeight(), 13.0f);
}

TEST (SetCreatorLooks, SlidersDrawTheirThumbHaloOnlyWhenEnabled)
{
    SetSliderLnF lnf;
    for (const bool enabled : { true, false })
    {
        SCOPED_TRACE (enabled ? "enabled" : "disabled");
        juce::Slider slider (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
        slider.setBounds (0, 0, 200, 30);
        slider.setEnabled (enabled);
        const auto image = paintInto (200, 30,
                                      [&] (juce::Graphics& g) {
                                          // The 100 is the thumb's x position in pixels, not a
                                          // slider value. With a height of 30 its centre lies at
                                          // (100, 15), which the three sample points below rely
                                          // on.
                                          lnf.drawLinearSlider (g, 0, 0, 200, 30, 100.0f, 0.0f, 0.0f,
                                                                juce::Slider::LinearHorizontal, slider);
                                      });
        // The thumb's radius is 8, so a pixel 9 px away is outside it and can only be lit by the
        // halo.
        const auto halo = image.getPixelAt (100, 6);  // 9 px above the thumb's centre
        // Sampling above the track matters when disabled: the thumb is translucent there, and a
        // track behind it would raise the alpha above 153.
        const auto ring = image.getPixelAt (100, 10); // in the thumb, above the track
        const auto dot = image.getPixelAt (100, 15);
        if (enabled)
        {
            EXPECT_NEAR (halo.getAlpha(), 56, 6);
            expectColour (ring, setcreator::accent, 3, "thumb");
        }
        else
        {
            EXPECT_EQ (halo.getAlpha(), 0);
            expectColour (ring, theme::colour (theme::textSecondary), 3, "thumb");
            EXPECT_NEAR (ring.getAlpha(), 153, 3);
        }
        expectColour (dot, theme::colour (theme::backgroundPrimary), 6, "dot");
    }
    EXPECT_EQ (lnf.getSliderThumbRadius (*std::make_unique<juce::Slider>()), 8);

    // Value labels are centred on their thumb and kept inside the slider, the left edge first.
    struct Label
    {
        // The expected values follow from a label 56 px wide: thumb 100 gives 100 - 28 = 72, and
        // thumb 195 is held at 200 - 56 = 144. In the slider of 40 px the label doesn't fit; the
        // right limit would be 10 + 40 - 56 = -6, so the left edge at 10 wins.
        float thumb;
        int x, width, expected;
    };
    for (const auto& c :
         { Label{ 100.0f, 0, 200, 72 }, Label{ 0.0f, 0, 200, 0 }, Label{ 195.0f, 0, 200, 144 },
           Label{ 20.0f, 10, 40, 10 }, Label{ 60.0f, 30, 300, 32 } })
        EXPECT_EQ (SetSliderLnF::valueLabelX (c.thumb, c.x, c.width), c.expected)
            << c.thumb << " " << c.width;
}

// ---- hover note and help -------------------------------------------------------------------

TEST (SetCreatorHoverInfo, PlacementFlipsClampsAndLimitsItsSize)
{
    using Popup = SetCreatorPanel::HoverInfoPopup;
    // Wide enough to hit the width limit of the note in any usual font, so the expected widths
    // don't depend on exact glyph sizes.
    const juce::String wide = juce::String::repeatedString ("W", 60);
    juce::StringArray twenty;
    for (int i = 0; i < 20; ++i)
        twenty.add ("line");
    struct Case
    {
        const char* name;
        juce::String text;
        juce::Point<int> anchor;
        juce::Rectangle<int> bounds;
        juce::Rectangle<int> expected;
    };
    const juce::Rectangle<int> page (0, 0, 1000, 800);
    // The note normally sits 16 px right of and 20 px below the anchor. Where it would leave the
    // page it flips to the other side with a gap of 14: 950 - 14 - 180 = 756, and 780 - 14 - 42 =
    // 724. If that fails too, it is held 6 px inside the page. Height is 25 plus 17 per line, so
    // five lines give 110. Size is limited to the page less 16 px: 300 gives 284 wide, and 200
    // gives 184 high.
    const Case cases[] = {
        { "short line", "Hi", { 100, 100 }, page, { 116, 120, 180, 42 } },
        { "near the right edge", "Hi", { 950, 100 }, page, { 756, 120, 180, 42 } },
        { "near the bottom", "Hi", { 100, 780 }, page, { 116, 724, 180, 42 } },
        { "page smaller than the note", "Hi", { 50, 10 }, { 0, 0, 100, 30 }, { 6, 6, 180, 42 } },
        { "five lines", "a\nb\nc\nd\ne", { 100, 100 }, page, { 116, 120, 180, 110 } },
        { "wide line on a 406 px page", wide, { 10, 10 }, { 0, 0, 406, 800 }, { 6, 30, 390, 42 } },
        { "wide line on a wide page", wide, { 10, 10 }, page, { 26, 30, 390, 42 } },
        { "wide line on a narrow page", wide, { 10, 10 }, { 0, 0, 300, 800 }, { 6, 30, 284, 42 } },
        { "page not at the origin", "Hi", { 210, 110 }, { 200, 100, 400, 300 }, { 226, 130, 180, 42 } },
        { "more lines than the page",
          twenty.joinIntoString ("\n"),
          { 100, 100 },
          { 0, 0, 1000, 200 },
          { 116, 6, 180, 184 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (Popup::placement (c.text, c.anchor, c.bounds), c.expected) << c.name;

    // Showing, hiding and what hides it.
    Popup popup;
    // The note must let the mouse through, or it could cover the very component whose hover opened
    // it.
    bool self = true, children = true;
    popup.getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self);
    EXPECT_FALSE (children);
    EXPECT_TRUE (popup.isAlwaysOnTop());
    popup.show ("Hi", { 100, 100 }, page);
    EXPECT_TRUE (popup.isVisible());
    EXPECT_EQ (popup.getText(), "Hi");
    EXPECT_EQ (popup.getBounds(), juce::Rectangle<int> (116, 120, 180, 42));
    // An empty text acts as a hide and clears the old text as well.
    popup.show ({}, { 100, 100 }, page);
    EXPECT_FALSE (popup.isVisible());
    EXPECT_EQ (popup.getText(), "");
    popup.show ("Hi", { 100, 100 }, page);
    // The page has height but no width. An empty page hides the note even though there is text to
    // show, and the call before makes sure it was visible.
    popup.show ("Hi", { 100, 100 }, { 0, 0, 0, 300 });
    EXPECT_FALSE (popup.isVisible());
    popup.show ("Hi", { 100, 100 }, page);
    popup.hide();
    EXPECT_FALSE (popup.isVisible());
    EXPECT_EQ (popup.getText(), "");

    // Its body colour inside the border, text drawn in the primary colour.
    popup.show ("Hi", { 100, 100 }, page);
    // The snapshot is painted without a window. In a note of 180 x 42, x = 170 is inside the
    // border and right of the short text.
    const auto image = popup.createComponentSnapshot (popup.getLocalBounds());
    expectColour (image.getPixelAt (170, 21), juce::Colour (0xff10171c), 2, "body");
}

TEST (SetCreatorHelp, DotsOpenTheirTextInABubbleOfFixedWidth)
{
    // An open call-out is a top-level window here, so the desktop's component list is where to
    // find it; the dots themselves are never put on the desktop.
    const auto callOuts = []
    {
        std::vector<juce::CallOutBox*> boxes;
        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
            if (auto* box = dynamic_cast<juce::CallOutBox*> (juce::Desktop::getInstance().getComponent (i)))
                boxes.push_back (box);
        return boxes;
    };
    // Calls the handler directly with a made-up single click, so neither a real pointer nor a
    // visible dot is needed.
    const auto click = [] (juce::Component& c)
    {
        c.mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f,
                                       0.0f, 0.0f, 0.0f, &c, &c, juce::Time(), {}, juce::Time(), 1, false));
    };

    // A dot without a text must not open an empty bubble.
    SetCreatorPanel::HelpDot empty ({});
    empty.setBounds (10, 10, 16, 16);
    click (empty);
    EXPECT_TRUE (callOuts().empty());

    SetCreatorPanel::HelpDot dot ("Wie lang das Set wird.");
    dot.setBounds (10, 10, 16, 16);
    EXPECT_EQ (dot.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
    click (dot);
    const auto boxes = callOuts();
    // This has to be an ASSERT, because the next line reads the first element.
    ASSERT_EQ (boxes.size(), 1u);
    const auto* popup = dynamic_cast<const HelpPopup*> (boxes[0]->getChildComponent (0));
    ASSERT_NE (popup, nullptr);
    EXPECT_EQ (popup->getWidth(), HelpPopup::popupWidth);
    // Dismissing only starts the closing; the box is deleted later by the message loop. The safe
    // pointer turns null at that moment, whereas the raw pointer in the list would dangle. Waiting
    // for it also keeps the bubble from staying open into later tests.
    juce::Component::SafePointer<juce::CallOutBox> box (boxes[0]);
    box->dismiss();
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return box == nullptr; }, waitMs));

    // A long text wraps at 276 px and makes the bubble taller, never wider.
    HelpPopup shortHelp ("Kurz."), longHelp (juce::String::repeatedString ("Energie und Tempo ", 30));
    // The width is fixed at 300, which leaves 24 px beside the text's 276; only the height follows
    // the content.
    EXPECT_EQ (shortHelp.getWidth(), 300);
    EXPECT_EQ (longHelp.getWidth(), 300);
    EXPECT_LE (longHelp.getLayout().getWidth(), 276.0f);
    EXPECT_GT (longHelp.getHeight(), shortHelp.getHeight() * 3);
    // The height is the text's, rounded up so the last line isn't cut, plus 20 px.
    EXPECT_EQ (shortHelp.getHeight(), (int)std::ceil (shortHelp.getLayout().getHeight()) + 20);

    // The dot: a faint disc with a full-colour ring and question mark.
    dot.setBounds (0, 0, 18, 18);
    const auto image = dot.createComponentSnapshot (dot.getLocalBounds());
    // Halfway between the ring and the question mark only the faint disc shows: 41 is about 16 %
    // of 255.
    EXPECT_NEAR (image.getPixelAt (3, 9).getAlpha(), 41, 8);
    EXPECT_GT (maxAlpha (image, { 7, 4, 4, 10 }), 200);
}

// ---- the replacement picker ------------------------------------------------------------------

TrackRow track (juce::int64 id, const char* title, const char* artist, double bpm = 124.0,
                const char* key = "Am")
{
    TrackRow t;
    t.id = id;
    t.title = juce::String::fromUTF8 (title);
    t.artist = juce::String::fromUTF8 (artist);
    // Album, genre and path are the same for all tracks and hold words found in no title or
    // artist. A search that looked at them would list every track for "zulu" or "techno".
    t.album = "Zulu Album";
    t.genre = "Techno";
    t.filePath = "/music/zulu/" + t.title + ".wav";
    t.bpm = bpm;
    t.key = key;
    return t;
}

std::vector<TrackRow> threeTracks()
{
    // The order matters: the tests below name these tracks by their index 0 to 2. The mixed case
    // of "DJ" and "dj" checks that the search ignores case.
    return { track (1, "Alpha Song", "DJ One"), track (2, "Beta", "dj two"), track (3, "Gamma", "Other") };
}

TEST (SetCreatorReplacementDialog, SearchFiltersTitleAndArtistAndCounts)
{
    // Null callbacks are enough because this test never chooses or cancels.
    ReplacementTrackDialog dialog ("Bibliothek", threeTracks(), nullptr, nullptr);
    EXPECT_EQ (dialog.titleLabel.getText(), juce::String::fromUTF8 ("Track ersetzen  \xc2\xb7  Bibliothek"));
    EXPECT_EQ (dialog.getWidth(), 640);
    EXPECT_EQ (dialog.getHeight(), 610);
    struct Case
    {
        const char* query;
        std::vector<int> visible;
    };
    // Blanks around the query are trimmed, and a blank query lists everything. "song dj" finds
    // nothing although one track's title ends in "Song" and its artist starts with "DJ": title and
    // artist are searched separately, not as one joined string.
    const Case cases[] = {
        { "", { 0, 1, 2 } }, { "   ", { 0, 1, 2 } }, { "ALPHA", { 0 } },
        { "dj", { 0, 1 } },  { "  beta ", { 1 } },   { "zulu", {} },
        { "techno", {} },    { "song dj", {} },      { "o", { 0, 1, 2 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.query);
        // With false the box sends no change message, so the handler is called by hand on the next
        // line. Without that call the filter would keep its old state.
        dialog.searchBox.setText (c.query, false);
        dialog.searchBox.onTextChange();
        // The visible list holds indices into the original tracks, not row numbers: for "  beta "
        // the only row, 0, holds index 1.
        EXPECT_EQ (dialog.getVisible(), c.visible);
        EXPECT_EQ (dialog.getNumRows(), (int)c.visible.size());
        // Only a count of 1 takes the singular; an empty result reads "0 Tracks".
        EXPECT_EQ (dialog.infoLabel.getText(),
                   juce::String ((int)c.visible.size()) + (c.visible.size() == 1 ? " Track" : " Tracks") +
                       juce::String::fromUTF8 ("  \xc2\xb7  Doppelklick ersetzt sofort"));
    }
}

TEST (SetCreatorReplacementDialog, ChoosingNeedsASelectionAndAlwaysEndsWithCancel)
{
    // One shared list for both callbacks records their order, not just that they ran. It is
    // declared before the dialog, whose callbacks refer to it.
    std::vector<juce::String> calls;
    ReplacementTrackDialog dialog (
        "Crate", threeTracks(), [&] (const TrackRow& t) { calls.push_back ("chosen " + t.title); },
        [&] { calls.push_back ("cancel"); });

    EXPECT_FALSE (dialog.replaceButton.isEnabled());
    dialog.choose(); // nothing selected: the dialog stays and nothing is called
    EXPECT_TRUE (calls.empty());

    // A selection enables the button; typing clears it although the row is still listed.
    dialog.list.selectRow (1);
    EXPECT_EQ (dialog.getSelected(), 1);
    EXPECT_TRUE (dialog.replaceButton.isEnabled());
    // "a" occurs in all three titles, so no row disappears and the lost selection must come from
    // the typing itself.
    dialog.searchBox.setText ("a", false);
    dialog.searchBox.onTextChange();
    EXPECT_EQ (dialog.getVisible(), (std::vector<int>{ 0, 1, 2 }));
    EXPECT_EQ (dialog.getSelected(), -1);
    EXPECT_EQ (dialog.list.getSelectedRow(), -1);
    EXPECT_FALSE (dialog.replaceButton.isEnabled());

    // The choice is a copy of the visible row's track, then the cancel callback.
    dialog.searchBox.setText ("gamma", false);
    dialog.searchBox.onTextChange();
    // Row 0 of the filtered list is the third track. Using the row number directly on the full
    // list would wrongly report "Alpha Song".
    dialog.list.selectRow (0);
    dialog.replaceButton.onClick();
    EXPECT_EQ (calls, (std::vector<juce::String>{ "chosen Gamma", "cancel" }));

    // A double click chooses at once; "Abbrechen" only cancels.
    calls.clear();
    // The search still holds "gamma" from the step before; it must be emptied so that row 1 exists
    // and means "Beta".
    dialog.searchBox.setText ({}, false);
    dialog.searchBox.onTextChange();
    dialog.listBoxItemDoubleClicked (1, juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(),
                                                          {}, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &dialog,
                                                          &dialog, juce::Time(), {}, juce::Time(), 2, false));
    dialog.cancelButton.onClick();
    // The first "cancel" belongs to the double click, which ends the same way as the button, and
    // the second to the cancel button. The callbacks here don't destroy the dialog, so it can be
    // used again after a choice.
    EXPECT_EQ (calls, (std::vector<juce::String>{ "chosen Beta", "cancel", "cancel" }));
}

TEST (SetCreatorReplacementDialog, LayoutAndNarrowRows)
{
    ReplacementTrackDialog dialog ("Bibliothek", threeTracks(), nullptr, nullptr);
    struct Case
    {
        const char* name;
        juce::Component& c;
        juce::Rectangle<int> bounds;
    };
    // All parts keep 14 px from the edges of the 640 x 610 dialog: 640 - 28 = 612 wide. The
    // buttons are laid out from the right: 484 + 142 = 626 = 640 - 14, then a gap of 7 to the
    // cancel button, which ends at 365 + 112 = 477.
    const Case cases[] = {
        { "title", dialog.titleLabel, { 14, 14, 612, 26 } },
        { "search", dialog.searchBox, { 14, 46, 612, 30 } },
        { "list", dialog.list, { 14, 83, 612, 452 } },
        { "info", dialog.infoLabel, { 14, 539, 612, 20 } },
        { "cancel", dialog.cancelButton, { 365, 564, 112, 32 } },
        { "replace", dialog.replaceButton, { 484, 564, 142, 32 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.c.getBounds(), c.bounds) << c.name;
    EXPECT_EQ (dialog.list.getRowHeight(), 38);

    // The right block takes up to 150 px first: a row of 160 px leaves the title no room.
    const auto row = [&] (int width)
    {
        // The height is the list's row height checked above; the row is painted unselected, so lit
        // pixels come from its content and not from a highlight.
        return paintInto (width, 38,
                          [&] (juce::Graphics& g) { dialog.paintListBoxItem (0, g, width, 38, false); });
    };
    EXPECT_GT (maxAlpha (row (400), { 9, 2, 40, 16 }), 150);
    // After the right block's 150 px at most 10 px remain, and the title is dropped rather than
    // squeezed or drawn over the block.
    EXPECT_EQ (maxAlpha (row (160), { 0, 0, 30, 38 }), 0);
    EXPECT_GT (maxAlpha (row (160), { 100, 0, 60, 38 }), 150); // the key
    // Nothing for a row past the list.
    EXPECT_EQ (
        maxAlpha (
            paintInto (400, 38, [&] (juce::Graphics& g) { dialog.paintListBoxItem (3, g, 400, 38, true); }),
            { 0, 0, 400, 38 }),
        0);
}
} // namespace
