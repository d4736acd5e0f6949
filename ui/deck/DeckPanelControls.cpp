// What each control of the deck panel does, and how it looks before the first refresh.

#include "audio/AudioEngine.h"
#include "settings/Localisation.h"
#include "settings/Settings.h"
#include "settings/ThemeManager.h"
#include "ui/deck/CircularDeckDisplay.h"
#include "ui/deck/DeckPanel.h"
#include "ui/deck/LcdDeckDisplay.h"

#include <cmath>
#include <optional>

namespace
{
// Long enough for three digits, a separator and three decimals, as in "128,125".
constexpr int bpmFieldMaxChars = 7;
constexpr float pitchTrackAlpha = 0.6f;
constexpr juce::uint8 ejectButtonAlpha = 240;
constexpr juce::uint8 viewButtonOnAlpha = 217;
constexpr float playButtonBrightness = 0.55f;

// juce::String's plain char constructor expects ASCII, so a literal holding arrows, umlauts or a
// true minus sign has to pass through here.
juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

// An empty optional leaves that colour as it was, so a caller names only what it wants to change:
// passing {}, accent, {} sets just the toggled-on colour.
void setButtonColours (juce::Button& b, std::optional<juce::Colour> button, std::optional<juce::Colour> on,
                       std::optional<juce::Colour> textOff, std::optional<juce::Colour> textOn = {})
{
    if (button)
        b.setColour (juce::TextButton::buttonColourId, *button);
    if (on)
        b.setColour (juce::TextButton::buttonOnColourId, *on);
    if (textOff)
        b.setColour (juce::TextButton::textColourOffId, *textOff);
    if (textOn)
        b.setColour (juce::TextButton::textColourOnId, *textOn);
}

void styleLabel (juce::Label& l, float height, bool bold, juce::Colour colour, juce::Justification just)
{
    l.setFont (juce::Font (height, bold ? juce::Font::bold : juce::Font::plain));
    l.setColour (juce::Label::textColourId, colour);
    l.setJustificationType (just);
    // Labels let clicks through to whatever lies beneath them, so text does not block the mouse.
    l.setInterceptsMouseClicks (false, false);
}
} // namespace

// The theme colours are copied into the controls here, so a theme change reaches them only when
// this runs again. It also restores the look of an empty deck (title text, centred fader, disabled
// eject button), so after a later call those have to be refreshed from the deck.
void DeckPanel::styleControls()
{
    const auto idle = theme::colour (theme::buttonIdle);
    const auto textPrimary = theme::colour (theme::textPrimary);
    const auto textSecondary = theme::colour (theme::textSecondary);
    const auto accent = theme::colour (theme::accentPrimary);
    const auto warning = theme::colour (theme::accentWarning);

    styleLabel (titleLabel, 15.0f, true, textPrimary, juce::Justification::centredLeft);
    titleLabel.setText (tr ("Kein Track"), juce::dontSendNotification);
    // Long titles are squeezed to at most 80 percent of their width before they are cut short.
    titleLabel.setMinimumHorizontalScale (0.8f);
    styleLabel (secondLabel, 11.0f, false, textSecondary, juce::Justification::centredLeft);
    secondLabel.setMinimumHorizontalScale (0.8f);
    styleLabel (remainingLabel, 22.0f, true, textPrimary, juce::Justification::centredRight);
    styleLabel (durationLabel, 12.0f, true, textSecondary, juce::Justification::centredRight);
    styleLabel (keyLabel, 15.0f, true, deckColour.brighter (0.15f), juce::Justification::centred);
    styleLabel (pitchRangeLabel, 10.0f, true, textSecondary, juce::Justification::centred);

    nudgeDown.setButtonText (utf8 ("−"));
    nudgeUp.setButtonText ("+");
    for (auto* b : { &nudgeDown, &nudgeUp })
    {
        b->setTooltip (tr ("BPM in 0,1-Schritten"));
        setButtonColours (*b, idle, {}, textPrimary);
    }

    // Labels count from 1 while deck indices count from 0. The panel's own deck is disabled, since
    // copying its tempo to itself has no use: with deckIndex 2, the button marked 3 is greyed.
    for (int n = 1; n <= 4; ++n)
    {
        auto& b = deckBpmButtons[(size_t)(n - 1)];
        b.setButtonText (juce::String (n));
        b.setTooltip (tr ("BPM von Deck ") + juce::String (n) + tr (utf8 (" übernehmen")));
        setButtonColours (b, idle, {}, ThemeManager::deckColour (n - 1));
        b.setEnabled (n - 1 != deckIndex);
    }
    masterBpmButton.setButtonText (tr ("Master"));
    masterBpmButton.setTooltip (tr (utf8 ("BPM des Master-Decks übernehmen")));
    setButtonColours (masterBpmButton, idle, {}, textSecondary);

    syncIndicator->setTooltip (tr ("Tempo und Beatphase dem Master-Deck angleichen"));
    masterIndicator->setTooltip (tr ("Dieses Deck zum Sync-Master machen"));

    slipButton.setButtonText ("SLIP");
    slipButton.setTooltip (tr (
        utf8 ("Slip: Loops, Cue-Preview und Hotcue-Sprünge kehren zur weitergelaufenen Position zurück")));
    quantizeButton.setButtonText ("Q");
    quantizeButton.setTooltip (tr ("Quantize: Cues, Loops und Beatjumps am Beatgrid einrasten"));
    // JUCE flips the toggle state before it calls onClick, so the handlers in wireControls() can
    // store getToggleState() as the new setting.
    for (auto* b : { &slipButton, &quantizeButton, &keyLockButton })
    {
        b->setClickingTogglesState (true);
        setButtonColours (*b, {}, accent, {});
    }

    pitchSlider.setSliderStyle (juce::Slider::LinearVertical);
    pitchSlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    // The fader holds a position from -1 to 1 and not a percentage; applyTempoFromSlider() scales
    // it by the chosen pitch range. An interval of 0 makes it continuous.
    pitchSlider.setRange (-1.0, 1.0, 0.0);
    // Sent without notification so that styling the panel does not set a tempo on the deck.
    pitchSlider.setValue (0.0, juce::dontSendNotification);
    pitchSlider.setDoubleClickReturnValue (true, 0.0);
    pitchSlider.getProperties().set (settings::fkTypeProperty(), (int)settings::tempoFader);
    pitchSlider.setColour (juce::Slider::trackColourId, deckColour.withAlpha (pitchTrackAlpha));
    pitchSlider.setTooltip (tr (utf8 ("Pitch — Doppelklick = 0 %, Range über das Zahnrad-Menü")));

    bendDown.setButtonText (utf8 ("◀"));
    bendDown.setTooltip (tr (utf8 ("Pitch-Bend: gehalten −4 %")));
    bendUp.setButtonText (utf8 ("▶"));
    bendUp.setTooltip (tr (utf8 ("Pitch-Bend: gehalten +4 %")));

    bpmField.setFont (juce::Font (12.0f, juce::Font::bold));
    bpmField.setJustification (juce::Justification::centred);
    // Both decimal signs are allowed. The filter works by character and cannot stop input such as
    // "1.2.3", which parseBpm() has to cope with.
    bpmField.setInputRestrictions (bpmFieldMaxChars, "0123456789.,");
    bpmField.setSelectAllWhenFocused (true);
    bpmField.setTooltip (tr ("Ziel-BPM exakt eingeben (Enter)"));
    bpmField.setColour (juce::TextEditor::backgroundColourId, theme::colour (theme::insetBox));
    bpmField.setColour (juce::TextEditor::textColourId, textPrimary);
    bpmField.setColour (juce::TextEditor::outlineColourId, theme::colour (theme::backgroundPanel));
    bpmField.setColour (juce::TextEditor::focusedOutlineColourId,
                        theme::colour (theme::backgroundPanelActive));

    loopInButton.setButtonText ("IN");
    loopOutButton.setButtonText ("OUT");
    loopSizeDown.setButtonText (utf8 ("◀"));
    loopSizeUp.setButtonText (utf8 ("▶"));
    loopSizeButton.setTooltip (tr (utf8 ("Auto-Loop-Größe in Beats — Klick öffnet alle Größen")));
    // These buttons show a run of loopSizes that starts at firstAutoLoopIndex. wireControls() uses
    // the same offset, so label and posted length stay in step; the run must end within the table.
    for (int i = 0; i < numAutoLoopButtons; ++i)
    {
        auto& b = autoLoopButtons[(size_t)i];
        const auto text = loopSizeLabel (loopSizes[(size_t)(firstAutoLoopIndex + i)]);
        b.setButtonText (text);
        b.setTooltip (tr ("Auto-Loop ") + text + tr (" Beats"));
        setButtonColours (b, {}, accent, {});
    }
    loopActiveButton.setButtonText ("ACTIVE");
    loopActiveButton.setTooltip (tr ("Loop an/aus (Reloop bzw. Auto-Loop)"));
    setButtonColours (loopActiveButton, {}, accent, warning);
    loopDoubleButton.setButtonText ("+");
    loopDoubleButton.setTooltip (tr ("Loop verdoppeln"));

    jumpBackFar.setButtonText (utf8 ("◀◀"));
    jumpBackFar.setTooltip (tr (utf8 ("Beatjump −4×Weite")));
    jumpBack.setButtonText (utf8 ("◀"));
    jumpWidthButton.setButtonText ("1");
    jumpWidthButton.setTooltip (tr (utf8 ("Beatjump-Weite — Klick wechselt 1 → 2 → 4 → 8")));
    jumpForward.setButtonText (utf8 ("▶"));
    jumpForwardFar.setButtonText (utf8 ("▶▶"));
    jumpForwardFar.setTooltip (tr (utf8 ("Beatjump +4×Weite")));

    keyLockButton.setButtonText ("KEY");
    keyLockButton.setTooltip (tr (utf8 ("Key Lock: Tonhöhe bleibt bei Tempoänderung erhalten")));
    keyButton.setButtonText (utf8 ("– ▾"));
    keyButton.setTooltip (tr (utf8 ("Erkannte Tonart — Klick für manuelle Korrektur")));
    setButtonColours (keyButton, {}, {}, deckColour.brighter (0.15f));
    keyShiftButton.setButtonText (utf8 ("±0 ▾"));
    keyShiftButton.setTooltip (tr (utf8 ("Key-Shift in Halbtönen (−6 … +6)")));
    bigSyncButton.setButtonText ("SYNC");
    bigSyncButton.setTooltip (tr ("Tempo und Beatphase dem Master-Deck angleichen"));
    bigSyncButton.setClickingTogglesState (true);
    setButtonColours (bigSyncButton, {}, deckColour, {});

    ejectButton.setTooltip (tr ("Track auswerfen"));
    setButtonColours (ejectButton, idle.withAlpha (ejectButtonAlpha), {}, textSecondary);
    // Matches the "Kein Track" title: there is nothing to eject yet.
    ejectButton.setEnabled (false);

    cueButton.setButtonText ("CUE");
    setButtonColours (cueButton, {}, warning, {});

    // The dark shade is the resting face and the full deck colour the lit one; the play button's
    // pulse fades between the two.
    setButtonColours (playButton, deckColour.withMultipliedBrightness (playButtonBrightness), deckColour,
                      juce::Colours::white, juce::Colours::white);

    gearButton.setTooltip (
        tr (utf8 ("Beatgrid-/Deck-Menü (Slip, Quantize, Grid-Edit, Master, Pitch-Range)")));

    const char* viewTexts[] = { "DECK", "PAD", "STEMS" };
    for (int i = 0; i < 3; ++i)
    {
        auto& b = viewButtons[(size_t)i];
        b.setButtonText (tr (viewTexts[i]));
        b.setTooltip (tr ("Deck-Ansicht: Deck / Pad / Stems"));
        // The shared group makes the three views exclusive, so choosing one switches the others
        // off. The connected edges below join them into one strip, and their order here is the
        // mode number handed to setDeckMode().
        b.setRadioGroupId (viewRadioGroup);
        b.setClickingTogglesState (true);
        setButtonColours (b, theme::colour (theme::backgroundPanel), deckColour.withAlpha (viewButtonOnAlpha),
                          textSecondary, theme::colour (theme::backgroundPrimary));
    }
    viewButtons[0].setConnectedEdges (juce::Button::ConnectedOnRight);
    viewButtons[1].setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    viewButtons[2].setConnectedEdges (juce::Button::ConnectedOnLeft);
}

// Clicks reach the deck by three routes: settings are stored in deck.controls, loop and jump
// actions are posted as commands through postSimple(), and transport actions such as togglePlay()
// are called directly. Tempo changes all end in setTempoRatio(), either from the fader or from a
// target BPM.
void DeckPanel::wireControls()
{
    nudgeDown.onClick = [this] { nudgeBpm (-nudgeStepBpm); };
    nudgeUp.onClick = [this] { nudgeBpm (nudgeStepBpm); };

    for (int i = 0; i < 4; ++i)
        deckBpmButtons[(size_t)i].onClick = [this, i]
        {
            // Takes the other deck's BPM as it is now playing, tempo change included. Zero means
            // there is no tempo to copy, and this deck is left alone.
            const double bpm = engine.getDeck (i).published.effectiveBpm.load (std::memory_order_relaxed);
            if (bpm > 0.0)
                setTargetBpm (bpm);
        };
    masterBpmButton.onClick = [this]
    {
        const double bpm =
            engine.getDeck (engine.getSyncMaster()).published.effectiveBpm.load (std::memory_order_relaxed);
        if (bpm > 0.0)
            setTargetBpm (bpm);
    };

    syncIndicator->onClick = [this] { toggleSyncFromIndicator(); };
    masterIndicator->onClick = [this] { engine.setSyncMaster (deckIndex); };

    slipButton.onClick = [this] { deck.controls.slip.store (slipButton.getToggleState()); };
    quantizeButton.onClick = [this] { deck.controls.quantize.store (quantizeButton.getToggleState()); };
    keyLockButton.onClick = [this] { deck.controls.keyLock.store (keyLockButton.getToggleState()); };
    bigSyncButton.onClick = [this] { deck.controls.sync.store (bigSyncButton.getToggleState()); };

    pitchSlider.onValueChange = [this] { applyTempoFromSlider(); };
    // The factor has to be set before the tempo is applied, because applyTempoFromSlider() reads
    // it. Releasing the button puts it back to 1.0 and applies again, which returns the deck to
    // the fader's tempo.
    bendDown.onPress = [this]
    {
        bendFactor = bendDownFactor;
        applyTempoFromSlider();
    };
    bendUp.onPress = [this]
    {
        bendFactor = bendUpFactor;
        applyTempoFromSlider();
    };
    for (auto* b : { &bendDown, &bendUp })
        b->onRelease = [this]
        {
            bendFactor = 1.0;
            applyTempoFromSlider();
        };

    // Giving up the focus also triggers onFocusLost, so the same text is committed a second time
    // and yields the same ratio.
    bpmField.onReturnKey = [this]
    {
        commitTypedBpm();
        bpmField.giveAwayKeyboardFocus();
    };
    bpmField.onFocusLost = [this] { commitTypedBpm(); };

    loopInButton.onClick = [this] { postSimple ((int)DeckCommand::Type::LoopIn); };
    loopOutButton.onClick = [this] { postSimple ((int)DeckCommand::Type::LoopOut); };
    // Stepping passes true so that a running loop takes the new size at once. Past either end of
    // the table the index simply stays where it is.
    loopSizeDown.onClick = [this] { setLoopSizeIndex (loopSizeIndex - 1, true); };
    loopSizeUp.onClick = [this] { setLoopSizeIndex (loopSizeIndex + 1, true); };
    loopSizeButton.onClick = [this] { showLoopSizeMenu(); };
    for (int i = 0; i < numAutoLoopButtons; ++i)
        autoLoopButtons[(size_t)i].onClick = [this, i]
        {
            // Passes false because the next line posts the AutoLoop command itself; with true, an
            // active loop would receive it twice.
            setLoopSizeIndex (firstAutoLoopIndex + i, false);
            postSimple ((int)DeckCommand::Type::AutoLoop, loopSizes[(size_t)(firstAutoLoopIndex + i)]);
        };
    loopActiveButton.onClick = [this] { onLoopActiveClicked(); };
    loopDoubleButton.onClick = [this] { postSimple ((int)DeckCommand::Type::LoopScale, 2.0); };

    // The sign gives the direction, and the outer buttons jump four times the width: at a width of
    // 8 that is 32 beats. The width is read at the moment of the click, so changing it needs no
    // rewiring.
    jumpBackFar.onClick = [this] { postSimple ((int)DeckCommand::Type::BeatJump, -4.0 * jumpWidth); };
    jumpBack.onClick = [this] { postSimple ((int)DeckCommand::Type::BeatJump, -(double)jumpWidth); };
    jumpWidthButton.onClick = [this] { cycleJumpWidth(); };
    jumpForward.onClick = [this] { postSimple ((int)DeckCommand::Type::BeatJump, (double)jumpWidth); };
    jumpForwardFar.onClick = [this] { postSimple ((int)DeckCommand::Type::BeatJump, 4.0 * jumpWidth); };

    keyButton.onClick = [this] { showKeyMenu(); };
    keyShiftButton.onClick = [this] { showKeyShiftMenu(); };

    ejectButton.onClick = [this] { deck.eject(); };
    // Cue works on press and release and not on a click, since the deck has to know how long the
    // button is held.
    cueButton.onPress = [this] { deck.pressCue(); };
    cueButton.onRelease = [this] { deck.releaseCue(); };
    playButton.onClick = [this] { deck.togglePlay(); };
    // The refresh tick comes late on a busy message thread; a press on a deck that has just
    // become ready must not meet a button still greyed from before the load.
    playButton.onPressStarting = cueButton.onPressStarting = [this] { refreshTransport(); };
    gearButton.onClick = [this] { showBeatgridMenu (&gearButton); };
    jogDisplay->onRightClick = [this] { showBeatgridMenu (jogDisplay.get()); };
    lcdDisplay->onRightClick = [this] { showBeatgridMenu (lcdDisplay.get()); };

    for (int i = 0; i < 3; ++i)
        viewButtons[(size_t)i].onClick = [this, i] { setDeckMode (i, true); };
}

//==============================================================================
// Tempo

void DeckPanel::setTargetBpm (double bpm)
{
    // The target is turned into a ratio to the track's own BPM: 130 on a 125 BPM track gives 1.04,
    // which is then held within the deck's limits.
    const double trackBpm = deck.published.bpm.load (std::memory_order_relaxed);
    // Written as !(x > 0.0) so that NaN is refused along with zero and negative values. Infinity
    // would pass that test, hence the separate isfinite check.
    if (!(trackBpm > 0.0) || !(bpm > 0.0) || !std::isfinite (bpm))
        return;
    // Clears any bend, so that a later fader move is not multiplied by a leftover factor.
    bendFactor = 1.0;
    deck.setTempoRatio (juce::jlimit (Deck::minTempoRatio, Deck::maxTempoRatio, bpm / trackBpm));
}

void DeckPanel::nudgeBpm (double delta)
{
    // Starts from the BPM now playing, so nudges build on whatever the fader or an earlier target
    // has set. With no tempo published, nothing happens.
    const double bpm = deck.published.effectiveBpm.load (std::memory_order_relaxed);
    if (bpm > 0.0)
        setTargetBpm (bpm + delta);
}

void DeckPanel::applyTempoFromSlider()
{
    const double range = (double)deck.controls.pitchRangePercent.load (std::memory_order_relaxed);
    // The bend multiplies the fader's ratio. With a range of 8 percent and the fader at 0.5 the
    // ratio is 1.04; a bend factor of 1.04 on top makes it 1.0816.
    const double ratio = (1.0 + pitchSlider.getValue() * range / 100.0) * bendFactor;
    deck.setTempoRatio (juce::jlimit (Deck::minTempoRatio, Deck::maxTempoRatio, ratio));
}

// Reads the number at the start of the text and ignores the rest: "128,5 x" gives 128.5 and
// "12.5.3" gives 12.5. Text without a leading number, such as "-5", gives 0.0, which
// setTargetBpm() ignores, so a bad entry leaves the tempo as it was.
double DeckPanel::parseBpm (const juce::String& text)
{
    // The comma becomes a point because getDoubleValue() accepts only a point as decimal sign.
    const auto s = text.replaceCharacter (',', '.').trimStart();
    int end = 0;
    bool point = false;
    for (; end < s.length(); ++end)
    {
        const auto c = s[end];
        if (c == '.' && !point)
            point = true;
        else if (!juce::CharacterFunctions::isDigit (c))
            break;
    }
    const auto number = s.substring (0, end);
    // A lone "." passes the scan above, so at least one digit is required before converting.
    return number.containsAnyOf ("0123456789") ? number.getDoubleValue() : 0.0;
}

void DeckPanel::commitTypedBpm()
{
    setTargetBpm (parseBpm (bpmField.getText()));
}

void DeckPanel::toggleSyncFromIndicator()
{
    // Inverts the deck's own flag and not the lamp's toggle state, so the result is right even if
    // the lamp has not been refreshed yet.
    deck.controls.sync.store (!deck.controls.sync.load());
}

//==============================================================================
// Loops and jumps

void DeckPanel::postSimple (int type, double a)
{
    // The meaning of a depends on the type: a length in beats for AutoLoop, signed beats for
    // BeatJump, a factor for LoopScale. The other fields keep their defaults.
    DeckCommand command;
    command.type = (DeckCommand::Type)type;
    command.a = a;
    deck.postCommand (command);
}

juce::String DeckPanel::loopSizeLabel (double beats)
{
    // Whole sizes print as integers and smaller ones as fractions: 4.0 gives "4" and 0.25 gives
    // "1/4". Rounding the reciprocal absorbs floating-point error. Zero or less gives "0" and
    // avoids the division.
    if (beats >= 1.0)
        return juce::String ((int)beats);
    return beats > 0.0 ? "1/" + juce::String (juce::roundToInt (1.0 / beats)) : juce::String ("0");
}

double DeckPanel::loopSizeForIndex (int index)
{
    // An index outside the table gives the nearest end: -1 returns the first size.
    return loopSizes[(size_t)juce::jlimit (0, numLoopSizes - 1, index)];
}

void DeckPanel::setLoopSizeIndex (int index, bool apply)
{
    loopSizeIndex = juce::jlimit (0, numLoopSizes - 1, index);
    const double beats = loopSizes[(size_t)loopSizeIndex];
    deck.controls.autoLoopBeats.exchange (beats);
    loopSizeButton.setButtonText (loopSizeLabel (beats) + juce::String::fromUTF8 (" ▾"));
    // With no loop running only the chosen size changes; it is used when the next auto loop is
    // set.
    if (apply && deck.published.loopActive.load (std::memory_order_relaxed) && beats > 0.0)
        postSimple ((int)DeckCommand::Type::AutoLoop, beats);
}

void DeckPanel::onLoopActiveClicked()
{
    const double start = deck.published.loopStart.load (std::memory_order_relaxed);
    const double end = deck.published.loopEnd.load (std::memory_order_relaxed);
    // A start of zero or more that lies before the end means the deck still holds a loop, which is
    // switched on or off. Otherwise there is nothing to toggle, and a new loop of the selected
    // size is set.
    if (start >= 0.0 && start < end)
        postSimple ((int)DeckCommand::Type::LoopToggle);
    else
        postSimple ((int)DeckCommand::Type::AutoLoop, loopSizes[(size_t)loopSizeIndex]);
}

void DeckPanel::cycleJumpWidth()
{
    // Doubles until the maximum is reached and then starts over at 1, so the width stays a power
    // of two.
    jumpWidth = jumpWidth < maxJumpWidth ? jumpWidth * 2 : 1;
    jumpWidthButton.setButtonText (juce::String (jumpWidth));
}
