#include "ui/library/LibraryPanel.h"

#include "library/LibraryService.h"
#include "settings/Localisation.h"
#include "settings/ThemeManager.h"
#include "ui/look/Icons.h"
#include "ui/look/UiFont.h"

#include <cmath>

namespace
{
constexpr int folderIcon = 1;
constexpr int noteIcon = 2;
constexpr int lastIcon = 6;
constexpr float headerFontSize = 11.0f;
constexpr float labelFontSize = 13.0f;
constexpr float minimumCaptionShare = 0.75f; // of the label size, for the all-tracks row
constexpr float captionSqueeze = 0.85f;
constexpr float countFontSize = 12.0f;
constexpr float countMinWidth = 34.0f;
constexpr float countRightInset = 6.0f;
constexpr float cornerSize = 4.0f;
constexpr float dropOutline = 1.6f;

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
    juce::WeakReference<LibraryPanel> weak (this);
    library.listPlaylists (
        [weak] (std::vector<LibraryDatabase::PlaylistInfo> list)
        {
            if (weak != nullptr)
                weak->applyPlaylists (std::move (list));
        });
}

void LibraryPanel::rebuildSidebarRows()
{
    sidebarRows.clear();
    SidebarRow all;
    all.label = tr ("ALLE TRACKS");
    sidebarRows.push_back (all);

    for (const auto& section : sections)
    {
        bool headed = false;
        for (const auto& p : playlists)
        {
            if (p.kind != section.kind)
                continue;
            if (!headed)
            {
                SidebarRow header;
                header.rowType = SidebarRow::header;
                header.label = tr (section.heading);
                header.kind = section.kind;
                sidebarRows.push_back (header);
                headed = true;
            }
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

void LibraryPanel::applyPlaylists (std::vector<LibraryDatabase::PlaylistInfo> list)
{
    const auto shown = shownContainerId;
    playlists = std::move (list);
    rebuildSidebarRows();
    sidebarList.updateContent();

    int row = -1;
    for (size_t i = 0; i < sidebarRows.size(); ++i)
        if (sidebarRows[i].rowType == SidebarRow::container && sidebarRows[i].id == shown)
            row = (int)i;
    if (row < 0)
    {
        // The shown container is gone (deleted elsewhere): back to the whole library.
        if (shown != 0)
        {
            shownContainerId = 0;
            scheduleRefresh (true, true);
        }
        row = 0;
    }
    sidebarList.selectRow (row);
    sidebarList.repaint();
}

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
    const auto id = r.rowType == SidebarRow::container ? r.id : (juce::int64)0;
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
        g.setColour (theme::colour (theme::textSecondary).withAlpha (0.6f));
        g.setFont (uistyle::uiFont (headerFontSize, juce::Font::bold));
        g.drawText (r.label, juce::Rectangle<float> (8.0f, 0.0f, w - 12.0f, h),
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
    if (isContainer && row == sidebarList.getDropRow())
    {
        g.setColour (theme::colour (theme::accentPrimary));
        g.drawRoundedRectangle (face, cornerSize, dropOutline);
    }

    const float x0 = isContainer ? 20.0f : 6.0f;
    auto iconColour =
        selected ? theme::colour (theme::textPrimary) : theme::colour (theme::textSecondary).withAlpha (0.8f);
    if (isContainer && r.colour != 0)
        iconColour = juce::Colour (r.colour);
    int icon = folderIcon;
    if (isContainer)
        icon = (r.icon >= folderIcon && r.icon <= lastIcon)
                   ? r.icon
                   : (r.kind == LibraryDatabase::collectionKind ? folderIcon : noteIcon);
    icons::drawIcon (g, icon, { x0, h / 2.0f - 6.0f, 12.0f, 12.0f }, iconColour, 1.0f);

    juce::String count;
    if (isContainer)
        count = juce::String (r.trackCount);
    else if (totalTrackCount >= 0)
        count = juce::String (totalTrackCount);
    // The count is never cut: a long one takes room from the name, which ends in an ellipsis.
    const auto countFont = uistyle::uiFont (countFontSize);
    const float countWidth =
        juce::jmax (countMinWidth, std::ceil (countFont.getStringWidthFloat (count)) + 1.0f);
    const juce::Rectangle<float> countArea (w - countRightInset - countWidth, 0.0f, countWidth, h);

    auto font = uistyle::uiFont (labelFontSize, isContainer ? juce::Font::plain : juce::Font::bold);
    g.setColour (selected || !isContainer ? theme::colour (theme::textPrimary)
                                          : theme::colour (theme::textSecondary));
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
    const auto target = sidebarRows[(size_t)row];
    if (target.rowType != SidebarRow::container)
        return;
    const auto ids = selectedTrackIds (-1);
    if (ids.empty())
        return;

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
    for (const auto& p : paths)
        if (LibraryService::isAcceptedAudioFile (juce::File (p)) && juce::File (p).existsAsFile())
            files.add (juce::File (p));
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

void LibraryPanel::Sidebar::listBoxItemClicked (int row, const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu() && row >= 0 && row < (int)panel.sidebarRows.size() &&
        panel.sidebarRows[(size_t)row].rowType == SidebarRow::container)
        panel.showContainerContextMenu (row);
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
    panel.addSelectionToSidebarRow (row, juce::ModifierKeys::currentModifiers.isShiftDown());
}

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
    const int row = rowUnder ({ x, y });
    setDropRow (-1);
    panel.importFilesOntoSidebarRow (files, row);
}
