// The "Deck-Layout" page: its three rows, the view choice shared with the themes page's row, the
// two-line note and the page's reset.

#include "ui/settings/tests/SettingsTestTools.h"

#include <gtest/gtest.h>

using namespace settingstest;

namespace
{
// Checks the deck layout page through a bare panel: its fixed row order, the note's visibility,
// and the path of a view choice. Choosing a view in the box calls the owner with a deck count,
// changes the panel's view choice, refreshes the matching row on the themes page and sets the
// status text. The reset button takes the same path back to four decks. pageRows returns pointers
// into the panel's row list, so they must not outlive the panel.
std::vector<const SettingsPanel::RowEntry*> pageRows (const SettingsPanel& panel, int page)
{
    std::vector<const SettingsPanel::RowEntry*> found;
    for (const auto& entry : panel.getRows())
        if (entry.page == page)
            found.push_back (&entry);
    return found;
}

// The view choice is the second row of the page, after the header. at throws if the page has fewer
// rows. The cast is only checked with EXPECT because ASSERT cannot be used in a function that
// returns a value.
SettingsPanel::ChoiceRow& viewRow (const SettingsPanel& panel)
{
    auto* row = dynamic_cast<SettingsPanel::ChoiceRow*> (
        pageRows (panel, SettingsPanel::deckLayoutPage).at (1)->component);
    EXPECT_NE (row, nullptr);
    return *row;
}
} // namespace

TEST (SettingsDeckLayoutPage, HeaderChoiceAndNoteInOrderWithTheirHeights)
{
    auto panel = barePanel (SettingsPanel::deckLayoutPage);
    const auto rows = pageRows (*panel, SettingsPanel::deckLayoutPage);
    ASSERT_EQ (rows.size(), 3u);
    EXPECT_NE (dynamic_cast<SettingsPanel::GroupHeader*> (rows[0]->component), nullptr);
    EXPECT_NE (dynamic_cast<SettingsPanel::ChoiceRow*> (rows[1]->component), nullptr);
    EXPECT_EQ (rows[2]->component, &panel->deckLayoutNote);
    const int heights[]{ 30, 28, 44 };
    for (size_t i = 0; i < rows.size(); ++i)
    {
        EXPECT_EQ (rows[i]->height, heights[i]) << i;
        // -1 ties the row to no deck, and an empty enabledWhen means that no condition dims it.
        EXPECT_EQ (rows[i]->deck, -1) << i;
        EXPECT_EQ (rows[i]->enabledWhen, nullptr) << i;
    }

    auto& row = viewRow (*panel);
    EXPECT_EQ (row.caption, "Ansicht");
    EXPECT_EQ (row.firstValue, 0);
    ASSERT_EQ (row.box.getNumItems(), 2);
    EXPECT_EQ (row.box.getItemText (0), "4-Deck (Standard)");
    EXPECT_EQ (row.box.getItemText (1), "2-Deck kompakt");

    const auto lines = juce::StringArray::fromLines (panel->deckLayoutNote.getText());
    ASSERT_EQ (lines.size(), 2);
    EXPECT_TRUE (lines[0].startsWith ("2 Decks: Deck 3/4, FX 3/4"));
    EXPECT_EQ (lines[1], "Vorhandene MIDI-Zuweisungen bleiben gespeichert.");
    EXPECT_EQ (panel->deckLayoutNote.findColour (juce::Label::textColourId),
               theme::colour (theme::textSecondary));
    EXPECT_FLOAT_EQ (panel->deckLayoutNote.getFont().getHeight(), 11.0f);
}

TEST (SettingsDeckLayoutPage, NoteSitsBelowTheChoiceOnItsPageOnlyWhateverTheDeckCount)
{
    for (int decks : { 2, 4 })
    {
        auto panel = barePanel (SettingsPanel::deckLayoutPage, decks);
        auto& note = panel->deckLayoutNote;
        EXPECT_TRUE (note.isVisible()) << decks;
        EXPECT_GE (note.getY(), viewRow (*panel).getBottom()) << decks;
        // The box starts from the deck count the panel was built with: two decks select id 2, four
        // decks id 1.
        EXPECT_EQ (viewRow (*panel).box.getSelectedId(), decks == 2 ? 2 : 1) << decks;
        for (int page : { 0, 1, 5, 10, 11 })
        {
            // The same panel moves to other pages, so the note has to be hidden by the page change
            // and not just absent from the start.
            panel->showPage (page);
            EXPECT_FALSE (note.isVisible()) << decks << " page " << page;
        }
    }
}

TEST (SettingsDeckLayoutPage, ChoosingAViewTellsTheOwnerUpdatesBothRowsAndReportsIt)
{
    struct Case
    {
        int startDecks, chosenId, decks, choice;
        const char* status;
        const char* themesRowText;
    };
    // The position in the box and the deck count run in opposite directions: id 2 is choice 1 and
    // reports 2 decks, id 1 is choice 0 and reports 4. The last column is the themes row's own
    // wording for the same choice.
    const Case cases[]{
        { 4, 2, 2, 1, "2-Deck-Ansicht aktiv: Deck 3/4 sind nicht verfügbar", "2 Decks (weniger Last)" },
        { 2, 1, 4, 0, "4-Deck-Ansicht aktiv", "4 Decks" },
    };
    for (const auto& c : cases)
    {
        auto panel = barePanel (SettingsPanel::deckLayoutPage, c.startDecks);
        std::vector<int> counts;
        panel->onDeckCountChanged = [&counts] (int n) { counts.push_back (n); };
        viewRow (*panel).box.setSelectedId (c.chosenId, juce::sendNotificationSync);
        // Comparing the whole list shows that the owner is told exactly once, even though two rows
        // are updated.
        EXPECT_EQ (counts, std::vector<int> ({ c.decks }));
        EXPECT_EQ (panel->getDeckViewChoice(), c.choice);
        EXPECT_EQ (panel->getStatusText(), juce::String::fromUTF8 (c.status));
        EXPECT_EQ (panel->getDeckViewRow().box.getText(), c.themesRowText);
    }

    // Without an owner the choice still lands, refreshes and reports.
    auto panel = barePanel (SettingsPanel::deckLayoutPage);
    viewRow (*panel).box.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (panel->getDeckViewChoice(), 1);
    EXPECT_EQ (panel->getDeckViewRow().box.getSelectedId(), 2);
    EXPECT_TRUE (panel->getStatusText().startsWith ("2-Deck-Ansicht"));
}

TEST (SettingsDeckLayoutPage, ResetShowsFourDecksInTheChoice)
{
    auto defaults = factoryDefaults();
    auto panel = barePanel (SettingsPanel::deckLayoutPage, 2);
    // The panel gets a plain pointer, so defaults is declared before it and is destroyed after it.
    panel->factoryDefaults = defaults.get();
    std::vector<int> counts;
    panel->onDeckCountChanged = [&counts] (int n) { counts.push_back (n); };
    EXPECT_EQ (viewRow (*panel).box.getSelectedId(), 2);
    panel->getResetButton().triggerClick();
    // triggerClick only queues the click, so the test has to let messages run until the owner has
    // been called.
    EXPECT_TRUE (waitFor ([&counts] { return !counts.empty(); }));
    EXPECT_EQ (counts, std::vector<int> ({ 4 }));
    EXPECT_EQ (panel->getDeckViewChoice(), 0);
    EXPECT_EQ (viewRow (*panel).box.getSelectedId(), 1);
}
