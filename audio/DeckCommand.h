#pragma once

#include <cstdint>

// One command for a deck: a fixed-size plain record that any non-audio thread copies into the
// deck's queue and the audio thread executes at the start of its next block.
struct DeckCommand
{
    enum Type : std::int32_t
    {
        Play = 0,
        Pause = 1,
        Brake = 2,
        CuePress = 3,
        CueRelease = 4,
        Seek = 5,
        HotCuePress = 6,
        HotCueRelease = 7,
        HotCueDelete = 8,
        LoopIn = 9,
        LoopOut = 10,
        LoopToggle = 11,
        LoopScale = 12,
        AutoLoop = 13,
        SlipLoopStart = 14,
        SlipLoopEnd = 15,
        GateCuePress = 16,
        GateCueRelease = 17,
        BeatJump = 18,
        SetBeatgrid = 19,
        Eject = 20,
        RestoreCue = 21,
        RestoreHotCue = 22,
        ClearLoop = 23,
        RestoreSavedLoop = 24,
        PublishSavedLoops = 25
    };

    std::int32_t type = Play;
    double a = 0.0;
    double b = 0.0;
    double c = 0.0; // RestoreCue and RestoreHotCue carry the library track id here
    std::uint8_t flag = 0;
    std::int64_t trackId = 0;
    std::int32_t repeatCount = 0;
};
