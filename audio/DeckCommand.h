#pragma once

#include <cstdint>

// One command for a deck: a fixed-size plain record that any non-audio thread copies into the
// deck's queue and the audio thread executes at the start of its next block.
struct DeckCommand
{
    // Every type has its case in Deck::handleCommand; the switch there has no default, so a
    // type without a handler does not compile.
    enum class Type : std::int32_t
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

    Type type = Type::Play;
    double a = 0.0;
    double b = 0.0;
    double c = 0.0;
    std::uint8_t flag = 0;
    std::int64_t trackId = 0; // the library track a restore command belongs to
    std::int32_t repeatCount = 0;
    std::uint32_t trackEpoch = 0; // Eject: ends only tracks installed before it
};
