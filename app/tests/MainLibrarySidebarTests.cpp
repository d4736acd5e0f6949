// The library's sidebar in the main window at 1280 x 800 and 1920 x 1080, with none, some and
// many collections, playlists and sets: which rows a DJ sees without scrolling, that those rows
// are painted there, and that a click on a set row shows the set.
#include "app/MainComponent.h"
#include "app/tests/MainComponentTestSupport.h"
#include "library/LibraryService.h"
#include "testing/PeerEvents.h"
#include "ui/library/LibraryPanel.h"

#include <gtest/gtest.h>

using apptest::SettingsFolder;

namespace
{
using Row = LibraryPanel::SidebarRow;

bool waitFor (const std::function<bool()>& condition, int timeoutMs = 10000)
{
    return kelvotest::runMessageLoopUntil (condition, timeoutMs);
}

// The rows that lie whole inside the list's visible area, by index.
std::vector<int> rowsInSight (LibraryPanel::SidebarListBox& list, int count)
{
    std::vector<int> out;
    for (int r = 0; r < count; ++r)
        if (const auto pos = list.getRowPosition (r, true);
            pos.getY() >= 0 && pos.getBottom() <= list.getHeight())
            out.push_back (r);
    return out;
}

bool contains (const std::vector<int>& rows, int row)
{
    return std::find (rows.begin(), rows.end(), row) != rows.end();
}

// Pixels of the row's left part that differ from the row's background at its right end.
int inkedPixels (LibraryPanel::SidebarListBox& list, int row)
{
    const auto image = list.createComponentSnapshot (list.getLocalBounds(), true, 1.0f);
    const auto pos = list.getRowPosition (row, true);
    const auto background = image.getPixelAt (pos.getRight() - 2, pos.getY() + 2);
    int inked = 0;
    for (int x = pos.getX() + 8; x < pos.getX() + 90; ++x)
        for (int y = pos.getY(); y < pos.getBottom(); ++y)
            inked += image.getPixelAt (x, y) != background ? 1 : 0;
    return inked;
}

juce::String describe (const std::vector<Row>& rows, const std::vector<int>& seen)
{
    juce::StringArray out;
    for (size_t r = 0; r < rows.size(); ++r)
        out.add ((contains (seen, (int)r) ? "[" : "") + rows[r].label + (rows[r].folded ? " (folded)" : "") +
                 (contains (seen, (int)r) ? "]" : ""));
    return out.joinIntoString (", ");
}
} // namespace

TEST (MainLibrarySidebar, EverySectionHeadingAndTheFirstSetsAreInSightAtCommonScreens)
{
    // Containers of each kind: none, some, many (more than the list has rows).
    const int amounts[] = { 0, 2, 7 };
    for (const auto size : { juce::Point<int> (1280, 800), juce::Point<int> (1920, 1080) })
    {
        SCOPED_TRACE (size.toString());
        SettingsFolder settings ("sidebar sight");
        MainComponent::Options options;
        options.analyser = &apptest::quickAnalysis;
        options.commandLine = juce::String();
        MainComponent main (settings.get(), std::move (options));
        ASSERT_TRUE (waitFor ([&] { return main.isLibraryReady(); }, 20000));
        main.setSize (size.x, size.y);
        main.addToDesktop (0);
        main.setVisible (true);
        auto& panel = *main.getLibraryPanel();
        auto& service = *main.getLibraryService();
        auto& list = panel.getSidebarList();
        kelvotest::PeerMouse mouse;

        // One track, which every set holds, so that a shown set lists it.
        const auto wav = apptest::writeWav (settings.folderPath().getChildFile ("Cold.wav"), 1.0);
        std::vector<juce::int64> imported;
        service.scanFiles ({ wav }, {}, [&] (std::vector<juce::int64> ids) { imported = std::move (ids); });
        ASSERT_TRUE (waitFor ([&] { return imported.size() == 1; }));
        const auto track = imported.front();

        for (const int collections : amounts)
            for (const int playlists : amounts)
                for (const int sets : amounts)
                {
                    SCOPED_TRACE (juce::String (collections) + " collections, " + juce::String (playlists) +
                                  " playlists, " + juce::String (sets) + " sets");
                    // Back to the whole library (the controller's clear-filter action), then a
                    // fresh set of containers (the database may give the new ones the old ids).
                    panel.clearFilter();
                    ASSERT_TRUE (waitFor ([&] { return panel.getShownContainerId() == 0; }));
                    for (const auto& p : panel.getPlaylists())
                        service.deletePlaylist (p.id);
                    for (int i = 0; i < collections; ++i)
                        service.createPlaylist ("Crate " + juce::String (i + 1),
                                                LibraryDatabase::collectionKind);
                    for (int i = 0; i < playlists; ++i)
                        service.createPlaylist ("List " + juce::String (i + 1),
                                                LibraryDatabase::playlistKind);
                    int made = 0;
                    for (int i = 0; i < sets; ++i)
                        service.createPlaylistWithTracks ("Set " + juce::String (i + 1), { track },
                                                          [&] (juce::int64) { ++made; });
                    ASSERT_TRUE (waitFor ([&] { return made == sets; }));
                    panel.refresh (false, true);
                    const auto expectedContainers = (size_t)(collections + playlists + sets);
                    ASSERT_TRUE (waitFor (
                        [&]
                        {
                            return !panel.isRefreshPending() &&
                                   panel.getPlaylists().size() == expectedContainers &&
                                   panel.getShownContainerId() == 0;
                        }))
                        << panel.getPlaylists().size() << " containers listed, shown "
                        << panel.getShownContainerId()
                        << (panel.isRefreshPending() ? ", a refresh pending" : "");
                    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

                    const auto& rows = panel.getSidebarRows();
                    const auto seen = rowsInSight (list, (int)rows.size());
                    const auto where = describe (rows, seen);
                    const int capacity = list.getHeight() / LibraryPanel::sidebarRowHeight;
                    EXPECT_GE (capacity, 4) << list.getBounds().toString();

                    // Every heading of a section with containers is in sight, folded or open.
                    int headings = 0, firstSet = -1, setsSeen = 0;
                    for (size_t r = 0; r < rows.size(); ++r)
                    {
                        if (rows[r].rowType == Row::header)
                        {
                            ++headings;
                            EXPECT_TRUE (contains (seen, (int)r)) << rows[r].label << ": " << where;
                        }
                        if (rows[r].rowType == Row::container && rows[r].kind == LibraryDatabase::djSetKind)
                        {
                            firstSet = firstSet < 0 ? (int)r : firstSet;
                            setsSeen += contains (seen, (int)r) ? 1 : 0;
                        }
                    }
                    EXPECT_EQ (headings, (collections > 0) + (playlists > 0) + (sets > 0)) << where;

                    // A list that holds every row folds nothing and shows it all.
                    const int allRows = 1 + headings + collections + playlists + sets;
                    if (allRows <= capacity)
                    {
                        EXPECT_EQ ((int)rows.size(), allRows) << where;
                        EXPECT_EQ ((int)seen.size(), allRows) << where;
                        EXPECT_FALSE (list.getVerticalScrollBar().isVisible()) << where;
                    }
                    else
                    {
                        // A list that needs scrolling shows it has more.
                        EXPECT_TRUE ((int)rows.size() <= capacity || list.getVerticalScrollBar().isVisible())
                            << where;
                    }

                    if (sets == 0)
                    {
                        // The first open section shows its first container.
                        for (size_t r = 1; r + 1 < rows.size(); ++r)
                            if (rows[r].rowType == Row::header && !rows[r].folded)
                            {
                                EXPECT_TRUE (contains (seen, (int)r + 1)) << where;
                                break;
                            }
                        continue;
                    }

                    // The sets are open and their first rows in sight: as many as the rows left
                    // under the headings allow, at least one.
                    ASSERT_GT (firstSet, 0) << where;
                    EXPECT_TRUE (contains (seen, firstSet)) << where;
                    EXPECT_GE (setsSeen, juce::jmax (1, juce::jmin (sets, capacity - headings - 1))) << where;
                    EXPECT_EQ (rows[(size_t)firstSet].label, "Set 1") << where;
                    EXPECT_GT (inkedPixels (list, firstSet), 10) << where;

                    // A click on the first set shows it.
                    const auto at = list.getRowPosition (firstSet, true).getCentre();
                    mouse.click (main, main.getLocalPoint (&list, at));
                    const auto setId = rows[(size_t)firstSet].id;
                    ASSERT_TRUE (waitFor (
                        [&] { return panel.getShownContainerId() == setId && panel.getRows().size() == 1; }))
                        << where;
                    const auto& after = panel.getSidebarRows();
                    ASSERT_LT ((size_t)list.getSelectedRow(), after.size());
                    EXPECT_EQ (after[(size_t)list.getSelectedRow()].id, setId);
                    EXPECT_TRUE (contains (rowsInSight (list, (int)after.size()), list.getSelectedRow()))
                        << describe (after, rowsInSight (list, (int)after.size()));
                }
        main.removeFromDesktop();
    }
}
