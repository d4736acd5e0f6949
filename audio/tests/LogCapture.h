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
    ~LogCapture() override { juce::Logger::setCurrentLogger (nullptr); }

    juce::StringArray lines() const
    {
        std::lock_guard<std::mutex> lock (mutex);
        return captured;
    }
    bool contains (const juce::String& part) const
    {
        for (const auto& l : lines())
            if (l.contains (part))
                return true;
        return false;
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
