/*
 * Builds, lays out and paints a tabbed mixer panel whose controls are a live view of the audio
 * engine. A moved control stores its value in the engine from its callback; a timer reads the
 * engine back into the controls without notification, so moves made elsewhere show up and don't
 * echo. The chosen page, layout style, deck count and display size are shared state: their setters
 * record the change, then run the layout again. The layout in turn leaves behind the rectangles
 * that painting uses for the dB scale and the tiles, so it has to come first.
 */
#include "ui/mixer/MixerPanel.h"

#include "audio/AudioEngine.h"
#include "settings/Localisation.h"
#include "settings/Settings.h"
#include "ui/look/PaintPrimitives.h"
#include "ui/look/RenderStyle.h"
#include "ui/look/UiFont.h"
#include "ui/look/UiStyle.h"
#include "ui/mixer/MixerStyle.h"

#include <cmath>

using namespace mixerstyle;

namespace
{
// The two ranges end differently: the lowest master position is stored as a gain of zero, while
// the lowest phones position is still −24 dB, a gain of about 0.063.
constexpr double masterMinDb = -60.0, masterMaxDb = 6.0;
constexpr double phonesMinDb = -24.0, phonesMaxDb = 6.0;
constexpr double centre = 0.5;
// Used twice, and the two must agree: setupMasterKnob() lets the label squeeze its text this far,
// and fitCaption() counts on that squeeze when it picks a font size.
constexpr float labelMinHorizontalScale = 0.78f;
constexpr float leastCaptionHeight = 6.0f;
constexpr float switchTextSqueeze = 0.7f; // how far the boost switch squeezes its text before it cuts it

// A master knob's caption too wide for its box in the language shown ("KUULOKKEET") gets a
// smaller font, down to the least caption size, before the label would cut it.
void fitCaption (juce::Label& label)
{
    // The width left for text once the label's border is taken off. It comes from the label's
    // bounds, so the label must be laid out before this runs.
    const auto room = (float)label.getBorderSize().subtractedFrom (label.getLocalBounds()).getWidth();
    // The look draws the label's font scaled by the text scale.
    const float scale = label.getLookAndFeel().getLabelFont (label).getHeight() /
                        juce::jmax (1.0f, label.getFont().getHeight());
    // The text may be wider than the room by as much as the squeeze takes back: 39 pixels at a
    // text scale of 1 allow 39 / 0.78 = 50 pixels. Shrinking starts from the full caption font
    // each time, so a caption that was made small grows again when its column gets wider. A label
    // without room keeps its font.
    if (room > 0.0f)
        label.setFont (uistyle::shrunkToFit (mixerLabelFont (10.0f, 11.0f), label.getText(),
                                             room / (labelMinHorizontalScale * scale), leastCaptionHeight));
}

// Compared with the height less both margins, so at the standard margin of 10 a panel under 340
// pixels high turns compact.
constexpr int compactBelowContentHeight = 320;
// The panel's margin, its tab bar, the gaps below the tab bar and above the crossfader row, and
// the crossfader row, each in the compact and the standard panel (the tab bar larger in the
// low-resource look). The phase meter and its gap stand above the gap in the standard panel.
constexpr int panelMargin = 10, alternatePanelMargin = 1;
constexpr int tabBarHeight = 22, compactTabBarHeight = 18, lowResTabBarHeight = 20;
constexpr int tabGap = 6, compactTabGap = 4;
constexpr int crossfaderGap = 8, compactCrossfaderGap = 4;
constexpr int crossfaderRowHeight = 34, compactCrossfaderRowHeight = 28;
constexpr int phaseMeterHeight = 14, phaseMeterGap = 4;
// Strips too short for their channel faders' travel take it from the panel's margins above and
// below, then from the gaps below the tab bar and above the crossfader row, down to these.
constexpr int leastPanelMargin = 4;
constexpr int leastGap = 2;
constexpr int separatorAlpha = 0x99;
constexpr int scaleTextAlpha = 0xb2;
constexpr int crossfaderTicks = 17;
constexpr int crossfaderScaleMinWidth = 60;
constexpr float lcdOutlineAlpha = 0.35f;
constexpr float lcdMaxCorner = 2.0f;
constexpr float tileCorner = 3.5f;
// The scale's labels stand to the left of the meter; a meter that starts at this x or further left
// gets none.
constexpr int dbScaleMinX = 15;
// Ordered from the top of the meter down. getDbScaleLabels() compares each mark with the last one
// it kept, so this order must stay.
constexpr int dbMarks[] = { 0, -6, -12, -24, -48 };

constexpr int tabSelectedGlowAlpha = 0x47;
constexpr int tabDisabledAlpha = 0x59;
constexpr int boostOffTextAlpha = 0xcc;
constexpr float keepPressed = 0.8333333f;
constexpr float keepHovered = 0.9090909f;
// A boost switch narrower than this shows a single letter, except in the low-resource look.
constexpr int narrowButton = 30;

const char* const noMonitorTooltip = "Vorhören braucht ein Audiogerät mit 4 Ausgängen (3/4 = Monitor)";
const char* const curveTooltip =
    "Crossfader-Kurve: VOLL = beide Seiten in der Mitte voll (weiches Blenden), "
    "MIX = konstante Lautstärke (−3 dB Mitte, sauberer Beatmix), SCRATCH = harter, "
    "später Schnitt am Rand für Cuts/Scratches";

// Read afresh on each call. Relaxed order is enough because the flag stands alone: no other data
// is read on the strength of it.
bool lowResource()
{
    return settings::daZoLowResMode.load (std::memory_order_relaxed);
}

// Never gives zero: −60 dB is still 0.001 and 6 dB is about 1.995. A control that should mute at
// its lowest position has to handle that itself, as the master knob does.
float dbToGain (double db)
{
    return (float)std::pow (10.0, db / 20.0);
}

// Any stored curve but linear and sharp plays as constant power, so it shows as MIX.
int curveId (int curve)
{
    // These are the item ids of curveBox, which start at 1 because a JUCE combo box keeps 0 for
    // "nothing selected". The box stores its id less one, so the round trip needs the engine's
    // linear curve to be 0 and its sharp curve to be 2.
    return curve == AudioEngine::curveLinear ? 1 : (curve == AudioEngine::curveSharp ? 3 : 2);
}

void showValue (juce::Slider& s, double value)
{
    // A control held by the mouse keeps the user's value, or the timer would pull it from under
    // the hand. Without notification the callback stays quiet, so a value read from the engine
    // isn't written back rounded or clamped.
    if (!s.isMouseButtonDown())
        s.setValue (value, juce::dontSendNotification);
}

bool smallPrimaryDisplay()
{
    // There may be no primary display at all; the panel then counts as being on a normal-sized
    // one. The user area leaves out task bars and the like.
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        return settings::isSmallScreen (display->userArea.getWidth(), display->userArea.getHeight());
    return false;
}
} // namespace

//==============================================================================
MixerPanel::MixerPanel (AudioEngine& e) : engine (e)
{
    setOpaque (true);
    setComponentID ("mixerPanel");
    // Set before the strips are made, since the loop below hands it on to them.
    smallDisplay = smallPrimaryDisplay();

    tabBar = std::make_unique<TabBar>();
    tabBar->setMouseCursor (juce::MouseCursor::PointingHandCursor);
    // The tab bar only reports the click. setView() decides which page opens and then tells the
    // bar, so the highlight follows the page that was really taken.
    tabBar->onTabSelected = [this] (View page) { setView (page); };
    tabBar->setComponentID ("tabBar");
    addAndMakeVisible (*tabBar);

    const theme::ColourToken* deckColours[] = { &theme::deckA, &theme::deckB, &theme::deckC, &theme::deckD };
    // All four strips exist from the start, whatever the deck count; the layout hides those not
    // needed. Code elsewhere in the panel can therefore use any strip without a null check.
    for (int i = 0; i < 4; ++i)
    {
        strips[(size_t)i] = std::make_unique<StripComponent> (
            engine, i, i + 1, theme::colour (*deckColours[i]), juce::String (i + 1));
        strips[(size_t)i]->setSmallDisplay (smallDisplay);
        addAndMakeVisible (*strips[(size_t)i]);
    }

    meterLeft = std::make_unique<VUMeter> (engine.peakLeft, false, juce::Colour (VUMeter::masterColour));
    meterRight = std::make_unique<VUMeter> (engine.peakRight, false, juce::Colour (VUMeter::masterColour));
    meterLeft->setComponentID ("meterLeft");
    meterRight->setComponentID ("meterRight");
    addAndMakeVisible (*meterLeft);
    addAndMakeVisible (*meterRight);
    analogMeter = std::make_unique<AnalogVUMeter> (engine.peakLeft, engine.peakRight);
    analogMeter->setComponentID ("analogMeter");
    // Added hidden, unlike the bar meters, as only the alternate layout shows it.
    addChildComponent (*analogMeter);

    limiter = std::make_unique<LimiterIndicator> (engine.clipped, engine.limiterOn);
    limiter->setTooltip (tr ("Master-Limiter ein-/ausschalten; Rechtsklick setzt die Clip-Anzeige zurück"));
    limiter->onToggle = [this] (bool on)
    {
        // Looked up at the time of the click, so the hook may be set after the panel is built, or
        // not at all.
        if (onLimiterToggled)
            onLimiterToggled (on);
    };
    limiter->setComponentID ("limiter");
    addAndMakeVisible (*limiter);
    phaseMeter = std::make_unique<PhaseMeter> (engine);
    phaseMeter->setComponentID ("phaseMeter");
    addAndMakeVisible (*phaseMeter);

    boostButton = std::make_unique<BoostButton>();
    boostButton->setToggleState (engine.boostOn.load(), juce::dontSendNotification);
    boostButton->setTooltip (tr ("BOOST: +3 dB Master-Anhebung vor dem Limiter"));
    // The button toggles itself before it calls onClick, so the state read here is already the new
    // one.
    boostButton->onClick = [this] { engine.boostOn.store (boostButton->getToggleState()); };
    boostButton->setComponentID ("boost");
    addAndMakeVisible (*boostButton);

    masterKnob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    masterKnob.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    masterKnob.getProperties().set (settings::fkTypeProperty(), (int)settings::gainKnob);
    masterKnob.setRange (masterMinDb, masterMaxDb);
    masterKnob.setValue (gainToDb (engine.masterGain.load(), masterMinDb), juce::dontSendNotification);
    // A double click, or a single click with Alt held, returns the knob to 0 dB, a gain of 1.
    masterKnob.setDoubleClickReturnValue (true, 0.0, juce::ModifierKeys::altModifier);
    masterKnob.setColour (juce::Slider::rotarySliderFillColourId, theme::colour (theme::accentWarning));
    masterKnob.onValueChange = [this]
    {
        const double db = masterKnob.getValue();
        // The lowest position means silence. Converted like the others it would leave a gain of
        // 0.001, which can still be heard on a loud signal.
        engine.masterGain.store (db <= masterMinDb ? 0.0f : dbToGain (db));
    };
    masterKnob.setComponentID ("master");
    addAndMakeVisible (masterKnob);
    masterLabel.setText (tr ("MASTER"), juce::dontSendNotification);
    masterLabel.setFont (mixerLabelFont (12.0f, 12.0f));
    masterLabel.setColour (juce::Label::textColourId, theme::colour (theme::textPrimary));
    masterLabel.setJustificationType (juce::Justification::centred);
    masterLabel.setComponentID ("masterLabel");
    addAndMakeVisible (masterLabel);

    setupMasterKnob (cueMixKnob, cueMixLabel, "CUE/MIX", 0.0, 1.0, 0.0);
    setupMasterKnob (phonesKnob, phonesLabel, "PHONES", phonesMinDb, phonesMaxDb, 0.0);
    cueMixKnob.setComponentID ("cueMix");
    phonesKnob.setComponentID ("phones");
    cueMixLabel.setComponentID ("cueMixLabel");
    phonesLabel.setComponentID ("phonesLabel");
    // The setup above left the default in the knob, so the engine's value has to replace it before
    // the callbacks are assigned. The clamp brings a stored value outside the knob's range to the
    // nearest end.
    cueMixKnob.setValue (juce::jlimit (0.0, 1.0, (double)engine.cueMix.load()), juce::dontSendNotification);
    phonesKnob.setValue (
        juce::jlimit (phonesMinDb, phonesMaxDb, gainToDb (engine.headphoneGain.load(), phonesMinDb)),
        juce::dontSendNotification);
    // The headphone mix and level are stored like the limiter, so that they last to the next start.
    const auto audioSettingChanged = [this]
    {
        // The hook takes the limiter's state, so its present state is passed along unchanged; the
        // call only signals that something worth storing has moved.
        if (onLimiterToggled)
            onLimiterToggled (engine.limiterOn.load());
    };
    cueMixKnob.onValueChange = [this, audioSettingChanged]
    {
        // Stored before the hook runs, so that a listener reading the engine finds the new mix.
        // Dragging calls this for each step of the value, and the hook with it.
        engine.cueMix.store ((float)cueMixKnob.getValue());
        audioSettingChanged();
    };
    phonesKnob.onValueChange = [this, audioSettingChanged]
    {
        // No special case for the lowest position here: the headphones go down to −24 dB but don't
        // mute.
        engine.headphoneGain.store (dbToGain (phonesKnob.getValue()));
        audioSettingChanged();
    };

    // Forced, because the remembered state may already equal the engine's answer and the enabled
    // states and tooltips would then never be set. The strips and both headphone knobs must exist
    // by now.
    updateMonitorAvailability (true);
    // Starting before the crossfader is set up does no harm: JUCE delivers timer callbacks through
    // the message loop, so none arrives until this constructor has returned.
    restartTimer();

    crossfader.setSliderStyle (juce::Slider::LinearHorizontal);
    crossfader.getProperties().set (settings::fkTypeProperty(), (int)settings::crossfader);
    crossfader.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    crossfader.setColour (juce::Slider::backgroundColourId, theme::colour (theme::faderTrack));
    crossfader.setColour (juce::Slider::thumbColourId, theme::colour (theme::textPrimary));
    crossfader.setRange (0.0, 1.0);
    crossfader.setValue (juce::jlimit (0.0, 1.0, (double)engine.crossfader.load()),
                         juce::dontSendNotification);
    crossfader.setDoubleClickReturnValue (true, centre, juce::ModifierKeys::altModifier);
    crossfader.onValueChange = [this] { engine.crossfader.store ((float)crossfader.getValue()); };
    crossfader.setComponentID ("crossfader");
    addAndMakeVisible (crossfader);

    for (auto* label : { &sideALabel, &sideBLabel })
    {
        label->setFont (mixerLabelFont (12.0f, 12.0f));
        label->setJustificationType (juce::Justification::centred);
        addAndMakeVisible (*label);
    }
    // The letters don't last: refreshCrossfaderLabels() below replaces them with the numbers of
    // the decks assigned to each side.
    sideALabel.setText ("A", juce::dontSendNotification);
    sideALabel.setColour (juce::Label::textColourId, theme::colour (theme::deckA));
    sideALabel.setComponentID ("sideA");
    sideBLabel.setText ("B", juce::dontSendNotification);
    sideBLabel.setColour (juce::Label::textColourId, theme::colour (theme::deckB));
    sideBLabel.setComponentID ("sideB");
    refreshCrossfaderLabels();

    curveBox.setTooltip (tr (curveTooltip));
    // The ids here have to match those of curveId().
    curveBox.addItem (tr ("VOLL"), 1);
    curveBox.addItem (tr ("MIX"), 2);
    curveBox.addItem (tr ("SCRATCH"), 3);
    curveBox.setSelectedId (curveId (engine.crossfaderCurve.load()), juce::dontSendNotification);
    curveBox.onChange = [this]
    {
        // An id of 0 means nothing is selected and would be stored as curve −1.
        if (curveBox.getSelectedId() > 0)
            engine.crossfaderCurve.store (curveBox.getSelectedId() - 1);
    };
    curveBox.setComponentID ("curve");
    addAndMakeVisible (curveBox);

    // A controller may have moved anything before the panel existed.
    syncFromEngine();
}

MixerPanel::~MixerPanel()
{
    // Stopped first, so that no tick reaches controls that are being taken down.
    stopTimer();
    // The two pages belong to someone else and are only detached. Their setters run the visibility
    // and layout code, which touches strips, meters and the tab bar, so this must happen here,
    // while those members still exist.
    setVfxMiniLivePanel (nullptr);
    setOnAirPanel (nullptr);
}

// Sets up a small knob with its caption, leaving the default value in it. The text is the
// untranslated key and is translated here. The caller puts in the engine's value and the callback
// afterwards.
void MixerPanel::setupMasterKnob (juce::Slider& knob, juce::Label& label, const juce::String& text,
                                  double min, double max, double defaultValue)
{
    knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    knob.getProperties().set (settings::fkTypeProperty(), (int)settings::gainKnob);
    knob.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    knob.setRange (min, max);
    knob.setValue (defaultValue, juce::dontSendNotification);
    knob.setDoubleClickReturnValue (true, defaultValue, juce::ModifierKeys::altModifier);
    knob.setColour (juce::Slider::rotarySliderFillColourId, theme::colour (theme::accentPrimary));
    addAndMakeVisible (knob);
    label.setText (tr (text), juce::dontSendNotification);
    label.setFont (mixerLabelFont (10.0f, 11.0f));
    label.setColour (juce::Label::textColourId, theme::colour (theme::textSecondary));
    label.setJustificationType (juce::Justification::centred);
    label.setMinimumHorizontalScale (labelMinHorizontalScale);
    addAndMakeVisible (label);
}

//==============================================================================
void MixerPanel::restartTimer()
{
    // The mode is read at this moment only, so a running timer keeps its interval until this is
    // called again.
    const bool low = lowResource();
    if (autoMixActive)
        startTimer (low ? autoMixTimerMsLowRes : autoMixTimerMs);
    else
        startTimer (low ? timerMsLowRes : timerMs);
}

void MixerPanel::timerCallback()
{
    updateMonitorAvailability (false);
    refreshCrossfaderLabels();
    // Every tick, not only under AutoMix: controllers move the same values.
    syncFromEngine();
}

void MixerPanel::updateMonitorAvailability (bool force)
{
    // Asked on each tick, because an audio device can be changed while the panel is open. When the
    // answer is the same as before, the strips, knobs and tooltips are left alone.
    const bool available = engine.areCueOutputsAvailable();
    if (!force && available == monitorAvailable)
        return;
    monitorAvailable = available;
    for (auto& strip : strips)
        strip->setCueAvailable (available);
    cueMixKnob.setEnabled (available);
    phonesKnob.setEnabled (available);
    cueMixKnob.setTooltip (available ? tr ("Kopfhörer-Mix: links nur Cue, rechts nur Master")
                                     : tr (noMonitorTooltip));
    phonesKnob.setTooltip (available ? tr ("Kopfhörer-Pegel (Monitor-Ausgang 3/4)") : tr (noMonitorTooltip));
}

void MixerPanel::refreshCrossfaderLabels()
{
    juce::StringArray a, b;
    // Only visible decks are listed. With decks 1 and 3 on side A and deck 2 on side B, four
    // visible decks give "1,3" and "2"; with two visible decks the same assignment gives "1" and
    // "2".
    const int n = juce::jlimit (1, 4, visibleDeckCount);
    for (int d = 0; d < n; ++d)
    {
        const int side = engine.crossfaderAssign[(size_t)d].load();
        if (side == AudioEngine::sideA)
            a.add (juce::String (d + 1));
        else if (side == AudioEngine::sideB)
            b.add (juce::String (d + 1));
    }
    // Stands for a side without a visible deck, so that the label doesn't look blank.
    const juce::String none = juce::String::fromUTF8 ("\xe2\x80\x93");
    const auto textA = a.isEmpty() ? none : a.joinIntoString (",");
    const auto textB = b.isEmpty() ? none : b.joinIntoString (",");
    // This runs on each tick, so a label is touched only when its text differs.
    if (sideALabel.getText() != textA)
        sideALabel.setText (textA, juce::dontSendNotification);
    if (sideBLabel.getText() != textB)
        sideBLabel.setText (textB, juce::dontSendNotification);
}

void MixerPanel::syncFromEngine()
{
    for (auto& strip : strips)
        strip->syncFromEngine();
    // Clamped here as well as at the start, because a controller may set the engine to a value the
    // control can't show. The engine keeps its own value; only the display is limited.
    showValue (crossfader, juce::jlimit (0.0, 1.0, (double)engine.crossfader.load()));
    showValue (masterKnob,
               juce::jlimit (masterMinDb, masterMaxDb, gainToDb (engine.masterGain.load(), masterMinDb)));
    showValue (cueMixKnob, juce::jlimit (0.0, 1.0, (double)engine.cueMix.load()));
    showValue (phonesKnob,
               juce::jlimit (phonesMinDb, phonesMaxDb, gainToDb (engine.headphoneGain.load(), phonesMinDb)));
    boostButton->setToggleState (engine.boostOn.load(), juce::dontSendNotification);
    // While the list is open the selection stays put, so it can't change under the user's choice.
    if (!curveBox.isPopupActive())
        curveBox.setSelectedId (curveId (engine.crossfaderCurve.load()), juce::dontSendNotification);
}

void MixerPanel::setAutoMixActive (bool on)
{
    if (on == autoMixActive)
        return;
    autoMixActive = on;
    // The interval depends on the AutoMix state just stored, so the flag has to be set before the
    // restart.
    stopTimer();
    restartTimer();
    // Shows the present values at once instead of waiting for the first tick at the new rate.
    if (on)
        syncFromEngine();
}

//==============================================================================
void MixerPanel::setView (View page)
{
    // The VFX page isn't offered in the low-resource look. Replacing it before the comparison
    // means that asking for it opens the mixer from the streaming page and does nothing when the
    // mixer is already open.
    if (page == vfxView && lowResource())
        page = mixerView;
    if (page == view)
        return;
    view = page;
    tabBar->setSelectedView (page);
    // Makes the page's parts visible without regard to compactness or deck count. resized() has to
    // follow, as it hides the phase meter and the strips that don't belong.
    updateTabVisibility();
    resized();
    repaint();
}

// Changes the caption of the second tab; it doesn't open that page.
void MixerPanel::setOnAir (bool on)
{
    if (on == onAir)
        return;
    onAir = on;
    tabBar->setOnAir (on);
    updateTabVisibility();
    resized();
    repaint();
}

// The panel is held by plain pointer and not owned. Its owner must pass nullptr here before
// deleting it, since later layouts still call into it.
void MixerPanel::setOnAirPanel (juce::Component* panel)
{
    if (panel == onAirPanel)
        return;
    if (onAirPanel != nullptr)
        removeChildComponent (onAirPanel);
    onAirPanel = panel;
    // Adding makes it visible for the moment; updateTabVisibility() below hides it again unless
    // its page is open.
    if (onAirPanel != nullptr)
        addAndMakeVisible (onAirPanel);
    updateTabVisibility();
    resized();
}

// The VFX page follows the same rules as setOnAirPanel(): not owned, replaced by the next pointer,
// detached by nullptr, and shown only while its tab is selected.
void MixerPanel::setVfxMiniLivePanel (juce::Component* panel)
{
    if (panel == vfxMiniLive)
        return;
    if (vfxMiniLive != nullptr)
        removeChildComponent (vfxMiniLive);
    vfxMiniLive = panel;
    if (vfxMiniLive != nullptr)
        addAndMakeVisible (vfxMiniLive);
    updateTabVisibility();
    resized();
}

void MixerPanel::setLayoutStyle (int style)
{
    // Only style 1 is the alternate layout; any other number means the standard one.
    const bool alt = style == 1;
    if (alt == alternate)
        return;
    alternate = alt;
    for (auto& strip : strips)
        strip->setLayoutFlags (!alternate && strip->isWide(), !alternate && strip->isMirrored(), alternate);
    // Works the flags out from the layout style and deck count, so the new style must already be
    // stored.
    applyStripFlags();
    updateTabVisibility();
    resized();
    repaint();
}

void MixerPanel::setVisibleDeckCount (int count)
{
    // Anything but 4 becomes 2, so a count of 3 shows two decks.
    const int c = count == 4 ? 4 : 2;
    if (c == visibleDeckCount)
        return;
    visibleDeckCount = c;
    applyStripFlags();
    // The side labels list visible decks only, so they change with the count.
    refreshCrossfaderLabels();
    resized();
    repaint();
}

void MixerPanel::setSmallDisplay (bool small)
{
    smallDisplay = small;
    for (auto& strip : strips)
        strip->setSmallDisplay (small);
    resized();
    // JUCE calls resized() on a child only when its size changes. A strip that kept its size would
    // go on using the layout for the former display, so each one is laid out explicitly.
    for (auto& strip : strips)
        strip->resized();
    repaint();
}

void MixerPanel::applyStripFlags()
{
    // In the standard two-deck panel the master column stands between the strips, so both are wide
    // and the right one is mirrored. Four decks or the alternate layout use plain strips.
    const bool wide = !alternate && visibleDeckCount == 2;
    for (int i = 0; i < 4; ++i)
        strips[(size_t)i]->setLayoutFlags (wide && i < 2, wide && i == 1, alternate);
}

// Decides visibility from the page and layout style alone. It may show strips and a phase meter
// that the size or deck count rules out, so each caller lets resized() correct that afterwards.
void MixerPanel::updateTabVisibility()
{
    const bool mixer = view == mixerView;
    for (auto& strip : strips)
        strip->setVisible (mixer);
    for (juce::Component* c : std::initializer_list<juce::Component*>{
             limiter.get(), phaseMeter.get(), boostButton.get(), &masterKnob, &masterLabel, &cueMixKnob,
             &cueMixLabel, &phonesKnob, &phonesLabel, &crossfader, &curveBox, &sideALabel, &sideBLabel })
        c->setVisible (mixer);
    // The bar meters and the analogue meter take turns: the standard layout shows the bars, the
    // alternate one the analogue meter.
    meterLeft->setVisible (mixer && !alternate);
    meterRight->setVisible (mixer && !alternate);
    analogMeter->setVisible (mixer && alternate);
    if (vfxMiniLive != nullptr)
        vfxMiniLive->setVisible (view == vfxView);
    if (onAirPanel != nullptr)
        onAirPanel->setVisible (view == onAirView);
}

//==============================================================================
bool MixerPanel::isCompactAt (int height, int margin) const
{
    // Mode 1 forces the compact panel and mode 2 the standard one. Any other mode decides by the
    // display and the height: at a margin of 10, a height of 339 leaves 319 and is compact, while
    // 340 is standard.
    const int compactMode = settings::compactLayout.load (std::memory_order_relaxed);
    return compactMode == 1 ||
           (compactMode != 2 && (smallDisplay || height - 2 * margin < compactBelowContentHeight));
}

int MixerPanel::stripsWidth (int width) const
{
    // Repeats the four-deck arithmetic of resized() and must change together with it. A width of
    // 420 leaves 400 inside the margins; the master column takes 76 and its gap 8, and three gaps
    // of 8 between the strips leave (316 − 24) / 4 = 73 for each.
    const int w = std::max (0, width - 2 * panelMargin);
    const int mainW = std::max (0, w - std::min (w, juce::jlimit (56, 76, w / 5)) - 8);
    return (mainW - 8 * (visibleDeckCount - 1)) / visibleDeckCount;
}

// Everything of the standard panel above and below its strips, at these margins and gaps.
int MixerPanel::stripsOverhead (bool compactNow, int margins, int gapBelowTabs, int gapAboveRow) const
{
    // The margins argument is the top and bottom margin added together. Outside the low-resource
    // look a standard panel with full margins and gaps comes to 20 + 22 + 6 + 34 + 18 + 8 = 108, a
    // compact one to 20 + 18 + 4 + 28 + 4 = 74.
    const int tabs = lowResource() ? lowResTabBarHeight : (compactNow ? compactTabBarHeight : tabBarHeight);
    return margins + tabs + gapBelowTabs + (compactNow ? compactCrossfaderRowHeight : crossfaderRowHeight) +
           (compactNow ? 0 : phaseMeterGap + phaseMeterHeight) + gapAboveRow;
}

int MixerPanel::heightForFaderTravel (int width)
{
    // Zero means no demand: the alternate layout and two decks don't ask for a height.
    if (alternate || visibleDeckCount == 2)
        return 0;
    const int strip = strips[0]->heightForFaderTravel (stripsWidth (width));
    const auto need = [&] (bool compactNow)
    { return strip + stripsOverhead (compactNow, 2 * leastPanelMargin, leastGap, leastGap); };
    // Whether the panel is compact depends on its height, and the height on whether it is compact.
    // The standard need is tried first: a strip of 200 needs 286, which in automatic mode counts
    // as compact, so the compact need of 258 is returned. A strip of 254 needs 340 and stays
    // standard.
    return need (isCompactAt (need (false), panelMargin));
}

void MixerPanel::resized()
{
    const int width = getWidth(), height = getHeight();
    const bool altPage = alternate && view == mixerView;
    const bool low = lowResource();
    const int margin = altPage ? alternatePanelMargin : panelMargin;
    // Decided from the full margin before any margin is given away below, so gaining height for
    // the faders can't flip the mode. Kept as a member because the layout helpers use it too.
    compact = isCompactAt (height, margin);
    int top = margin, bottom = margin;
    int gapBelowTabs = altPage ? 1 : (compact ? compactTabGap : tabGap);
    int gapAboveRow = altPage ? 1 : (compact ? compactCrossfaderGap : crossfaderGap);

    // Four standard strips too short for their channel faders' travel take the height from the
    // margins and gaps, stopping as soon as the faders have it; the tab bar stays where it is on
    // the other pages.
    if (!alternate && visibleDeckCount == 4)
    {
        // The height the strips lack, negative when they have enough. If they need 400 in a
        // standard panel 500 high, they have 500 − 108 = 392 and 8 are missing: the top margin
        // gives 6, the bottom margin 2, and the gaps stay whole.
        int missing = strips[0]->heightForFaderTravel (stripsWidth (width)) -
                      (height - stripsOverhead (compact, top + bottom, gapBelowTabs, gapAboveRow));
        const auto give = [&missing] (int& size, int least)
        {
            // Limited below by zero, so a negative shortage never makes a margin grow, and above
            // by what the size has over its least value.
            const int given = juce::jlimit (0, std::max (0, size - least), missing);
            size -= given;
            missing -= given;
        };
        give (top, leastPanelMargin);
        give (bottom, leastPanelMargin);
        give (gapBelowTabs, leastGap);
        give (gapAboveRow, leastGap);
    }

    // The side margins stay at full width; only the top and bottom ones may have shrunk.
    juce::Rectangle<int> content (margin, top, std::max (0, width - 2 * margin),
                                  std::max (0, height - top - bottom));
    const int w = content.getWidth();

    tabBar->setBounds (content.removeFromTop (std::min (
        content.getHeight(), low ? lowResTabBarHeight : (compact ? compactTabBarHeight : tabBarHeight))));
    content.removeFromTop (gapBelowTabs);

    // Has to come before the steps below, which hide the phase meter and surplus strips again.
    updateTabVisibility();
    // Emptied so that paint() finds no scale or tiles from a former layout. Only the branch that
    // lays these parts out fills them again.
    meterRect = {};
    cells = {};

    if (view == vfxView || view == onAirView)
    {
        // Only the open page gets new bounds. A hidden one is laid out when setView() opens it,
        // and the mixer's own controls likewise keep their old bounds until then.
        if (auto* page = view == vfxView ? vfxMiniLive : onAirPanel)
            page->setBounds (content);
        return;
    }

    // Crossfader row.
    const auto row = content.removeFromBottom (
        std::min (content.getHeight(), compact ? compactCrossfaderRowHeight : crossfaderRowHeight));
    const int sideW = std::min (w, 36);
    sideALabel.setBounds (row.getX(), row.getY(), sideW, row.getHeight());
    const int sideBW = std::min (w - sideW, 36);
    sideBLabel.setBounds (row.getRight() - sideBW, row.getY(), sideBW, row.getHeight());
    const int middleX = row.getX() + sideW;
    const int f = std::max (0, w - sideW - sideBW);
    const int curveArea = std::min (f, 64);
    curveBox.setBounds (juce::Rectangle<int> (middleX + f - curveArea, row.getY(), curveArea, row.getHeight())
                            .withSizeKeepingCentre (62, 18));
    // Can be negative in a very narrow panel; the length below is then held at zero.
    const int free = f - curveArea - 4;
    const int l = std::max (0, std::min (free, 200));
    const int lowX = middleX, highX = middleX + free - l;
    // Centred on the panel where there is room, otherwise pushed left to clear the curve box. In a
    // panel 620 wide it starts at 210, the true centre; in one 420 wide it would start at 110 but
    // is held at 106. When no room is left the upper limit falls below the lower one, which jlimit
    // doesn't accept, so the fader goes to the left end.
    const int x = highX >= lowX ? juce::jlimit (lowX, highX, width / 2 - l / 2) : lowX;
    crossfader.setBounds (x, row.getY(), l, row.getHeight());

    if (compact)
        phaseMeter->setVisible (false);
    else
    {
        // Space is taken from the bottom up: the small gap over the crossfader row first, then the
        // meter, then the gap that parts both from the strips.
        content.removeFromBottom (std::min (content.getHeight(), phaseMeterGap));
        const auto phase = content.removeFromBottom (std::min (content.getHeight(), phaseMeterHeight));
        phaseMeter->setBounds (content.getX() + 24, phase.getY(), std::max (0, w - 48), phase.getHeight());
    }
    content.removeFromBottom (std::min (content.getHeight(), gapAboveRow));
    auto main = content;

    if (alternate)
    {
        layoutAlternate (main, w);
        return;
    }

    const int n = juce::jlimit (1, 4, visibleDeckCount);
    if (visibleDeckCount != 2)
    {
        const auto column = main.removeFromRight (std::min (w, juce::jlimit (56, 76, w / 5)));
        main.removeFromRight (std::min (main.getWidth(), 8));
        // Whole pixels only, so up to three may stay unused between the last strip and the master
        // column.
        const int stripW = (main.getWidth() - 8 * (n - 1)) / n;
        for (int i = 0; i < 4; ++i)
        {
            auto& strip = *strips[(size_t)i];
            strip.setVisible (i < n);
            if (i < n)
                strip.setBounds (main.getX() + i * (stripW + 8), main.getY(), std::max (0, stripW),
                                 main.getHeight());
        }
        layoutMasterColumn (column, false);
    }
    else
    {
        // The column takes a quarter of the width within its limits and the left strip half of the
        // rest; the right strip gets what remains, including an odd pixel. At a content width of
        // 600 that is 236, 112 and 236 with two gaps of 8.
        const int m2 = juce::jlimit (92, 112, w / 4);
        strips[0]->setBounds (
            main.removeFromLeft (std::min (main.getWidth(), std::max (60, (w - m2 - 16) / 2))));
        main.removeFromLeft (std::min (main.getWidth(), 8));
        const auto column = main.removeFromLeft (std::min (main.getWidth(), m2));
        main.removeFromLeft (std::min (main.getWidth(), 8));
        strips[1]->setBounds (main);
        // updateTabVisibility() has just shown all four strips, so the two without a place are
        // hidden again.
        strips[2]->setVisible (false);
        strips[3]->setVisible (false);
        layoutMasterColumn (column, true);
    }
}

// Fills the column from both ends: master knob from the top, headphone knobs from the bottom,
// meters in what is left. With two decks the limiter and boost switches sit side by side under the
// master knob; with four they are stacked above the headphone knobs, where the narrower column has
// room for them.
void MixerPanel::layoutMasterColumn (juce::Rectangle<int> column, bool twoDecks)
{
    const int c = column.getWidth(), x = column.getX();
    const bool low = lowResource();
    int y = column.getY();

    masterLabel.setBounds (x, y, c, 16);
    y += 18;
    const int knob = twoDecks ? juce::jlimit (28, 38, c) : std::min (c, compact ? 32 : 40);
    masterKnob.setBounds (x + (c - knob) / 2, y, knob, knob);
    y += knob + (twoDecks ? 3 : (compact ? 4 : 6));

    if (twoDecks)
    {
        const int h = low ? 22 : (compact ? 18 : 20);
        const int half = (c - 2) / 2;
        limiter->setBounds (x, y, half, h);
        boostButton->setBounds (x + half + 2, y, c - half - 2, h);
        y += h + 4;
    }
    const int barsTop = y + 2;

    const int k = c / 2;
    // The size follows half the column's width between a lower and an upper limit, and is 32
    // beyond the upper one. With four decks a column of 56 gives 26, one of 72 gives 34 and one of
    // 76 gives 32.
    int s;
    if (twoDecks)
        s = k <= 29 ? 26 : (k - 4 <= 36 ? k - 4 : 32);
    else
        s = k <= 27 ? 26 : (k - 2 <= 34 ? k - 2 : 32);
    // Two knobs, two captions of 13 and 2 pixels between the pairs make 2s + 28. In a short column
    // the block is cut so that it doesn't start above the meters' top.
    const int blockH = std::min (std::max (0, column.getBottom() - barsTop), 2 * s + 28);
    const int blockY = column.getBottom() - blockH;
    cueMixKnob.setBounds (x + (c - s) / 2, blockY, s, s);
    cueMixLabel.setBounds (x, blockY + s, c, 13);
    phonesKnob.setBounds (x + (c - s) / 2, blockY + s + 15, s, s);
    phonesLabel.setBounds (x, blockY + 2 * s + 15, c, 13);
    // The captions are fitted after their bounds are set, because the fit measures those bounds.
    fitCaption (cueMixLabel);
    fitCaption (phonesLabel);

    int barsBottom;
    if (twoDecks)
        barsBottom = blockY - 6;
    else
    {
        // Measured upwards from the headphone block. In a standard four-deck column 76 wide and
        // 400 high, starting at 0, the block starts at 308, boost at 284 and the limiter at 260;
        // the meters then run from 66 to 252.
        const int gap = compact ? 2 : 4;
        const int switchW = std::min (c, 58);
        const int boostY = blockY - gap - 20;
        const int limiterY = boostY - gap - 20;
        boostButton->setBounds (x + (c - switchW) / 2, boostY, switchW, 20);
        limiter->setBounds (x + (c - switchW) / 2, limiterY, switchW, 20);
        barsBottom = limiterY - (compact ? 4 : 8);
    }

    // Two bars of 12 with 6 between them are 30 wide, centred in the column.
    const int barX = x + std::max (0, (c - 30) / 2);
    const int barH = std::max (0, barsBottom - barsTop);
    meterLeft->setBounds (barX, barsTop, 12, barH);
    meterRight->setBounds (barX + 18, barsTop, 12, barH);
    // Spans both bars. The dB scale is placed from this rectangle, and an empty height means no
    // scale.
    meterRect = { barX, barsTop, 30, barH };
}

void MixerPanel::layoutAlternate (juce::Rectangle<int> main, int w)
{
    const int hm = main.getHeight();
    // The row of tiles takes a quarter of the height at most, so the meter and the strips below
    // keep the rest.
    const int r = std::min (hm, std::min (hm / 4, compact ? 40 : 50));
    // Five tiles with four gaps of one pixel. The last tile takes the remainder: a width of 300
    // gives four of 59 and one of 60.
    const int t = std::max (20, (w - 4) / 5);
    int x = main.getX();
    for (int i = 0; i < 5; ++i)
    {
        const int cw = i < 4 ? t : std::max (0, main.getRight() - x);
        cells[(size_t)i] = { x, main.getY(), cw, r };
        x += t + 1;
    }

    // Both arrays follow the order of the tiles and must stay in step; the boost and limiter
    // switches take the fourth and fifth tile below.
    juce::Slider* knobs[] = { &cueMixKnob, &phonesKnob, &masterKnob };
    juce::Label* labels[] = { &cueMixLabel, &phonesLabel, &masterLabel };
    for (int i = 0; i < 3; ++i)
    {
        auto inner = cells[(size_t)i].reduced (1);
        const int labelH = std::min (r - 2, compact ? 10 : 13);
        labels[i]->setBounds (inner.removeFromTop (std::max (0, labelH)));
        // The master caption has its own, larger font. fitCaption() starts from the small caption
        // font and would replace it.
        if (labels[i] != &masterLabel)
            fitCaption (*labels[i]);
        const int size = juce::jlimit (20, 32, r - 2 - labelH);
        knobs[i]->setBounds (inner.withSizeKeepingCentre (size, size));
    }
    const auto switchIn = [this, r] (juce::Component& c, juce::Rectangle<int> cell)
    {
        c.setBounds (cell.getX() + 1, cell.getY() + (compact ? 5 : 8), cell.getWidth() - 2,
                     std::max (0, compact ? r - 10 : r - 16));
    };
    switchIn (*boostButton, cells[3]);
    switchIn (*limiter, cells[4]);

    int y = main.getY() + r + 1;
    const int rest = std::max (0, main.getBottom() - y);
    // The meter's height follows the width within limits, but takes no more than half of what
    // remains, so the strips keep at least the other half. A width of 300 gives 84, then 113; with
    // only 180 left the meter gets 90.
    const int v = juce::roundToInt (juce::roundToInt (w * 450.0 / 1600.0) * 1.34);
    const int analogH = std::min (
        rest, std::min (rest / 2, compact ? juce::jlimit (76, 122, v) : juce::jlimit (108, 175, v)));
    analogMeter->setBounds (main.getX(), y, w, analogH);
    y += analogH + 1;

    const int n = juce::jlimit (1, 4, visibleDeckCount);
    // One pixel stands between strips, and the last visible strip takes the remainder: four strips
    // in a width of 301 get 74, 74, 74 and 76.
    const int stripW = std::max (24, (w - n + 1) / n);
    const int stripH = std::max (0, main.getBottom() - y);
    for (int i = 0; i < 4; ++i)
    {
        auto& strip = *strips[(size_t)i];
        strip.setVisible (i < n);
        const int sx = main.getX() + i * (stripW + 1);
        strip.setBounds (sx, y, i == n - 1 ? std::max (0, main.getRight() - sx) : stripW, stripH);
    }
    // The bars aren't used in this layout, so their old bounds are cleared.
    meterLeft->setBounds ({});
    meterRight->setBounds ({});
}

//==============================================================================
void MixerPanel::paint (juce::Graphics& g)
{
    using uistyle::RenderStyle;
    const auto style = uistyle::currentRenderStyle();
    // Opaque, so nothing is painted behind it: its rounded corners show the window's background,
    // which it paints itself.
    g.fillAll (theme::colour (theme::backgroundPrimary));
    uistyle::drawPanelBackground (g, getLocalBounds().toFloat());

    // The theme sets the rounding, but two styles are always square and the LCD style allows 2
    // pixels at most.
    float corner = theme::value (theme::cornerRadius);
    if (style == RenderStyle::retro3d || style == RenderStyle::minimal)
        corner = 0.0f;
    else if (style == RenderStyle::lcd)
        corner = std::min (lcdMaxCorner, corner);
    g.setColour (style == RenderStyle::lcd
                     ? uistyle::alphaTimes (theme::colour (theme::accentPrimary), lcdOutlineAlpha)
                     : theme::colour (theme::borderSubtle));
    // Inset by half a pixel so that the one-pixel line covers whole pixels instead of blurring
    // across two.
    uistyle::paint::outlineRounded (g, { 0.5f, 0.5f, (float)getWidth() - 1.0f, (float)getHeight() - 1.0f },
                                    corner, 1.0f);

    // The other pages are child components that draw themselves; they need only the background and
    // frame from here.
    if (view != mixerView)
        return;

    if (alternate)
        for (const auto& cell : cells)
            if (!cell.isEmpty())
                uistyle::drawButtonFace (g, cell.toFloat(), theme::colour (theme::accentPrimary),
                                         theme::colour (theme::tileIdle), tileCorner, false, false,
                                         theme::colour (theme::borderSubtle));

    g.setColour (uistyle::alphaByte (theme::colour (theme::backgroundPrimary), separatorAlpha));
    const auto& first = *strips[0];
    for (auto& strip : strips)
        if (strip->isVisible())
            g.fillRect (strip->getRight() + 4, first.getY() + 2, 1, std::max (0, first.getHeight() - 4));

    if (crossfader.getWidth() > crossfaderScaleMinWidth)
    {
        const auto cf = crossfader.getBounds();
        for (int i = 0; i < crossfaderTicks; ++i)
        {
            const bool middle = i == crossfaderTicks / 2;
            const int len = middle ? 6 : 3;
            g.setColour (theme::colour (middle ? theme::textSecondary : theme::borderSubtle));
            // Multiplied before it is divided, so that rounding doesn't add up. On a fader 200
            // wide the ticks run from 8 over 100 in the middle to 192; a rounded step of 11 would
            // end at 184.
            const int tx = cf.getX() + 8 + i * (cf.getWidth() - 16) / (crossfaderTicks - 1);
            g.fillRect (tx, cf.getY() + 1, 1, len);
            g.fillRect (tx, cf.getBottom() - 1 - len, 1, len);
        }
    }

    g.setFont (dbScaleFont());
    g.setColour (uistyle::alphaByte (theme::colour (theme::textSecondary), scaleTextAlpha));
    for (const auto& label : getDbScaleLabels())
        g.drawText (label.text, label.box, juce::Justification::centredRight, false);
}

juce::Font MixerPanel::dbScaleFont()
{
    return mixerFont (10.0f, 10.0f, false);
}

std::vector<MixerPanel::ScaleLabel> MixerPanel::getDbScaleLabels() const
{
    std::vector<ScaleLabel> labels;
    if (meterRect.getWidth() <= 0 || meterRect.getHeight() <= 0 || meterRect.getX() <= dbScaleMinX)
        return labels;
    for (const int d : dbMarks)
    {
        // Decibels are spread evenly over 60, with 0 at the top; the 6 taken off centres the box
        // of 12 on its mark. In a meter 90 high the boxes for 0 and −6 would start at −6 and 3 and
        // overlap, so −6 is dropped, while −12 at 12, −24 at 30 and −48 at 66 stay.
        const float y = (float)meterRect.getY() + (float)meterRect.getHeight() * (-(float)d / 60.0f) - 6.0f;
        const juce::Rectangle<float> box ((float)meterRect.getX() - 20.0f, y, 18.0f, 12.0f);
        // In a short meter the marks crowd together; keep the ones that have room.
        if (labels.empty() || box.getY() >= labels.back().box.getBottom())
            labels.push_back ({ juce::String (d), box });
    }
    return labels;
}

//==============================================================================
MixerPanel::TabBar::TabBar() = default;

void MixerPanel::TabBar::setSelectedView (View page)
{
    // The same fallback as in setView(), so the bar never marks a tab that can't be opened.
    if (page == vfxView && lowResource())
        page = mixerView;
    // Tabs run mixer, streaming, VFX from left to right. mouseDown() holds the reverse of this
    // mapping, so a new order has to be made in both places.
    const int next = page == mixerView ? 0 : (page == vfxView ? 2 : 1);
    if (next != selected)
    {
        selected = next;
        repaint();
    }
}

void MixerPanel::TabBar::setOnAir (bool on)
{
    onAir = on;
    repaint();
}

int MixerPanel::TabBar::tabAt (int x) const
{
    // Avoids a division by zero before the bar has a size.
    if (getWidth() == 0)
        return -1;
    // In a bar 300 wide, x up to 99 is the first tab and 100 starts the second. The clamp keeps
    // positions outside the bar on the nearest tab, such as x = 300, which would otherwise count
    // as a fourth.
    return juce::jlimit (0, 2, x * 3 / getWidth());
}

juce::String MixerPanel::TabBar::tabText (int tab) const
{
    if (tab == 0)
        return tr ("MIXER");
    if (tab == 1)
        return onAir ? tr ("ON AIR") : tr ("STREAMING");
    return tr ("VFX LIVE");
}

void MixerPanel::TabBar::paint (juce::Graphics& g)
{
    using uistyle::RenderStyle;
    const auto style = uistyle::currentRenderStyle();
    const auto bounds = getLocalBounds().toFloat();
    const float w = bounds.getWidth(), h = bounds.getHeight();
    if (style == RenderStyle::retro3d)
        uistyle::drawBevelFrame (g, bounds, false, theme::colour (theme::tabBarBackground));
    else
    {
        const float corner = style == RenderStyle::minimal ? 0.0f : (style == RenderStyle::lcd ? 2.0f : 4.0f);
        g.setColour (theme::colour (theme::tabBarBackground));
        uistyle::paint::fillRounded (g, bounds, corner);
        g.setColour (style == RenderStyle::lcd
                         ? uistyle::alphaTimes (theme::colour (theme::accentPrimary), lcdOutlineAlpha)
                         : theme::colour (theme::borderSubtle));
        uistyle::paint::outlineRounded (g, bounds.reduced (0.5f), corner, 1.0f);
    }

    const float tabW = w / 3.0f;
    g.setColour (theme::colour (theme::tabSeparator));
    for (int i = 1; i < 3; ++i)
        g.fillRect (juce::Rectangle<float> (tabW * (float)i, 4.0f, 1.0f, std::max (0.0f, h - 8.0f)));

    const bool low = lowResource();
    g.setFont (mixerFont (10.0f, 11.0f));
    for (int i = 0; i < 3; ++i)
    {
        // The order of the tests matters: an unavailable VFX tab stays dim whatever else applies,
        // and the selected tab keeps its colour under the mouse.
        juce::Colour c;
        if (low && i == 2)
            c = uistyle::alphaByte (theme::colour (theme::textSecondary), tabDisabledAlpha);
        else if (i == selected)
            c = theme::colour (theme::accentPrimary);
        else if (i == hovered)
            c = theme::colour (theme::textPrimary);
        else
            c = theme::colour (theme::textSecondary);
        g.setColour (c);
        g.drawText (tabText (i), juce::Rectangle<float> (tabW * (float)i, 0.0f, tabW, h),
                    juce::Justification::centred, true);
    }

    // Inset by 8 on both sides of its tab and one pixel clear of the bottom edge: in a bar 300
    // wide, the second tab's line starts at 108 and is 84 long.
    const juce::Rectangle<float> bar (tabW * (float)selected + 8.0f, h - 3.0f, tabW - 16.0f, 2.0f);
    if (style != RenderStyle::minimal)
    {
        // The glow is wider and taller than the line and is drawn first, so that the line lies on
        // top of it.
        g.setColour (uistyle::alphaByte (theme::colour (theme::accentPrimary), tabSelectedGlowAlpha));
        uistyle::paint::fillRounded (g, { bar.getX() - 1.5f, h - 4.0f, bar.getWidth() + 3.0f, 4.0f }, 2.0f);
    }
    g.setColour (theme::colour (theme::accentPrimary));
    uistyle::paint::fillRounded (g, bar, 1.0f);
}

void MixerPanel::TabBar::mouseMove (const juce::MouseEvent& e)
{
    // A tab that can't be opened counts as no tab, −1, so it never lights up. Mouse moves come in
    // quick succession, hence a repaint only when the tab under the mouse changes.
    int tab = tabAt (e.x);
    if (lowResource() && tab == 2)
        tab = -1;
    if (tab != hovered)
    {
        hovered = tab;
        repaint();
    }
}

void MixerPanel::TabBar::mouseExit (const juce::MouseEvent&)
{
    if (hovered != -1)
    {
        hovered = -1;
        repaint();
    }
}

void MixerPanel::TabBar::mouseDown (const juce::MouseEvent& e)
{
    // Without a width tabAt() returns −1, which the choice below would take for the VFX page.
    if (getWidth() == 0)
        return;
    const int tab = tabAt (e.x);
    if (lowResource() && tab == 2)
        return;
    // The selection isn't changed here; it comes back through setSelectedView() once the panel has
    // switched.
    if (onTabSelected)
        onTabSelected (tab == 0 ? mixerView : (tab == 1 ? onAirView : vfxView));
}

//==============================================================================
MixerPanel::BoostButton::BoostButton() : juce::Button ("BOOST")
{
    // The name finds the button; its text is what a screen reader and the window's texts hold.
    setButtonText (tr ("BOOST"));
    // The panel's onClick reads the toggle state to set the engine, so the button has to switch
    // itself.
    setClickingTogglesState (true);
}

void MixerPanel::BoostButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    // A pressed button is usually under the mouse too, so pressing is tested before hovering.
    auto base = theme::colour (theme::boostActive);
    if (down)
        base = towardsWhite (base, keepPressed);
    else if (highlighted)
        base = towardsWhite (base, keepHovered);
    const auto face = getLocalBounds().toFloat().reduced (1.0f);
    const bool on = getToggleState();
    uistyle::drawButtonFace (g, face, base, theme::colour (theme::tileIdle), tileCorner, on, highlighted,
                             theme::colour (theme::borderSubtle));
    g.setColour (on ? theme::colour (theme::backgroundPrimary)
                    : uistyle::alphaByte (theme::colour (theme::textPrimary), boostOffTextAlpha));
    const bool wideEnough = getWidth() >= narrowButton;
    const bool low = lowResource();
    // The low-resource look uses its short form at any width. Otherwise the width decides: a
    // two-deck column 60 wide leaves the switch 29 pixels, one too few for the word, so it shows
    // "B".
    const auto text = low ? juce::String ("BST") : (wideEnough ? tr ("BOOST") : juce::String ("B"));
    // The single letter needs no fitting and gets a larger fixed font; the longer texts shrink to
    // the width of the face.
    g.setFont (wideEnough || low ? mixerFontToFit (10.0f, 11.0f, text, face.getWidth())
                                 : mixerFont (12.0f, 12.0f));
    // Squeezed rather than cut where even the smallest size is too wide ("POTENZIAMENTO").
    g.drawFittedText (text, face.toNearestInt(), juce::Justification::centred, 1, switchTextSqueeze);
}
