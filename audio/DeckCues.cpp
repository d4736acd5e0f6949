/*
 * Sets, plays, steps through and deletes a deck's cue points. The audio thread's handlers own the
 * cue points in samples, move the playhead and change the deck's state. The memory-cue methods run
 * on other threads: they read the published times in seconds, pick a target and act on it only by
 * posting ordinary seek or hot cue commands. On both sides a negative value marks a hot cue that
 * is not set.
 */
#include "audio/Deck.h"

#include <functional>

#include <cmath>

namespace
{
// CUE on a stopped deck this close to the cue point previews instead of moving the cue.
constexpr double cuePreviewWindowSeconds = 0.005;
// Memory-cue stepping looks past cue points this close to the playhead.
constexpr double memoryCueStepSeconds = 0.01;
// A memory cue is not stored this close to an existing cue point.
constexpr double memoryCueSpacingSeconds = 0.01;
// The hot cue that "memory.delete" removes lies at most this far from the playhead.
constexpr double memoryCueDeleteSeconds = 0.05;

// Truncates and clamps, so the result can index the hot cue array whatever whole number the
// command carries.
int hotCueIndex (double argument) noexcept
{
    return juce::jlimit (0, Deck::numHotCues - 1, (int)argument);
}
} // namespace

//==============================================================================
// Audio thread

void Deck::handleCuePress() noexcept
{
    if (track == nullptr)
        return;
    const auto state = getState();
    if (state == State::Playing)
    {
        jumpPlayhead (mainCueSamples);
        // Has to follow the jump, because it looks for a loop at the new playhead.
        selectSavedLoopIfAny (playhead);
        setState (State::Paused);
    }
    else if (state == State::Ready || state == State::Paused)
    {
        // At 44100 Hz the window is 0.005 * 44100 = 220.5 samples: 220 samples away previews, 221
        // moves the cue.
        if (std::abs (playhead - mainCueSamples) < cuePreviewWindowSeconds * trackSampleRate())
        {
            // Plays while CUE is held.
            jumpPlayhead (mainCueSamples);
            setState (State::CuePreview);
        }
        else
        {
            // Only the cue point moves; the playhead stays where it is, even if quantizing put the
            // cue elsewhere.
            mainCueSamples = quantizedPlayhead();
            bumpCueRevision();
        }
    }
}

void Deck::handleCueRelease() noexcept
{
    // A press that paused the deck or moved the cue leaves nothing to undo, so its release ends
    // here.
    if (getState() != State::CuePreview)
        return;
    // A negative slipPosition means there is no slip position to return to.
    if (controls.slip.load (std::memory_order_relaxed) && slipPosition >= 0.0)
    {
        // Play on where the track would be.
        jumpPlayhead (slipPosition);
        selectSavedLoopIfAny (playhead);
        setState (State::Playing);
    }
    else
    {
        jumpPlayhead (mainCueSamples);
        selectSavedLoopIfAny (playhead);
        setState (State::Paused);
    }
}

void Deck::handleHotCuePress (const DeckCommand& command) noexcept
{
    if (track == nullptr)
        return;
    auto& hotCue = hotCueSamples[(size_t)hotCueIndex (command.a)];
    if (hotCue < 0.0)
    {
        // Quantizing may land outside the track. The lower limit matters most: a negative result
        // would read as a hot cue that is not set.
        hotCue = juce::jlimit (0.0, getPlayableLength(), quantizedPlayhead());
        bumpCueRevision();
    }
    else
    {
        // The deck's state is left alone, so a stopped deck moves to the hot cue and stays
        // stopped.
        jumpPlayhead (hotCue);
        selectSavedLoopIfAny (playhead);
    }
}

// Matters only for a playing deck with slip on, which returns to its slip position; otherwise
// playback just carries on from the hot cue.
void Deck::handleHotCueRelease() noexcept
{
    if (getState() != State::Playing)
        return;
    if (controls.slip.load (std::memory_order_relaxed) && slipPosition >= 0.0)
    {
        jumpPlayhead (slipPosition);
        selectSavedLoopIfAny (playhead);
    }
}

void Deck::handleHotCueDelete (const DeckCommand& command) noexcept
{
    auto& hotCue = hotCueSamples[(size_t)hotCueIndex (command.a)];
    if (hotCue >= 0.0)
    {
        hotCue = -1.0;
        bumpCueRevision();
    }
}

void Deck::handleGateCuePress (const DeckCommand& command) noexcept
{
    // A second press while a gate cue is held must not get further, or it would overwrite the
    // saved position and state with those of the gate cue itself.
    if (track == nullptr || gateActive || slipLoopActive)
        return;
    const double hotCue = hotCueSamples[(size_t)hotCueIndex (command.a)];
    // Unlike handleHotCuePress, an empty hot cue is not set here, and nothing has been saved yet.
    if (hotCue < 0.0)
        return;
    const auto state = getState();
    gateSavedPlayhead = playhead;
    gateSavedState = state;
    gateSavedLoopActive = loopActive;
    // Zero or above tells the release that the deck was playing; -1 sends it back to
    // gateSavedPlayhead.
    gateShadow = state == State::Playing ? playhead : -1.0;
    gateActive = true;
    // Cleared only after its value was saved above, so the release can restore it.
    loopActive = false;
    jumpPlayhead (hotCue);
    setState (State::CuePreview);
}

void Deck::handleGateCueRelease() noexcept
{
    if (!gateActive)
        return;
    jumpPlayhead (gateShadow >= 0.0 ? gateShadow : gateSavedPlayhead);
    loopActive = gateSavedLoopActive;
    setState (gateSavedState);
    // Comes last, since it wipes the positions the jump above reads.
    endGateCue();
}

// Resets only the bookkeeping; playhead, state and loop are up to the caller. The saved state and
// loop flag keep their old values until the next press overwrites them.
void Deck::endGateCue() noexcept
{
    gateActive = false;
    gateSavedPlayhead = -1.0;
    gateShadow = -1.0;
}

//==============================================================================
// Memory cues, any non-audio thread

// Every published cue time (main cue, hot cues, saved loop starts), for the memory-cue steps.
void Deck::visitMemoryCueTimes (const std::function<void (double)>& visit) const
{
    // Hot cues that are not set are passed on as negative times, so each visitor has to reject
    // them.
    visit (published.mainCue.load (std::memory_order_relaxed));
    for (const auto& h : published.hotCues)
        visit (h.load (std::memory_order_relaxed));
    const int count =
        juce::jlimit (0, maxSavedLoops, (int)published.savedLoopCount.load (std::memory_order_relaxed));
    for (int i = 0; i < count; ++i)
        visit (published.savedLoopStarts[(size_t)i].load (std::memory_order_relaxed));
}

void Deck::seekToCueTime (double seconds)
{
    const double duration = published.duration.load (std::memory_order_relaxed);
    // A negative time is how the callers say that no cue was found. The duration test avoids
    // dividing by zero; 90 s into a 360 s track gives 0.25.
    if (seconds >= 0.0 && duration > 0.0)
        seekNormalised (juce::jlimit (0.0, 1.0, seconds / duration));
}

void Deck::jumpToPreviousCue()
{
    // The margin lets repeated steps move on instead of sticking to the cue just reached: at 30.0
    // s with cues at 10 and 29.995, x is 29.99 and the step goes to 10.
    const double x = published.position.load (std::memory_order_relaxed) - memoryCueStepSeconds;
    double best = -1.0;
    visitMemoryCueTimes (
        [&] (double t)
        {
            if (t >= 0.0 && t < x && t > best)
                best = t;
        });
    seekToCueTime (best);
}

void Deck::jumpToNextCue()
{
    const double x = published.position.load (std::memory_order_relaxed) + memoryCueStepSeconds;
    double best = -1.0;
    visitMemoryCueTimes (
        [&] (double t)
        {
            // Keeps the earliest time after x; a negative best means none has been found yet.
            if (t > x && (best < 0.0 || t < best))
                best = t;
        });
    seekToCueTime (best);
}

void Deck::storeMemoryCue()
{
    const double x = published.position.load (std::memory_order_relaxed);
    if (std::abs (published.mainCue.load (std::memory_order_relaxed) - x) <= memoryCueSpacingSeconds)
        return;
    int firstFree = -1;
    for (int i = 0; i < numHotCues; ++i)
    {
        const double h = published.hotCues[(size_t)i].load (std::memory_order_relaxed);
        // The loop runs on after a free slot is found, because a later hot cue may still be too
        // close.
        if (h >= 0.0 && std::abs (h - x) <= memoryCueSpacingSeconds)
            return;
        if (h < 0.0 && firstFree < 0)
            firstFree = i;
    }
    if (firstFree < 0)
        return;
    // Pressing an empty hot cue sets it. The handler uses its own quantized playhead when it runs,
    // so the stored point can differ from x.
    pressHotCue (firstFree);
    releaseHotCue (firstFree);
}

void Deck::deleteHotCueNearPlayhead()
{
    const double x = published.position.load (std::memory_order_relaxed);
    int nearest = -1;
    // Starting at the limit rules out cues farther away. At 60 s with cues at 59.97 and 60.02, the
    // second wins with 0.02.
    double nearestDistance = memoryCueDeleteSeconds;
    for (int i = 0; i < numHotCues; ++i)
    {
        const double h = published.hotCues[(size_t)i].load (std::memory_order_relaxed);
        if (h < 0.0)
            continue;
        const double distance = std::abs (h - x);
        // On equal distance the higher index wins.
        if (distance <= nearestDistance)
        {
            nearest = i;
            nearestDistance = distance;
        }
    }
    if (nearest >= 0)
        deleteHotCue (nearest);
}
