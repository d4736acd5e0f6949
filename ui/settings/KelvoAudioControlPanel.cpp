/*
 * Shows a limiter switch, a headphone mix knob and a headphone level knob, and ties each to an
 * atomic in the audio engine. A user's move is converted to the engine's unit, stored there and
 * then announced through changed(). In the other direction refresh() loads the atomics, converts
 * them back and sets the controls without notification, so mirroring never writes to the engine or
 * calls onChange. The constructor sets ranges first, then values, then callbacks, and starts the
 * timer last.
 */
#include "ui/settings/KelvoAudioControlPanel.h"

#include "audio/AudioEngine.h"
#include "settings/Localisation.h"
#include "settings/ThemeManager.h"

#include <cmath>

namespace
{
constexpr float titleFontHeight = 15.0f;
constexpr float smallFontHeight = 11.0f;
// The mix knob works in percent while the engine's cueMix is a fraction: 35 on the knob is stored
// as 0.35.
constexpr double mixScale = 100.0;
// At or below this level dbToGain() returns exactly 0 instead of a tiny gain. It lies well under
// the level knob's own minimum of -24 dB, which gives a gain of about 0.063.
constexpr double silenceDb = -100.0;
constexpr int gainKnobKind = 6;
// JUCE measures rotary angles clockwise from the top. The arc runs from 225 to 495 degrees, a
// sweep of 270 with its middle at the top; the end has to stay larger than the start, hence more
// than a full turn.
constexpr float arcStart = juce::MathConstants<float>::pi * 1.25f;
constexpr float arcEnd = juce::MathConstants<float>::pi * 2.75f;
constexpr int valueBoxWidth = 70;
constexpr int valueBoxHeight = 22;

constexpr int insetX = 12;
constexpr int insetY = 8;
constexpr int titleRowHeight = 24;
constexpr int titleMinWidth = 180;
constexpr int rowGap = 4;
constexpr int limiterRowHeight = 28;
constexpr int knobRowHeight = 42;
constexpr int knobGap = 18;
constexpr int captionMaxWidth = 170;

// A step of 0 makes the knob continuous. The range must be set before any value, because the
// slider clamps values to it.
void setUpKnob (juce::Slider& knob, double minimum, double maximum, double step, const juce::String& suffix)
{
    knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    knob.setRange (minimum, maximum, step);
    knob.setTextValueSuffix (suffix);
    knob.setRotaryParameters (arcStart, arcEnd, true);
    knob.setTextBoxStyle (juce::Slider::TextBoxRight, false, valueBoxWidth, valueBoxHeight);
    knob.getProperties().set ("fkType", gainKnobKind);
}

void setUpCaption (juce::Label& label, const juce::String& text)
{
    label.setText (text, juce::dontSendNotification);
    label.setFont (juce::Font (smallFontHeight));
    label.setColour (juce::Label::textColourId, theme::colour (theme::textSecondary));
}

// Cuts a strip off the top and returns the height really removed, so that callers never lay out
// more than is left: asking for 28 with 10 remaining gives 10.
int take (juce::Rectangle<int>& area, int height)
{
    const int h = juce::jmin (height, area.getHeight());
    area.removeFromTop (h);
    return h;
}
} // namespace

KelvoAudioControlPanel::KelvoAudioControlPanel (AudioEngine& e) : engine (e)
{
    title.setText (tr ("Master & Monitoring"), juce::dontSendNotification);
    title.setFont (juce::Font (titleFontHeight, juce::Font::bold));
    title.setColour (juce::Label::textColourId, theme::colour (theme::textPrimary));
    status.setFont (juce::Font (smallFontHeight));
    status.setJustificationType (juce::Justification::centredRight);

    limiterToggle.setButtonText (tr ("Master-Limiter aktiv"));
    limiterToggle.setTooltip (
        tr ("Schützt den Master-Ausgang vor Übersteuerung; für externe Mastering-Ketten abschaltbar"));
    setUpCaption (mixCaption, tr ("Kopfhörer-Mix (Cue ↔ Master)"));
    setUpCaption (levelCaption, tr ("Kopfhörer-Pegel"));
    setUpKnob (mixKnob, 0.0, mixScale, 1.0, " %");
    // Continuous, so that a level set elsewhere stands as it is; drags take levelStep steps.
    setUpKnob (levelKnob, levelMinDb, levelMaxDb, 0.0, " dB");
    levelKnob.setNumDecimalPlacesToDisplay (1);
    // Double-click, or Alt-click, back to unity.
    levelKnob.setDoubleClickReturnValue (true, 0.0);

    // No callbacks are attached yet, so the engine's present values fill the controls without
    // being written back.
    limiterToggle.setToggleState (engine.limiterOn.load(), juce::dontSendNotification);
    mixKnob.setValue (engine.cueMix.load() * mixScale, juce::dontSendNotification);
    levelKnob.setValue (gainToDb (engine.headphoneGain.load()), juce::dontSendNotification);

    limiterToggle.onClick = [this]
    {
        engine.limiterOn.store (limiterToggle.getToggleState());
        changed();
    };
    mixKnob.onValueChange = [this]
    {
        engine.cueMix.store (static_cast<float> (mixKnob.getValue() / mixScale));
        changed();
    };
    levelKnob.onValueChange = [this]
    {
        engine.headphoneGain.store (dbToGain (levelKnob.getValue()));
        changed();
    };

    for (auto* c : std::initializer_list<juce::Component*>{ &title, &status, &limiterToggle, &mixCaption,
                                                            &mixKnob, &levelCaption, &levelKnob })
        addAndMakeVisible (c);

    // Fills in the status text at once; the first timer tick comes only after pollMs.
    refresh();
    startTimer (pollMs);
}

KelvoAudioControlPanel::~KelvoAudioControlPanel()
{
    // Stops the polling before the controls that refresh() touches are destroyed.
    stopTimer();
}

// The grid starts at levelMinDb: a drag to -3.3 is 41.4 steps up, rounds to 41 and lands on -3.5.
// Values that don't come from a drag, such as typed ones, pass unchanged.
double KelvoAudioControlPanel::LevelKnob::snapValue (double attemptedValue, DragMode dragMode)
{
    if (dragMode == notDragging)
        return attemptedValue;
    return juce::jlimit (levelMinDb, levelMaxDb,
                         levelMinDb + levelStep * std::round ((attemptedValue - levelMinDb) / levelStep));
}

// Unity gives 0 dB and 0.5 about -6. Quieter gains are raised to the knob's minimum, so 0.01 (-40
// dB) shows as -24. There is no upper limit here; the slider's range provides it.
double KelvoAudioControlPanel::gainToDb (float gain) noexcept
{
    // The logarithm has no finite value for zero and none at all for negative gains.
    if (gain <= 0.0f)
        return levelMinDb;
    return juce::jmax (levelMinDb, 20.0 * std::log10 (static_cast<double> (gain)));
}

// Inverse of gainToDb() within the knob's range: 0 dB gives 1.0, 6 dB about 1.995.
float KelvoAudioControlPanel::dbToGain (double db) noexcept
{
    return db > silenceDb ? static_cast<float> (std::pow (10.0, db / 20.0)) : 0.0f;
}

void KelvoAudioControlPanel::changed()
{
    // Calling an empty std::function would throw, so an owner may leave onChange unset.
    if (onChange != nullptr)
        onChange();
}

void KelvoAudioControlPanel::refresh()
{
    limiterToggle.setToggleState (engine.limiterOn.load(), juce::dontSendNotification);
    // The true includes child components, so a press on the knob's text box also holds the update
    // back. The next tick after release catches up.
    if (!mixKnob.isMouseButtonDown (true))
        mixKnob.setValue (engine.cueMix.load() * mixScale, juce::dontSendNotification);
    if (!levelKnob.isMouseButtonDown (true))
        levelKnob.setValue (gainToDb (engine.headphoneGain.load()), juce::dontSendNotification);

    const bool outputs = engine.areCueOutputsAvailable();
    status.setText (outputs ? tr ("Monitor-Ausgang 3/4 aktiv") : tr ("Kein Monitor-Ausgang 3/4 aktiv"),
                    juce::dontSendNotification);
    status.setColour (juce::Label::textColourId,
                      theme::colour (outputs ? theme::accentPrimary : theme::textSecondary));
}

void KelvoAudioControlPanel::paint (juce::Graphics& g)
{
    g.fillAll (theme::colour (theme::backgroundPanel));
    if (getWidth() > 0)
    {
        g.setColour (theme::colour (theme::borderSubtle));
        g.fillRect (0, getHeight() - 1, getWidth(), 1);
    }
}

void KelvoAudioControlPanel::resized()
{
    // The insets, rows and gaps add up to 118 pixels in height; below that the lower rows shrink
    // first, down to nothing.
    const int innerWidth = juce::jmax (0, getWidth() - 2 * insetX);
    const int innerHeight = juce::jmax (0, getHeight() - 2 * insetY);
    juce::Rectangle<int> area (insetX, insetY, innerWidth, innerHeight);

    // The top edge is read before take() moves it; otherwise the row would start where it should
    // end.
    auto rowOf = [&area] (int height)
    {
        const int y = area.getY();
        return juce::Rectangle<int> (area.getX(), y, area.getWidth(), take (area, height));
    };

    // The title takes half the width but at least 180 where there is room: 200 of 400, 180 of 300,
    // all of 100. The status gets the rest.
    auto top = rowOf (titleRowHeight);
    title.setBounds (
        top.removeFromLeft (juce::jmin (innerWidth, juce::jmax (innerWidth / 2, titleMinWidth))));
    status.setBounds (top);
    take (area, rowGap);
    limiterToggle.setBounds (rowOf (limiterRowHeight));
    take (area, rowGap);

    // With 618 pixels inside, each half gets 300 around the gap of 18: 170 for the caption and 130
    // for the knob. In a narrow panel the caption takes its space first.
    auto knobs = rowOf (knobRowHeight);
    auto left = knobs.removeFromLeft (juce::jmin (innerWidth, (innerWidth - knobGap) / 2));
    mixCaption.setBounds (left.removeFromLeft (juce::jmin (captionMaxWidth, left.getWidth())));
    mixKnob.setBounds (left);
    knobs.removeFromLeft (juce::jmin (knobGap, knobs.getWidth()));
    levelCaption.setBounds (knobs.removeFromLeft (juce::jmin (captionMaxWidth, knobs.getWidth())));
    levelKnob.setBounds (knobs);
}
