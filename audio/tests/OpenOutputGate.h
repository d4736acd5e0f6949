#pragma once

#include "audio/DeckOutputGate.h"

// A gate prepared at the rate and opened all the way, as while a deck plays.
inline DeckOutputGate openOutputGate (double rate)
{
    DeckOutputGate gate;
    gate.prepare (rate);
    gate.open (true);
    for (int i = 0; i < 1000; ++i)
        gate.next (false);
    return gate;
}
