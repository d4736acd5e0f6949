#include "ui/library/tests/LibraryPanelTestSupport.h"

#include "settings/Localisation.h"
#include "testing/FakeDesktop.h"

using namespace librarypaneltest;

namespace
{
struct Entry
{
    int id = 0;
    juce::String text;
    bool enabled = false, ticked = false, separator = false;
    juce::Colour colour;
    std::vector<Entry> sub;
};

std::vector<Entry> entriesOf (const juce::PopupMenu& menu)
{
    std::vector<Entry> list;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        Entry e;
        e.id = item.itemID;
        e.text = item.text;
        e.enabled = item.isEnabled;
        e.ticked = item.isTicked;
        e.separator = item.isSeparator;
        e.colour = item.colour;
        if (item.subMenu != nullptr)
            e.sub = entriesOf (*item.subMenu);
        list.push_back (std::move (e));
    }
    return list;
}

const Entry* findId (const std::vector<Entry>& list, int id)
{
    for (const auto& e : list)
        if (e.id == id && !e.separator && e.sub.empty())
            return &e;
    return nullptr;
}

const Entry* findSub (const std::vector<Entry>& list, const juce::String& text)
{
    for (const auto& e : list)
        if (e.text == text)
            return &e;
    return nullptr;
}

// The ids of the entries in menu order; a separator is "-", a submenu "[text]".
juce::String layoutOf (const std::vector<Entry>& list)
{
    juce::StringArray parts;
    for (const auto& e : list)
        parts.add (e.separator                          ? juce::String ("-")
                   : (e.text.isNotEmpty() && e.id == 0) ? "[" + e.text + "]"
                                                        : juce::String (e.id));
    return parts.joinIntoString (" ");
}

juce::String u8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

// Ids of entries that need no file or that are switched off in low-resource mode.
const int fileEntries[] = { 10, 11, 20, 30, 2, 50, 51, 53, 80, 52, 90, 91 };
} // namespace

class RowMenuTest : public LibraryPanelTest
{
protected:
    void TearDown() override
    {
        settings::daZoLowResMode.store (false);
        LibraryPanelTest::TearDown();
    }

    std::vector<Entry> menuOf (const juce::String& title)
    {
        return entriesOf (panel->buildRowContextMenu (rowOf (title)));
    }
    juce::int64 idOf (const juce::String& title) { return panel->getRows()[(size_t)rowOf (title)].id; }
    void choose (const juce::String& title, int result)
    {
        panel->handleRowMenuResult (panel->rowMenuContext (rowOf (title)), result);
    }
    void requery()
    {
        panel->refresh (false, true);
        ASSERT_TRUE (waitFor (
            [this] {
                return !panel->isRefreshPending() && panel->getShownRequest() == panel->getRequestCounter();
            }));
    }
};

TEST_F (RowMenuTest, TheMenuOfAPresentTrackInTheTwoDeckLayout)
{
    const auto menu = menuOf ("Cold");
    EXPECT_EQ (layoutOf (menu),
               u8 ("10 11 20 - [Zu Playlist hinzufügen] - 30 31 32 - 2 3 50 51 - 53 54 - 80 52 "
                   "[Bewertung] [Farbe] - 4 40 90 91"));
    for (const auto& e : menu)
    {
        if (!e.separator && e.id != 0)
        {
            EXPECT_TRUE (e.enabled) << e.id;
        }
    }

    const std::pair<int, const char*> texts[] = {
        { 10, "Track in Deck 1 laden" },
        { 11, "Track in Deck 2 laden" },
        { 20, "In erstes freies Deck laden" },
        { 30, "Im Dateimanager zeigen" },
        { 31, "Dateipfad kopieren" },
        { 32, "\"Interpret – Titel\" kopieren" },
        { 2, "Track neu analysieren" },
        { 3, "Alle Tracks neu analysieren (BPM/Grid/Key)" },
        { 50, "Beatgrid sperren" },
        { 51, "BPM/Beatgrid zurücksetzen" },
        { 53, "Stems generieren" },
        { 54, "Alle Stems generieren (fehlende)" },
        { 80, "Eigenschaften / Tags bearbeiten…" },
        { 52, "Genre bearbeiten…" },
        { 4, "Aus Bibliothek entfernen (Datei bleibt)" },
        { 40, "Datei in den Papierkorb…" },
        { 90, "Datei umbenennen…" },
        { 91, "Datei verschieben…" },
    };
    for (const auto& [id, text] : texts)
    {
        const auto* e = findId (menu, id);
        ASSERT_NE (e, nullptr) << id;
        EXPECT_EQ (e->text, u8 (text)) << id;
    }
    EXPECT_EQ (findId (menu, 10)->colour, theme::colour (theme::deckA));
    EXPECT_EQ (findId (menu, 11)->colour, theme::colour (theme::deckB));

    // No containers yet: the playlist submenu is there but switched off; no "remove from playlist".
    const auto* playlists = findSub (menu, u8 ("Zu Playlist hinzufügen"));
    ASSERT_NE (playlists, nullptr);
    EXPECT_FALSE (playlists->enabled);
    EXPECT_EQ (findId (menu, 1), nullptr);

    // "Cold" has 4 stars and no colour.
    const auto* rating = findSub (menu, "Bewertung");
    ASSERT_NE (rating, nullptr);
    ASSERT_EQ (rating->sub.size(), 6u);
    const char* stars[] = { "Keine", "1 Stern", "2 Sterne", "3 Sterne", "4 Sterne", "5 Sterne" };
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ (rating->sub[(size_t)i].id, 60 + i);
        EXPECT_EQ (rating->sub[(size_t)i].text, stars[i]);
        EXPECT_EQ (rating->sub[(size_t)i].ticked, i == 4) << i;
    }
    const auto* colours = findSub (menu, "Farbe");
    ASSERT_NE (colours, nullptr);
    ASSERT_EQ (colours->sub.size(), 9u);
    EXPECT_EQ (colours->sub[0].text, "Keine");
    EXPECT_TRUE (colours->sub[0].ticked);
    EXPECT_EQ (colours->sub[4].id, 74);
    EXPECT_EQ (colours->sub[4].text, u8 ("Grün"));
    EXPECT_EQ (colours->sub[4].colour, juce::Colour (0xFF2ECC71u));
    EXPECT_EQ (colours->sub[8].colour, juce::Colour (0xFFE84393u));
}

TEST_F (RowMenuTest, StatesDecideDecksCountsContainersAndWhatIsSwitchedOff)
{
    // Four decks: four load entries in the deck colours.
    panel->setDeckCount (4);
    auto menu = menuOf ("Cold");
    const juce::Colour deckColours[] = { theme::colour (theme::deckA), theme::colour (theme::deckB),
                                         theme::colour (theme::deckC), theme::colour (theme::deckD) };
    for (int d = 0; d < 4; ++d)
    {
        const auto* e = findId (menu, 10 + d);
        ASSERT_NE (e, nullptr) << d;
        EXPECT_EQ (e->text, "Track in Deck " + juce::String (d + 1) + " laden");
        EXPECT_EQ (e->colour, deckColours[d]);
    }
    {
        // The deck number stands where the language puts it.
        Localisation::instance().setLanguage (1);
        const auto english = menuOf ("Cold");
        Localisation::instance().setLanguage (Localisation::germanId);
        EXPECT_EQ (findId (english, 12)->text, "Load track into deck 3");
    }
    panel->setDeckCount (2);
    EXPECT_EQ (findId (menuOf ("Cold"), 12), nullptr);

    // Five selected, clicked among them: counted texts. Clicked outside the selection: single ones.
    panel->getTable().selectRangeOfRows (0, 4);
    menu = menuOf ("Cold");
    EXPECT_EQ (findId (menu, 53)->text, "Stems generieren (5 Tracks)");
    EXPECT_EQ (findId (menu, 4)->text, "Aus Bibliothek entfernen (5 Tracks, Dateien bleiben)");
    EXPECT_EQ (findId (menu, 40)->text, u8 ("Dateien in den Papierkorb (5)…"));
    panel->getTable().deselectAllRows();
    panel->getTable().selectRow (rowOf ("Cold"), false, false);
    panel->getTable().selectRow (rowOf ("100% Pure"), false, false);
    EXPECT_EQ (findId (menuOf ("Cold"), 53)->text, "Stems generieren (2 Tracks)");
    menu = menuOf ("berlin nights");
    EXPECT_EQ (findId (menu, 53)->text, "Stems generieren");
    EXPECT_EQ (findId (menu, 40)->text, u8 ("Datei in den Papierkorb…"));

    // Low-resource mode: both analysis and both stem entries off, the rest on.
    settings::daZoLowResMode.store (true);
    menu = menuOf ("Cold");
    for (const int id : { 2, 3, 53, 54 })
        EXPECT_FALSE (findId (menu, id)->enabled) << id;
    for (const int id : { 10, 20, 30, 50, 80, 4, 40, 90 })
        EXPECT_TRUE (findId (menu, id)->enabled) << id;
    settings::daZoLowResMode.store (false);

    // A missing file keeps only the entries that need no file.
    {
        RawDb raw (lib.databaseFile);
        raw.exec ("UPDATE tracks SET missing = 1 WHERE title = 'Cold';");
    }
    requery();
    ASSERT_TRUE (panel->getRows()[(size_t)rowOf ("Cold")].missing);
    menu = menuOf ("Cold");
    for (const int id : fileEntries)
        EXPECT_FALSE (findId (menu, id)->enabled) << id;
    for (const int id : { 31, 32, 3, 54, 4, 40 })
        EXPECT_TRUE (findId (menu, id)->enabled) << id;
    EXPECT_TRUE (findSub (menu, "Bewertung")->enabled);
    EXPECT_TRUE (findSub (menu, "Farbe")->enabled);

    // A container shown: its entries in the playlist submenu and "remove from this playlist".
    const auto crate = makeContainer ("Crate", 1, { "Cold", "100% Pure" });
    makeContainer ("Warmup", 0);
    showContainers ("Warmup");
    panel->showContainer (crate);
    ASSERT_TRUE (waitForRows (2));
    menu = menuOf ("100% Pure");
    const auto* remove = findId (menu, 1);
    ASSERT_NE (remove, nullptr);
    EXPECT_EQ (remove->text, "Aus dieser Playlist entfernen");
    EXPECT_TRUE (remove->enabled);
    const auto* playlists = findSub (menu, u8 ("Zu Playlist hinzufügen"));
    ASSERT_NE (playlists, nullptr);
    EXPECT_TRUE (playlists->enabled);
    ASSERT_EQ (playlists->sub.size(), panel->getPlaylists().size());
    for (size_t i = 0; i < playlists->sub.size(); ++i)
    {
        EXPECT_EQ (playlists->sub[i].id, 1000 + (int)i);
        EXPECT_EQ (playlists->sub[i].text, panel->getPlaylists()[i].name);
    }
}

TEST_F (RowMenuTest, DisplayTextGridLockAndTicksFollowTheRow)
{
    {
        RawDb raw (lib.databaseFile);
        raw.exec ("UPDATE tracks SET artist = '' WHERE title = 'Cold';");
        raw.exec ("UPDATE tracks SET artist = '', title = '' WHERE title = 'berlin nights';");
        raw.exec ("UPDATE tracks SET color = " + juce::String ((juce::int64)0xFFF1C40Fu) +
                  " WHERE title = '100% Pure';");
    }
    requery();
    EXPECT_EQ (panel->rowMenuContext (rowOf ("Cold")).displayText, "Cold");
    EXPECT_TRUE (findId (menuOf ("Cold"), 32)->enabled);
    EXPECT_FALSE (findId (menuOf (""), 32)->enabled);
    EXPECT_EQ (panel->rowMenuContext (rowOf ("Don't \"Stop\"")).displayText, u8 ("Zed – Don't \"Stop\""));

    const auto colours = findSub (menuOf ("100% Pure"), "Farbe")->sub;
    for (const auto& e : colours)
        EXPECT_EQ (e.ticked, e.id == 73) << e.id;

    // Copying: the path and the display text reach the clipboard.
    choose ("Cold", 32);
    EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(), "Cold");
    choose ("Cold", 31);
    EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(),
               panel->getRows()[(size_t)rowOf ("Cold")].filePath);

    // The grid entry locks an unlocked grid, then reads "entsperren" and unlocks it.
    const auto id = juce::String (idOf ("Cold"));
    choose ("Cold", 50);
    EXPECT_EQ (dbValue ("SELECT locked FROM beatgrids WHERE track_id = " + id), "1");
    requery();
    EXPECT_EQ (findId (menuOf ("Cold"), 50)->text, "Beatgrid entsperren");
    choose ("Cold", 50);
    EXPECT_EQ (dbValue ("SELECT locked FROM beatgrids WHERE track_id = " + id), "0");
    requery();
    EXPECT_EQ (findId (menuOf ("Cold"), 50)->text, "Beatgrid sperren");
}

TEST_F (RowMenuTest, ColourTouchesTheSelectionRatingPlaylistsOnlyTheClickedTrack)
{
    const auto crate = makeContainer (
        "Crate", 0, { "Cold", "100% Pure", "berlin nights", u8 ("Ärger im Club"), "Don't \"Stop\"" });
    const auto other = makeContainer ("Other", 0);
    showContainers ("Other");
    panel->showContainer (crate);
    ASSERT_TRUE (waitForRows (5));
    panel->getTable().selectRangeOfRows (0, 4);
    const auto cold = juce::String (idOf ("Cold"));
    const auto context = panel->rowMenuContext (rowOf ("Cold"));

    panel->handleRowMenuResult (context, 76); // Blau
    EXPECT_EQ (
        dbValue ("SELECT count(*) FROM tracks WHERE color = " + juce::String ((juce::int64)0xFF3498DBu)),
        "5");
    panel->handleRowMenuResult (context, 70); // none
    EXPECT_EQ (dbValue ("SELECT count(*) FROM tracks WHERE color = 0"), "5");

    panel->handleRowMenuResult (context, 62);
    EXPECT_EQ (dbValue ("SELECT group_concat(title, '|') FROM tracks WHERE rating = 2"), "Cold");
    panel->handleRowMenuResult (context, 60);
    EXPECT_EQ (dbValue ("SELECT rating FROM tracks WHERE id = " + cold), "0");

    int otherIndex = -1;
    for (size_t i = 0; i < panel->getPlaylists().size(); ++i)
        if (panel->getPlaylists()[i].id == other)
            otherIndex = (int)i;
    ASSERT_GE (otherIndex, 0);
    panel->handleRowMenuResult (context, 1000 + otherIndex);
    EXPECT_EQ (dbValue ("SELECT group_concat(track_id) FROM playlist_tracks WHERE playlist_id = " +
                        juce::String (other)),
               cold);
    // An index past the list does nothing.
    panel->handleRowMenuResult (context, 1000 + (int)panel->getPlaylists().size());
    EXPECT_EQ (countOf ("playlist_tracks"), "6");

    panel->handleRowMenuResult (context, 1);
    EXPECT_EQ (dbValue ("SELECT count(*) FROM playlist_tracks WHERE playlist_id = " + juce::String (crate) +
                        " AND track_id = " + cold),
               "0");
    EXPECT_EQ (dbValue ("SELECT count(*) FROM playlist_tracks WHERE playlist_id = " + juce::String (crate)),
               "4");

    // Dismissed: nothing at all.
    const auto before = dbValue ("SELECT group_concat(rating || color) FROM tracks");
    panel->handleRowMenuResult (context, 0);
    EXPECT_EQ (dbValue ("SELECT group_concat(rating || color) FROM tracks"), before);
}

TEST_F (RowMenuTest, LoadAnalyseAndRevealChoices)
{
    // Load into deck 2 and into the first free deck.
    choose ("Cold", 11);
    ASSERT_TRUE (deckGets (1, panel->getRows()[(size_t)rowOf ("Cold")].filePath));
    settle();
    choose ("100% Pure", 20);
    ASSERT_TRUE (deckGets (0, panel->getRows()[(size_t)rowOf ("100% Pure")].filePath));
    settle();

    // Re-analysing one track queues that file.
    holdAnalysis.store (true);
    choose ("berlin nights", 2);
    ASSERT_TRUE (waitFor (
        [this]
        {
            const std::lock_guard<std::mutex> guard (analysedLock);
            return analysedFiles.contains ("berlin nights");
        }));
    holdAnalysis.store (false);

    // The file manager gets the track's folder as one argument, however the folder is named.
    const auto root = kelvotest::freshFolder ("rowmenu_reveal");
    kelvotest::FakeFileManager fake (root);
    const auto hostile = root.getChildFile ("it's \"$(touch pwned)\" `touch pwned`\nx");
    ASSERT_TRUE (hostile.createDirectory());
    const auto file = hostile.getChildFile ("Cold.wav");
    ASSERT_TRUE (juce::File (panel->getRows()[(size_t)rowOf ("Cold")].filePath).copyFileTo (file));
    auto context = panel->rowMenuContext (rowOf ("Cold"));
    context.filePath = file.getFullPathName();
    panel->handleRowMenuResult (context, 30);
    EXPECT_EQ (fake.waitForCall (30000), juce::StringArray{ hostile.getFullPathName() });
    EXPECT_FALSE (root.getChildFile ("pwned").exists());
    EXPECT_FALSE (hostile.getChildFile ("pwned").exists());
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("pwned").exists());
}

// With KELVO_SCREENSHOT_DIR set, the open menu is written there as row-menu.png.
TEST_F (RowMenuTest, ARightClickOnARowOpensTheMenuAndOutsideTheRowsNothing)
{
    panel->setDeckCount (4);
    auto& desktop = juce::Desktop::getInstance();
    const int windowsBefore = desktop.getNumComponents();
    const auto p = cellPoint (rowOf ("Cold"), LibraryPanel::titleColumn);
    mouseAt (p, {}, 1000);
    mouseAt (p, juce::ModifierKeys::rightButtonModifier, 10);
    mouseAt (p, {}, 10);
    juce::Component* menuWindow = nullptr;
    ASSERT_TRUE (waitFor (
        [&]
        {
            for (int i = desktop.getNumComponents(); --i >= 0;)
                if (auto* c = desktop.getComponent (i);
                    c != panel.get() && c->isShowing() && c->isCurrentlyModal (false))
                    menuWindow = c;
            return menuWindow != nullptr && desktop.getNumComponents() > windowsBefore;
        }));
    // Twenty-odd rows of entries: far taller than wide would be wrong, and so would a tiny box.
    EXPECT_GT (menuWindow->getHeight(), 400);
    EXPECT_GT (menuWindow->getWidth(), 150);
    const auto picture = menuWindow->createComponentSnapshot (menuWindow->getLocalBounds());
    if (const auto dir = juce::SystemStats::getEnvironmentVariable ("KELVO_SCREENSHOT_DIR", {});
        dir.isNotEmpty())
    {
        juce::FileOutputStream out (juce::File (dir).getChildFile ("row-menu.png"));
        out.setPosition (0);
        out.truncate();
        EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (picture, out));
    }
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());

    panel->showRowContextMenu (99);
    ASSERT_TRUE (kelvotest::runPostedMessages());
    EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus());
}

// After a row's menu the window system hands the focus back to the panel's window only after the
// next click; the framework then returns it to the table that had it before the menu. The click
// into the search field must still leave the field with the focus, and what is typed next must
// land there; a click elsewhere afterwards is not overruled.
TEST_F (RowMenuTest, AClickIntoTheSearchFieldAfterARowMenuTakesTheKeyboard)
{
    auto& desktop = juce::Desktop::getInstance();
    auto& search = panel->getSearchField();
    for (const auto& key :
         { juce::KeyPress (juce::KeyPress::returnKey), juce::KeyPress (juce::KeyPress::escapeKey) })
    {
        SCOPED_TRACE (key.getTextDescription());
        search.setText ({}, false);
        // A click, as a user's, ends the field's hold from the round before.
        mouse.click (*panel, cellPoint (rowOf ("Cold"), LibraryPanel::titleColumn), 50);
        ASSERT_TRUE (waitFor ([&] { return panel->getTable().hasKeyboardFocus (true); }));

        const auto p = cellPoint (rowOf ("Cold"), LibraryPanel::titleColumn);
        mouseAt (p, {}, 1000);
        mouseAt (p, juce::ModifierKeys::rightButtonModifier, 10);
        mouseAt (p, {}, 10);
        juce::Component* menuWindow = nullptr;
        ASSERT_TRUE (waitFor (
            [&]
            {
                for (int i = desktop.getNumComponents(); --i >= 0;)
                    if (auto* c = desktop.getComponent (i);
                        c != panel.get() && c->isShowing() && c->isCurrentlyModal (false))
                        menuWindow = c;
                return menuWindow != nullptr;
            }));
        // The menu's window takes the window system's focus from the panel's window.
        panel->getPeer()->handleFocusLoss();
        // Choose the first entry (loading, then a re-analysis), or leave the menu, by keyboard.
        if (key.getKeyCode() == juce::KeyPress::returnKey)
            menuWindow->getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::downKey));
        menuWindow->getPeer()->handleKeyPress (key);
        ASSERT_TRUE (waitFor ([&] { return juce::Component::getCurrentlyModalComponent() == nullptr; }));
        // The menu's completion, which brings the panel's window to the front and so hands the
        // focus back, runs a little after its modal state ended: on a busy machine it could
        // otherwise come after the click below, far later than any user's click.
        ASSERT_TRUE (waitFor (
            [&]
            {
                for (int i = desktop.getNumComponents(); --i >= 0;)
                    if (desktop.getComponent (i) == menuWindow)
                        return false;
                return true;
            }));

        const auto field = panel->getLocalArea (&search, search.getLocalBounds()).getCentre();
        mouse.click (*panel, field, 50);
        // The window system's answer to the click arrives after it: the window has its focus again.
        panel->getPeer()->handleFocusGain();
        EXPECT_TRUE (waitFor ([&] { return search.hasKeyboardFocus (false); })) << "the first click was lost";
        ASSERT_TRUE (kelvotest::runPostedMessages()); // a focus change the click posted
        EXPECT_TRUE (search.hasKeyboardFocus (false));
        panel->getPeer()->handleKeyPress (juce::KeyPress ('c', {}, 'c'));
        EXPECT_TRUE (waitFor ([&] { return search.getText() == "c"; })) << "typed: " << search.getText();
    }

    const auto cell = cellPoint (rowOf ("Cold"), LibraryPanel::titleColumn);
    mouse.click (*panel, cell, 50);
    EXPECT_TRUE (waitFor ([&] { return panel->getTable().hasKeyboardFocus (true); }));
    ASSERT_TRUE (kelvotest::runPostedMessages());
    EXPECT_FALSE (search.hasKeyboardFocus (false)) << "a later click was overruled";
}
