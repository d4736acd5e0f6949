#include "ui/waveform/StemDeckView.h"

#include "audio/AudioEngine.h"
#include "audio/Deck.h"
#include "settings/Localisation.h"
#include "settings/Settings.h"
#include "settings/ThemeManager.h"
#include "stems/StemEngine.h"
#include "ui/look/ScreenVisibility.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float lighterFactor = 0.7692308f;
constexpr juce::uint8 computeButtonAlpha = 89;

// Sizes of the layout, in pixels.
constexpr int outerInset = 6;
constexpr int columnMin = 120;
constexpr int columnMax = 220;
constexpr int columnGap = 6;
constexpr int leftBlockMax = 116;
constexpr int iconStripMax = 26;
constexpr int nameGap = 4;
constexpr int rowInset = 3;
constexpr int buttonMax = 30;
constexpr int buttonGap = 3;
constexpr int afterMuteGap = 8;
constexpr int valueWidth = 42;
constexpr int valueGap = 4;
constexpr int volumeSlot = 94;
constexpr int volumeHeight = 24;
constexpr int volumeGap = 6;
constexpr int panSlot = 34;
constexpr int panWidth = 32;
constexpr int panHeight = 32;
// Narrower than this, the lane's waveform moves to a second line of its own.
constexpr int minWaveWidth = 120;
// Two lines need at least this much height each.
constexpr int minLineHeight = 12;
constexpr int lineGap = 2;
constexpr int minVolumeWidth = 56;
// Rows too low for two lines (four decks) keep the waveform readable with a shorter volume and
// a narrower icon strip.
constexpr int shortVolumeWidth = 36;
constexpr int shortAfterMuteGap = 4;
constexpr int minButtonSide = 14;
constexpr int minNameWidth = 48;
constexpr int compactValueWidth = 34;
// Rows lower than this keep a thinner margin.
constexpr int shortRowHeight = 12;
constexpr int statusHeight = 14;
// A long status (an error's reason) wraps over up to this many lines of the column.
constexpr int maxStatusLines = 5;
constexpr int computeHeight = 24;
constexpr int sectionLabelHeight = 12;
constexpr int comboHeight = 22;
constexpr int masterHeight = 20;
constexpr int fxOnWidth = 44;
// The packed right column of a low view.
constexpr int packedInset = 2;
constexpr int packedComboHeight = 18;
constexpr int packedModeHeight = 20;
constexpr int packedMasterHeight = 14;
constexpr int packedGap = 1;

const char* const stemNames[] = { "VOCALS", "DRUMS", "BASS", "MELODY" };

// The stem icon keeps its shape: a square in the strip, as large as the row allows.
juce::Rectangle<int> iconSquare (int left, int strip, int y, int h)
{
    const int side = juce::jmax (0, juce::jmin (strip - 8, h));
    return { left + 4 + (strip - 8 - side) / 2, y + (h - side) / 2, side, side };
}

// The widest volume readout, "125%", in the label's own font.
int valueWidthNeeded (juce::Label& label)
{
    auto& lf = label.getLookAndFeel();
    return (int)std::ceil (lf.getLabelFont (label).getStringWidthFloat ("125%")) +
           lf.getLabelBorderSize (label).getLeftAndRight();
}

// NaN-safe: a non-finite value never reaches the deck.
float safeClamp (float lo, float hi, float v)
{
    return std::isfinite (v) ? juce::jlimit (lo, hi, v) : 0.0f;
}

bool lowResource()
{
    return settings::daZoLowResMode.load (std::memory_order_relaxed);
}
} // namespace

juce::Colour StemDeckView::lighterVariant (juce::Colour c)
{
    auto lift = [] (juce::uint8 v)
    { return (juce::uint8) (int)(255.0f - (255.0f - (float)v) * lighterFactor); };
    return juce::Colour (lift (c.getRed()), lift (c.getGreen()), lift (c.getBlue()), c.getAlpha());
}

juce::Colour StemDeckView::stemColour (int stem)
{
    return juce::Colour (settings::stemColour[stem & 3].load (std::memory_order_relaxed));
}

juce::String StemDeckView::stateKey (const juce::String& name) const
{
    return "stemDeck" + juce::String (deckIndex) + name;
}

//==============================================================================
StemDeckView::StemDeckView (AudioEngine& e, int index, juce::Colour colour)
    : engine (e), deckIndex (index), deckColour (colour), deck (e.getDeck (index)),
      stemEngine (e.getStemEngine())
{
    batchCachesSeen = stemEngine.getBatchCachesWritten();
    for (int k = 0; k < numStems; ++k)
    {
        auto& lane = lanes[(size_t)k];
        const auto c = stemColour (k);

        lane.nameLabel.setText (stemNames[k], juce::dontSendNotification);
        lane.nameLabel.setFont (juce::Font (12.0f, juce::Font::bold));
        lane.nameLabel.setColour (juce::Label::textColourId, c);
        lane.nameLabel.setJustificationType (juce::Justification::centredLeft);
        lane.nameLabel.setInterceptsMouseClicks (false, false);

        int buttonIndex = 0;
        for (auto* b : { &lane.soloButton, &lane.muteButton })
        {
            const bool solo = buttonIndex++ == 0;
            b->setClickingTogglesState (true);
            b->setColour (juce::TextButton::buttonColourId, theme::colour (theme::backgroundPanel));
            b->setColour (juce::TextButton::buttonOnColourId,
                          theme::colour (solo ? theme::accentWarning : theme::accentDanger));
            b->setColour (juce::TextButton::textColourOffId, theme::colour (theme::textSecondary));
            b->setColour (juce::TextButton::textColourOnId, juce::Colours::black);
            b->setTooltip (tr (solo ? "Solo" : "Mute"));
            b->setComponentID ((solo ? "solo" : "mute") + juce::String (k));
            b->onClick = [this]
            {
                applyStemMix();
                save();
            };
        }

        lane.panKnob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        lane.panKnob.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        lane.panKnob.getProperties().set (settings::fkTypeProperty(), (int)settings::panKnob);
        lane.panKnob.setRange (-1.0, 1.0);
        lane.panKnob.setValue (0.0, juce::dontSendNotification);
        lane.panKnob.setDoubleClickReturnValue (true, 0.0);
        lane.panKnob.setColour (juce::Slider::rotarySliderFillColourId, c);
        lane.panKnob.setTooltip (tr ("Pan"));
        lane.panKnob.setComponentID ("pan" + juce::String (k));
        lane.panKnob.onValueChange = [this]
        {
            applyStemMix();
            save();
        };

        lane.volumeSlider.setSliderStyle (juce::Slider::LinearHorizontal);
        lane.volumeSlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        lane.volumeSlider.setRange (0.0, maxVolume);
        lane.volumeSlider.setValue (1.0, juce::dontSendNotification);
        lane.volumeSlider.setDoubleClickReturnValue (true, 1.0);
        lane.volumeSlider.setColour (juce::Slider::trackColourId, c);
        lane.volumeSlider.setColour (juce::Slider::thumbColourId, lighterVariant (c));
        lane.volumeSlider.setTooltip (tr ("Volume"));
        lane.volumeSlider.setComponentID ("vol" + juce::String (k));
        lane.volumeSlider.onValueChange = [this, &lane]
        {
            lane.valueLabel.setText (juce::String (juce::roundToInt (lane.volumeSlider.getValue() * 100.0)) +
                                         "%",
                                     juce::dontSendNotification);
            applyStemMix();
            save();
        };

        lane.valueLabel.setText ("100%", juce::dontSendNotification);
        lane.valueLabel.setFont (juce::Font (11.0f, juce::Font::bold));
        lane.valueLabel.setColour (juce::Label::textColourId, theme::colour (theme::textPrimary));
        lane.valueLabel.setJustificationType (juce::Justification::centredRight);
        lane.valueLabel.setInterceptsMouseClicks (false, false);

        for (juce::Component* child :
             std::initializer_list<juce::Component*>{ &lane.nameLabel, &lane.valueLabel, &lane.soloButton,
                                                      &lane.muteButton, &lane.panKnob, &lane.volumeSlider })
            addAndMakeVisible (*child);
    }

    const std::pair<juce::Label*, const char*> sections[] = { { &stemModeLabel, "STEM MODE" },
                                                              { &masterLabel, "MASTER" },
                                                              { &stemFxLabel, "STEM FX" } };
    for (const auto& [label, text] : sections)
    {
        label->setText (tr (text), juce::dontSendNotification);
        label->setFont (juce::Font (10.0f, juce::Font::bold));
        label->setColour (juce::Label::textColourId, theme::colour (theme::textSecondary));
        label->setJustificationType (juce::Justification::centredLeft);
        label->setInterceptsMouseClicks (false, false);
        addAndMakeVisible (*label);
    }

    modeBox.addItem (tr ("SEPARATE"), separate);
    modeBox.addItem (tr ("INSTRUMENTAL"), instrumental);
    modeBox.addItem (tr ("ACAPELLA"), acapella);
    modeBox.addItem (tr ("MIX (aus)"), mixOff);
    modeBox.setSelectedId (separate, juce::dontSendNotification);
    modeBox.setComponentID ("mode");
    modeBox.onChange = [this]
    {
        stemMode = juce::jlimit ((int)separate, (int)mixOff, modeBox.getSelectedId());
        applyStemMix();
        save();
    };
    addAndMakeVisible (modeBox);

    masterSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    masterSlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    masterSlider.setRange (0.0, maxMaster);
    masterSlider.setValue (1.0, juce::dontSendNotification);
    masterSlider.setDoubleClickReturnValue (true, 1.0);
    masterSlider.setColour (juce::Slider::trackColourId, deckColour);
    masterSlider.setColour (juce::Slider::thumbColourId, lighterVariant (deckColour));
    masterSlider.setComponentID ("master");
    masterSlider.onValueChange = [this]
    {
        masterGain = (float)masterSlider.getValue();
        applyStemMix();
        save();
    };
    addAndMakeVisible (masterSlider);

    for (int k = 0; k < numStems; ++k)
        fxTargetBox.addItem (stemNames[k], k + 1);
    fxTargetBox.setSelectedId (1, juce::dontSendNotification);
    fxTargetBox.setComponentID ("fxTarget");
    fxTargetBox.onChange = [this]
    {
        applyFxTarget();
        save();
    };
    addAndMakeVisible (fxTargetBox);

    fxOnButton.setButtonText (tr ("ON"));
    fxOnButton.setClickingTogglesState (true);
    fxOnButton.setColour (juce::TextButton::buttonOnColourId, theme::colour (theme::accentPrimary));
    fxOnButton.setColour (juce::TextButton::textColourOnId, juce::Colours::black);
    fxOnButton.setComponentID ("fxOn");
    fxOnButton.onClick = [this]
    {
        applyFxTarget();
        save();
    };
    addAndMakeVisible (fxOnButton);

    computeButton.setButtonText (tr ("Stems berechnen"));
    computeButton.setColour (juce::TextButton::buttonColourId, deckColour.withAlpha (computeButtonAlpha));
    computeButton.setComponentID ("compute");
    computeButton.onClick = [this] { computeStems(); };
    addAndMakeVisible (computeButton);

    statusLabel.setText (tr ("Keine Stems"), juce::dontSendNotification);
    statusLabel.setFont (juce::Font (10.0f));
    statusLabel.setColour (juce::Label::textColourId, theme::colour (theme::textSecondary));
    statusLabel.setJustificationType (juce::Justification::centred);
    statusLabel.setComponentID ("status");
    statusLabel.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (statusLabel);

    startTimer (lowResource() ? lowResTimerMs : timerMs);
}

StemDeckView::~StemDeckView()
{
    stopTimer();
    // A job for the deck's own track goes on for AutoMix or the next view (a rebuilt panel).
    stemEngine.cancelDeckJobUnlessFor (deckIndex, deck.getCurrentTrack());
    stems.reset();
}

void StemDeckView::save()
{
    if (settingsFile != nullptr)
        saveState (settingsFile);
}

//==============================================================================
// Mix

void StemDeckView::applyStemMix()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (externallyDriven)
        return;

    bool anySolo = false;
    for (const auto& lane : lanes)
        anySolo = anySolo || lane.soloButton.getToggleState();

    for (int k = 0; k < numStems; ++k)
    {
        const auto& lane = lanes[(size_t)k];
        const bool silencedByMode = (stemMode == instrumental && k == 0) || (stemMode == acapella && k != 0);
        float gain = silencedByMode ? 0.0f : (float)lane.volumeSlider.getValue() * masterGain;
        // Mute wins over solo.
        if (lane.muteButton.getToggleState() || (anySolo && !lane.soloButton.getToggleState()))
            gain = 0.0f;
        deck.stemControls.gains[(size_t)k].exchange (safeClamp (0.0f, maxGain, gain));
        deck.stemControls.balances[(size_t)k].exchange (
            safeClamp (-1.0f, 1.0f, (float)lane.panKnob.getValue()));
    }
    deck.stemControls.mixOn.exchange (active && stemMode != mixOff && deck.areStemsReady());
}

void StemDeckView::applyFxTarget()
{
    JUCE_ASSERT_MESSAGE_THREAD
    const int id = fxTargetBox.getSelectedId() - 1;
    const int target = fxOnButton.getToggleState() && juce::isPositiveAndBelow (id, numStems) ? id : -1;
    deck.stemControls.filteredStem.exchange (target);
}

void StemDeckView::setActive (bool shown)
{
    JUCE_ASSERT_MESSAGE_THREAD
    active = shown;
    setVisible (shown);
    if (!shown)
    {
        if (!externallyDriven)
            deck.stemControls.mixOn.exchange (false);
        return;
    }

    if (stems == nullptr)
    {
        const auto track = deck.getCurrentTrack();
        // Stems the deck already holds (AutoMix's, or an earlier request's) are shown as they
        // are: a request would read a second copy of them from the cache.
        if (auto installed = deck.getStemBuffer())
            onStemsReady (std::move (installed));
        else if (deck.areStemsReady() ||
                 (!lowResource() && settings::stemAlwaysGenerate.load (std::memory_order_relaxed)))
            computeStems();
        else if (track != nullptr && track->numSamples > 0)
            whenCacheChecked (track,
                              [] (StemDeckView& view, bool valid)
                              {
                                  if (valid && view.active && view.stems == nullptr)
                                      view.computeStems();
                              });
    }

    if (!externallyDriven)
    {
        applyStemMix();
        applyFxTarget();
    }
}

//==============================================================================
// Layout

int StemDeckView::statusLinesFor (int columnWidth) const
{
    const auto statusWidth =
        juce::jmax (1.0f, (float)columnWidth - 2.0f * statusLabel.getBorderSize().getLeft());
    return juce::jlimit (
        1, maxStatusLines,
        (int)std::ceil (statusLabel.getFont().getStringWidthFloat (statusLabel.getText()) / statusWidth));
}

void StemDeckView::resized()
{
    // A view too low for the right column's headings and controls stacked at their full heights
    // (a four-deck window's) drops the headings, packs the controls and gives up most of its
    // frame: before, the master level and the stem effect got no height at all.
    const int fullColumnWidth =
        juce::jlimit (columnMin, columnMax, juce::jmax (0, getWidth() - 2 * outerInset) / 4);
    const int stackedHeight = statusHeight * statusLinesFor (fullColumnWidth) + computeHeight + 4 +
                              3 * sectionLabelHeight + 2 * comboHeight + masterHeight + 2 * 2;
    const bool packed = getHeight() - 2 * outerInset < stackedHeight;
    auto inner = getLocalBounds().reduced (outerInset, packed ? packedInset : outerInset);
    const int W = juce::jmax (0, inner.getWidth());
    const int H = juce::jmax (0, inner.getHeight());

    auto column = inner.removeFromRight (juce::jmin (W, juce::jlimit (columnMin, columnMax, W / 4)));
    inner.removeFromRight (juce::jmin (inner.getWidth(), columnGap));
    const auto laneArea = inner;
    const int rowHeight = H / numStems;
    // Short rows (a four-deck window) keep their height for the lane.
    const int inset = rowHeight < 2 * shortRowHeight ? 1 : rowInset;
    const int h = juce::jmax (0, rowHeight - 2 * inset);
    const int s = juce::jmin (h, buttonMax);

    // The full row puts name, buttons, waveform, pan, volume and value side by side; where that
    // leaves the waveform too narrow, the lane takes two lines: the controls above, the waveform
    // below over the lane's width. No control is ever wider than the span it was given, so none
    // lies over another (a slider over "M" would take its clicks).
    const int leastFixed = juce::jmin (laneArea.getWidth(), iconStripMax) + fullRowFixedWidth (s) -
                           (volumeSlot - minVolumeWidth) - (valueGap + valueWidth) - (panSlot - s);
    const bool fullRow = laneArea.getWidth() - leastFixed >= minWaveWidth || h < 2 * minLineHeight;

    for (int k = 0; k < numStems; ++k)
    {
        const int rowY = laneArea.getY() + k * rowHeight;
        const int y = rowY + inset;
        if (fullRow)
            layoutFullLane (k, laneArea.getX(), laneArea.getRight(), y, h);
        else
            layoutTwoLineLane (k, laneArea.getX(), laneArea.getRight(), y, h);
    }

    if (packed)
    {
        layoutPackedColumn (column);
        if (stems != nullptr)
            rebuildEnvelopes();
        return;
    }

    // Right column, from the bottom.
    const int statusLines = statusLinesFor (column.getWidth());
    statusLabel.setBounds (
        column.removeFromBottom (juce::jmin (column.getHeight(), statusHeight * statusLines)));
    auto computeSlot = column.removeFromBottom (juce::jmin (column.getHeight(), computeHeight));
    computeButton.setBounds (computeSlot.reduced (0, 1));
    column.removeFromBottom (juce::jmin (column.getHeight(), 4));
    const int spacing = juce::jlimit (2, 6, column.getHeight() / 24);
    auto take = [&column] (int h) { return column.removeFromTop (juce::jmin (column.getHeight(), h)); };
    // Where the column is too low for heading and box, the box keeps its height and the heading
    // goes: a cut box shows half its letters.
    stemModeLabel.setBounds (
        take (column.getHeight() >= sectionLabelHeight + comboHeight ? sectionLabelHeight : 0));
    modeBox.setBounds (take (comboHeight));
    take (spacing);
    masterLabel.setBounds (take (sectionLabelHeight));
    masterSlider.setBounds (take (masterHeight));
    take (spacing);
    stemFxLabel.setBounds (take (sectionLabelHeight));
    auto fxRow = take (comboHeight);
    const int w = fxRow.getWidth();
    fxOnButton.setBounds (fxRow.withLeft (fxRow.getRight() - juce::jmin (w, fxOnWidth)));
    fxTargetBox.setBounds (fxRow.withWidth (juce::jmax (0, w - fxOnWidth - 4)));

    if (stems != nullptr)
        rebuildEnvelopes();
}

void StemDeckView::layoutPackedColumn (juce::Rectangle<int> column)
{
    // Without headings, one control under the other with a pixel between them, the status line
    // under the compute button taking what is left (at least one line).
    for (auto* heading : { &stemModeLabel, &masterLabel, &stemFxLabel })
        heading->setBounds ({});
    auto take = [&column] (int h) { return column.removeFromTop (juce::jmin (column.getHeight(), h)); };
    const int statusAtLeast = juce::jmin (column.getHeight(), statusHeight);
    auto controls = column.withTrimmedBottom (statusAtLeast);
    auto takeControl = [&controls] (int h)
    { return controls.removeFromTop (juce::jmin (controls.getHeight(), h)); };
    modeBox.setBounds (takeControl (packedModeHeight)); // a larger script's text needs its height
    takeControl (packedGap);
    masterSlider.setBounds (takeControl (packedMasterHeight));
    takeControl (packedGap);
    auto fxRow = takeControl (packedComboHeight);
    const int w = fxRow.getWidth();
    fxOnButton.setBounds (fxRow.withLeft (fxRow.getRight() - juce::jmin (w, fxOnWidth)));
    fxTargetBox.setBounds (fxRow.withWidth (juce::jmax (0, w - fxOnWidth - 4)));
    takeControl (packedGap);
    computeButton.setBounds (takeControl (packedComboHeight));
    take (controls.getY() - column.getY());
    statusLabel.setBounds (column);
}

int StemDeckView::nameWidthNeeded()
{
    int widest = minNameWidth;
    for (auto& lane : lanes)
    {
        const auto font = getLookAndFeel().getLabelFont (lane.nameLabel);
        widest =
            juce::jmax (widest, (int)std::ceil (font.getStringWidthFloat (lane.nameLabel.getText())) +
                                    getLookAndFeel().getLabelBorderSize (lane.nameLabel).getLeftAndRight());
    }
    return widest;
}

int StemDeckView::fullRowFixedWidth (int buttonSide)
{
    // Everything of a full row at its full widths but the name block and the waveform.
    return nameGap + 2 * buttonSide + buttonGap + afterMuteGap + 8 + 4 + panSlot + volumeGap + volumeSlot +
           valueGap + valueWidth;
}

void StemDeckView::layoutFullLane (int k, int left, int right, int y, int h)
{
    auto& lane = lanes[(size_t)k];
    const int width = juce::jmax (0, right - left);
    const bool shortRow = h < 2 * minLineHeight;
    int strip = juce::jmin (width, shortRow ? juce::jmin (iconStripMax, h + 8) : iconStripMax);
    const int leastVolume = shortRow ? shortVolumeWidth : minVolumeWidth;
    const int muteGap = shortRow ? shortAfterMuteGap : afterMuteGap;
    auto leastWidth = [&] (int side)
    { return strip + nameGap + 3 * side + buttonGap + muteGap + 8 + 4 + volumeGap + leastVolume; };
    // In a narrow row the buttons and the pan knob shrink (to no less than minButtonSide), then the
    // icon strip of a short row (to an icon of minButtonSide), before the waveform does.
    int s = juce::jmin (h, buttonMax);
    if (const int lacking = minWaveWidth - (width - leastWidth (s)); lacking > 0)
        s = juce::jmin (s, juce::jmax (minButtonSide, s - (lacking + 2) / 3));
    if (const int lacking = minWaveWidth - (width - leastWidth (s)); lacking > 0 && shortRow)
        strip = juce::jmax (juce::jmin (strip, minButtonSide + 8), strip - lacking);

    // The waveform keeps a usable width first: what the row has beyond the least of every control
    // goes, in this order, to the value readout, the name, the volume's length and the pan slot,
    // and the rest to the waveform. A wide row gets every part at its full size.
    int spare = juce::jmax (0, width - leastWidth (s) - minWaveWidth);
    auto give = [&spare] (int wanted)
    {
        const int given = juce::jlimit (0, spare, wanted);
        spare -= given;
        return given;
    };
    const int valueNeed = juce::jmax (valueWidth, valueWidthNeeded (lane.valueLabel));
    const int valueSpan = spare >= valueGap + valueNeed ? give (valueGap + valueNeed) : 0;
    // A name cut to "..." tells nothing the icon does not: it shows whole or not at all, in the
    // width its font takes (a larger script's, Thai's, too).
    const int nameNeed = nameWidthNeeded();
    const int block =
        strip + (spare >= nameNeed + 4 ? give (juce::jmax (leftBlockMax - strip, nameNeed + 4)) : 0);
    const int volW = leastVolume + give (volumeSlot - leastVolume);
    const int pSlot = s + give (juce::jmax (0, panSlot - s));

    iconBoxes[(size_t)k] = iconSquare (left, strip, y, h);
    const int nameWidth = block - strip - 4;
    lane.nameLabel.setBounds (left + strip + 2, y, nameWidth < 1 ? 0 : nameWidth, h);

    // Solo and mute from the left of the controls span.
    int x = left + block + juce::jmin (width - block, nameGap);
    auto placeSquare = [&] (juce::Component& c)
    {
        const int slot = juce::jmin (s, juce::jmax (0, right - x));
        c.setBounds (x, y + (h - s) / 2, slot, s);
        x += slot;
    };
    placeSquare (lane.soloButton);
    x += juce::jmin (buttonGap, juce::jmax (0, right - x));
    placeSquare (lane.muteButton);
    x += juce::jmin (muteGap, juce::jmax (0, right - x));
    const int waveLeft = x;

    // Value, volume and pan from the right, each within the span it gets.
    int r = right;
    auto takeRight = [&] (int w)
    {
        const int taken = juce::jmin (w, juce::jmax (0, r - x));
        r -= taken;
        return taken;
    };
    const int vw = takeRight (juce::jmax (0, valueSpan - valueGap));
    lane.valueLabel.setBounds (r, y, vw, vw > 0 ? h : 0);
    takeRight (valueSpan > 0 ? valueGap : 0);
    const int volSlot = takeRight (volW);
    const int volH = juce::jmin (h, volumeHeight);
    lane.volumeSlider.setBounds (r, y + (h - volH) / 2, volSlot, volH);
    takeRight (volumeGap);
    const int panSpan = takeRight (pSlot);
    const int pH = juce::jmin (h, panHeight);
    const int pW = juce::jmin (panSpan, panWidth);
    lane.panKnob.setBounds (r + (panSpan - pW) / 2, y + (h - pH) / 2, pW, pH);

    const int waveInset = h < shortRowHeight ? 1 : 2;
    waveRects[(size_t)k] = { waveLeft + 2, y + waveInset, juce::jmax (0, r - waveLeft - 8 - 4),
                             juce::jmax (0, h - 2 * waveInset) };
}

void StemDeckView::layoutTwoLineLane (int k, int left, int right, int y, int h)
{
    auto& lane = lanes[(size_t)k];
    const int strip = juce::jmin (juce::jmax (0, right - left), iconStripMax);
    const int lineH = juce::jmin ((h - lineGap) / 2, buttonMax);
    const int s = lineH;
    const int x0 = left + strip + 2;

    iconBoxes[(size_t)k] = iconSquare (left, strip, y, h);

    // The controls line: name, solo, mute, pan, volume, value. The volume keeps a usable
    // length first, then the value, then the name; what is left widens the volume, then the name.
    // Where the line has no room for both name and value (a larger script's), the value moves to
    // the end of the waveform line.
    int rest = juce::jmax (0, right - x0 - (3 * s + buttonGap + 2 * nameGap + volumeGap));
    int vol = juce::jmin (rest, minVolumeWidth);
    rest -= vol;
    const int valueNeed = juce::jmax (compactValueWidth, valueWidthNeeded (lane.valueLabel));
    // Whole or not at all, as in the full row.
    const int nameNeed = nameWidthNeeded();
    const int waveWidth = juce::jmax (0, right - x0 - 2);
    const bool valueBelow =
        rest < valueNeed + valueGap + nameNeed && waveWidth - valueNeed - valueGap >= minWaveWidth;
    const int value = !valueBelow && rest >= valueNeed + valueGap ? valueNeed : 0;
    rest -= value > 0 ? value + valueGap : 0;
    int name = rest >= nameNeed ? nameNeed : 0;
    rest -= name;
    const int grow = juce::jmin (rest, volumeSlot - vol);
    vol += grow;
    name += rest - grow;
    if (name < nameNeed)
        name = 0;

    int x = x0;
    auto place = [&] (juce::Component& c, int w, int gapAfter)
    {
        const int taken = juce::jlimit (0, juce::jmax (0, right - x), w);
        c.setBounds (x, y, taken < 1 ? 0 : taken, lineH);
        x += taken;
        x += juce::jlimit (0, juce::jmax (0, right - x), gapAfter);
    };
    place (lane.nameLabel, name, nameGap);
    place (lane.soloButton, s, buttonGap);
    place (lane.muteButton, s, nameGap);
    place (lane.panKnob, s, volumeGap);
    place (lane.volumeSlider, vol, value > 0 ? valueGap : 0);
    place (lane.valueLabel, value, 0);

    // The waveform: the second line, from the icon strip to the lane's end (or to the value).
    const int waveTop = y + lineH + lineGap;
    const int waveH = juce::jmax (0, y + h - waveTop - 1);
    const int belowValue = valueBelow ? valueNeed + valueGap : 0;
    if (valueBelow)
        lane.valueLabel.setBounds (right - valueNeed, waveTop, valueNeed, waveH);
    waveRects[(size_t)k] = { x0, waveTop, juce::jmax (0, waveWidth - belowValue), waveH };
}

//==============================================================================
// Timer

void StemDeckView::applyStemColours()
{
    for (int k = 0; k < numStems; ++k)
    {
        auto& lane = lanes[(size_t)k];
        const auto c = stemColour (k);
        lane.nameLabel.setColour (juce::Label::textColourId, c);
        lane.panKnob.setColour (juce::Slider::rotarySliderFillColourId, c);
        lane.volumeSlider.setColour (juce::Slider::trackColourId, c);
        lane.volumeSlider.setColour (juce::Slider::thumbColourId, lighterVariant (c));
    }
}

void StemDeckView::timerCallback()
{
    if (!ui::isOnScreen (*this))
        return;

    const int revision = settings::padStemColoursRevision.load (std::memory_order_relaxed);
    if (revision != colourRevision)
    {
        colourRevision = revision;
        applyStemColours();
        repaint();
    }

    // The deck let go of its stems (a new track or an eject): forget ours too.
    if (stems != nullptr && !deck.areStemsReady() && computeState != computing &&
        computeState != loadingCache)
        showIdle (tr ("Keine Stems"));

    if (const auto written = stemEngine.getBatchCachesWritten(); written != batchCachesSeen)
    {
        batchCachesSeen = written;
        takeStemsMadeElsewhere();
    }

    if (externallyDriven)
    {
        for (int k = 0; k < numStems; ++k)
        {
            auto& slider = lanes[(size_t)k].volumeSlider;
            const float g = deck.stemControls.gains[(size_t)k].load (std::memory_order_relaxed);
            const double target = safeClamp (0.0f, 1.0f, g);
            if (std::abs (slider.getValue() - target) > 0.001)
                slider.setValue (target, juce::dontSendNotification);
        }
    }

    if (deck.published.duration.load (std::memory_order_relaxed) > 0.0)
        repaint();
}

//==============================================================================
// Seek

void StemDeckView::seekTo (juce::Point<int> pos)
{
    // Only on a lane's waveform: in two-line lanes the controls line lies between two of them.
    const auto first = waveRects[0];
    const double length = deck.published.duration.load (std::memory_order_relaxed);
    const int w0 = first.getWidth();
    if (w0 < 1 || length <= 0.0 || pos.x < first.getX() || pos.x > first.getX() + w0)
        return;
    const bool onLane = std::any_of (
        waveRects.begin(), waveRects.end(),
        [pos] (const auto& r) { return r.getHeight() > 0 && pos.y >= r.getY() && pos.y <= r.getBottom(); });
    if (!onLane)
        return;
    const double fraction = (double)(pos.x - first.getX()) / (w0 >= 2 ? (double)w0 : 1.0);
    deck.seekNormalised (juce::jlimit (0.0, 1.0, fraction));
    repaint();
}

void StemDeckView::mouseDown (const juce::MouseEvent& e)
{
    seekTo (e.getPosition());
}

void StemDeckView::mouseDrag (const juce::MouseEvent& e)
{
    seekTo (e.getPosition());
}
