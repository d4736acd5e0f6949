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

// A folder that make fills once per build of this test program and that every later process of
// it reuses: for fixtures that take many seconds to generate, since each test runs in its own
// process. The folder sits beside the program and is keyed by the program's size and time, so a
// rebuild generates afresh. Processes that ask while another generates wait for it. make fills
// the folder it is given and returns whether it succeeded; on failure the answer is an invalid
// file and the next process tries again.
juce::File sharedFixture (const juce::String& name, const std::function<bool (const juce::File&)>& make);

// Runs the message loop until the predicate holds or the time-out passes; returns the predicate.
bool runMessageLoopUntil (const std::function<bool()>& predicate, int timeoutMs);

// Runs the message loop until every message posted before the call has been handled (a marker
// posted last has answered), or the time-out passes; returns whether it answered. For a check of
// what an asynchronous click or call did not do: the state to wait for is "its message is done".
bool runPostedMessages (int timeoutMs = 10000);
} // namespace kelvotest
