/*
 * Installs itself as JUCE's current logger, so lines written through that logger during its
 * lifetime are stored and can be queried. One mutex guards the stored lines, since they may arrive
 * on other threads.
 */
#pragma once

#include <juce_core/juce_core.h>

#include <mutex>

namespace kelvotest
{
// Collects every log line written while it lives.
class LogCapture : public juce::Logger
{
public:
    LogCapture() { juce::Logger::setCurrentLogger (this); }
    // Leaves no current logger at all, whatever was set before construction.
    ~LogCapture() override { juce::Logger::setCurrentLogger (nullptr); }

    juce::StringArray lines() const
    {
        std::lock_guard<std::mutex> lock (mutex);
        return captured;
    }
    bool contains (const juce::String& part) const { return count (part) > 0; }
    int count (const juce::String& part) const
    {
        int n = 0;
        // Searches a copy, so the mutex isn't held meanwhile.
        for (const auto& l : lines())
            n += l.contains (part) ? 1 : 0;
        return n;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock (mutex);
        captured.clear();
    }

protected:
    void logMessage (const juce::String& message) override
    {
        std::lock_guard<std::mutex> lock (mutex);
        captured.add (message);
    }

private:
    mutable std::mutex mutex;
    juce::StringArray captured;
};
} // namespace kelvotest
