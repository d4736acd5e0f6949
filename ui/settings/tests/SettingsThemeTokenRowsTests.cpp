// The end of page 0: one group per theme token group, floats before colours, in the token tables'
// order, and all of it dimmed in the low-resource mode.

#include "settings/Settings.h"
#include "settings/ThemeManager.h"
#include "ui/settings/tests/SettingsTestTools.h"

#include <gtest/gtest.h>

using namespace settingstest;

namespace
{
// Page 0's rows after the import and export rows the constructor registers.
std::vector<const SettingsPanel::RowEntry*> tokenRows (const SettingsPanel& panel)
{
    // The pointers refer to entries stored in the panel, so use them only while the panel lives
    // and its rows stay as they are.
    std::vector<const SettingsPanel::RowEntry*> found;
    int skipped = 0;
    // The counter moves only for page 0 rows, because the page test comes first and
    // short-circuits. The first two such rows see 0 and 1 and are dropped; the third sees 2 and is
    // kept.
    for (const auto& entry : panel.getRows())
        if (entry.page == SettingsPanel::themesPage && skipped++ >= 2)
            found.push_back (&entry);
    return found;
}
} // namespace

TEST (SettingsThemeTokenRows, SevenGroupsHoldEveryTokenFloatsFirstInTableOrder)
{
    auto panel = barePanel();
    const auto rows = tokenRows (*panel);
    // Seven headers, 7 floats and 75 colours make 89 rows. A failure stops the test here, before
    // the detailed checks.
    ASSERT_EQ (rows.size(), 7u + 7u + 75u);

    // Per group: its float and colour ids as the rows hold them, and the order of the groups.
    std::vector<std::string> groups;
    // Looking up a group with square brackets creates an empty list for it, so a group without
    // floats simply counts as zero below.
    std::map<std::string, std::vector<std::string>> floats, colours;
    std::vector<std::string> allFloats, allColours;
    for (auto* entry : rows)
    {
        // No token row carries a condition of its own, so the dimming checked in the next test
        // cannot come from enabledWhen.
        EXPECT_EQ (entry->deck, -1);
        EXPECT_EQ (entry->enabledWhen, nullptr);
        if (auto* h = dynamic_cast<SettingsPanel::GroupHeader*> (entry->component))
        {
            EXPECT_EQ (entry->height, 30);
            groups.push_back (h->getCaption().toStdString());
        }
        else if (auto* f = dynamic_cast<SettingsPanel::FloatRow*> (entry->component))
        {
            EXPECT_EQ (entry->height, 28);
            // This has to stop the test: calling back() on an empty vector is undefined, which is
            // what a token row ahead of the first header would lead to.
            ASSERT_FALSE (groups.empty());
            // Colours already recorded for the current group mean that this float came too late.
            EXPECT_TRUE (colours[groups.back()].empty()) << "float after colour in " << groups.back();
            EXPECT_EQ (f->property->group, groups.back());
            floats[groups.back()].push_back (f->property->identifier);
            allFloats.push_back (f->property->identifier);
        }
        else if (auto* c = dynamic_cast<SettingsPanel::ColourRow*> (entry->component))
        {
            EXPECT_EQ (entry->height, 24);
            ASSERT_FALSE (groups.empty());
            EXPECT_EQ (c->property->group, groups.back());
            colours[groups.back()].push_back (c->property->identifier);
            allColours.push_back (c->property->identifier);
        }
        else
        {
            ADD_FAILURE() << "unexpected row kind";
        }
    }
    EXPECT_EQ (groups,
               (std::vector<std::string>{ "Basis", "Panels & Buttons", "Text & Akzente", "Decks & Hotcues",
                                          "Waveforms", "Mixer & Meter", "Library" }));
    // Floats first, then colours. The columns add up to 7 and 75, matching the row total above, so
    // a new token changes both places.
    const std::pair<const char*, std::pair<size_t, size_t>> counts[]{
        { "Basis", { 1, 5 } },          { "Panels & Buttons", { 1, 14 } },
        { "Text & Akzente", { 0, 8 } }, { "Decks & Hotcues", { 0, 17 } },
        { "Waveforms", { 5, 14 } },     { "Mixer & Meter", { 0, 6 } },
        { "Library", { 0, 11 } },
    };
    for (const auto& [group, n] : counts)
    {
        EXPECT_EQ (floats[group].size(), n.first) << group;
        EXPECT_EQ (colours[group].size(), n.second) << group;
    }
    EXPECT_EQ (floats["Waveforms"].front(), "waveCoreHeight");
    EXPECT_EQ (colours["Library"].back(), "stripeHigh");
    EXPECT_EQ (colours["Basis"].front(), "backgroundPrimary");

    // Every token appears exactly once.
    std::set<std::string> uniqueColours (allColours.begin(), allColours.end());
    // A set drops duplicates, so a colour listed twice in place of another would leave it smaller
    // than the token table.
    EXPECT_EQ (uniqueColours.size(), ThemeManager::colourProperties().size());
    EXPECT_EQ (allFloats.size(), ThemeManager::floatProperties().size());
}

TEST (SettingsThemeTokenRows, LowResourceModeDimsEveryTokenRow)
{
    ProcessValues restore;
    auto panel = barePanel();
    // Low-resource mode comes first so that the second pass also proves the rows wake up again.
    for (bool low : { true, false })
    {
        settings::daZoLowResMode.store (low);
        // The flag is stored directly, past any control, so the panel is told to work out its row
        // states again.
        panel->updateRowStates();
        int enabled = 0;
        const auto rows = tokenRows (*panel);
        for (auto* entry : rows)
            enabled += entry->component->isEnabled() ? 1 : 0;
        // Either no row is enabled or all 89 are; a number in between means some rows ignore the
        // mode.
        EXPECT_EQ (enabled, low ? 0 : (int)rows.size()) << low;
    }
}
