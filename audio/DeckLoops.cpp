/*
 * Keeps a deck's playhead inside a loop and works out which loop that is. One region,
 * loopStartSamples to loopEndSamples with loopActive, is in force at a time; the handlers fill it
 * from a hand-made loop, a loop counted in beats, a slip loop or an entry of the saved sequence.
 * checkLoop() then wraps the playhead at the region's edge, and when currentSavedLoop names an
 * entry it also counts repeats and moves along the sequence. Positions are in samples here and in
 * seconds in the stored state and the published values, with -1 for unset.
 */
#include "audio/Deck.h"

#include <cmath>

namespace
{
// Loop-in, loop-out and the beat loops accept only a region longer than this, about 441 samples at
// 44.1 kHz; scaling stops at exactly this length.
constexpr double minLoopSeconds = 0.01;
} // namespace

// Everything here runs on the audio thread and touches only the deck's own fields.

double Deck::quantizeToBeat (double x) const noexcept
{
    // Without a beat grid the position passes through unchanged, which also avoids dividing by
    // zero.
    if (beatLengthSamples <= 0.0)
        return x;
    // The nearest beat may lie before the first one, as n can be negative. With a first beat at
    // 1000 and beats of 22050 samples, 40000 gives 1.77, so n is 2 and the result 45100.
    const double n = std::round ((x - firstBeatSamples) / beatLengthSamples);
    const double y = n * beatLengthSamples + firstBeatSamples;
    // Clamping can leave the result off the grid at either end of the track.
    return y < 0.0 ? 0.0 : std::min (y, getPlayableLength());
}

double Deck::quantizedPlayhead() const noexcept
{
    if (controls.quantize.load (std::memory_order_relaxed) && beatLengthSamples > 0.0)
        return quantizeToBeat (playhead);
    return playhead;
}

void Deck::publishSavedLoops() noexcept
{
    const double r = trackSampleRate();
    for (int i = 0; i < maxSavedLoops; ++i)
    {
        const auto slot = (size_t)i;
        // Unused slots are written too, so values of a longer list that was there before do not
        // linger.
        const bool used = i < savedLoopCount;
        const auto& loop = savedLoops[slot];
        published.savedLoopStarts[slot].publish (used && loop.start >= 0.0 ? loop.start / r : -1.0);
        published.savedLoopEnds[slot].publish (used && loop.end >= 0.0 ? loop.end / r : -1.0);
        published.savedLoopRepeats[slot].publish (used ? loop.repeatCount : 0);
        published.savedLoopRemaining[slot].publish (used ? loop.remaining : 0);
    }
    published.savedLoopCount.publish (savedLoopCount);
    published.currentSavedLoop.publish (currentSavedLoop);
    bumpRevision();
}

// Arms the first loop that ends after x. It need not contain x: play runs into a loop that lies
// ahead and wraps at its end. With loops at 10 to 20 s and 30 to 40 s, x at 20 s picks the second,
// since an end equal to x counts as passed. If no loop is left, the region is cleared.
void Deck::selectSavedLoopAt (double x, Arming arming) noexcept
{
    for (int i = 0; i < savedLoopCount; ++i)
    {
        auto& loop = savedLoops[(size_t)i];
        // A new selection restarts the sequence, so every loop gets its full repeat count back,
        // not just the chosen one.
        loop.remaining = loop.repeatCount;
        if (published.savedLoopRemaining[(size_t)i].publish (loop.remaining))
            bumpRevision();
    }

    currentSavedLoop = -1;
    loopIsMixAssist = false;
    loopArmedByProgram = arming == Arming::program;
    for (int i = 0; i < savedLoopCount && currentSavedLoop < 0; ++i)
        if (savedLoops[(size_t)i].end > x)
            currentSavedLoop = i;
    if (published.currentSavedLoop.publish (currentSavedLoop))
        bumpRevision();

    if (currentSavedLoop >= 0)
    {
        const auto& loop = savedLoops[(size_t)currentSavedLoop];
        loopStartSamples = loop.start;
        loopEndSamples = loop.end;
        // A loop clamped to zero length at the track's end is selected but stays inactive.
        loopActive = loop.end > loop.start;
    }
    else
    {
        loopStartSamples = loopEndSamples = -1.0;
        loopActive = false;
    }
}

void Deck::selectSavedLoopIfAny (double x, Arming arming) noexcept
{
    // Jumps keep the loop sequence following the playhead; hand-made loops stay untouched.
    if (savedLoopCount > 0)
        selectSavedLoopAt (x, arming);
}

// Empties the sequence but leaves the region and loopActive alone, so a loop that is playing goes
// on as a hand-made one. handleLoopIn() and handleLoopScale() build on that.
void Deck::clearSavedLoops() noexcept
{
    // Every command that replaces the loop sequence makes the loop the track's own again.
    loopIsMixAssist = false;
    loopArmedByProgram = false;
    savedLoopCount = 0;
    currentSavedLoop = -1;
    savedLoops.fill ({ -1.0, -1.0, -1, -1 });
    publishSavedLoops();
}

// Puts back the region, its active flag and the sequence index that handleSlipLoopStart() set
// aside. Without returnToShadow the playhead stays where it is, as needed when the track is
// changing and the shadow belongs to the old one.
void Deck::finishSlipLoop (bool returnToShadow) noexcept
{
    if (!slipLoopActive)
        return;
    if (returnToShadow && slipLoopShadow >= 0.0)
        jumpPlayhead (std::min (slipLoopShadow, getPlayableLength()));
    loopStartSamples = loopBeforeSlipLoop.start;
    loopEndSamples = loopBeforeSlipLoop.end;
    loopActive = loopBeforeSlipLoop.active;
    currentSavedLoop = loopBeforeSlipLoop.savedLoop;
    if (published.currentSavedLoop.publish (currentSavedLoop))
        bumpRevision();
    slipLoopActive = false;
    slipLoopShadow = -1.0;
    loopBeforeSlipLoop = {};
}

// The playhead and the playable length must already be those of the new track: positions are
// clamped to that length, and the selection starts from the playhead, which adoption has put on
// the cue.
void Deck::adoptSavedLoops (const LoadedTrack& adopted) noexcept
{
    // Called from the track adoption; the track's loop list was normalised on the message thread.
    clearSavedLoops();
    finishSlipLoop (false);
    endGateCue();

    const double r = trackSampleRate();
    const double length = getPlayableLength();
    const auto& loops = adopted.storedState.savedLoops;
    savedLoopCount = (int)std::min (loops.size(), (size_t)maxSavedLoops);
    for (int i = 0; i < savedLoopCount; ++i)
    {
        const auto& stored = loops[(size_t)i];
        auto& loop = savedLoops[(size_t)i];
        loop.start = stored.start >= 0.0 ? juce::jlimit (0.0, length, stored.start * r) : -1.0;
        loop.end = stored.end >= 0.0 ? juce::jlimit (0.0, length, stored.end * r) : -1.0;
        loop.repeatCount = StoredDeckState::normaliseRepeatCount (stored.repeatCount);
        loop.remaining = loop.repeatCount;
    }
    publishSavedLoops();

    if (adopted.activateSavedLoops)
    {
        selectSavedLoopAt (playhead, Arming::program);
    }
    else
    {
        // finishSlipLoop() may have brought back an index from the previous track after the list
        // was cleared, so it is reset here. The first loop is only shown as the region, not armed.
        currentSavedLoop = -1;
        if (published.currentSavedLoop.publish (-1))
            bumpRevision();
        loopStartSamples = savedLoopCount > 0 ? savedLoops[0].start : -1.0;
        loopEndSamples = savedLoopCount > 0 ? savedLoops[0].end : -1.0;
        loopActive = false;
    }
}

void Deck::clearLoopsOnEject() noexcept
{
    // This comes first because it restores the region from before the slip loop, which the lines
    // below then wipe.
    finishSlipLoop (false);
    endGateCue();
    loopStartSamples = loopEndSamples = -1.0;
    loopActive = false;
    clearSavedLoops();
}

void Deck::checkLoop (double direction) noexcept
{
    // Once per output sample after the playhead moved.
    if (!loopActive || loopEndSamples <= loopStartSamples)
        return;
    if (!((direction >= 0.0 && playhead >= loopEndSamples) ||
          (direction < 0.0 && playhead <= loopStartSamples)))
        return;

    if (currentSavedLoop >= 0 && currentSavedLoop < savedLoopCount)
    {
        auto& loop = savedLoops[(size_t)currentSavedLoop];
        // A count of zero or less repeats without end, as does a region outside the sequence.
        if (loop.repeatCount > 0)
        {
            // The count covers passes, not wraps: with 3, the first two arrivals at the edge leave
            // 2 and 1 and wrap, and the third leaves 0 and hands over. A count of 1 plays the loop
            // once.
            loop.remaining = loop.remaining >= 2 ? loop.remaining - 1 : 0;
            if (published.savedLoopRemaining[(size_t)currentSavedLoop].publish (loop.remaining))
                bumpRevision();
            if (loop.remaining < 1)
            {
                // Hand over to the next loop of the sequence; play goes on past this one's end.
                const int next = currentSavedLoop + 1;
                if (next < savedLoopCount)
                {
                    currentSavedLoop = next;
                    loopStartSamples = savedLoops[(size_t)next].start;
                    loopEndSamples = savedLoops[(size_t)next].end;
                    loopActive = loopEndSamples > loopStartSamples;
                }
                else
                {
                    currentSavedLoop = -1;
                    loopStartSamples = loopEndSamples = -1.0;
                    loopActive = false;
                }
                if (published.currentSavedLoop.publish (currentSavedLoop))
                    bumpRevision();
                return;
            }
        }
    }

    // The wrap keeps its timing to the sample; what played on past the end fades out under it.
    const double loopLength = loopEndSamples - loopStartSamples;
    // The overshoot is carried over, so the loop does not drift. With a region from 1000 to 1500,
    // a playhead at 1500.25 lands on 1000.25, and in reverse 999.5 lands on 1499.5. fmod also
    // copes with an overshoot longer than the loop.
    if (direction >= 0.0)
        jumpPlayhead (loopStartSamples + std::fmod (playhead - loopStartSamples, loopLength));
    else
        jumpPlayhead (loopEndSamples - std::fmod (loopStartSamples - playhead, loopLength));
}

void Deck::handleLoopIn() noexcept
{
    if (track == nullptr)
        return;
    clearSavedLoops();
    loopStartSamples = quantizedPlayhead();
    // An end that still lies far enough behind the new start is kept, and an active loop stays
    // active with its start moved. Otherwise the old end is useless and a new loop-out is needed.
    if (loopEndSamples >= 0.0 && loopEndSamples <= loopStartSamples + minLoopSeconds * trackSampleRate())
    {
        loopActive = false;
        loopEndSamples = -1.0;
    }
    bumpCueRevision();
}

void Deck::handleLoopOut() noexcept
{
    if (track == nullptr || loopStartSamples < 0.0)
        return;
    const double e = quantizedPlayhead();
    // A loop-out before the start or too close to it is ignored, and the existing region stays as
    // it was.
    if (e > loopStartSamples + minLoopSeconds * trackSampleRate())
    {
        loopEndSamples = e;
        loopActive = true;
        loopIsMixAssist = false;
        bumpCueRevision();
    }
}

void Deck::handleLoopToggle (const DeckCommand& command) noexcept
{
    // A non-zero flag only switches off: with no active loop the command does nothing.
    if (track == nullptr || (command.flag != 0 && !loopActive))
        return;
    if (loopActive)
    {
        loopActive = false;
        if (controls.slip.load (std::memory_order_relaxed) && slipPosition >= 0.0)
            jumpPlayhead (slipPosition);
    }
    else if (savedLoopCount > 0)
    {
        selectSavedLoopAt (playhead);
    }
    else if (loopStartSamples >= 0.0 && loopStartSamples < loopEndSamples)
    {
        loopActive = true;
        // A hand-made loop is entered from its start if the playhead is outside it; the saved
        // sequence above is re-armed without a jump.
        if (playhead < loopStartSamples || playhead >= loopEndSamples)
            jumpPlayhead (loopStartSamples);
    }
}

void Deck::handleLoopScale (const DeckCommand& command) noexcept
{
    if (track == nullptr || !(loopStartSamples >= 0.0 && loopStartSamples < loopEndSamples))
        return;
    // A mix assist loop lies outside the stored sequence, so scaling it neither clears that
    // sequence nor counts as a cue change.
    const bool assist = loopIsMixAssist;
    if (!assist)
        clearSavedLoops();
    const double minLength = minLoopSeconds * trackSampleRate();
    const double wanted = (loopEndSamples - loopStartSamples) * command.a;
    // Never below minLength, so the two limits cannot cross when the loop starts close to the
    // track's end.
    const double upper = std::max (getPlayableLength() - loopStartSamples, minLength);
    const double newLength = wanted < minLength ? minLength : std::min (wanted, upper);
    loopEndSamples = loopStartSamples + newLength;
    // Shortening can leave the playhead past the new end. Halving 20000 to 40000 moves the end to
    // 30000, and a playhead at 35000 folds back to 25000.
    if (loopActive && loopEndSamples <= playhead)
        jumpPlayhead (loopStartSamples + std::fmod (playhead - loopStartSamples, newLength));
    if (!assist)
        bumpCueRevision();
}

void Deck::handleAutoLoop (const DeckCommand& command) noexcept
{
    if (track == nullptr || beatLengthSamples <= 0.0)
        return;
    const double minLength = minLoopSeconds * trackSampleRate();
    const double s = quantizedPlayhead();
    const double e = std::min (s + std::max (command.a * beatLengthSamples, minLength), getPlayableLength());
    // Too little track is left after the start, or the requested length is too short; the current
    // loop is left untouched.
    if (e <= s + minLength)
        return;
    loopStartSamples = s;
    loopEndSamples = e;
    loopActive = true;
    if (command.flag != 0)
    {
        // The stored sequence stays for the track; this loop plays outside it.
        currentSavedLoop = -1;
        if (published.currentSavedLoop.publish (-1))
            bumpRevision();
        loopIsMixAssist = true;
        return;
    }
    clearSavedLoops();
    bumpCueRevision();
}

void Deck::handleSlipLoopStart (const DeckCommand& command) noexcept
{
    if (track == nullptr || beatLengthSamples <= 0.0 || getState() != State::Playing || slipLoopActive ||
        gateActive)
        return;
    const double minLength = minLoopSeconds * trackSampleRate();
    const double s = quantizedPlayhead();
    const double e = std::min (s + std::max (command.a * beatLengthSamples, minLength), getPlayableLength());
    if (e <= s + minLength)
        return;
    loopBeforeSlipLoop = { loopStartSamples, loopEndSamples, loopActive, currentSavedLoop };
    // The shadow takes the exact playhead, not the quantized start, so a return does not shift the
    // track by the rounding.
    slipLoopShadow = playhead;
    slipLoopActive = true;
    // Keeps checkLoop() from charging the slip loop's passes to the saved loop that was current.
    currentSavedLoop = -1;
    if (published.currentSavedLoop.publish (-1))
        bumpRevision();
    loopStartSamples = s;
    loopEndSamples = e;
    loopActive = true;
}

void Deck::handleBeatJump (const DeckCommand& command) noexcept
{
    const auto state = getState();
    if (track == nullptr || beatLengthSamples <= 0.0 ||
        !(state == State::Ready || state == State::Playing || state == State::Paused ||
          state == State::CuePreview))
        return;
    double x = playhead + command.a * beatLengthSamples;
    // Snapping comes after the beats are added, so the target itself is on the grid; without
    // quantize the offset within the beat is kept.
    if (controls.quantize.load (std::memory_order_relaxed))
        x = quantizeToBeat (x);
    jumpPlayhead (juce::jlimit (0.0, getPlayableLength(), x));
    // Selects from where the playhead landed, so a jump back over a finished loop arms it again
    // with full repeats.
    selectSavedLoopIfAny (playhead);
}
