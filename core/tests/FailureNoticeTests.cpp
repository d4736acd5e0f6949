/*
 * Follows a failure notice from show to the user. On the message thread the presenter is called
 * before show returns; from another thread the notice arrives once the message loop runs. With no
 * presenter set, an alert window appears instead, which the second test finds and closes.
 */
#include "core/FailureNotice.h"

#include "testing/TestEnvironment.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <thread>

namespace
{
constexpr int eventWaitMs = 20000;
}

TEST (FailureNotice, ANoticeFromAnyThreadReachesThePresenterOnTheMessageThreadAndAnEmptyOneNever)
{
    std::vector<kelvo::FailureNotice> shown;
    bool onMessageThread = true;
    kelvo::failurenotice::setPresenter (
        [&] (const kelvo::FailureNotice& n)
        {
            // Once false it stays false, so one call on a wrong thread is enough to fail the test.
            onMessageThread = onMessageThread && juce::MessageManager::existsAndIsCurrentThread();
            shown.push_back (n);
        });
    std::thread worker (
        [&]
        {
            kelvo::failurenotice::show ({ "Aufnahme", "" }); // nothing failed
            kelvo::failurenotice::show (
                { "Aufnahme", juce::String::fromUTF8 ("Die Datei ließ sich nicht weiterschreiben.") });
        });
    // The worker's notice is already sent by now, but the loop has not run, so the next one, shown
    // directly, comes first in the list.
    worker.join();
    kelvo::failurenotice::show ({ "Fehlgeschlagen", "Verschieben ging nicht." });
    ASSERT_EQ (shown.size(), 1u) << "on the message thread at once";
    EXPECT_TRUE (kelvotest::runMessageLoopUntil ([&] { return shown.size() == 2; }, eventWaitMs));
    // The presenter refers to local variables and must be removed before they go; the next test
    // also needs none to be set.
    kelvo::failurenotice::setPresenter (nullptr);

    ASSERT_EQ (shown.size(), 2u);
    EXPECT_EQ (shown[0].title, "Fehlgeschlagen");
    EXPECT_EQ (shown[1].text, juce::String::fromUTF8 ("Die Datei ließ sich nicht weiterschreiben."));
    EXPECT_TRUE (onMessageThread);
    EXPECT_TRUE (kelvo::FailureNotice{}.isEmpty());
}

TEST (FailureNotice, WithoutAPresenterItIsAWarningWindowWithTitleAndText)
{
    kelvo::failurenotice::show ({ "Tags nicht gespeichert", "Die Datei wurde nicht gefunden." });
    juce::AlertWindow* window = nullptr;
    ASSERT_TRUE (kelvotest::runMessageLoopUntil (
        [&]
        {
            // The window opens through the message loop and is not returned by show, so it is
            // looked up as the current modal component.
            window = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
            return window != nullptr;
        },
        eventWaitMs));
    EXPECT_EQ (window->getName(), "Tags nicht gespeichert");
    EXPECT_TRUE (window->getDescription().contains ("Die Datei wurde nicht gefunden."));
    EXPECT_EQ (window->getAlertType(), juce::MessageBoxIconType::WarningIcon);
    // Closing finishes in the message loop, so the test runs it until no modal window is left over
    // for later tests.
    window->exitModalState (0);
    EXPECT_TRUE (kelvotest::runMessageLoopUntil (
        [] { return juce::Component::getCurrentlyModalComponent() == nullptr; }, eventWaitMs));
}
