// The background settings writer: what it writes reads back through the framework, the newest
// values win, and a failing write is logged every time but shown once.
#include "settings/Localisation.h"
#include "settings/SettingsWriter.h"
#include "settings/tests/SettingsTestSupport.h"
#include "testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <mutex>

namespace
{
constexpr int waitMs = 10000;

using settingstest::writerTestOptions;

struct LogLines : juce::Logger
{
    LogLines() { juce::Logger::setCurrentLogger (this); }
    ~LogLines() override { juce::Logger::setCurrentLogger (nullptr); }
    void logMessage (const juce::String& m) override
    {
        std::lock_guard<std::mutex> guard (mutex);
        lines.add (m);
    }
    int count (const juce::String& part)
    {
        std::lock_guard<std::mutex> guard (mutex);
        int n = 0;
        for (const auto& l : lines)
            n += l.contains (part) ? 1 : 0;
        return n;
    }
    std::mutex mutex;
    juce::StringArray lines;
};

// Runs the message loop until everything posted so far has arrived.
bool drainMessages()
{
    auto done = std::make_shared<std::atomic<bool>> (false);
    juce::MessageManager::callAsync ([done] { done->store (true); });
    return kelvotest::runMessageLoopUntil ([done] { return done->load(); }, waitMs);
}
} // namespace

TEST (SettingsWriter, WritesWhatTheFrameworkReadsBackAndTheNewestValuesWin)
{
    const auto folder = kelvotest::freshFolder ("settings-writer");
    settings::SettingsWriter writer;
    juce::PropertiesFile file (writerTestOptions (folder));
    const juce::String xmlValue = "<THEME name=\"x\"><COLOUR id=\"1\" value=\"ff00ff00\"/></THEME>";
    file.setValue ("plain", "a & b < c \"quoted\"");
    file.setValue ("lines", "one\ntwo");
    file.setValue ("theme", xmlValue);
    file.setValue ("count", 1);
    writer.save (file);
    EXPECT_FALSE (file.needsToBeSaved()) << "the writer took the values over";
    for (int i = 2; i <= 50; ++i)
    {
        file.setValue ("count", i);
        writer.save (file);
    }
    ASSERT_TRUE (writer.flush (waitMs));

    juce::PropertiesFile reread (writerTestOptions (folder));
    EXPECT_EQ (reread.getValue ("plain"), "a & b < c \"quoted\"");
    EXPECT_EQ (reread.getValue ("lines"), "one\ntwo");
    EXPECT_EQ (juce::parseXML (reread.getValue ("theme"))->toString(), juce::parseXML (xmlValue)->toString());
    EXPECT_EQ (reread.getIntValue ("count"), 50);
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false).size(), 1) << "no temporary file is left";
}

TEST (SettingsWriter, AFailedWriteIsLoggedEveryTimeAndShownOnce)
{
    LogLines log;
    const auto folder = kelvotest::freshFolder ("settings-writer-failing");
    // The settings folder's place is taken by a file, so it cannot be made.
    const auto blocked = folder.getChildFile ("blocked");
    ASSERT_TRUE (blocked.replaceWithText ("not a folder"));
    settings::SettingsWriter writer;
    std::vector<std::pair<juce::String, juce::File>> shown;
    writer.setShowFailure ([&] (const juce::String& text, const juce::File& f)
                           { shown.emplace_back (text, f); });

    juce::PropertiesFile file (writerTestOptions (blocked.getChildFile ("inner")));
    for (int round = 1; round <= 2; ++round)
    {
        file.setValue ("round", round);
        writer.save (file);
        ASSERT_TRUE (writer.flush (waitMs));
        ASSERT_TRUE (drainMessages());
        EXPECT_EQ (log.count ("Settings: Einstellungen konnten nicht gespeichert werden: " +
                              file.getFile().getFullPathName()),
                   round);
    }
    ASSERT_EQ (shown.size(), 1u);
    EXPECT_EQ (shown[0].first, tr ("Die Einstellungen konnten nicht gespeichert werden."));
    EXPECT_EQ (shown[0].second, file.getFile());
    EXPECT_FALSE (file.getFile().exists());
}

TEST (SettingsWriter, AFollowedFileIsHandedOverAfterEachChange)
{
    const auto folder = kelvotest::freshFolder ("settings-writer-follow");
    settings::SettingsWriter writer;
    auto options = writerTestOptions (folder);
    options.millisecondsBeforeSaving = 3000; // the program's own delay, left to the writer
    juce::PropertiesFile file (options);
    writer.follow (file);
    file.setValue ("deckView", 2);
    ASSERT_TRUE (drainMessages());
    EXPECT_FALSE (file.needsToBeSaved()) << "the framework's delayed save would write on the message thread";
    ASSERT_TRUE (writer.flush (waitMs));
    EXPECT_EQ (juce::PropertiesFile (writerTestOptions (folder)).getIntValue ("deckView"), 2);

    writer.unfollow (file);
    file.setValue ("deckView", 4);
    ASSERT_TRUE (drainMessages());
    EXPECT_TRUE (file.needsToBeSaved());
}
