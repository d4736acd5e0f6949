#pragma once

// Writes settings files on a thread of its own, so that no save holds up the message thread.
// save() copies the file's values and marks the file saved; the writer thread
// writes the newest copy of each file once (a copy that arrives while an older one waits
// replaces it), in the framework's XML form, to a temporary file beside the target that is then
// renamed over it. A failed write is logged every time; the first one of a run is also shown.
// flush() waits until every copy handed over is written: before the program quits, and in tests.
// A followed file is handed over after each change of its values, once the change message
// arrives, so that the framework's own delayed save finds nothing left to write.

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace settings
{
class SettingsWriter : private juce::ChangeListener
{
public:
    // The one writer of the process.
    static SettingsWriter& instance();

    SettingsWriter();
    ~SettingsWriter() override;

    // Hands the file's values to the writer (any thread; the message thread as a rule).
    void save (juce::PropertiesFile& file);
    // A run that must leave the settings on disk alone (the framework's "do not save") says so
    // here; save() then hands nothing over.
    void setReadOnlyRun (bool readOnly) { readOnlyRun.store (readOnly); }

    // Message thread: hand the file over after each change until unfollow (or its end).
    void follow (juce::PropertiesFile& file);
    void unfollow (juce::PropertiesFile& file);
    // Until nothing waits or is being written, at most timeoutMs (-1: no limit). False on time-out.
    bool flush (int timeoutMs = -1);

    // How the first failure of a run reaches the user; called on the message thread with the
    // translated text and the file. By default an alert window.
    using ShowFailure = std::function<void (const juce::String& text, const juce::File& file)>;
    void setShowFailure (ShowFailure show);

    // Writes values as the framework's XML settings form through a temporary file and a rename.
    static bool writeValues (const juce::File& target, const juce::StringPairArray& values);

private:
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void run();
    void reportFailure (const juce::File& file);

    std::mutex mutex;
    std::condition_variable wake, idle;
    std::map<juce::String, std::pair<juce::File, juce::StringPairArray>> waiting; // by full path
    std::atomic<bool> readOnlyRun{ false };
    bool writing = false;
    bool stopping = false;
    bool failureShown = false;
    ShowFailure showFailure;
    std::thread thread;
};

// The common call: SettingsWriter::instance().save (file).
void saveInBackground (juce::PropertiesFile& file);
} // namespace settings
