#pragma once

#include "analysis/beatgrid/Cancel.h"

namespace beatgrid
{
// Where the attacks of the beats begin against a grid. The onset curves that find the grid lag
// the attack by an amount that depends on it (a click peaks in them a few milliseconds after it
// starts, a soft kick some twenty), and the beat path's fixed allowance for that lag puts the
// grid up to 30 ms before the attacks. This step reads the signal itself at every grid beat: the
// attack begins where its energy (2 ms windows) last climbs through the middle, in decibels,
// between the level before it and its peak. The median of those times against the grid, taken
// when enough beats agree, is the grid's offset.
struct AttackAlignment
{
    double offset = 0.0; // seconds to add to the grid's phase; 0 when not found
    int beats = 0;       // beats with a clear attack that agree
    bool found = false;
};

AttackAlignment alignToAttacks (const float* samples, int count, double sampleRate, double phase, double bpm,
                                const CancelQuery& cancel = {});
} // namespace beatgrid
