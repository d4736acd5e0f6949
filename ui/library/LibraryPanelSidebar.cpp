/*
 * Runs the library's sidebar: one flat list with the all-tracks row first, then a heading and its
 * containers for each section that has some. The container list arrives by callback, is stored in
 * playlists, and relayoutSidebar then decides which sections fold, rebuilds the rows, restores the
 * selection and scrolls. The view shown is held in shownContainerId, where 0 means the whole
 * library; selecting a row changes it and refreshes the table. Tracks dragged from the table are
 * added to or moved into the container under the mouse, and audio files dropped from outside are
 * imported, into that container if there is one.
 */
#include "ui/library/LibraryPanel.h"

#include "library/LibraryService.h"
#include "settings/Localisation.h"
#include "settings/ThemeManager.h"
#include "ui/look/Icons.h"
#include "ui/look/UiFont.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace
{
// The icon numbers from folderIcon to lastIcon are the ones a container may choose from; painting
// replaces a number outside 1 to 6 by a default.
constexpr int folderIcon = 1;
constexpr int noteIcon = 2;
constexpr int lastIcon = 6;
constexpr float headerFontSize = 11.0f;
constexpr float labelFontSize = 13.0f;
constexpr float minimumCaptionShare = 0.75f; // of the label size, for the all-tracks row
// Used both when measuring the all-tracks caption and when drawing it. The two must match, or the
// size chosen would not fit the text as drawn.
constexpr float captionSqueeze = 0.85f;
constexpr float countFontSize = 12.0f;
// Shorter counts all reserve this width, so the names beside them end at the same edge.
constexpr float countMinWidth = 34.0f;
constexpr float countRightInset = 6.0f;
constexpr float cornerSize = 4.0f;
constexpr float dropOutline = 1.6f;
constexpr float foldMarkerSize = 7.0f;

// Ties a container kind to its heading. The heading is the untranslated text and goes through tr
// when the rows are built.
struct Section
{
    int kind;
    const char* heading;
};

// Collections first, then playlists, then sets.
constexpr Section sections[] = {
    { LibraryDatabase::collectionKind, "SAMMLUNGEN" },
    { LibraryDatabase::playlistKind, "PLAYLISTS" },
    { LibraryDatabase::djSetKind, "KVO-SETS" },
};
} // namespace

//==============================================================================
// Rows

void LibraryPanel::refreshPlaylists()
{
    // The panel may be gone by the time the list arrives, so the callback holds it weakly.
    juce::WeakReference<LibraryPanel> weak (this);
    library.listPlaylists (
        [weak] (std::vector<LibraryDatabase::PlaylistInfo> list)
        {
            if (weak != nullptr)
                weak->applyPlaylists (std::move (list));
        });
}

// Reads the fold state, so fitSidebarSections has to run first. With two collections open and
// three playlists folded the rows are: all tracks, heading, two containers, heading, five in all.
void LibraryPanel::rebuildSidebarRows()
{
    sidebarRows.clear();
    SidebarRow all;
    all.label = tr ("ALLE TRACKS");
    sidebarRows.push_back (all);

    for (const auto& section : sections)
    {
        const auto size = std::count_if (playlists.begin(), playlists.end(),
                                         [&] (const auto& p) { return p.kind == section.kind; });
        // A section without containers gets no heading. relayoutSidebar relies on this: an open
        // heading is always followed by a container.
        if (size == 0)
            continue;
        SidebarRow header;
        header.rowType = SidebarRow::header;
        header.label = tr (section.heading);
        header.kind = section.kind;
        // On a heading this counts containers, not tracks; it is painted only while the section is
        // folded.
        header.trackCount = (int)size;
        header.folded = isSidebarSectionFolded (section.kind);
        sidebarRows.push_back (header);
        if (header.folded)
            continue;
        for (const auto& p : playlists)
        {
            if (p.kind != section.kind)
                continue;
            SidebarRow row;
            row.rowType = SidebarRow::container;
            row.id = p.id;
            row.label = p.name;
            row.kind = p.kind;
            row.colour = p.colour;
            row.icon = p.icon;
            row.trackCount = p.trackCount;
            sidebarRows.push_back (row);
        }
    }
}

// The view is checked against the new list before the layout, so that the selection set there
// already belongs to a container that still exists.
void LibraryPanel::applyPlaylists (std::vector<LibraryDatabase::PlaylistInfo> list)
{
    playlists = std::move (list);
    const bool stillThere = std::any_of (playlists.begin(), playlists.end(),
                                         [this] (const auto& p) { return p.id == shownContainerId; });
    if (shownContainerId != 0 && !stillThere)
    {
        // The shown container is gone (deleted elsewhere): back to the whole library.
        shownContainerId = 0;
        scheduleRefresh (true, true);
    }
    // Forced, because names, colours or counts may have changed even where the folding has not.
    relayoutSidebar (true);
}

// Which sections show their containers. Where every row fits the list, all do (unless the user
// folded one). Where they do not, as at 1280 x 800 with collections and playlists above the sets,
// the sections fold to their headings (one click opens one again) and the one that matters shows
// its first rows: the section of the shown container, the one the user opened, then the sets (a
// DJ's working lists), playlists and collections while they fit. The section that comes first
// opens even where it does not fit whole; the list then scrolls it into sight.
bool LibraryPanel::fitSidebarSections()
{
    // Returns true only if the set of folded sections changed, which tells the caller that the
    // rows must be rebuilt.
    std::map<int, int> sizes;
    // -1 stands for no section. It may enter the candidate list below, where the count test drops
    // it as long as no container has that kind.
    int shownKind = -1;
    for (const auto& p : playlists)
    {
        ++sizes[p.kind];
        if (shownContainerId > 0 && p.id == shownContainerId)
            shownKind = p.kind;
    }
    std::vector<int> order;
    // The order is the priority for the room available. A kind named twice keeps its first, higher
    // place, and a kind without containers is left out.
    for (const int kind : { shownKind, openedSidebarKind, (int)LibraryDatabase::djSetKind,
                            (int)LibraryDatabase::playlistKind, (int)LibraryDatabase::collectionKind })
        if (sizes.count (kind) > 0 && std::find (order.begin(), order.end(), kind) == order.end())
            order.push_back (kind);

    // Whole rows only, since the division drops a partly visible one. Before the list has a height
    // this is 0, and then every section opens that the user has not folded.
    const int capacity = sidebarList.getHeight() / sidebarRowHeight;
    // The all-tracks row and one heading per section take their place however the sections fold.
    int rows = 1 + (int)sizes.size();
    bool anyOpen = false;
    std::set<int> folded;
    // Example with room for 10 rows, the whole library shown, 2 collections, 4 playlists, 3 sets
    // and nothing opened or folded by the user: rows starts at 4. The sets come first and open,
    // making 7. The playlists would need 11 and fold. The collections need 9 and still open.
    for (const int kind : order)
    {
        // A fold by the user yields to the section of the shown container, whose row has to exist
        // to be selected. For other sections it wins even where there is room.
        if (kind != shownKind && userFoldedSidebarKinds.count (kind) > 0)
        {
            folded.insert (kind);
            continue;
        }
        const bool wanted = kind == shownKind || kind == openedSidebarKind || !anyOpen;
        if (capacity <= 0 || wanted || rows + sizes[kind] <= capacity)
        {
            rows += sizes[kind];
            anyOpen = true;
        }
        else
            folded.insert (kind);
    }
    if (folded == foldedSidebarKinds)
        return false;
    foldedSidebarKinds = std::move (folded);
    return true;
}

void LibraryPanel::relayoutSidebar (bool force)
{
    // The call must stay on the left: with force first, the short circuit would skip it and the
    // rows would be rebuilt from an outdated fold state.
    if (fitSidebarSections() || force)
    {
        rebuildSidebarRows();
        // The list box has to be told after the rows change, otherwise it keeps working with the
        // old row count.
        sidebarList.updateContent();
    }
    // Falls back to the all-tracks row when the shown container has no row.
    const int viewRow = juce::jmax (0, sidebarRowOfView());
    // The second argument keeps the list from scrolling to the row here; the scroll position is
    // settled below.
    if (sidebarList.getSelectedRow() != viewRow)
        sidebarList.selectRow (viewRow, true);
    sidebarList.repaint();

    // Scrolled only when what the list can show changed, so that a user's own scrolling stays.
    juce::String key;
    // With room for 10 rows, 9 rows built and the whole library shown, the key starts "10/9/0",
    // followed by the folded kinds. These come from an ordered set, so the same folding gives the
    // same text.
    key << sidebarList.getHeight() / sidebarRowHeight << "/" << (int)sidebarRows.size() << "/"
        << shownContainerId;
    for (const int kind : foldedSidebarKinds)
        key << "/" << kind;
    // A list lower than one row returns before the key is stored, so the first layout with real
    // height still scrolls.
    if (key == sidebarLayoutKey || sidebarList.getHeight() < sidebarRowHeight)
        return;
    sidebarLayoutKey = key;

    // The view's row with its heading; for the whole library the first open section's heading and
    // first row (its first rows where they fit), the folded headings above it as far as room is.
    int heading = -1, row = -1;
    if (viewRow > 0)
    {
        row = viewRow;
        // Containers follow their heading directly, so the first heading met on the way up is the
        // right one.
        for (int r = viewRow; r >= 0 && heading < 0; --r)
            if (sidebarRows[(size_t)r].rowType == SidebarRow::header)
                heading = r;
    }
    else
    {
        // The same priority as in fitSidebarSections, without the shown container, as there is
        // none here. The first open section found ends the search.
        for (const int kind : { openedSidebarKind, (int)LibraryDatabase::djSetKind,
                                (int)LibraryDatabase::playlistKind, (int)LibraryDatabase::collectionKind })
            for (size_t r = 0; r < sidebarRows.size() && heading < 0; ++r)
                if (sidebarRows[r].rowType == SidebarRow::header && !sidebarRows[r].folded &&
                    sidebarRows[r].kind == kind)
                    heading = (int)r;
        row = heading >= 0 ? heading + 1 : -1;
    }
    // Starting from the top makes the result independent of the old position. Each later call
    // scrolls only as far as needed, and the row comes last so that it stays visible even if the
    // heading does not fit with it.
    sidebarList.setVerticalPosition (0.0);
    if (heading >= 0)
        sidebarList.scrollToEnsureRowIsOnscreen (heading);
    if (row > 0)
        sidebarList.scrollToEnsureRowIsOnscreen (row);
}

// Gives -1 when the shown container has no row, for instance because the rows are not built yet.
// Callers must handle that.
int LibraryPanel::sidebarRowOfView() const
{
    for (size_t i = 0; i < sidebarRows.size(); ++i)
    {
        const auto& r = sidebarRows[i];
        if ((shownContainerId == 0 && r.rowType == SidebarRow::allTracks) ||
            (shownContainerId != 0 && r.rowType == SidebarRow::container && r.id == shownContainerId))
            return (int)i;
    }
    return -1;
}

// A click on the heading of the shown container's section does not fold it, as that would hide the
// selected row. Opening a section also makes it openedSidebarKind, so it ranks right after the
// shown one when room is shared out.
void LibraryPanel::toggleSidebarSection (int kind)
{
    const bool shownHere = std::any_of (
        playlists.begin(), playlists.end(),
        [&] (const auto& p) { return p.kind == kind && shownContainerId > 0 && p.id == shownContainerId; });
    if (isSidebarSectionFolded (kind))
    {
        userFoldedSidebarKinds.erase (kind);
        openedSidebarKind = kind;
    }
    else if (!shownHere)
    {
        userFoldedSidebarKinds.insert (kind);
        // A section folded again gives up its claim to be opened first.
        if (openedSidebarKind == kind)
            openedSidebarKind = -1;
    }
    // Without this a click that leads to the same layout as before would not scroll the list.
    sidebarLayoutKey.clear();
    relayoutSidebar (true);
}

void LibraryPanel::sidebarSelectionChanged (int row)
{
    if (row < 0 || row >= (int)sidebarRows.size())
        return;
    const auto& r = sidebarRows[(size_t)row];
    if (r.rowType == SidebarRow::header)
    {
        // A heading is no view: the selection goes back to the row of the one shown.
        if (const int current = sidebarRowOfView(); current >= 0)
            sidebarList.selectRow (current);
        return;
    }
    // Rows that are not containers map to 0, the id of the whole library.
    const auto id = r.rowType == SidebarRow::container ? r.id : (juce::int64)0;
    // Selections made by code, as in relayoutSidebar, arrive here too. They name the view already
    // shown and end here, which keeps the layout from starting another refresh.
    if (id == shownContainerId)
        return;
    shownContainerId = id;
    refresh (true, true);
}

//==============================================================================
// Painting

void LibraryPanel::paintSidebarRow (juce::Graphics& g, int row, int width, int height, bool selected)
{
    if (row < 0 || row >= (int)sidebarRows.size())
        return;
    const auto& r = sidebarRows[(size_t)row];
    const float w = (float)width, h = (float)height;

    if (r.rowType == SidebarRow::header)
    {
        // The heading, and at the right end a triangle that points down while the section is open
        // and right while it is folded; a folded one names how many containers it holds.
        const auto colour = theme::colour (theme::textSecondary).withAlpha (0.6f);
        g.setColour (colour);
        const juce::Rectangle<float> marker (w - countRightInset - foldMarkerSize,
                                             h / 2.0f - foldMarkerSize / 2.0f, foldMarkerSize,
                                             foldMarkerSize);
        juce::Path triangle;
        if (r.folded)
            triangle.addTriangle (marker.getX() + 1.0f, marker.getY(), marker.getRight() - 1.0f,
                                  marker.getCentreY(), marker.getX() + 1.0f, marker.getBottom());
        else
            triangle.addTriangle (marker.getX(), marker.getY() + 1.0f, marker.getRight(),
                                  marker.getY() + 1.0f, marker.getCentreX(), marker.getBottom() - 1.0f);
        g.fillPath (triangle);
        // The heading is laid out from right to left: triangle, then the count if folded, and the
        // label gets what remains.
        float labelRight = marker.getX() - 4.0f;
        if (r.folded)
        {
            const auto count = juce::String (r.trackCount);
            const auto countFont = uistyle::uiFont (countFontSize);
            const float countWidth = std::ceil (countFont.getStringWidthFloat (count)) + 1.0f;
            g.setFont (countFont);
            g.drawText (count, juce::Rectangle<float> (labelRight - countWidth, 0.0f, countWidth, h),
                        juce::Justification::centredRight, false);
            labelRight -= countWidth + 4.0f;
        }
        g.setFont (uistyle::uiFont (headerFontSize, juce::Font::bold));
        g.drawText (r.label, juce::Rectangle<float> (8.0f, 0.0f, juce::jmax (0.0f, labelRight - 8.0f), h),
                    juce::Justification::centredLeft, true);
        return;
    }

    const bool isContainer = r.rowType == SidebarRow::container;
    const juce::Rectangle<float> face (1.0f, 1.0f, w - 2.0f, h - 2.0f);
    if (selected)
    {
        g.setColour (theme::colour (theme::tableSelection));
        g.fillRoundedRectangle (face, cornerSize);
    }
    // Headings and the all-tracks row show no outline, since neither is a container that could
    // take the tracks.
    if (isContainer && row == sidebarList.getDropRow())
    {
        g.setColour (theme::colour (theme::accentPrimary));
        g.drawRoundedRectangle (face, cornerSize, dropOutline);
    }

    const float x0 = isContainer ? 20.0f : 6.0f;
    auto iconColour =
        selected ? theme::colour (theme::textPrimary) : theme::colour (theme::textSecondary).withAlpha (0.8f);
    // A container's own colour also wins over the selection colour; 0 means it has none.
    if (isContainer && r.colour != 0)
        iconColour = juce::Colour (r.colour);
    // A playlist with icon 0, for example, gets the note, and a collection with an icon above 6
    // the folder.
    int icon = folderIcon;
    if (isContainer)
        icon = (r.icon >= folderIcon && r.icon <= lastIcon)
                   ? r.icon
                   : (r.kind == LibraryDatabase::collectionKind ? folderIcon : noteIcon);
    icons::drawIcon (g, icon, { x0, h / 2.0f - 6.0f, 12.0f, 12.0f }, iconColour, 1.0f);

    // A negative totalTrackCount leaves the text empty, and the minimum width is still reserved.
    juce::String count;
    if (isContainer)
        count = juce::String (r.trackCount);
    else if (totalTrackCount >= 0)
        count = juce::String (totalTrackCount);
    // The count is never cut: a long one takes room from the name, which ends in an ellipsis.
    const auto countFont = uistyle::uiFont (countFontSize);
    // Rounded up with one pixel to spare: a text 40.2 wide gets 42, one 20 wide keeps the minimum
    // of 34.
    const float countWidth =
        juce::jmax (countMinWidth, std::ceil (countFont.getStringWidthFloat (count)) + 1.0f);
    const juce::Rectangle<float> countArea (w - countRightInset - countWidth, 0.0f, countWidth, h);

    auto font = uistyle::uiFont (labelFontSize, isContainer ? juce::Font::plain : juce::Font::bold);
    g.setColour (selected || !isContainer ? theme::colour (theme::textPrimary)
                                          : theme::colour (theme::textSecondary));
    // In a row 200 wide a container with a short count has its count area at 200 - 6 - 34 = 160,
    // so the label runs from 37 to 160. In a very narrow row the width stops at 0 instead of going
    // negative.
    const juce::Rectangle<float> labelArea (x0 + 17.0f, 0.0f,
                                            juce::jmax (0.0f, countArea.getX() - x0 - 17.0f), h);
    if (isContainer)
    {
        g.setFont (font);
        g.drawText (r.label, labelArea, juce::Justification::centredLeft, true);
    }
    else
    {
        // The all-tracks row's own caption, long in some languages: smaller rather than cut.
        const float smallest = font.getHeight() * minimumCaptionShare;
        // Shrinks in half steps until the squeezed text fits. A height of 13 has its floor at
        // 9.75: the steps run down to 10, and jmax then lands on 9.75, which ends the loop.
        while (font.getHeight() > smallest &&
               font.getStringWidthFloat (r.label) * captionSqueeze > labelArea.getWidth())
            font = font.withHeight (juce::jmax (smallest, font.getHeight() - 0.5f));
        g.setFont (font);
        g.drawFittedText (r.label, labelArea.toNearestInt(), juce::Justification::centredLeft, 1,
                          captionSqueeze);
    }

    g.setFont (countFont);
    g.setColour (selected ? theme::colour (theme::textPrimary).withAlpha (0.75f)
                          : theme::colour (theme::textSecondary).withAlpha (0.7f));
    g.drawText (count, countArea, juce::Justification::centredRight, false);
}

//==============================================================================
// Drops

void LibraryPanel::addSelectionToSidebarRow (int row, bool move)
{
    if (row < 0 || row >= (int)sidebarRows.size())
        return;
    // A copy, because its id and label are still needed after the calls into the library.
    const auto target = sidebarRows[(size_t)row];
    if (target.rowType != SidebarRow::container)
        return;
    // -1 names no clicked row: what was dragged is the table's selection.
    const auto ids = selectedTrackIds (-1);
    if (ids.empty())
        return;

    // Nothing is taken out when the whole library is shown, as there is no container to leave, nor
    // when the target is the shown container itself, which would lose the tracks just dropped on
    // it.
    const bool takeOut = move && shownContainerId > 0 && shownContainerId != target.id;
    for (const auto id : ids)
    {
        library.addTrackToPlaylist (target.id, id);
        if (takeOut)
            library.removeTrackFromPlaylist (shownContainerId, id);
    }
    statusLabel.setText ((move ? tr ("Verschoben: ") : tr ("Hinzugefügt: ")) +
                             juce::String ((int)ids.size()) + juce::String::fromUTF8 (" \xe2\x86\x92 ") +
                             target.label,
                         juce::dontSendNotification);
    scheduleRefresh (true, true);
}

void LibraryPanel::importFilesOntoSidebarRow (const juce::StringArray& paths, int row)
{
    juce::Array<juce::File> files;
    // The drag is accepted as soon as one file fits, so the others have to be sorted out here,
    // along with paths that are no existing file.
    for (const auto& p : paths)
        if (LibraryService::isAcceptedAudioFile (juce::File (p)) && juce::File (p).existsAsFile())
            files.add (juce::File (p));
    // 0 means no container: a drop on the all-tracks row, on a heading or below the last row
    // imports without adding to one.
    juce::int64 target = 0;
    if (row >= 0 && row < (int)sidebarRows.size() &&
        sidebarRows[(size_t)row].rowType == SidebarRow::container)
        target = sidebarRows[(size_t)row].id;
    importDroppedFiles (files, target);
}

//==============================================================================
// Sidebar model

int LibraryPanel::Sidebar::getNumRows()
{
    return (int)panel.sidebarRows.size();
}

void LibraryPanel::Sidebar::paintListBoxItem (int row, juce::Graphics& g, int width, int height,
                                              bool selected)
{
    panel.paintSidebarRow (g, row, width, height, selected);
}

// Other combinations do nothing here: a plain click on a container already works through the
// selection, and a right click on a heading has no menu.
void LibraryPanel::Sidebar::listBoxItemClicked (int row, const juce::MouseEvent& e)
{
    if (row < 0 || row >= (int)panel.sidebarRows.size())
        return;
    const auto& r = panel.sidebarRows[(size_t)row];
    if (e.mods.isPopupMenu() && r.rowType == SidebarRow::container)
        panel.showContainerContextMenu (row);
    else if (!e.mods.isPopupMenu() && r.rowType == SidebarRow::header)
    {
        // After the list has finished with this click: the rows change under it.
        juce::Component::SafePointer<LibraryPanel> safe (&panel);
        juce::MessageManager::callAsync (
            [safe, kind = r.kind]
            {
                if (safe != nullptr)
                    safe->toggleSidebarSection (kind);
            });
    }
}

void LibraryPanel::Sidebar::selectedRowsChanged (int lastRowSelected)
{
    panel.sidebarSelectionChanged (lastRowSelected);
}

//==============================================================================
// Sidebar list: drag and file-drop target

LibraryPanel::SidebarListBox::SidebarListBox (LibraryPanel& p, Sidebar& model)
    : juce::ListBox ("playlists", &model), panel (p)
{
}

int LibraryPanel::SidebarListBox::rowUnder (juce::Point<int> position) const
{
    // The list's own lookup: inside its width, scroll position included, -1 below the last row.
    return getRowContainingPosition (position.x, position.y);
}

// -1 means no row is marked. Returning early on the same row avoids a repaint for each mouse move
// within it.
void LibraryPanel::SidebarListBox::setDropRow (int row)
{
    if (row == dropRow)
        return;
    dropRow = row;
    repaint();
}

bool LibraryPanel::SidebarListBox::isInterestedInDragSource (const SourceDetails& details)
{
    // Only rows of this panel's own table: whatever else is dragged (a file from the folder
    // browser, a deck) would otherwise add the table's unrelated selection.
    auto* source = details.sourceComponent.get();
    // A drag may start from a component inside the table rather than the table itself, hence the
    // parent test. An empty description is refused.
    return source != nullptr && (source == &panel.table || panel.table.isParentOf (source)) &&
           details.description.toString().isNotEmpty();
}

void LibraryPanel::SidebarListBox::itemDragEnter (const SourceDetails& details)
{
    setDropRow (rowUnder (details.localPosition));
}

void LibraryPanel::SidebarListBox::itemDragMove (const SourceDetails& details)
{
    setDropRow (rowUnder (details.localPosition));
}

void LibraryPanel::SidebarListBox::itemDragExit (const SourceDetails&)
{
    setDropRow (-1);
}

void LibraryPanel::SidebarListBox::itemDropped (const SourceDetails& details)
{
    const int row = rowUnder (details.localPosition);
    setDropRow (-1);
    // Shift is read at the moment of the drop, so the user can still choose between adding and
    // moving during the drag.
    panel.addSelectionToSidebarRow (row, juce::ModifierKeys::currentModifiers.isShiftDown());
}

// One accepted file is enough for the whole drag; importFilesOntoSidebarRow drops the rest.
bool LibraryPanel::SidebarListBox::isInterestedInFileDrag (const juce::StringArray& files)
{
    return std::any_of (files.begin(), files.end(),
                        [] (const juce::String& f)
                        { return LibraryService::isAcceptedAudioFile (juce::File (f)); });
}

void LibraryPanel::SidebarListBox::fileDragEnter (const juce::StringArray&, int x, int y)
{
    setDropRow (rowUnder ({ x, y }));
}

void LibraryPanel::SidebarListBox::fileDragMove (const juce::StringArray&, int x, int y)
{
    setDropRow (rowUnder ({ x, y }));
}

void LibraryPanel::SidebarListBox::fileDragExit (const juce::StringArray&)
{
    setDropRow (-1);
}

void LibraryPanel::SidebarListBox::filesDropped (const juce::StringArray& files, int x, int y)
{
    // Taken from the drop position itself rather than from the marked row, which is cleared before
    // the import starts.
    const int row = rowUnder ({ x, y });
    setDropRow (-1);
    panel.importFilesOntoSidebarRow (files, row);
}
