/*
 * Checks that a failed save reaches the listener once per kind and on the message thread,
 * whichever thread reported it, and that database messages and folders are turned into a reason
 * for the user. The reporting state is shared by the whole process, so the first test resets it at
 * the start and removes its listener at the end.
 */
#include "core/SaveFailures.h"

#include "testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <thread>

namespace savefailures = kelvo::savefailures;

TEST (SaveFailures, EachKindIsToldOnceOnTheMessageThreadAndEarlyReportsWait)
{
    savefailures::resetForTests();
    // Before the window listens: the report waits for it.
    savefailures::report ("outputs", "Ausgaben nicht gespeichert");

    juce::StringArray told;
    bool onMessageThread = true;
    savefailures::setListener (
        [&] (const juce::String& text)
        {
            onMessageThread = onMessageThread && juce::MessageManager::existsAndIsCurrentThread();
            told.add (text);
        });
    std::thread library (
        [&]
        {
            for (int i = 0; i < 3; ++i)
                savefailures::report ("analysis", "Analyse nicht gespeichert " + juce::String (i));
            savefailures::report ("outputs", "Ausgaben nicht gespeichert, noch einmal");
        });
    library.join();
    bool marker = false;
    // Posted after the library thread has ended, so it runs behind the messages already queued,
    // and marker then means that the reports before it were delivered.
    juce::MessageManager::callAsync ([&] { marker = true; });
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return marker; }, 10000));
    // The listener refers to locals of this test, so it is removed before they go out of scope.
    savefailures::setListener (nullptr);

    // Of the three analysis reports only number 0 is told, and the second one for outputs is
    // dropped although its text differs: the kind decides, not the text.
    EXPECT_EQ (told.joinIntoString ("|"), "Ausgaben nicht gespeichert|Analyse nicht gespeichert 0");
    EXPECT_TRUE (onMessageThread);
}

TEST (SaveFailures, ReasonsOfTheDatabaseAndTheFolder)
{
    struct Case
    {
        const char* message;
        const char* reason;
    };
    const Case cases[] = {
        { "database or disk is full", "Der Datenträger ist voll." },
        { "attempt to write a readonly database", "Der Datenordner ist schreibgeschützt." },
        { "disk I/O error", "Der Datenträger ist voll oder nicht beschreibbar." },
        { "no such table: tracks", "" },
    };
    for (const auto& c : cases)
        EXPECT_STREQ (savefailures::reasonForDatabaseError (c.message), c.reason) << c.message;

    const auto folder = kelvotest::freshFolder ("reasons");
    EXPECT_STREQ (savefailures::reasonForFolder (folder), "");
    ASSERT_TRUE (folder.setReadOnly (true, false));
    if (::geteuid() != 0) // root writes anyway
        EXPECT_STREQ (savefailures::reasonForFolder (folder), "Der Datenordner ist schreibgeschützt.");
    // Makes the folder writable again, so that it can be cleaned up or filled later.
    folder.setReadOnly (false, false);
}
