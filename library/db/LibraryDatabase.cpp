/*
 * Opens, checks and closes the SQLite library file and wraps its statements and transactions. open
 * makes sure that an existing path is a regular file, takes a safety copy, connects, runs the hook
 * and migrates, then decides what becomes of the copy. Below that level errors travel as
 * std::runtime_error; open, openConnection and probeWrite turn them into text, and an empty string
 * means success. Statement and Transaction clean up in their destructors, so they must end before
 * close, which also removes a temporary reading copy.
 */
#include "library/db/LibraryDatabase.h"
#include "core/RegularFile.h"
#include "core/Utf8.h"

#include "library/db/TrackListCache.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr const char* noConnectionText = "unbekannter Fehler";
constexpr const char* execFailedText = "exec fehlgeschlagen";
constexpr const char* openFailedText = "sqlite3_open fehlgeschlagen";
constexpr const char* readingCopyFailedText = "Kopie zum Lesen konnte nicht angelegt werden: ";

juce::String engineMessage (sqlite3* connection)
{
    if (connection == nullptr)
        return noConnectionText;

    return kelvo::stringFromUtf8 (sqlite3_errmsg (connection));
}

void execOn (sqlite3* connection, const juce::String& sql)
{
    if (connection == nullptr)
        throw std::runtime_error (noConnectionText);

    char* error = nullptr;
    const auto rc = sqlite3_exec (connection, sql.toRawUTF8(), nullptr, nullptr, &error);

    if (rc != SQLITE_OK)
    {
        juce::String text = error != nullptr ? kelvo::stringFromUtf8 (error) : juce::String (execFailedText);
        sqlite3_free (error);
        throw std::runtime_error (text.toStdString());
    }
}

// A file path as the path of an SQLite URI: '?', '#' and '%' would end or change it.
juce::String uriPath (const juce::String& path)
{
    // '%' goes first, or the escapes added for the others would be escaped again: "a?b" becomes
    // "a%3fb", not "a%253fb".
    return path.replace ("%", "%25").replace ("?", "%3f").replace ("#", "%23");
}
} // namespace

namespace
{
enum class SpecialKind
{
    device,
    fifo,
    socket,
    folder
};

struct SpecialKindText
{
    const char* text;
    SpecialKind kind;
};

// list_tr_texts: table
constexpr SpecialKindText specialKindTexts[] = {
    { "Die Bibliotheksdatei ist keine normale Datei, sondern ein Gerät, und bleibt unverändert: ",
      SpecialKind::device },
    { "Die Bibliotheksdatei ist keine normale Datei, sondern ein FIFO, und bleibt unverändert: ",
      SpecialKind::fifo },
    { "Die Bibliotheksdatei ist keine normale Datei, sondern ein Socket, und bleibt unverändert: ",
      SpecialKind::socket },
    { "Die Bibliotheksdatei ist keine normale Datei, sondern ein Ordner, und bleibt unverändert: ",
      SpecialKind::folder },
};
} // namespace

// stat follows symbolic links, so the text describes the target. If stat fails or the kind is none
// of the four, kind stays empty, matches no table entry and the general text is returned.
juce::String LibraryDatabase::notRegularFileTextFor (const juce::File& databaseFile)
{
    struct stat info
    {
    };
    std::optional<SpecialKind> kind;
    if (::stat (databaseFile.getFullPathName().toRawUTF8(), &info) == 0)
    {
        if (S_ISCHR (info.st_mode) || S_ISBLK (info.st_mode))
            kind = SpecialKind::device;
        else if (S_ISFIFO (info.st_mode))
            kind = SpecialKind::fifo;
        else if (S_ISSOCK (info.st_mode))
            kind = SpecialKind::socket;
        else if (S_ISDIR (info.st_mode))
            kind = SpecialKind::folder;
    }
    for (const auto& t : specialKindTexts)
        if (kind == t.kind)
            return juce::String::fromUTF8 (t.text);
    return juce::String::fromUTF8 (notRegularFileText);
}

// Holds every text notRegularFileTextFor can return; an entry added to the table is covered here
// as well.
juce::StringArray LibraryDatabase::notRegularFileTexts()
{
    juce::StringArray texts (juce::String::fromUTF8 (notRegularFileText));
    for (const auto& t : specialKindTexts)
        texts.add (juce::String::fromUTF8 (t.text));
    return texts;
}

namespace
{
std::mutex connectionHookLock;
std::function<void (LibraryDatabase&)> connectionHookFunction;

// Returns a copy so that the hook runs without the lock held and may itself call
// setConnectionHook.
std::function<void (LibraryDatabase&)> connectionHook()
{
    const std::lock_guard<std::mutex> guard (connectionHookLock);
    return connectionHookFunction;
}

// A file with mode 0444 is not writable here even for root, for whom access alone would say yes.
bool canWrite (const juce::File& file)
{
    struct stat info
    {
    };
    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return true; // not there: nothing to write into yet
    // Without any write permission the file is protected also from a user who could write anyway.
    return (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0 &&
           ::access (file.getFullPathName().toRawUTF8(), W_OK) == 0;
}
} // namespace

LibraryDatabase::LibraryDatabase() = default;

LibraryDatabase::~LibraryDatabase()
{
    close();
}

//==============================================================================
juce::String LibraryDatabase::open (const juce::File& databaseFile, Access access)
{
    safetyCopyOutcome = SafetyCopyOutcome::none;
    std::optional<juce::File> newCopy;

    // The engine would block on a FIFO, and take /dev/zero for an empty library whose first write
    // then fails as "attempt to write a readonly database".
    if (databaseFile.exists() && !kelvo::isRegularFile (databaseFile))
    {
        auto text = notRegularFileTextFor (databaseFile) + databaseFile.getFullPathName();
        if (databaseFile.isSymbolicLink())
            text << juce::String::fromUTF8 (" \xe2\x86\x92 ")
                 << databaseFile.getLinkedTarget().getFullPathName();
        return text;
    }

    // Read-only there is nothing to copy to and nothing to create; an up-to-date schema needs no
    // write, and an older one cannot be brought up to date.
    const bool readOnlyAccess = access == Access::readOnly;
    if (readOnlyAccess && !databaseFile.existsAsFile())
        return openFailedText;

    if (!readOnlyAccess && databaseFile.getFullPathName().isNotEmpty() && databaseFile.existsAsFile())
    {
        juce::String corruptError;
        newCopy = takeSafetyCopy (databaseFile, corruptError);

        // A file the engine cannot read through is not opened: working on it would only
        // spread the damage, and the last good copy must survive.
        if (corruptError.isNotEmpty())
            return corruptError;
    }

    // The copy taken now replaces the previous one only once this opening has succeeded, so a
    // damaged file never overwrites the last good copy; without a previous copy it is kept.
    const auto settleCopy = [&] (bool opened)
    {
        if (!newCopy.has_value())
            return;

        const auto copyFile = safetyCopyFile (databaseFile);

        // Failed with an older copy present: the new one is dropped. Failed with none: it falls
        // through and is kept as the first copy.
        if (!opened && copyFile.existsAsFile())
        {
            newCopy->deleteFile();
            return;
        }

        // A copy that cannot be moved is logged and dropped but does not fail the opening; the
        // outcome then stays none.
        if (!newCopy->moveFileTo (copyFile))
        {
            juce::Logger::writeToLog ("LibraryDatabase: Backup konnte nicht angelegt werden: " +
                                      copyFile.getFullPathName());
            newCopy->deleteFile();
            return;
        }

        safetyCopyOutcome = SafetyCopyOutcome::refreshed;
    };

    if (!readOnlyAccess)
        databaseFile.getParentDirectory().createDirectory();

    if (auto error = openConnection (databaseFile.getFullPathName(), access); error.isNotEmpty())
    {
        settleCopy (false);
        return error;
    }

    // The hook sees the connection before migrate has run, so it must not count on the current
    // schema.
    if (!readOnlyAccess)
        if (const auto hook = connectionHook(); hook != nullptr)
            hook (*this);

    try
    {
        migrate();
    }
    catch (const std::exception& e)
    {
        // Closing first leaves db null, so a failed migration does not leave a half-prepared
        // connection in use.
        close();
        settleCopy (false);
        return migrationFailedText + juce::String::fromUTF8 (e.what());
    }

    settleCopy (true);
    return {};
}

// One hook serves all instances and affects later calls of open with write access; an empty
// function removes it.
void LibraryDatabase::setConnectionHook (std::function<void (LibraryDatabase&)> hook)
{
    const std::lock_guard<std::mutex> guard (connectionHookLock);
    connectionHookFunction = std::move (hook);
}

// The engine also writes the -wal and -shm files beside the library, so a protected one of them
// blocks writing too. The first unwritable one in this order is returned; a file that does not
// exist counts as writable.
std::optional<juce::File> LibraryDatabase::unwritableFileOf (const juce::File& databaseFile)
{
    for (const auto& file : { databaseFile, databaseFile.getSiblingFile (databaseFile.getFileName() + "-wal"),
                              databaseFile.getSiblingFile (databaseFile.getFileName() + "-shm") })
        if (!canWrite (file))
            return file;
    return std::nullopt;
}

// Makes a real committed write, because permission bits alone do not show a full disk or a
// read-only volume. The table is created and dropped in the same transaction, so none is left
// behind.
juce::String LibraryDatabase::probeWrite()
{
    if (db == nullptr)
        return noConnectionText;
    try
    {
        // Outside the inner try: if no transaction could be started, as when one is already open,
        // there is nothing here to roll back.
        exec ("BEGIN IMMEDIATE;");
        try
        {
            exec ("CREATE TABLE IF NOT EXISTS kelvo_write_probe (x);");
            exec ("INSERT INTO kelvo_write_probe VALUES (zeroblob(1024));");
            exec ("DROP TABLE kelvo_write_probe;");
            exec ("COMMIT;");
        }
        catch (const std::exception&)
        {
            // Called directly, as exec would throw on a failed rollback and hide the first error.
            sqlite3_exec (db, "ROLLBACK;", nullptr, nullptr, nullptr);
            throw;
        }
    }
    catch (const std::exception& e)
    {
        return juce::String::fromUTF8 (e.what());
    }
    return {};
}

// Works on a local handle and sets db just when every step has succeeded, so after an error the
// object has no connection. Error paths after readOnlyUri must also remove the reading copy it may
// have made.
juce::String LibraryDatabase::openConnection (const juce::String& fullPath, Access access)
{
    close();

    sqlite3* connection = nullptr;
    int rc = SQLITE_OK;
    if (access == Access::readOnly)
    {
        juce::String uri;
        if (auto error = readOnlyUri (fullPath, uri); error.isNotEmpty())
            return error;
        rc = sqlite3_open_v2 (uri.toRawUTF8(), &connection, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
    }
    else
    {
        rc = sqlite3_open (fullPath.toRawUTF8(), &connection);
    }

    if (rc != SQLITE_OK)
    {
        // The engine usually hands back a handle even when opening fails; it carries the message
        // and still has to be closed.
        juce::String error =
            connection != nullptr ? engineMessage (connection) : juce::String (openFailedText);
        sqlite3_close (connection);
        removeReadingCopy();
        return error;
    }

    try
    {
        // The WAL mode is stored in the file itself, so a read-only connection does not set it.
        if (access == Access::readWrite)
        {
            execOn (connection, "PRAGMA journal_mode = WAL;");
            execOn (connection, "PRAGMA synchronous = NORMAL;");
        }
        execOn (connection, "PRAGMA foreign_keys = ON;");
        execOn (connection, "PRAGMA busy_timeout = " + juce::String (busyTimeoutMs) + ";");
    }
    catch (const std::exception& e)
    {
        sqlite3_close (connection);
        removeReadingCopy();
        return juce::String::fromUTF8 (e.what());
    }

    db = connection;
    readOnly = access == Access::readOnly;
    changedTrackIds.clear();
    observedChanges = 0;
    rolledBack = false;
    // Both hooks hold this pointer, so the object must stay at its address while connected. open
    // runs migrate afterwards, so row changes made there are reported too.
    sqlite3_update_hook (db, &LibraryDatabase::noteRowChange, this);
    sqlite3_rollback_hook (db, &LibraryDatabase::noteRollback, this);
    return {};
}

// May be called repeatedly. Every Statement must be finalised first, since sqlite3_close refuses a
// connection with open statements.
void LibraryDatabase::close()
{
    trackListCache.reset();
    if (db != nullptr)
    {
        sqlite3_close (db);
        db = nullptr;
    }
    removeReadingCopy();
}

// Fills uri and returns an empty string, or returns an error text. "/m/a#1.db" without a log gives
// "file:/m/a%231.db?immutable=1".
juce::String LibraryDatabase::readOnlyUri (const juce::String& fullPath, juce::String& uri)
{
    const juce::File file (fullPath);
    const auto log = file.getSiblingFile (file.getFileName() + "-wal");
    const auto index = file.getSiblingFile (file.getFileName() + "-shm");

    // Without a log the file alone holds everything committed; as unchangeable it needs no
    // shared-memory file either.
    if (!log.exists())
    {
        uri = "file:" + uriPath (fullPath) + "?immutable=1";
        return {};
    }

    // With the log and its index the engine reads the committed changes in place.
    if (index.exists())
    {
        uri = "file:" + uriPath (fullPath) + "?mode=ro";
        return {};
    }

    // A log without its index cannot be read where nothing can be written: the file and its
    // log are read from a copy elsewhere, which goes when the connection closes.
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("kelvo-library-", "");
    // The copy keeps the file name because the engine looks for the log under that name plus
    // "-wal". The missing index is not copied: the engine can create it in the temporary folder.
    const auto copy = folder.getChildFile (file.getFileName());
    if (!folder.createDirectory() || !file.copyFileTo (copy) ||
        !log.copyFileTo (copy.getSiblingFile (copy.getFileName() + "-wal")))
    {
        folder.deleteRecursively();
        return readingCopyFailedText + folder.getFullPathName();
    }
    readingCopyFolder = folder;
    uri = "file:" + uriPath (copy.getFullPathName()) + "?mode=ro";
    return {};
}

void LibraryDatabase::removeReadingCopy()
{
    if (readingCopyFolder != juce::File())
        readingCopyFolder.deleteRecursively();
    readingCopyFolder = juce::File();
}

void LibraryDatabase::exec (const juce::String& sql)
{
    execOn (db, sql);
}

// Uses a short-lived handle of its own and leaves db alone. 0 stands for a file that is not
// regular or cannot be read as well as for a stored version of 0.
int LibraryDatabase::storedSchemaVersion (const juce::File& databaseFile)
{
    if (!kelvo::isRegularFile (databaseFile))
        return 0;
    sqlite3* handle = nullptr;
    int version = 0;
    if (sqlite3_open_v2 (databaseFile.getFullPathName().toRawUTF8(), &handle, SQLITE_OPEN_READONLY,
                         nullptr) == SQLITE_OK)
    {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2 (handle, "PRAGMA user_version;", -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step (statement) == SQLITE_ROW)
            version = sqlite3_column_int (statement, 0);
        sqlite3_finalize (statement);
    }
    sqlite3_close (handle);
    return version;
}

int LibraryDatabase::userVersion()
{
    Statement st (db, "PRAGMA user_version;");
    return st.step() ? (int)st.columnInt (0) : 0;
}

void LibraryDatabase::setUserVersion (int version)
{
    exec ("PRAGMA user_version = " + juce::String (version) + ";");
}

juce::int64 LibraryDatabase::lastInsertId() const
{
    return db != nullptr ? (juce::int64)sqlite3_last_insert_rowid (db) : 0;
}

void LibraryDatabase::checkResult (sqlite3* connection, int resultCode, const char* operation)
{
    if (resultCode == SQLITE_OK || resultCode == SQLITE_ROW || resultCode == SQLITE_DONE)
        return;

    throw std::runtime_error ((juce::String (operation) + ": " + engineMessage (connection)).toStdString());
}

//==============================================================================
LibraryDatabase::Statement::Statement (sqlite3* conn, const juce::String& sql) : connection (conn)
{
    if (connection == nullptr)
        checkResult (nullptr, SQLITE_MISUSE, "prepare");

    // If this throws, the destructor does not run, but the engine leaves statement null after a
    // failed prepare, so nothing leaks. Just the first statement of the text is compiled.
    checkResult (connection, sqlite3_prepare_v2 (connection, sql.toRawUTF8(), -1, &statement, nullptr),
                 "prepare");
}

LibraryDatabase::Statement::~Statement()
{
    if (statement != nullptr)
        sqlite3_finalize (statement);
}

// Parameters are counted from 1, columns from 0.
void LibraryDatabase::Statement::bindNull (int index)
{
    checkResult (connection, sqlite3_bind_null (statement, index), "bind null");
}

void LibraryDatabase::Statement::bindBlob (int index, const void* data, size_t size)
{
    // SQLITE_TRANSIENT makes the engine copy the bytes, so the caller may free them at once.
    checkResult (connection,
                 sqlite3_bind_blob64 (statement, index, data, (sqlite3_uint64)size, SQLITE_TRANSIENT),
                 "bind blob");
}

void LibraryDatabase::Statement::bindInt (int index, juce::int64 value)
{
    checkResult (connection, sqlite3_bind_int64 (statement, index, (sqlite3_int64)value), "bind int");
}

void LibraryDatabase::Statement::bindDouble (int index, double value)
{
    checkResult (connection, sqlite3_bind_double (statement, index, value), "bind double");
}

void LibraryDatabase::Statement::bindText (int index, const juce::String& text)
{
    checkResult (connection, sqlite3_bind_text (statement, index, text.toRawUTF8(), -1, SQLITE_TRANSIENT),
                 "bind text");
}

bool LibraryDatabase::Statement::step()
{
    const auto rc = sqlite3_step (statement);
    checkResult (connection, rc, "step");
    return rc == SQLITE_ROW;
}

void LibraryDatabase::Statement::run()
{
    while (step())
    {
    }
}

void LibraryDatabase::Statement::reset()
{
    // Bindings survive a reset. After a failed step the engine returns that step's error here
    // again, so this throws too.
    checkResult (connection, sqlite3_reset (statement), "reset");
}

juce::int64 LibraryDatabase::Statement::columnInt (int index) const
{
    return (juce::int64)sqlite3_column_int64 (statement, index);
}

double LibraryDatabase::Statement::columnDouble (int index) const
{
    return sqlite3_column_double (statement, index);
}

// With lo 0 and hi 10, a stored 12 gives 10, while NULL, NaN or infinity gives fallback, which is
// not clamped itself.
double LibraryDatabase::Statement::columnNumber (int index, double lo, double hi, double fallback) const
{
    if (sqlite3_column_type (statement, index) == SQLITE_NULL)
        return fallback;
    const double value = sqlite3_column_double (statement, index);
    if (!std::isfinite (value))
        return fallback;
    return std::clamp (value, lo, hi);
}

// Too slow a tempo becomes 0, which means none, instead of being raised to the minimum; too fast a
// one is cut to maxStoredBpm.
double LibraryDatabase::Statement::columnTempo (int index) const
{
    const double bpm = columnNumber (index, 0.0, maxStoredBpm, 0.0);
    return bpm >= minStoredBpm ? bpm : 0.0;
}

juce::int64 LibraryDatabase::Statement::columnWhole (int index, juce::int64 lo, juce::int64 hi) const
{
    return std::clamp ((juce::int64)sqlite3_column_int64 (statement, index), lo, hi);
}

juce::String LibraryDatabase::Statement::columnText (int index) const
{
    // The text is fetched before its length, because sqlite3_column_bytes must count the bytes
    // after any conversion to UTF-8.
    const auto* text = sqlite3_column_text (statement, index);

    if (text == nullptr)
        return {};

    // The database file is outside input: a damaged or foreign file may hold any bytes.
    return kelvo::stringFromUtf8 (reinterpret_cast<const char*> (text),
                                  (std::size_t)juce::jmax (0, sqlite3_column_bytes (statement, index)));
}

juce::MemoryBlock LibraryDatabase::Statement::columnBlob (int index) const
{
    const auto* data = sqlite3_column_blob (statement, index);
    const auto size = sqlite3_column_bytes (statement, index);

    if (data == nullptr || size <= 0)
        return {};

    return juce::MemoryBlock (data, (size_t)size);
}

bool LibraryDatabase::Statement::isNull (int index) const
{
    // Ask before reading the value: a type conversion by another column call makes the reported
    // type undefined.
    return sqlite3_column_type (statement, index) == SQLITE_NULL;
}

//==============================================================================
LibraryDatabase::Transaction::Transaction (sqlite3* conn)
    : connection (conn), nested (conn != nullptr && sqlite3_get_autocommit (conn) == 0)
{
    // Autocommit off means a transaction is already open, and SQLite allows no second BEGIN, so a
    // savepoint is used. IMMEDIATE takes the write lock at once, so a busy database fails here and
    // not halfway through the writes.
    execOn (connection, nested ? "SAVEPOINT nested_write;" : "BEGIN IMMEDIATE;");
}

LibraryDatabase::Transaction::~Transaction()
{
    if (committed)
        return;

    // A destructor must not throw, and the engine may already have rolled back by itself, which
    // makes this ROLLBACK fail.
    try
    {
        // ROLLBACK TO undoes the work but leaves the savepoint on the stack, so RELEASE must
        // follow. Deeper nesting can reuse the name, as the innermost match is taken.
        execOn (connection, nested ? "ROLLBACK TO nested_write; RELEASE nested_write;" : "ROLLBACK;");
    }
    catch (...)
    {
    }
}

void LibraryDatabase::Transaction::commit()
{
    execOn (connection, nested ? "RELEASE nested_write;" : "COMMIT;");
    // Set after success, so a failed COMMIT is still rolled back by the destructor. A nested
    // release lasts just if the outer transaction commits.
    committed = true;
}
