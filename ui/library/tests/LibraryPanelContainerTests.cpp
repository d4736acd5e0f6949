// Container edits from the sidebar: the name dialogs worked through their window's keys, the
// container menu built and answered apart from its popup, the colour picker and the hand-over of
// a set, all read back from the database.

#include "testing/MessageLoopProbe.h"
#include "ui/library/tests/LibraryPanelTestSupport.h"

#include <iostream>

using namespace librarypaneltest;

namespace
{
using Row = LibraryPanel::SidebarRow;

// One line per menu entry: "id:text", "*" before a ticked one, "-" for a disabled one, "---" for
// a separator, a submenu as "text>[entries]".
juce::StringArray describe (const juce::PopupMenu& menu)
{
    juce::StringArray out;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSeparator)
            out.add ("---");
        else if (item.subMenu != nullptr)
            out.add (item.text + ">[" + describe (*item.subMenu).joinIntoString (", ") + "]");
        else
            out.add (juce::String (item.isEnabled ? "" : "-") + (item.isTicked ? "*" : "") +
                     juce::String (item.itemID) + ":" + item.text);
    }
    return out;
}

juce::String iconMenu (int ticked)
{
    const char* names[] = { "Standard", "Ordner", "Note", "Stern", "Herz", "Flamme", "Box" };
    juce::StringArray entries;
    for (int n = 0; n < 7; ++n)
        entries.add ((n == ticked ? "*" : "") + juce::String (2000 + n) + ":" + names[n]);
    return "Icon>[" + entries.joinIntoString (", ") + "]";
}

class LibraryPanelContainerTest : public LibraryPanelTest
{
protected:
    // A copy of the sidebar row of a container, as the menu takes it.
    Row containerRow (const juce::String& label)
    {
        const int row = sidebarRowOf (label);
        EXPECT_GE (row, 0) << label;
        return row >= 0 ? panel->getSidebarRows()[(size_t)row] : Row();
    }

    // The open dialog, once the messages posted while it was built have arrived (its field
    // hears of its first text through one); a user cannot type before that either.
    juce::AlertWindow* waitForAlert()
    {
        EXPECT_TRUE (waitFor ([this] { return alert() != nullptr && alert()->isShowing(); }));
        auto delivered = std::make_shared<bool> (false);
        juce::MessageManager::callAsync ([delivered] { *delivered = true; });
        EXPECT_TRUE (waitFor ([delivered] { return *delivered; }));
        return alert();
    }
    juce::StringArray buttonTexts (juce::AlertWindow& window)
    {
        juce::StringArray out;
        for (auto* child : window.getChildren())
            if (auto* b = dynamic_cast<juce::TextButton*> (child))
                out.add (b->getButtonText());
        return out;
    }
    // The message as the window describes itself: title, ". ", message.
    static juce::String messageOf (juce::AlertWindow& window)
    {
        return window.getDescription().fromFirstOccurrenceOf (window.getName() + ". ", false, false);
    }

    // Xvfb has no window manager to focus a new window; this does what one would. The dialog
    // then gives the focus to its name field.
    bool focusNameField (juce::AlertWindow& window)
    {
        auto* field = window.getTextEditor ("name");
        return field != nullptr && waitFor (
                                       [&]
                                       {
                                           window.getPeer()->grabFocus();
                                           return field->hasKeyboardFocus (false);
                                       });
    }

    // Keys go through the dialog's own window to whatever holds the focus there.
    void typeIn (juce::AlertWindow& window, const juce::String& text)
    {
        for (auto c : text)
            window.getPeer()->handleKeyPress (juce::KeyPress ((int)c, {}, c));
    }
    // The dialog's result is handled just before the window is deleted, so its write is queued
    // once the window is gone.
    void press (juce::AlertWindow& window, int keyCode)
    {
        juce::Component::SafePointer<juce::AlertWindow> safe (&window);
        window.getPeer()->handleKeyPress (juce::KeyPress (keyCode));
        ASSERT_TRUE (waitFor ([safe] { return safe == nullptr; }));
    }

    // Stored containers as "name/kind" in creation order.
    juce::String storedContainers()
    {
        return dbValue ("SELECT coalesce(group_concat(name || '/' || kind, ','), '') FROM "
                        "(SELECT name, kind FROM playlists ORDER BY id);");
    }
    juce::String stored (const juce::String& column, juce::int64 id)
    {
        return dbValue ("SELECT " + column + " FROM playlists WHERE id = " + juce::String (id) + ";");
    }
};
} // namespace

TEST_F (LibraryPanelContainerTest, CreationButtonsSitBelowTheSidebarInThePanelColours)
{
    auto* collection = buttonNamed ("+ SAMMLUNG");
    auto* playlist = buttonNamed ("+ PLAYLIST");
    ASSERT_NE (collection, nullptr);
    ASSERT_NE (playlist, nullptr);
    const auto list = panel->getSidebarList().getBounds();
    EXPECT_EQ (collection->getBounds(),
               juce::Rectangle<int> (list.getX(), list.getBottom() + 4, list.getWidth(), 24));
    EXPECT_EQ (playlist->getBounds(),
               juce::Rectangle<int> (list.getX(), collection->getBottom() + 2, list.getWidth(), 24));
    EXPECT_EQ (playlist->getBottom(), panel->getHeight() - 10);
    for (auto* b : { collection, playlist })
    {
        EXPECT_EQ (b->findColour (juce::TextButton::buttonColourId), theme::colour (theme::backgroundPanel));
        EXPECT_EQ (b->findColour (juce::TextButton::textColourOffId), theme::colour (theme::textSecondary));
    }
}

TEST_F (LibraryPanelContainerTest, NameDialogCreatesTrimmedContainersAndEscapeOrABlankNameNothing)
{
    struct Case
    {
        const char* button;
        const char* title;
        const char* typed;
        int key;
        const char* storedAfter;
    };
    const int enter = juce::KeyPress::returnKey, escape = juce::KeyPress::escapeKey;
    const Case cases[] = {
        { "+ SAMMLUNG", "Neue Sammlung", "  Warm Up  ", enter, "Warm Up/1" },
        { "+ PLAYLIST", "Neue Playlist", "Dup", enter, "Warm Up/1,Dup/0" },
        { "+ PLAYLIST", "Neue Playlist", " Dup", enter, "Warm Up/1,Dup/0,Dup/0" }, // names may repeat
        { "+ PLAYLIST", "Neue Playlist", "Nope", escape, "Warm Up/1,Dup/0,Dup/0" },
        { "+ SAMMLUNG", "Neue Sammlung", "   ", enter, "Warm Up/1,Dup/0,Dup/0" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        click (centreOf (*buttonNamed (c.button)));
        auto* window = waitForAlert();
        ASSERT_NE (window, nullptr);
        EXPECT_EQ (window->getName(), c.title);
        EXPECT_EQ (messageOf (*window), "Name:");
        EXPECT_EQ (buttonTexts (*window), juce::StringArray ("Erstellen", "Abbrechen"));
        auto* field = window->getTextEditor ("name");
        ASSERT_NE (field, nullptr);
        EXPECT_EQ (field->getText(), "");
        EXPECT_TRUE (focusNameField (*window));

        typeIn (*window, c.typed);
        EXPECT_EQ (field->getText(), c.typed);
        press (*window, c.key);
        EXPECT_EQ (storedContainers(), c.storedAfter);
    }

    // Both playlists named alike get a row; the view stays on the whole library.
    EXPECT_TRUE (waitFor (
        [this]
        {
            const auto& rows = panel->getSidebarRows();
            return std::count_if (rows.begin(), rows.end(), [] (const Row& r) { return r.label == "Dup"; }) ==
                       2 &&
                   sidebarRowOf ("Warm Up") >= 0;
        }));
    EXPECT_EQ (panel->getShownContainerId(), 0);
    EXPECT_EQ (panel->getSidebarList().getSelectedRow(), 0);

    // Confirmed after the panel went: nothing is created.
    click (centreOf (*buttonNamed ("+ PLAYLIST")));
    auto* window = waitForAlert();
    ASSERT_NE (window, nullptr);
    EXPECT_TRUE (focusNameField (*window));
    typeIn (*window, "Late");
    panel.reset();
    press (*window, enter);
    EXPECT_EQ (storedContainers(), "Warm Up/1,Dup/0,Dup/0");
}

TEST_F (LibraryPanelContainerTest, ContainerMenuListsItsEntriesByKindWithTheCurrentIconTicked)
{
    const auto set = makeContainer ("Friday", 2);
    makeContainer ("Crates", 1);
    const auto starred = makeContainer ("Starred", 0);
    const auto odd = makeContainer ("Odd", 0);
    {
        RawDb raw (lib.databaseFile);
        raw.exec ("UPDATE playlists SET icon = 3 WHERE id = " + juce::String (starred) + ";");
        raw.exec ("UPDATE playlists SET icon = 9 WHERE id = " + juce::String (odd) + ";");
        raw.exec ("UPDATE playlists SET icon = 6 WHERE id = " + juce::String (set) + ";");
    }
    showContainers ("Odd");

    const auto u = [] (const char* text) { return juce::String::fromUTF8 (text); };
    const auto rename = u ("1:Umbenennen …"), colour = u ("3:Farbe …");
    const auto deletePlaylist = u ("2:Playlist löschen");
    struct Case
    {
        const char* label;
        juce::StringArray expected;
    };
    const Case cases[] = {
        { "Friday",
          { "4:Im Set Creator bearbeiten", "---", rename, colour, iconMenu (6), "---", deletePlaylist } },
        { "Crates", { rename, colour, iconMenu (0), "---", u ("2:Sammlung löschen") } },
        { "Starred", { rename, colour, iconMenu (3), "---", deletePlaylist } },
        // An unknown number is drawn as the standard icon.
        { "Odd", { rename, colour, iconMenu (0), "---", deletePlaylist } },
    };
    for (const auto& c : cases)
    {
        const auto menu = describe (LibraryPanel::buildContainerMenu (containerRow (c.label)));
        EXPECT_EQ (menu, c.expected) << c.label << ": " << menu.joinIntoString (" | ");
    }

    // A right-click on a container row opens the menu; on a header it does not.
    // The open menu is the modal component.
    const auto popupOpen = [] { return juce::Component::getNumCurrentlyModalComponents() > 0; };
    mouseAt (sidebarPoint (sidebarRowOf ("SAMMLUNGEN")), {}, 1000);
    mouseAt (sidebarPoint (sidebarRowOf ("SAMMLUNGEN")), juce::ModifierKeys::rightButtonModifier, 10);
    mouseAt (sidebarPoint (sidebarRowOf ("SAMMLUNGEN")), {}, 10);
    ASSERT_TRUE (kelvotest::runPostedMessages());
    EXPECT_FALSE (popupOpen());
    mouseAt (sidebarPoint (sidebarRowOf ("Crates")), {}, 1000);
    mouseAt (sidebarPoint (sidebarRowOf ("Crates")), juce::ModifierKeys::rightButtonModifier, 10);
    mouseAt (sidebarPoint (sidebarRowOf ("Crates")), {}, 10);
    EXPECT_TRUE (waitFor (popupOpen));
    // Dismissed: nothing is written.
    juce::PopupMenu::dismissAllActiveMenus();
    EXPECT_TRUE (waitFor ([&] { return !popupOpen(); }));
    EXPECT_EQ (storedContainers(), "Friday/2,Crates/1,Starred/0,Odd/0");
    EXPECT_EQ (alert(), nullptr);
}

TEST_F (LibraryPanelContainerTest, IconChoiceStoresItsNumberAndTheMenuTicksIt)
{
    const auto id = makeContainer ("Crates", 1);
    showContainers ("Crates");
    for (const int icon : { 3, 0, 6 })
    {
        panel->handleContainerMenuResult (containerRow ("Crates"), LibraryPanel::firstIconItem + icon);
        EXPECT_EQ (stored ("icon", id), juce::String (icon));
        ASSERT_TRUE (waitFor ([&] { return containerRow ("Crates").icon == icon; })) << icon;
        EXPECT_EQ (describe (LibraryPanel::buildContainerMenu (containerRow ("Crates")))[2], iconMenu (icon));
    }
    // Dismissed or unknown results change nothing.
    for (const int result : { 0, 1999, 2007, 5 })
        panel->handleContainerMenuResult (containerRow ("Crates"), result);
    EXPECT_EQ (stored ("icon", id), "6");
    EXPECT_EQ (stored ("name", id), "Crates");
    EXPECT_EQ (alert(), nullptr);
}

TEST_F (LibraryPanelContainerTest, ColourPickerStartsAtTheAccentAndStoresEachStepOpaque)
{
    const auto plain = makeContainer ("Plain", 0);
    const auto blue = makeContainer ("Blue", 0);
    {
        RawDb raw (lib.databaseFile);
        raw.exec ("UPDATE playlists SET color = " + juce::String ((juce::int64)0xff2040e0u) +
                  " WHERE id = " + juce::String (blue) + ";");
    }
    showContainers ("Plain");
    const auto storedColour = [&] (juce::int64 id)
    { return (juce::uint32)stored ("color", id).getLargeIntValue(); };

    panel->handleContainerMenuResult (containerRow ("Plain"), LibraryPanel::colourContainerItem);
    ASSERT_TRUE (waitFor (
        [this]
        {
            return panel->getContainerColourSelector() != nullptr &&
                   panel->getContainerColourSelector()->isShowing();
        }));
    auto* selector = panel->getContainerColourSelector();
    EXPECT_EQ (selector->getContainerId(), plain);
    EXPECT_EQ (selector->getWidth(), 240);
    EXPECT_EQ (selector->getHeight(), 280);
    EXPECT_EQ (selector->getCurrentColour(), theme::colour (theme::accentPrimary));
    auto* box = selector->findParentComponentOfClass<juce::CallOutBox>();
    ASSERT_NE (box, nullptr);
    EXPECT_TRUE (box->isOnDesktop());
    // The box points at the sidebar list: it lies beside or over the list's screen area.
    const auto listArea = panel->getSidebarList().getScreenBounds();
    EXPECT_TRUE (box->getScreenBounds().expanded (2).intersects (listArea));
    EXPECT_EQ (storedColour (plain), 0u) << "opening writes nothing";

    // Each slider step is stored on its own, with full alpha.
    juce::Array<juce::Slider*> sliders;
    for (auto* child : selector->getChildren())
        if (auto* s = dynamic_cast<juce::Slider*> (child); s != nullptr && s->isVisible())
            sliders.add (s);
    ASSERT_EQ (sliders.size(), 3) << "red, green and blue; no alpha";
    const std::pair<int, double> steps[] = { { 0, 0x10 }, { 1, 0x80 }, { 2, 0xf0 } };
    for (const auto& [slider, value] : steps)
    {
        sliders[slider]->setValue (value, juce::sendNotificationSync);
        const auto expected = selector->getCurrentColour().withAlpha ((juce::uint8)0xff).getARGB();
        EXPECT_TRUE (waitFor ([&] { return storedColour (plain) == expected; }))
            << slider << ": " << juce::String::toHexString ((juce::int64)storedColour (plain));
    }
    EXPECT_EQ (storedColour (plain), 0xff1080f0u);

    // A colour handed in with low alpha is still stored opaque.
    selector->setCurrentColour (juce::Colour (0x40336699u), juce::sendNotification);
    EXPECT_TRUE (waitFor ([&] { return storedColour (plain) == 0xff336699u; }));

    box->dismiss();
    ASSERT_TRUE (waitFor ([this] { return panel->getContainerColourSelector() == nullptr; }));

    // A container with a colour starts at its own.
    ASSERT_TRUE (waitFor ([&] { return containerRow ("Plain").colour == 0xff336699u; }));
    panel->handleContainerMenuResult (containerRow ("Blue"), LibraryPanel::colourContainerItem);
    ASSERT_TRUE (waitFor ([this] { return panel->getContainerColourSelector() != nullptr; }));
    EXPECT_EQ (panel->getContainerColourSelector()->getCurrentColour(), juce::Colour (0xff2040e0u));

    // Closed with the panel, the picker writes no more.
    auto* last = panel->getContainerColourSelector();
    panel.reset();
    last->setCurrentColour (juce::Colours::red, juce::sendNotificationSync);
    EXPECT_EQ (storedColour (blue), 0xff2040e0u);
}

TEST_F (LibraryPanelContainerTest, DeletingTheShownContainerAsksNothingAndFallsBackToTheLibrary)
{
    const auto id = makeContainer ("Crates", 1, { "Cold", "100% Pure" });
    makeContainer ("Keep", 0);
    showContainers ("Crates");
    click (sidebarPoint (sidebarRowOf ("Crates")));
    ASSERT_TRUE (waitForRows (2));
    ASSERT_EQ (panel->getShownContainerId(), id);

    panel->handleContainerMenuResult (containerRow ("Crates"), LibraryPanel::deleteContainerItem);
    EXPECT_EQ (alert(), nullptr);
    EXPECT_EQ (storedContainers(), "Keep/0");
    ASSERT_TRUE (
        waitFor ([this] { return panel->getShownContainerId() == 0 && sidebarRowOf ("Crates") < 0; }));
    ASSERT_TRUE (waitForRows (5));
    EXPECT_EQ (panel->getSidebarList().getSelectedRow(), 0);
    EXPECT_EQ (countOf ("tracks"), "5") << "its tracks stay in the library";
}

TEST_F (LibraryPanelContainerTest, RenameDialogOffersTheNameTheMenuSaw)
{
    const auto id = makeContainer ("Old", 0);
    showContainers ("Old");
    const auto seen = containerRow ("Old");
    lib.service->renamePlaylist (id, "Elsewhere");
    ASSERT_TRUE (waitFor ([this] { return sidebarRowOf ("Elsewhere") >= 0; }));

    struct Case
    {
        const char* typed;
        int key;
        const char* storedAfter;
    };
    const Case cases[] = {
        { "   ", juce::KeyPress::returnKey, "Elsewhere" },
        { "Nope", juce::KeyPress::escapeKey, "Elsewhere" },
        { " Fresh  ", juce::KeyPress::returnKey, "Fresh" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        panel->handleContainerMenuResult (seen, LibraryPanel::renameContainerItem);
        auto* window = waitForAlert();
        ASSERT_NE (window, nullptr);
        EXPECT_EQ (window->getName(), "Umbenennen");
        EXPECT_EQ (messageOf (*window), "Neuer Name:");
        EXPECT_EQ (buttonTexts (*window),
                   juce::StringArray (juce::String::fromUTF8 ("Übernehmen"), juce::String ("Abbrechen")));
        auto* field = window->getTextEditor ("name");
        ASSERT_NE (field, nullptr);
        EXPECT_EQ (field->getText(), "Old");
        // The field selects its text when it takes the focus, so typing replaces it.
        EXPECT_TRUE (focusNameField (*window));
        typeIn (*window, c.typed);
        EXPECT_EQ (field->getText(), c.typed);
        press (*window, c.key);
        EXPECT_EQ (stored ("name", id), c.storedAfter);
    }
}

TEST_F (LibraryPanelContainerTest, EditingASetHandsItToTheSetCreator)
{
    const auto friday = makeContainer ("Friday", 2);
    const auto saturday = makeContainer ("Saturday", 2);
    makeContainer ("Crates", 1);
    showContainers ("Saturday");

    // Only a set is handed over.
    panel->handleContainerMenuResult (containerRow ("Crates"), LibraryPanel::editSetItem);
    ASSERT_TRUE (kelvotest::runPostedMessages());
    EXPECT_EQ (panel->getSetCreatorWindow(), nullptr);

    panel->handleContainerMenuResult (containerRow ("Friday"), LibraryPanel::editSetItem);
    ASSERT_TRUE (waitFor (
        [this]
        { return panel->getSetCreatorWindow() != nullptr && panel->getSetCreatorWindow()->isShowing(); }));
    auto* window = panel->getSetCreatorWindow();
    ASSERT_NE (panel->getSetCreatorPanel(), nullptr);
    // The page edits the set once the source list and the set's tracks have arrived.
    EXPECT_TRUE (waitFor ([&] { return panel->getSetCreatorPanel()->getEditedSetId() == friday; }));
    EXPECT_EQ (panel->getSetCreatorPanel()->getSetName(), "Friday");

    // With the window open, the other set is loaded into it.
    panel->handleContainerMenuResult (containerRow ("Saturday"), LibraryPanel::editSetItem);
    EXPECT_EQ (panel->getSetCreatorWindow(), window);
    EXPECT_TRUE (waitFor ([&] { return panel->getSetCreatorPanel()->getEditedSetId() == saturday; }));
    EXPECT_TRUE (waitFor ([this] { return panel->getSetCreatorPanel()->getSetName() == "Saturday"; }));
    EXPECT_EQ (panel->getShownContainerId(), 0) << "the library view stays as it was";
}

// A set of 100,000 tracks: shown in the table and handed to the Set Creator, the message loop
// keeps answering while the library reads it and the page builds it (with the tracks a set can
// hold, in the set's order).
TEST_F (LibraryPanelContainerTest, AHugeSetIsShownAndEditedWhileTheMessageLoopAnswers)
{
    constexpr int huge = 100000;
    RawDb raw (lib.databaseFile);
    raw.exec (
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + juce::String (huge) +
        ") INSERT INTO tracks (file_path, title, bpm, key, duration) SELECT '/nowhere/h' || i || '.wav', "
        "'H' || i, 120, 'Am', 240 FROM n;");
    const auto set = makeContainer ("Huge", 2);
    raw.exec ("INSERT INTO playlist_tracks (playlist_id, track_id, position) SELECT " + juce::String (set) +
              ", id, " + juce::String (huge) + " - id FROM tracks WHERE title LIKE 'H%';");
    showContainers ("Huge");

    kelvotest::MessageLoopProbe shown;
    int answersWhileShowing = 0;
    panel->showContainer (set);
    EXPECT_TRUE (shown.runUntil ([this] { return panel->getRows().size() == (size_t)huge; }, waitMs * 12,
                                 [&] { ++answersWhileShowing; }));
    EXPECT_GT (answersWhileShowing, 10);
    ASSERT_FALSE (panel->getRows().empty());
    EXPECT_EQ (panel->getRows().front().title, "H" + juce::String (huge));

    panel->handleContainerMenuResult (containerRow ("Huge"), LibraryPanel::editSetItem);
    ASSERT_NE (panel->getSetCreatorPanel(), nullptr);
    kelvotest::MessageLoopProbe edited;
    int answersWhileEditing = 0;
    EXPECT_TRUE (edited.runUntil (
        [this] {
            return panel->getSetCreatorPanel()->getResult().rows.size() ==
                   (size_t)SetCreatorPanel::maxSetTracks;
        },
        waitMs * 12, [&] { ++answersWhileEditing; }));
    EXPECT_GT (answersWhileEditing, 10);
    const auto& page = *panel->getSetCreatorPanel();
    ASSERT_FALSE (page.getResult().rows.empty());
    EXPECT_EQ (page.getCandidates()[(size_t)page.getResult().rows.front().candidateIndex].title,
               "H" + juce::String (huge));
    std::cout << "huge set: shown in the table with " << answersWhileShowing << " answers, longest turn gap "
              << shown.longestGapMs << " ms; opened in the Set Creator with " << answersWhileEditing
              << " answers, longest turn gap " << edited.longestGapMs << " ms" << std::endl;
}
