#pragma once

// Thread roles, checked rather than only written down: the audio engine's callback marks its
// thread as the audio thread, the library service marks its thread as the library thread, and
// code that may run on one of them only asserts it. The checks abort debug builds and cost
// nothing in release builds. A thread may hold several roles (a test that renders a deck on its
// own thread marks itself as the audio thread). Marking and asking never allocate or block.

#include <cassert>

namespace ThreadRole
{
enum Role : unsigned
{
    audio = 1u << 0,
    library = 1u << 1
};

// Adds the role to the calling thread, or takes it away.
void mark (Role role) noexcept;
void unmark (Role role) noexcept;

bool isCurrent (Role role) noexcept;
} // namespace ThreadRole

#define KELVO_ASSERT_AUDIO_THREAD assert (ThreadRole::isCurrent (ThreadRole::audio));
#define KELVO_ASSERT_LIBRARY_THREAD assert (ThreadRole::isCurrent (ThreadRole::library));
