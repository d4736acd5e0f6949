#include "library/tests/LibraryServiceTestSupport.h"

#include <fstream>
#include <functional>
#include <iterator>
#include <string>

using namespace librarytest;

namespace
{
constexpr int fixtureTrackCount = 300; // several pages, so page 2 is an inner page of the tracks tree
constexpr int damagedPage = 2;
constexpr int pageMargin = 8; // keeps the damage inside the page

std::string bytesOf (const juce::File& file)
{
    std::ifstream in (file.getFullPathName().toStdString(), std::ios::binary);
    return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
}

// A library with tracks, opened a second time so that its safety copy holds the tracks too.
juce::File makeGoodLibrary (const juce::String& caseName)
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const auto file =
        kelvotest::freshFolder (juce::String (info->name()) + "_" + caseName).getChildFile ("library.db");
    {
        LibraryDatabase db;
        EXPECT_EQ (db.open (file), "");
        LibraryDatabase::Transaction transaction (db.handle());

        for (int i = 0; i < fixtureTrackCount; ++i)
            db.insertOrFindTrack ("/music/track " + juce::String (i) + ".mp3");

        transaction.commit();
    }
    {
        LibraryDatabase db;
        EXPECT_EQ (db.open (file), "");
    }
    return file;
}

void damagePage (const juce::File& file, int page)
{
    const auto pageSize = (int)RawDb (file).integer ("PRAGMA page_size;");
    auto data = bytesOf (file);
    ASSERT_GE ((int)data.size(), page * pageSize);

    juce::Random random (page);

    for (int i = (page - 1) * pageSize + pageMargin; i < page * pageSize - pageMargin; ++i)
        data[(size_t)i] = (char)random.nextInt (256);

    ASSERT_TRUE (file.replaceWithData (data.data(), data.size()));
}

juce::String failureAlert (const juce::File& db, const char* engineText)
{
    return juce::String::fromUTF8 ("Die Musikbibliothek konnte nicht geöffnet werden.\n") + engineText +
           juce::String::fromUTF8 ("\n\nDie Datei ist beschädigt. Sie wird nicht verwendet und bleibt "
                                   "unverändert liegen:\n") +
           db.getFullPathName() + "\nDie letzte gute Sicherung liegt unter:\n" +
           db.getSiblingFile ("library.backup.db").getFullPathName() +
           juce::String::fromUTF8 ("\nZum Wiederherstellen Kelvo Pro beenden und die Sicherung an die Stelle "
                                   "der beschädigten Datei kopieren.");
}
} // namespace

TEST (LibraryOpenAlert, SafetyCopyIsReplacedOnlyByAHealthyLibraryWithTracks)
{
    struct Case
    {
        const char* name;
        std::function<void (const juce::File&)> change;
        bool opens;
        bool copyKept;                                         // the safety copy stays byte for byte
        juce::int64 copyTracks;                                // tracks in the safety copy afterwards
        std::function<juce::String (const juce::File&)> alert; // empty text: no alert
    };

    const auto noAlert = [] (const juce::File&) { return juce::String(); };

    const Case cases[] = {
        { "page 2 damaged", [] (const juce::File& f) { damagePage (f, damagedPage); }, false, true,
          fixtureTrackCount,
          [] (const juce::File& f) { return failureAlert (f, "database disk image is malformed"); } },
        { "0 bytes",
          [] (const juce::File& f)
          {
              // The framework deletes a file that is replaced with no data; this keeps it at 0 bytes.
              std::ofstream (f.getFullPathName().toStdString(), std::ios::trunc);
              ASSERT_TRUE (f.existsAsFile());
              ASSERT_EQ (f.getSize(), 0);
          },
          false, true, fixtureTrackCount,
          [] (const juce::File& f) { return failureAlert (f, "Datenbankdatei ist leer"); } },
        { "not a database",
          [] (const juce::File& f)
          {
              juce::MemoryBlock noise ((size_t)f.getSize());
              juce::Random (99).fillBitsRandomly (noise.getData(), noise.getSize());
              ASSERT_TRUE (f.replaceWithData (noise.getData(), noise.getSize()));
          },
          false, true, fixtureTrackCount,
          [] (const juce::File& f) { return failureAlert (f, "file is not a database"); } },
        { "healthy, one track more",
          [] (const juce::File& f)
          { RawDb (f).exec ("INSERT INTO tracks (file_path) VALUES ('/music/new.mp3');"); },
          true, false, fixtureTrackCount + 1, noAlert },
        { "valid but without tracks", [] (const juce::File& f) { RawDb (f).exec ("DELETE FROM tracks;"); },
          true, true, fixtureTrackCount,
          [] (const juce::File& f)
          {
              return juce::String::fromUTF8 (
                         "Die Musikbibliothek enthält keine Titel, ihre letzte Sicherung aber "
                         "schon. Die Sicherung wird nicht überschrieben, solange die "
                         "Bibliothek leer ist.\nDie letzte gute Sicherung liegt unter:\n") +
                     f.getSiblingFile ("library.backup.db").getFullPathName();
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = makeGoodLibrary (juce::String (c.name).replaceCharacters (" ,", "__"));
        const auto copy = LibraryDatabase::safetyCopyFile (file);
        ASSERT_EQ (RawDb (copy).integer ("SELECT COUNT(*) FROM tracks;"), fixtureTrackCount);

        c.change (file);
        ASSERT_FALSE (file.getSiblingFile ("library.db-wal").exists());
        const auto copyBefore = bytesOf (copy);
        const auto fileBefore = bytesOf (file);

        AudioEngine engine{ nullptr };
        LibraryService service (engine);
        juce::StringArray alerts;
        service.onAlert = [&] (const juce::String& message) { alerts.add (message); };

        juce::String error = "pending";
        bool opened = false;
        service.start (file, [&] (const juce::String& e) { error = e, opened = true; });
        ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return opened; }, waitMs));
        ASSERT_TRUE (drain (service));

        EXPECT_EQ (error.isEmpty(), c.opens) << error;
        EXPECT_EQ (bytesOf (copy) == copyBefore, c.copyKept);
        EXPECT_EQ (RawDb (copy).integer ("SELECT COUNT(*) FROM tracks;"), c.copyTracks);
        EXPECT_FALSE (file.getSiblingFile ("library.backup.db.new").exists());

        // A file that is not opened is left exactly as it was.
        if (!c.opens)
        {
            EXPECT_TRUE (bytesOf (file) == fileBefore);
        }

        const auto expected = c.alert (file);

        if (expected.isEmpty())
        {
            EXPECT_TRUE (alerts.isEmpty()) << alerts.joinIntoString (" | ");
        }
        else
        {
            EXPECT_EQ (alerts, juce::StringArray (expected));
        }
    }
}

// The log tells what became of a damaged library: a safety copy is named as kept only when there
// is one.
TEST (LibraryOpenAlert, TheLogNamesTheSafetyCopyOnlyWhenOneExists)
{
    for (const bool withCopy : { true, false })
    {
        SCOPED_TRACE (withCopy ? "with a safety copy" : "without a safety copy");
        const auto file = makeGoodLibrary (withCopy ? "copy" : "nocopy");
        const auto copy = LibraryDatabase::safetyCopyFile (file);
        if (!withCopy)
            ASSERT_TRUE (copy.deleteFile());
        damagePage (file, damagedPage);
        const auto before = bytesOf (file);

        LogLines log;
        AudioEngine engine{ nullptr };
        LibraryService service (engine);
        bool opened = false;
        service.start (file, [&] (const juce::String&) { opened = true; });
        ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return opened; }, waitMs));
        ASSERT_TRUE (drain (service));

        EXPECT_EQ (copy.existsAsFile(), withCopy);
        EXPECT_TRUE (bytesOf (file) == before);
        const auto lines = log.lines().joinIntoString (" ; ");
        EXPECT_EQ (log.count ("LibraryDatabase: Sicherung bleibt erhalten: " + copy.getFullPathName()),
                   withCopy ? 1 : 0)
            << lines;
        EXPECT_EQ (log.count (juce::String::fromUTF8 (
                                  "LibraryDatabase: keine Sicherung vorhanden, Datei bleibt unverändert: ") +
                              file.getFullPathName()),
                   withCopy ? 0 : 1)
            << lines;
        EXPECT_EQ (log.count ("backup.db"), withCopy ? 1 : 0) << lines;
    }
}
