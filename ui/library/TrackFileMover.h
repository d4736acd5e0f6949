#pragma once

// Moves track files for the library panel. A move within one file system is a rename and done at
// once; a move to another file system copies, which for a long recording would hold the message
// thread for a noticeable time, so one worker copies, one file after the other. The copy goes to
// a hidden name beside the target and is renamed into place, so a cancelled or failed copy never
// leaves a half file under the target's name; the source is deleted only after that. An existing
// target is never replaced.
//
// move() and the destructor on the message thread; the completions run there too.

#include "core/realtime/BackgroundWorker.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>

class TrackFileMover
{
public:
    // 0 when the file was moved, else the errno of the step that failed.
    using Done = std::function<void (int error)>;

    TrackFileMover() = default;
    // Stops the worker: a running copy is abandoned (its part file removed, the source kept) and
    // queued moves are dropped without their completions.
    ~TrackFileMover();

    // Renames at once when source and target share a file system (done runs before this returns);
    // else queues the copy and done runs later on the message thread.
    void move (const juce::File& from, const juce::File& to, Done done);
    // True while a copy is queued or running.
    bool busy() const;

    // A rename that fails with EEXIST rather than replacing a target; 0 or the errno (EXDEV:
    // another file system).
    static int renameNoReplace (const juce::File& from, const juce::File& to);
    // The copy, on the calling thread; 0, or the errno of the failed step, which leaves the
    // source where it was and no target (ESTALE: the source was replaced or changed while it was
    // copied). afterCopy (for tests) runs once the copy is in place, before the source goes.
    static int copyThenDelete (const juce::File& from, const juce::File& to, const std::atomic<bool>& cancel,
                               const std::function<void()>& afterCopy = {});

private:
    std::atomic<int> pending{ 0 };
    std::atomic<bool> cancelled{ false };
    // Made with the first copy: most moves are renames and never need a thread.
    std::unique_ptr<kelvo::BackgroundWorker> worker;

    JUCE_DECLARE_NON_COPYABLE (TrackFileMover)
};
