#pragma once

// Without the right to real-time priority, the audio callback's thread is one normal thread among
// the others of the machine. The kernel's fair scheduler gives each of them a time slice (2.8 ms on
// eight cores) and, once it has run out, lets the others run first: a callback of four key-locked
// decks (1 to 4 ms on a loaded machine) was cut off halfway and ended after its block, most often
// beside an output's render and rasteriser threads. Since Linux 6.12 a normal thread may choose its
// slice without any rights; it does not get a larger share of the processor from that.

#include <cstdint>

namespace CallbackTimeSlice
{
// Audio thread, at the top of every callback, with the length of the device's block. The first call
// on a thread asks for a slice of one block, so that a callback is not cut off within its own
// block; later calls only read a flag. A real-time thread has no slice and is left as it is; a
// kernel before 6.12 ignores the request. Never blocks on a lock and never allocates.
void requestOncePerThread (std::uint64_t blockNanoseconds) noexcept;

// The calling thread's slice in nanoseconds as the kernel reports it, 0 when it cannot be read or
// the thread runs under a real-time policy.
std::uint64_t currentSliceNanoseconds() noexcept;
} // namespace CallbackTimeSlice
