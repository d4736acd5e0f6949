/*
 * Runs the library database against real files on disk and checks what callers rely on: connection
 * settings, typed statements, error texts, nested transactions, read-only opening and the safety
 * copy. The class under test does the work, while a second raw connection to the same file looks
 * at the result, holds a lock or keeps a write-ahead log alive. Many tests depend on inner scopes,
 * because closing the last connection folds the log into the main file and removes the side files.
 * Failures arrive in two ways: opening returns a text that is empty on success, and other
 * operations throw.
 */
#include "library/LibraryLocation.h"
#include "library/tests/LibraryTestSupport.h"
#include "testing/ReadOnlyView.h"

using librarytest::messageOf;
using librarytest::OpenLibrary;
using librarytest::RawDb;

namespace
{
// Gives -1 when the query yields no row, so a missing row cannot pass for an expected 0 or 1.
juce::int64 scalar (LibraryDatabase& db, const juce::String& sql)
{
    LibraryDatabase::Statement st (db.handle(), sql);
    return st.step() ? st.columnInt (0) : -1;
}

// The marker keeps a missing row apart from a NULL or empty value, since both of those read as an
// empty text.
juce::String textScalar (LibraryDatabase& db, const juce::String& sql)
{
    LibraryDatabase::Statement st (db.handle(), sql);
    return st.step() ? st.columnText (0) : juce::String ("<no row>");
}

// A library of a few pages: enough rows that cutting the file loses tables.
void fillTracks (LibraryDatabase& db, int count)
{
    // One transaction spans the loop, so 300 tracks cost one commit instead of 300.
    LibraryDatabase::Transaction transaction (db.handle());

    for (int i = 0; i < count; ++i)
        db.insertOrFindTrack ("/music/track " + juce::String (i) + ".mp3");

    // Without this call the destructor would roll back the rows just inserted.
    transaction.commit();
}
} // namespace

TEST (LibraryConnection, OpeningCreatesFolderAndDatabaseWithConnectionSettings)
{
    // Two folder levels are missing here, so opening has to create the whole chain and not just
    // the last folder.
    const auto file =
        librarytest::newDatabaseFile().getSiblingFile ("a").getChildFile ("b").getChildFile ("library.db");
    ASSERT_FALSE (file.getParentDirectory().exists());

    LibraryDatabase db;
    // An empty text means success; any other text is the reason for the failure.
    EXPECT_EQ (db.open (file), "");
    ASSERT_TRUE (db.isOpen());
    EXPECT_TRUE (file.existsAsFile());
    EXPECT_EQ (db.userVersion(), LibraryDatabase::schemaVersion);
    EXPECT_EQ (textScalar (db, "PRAGMA journal_mode;"), "wal");
    // Foreign keys, busy timeout and synchronous belong to a connection, not to the file. They
    // have to be read through this same connection, as another one would show its own values.
    EXPECT_EQ (scalar (db, "PRAGMA foreign_keys;"), 1);
    EXPECT_EQ (scalar (db, "PRAGMA busy_timeout;"), LibraryDatabase::busyTimeoutMs);
    EXPECT_EQ (scalar (db, "PRAGMA synchronous;"), 1); // NORMAL

    // A new file has no safety copy: there was nothing to keep.
    EXPECT_FALSE (LibraryDatabase::safetyCopyFile (file).exists());

    db.close();
    EXPECT_FALSE (db.isOpen());
}

TEST (LibraryConnection, BareConnectionOfNewFileHasVersionZero)
{
    LibraryDatabase db;
    // A bare connection sets up no schema, so the version stays at SQLite's initial 0, whereas
    // open() brings it to schemaVersion.
    ASSERT_EQ (db.openConnection (librarytest::newDatabaseFile().getFullPathName()), "");
    EXPECT_EQ (db.userVersion(), 0);
    db.setUserVersion (7);
    EXPECT_EQ (db.userVersion(), 7);
}

TEST (LibraryConnection, ColumnReadersAndNullValues)
{
    OpenLibrary lib;
    // The columns count from 0: two NULLs at 0 and 4, an empty text at 1, an empty blob at 2, a
    // three-byte blob at 3, then a text, an integer and a real number.
    LibraryDatabase::Statement st (
        lib.db.handle(),
        juce::String::fromUTF8 ("SELECT NULL, '', x'', x'00ff10', NULL, 'Grüße', 9007199254740993, 2.5;"));
    ASSERT_TRUE (st.step());
    EXPECT_TRUE (st.isNull (0));
    EXPECT_EQ (st.columnText (0), "");
    // NULL and '' both read as an empty text, so isNull is what tells them apart.
    EXPECT_FALSE (st.isNull (1));
    // SQLite hands out a null pointer for a blob of length zero, and the reader has to turn that
    // into an empty block.
    EXPECT_EQ (st.columnBlob (2).getSize(), 0u);

    const auto blob = st.columnBlob (3);
    ASSERT_EQ (blob.getSize(), 3u);
    // The block yields plain char, which may be signed; without the cast 0xff could compare as -1
    // against 255.
    EXPECT_EQ ((juce::uint8)blob[1], 0xff);

    EXPECT_EQ (st.columnBlob (4).getSize(), 0u);
    EXPECT_EQ (st.columnText (5), juce::String::fromUTF8 ("Grüße"));
    // This is 2^53 + 1, the first whole number a double cannot hold. A reader that went through
    // double would return 9007199254740992.
    EXPECT_EQ (st.columnInt (6), 9007199254740993LL);
    EXPECT_DOUBLE_EQ (st.columnDouble (7), 2.5);
    // A SELECT without a table has exactly one row, so the second step reports the end.
    EXPECT_FALSE (st.step());
}

TEST (LibraryConnection, BoundValuesRoundTripAndAreNeverSql)
{
    OpenLibrary lib;
    // Pasted into a statement, the quote and bracket would close a literal and the rest would run
    // as SQL. Bound as a value it stays plain text.
    const auto nasty = juce::String::fromUTF8 ("x'); DROP TABLE tracks; -- \"ü\"");
    // The zero bytes at both ends show that the length comes from the size argument: code that
    // stopped at a terminator would store nothing.
    const char bytes[] = { 0, 1, 2, 0 };

    LibraryDatabase::Statement st (lib.db.handle(), "SELECT ?1, ?2, ?3, ?4, ?5;");
    // Parameters count from 1 but columns from 0, so the value bound to ?2 comes back in column 1.
    st.bindText (1, nasty);
    st.bindInt (2, -5);
    st.bindDouble (3, 0.125);
    st.bindBlob (4, bytes, sizeof (bytes));
    st.bindNull (5);
    ASSERT_TRUE (st.step());
    EXPECT_EQ (st.columnText (0), nasty);
    EXPECT_EQ (st.columnInt (1), -5);
    EXPECT_DOUBLE_EQ (st.columnDouble (2), 0.125);
    EXPECT_EQ (st.columnBlob (3), juce::MemoryBlock (bytes, sizeof (bytes)));
    EXPECT_TRUE (st.isNull (4));
    EXPECT_EQ (lib.db.countTracks(), 0); // the table is still there
}

TEST (LibraryConnection, ErrorTextsNameTheOperation)
{
    OpenLibrary lib;
    auto* h = lib.db.handle();

    // The statement is prepared in its constructor, so building it is enough to throw. The text is
    // the operation, a colon, then SQLite's own message.
    EXPECT_EQ (messageOf ([&] { LibraryDatabase::Statement st (h, "SELECT * FROM nowhere;"); }),
               "prepare: no such table: nowhere");
    EXPECT_EQ (messageOf (
                   [&]
                   {
                       LibraryDatabase::Statement st (h, "SELECT ?1;");
                       // The statement has the single parameter ?1, so index 2 is refused. SQLite
                       // words this as a column index even for parameters.
                       st.bindInt (2, 1);
                   }),
               "bind int: column index out of range");
    EXPECT_EQ (messageOf (
                   [&]
                   {
                       LibraryDatabase::Statement st (h, "SELECT ?1;");
                       st.bindText (3, "a");
                   }),
               "bind text: column index out of range");
    EXPECT_EQ (messageOf (
                   [&]
                   {
                       // This prepares without trouble; the constraint is checked when the row is
                       // written, hence the prefix "step".
                       LibraryDatabase::Statement st (h, "INSERT INTO tracks (file_path) VALUES (NULL);");
                       st.run();
                   }),
               "step: NOT NULL constraint failed: tracks.file_path");
    EXPECT_EQ (messageOf (
                   [&]
                   {
                       // A fresh library has no track 99. The insert fails because foreign keys
                       // are switched on for this connection.
                       LibraryDatabase::Statement st (
                           h, "INSERT INTO cue_points (track_id, idx, position) VALUES (99, 0, 1);");
                       st.run();
                   }),
               "step: FOREIGN KEY constraint failed");

    // Plain execution carries the engine's message alone.
    EXPECT_EQ (messageOf ([&] { lib.db.exec ("CREATE TABLEX;"); }), "near \"TABLEX\": syntax error");

    // Never opened, so there is no connection to ask for a message and a fixed text stands in. The
    // statement path still puts its operation in front.
    LibraryDatabase closed;
    EXPECT_EQ (messageOf ([&] { closed.exec ("SELECT 1;"); }), "unbekannter Fehler");
    EXPECT_EQ (messageOf ([&] { closed.countTracks(); }), "prepare: unbekannter Fehler");
}

TEST (LibraryConnection, TransactionRollsBackWhenAnExceptionLeavesIt)
{
    OpenLibrary lib;
    // Committed on its own before the transaction begins, so the rollback below must leave it
    // alone.
    lib.db.insertOrFindTrack ("/music/kept.mp3");

    const auto text = messageOf (
        [&]
        {
            // The exception skips commit() and destroys this object on its way out of the lambda,
            // which rolls back. By the time the text is returned the database is usable again.
            LibraryDatabase::Transaction transaction (lib.db.handle());
            lib.db.insertOrFindTrack ("/music/lost.mp3");
            lib.db.setCoverThumbnail (999, {}); // no such track: the foreign key fails
            transaction.commit();
        });

    EXPECT_EQ (text, "step: FOREIGN KEY constraint failed");
    EXPECT_EQ (lib.db.countTracks(), 1);
    // An id of 0 means the path is unknown.
    EXPECT_EQ (lib.db.findTrackIdByPath ("/music/lost.mp3"), 0);

    // A failed multi-statement operation on its own leaves no half-written rows either.
    EXPECT_ANY_THROW (lib.db.recordPlay (999));
    EXPECT_EQ (scalar (lib.db, "SELECT COUNT(*) FROM play_history;"), 0);
}

TEST (LibraryConnection, ATransactionInsideAnotherUndoesOnlyItsOwnChanges)
{
    OpenLibrary lib;
    {
        // SQLite refuses a second BEGIN on one connection, so a transaction opened inside this one
        // cannot be a plain BEGIN and must still be undoable by itself.
        LibraryDatabase::Transaction outer (lib.db.handle());
        lib.db.insertOrFindTrack ("/music/outer.mp3");
        EXPECT_ANY_THROW ({
            LibraryDatabase::Transaction inner (lib.db.handle());
            lib.db.insertOrFindTrack ("/music/inner-lost.mp3");
            lib.db.setCoverThumbnail (999, {}); // the foreign key fails
            inner.commit();
        });
        {
            // A second inner transaction straight after the failed one shows that the failure left
            // neither the outer one closed nor an inner one open.
            LibraryDatabase::Transaction inner (lib.db.handle());
            lib.db.insertOrFindTrack ("/music/inner-kept.mp3");
            inner.commit();
        }
        outer.commit();
    }
    EXPECT_NE (lib.db.findTrackIdByPath ("/music/outer.mp3"), 0);
    EXPECT_NE (lib.db.findTrackIdByPath ("/music/inner-kept.mp3"), 0);
    EXPECT_EQ (lib.db.findTrackIdByPath ("/music/inner-lost.mp3"), 0);

    // An outer rollback takes the committed inner changes with it.
    {
        // Destructors run in reverse order: the inner one has been committed and does nothing
        // more, then the outer one, never committed, rolls back both.
        LibraryDatabase::Transaction outer (lib.db.handle());
        LibraryDatabase::Transaction inner (lib.db.handle());
        lib.db.insertOrFindTrack ("/music/rolled-back.mp3");
        inner.commit();
    }
    EXPECT_EQ (lib.db.findTrackIdByPath ("/music/rolled-back.mp3"), 0);
    // The two rows are outer.mp3 and inner-kept.mp3.
    EXPECT_EQ (lib.db.countTracks(), 2);
}

TEST (LibraryConnection, LockHeldByAnotherConnectionFailsAfterTheWait)
{
    OpenLibrary lib;
    lib.db.exec ("PRAGMA busy_timeout = 20;"); // the real wait is five seconds

    RawDb other (lib.file);
    // IMMEDIATE takes the write lock at once. A plain BEGIN would hold no lock until its first
    // write, and the insert below would succeed.
    other.exec ("BEGIN IMMEDIATE;");

    EXPECT_EQ (messageOf ([&] { lib.db.insertOrFindTrack ("/music/a.mp3"); }), "step: database is locked");
    // A transaction already fails while being constructed, so it claims the write lock at its
    // start and not at its first write.
    EXPECT_EQ (messageOf ([&] { LibraryDatabase::Transaction t (lib.db.handle()); }), "database is locked");

    other.exec ("ROLLBACK;");
    // The same connection works again once the lock is gone; a timeout leaves nothing behind that
    // blocks it.
    EXPECT_GT (lib.db.insertOrFindTrack ("/music/a.mp3"), 0);
}

// A library in a folder that cannot be written (a read-only disk) is opened read-only: its tracks
// show, writes fail, and not a byte lands in the folder. The folder's name holds the characters
// that would change an SQLite URI.
TEST (LibraryConnection, AReadOnlyOpeningShowsTheTracksAndWritesNothing)
{
    // In a URI "?" starts the query, "#" starts the fragment and "%41" stands for "A", so an
    // unescaped path would name a different file.
    const auto folder = librarytest::newDatabaseFile().getSiblingFile ("Bib?lio #1 %41");
    ASSERT_TRUE (folder.createDirectory());
    const auto file = folder.getChildFile ("library.db");
    {
        // The scope closes the writer, which folds the log into library.db before the folder is
        // recorded.
        LibraryDatabase db;
        ASSERT_EQ (db.open (file), "");
        fillTracks (db, 3);
    }
    // Pairs each name with its size and sorts the result, as directory order is not fixed. A new
    // side file or a grown one shows up as a difference.
    const auto listing = [&]
    {
        juce::StringArray names;
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
            names.add (entry.getFile().getFileName() + " " + juce::String (entry.getFile().getSize()));
        names.sort (false);
        return names;
    };
    const auto before = listing();
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));

    {
        LibraryDatabase db;
        // The folder itself stays writable in this test, so the access mode alone has to keep
        // files from appearing.
        ASSERT_EQ (db.open (file, LibraryDatabase::Access::readOnly), "");
        EXPECT_TRUE (db.isReadOnly());
        EXPECT_EQ (db.countTracks(), 3);
        EXPECT_TRUE (messageOf ([&] { db.insertOrFindTrack ("/music/new.mp3"); }).contains ("readonly"));
        EXPECT_EQ (db.countTracks(), 3);
    }
    // Compared after the scope has ended, so that whatever closing the database does is covered as
    // well.
    EXPECT_EQ (listing(), before);
    juce::MemoryBlock after;
    // The listing would miss bytes changed in place at the same size, hence the comparison of the
    // contents.
    ASSERT_TRUE (file.loadFileAsData (after));
    EXPECT_TRUE (after == bytes);

    // Nothing to show is an error, and no file is made for it.
    LibraryDatabase missing;
    EXPECT_NE (missing.open (folder.getChildFile ("none.db"), LibraryDatabase::Access::readOnly), "");
    EXPECT_FALSE (folder.getChildFile ("none.db").exists());
}

// A library left by a program that ended without closing it (its last commits still in the
// write-ahead log), on a disk that is now read-only, shows everything that was committed.
TEST (LibraryConnection, AReadOnlyLibraryShowsWhatItsLogHolds)
{
    // One state of the files left behind: three tracks are in the main file, and two more count
    // only if the log was left, which gives 5 or 3.
    struct Case
    {
        const char* name;
        bool log, index; // which of the side files the program left
        juce::int64 tracks;
    };
    // The index can be rebuilt from the log, so losing it costs no tracks; losing the log costs
    // the two rows held there.
    const Case cases[] = {
        { "log and index", true, true, 5 },
        { "log without index", true, false, 5 },
        { "no log", false, false, 3 },
    };
    const auto temp = juce::File::getSpecialLocation (juce::File::tempDirectory);
    // Counted before and after each opening, so a temporary folder of this name made for reading
    // must be gone once the database is closed.
    const auto readingCopies = [&]
    { return temp.findChildFiles (juce::File::findDirectories, false, "kelvo-library-*").size(); };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto work = librarytest::newDatabaseFile();
        const auto left = kelvotest::freshFolder (juce::String ("ro-left ") + c.name);
        const auto view = kelvotest::freshFolder (juce::String ("ro-view ") + c.name);
        {
            LibraryDatabase db;
            ASSERT_EQ (db.open (work), "");
            fillTracks (db, 3);
        }
        {
            // This connection has to stay open while the files are copied. Closing it would merge
            // the log into the main file and delete the side files.
            RawDb writer (work);
            writer.exec ("PRAGMA wal_autocheckpoint = 0;");
            if (c.log)
                writer.exec (
                    "INSERT INTO tracks (file_path) VALUES ('/music/log 1.mp3'), ('/music/log 2.mp3');");
            // The files as a program that is killed now leaves them.
            for (const juce::String suffix : { "", "-wal", "-shm" })
            {
                const auto from = work.getSiblingFile (work.getFileName() + suffix);
                // The main file is taken in each case, "-wal" follows c.log and "-shm" follows
                // c.index. For "log without index" that copies library.db and library.db-wal.
                const bool wanted = suffix.isEmpty() || (suffix == "-wal" ? c.log : c.index);
                if (wanted)
                    ASSERT_TRUE (from.copyFileTo (left.getChildFile (from.getFileName())));
            }
        }
        const auto filesBefore = left.findChildFiles (juce::File::findFiles, false).size();
        const auto copiesBefore = readingCopies();

        const kelvotest::ReadOnlyView readOnlyView (left, view);
        // Skipping leaves the whole test, so the remaining cases do not run either.
        if (!readOnlyView.isReadOnly())
            GTEST_SKIP() << "no right to mount a read-only view here";
        {
            LibraryDatabase db;
            ASSERT_EQ (db.open (view.getChildFile ("library.db"), LibraryDatabase::Access::readOnly), "");
            EXPECT_TRUE (db.isReadOnly());
            EXPECT_EQ (db.countTracks(), c.tracks);
            EXPECT_TRUE (messageOf ([&] { db.insertOrFindTrack ("/music/new.mp3"); }).contains ("readonly"));
        }
        EXPECT_EQ (readingCopies(), copiesBefore);
        EXPECT_EQ (left.findChildFiles (juce::File::findFiles, false).size(), filesBefore);
    }
}

//==============================================================================
TEST (LibrarySafetyCopy, HoldsTheStateBeforeOpeningIncludingTheWriteAheadLog)
{
    const auto file = librarytest::newDatabaseFile();
    {
        LibraryDatabase db;
        ASSERT_EQ (db.open (file), "");
        db.insertOrFindTrack ("/music/first.mp3");
    }

    // A committed write that still sits in the log, as after a crash.
    RawDb writer (file);
    // With automatic checkpoints off and this connection open to the end of the test, the next row
    // stays in the log.
    writer.exec ("PRAGMA wal_autocheckpoint = 0;");
    writer.exec ("INSERT INTO tracks (file_path) VALUES ('/music/in-log.mp3');");
    ASSERT_TRUE (file.getSiblingFile ("library.db-wal").getSize() > 0);

    LibraryDatabase db;
    // Copying library.db by itself would miss in-log.mp3, so the safety copy has to take the log
    // into account.
    ASSERT_EQ (db.open (file), "");
    EXPECT_EQ (db.getSafetyCopyOutcome(), LibraryDatabase::SafetyCopyOutcome::refreshed);
    // Written after opening, so its absence from the copy below proves when the copy was taken.
    db.insertOrFindTrack ("/music/after-open.mp3");

    const auto copy = file.getSiblingFile ("library.backup.db");
    ASSERT_TRUE (copy.existsAsFile());
    // Checked before the copy is opened, because a connection to it could create side files of its
    // own.
    EXPECT_FALSE (copy.getSiblingFile ("library.backup.db-wal").exists());
    EXPECT_FALSE (file.getSiblingFile ("library.backup.db.new").exists());

    RawDb backup (copy);
    EXPECT_EQ (backup.rows ("SELECT file_path FROM tracks ORDER BY id;"),
               juce::StringArray ({ "/music/first.mp3", "/music/in-log.mp3" }));
    EXPECT_EQ (backup.integer ("PRAGMA user_version;"), LibraryDatabase::schemaVersion);
}

TEST (LibrarySafetyCopy, DamagedDatabaseGivesAnErrorAndKeepsTheLastGoodCopy)
{
    constexpr int trackCount = 300;

    // One way to spoil a closed database file, with the text that opening it must then return.
    struct Damage
    {
        const char* name;
        std::function<void (const juce::File&)> apply;
        const char* expectedError; // empty: any non-empty text
    };

    const Damage damages[] = {
        { "random bytes",
          [] (const juce::File& f)
          {
              // A fixed seed gives the same noise on each run.
              juce::Random random (1234);
              juce::MemoryBlock noise ((size_t)f.getSize());
              random.fillBitsRandomly (noise.getData(), noise.getSize());
              f.replaceWithData (noise.getData(), noise.getSize());
          },
          "file is not a database" },
        { "truncated",
          [] (const juce::File& f)
          {
              juce::MemoryBlock data;
              f.loadFileAsData (data);
              // The first third keeps the header, so the file is still recognised as a database
              // and the missing pages are what fails.
              f.replaceWithData (data.getData(), data.getSize() / 3);
          },
          "database disk image is malformed" },
        { "short header", [] (const juce::File& f) { f.replaceWithText ("SQLite format 3"); },
          "file is not a database" },
        { "page 2 overwritten", // the file still opens; only a check of its pages finds the damage
          [] (const juce::File& f)
          {
              constexpr int pageSize = 4096;
              juce::MemoryBlock data;
              f.loadFileAsData (data);
              juce::Random random (2);
              // Page 2 starts at byte 4096. The noise covers bytes 4112 to 8175, leaving 16 bytes
              // at each end of the page as they were.
              random.fillBitsRandomly (static_cast<char*> (data.getData()) + pageSize + 16, pageSize - 32);
              f.replaceWithData (data.getData(), data.getSize());
          },
          "database disk image is malformed" },
    };

    for (const auto& damage : damages)
    {
        SCOPED_TRACE (damage.name);
        const auto file = librarytest::newDatabaseFile();
        const auto copy = LibraryDatabase::safetyCopyFile (file);

        {
            // A new file gets no safety copy, so filling the library takes one opening and copying
            // it takes a second.
            LibraryDatabase db;
            ASSERT_EQ (db.open (file), "");
            fillTracks (db, trackCount);
        }
        {
            LibraryDatabase db; // this opening copies the filled library
            ASSERT_EQ (db.open (file), "");
        }

        // The write-ahead log went away with the last connection; damage the main file.
        ASSERT_FALSE (file.getSiblingFile ("library.db-wal").exists());
        // Pages left in a log would be read in place of the damaged ones and hide the damage.
        damage.apply (file);

        LibraryDatabase db;
        const auto error = db.open (file);
        EXPECT_EQ (error, juce::String (damage.expectedError));
        EXPECT_FALSE (db.isOpen());
        // The damage has to be noticed before the old copy is replaced; otherwise the last good
        // state would be lost.
        EXPECT_EQ (db.getSafetyCopyOutcome(), LibraryDatabase::SafetyCopyOutcome::keptDamaged);
        EXPECT_FALSE (file.getSiblingFile ("library.backup.db.new").exists());

        RawDb backup (copy);
        EXPECT_EQ (backup.integer ("SELECT COUNT(*) FROM tracks;"), trackCount);
        EXPECT_EQ (backup.value ("PRAGMA integrity_check;"), "ok");
    }
}

TEST (LibraryLocation, DatabaseBesideTheSettingsFileElseInTheDataFolder)
{
    const auto settingsFile = kelvotest::freshFolder ("location").getChildFile ("Kelvo Pro.settings");
    EXPECT_EQ (library::databaseFileFor (settingsFile), settingsFile.getSiblingFile ("library.db"));

    // An empty file stands for having no settings file. The result must lie under the temporary
    // home, which keeps the test out of the user's real data.
    const auto fallback = library::databaseFileFor ({});
    EXPECT_EQ (fallback.getFileName(), "library.db");
    EXPECT_EQ (fallback.getParentDirectory().getFileName(), "KelvoPro");
    EXPECT_TRUE (fallback.isAChildOf (kelvotest::temporaryHome()));

    // The message opens with a sentence for the user and ends with the engine's text unchanged.
    const auto message = library::openFailureMessage ("file is not a database");
    EXPECT_TRUE (
        message.startsWith (juce::String::fromUTF8 ("Die Musikbibliothek konnte nicht geöffnet werden.")));
    EXPECT_TRUE (message.endsWith ("file is not a database"));
}
