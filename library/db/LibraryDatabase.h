#pragma once

// The library database: the one SQLite connection to "library.db" and every statement the
// library runs on it. Owned by the library service and used only on its worker thread; it
// takes no locks of its own. Every operation prepares its statements, binds user values as
// numbered parameters (never as SQL text), reads its rows and finalises before returning;
// writes of more than one statement run in one "BEGIN IMMEDIATE;" transaction. Engine errors
// leave as std::runtime_error with the text "operation: message"; open() never throws and
// returns an error text instead.

#include "core/AnalysisStructures.h"
#include "core/KvoPlaylistTrackState.h"
#include "library/db/TagEdit.h"
#include "library/db/TrackAnalysisSnapshot.h"
#include "library/db/TrackRow.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

class LibraryDatabase
{
public:
    static constexpr int schemaVersion = 15;
    static constexpr int busyTimeoutMs = 5000;
    static constexpr int currentPowerScoreVersion = 2;

    LibraryDatabase();
    ~LibraryDatabase();

    //==============================================================================
    // Connection (LibraryDatabase.cpp)

    // What the last open() did with the safety copy. The copy is replaced only by a file that
    // passes "PRAGMA quick_check;" and, while the copy holds tracks, holds tracks itself.
    enum class SafetyCopyOutcome
    {
        none,            // no file to copy yet, or the copy could not be written (logged)
        refreshed,       // this opening's copy replaced the previous one
        keptDamaged,     // the file failed its check (or is empty); it was left as it is and not opened
        keptEmptyLibrary // the file opened but holds no tracks while the copy does; the copy stays
    };

    // readOnly is for a library in a folder that cannot be written: its tracks show, nothing is
    // written (no safety copy, no log files beside it, every write fails).
    enum class Access
    {
        readWrite,
        readOnly
    };

    // Safety copy, connection and migration; returns an error text, empty on success. A device,
    // FIFO or folder under the name (also through a link) is not opened: its error text begins
    // with notRegularFileText and goes on with the path (and where a link leads).
    juce::String open (const juce::File& databaseFile, Access access = Access::readWrite);
    static constexpr const char* notRegularFileText =
        "Die Bibliotheksdatei ist keine normale Datei (ein Ger\xc3\xa4t, eine FIFO oder ein Ordner) und "
        "bleibt unver\xc3\xa4ndert: ";
    // The start of that error text for what the name is, when that can be told (a device, a
    // FIFO, a socket, a folder); notRegularFileText otherwise. Every such start, for the translator.
    static juce::String notRegularFileTextFor (const juce::File& databaseFile);
    static juce::StringArray notRegularFileTexts();
    // The start of the error text of a migration that failed; the engine's text follows it.
    static constexpr const char* migrationFailedText = "Migration fehlgeschlagen: ";
    SafetyCopyOutcome getSafetyCopyOutcome() const noexcept { return safetyCopyOutcome; }
    // The library's file, or its log (-wal) or index (-shm) beside it, that exists and cannot be
    // written (its mode, a read-only mount); none when all that exist can be.
    static std::optional<juce::File> unwritableFileOf (const juce::File& databaseFile);
    // Writes and takes back a table, committed, so that the engine has to find room on the disk
    // for it: the error text of a library that cannot take a write (a full disk or quota, a file
    // the engine opened only for reading), empty when it can.
    juce::String probeWrite();
    // For tests: runs on each read-write connection open() makes, before its migration (to set
    // a limit of pages, as a full disk would have it). Set while no library opens; empty for none.
    static void setConnectionHook (std::function<void (LibraryDatabase&)> hook);
    juce::String openConnection (const juce::String& fullPath, Access access = Access::readWrite);
    bool isReadOnly() const noexcept { return readOnly; }
    void close();
    bool isOpen() const noexcept { return db != nullptr; }

    void exec (const juce::String& sql);
    int userVersion();
    void setUserVersion (int version);
    juce::int64 lastInsertId() const;

    // Passes SQLITE_OK, SQLITE_ROW and SQLITE_DONE; throws "operation: message" otherwise.
    static void checkResult (sqlite3* connection, int resultCode, const char* operation);

    // Bounds of stored numbers, applied where they are read. Times are track seconds.
    static constexpr double maxStoredSeconds = StoredDeckState::maxSeconds;
    static constexpr double maxStoredBpm = 999.0;
    // A stored tempo below this (0, denormal, negative) is read as none.
    static constexpr double minStoredBpm = 1.0;
    static constexpr double minStoredConfidence = -1.0;
    static constexpr double maxStoredConfidence = 1.0;
    static constexpr juce::int64 maxStoredRating = 5;
    static constexpr juce::int64 maxStoredBitrateKbps = 100'000;

    class Statement
    {
    public:
        Statement (sqlite3* connection, const juce::String& sql);
        ~Statement();

        void bindNull (int index);
        void bindBlob (int index, const void* data, size_t size);
        void bindInt (int index, juce::int64 value);
        void bindDouble (int index, double value);
        void bindText (int index, const juce::String& text);

        bool step();
        void run();
        void reset();

        juce::int64 columnInt (int index) const;
        double columnDouble (int index) const;
        // A stored number is outside input: these give the fallback for NULL and non-finite
        // values and clamp the rest into [lo, hi].
        double columnNumber (int index, double lo, double hi, double fallback) const;
        // A track tempo: 0 (none) unless finite and at least minStoredBpm; clamped above.
        double columnTempo (int index) const;
        juce::int64 columnWhole (int index, juce::int64 lo, juce::int64 hi) const;
        juce::String columnText (int index) const;
        juce::MemoryBlock columnBlob (int index) const;
        bool isNull (int index) const;

    private:
        sqlite3* connection = nullptr;
        sqlite3_stmt* statement = nullptr;

        JUCE_DECLARE_NON_COPYABLE (Statement)
    };

    // Inside another transaction it is a savepoint: its commit keeps its changes for the outer
    // commit, its rollback undoes its own changes only.
    class Transaction
    {
    public:
        explicit Transaction (sqlite3* connection);
        ~Transaction();
        void commit();

    private:
        sqlite3* connection = nullptr;
        bool nested = false;
        bool committed = false;

        JUCE_DECLARE_NON_COPYABLE (Transaction)
    };

    // The raw connection, for statements and transactions of this class's operations.
    sqlite3* handle() const noexcept { return db; }

    //==============================================================================
    // Schema (LibrarySchema.cpp)

    void migrate();
    bool hasColumn (const juce::String& table, const juce::String& column);

    // "library.backup.db" beside "library.db".
    static juce::File safetyCopyFile (const juce::File& databaseFile);

    // The schema version a library file holds, read without writing anything (0 for a new or
    // unreadable file). A library of a version above schemaVersion was made by a newer program:
    // it is opened read-only, since its tables may refuse what this one writes.
    static int storedSchemaVersion (const juce::File& databaseFile);

    //==============================================================================
    // Track records (LibraryTracks.cpp)

    struct FileMetadata
    {
        juce::String title;
        juce::String artist;
        double durationSeconds = 0.0;
        double sampleRate = 0.0;
        int bitrateKbps = 0;
        juce::String format;
    };

    using MetadataCallback = std::function<FileMetadata()>;
    using TrackPathList = std::vector<std::pair<juce::int64, juce::String>>;

    juce::int64 insertOrFindTrack (const juce::String& path, const MetadataCallback& readMetadata = {},
                                   bool* inserted = nullptr);
    int countTracks();
    juce::int64 findTrackIdByPath (const juce::String& path);
    // analysis_status of a track whose analysis failed (markAnalysisFailed).
    static constexpr int analysisFailedStatus = 2;
    // True when the track's last analysis failed (its file could not be decoded).
    bool hasFailedAnalysis (juce::int64 trackId);
    juce::String getTrackPath (juce::int64 trackId);
    // The stored length in seconds, 0 when unknown.
    double getTrackDuration (juce::int64 trackId);
    // Another file now has the track's name: its length is stored, its analysis (also a locked
    // grid) is forgotten so that the backlog analyses it again, and its cues and loops past the
    // new end are dropped. One transaction.
    void forgetReplacedFile (juce::int64 trackId, double decodedSeconds);
    int refreshMissingFlags();
    void deleteTrack (juce::int64 trackId);
    void clearBeatgrid (juce::int64 trackId);
    void setBeatgridLocked (juce::int64 trackId, bool locked);
    void setTrackColour (juce::int64 trackId, juce::uint32 argb);
    void updateTrackMetadata (juce::int64 trackId, const juce::String& title, const juce::String& artist,
                              const juce::String& album, const juce::String& genre,
                              const juce::String& comment, const juce::String& key);
    // Only the values the edit holds; nothing at all for an empty edit.
    void updateTrackMetadata (juce::int64 trackId, const TagEdit& edit);
    bool updateTrackPath (juce::int64 trackId, const juce::String& newPath);
    void setGenre (juce::int64 trackId, const juce::String& genre);
    void setRating (juce::int64 trackId, int stars);
    void recordPlay (juce::int64 trackId);
    TrackPathList listTracksWithoutCover (int limit);
    // The cover backlog's order (newest first, ties by falling id) continued after a place in it,
    // so that a batch costs the same however many tracks before it already have covers.
    struct CoverBacklogEntry
    {
        juce::int64 trackId = 0;
        juce::String path;
        juce::int64 dateAdded = 0;
    };
    struct CoverBacklogPosition
    {
        juce::int64 dateAdded = 0;
        juce::int64 trackId = 0;
    };
    std::vector<CoverBacklogEntry>
    listTracksWithoutCoverAfter (int limit, const std::optional<CoverBacklogPosition>& after);
    bool hasCover (juce::int64 trackId);
    juce::MemoryBlock getCoverThumbnail (juce::int64 trackId);
    void setCoverThumbnail (juce::int64 trackId, const juce::MemoryBlock& jpegBytes);
    void setPowerScore (juce::int64 trackId, double score);
    std::vector<juce::int64> listTracksNeedingPowerScore();

    //==============================================================================
    // Analysis storage (LibraryAnalysis.cpp)

    // Write modes of storeAnalysis; any other value writes everything but the structures.
    static constexpr int analysisResultWrite = 1;
    static constexpr int userGridWrite = 2;

    static constexpr int waveformBlobRowVersion = 1;
    static constexpr int analysisBacklogLimit = 10'000;

    // Who wrote a beat grid (beatgrids.grid_source). Rows from before the column existed read
    // "unknown" and fall back to the old rule: a confidence of 1 or more marks a user grid.
    enum GridSource
    {
        unknownGridSource = -1,
        analysedGridSource = 0,
        userGridSource = 1
    };

    // One transaction. A locked grid, or a user grid met by an analysis result, is kept
    // together with the anchors and spans that belong to it. An empty blob, an empty key, a
    // negative power score and a bar origin below -1.5 each leave the stored value alone.
    // Returns true when the stored grid was kept.
    bool storeAnalysis (juce::int64 trackId, double bpm, double firstBeat,
                        const juce::MemoryBlock& waveformBlob, const juce::String& key, double confidence,
                        double firstDownbeat, double downbeatConfidence, int analysisVersion,
                        double powerScore, int powerScoreVersion, const AnalysisStructures& structures,
                        int writeMode, double barOrigin);
    TrackAnalysisSnapshot getTrackAnalysisSnapshot (juce::int64 trackId);
    void markAnalysisFailed (juce::int64 trackId);
    // The length the analysis read from the file replaces the one the row states.
    void storeMeasuredDuration (juce::int64 trackId, double seconds);
    TrackPathList listTracksNeedingAnalysis (int currentAnalysisVersion);

    //==============================================================================
    // Playlists, collections and sets (LibraryPlaylists.cpp)

    enum PlaylistKind
    {
        playlistKind = 0,
        collectionKind = 1,
        djSetKind = 2
    };

    struct PlaylistInfo
    {
        juce::int64 id = 0;
        juce::String name;
        int trackCount = 0;
        int kind = playlistKind;
        juce::uint32 colour = 0;
        int icon = 0;
    };

    std::vector<PlaylistInfo> listPlaylists();
    juce::int64 createPlaylist (const juce::String& name, int kind);
    // A new playlist holding the ids > 0 in order, each once. One transaction: an error leaves
    // no playlist behind.
    juce::int64 createPlaylistWithTracks (const juce::String& name, int kind,
                                          const std::vector<juce::int64>& trackIds);
    void renamePlaylist (juce::int64 playlistId, const juce::String& name);
    void setPlaylistColour (juce::int64 playlistId, juce::uint32 argb);
    void setPlaylistIcon (juce::int64 playlistId, int icon);
    void deletePlaylist (juce::int64 playlistId);
    void addTrackToPlaylist (juce::int64 playlistId, juce::int64 trackId);
    void removeTrackFromPlaylist (juce::int64 playlistId, juce::int64 trackId);
    void replacePlaylistTracks (juce::int64 playlistId, const std::vector<juce::int64>& trackIds);
    // The rules text stored with a set; empty when it has none or there is no such playlist.
    juce::String getSetRules (juce::int64 playlistId);
    // False when no playlist has that id.
    bool setSetRules (juce::int64 playlistId, const juce::String& rules);

    //==============================================================================
    // Track query (LibraryQuery.cpp)

    struct Query
    {
        juce::String searchText;
        juce::String sortColumn;
        bool ascending = true;
        juce::int64 playlistId = 0;
        juce::String folder;
    };

    static const juce::StringArray& sortColumns();
    // Answers from an in-memory copy of the track list, kept while neither this connection
    // nor another one has changed the database, with the orders it has sorted once; a search
    // with LIKE wildcards ('%', '_') goes to SQL. Both give the same rows in the same order.
    std::vector<TrackRow> queryTracks (const Query& query);
    // The same answer straight from SQL; with a limit, only that many rows from its start,
    // which an index on the sort column gives without reading the rest.
    static constexpr int noRowLimit = -1;
    std::vector<TrackRow> queryTracksUncached (const Query& query, int rowLimit = noRowLimit);
    // Whether queryTracks would answer from the kept track list without reading it again.
    bool hasCurrentTrackList();

    //==============================================================================
    // Stored deck state and set track states (LibraryDeckStates.cpp)

    StoredDeckState loadDeckState (juce::int64 trackId);
    void saveDeckState (juce::int64 trackId, const StoredDeckState& state);
    KvoPlaylistTrackState getKvoPlaylistTrackState (juce::int64 playlistId, juce::int64 trackId);
    // The stored roles of a set's tracks, by track id; tracks without one are left out.
    std::map<juce::int64, juce::String> getKvoPlaylistRoles (juce::int64 playlistId);
    void saveKvoPlaylistTrackStates (juce::int64 playlistId,
                                     const std::vector<KvoPlaylistTrackState>& entries);

private:
    // Checks the file and takes its backup API copy into a temporary file beside the safety
    // copy. Returns the temporary file, or nothing when no copy was taken; sets corruptError
    // when the file must not be opened, and safetyCopyOutcome when the previous copy is kept.
    std::optional<juce::File> takeSafetyCopy (const juce::File& databaseFile, juce::String& corruptError);

    struct TrackListCache;
    TrackListCache& currentTrackList();
    juce::int64 dataVersion();
    void readTrackList (juce::int64 dataVersion);
    // Brings the kept list up to date from the rows this connection changed; false when it
    // cannot (the list must then be read again).
    bool patchTrackList();
    // SQLite's update hook: notes the tracks whose listed fields may have changed.
    static void noteRowChange (void* self, int operation, const char* database, const char* table,
                               long long rowId);
    // A rollback undoes changes the kept list may already hold.
    static void noteRollback (void* self);

    // The read-only opening: the file in place (as unchangeable without a log, read-only with
    // its log and index), or a copy of the file and its log elsewhere. Returns an error text.
    juce::String readOnlyUri (const juce::String& fullPath, juce::String& uri);
    void removeReadingCopy();

    sqlite3* db = nullptr;
    juce::File readingCopyFolder; // a read-only library's copy, while it is open
    SafetyCopyOutcome safetyCopyOutcome = SafetyCopyOutcome::none;
    bool readOnly = false;
    std::unique_ptr<TrackListCache> trackListCache;
    // Changes seen by the update hook since the kept list was last brought up to date; a
    // change count that differs from sqlite3_total_changes64 means one went unseen.
    std::vector<juce::int64> changedTrackIds;
    juce::int64 observedChanges = 0;
    bool rolledBack = false;

    JUCE_DECLARE_NON_COPYABLE (LibraryDatabase)
};
