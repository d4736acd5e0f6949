#pragma once

#include <juce_core/juce_core.h>

namespace audiofile
{
// A reader that can jump close to a position without decoding everything before it, as an
// ordinary read at a far position does. The samples right after a jump may differ from a decode
// from the start until the decoder has settled, so whoever jumps checks what it got.
class JumpingReader
{
public:
    virtual ~JumpingReader() = default;

    // Afterwards a read at target goes on from there without a further jump. False when the
    // reader cannot get there; it is of no further use then.
    virtual bool jumpTo (juce::int64 target) = 0;
};
} // namespace audiofile
