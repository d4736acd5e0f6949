#pragma once

// The one way a failure reaches the user: whatever failed (a save, a take, a tag write, a file
// move) words a FailureNotice, translated, and shows it here, as a warning window on the message
// thread. An empty notice means that nothing failed, so a function can return one either way.
// show() is callable from any thread; from another thread the notice is posted to the message
// thread. The presenter is replaceable (the tests put their own in).

#include <juce_core/juce_core.h>

#include <functional>

namespace kelvo
{
struct FailureNotice
{
    juce::String title; // translated
    juce::String text;  // translated; empty: nothing failed

    bool isEmpty() const noexcept { return text.isEmpty(); }
    bool isNotEmpty() const noexcept { return text.isNotEmpty(); }
};

namespace failurenotice
{
// Shows a non-empty notice; an empty one is ignored.
void show (FailureNotice notice);

// Message thread: where notices go from now on; null puts the warning window back.
void setPresenter (std::function<void (const FailureNotice&)> presenter);
} // namespace failurenotice
} // namespace kelvo
