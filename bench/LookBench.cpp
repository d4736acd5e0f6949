// Cost of painting one control of each kind in each render style into a software image, as the
// deck, mixer and effects panels repaint them. The argument is the render style 0..5.

#include "settings/Settings.h"
#include "ui/look/FlatKnobLookAndFeel.h"
#include "ui/look/Icons.h"
#include "ui/look/KelLookAndFeel.h"
#include "ui/look/KelTitleBarButton.h"
#include "ui/look/KnobKind.h"
#include "ui/look/UiStyle.h"

#include <benchmark/benchmark.h>

#include <functional>

namespace
{
// Calls the drawing methods of the look-and-feel classes directly, so the times hold the drawing
// alone, with no window, layout or repaint messages. One set of controls is built once and shared;
// each benchmark passes run() a small lambda, and run() sets the global render style, then calls
// the lambda in a loop on one reused image. Since the controls and the style outlive a benchmark,
// whatever a lambda changes on them has to be put back.
struct Controls
{
    Controls()
    {
        button.setBounds (0, 0, 80, 30);
        button.setLookAndFeel (&lf);
        box.setBounds (0, 0, 120, 24);
        box.setLookAndFeel (&lf);
        // The fader and the slim slider go through the same drawLinearSlider; these component
        // properties are what mark them as different kinds.
        fader.getProperties().set (settings::fkTypeProperty(), static_cast<int> (settings::channelFader));
        fader.setLookAndFeel (&lf);
        slim.getProperties().set (uistyle::slimSliderProperty(), true);
        slim.setLookAndFeel (&lf);
        knob.setRange (-1.0, 1.0);
        knob.getProperties().set (settings::fkTypeProperty(), static_cast<int> (settings::panKnob));
        knob.setLookAndFeel (&lf);
        close.setSize (44, 30);
    }
    // Detaches the controls while lf still exists. close is not in the list because it was never
    // given a look-and-feel.
    ~Controls()
    {
        for (juce::Component* c :
             std::initializer_list<juce::Component*>{ &button, &box, &fader, &slim, &knob })
            c->setLookAndFeel (nullptr);
    }

    // Members are built in this order and destroyed in reverse, so JUCE is up before the first
    // component and goes down after the last, and both look-and-feels outlive the controls.
    juce::ScopedJuceInitialiser_GUI init;
    KelLookAndFeel lf;
    FlatKnobLookAndFeel flatLf;
    juce::TextButton button{ "Sync" };
    juce::ComboBox box;
    juce::Slider fader{ juce::Slider::LinearVertical, juce::Slider::NoTextBox };
    juce::Slider slim{ juce::Slider::LinearHorizontal, juce::Slider::NoTextBox };
    juce::Slider knob{ juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox };
    KelTitleBarButton close{ "close", KelTitleBarButton::closeType };
};

Controls& controls()
{
    // Built at the first call, inside a running benchmark, not during static initialisation.
    static Controls c;
    return c;
}

void run (benchmark::State& state, const std::function<void (juce::Graphics&, Controls&)>& paint)
{
    auto& c = controls();
    settings::renderStyle = static_cast<int> (state.range (0));
    // Made outside the loop, so allocation is not timed, and each pass paints over the last. The
    // largest drawing is 250 by 250, so 256 holds them all.
    juce::Image image (juce::Image::ARGB, 256, 256, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    for (auto _ : state)
    {
        paint (g, c);
        // Makes the compiler treat the pixels as read, so it cannot drop the writes.
        benchmark::ClobberMemory();
    }
    settings::renderStyle = 0;
}

void buttonOff (benchmark::State& s)
{
    run (s,
         [] (juce::Graphics& g, Controls& c) { c.lf.drawButtonBackground (g, c.button, {}, true, false); });
}
void buttonOn (benchmark::State& s)
{
    run (s,
         [] (juce::Graphics& g, Controls& c)
         {
             // The button is shared with buttonOff and buttonText, so it is switched back in each
             // pass; both switches count in the time.
             c.button.setToggleState (true, juce::dontSendNotification);
             c.lf.drawButtonBackground (g, c.button, {}, false, false);
             c.button.setToggleState (false, juce::dontSendNotification);
         });
}
void buttonText (benchmark::State& s)
{
    run (s, [] (juce::Graphics& g, Controls& c) { c.lf.drawButtonText (g, c.button, false, false); });
}
void comboBox (benchmark::State& s)
{
    run (s,
         [] (juce::Graphics& g, Controls& c) { c.lf.drawComboBox (g, 120, 24, false, 0, 0, 0, 0, c.box); });
}
void verticalFader (benchmark::State& s)
{
    // 90 is the thumb's position in pixels along the 200 pixel track, not a proportion.
    run (s, [] (juce::Graphics& g, Controls& c)
         { c.lf.drawLinearSlider (g, 0, 0, 40, 200, 90.0f, 0, 0, juce::Slider::LinearVertical, c.fader); });
}
void horizontalFader (benchmark::State& s)
{
    run (s, [] (juce::Graphics& g, Controls& c)
         { c.lf.drawLinearSlider (g, 0, 0, 200, 40, 90.0f, 0, 0, juce::Slider::LinearHorizontal, c.fader); });
}
void slimSlider (benchmark::State& s)
{
    run (s, [] (juce::Graphics& g, Controls& c)
         { c.lf.drawLinearSlider (g, 0, 0, 200, 30, 90.0f, 0, 0, juce::Slider::LinearHorizontal, c.slim); });
}
void knob (benchmark::State& s)
{
    // 0.7 is the proportion between the two end angles: -2.4 + 0.7 * 4.8 = 0.96 radians.
    run (s, [] (juce::Graphics& g, Controls& c)
         { c.lf.drawRotarySlider (g, 0, 0, 80, 80, 0.7f, -2.4f, 2.4f, c.knob); });
}
void flatKnob (benchmark::State& s)
{
    // The knob still has lf set; calling flatLf directly needs no switch.
    run (s, [] (juce::Graphics& g, Controls& c)
         { c.flatLf.drawRotarySlider (g, 0, 0, 80, 80, 0.7f, -2.4f, 2.4f, c.knob); });
}
void panel (benchmark::State& s)
{
    run (s, [] (juce::Graphics& g, Controls&) { uistyle::drawPanelBackground (g, { 0, 0, 250, 250 }); });
}
void buttonFace (benchmark::State& s)
{
    run (s,
         [] (juce::Graphics& g, Controls&)
         {
             uistyle::drawButtonFace (g, { 0, 0, 60, 30 }, juce::Colours::red, juce::Colours::blue, 4.5f,
                                      true, false, juce::Colours::grey);
         });
}
void titleBarButton (benchmark::State& s)
{
    run (s, [] (juce::Graphics& g, Controls& c) { c.close.paintButton (g, true, false); });
}
void icon (benchmark::State& s)
{
    run (s,
         [] (juce::Graphics& g, Controls&) {
             icons::drawIcon (g, 33, { 0, 0, 24, 24 }, juce::Colours::white, 1.0f);
         });
}
} // namespace

// Both ends are included, so each benchmark runs six times, once per style.
BENCHMARK (buttonOff)->DenseRange (0, 5);
BENCHMARK (buttonOn)->DenseRange (0, 5);
BENCHMARK (buttonText)->DenseRange (0, 5);
BENCHMARK (comboBox)->DenseRange (0, 5);
BENCHMARK (verticalFader)->DenseRange (0, 5);
BENCHMARK (horizontalFader)->DenseRange (0, 5);
BENCHMARK (slimSlider)->DenseRange (0, 5);
BENCHMARK (knob)->DenseRange (0, 5);
BENCHMARK (flatKnob)->DenseRange (0, 5);
BENCHMARK (panel)->DenseRange (0, 5);
BENCHMARK (buttonFace)->DenseRange (0, 5);
BENCHMARK (titleBarButton)->DenseRange (0, 5);
BENCHMARK (icon)->DenseRange (0, 5);
