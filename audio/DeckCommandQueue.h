#pragma once

#include "audio/DeckCommand.h"
#include "core/realtime/MultiProducerQueue.h"

// A deck's command FIFO: many producers take turns on a short spin lock, the audio thread is
// the only consumer and never takes the lock. One slot always stays free, so at most
// capacity - 1 commands wait; a command that finds the FIFO full is dropped.
//
// Threads: push from any thread except the audio thread (false when the command was dropped);
// drain on the audio thread, which executes every waiting command in order, then frees their
// slots.
class DeckCommandQueue : public kelvo::MultiProducerQueue<DeckCommand>
{
public:
    static constexpr int capacity = 64;

    DeckCommandQueue() : MultiProducerQueue (capacity) {}
};
