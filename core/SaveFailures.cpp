/*
 * Turns failed saves into texts for the user and passes them to a single listener. A report is
 * first checked against the kinds already told, then logged and moved to the message thread, where
 * deliver calls the listener or queues the text until one is set. One mutex guards all the shared
 * state and is released before the listener runs. The two reason functions stand apart from this
 * and only choose a text.
 */
#include "core/SaveFailures.h"

#include "core/ErrorReason.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <mutex>
#include <set>
#include <string>
#include <sys/statvfs.h>
#include <unistd.h>

namespace kelvo::savefailures
{
namespace
{
// The reasons, German for the translator.
// list_tr_texts: table
constexpr ErrorReason reasons[] = {
    { "Der Datenträger ist voll.", ErrorKind::noSpace },
    { "Der Datenordner ist schreibgeschützt.", ErrorKind::readOnly },
    { "Der Datenträger ist voll oder nicht beschreibbar.", ErrorKind::ioError },
};

struct State
{
    // Guards the three fields below.
    std::mutex lock;
    std::set<std::string> told;
    juce::StringArray waiting;
    std::function<void (const juce::String&)> listener;
};

State& state()
{
    static State s;
    return s;
}

void deliver (const juce::String& text)
{
    std::function<void (const juce::String&)> listener;
    {
        auto& s = state();
        const std::lock_guard<std::mutex> hold (s.lock);
        if (!s.listener)
        {
            s.waiting.add (text);
            return;
        }
        // Copied under the lock and called after its release, so a listener may itself call report
        // or setListener without a deadlock.
        listener = s.listener;
    }
    listener (text);
}
} // namespace

const char* reasonForFolder (const juce::File& folder)
{
    const auto path = folder.getFullPathName();
    struct statvfs info;
    if (::statvfs (path.toRawUTF8(), &info) == 0)
    {
        // Asked before the free space, because a read-only medium can also show no free blocks.
        if ((info.f_flag & ST_RDONLY) != 0)
            return reasonFor (EROFS, reasons);
        // f_bavail counts the blocks open to unprivileged users, so it can reach 0 while some are
        // still reserved for root.
        if (info.f_bavail == 0)
            return reasonFor (ENOSPC, reasons);
    }
    if (::access (path.toRawUTF8(), W_OK) != 0)
        return reasonFor (EACCES, reasons);
    return "";
}

const char* reasonForDatabaseError (const juce::String& message)
{
    if (message.containsIgnoreCase ("disk is full"))
        return reasonFor (ENOSPC, reasons);
    if (message.containsIgnoreCase ("readonly") || message.containsIgnoreCase ("read-only"))
        return reasonFor (EROFS, reasons);
    // A write the system refused (a file size limit, a failing disk).
    if (message.containsIgnoreCase ("disk I/O error"))
        return reasonFor (EIO, reasons);
    return "";
}

void report (const char* kind, const juce::String& shownText)
{
    {
        auto& s = state();
        const std::lock_guard<std::mutex> hold (s.lock);
        // Testing and marking are one step under the lock, so of two threads reporting the same
        // kind at once only one goes on. The other returns before the log line.
        if (!s.told.insert (kind).second)
            return;
    }
    juce::Logger::writeToLog ("Nicht gespeichert (Hinweis gezeigt): " + shownText);
    if (juce::MessageManager::existsAndIsCurrentThread())
        deliver (shownText);
    else
        juce::MessageManager::callAsync ([shownText] { deliver (shownText); });
}

void setListener (std::function<void (const juce::String& shownText)> listener)
{
    juce::StringArray waiting;
    {
        auto& s = state();
        const std::lock_guard<std::mutex> hold (s.lock);
        s.listener = std::move (listener);
        // A null listener leaves the queue as it is, for the next one set.
        if (s.listener)
            std::swap (waiting, s.waiting);
    }
    // Runs on the calling thread and without the lock, which deliver takes itself. Should the
    // listener be cleared meanwhile, the remaining texts go back into the queue.
    for (const auto& text : waiting)
        deliver (text);
}

void resetForTests()
{
    auto& s = state();
    const std::lock_guard<std::mutex> hold (s.lock);
    // The listener stays set; only the record of kinds and the queue are emptied.
    s.told.clear();
    s.waiting.clear();
}
} // namespace kelvo::savefailures
