// The program side of the scenes page: take, cut, crossfader, cues, the show player, blackout,
// freeze and recording, driven by the page's timer.

#include "vfx/editors/VfxScenesWorkspace.h"

#include "settings/Localisation.h"
#include "settings/ThemeManager.h"
#include "ui/look/KnobKind.h"
#include "vfx/engine/show/ShowNames.h"

namespace vfx
{
namespace
{
constexpr double firstTickSeconds = 1.0 / 60.0;
constexpr double minTransitionMs = 1.0;

juce::Colour token (const theme::ColourToken& t)
{
    return theme::colour (t);
}
} // namespace

// take() and timerCallback() both read time here, so an injected clock drives the start mark and
// the progress alike. Taking one of them from the system counter instead would make their
// difference meaningless.
double VfxScenesWorkspace::nowMs() const
{
    return clock != nullptr ? clock() : juce::Time::getMillisecondCounterHiRes();
}

void VfxScenesWorkspace::wireProgramControls()
{
    crossfaderCaption.setText (
        juce::String (juce::CharPointer_UTF8 ("Program  \xe2\x97\x84 Crossfader \xe2\x96\xba  Preview")),
        juce::dontSendNotification);
    crossfaderCaption.setJustificationType (juce::Justification::centred);
    crossfaderSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    crossfaderSlider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    crossfaderSlider.setRange (0.0, 1.0, 0.0);
    crossfaderSlider.getProperties().set (uistyle::slimSliderProperty(), true);
    // The literal is split because a hex escape takes every hex digit that follows: unsplit, the b
    // and e of the word would be read as part of \x9c.
    transitionLabel.setText (tr ("\xc3\x9c"
                                 "bergang"),
                             juce::dontSendNotification);
    // Item index k is the transition index k of the transition renderer.
    transitionBox.addItemList (transitionNames(), 1);
    // Set without notification and before onChange is assigned, so the box takes over the view's
    // value instead of writing to it.
    transitionBox.setSelectedItemIndex (programView.transitionType.load(), juce::dontSendNotification);
    takeButton.setButtonText (tr ("Take"));
    cutButton.setButtonText (tr ("Cut"));
    programLockToggle.setButtonText (tr ("Program-Lock"));
    blackoutButton.setButtonText (tr ("Blackout"));
    freezeButton.setButtonText (tr ("Freeze"));
    recordButton.setButtonText (tr ("REC"));

    takeButton.onClick = [this] { take(); };
    cutButton.onClick = [this] { cut(); };
    crossfaderSlider.onValueChange = [this]
    {
        // While a take runs, timerCallback() owns the progress, so a drag must not write a
        // competing value.
        if (!transitionRunning)
            programView.transitionProgress = juce::jlimit (0.0f, 1.0f, (float)crossfaderSlider.getValue());
    };
    transitionBox.onChange = [this] { programView.transitionType = transitionBox.getSelectedItemIndex(); };
    programLockToggle.onClick = [this]
    {
        // Disabling the controls stops the mouse only. Shortcuts and registry triggers call take()
        // and cut() directly, which is why both test the toggle again.
        const bool unlocked = !programLockToggle.getToggleState();
        takeButton.setEnabled (unlocked);
        cutButton.setEnabled (unlocked);
        crossfaderSlider.setEnabled (unlocked);
    };
    blackoutButton.onClick = [this]
    {
        toggleBlackout();
        blackoutButton.setColour (
            juce::TextButton::textColourOffId,
            token (programView.blackout.load() ? theme::accentDanger : theme::textPrimary));
    };
    freezeButton.onClick = [this]
    {
        toggleFreeze();
        freezeButton.setColour (juce::TextButton::textColourOffId,
                                token (programView.freeze.load() ? theme::statusReady : theme::textPrimary));
    };
    recordButton.onClick = [this] { toggleRecording(); };

    livePanel.onCue = [this] (const juce::String& id) { cueScene (id); };
    livePanel.onPlaylistChanged = [this] (const VfxPlaylist& show) { player.show = show; };
    livePanel.onPlay = [this] { playShow(); };
    livePanel.onStop = [this] { stopShow(); };
    livePanel.onNext = [this] { nextInShow(); };
}

// Only marks the start; timerCallback() moves the progress and puts the scene on air at the end. A
// second take during a running one starts again from zero.
void VfxScenesWorkspace::take()
{
    if (programLockToggle.getToggleState())
        return;
    transitionRunning = true;
    transitionStartMs = nowMs();
}

// Hands programScene to the local view and to the output manager, so callers must fill
// programScene first.
void VfxScenesWorkspace::putProgramOnAir()
{
    programView.setProgramScene (programScene);
    engine.outputManager->setProgramScene (programScene);
    // Reset after the scene is handed over: at zero the view shows the program slot alone, so the
    // reverse order could let a frame of the old program through.
    programView.transitionProgress = 0.0f;
    crossfaderSlider.setValue (0.0, juce::dontSendNotification);
}

void VfxScenesWorkspace::cut()
{
    if (programLockToggle.getToggleState())
        return;
    // Cancels a running take, otherwise the next tick would carry on with its progress after the
    // cut.
    transitionRunning = false;
    programScene = editScene;
    putProgramOnAir();
}

// Puts a stored scene on air directly, without touching editScene. An id the store doesn't know
// leaves the program as it is.
void VfxScenesWorkspace::cueScene (const juce::String& id)
{
    const auto* stored = engine.sceneStore->findScene (id);
    if (stored == nullptr)
        return;
    programScene = *stored;
    // Runs on the copy in programScene, before it goes on air, so that the view and the outputs
    // receive the synced scene.
    engine.syncSceneWithRepository (programScene);
    putProgramOnAir();
}

void VfxScenesWorkspace::toggleBlackout()
{
    programView.blackout = !programView.blackout.load();
}

void VfxScenesWorkspace::toggleFreeze()
{
    programView.freeze = !programView.freeze.load();
}

void VfxScenesWorkspace::setCrossfader (float value)
{
    const float v = juce::jlimit (0.0f, 1.0f, value);
    programView.transitionProgress = v;
    // Moves the knob silently; a notification would run onValueChange and write the progress a
    // second time.
    crossfaderSlider.setValue (v, juce::dontSendNotification);
}

// Starts from the first item with a fresh pass count, even if a show is already running. Nothing
// is cued here: the scene change comes out of player.advance() at the next tick.
void VfxScenesWorkspace::playShow()
{
    if (!player.show.items.empty())
    {
        player.startPending = true;
        player.currentIndex = 0;
        player.passCount = 0;
        player.playing = true;
    }
    else
    {
        player.playing = false;
    }
    livePanel.setPlaying (true);
}

// Stops the advancing only; the scene on air and the current index stay as they are.
void VfxScenesWorkspace::stopShow()
{
    player.playing = false;
    livePanel.setPlaying (false);
}

void VfxScenesWorkspace::nextInShow()
{
    // Just leaves a request for the player, which timerCallback() advances at the next tick; with
    // no show running it is ignored.
    if (player.playing && !player.show.items.empty())
        player.skipRequested = true;
}

void VfxScenesWorkspace::toggleRecording()
{
    if (programView.recordRequested.load())
    {
        programView.recordRequested = false;
        statusLabel.setText (trCount ((int)programView.recordedFrames.load(), "Aufnahme gestoppt (%1 Frame)",
                                      "Aufnahme gestoppt (%1 Frames)"),
                             juce::dontSendNotification);
    }
    else
    {
        const auto folder = repository.getRoot().getChildFile ("Recordings").getFullPathName();
        {
            // Folder and request are set under one lock, so a reader holding it can't see the new
            // request with the previous folder.
            const juce::ScopedLock sl (programView.recordingLock);
            programView.recordingFolder = folder;
            programView.recordRequested = true;
        }
        statusLabel.setText (tr ("Aufnahme l\xc3\xa4uft\xe2\x80\xa6 (PNG-Sequenz)"),
                             juce::dontSendNotification);
    }
    recordButton.setColour (
        juce::TextButton::textColourOffId,
        token (programView.recordRequested.load() ? theme::accentDanger : theme::textPrimary));
}

void VfxScenesWorkspace::timerCallback()
{
    const double now = nowMs();
    // Seconds since the last tick, e.g. 1000 ms after 980 ms gives 0.02. The first tick has no
    // predecessor and counts as one sixtieth of a second instead of the whole clock value.
    const double dt = lastTickMs > 0.0 ? (now - lastTickMs) * 0.001 : firstTickSeconds;
    lastTickMs = now;

    if (player.playing)
    {
        const auto features = engine.getFeatureSnapshot();
        const auto step = player.advance (dt, features.beatCount, features.barCount);
        // A show item always reaches program as a cut.
        if (step.changed)
            cueScene (step.sceneId);
        livePanel.setCurrentIndex (player.currentIndex);
        // Read back after advance(), so the panel follows the player's own state and not the last
        // button press.
        livePanel.setPlaying (player.playing);
    }

    if (transitionRunning)
    {
        // Progress comes from elapsed time, not from counted ticks, so late ticks don't stretch
        // the fade: 250 ms into 1000 ms gives 0.25. The minimum of 1 ms keeps a zero duration from
        // dividing by zero.
        const double p = juce::jlimit (
            0.0, 1.0, (now - transitionStartMs) / juce::jmax (transitionDurationMs, minTransitionMs));
        programView.transitionProgress = juce::jlimit (0.0f, 1.0f, (float)p);
        crossfaderSlider.setValue (p, juce::dontSendNotification);
        if (p >= 1.0)
        {
            transitionRunning = false;
            // Takes editScene as it is now, not as it was when the take began, so edits made
            // during the fade go on air too.
            programScene = editScene;
            putProgramOnAir();
        }
    }
}
} // namespace vfx
