#include "core/FftwPlanning.h"

namespace core
{
std::mutex& fftwPlannerLock()
{
    // Never destroyed: plan caches that are torn down at exit may still take it.
    static auto* lock = new std::mutex();
    return *lock;
}
} // namespace core
