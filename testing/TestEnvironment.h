#pragma once

// Shared test support. Every test executable runs with HOME and the XDG folders inside one
// fresh temporary folder, so that no test touches a real user's files.

#include <juce_core/juce_core.h>

namespace kelvotest
{
// The temporary folder that stands in for the user's home during this test run.
juce::File temporaryHome();

// A fresh, empty folder inside the temporary home.
juce::File freshFolder (const juce::String& name);

// Runs the message loop until the predicate holds or the time-out passes; returns the predicate.
bool runMessageLoopUntil (const std::function<bool()>& predicate, int timeoutMs);
} // namespace kelvotest
