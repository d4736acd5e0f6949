// Paints every control of the look library in every render style into one PNG:
//   kelvo_look_gallery OUT.png
// One row per style: text buttons (off, on, disabled), a combo box, vertical, horizontal and slim
// faders, knobs (plain, bipolar, tagged kinds, disabled), the effects racks' flat knob, pad faces,
// a panel with bevels, icon buttons, all 46 icons and the title bar with its buttons.

#include "settings/Settings.h"
#include "settings/ThemeManager.h"
#include "ui/look/FlatKnobLookAndFeel.h"
#include "ui/look/Icons.h"
#include "ui/look/KelLookAndFeel.h"
#include "ui/look/KelTitleBarButton.h"
#include "ui/look/KelvoIconTextButton.h"
#include "ui/look/KnobKind.h"
#include "ui/look/UiStyle.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
// Renders the control gallery off screen and writes it as a PNG to the path given on the command
// line. For each render style, main sets the global style, refreshes the look's colours, builds a
// new StyleRow and copies its snapshot into the sheet below the previous one. A row mixes real
// child components, painted through their look and feel, with items its paint method draws
// directly. Both depend on the global style and theme in force at that moment, so these must be
// set before the snapshot.
constexpr int rowWidth = 1500, rowHeight = 200, headerHeight = 34;
// Indexed by the render style value, so the order must follow the style numbers, and a further
// style needs a label here or paint reads past the end.
const char* const styleLabels[] = { "Modern", "Retro / Klassik 3D",    "Flat / Minimal", "Hardware / Konsole",
                                    "LCD",    "Minimal (schwache PCs)" };

class StyleRow : public juce::Component
{
public:
    // Children inherit the row's look and feel, so only the fx knob gets one of its own.
    StyleRow (KelLookAndFeel& lf, FlatKnobLookAndFeel& flatLf) : look (lf)
    {
        setLookAndFeel (&lf);
        for (auto* b : { &off, &on, &disabled })
            addAndMakeVisible (b);
        on.setToggleState (true, juce::dontSendNotification);
        disabled.setEnabled (false);
        combo.addItem ("Deck A", 1);
        combo.addItem ("Deck B", 2);
        combo.setSelectedId (1, juce::dontSendNotification);
        addAndMakeVisible (combo);

        setUpFader (channel, juce::Slider::LinearVertical, settings::channelFader, 0.7);
        setUpFader (tempo, juce::Slider::LinearVertical, settings::tempoFader, 0.4);
        setUpFader (crossfader, juce::Slider::LinearHorizontal, settings::crossfader, 0.3);
        // A kind of -1 leaves the slider without a kind tag; the slim property set next is what
        // marks this one.
        setUpFader (slim, juce::Slider::LinearHorizontal, -1, 0.6);
        slim.getProperties().set (uistyle::slimSliderProperty(), true);

        setUpKnob (eq, settings::eqKnob, 0.0, 1.0, 0.65);
        // On the range -1 to 1 the value 0.5 lies at proportion 0.75 and panLeft's -0.6 at 0.2, so
        // the two knobs show bipolar arcs on either side of zero.
        setUpKnob (pan, settings::panKnob, -1.0, 1.0, 0.5);
        setUpKnob (panLeft, settings::panKnob, -1.0, 1.0, -0.6);
        setUpKnob (gainDisabled, settings::gainKnob, 0.0, 1.0, 0.8);
        gainDisabled.setEnabled (false);
        setUpKnob (fx, -1, 0.0, 1.0, 0.45);
        fx.setLookAndFeel (&flatLf);

        addAndMakeVisible (search);
        addAndMakeVisible (importButton);
        importButton.setToggleState (true, juce::dontSendNotification);
        addAndMakeVisible (iconOnly);
    }

    // The looks belong to main, not to the row, so both links are cleared while the sliders and
    // buttons still exist.
    ~StyleRow() override
    {
        fx.setLookAndFeel (nullptr);
        setLookAndFeel (nullptr);
    }

    // Fixed layout for a 1500 x 200 row, run by setBounds in main. The strip left of x = 180 and
    // the area from x = 930 stay free of children because paint draws there.
    void resized() override
    {
        off.setBounds (180, 40, 80, 28);
        on.setBounds (180, 76, 80, 28);
        disabled.setBounds (180, 112, 80, 28);
        combo.setBounds (270, 40, 130, 26);
        search.setBounds (270, 76, 130, 34);
        importButton.setBounds (270, 116, 130, 34);
        iconOnly.setBounds (270, 156, 44, 34);
        channel.setBounds (410, 34, 46, 160);
        tempo.setBounds (460, 34, 40, 160);
        crossfader.setBounds (505, 40, 180, 44);
        slim.setBounds (505, 92, 180, 28);
        eq.setBounds (690, 40, 70, 70);
        pan.setBounds (765, 40, 70, 70);
        panLeft.setBounds (840, 40, 70, 70);
        gainDisabled.setBounds (690, 115, 70, 70);
        fx.setBounds (765, 115, 70, 70);
    }

    // Runs before the children are painted, so the panel background ends up beneath them.
    void paint (juce::Graphics& g) override
    {
        uistyle::drawPanelBackground (g, getLocalBounds().toFloat().reduced (3.0f));
        g.setColour (theme::colour (theme::textPrimary));
        g.setFont (juce::Font (15.0f, juce::Font::bold));
        g.drawText (styleLabels[settings::renderStyle.load()], 12, 6, 300, 24,
                    juce::Justification::centredLeft);

        // Title bar with its buttons.
        juce::DocumentWindow window ("Kelvo Pro", juce::Colours::black, 0, false);
        {
            // Restores origin and clip at the end of the block; without it the shift would carry
            // over into everything drawn later.
            juce::Graphics::ScopedSaveState s (g);
            g.setOrigin (12, 40);
            g.reduceClipRegion (0, 0, 160, 30);
            look.drawDocumentWindowTitleBar (window, g, 160, 30, 0, 160, nullptr, true);
        }
        int x = 12;
        // The buttons are never added to the row: each is a temporary painted by a direct call,
        // which lets the hover state be passed in. A step of 50 leaves 6 px between 44 px buttons.
        for (auto [type, over] : { std::pair{ 1, false }, std::pair{ 2, true }, std::pair{ 4, true } })
        {
            KelTitleBarButton b (type == 1 ? "minimise" : type == 2 ? "maximise" : "close", type);
            b.setSize (44, 30);
            juce::Graphics::ScopedSaveState s (g);
            g.setOrigin (x, 76);
            b.paintButton (g, over, false);
            x += 50;
        }

        // Pad faces: off, off highlighted, on in two deck colours; bevels.
        const juce::Colour onColours[] = { ThemeManager::deckColour (0), ThemeManager::deckColour (1) };
        const auto idle = theme::colour (theme::buttonIdle), outline = theme::colour (theme::borderSubtle);
        // The first flag is the on state, the second the highlight; the four calls differ only in
        // these, the position and the deck colour.
        uistyle::drawButtonFace (g, { 12, 116, 34, 30 }, onColours[0], idle, 4.5f, false, false, outline);
        uistyle::drawButtonFace (g, { 52, 116, 34, 30 }, onColours[0], idle, 4.5f, false, true, outline);
        uistyle::drawButtonFace (g, { 92, 116, 34, 30 }, onColours[0], idle, 4.5f, true, false, outline);
        uistyle::drawButtonFace (g, { 132, 116, 34, 30 }, onColours[1], idle, 4.5f, true, false, outline);
        uistyle::drawBevelFrame (g, { 12, 154, 74, 36 }, true, theme::colour (theme::knobBodyTop));
        uistyle::drawBevelFrame (g, { 92, 154, 74, 36 }, false, theme::colour (theme::knobBodyTop));

        // All icons, 23 per row.
        for (int id = 0; id < icons::iconCount; ++id)
        {
            // Column is id % 23 and row is id / 23: icon 45 lands in column 22 of row 1, at x =
            // 1458, y = 80. A third row would start at y = 110 and run into the caption at 112.
            const float ix = 930.0f + static_cast<float> (id % 23) * 24.0f;
            const float iy = 50.0f + static_cast<float> (id / 23) * 30.0f;
            icons::drawIcon (g, id, { ix, iy, 20.0f, 20.0f }, theme::colour (theme::textPrimary), 1.0f);
        }
        g.setColour (theme::colour (theme::textSecondary));
        g.setFont (juce::Font (12.0f));
        g.drawText ("0..45", 930, 112, 200, 18, juce::Justification::centredLeft);
    }

private:
    void setUpFader (juce::Slider& s, juce::Slider::SliderStyle style, int kind, double value)
    {
        s.setSliderStyle (style);
        s.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        s.setRange (0.0, 1.0);
        s.setValue (value, juce::dontSendNotification);
        if (kind >= 0)
            s.getProperties().set (settings::fkTypeProperty(), kind);
        addAndMakeVisible (s);
    }

    // The range must come before the value, since a slider clamps to its current range and the
    // default one would turn -0.6 into 0.
    void setUpKnob (juce::Slider& s, int kind, double lo, double hi, double value)
    {
        s.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        s.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        s.setRange (lo, hi);
        s.setValue (value, juce::dontSendNotification);
        if (kind >= 0)
            s.getProperties().set (settings::fkTypeProperty(), kind);
        addAndMakeVisible (s);
    }

    // Kept for the title bar, which paint draws by calling the look directly.
    KelLookAndFeel& look;
    juce::TextButton off{ "Cue" }, on{ "Sync" }, disabled{ "Aus" };
    juce::ComboBox combo;
    juce::Slider channel, tempo, crossfader, slim, eq, pan, panLeft, gainDisabled, fx;
    KelvoIconTextButton search{ "Suche", 0, {} }, importButton{ "Import", 8, {} },
        iconOnly{ "Einstellungen", 41, {} };
};
} // namespace

int main (int argc, char** argv)
{
    // Exit codes: 2 for a missing argument, 1 when the image can't be written, 0 on success.
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: kelvo_look_gallery OUT.png\n");
        return 2;
    }
    // Declared ahead of every JUCE GUI object here so that it is destroyed after them.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    ThemeManager::applyBuiltInTheme (ThemeManager::defaultThemeIndex);
    settings::knobStyles[settings::eqKnob].colour = 0xffffb020u; // one kind with its own colour
    // Both looks are declared outside the loop and so outlive each row that refers to them.
    KelLookAndFeel lf;
    FlatKnobLookAndFeel flatLf;

    // With six styles the height is 34 + 6 * 200 = 1234.
    juce::Image sheet (juce::Image::RGB, rowWidth, headerHeight + rowHeight * settings::renderStyleCount,
                       true);
    {
        // The inner scope ends the drawing context before the sheet is encoded.
        juce::Graphics g (sheet);
        g.fillAll (theme::colour (theme::backgroundPrimary));
        g.setColour (theme::colour (theme::textPrimary));
        g.setFont (juce::Font (16.0f, juce::Font::bold));
        g.drawText ("Kelvo Pro look: every control in every render style", 12, 4, 800, 26,
                    juce::Justification::centredLeft);
        for (int style = 0; style < settings::renderStyleCount; ++style)
        {
            // Set before the colours are applied and the row is painted, as paint also reads it to
            // choose the label.
            settings::renderStyle = style;
            lf.applyThemeColours();
            StyleRow row (lf, flatLf);
            row.setBounds (0, 0, rowWidth, rowHeight);
            // Paints the row and its children into an image without needing a window.
            const auto snapshot = row.createComponentSnapshot (row.getLocalBounds(), false);
            // Style 2 goes to y = 34 + 400 = 434.
            g.drawImageAt (snapshot, 0, headerHeight + style * rowHeight);
        }
    }
    settings::renderStyle = 0;

    // A relative argument resolves against the working directory; an absolute path is taken as it
    // is.
    const juce::File out (juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (argv[1])));
    // FileOutputStream appends to an existing file, so an old picture has to go first or the new
    // data would follow it.
    out.deleteFile();
    juce::FileOutputStream stream (out);
    juce::PNGImageFormat png;
    // The open check comes first, so nothing is encoded into a stream that failed to open.
    if (!stream.openedOk() || !png.writeImageToStream (sheet, stream))
    {
        std::fprintf (stderr, "could not write %s\n", argv[1]);
        return 1;
    }
    std::printf ("%s\n", out.getFullPathName().toRawUTF8());
    return 0;
}
