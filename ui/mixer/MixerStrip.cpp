// One deck's channel strip in the mixer, and its band pads.

#include "audio/AudioEngine.h"
#include "settings/Localisation.h"
#include "settings/Settings.h"
#include "ui/look/FaderTravel.h"
#include "ui/look/PaintPrimitives.h"
#include "ui/look/RenderStyle.h"
#include "ui/look/UiStyle.h"
#include "ui/mixer/MixerPanel.h"
#include "ui/mixer/MixerStyle.h"

#include <cmath>

using namespace mixerstyle;

namespace
{
constexpr float padTextSqueeze = 0.75f; // how far a band pad squeezes its text before it cuts it
constexpr double trimMinDb = -12.0, trimMaxDb = 12.0;
constexpr double bandMinDb = -26.0, bandMaxDb = 6.0;
// writeBand treats a knob at or below this as a full cut, so the lowest half dB of travel silences
// the band.
constexpr double bandKillDb = -25.5;
constexpr double colourMin = -1.0, colourMax = 1.0;
// Puts 0 dB at the middle of the band knob's travel.
const double bandSkew = std::log (0.5) / std::log (26.0 / 32.0);

// A strip lower than this counts as compact when the layout setting is automatic. The alternate
// layout has its own, higher limit, as it stacks five knob rows above the fader.
constexpr int compactBelowHeight = 240;
constexpr int minControlSide = 14; // the least a hand can hit
constexpr int minKnob = 20, maxKnob = 90;
constexpr int colourRowGap = 3;
// The TRIM caption's least height, which still holds its font.
constexpr int minTrimCaption = 11;
// The standard strip's fixed rows: the header, the crossfader assignment, the cue button's row
// (each smaller in a compact strip or larger in the low-resource look) and the gaps either end
// of the fader.
constexpr int headerHeight = 20, compactHeaderHeight = 16;
constexpr int assignRowHeight = 15, lowResAssignRowHeight = 17;
constexpr int cueRowHeight = 22, compactCueRowHeight = 18;
constexpr int faderGap = 2;

// The channel fader's width in a standard strip of that width.
int faderWidthFor (int stripWidth)
{
    // A strip 60 wide gives a fader of 54. The lower limit wins in a very narrow strip, so there
    // the fader can be wider than the strip itself.
    return juce::jlimit (28, 72, stripWidth - 6);
}
constexpr int alternateCompactBelowHeight = 330;

// The share of a colour's distance from white that stays, as towardsWhite uses it. A channel of
// 100 becomes 126 when pressed and 114 when hovered, so the smaller share is the stronger effect.
constexpr float keepPressed = 0.8333333f;
constexpr float keepHovered = 0.9090909f;
constexpr float padMaxCorner = 2.5f, padCornerShare = 0.4f;
constexpr int padLitTextAlpha = 0xeb;
constexpr int endMarkAlpha = 0x8c;
// Angles run clockwise from the top: the start is 216 degrees, at the lower left, and the end is
// 504, which is 144 at the lower right.
constexpr float rotaryStart = 1.2f * juce::MathConstants<float>::pi;
constexpr float rotaryEnd = 2.8f * juce::MathConstants<float>::pi;
constexpr int faderScaleMinHeight = 40;

const char* const assignTooltip = "Crossfader-Zuordnung dieses Kanals: L = linke Seite, THRU = umgeht den "
                                  "Crossfader (immer voll), R = rechte Seite";
const char* const cueTooltip = "Kopfhörer-Vorhören: Kanal auf den Monitor-Bus legen (pre-Fader)";
const char* const noMonitorTooltip = "Vorhören braucht ein Audiogerät mit 4 Ausgängen (3/4 = Monitor)";

bool lowResource()
{
    return settings::daZoLowResMode.load (std::memory_order_relaxed);
}

float dbToGain (double db)
{
    // 0 dB gives 1.0, -12 dB about 0.25 and 6 dB about 2.0. The result is above zero for each dB
    // value the knobs can hold, so silence needs its own case in writeBand.
    return (float)std::pow (10.0, db / 20.0);
}

// Only a control the user is not holding follows the engine.
void showValue (juce::Slider& s, double value)
{
    // Sent without notification, so onValueChange does not run. Otherwise a sync would write the
    // rounded or clamped knob value back over the engine's own.
    if (!s.isMouseButtonDown())
        s.setValue (value, juce::dontSendNotification);
}

std::atomic<std::uint8_t>& bandFlag (ChannelStrip& c, int band)
{
    // The numbers follow the order of the pads: high, mid, low, then the colour filter. The
    // constructor and syncFromEngine index both with the same number, so the two orders must
    // change together.
    switch (band)
    {
    case 0:
        return c.highOn;
    case 1:
        return c.midOn;
    case 2:
        return c.lowOn;
    default:
        return c.filterOn;
    }
}

std::atomic<float>& bandGain (ChannelStrip& c, int band)
{
    // Takes 0 to 2 only in a meaningful way. The colour filter has no gain here, and a 3 would
    // land on the low band.
    return band == 0 ? c.eqHigh : (band == 1 ? c.eqMid : c.eqLow);
}
} // namespace

//==============================================================================
MixerPanel::BandPadButton::BandPadButton() : juce::Button ("band")
{
    // The state flips before onClick runs, so the handler reads the new state and stores it as it
    // is.
    setClickingTogglesState (true);
}

void MixerPanel::BandPadButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const float w = (float)getWidth(), h = (float)getHeight();
    // A press wins over a hover, since both can be true at once.
    auto face = padColour;
    if (down)
        face = towardsWhite (face, keepPressed);
    else if (highlighted)
        face = towardsWhite (face, keepHovered);
    const bool lit = getToggleState();
    // The half pixel inset lets a one pixel outline fall on whole pixels. The corner is 40 percent
    // of the height but at most 2.5, so a pad 14 high gets 2.5 and not 5.2.
    uistyle::drawButtonFace (g, { 0.5f, 0.5f, w - 1.0f, h - 1.0f }, face, theme::colour (theme::tileIdle),
                             std::min (padCornerShare * (h - 1.0f), padMaxCorner), lit, highlighted,
                             theme::colour (theme::borderSubtle));
    if (labelText.isEmpty())
        return;
    g.setColour (lit ? uistyle::alphaByte (theme::colour (theme::backgroundPrimary), padLitTextAlpha)
                     : theme::colour (theme::textSecondary));
    // The size follows the pad's height within 8 to 10: a pad 11 high asks for 8.2, one 14 high
    // for 10. The fit then works on the width.
    g.setFont (mixerFontToFit (juce::jlimit (8.0f, 10.0f, 0.82f * (h - 1.0f)), 10.0f, labelText, w - 1.0f));
    // Squeezed rather than cut where even the smallest size is too wide ("CULOARE").
    g.drawFittedText (labelText, juce::Rectangle<float> (0.0f, 0.0f, w - 1.0f, h - 1.0f).toNearestInt(),
                      juce::Justification::centred, 1, padTextSqueeze);
}

//==============================================================================
MixerPanel::StripComponent::StripComponent (AudioEngine& e, int index, int number, juce::Colour colourOfDeck,
                                            const juce::String& stripName)
    : engine (e), deckIndex (index), deckNumber (number), channel (e.getChannelStrip (index)),
      name (stripName), deckColour (colourOfDeck)
{
    // Pads, cue, fader and crossfader side take their first state from the engine here. The trim,
    // band and colour knobs start at 0 and show the engine's values only after the first
    // syncFromEngine.
    setComponentID ("strip" + stripName);
    // The pads must exist before the set-up loop below and before any layout, as both use them
    // without a null check.
    for (int i = 0; i < 4; ++i)
        pads[(size_t)i] = std::make_unique<BandPadButton>();
    meter = std::make_unique<VUMeter> (channel.peak, true, deckColour);

    // Shared by the five rotary knobs. It sets range and value before the callers attach
    // onValueChange, so building the strip writes nothing to the channel.
    const auto setUpKnob = [this] (DetentSlider& knob, juce::Label& label, const char* text, const char* id,
                                   double min, double max)
    {
        knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        knob.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        knob.setRange (min, max);
        knob.setValue (0.0, juce::dontSendNotification);
        // A double click returns the knob to 0, and so does a single click with Alt held. For the
        // gain knobs that is 0 dB, for the colour knob its centre.
        knob.setDoubleClickReturnValue (true, 0.0, juce::ModifierKeys::altModifier);
        knob.setColour (juce::Slider::rotarySliderFillColourId, theme::colour (theme::accentPrimary));
        knob.setComponentID (id);
        addAndMakeVisible (knob);
        label.setText (tr (text), juce::dontSendNotification);
        label.setFont (mixerLabelFont (9.0f, 10.0f));
        label.setColour (juce::Label::textColourId, theme::colour (theme::textSecondary));
        label.setJustificationType (juce::Justification::centred);
        // Clicks on the caption go through to whatever lies beneath it.
        label.setInterceptsMouseClicks (false, false);
        label.setComponentID (juce::String (id) + "Label");
        addAndMakeVisible (label);
    };

    setUpKnob (trim, trimLabel, "TRIM", "trim", trimMinDb, trimMaxDb);
    setUpKnob (colour, colourLabel, "COLOR", "color", colourMin, colourMax);
    DetentSlider* bands[] = { &high, &mid, &low };
    juce::Label* bandLabels[] = { &highLabel, &midLabel, &lowLabel };
    const char* bandTexts[] = { "HI", "MID", "LOW" };
    const char* bandIds[] = { "hi", "mid", "low" };
    for (int b = 0; b < 3; ++b)
    {
        auto& knob = *bands[b];
        setUpKnob (knob, *bandLabels[b], bandTexts[b], bandIds[b], bandMinDb, bandMaxDb);
        knob.getProperties().set (settings::fkTypeProperty(), (int)settings::eqKnob);
        // 0 dB lies 26/32 = 0.8125 of the way up the range, and 0.8125 to the power of this skew,
        // about 3.34, is 0.5. A change to either band limit needs the skew worked out again.
        knob.setSkewFactor (bandSkew);
        // The band number is captured by value, because the loop variable is gone by the time the
        // knob moves.
        knob.onValueChange = [this, b] { writeBand (b); };
    }
    trim.getProperties().set (settings::fkTypeProperty(), (int)settings::trimKnob);
    // Unlike a band knob, trim has no cut-off at the bottom: its lowest setting of -12 dB still
    // stores a gain of about 0.25.
    trim.onValueChange = [this] { channel.trim.store (dbToGain (trim.getValue())); };
    colour.getProperties().set (settings::fkTypeProperty(), (int)settings::filterKnob);
    colour.onValueChange = [this] { channel.filter.store ((float)colour.getValue()); };

    const char* padTexts[] = { "HI", "MID", "LOW", "COLOR" };
    const char* padIds[] = { "padHi", "padMid", "padLow", "padColor" };
    for (int i = 0; i < 4; ++i)
    {
        auto& pad = *pads[(size_t)i];
        pad.padColour = deckColour;
        pad.labelText = tr (padTexts[i]);
        // Set before onClick is attached and without notification, so showing the engine's flag
        // does not store it again.
        pad.setToggleState (bandFlag (channel, i).load() != 0, juce::dontSendNotification);
        pad.setTooltip (tr ("Band ein/aus"));
        pad.setComponentID (padIds[i]);
        pad.onClick = [this, i] { bandFlag (channel, i).store (pads[(size_t)i]->getToggleState() ? 1 : 0); };
        addAndMakeVisible (pad);
    }
    // setUpKnob has just made these captions visible. The pads carry the same names, so only TRIM,
    // which has no pad, keeps its caption.
    highLabel.setVisible (false);
    midLabel.setVisible (false);
    lowLabel.setVisible (false);
    colourLabel.setVisible (false);

    cueButton.setButtonText (tr ("CUE"));
    cueButton.setClickingTogglesState (true);
    cueButton.setColour (juce::TextButton::buttonOnColourId, theme::colour (theme::accentPrimary));
    cueButton.setToggleState (engine.getCueEnabled (deckIndex), juce::dontSendNotification);
    cueButton.setComponentID ("cue");
    cueButton.onClick = [this]
    { engine.setCueEnabled (juce::jlimit (0, 3, deckIndex), cueButton.getToggleState()); };
    addAndMakeVisible (cueButton);
    // A later change of audio outputs reaches the button only through another call of
    // setCueAvailable, because syncFromEngine does not look at it.
    setCueAvailable (engine.areCueOutputsAvailable());

    fader.setSliderStyle (juce::Slider::LinearVertical);
    fader.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    fader.getProperties().set (settings::fkTypeProperty(), (int)settings::channelFader);
    fader.setRange (0.0, 1.0);
    // The fader's position is the square root of the volume, the inverse of its callback. A volume
    // of 0.25 puts it at 0.5. The clamp keeps a negative volume out of the root.
    fader.setValue (std::sqrt (juce::jlimit (0.0f, 1.0f, channel.volume.load())), juce::dontSendNotification);
    fader.setColour (juce::Slider::trackColourId, deckColour);
    fader.setColour (juce::Slider::backgroundColourId, theme::colour (theme::faderTrack));
    fader.setColour (juce::Slider::thumbColourId, theme::colour (theme::textPrimary));
    fader.setComponentID ("fader");
    fader.onValueChange = [this]
    {
        // Squaring gives finer control at the quiet end: half travel stores 0.25, about -12 dB,
        // while both ends stay at 0 and 1.
        const double v = fader.getValue();
        channel.volume.store ((float)(v * v));
    };
    addAndMakeVisible (fader);
    meter->setComponentID ("meter");
    addAndMakeVisible (*meter);

    assignButton.setColour (juce::TextButton::buttonOnColourId, deckColour);
    assignButton.setTooltip (tr (assignTooltip));
    assignButton.setComponentID ("assign");
    assignButton.onClick = [this]
    {
        auto& assign = engine.crossfaderAssign[(size_t)deckIndex];
        // Steps through the three assignments 0, 1, 2 and back to 0. The button is then refreshed
        // at once and need not wait for the next sync.
        assign.store ((assign.load() + 1) % 3);
        refreshAssignButton();
    };
    addAndMakeVisible (assignButton);
    refreshAssignButton();
}

MixerPanel::StripComponent::~StripComponent() = default;

void MixerPanel::StripComponent::writeBand (int band)
{
    // The order must match bandGain. At -25.5 dB or below the stored gain is exactly 0; without
    // that case the bottom of the knob would still pass about 0.05. syncFromEngine turns the 0
    // back into the knob's lowest value.
    const DetentSlider* knobs[] = { &high, &mid, &low };
    const double db = knobs[band]->getValue();
    bandGain (channel, band).store (db <= bandKillDb ? 0.0f : dbToGain (db));
}

void MixerPanel::StripComponent::setCueAvailable (bool available)
{
    // Only the button is locked. Its toggle state and the engine's cue flag stay as they were.
    cueButton.setEnabled (available);
    cueButton.setTooltip (tr (available ? cueTooltip : noMonitorTooltip));
}

void MixerPanel::StripComponent::refreshAssignButton()
{
    // Any value other than the two sides reads as THRU.
    const int side = engine.crossfaderAssign[(size_t)deckIndex].load();
    const juce::String text =
        side == AudioEngine::sideA ? tr ("L") : (side == AudioEngine::sideB ? tr ("R") : tr ("THRU"));
    // Each sync comes through here, so the text is set only when it has changed.
    if (assignButton.getButtonText() != text)
        assignButton.setButtonText (text);
    // The button is lit for L and R and dark for THRU.
    assignButton.setToggleState (side != AudioEngine::sideThru, juce::dontSendNotification);
}

void MixerPanel::StripComponent::syncFromEngine()
{
    // Carries the engine's state to the controls, the reverse of the callbacks set in the
    // constructor. Each value goes back through the inverse of what its callback stored. The
    // sliders skip the update while held, through showValue.
    showValue (fader, std::sqrt (juce::jlimit (0.0f, 1.0f, channel.volume.load())));
    showValue (trim, juce::jlimit (trimMinDb, trimMaxDb, gainToDb (channel.trim.load(), trimMinDb)));
    // A cut band has gain 0, which has no logarithm; gainToDb returns the floor passed in, so the
    // knob sits at -26. The outer clamp shows a gain beyond the range at the knob's nearest end.
    showValue (high, juce::jlimit (bandMinDb, bandMaxDb, gainToDb (channel.eqHigh.load(), bandMinDb)));
    showValue (mid, juce::jlimit (bandMinDb, bandMaxDb, gainToDb (channel.eqMid.load(), bandMinDb)));
    showValue (low, juce::jlimit (bandMinDb, bandMaxDb, gainToDb (channel.eqLow.load(), bandMinDb)));
    const float filter = channel.filter.load();
    // A NaN or infinite filter value is shown as the centre, so it does not reach the slider.
    showValue (colour, std::isfinite (filter) ? (double)filter : 0.0);
    for (int i = 0; i < 4; ++i)
        pads[(size_t)i]->setToggleState (bandFlag (channel, i).load() != 0, juce::dontSendNotification);
    cueButton.setToggleState (engine.getCueEnabled (deckIndex), juce::dontSendNotification);
    refreshAssignButton();
}

void MixerPanel::StripComponent::setLayoutFlags (bool isWide, bool isMirrored, bool isAlternate)
{
    // Callers can pass the same flags repeatedly without causing a new layout.
    if (isWide == wide && isMirrored == mirrored && isAlternate == alternate)
        return;
    wide = isWide;
    mirrored = isMirrored;
    alternate = isAlternate;
    // Called directly because new flags change the layout even where the size stays the same, and
    // JUCE calls resized only for a new size. The flags must be stored first, as the layout reads
    // them.
    resized();
    repaint();
}

bool MixerPanel::StripComponent::isCompact() const
{
    return isCompactAt (getHeight());
}

bool MixerPanel::StripComponent::isCompactAt (int height) const
{
    // Mode 1 forces the compact form and mode 2 forbids it; any other value decides by display and
    // height. In that case a strip 300 high is compact in the alternate layout, whose limit is
    // 330, but not in the others, unless the display is small.
    const int mode = settings::compactLayout.load (std::memory_order_relaxed);
    if (mode == 1)
        return true;
    if (mode == 2)
        return false;
    return smallDisplay || height < (alternate ? alternateCompactBelowHeight : compactBelowHeight);
}

int MixerPanel::StripComponent::heightForFaderTravel (int width)
{
    // The answer is for the standard layout only; 0 tells the caller that the other two set no
    // least height.
    if (alternate || wide)
        return 0;
    const bool lowRes = lowResource();
    // Adds up the standard layout with each knob row at its smallest, so it must follow
    // layoutStandard row for row. Outside the low-resource look that is 233 plus the fader's
    // length, or 222 plus it when compact.
    const auto need = [&] (bool compactNow)
    {
        const int b = minControlSide;
        const int trimRow = minTrimCaption + std::max (8, std::min (minKnob, compactNow ? 32 : 40)) + 2;
        const int faderLength =
            uistyle::faderLengthFor (fader, faderWidthFor (width), uistyle::minFaderTravel);
        return (compactNow ? compactHeaderHeight : headerHeight) + trimRow + 4 * (minKnob + b) +
               (compactNow ? 0 : colourRowGap) +
               (lowRes ? cueRowHeight : (compactNow ? compactCueRowHeight : cueRowHeight)) + faderGap +
               faderLength + faderGap + (lowRes ? lowResAssignRowHeight : assignRowHeight);
    };
    // A strip high enough for the standard rows may still be compact on a small display. Finding
    // the fader's thumb sizes the fader, so it gets its place back.
    const auto faderBounds = fader.getBounds();
    // The standard height is worked out first and then tested. With a fader length of 100 it is
    // 333, which is not compact by height; on a small display under the automatic setting the
    // answer becomes 322. The compact sum is the smaller one, so it does not cross back over the
    // limit.
    const int height = need (isCompactAt (need (false)));
    fader.setBounds (faderBounds);
    return height;
}

//==============================================================================
void MixerPanel::StripComponent::resized()
{
    // The alternate layout wins when both flags are set.
    if (alternate)
        layoutAlternate();
    else if (wide)
        layoutWide();
    else
        layoutStandard();
}

void MixerPanel::StripComponent::layoutStandard()
{
    const int w = getWidth(), h = getHeight();
    const bool compactNow = isCompact();
    const bool lowRes = lowResource();

    // The header is taken from the top and the assignment row from the bottom, each limited to
    // what is left, so a very low strip gives rows of zero height, not negative ones.
    const int header = std::min (h, compactNow ? compactHeaderHeight : headerHeight);
    const int assignHeight = std::min (h - header, lowRes ? lowResAssignRowHeight : assignRowHeight);
    const int assignY = h - assignHeight;
    const int assignW = std::min (w - 2, 52), assignH = std::min (assignHeight, lowRes ? 16 : 14);
    assignButton.setBounds ((w - assignW) / 2, assignY + (assignHeight - assignH) / 2, assignW, assignH);

    const int cueRow = lowRes ? cueRowHeight : (compactNow ? compactCueRowHeight : cueRowHeight);
    const int o = assignY - header;
    // The widest a knob row may grow follows the strip's width, with a fixed 48 as its base below
    // 57.
    const int k = w >= 57 ? w - 8 : 48;
    // A first guess at the height of one knob row, then capped by a share of the free height and
    // by the width. For a standard strip of 60 by 400, o is 365 and k is 52: (365 - 22 - 96) / 5
    // is 49, the share 343 * 72 / 500 is also 49, and the width cap is 65, so v is 49.
    int v = (o + (compactNow ? 36 : 0) - cueRow - 96) / 5;
    v = std::min (v, std::min (std::max (24, (o - cueRow) * 72 / 500), k + 13));
    const int b = minControlSide; // the band pads under the knobs stay big enough to hit
    // A knob row holds the smallest knob above its band pad.
    v = std::max (v, minKnob + b);
    // A knob gets the row less its pad, or the width less a margin if that is smaller, within 20
    // to 90. A row of 49 in a strip 60 wide gives 35.
    const auto knobFor = [&] (int row)
    { return juce::jlimit (minKnob, maxKnob, std::max (8, std::min (w - (w <= 14 ? 4 : 10), row - b))); };
    const auto trimFor = [&] (int knobSize)
    { return std::max (8, std::min (knobSize, compactNow ? 32 : 40)); };

    // The fader keeps its least travel: the knob rows give height first, down to the smallest
    // knob, then the TRIM caption down to its font.
    const int faderW = faderWidthFor (w);
    const int faderLength = uistyle::faderLengthFor (fader, faderW, uistyle::minFaderTravel);
    // What trim and the four knob rows may use together once the fader's least length and the
    // fixed rows are set aside. It can be negative in a low strip; the loop below still ends, at
    // the smallest row.
    const int rowsRoom =
        assignY - faderGap - faderLength - faderGap - cueRow - header - (compactNow ? 0 : colourRowGap);
    const auto rowsHeight = [&] (int row, int caption)
    { return caption + trimFor (knobFor (row)) + 2 + 4 * row; };
    // One pixel off v frees four from the rows and often one more from the trim knob. If the strip
    // of 60 by 400 needs a fader length of 100, the room is 236; rows of 49 need 247, and the loop
    // stops at 46, which needs 232.
    while (v > minKnob + b && rowsHeight (v, b) > rowsRoom)
        --v;
    // Only what is still missing after the loop comes off the caption: 2 too many gives 12, 5 too
    // many stops at 11. With room to spare it stays at 14.
    const int trimCaption =
        juce::jlimit (std::min (minTrimCaption, b), b, b - (rowsHeight (v, b) - rowsRoom));

    const int knob = knobFor (v);
    const int trimSize = trimFor (knob);
    // Leaves the right edge free for the meter, which is 4 wide, and a gap of 2.
    const int laneW = w - 6;
    const int padW = std::min (laneW - 2, 34), padH = std::min (b, 14);

    const int contentBottom = assignY - 3;
    int y = header;
    // Hands out rows from the top down and moves y on. Near the bottom a row comes out smaller
    // than asked, down to 0, so the order of the calls decides which controls lose room first.
    const auto takeRow = [&] (int want)
    {
        const int row = std::max (0, std::min (want, contentBottom - y));
        const int top = y;
        y += row;
        return std::make_pair (top, row);
    };

    const auto [trimY, trimRow] = takeRow (trimCaption + trimSize + 2);
    trim.setBounds ((laneW - trimSize) / 2, trimY + (trimRow - trimCaption - trimSize) / 2, trimSize,
                    trimSize);
    trimLabel.setBounds (0, trimY + trimRow - trimCaption, laneW, trimCaption);

    // The same order as the pads, so one index serves a knob and its pad.
    DetentSlider* knobs[] = { &high, &mid, &low, &colour };
    int lowBottom = y;
    for (int i = 0; i < 4; ++i)
    {
        // Sets the colour knob apart from the three bands; the returned row is not needed, only
        // the step in y.
        if (i == 3 && !compactNow)
            takeRow (colourRowGap);
        const auto [rowY, row] = takeRow (v);
        knobs[i]->setBounds ((laneW - knob) / 2, rowY + (row - b - knob) / 2, knob, knob);
        pads[(size_t)i]->setBounds ((laneW - padW) / 2, rowY + row - b + (b - padH) / 2, padW, padH);
        if (i == 2)
            lowBottom = rowY + row;
    }
    highLabel.setBounds ({});
    midLabel.setBounds ({});
    lowLabel.setBounds ({});
    colourLabel.setBounds ({});

    // The meter runs beside trim and the three bands and ends with the LOW row, so the colour, cue
    // and fader rows have no meter next to them.
    meter->setBounds (w - 4, header, 4, std::max (8, lowBottom - header));

    const auto [cueY, cueH] = takeRow (cueRow);
    const int cueW = std::min (w - 4, 46), cueButtonH = std::min (cueRow - 1, 20);
    cueButton.setBounds ((w - cueW) / 2, cueY + (cueH - cueButtonH) / 2, cueW, cueButtonH);

    // The fader takes all that remains, which is where spare height goes. In the strip of 60 by
    // 400 with rows of 46 it runs from 279 to 383, so it is 104 long.
    const int faderY = cueY + cueH + faderGap;
    fader.setBounds ((laneW - faderW) / 2, faderY, faderW, std::max (0, assignY - faderGap - faderY));
}

void MixerPanel::StripComponent::layoutWide()
{
    const int w = getWidth(), h = getHeight();
    const bool lowRes = lowResource();

    const int header = std::min (h, 16);
    const int assignHeight = std::min (h - header, lowRes ? 17 : 15);
    const int assignY = h - assignHeight;
    const int assignW = std::min (w - 2, 54), assignH = std::min (assignHeight, lowRes ? 16 : minControlSide);
    assignButton.setBounds ((w - assignW) / 2, assignY + (assignHeight - assignH) / 2, assignW, assignH);

    // The fader column gets 44 percent of the width within 42 to 74. A strip 120 wide gives it 52
    // and leaves 63 for the knobs after the gap of 5; mirrored only swaps the two sides.
    const int g = juce::jlimit (42, 74, w * 44 / 100);
    juce::Rectangle<int> knobColumn, faderColumn;
    if (!mirrored)
    {
        knobColumn = { 0, header, std::max (0, w - g - 5), 0 };
        faderColumn = { w - g, header, g, 0 };
    }
    else
    {
        faderColumn = { 0, header, std::min (w, g), 0 };
        knobColumn = { faderColumn.getRight() + 5, header, std::max (0, w - faderColumn.getRight() - 5), 0 };
    }
    // Both columns share this height, which is why they were made with a height of 0 and get it
    // here.
    const int content = std::max (0, assignY - 3 - header);
    knobColumn.setHeight (content);
    faderColumn.setHeight (content);

    const int cw = knobColumn.getWidth();
    // Four equal rows, each at least 18. With 300 of content a row is 75 and the knob reaches its
    // limit of 46; knob, gap and pad then make a block of 62, centred in the row.
    const int r = std::max (18, content / 4);
    const int u = juce::jlimit (minControlSide, 15, r * 22 / 100);
    const int knob = juce::jlimit (22, 46, std::min (cw - 4, r - u - 2));
    const int padW = std::min (cw - 2, 44), padH = std::min (u, 14);
    DetentSlider* knobs[] = { &high, &mid, &low, &colour };
    int y = header;
    for (int i = 0; i < 4; ++i)
    {
        const int row = std::max (0, std::min (r, knobColumn.getBottom() - y));
        const int block = knob + 2 + padH;
        const int top = y + (row - block) / 2;
        knobs[i]->setBounds (knobColumn.getX() + (cw - knob) / 2, top, knob, knob);
        pads[(size_t)i]->setBounds (knobColumn.getX() + (cw - padW) / 2, top + knob + 2, padW, padH);
        y += row;
    }

    const int fw = faderColumn.getWidth(), fx = faderColumn.getX();
    const int trimSize = juce::jlimit (18, 34, fw - 4);
    // Trim sits at the top of the fader column and the cue button at its bottom; the fader gets
    // what lies between them.
    const int trimBlock = std::min (content, trimSize + (lowRes ? 14 : 12));
    const int labelH = std::min (trimBlock, lowRes ? 13 : 11);
    trim.setBounds (fx + (fw - trimSize) / 2, header, trimSize, trimSize);
    trimLabel.setBounds (fx, header + trimBlock - labelH, fw, labelH);

    const int cueRowH = std::min (std::max (0, content - trimBlock), lowRes ? 22 : 18);
    const int cueRowY = faderColumn.getBottom() - cueRowH;
    const int cueW = std::min (fw - 2, 48), cueH = std::min (cueRowH, lowRes ? 20 : 16);
    cueButton.setBounds (fx + (fw - cueW) / 2, cueRowY + (cueRowH - cueH) / 2, cueW, cueH);

    constexpr int meterLane = 5;
    const int faderW = juce::jlimit (14, 28, fw - 5 - 2 - 2);
    // The meter keeps to the strip's outer edge, away from the knobs, on either side, so the
    // fader's lane shifts right by the meter's lane when mirrored.
    const int laneX = mirrored ? fx + meterLane : fx;
    const int laneW = fw - meterLane;
    const int faderY = header + trimBlock;
    const int faderH = std::max (0, cueRowY - 3 - faderY);
    fader.setBounds (laneX + (laneW - faderW) / 2, faderY, faderW, faderH);
    meter->setBounds (mirrored ? fx : fx + fw - 4, faderY + 2, 4, std::max (0, faderH - 4));

    highLabel.setBounds ({});
    midLabel.setBounds ({});
    lowLabel.setBounds ({});
    colourLabel.setBounds ({});
}

void MixerPanel::StripComponent::layoutAlternate()
{
    const int w = getWidth(), h = getHeight();
    // The one measure from which the header, cue and assignment rows are derived.
    const int d = isCompact() ? 17 : 21;

    const int header = std::min (h, d - 2);
    const int assignHeight = std::max (0, std::min (h - header, d - 3));
    const int assignY = h - assignHeight;
    const int assignMargin = std::max (1, w / 8);
    assignButton.setBounds (assignMargin, assignY + 1, std::max (0, w - 2 * assignMargin),
                            std::max (0, assignHeight - 2));

    // This layout is built from the bottom up: assignment row, fader, then the cue button above
    // the fader. The knobs get what is left.
    const int content = std::max (0, assignY - header - 2);
    const int contentBottom = header + content;
    // The fader takes a quarter of the content, within 54 to 122, but no more than there is. For
    // 361 of content that is 90.
    const int faderArea = std::min (content, juce::jlimit (54, 122, content * 25 / 100));
    const int faderAreaY = contentBottom - faderArea;
    const int cueRowH = std::max (0, std::min (content - faderArea - 2, d));
    const int cueRowY = faderAreaY - 2 - cueRowH;
    const int cueMargin = std::max (1, w / 10);
    cueButton.setBounds (cueMargin, cueRowY + 1, std::max (0, w - 2 * cueMargin), std::max (0, cueRowH - 2));

    const int laneW = std::min (w, juce::jlimit (3, 6, w / 12));
    meter->setBounds (w - laneW, faderAreaY + 2, laneW, std::max (0, faderArea - 4));
    const int t = w - laneW - 2;
    const int faderW = juce::jlimit (22, 44, t * 58 / 100);
    fader.setBounds ((t - faderW) / 2, faderAreaY, faderW, faderArea);

    const int areaBottom = std::max (header, cueRowY - 2);
    const int area = areaBottom - header;
    const int rowH = std::max (18, area / 5);
    DetentSlider* knobs[] = { &trim, &high, &mid, &low, &colour };
    int y = header;
    for (int i = 0; i < 5; ++i)
    {
        // The last row takes the remainder of the division by five: an area of 246 gives four rows
        // of 49 and one of 50.
        const int row = i == 4 ? std::max (0, areaBottom - y) : std::max (0, std::min (rowH, areaBottom - y));
        const int padH = juce::jlimit (9, 14, row * 26 / 100);
        const int knob = juce::jlimit (18, 48, std::min (w - 4, row - padH));
        knobs[i]->setBounds ((w - knob) / 2, y + (row - padH - knob) / 2, knob, knob);
        // Trim has no pad, so its caption takes the pad's place. That also shifts the pads by one
        // against the knobs here.
        if (i == 0)
            trimLabel.setBounds (0, y + row - padH, w, padH);
        else
        {
            const int padW = juce::jlimit (18, 52, w - 4);
            pads[(size_t)(i - 1)]->setBounds ((w - padW) / 2, y + row - padH, padW, padH);
        }
        y += row;
    }
    highLabel.setBounds ({});
    midLabel.setBounds ({});
    lowLabel.setBounds ({});
    colourLabel.setBounds ({});
}

//==============================================================================
void MixerPanel::StripComponent::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    // Chooses the header's text size for whichever layout is on, by the same modes as isCompactAt
    // but with the limit of 240.
    const bool compactHeader = settings::compactLayout.load (std::memory_order_relaxed) == 1 ||
                               (settings::compactLayout.load (std::memory_order_relaxed) != 2 &&
                                (smallDisplay || h < compactBelowHeight));

    juce::Rectangle<float> header (0.0f, 0.0f, (float)w, (float)std::min (h, compactHeader ? 12 : 15));
    // In the wide layout the number stands above the trim knob, not in the middle of the strip.
    // The width test keeps the header centred until trim has been laid out.
    if (wide && !alternate && trim.getWidth() > 0)
        header = header.withWidth (48.0f).withCentre (
            { (float)trim.getBounds().getCentreX(), header.getCentreY() });
    g.setColour (theme::colour (theme::textPrimary));
    g.setFont (compactHeader ? mixerFont (12.0f, 13.0f) : mixerFont (15.0f, 15.0f));
    g.drawText (juce::String (deckNumber), header, juce::Justification::centred, true);
    g.setColour (deckColour);
    uistyle::paint::fillRounded (g, { header.getCentreX() - 7.0f, header.getBottom() + 1.0f, 14.0f, 2.0f },
                                 1.0f);

    g.setColour (uistyle::alphaByte (theme::colour (theme::textSecondary), endMarkAlpha));
    // Draws a tick 3 long at each end of every knob's travel, half inside and half outside its
    // radius. Child components paint after this, so a tick shows only where the knob leaves its
    // background clear.
    for (const auto* knob : { &trim, &high, &mid, &low, &colour })
    {
        if (!knob->isVisible() || knob->getWidth() <= 0 || knob->getHeight() <= 0)
            continue;
        const auto c = knob->getBounds().toFloat().getCentre();
        const float r = (float)knob->getWidth() / 2.0f;
        for (const float a : { rotaryStart, rotaryEnd })
            uistyle::paint::line (g, { c.x + std::sin (a) * (r - 1.5f), c.y - std::cos (a) * (r - 1.5f) },
                                  { c.x + std::sin (a) * (r + 1.5f), c.y - std::cos (a) * (r + 1.5f) }, 1.0f);
    }

    // Nine marks on either side of the fader, kept 9 from its ends. Multiplying before dividing
    // puts the last mark exactly 9 above the bottom, with no rounding error adding up. A fader of
    // 40 or less gets none.
    if (fader.getHeight() > faderScaleMinHeight)
    {
        g.setColour (theme::colour (theme::borderSubtle));
        const auto f = fader.getBounds();
        for (int i = 0; i <= 8; ++i)
        {
            const int y = f.getY() + 9 + i * (f.getHeight() - 18) / 8;
            g.fillRect (f.getX() + 1, y, 5, 1);
            g.fillRect (f.getRight() - 6, y, 5, 1);
        }
    }
}
