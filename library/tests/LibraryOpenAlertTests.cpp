/*
 * Checks what the user is told, and what stays on disk, when a library is damaged, empty or cannot
 * be written. Helpers build a library with tracks and a safety copy beside it, a case then changes
 * the file, and LibraryService opens it in the background while the test runs the message loop.
 * Afterwards alerts, log lines and file bytes are compared with what the case expects. Connections
 * used for the setup are closed before the service starts, and alert handlers are set before that
 * too. The last test checks the wording of a failed migration by language.
 */
#include "library/LibraryLocation.h"
#include "library/tests/LibraryServiceTestSupport.h"
#include "library/tests/MediaFixtures.h"
#include "settings/Localisation.h"

#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>

using namespace librarytest;

namespace
{
constexpr int fixtureTrackCount = 300; // several pages, so page 2 is an inner page of the tracks tree
// SQLite counts pages from 1, and page 1 begins with the file header. Damage to page 2 therefore
// leaves a file that is still recognised as a database.
constexpr int damagedPage = 2;
constexpr int pageMargin = 8; // keeps the damage inside the page

// Reads raw bytes without skipping whitespace or converting line ends. A file that cannot be
// opened gives an empty string.
std::string bytesOf (const juce::File& file)
{
    std::ifstream in (file.getFullPathName().toStdString(), std::ios::binary);
    return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
}

// A library with tracks, opened a second time so that its safety copy holds the tracks too.
juce::File makeGoodLibrary (const juce::String& caseName)
{
    // Test and case name together form the folder name, so cases do not share files.
    // current_test_info is null outside a running test, so the helper can only be called from
    // within one.
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const auto file =
        kelvotest::freshFolder (juce::String (info->name()) + "_" + caseName).getChildFile ("library.db");
    {
        LibraryDatabase db;
        EXPECT_EQ (db.open (file), "");
        // One transaction holds all 300 inserts, which spares a disk sync for each of them.
        LibraryDatabase::Transaction transaction (db.handle());

        for (int i = 0; i < fixtureTrackCount; ++i)
            db.insertOrFindTrack ("/music/track " + juce::String (i) + ".mp3");

        transaction.commit();
    }
    {
        // The safety copy is made while opening. The first opening had no tracks to copy yet, so
        // it takes this second one to get them into the copy.
        LibraryDatabase db;
        EXPECT_EQ (db.open (file), "");
    }
    return file;
}

// Overwrites the inside of one page with random bytes. With pages of 4096 bytes, page 2 spans the
// offsets 4096 to 8191, and the bytes 4104 to 8183 are replaced. A failed ASSERT in here leaves
// only this function, not the test that called it.
void damagePage (const juce::File& file, int page)
{
    const auto pageSize = (int)RawDb (file).integer ("PRAGMA page_size;");
    auto data = bytesOf (file);
    ASSERT_GE ((int)data.size(), page * pageSize);

    // The fixed seed gives the same damage in each run, so the engine's error text stays the same.
    juce::Random random (page);

    for (int i = (page - 1) * pageSize + pageMargin; i < page * pageSize - pageMargin; ++i)
        data[(size_t)i] = (char)random.nextInt (256);

    ASSERT_TRUE (file.replaceWithData (data.data(), data.size()));
}

// Builds the complete expected alert, since the tests compare the whole text. The name
// library.backup.db is written out here instead of being taken from safetyCopyFile, so a changed
// name would be noticed.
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

// Puts a library with a good safety copy into five states and opens each through the service. The
// copy may be replaced only in the one case where the library is healthy and has tracks; otherwise
// it must stay as it was.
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
              // Noise of the same length also destroys the file header, so the engine rejects the
              // file as no database at all, unlike the damage to page 2.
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
        // Makes sure that the copy starts with 300 tracks, as the counts expected in the cases
        // build on that.
        ASSERT_EQ (RawDb (copy).integer ("SELECT COUNT(*) FROM tracks;"), fixtureTrackCount);

        c.change (file);
        // With a log left beside it, the main file would not hold the whole library, and comparing
        // its bytes would say too little.
        ASSERT_FALSE (file.getSiblingFile ("library.db-wal").exists());
        const auto copyBefore = bytesOf (copy);
        const auto fileBefore = bytesOf (file);

        AudioEngine engine{ nullptr };
        LibraryService service (engine);
        juce::StringArray alerts;
        // Set before start, so that an alert raised during opening is not missed.
        service.onAlert = [&] (const juce::String& message) { alerts.add (message); };

        juce::String error = "pending";
        bool opened = false;
        // Opening finishes later and reports through the callback, which needs the message loop to
        // run. The flag says that it has reported, as the error text is empty on success.
        service.start (file, [&] (const juce::String& e) { error = e, opened = true; });
        ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return opened; }, waitMs));
        // The alerts and the copy are looked at only after the service has finished its remaining
        // work.
        ASSERT_TRUE (drain (service));

        EXPECT_EQ (error.isEmpty(), c.opens) << error;
        EXPECT_EQ (bytesOf (copy) == copyBefore, c.copyKept);
        EXPECT_EQ (RawDb (copy).integer ("SELECT COUNT(*) FROM tracks;"), c.copyTracks);
        // The copy is first written under this name, which may not be left behind.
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
            // The list has one entry, so a second alert or a repeated one fails as well.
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
        // The library is healthy up to this point. Without the copy, the service meets a damaged
        // file that has nothing to be restored from.
        if (!withCopy)
            ASSERT_TRUE (copy.deleteFile());
        damagePage (file, damagedPage);
        const auto before = bytesOf (file);

        // Created after the library was built and damaged, so messages from those earlier openings
        // are not counted.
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
        // Catches any other message that names a copy: with one present, just the line checked
        // above mentions it, and without one no line does.
        EXPECT_EQ (log.count ("backup.db"), withCopy ? 1 : 0) << lines;
    }
}

namespace
{
// A library with one track whose file is a real song, and what the engine leaves beside a library
// while a writer has it open (its log and index), copied aside as a crash would leave them.
struct UnwritableCase
{
    const char* name;
    // Makes the library unwritable; returns the file the notice should name.
    std::function<juce::File (const juce::File& database, const juce::File& wal, const juce::File& shm)> make;
};

// Fakes the state after a crash. The last connection to close writes the log back into the
// database and deletes both side files, so they are copied while the writer is open and put back
// afterwards. With keepWal false only the index returns, as a leftover without its log.
void keepSideFilesOfAnOpenWriter (const juce::File& database, const juce::File& wal, const juce::File& shm,
                                  bool keepWal)
{
    const auto walCopy = wal.getSiblingFile ("wal.kept"), shmCopy = shm.getSiblingFile ("shm.kept");
    {
        RawDb raw (database);
        raw.exec ("PRAGMA journal_mode = WAL;");
        // The log gets content only from a write, so one harmless change is needed before copying.
        raw.exec ("UPDATE tracks SET play_count = play_count + 1;");
        ASSERT_TRUE (wal.existsAsFile() && shm.existsAsFile());
        ASSERT_TRUE (wal.copyFileTo (walCopy) && shm.copyFileTo (shmCopy));
    }
    // Shows that the writer closed normally. If the index still existed, the copy would not be the
    // only source of the file put back below.
    ASSERT_FALSE (shm.exists());
    if (keepWal)
        ASSERT_TRUE (walCopy.moveFileTo (wal));
    ASSERT_TRUE (shmCopy.moveFileTo (shm));
    // Clears the copy when it was not moved. After a move there is nothing left to delete.
    walCopy.deleteFile();
}

// Mode 444 takes the write permission from everybody, the owner included. Root may still write to
// such a file.
void makeReadOnly (const juce::File& file)
{
    ASSERT_EQ (::chmod (file.getFullPathName().toRawUTF8(), 0444), 0);
}
} // namespace

// A library the program cannot write, for whatever reason, opens read-only with a notice that
// names the file, as a newer version's library does: its tracks show, and a tag edit is refused
// before the music file is touched, so file and row stay as they were. A log or index of the wrong
// mode that a crash left behind does not keep the library closed.
TEST (LibraryOpenAlert, ALibraryThatCannotBeWrittenIsOnlyReadAndRefusesEditsBeforeTheFile)
{
    // The returned file differs by case, because the notice has to name what blocks the writing:
    // the log or the index, and not always the library itself.
    const UnwritableCase cases[] = {
        { "library file mode 444",
          [] (const juce::File& db, const juce::File&, const juce::File&)
          {
              makeReadOnly (db);
              return db;
          } },
        { "log mode 444",
          [] (const juce::File& db, const juce::File& wal, const juce::File& shm)
          {
              keepSideFilesOfAnOpenWriter (db, wal, shm, true);
              makeReadOnly (wal);
              return wal;
          } },
        { "stale index mode 444, with its log",
          [] (const juce::File& db, const juce::File& wal, const juce::File& shm)
          {
              keepSideFilesOfAnOpenWriter (db, wal, shm, true);
              makeReadOnly (shm);
              return shm;
          } },
        { "stale index mode 444, no log",
          [] (const juce::File& db, const juce::File& wal, const juce::File& shm)
          {
              keepSideFilesOfAnOpenWriter (db, wal, shm, false);
              makeReadOnly (shm);
              return shm;
          } },
        { "full disk",
          [] (const juce::File& db, const juce::File&, const juce::File&)
          {
              // The engine may not grow the file by a page, as on a disk without room.
              const auto pages = RawDb (db).integer ("PRAGMA page_count;");
              // The page count is read first and then set as the limit of the connection the hook
              // receives. SQLite refuses to grow beyond it, so a write that needs a new page fails
              // as if the disk were full.
              LibraryDatabase::setConnectionHook (
                  [pages] (LibraryDatabase& connection)
                  { connection.exec ("PRAGMA max_page_count = " + juce::String (pages) + ";"); });
              return db;
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto folder = kelvotest::freshFolder (juce::String ("unwritable-library ") + c.name);
        ASSERT_TRUE (folder.getChildFile ("music").createDirectory());
        const auto song = mediafixtures::makeAudio (folder.getChildFile ("music/song.flac"));
        const auto database = folder.getChildFile ("data/library.db");
        const auto wal = database.getSiblingFile ("library.db-wal"),
                   shm = database.getSiblingFile ("library.db-shm");
        juce::int64 id = 0;
        {
            LibraryDatabase db;
            ASSERT_EQ (db.open (database), juce::String());
            // The row and the real music file are set up while the library can still be written,
            // since the edit below needs both.
            id = db.insertOrFindTrack (song.getFullPathName());
            db.updateTrackMetadata (id, TagEdit{ juce::String ("Row Title"), {}, {}, {}, {}, {} });
        }
        const auto named = c.make (database, wal, shm);
        juce::MemoryBlock songBefore;
        ASSERT_TRUE (song.loadFileAsData (songBefore));

        LogLines log;
        AudioEngine engine{ nullptr };
        LibraryService service (engine);
        juce::StringArray alerts;
        service.onAlert = [&] (const juce::String& message) { alerts.add (message); };
        juce::String error = "pending";
        service.start (database, [&] (const juce::String& e) { error = e; });
        // Success is reported as an empty text, so the start value has to be something else to
        // tell waiting from done.
        ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return error != "pending"; }, waitMs));
        ASSERT_TRUE (drain (service));
        // The hook is static and would reach later connections too. It is removed once the opening
        // is over, whether or not this case set it.
        LibraryDatabase::setConnectionHook (nullptr);

        // Opening read-only counts as success, so there is no error text. The notice arrives as an
        // alert instead.
        EXPECT_EQ (error, juce::String());
        EXPECT_EQ (alerts, juce::StringArray (library::unwritableLibraryMessage (named)));
        EXPECT_EQ (log.count (juce::String::fromUTF8 ("Bibliothek geöffnet (1 Tracks, schreibgeschützt)")), 1)
            << log.lines().joinIntoString ("\n");

        // Stays empty until the callback has run, so no outcome value has to serve as a sign for
        // waiting.
        std::optional<TagWriter::Outcome> outcome;
        service.updateTrackMetadata (id, song.getFullPathName(),
                                     TagEdit{ juce::String ("New Title"), {}, {}, {}, {}, {} },
                                     [&] (TagWriter::Outcome o) { outcome = o; });
        ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return outcome.has_value(); }, waitMs));
        EXPECT_EQ (*outcome, TagWriter::Outcome::libraryReadOnly);
        juce::MemoryBlock songAfter;
        ASSERT_TRUE (song.loadFileAsData (songAfter));
        // Compares the whole file and not just its title, so a rewrite with the same tags would
        // show as well if it changed any byte.
        EXPECT_TRUE (songAfter == songBefore) << "the music file of a library that cannot be written changed";
        // The service's threads end before the modes change and the raw connection reads the row.
        // Some cases have no log or index, and chmod then fails without effect, which is why its
        // result is ignored.
        service.stopThreads (5000);
        for (const auto& file : { database, wal, shm })
            ::chmod (file.getFullPathName().toRawUTF8(), 0644);
        EXPECT_EQ (RawDb (database).rows ("SELECT title FROM tracks;"), juce::StringArray ("Row Title"));
    }
}

// A migration that fails says so in the user's language, with the engine's own words after it.
TEST (LibraryOpenAlert, AFailedMigrationIsNamedInTheUsersLanguage)
{
    struct German
    {
        // Runs when the test is left, also through a failed check or an exception, so later tests
        // find German again.
        ~German() { Localisation::instance().setLanguage (Localisation::germanId); }
    } backToGerman;
    const auto text = juce::String (LibraryDatabase::migrationFailedText) + "disk I/O error";
    // German must be active on entry. The stored text is already German, so it comes back
    // unchanged.
    EXPECT_EQ (library::describeOpenError (text), text);
    // Only the part before the engine's words is replaced. The French literal is split after its
    // first letter because the next one, c, is also a hex digit and would be read as part of the
    // escape.
    for (const auto& [code, expected] : std::vector<std::pair<const char*, const char*>>{
             { "en", "Migration failed: disk I/O error" },
             { "fr", "\xc3\x89"
                     "chec de la migration : disk I/O error" } })
    {
        Localisation::instance().setLanguage (Localisation::languageIdForCode (code));
        EXPECT_EQ (library::describeOpenError (text), juce::String::fromUTF8 (expected)) << code;
    }
}
