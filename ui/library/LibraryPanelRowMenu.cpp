/*
 * Builds the context menu of a track row and carries out the entry picked from it. The menu is
 * shown asynchronously, so the row's data is copied into a context when it opens and handed to the
 * handler with the result. Building and handling are tied together by the item ids alone: single
 * actions have an id of their own, while decks, playlists, stars and colours use a base id plus an
 * index, and both sides must agree on these ranges. The handler passes library changes to the
 * library service and leaves loading, dialogs and file operations to other methods of the panel.
 */
#include "ui/library/LibraryPanel.h"

#include "library/DesktopFiles.h"
#include "library/LibraryService.h"
#include "settings/Localisation.h"
#include "settings/Settings.h"
#include "settings/ThemeManager.h"

#include <unordered_set>

// The position of an entry matters: its menu id is colourNoneItem + 1 + index. The colour value
// itself is what gets stored and later compared to tick the menu, so a track that carries a value
// changed here would show no tick. 0 must stay unused, because it stands for no colour.
const std::array<LibraryPanel::TrackColour, 8> LibraryPanel::trackColours{ {
    { "Rot", 0xFFE74C3Cu },
    { "Orange", 0xFFE67E22u },
    { "Gelb", 0xFFF1C40Fu },
    { "Grün", 0xFF2ECC71u },
    { "Türkis", 0xFF1ABC9Cu },
    { "Blau", 0xFF3498DBu },
    { "Violett", 0xFF9B59B6u },
    { "Pink", 0xFFE84393u },
} };

namespace
{
// Bounds both the rating entries built and the ids the handler accepts, so the ids from ratingItem
// to ratingItem + 5 must belong to nothing else.
constexpr int maxStars = 5;

} // namespace

// Without an artist the title stands alone, with no leading dash. If both are empty the result is
// empty, which disables the copy entry in the menu.
juce::String LibraryPanel::displayTextOf (const TrackRow& row)
{
    if (row.artist.isNotEmpty())
        return row.artist + juce::String::fromUTF8 (" \xe2\x80\x93 ") + row.title;
    return row.title;
}

// Copies values rather than keeping a reference into rows, which may be refilled while the menu is
// open. A row that does not exist yields a default context.
LibraryPanel::RowMenuContext LibraryPanel::rowMenuContext (int row) const
{
    RowMenuContext context;
    if (!rowExists (row))
        return context;
    const auto& r = rows[(size_t)row];
    context.row = row;
    context.trackId = r.id;
    context.shownContainerId = shownContainerId;
    context.filePath = r.filePath;
    context.displayText = displayTextOf (r);
    // Kept so that the lock entry later does what its text promised when the menu opened.
    context.gridLocked = r.gridLocked;
    return context;
}

// Entries that need the file are greyed out while it is missing, rather than left out. A row that
// does not exist gives an empty menu.
juce::PopupMenu LibraryPanel::buildRowContextMenu (int row) const
{
    juce::PopupMenu menu;
    if (!rowExists (row))
        return menu;

    const auto& r = rows[(size_t)row];
    const bool present = !r.missing;
    // Read once, so that the analysis and stem entries of one menu agree with each other.
    const bool lowRes = settings::daZoLowResMode.load();
    const bool tableHasRows = !rows.empty();
    // Affects only the wording of the stem, remove and trash entries: below 2 they use the
    // singular text without a number.
    const int n = (int)selectedTrackIds (row).size();

    // The id counts decks from 0 and the label from 1: d = 1 gives loadDeckItem + 1 and "Deck 2".
    for (int d = 0; d < deckCount; ++d)
        menu.addColouredItem (loadDeckItem + d,
                              tr ("Track in Deck %1 laden").replace ("%1", juce::String (d + 1)),
                              ThemeManager::deckColour (d), present);
    menu.addItem (loadFreeDeckItem, tr ("In erstes freies Deck laden"), present);
    menu.addSeparator();

    juce::PopupMenu containers;
    // The id carries the position in playlists, not the database id; the handler turns it back
    // into an entry of that list.
    for (size_t i = 0; i < playlists.size(); ++i)
        containers.addItem (playlistItem + (int)i, playlists[i].name);
    menu.addSubMenu (tr (juce::String::fromUTF8 ("Zu Playlist hinzuf\xc3\xbcgen")), containers,
                     !playlists.empty());
    // A shownContainerId of 0 means the whole library, where there is no playlist to remove the
    // track from.
    if (shownContainerId > 0)
        menu.addItem (removeFromPlaylistItem, tr ("Aus dieser Playlist entfernen"));
    menu.addSeparator();

    // A folder can be opened, but no file manager can be told which file to select in it.
    menu.addItem (revealItem, tr ("Im Dateimanager zeigen"), present);
    menu.addItem (copyPathItem, tr ("Dateipfad kopieren"));
    menu.addItem (copyDisplayTextItem,
                  tr (juce::String::fromUTF8 ("\"Interpret \xe2\x80\x93 Titel\" kopieren")),
                  displayTextOf (r).isNotEmpty());
    menu.addSeparator();

    menu.addItem (analyseTrackItem, tr ("Track neu analysieren"), present && !lowRes);
    // Depends on the table having rows, not on the clicked track's file, since it works through
    // the whole table.
    menu.addItem (analyseAllItem, tr ("Alle Tracks neu analysieren (BPM/Grid/Key)"), tableHasRows && !lowRes);
    menu.addItem (gridLockItem, r.gridLocked ? tr ("Beatgrid entsperren") : tr ("Beatgrid sperren"), present);
    menu.addItem (gridResetItem,
                  tr (juce::String::fromUTF8 ("BPM/Beatgrid zur\xc3\xbc"
                                              "cksetzen")),
                  present);
    menu.addSeparator();

    menu.addItem (stemsItem,
                  n < 2 ? tr ("Stems generieren")
                        : trCount (n, "Stems generieren (%1 Track)", "Stems generieren (%1 Tracks)"),
                  present && !lowRes);
    menu.addItem (allStemsItem, tr ("Alle Stems generieren (fehlende)"), tableHasRows && !lowRes);
    menu.addSeparator();

    menu.addItem (tagsItem, tr (juce::String::fromUTF8 ("Eigenschaften / Tags bearbeiten\xe2\x80\xa6")),
                  present);
    menu.addItem (genreItem, tr (juce::String::fromUTF8 ("Genre bearbeiten\xe2\x80\xa6")), present);

    // The last argument sets the tick. Offset 0 is the entry for no rating, so the offset equals
    // the number of stars.
    juce::PopupMenu rating;
    rating.addItem (ratingItem, tr ("Keine"), true, r.rating == 0);
    for (int stars = 1; stars <= maxStars; ++stars)
        rating.addItem (ratingItem + stars, trCount (stars, "%1 Stern", "%1 Sterne"), true,
                        r.rating == stars);
    menu.addSubMenu (tr ("Bewertung"), rating);

    juce::PopupMenu colours;
    colours.addItem (colourNoneItem, tr ("Keine"), true, r.colour == 0);
    for (size_t i = 0; i < trackColours.size(); ++i)
        colours.addColouredItem (colourNoneItem + 1 + (int)i, juce::String::fromUTF8 (trackColours[i].name),
                                 juce::Colour (trackColours[i].argb), true, r.colour == trackColours[i].argb);
    menu.addSubMenu (tr ("Farbe"), colours);
    menu.addSeparator();

    // Stays enabled for a missing file, so that an entry whose file is gone can still be taken out
    // of the library.
    menu.addItem (removeItem, n < 2 ? tr ("Aus Bibliothek entfernen (Datei bleibt)")
                                    : trCount (n, "Aus Bibliothek entfernen (%1 Track, Datei bleibt)",
                                               "Aus Bibliothek entfernen (%1 Tracks, Dateien bleiben)"));
    menu.addItem (trashItem, n < 2 ? tr (juce::String::fromUTF8 ("Datei in den Papierkorb\xe2\x80\xa6"))
                                   : tr ("Dateien in den Papierkorb (") + juce::String (n) +
                                         juce::String::fromUTF8 (")\xe2\x80\xa6"));
    menu.addItem (renameItem, tr (juce::String::fromUTF8 ("Datei umbenennen\xe2\x80\xa6")), present);
    menu.addItem (moveItem, tr (juce::String::fromUTF8 ("Datei verschieben\xe2\x80\xa6")), present);
    return menu;
}

void LibraryPanel::showRowContextMenu (int row)
{
    if (!rowExists (row))
        return;
    auto menu = buildRowContextMenu (row);
    const auto context = rowMenuContext (row);
    // The panel may be destroyed while the menu is open; the weak reference then turns the
    // callback into a no-op.
    juce::WeakReference<LibraryPanel> weak (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withMousePosition(),
                        [weak, context] (int result)
                        {
                            if (weak != nullptr)
                                weak->handleRowMenuResult (context, result);
                        });
}

// The id ranges are tested before the single ids. A result of 0 means the menu was closed without
// a choice.
void LibraryPanel::handleRowMenuResult (const RowMenuContext& context, int result)
{
    if (result <= 0)
        return;
    const auto row = context.row;
    const auto trackId = context.trackId;

    // This range has no upper end, so playlistItem must lie above the other ids; an id above it
    // would be taken for a playlist. playlistItem + 2 picks playlists[2], and an index beyond the
    // current list does nothing.
    if (result >= playlistItem)
    {
        const auto index = (size_t)(result - playlistItem);
        if (index < playlists.size())
            library.addTrackToPlaylist (playlists[index].id, trackId);
        return;
    }
    if (result >= loadDeckItem && result < loadDeckItem + maxDecks)
    {
        loadRowIntoDeckAsking (row, result - loadDeckItem);
        return;
    }
    // Both ends are included: offset 0 clears the rating and offset 5 sets five stars. Unlike the
    // colour, the rating goes to the clicked track alone.
    if (result >= ratingItem && result <= ratingItem + maxStars)
    {
        library.setRating (trackId, result - ratingItem);
        return;
    }
    if (result >= colourNoneItem && result <= colourNoneItem + (int)trackColours.size())
    {
        // Undoes the + 1 used when building: colourNoneItem + 3 gives index 2, "Gelb". The first
        // id maps to 0, which removes the colour.
        const juce::uint32 argb =
            result == colourNoneItem ? 0u : trackColours[(size_t)(result - colourNoneItem - 1)].argb;
        for (const auto id : selectedTrackIds (row))
            if (id > 0)
                library.setTrackColour (id, argb);
        return;
    }

    switch (result)
    {
    case loadFreeDeckItem:
        loadRowIntoFreeDeck (row);
        break;
    case removeFromPlaylistItem:
        // Uses the container shown when the menu opened, even if the sidebar has switched to
        // another one since.
        library.removeTrackFromPlaylist (context.shownContainerId, trackId);
        break;
    case revealItem:
        desktop::revealInFileManager (juce::File (context.filePath));
        break;
    case copyPathItem:
        juce::SystemClipboard::copyTextToClipboard (context.filePath);
        break;
    case copyDisplayTextItem:
        juce::SystemClipboard::copyTextToClipboard (context.displayText);
        break;
    case analyseTrackItem:
        // Looks the track up by id in the current rows, so its present path is used, and a track
        // that has left the table or lost its file is skipped.
        for (const auto& r : rows)
            if (r.id == trackId && !r.missing)
                library.requestAnalysis (trackId, juce::File (r.filePath), true);
        break;
    case analyseAllItem:
    {
        // Collects the same files that are sent to analysis, so the question about stems covers
        // exactly those.
        juce::Array<juce::File> files;
        for (const auto& r : rows)
            if (!r.missing)
            {
                library.requestAnalysis (r.id, juce::File (r.filePath), false);
                files.add (juce::File (r.filePath));
            }
        prioritiseShownTracks();
        askThenGenerateStems (files);
        break;
    }
    case gridLockItem:
        if (trackId >= 1)
            library.setBeatgridLocked (trackId, !context.gridLocked);
        break;
    case gridResetItem:
        if (trackId >= 1)
            library.clearBeatgrid (trackId);
        break;
    case stemsItem:
        generateStemsForSelection (row);
        break;
    case allStemsItem:
        generateStemsForAllMissing();
        break;
    case tagsItem:
        showTagEditor (row);
        break;
    case genreItem:
        showGenreEditor (row);
        break;
    case removeItem:
        removeSelectedTracks (row);
        break;
    case trashItem:
        moveSelectedFilesToTrash (row);
        break;
    case renameItem:
        renameTrackFile (row);
        break;
    case moveItem:
        moveTrackFile (row);
        break;
    default:
        break;
    }
}
