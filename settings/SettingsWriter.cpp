#include "settings/SettingsWriter.h"

#include "settings/Localisation.h"
#include "settings/SettingsXmlValue.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace settings
{
namespace
{
void showAlert (const juce::String& text, const juce::File& file)
{
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Kelvo Pro",
                                            text + "\n" + file.getFullPathName());
}
} // namespace

SettingsWriter& SettingsWriter::instance()
{
    static SettingsWriter writer;
    return writer;
}

SettingsWriter::SettingsWriter() : showFailure (showAlert), thread ([this] { run(); }) {}

SettingsWriter::~SettingsWriter()
{
    shutdown();
}

void SettingsWriter::shutdown()
{
    {
        std::lock_guard<std::mutex> lock (mutex);
        stopping = true;
    }
    wake.notify_all();
    if (thread.joinable())
        thread.join();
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
        file.setNeedsToBeSaved (false);
    }
    const auto number = copy.number;
    const auto path = copy.file.getFullPathName();
    std::unique_lock<std::mutex> lock (mutex);
    auto& state = progress[path];
    if (number <= state.handedOver)
        return state.handedOver; // a newer copy is on its way already
    state.handedOver = number;
    if (stopped)
    {
        // No thread any more: written here, in order (the lock is held).
        const bool ok = writeValues (copy.file, copy.values);
        lock.unlock();
        finished (copy, ok);
        return number;
    }
    waiting[path] = std::move (copy);
    lock.unlock();
    wake.notify_all();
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
        idle.wait (lock, done);
    else if (!idle.wait_for (lock, std::chrono::milliseconds (timeoutMs), done))
        return Outcome::stillRunning;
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
    if (auto* file = dynamic_cast<juce::PropertiesFile*> (source); file != nullptr && file->needsToBeSaved())
        save (*file);
}

bool SettingsWriter::flush (int timeoutMs)
{
    std::unique_lock<std::mutex> lock (mutex);
    auto done = [this] { return waiting.empty() && !writing; };
    if (timeoutMs < 0)
    {
        idle.wait (lock, done);
        return true;
    }
    return idle.wait_for (lock, std::chrono::milliseconds (timeoutMs), done);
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

void SettingsWriter::run()
{
    std::unique_lock<std::mutex> lock (mutex);
    for (;;)
    {
        wake.wait (lock, [this] { return stopping || !waiting.empty(); });
        if (waiting.empty())
        {
            if (stopping)
                return;
            continue;
        }
        auto next = waiting.begin();
        auto copy = std::move (next->second);
        waiting.erase (next);
        writing = true;
        lock.unlock();

        finished (copy, writeValues (copy.file, copy.values));

        lock.lock();
        writing = false;
        idle.notify_all();
    }
}

void SettingsWriter::finished (const Copy& copy, bool ok)
{
    {
        std::lock_guard<std::mutex> lock (mutex);
        auto& state = progress[copy.file.getFullPathName()];
        if (copy.number >= state.written)
        {
            state.written = copy.number;
            state.ok = ok;
        }
    }
    idle.notify_all();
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
        show = showFailure;
    }
    if (show == nullptr || juce::MessageManager::getInstanceWithoutCreating() == nullptr)
        return;
    juce::MessageManager::callAsync (
        [show, file] { show (tr ("Die Einstellungen konnten nicht gespeichert werden."), file); });
}

void saveInBackground (juce::PropertiesFile& file)
{
    SettingsWriter::instance().save (file);
}
} // namespace settings
