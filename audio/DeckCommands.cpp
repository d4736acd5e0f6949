/*
 * Turns control calls into DeckCommand records and queues them, then hands each one to its handler
 * on the audio thread. The control methods check or clamp their arguments before posting, so an
 * unusable request never takes up a slot. A few values bypass the queue and take effect at once:
 * the nudge settings, the held state of CUE, and the colour and label of a deleted hot cue. Play
 * commands are also counted from before they are queued until their handler has returned.
 */
#include "audio/Deck.h"

namespace
{
// Fields other than type and a keep their defaults, so flag is 0 unless the caller sets it
// afterwards. A hot cue index travels as a double in a, and hotCueIndex turns it back into an int.
DeckCommand makeCommand (DeckCommand::Type type, double a = 0.0)
{
    DeckCommand command;
    command.type = type;
    command.a = a;
    return command;
}

// Posting methods drop a bad index here. On the audio thread hotCueIndex would clamp it instead,
// so a press of -1 would act on hot cue 0.
bool isHotCueIndex (int hotCue)
{
    return hotCue >= 0 && hotCue < Deck::numHotCues;
}
} // namespace

bool Deck::postCommand (const DeckCommand& command)
{
    // Counted before the push, so the audio thread never takes a Play it has not seen counted.
    const bool play = command.type == DeckCommand::Type::Play;
    if (play)
        playsPosted.fetch_add (1, std::memory_order_acq_rel);
    const bool queued = commands.push (command);
    // A dropped Play never reaches handleCommand, which would otherwise take it off the count, so
    // it is taken back here.
    if (play && !queued)
        playsPosted.fetch_sub (1, std::memory_order_acq_rel);
    return queued;
}

void Deck::handleCommand (const DeckCommand& command)
{
    KELVO_ASSERT_AUDIO_THREAD
    switch (command.type)
    {
    case DeckCommand::Type::Play:
        handlePlay (command);
        // Subtracted only after the handler has run: the count stays above zero until the Play has
        // been carried out.
        playsPosted.fetch_sub (1, std::memory_order_acq_rel);
        break;
    case DeckCommand::Type::Pause:
        handlePause();
        break;
    case DeckCommand::Type::Brake:
        handleBrake();
        break;
    case DeckCommand::Type::Seek:
        handleSeek (command);
        break;
    case DeckCommand::Type::CuePress:
        handleCuePress();
        break;
    case DeckCommand::Type::CueRelease:
        handleCueRelease();
        break;
    case DeckCommand::Type::HotCuePress:
        handleHotCuePress (command);
        break;
    case DeckCommand::Type::HotCueRelease:
        handleHotCueRelease();
        break;
    case DeckCommand::Type::HotCueDelete:
        handleHotCueDelete (command);
        break;
    case DeckCommand::Type::LoopIn:
        handleLoopIn();
        break;
    case DeckCommand::Type::LoopOut:
        handleLoopOut();
        break;
    case DeckCommand::Type::LoopToggle:
        handleLoopToggle (command);
        break;
    case DeckCommand::Type::LoopScale:
        handleLoopScale (command);
        break;
    case DeckCommand::Type::AutoLoop:
        handleAutoLoop (command);
        break;
    case DeckCommand::Type::SlipLoopStart:
        handleSlipLoopStart (command);
        break;
    case DeckCommand::Type::SlipLoopEnd:
        finishSlipLoop (true);
        break;
    case DeckCommand::Type::GateCuePress:
        handleGateCuePress (command);
        break;
    case DeckCommand::Type::GateCueRelease:
        handleGateCueRelease();
        break;
    case DeckCommand::Type::BeatJump:
        handleBeatJump (command);
        break;
    case DeckCommand::Type::SetBeatgrid:
        handleSetBeatgrid (command);
        break;
    case DeckCommand::Type::Eject:
        handleEject (command);
        break;
    case DeckCommand::Type::RestoreCue:
        handleRestoreCue (command);
        break;
    case DeckCommand::Type::RestoreHotCue:
        handleRestoreHotCue (command);
        break;
    case DeckCommand::Type::ClearLoop:
        handleClearLoop (command);
        break;
    case DeckCommand::Type::RestoreSavedLoop:
        handleRestoreSavedLoop (command);
        break;
    case DeckCommand::Type::PublishSavedLoops:
        handlePublishSavedLoops (command);
        break;
    }
}

// The command is chosen from the deck's state at the time of the call, while its effect comes when
// the audio thread reaches it. In a state not named here, nothing is posted.
void Deck::togglePlay()
{
    const auto state = getState();
    if (state == State::Playing)
    {
        // A braking deck still reports Playing, so this test has to come first: toggling during
        // the brake asks for Play again instead of another stop.
        if (brakeRunning.load (std::memory_order_relaxed))
            postCommand (makeCommand (DeckCommand::Type::Play));
        else if (controls.stopMode.load (std::memory_order_relaxed) != stopInstant)
            postCommand (makeCommand (DeckCommand::Type::Brake));
        else
            postCommand (makeCommand (DeckCommand::Type::Pause));
    }
    else if (state == State::Ready || state == State::Paused || state == State::CuePreview)
    {
        postCommand (makeCommand (DeckCommand::Type::Play));
    }
}

// Passes its values through atomics instead of a command, so a newer nudge overwrites an older one
// that has not been picked up yet.
void Deck::nudge (double factor, double seconds)
{
    controls.nudgeFactor.store (factor, std::memory_order_relaxed);
    // A negative duration becomes 0.
    controls.nudgeTime.store (std::max (seconds, 0.0), std::memory_order_relaxed);
    // Raised last and with release order: a reader that acquires the new count also sees the
    // factor and time stored before it.
    controls.nudgeRequest.fetch_add (1, std::memory_order_release);
}

void Deck::pressCue()
{
    // Set before the command is posted, so the flag is already up when the audio thread gets to
    // the press, unless CUE has been released meanwhile.
    controls.cueHeld.store (true, std::memory_order_relaxed);
    postCommand (makeCommand (DeckCommand::Type::CuePress));
}

void Deck::releaseCue()
{
    controls.cueHeld.store (false, std::memory_order_relaxed);
    postCommand (makeCommand (DeckCommand::Type::CueRelease));
}

// The target is a fraction of the track, not a time: 0.25 is a quarter of the way in, and 1.3 is
// clamped to 1.0. The arming choice travels in flag, 1 for program and 0 for any other.
void Deck::seekNormalised (double fraction, Arming arming)
{
    auto seek = makeCommand (DeckCommand::Type::Seek, juce::jlimit (0.0, 1.0, fraction));
    seek.flag = arming == Arming::program ? 1 : 0;
    postCommand (seek);
}

void Deck::pressHotCue (int hotCue)
{
    if (isHotCueIndex (hotCue))
        postCommand (makeCommand (DeckCommand::Type::HotCuePress, hotCue));
}

// The index only decides whether the release is posted. handleHotCueRelease takes no argument, so
// releasing any valid hot cue has the same effect.
void Deck::releaseHotCue (int hotCue)
{
    if (isHotCueIndex (hotCue))
        postCommand (makeCommand (DeckCommand::Type::HotCueRelease, hotCue));
}

void Deck::deleteHotCue (int hotCue)
{
    if (!isHotCueIndex (hotCue))
        return;
    // Panels see the cleared colour and label at once; the audio thread clears the point.
    published.hotCueColours[(size_t)hotCue].store (0, std::memory_order_relaxed);
    hotCueLabels[(size_t)hotCue] = {};
    bumpRevision();
    postCommand (makeCommand (DeckCommand::Type::HotCueDelete, hotCue));
}

void Deck::pressGateCue (int hotCue)
{
    if (isHotCueIndex (hotCue))
        postCommand (makeCommand (DeckCommand::Type::GateCuePress, hotCue));
}

// As with releaseHotCue, the index is checked but not used by the handler: the release ends
// whichever gate cue is active.
void Deck::releaseGateCue (int hotCue)
{
    if (isHotCueIndex (hotCue))
        postCommand (makeCommand (DeckCommand::Type::GateCueRelease, hotCue));
}

void Deck::loopIn()
{
    postCommand (makeCommand (DeckCommand::Type::LoopIn));
}
void Deck::loopOut()
{
    postCommand (makeCommand (DeckCommand::Type::LoopOut));
}
void Deck::toggleLoop()
{
    postCommand (makeCommand (DeckCommand::Type::LoopToggle));
}
void Deck::doubleLoop()
{
    // The loop's scale factor travels in a; halveLoop sends the same command with 0.5.
    postCommand (makeCommand (DeckCommand::Type::LoopScale, 2.0));
}
void Deck::halveLoop()
{
    postCommand (makeCommand (DeckCommand::Type::LoopScale, 0.5));
}

void Deck::autoLoop (double beats)
{
    if (beats > 0.0)
        postCommand (makeCommand (DeckCommand::Type::AutoLoop, beats));
}

// Posts the same command as autoLoop; only flag, 1 here and 0 there, lets the handler tell the two
// apart.
void Deck::mixAssistLoop (double beats)
{
    if (beats <= 0.0)
        return;
    auto command = makeCommand (DeckCommand::Type::AutoLoop, beats);
    command.flag = 1;
    postCommand (command);
}

// Shares LoopToggle with toggleLoop, with flag set to 1 to mark the request as a release.
void Deck::releaseLoop()
{
    auto command = makeCommand (DeckCommand::Type::LoopToggle);
    command.flag = 1;
    postCommand (command);
}

void Deck::startSlipLoop (double beats)
{
    if (beats > 0.0)
        postCommand (makeCommand (DeckCommand::Type::SlipLoopStart, beats));
}

void Deck::endSlipLoop()
{
    // Goes through the same queue as the start, so an end posted after a start is also executed
    // after it.
    postCommand (makeCommand (DeckCommand::Type::SlipLoopEnd));
}

void Deck::beatJump (double beats)
{
    // Both signs pass, so -4 reaches the handler as -4; only a jump of 0 beats is dropped.
    if (beats != 0.0)
        postCommand (makeCommand (DeckCommand::Type::BeatJump, beats));
}
