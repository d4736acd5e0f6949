#pragma once

#include <functional>

namespace beatgrid
{
// Asked inside every long loop of the tracker; returning true makes the running stage give
// up with its neutral value and the entry fail with "abgebrochen". Empty means "never".
using CancelQuery = std::function<bool()>;

// How many loop iterations pass between two questions; keeps the query off the hot path.
constexpr int cancelPollInterval = 256;
// Loops shared among workers ask more often: the track stops only when the last of them does.
constexpr int sharedCancelPollInterval = cancelPollInterval / 4;

inline bool isCancelled (const CancelQuery& cancel)
{
    return cancel && cancel();
}
} // namespace beatgrid
