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
    {
        std::lock_guard<std::mutex> lock (mutex);
        stopping = true;
    }
    wake.notify_all();
    thread.join();
}

void SettingsWriter::setShowFailure (ShowFailure show)
{
    std::lock_guard<std::mutex> lock (mutex);
    showFailure = std::move (show);
}

void SettingsWriter::save (juce::PropertiesFile& file)
{
    // Only the copy happens here; it takes the values' own lock, as every setter does.
    if (readOnlyRun.load() || file.getFile() == juce::File() || file.getFile().isDirectory())
        return;
    juce::StringPairArray values;
    {
        // The values' own lock: nothing else of the file is touched here.
        const juce::ScopedLock sl (file.getLock());
        values = file.getAllProperties();
        file.setNeedsToBeSaved (false);
    }
    {
        std::lock_guard<std::mutex> lock (mutex);
        waiting[file.getFile().getFullPathName()] = { file.getFile(), std::move (values) };
    }
    wake.notify_all();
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
        auto [file, values] = std::move (next->second);
        waiting.erase (next);
        writing = true;
        lock.unlock();

        const bool ok = writeValues (file, values);
        if (!ok)
            reportFailure (file);

        lock.lock();
        writing = false;
        if (waiting.empty())
            idle.notify_all();
    }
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
