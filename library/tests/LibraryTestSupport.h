#pragma once

// Test helpers: a second, plain SQLite connection that builds fixtures and inspects files
// independently of LibraryDatabase, and a fresh database file per test.

#include "library/db/LibraryDatabase.h"
#include "testing/TestEnvironment.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <stdexcept>

namespace juce
{
inline void PrintTo (const StringArray& lines, std::ostream* os)
{
    *os << "[" << lines.joinIntoString (" ; ").toStdString() << "]";
}
} // namespace juce

namespace librarytest
{
// "library.db" in a new, empty folder named after the running test.
inline juce::File newDatabaseFile()
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    auto name = juce::String (info->test_suite_name()) + "_" + info->name();
    name = name.replaceCharacters ("/", "_");
    return kelvotest::freshFolder (name).getChildFile ("library.db");
}

class RawDb
{
public:
    static constexpr int busyTimeoutMs = 10000;

    explicit RawDb (const juce::File& file)
    {
        if (sqlite3_open (file.getFullPathName().toRawUTF8(), &db) != SQLITE_OK)
            throw std::runtime_error (sqlite3_errmsg (db));
        // The service's own connection may hold the write lock for a moment; wait for it.
        sqlite3_busy_timeout (db, busyTimeoutMs);
    }

    ~RawDb() { sqlite3_close (db); }

    void exec (const juce::String& sql)
    {
        char* error = nullptr;

        if (sqlite3_exec (db, sql.toRawUTF8(), nullptr, nullptr, &error) != SQLITE_OK)
        {
            std::string text = error != nullptr ? error : "exec";
            sqlite3_free (error);
            throw std::runtime_error (text + " in: " + sql.toStdString());
        }
    }

    // Every row of a query, each row's columns joined with "|" (NULL reads as "NULL").
    juce::StringArray rows (const juce::String& sql)
    {
        sqlite3_stmt* st = nullptr;

        if (sqlite3_prepare_v2 (db, sql.toRawUTF8(), -1, &st, nullptr) != SQLITE_OK)
            throw std::runtime_error (std::string (sqlite3_errmsg (db)) + " in: " + sql.toStdString());

        juce::StringArray result;

        while (sqlite3_step (st) == SQLITE_ROW)
        {
            juce::StringArray columns;

            for (int i = 0; i < sqlite3_column_count (st); ++i)
            {
                const auto* text = sqlite3_column_text (st, i);
                columns.add (text == nullptr ? juce::String ("NULL")
                                             : juce::String::fromUTF8 (reinterpret_cast<const char*> (text)));
            }

            result.add (columns.joinIntoString ("|"));
        }

        sqlite3_finalize (st);
        return result;
    }

    juce::String value (const juce::String& sql)
    {
        const auto r = rows (sql);
        return r.isEmpty() ? juce::String() : r[0];
    }

    juce::int64 integer (const juce::String& sql) { return value (sql).getLargeIntValue(); }

    sqlite3* handle() const { return db; }

private:
    sqlite3* db = nullptr;
};

// An open database at the current schema in a fresh folder.
struct OpenLibrary
{
    OpenLibrary() : file (newDatabaseFile())
    {
        const auto error = db.open (file);
        EXPECT_TRUE (error.isEmpty()) << error;
    }

    juce::File file;
    LibraryDatabase db;
};

inline juce::String messageOf (const std::function<void()>& action)
{
    try
    {
        action();
    }
    catch (const std::runtime_error& e)
    {
        return juce::String::fromUTF8 (e.what());
    }

    return "<no exception>";
}
} // namespace librarytest
