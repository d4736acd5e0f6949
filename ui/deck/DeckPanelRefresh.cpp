// The deck panel's 50 ms refresh: mirrors the deck's published state into the controls, counts
// plays, saves changed cues and loops, and applies the sync-off behaviour.

#include "audio/AudioEngine.h"
#include "library/LibraryService.h"
#include "settings/JogOptions.h"
#include "settings/Localisation.h"
#include "settings/Settings.h"
#include "settings/ThemeManager.h"
#include "ui/deck/CircularDeckDisplay.h"
#include "ui/deck/DeckPanel.h"
#include "ui/deck/LcdDeckDisplay.h"
#include "ui/waveform/StemDeckView.h"

#include <cmath>

namespace
{
// Length of one half of the blinking: danger colour for 400 ms, then white for 400 ms.
constexpr int warnBlinkMs = 400;
// Both limits are in beats. The bar phase counts whole bars, so refreshSync multiplies it by
// beatsPerBar before comparing.
constexpr double beatOffsetLimit = 0.15;
constexpr double barOffsetLimit = 0.5;
constexpr int beatsPerBar = 4;
// A loop lights an auto-loop button when its length is within 10 percent of the button's: for 4
// beats, anything between 3.6 and 4.4.
constexpr double loopMatchShare = 0.1;
constexpr double sliderFollowTolerance = 0.0001;
// The CUE button's dark face: the cue colour scaled by 0.6329114 per channel.
constexpr int cueFaceNumerator = 6329114;
constexpr int cueFaceDenominator = 10000000;

// Fractions are cut off, not rounded: 125.9 gives "02:05". Negative times show as "00:00", and
// minutes run on past an hour, so 3725 gives "62:05".
juce::String minutesSeconds (double seconds)
{
    const int whole = (int)juce::jmax (0.0, seconds);
    return juce::String::formatted ("%02d:%02d", whole / 60, whole % 60);
}

// How far apart two phases are, ignoring whole turns.
double phaseOffset (double own, double master)
{
    // Phases run in a circle, so 0.95 and 0.05 are close: the difference 0.9 minus its rounded
    // value 1 leaves 0.1. The result never exceeds 0.5.
    const double d = own - master;
    return std::abs (d - std::round (d));
}

// A loop counts only with both ends in order. A negative start means none has been set, and a
// start without a later end is not yet a loop.
bool hasLoop (const Deck& deck)
{
    const double start = deck.published.loopStart.load (std::memory_order_relaxed);
    return start >= 0.0 && start < deck.published.loopEnd.load (std::memory_order_relaxed);
}
} // namespace

// True in the states where a loaded track can be operated. The refresh methods grey out most
// controls by it, so a new deck state that should allow operation has to be added here.
bool DeckPanel::isUsable() const noexcept
{
    const auto s = deck.getState();
    return s == Deck::State::Ready || s == Deck::State::Playing || s == Deck::State::Paused ||
           s == Deck::State::CuePreview;
}

void DeckPanel::setClock (Clock c)
{
    JUCE_ASSERT_MESSAGE_THREAD
    clock = std::move (c);
}

// Runs one refresh. The order matters: a track change is handled first, because the play count and
// the save logic rely on lastTrack, playCounted and lastCueRevision having been reset for the new
// track.
void DeckPanel::timerCallback()
{
    const auto now = nowMs();
    // Fetched once and held, so that the comparison, the reset and the play count in this pass all
    // speak of the same track.
    const auto track = deck.getCurrentTrack();

    ejectButton.setEnabled (track != nullptr);

    // Low-resource mode forces type 0, the circular display, whatever the deck's own setting says.
    const int displayType = settings::daZoLowResMode.load (std::memory_order_relaxed)
                                ? 0
                                : settings::jogFx (deckIndex).displayType.load (std::memory_order_relaxed);
    if (displayType != jogDisplayType)
    {
        jogDisplayType = displayType;
        // In the other modes only the value is remembered; visibility is left alone, since these
        // displays belong to mode 0.
        if (deckMode == 0)
        {
            jogDisplay->setVisible (displayType != 1);
            lcdDisplay->setVisible (displayType == 1);
        }
    }

    const int state = (int)deck.getState();
    // The frame drawn in paint() depends on the state, so a change of state needs a repaint of the
    // whole panel.
    if (state != lastDeckState)
    {
        lastDeckState = state;
        repaint();
    }

    // lastTrackSeen makes the first pass run the reset even for an empty deck, where both pointers
    // are null and would compare as equal.
    if (!lastTrackSeen || track != lastTrack)
        refreshNewTrack (track);

    // Counts one play per load, at the first refresh that finds the deck playing. Pausing and
    // resuming does not count again; only a new track clears the flag. Files without a library id
    // are not counted.
    if (!playCounted && deck.getState() == Deck::State::Playing && track != nullptr && track->trackId > 0)
    {
        playCounted = true;
        library.recordPlay (track->trackId);
    }

    refreshSaves (now);
    refreshTexts (now);
    refreshTransport();
    refreshSync();
    refreshTempo();
    refreshLoops();

    for (auto* pad : hotcuePads)
        pad->refresh();
}

// Moves all per-track bookkeeping to the new track, or to none. The pending save has to be written
// first, because the lines after it overwrite the state it depends on.
void DeckPanel::refreshNewTrack (const std::shared_ptr<LoadedTrack>& track)
{
    // A save still waiting for its quiet time belongs to the track that is leaving.
    flushPendingSave();

    lastTrack = track;
    lastTrackSeen = true;
    playCounted = false;
    savePending = false;
    // Takes over the revision as it stands, so cues that arrived with the load are not mistaken
    // for an edit and saved straight back.
    lastCueRevision = deck.published.cueRevision.load (std::memory_order_relaxed);

    stemDeck->resetForNewTrack();

    // Tracks without a library entry and an empty deck both become 0, for which no cover is
    // requested.
    const juce::int64 id = track != nullptr && track->trackId > 0 ? (juce::int64)track->trackId : 0;
    if (id != coverTrackId)
    {
        coverTrackId = id;
        jogDisplay->setCoverTrackId (id);
    }
    if (id > 0)
    {
        // The image may arrive after the display is gone, so the callback holds a SafePointer. The
        // id travels with the image because the deck may have moved on to another track by then.
        juce::Component::SafePointer<CircularDeckDisplay> display (jogDisplay.get());
        library.getCoverThumbnail (id,
                                   [display, id] (const juce::Image& image)
                                   {
                                       if (display != nullptr)
                                           display->setCoverImage (image, id);
                                   });
    }
}

// Writes the snapshot taken at the last change, not the deck's current state: when this is called
// for a track change, the deck already holds the new track's cues. Does nothing if no save is
// waiting or the track has no library id.
void DeckPanel::flushPendingSave()
{
    if (savePending && pendingSaveTrackId > 0)
        library.saveDeckState (pendingSaveTrackId, pendingSaveState);
    savePending = false;
    pendingSaveTrackId = 0;
}

// Saves cues and loops once they have been quiet for saveDelayMs. Every new revision restarts the
// wait, so dragging a cue around ends in one write instead of one per refresh.
void DeckPanel::refreshSaves (std::uint32_t now)
{
    const auto revision = deck.published.cueRevision.load (std::memory_order_relaxed);
    if (revision != lastCueRevision)
    {
        lastCueRevision = revision;
        savePending = true;
        saveDeadline = now + (std::uint32_t)saveDelayMs;
        // Track id and state are recorded together at each change, so flushPendingSave can still
        // write them to the right entry if the track leaves during the wait.
        pendingSaveTrackId = lastTrack != nullptr ? lastTrack->trackId : 0;
        pendingSaveState = deck.getStoredState();
        return;
    }
    // Unsigned difference: right across the counter's wrap.
    if (savePending && (std::int32_t) (now - saveDeadline) >= 0)
    {
        savePending = false;
        pendingSaveTrackId = 0;
        // The track is still on the deck here, so its state is read afresh instead of taking the
        // snapshot.
        if (lastTrack != nullptr && lastTrack->trackId > 0)
            library.saveDeckState (lastTrack->trackId, deck.getStoredState());
    }
}

// Decides whether refreshTexts may skip its work. Anything the labels show has to be a field of
// ShownTexts and be compared here, otherwise its label stays stale until some other field changes.
bool DeckPanel::ShownTexts::operator== (const ShownTexts& o) const noexcept
{
    return track == o.track && state == o.state && loadError == o.loadError && dropNotice == o.dropNotice &&
           durationSeconds == o.durationSeconds && remainingSeconds == o.remainingSeconds &&
           warnPhase == o.warnPhase && effectiveBpm == o.effectiveBpm && bpmFocused == o.bpmFocused &&
           key == o.key && pitchRange == o.pitchRange && keyShift == o.keyShift && language == o.language &&
           colours == o.colours;
}

// Gathers everything the labels depend on, compares it with what was shown last and rewrites the
// labels only if something differs.
void DeckPanel::refreshTexts (std::uint32_t now)
{
    const auto state = deck.getState();
    // The signed view of the difference survives the counter's wrap: with now at 5 and a deadline
    // of 4294967290 it gives 11, so the notice has expired.
    if (dropNotice.isNotEmpty() && (std::int32_t) (now - dropNoticeUntil) >= 0)
        dropNotice.clear();

    const double duration = deck.published.duration.load (std::memory_order_relaxed);
    const double position = deck.published.position.load (std::memory_order_relaxed);
    const double remaining = juce::jmax (0.0, duration - position);
    // The countdown warns only on a playing deck with a known duration; a paused deck near its end
    // does not blink.
    const bool warn = state == Deck::State::Playing && duration > 0.0 &&
                      remaining <= settings::deckWarnSeconds.load (std::memory_order_relaxed);
    const double effectiveBpm = deck.published.effectiveBpm.load (std::memory_order_relaxed);

    // The texts are built only when something they show changed: on an idle deck nothing does.
    ShownTexts inputs;
    // Serves only as an identity to compare and is not followed, so the stored copy does not keep
    // the track alive.
    inputs.track = lastTrack.get();
    inputs.state = (int)state;
    if (lastTrack == nullptr && state == Deck::State::LoadFailed)
        inputs.loadError = deck.getLoadError();
    inputs.dropNotice = dropNotice;
    // Whole seconds are all the labels show, so finer changes cause no rewrite. -1 marks an
    // unknown duration and keeps it apart from a track shorter than one second, which gives 0.
    inputs.durationSeconds = duration > 0.0 ? (int)duration : -1;
    inputs.remainingSeconds = (int)remaining;
    // Phase 0 is no warning, 1 the danger colour, 2 white. At 1000 ms the division gives 2, even,
    // so phase 1; at 1300 ms it gives 3, so phase 2. Being one of the inputs, each change of phase
    // triggers the rewrite that makes the label blink.
    inputs.warnPhase = !warn ? 0 : ((now / warnBlinkMs) % 2u) == 0 ? 1 : 2;
    inputs.effectiveBpm = effectiveBpm;
    inputs.bpmFocused = bpmField.hasKeyboardFocus (true);
    inputs.key = deck.getKeyText();
    inputs.pitchRange =
        juce::roundToInt ((double)deck.controls.pitchRangePercent.load (std::memory_order_relaxed));
    inputs.keyShift = deck.controls.keyShift.load (std::memory_order_relaxed);
    inputs.language = Localisation::instance().getLanguage();
    // Part of the inputs so that a change of theme recolours the labels even on an idle deck.
    inputs.colours = { theme::colour (theme::textPrimary).getARGB(),
                       theme::colour (theme::textSecondary).getARGB(),
                       theme::colour (theme::accentWarning).getARGB(),
                       theme::colour (theme::accentDanger).getARGB() };
    if (shownTexts.has_value() && *shownTexts == inputs)
        return;
    shownTexts = inputs;

    if (lastTrack != nullptr)
    {
        const auto name = lastTrack->file.getFileNameWithoutExtension();
        const auto fromName =
            name.isNotEmpty() ? name : juce::File (lastTrack->fileName).getFileNameWithoutExtension();
        // Splits at the first " - " only: "A - B - C" shows "A" on the second line and "B - C" as
        // the title. A name without the separator becomes the title alone.
        if (fromName.contains (" - "))
        {
            titleLabel.setText (fromName.fromFirstOccurrenceOf (" - ", false, false).trim(),
                                juce::dontSendNotification);
            secondLabel.setText (fromName.upToFirstOccurrenceOf (" - ", false, false).trim(),
                                 juce::dontSendNotification);
        }
        else
        {
            titleLabel.setText (fromName, juce::dontSendNotification);
            secondLabel.setText ({}, juce::dontSendNotification);
        }
        secondLabel.setColour (juce::Label::textColourId, theme::colour (theme::textSecondary));
    }
    else if (state == Deck::State::LoadFailed)
    {
        titleLabel.setText (tr ("Ladefehler"), juce::dontSendNotification);
        secondLabel.setText (Localisation::instance().translate (deck.getLoadError()),
                             juce::dontSendNotification);
        secondLabel.setColour (juce::Label::textColourId, theme::colour (theme::accentDanger));
    }
    else if (state == Deck::State::Loading)
    {
        secondLabel.setText (tr (juce::String::fromUTF8 ("LÄDT...")), juce::dontSendNotification);
        secondLabel.setColour (juce::Label::textColourId, theme::colour (theme::accentWarning));
    }
    else
    {
        titleLabel.setText (tr ("Kein Track"), juce::dontSendNotification);
        secondLabel.setText ({}, juce::dontSendNotification);
    }

    // Comes after the track branches so that it overrides their second line; the title stays as
    // they set it.
    if (dropNotice.isNotEmpty())
    {
        secondLabel.setText (dropNotice, juce::dontSendNotification);
        secondLabel.setColour (juce::Label::textColourId, theme::colour (theme::accentDanger));
    }

    if (duration > 0.0)
    {
        remainingLabel.setText ("-" + minutesSeconds (remaining), juce::dontSendNotification);
        durationLabel.setText (minutesSeconds (duration), juce::dontSendNotification);
    }
    else
    {
        remainingLabel.setText ("--:--", juce::dontSendNotification);
        durationLabel.setText ({}, juce::dontSendNotification);
    }

    const auto colour = inputs.warnPhase == 0   ? theme::colour (theme::textPrimary)
                        : inputs.warnPhase == 1 ? theme::colour (theme::accentDanger)
                                                : juce::Colours::white;
    remainingLabel.setColour (juce::Label::textColourId, colour);

    // While the field has the focus, the text being typed is left alone. Losing the focus changes
    // the inputs, so the next refresh puts the deck's tempo back in.
    if (!inputs.bpmFocused)
        bpmField.setText (effectiveBpm > 0.0 ? juce::String (effectiveBpm, 2) : juce::String(), false);
    bpmField.setEnabled (effectiveBpm > 0.0);

    const auto& key = inputs.key;
    const int shift = inputs.keyShift;
    const auto arrow = juce::String::fromUTF8 (" ▾");
    keyLabel.setText (key, juce::dontSendNotification);
    pitchRangeLabel.setText (juce::String::fromUTF8 ("±") + juce::String (inputs.pitchRange) + "%",
                             juce::dontSendNotification);
    keyButton.setButtonText ((key.isEmpty() ? juce::String::fromUTF8 ("–") : key) + arrow);
    keyShiftButton.setButtonText ((shift > 0   ? "+" + juce::String (shift)
                                   : shift < 0 ? juce::String (shift)
                                               : juce::String::fromUTF8 ("±0")) +
                                  arrow);
}

void DeckPanel::refreshTransport()
{
    const bool usable = isUsable();
    const auto state = deck.getState();
    playButton.setEnabled (usable);
    cueButton.setEnabled (usable);

    // 0 means the deck reports no colour for its main cue; the theme's warning colour then stands
    // in.
    const auto reported = deck.published.mainCueColour.load (std::memory_order_relaxed);
    const auto cueColour = reported != 0 ? juce::Colour (reported) : theme::colour (theme::accentWarning);
    // Setting a colour looks its name up in the framework's string pool: only when it changed.
    if (cueColour.getARGB() != shownCueColour)
    {
        shownCueColour = cueColour.getARGB();
        auto dim = [] (juce::uint8 v)
        { return (juce::uint8) ((int)v * cueFaceNumerator / cueFaceDenominator); };
        cueButton.setColour (juce::TextButton::buttonOnColourId, cueColour);
        // The unlit face is the same colour darkened, so the button shows the cue's colour in both
        // states. Alpha is passed on unscaled.
        cueButton.setColour (juce::TextButton::buttonColourId,
                             juce::Colour (dim (cueColour.getRed()), dim (cueColour.getGreen()),
                                           dim (cueColour.getBlue()), cueColour.getAlpha()));
    }

    playButton.setToggleState (state == Deck::State::Playing, juce::dontSendNotification);
    cueButton.setToggleState (state == Deck::State::CuePreview, juce::dontSendNotification);
    // The play button pulses while the deck could play but does not.
    const bool pulse = usable && state != Deck::State::Playing;
    // Testing the old flag as well gives one last repaint when the pulse ends, which wipes its
    // final frame off the button.
    if (pulse || playButton.pulse)
        playButton.repaint();
    playButton.pulse = pulse;
}

// Mirrors the sync, key and mode switches and works out how far this deck has drifted from the
// sync master.
void DeckPanel::refreshSync()
{
    const bool usable = isUsable();
    const bool hasBpm = deck.published.bpm.load (std::memory_order_relaxed) > 0.0;
    const bool syncOn = deck.controls.sync.load (std::memory_order_relaxed);
    bigSyncButton.setEnabled (usable && hasBpm);
    bigSyncButton.setToggleState (syncOn, juce::dontSendNotification);

    int warning = 0;
    const int masterIndex = engine.getSyncMaster();
    // A warning makes sense only for a running deck that follows another one; the master itself
    // has nothing to be compared with.
    if (syncOn && deck.getState() == Deck::State::Playing && hasBpm && masterIndex != deckIndex)
    {
        auto& master = engine.getDeck (masterIndex);
        if (master.getState() == Deck::State::Playing &&
            master.published.bpm.load (std::memory_order_relaxed) > 0.0)
        {
            const double ownBeat = deck.published.beatPhase.load (std::memory_order_relaxed);
            const double masterBeat = master.published.beatPhase.load (std::memory_order_relaxed);
            const double ownBar = deck.published.barPhase.load (std::memory_order_relaxed);
            const double masterBar = master.published.barPhase.load (std::memory_order_relaxed);
            // Negative phases are unknown and are skipped. The beat is tested first because it is
            // the worse fault: beat phases 0.9 and 0.1 lie 0.2 apart, above 0.15, which gives 2.
            // With matching beats, bar phases 0.10 and 0.35 are 0.25 bars or one beat apart, which
            // gives 1.
            if (ownBeat >= 0.0 && masterBeat >= 0.0 && phaseOffset (ownBeat, masterBeat) > beatOffsetLimit)
                warning = 2;
            else if (ownBar >= 0.0 && masterBar >= 0.0 &&
                     phaseOffset (ownBar, masterBar) * beatsPerBar >= barOffsetLimit)
                warning = 1;
        }
    }
    if (warning != syncWarning)
    {
        syncWarning = warning;
        // The order follows the warning values 0, 1 and 2, because the warning is used as the
        // index.
        const char* tips[] = { "Tempo und Beatphase dem Master-Deck angleichen",
                               "Bar-Versatz — SYNC erneut drücken, um die Takt-Phase auszurichten",
                               "Beat-Versatz zu groß — SYNC erneut drücken" };
        bigSyncButton.setTooltip (tr (juce::String::fromUTF8 (tips[warning])));
        // The ring around the button is drawn by the panel's paint(), so the panel is repainted
        // and not just the button.
        repaint();
    }

    syncIndicator->setEnabled (usable && hasBpm);
    syncIndicator->setToggleState (syncOn, juce::dontSendNotification);
    masterIndicator->setToggleState (masterIndex == deckIndex, juce::dontSendNotification);
    // The caption is translated again only when the language has changed, not on each refresh.
    if (const int language = Localisation::instance().getLanguage(); language != shownMasterLanguage)
    {
        shownMasterLanguage = language;
        masterIndicator->setButtonText (tr ("MASTER"));
    }

    keyLockButton.setEnabled (usable);
    keyLockButton.setToggleState (deck.controls.keyLock.load (std::memory_order_relaxed),
                                  juce::dontSendNotification);
    keyButton.setEnabled (usable);
    keyShiftButton.setEnabled (usable);
    quantizeButton.setEnabled (hasBpm);
    quantizeButton.setToggleState (deck.controls.quantize.load (std::memory_order_relaxed),
                                   juce::dontSendNotification);
    slipButton.setEnabled (usable);
    slipButton.setToggleState (deck.controls.slip.load (std::memory_order_relaxed),
                               juce::dontSendNotification);
}

// Keeps the pitch slider and the deck's tempo in agreement: while sync is on it remembers the
// synced tempo, when sync goes off it applies the chosen behaviour once, and otherwise the slider
// follows the deck.
void DeckPanel::refreshTempo()
{
    const bool syncOn = deck.controls.sync.load (std::memory_order_relaxed);
    const double range = (double)deck.controls.pitchRangePercent.load (std::memory_order_relaxed);
    // Turns a tempo ratio into a slider position from -1 to 1: at a range of 8 percent, 1.04 gives
    // 0.5, while 1.10 is held at 1. A range of 0 gives the middle instead of a division by zero.
    auto sliderFor = [range] (double ratio)
    { return range > 0.0 ? juce::jlimit (-1.0, 1.0, (ratio - 1.0) * 100.0 / range) : 0.0; };

    if (syncOn)
    {
        // Noted on every refresh, so the last synced tempo is still at hand on the pass that finds
        // sync switched off.
        syncedTempoRatio = deck.published.effectiveTempoRatio.load (std::memory_order_relaxed);
        syncWasOn = true;
    }
    else if (syncWasOn)
    {
        // Cleared at once, so this branch runs a single time per switch-off and later passes reach
        // the slider-following branch.
        syncWasOn = false;
        bendFactor = 1.0;
        // Behaviour 1 returns to the track's original tempo; any other value carries on at the
        // tempo sync had reached. The slider is moved without notification in both cases, so its
        // own change handler does not set the tempo a second time.
        if (settings::syncOffBehaviour.load (std::memory_order_relaxed) == 1)
        {
            deck.controls.tempoRatioInput.store (1.0);
            pitchSlider.setValue (0.0, juce::dontSendNotification);
        }
        else
        {
            const double ratio = syncedTempoRatio > 0.0
                                     ? syncedTempoRatio
                                     : deck.published.effectiveTempoRatio.load (std::memory_order_relaxed);
            deck.setTempoRatio (ratio);
            pitchSlider.setValue (sliderFor (ratio), juce::dontSendNotification);
        }
    }
    else if (bendFactor == 1.0 && !pitchSlider.isMouseButtonDown())
    {
        const double target = sliderFor (deck.controls.tempoRatioInput.load (std::memory_order_relaxed));
        if (std::abs (target - pitchSlider.getValue()) > sliderFollowTolerance)
            pitchSlider.setValue (target, juce::dontSendNotification);
    }

    pitchSlider.setEnabled (!syncOn);
    bendDown.setEnabled (isUsable() && !syncOn);
    bendUp.setEnabled (isUsable() && !syncOn);
}

// Enables the loop and jump controls, matches the chosen loop size to the deck's and lights the
// auto-loop button that fits the current loop.
void DeckPanel::refreshLoops()
{
    const bool usable = isUsable();
    const double trackBpm = deck.published.bpm.load (std::memory_order_relaxed);
    const bool withBpm = usable && trackBpm > 0.0;
    for (juce::Button* b :
         std::initializer_list<juce::Button*>{ &loopSizeDown, &loopSizeUp, &loopSizeButton, &jumpBackFar,
                                               &jumpBack, &jumpWidthButton, &jumpForward, &jumpForwardFar })
        b->setEnabled (withBpm);
    for (auto& b : autoLoopButtons)
        b.setEnabled (withBpm);
    if (!withBpm && gridEdit)
    {
        gridEdit = false;
        deck.setGridEditing (false);
        if (onGridEditModeChanged != nullptr)
            onGridEditModeChanged (false);
    }

    const double autoBeats = deck.controls.autoLoopBeats.load (std::memory_order_relaxed);
    if (std::abs (autoBeats - loopSizes[(size_t)loopSizeIndex]) > 1e-9)
    {
        int nearest = 0;
        for (int i = 1; i < numLoopSizes; ++i)
            if (std::abs (loopSizes[(size_t)i] - autoBeats) <
                std::abs (loopSizes[(size_t)nearest] - autoBeats))
                nearest = i;
        loopSizeIndex = nearest;
        loopSizeButton.setButtonText (loopSizeLabel (loopSizes[(size_t)nearest]) +
                                      juce::String::fromUTF8 (" ▾"));
    }

    const bool loopExists = hasLoop (deck);
    const bool loopActive = deck.published.loopActive.load (std::memory_order_relaxed);
    const double start = deck.published.loopStart.load (std::memory_order_relaxed);
    const double end = deck.published.loopEnd.load (std::memory_order_relaxed);
    const double lengthBeats = trackBpm > 0.0 && loopExists ? (end - start) * trackBpm / 60.0 : 0.0;
    const std::array<juce::uint32, 3> loopColourKey{ (juce::uint32)loopSizeIndex,
                                                     theme::colour (theme::accentPrimary).getARGB(),
                                                     theme::colour (theme::textPrimary).getARGB() };
    const bool recolour = loopColourKey != shownLoopColours;
    shownLoopColours = loopColourKey;
    for (int i = 0; i < numAutoLoopButtons; ++i)
    {
        auto& b = autoLoopButtons[(size_t)i];
        const double beats = loopSizes[(size_t)(firstAutoLoopIndex + i)];
        if (recolour)
            b.setColour (juce::TextButton::textColourOffId, firstAutoLoopIndex + i == loopSizeIndex
                                                                ? theme::colour (theme::accentPrimary)
                                                                : theme::colour (theme::textPrimary));
        b.setToggleState (loopActive && lengthBeats > 0.0 &&
                              std::abs (lengthBeats - beats) < beats * loopMatchShare,
                          juce::dontSendNotification);
    }

    loopInButton.setEnabled (usable);
    loopOutButton.setEnabled (usable && start >= 0.0);
    loopActiveButton.setEnabled (usable && (loopExists || trackBpm > 0.0));
    loopActiveButton.setToggleState (loopActive, juce::dontSendNotification);
    loopDoubleButton.setEnabled (usable && loopExists);
}
