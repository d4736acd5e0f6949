/*
 * Keeps a thread's roles as bits in its own thread-local word, so marking and asking need no lock.
 */
#include "core/ThreadRole.h"

namespace ThreadRole
{
namespace
{
thread_local unsigned rolesOfThisThread = 0;
}

void mark (Role role) noexcept
{
    rolesOfThisThread |= role;
}

void unmark (Role role) noexcept
{
    rolesOfThisThread &= ~(unsigned)role;
}

bool isCurrent (Role role) noexcept
{
    return (rolesOfThisThread & role) != 0;
}
} // namespace ThreadRole
