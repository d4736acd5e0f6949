#pragma once

// Helpers for the service tests: an audio engine without a device, a started service on a fresh
// database, and waiting for the library thread through tasks instead of sleeps.

#include "audio/AudioEngine.h"
#include "library/LibraryService.h"
#include "library/tests/LibraryTestSupport.h"
#include "testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>

namespace librarytest
{
// Only a bound for a hang: on a loaded machine the library thread may wait seconds for a core.
constexpr int waitMs = 60'000;

// Collects every log line written while it lives.
class LogLines : public juce::Logger
{
public:
    LogLines() { juce::Logger::setCurrentLogger (this); }
    ~LogLines() override { juce::Logger::setCurrentLogger (nullptr); }

    juce::StringArray lines() const
    {
        std::lock_guard<std::mutex> guard (mutex);
        return captured;
    }

    int count (const juce::String& part) const
    {
        int n = 0;
        for (const auto& l : lines())
            n += l.contains (part) ? 1 : 0;
        return n;
    }

protected:
    void logMessage (const juce::String& message) override
    {
        std::lock_guard<std::mutex> guard (mutex);
        captured.add (message);
    }

private:
    mutable std::mutex mutex;
    juce::StringArray captured;
};

// Queues a regular task and runs the message loop until it ran and its posted messages arrived.
inline bool drain (LibraryService& service, bool urgent = false)
{
    auto done = std::make_shared<std::atomic<bool>> (false);
    service.enqueueTask ([done] { juce::MessageManager::callAsync ([done] { done->store (true); }); },
                         urgent);
    return kelvotest::runMessageLoopUntil ([done] { return done->load(); }, waitMs);
}

struct ServiceFixture
{
    ServiceFixture() = default;
    // With an analyser of the test's own in place of the track analysis.
    explicit ServiceFixture (AnalysisEngine::Analyser analyser)
        : service (std::make_unique<LibraryService> (engine, std::move (analyser)))
    {
    }

    AudioEngine engine{ nullptr };
    juce::File databaseFile = newDatabaseFile();
    std::unique_ptr<LibraryService> service = std::make_unique<LibraryService> (engine);

    // Opens the database; fails the test when it does not open.
    void open()
    {
        // Shared, so that an answer arriving after a failed wait writes into no finished frame.
        struct Answer
        {
            juce::String error = "pending";
            bool called = false;
        };
        auto answer = std::make_shared<Answer>();
        service->start (databaseFile,
                        [answer] (const juce::String& e)
                        {
                            answer->error = e;
                            answer->called = true;
                        });
        ASSERT_TRUE (kelvotest::runMessageLoopUntil ([answer] { return answer->called; }, waitMs));
        ASSERT_EQ (answer->error, juce::String());
    }

    // Runs a function on the library thread with the open database and waits for it.
    template <typename Fn>
    void onLibraryThread (Fn&& fn)
    {
        auto done = std::make_shared<std::atomic<bool>> (false);
        service->enqueueTask (
            [fn, done]
            {
                fn();
                done->store (true);
            },
            true);
        ASSERT_TRUE (kelvotest::runMessageLoopUntil ([done] { return done->load(); }, waitMs));
    }
};
} // namespace librarytest
