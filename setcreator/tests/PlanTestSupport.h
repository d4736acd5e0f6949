/*
 * Compares two planner results exactly and stops at the first difference, which it returns as the
 * failure text, so a test that wraps the call in EXPECT_TRUE shows what diverged.
 */
#pragma once

// Small helpers shared by the planner tests.

#include "setcreator/SetPlanner.h"

#include <gtest/gtest.h>

#include <cstring>

namespace setplan::testing
{
// Compares the stored bytes: 0.0 and -0.0 count as different although == calls them equal, and a
// NaN matches another NaN with the same bits.
inline bool sameBits (double a, double b)
{
    return std::memcmp (&a, &b, sizeof (double)) == 0;
}

// Rows, roles, targets, warnings, counts and minutes equal bit for bit.
inline ::testing::AssertionResult sameResult (const Result& a, const Result& b)
{
    // Must come before the loop, which runs to a's row count and uses the same index on b.
    if (a.rows.size() != b.rows.size())
        return ::testing::AssertionFailure() << "rows " << a.rows.size() << " vs " << b.rows.size();
    for (size_t i = 0; i < a.rows.size(); ++i)
    {
        const auto& x = a.rows[i];
        const auto& y = b.rows[i];
        if (x.candidateIndex != y.candidateIndex || x.role != y.role ||
            !sameBits (x.energyTarget, y.energyTarget))
            return ::testing::AssertionFailure()
                   << "row " << i << ": " << x.candidateIndex << " " << x.role << " " << x.energyTarget
                   << " vs " << y.candidateIndex << " " << y.role << " " << y.energyTarget;
    }
    // Order counts here: the same warnings in another sequence are a difference.
    if (a.warnings != b.warnings)
        return ::testing::AssertionFailure() << "warnings [" << a.warnings.joinIntoString ("; ") << "] vs ["
                                             << b.warnings.joinIntoString ("; ") << "]";
    if (a.keyMoveCounts != b.keyMoveCounts)
        return ::testing::AssertionFailure() << "key-move counts differ";
    if (!sameBits (a.totalMinutes, b.totalMinutes))
        return ::testing::AssertionFailure() << "minutes " << a.totalMinutes << " vs " << b.totalMinutes;
    return ::testing::AssertionSuccess();
}
} // namespace setplan::testing
