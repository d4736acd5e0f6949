#include "audio/Deck.h"

namespace
{
DeckCommand makeCommand (DeckCommand::Type type, double a = 0.0)
{
    DeckCommand command;
    command.type = type;
    command.a = a;
    return command;
}

bool isHotCueIndex (int hotCue)
{
    return hotCue >= 0 && hotCue < Deck::numHotCues;
}
} // namespace

void Deck::postCommand (const DeckCommand& command)
{
    commands.push (command);
}

void Deck::handleCommand (const DeckCommand& command)
{
    switch (command.type)
    {
    case DeckCommand::Play:
        handlePlay (command);
        break;
    case DeckCommand::Pause:
        handlePause();
        break;
    case DeckCommand::Brake:
        handleBrake();
        break;
    case DeckCommand::Seek:
        handleSeek (command);
        break;
    case DeckCommand::CuePress:
        handleCuePress();
        break;
    case DeckCommand::CueRelease:
        handleCueRelease();
        break;
    case DeckCommand::HotCuePress:
        handleHotCuePress (command);
        break;
    case DeckCommand::HotCueRelease:
        handleHotCueRelease();
        break;
    case DeckCommand::HotCueDelete:
        handleHotCueDelete (command);
        break;
    case DeckCommand::LoopIn:
        handleLoopIn();
        break;
    case DeckCommand::LoopOut:
        handleLoopOut();
        break;
    case DeckCommand::LoopToggle:
        handleLoopToggle();
        break;
    case DeckCommand::LoopScale:
        handleLoopScale (command);
        break;
    case DeckCommand::AutoLoop:
        handleAutoLoop (command);
        break;
    case DeckCommand::SlipLoopStart:
        handleSlipLoopStart (command);
        break;
    case DeckCommand::SlipLoopEnd:
        finishSlipLoop (true);
        break;
    case DeckCommand::GateCuePress:
        handleGateCuePress (command);
        break;
    case DeckCommand::GateCueRelease:
        handleGateCueRelease();
        break;
    case DeckCommand::BeatJump:
        handleBeatJump (command);
        break;
    case DeckCommand::SetBeatgrid:
        handleSetBeatgrid (command);
        break;
    case DeckCommand::Eject:
        ejectOnAudioThread();
        break;
    case DeckCommand::RestoreCue:
        handleRestoreCue (command);
        break;
    case DeckCommand::RestoreHotCue:
        handleRestoreHotCue (command);
        break;
    case DeckCommand::ClearLoop:
        handleClearLoop (command);
        break;
    case DeckCommand::RestoreSavedLoop:
        handleRestoreSavedLoop (command);
        break;
    case DeckCommand::PublishSavedLoops:
        handlePublishSavedLoops (command);
        break;
    default:
        break;
    }
}

void Deck::togglePlay()
{
    const auto state = getState();
    if (state == State::Playing)
    {
        if (brakeRunning.load (std::memory_order_relaxed))
            postCommand (makeCommand (DeckCommand::Play));
        else if (controls.stopMode.load (std::memory_order_relaxed) != 0)
            postCommand (makeCommand (DeckCommand::Brake));
        else
            postCommand (makeCommand (DeckCommand::Pause));
    }
    else if (state == State::Ready || state == State::Paused || state == State::CuePreview)
    {
        postCommand (makeCommand (DeckCommand::Play));
    }
}

void Deck::pressCue()
{
    controls.cueHeld.store (true, std::memory_order_relaxed);
    postCommand (makeCommand (DeckCommand::CuePress));
}

void Deck::releaseCue()
{
    controls.cueHeld.store (false, std::memory_order_relaxed);
    postCommand (makeCommand (DeckCommand::CueRelease));
}

void Deck::seekNormalised (double fraction)
{
    postCommand (makeCommand (DeckCommand::Seek, juce::jlimit (0.0, 1.0, fraction)));
}

void Deck::pressHotCue (int hotCue)
{
    if (isHotCueIndex (hotCue))
        postCommand (makeCommand (DeckCommand::HotCuePress, hotCue));
}

void Deck::releaseHotCue (int hotCue)
{
    if (isHotCueIndex (hotCue))
        postCommand (makeCommand (DeckCommand::HotCueRelease, hotCue));
}

void Deck::deleteHotCue (int hotCue)
{
    if (!isHotCueIndex (hotCue))
        return;
    // Panels see the cleared colour and label at once; the audio thread clears the point.
    published.hotCueColours[(size_t)hotCue].store (0, std::memory_order_relaxed);
    hotCueLabels[(size_t)hotCue] = {};
    postCommand (makeCommand (DeckCommand::HotCueDelete, hotCue));
}

void Deck::pressGateCue (int hotCue)
{
    if (isHotCueIndex (hotCue))
        postCommand (makeCommand (DeckCommand::GateCuePress, hotCue));
}

void Deck::releaseGateCue (int hotCue)
{
    if (isHotCueIndex (hotCue))
        postCommand (makeCommand (DeckCommand::GateCueRelease, hotCue));
}

void Deck::loopIn()
{
    postCommand (makeCommand (DeckCommand::LoopIn));
}
void Deck::loopOut()
{
    postCommand (makeCommand (DeckCommand::LoopOut));
}
void Deck::toggleLoop()
{
    postCommand (makeCommand (DeckCommand::LoopToggle));
}
void Deck::doubleLoop()
{
    postCommand (makeCommand (DeckCommand::LoopScale, 2.0));
}
void Deck::halveLoop()
{
    postCommand (makeCommand (DeckCommand::LoopScale, 0.5));
}

void Deck::autoLoop (double beats)
{
    if (beats > 0.0)
        postCommand (makeCommand (DeckCommand::AutoLoop, beats));
}

void Deck::startSlipLoop (double beats)
{
    if (beats > 0.0)
        postCommand (makeCommand (DeckCommand::SlipLoopStart, beats));
}

void Deck::endSlipLoop()
{
    postCommand (makeCommand (DeckCommand::SlipLoopEnd));
}

void Deck::beatJump (double beats)
{
    if (beats != 0.0)
        postCommand (makeCommand (DeckCommand::BeatJump, beats));
}
