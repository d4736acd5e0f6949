#pragma once

// Writes settings files on a background worker of its own, so that no save holds up the message
// thread, and is the one path by which the program writes them. save() copies the file's values
// and marks the file saved; the worker writes the newest copy of each file (copies are numbered
// under the file's lock as they are taken: an older copy that arrives late is dropped), in the
// framework's XML form, to a temporary file beside the target that is then renamed over it. A
// failed write is logged every time; the first one of a run is also shown, as a failure notice.
// flush() waits until every copy handed over is written; shutdown() writes the rest and ends the
// thread, before the program's logger and message manager go.
// A followed file is handed over after each change of its values, once the change message
// arrives, so that the framework's own delayed save finds nothing left to write.

#include "core/realtime/BackgroundWorker.h"

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

namespace settings
{
class SettingsWriter : private juce::ChangeListener
{
public:
    // The longest the message thread waits for a save; the window then says it is still running.
    static constexpr int messageThreadWaitMs = 2000;

    // The one writer of the process.
    static SettingsWriter& instance();

    SettingsWriter();
    ~SettingsWriter() override;

    // Hands the file's values to the writer (any thread; the message thread as a rule). After
    // shutdown() the copy is written on the caller's thread.
    void save (juce::PropertiesFile& file);

    enum class Outcome
    {
        written,
        failed,      // also in a run that must not save
        stillRunning // the time ran out before the write ended
    };
    // Hands the values over and waits at most timeoutMs (-1: no limit) until this copy or a newer
    // one of the file is written.
    Outcome saveAndWait (juce::PropertiesFile& file, int timeoutMs);
    // A run that must leave the settings on disk alone (the framework's "do not save") says so
    // here; save() then hands nothing over.
    void setReadOnlyRun (bool readOnly) { readOnlyRun.store (readOnly); }

    // Message thread: hand the file over after each change until unfollow (or its end).
    void follow (juce::PropertiesFile& file);
    void unfollow (juce::PropertiesFile& file);
    // Until nothing waits or is being written, at most timeoutMs (-1: no limit). False on time-out.
    bool flush (int timeoutMs = -1);
    // Writes what waits, then ends and joins the thread; no failure is shown after it. Called
    // once at shutdown (and by the destructor).
    void shutdown();

    // How the first failure of a run reaches the user; called on the message thread with the
    // translated text and the file. By default a failure notice.
    using ShowFailure = std::function<void (const juce::String& text, const juce::File& file)>;
    void setShowFailure (ShowFailure show);

    // Writes values as the framework's XML settings form through a temporary file and a rename.
    static bool writeValues (const juce::File& target, const juce::StringPairArray& values);

private:
    struct Copy
    {
        juce::File file;
        juce::StringPairArray values;
        std::uint64_t number = 0;
    };
    // Per file: the newest copy handed over and the newest one written, with its result.
    struct Progress
    {
        std::uint64_t handedOver = 0;
        std::uint64_t written = 0;
        bool ok = true;
    };

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    // The number of the copy handed over, 0 when none was.
    std::uint64_t handOver (juce::PropertiesFile& file);
    // On the worker: writes the copy of the file that waits.
    void writeWaiting (const juce::String& path);
    void finished (const Copy& copy, bool ok);
    void reportFailure (const juce::File& file);

    std::mutex mutex;
    std::condition_variable written;
    // by full path; each entry has a job on the worker that writes it
    std::map<juce::String, Copy> waiting;
    std::map<juce::String, Progress> progress;
    std::atomic<std::uint64_t> copies{ 0 };
    std::atomic<bool> readOnlyRun{ false };
    bool stopped = false;
    bool failureShown = false;
    ShowFailure showFailure;
    // Last: it starts once the rest exists. At shutdown it writes what waits.
    kelvo::BackgroundWorker worker{ nullptr, kelvo::BackgroundWorker::AtStop::runWaiting };
};

// The common call: SettingsWriter::instance().save (file).
void saveInBackground (juce::PropertiesFile& file);
} // namespace settings
