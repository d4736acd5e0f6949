/*
 * Checks a look-and-feel object by asking it for colours, fonts and layout numbers, and by
 * painting widgets into small off-screen images whose pixels or glyph heights are then read back.
 * Theme tokens, the render style, the UI font scale and the language are shared global state, so a
 * test sets them first, calls applyThemeColours where colour ids depend on them, and measures
 * afterwards. Tests that change scale or language put German at 1.0 back through a scope object.
 * Widgets borrow the look from the fixture and do not own it.
 */
#include "settings/Localisation.h"
#include "ui/look/KelTitleBarButton.h"
#include "ui/look/tests/GlyphFontRecorder.h"
#include "ui/look/tests/LookTestSupport.h"

using namespace looktest;

namespace
{
// Puts the global scale and language back when a test ends. Because it works from the destructor,
// this also happens when a failed ASSERT leaves the test body early, so a Thai or 1.2 setting
// cannot leak into the next test.
struct ScaleGuard
{
    ~ScaleGuard()
    {
        Localisation::setUiFontScale (1.0);
        Localisation::instance().setLanguage (Localisation::germanId);
    }
};
} // namespace

// Adds nothing to LookTest. The derived type gives these tests their own suite name while they use
// the inherited lf and set.
class LookAndFeelTest : public LookTest
{
};

TEST_F (LookAndFeelTest, ColourIdsFollowTheTokensAfterAThemeChange)
{
    // These four expectations use literal colours because no theme has been applied in this test
    // yet; they rest on the tokens in place when the body starts.
    EXPECT_EQ (lf->findColour (juce::TextButton::buttonColourId), juce::Colour (0xff0000c0u));
    EXPECT_EQ (lf->findColour (juce::PopupMenu::highlightedBackgroundColourId), juce::Colour (0x4000ff00u));
    EXPECT_EQ (lf->findColour (juce::ScrollBar::thumbColourId), juce::Colour (0xff505050u).brighter (0.4f));
    // A default juce::Colour is fully transparent, so this expects a slider's text box to have no
    // visible outline.
    EXPECT_EQ (lf->findColour (juce::Slider::textBoxOutlineColourId), juce::Colour());

    // A new theme: nothing changes until applyThemeColours, then every id follows.
    for (int index : { 0, 7, ThemeManager::defaultThemeIndex })
    {
        SCOPED_TRACE (index);
        ThemeManager::applyBuiltInTheme (index);
        lf->applyThemeColours();
        // From here the expected values are read from the live tokens instead of literals, so the
        // same checks hold for whichever theme the loop has applied.
        EXPECT_EQ (lf->findColour (juce::ResizableWindow::backgroundColourId),
                   theme::colour (theme::backgroundPrimary));
        EXPECT_EQ (lf->findColour (juce::TextButton::buttonOnColourId), theme::colour (theme::accentPrimary));
        EXPECT_EQ (lf->findColour (juce::ComboBox::backgroundColourId), theme::colour (theme::insetBox));
        // The selection is the accent made translucent: alpha 0x38 is 56 of 255, about 22 %. The
        // table header highlight below uses 0x33, which is 51 of 255 or 20 %.
        EXPECT_EQ (lf->findColour (juce::TreeView::selectedItemBackgroundColourId),
                   theme::colour (theme::accentPrimary).withAlpha ((juce::uint8)0x38));
        EXPECT_EQ (lf->findColour (juce::TableHeaderComponent::highlightColourId),
                   theme::colour (theme::accentPrimary).withAlpha ((juce::uint8)0x33));
    }
}

// A combo box repaints with the new token colours: directly painted tokens need no call, the
// colour ids follow applyThemeColours.
TEST_F (LookAndFeelTest, ThemeChangeRepaintsWithTheNewTokens)
{
    juce::ComboBox box;
    box.setLookAndFeel (lf.get());
    box.setBounds (0, 0, 120, 24);
    juce::TextButton button ("Sync");
    button.setLookAndFeel (lf.get());
    button.setBounds (0, 0, 80, 30);
    // Paints both widgets in their current state and returns the combo box image as first and the
    // button image as second. Calling it before and after the token change gives two pairs to
    // compare.
    const auto paintBoth = [&]
    {
        return std::make_pair (
            paintImage (120, 24, [&] (juce::Graphics& g) { box.paintEntireComponent (g, false); }),
            paintImage (80, 30, [&] (juce::Graphics& g) { button.paintEntireComponent (g, false); }));
    };
    for (int style = 0; style < styleCount; ++style)
    {
        SCOPED_TRACE (styleNames[style]);
        settings::renderStyle = style;
        // The starting tokens are set again for each style, since the previous pass left the
        // second set of colours behind. Without this, before and after would be equal from the
        // second style on.
        set (theme::insetBox, 0xff400040u);
        set (theme::buttonIdle, 0xff0000c0u);
        set (theme::knobBodyTop, 0xff606060u);
        lf->applyThemeColours();
        const auto before = paintBoth();
        set (theme::insetBox, 0xff00a0a0u);
        set (theme::buttonIdle, 0xffc0c000u);
        set (theme::knobBodyTop, 0xffa06000u);
        lf->applyThemeColours();
        const auto after = paintBoth();
        if (style != 4) // lcd paints its combo face and off buttons in the background token
        {
            // Hardware shades the box with a gradient around the token.
            EXPECT_LT (channelDistance (at (after.first, 10, 12), juce::Colour (0xff00a0a0u)),
                       style == 3 ? 16 : 6);
            // Being near the new token is not enough for the button, whose shading differs by
            // style, so before and after are also compared with each other: a widget still painted
            // in the old colours would give a distance near 0.
            EXPECT_GT (channelDistance (at (before.first, 10, 12), at (after.first, 10, 12)), 60);
            EXPECT_GT (channelDistance (at (before.second, 40, 15), at (after.second, 40, 15)), 60);
        }
    }
}

TEST_F (LookAndFeelTest, FontsScaleWithTheUiScaleAndTheLanguage)
{
    // Declared first and so destroyed last, after the widgets below are gone.
    ScaleGuard guard;
    juce::TextButton button;
    // The font grows with the button but more slowly than it: button heights 10, 16 and 40 give 8,
    // 10 and 12 at scale 1.0.
    EXPECT_FLOAT_EQ (lf->getTextButtonFont (button, 10).getHeight(), 8.0f);
    EXPECT_FLOAT_EQ (lf->getTextButtonFont (button, 16).getHeight(), 10.0f);
    EXPECT_FLOAT_EQ (lf->getTextButtonFont (button, 40).getHeight(), 12.0f);
    EXPECT_TRUE (lf->getTextButtonFont (button, 40).isBold());

    Localisation::setUiFontScale (1.2);
    // Each expected height is the size at scale 1.0 times 1.2: 12 becomes 14.4 for the button, 18
    // becomes 21.6 for the menu and 13 becomes 15.6 for the combo box.
    EXPECT_NEAR (lf->getTextButtonFont (button, 40).getHeight(), 14.4f, 1e-4);
    EXPECT_NEAR (lf->getPopupMenuFont().getHeight(), 21.6f, 1e-4);
    juce::ComboBox box;
    EXPECT_NEAR (lf->getComboBoxFont (box).getHeight(), 15.6f, 1e-4);

    juce::Label alone;
    alone.setFont (juce::Font (10.0f));
    EXPECT_NEAR (lf->getLabelFont (alone).getHeight(), 12.0f, 1e-4);
    juce::Label inside;
    inside.setFont (juce::Font (10.0f));
    // A label inside a combo box keeps its height of 10, while the free label goes to 12. The
    // combo box font is already scaled, as checked above, so scaling its label again would apply
    // the factor twice.
    box.addAndMakeVisible (inside);
    EXPECT_NEAR (lf->getLabelFont (inside).getHeight(), 10.0f, 1e-4);

    Localisation::instance().setLanguage (Localisation::thaiId);
    // Scale and language factors multiply: 10 * 1.2 * 1.24 = 14.88. The label in the combo box
    // stays at 10 here too.
    EXPECT_NEAR (lf->getLabelFont (alone).getHeight(), 10.0f * 1.2f * 1.24f, 1e-3);
    EXPECT_NEAR (lf->getLabelFont (inside).getHeight(), 10.0f, 1e-4);
    // The box does not own this stack label, so the two are separated before they are destroyed.
    box.removeChildComponent (&inside);
}

TEST_F (LookAndFeelTest, PaintedWidgetTextIsThaiSizedAtEveryUiScale)
{
    // Measured from the glyphs each widget paints: the same German text at 0.85, 1.0 and 1.35,
    // and Thai 1.24 times German at each scale (no Thai table is needed: the size rule alone).
    juce::Label label ("label", "Titel laden");
    label.setFont (juce::Font (13.0f));
    label.setBounds (0, 0, 400, 60);
    juce::TextButton button ("Laden");
    button.setBounds (0, 0, 400, 30);
    juce::ComboBox box;
    box.addItem ("Deutsch", 1);
    box.setSelectedId (1, juce::dontSendNotification);
    box.setBounds (0, 0, 400, 40);
    // The casts give the braced list one element type; three different pointer types would not
    // deduce to a common one.
    for (juce::Component* c : { (juce::Component*)&label, (juce::Component*)&button, (juce::Component*)&box })
        c->setLookAndFeel (lf.get());

    // One widget to measure: the name labels a failure, and paint draws the widget anew on every
    // call. The closures hold references, so the widgets must outlive the array.
    struct Case
    {
        const char* name;
        std::function<void (juce::Graphics&)> paint;
    };
    const Case cases[] = {
        { "label", [&] (juce::Graphics& g) { label.paintEntireComponent (g, false); } },
        { "button", [&] (juce::Graphics& g) { button.paintEntireComponent (g, false); } },
        // The box sets its text's font when it lays out, as after every look change.
        { "combo box",
          [&] (juce::Graphics& g)
          {
              // Scale and language differ between calls, so the layout has to be redone before
              // each paint, or the text would keep the height from an earlier setting.
              box.resized();
              box.paintEntireComponent (g, false);
          } },
        { "menu item",
          [&] (juce::Graphics& g)
          {
              // The flags describe a plain row: no separator, active, not highlighted, not ticked,
              // no submenu. With no shortcut text or icon either, the row's caption is what gets
              // measured.
              lf->drawPopupMenuItem (g, { 0, 0, 400, 100 }, false, true, false, false, false, "Ordner öffnen",
                                     {}, nullptr, nullptr);
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Calls the painter seven times: one reference, then German and Thai at three scales. For
        // text of height 13 the expected German height at 1.35 is 17.55 and the Thai one 21.76.
        // The extra room in the widgets keeps the larger text from being cut or shrunk.
        expectTextFollowsScaleAndThai (400, 100, c.paint);
    }
    for (juce::Component* c : { (juce::Component*)&label, (juce::Component*)&button, (juce::Component*)&box })
        c->setLookAndFeel (nullptr);
}

TEST_F (LookAndFeelTest, ComboPopupItemHeightFollowsTheLabel)
{
    juce::ComboBox box;
    box.setBounds (0, 0, 140, 24);
    box.addItem ("Eins", 1);
    box.addItem ("Zwei", 2);
    box.setSelectedId (2, juce::dontSendNotification);
    // The pairs cover both sides of a minimum: a 30 px label gives 36, which is 6 more, while 14
    // plus 6 would be 20 and yet 26 is expected.
    for (auto [labelHeight, itemHeight] : { std::pair{ 14, 26 }, std::pair{ 30, 36 } })
    {
        juce::Label label;
        label.setSize (100, labelHeight);
        const auto options = lf->getOptionsForComboBoxPopupMenu (box, label);
        EXPECT_EQ (options.getStandardItemHeight(), itemHeight);
        EXPECT_EQ (options.getMinimumWidth(), 140);
        EXPECT_EQ (options.getMaximumNumColumns(), 1);
        // The selected id is 2, so the popup must open with that item in view.
        EXPECT_EQ (options.getItemThatMustBeVisible(), 2);
        EXPECT_EQ (options.getTargetComponent(), &box);
    }
}

TEST_F (LookAndFeelTest, TextEditorOutlineOnlyWhenEnabled)
{
    juce::TextEditor editor;
    editor.setColour (juce::TextEditor::outlineColourId, juce::Colours::red);
    // The editor never gets keyboard focus here, so a blue pixel would mean that the focused
    // colour was chosen wrongly.
    editor.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::blue);
    const auto outline = [&] {
        return paintImage (50, 20,
                           [&] (juce::Graphics& g) { lf->drawTextEditorOutline (g, 50, 20, editor); });
    };
    const auto enabled = outline();
    EXPECT_EQ (at (enabled, 0, 10), juce::Colours::red);
    EXPECT_LE (channelDistance (at (enabled, 49, 19), juce::Colours::red), 3);
    // The centre stays black, which shows that a frame is drawn and not a filled box.
    EXPECT_EQ (at (enabled, 25, 10), juce::Colours::black);
    // Read-only is not the same as disabled: the outline must survive this and vanish only with
    // setEnabled (false) below.
    editor.setReadOnly (true);
    EXPECT_EQ (at (outline(), 0, 10), juce::Colours::red);
    editor.setEnabled (false);
    EXPECT_EQ (countNonBackground (outline(), juce::Colours::black), 0);
}

TEST_F (LookAndFeelTest, ButtonTextColourFollowsToggleAndDisabledState)
{
    juce::TextButton button ("WWWWWW");
    button.setBounds (0, 0, 120, 30);
    button.setLookAndFeel (lf.get());
    button.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    button.setColour (juce::TextButton::textColourOnId, red);
    // Finds the text colour without knowing where the glyphs lie. Anti-aliased edge pixels are
    // blended with the black background and so are darker, which leaves the brightest pixel as the
    // one fully covered by text.
    const auto brightest = [&]
    {
        const auto image =
            paintImage (120, 30, [&] (juce::Graphics& g) { lf->drawButtonText (g, button, false, false); });
        juce::Colour best;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 120; ++x)
                if (image.getPixelAt (x, y).getPerceivedBrightness() > best.getPerceivedBrightness())
                    best = image.getPixelAt (x, y);
        return best;
    };
    EXPECT_EQ (brightest(), juce::Colours::white);
    button.setToggleState (true, juce::dontSendNotification);
    EXPECT_EQ (brightest(), red);
    button.setToggleState (false, juce::dontSendNotification);
    button.setEnabled (false);
    // Disabled text is drawn at 45 %: white over black gives 0.45 * 255 = 114.75. The toggle is
    // switched off first so that white, not the on colour, is dimmed.
    EXPECT_NEAR (brightest().getRed(), 0.45f * 255.0f, 3.0f);
}

TEST_F (LookAndFeelTest, TitleBarButtonsAndTheirPlaces)
{
    // The look hands over a new button that the caller must delete, hence the unique_ptr. The
    // numbers are JUCE's title bar button flags: 1 minimise, 2 maximise, 4 close.
    std::unique_ptr<juce::Button> close (lf->createDocumentWindowButton (4));
    std::unique_ptr<juce::Button> minimise (lf->createDocumentWindowButton (1));
    std::unique_ptr<juce::Button> maximise (lf->createDocumentWindowButton (2));
    EXPECT_EQ (close->getName(), "close");
    EXPECT_EQ (minimise->getName(), "minimise");
    EXPECT_EQ (maximise->getName(), "maximise");
    // The cast to a reference throws if the button has another type, so this line checks the class
    // as well as the value.
    EXPECT_EQ (dynamic_cast<KelTitleBarButton&> (*maximise).buttonType, 2);

    // No buttons of its own and not added to the desktop: the window serves just as an argument.
    juce::DocumentWindow window ("Kelvo Pro", juce::Colours::black, 0, false);
    lf->positionDocumentWindowButtons (window, 4, 2, 600, 30, minimise.get(), maximise.get(), close.get(),
                                       false);
    // The title bar area ends at 4 + 600 = 604, and buttons 44 px wide are placed from there
    // leftwards: 560, 516, 472.
    EXPECT_EQ (close->getBounds(), juce::Rectangle<int> (560, 2, 44, 30));
    EXPECT_EQ (maximise->getBounds(), juce::Rectangle<int> (516, 2, 44, 30));
    EXPECT_EQ (minimise->getBounds(), juce::Rectangle<int> (472, 2, 44, 30));
    // Without a maximise button the others close up; on the left they run rightwards.
    lf->positionDocumentWindowButtons (window, 4, 2, 600, 30, minimise.get(), nullptr, close.get(), true);
    // On the left, close starts at the area's x of 4 and minimise follows at 4 + 44 = 48, with no
    // gap for the absent maximise button.
    EXPECT_EQ (close->getBounds(), juce::Rectangle<int> (4, 2, 44, 30));
    EXPECT_EQ (minimise->getBounds(), juce::Rectangle<int> (48, 2, 44, 30));
}

TEST_F (LookAndFeelTest, TitleBarButtonPlates)
{
    KelTitleBarButton close ("close", KelTitleBarButton::closeType);
    KelTitleBarButton minimise ("minimise", KelTitleBarButton::minimiseType);
    close.setSize (44, 30);
    minimise.setSize (44, 30);
    // Calls the paint code directly with chosen hover and press flags, so no mouse is needed. The
    // static_cast is valid because both buttons passed in are KelTitleBarButton objects.
    const auto paintAs = [] (juce::Button& b, bool over, bool down)
    {
        return paintImage (44, 30,
                           [&] (juce::Graphics& g)
                           {
                               b.getLookAndFeel().drawButtonBackground (g, b, {}, false, false);
                               static_cast<KelTitleBarButton&> (b).paintButton (g, over, down);
                           });
    };
    // The point (6, 8) lies near a corner, away from the glyph in the middle, and so shows the
    // plate colour. When pressed, darker (0.2f) divides the red by 1.2, from 255 to about 212.
    EXPECT_EQ (at (paintAs (close, true, false), 6, 8), juce::Colour (0xffff0000u));
    EXPECT_EQ (at (paintAs (close, true, true), 6, 8), juce::Colour (0xffff0000u).darker (0.2f));
    EXPECT_EQ (at (paintAs (close, false, false), 6, 8), juce::Colours::black);
    // The close glyph's centre is white while hovered, the secondary text colour otherwise.
    EXPECT_EQ (at (paintAs (close, true, false), 22, 15), juce::Colours::white);
    EXPECT_LT (channelDistance (at (paintAs (close, false, false), 22, 15), juce::Colour (0xff909090u)), 40);
    // Minimise: a bar below the centre, a faint plate when hovered.
    const auto hovered = paintAs (minimise, true, false);
    EXPECT_LT (channelDistance (at (hovered, 22, 18), juce::Colours::white),
               32); // bar covers 90 % of the row
    // White at alpha 0x24 is 36 of 255, about 14 %, so over black the plate is a dark grey of
    // about 36 per channel.
    EXPECT_EQ (at (hovered, 6, 8), over (juce::Colours::black, juce::Colour (0x24ffffffu)));
}

TEST_F (LookAndFeelTest, TitleBarShowsTheTwoColouredProductName)
{
    // Paints a 600 x 30 bar for a title. The last argument asks for the title on the left, yet the
    // product name is expected in the centre, so the look decides the place from the title.
    const auto bar = [&] (const juce::String& title)
    {
        juce::DocumentWindow window (title, juce::Colours::black, 0, false);
        return paintImage (600, 30,
                           [&] (juce::Graphics& g)
                           { lf->drawDocumentWindowTitleBar (window, g, 600, 30, 0, 600, nullptr, true); });
    };
    // Counts strongly green pixels with little red in a range of columns. White and grey text has
    // equal channels and never passes both limits.
    const auto countAccent = [] (const juce::Image& image, int x0, int x1)
    {
        int n = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = x0; x < x1; ++x)
                n += image.getPixelAt (x, y).getGreen() > 150 && image.getPixelAt (x, y).getRed() < 100 ? 1
                                                                                                        : 0;
        return n;
    };
    const auto countText = [] (const juce::Image& image, int x0, int x1)
    {
        int n = 0;
        // The last row is left out because the bar's bottom line runs there and could be counted
        // as text.
        for (int y = 0; y < image.getHeight() - 1; ++y)
            for (int x = x0; x < x1; ++x)
                n += image.getPixelAt (x, y).getBrightness() > 0.6f ? 1 : 0;
        return n;
    };
    const auto product = bar ("Kelvo Pro - Set 3");
    EXPECT_GT (countAccent (product, 250, 350), 5); // "vo" in the accent, centred
    EXPECT_EQ (countAccent (product, 0, 200), 0);
    EXPECT_EQ (countText (product, 0, 200), 0); // the rest of the title is not drawn
    EXPECT_EQ (countText (product, 400, 600), 0);

    const auto empty = bar ("");
    EXPECT_EQ (countText (empty, 0, 600), 0);
    // The bar: a gradient over the panel colour and a bottom line in the border colour.
    EXPECT_NE (at (empty, 300, 1), at (empty, 300, 27));

    const auto other = bar ("Einstellungen");
    EXPECT_GT (countText (other, 10, 120), 10); // left-aligned after x = 10
    EXPECT_EQ (countText (other, 200, 600), 0);
    EXPECT_EQ (countAccent (other, 0, 600), 0);
}

// The file chooser's caption of the file name box reads whole in every language (before, the
// framework's 40 pixels cut French "Fichier :" to "Fic…").
TEST_F (LookAndFeelTest, TheFileChoosersFileNameCaptionReadsWholeInEveryLanguage)
{
    ScaleGuard restore;
    for (const char* code : { "de", "en", "fr", "ru", "th", "fi" })
    {
        SCOPED_TRACE (code);
        Localisation::instance().setLanguage (Localisation::languageIdForCode (code));
        // Created inside the loop, after the language is set, so that its caption is made in that
        // language. The look is then set before the size, so the layout that setSize triggers
        // already goes through it.
        juce::FileBrowserComponent browser (
            juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles,
            juce::File::getSpecialLocation (juce::File::tempDirectory), nullptr, nullptr);
        browser.setLookAndFeel (lf.get());
        browser.setSize (600, 400);
        juce::Label* caption = nullptr;
        // The caption has no name to search for, so it is recognised as the label attached to a
        // text editor, the file name box.
        for (auto* child : browser.getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child);
                label != nullptr &&
                dynamic_cast<juce::TextEditor*> (label->getAttachedComponent()) != nullptr)
                caption = label;
        ASSERT_NE (caption, nullptr);
        const auto font = lf->getLabelFont (*caption);
        // The text must fit together with the label's left and right border; the half pixel allows
        // for widths rounded to whole pixels.
        const auto needed = font.getStringWidthFloat (caption->getText()) +
                            (float)lf->getLabelBorderSize (*caption).getLeftAndRight();
        EXPECT_LE (needed, (float)caption->getWidth() + 0.5f) << caption->getText();
        // A caption widened to the left must not start outside the browser, where its first
        // letters would be cut.
        EXPECT_GE (caption->getX(), 0);
        browser.setLookAndFeel (nullptr);
    }
}
