/*
 * Moves a deck's cues and loops between StoredDeckState, which counts in seconds, and the playing
 * deck, which counts in samples. applyStoredState() cleans the stored values on the message
 * thread, shows them in the published fields and then queues restore commands. The handlers
 * convert these to samples on the audio thread, each after checking that the deck still holds the
 * same track. getStoredState() goes the other way and reads only the published fields and the
 * labels, not the audio thread's own values.
 */
#include "audio/Deck.h"

#include <algorithm>
#include <cmath>

namespace
{
// The track id travels with the command, so its handler can ignore it once the deck holds another
// track.
DeckCommand restoreCommand (DeckCommand::Type type, std::int64_t trackId)
{
    DeckCommand c;
    c.type = type;
    c.trackId = trackId;
    return c;
}

// Unset bounds of -1 fail here, and so does an empty loop whose start equals its end.
bool isUsableLoop (double start, double end) noexcept
{
    return start >= 0.0 && start < end;
}
} // namespace

void Deck::applyStoredState (const StoredDeckState& stored)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (currentTrack == nullptr || currentTrack->trackId <= 0)
        return;
    const std::int64_t id = currentTrack->trackId;
    // Never negative, so the limits below cannot push a position under 0.
    const double duration = std::max (currentTrack->durationSeconds, 0.0);

    auto s = stored;
    // A missing cue falls back to the track start, while a missing hot cue stays unset at -1. In a
    // 200 second track a hot cue at 250 moves to 200.
    s.cuePosition = s.cuePosition < 0.0 ? 0.0 : std::min (s.cuePosition, duration);
    for (auto& h : s.hotCuePositions)
        h = h < 0.0 ? -1.0 : std::min (h, duration);
    s.normaliseLoops();

    std::vector<StoredDeckState::SavedLoop> kept;
    for (auto loop : s.savedLoops)
    {
        // Counts only the loops kept so far, so a dropped loop takes no place.
        if (kept.size() == (size_t)maxSavedLoops)
            break;
        // With a duration of 180, a loop from 170 to 200 is cut to 170 to 180. One from 190 to 200
        // shrinks to 180 to 180 and is dropped.
        loop.start = loop.start < 0.0 ? -1.0 : std::min (loop.start, duration);
        loop.end = loop.end < 0.0 ? -1.0 : std::min (loop.end, duration);
        if (isUsableLoop (loop.start, loop.end))
            kept.push_back (loop);
    }
    // Slots are numbered in order of start time; loops with the same start keep their stored
    // order.
    std::stable_sort (kept.begin(), kept.end(),
                      [] (const StoredDeckState::SavedLoop& a, const StoredDeckState::SavedLoop& b)
                      { return a.start < b.start; });
    s.setLoops (kept);

    // Panels see the new state at once; the audio thread replaces it after the commands below.
    published.mainCue.show (s.cuePosition);
    published.mainCueColour.store (s.cueColour, std::memory_order_relaxed);
    mainCueLabel = s.cueLabel;
    for (size_t i = 0; i < (size_t)numHotCues; ++i)
    {
        published.hotCues[i].show (s.hotCuePositions[i]);
        published.hotCueColours[i].store (s.hotCueColours[i], std::memory_order_relaxed);
        hotCueLabels[i] = s.hotCueLabels[i];
    }

    const int count = (int)s.savedLoops.size();
    for (int i = 0; i < maxSavedLoops; ++i)
    {
        const auto slot = (size_t)i;
        // Slots past the count are overwritten as unset, so nothing of an earlier track stays
        // visible.
        const bool used = i < count;
        published.savedLoopStarts[slot].show (used ? s.savedLoops[slot].start : -1.0);
        published.savedLoopEnds[slot].show (used ? s.savedLoops[slot].end : -1.0);
        published.savedLoopRepeats[slot].show (used ? s.savedLoops[slot].repeatCount : 0);
        published.savedLoopRemaining[slot].show (used ? s.savedLoops[slot].repeatCount : 0);
    }
    published.savedLoopCount.show (count);

    // The current loop is the first one ending after the position. With loops 10 to 20 and 40 to
    // 50, position 25 gives index 1, and position 60 gives -1, which leaves no loop active.
    const double position = published.position.load (std::memory_order_relaxed);
    int current = -1;
    for (int i = 0; i < count && current < 0; ++i)
        if (s.savedLoops[(size_t)i].end > position)
            current = i;
    published.currentSavedLoop.show (current);
    // The single loop shows the first saved loop, even when a later one is current.
    published.loopStart.show (count > 0 ? s.savedLoops[0].start : -1.0);
    published.loopEnd.show (count > 0 ? s.savedLoops[0].end : -1.0);
    published.loopActive.show (current >= 0);
    published.loopState.show (LoopState::armedByProgramAt (current));
    bumpRevision();

    // ClearLoop first and PublishSavedLoops last, so a sequence cut short by a new track
    // never mixes two tracks' loops.
    DeckCommand cue;
    cue.type = DeckCommand::Type::RestoreCue;
    cue.a = s.cuePosition;
    cue.trackId = id;
    // A command that cannot be queued is counted, and the others are still posted.
    int dropped = postCommand (cue) ? 0 : 1;
    // Unset hot cues are sent too, as -1, so that they clear the slot on the audio thread.
    for (int i = 0; i < numHotCues; ++i)
    {
        DeckCommand hot;
        hot.type = DeckCommand::Type::RestoreHotCue;
        hot.a = i;
        hot.b = s.hotCuePositions[(size_t)i];
        hot.trackId = id;
        dropped += postCommand (hot) ? 0 : 1;
    }
    dropped += postCommand (restoreCommand (DeckCommand::Type::ClearLoop, id)) ? 0 : 1;
    for (int i = 0; i < count; ++i)
    {
        auto loop = restoreCommand (DeckCommand::Type::RestoreSavedLoop, id);
        loop.a = i;
        loop.b = s.savedLoops[(size_t)i].start;
        loop.c = s.savedLoops[(size_t)i].end;
        loop.repeatCount = s.savedLoops[(size_t)i].repeatCount;
        dropped += postCommand (loop) ? 0 : 1;
    }
    auto publish = restoreCommand (DeckCommand::Type::PublishSavedLoops, id);
    // Makes the handler also select a loop at the playhead, not just publish the list.
    publish.flag = 1;
    dropped += postCommand (publish) ? 0 : 1;
    if (dropped > 0)
        juce::Logger::writeToLog ("Deck " + juce::String (index) + ": Befehlsliste voll, " +
                                  juce::String (dropped) + " Befehle des gespeicherten Zustands verworfen");
}

StoredDeckState Deck::getStoredState() const
{
    JUCE_ASSERT_MESSAGE_THREAD
    StoredDeckState s;
    s.cuePosition = published.mainCue.load (std::memory_order_relaxed);
    s.cueColour = published.mainCueColour.load (std::memory_order_relaxed);
    s.cueLabel = mainCueLabel;
    for (size_t i = 0; i < (size_t)numHotCues; ++i)
    {
        s.hotCuePositions[i] = published.hotCues[i].load (std::memory_order_relaxed);
        s.hotCueColours[i] = published.hotCueColours[i].load (std::memory_order_relaxed);
        s.hotCueLabels[i] = hotCueLabels[i];
    }

    // Clamped because it indexes the fixed slot arrays below.
    const int count =
        juce::jlimit (0, maxSavedLoops, (int)published.savedLoopCount.load (std::memory_order_relaxed));
    std::vector<StoredDeckState::SavedLoop> loops;
    // A mix-assist loop is not the user's: it is left out of what is stored.
    const bool assist = published.loopIsMixAssist.load (std::memory_order_relaxed);
    // Without saved loops, a usable single loop is stored as one endless loop. With only a
    // mix-assist loop, none is stored.
    if (count == 0 && !assist)
    {
        const double start = published.loopStart.load (std::memory_order_relaxed);
        const double end = published.loopEnd.load (std::memory_order_relaxed);
        if (isUsableLoop (start, end))
            loops.push_back ({ start, end, StoredDeckState::endlessRepeats });
    }
    else if (count > 0)
    {
        // Stores the full repeat count rather than what remains of it, so a restored loop starts
        // over.
        for (int i = 0; i < count; ++i)
            loops.push_back ({ published.savedLoopStarts[(size_t)i].load (std::memory_order_relaxed),
                               published.savedLoopEnds[(size_t)i].load (std::memory_order_relaxed),
                               published.savedLoopRepeats[(size_t)i].load (std::memory_order_relaxed) });
    }
    s.setLoops (loops);
    // Without a usable loop the single loop keeps whatever bounds were published.
    if (count == 0 && loops.empty() && !assist)
    {
        // Bounds of 12.0 and -1.0, for example, make no loop but are still handed on here.
        s.loopStart = published.loopStart.load (std::memory_order_relaxed);
        s.loopEnd = published.loopEnd.load (std::memory_order_relaxed);
    }
    return s;
}

//==============================================================================
// Restore commands, audio thread

bool Deck::holdsLibraryTrack (std::int64_t trackId) const noexcept
{
    // A command can wait in the queue while the deck changes tracks.
    return track != nullptr && track->trackId == trackId;
}

void Deck::handleRestoreCue (const DeckCommand& command) noexcept
{
    if (!holdsLibraryTrack (command.trackId))
        return;
    mainCueSamples = juce::jlimit (0.0, getPlayableLength(), command.a * trackSampleRate());
}

void Deck::handleRestoreHotCue (const DeckCommand& command) noexcept
{
    if (!holdsLibraryTrack (command.trackId))
        return;
    const int i = juce::jlimit (0, numHotCues - 1, (int)command.a);
    // Seconds become samples, 2.5 s at 44100 Hz being 110250; a negative value empties the slot.
    hotCueSamples[(size_t)i] =
        command.b >= 0.0 ? std::min (command.b * trackSampleRate(), getPlayableLength()) : -1.0;
}

void Deck::handleClearLoop (const DeckCommand& command) noexcept
{
    if (!holdsLibraryTrack (command.trackId))
        return;
    finishSlipLoop (false);
    clearSavedLoops();
    loopStartSamples = loopEndSamples = -1.0;
    loopActive = false;
}

void Deck::handleRestoreSavedLoop (const DeckCommand& command) noexcept
{
    if (!holdsLibraryTrack (command.trackId))
        return;
    const double r = trackSampleRate();
    const double length = getPlayableLength();
    const int i = juce::jlimit (0, maxSavedLoops - 1, (int)command.a);
    auto& loop = savedLoops[(size_t)i];
    const double start = command.b >= 0.0 ? std::min (command.b * r, length) : -1.0;
    const double end = command.c >= 0.0 ? std::min (command.c * r, length) : -1.0;
    // Catches a missing end (-1), two missing bounds, and a loop that lies wholly past the
    // playable length, where both bounds are limited to the same value. The slot is emptied and
    // the count left alone.
    if (start >= end)
    {
        loop = { -1.0, -1.0, -1, -1 };
        return;
    }
    loop.start = start;
    loop.end = end;
    loop.repeatCount = StoredDeckState::normaliseRepeatCount (command.repeatCount);
    loop.remaining = loop.repeatCount;
    // The count is the highest filled slot plus one, so refilling a lower slot does not shrink it.
    savedLoopCount = std::max (savedLoopCount, i + 1);
}

void Deck::handlePublishSavedLoops (const DeckCommand& command) noexcept
{
    if (!holdsLibraryTrack (command.trackId))
        return;
    publishSavedLoops();
    // Chooses by the playhead as it is now, which may have moved on since applyStoredState()
    // picked a loop to show.
    if (command.flag != 0)
        selectSavedLoopAt (playhead, Arming::program);
}
