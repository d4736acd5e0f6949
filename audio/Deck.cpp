/*
 * Carries a deck's state between its playback side and the threads that display it. publishState()
 * turns the working fields, kept in samples, into seconds and stores them in the atomics of
 * `published`; getDisplayPosition() reads position, time stamp and rate back under a sequence
 * counter and extrapolates. In the other direction, values set with show() are counted in
 * published.shows, and takeOverShownValues() takes them over when that count has moved. -1 stands
 * for a cue or loop point that is not set, as 0 is a valid position.
 */
#include "audio/Deck.h"
#include "core/MusicTime.h"

#include <cmath>
#include <cstring>

namespace
{
// Panels extrapolate the playhead between audio blocks, but never further than this.
constexpr double maxExtrapolationMs = 25.0;
// At or below this speed a reader treats the deck as still and does not extrapolate.
constexpr double stillRate = 1e-12;
// Bounded, so that a reader never spins for long on a busy writer.
constexpr int positionReadAttempts = 4;
} // namespace

Deck::Deck (int deckIndex) : index (deckIndex)
{
    // Has to come before the first show() below, so that these are counted as well.
    visitShownValues ([this] (auto& v) { v.countShowsIn (published.shows); });
    for (auto& h : published.hotCues)
        h.show (-1.0);
    for (auto& c : published.hotCueColours)
        c.store (0, std::memory_order_relaxed);
    for (int i = 0; i < maxSavedLoops; ++i)
    {
        published.savedLoopStarts[(size_t)i].show (-1.0);
        published.savedLoopEnds[(size_t)i].show (-1.0);
        published.savedLoopRepeats[(size_t)i].show (0);
        published.savedLoopRemaining[(size_t)i].show (0);
    }
    hotCueSamples.fill (-1.0);
}

// The one list of values that can be shown from outside. The constructor and takeOverShownValues()
// both walk it, so a value missing here would neither count its shows nor be taken over.
template <typename Visit>
void Deck::visitShownValues (Visit&& visit)
{
    auto& p = published;
    for (auto* v : { &p.position, &p.rate, &p.mainCue, &p.loopStart, &p.loopEnd, &p.bpm, &p.firstBeat,
                     &p.firstDownbeat, &p.effectiveBpm, &p.slipPosition, &p.beatPhase, &p.barPhase })
        visit (*v);
    for (auto* v : { &p.state, &p.savedLoopCount, &p.currentSavedLoop })
        visit (*v);
    visit (p.loopActive);
    visit (p.loopState);
    visit (p.slipLoopActive);
    for (auto& v : p.hotCues)
        visit (v);
    for (size_t i = 0; i < (size_t)maxSavedLoops; ++i)
    {
        visit (p.savedLoopStarts[i]);
        visit (p.savedLoopEnds[i]);
        visit (p.savedLoopRepeats[i]);
        visit (p.savedLoopRemaining[i]);
    }
}

void Deck::takeOverShownValues() noexcept
{
    // Read before the values, so that a show counted after this read is taken next block at the latest.
    const auto shows = published.shows.load (std::memory_order_acquire);
    // With the shortcuts on, an unchanged count means there is nothing to take over; with them
    // off, the values are walked each time.
    if (shows == showsTaken && restingShortcuts.load (std::memory_order_relaxed))
        return;
    showsTaken = shows;
    // A value taken over may differ from what publishState stored last.
    lastPublishedHolds = false;
    visitShownValues ([] (auto& v) { v.takeOver(); });
}

Deck::~Deck()
{
    // A load that finishes after this point only releases its track.
    masterReference.clear();
}

// Reads the three values as one consistent set: the sequence must be even before and unchanged
// after. The position is then moved on by the time since the stamp, so at rate 1 a stamp 10 ms old
// adds 0.010 s, and one 40 ms old only 0.025 s because of the cap. A negative rate moves it back.
double Deck::getDisplayPosition() const
{
    double position = 0.0;
    for (int attempt = 0; attempt < positionReadAttempts; ++attempt)
    {
        const auto before = published.sequence.load (std::memory_order_acquire);
        // Odd means that publishState() is in the middle of storing the set.
        if ((before & 1u) != 0)
            continue;

        position = published.position.load (std::memory_order_relaxed);
        const auto stamp = published.timeStamp.load (std::memory_order_relaxed);
        const auto rate = published.rate.load (std::memory_order_relaxed);
        // Keeps the three reads above from moving past the second look at the sequence.
        std::atomic_thread_fence (std::memory_order_acquire);

        if (published.sequence.load (std::memory_order_relaxed) == before)
        {
            // A still deck's stamp is not renewed, so it must not be used here.
            if (std::abs (rate) <= stillRate)
                return position;
            const auto elapsed =
                juce::jlimit (0.0, maxExtrapolationMs, juce::Time::getMillisecondCounterHiRes() - stamp);
            return position + elapsed * rate / 1000.0;
        }
    }
    // After too many disturbed attempts the bare position is given; it is a whole value by itself,
    // only without extrapolation.
    return published.position.load (std::memory_order_relaxed);
}

// An index out of range gives the same answer as a cue that is not set.
double Deck::getHotCue (int hotCue) const
{
    if (hotCue < 0 || hotCue >= numHotCues)
        return -1.0;
    return published.hotCues[(size_t)hotCue].load (std::memory_order_relaxed);
}

const juce::String& Deck::getHotcueLabel (int hotCue) const
{
    // Returned by reference, so the empty label has to outlive the call.
    static const juce::String none;
    if (hotCue < 0 || hotCue >= numHotCues)
        return none;
    return hotCueLabels[(size_t)hotCue];
}

void Deck::setTempoRatio (double ratio)
{
    controls.tempoRatioInput.store (juce::jlimit (minTempoRatio, maxTempoRatio, ratio),
                                    std::memory_order_relaxed);
}

double Deck::trackSampleRate() const noexcept
{
    // A missing track or a rate of 0 falls back to the default, so that publishState() can divide
    // by the result.
    return track != nullptr && track->sampleRate > 0.0 ? track->sampleRate : defaultSampleRate;
}

double Deck::getPlayableLength() const noexcept
{
    return playableLength;
}

double Deck::playableLengthOf (const LoadedTrack* t) noexcept
{
    // The interpolation reads two samples beyond the playhead.
    constexpr std::int64_t interpolationReserve = 4;
    if (t == nullptr)
        return 0.0;
    // 100 samples give 96; a track shorter than the reserve gives 0 rather than a negative length.
    return (double)std::max<std::int64_t> (t->numSamples - interpolationReserve, 0);
}

namespace
{
// The single writer's store, true when readers see another value.
template <typename T>
bool storeChanged (std::atomic<T>& a, T v) noexcept
{
    const bool changed = a.load (std::memory_order_relaxed) != v;
    a.store (v, std::memory_order_relaxed);
    return changed;
}
} // namespace

// Collects the whole state in a copy first, compares it with the last one and only then touches
// the atomics. There must be only one writer at a time, as the sequence counter is advanced
// without a lock.
void Deck::publishState()
{
    const double r = trackSampleRate();
    const auto state = getState();
    const int search = searchInBlock;
    const bool reverse = controls.reverse.load (std::memory_order_relaxed) || slipReverseInBlock;
    const double p = getAudiblePosition();

    double rate = 0.0;
    // The rate stays 0 while a hand holds the jog wheel. A search moves the deck even when it is
    // not playing.
    if ((state == State::Playing || search != 0) && !controls.jogTouch.load (std::memory_order_relaxed))
    {
        // A search sets the direction by its own sign and overrides reverse.
        const double direction = search != 0 ? (double)search : (reverse ? -1.0 : 1.0);
        // Track seconds per second: ratio 1.05 in reverse, with no nudge and full output speed,
        // gives -1.05.
        rate = direction * effectiveRatio * nudgeFactorInBlock * output.getSpeed() *
               (search != 0 ? searchSpeed : 1.0);
    }

    PublishedCopy v;
    v.position = p / r;
    v.rate = rate;
    v.nudgeFactor = nudgeFactorInBlock;
    v.mainCue = std::max (0.0, mainCueSamples / r);
    for (int i = 0; i < numHotCues; ++i)
    {
        const auto h = hotCueSamples[(size_t)i];
        // The test keeps the marker exact: -1 divided by 44100 would become about -0.00002 and
        // look like a position near the start.
        v.hotCues[(size_t)i] = h >= 0.0 ? h / r : -1.0;
    }
    v.loopStart = loopStartSamples >= 0.0 ? loopStartSamples / r : -1.0;
    v.loopEnd = loopEndSamples >= 0.0 ? loopEndSamples / r : -1.0;
    v.loopActive = loopActive;
    v.loopIsMixAssist = loopIsMixAssist;
    // The flag counts only while a saved loop is current.
    v.loopArmedByProgram = loopArmedByProgram && currentSavedLoop >= 0;
    v.savedLoop = (std::int8_t)currentSavedLoop;
    v.slipLoopActive = slipLoopActive;
    v.slipPosition = slipPosition >= 0.0 ? slipPosition / r : -1.0;
    v.effectiveTempoRatio = effectiveRatio;
    v.bpm = bpm;
    const bool hasGrid = beatLengthSamples > 0.0;
    v.firstBeat = hasGrid ? firstBeatSamples / r : 0.0;
    // A downbeat means nothing without a beat grid, so both are needed.
    const bool hasDownbeat = hasGrid && firstDownbeatSamples >= 0.0;
    v.firstDownbeat = hasDownbeat ? firstDownbeatSamples / r : -1.0;
    v.effectiveBpm = bpm > 0.0 ? bpm * effectiveRatio : 0.0;
    // floor() rounds down for negative values too, so the phase also runs from 0 to 1 before the
    // first beat: -0.25 gives 0.75.
    auto frac = [] (double x) { return x - std::floor (x); };
    // With beats of 22050 samples and the first at 11025, position 44100 is 1.5 beats in and gives
    // phase 0.5.
    v.beatPhase = hasGrid ? frac ((p - firstBeatSamples) / beatLengthSamples) : -1.0;
    v.barPhase =
        hasDownbeat ? frac ((p - firstDownbeatSamples) / (MusicTime::beatsPerBar * beatLengthSamples)) : -1.0;

    // A still deck that stands where it stood stores nothing: the readers' values, the revision
    // and the position's sequence stay as they are, and no cache line of theirs is touched.
    if (rate == 0.0 && lastPublishedHolds && restingShortcuts.load (std::memory_order_relaxed) &&
        std::memcmp (&v, &lastPublished, sizeof (v)) == 0)
        return;
    lastPublished = v;
    lastPublishedHolds = true;

    bool changed = false;
    const auto seq = published.sequence.load (std::memory_order_relaxed);
    // The odd number tells getDisplayPosition() to try again. The fence after it keeps the stores
    // of the set from becoming visible before it.
    published.sequence.store (seq + 1, std::memory_order_relaxed);
    std::atomic_thread_fence (std::memory_order_release);
    // The |= always evaluates its right side, so each value is stored even once a change has been
    // found; || would skip the rest.
    changed |= published.position.publish (v.position);
    // Readers extrapolate from the stamp only while the deck moves; a still deck reads no clock.
    if (rate != 0.0)
        published.timeStamp.store (juce::Time::getMillisecondCounterHiRes(), std::memory_order_relaxed);
    changed |= published.rate.publish (rate);
    // Even again, and stored with release, so that a reader who sees this number also sees the
    // position, stamp and rate before it. The values below are outside this guard and are read one
    // by one.
    published.sequence.store (seq + 2, std::memory_order_release);
    changed |= storeChanged (published.nudgeFactor, nudgeFactorInBlock);

    changed |= published.mainCue.publish (v.mainCue);
    for (int i = 0; i < numHotCues; ++i)
        changed |= published.hotCues[(size_t)i].publish (v.hotCues[(size_t)i]);

    changed |= published.loopStart.publish (v.loopStart);
    changed |= published.loopEnd.publish (v.loopEnd);
    changed |= published.loopActive.publish (loopActive);
    changed |= storeChanged (published.loopIsMixAssist, loopIsMixAssist);
    // The loop flags and the saved loop's index go out together as one value, so that a reader
    // need not piece them together from separate stores of different blocks.
    changed |= published.loopState.publish ({ loopActive, loopIsMixAssist,
                                              loopArmedByProgram && currentSavedLoop >= 0,
                                              (std::int8_t)currentSavedLoop });
    changed |= published.slipLoopActive.publish (slipLoopActive);

    changed |= published.slipPosition.publish (v.slipPosition);
    changed |= storeChanged (published.effectiveTempoRatio, effectiveRatio);
    changed |= published.bpm.publish (bpm);
    changed |= published.firstBeat.publish (v.firstBeat);
    changed |= published.firstDownbeat.publish (v.firstDownbeat);
    changed |= published.effectiveBpm.publish (v.effectiveBpm);
    changed |= published.beatPhase.publish (v.beatPhase);
    changed |= published.barPhase.publish (v.barPhase);
    // One bump for the block, only when a reader would see something new (a stopped deck's
    // views stay at rest).
    if (changed)
        bumpRevision();
}
