#pragma once

// The library tab: the track table with its search field and toolbar. It shows one query of the
// library at a time (all tracks or one container, narrowed by the search text, in the header's
// sort order or a DJ set's position order) and hands rows to the decks.
//
// Message thread only. Data enters only through the library service's asynchronous operations
// (queries, listings, covers, stripes, stem flags), each answered on the message thread to a
// callback holding a weak reference; writes go back through the service, whose change hook
// schedules the deferred refresh that shows them. Deck states and loaded track ids are read from
// the engine's published values.
//
// The implementation is split by concern: LibraryPanel.cpp (frame, query cycle, table
// callbacks), LibraryPanelLoading.cpp (rows into decks, browser actions),
// LibraryPanelCells.cpp (cells, tooltips, column widths, image caches), LibraryPanelSidebar.cpp
// (container list, its drops), LibraryPanelContainers.cpp (container dialogs and menu),
// LibraryPanelLive.cpp (status line, deck, analysis and stem rows),
// LibraryPanelImport.cpp (imports, folder scans, free-music window), LibraryPanelSources.cpp
// (remembered source folders and their scans), LibraryPanelRowMenu.cpp (the track menu),
// LibraryPanelFileOps.cpp (removal, trash, rename, move, genre and tag editors) and
// LibraryPanelStems.cpp (library stem batches).

#include "library/LibraryService.h"
#include "library/db/LibraryDatabase.h"
#include "ui/library/ClickFocusKeeper.h"
#include "ui/library/ContainerColourSelector.h"
#include "ui/look/FittedMessageLabel.h"
#include "ui/look/FrameTimer.h"
#include "ui/look/KelvoIconTextButton.h"
#include "ui/setcreator/SetCreatorPanel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <list>
#include <set>
#include <unordered_map>
#include <vector>

class AudioEngine;
class LibraryService;

// The folder dialog's browser: a double click on a folder without subfolders selects it instead
// of opening an empty level, so that leaf folders can be chosen at all. (An entry that cannot be
// opened is never chosen, by any of the framework's browsers: cmake/patches.)
class LeafBlockingBrowser : public juce::FileBrowserComponent
{
public:
    LeafBlockingBrowser (const juce::File& start, const juce::FileFilter* filter);
    void fileDoubleClicked (const juce::File& file) override;
};

class LibraryPanel : public juce::Component,
                     public juce::TableListBoxModel,
                     public juce::FileDragAndDropTarget,
                     public juce::Timer
{
public:
    // Column ids, in header order as added.
    enum ColumnId
    {
        numberColumn = 1,
        coverColumn = 2,
        titleColumn = 3,
        artistColumn = 4,
        bpmColumn = 5,
        keyColumn = 6,
        ratingColumn = 7,
        durationColumn = 8,
        genreColumn = 9,
        dateAddedColumn = 10,
        fileNameColumn = 11,
        previewColumn = 12,
        playedColumn = 13,
        powerColumn = 14,
        stemsColumn = 15
    };

    static constexpr int refreshDelayMs = 250;
    static constexpr int maxLeftOutNamesShown = 3; // in an import's final report
    static constexpr int timerMs = 100;
    static constexpr int lowResTimerMs = 500;
    static constexpr int rowHeight = 26;
    static constexpr int headerHeight = 28; // the table's header, as the framework makes it
    static constexpr int headingMargin = 4; // the look's margin on either side of a heading
    // The font the look draws a column heading in.
    static juce::Font headingFont (int headerHeight);
    static constexpr int cacheBound = 200;
    static constexpr int lowResCacheBound = 32;
    static constexpr int stripeWidth = 240;
    static constexpr int stripeHeight = 24;
    static constexpr int maxDecks = 4;
    static constexpr int playingState = 3;
    static constexpr int cuePreviewState = 5;
    static constexpr int sidebarRowHeight = 24;
    static constexpr double playPulseStep = 0.6;     // radians per tick with a deck playing
    static constexpr double rowProgressStep = 0.004; // smallest progress change that repaints a row
    static constexpr int sourceHandOverMs = 30;      // pause between two folders of a sources scan
    static constexpr int freeMusicMinWidth = 640, freeMusicMaxWidth = 1600;
    static constexpr int freeMusicMinHeight = 440, freeMusicMaxHeight = 1200;
    static constexpr int freeMusicWidth = 900, freeMusicHeight = 650;
    static constexpr int folderDialogWidth = 600, folderDialogHeight = 500;
    static constexpr const char* audioPattern = "*.wav;*.aif;*.aiff;*.flac;*.ogg;*.mp3;*.m4a;*.aac;*.wma";

    // One row of the sidebar.
    struct SidebarRow
    {
        enum Type
        {
            allTracks = 0,
            header = 1,
            container = 2
        };
        int rowType = allTracks;
        juce::int64 id = 0;
        juce::String label;
        int kind = 0;
        juce::uint32 colour = 0;
        int icon = 0;
        int trackCount = 0;  // a header: the number of containers its section holds
        bool folded = false; // a header whose containers are hidden
    };

    class Sidebar : public juce::ListBoxModel
    {
    public:
        explicit Sidebar (LibraryPanel& p) : panel (p) {}
        int getNumRows() override;
        void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
        void listBoxItemClicked (int row, const juce::MouseEvent&) override;
        void selectedRowsChanged (int lastRowSelected) override;

    private:
        LibraryPanel& panel;
    };

    class SidebarListBox : public juce::ListBox,
                           public juce::DragAndDropTarget,
                           public juce::FileDragAndDropTarget
    {
    public:
        SidebarListBox (LibraryPanel& p, Sidebar& model);

        bool isInterestedInDragSource (const SourceDetails&) override;
        void itemDragEnter (const SourceDetails&) override;
        void itemDragMove (const SourceDetails&) override;
        void itemDragExit (const SourceDetails&) override;
        void itemDropped (const SourceDetails&) override;

        bool isInterestedInFileDrag (const juce::StringArray& files) override;
        void fileDragEnter (const juce::StringArray&, int x, int y) override;
        void fileDragMove (const juce::StringArray&, int x, int y) override;
        void fileDragExit (const juce::StringArray&) override;
        void filesDropped (const juce::StringArray& files, int x, int y) override;

        int getDropRow() const noexcept { return dropRow; }
        // The row under a point of the list, -1 outside the rows.
        int rowUnder (juce::Point<int> position) const;

    private:
        void setDropRow (int row);
        LibraryPanel& panel;
        int dropRow = -1;
    };

    LibraryPanel (AudioEngine& engine, LibraryService& library, juce::PropertiesFile* settings);
    ~LibraryPanel() override;

    //==============================================================================
    // Query cycle

    // Re-queries the table now; with reloadPlaylists also re-lists the containers.
    void refresh (bool autoSizeColumns, bool reloadPlaylists);
    // The same 250 ms later; requests made while one is pending merge into it and keep its time.
    void scheduleRefresh (bool autoSizeColumns, bool reloadPlaylists);
    // A refresh for a changed search text, 250 ms after the last change.
    void scheduleSearch();
    bool isRefreshPending() const noexcept { return refreshPending; }
    // Times the owner asked for a re-read through refresh (the panel's own queries not counted).
    int getRefreshCount() const noexcept { return refreshCount; }
    juce::int64 getRequestCounter() const noexcept { return requestCounter; }
    // Number of the query whose rows are shown (in whole, not only its first rows).
    juce::int64 getShownRequest() const noexcept { return shownRequest; }
    bool isQueuedForAnalysis (juce::int64 trackId) const { return queuedForAnalysis.count (trackId) > 0; }

    // Shows a container (0 = all tracks) and re-queries.
    void showContainer (juce::int64 containerId);
    juce::int64 getShownContainerId() const noexcept { return shownContainerId; }
    bool isShowingSet() const;

    const std::vector<TrackRow>& getRows() const noexcept { return rows; }
    int findRowOfTrack (juce::int64 trackId);
    std::vector<juce::int64> selectedTrackIds (int rowIndex) const;

    // What the footer shows: listed rows, their summed duration, the shown container's name.
    int getListedRowCount() const noexcept { return (int)rows.size(); }
    double getListedTotalSeconds() const noexcept { return listedSeconds; }
    juce::String getContainerName() const;
    int getTotalTrackCount() const noexcept { return totalTrackCount; }
    juce::Label& getStatusLabel() noexcept { return statusLabel; }
    // Rows of a large answer shown ahead of the rest: more than a table on any screen shows.
    static constexpr int firstRowsShown = 100;
    // Called each time the table takes the rows of an answer: how many, and whether they are the
    // whole answer or only its first rows.
    std::function<void (int rowCount, bool whole)> onRowsShown;
    // Called with each new text of the status line, whoever wrote it.
    void setStatusObserver (std::function<void (const juce::String&)> observer)
    {
        statusLabel.onTextChanged = std::move (observer);
    }

    //==============================================================================
    // Sidebar (LibraryPanelSidebar.cpp)

    void refreshPlaylists();
    void rebuildSidebarRows();
    const std::vector<SidebarRow>& getSidebarRows() const noexcept { return sidebarRows; }
    SidebarListBox& getSidebarList() noexcept { return sidebarList; }
    const std::vector<LibraryDatabase::PlaylistInfo>& getPlaylists() const noexcept { return playlists; }
    // Adds the table's selected tracks to the container of a sidebar row; with move set and another
    // container shown, also takes them out of that one.
    void addSelectionToSidebarRow (int row, bool move);
    void importFilesOntoSidebarRow (const juce::StringArray& paths, int row);
    // A click on a section's heading: a folded section opens, an open one folds, except the
    // section of the shown container, which stays open.
    void toggleSidebarSection (int kind);
    bool isSidebarSectionFolded (int kind) const { return foldedSidebarKinds.count (kind) > 0; }

    //==============================================================================
    // Containers (LibraryPanelContainers.cpp): creation, the container menu and its dialogs.
    // Menus and dialogs are asynchronous; their results act only while the panel exists.

    enum ContainerMenuItem
    {
        renameContainerItem = 1,
        deleteContainerItem = 2,
        colourContainerItem = 3,
        editSetItem = 4,
        firstIconItem = 2000
    };
    static constexpr int containerIconCount = 7; // 0 standard, then folder, note, star, heart, flame, box

    // The name dialog for a new container of a kind.
    void promptNewContainer (int kind);
    // The container menu of a sidebar row, at the mouse position.
    void showContainerContextMenu (int row);
    // The menu for a copy of a container row, and what one of its results does to that copy.
    static juce::PopupMenu buildContainerMenu (const SidebarRow& container);
    void handleContainerMenuResult (const SidebarRow& container, int result);
    void promptRenameContainer (const SidebarRow& container);
    // The colour picker in a call-out box pointing at the sidebar list.
    void showContainerColourSelector (const SidebarRow& container);
    ContainerColourSelector* getContainerColourSelector() const { return colourSelector.getComponent(); }

    //==============================================================================
    // Status line and live rows (LibraryPanelLive.cpp)

    void watchDecks();
    void pollAnalysisRow();
    void pollStemBatch();
    void prioritiseShownTracks();
    void repaintTrack (juce::int64 trackId);
    int getPlayCountThisRun (juce::int64 trackId) const;
    double getPlayPulsePhase() const noexcept { return playPulsePhase; }
    juce::int64 getAnalysisTrackId() const noexcept { return analysisTrackId; }
    juce::int64 getStemTrackId() const noexcept { return stemTrackId; }
    // The status text of a query result: rows shown, missing ones, tracks waiting for analysis.
    static juce::String queryStatusText (int rowCount, int missingCount, int pendingAnalysis);
    // The title cell's text: missing and unreadable files carry their marker.
    static juce::String titleText (const TrackRow& row);
    static juce::String stemProgressText (int done, int total, const juce::String& name, double progress);
    // reason: why the last failed file gave no stems, said after the count of failures.
    static juce::String stemSummaryText (int generated, int cached, int failed,
                                         const juce::String& reason = {});

    //==============================================================================
    // Imports and folder scans (LibraryPanelImport.cpp)

    void importDroppedFiles (const juce::Array<juce::File>& files, juce::int64 containerId);
    void startImportFiles();
    void startImport();
    void beginFolderScan (const juce::File& folder);
    void onScanProgress (const LibraryService::ScanProgress& progress);
    // The file names of the first paths an import left out, each with its reason, for its
    // final report.
    static juce::String leftOutNames (const juce::StringArray& paths,
                                      const std::vector<ImportRefusal>& reasons);
    // ", <count> ausgelassen: <names>" for a final report, empty when nothing was left out.
    static juce::String leftOutReport (const juce::StringArray& paths,
                                       const std::vector<ImportRefusal>& reasons);
    // Every entry left out, one line each with its full path and reason (the status line's tooltip).
    static juce::String leftOutList (const juce::StringArray& paths,
                                     const std::vector<ImportRefusal>& reasons);
    void cancelImportAndStems();
    void openFreeMusicBrowser();
    // A download of the free-music browser: imported now, or after the running import.
    void importDownloadedFile (const juce::File& file);
    juce::DialogWindow* getFreeMusicWindow() const { return freeMusicWindow.getComponent(); }
    LeafBlockingBrowser* getFolderBrowser() const noexcept { return folderBrowser.get(); }
    juce::FileChooser* getImportChooser() const noexcept { return importChooser.get(); }
    // A folder scan or downloads waiting for the running import to end.
    bool hasWaitingImports() const noexcept
    {
        return waitingFolder != juce::File() || !waitingDownloads.isEmpty();
    }

    //==============================================================================
    // Sources (LibraryPanelSources.cpp): remembered folders, scanned one after another

    enum SourcesMenuItem
    {
        addSourceItem = 1,
        networkSourceItem = 2,
        rescanSourcesItem = 3,
        freeMusicItem = 4,
        scanSourceBase = 1000,
        removeSourceBase = 2000,
        revealSourceBase = 3000
    };
    enum class SourceKind
    {
        local,
        network,
        cloud
    };
    using NetworkMountTest = std::function<bool (const juce::String& path)>;
    static constexpr const char* sourceFoldersKey = "library.sourceFolders";
    static constexpr int sourceWaitMs = 100;    // retry while another import holds the service
    static constexpr int maxMenuSources = 1000; // per-source item ids stay below the next base

    void showSourcesMenu();
    // The sources menu for a state, built apart from showing it.
    static juce::PopupMenu buildSourcesMenu (const juce::StringArray& sources, bool importing,
                                             const NetworkMountTest& onNetworkMount);
    void handleSourcesMenuResult (int result);
    void addSourceFolder (const juce::File& folder);
    void saveSourceFolders();
    void promptNetworkSource();
    void rescanAllSources();
    void scanNextSource();
    // The stored value as a list: one absolute path a line, blanks and later duplicates dropped.
    static juce::StringArray readSourceFolders (const juce::String& value);
    static SourceKind sourceKindOf (const juce::String& path, const NetworkMountTest& onNetworkMount);
    static juce::String sourceLabel (const juce::String& path, const NetworkMountTest& onNetworkMount);
    const juce::StringArray& getSourceFolders() const noexcept { return sourceFolders; }
    bool isSourceScanActive() const noexcept { return sourceScanActive; }

    //==============================================================================
    // Library stem batches (LibraryPanelStems.cpp)

    void askThenGenerateStems (const juce::Array<juce::File>& files);
    void askStemQuestion (const juce::Array<juce::File>& files);
    void generateStemsForSelection (int row);
    void generateStemsForAllMissing();

    //==============================================================================
    // Track menu (LibraryPanelRowMenu.cpp)

    // What the menu's result handler keeps from the moment the menu opened.
    struct RowMenuContext
    {
        int row = -1;
        juce::int64 trackId = 0;
        juce::int64 shownContainerId = 0;
        juce::String filePath;
        juce::String displayText;
        bool gridLocked = false;
    };
    enum RowMenuItem
    {
        removeFromPlaylistItem = 1,
        analyseTrackItem = 2,
        analyseAllItem = 3,
        removeItem = 4,
        loadDeckItem = 10, // + deck index
        loadFreeDeckItem = 20,
        revealItem = 30,
        copyPathItem = 31,
        copyDisplayTextItem = 32,
        trashItem = 40,
        gridLockItem = 50,
        gridResetItem = 51,
        genreItem = 52,
        stemsItem = 53,
        allStemsItem = 54,
        ratingItem = 60, // + stars
        colourNoneItem = 70,
        tagsItem = 80,
        renameItem = 90,
        moveItem = 91,
        playlistItem = 1000 // + list index
    };
    struct TrackColour
    {
        const char* name;
        juce::uint32 argb;
    };
    static const std::array<TrackColour, 8> trackColours; // items 71..78

    // Artist – title, or the title alone.
    static juce::String displayTextOf (const TrackRow& row);
    // The menu of a row as the panel's state makes it now; empty for an index outside the rows.
    juce::PopupMenu buildRowContextMenu (int row) const;
    RowMenuContext rowMenuContext (int row) const;
    void showRowContextMenu (int row);
    // A choice of the menu, with what was captured when it opened; 0 does nothing.
    void handleRowMenuResult (const RowMenuContext& context, int result);

    //==============================================================================
    // File operations (LibraryPanelFileOps.cpp)

    static constexpr int renameMaxLength = 128;
    void removeSelectedTracks (int row);
    void moveSelectedFilesToTrash (int row);
    // Keeps decks from playing what disappears (asks for playing ones), then removes.
    void performRemoval (const std::vector<juce::int64>& trackIds, bool toTrash);
    // Renames or moves a file, then stores the new path; a path the library refuses moves the file back.
    void relocateTrackFile (juce::int64 trackId, const juce::String& currentPath, const juce::File& target);
    void moveTrackFile (int row);
    // The file chooser's answer: the folder the file goes into.
    void moveTrackFileToFolder (juce::int64 trackId, const juce::String& currentPath,
                                const juce::File& folder);
    void renameTrackFile (int row);
    // The name typed into the rename dialog made legal; empty when nothing is left.
    static juce::String legalFileBaseName (const juce::String& typed);
    void showGenreEditor (int row);
    // The genre menu of a row: the library's genres (returned through genres), ticks, entries 1 and 2.
    juce::PopupMenu buildGenreMenu (int row, juce::StringArray& genres) const;
    void handleGenreMenuResult (juce::int64 trackId, const juce::StringArray& genres, int result);
    // Reads the file's own tags on the library thread, then opens the editor filled with them.
    void showTagEditor (int row);
    // File moves that cross file systems copy on a worker; true while one is queued or running.
    bool isMovingFiles() const;

    juce::TableListBox& getTable() noexcept { return table; }
    juce::TextEditor& getSearchField() noexcept { return searchField; }
    const juce::String& getSortColumn() const noexcept { return sortColumn; }
    bool isSortAscending() const noexcept { return sortAscending; }

    //==============================================================================
    // Loading into decks and browser actions (LibraryPanelLoading.cpp)

    void loadRowIntoDeck (int row, int deck);
    void loadRowIntoFreeDeck (int row);
    void loadRowIntoDeckAsking (int row, int deck);

    // The decks a track can be loaded into, 2..4.
    void setDeckCount (int count);
    int getDeckCount() const noexcept { return deckCount; }

    // Opens the Set Creator for a set (0: the shown set, else a new one), or brings its window
    // to the front.
    void openSetCreator (juce::int64 playlistId, const juce::String& name);
    juce::DialogWindow* getSetCreatorWindow() const { return setCreatorWindow.getComponent(); }
    SetCreatorPanel* getSetCreatorPanel() const { return setCreatorPanel.getComponent(); }
    void moveSelection (int delta);
    void loadSelectedRowIntoDeck (int deck);
    void loadSelectedRowIntoFreeDeck();
    void loadAdjacentRowIntoDeck (int deck, int delta);
    void toggleFiveStarsOnSelection();
    void toggleSearchFocus();
    void clearFilter();

    //==============================================================================
    // Cells and images (LibraryPanelCells.cpp)

    static juce::String formatDuration (double seconds);
    static juce::String powerLevelName (int level);
    static juce::Colour powerLevelColour (int level);
    static juce::Colour keyColour (const juce::String& key);
    static juce::Path makeHexagon (juce::Point<float> centre, float radius);

    void autoSizeColumns();
    int headingWidth (int columnId);
    static int headingWidthFor (const juce::String& name, bool sorted);
    void requestCover (juce::int64 trackId);
    void requestStripe (juce::int64 trackId);
    void requestStemFlag (juce::int64 trackId, const juce::File& file);
    juce::Image findCover (juce::int64 trackId, bool& found);
    juce::Image findStripe (juce::int64 trackId, bool& found);
    void storeCover (juce::int64 trackId, const juce::Image& image);
    void storeStripe (juce::int64 trackId, const juce::Image& image);
    // 1 present, 0 absent, -1 not known yet.
    int findStemFlag (juce::int64 trackId) const;
    size_t getCoverCacheSize() const noexcept { return coverCache.size(); }
    size_t getStripeCacheSize() const noexcept { return stripeCache.size(); }
    // The mini waveform profile changed: every stripe is drawn again, and stripes already on their
    // way in the old look are dropped.
    void clearStripeCache();

    //==============================================================================
    // Component, table model, file drop, timer

    void parentHierarchyChanged() override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    int getNumRows() override;
    void paintRowBackground (juce::Graphics&, int row, int width, int height, bool selected) override;
    void paintCell (juce::Graphics&, int row, int columnId, int width, int height, bool selected) override;
    void cellClicked (int row, int columnId, const juce::MouseEvent&) override;
    void cellDoubleClicked (int row, int columnId, const juce::MouseEvent&) override;
    void sortOrderChanged (int newSortColumnId, bool isForwards) override;
    juce::String getCellTooltip (int row, int columnId) override;
    void deleteKeyPressed (int lastRowSelected) override;
    juce::var getDragSourceDescription (const juce::SparseSet<int>& selectedRows) override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    void timerCallback() override;

private:
    struct ImageCache
    {
        std::list<juce::int64> useOrder; // most recent first
        std::unordered_map<juce::int64, std::pair<juce::Image, std::list<juce::int64>::iterator>> entries;

        size_t size() const noexcept { return entries.size(); }
        const juce::Image* find (juce::int64 id);
        void store (juce::int64 id, const juce::Image& image, size_t bound);
        void erase (juce::int64 id);
        void dropEmpty();
        void clear();
    };

    void runQuery (bool autoSize, bool reloadPlaylists);
    // complete is false for the first rows that come ahead of a large answer.
    void showQueryResult (std::vector<TrackRow> result, bool complete, bool unfiltered, bool fitColumns,
                          juce::int64 number, const juce::String& view);
    void rebuildRowIndex();
    void setupHeader();
    void updateFonts();
    void readAnalysisQueue();
    bool rowExists (int row) const noexcept { return row >= 0 && row < (int)rows.size(); }
    void applyPlaylists (std::vector<LibraryDatabase::PlaylistInfo> list);
    void sidebarSelectionChanged (int row);
    void paintSidebarRow (juce::Graphics&, int row, int width, int height, bool selected);
    int sidebarRowOfView() const;
    // Folds sections until the rows fit the list (see LibraryPanelSidebar.cpp); true when the
    // folds changed.
    bool fitSidebarSections();
    // Rebuilds the rows for the folds in effect, selects the view's row again and, when the
    // layout of the list changed, scrolls it so that what matters is in sight.
    void relayoutSidebar (bool force);
    void setImportControls (bool importing, bool folderScan);
    void startWaitingImports();
    void startStemBatch (const juce::Array<juce::File>& files);
    float dimFactor (const TrackRow& row) const;
    juce::int64 currentStripeSetId() const;
    int fitColumnToContent (int columnId, int extra, int minimum, int maximum,
                            const std::function<juce::String (const TrackRow&)>& text,
                            const std::function<double (const TrackRow&)>& rank);
    void paintTitle (juce::Graphics&, const TrackRow&, int width, int height, float dim);
    void paintPower (juce::Graphics&, const TrackRow&, int width, int height, float dim);
    void paintText (juce::Graphics&, const juce::String& text, juce::Colour colour, bool bold, int x,
                    int width, int height);

    AudioEngine& engine;
    LibraryService& library;
    juce::PropertiesFile* settings;

    std::vector<TrackRow> rows;
    std::unordered_map<juce::int64, int> rowOfTrack; // built on first use after each result
    bool rowIndexValid = false;
    double listedSeconds = 0.0;
    std::set<juce::int64> queuedForAnalysis;
    std::uint64_t analysisQueueRevision = 0;
    juce::Font regularFont, boldFont;
    juce::String sortColumn{ "title" };
    bool sortAscending = true;

    FocusReportingTableListBox table{ "library", this };
    juce::TextButton newCollectionButton, newPlaylistButton;
    LibraryIconTextButton setCreatorButton;
    std::vector<LibraryDatabase::PlaylistInfo> playlists;
    juce::int64 shownContainerId = 0;
    juce::TextEditor searchField;
    ClickFocusKeeper searchFocus{ searchField };
    LibraryIconTextButton importFolderButton, importTracksButton;
    juce::TextButton cancelButton;
    LibraryIconTextButton sourcesButton;
    // The status line tells its owner about every new text. A long report wraps and shrinks to
    // fit; what still does not fit is cut with "…", and the whole text is its tooltip.
    struct StatusLine : public ui::FittedMessageLabel
    {
        std::function<void (const juce::String&)> onTextChanged;
        std::function<void()> onLengthChanged; // the panel moves a long text to a row of its own
        void textWasChanged() override
        {
            ui::FittedMessageLabel::textWasChanged();
            if (onLengthChanged != nullptr)
                onLengthChanged();
            if (onTextChanged != nullptr)
                onTextChanged (getText());
        }
    };
    StatusLine statusLabel;
    // A status text that would need more than the toolbar's lines (a stem batch's reason for an
    // error, an import's report) gets a row of its own under the toolbar, across the table.
    int statusRowHeight (int toolbarWidth, int rowWidth) const;
    bool statusOwnRow = false;
    int statusToolbarWidth = 0, statusRowWidth = 0, statusRowShownHeight = 0;
    // An import's final report stays in the status line until the user clicks or types in the
    // panel; the library's refresh writes its track count only then.
    struct ReportHold : public juce::MouseListener, public juce::KeyListener
    {
        explicit ReportHold (LibraryPanel& p) : panel (p) {}
        void mouseDown (const juce::MouseEvent&) override { panel.releaseImportReport(); }
        bool keyPressed (const juce::KeyPress&, juce::Component*) override
        {
            panel.releaseImportReport();
            return false;
        }
        LibraryPanel& panel;
    };
    ReportHold reportHold{ *this };
    juce::String heldReport;  // the report the status line keeps, empty when none
    juce::String queryStatus; // the track count of the latest refresh
    void releaseImportReport();

    bool refreshPending = false;
    juce::uint32 refreshDue = 0;
    bool pendingFit = false, pendingPlaylists = false;
    juce::int64 requestCounter = 0;
    juce::int64 shownRequest = 0; // of the last whole answer shown
    juce::String requestedView;   // of the newest request
    juce::String shownView;       // search, container and order of the rows shown
    bool shownComplete = false;   // the rows shown are a whole answer, not its first rows
    int deckCount = 2;
    juce::Component::SafePointer<juce::DialogWindow> setCreatorWindow;
    juce::Component::SafePointer<SetCreatorPanel> setCreatorPanel;
    juce::Rectangle<int> searchFrame;
    int totalTrackCount = -1;
    // The query number the count was last taken with, so that an older answer does not undo it.
    juce::int64 countedRequest = 0;
    int refreshCount = 0;

    Sidebar sidebarModel{ *this };
    SidebarListBox sidebarList{ *this, sidebarModel };
    std::vector<SidebarRow> sidebarRows;
    std::set<int> foldedSidebarKinds, userFoldedSidebarKinds;
    int openedSidebarKind = -1;    // the section the user opened last
    juce::String sidebarLayoutKey; // visible rows, folds and view at the last scroll into sight
    // Containers: the open colour picker, cut off from the service when the panel goes.
    juce::Component::SafePointer<ContainerColourSelector> colourSelector;

    std::unique_ptr<juce::FileChooser> importChooser;
    std::unique_ptr<juce::WildcardFileFilter> folderFilter;
    std::unique_ptr<LeafBlockingBrowser> folderBrowser;
    juce::Component::SafePointer<juce::DialogWindow> freeMusicWindow;
    juce::Component::SafePointer<juce::Component> folderDialog;
    // A folder scan asked for while an import ran, and downloads that arrived meanwhile; both
    // start once the service's import flag has cleared.
    juce::File waitingFolder;
    juce::Array<juce::File> waitingDownloads;

    // Sources
    void addNetworkSource (const juce::String& typed);
    void startSourceFolderScan (const juce::File& folder);
    void onSourceScanProgress (const LibraryService::ScanProgress& progress, int run);
    void continueSourceScanLater (int delayMs);
    juce::StringArray sourceFolders;
    juce::StringArray pendingSourceScans;
    bool sourceScanActive = false;
    bool sourceFolderRunning = false; // a folder of the sources scan is in the service
    int sourceScanRun = 0;            // bumped per scan and on cancel: stale timers and reports stand down
    int sourceScanAdded = 0, sourceScanChecked = 0;
    juce::StringArray sourceScanLeftOut; // the files and folders each folder's walk left out
    std::vector<ImportRefusal> sourceScanLeftOutReasons;
    juce::Array<juce::File> sourceScanNewFiles;

    ImageCache coverCache, stripeCache;
    std::set<juce::int64> pendingCovers, pendingStripes, pendingStemFlags;
    juce::int64 stripeSetId = -1;
    int stripeRevision = -1;
    int stripeLook = 0; // bumped by clearStripeCache
    std::unordered_map<juce::int64, bool> stemFlags;

    // Live row indicators, kept by the polls on the timer.
    std::array<juce::int64, maxDecks> deckWatchTrackIds{};
    std::array<bool, maxDecks> deckWatchPlaying{};
    juce::int64 analysisTrackId = 0, stemTrackId = 0;
    int analysisStage = 0;
    double analysisProgress = 0.0, stemProgress = 0.0;
    bool stemBatchSeen = false;
    bool stemBatchAskedHere = false; // started from this panel, not by an analysis
    juce::String stemBatchPath;
    std::unordered_map<juce::int64, int> playCountsThisRun;
    double playPulsePhase = 0.0;

    // Track menu and file operations: the worker for moves across file systems (made on first use).
    std::shared_ptr<class TrackFileMover> fileMover;
    // done gets 0 when the file was moved, else the errno of the failed step.
    void startFileMove (const juce::File& from, const juce::File& to, std::function<void (int error)> done);
    void finishRelocation (juce::int64 trackId, const juce::File& from, const juce::File& to);
    void removeFromLibrary (std::vector<juce::int64> ids, bool toTrash);
    // shown holds all six values; Save writes only the fields the user changed. otherNames: the
    // file's further names (hard links), which a save parts from this one; Save asks first.
    void openTagEditor (juce::int64 trackId, const juce::String& path, const TagEdit& shown, int otherNames);
    void saveTags (juce::int64 trackId, const juce::String& path, const TagEdit& edit, int otherNames);

    JUCE_DECLARE_WEAK_REFERENCEABLE (LibraryPanel)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LibraryPanel)

    // Last: it goes first, before the members its refresh uses.
    ui::FrameTimer frameTimer{ *this, *this };
};
