// The news window of the main component and its update check at each build of the panels,
// against a local update server.

#include "app/MainComponent.h"
#include "app/StartupUpdateCheck.h"
#include "app/tests/MainComponentTestSupport.h"
#include "install/NewsView.h"
#include "settings/Settings.h"
#include "testing/FakeDesktop.h"
#include "testing/HttpTestServer.h"
#include "ui/waveform/StatusBar.h"

#include <gtest/gtest.h>

#include <atomic>

using apptest::SettingsFolder;
using kelvotest::HttpTestServer;

namespace
{
// Starts real main components on temporary settings folders and, where the update check matters,
// points them at a local HTTP server through KELVO_UPDATE_URL. The variable has to be set before
// the component is made, because a new component starts its check without a further call. Answers
// reach the status bar over the message loop, so the tests run that loop until a condition holds
// and then compare the mark, the version and the number of manifest requests. The last test leaves
// the main component out and drives the check object directly.
constexpr int waitMs = 20000;

// The wait ends as soon as the predicate holds, so the default of 20 s is an upper limit and not a
// cost of a passing test. Expectations that nothing happens pass 200 ms instead, because they use
// up their whole time when they succeed.
bool waitFor (const std::function<bool()>& predicate, int timeoutMs = waitMs)
{
    return kelvotest::runMessageLoopUntil (predicate, timeoutMs);
}

MainComponent::Options testOptions (const juce::String& commandLine = {})
{
    MainComponent::Options options;
    options.commandLine = commandLine;
    return options;
}

juce::String newerManifest()
{
    // The 32 repeats of "ab" give 64 hex digits, the length of a SHA-256 digest, so the field has
    // the right shape although no such download exists.
    return "{\"version\": \"9.0\", \"platforms\": {\"linux-x64\": {\"url\": \"https://dl.example/k.tgz\", "
           "\"sha256\": \"" +
           juce::String::repeatedString ("ab", 32) + "\"}}}";
}

int manifestRequests (const HttpTestServer& server)
{
    int n = 0;
    // Requests for other paths are left out, so they cannot disturb the totals the tests compare.
    for (const auto& r : server.getRequests())
        n += r.path == "/update.json" ? 1 : 0;
    return n;
}

void quit (std::unique_ptr<MainComponent>& main)
{
    bool done = false;
    // The shutdown is asynchronous: the callback sets the flag while the message loop runs, and
    // the component is deleted after that. A failed assertion returns from this function alone;
    // the caller then still owns the component.
    main->requestShutdown ([&] { done = true; });
    ASSERT_TRUE (waitFor ([&] { return done; }));
    main.reset();
}
} // namespace

TEST (MainNews, TwoPressesOpenOneWindowAndItsCloseButtonDeletesIt)
{
    SettingsFolder settings ("news-window");
    auto main = std::make_unique<MainComponent> (settings.get(), testOptions());
    ASSERT_NE (main->getStatusBar(), nullptr);
    ASSERT_TRUE (main->getStatusBar()->onNews != nullptr);

    main->getStatusBar()->onNews();
    auto* first = main->getNewsWindow();
    ASSERT_NE (first, nullptr);
    main->getStatusBar()->getNewsButton().triggerClick();
    ASSERT_TRUE (waitFor ([&] { return main->getNewsWindow() != nullptr; }));
    // triggerClick posts its click, and the wait above is already satisfied by the first window.
    // These 50 ms of message loop deliver the click, so that a second window would show up as a
    // different pointer.
    kelvotest::runMessageLoopUntil ([] { return false; }, 50);
    EXPECT_EQ (main->getNewsWindow(), first);

    first->closeButtonPressed();
    EXPECT_EQ (main->getNewsWindow(), first); // deleted from a posted call, not inside its handler
    ASSERT_TRUE (waitFor ([&] { return main->getNewsWindow() == nullptr; }));
    main->showNews();
    EXPECT_NE (main->getNewsWindow(), nullptr);
    quit (main); // deletes the open window with the component
}

TEST (MainNews, OpenNewsOptionShowsTheWindowAfterStart)
{
    SettingsFolder settings ("news-option");
    auto main = std::make_unique<MainComponent> (settings.get(), testOptions ("--open-news"));
    ASSERT_TRUE (waitFor ([&] { return main->getNewsWindow() != nullptr; }));
    quit (main);
}

TEST (MainNews, NewerManifestMarksNewsAndARebuildKeepsTheMarkAndAsksAgain)
{
    HttpTestServer server ([] (const HttpTestServer::Request&)
                           { return HttpTestServer::Response::text (200, newerManifest()); });
    // Declared after the server and before the component. If an assertion leaves the test early,
    // the destructors run in reverse order: the component goes first, while its settings folder,
    // the variable and the server still exist.
    kelvotest::ScopedEnvironment base ("KELVO_UPDATE_URL", server.getBaseUrl());
    SettingsFolder settings ("news-mark");
    auto main = std::make_unique<MainComponent> (settings.get(), testOptions());
    ASSERT_TRUE (waitFor ([&] { return main->getStatusBar()->isUpdateAvailable(); }));
    ASSERT_TRUE (waitFor ([&] { return main->hasFinishedUpdateCheck(); }));
    EXPECT_EQ (main->getAvailableUpdateVersion(), "9.0");
    EXPECT_TRUE (main->getStatusBar()->getNewsButton().getTooltip().contains ("9.0"));

    // No message loop runs between this rebuild and the next expectation, so a mark seen there
    // cannot come from the second request's answer.
    main->buildUi (false);
    EXPECT_TRUE (main->getStatusBar()->isUpdateAvailable()) << "marked at once, from the kept answer";
    EXPECT_TRUE (main->getStatusBar()->onNews != nullptr);
    ASSERT_TRUE (waitFor ([&] { return main->hasFinishedUpdateCheck(); }));
    quit (main);
    // One request belongs to the first build and one to the rebuild. They are counted after the
    // quit, when no check of this component is left to add another.
    EXPECT_EQ (manifestRequests (server), 2);
}

TEST (MainNews, ACheckThatFoundNoServerIsTriedAgainAtTheNextBuild)
{
    // The first request fails as an unreachable server does; the next one offers an update.
    std::atomic<int> answered{ 0 };
    HttpTestServer server (
        [&answered] (const HttpTestServer::Request&)
        {
            // The post-increment yields 0 for the first request alone, so that one gets the 503
            // and later ones the manifest. The counter is atomic, so the handler may run on a
            // different thread from the test.
            return answered++ == 0 ? HttpTestServer::Response::text (503, "down")
                                   : HttpTestServer::Response::text (200, newerManifest());
        });
    kelvotest::ScopedEnvironment base ("KELVO_UPDATE_URL", server.getBaseUrl());
    SettingsFolder settings ("news-retry");
    auto main = std::make_unique<MainComponent> (settings.get(), testOptions());
    ASSERT_TRUE (waitFor ([&] { return main->hasFinishedUpdateCheck(); }));
    // A finished check says nothing yet about the mark, so the loop runs another 200 ms to let a
    // wrongly posted one arrive.
    EXPECT_FALSE (waitFor ([&] { return main->getStatusBar()->isUpdateAvailable(); }, 200));

    // A look change in the settings window builds the panels again.
    main->setRenderStyle (2);
    ASSERT_TRUE (waitFor ([&] { return main->getStatusBar()->isUpdateAvailable(); }));
    EXPECT_EQ (main->getAvailableUpdateVersion(), "9.0");
    quit (main);
    EXPECT_EQ (manifestRequests (server), 2);
}

TEST (MainNews, UnreachableOrCurrentServerLeavesNewsUnmarked)
{
    // Two answers that arrive with status 200 and still offer nothing: a version that must not
    // count as newer, and valid JSON that is an array and so has no version field.
    for (const auto& body : { juce::String ("{\"version\": \"1.7.7\"}"), juce::String ("[]") })
    {
        SCOPED_TRACE (body);
        HttpTestServer server ([body] (const HttpTestServer::Request&)
                               { return HttpTestServer::Response::text (200, body); });
        kelvotest::ScopedEnvironment base ("KELVO_UPDATE_URL", server.getBaseUrl());
        SettingsFolder settings ("news-none");
        auto main = std::make_unique<MainComponent> (settings.get(), testOptions());
        ASSERT_TRUE (waitFor ([&] { return main->hasFinishedUpdateCheck(); }));
        // A mark would have been posted before the check finished.
        EXPECT_FALSE (waitFor ([&] { return main->getStatusBar()->isUpdateAvailable(); }, 200));
        EXPECT_TRUE (main->getAvailableUpdateVersion().isEmpty());
        EXPECT_EQ (manifestRequests (server), 1);
        quit (main);
    }
}

TEST (MainNews, LowResourceModeSendsNoRequestAndLeavingItChecksOnce)
{
    HttpTestServer server ([] (const HttpTestServer::Request&)
                           { return HttpTestServer::Response::text (200, newerManifest()); });
    kelvotest::ScopedEnvironment base ("KELVO_UPDATE_URL", server.getBaseUrl());
    SettingsFolder settings ("news-lowres");
    auto main = std::make_unique<MainComponent> (settings.get(), testOptions ("--nofx"));
    // The --nofx option has switched the process-wide flag on during construction. Without this
    // check the two expectations that no check started could pass for another reason.
    ASSERT_TRUE (settings::daZoLowResMode.load());
    EXPECT_FALSE (main->hasStartedUpdateCheck());
    main->buildUi (false);
    EXPECT_FALSE (main->hasStartedUpdateCheck());

    // Clearing the flag starts nothing by itself here; the next build does. It also leaves the
    // process-wide value off for the tests that follow.
    settings::daZoLowResMode.store (false);
    main->buildUi (false);
    EXPECT_TRUE (main->hasStartedUpdateCheck());
    ASSERT_TRUE (waitFor ([&] { return main->getStatusBar()->isUpdateAvailable(); }));
    quit (main);
    EXPECT_EQ (manifestRequests (server), 1);
}

TEST (MainNews, TeardownDuringAStalledCheckCancelsItAndDropsTheResult)
{
    // The server's pause between bytes: far longer than a quit may take.
    constexpr int stallMs = 60000;
    HttpTestServer server (
        [] (const HttpTestServer::Request&)
        {
            auto r = HttpTestServer::Response::text (200, newerManifest());
            // One byte per chunk with 60 s in between keeps the answer unfinished, so the quit
            // meets the check in the middle of its download. The lambda may read stallMs without
            // capturing it because it is a constant expression.
            r.chunkBytes = 1;
            r.chunkDelayMs = stallMs;
            return r;
        });
    kelvotest::ScopedEnvironment base ("KELVO_UPDATE_URL", server.getBaseUrl());
    SettingsFolder settings ("news-teardown");
    auto main = std::make_unique<MainComponent> (settings.get(), testOptions());
    // The open connection shows that the check has reached the server. A quit before that could
    // end a check that had not yet stalled.
    ASSERT_TRUE (waitFor ([&] { return server.getActiveConnections() == 1; }));
    const auto start = juce::Time::getMillisecondCounterHiRes();
    quit (main);
    // The quit keeps its promise (the library's and the watchdog's stop time-outs), which only a
    // cancelled check allows.
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start,
               MainComponent::libraryStopTimeoutMs + MainComponent::watchdogStopTimeoutMs);
    // The component is gone by now. Running the loop once more delivers whatever is still posted,
    // so a result that reached for the deleted component would do so inside this test.
    kelvotest::runMessageLoopUntil ([] { return false; }, 100);
}

TEST (MainNews, ALateResultForAGoneReceiverIsDropped)
{
    // The check has finished and posted before the message loop runs; the receiver goes first
    // in one run and stays in the other.
    HttpTestServer server ([] (const HttpTestServer::Request&)
                           { return HttpTestServer::Response::text (200, newerManifest()); });
    kelvotest::ScopedEnvironment base ("KELVO_UPDATE_URL", server.getBaseUrl());
    // The run with the receiver comes first and shows that a result is delivered at all; without
    // it, zero marks in the second run would prove little.
    for (const bool receiverStays : { true, false })
    {
        SCOPED_TRACE (receiverStays);
        auto receiver = std::make_unique<juce::Component>();
        // The callback holds this pointer by value, and it turns null when the component is
        // deleted. The decision to drop the result therefore falls at delivery and not when the
        // check is made.
        juce::Component::SafePointer<juce::Component> safe (receiver.get());
        int marks = 0;
        {
            // The check lives in this inner block and is destroyed before the loop runs. The
            // single mark expected in the first run thus also shows that a posted result outlives
            // the check that sent it.
            StartupUpdateCheck check ("1.7.7",
                                      [safe, &marks] (const juce::String& version)
                                      {
                                          if (safe != nullptr && version == "9.0")
                                              ++marks;
                                      });
            const auto deadline = juce::Time::getMillisecondCounter() + waitMs;
            // Sleeping leaves the message queue untouched. Running the loop here would deliver the
            // result before the receiver could be deleted.
            while (!check.hasFinished() && juce::Time::getMillisecondCounter() < deadline)
                juce::Thread::sleep (5);
            ASSERT_TRUE (check.hasFinished());
        }
        if (!receiverStays)
            receiver.reset();
        ASSERT_EQ (marks, 0); // nothing runs before the loop
        kelvotest::runMessageLoopUntil ([&] { return marks > 0; }, receiverStays ? waitMs : 200);
        EXPECT_EQ (marks, receiverStays ? 1 : 0);
    }
}
