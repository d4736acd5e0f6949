/*
 * Puts library rows on the decks, moves the table selection for callers outside the table and
 * opens the set creator. The loading methods choose a row or a deck, or ask the user first, and
 * then lead to loadRowIntoDeck, which checks the values and hands the file to the LibraryService.
 * The deck count set here limits the choice of decks and is passed on to the set creator.
 */
#include "ui/library/LibraryPanel.h"

#include "audio/AudioEngine.h"
#include "library/LibraryService.h"
#include "settings/Localisation.h"
#include "settings/ThemeManager.h"
#include "ui/setcreator/SetCreatorWindow.h"

namespace
{
constexpr int minDeckCount = 2;
constexpr int fiveStars = 5;

int deckStateOf (AudioEngine& engine, int deck)
{
    return (int)engine.getDeck (deck).getState();
}
} // namespace

// Does not ask whether the deck is playing; loadRowIntoDeckAsking puts that question first. A bad
// deck or row number and a missing file are ignored.
void LibraryPanel::loadRowIntoDeck (int row, int deck)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (deck < 0 || deck >= maxDecks || !rowExists (row) || rows[(size_t)row].missing)
        return;
    // The container id goes along only when the shown container is a set; otherwise 0 is passed.
    library.loadIntoDeck (deck, juce::File (rows[(size_t)row].filePath),
                          isShowingSet() ? shownContainerId : 0);
}

void LibraryPanel::loadRowIntoFreeDeck (int row)
{
    if (!rowExists (row) || rows[(size_t)row].missing)
        return;
    // Takes the lowest free deck. One in cue preview counts as busy, and when all are busy nothing
    // is loaded.
    for (int d = 0; d < deckCount; ++d)
    {
        const int state = deckStateOf (engine, d);
        if (state != playingState && state != cuePreviewState)
        {
            loadRowIntoDeck (row, d);
            return;
        }
    }
}

void LibraryPanel::loadRowIntoDeckAsking (int row, int deck)
{
    if (deck < 0 || deck >= maxDecks || !rowExists (row) || rows[(size_t)row].missing)
        return;
    // Only a playing deck needs the question; in any other state the track is loaded straight
    // away.
    if (deckStateOf (engine, deck) != playingState)
    {
        loadRowIntoDeck (row, deck);
        return;
    }

    // Decks count from 0 in the code and from 1 for the user, so deck 0 is shown as "Deck 1".
    const auto number = juce::String (deck + 1);
    juce::WeakReference<LibraryPanel> weak (this);
    juce::AlertWindow::showAsync (
        juce::MessageBoxOptions()
            .withIconType (juce::MessageBoxIconType::WarningIcon)
            .withTitle (tr ("Deck ") + number + tr (" spielt gerade"))
            .withMessage (tr ("Auf Deck ") + number +
                          tr (" läuft gerade ein Track.\n\nWirklich mit dem neuen Track überladen?"))
            .withButton (tr ("Ja"))
            .withButton (tr ("Nein")),
        [weak, row, deck] (int result)
        {
            // 1 is the first button, the yes. The call goes through loadRowIntoDeck, which checks
            // the row again, as the list may have become shorter while the question was open.
            if (result == 1 && weak != nullptr)
                weak->loadRowIntoDeck (row, deck);
        });
}

void LibraryPanel::setDeckCount (int count)
{
    // A count of 1 becomes 2, and one above maxDecks becomes maxDecks.
    deckCount = juce::jlimit (minDeckCount, maxDecks, count);
    if (setCreatorPanel != nullptr)
        setCreatorPanel->setDeckCount (deckCount);
}

// An id of 0 or less asks for no particular playlist. The set on display is then used, if there is
// one, along with its name when none was given.
void LibraryPanel::openSetCreator (juce::int64 playlistId, const juce::String& name)
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto id = playlistId > 0 ? playlistId : (juce::int64)0;
    auto shownName = name;
    if (id == 0 && isShowingSet())
    {
        id = shownContainerId;
        if (shownName.isEmpty())
            shownName = getContainerName();
    }

    if (auto* window = setCreatorWindow.getComponent())
    {
        // Without an id the open window keeps the playlist it has and only comes to the front.
        if (id > 0 && setCreatorPanel != nullptr)
            setCreatorPanel->openPlaylist (id, shownName);
        window->toFront (true);
        return;
    }

    auto content = std::make_unique<SetCreatorPanel> (library, id, shownName, deckCount);
    // The pointer is taken before content is moved into the window, which leaves content empty.
    setCreatorPanel = content.get();

    // The user area of the display that shows this panel, at most full HD; also the least size.
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    const auto* display = isShowing() ? displays.getDisplayForRect (getScreenBounds()) : nullptr;
    if (display == nullptr)
        display = displays.getPrimaryDisplay();
    const auto area = display != nullptr
                          ? display->userArea
                          : juce::Rectangle<int> (SetCreatorWindow::maxWidth, SetCreatorWindow::maxHeight);
    setCreatorWindow = SetCreatorWindow::open (std::move (content), area);
}

void LibraryPanel::moveSelection (int delta)
{
    const int count = (int)rows.size();
    if (count == 0 || delta == 0)
        return;
    const int selected = table.getSelectedRow (0);
    // With nothing selected, movement enters from the matching end: in 10 rows a delta of 1 gives
    // row 0 and a delta of -1 gives row 9. The limit below then stops at the first and last row.
    int target = selected >= 0 ? selected + delta : (delta <= 0 ? count + delta : delta - 1);
    target = juce::jlimit (0, count - 1, target);
    table.selectRow (target);
    table.scrollToEnsureRowIsOnscreen (target);
}

void LibraryPanel::loadSelectedRowIntoDeck (int deck)
{
    const int selected = table.getSelectedRow (0);
    if (selected >= 0 && deck < deckCount)
        loadRowIntoDeck (selected, deck);
}

void LibraryPanel::loadSelectedRowIntoFreeDeck()
{
    const int selected = table.getSelectedRow (0);
    if (selected >= 0)
        loadRowIntoFreeDeck (selected);
}

void LibraryPanel::loadAdjacentRowIntoDeck (int deck, int delta)
{
    const int count = (int)rows.size();
    if (deck < 0 || deck >= deckCount || count == 0 || delta == 0)
        return;

    // A negative start means not yet known. The row of the deck's own track is tried first, then
    // the selection, then the end of the table.
    int start = -2;
    if (const auto track = engine.getDeck (deck).getCurrentTrack(); track != nullptr && track->trackId > 0)
        start = findRowOfTrack (track->trackId);
    if (start < 0)
        start = table.getSelectedRow (0);
    // Placed just outside the table, so that adding the delta lands on an edge row: -1 + 1 gives
    // row 0, and with 10 rows 10 - 1 gives row 9.
    if (start < 0)
        start = delta <= 0 ? count : -1;

    const int target = juce::jlimit (0, count - 1, start + delta);
    table.selectRow (target);
    table.scrollToEnsureRowIsOnscreen (target);
    loadRowIntoDeck (target, deck);
}

void LibraryPanel::toggleFiveStarsOnSelection()
{
    const int selected = table.getSelectedRow (0);
    if (!rowExists (selected))
        return;
    const auto& r = rows[(size_t)selected];
    // Any rating other than five stars becomes five; five stars go back to 0.
    library.setRating (r.id, r.rating == fiveStars ? 0 : fiveStars);
}

void LibraryPanel::toggleSearchFocus()
{
    // The true also counts focus held by a child of the search field.
    if (searchField.hasKeyboardFocus (true))
    {
        table.grabKeyboardFocus();
    }
    else
    {
        searchField.grabKeyboardFocus();
        searchField.selectAll();
    }
}

void LibraryPanel::clearFilter()
{
    // Goes back one step per call: an open container is left first, and the search text is emptied
    // only by a further call.
    if (shownContainerId > 0)
        showContainer (0);
    else if (searchField.getText().isNotEmpty())
        searchField.setText ({}, true);
}
