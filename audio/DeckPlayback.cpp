/*
 * Renders a deck block by block on the audio thread and carries out play, pause, brake and seek.
 * renderSpan() ties it together: it takes over the track and the queued commands, works out how
 * the playhead moves, reads the source straight to the output or through the key lock stage, then
 * pauses a deck whose brake or track has ended. The command handlers produce no sound themselves;
 * they change the state, the playhead or the gate's ramps, and the samples read afterwards follow.
 * The playhead runs ahead of what is heard while the key lock stage has latency, so the slip
 * positions have to be moved along with it when that latency is dropped.
 */
#include "audio/Deck.h"

#include <cmath>

namespace
{
constexpr double minStartSeconds = 0.02;
constexpr double minStopSeconds = 0.05;
constexpr double fullSpeedStartArgument = 0.5;
constexpr float fractionEpsilon = 1e-7f;
constexpr double unityRatioTolerance = 1e-7;
constexpr double semitonesPerOctave = 12.0;
// A track that plays to its end fades out over its last moments, as every other stop does.
constexpr double runOutFadeSeconds = 0.005;
} // namespace

// Catmull-Rom interpolation between s[i] and s[i + 1]. x must lie in 0 to below count, since s[i]
// is read unchecked. With the four samples 0, 1, 1, 0 and t = 0.5 the result is 1 + 0.5 * (0.5 +
// 0.5 * -0.5) = 1.125.
float interpolateCubic (const float* s, std::int64_t count, double x) noexcept
{
    const auto i = (std::int64_t)x;
    const auto t = (float)(x - (double)i);
    if (std::abs (t) <= fractionEpsilon)
        return s[i];

    const float y0 = s[i];
    // Neighbours beyond either end repeat the end sample, so the first and last positions need no
    // padding in the buffer.
    const float ym1 = s[std::max<std::int64_t> (i - 1, 0)];
    const float y1 = s[std::min<std::int64_t> (i + 1, count - 1)];
    const float y2 = s[std::min<std::int64_t> (i + 2, count - 1)];
    return y0 + t * (0.5f * (y1 - ym1) + t * ((ym1 - 2.5f * y0 + 2.0f * y1 - 0.5f * y2) +
                                              t * (0.5f * (y2 - ym1) + 1.5f * (y0 - y1))));
}

double Deck::getAudiblePosition() const noexcept
{
    const int latency = keyLockStage.outputLatency();
    if (latency == 0 || track == nullptr)
        return playhead;
    // Latency counts output samples, the playhead track samples. A 44100 Hz track on a 48000 Hz
    // device at ratio 1 with a latency of 4800 is heard 0.91875 * 4800 = 4410 track samples
    // behind.
    const double behind = (trackSampleRate() / deviceSampleRate) * latency * effectiveRatio;
    return std::max (playhead - behind, 0.0);
}

void Deck::dropLatency() noexcept
{
    // Jog, reverse and search answer at once: the playhead goes back to what is heard, and the
    // delayed output fades out while the direct one fades in.
    const int latency = track != nullptr ? keyLockStage.outputLatency() : 0;
    if (latency > 0)
    {
        // Measured before the playhead moves, because getAudiblePosition() depends on it. The same
        // distance then comes off each shadow in use, which keeps them in step with the playhead;
        // a shadow at -1 stays unset.
        const double back = playhead - getAudiblePosition();
        playhead -= back;
        for (double* shadow : { &slipPosition, &slipReverseShadow, &slipLoopShadow, &gateShadow })
            if (*shadow >= 0.0)
                *shadow = std::max (0.0, *shadow - back);
    }
    keyLockStage.dropLatency (latency);
    // The source's own fades were made for the delayed output; the drop's fade takes over.
    jumpFade.cancel();
}

void Deck::clearStretchState() noexcept
{
    keyLockStage.clear();
    jumpFade.cancel();
}

void Deck::prepare (double sampleRate, int blockSize)
{
    // This rate is a divisor in the position and rate sums below, so zero or a negative value
    // falls back to the default.
    deviceSampleRate = sampleRate > 0.0 ? sampleRate : defaultSampleRate;
    spectrumTap.prepare (deviceSampleRate);

    output.prepare (deviceSampleRate);
    prepareStems();

    prepareStretcher (keyLockStage.prepare (deviceSampleRate, blockSize));
    jumpFade.prepare (deviceSampleRate);
}

// Returns false when the block is plain silence, true when the source was rendered. Commands are
// drained before the state is read, so a play command taken in this block is heard from this block
// on.
bool Deck::renderSpan (float* left, float* right, int numSamples) noexcept
{
    // Audio thread: allocates nothing, locks nothing.
    KELVO_ASSERT_AUDIO_THREAD
    updateNudge (numSamples);

    takeOverShownValues();
    takeStretcher();
    // An eject or another track waits until what is heard has faded out.
    const bool fadingOut = isFadingOutForTrackChange();
    // Commands wait along with the track, so that one meant for the next track does not act on the
    // one fading out.
    if (!fadingOut)
        takeTrackAndCommands();
    takeStemBuffer();
    readHeldControls();

    const auto state = getState();
    const int search = searchInBlock;
    // A search moves and sounds even a paused deck. A fade-out for a track change overrides every
    // reason to run, which lets the gate close.
    const bool running =
        !fadingOut && (state == State::Playing || state == State::CuePreview || search != 0 ||
                       (state == State::Loading && playsThroughLoad.load (std::memory_order_acquire)));
    const bool scratching =
        !fadingOut && controls.jogTouch.load (std::memory_order_relaxed) && track != nullptr;
    // Only sets the gate's target; the fade itself happens as samples are read. It has to precede
    // the silence test below, where isClosed() looks at this target: a scratch on a paused deck
    // would otherwise be taken for silence.
    output.open (running || scratching);

    updateSync (numSamples / deviceSampleRate);

    const bool reverse = controls.reverse.load (std::memory_order_relaxed);
    const bool slipReverse = slipReverseInBlock;
    const bool backwards = reverse || slipReverse || search < 0;
    // Done before followSlip(), so that a slip reverse starting in this block takes its shadow
    // from the position that is heard and not from the one read ahead.
    if ((scratching || backwards || search != 0) && keyLockStage.isLatent())
        dropLatency();

    const double length = getPlayableLength();
    followSlip (running, slipReverse, length);

    // Silent once the gate has closed and the delayed output has played out.
    if (track == nullptr || (!running && output.isClosed() && !keyLockStage.hasTail()))
        return renderSilence (left, right, numSamples);

    const int keyShift =
        juce::jlimit (-maxKeyShift, maxKeyShift, (int)controls.keyShift.load (std::memory_order_relaxed));
    // A search sets the direction by its own sign and overrides both kinds of reverse.
    const double direction = search != 0 ? (double)search : (reverse || slipReverse ? -1.0 : 1.0);
    const bool keyLock = controls.keyLock.load (std::memory_order_relaxed);

    // A deck at ratio exactly 1 keeps a stretched output, so toggling tiny tempo changes does
    // not switch it over and over.
    // A track fading out for the next one starts no stretcher: its latency would hold back the
    // fade and the next track.
    const bool wantStretch =
        (keyShift != 0 || (keyLock && (std::abs (effectiveRatio - 1.0) > unityRatioTolerance ||
                                       keyLockStage.isStretching()))) &&
        !scratching && !backwards && search == 0 && keyLockStage.canStretch (numSamples) &&
        (!fadingOut || keyLockStage.isStretching());
    // Reading at a ratio of 1.25 raises the pitch by 1.25, so key lock asks for 0.8 to cancel it.
    // A shift of 12 semitones alone gives 2.0, and both together 1.6.
    const double pitch =
        std::pow (2.0, keyShift / semitonesPerOctave) * (keyLock ? 1.0 / effectiveRatio : 1.0);

    const bool primeAhead = keyLockStage.begin (wantStretch, pitch, numSamples);
    const bool latent = keyLockStage.isLatent();

    // A latent stage gets the source in its own input buffers along with the gain of each sample,
    // and finish() produces the output from there. Otherwise the source is written directly to the
    // caller's buffers.
    float* outLeft = latent ? keyLockStage.inputLeft() : left;
    float* outRight = latent ? keyLockStage.inputRight() : right;
    float* outGains = latent ? keyLockStage.inputGains() : nullptr;

    // A block that starts heard holds sound (the end of a fade) even when it ends silent.
    const bool heardAtStart = output.isHeard();
    // One motion serves both the priming and the block itself, so it is set up once, before either
    // reads.
    beginSourceBlock (direction, scratching, search, length, numSamples);
    const auto renderSpan = [this] (float* spanLeft, float* spanRight, float* spanGains, int spanLength)
    { readSpan (spanLeft, spanRight, spanGains, spanLength); };

    // Whatever priming reads goes through readSpan() as well and so moves the playhead on before
    // the block's own samples are read.
    if (primeAhead)
        keyLockStage.prime (renderSpan);
    renderSpan (outLeft, outRight, outGains, numSamples);

    // Runs after the reading, as the brake's ramp may reach its end within this block. It can shut
    // the gate, which is why finish() is also told whether the block started heard.
    pauseWhenBraked();
    keyLockStage.finish (latent, left, right, numSamples, wantStretch, pitch,
                         heardAtStart || running || scratching || output.isHeard());

    // Only a deck that was playing when the block began is paused at an end. A search that gets
    // there stops moving but leaves the state alone.
    if (sourceReader.hasRunOut() && state == State::Playing && search == 0)
    {
        playhead = direction >= 0.0 ? length : 0.0;
        setState (State::Paused);
    }

    // Faded out within this block: the next one starts with what follows. Until then the
    // message thread's values of the next track or the empty deck stay shown.
    if (fadingOut && !isFadingOutForTrackChange())
        takeTrackAndCommands();
    else if (fadingOut)
        return true;
    publishState();
    return true;
}

// Clears the stretcher, the jump fade and the stems as well as the buffers, so that a later start
// does not bring back remains of the old sound.
bool Deck::renderSilence (float* left, float* right, int numSamples) noexcept
{
    juce::FloatVectorOperations::clear (left, numSamples);
    juce::FloatVectorOperations::clear (right, numSamples);
    clearStretchState();
    stemMixer.stop();
    keyLockStage.forgetLastOutput();
    if (track != nullptr)
        publishState();
    return false;
}

// The state stays Playing for the whole brake, since leaving it earlier would close the gate and
// cut the brake short. The pause comes here, once the ramp that belongs to the stop mode has run
// out.
void Deck::pauseWhenBraked() noexcept
{
    if (!brakeRunning.load (std::memory_order_relaxed))
        return;
    const int stopMode = controls.stopMode.load (std::memory_order_relaxed);
    if ((stopMode == stopSpeedBrake && output.isSpeedBraked()) ||
        (stopMode == stopLevelBrake && output.isLevelBraked()))
    {
        setState (State::Paused);
        brakeRunning.store (false, std::memory_order_relaxed);
        output.endBrake();
    }
}

void Deck::followSlip (bool running, bool slipReverse, double length) noexcept
{
    // The shadow starts at the playhead and runs forwards while the playhead goes back. Starting
    // at 100000 with a rate of 1, after 48000 samples the playhead is at 52000 and the shadow at
    // 148000, which is where the release jumps to, or to the track's end if that comes first.
    if (slipReverse && !slipReverseBefore)
        slipReverseShadow = playhead;
    else if (!slipReverse && slipReverseBefore && slipReverseShadow >= 0.0)
    {
        // Continue where forward play would have been.
        jumpPlayhead (std::min (slipReverseShadow, length));
        // Back to -1, or the reader would go on advancing it and dropLatency() would go on
        // shifting it.
        slipReverseShadow = -1.0;
    }
    slipReverseBefore = slipReverse;

    if (controls.slip.load (std::memory_order_relaxed) && running && track != nullptr)
    {
        // Taken once, when slip begins. Later blocks must leave it alone, as by then the reader
        // moves it and a jump may have parted it from the playhead.
        if (slipPosition < 0.0)
            slipPosition = playhead;
    }
    else
    {
        slipPosition = -1.0;
    }
}

void Deck::beginSourceBlock (double direction, bool scratching, int search, double length,
                             int numSamples) noexcept
{
    const double r = trackSampleRate();
    DeckSourceReader::Motion motion;
    motion.length = length;
    motion.direction = direction;
    // Track samples per output sample: a 44100 Hz track on a 48000 Hz device at ratio 1.04 without
    // a nudge moves 0.91875 * 1.04 = 0.9555 per sample.
    motion.baseRate = (r / deviceSampleRate) * effectiveRatio * nudgeFactorInBlock;
    motion.speedFactor = search != 0 ? searchSpeed : 1.0;
    motion.scratching = scratching;
    // The control holds seconds, the reader wants track samples. Limiting it to the track keeps
    // the playhead from being sent past an end.
    if (scratching)
        motion.scratchTarget =
            juce::jlimit (0.0, length, controls.scratchTarget.load (std::memory_order_relaxed) * r);
    // A loop that runs wraps the playhead before it reaches an end.
    const bool looping = loopActive && loopEndSamples > loopStartSamples;
    // Converted to track samples at the current rate, so the fade lasts the same time at any
    // tempo: 0.005 * 48000 * 0.9555 is about 229.
    if (!looping)
        motion.runOutFade = runOutFadeSeconds * deviceSampleRate * motion.baseRate * motion.speedFactor;
    sourceReader.begin (motion, playhead, numSamples);

    // The stems may start or stop with this block. The old source then fades out from the
    // playhead, because a bare switch between the two signals could click.
    const bool stemsBefore = stemMixer.isPlaying();
    if (beginStemBlock() != stemsBefore)
        fadeOutFrom (playhead, stemsBefore ? fromStems : fromTrack);
}

void Deck::readSpan (float* spanLeft, float* spanRight, float* spanGains, int spanLength) noexcept
{
    // These are references, so the reader moves the deck's own positions, and a loop check that
    // moves the playhead takes effect on the very next sample.
    const DeckSourceReader::Positions at{ playhead, slipPosition, slipReverseShadow, slipLoopShadow,
                                          gateShadow };
    const auto readVoice = [this] (int voice, double position, int from, float& l, float& r)
    { readSource (voice, position, from, l, r); };
    const double direction = sourceReader.getDirection();
    const auto followLoop = [this, direction] { checkLoop (direction); };

    if (stemMixer.isPlaying())
    {
        const auto readStems = [this] (double position, float& l, float& r)
        { stemMixer.read (position, DeckStemMixer::playheadVoice, l, r); };
        sourceReader.read (at, output, jumpFade, readStems, readVoice, followLoop, spanLeft, spanRight,
                           spanLength, spanGains);
        return;
    }
    const auto channels = trackChannels();
    const auto readTrack = [&channels] (double position, float& l, float& r)
    { channels.read (position, l, r); };
    sourceReader.read (at, output, jumpFade, readTrack, readVoice, followLoop, spanLeft, spanRight,
                       spanLength, spanGains);
}

// The track comes first, so that queued commands act on the new one.
void Deck::takeTrackAndCommands() noexcept
{
    adoptPendingTrack();
    commands.drain ([this] (const DeckCommand& c) { handleCommand (c); });
}

// True from the moment another track or an empty deck is shown until the old sound has died away,
// both at the gate and in the stretcher's tail. A deck without a track has nothing to fade and
// changes at once.
bool Deck::isFadingOutForTrackChange() const noexcept
{
    return track != nullptr && shownTrackEpoch.load (std::memory_order_acquire) != adoptedEpoch &&
           (output.isHeard() || keyLockStage.hasTail());
}

void Deck::handlePlay (const DeckCommand& command) noexcept
{
    const auto state = getState();
    if (track == nullptr || !(state == State::Ready || state == State::Playing || state == State::Paused ||
                              state == State::CuePreview))
        return;

    // Reads and clears in one step. Whether a brake was running has to be known below, to choose
    // how the speed comes back.
    const bool wasBraking = brakeRunning.exchange (false, std::memory_order_relaxed);
    setState (State::Playing);

    using Start = DeckOutputGate::Start;
    // The order sets the priority: a fast start asked for by the command beats resuming from a
    // brake, which beats the start ramp chosen in the controls.
    if (command.a >= fullSpeedStartArgument)
        output.start (Start::instant);
    else if (wasBraking)
        output.start (Start::fromBrake);
    else if (controls.startMode.load (std::memory_order_relaxed) == startRamp)
        output.start (Start::ramp,
                      std::max (controls.startTime.load (std::memory_order_relaxed), minStartSeconds));
    else
        output.start (Start::plain);

    if (controls.sync.load (std::memory_order_relaxed))
        requestHardAlignment();
}

void Deck::handlePause() noexcept
{
    // Neither the slip loop nor the gate cue moves the playhead when a pause ends it.
    finishSlipLoop (false);
    endGateCue();
    const auto state = getState();
    if (state == State::Playing || state == State::CuePreview)
        setState (State::Paused);
    brakeRunning.store (false, std::memory_order_relaxed);
    // Only arranges the return of speed and level to rest. The gate closes when renderSpan() finds
    // the deck no longer running.
    output.stop();
    // A pause ends searching and slip reverse until the controls change again.
    searchHold.holdOff (controls.search.load (std::memory_order_relaxed));
    slipReverseHold.holdOff (controls.slipReverse.load (std::memory_order_relaxed));
}

// A changed request number marks a new nudge, so asking for the same factor again restarts its
// time. A time of 0 keeps the factor until the next request. Time is counted in whole blocks, and
// the block in which it runs out already plays at 1: with 10 ms blocks, 25 ms nudges two blocks
// and not the third.
void Deck::updateNudge (int numSamples) noexcept
{
    const auto request = controls.nudgeRequest.load (std::memory_order_acquire);
    if (request != nudgeRequestSeen)
    {
        nudgeRequestSeen = request;
        nudgeFactorInBlock = controls.nudgeFactor.load (std::memory_order_relaxed);
        nudgeSecondsLeft = controls.nudgeTime.load (std::memory_order_relaxed);
    }
    if (nudgeSecondsLeft > 0.0)
    {
        nudgeSecondsLeft -= numSamples / std::max (deviceSampleRate, 1.0);
        if (nudgeSecondsLeft <= 0.0)
        {
            nudgeFactorInBlock = 1.0;
            nudgeSecondsLeft = 0.0;
        }
    }
}

// Read once per block, so that each step of the block sees the same values even if the controls
// change meanwhile.
void Deck::readHeldControls() noexcept
{
    searchInBlock = searchHold.read (controls.search.load (std::memory_order_relaxed));
    slipReverseInBlock = slipReverseHold.read (controls.slipReverse.load (std::memory_order_relaxed));
}

void Deck::handleBrake() noexcept
{
    const int stopMode = controls.stopMode.load (std::memory_order_relaxed);
    if (getState() != State::Playing || (stopMode != stopSpeedBrake && stopMode != stopLevelBrake))
        return;
    const double seconds = std::max (controls.stopTime.load (std::memory_order_relaxed), minStopSeconds);
    brakeRunning.store (true, std::memory_order_relaxed);
    if (stopMode == stopSpeedBrake)
        output.brakeSpeed (seconds); // the pitch falls like a stopping turntable
    else if (stopMode == stopLevelBrake)
        output.brakeLevel (seconds);
}

// The command gives the target as a fraction of the playable length: 0.25 of 8000000 samples lands
// on 2000000, and values outside 0 to 1 go to the nearest end.
void Deck::handleSeek (const DeckCommand& command) noexcept
{
    const auto state = getState();
    if (track == nullptr || !(state == State::Ready || state == State::Playing || state == State::Paused ||
                              state == State::CuePreview))
        return;
    jumpPlayhead (juce::jlimit (0.0, 1.0, command.a) * getPlayableLength());
    // After the jump, because the loop is looked up at the new playhead.
    selectSavedLoopIfAny (playhead, command.flag != 0 ? Arming::program : Arming::user);
}
