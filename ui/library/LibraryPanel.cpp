#include "ui/library/LibraryPanel.h"

#include "audio/AudioEngine.h"
#include "library/LibraryService.h"
#include "settings/Localisation.h"
#include "settings/Settings.h"
#include "settings/ThemeManager.h"
#include "ui/look/Icons.h"
#include "ui/look/ScreenVisibility.h"
#include "ui/look/TabStyle.h"
#include "ui/look/UiFont.h"

#include <cmath>
#include <cstdint>
#include <set>

namespace
{
constexpr int margin = 10;
constexpr int gap = 8;
constexpr int leftColumnWidth = 176;
constexpr int searchHeight = 26;
constexpr int searchIconInset = 24;
constexpr int buttonHeight = 24;
constexpr int buttonGap = 2;
constexpr int listGap = 4;
constexpr int minStackedListRows = 3;
constexpr int lowLibrarySearchGap = 2;
constexpr int toolbarHeight = 28;
// Each of "+ SAMMLUNG" and "+ PLAYLIST" where a low library puts them in the toolbar.
constexpr int toolbarContainerButtonWidth = 104;
constexpr float fontSize = 13.0f;
constexpr float statusFontSize = 12.0f;
// A status text's own row under the toolbar holds this many lines; a longer one shrinks and is
// cut there, whole in its tooltip.
constexpr int maxStatusRowLines = 3;
constexpr int columnCount = 15;

struct ColumnSpec
{
    int id;
    const char* header;
    bool translated;
    int width, minimum, maximum;
    bool resizable, sortable;
};

// Header order.
constexpr ColumnSpec columnSpecs[columnCount] = {
    { LibraryPanel::numberColumn, "#", false, 34, 28, 46, false, false },
    { LibraryPanel::bpmColumn, "BPM", false, 54, 46, 72, true, true },
    { LibraryPanel::keyColumn, "KEY", true, 44, 38, 60, true, true },
    { LibraryPanel::powerColumn, "POWER", true, 70, 56, 96, true, true },
    { LibraryPanel::stemsColumn, "STEMS", true, 56, 48, 72, false, false },
    { LibraryPanel::coverColumn, "COVER", true, 46, 40, 56, false, false },
    { LibraryPanel::titleColumn, "TITEL", true, 230, 120, -1, true, true },
    { LibraryPanel::artistColumn, "INTERPRET", true, 150, 90, -1, true, true },
    { LibraryPanel::previewColumn, "VORSCHAU", true, 190, 110, -1, true, false },
    { LibraryPanel::durationColumn, "DAUER", true, 54, 48, 70, true, true },
    { LibraryPanel::ratingColumn, "BEWERTUNG", true, 88, 78, 100, true, true },
    { LibraryPanel::genreColumn, "GENRE", true, 110, 70, -1, true, true },
    { LibraryPanel::dateAddedColumn, "HINZUGEFÜGT", true, 100, 84, 120, true, true },
    { LibraryPanel::fileNameColumn, "NAME", true, 170, 90, -1, true, false },
    { LibraryPanel::playedColumn, "GESPIELT", true, 68, 54, 90, true, false },
};

juce::String sortKeyOf (int columnId)
{
    switch (columnId)
    {
    case LibraryPanel::titleColumn:
        return "title";
    case LibraryPanel::artistColumn:
        return "artist";
    case LibraryPanel::durationColumn:
        return "duration";
    case LibraryPanel::bpmColumn:
        return "bpm";
    case LibraryPanel::keyColumn:
        return "key";
    case LibraryPanel::ratingColumn:
        return "rating";
    case LibraryPanel::genreColumn:
        return "genre";
    case LibraryPanel::dateAddedColumn:
        return "date_added";
    case LibraryPanel::powerColumn:
        return "power_score";
    default:
        return {};
    }
}

juce::Rectangle<int> takeWidth (juce::Rectangle<int>& row, int width)
{
    auto part = row.removeFromLeft (juce::jmin (width, row.getWidth()));
    row.removeFromLeft (juce::jmin (gap, row.getWidth()));
    return part;
}
} // namespace

LibraryPanel::LibraryPanel (AudioEngine& e, LibraryService& l, juce::PropertiesFile* s)
    : engine (e), library (l), settings (s), setCreatorButton ("SET CREATOR", 3, {}),
      importFolderButton ("IMPORT FOLDER", 1, {}), importTracksButton ("IMPORT TRACKS", 2, {}),
      cancelButton ("CANCEL"),
      sourcesButton ("SOURCES", 6,
                     tr ("Lokale Ordner, NAS-Freigaben und synchronisierte Cloud-Ordner verwalten"))
{
    JUCE_ASSERT_MESSAGE_THREAD
    setOpaque (true);
    table.setName ("library");
    table.onFocusGained = [this] { searchFocus.focusTaken (&table); };

    if (settings != nullptr)
        sourceFolders = readSourceFolders (settings->getValue (sourceFoldersKey));

    setCreatorButton.setName ("SET CREATOR");
    importFolderButton.setName ("IMPORT FOLDER");
    importTracksButton.setName ("IMPORT TRACKS");
    cancelButton.setName ("CANCEL");
    sourcesButton.setName ("SOURCES");
    statusLabel.setName ("status");
    statusLabel.onLengthChanged = [this]
    {
        if (statusRowHeight (statusToolbarWidth, statusRowWidth) != statusRowShownHeight)
            resized();
    };

    setupHeader();

    table.setRowHeight (rowHeight);
    table.getViewport()->setSingleStepSizes (20, rowHeight);
    table.setMultipleSelectionEnabled (true);
    table.setColour (juce::ListBox::backgroundColourId, theme::colour (theme::backgroundPanel));
    addAndMakeVisible (table);

    searchField.setName ("search");
    searchField.setTextToShowWhenEmpty (tr ("Suchen …"),
                                        theme::colour (theme::textSecondary).withAlpha (0.8f));
    searchField.setFont (juce::Font (fontSize));
    searchField.setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    searchField.setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    searchField.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    searchField.setColour (juce::TextEditor::textColourId, theme::colour (theme::textPrimary));
    searchField.setJustification (juce::Justification::centredLeft);
    searchField.onTextChange = [this] { scheduleSearch(); };
    searchField.onEscapeKey = [this] { searchField.setText ({}, true); };
    addAndMakeVisible (searchField);

    importFolderButton.setButtonText (tr ("ORDNER IMPORTIEREN"));
    importTracksButton.setButtonText (tr ("TRACK(S) IMPORTIEREN"));
    sourcesButton.setButtonText (tr ("QUELLEN"));
    cancelButton.setButtonText (tr ("ABBRECHEN"));
    cancelButton.setColour (juce::TextButton::buttonColourId,
                            theme::colour (theme::accentDanger).withAlpha (0.3f));
    cancelButton.onClick = [this] { cancelImportAndStems(); };
    importTracksButton.onClick = [this] { startImportFiles(); };
    importFolderButton.onClick = [this] { startImport(); };
    sourcesButton.onClick = [this] { showSourcesMenu(); };
    for (auto* b : { (juce::Component*)&importFolderButton, (juce::Component*)&importTracksButton,
                     (juce::Component*)&sourcesButton })
        addAndMakeVisible (b);
    addChildComponent (cancelButton);

    statusLabel.setFont (juce::Font (statusFontSize));
    statusLabel.setColour (juce::Label::textColourId, theme::colour (theme::textSecondary));
    statusLabel.setJustificationType (juce::Justification::centredRight);
    statusLabel.setMinimumHorizontalScale (0.7f);
    addAndMakeVisible (statusLabel);
    addMouseListener (&reportHold, true);
    // Keys reach a component's listeners before it uses them, and a parent's only when no child
    // has used them.
    for (auto* c : { (juce::Component*)this, (juce::Component*)&table, (juce::Component*)&searchField,
                     (juce::Component*)&sidebarList })
        c->addKeyListener (&reportHold);

    sidebarList.setName ("playlists");
    sidebarList.setRowHeight (sidebarRowHeight);
    sidebarList.setMultipleSelectionEnabled (false);
    sidebarList.setColour (juce::ListBox::backgroundColourId, theme::colour (theme::backgroundPanel));
    addAndMakeVisible (sidebarList);
    sidebarList.selectRow (0); // no rows yet: the first container list selects one

    newCollectionButton.setName ("+ SAMMLUNG");
    newPlaylistButton.setName ("+ PLAYLIST");
    newCollectionButton.setButtonText (tr ("+ SAMMLUNG"));
    newPlaylistButton.setButtonText (tr ("+ PLAYLIST"));
    for (auto* b : { &newCollectionButton, &newPlaylistButton })
    {
        b->setColour (juce::TextButton::buttonColourId, theme::colour (theme::backgroundPanel));
        b->setColour (juce::TextButton::textColourOffId, theme::colour (theme::textSecondary));
        addAndMakeVisible (b);
    }
    newCollectionButton.onClick = [this] { promptNewContainer (LibraryDatabase::collectionKind); };
    newPlaylistButton.onClick = [this] { promptNewContainer (LibraryDatabase::playlistKind); };
    setCreatorButton.onClick = [this] { openSetCreator (0, {}); };

    setCreatorButton.setButtonText (tr ("SET CREATOR"));
    const auto accent = theme::colour (theme::accentPrimary);
    setCreatorButton.setColour (juce::TextButton::buttonColourId, accent);
    setCreatorButton.setColour (juce::TextButton::buttonOnColourId, accent.brighter (0.08f));
    setCreatorButton.setColour (juce::TextButton::textColourOffId, theme::colour (theme::backgroundPrimary));
    setCreatorButton.setColour (juce::TextButton::textColourOnId, theme::colour (theme::backgroundPrimary));
    addAndMakeVisible (setCreatorButton);

    juce::WeakReference<LibraryPanel> weak (this);
    library.onLibraryChanged = [weak]
    {
        if (weak != nullptr)
            weak->scheduleRefresh (true, true);
    };
    library.onTrackUpdated = [weak] (juce::int64 trackId)
    {
        if (weak == nullptr)
            return;
        weak->stripeCache.erase (trackId);
        weak->scheduleRefresh (false, false);
    };

    updateFonts();
    startTimer (settings::daZoLowResMode.load() ? lowResTimerMs : timerMs);
    runQuery (true, true);
}

LibraryPanel::~LibraryPanel()
{
    // The Set Creator works on the same service, which may go soon after this panel.
    delete setCreatorWindow.getComponent();
    delete freeMusicWindow.getComponent();
    delete folderDialog.getComponent(); // it refers to the browser that this panel owns
    if (auto* selector = colourSelector.getComponent())
    {
        // Its box may outlive the service; it must not write any more.
        selector->removeChangeListener (selector);
        if (auto* box = selector->findParentComponentOfClass<juce::CallOutBox>())
            box->dismiss();
    }
    library.onLibraryChanged = nullptr;
    library.onTrackUpdated = nullptr;
    table.onFocusGained = nullptr;
    table.setModel (nullptr);
    removeMouseListener (&reportHold);
    for (auto* c : { (juce::Component*)this, (juce::Component*)&table, (juce::Component*)&searchField,
                     (juce::Component*)&sidebarList })
        c->removeKeyListener (&reportHold);
}

void LibraryPanel::setupHeader()
{
    auto& header = table.getHeader();
    for (const auto& c : columnSpecs)
    {
        int flags = juce::TableHeaderComponent::visible;
        if (c.resizable)
            flags |= juce::TableHeaderComponent::resizable;
        if (c.sortable)
            flags |= juce::TableHeaderComponent::sortable;
        const auto text = juce::String::fromUTF8 (c.header);
        const auto name = c.translated ? tr (text) : text;
        // A column may grow as wide as its heading needs, sorted, in the language shown.
        const int heading = headingWidthFor (name, c.sortable);
        header.addColumn (name, c.id, c.width, c.minimum,
                          c.maximum < 0 ? -1 : juce::jmax (c.maximum, heading), flags);
    }
    header.setSortColumnId (titleColumn, true);
    header.setStretchToFitActive (false);
    header.setPopupMenuActive (false);
    header.setColour (juce::TableHeaderComponent::backgroundColourId,
                      theme::colour (theme::tableHeaderBackground));
    header.setColour (juce::TableHeaderComponent::textColourId, theme::colour (theme::textSecondary));
    header.setColour (juce::TableHeaderComponent::outlineColourId,
                      theme::colour (theme::borderSubtle).withAlpha (0.5f));
    header.setColour (juce::TableHeaderComponent::highlightColourId,
                      theme::colour (theme::backgroundPanelActive));
}

void LibraryPanel::updateFonts()
{
    regularFont = uistyle::uiFont (fontSize);
    boldFont = uistyle::uiFont (fontSize, juce::Font::bold);
}

//==============================================================================

void LibraryPanel::resized()
{
    updateFonts();
    auto area = getLocalBounds().reduced (margin);
    area.setSize (juce::jmax (0, area.getWidth()), juce::jmax (0, area.getHeight()));

    auto column = area.removeFromLeft (juce::jmin (leftColumnWidth, area.getWidth()));
    area.removeFromLeft (juce::jmin (gap, area.getWidth()));
    searchFrame = column.removeFromTop (juce::jmin (searchHeight, column.getHeight()));
    searchField.setBounds (searchFrame.getX() + searchIconInset, searchFrame.getY() + 2,
                           juce::jmax (0, searchFrame.getWidth() - 26),
                           juce::jmax (0, searchFrame.getHeight() - 4));
    // In a low library the buttons are shown whole or not at all, never as a sliver. Where two
    // stacked buttons would leave the list fewer than three rows (at 1280 x 800 they left it one
    // and a half, and one row of both still only two, the sets heading last and no set under
    // it), they go to the right end of the toolbar and the list takes the column in whole rows,
    // so that no heading is cut at its lower edge. There the list also starts closer under the
    // search field: the gap's pixels make a fourth row, room for the three headings and a set.
    const int belowSearch = column.getHeight() - juce::jmin (gap, column.getHeight());
    const bool buttonsFit = belowSearch >= buttonHeight;
    const int stackedList = belowSearch - (2 * buttonHeight + buttonGap + listGap);
    const bool buttonsInToolbar = buttonsFit && stackedList < minStackedListRows * sidebarRowHeight;
    column.removeFromTop (juce::jmin (buttonsInToolbar ? lowLibrarySearchGap : gap, column.getHeight()));
    newPlaylistButton.setVisible (buttonsFit);
    newCollectionButton.setVisible (buttonsFit);
    if (buttonsInToolbar)
    {
        if (const int whole = column.getHeight() / sidebarRowHeight * sidebarRowHeight; whole > 0)
            column.setHeight (whole);
    }
    else if (buttonsFit)
    {
        newPlaylistButton.setBounds (column.removeFromBottom (buttonHeight));
        column.removeFromBottom (buttonGap);
        newCollectionButton.setBounds (column.removeFromBottom (buttonHeight));
        column.removeFromBottom (listGap);
    }
    sidebarList.setBounds (column);
    relayoutSidebar (false);

    auto toolbar = area.removeFromTop (juce::jmin (toolbarHeight, area.getHeight()));
    if (buttonsInToolbar)
    {
        auto right = toolbar.removeFromRight (
            juce::jmin (2 * toolbarContainerButtonWidth + buttonGap, toolbar.getWidth()));
        toolbar.removeFromRight (juce::jmin (gap, toolbar.getWidth()));
        const int y = right.getY() + (right.getHeight() - buttonHeight) / 2;
        newCollectionButton.setBounds (
            right.removeFromLeft (juce::jmax (0, (right.getWidth() - buttonGap) / 2))
                .withY (y)
                .withHeight (buttonHeight));
        right.removeFromLeft (juce::jmin (buttonGap, right.getWidth()));
        newPlaylistButton.setBounds (right.withY (y).withHeight (buttonHeight));
    }
    // Each as wide as its text needs in the language shown where that is wider, so that it keeps
    // its text beside the icon ("MGA PINAGMULAN").
    const auto widthFor = [&toolbar] (LibraryIconTextButton& b, int width)
    { return juce::jmax (width, b.widthShowingText (toolbar.getHeight())); };
    importFolderButton.setBounds (takeWidth (toolbar, widthFor (importFolderButton, 170)));
    importTracksButton.setBounds (takeWidth (toolbar, widthFor (importTracksButton, 190)));
    sourcesButton.setBounds (takeWidth (toolbar, widthFor (sourcesButton, 104)));
    setCreatorButton.setBounds (takeWidth (toolbar, widthFor (setCreatorButton, 132)));
    cancelButton.setBounds (takeWidth (toolbar, 80));
    statusLabel.setBounds (toolbar);
    statusToolbarWidth = toolbar.getWidth();
    statusRowWidth = area.getWidth();
    const int ownRow = statusRowHeight (statusToolbarWidth, statusRowWidth);
    statusOwnRow = ownRow > 0;
    statusRowShownHeight = ownRow;
    if (statusOwnRow)
        statusLabel.setBounds (area.removeFromTop (juce::jmin (ownRow, area.getHeight())));

    area.removeFromTop (juce::jmin (gap, area.getHeight()));
    table.setBounds (area);
    autoSizeColumns();
}

int LibraryPanel::statusRowHeight (int toolbarWidth, int rowWidth) const
{
    const auto text = statusLabel.getText().trim();
    if (text.isEmpty())
        return 0;
    const auto font = statusLabel.getFont();
    const auto border = statusLabel.getBorderSize();
    const auto linesAt = [&] (int width)
    {
        juce::GlyphArrangement glyphs;
        glyphs.addJustifiedText (font, text, 0.0f, 0.0f,
                                 (float)juce::jmax (1, width - border.getLeftAndRight()),
                                 juce::Justification::left);
        std::set<int> baselines;
        for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
            baselines.insert (juce::roundToInt (glyphs.getGlyph (i).getBaselineY()));
        return (int)baselines.size();
    };
    const int toolbarLines =
        juce::jmax (1, (toolbarHeight - border.getTopAndBottom()) / juce::roundToInt (font.getHeight()));
    if (linesAt (toolbarWidth) <= toolbarLines)
        return 0;
    const int lines = juce::jlimit (1, maxStatusRowLines, linesAt (rowWidth));
    return lines * juce::roundToInt (std::ceil (font.getHeight())) + border.getTopAndBottom();
}

void LibraryPanel::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    const float radius = theme::value (theme::cornerRadius);
    // Opaque, so nothing is painted behind it: the rounded corners show the tab's background
    // (the panel colour), which it paints itself.
    g.fillAll (theme::colour (theme::backgroundPanel));
    g.setColour (theme::colour (theme::borderSubtle));
    g.drawRoundedRectangle (bounds.reduced (0.5f), radius, 1.0f);
    g.setColour (theme::colour (theme::accentPrimary).withAlpha ((juce::uint8)0x8C));
    g.fillRect (bounds.getX() + 2.0f, bounds.getY(), juce::jmax (0.0f, bounds.getWidth() - 4.0f), 2.0f);

    if (!searchFrame.isEmpty())
    {
        const auto frame = searchFrame.toFloat();
        g.setColour (theme::colour (theme::searchFieldBackground));
        g.fillRoundedRectangle (frame, 4.0f);
        g.setColour (theme::colour (theme::borderSubtle));
        g.drawRoundedRectangle (frame.reduced (0.5f), 4.0f, 1.0f);
        icons::drawIcon (g, 0, { frame.getX() + 6.0f, frame.getCentreY() - 6.0f, 12.0f, 12.0f },
                         theme::colour (theme::textSecondary), 1.0f);
    }
}

void LibraryPanel::parentHierarchyChanged()
{
    if (auto* tabs = findParentComponentOfClass<juce::TabbedComponent>())
        uistyle::styleLibraryTabs (*tabs);
}

//==============================================================================
// Query cycle

void LibraryPanel::scheduleRefresh (bool autoSize, bool reloadPlaylists)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (refreshPending)
    {
        pendingFit = pendingFit || autoSize;
        pendingPlaylists = pendingPlaylists || reloadPlaylists;
    }
    else
    {
        pendingFit = autoSize;
        pendingPlaylists = reloadPlaylists;
        refreshDue = juce::Time::getMillisecondCounter() + (juce::uint32)refreshDelayMs;
    }
    // A pending refresh keeps its time: writes arriving faster than the delay (analysis results
    // during a long analysis) must not put off the query for ever.
    refreshPending = true;
}

void LibraryPanel::scheduleSearch()
{
    JUCE_ASSERT_MESSAGE_THREAD
    // Each key starts the pause again, so that typing gives one query after the last key.
    scheduleRefresh (true, true);
    refreshDue = juce::Time::getMillisecondCounter() + (juce::uint32)refreshDelayMs;
}

void LibraryPanel::refresh (bool autoSize, bool reloadPlaylists)
{
    ++refreshCount;
    runQuery (autoSize, reloadPlaylists);
}

void LibraryPanel::runQuery (bool autoSize, bool reloadPlaylists)
{
    JUCE_ASSERT_MESSAGE_THREAD
    juce::WeakReference<LibraryPanel> weak (this);

    if (reloadPlaylists)
    {
        refreshPlaylists();
    }

    LibraryDatabase::Query query;
    query.searchText = searchField.getText().trim();
    query.playlistId = shownContainerId;
    if (isShowingSet())
    {
        query.sortColumn = "playlist_position";
        query.ascending = true;
    }
    else
    {
        query.sortColumn = sortColumn;
        query.ascending = sortAscending;
    }

    const bool unfiltered = shownContainerId == 0 && query.searchText.isEmpty();
    const auto number = ++requestCounter;
    // A filtered view does not count the whole library; the sidebar's count follows a write
    // (an import, a removal) all the same.
    if (!unfiltered)
        library.countTracks (
            [weak, number] (int count)
            {
                if (weak != nullptr && count >= 0 && number >= weak->countedRequest)
                {
                    weak->countedRequest = number;
                    weak->totalTrackCount = count;
                    weak->sidebarList.repaint();
                }
            });
    const auto view = query.searchText + "\n" + juce::String (query.playlistId) + "\n" + query.sortColumn +
                      (query.ascending ? "+" : "-");
    requestedView = view;
    library.queryTracksWithFirstRows (
        query, firstRowsShown,
        [weak, unfiltered, autoSize, number, view] (std::vector<TrackRow> result, bool complete)
        {
            if (weak != nullptr)
                weak->showQueryResult (std::move (result), complete, unfiltered, autoSize, number, view);
        });
}

void LibraryPanel::showQueryResult (std::vector<TrackRow> result, bool complete, bool unfiltered,
                                    bool fitColumns, juce::int64 number, const juce::String& view)
{
    // An answer to an older request for the view asked for last is shown too, until the newest
    // arrives (at start-up the panel's first query and the one after the opening ask the same).
    if (number != requestCounter && view != requestedView)
        return;
    if (number <= shownRequest)
        return;
    // First rows never take the place of a whole answer for the same view.
    if (!complete && shownComplete && view == shownView)
        return;
    if (complete)
        shownRequest = number;
    shownComplete = complete;

    // A write re-queries the same view (an analysis result lands every few seconds): the tracks
    // the DJ has selected stay selected. A new search, order or container starts unselected.
    std::vector<juce::int64> keptSelection;
    if (view == shownView)
        keptSelection = selectedTrackIds (-1);
    shownView = view;

    const int missingCount =
        (int)std::count_if (result.begin(), result.end(), [] (const TrackRow& r) { return r.missing; });

    coverCache.dropEmpty();
    stripeCache.dropEmpty();

    if (unfiltered && complete && number >= countedRequest)
    {
        countedRequest = number;
        totalTrackCount = (int)result.size();
        sidebarList.repaint();
    }

    rows = std::move (result);
    rebuildRowIndex();

    table.deselectAllRows();
    table.updateContent();
    for (const auto id : keptSelection)
        if (const int row = findRowOfTrack (id); row >= 0)
            table.selectRow (row, true, false);
    table.repaint();
    // Laying out fits the column widths, so a fit asked for by the query is done there once.
    juce::ignoreUnused (fitColumns);
    resized();

    if (onRowsShown != nullptr)
        onRowsShown ((int)rows.size(), complete);

    // The counts and the analysis order wait for the whole answer.
    if (!complete)
        return;

    prioritiseShownTracks();

    // While an import runs its reports own the status line, and its final report stays there
    // until the user acts.
    queryStatus = queryStatusText ((int)rows.size(), missingCount, library.getAnalysisPendingCount());
    if (!library.isImportRunning() && heldReport.isEmpty())
    {
        statusLabel.setText (queryStatus, juce::dontSendNotification);
        statusLabel.setTooltip ({});
    }
}

void LibraryPanel::releaseImportReport()
{
    if (heldReport.isEmpty())
        return;
    // What the user's action wrote itself stays.
    const bool stillShown = statusLabel.getText() == heldReport;
    heldReport.clear();
    if (stillShown && !library.isImportRunning() && queryStatus.isNotEmpty())
        statusLabel.setText (queryStatus, juce::dontSendNotification);
}

void LibraryPanel::rebuildRowIndex()
{
    // The id map is filled when first asked for; a result for 100,000 rows stays cheap.
    rowOfTrack.clear();
    rowIndexValid = false;
    // Summed in whole milliseconds of 64 bits: each duration is bounded where it is read, so
    // the sum of any number of rows stays exact and finite.
    std::int64_t totalMs = 0;
    for (const auto& r : rows)
        if (std::isfinite (r.duration) && r.duration > 0.0)
            totalMs += (std::int64_t)std::llround (r.duration * 1000.0);
    listedSeconds = (double)totalMs / 1000.0;
}

int LibraryPanel::findRowOfTrack (juce::int64 trackId)
{
    if (!rowIndexValid)
    {
        rowOfTrack.reserve (rows.size());
        for (size_t i = 0; i < rows.size(); ++i)
            rowOfTrack.emplace (rows[i].id, (int)i);
        rowIndexValid = true;
    }
    const auto it = rowOfTrack.find (trackId);
    return it != rowOfTrack.end() ? it->second : -1;
}

void LibraryPanel::showContainer (juce::int64 containerId)
{
    shownContainerId = juce::jmax ((juce::int64)0, containerId);
    runQuery (true, true);
}

bool LibraryPanel::isShowingSet() const
{
    if (shownContainerId <= 0)
        return false;
    for (const auto& p : playlists)
        if (p.id == shownContainerId)
            return p.kind == LibraryDatabase::djSetKind;
    return false;
}

juce::String LibraryPanel::getContainerName() const
{
    for (const auto& p : playlists)
        if (p.id == shownContainerId && shownContainerId > 0)
            return p.name;
    return tr ("Alle Tracks");
}

std::vector<juce::int64> LibraryPanel::selectedTrackIds (int rowIndex) const
{
    std::vector<juce::int64> ids;
    if (rowIndex < 0 || table.isRowSelected (rowIndex))
    {
        const auto selected = table.getSelectedRows();
        for (int i = 0; i < selected.size(); ++i)
            if (rowExists (selected[i]))
                ids.push_back (rows[(size_t)selected[i]].id);
    }
    else if (rowExists (rowIndex))
    {
        ids.push_back (rows[(size_t)rowIndex].id);
    }
    return ids;
}

void LibraryPanel::timerCallback()
{
    // Work waiting for an import goes on while another tab is shown.
    startWaitingImports();
    if (!ui::isOnScreen (*this))
        return;

    if (refreshPending && juce::Time::getMillisecondCounter() >= refreshDue)
    {
        refreshPending = false;
        runQuery (pendingFit, pendingPlaylists);
    }

    watchDecks();
    pollAnalysisRow();
    pollStemBatch();
    readAnalysisQueue();
}

void LibraryPanel::readAnalysisQueue()
{
    const auto revision = library.getAnalysisQueueRevision();
    if (revision == analysisQueueRevision)
        return;
    analysisQueueRevision = revision;
    auto ids = library.getQueuedAnalysisTrackIds();
    if (ids != queuedForAnalysis)
    {
        queuedForAnalysis = std::move (ids);
        table.repaint();
    }
}

//==============================================================================
// Table callbacks

int LibraryPanel::getNumRows()
{
    return (int)rows.size();
}

void LibraryPanel::sortOrderChanged (int columnId, bool forwards)
{
    const auto key = sortKeyOf (columnId);
    // The header also reports the order it was given, which the panel already asked for.
    if (key.isEmpty() || (key == sortColumn && forwards == sortAscending))
        return;
    sortColumn = key;
    sortAscending = forwards;
    runQuery (true, true);
}

void LibraryPanel::cellClicked (int row, int columnId, const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu())
    {
        showRowContextMenu (row);
        return;
    }

    if (columnId != ratingColumn || !rowExists (row))
        return;

    auto& header = table.getHeader();
    int start = 0;
    for (int i = 0; i < header.getNumColumns (true); ++i)
    {
        const int id = header.getColumnIdOfIndex (i, true);
        if (id == ratingColumn)
            break;
        start += header.getColumnWidth (id);
    }
    const int w = juce::jmax (1, header.getColumnWidth (ratingColumn));
    const double fraction = (double)(e.x - start) / (double)(w < 2 ? 1 : w);
    int rating = juce::jlimit (1, 5, 1 + (int)std::floor (5.0 * fraction));
    const auto& r = rows[(size_t)row];
    if (rating == r.rating)
        rating = 0;
    library.setRating (r.id, rating);
}

void LibraryPanel::cellDoubleClicked (int row, int columnId, const juce::MouseEvent&)
{
    if (columnId == genreColumn)
    {
        showGenreEditor (row);
        return;
    }
    if (columnId == ratingColumn)
        return;
    loadRowIntoFreeDeck (row);
}

void LibraryPanel::deleteKeyPressed (int lastRowSelected)
{
    removeSelectedTracks (lastRowSelected);
}

juce::var LibraryPanel::getDragSourceDescription (const juce::SparseSet<int>&)
{
    const int first = table.getSelectedRow (0);
    if (!rowExists (first) || rows[(size_t)first].missing)
        return {};
    auto* object = new juce::DynamicObject();
    object->setProperty ("filePath", rows[(size_t)first].filePath);
    object->setProperty ("kvoPlaylistId", isShowingSet() ? shownContainerId : (juce::int64)0);
    return juce::var (object);
}

bool LibraryPanel::isInterestedInFileDrag (const juce::StringArray& files)
{
    return std::any_of (files.begin(), files.end(),
                        [] (const juce::String& f)
                        { return LibraryService::isAcceptedAudioFile (juce::File (f)); });
}

void LibraryPanel::filesDropped (const juce::StringArray& files, int, int)
{
    juce::Array<juce::File> accepted;
    for (const auto& f : files)
        if (LibraryService::isAcceptedAudioFile (juce::File (f)) && juce::File (f).existsAsFile())
            accepted.add (juce::File (f));
    importDroppedFiles (accepted, shownContainerId);
}
