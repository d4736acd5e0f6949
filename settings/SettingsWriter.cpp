/*
 * Takes a numbered copy of a properties file's values on the caller's thread and lets a worker
 * write it to disk as XML. handOver puts the copy into a map keyed by full path and posts a job
 * unless one already waits for that path. writeWaiting takes the copy out again, and finished
 * records the result and wakes the callers blocked in saveAndWait. One mutex guards the maps, the
 * stop flag and the failure state; it is open while the worker writes.
 */
#include "settings/SettingsWriter.h"

#include "core/FailureNotice.h"
#include "settings/Localisation.h"
#include "settings/SettingsXmlValue.h"

#include <juce_events/juce_events.h>

namespace settings
{
namespace
{
void showAlert (const juce::String& text, const juce::File& file)
{
    kelvo::failurenotice::show ({ "Kelvo Pro", text + "\n" + file.getFullPathName() });
}
} // namespace

SettingsWriter& SettingsWriter::instance()
{
    static SettingsWriter writer;
    return writer;
}

SettingsWriter::SettingsWriter() : showFailure (showAlert) {}

SettingsWriter::~SettingsWriter()
{
    shutdown();
}

// The worker is stopped before the mutex is taken: the jobs it still runs while stopping lock the
// same mutex in writeWaiting and finished, so holding it here would deadlock.
void SettingsWriter::shutdown()
{
    worker.stop();
    std::lock_guard<std::mutex> lock (mutex);
    stopped = true;
    showFailure = nullptr;
}

void SettingsWriter::setShowFailure (ShowFailure show)
{
    std::lock_guard<std::mutex> lock (mutex);
    showFailure = std::move (show);
}

std::uint64_t SettingsWriter::handOver (juce::PropertiesFile& file)
{
    // 0 is free to mean "nothing handed over" because the counter is incremented before use, so
    // real copies start at 1.
    if (readOnlyRun.load() || file.getFile() == juce::File() || file.getFile().isDirectory())
        return 0;
    Copy copy;
    copy.file = file.getFile();
    {
        // The values' own lock, as every setter takes it: the copy and its number go together,
        // so a higher number is always the newer copy.
        const juce::ScopedLock sl (file.getLock());
        copy.values = file.getAllProperties();
        copy.number = ++copies;
        // Cleared under the same lock as the copy: a setter that comes later marks the file
        // changed again, and its value is not lost.
        file.setNeedsToBeSaved (false);
    }
    const auto number = copy.number;
    const auto path = copy.file.getFullPathName();
    std::unique_lock<std::mutex> lock (mutex);
    auto& state = progress[path];
    // Two threads can arrive here in the wrong order: if copy 6 came first, copy 5 is dropped and
    // its caller gets 6 to wait for, which holds its values too.
    if (number <= state.handedOver)
        return state.handedOver; // a newer copy is on its way already
    state.handedOver = number;
    if (!stopped)
    {
        // A job for the file still waits: it writes this newer copy.
        const bool jobWaits = waiting.count (path) > 0;
        // Replaces a copy that still waits. With 5 replaced by 6 only 6 is written, and a caller
        // waiting for 5 is content, as saveAndWait compares with >=.
        waiting[path] = std::move (copy);
        if (jobWaits)
            return number;
        lock.unlock();
        if (worker.post ([this, path] { writeWaiting (path); }))
            return number;
        // The worker has stopped meanwhile: the copy is taken back and written here.
        lock.lock();
        auto back = waiting.find (path);
        if (back == waiting.end())
            return number;
        // Another caller may have replaced the entry while the lock was open, so this can be a
        // newer copy than the one handed over above.
        copy = std::move (back->second);
        waiting.erase (back);
    }
    // No worker any more: written here, in order (the lock is held).
    const bool ok = writeValues (copy.file, copy.values);
    // finished locks the mutex itself, and a std::mutex must not be locked twice by one thread.
    lock.unlock();
    finished (copy, ok);
    return number;
}

void SettingsWriter::save (juce::PropertiesFile& file)
{
    handOver (file);
}

SettingsWriter::Outcome SettingsWriter::saveAndWait (juce::PropertiesFile& file, int timeoutMs)
{
    const auto number = handOver (file);
    if (number == 0)
        return Outcome::failed;
    const auto path = file.getFile().getFullPathName();
    std::unique_lock<std::mutex> lock (mutex);
    auto done = [&] { return progress[path].written >= number; };
    if (timeoutMs < 0)
        written.wait (lock, done);
    else if (!written.wait_for (lock, std::chrono::milliseconds (timeoutMs), done))
        return Outcome::stillRunning;
    // The result is that of the newest copy written, which may be a later one than this call
    // handed over.
    return progress[path].ok ? Outcome::written : Outcome::failed;
}

void SettingsWriter::follow (juce::PropertiesFile& file)
{
    JUCE_ASSERT_MESSAGE_THREAD
    file.addChangeListener (this);
}

void SettingsWriter::unfollow (juce::PropertiesFile& file)
{
    JUCE_ASSERT_MESSAGE_THREAD
    file.removeChangeListener (this);
}

void SettingsWriter::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // A direct save between the change and its message has cleared the flag already, so the values
    // are not written twice.
    if (auto* file = dynamic_cast<juce::PropertiesFile*> (source); file != nullptr && file->needsToBeSaved())
        save (*file);
}

bool SettingsWriter::flush (int timeoutMs)
{
    return worker.waitUntilIdle (timeoutMs);
}

bool SettingsWriter::writeValues (const juce::File& target, const juce::StringPairArray& values)
{
    if (!target.getParentDirectory().createDirectory())
        return false;
    SettingsDocument doc (values.size());
    for (int i = 0; i < values.size(); ++i)
        doc.add (values.getAllKeys()[i], values.getAllValues()[i]);
    // A temporary file beside the target, flushed, then renamed over it.
    return doc.xml().writeTo (target, {});
}

void SettingsWriter::writeWaiting (const juce::String& path)
{
    Copy copy;
    {
        std::lock_guard<std::mutex> lock (mutex);
        auto next = waiting.find (path);
        if (next == waiting.end())
            return;
        // Moved out under the lock and written outside it. A newer copy handed over during the
        // write finds no entry and so posts a job of its own.
        copy = std::move (next->second);
        waiting.erase (next);
    }
    finished (copy, writeValues (copy.file, copy.values));
}

void SettingsWriter::finished (const Copy& copy, bool ok)
{
    {
        std::lock_guard<std::mutex> lock (mutex);
        auto& state = progress[copy.file.getFullPathName()];
        if (copy.number >= state.written)
        {
            // Advances after a failed write as well; otherwise a caller in saveAndWait without a
            // time limit would never wake to read the failure.
            state.written = copy.number;
            state.ok = ok;
        }
    }
    written.notify_all();
    if (!ok)
        reportFailure (copy.file);
}

void SettingsWriter::reportFailure (const juce::File& file)
{
    juce::Logger::writeToLog ("Settings: Einstellungen konnten nicht gespeichert werden: " +
                              file.getFullPathName());
    ShowFailure show;
    {
        std::lock_guard<std::mutex> lock (mutex);
        if (failureShown)
            return;
        failureShown = true;
        // After shutdown this is empty, so a failure is then only logged.
        show = showFailure;
    }
    if (show == nullptr || juce::MessageManager::getInstanceWithoutCreating() == nullptr)
        return;
    // The lambda owns its copies of the function and the file, so the message can arrive later
    // without touching the writer.
    juce::MessageManager::callAsync (
        [show, file] { show (tr ("Die Einstellungen konnten nicht gespeichert werden."), file); });
}

void saveInBackground (juce::PropertiesFile& file)
{
    SettingsWriter::instance().save (file);
}
} // namespace settings
