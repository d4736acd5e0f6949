/*
 * Stores the decks, mixer, effects, strip view, window state and audio settings in the user
 * settings and loads the saved tracks back into the decks. timerCallback drives the session part:
 * outside a live resize autosaveSession compares a text signature of the state with the last one,
 * and on a difference calls saveSession and starts the write to disk. restorePending links
 * restoreSession and saveSession, so an entry still being loaded is not erased. The same timer
 * also frees retired audio objects, passes on the on-air state and logs the audio load.
 */
#include "app/CommandLine.h"
#include "app/MainComponent.h"

#include "audio/AudioEngine.h"
#include "automix/AutoMixEngine.h"
#include "library/LibraryService.h"
#include "settings/Settings.h"
#include "settings/SettingsWriter.h"
#include "streaming/StreamingService.h"
#include "ui/mixer/MixerPanel.h"
#include "ui/waveform/StatusBar.h"
#include "ui/waveform/WaveformView.h"

namespace
{
constexpr int numFxUnits = AudioEngine::numInserts;
constexpr float monitorGainFloorDb = -24.0f;
constexpr const char* windowStateKey = "windowState";

juce::String deckKey (int deck, const char* field)
{
    return "session.deck" + juce::String (deck) + "." + field;
}

// A set id as stored: decimal digits only, anything else counts as no set.
juce::int64 parseSetId (const juce::String& text)
{
    // "42" gives 42, while "-1" and "12a" give 0 because they contain characters that are not
    // digits.
    if (text.isEmpty() || !text.containsOnly ("0123456789"))
        return 0;
    return text.getLargeIntValue();
}

// Length-prefixed, so that no path can imitate a separator.
void appendPart (juce::String& signature, const juce::String& part)
{
    // A part "abc" is written as "3:abc;" and an empty one as "0:;", so a part moved to a
    // neighbouring slot still changes the text.
    signature << part.length() << ':' << part << ';';
}
} // namespace

// Writes into the settings object only; autosaveSession starts the disk write. A value added here
// also belongs in buildSessionSignature, or a change to it alone would not lead to an autosave.
void MainComponent::saveSession()
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto* user = getUserSettings();
    if (user == nullptr || audioEngine == nullptr)
        return;

    for (int i = 0; i < numDecks; ++i)
    {
        auto& deck = audioEngine->getDeck (i);
        const auto track = deck.getCurrentTrack();

        // A deck's stored entry stays until the first load since the start (the restored one or
        // the user's) has ended, so a quit during the restore or after a failed library opening
        // does not erase the session.
        auto& pending = restorePending[(size_t)i];
        // The entry is released once two things hold: the load generation has moved on from its
        // start value and the deck is no longer loading. A load still running keeps it.
        if (pending && deck.getLoadGeneration() != startLoadGeneration[(size_t)i] &&
            deck.getState() != Deck::State::Loading)
            pending = false;
        if (pending)
            continue;

        if (track == nullptr || track->file.getFullPathName().isEmpty() || !track->file.existsAsFile())
        {
            // File and set id go together, so that no later track can inherit an old id.
            user->removeValue (deckKey (i, "file"));
            user->removeValue (deckKey (i, "kvoPlaylistId"));
            continue;
        }

        user->setValue (deckKey (i, "file"), track->file.getFullPathName());
        // An id below 1 means no set, so the key left by the former track is removed.
        if (track->playlistId >= 1)
            user->setValue (deckKey (i, "kvoPlaylistId"), juce::String (track->playlistId));
        else
            user->removeValue (deckKey (i, "kvoPlaylistId"));
    }

    user->setValue ("stripWindowSeconds", settings::stripWindowSeconds.load());
    user->setValue ("stripFullTrack", ::stripFullTrack.load());

    user->setValue ("mixerXfCurve", (int)audioEngine->crossfaderCurve.load());
    for (int i = 0; i < numDecks; ++i)
        user->setValue ("mixerXfAssign" + juce::String (i),
                        (int)audioEngine->crossfaderAssign[(size_t)i].load());

    for (int i = 0; i < numDecks; ++i)
    {
        const auto prefix = "mixerBand" + juce::String (i) + ".";
        const auto& strip = audioEngine->getChannelStrip (i);
        user->setValue (prefix + "high", strip.highOn.load() != 0);
        user->setValue (prefix + "mid", strip.midOn.load() != 0);
        user->setValue (prefix + "low", strip.lowOn.load() != 0);
        user->setValue (prefix + "filter", strip.filterOn.load() != 0);
    }

    for (int m = 0; m < numFxUnits; ++m)
    {
        const auto prefix = "fx" + juce::String (m) + ".";
        const auto& unit = audioEngine->getFxUnit (m);
        user->setValue (prefix + "type", (int)unit.type.load());
        user->setValue (prefix + "on", unit.on.load() != 0);
        user->setValue (prefix + "p1", (double)unit.param1.load());
        user->setValue (prefix + "p2", (double)unit.param2.load());
        user->setValue (prefix + "mix", (double)unit.mix.load());
    }
}

// Only the decks are handled here. An accepted entry is marked pending before its load is asked
// for, so a save that comes during the load keeps it; a rejected one is released, and the next
// saveSession clears it unless the deck then holds a track.
void MainComponent::restoreSession()
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto* user = getUserSettings();
    if (user == nullptr || libraryService == nullptr)
        return;

    for (int i = 0; i < numDecks; ++i)
    {
        auto& pending = restorePending[(size_t)i];
        const auto text = user->getValue (deckKey (i, "file"));

        // Neither restored nor kept at the next save: no entry, a relative path, a path that
        // vanished or now names a folder.
        if (text.isEmpty() || !juce::File::isAbsolutePath (text))
        {
            pending = false;
            continue;
        }
        const juce::File file (text);
        if (file.getFullPathName().isEmpty() || !file.existsAsFile())
        {
            pending = false;
            continue;
        }

        const auto setId = parseSetId (user->getValue (deckKey (i, "kvoPlaylistId"), "0"));
        pending = true;
        libraryService->loadIntoDeck (i, file, setId > 0 ? setId : 0);
    }
}

// Uses audioEngine without a test, so the caller checks it first, as autosaveSession does. Covers
// the state that saveSession writes plus the deck view and window state.
juce::String MainComponent::buildSessionSignature() const
{
    juce::String signature;
    for (int i = 0; i < numDecks; ++i)
    {
        const auto track = audioEngine->getDeck (i).getCurrentTrack();
        appendPart (signature, track != nullptr ? track->file.getFullPathName() : juce::String());
        appendPart (signature, juce::String (track != nullptr ? track->playlistId : 0));
    }
    appendPart (signature, juce::String (deckView));
    appendPart (signature, juce::String (settings::stripWindowSeconds.load(), 2));
    appendPart (signature, ::stripFullTrack.load() ? "1" : "0");
    appendPart (signature, juce::String (audioEngine->crossfaderCurve.load()));

    for (int i = 0; i < numDecks; ++i)
    {
        const auto& strip = audioEngine->getChannelStrip (i);
        appendPart (signature, juce::String (audioEngine->crossfaderAssign[(size_t)i].load()));
        for (const auto* flag : { &strip.highOn, &strip.midOn, &strip.lowOn, &strip.filterOn })
            appendPart (signature, juce::String ((int)flag->load()));
    }

    for (int m = 0; m < numFxUnits; ++m)
    {
        const auto& unit = audioEngine->getFxUnit (m);
        appendPart (signature, juce::String (unit.type.load()));
        appendPart (signature, juce::String ((int)unit.on.load()));
        // Three decimals, so 0.5001 and 0.5004 both read "0.500" and a change that small triggers
        // no save.
        for (const auto* value : { &unit.param1, &unit.param2, &unit.mix })
            appendPart (signature, juce::String (value->load(), 3));
    }

    if (auto* window = dynamic_cast<juce::ResizableWindow*> (getTopLevelComponent()))
        appendPart (signature, window->getWindowStateAsString());
    else
        appendPart (signature, {});
    return signature;
}

void MainComponent::autosaveSession()
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto* user = getUserSettings();
    // A run started with --snapshot= does not autosave, so it leaves the stored session as it was.
    if (user == nullptr || audioEngine == nullptr || !autosaveEnabled ||
        cmdline::Arguments::fromText (commandLine).has ("--snapshot="))
        return;

    auto signature = buildSessionSignature();
    if (signature == sessionSignature)
        return;

    sessionSignature = std::move (signature);
    saveSession();
    // An empty window state is not written, so the last usable one stays.
    if (auto* window = dynamic_cast<juce::ResizableWindow*> (getTopLevelComponent()))
        if (const auto state = window->getWindowStateAsString(); state.isNotEmpty())
            user->setValue (windowStateKey, state);
    settings::saveInBackground (*user);
}

void MainComponent::timerCallback()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (audioEngine != nullptr)
    {
        // What the audio thread has let go of is freed here, never on the audio thread.
        for (int i = 0; i < numDecks; ++i)
        {
            auto& deck = audioEngine->getDeck (i);
            deck.releaseUnusedTracks();
            deck.releaseUnusedStemBuffers();
            audioEngine->getPadPlayer (i).releaseRetiredSamples();
        }
        for (int slot = 0; slot < AudioEngine::numInserts; ++slot)
            audioEngine->getPluginSlot (slot).disposeRetired();

        // While AutoMix runs it manages the sync master itself.
        if (autoMixEngine == nullptr || !autoMixEngine->isEnabled())
            audioEngine->handOverSyncMaster();
    }

    // The first two decks show their stem view while AutoMix blends stems.
    applyAutoMixDeckModes();

    // The badges learn the on-air state only here.
    if (streamingService != nullptr)
    {
        // Polled on each tick and passed on both ways, so any status other than onAir clears the
        // badges.
        const bool onAir = streamingService->getStatus() == streaming::StreamingService::onAir;
        if (statusBar != nullptr)
            statusBar->setOnAir (onAir);
        if (mixerPanel != nullptr)
            mixerPanel->setOnAir (onAir);
    }

    // During a live resize the window state can differ from tick to tick, and each difference
    // would start a save. The first tick afterwards catches up.
    if (!liveResize)
        autosaveSession();

    writePerformanceLog();
}

void MainComponent::writePerformanceLog()
{
    if (audioEngine == nullptr)
        return;

    // One exchange, so that no peak is lost between reading and resetting.
    const double peak = audioEngine->peakLoad.exchange (0.0);
    const auto overruns = (juce::int64)audioEngine->overrunCount.load();
    // Compared with the total at the last call, so an overrun is logged once even if the peak
    // stays under the limit.
    const bool newOverruns = overruns != lastOverrunCount;

    if (peak >= performanceLogPeakLoad || newOverruns)
    {
        // A load of 0.873 is logged as "87.3%".
        auto line = "Audio performance: callback peak " + juce::String (peak * 100.0, 1) + "%";
        if (newOverruns)
            line << ", overruns total " << juce::String (overruns);
        juce::Logger::writeToLog (line);
    }
    lastOverrunCount = overruns;
}

// The broadcaster is ignored: any change message leads to saving the device state.
void MainComponent::changeListenerCallback (juce::ChangeBroadcaster*)
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto* user = getUserSettings();
    if (user == nullptr || audioEngine == nullptr)
        return;

    audioEngine->saveDeviceState (*user);
    settings::saveInBackground (*user);
}

void MainComponent::saveAudioSettings()
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto* user = getUserSettings();
    if (user == nullptr || audioEngine == nullptr)
        return;

    const auto gain = audioEngine->headphoneGain.load();
    user->setValue ("audioLimiterEnabled", audioEngine->limiterOn.load());
    user->setValue ("audioCueMix", (double)audioEngine->cueMix.load());
    // Stored in decibels with a floor of -24: a gain of 1.0 becomes 0, 0.5 about -6.02, and 0.01,
    // which would be -40, is held at -24. A gain of 0 has no logarithm and is stored as the floor
    // too.
    user->setValue ("audioMonitorGainDb",
                    gain > 0.0f ? (double)juce::Decibels::gainToDecibels (gain, monitorGainFloorDb)
                                : (double)monitorGainFloorDb);
    settings::saveInBackground (*user);
}
