#pragma once

#include <mutex>

namespace core
{
// FFTW's planner (plan creation and destruction) is not thread-safe, while executing a finished
// plan is. Every library of the program that plans with FFTW holds this one lock to do so.
std::mutex& fftwPlannerLock();
} // namespace core
