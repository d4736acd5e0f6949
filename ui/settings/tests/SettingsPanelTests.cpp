// The settings window's frame: pages and their availability, the page list, the layout of the
// row pages and the accordion, the row states in the low-resource mode, the fixed controls, the
// coalesced colour refresh and the one colour call-out.

#include "install/InstallPanel.h"
#include "settings/JogOptions.h"
#include "settings/Localisation.h"
#include "settings/Settings.h"
#include "testing/TestAudioDevice.h"
#include "ui/settings/tests/SettingsTestTools.h"

#include <gtest/gtest.h>

using namespace settingstest;

namespace
{
// Searches depth first: a child is tested, then its whole subtree, before the next sibling. The
// text must match exactly, the root itself is not tested, and nullptr means no label matched. The
// component tree still owns the label returned.
juce::Label* findLabel (juce::Component& root, const juce::String& text)
{
    for (auto* child : root.getChildren())
    {
        if (auto* label = dynamic_cast<juce::Label*> (child); label != nullptr && label->getText() == text)
            return label;
        if (auto* found = findLabel (*child, text))
            return found;
    }
    return nullptr;
}

} // namespace

// Two rules are compared here. Building the panel clamps the requested page to 0..18 and, in the
// low-resource mode, turns pages 8 and 9 into page 0. Calling showPage afterwards clamps and does
// nothing more, so a request for 8 with the flag set starts on 0 and then shows 8.
TEST (SettingsPanel, InitialPageIsClampedAndAvoidsTheJogPagesInTheLowResourceMode)
{
    ProcessValues restore;
    struct Case
    {
        int requested;
        bool lowRes;
        int shown;
    };
    for (const auto& c :
         { Case{ -3, false, 0 }, Case{ 25, false, 18 }, Case{ 5, false, 5 }, Case{ 8, false, 8 },
           Case{ 8, true, 0 }, Case{ 9, true, 0 }, Case{ 11, true, 11 } })
    {
        // The flag has to be stored before the panel is built, because the starting page is
        // settled during construction.
        settings::daZoLowResMode.store (c.lowRes);
        auto panel = barePanel (c.requested);
        EXPECT_EQ (panel->getCurrentPage(), c.shown) << "requested " << c.requested << " low " << c.lowRes;
        panel->showPage (c.requested);
        EXPECT_EQ (panel->getCurrentPage(), juce::jlimit (0, 18, c.requested));
    }
}

// One panel serves all the cases: the answers follow the stored values at the moment of the call,
// without rebuilding the panel or telling it of a change.
TEST (SettingsPanel, PageAvailabilityFollowsTheLowResourceFlagAndTheEditedDecksDisplayType)
{
    ProcessValues restore;
    auto panel = barePanel();
    settings::jogSettingsDeck.store (2);
    settings::jogFx (2).displayType.store (1);
    struct Case
    {
        bool lowRes;
        int displayTypeOfDeck2;
        int editedDeck;
        bool page8, page9, page5;
    };
    // Page 8 depends on the flag alone, page 9 also on the display type of the deck being edited.
    // In the second case deck 2 has type 1 and is edited, so page 9 is refused; in the third, deck
    // 2 keeps type 1 but deck 1 is edited, and page 9 is offered.
    for (const auto& c : { Case{ false, 0, 2, true, true, true }, Case{ false, 1, 2, true, false, true },
                           Case{ false, 1, 1, true, true, true }, Case{ false, 1, 7, true, true, true },
                           Case{ true, 0, 2, false, false, true } })
    {
        settings::daZoLowResMode.store (c.lowRes);
        settings::jogFx (2).displayType.store (c.displayTypeOfDeck2);
        settings::jogSettingsDeck.store (c.editedDeck);
        EXPECT_EQ (panel->isPageAvailable (8), c.page8);
        EXPECT_EQ (panel->isPageAvailable (9), c.page9) << "deck " << c.editedDeck;
        EXPECT_EQ (panel->isPageAvailable (5), c.page5);
    }
    // Deck 7 clamps to deck 3, whose display type is 0.
}

TEST (SettingsPanel, PageListHitsItemsByTheirBandsAndRefusesHeadersAndUnavailablePages)
{
    ProcessValues restore;
    auto panel = barePanel (5);
    auto& nav = panel->getNavList();
    ASSERT_EQ (nav.getItems().size(), 22u);
    struct Case
    {
        int y, item;
    };
    // Index 22 is one past the last item, so its top is the bottom edge of item 21: end - 1 still
    // hits that item and end hits nothing.
    const int end = nav.itemTop (22);
    // The bands include their top pixel and exclude the next band's top. Item 0 covers y 8 to 37
    // (30 px) and item 1 covers 38 to 65 (28 px); 7 lies above the first band and gives -1.
    for (const auto& c : { Case{ 7, -1 }, Case{ 8, 0 }, Case{ 37, 0 }, Case{ 38, 1 }, Case{ 65, 1 },
                           Case{ 66, 2 }, Case{ end - 1, 21 }, Case{ end, -1 }, Case{ -20, -1 } })
        EXPECT_EQ (nav.itemAt (c.y), c.item) << "y " << c.y;

    // Five pixels below an item's top is inside its band for headers and pages alike, so the click
    // does not depend on the height of the item.
    const auto clickItem = [&] (int index) { click (nav, { 40, nav.itemTop (index) + 5 }); };
    clickItem (0); // the "DESIGN" header
    EXPECT_EQ (panel->getCurrentPage(), 5);
    clickItem (3); // Deck-Layout
    EXPECT_EQ (panel->getCurrentPage(), 16);
    clickItem (21); // Über / Lizenz
    EXPECT_EQ (panel->getCurrentPage(), 15);

    // With deck 0 edited and its display type at 1, page 9 is unavailable and the click leaves
    // page 15 showing. The same click works once the type is back to 0, so the list checks
    // availability at the click, not when it is built.
    settings::jogSettingsDeck.store (0);
    settings::jogFx (0).displayType.store (1);
    clickItem (12); // Jogwheel-Ringtext, LCD display chosen
    EXPECT_EQ (panel->getCurrentPage(), 15);
    settings::jogFx (0).displayType.store (0);
    clickItem (12);
    EXPECT_EQ (panel->getCurrentPage(), 9);

    // Page 9 is already showing when the flag is set, and it stays. The click on item 11 is
    // refused without moving the panel to another page.
    settings::daZoLowResMode.store (true);
    clickItem (11); // Jogwheel & Anzeige
    EXPECT_EQ (panel->getCurrentPage(), 9);
}

// Every page's label in the list keeps its whole text in every language: a long one is made
// smaller, then put on two lines within its band, never cut ("Forme d'onde · mini et
// bibliothèque", "Волновая форма · битматчинг").
TEST (SettingsPanel, PageLabelsFitTheListInEveryLanguage)
{
    // The language belongs to one shared instance, so it is put back however the test's scope is
    // left. Other tests here compare German texts and would fail if the last language of the loop
    // stayed set.
    struct German
    {
        ~German() { Localisation::instance().setLanguage (Localisation::germanId); }
    } german;
    constexpr float smallestReadable = 9.5f;
    const int width = SettingsPanel::NavList::labelWidth (SettingsPanel::navWidth);
    for (const auto* code : { "de", "en", "fr", "es", "it", "pt", "nl", "pl", "ru", "uk", "el", "hu", "fi",
                              "tr", "vi", "th", "ja" })
    {
        // The language is chosen before the panel is built, so that the list's labels are made in
        // it.
        Localisation::instance().setLanguage (Localisation::languageIdForCode (code));
        auto panel = barePanel (5);
        int twoLines = 0;
        // The layout takes the selected state as an argument, so a label that fits in one state
        // may not fit in the other; both are measured.
        for (const auto& item : panel->getNavList().getItems())
            for (const bool selected : { false, true })
            {
                if (item.isHeader)
                    continue;
                const auto label = SettingsPanel::NavList::labelLayout (item.label, width, selected);
                // Each line counts with its font height rounded up to whole pixels: a 12.3 px font
                // takes 13 per line, so two lines need 26 px of the item's height.
                bool fits = label.font.getHeight() >= smallestReadable && label.lines.size() <= 2 &&
                            std::ceil (label.font.getHeight()) * (float)label.lines.size() <=
                                (float)SettingsPanel::NavList::itemHeight;
                // The half pixel allows for rounding in the measured text widths, which are
                // fractions.
                for (const auto& line : label.lines)
                    fits = fits && label.font.getStringWidthFloat (line) <= (float)width + 0.5f;
                EXPECT_TRUE (fits) << code << ": '" << item.label << "' at " << label.font.getHeight()
                                   << " px on " << label.lines.size() << " lines";
                // Joining the lines with single spaces must give back the label exactly, so a lost
                // word, an added ellipsis or a break inside a word fails here even if the lines
                // fit.
                EXPECT_EQ (label.lines.joinIntoString (" "), item.label) << code;
                // A label is counted once for each state in which it wraps, so the sum can exceed
                // the number of labels; the German check needs nothing but zero.
                twoLines += label.lines.size() > 1 ? 1 : 0;
            }
        if (juce::String (code) == "de")
            EXPECT_EQ (twoLines, 0) << "the German labels keep one line";
    }
}

TEST (SettingsPanel, ThemesPageRowsStartBelowTheFixedSectionAndOtherPagesAtTheTop)
{
    ProcessValues restore;
    auto panel = barePanel();
    // This is a reference to the panel's own row list, so the positions read after a page change
    // further down are the new ones.
    const auto& rows = panel->getRows();
    ASSERT_GE (rows.size(), 2u);
    EXPECT_EQ (rows[0].height, 30);
    EXPECT_EQ (rows[1].height, 123);
    EXPECT_EQ (rows[0].page, 0);
    ASSERT_NE (dynamic_cast<SettingsPanel::GroupHeader*> (rows[0].component), nullptr);
    // The fixed section of the themes page takes the space above 902. Rows then follow without
    // gaps, so the second starts at 902 + 30 = 932.
    EXPECT_EQ (rows[0].component->getY(), 902);
    EXPECT_EQ (rows[1].component->getY(), 932);
    EXPECT_TRUE (panel->getRenderStyleBox().isVisible());
    EXPECT_EQ (panel->getRenderStyleBox().getY(), 372);

    const int cw = panel->getContent().getWidth();
    // The widths are derived in two steps: the content is 10 narrower than the viewport, and a row
    // is 28 narrower than the content.
    EXPECT_EQ (cw, panel->getViewport().getWidth() - 10);
    EXPECT_EQ (rows[0].component->getWidth(), cw - 28);
    // The content ends 12 below the last of page 0's rows, the theme token groups included.
    int rowsHeight = 0;
    for (const auto& entry : rows)
        rowsHeight += entry.page == SettingsPanel::themesPage ? entry.height : 0;
    // The sum is 30 + 123 + 210 + 196 + 1800 = 2359, which makes the content 902 + 2359 + 12 =
    // 3273 high. Adding or removing a row on the themes page, a theme token included, changes this
    // figure.
    EXPECT_EQ (rowsHeight, 30 + 123 + 7 * 30 + 7 * 28 + 75 * 24);
    EXPECT_EQ (panel->getContent().getHeight(), 902 + rowsHeight + 12);

    // The first row of another page starts at the top and the themes page's parts are hidden.
    auto firstOf = [&rows] (int page)
    {
        for (const auto& entry : rows)
            if (entry.page == page)
                return entry.component;
        // The cast gives both return statements the same type; a bare nullptr would have a type of
        // its own and the lambda's return type could not be deduced.
        return static_cast<juce::Component*> (nullptr);
    };
    panel->showPage (SettingsPanel::meterPage);
    auto* header = firstOf (SettingsPanel::meterPage);
    ASSERT_NE (header, nullptr);
    EXPECT_EQ (header->getY(), 10);
    EXPECT_TRUE (header->isVisible());
    EXPECT_FALSE (rows[0].component->isVisible());
    EXPECT_FALSE (panel->getRenderStyleBox().isVisible());
    EXPECT_FALSE (panel->getLowResToggle().isVisible());
}

TEST (SettingsPanel, PagesShowOnlyTheirOwnPartsAndANarrowPanelGivesTheListEverything)
{
    ProcessValues restore;
    auto panel = barePanel();
    ASSERT_NE (panel->getInstallPanel(), nullptr);
    ASSERT_NE (panel->getAboutPanel(), nullptr);
    // These three parts are absent from a panel built by barePanel with its defaults, so the loop
    // below can visit their pages but has no component of theirs to check.
    EXPECT_EQ (panel->getDeviceSelector(), nullptr);
    EXPECT_EQ (panel->getMidiLearn(), nullptr);
    EXPECT_EQ (panel->getStreamingPanel(), nullptr);

    for (int page = 0; page < SettingsPanel::pageCount; ++page)
    {
        panel->showPage (page);
        // Row pages are 0 to 11 and 16. They share the scrolling viewport and the reset button,
        // while the remaining pages fill the same area with a part of their own.
        const bool rowPage = page <= 11 || page == 16;
        EXPECT_EQ (panel->getViewport().isVisible(), rowPage) << page;
        EXPECT_EQ (panel->getResetButton().isVisible(), rowPage) << page;
        EXPECT_EQ (panel->getLanguageBox().isVisible(), page == 14) << page;
        EXPECT_EQ (panel->getAboutPanel()->isVisible(), page == 15) << page;
        EXPECT_EQ (panel->getInstallPanel()->isVisible(), page == 17) << page;
    }

    panel->showPage (SettingsPanel::installationPage);
    // Laying the page out reads the installation state again.
    auto& status = const_cast<juce::Label&> (panel->getInstallPanel()->getStatusLabel());
    status.setText ({}, juce::dontSendNotification);
    panel->setSize (700, 600);
    EXPECT_TRUE (status.getText().startsWith ("Status:")) << status.getText();
    // The panel starts at x 220 and leaves 10 px on the other three sides: 700 - 220 - 10 = 470
    // wide and 600 - 20 = 580 high.
    EXPECT_EQ (panel->getInstallPanel()->getBounds(), juce::Rectangle<int> (220, 10, 470, 580));

    panel->showPage (SettingsPanel::languagePage);
    EXPECT_EQ (panel->getLanguageBox().getBounds(), juce::Rectangle<int> (228, 50, 260, 28));

    panel->showPage (SettingsPanel::meterPage);
    // At 150 px the page list takes the full width and the viewport shrinks to 0. The content is
    // held at 100 instead of following the viewport to a negative width.
    panel->setSize (150, 400);
    EXPECT_EQ (panel->getNavList().getWidth(), 150);
    EXPECT_EQ (panel->getViewport().getWidth(), 0);
    EXPECT_EQ (panel->getContent().getWidth(), 100);

    juce::Image image (juce::Image::ARGB, 150, 400, true);
    juce::Graphics g (image);
    // No pixel is compared; this checks that painting gets through a layout whose viewport has no
    // width.
    panel->paintEntireComponent (g, false);
}

TEST (SettingsPanel, LowResourceModeDimsTheJogAndThemeRowsButKeepsItsOwnToggle)
{
    ProcessValues restore;
    auto panel = barePanel();
    SettingsPanel::GroupHeader jogRow ("jog"), meterRow ("meter"), conditional ("conditional");
    bool condition = false;
    panel->registerRow (jogRow, 28, SettingsPanel::jogwheelPage);
    panel->registerRow (meterRow, 28, SettingsPanel::meterPage);
    // The fourth argument is a condition for the row's enabled state. The two rows without one
    // follow the low-resource rules of their page.
    panel->registerRow (conditional, 28, SettingsPanel::meterPage, [&condition] { return condition; });

    struct Case
    {
        bool lowRes;
        int page;
        bool themeRow, jog, meter, deckView, reset, renderBox;
    };
    // In the low-resource mode the theme row, the jog row and the render style box are disabled on
    // whichever page is shown, while the meter row stays enabled. The deck view row is the
    // reverse: it is enabled in that mode alone. Reset depends on the page too: off on 0 and 8,
    // still on for 5.
    for (const auto& c : { Case{ false, 0, true, true, true, false, true, true },
                           Case{ true, 0, false, false, true, true, false, false },
                           Case{ true, 5, false, false, true, true, true, false },
                           Case{ true, 8, false, false, true, true, false, false } })
    {
        settings::daZoLowResMode.store (c.lowRes);
        // The first two cases show the same page with a different flag, so showPage has to refresh
        // the row states even when the page does not change.
        panel->showPage (c.page);
        EXPECT_EQ (panel->getRows()[0].component->isEnabled(), c.themeRow);
        EXPECT_EQ (jogRow.isEnabled(), c.jog);
        EXPECT_EQ (meterRow.isEnabled(), c.meter);
        EXPECT_TRUE (panel->getLowResToggle().isEnabled());
        EXPECT_EQ (panel->getDeckViewRow().isEnabled(), c.deckView);
        EXPECT_EQ (panel->getResetButton().isEnabled(), c.reset) << "page " << c.page;
        EXPECT_EQ (panel->getRenderStyleBox().isEnabled(), c.renderBox);
    }
    EXPECT_FALSE (conditional.isEnabled());
    // The panel cannot notice a change to a local variable, so the new value takes effect when the
    // row states are worked out again.
    condition = true;
    panel->updateRowStates();
    EXPECT_TRUE (conditional.isEnabled());
    // The test owns these rows, so they are taken out of the panel's content before they go out of
    // scope.
    for (auto* c : { &jogRow, &meterRow, &conditional })
        panel->getContent().removeChildComponent (c);
}

// Follows one section through opening and closing. A header click stores the deck, rebinds the
// per-deck rows and lays the page out again; the second click on the same header closes the
// section without rebinding.
TEST (SettingsPanel, AccordionOpensUnderTheEditedDeckAndRebindsEveryPerDeckRow)
{
    ProcessValues restore;
    settings::jogSettingsDeck.store (0);
    auto panel = barePanel (SettingsPanel::jogwheelPage);
    // The page's own four deck headers (42 high), then two rows of the test after the page's rows.
    constexpr int headerHeight = 42;
    SettingsPanel::GroupHeader first ("a"), second ("b");
    panel->registerRow (first, 28, SettingsPanel::jogwheelPage);
    panel->registerRow (second, 40, SettingsPanel::jogwheelPage);
    std::vector<int> rebound;
    // The callback stands in the place of a per-deck row and records each deck it is bound to,
    // which shows both the deck and the number of rebinds.
    panel->registerJogProfileRow ([&rebound] (int deck) { rebound.push_back (deck); });
    // Rows registered after construction get their place from this call, so it must come before
    // any position is read.
    panel->layoutRows();

    auto& headers = panel->accordionHeaders;
    ASSERT_EQ (headers.size(), 4);
    // With every section closed the headers are stacked directly: 10, 52, 94 and 136.
    for (int d = 0; d < 4; ++d)
        EXPECT_EQ (headers[d]->getY(), 10 + headerHeight * d);
    EXPECT_FALSE (first.isVisible());

    // triggerClick posts a message instead of acting at once, so the result is awaited by running
    // the message loop.
    headers[2]->triggerClick();
    ASSERT_TRUE (waitFor ([&] { return settings::jogSettingsDeck.load() == 2; }));
    EXPECT_TRUE (panel->isJogSettingsExpanded());
    EXPECT_EQ (rebound, std::vector<int> ({ 2 }));
    EXPECT_TRUE (headers[2]->isOpen());
    EXPECT_FALSE (headers[1]->isOpen());
    // The open section: every row without a deck, in registration order, under header 3.
    const juce::Component* firstOpen = nullptr;
    for (auto& entry : panel->getRows())
        if (entry.page == SettingsPanel::jogwheelPage && entry.deck < 0)
        {
            firstOpen = entry.component;
            break;
        }
    ASSERT_NE (firstOpen, nullptr);
    // Three headers lie above the open section, so its first row starts at 10 + 3 * 42 = 136,
    // where the fourth header stood. That header moves below the last open row.
    EXPECT_EQ (firstOpen->getY(), 10 + headerHeight * 3);
    EXPECT_TRUE (first.isVisible());
    EXPECT_EQ (second.getY(), first.getBottom());
    EXPECT_EQ (headers[3]->getY(), second.getBottom());

    headers[2]->triggerClick();
    ASSERT_TRUE (waitFor ([&] { return !panel->isJogSettingsExpanded(); }));
    EXPECT_FALSE (first.isVisible());
    // Still one entry: closing the section must not bind the rows again.
    EXPECT_EQ (rebound.size(), 1u);
    EXPECT_EQ (headers[3]->getY(), 10 + headerHeight * 3);

    juce::Image image (juce::Image::ARGB, 400, headerHeight, true);
    juce::Graphics g (image);
    headers[2]->paintEntireComponent (g, false);
    for (auto* c : { &first, &second })
        panel->getContent().removeChildComponent (c);
}

TEST (SettingsPanel, FiftyColourEditsReapplyTheLookOnce250MsAfterTheLast)
{
    ProcessValues restore;
    auto panel = barePanel();
    const auto& property = ThemeManager::floatProperties().front();
    // The theme values are shared by the whole process, so the old one is kept and stored back at
    // the end.
    const float before = theme::value (*property.value);
    SettingsPanel::FloatRow row (*panel, property);

    // Timed on the monotonic counter the framework's timers use; the wall clock may be adjusted
    // while the test runs.
    int calls = 0;
    double lastEdit = 0, fired = 0;
    panel->onColoursChanged = [&]
    {
        ++calls;
        fired = juce::Time::getMillisecondCounterHiRes();
    };
    for (int i = 0; i < 50; ++i)
    {
        // The value climbs in tenths of the range from 0 to 0.9 and starts over, so each edit
        // differs from the one before. A slider sends no notification when its value stays the
        // same.
        row.slider.setValue (property.minimum + (property.maximum - property.minimum) * (i % 10) / 10.0,
                             juce::sendNotificationSync);
        lastEdit = juce::Time::getMillisecondCounterHiRes();
        // Running the loop for 2 ms lets timers fire between edits. The gap is far shorter than
        // the 250 ms delay, so each edit should start the wait again.
        kelvotest::runMessageLoopUntil ([] { return false; }, 2);
    }
    EXPECT_EQ (panel->getStatusText(), "Änderungen werden automatisch gespeichert.");
    ASSERT_TRUE (waitFor ([&] { return calls > 0; }));
    // The framework's timers may fire a few milliseconds early; a refresh counted from the first
    // of the edits (which span at least 100 ms) would come at most 150 ms after the last.
    EXPECT_GE (fired - lastEdit, 200.0);
    // Watching for another 600 ms, more than twice the delay, would reveal a second refresh left
    // over from an earlier edit.
    EXPECT_FALSE (waitFor ([&] { return calls > 1; }, 600));
    EXPECT_EQ (calls, 1);
    property.value->store (before);
}

// Closing the window right after an edit must not lose it: the owner's hook applies and saves the
// colours, so the refresh still comes, once, after the panel has gone.
TEST (SettingsPanel, AColourEditPendingWhenTheWindowClosesIsAppliedOnceAfterwards)
{
    ProcessValues restore;
    const auto& property = ThemeManager::floatProperties().front();
    const float before = theme::value (*property.value);
    struct Case
    {
        const char* what;
        bool edit, waitForRefresh;
        int callsAfterClose;
    };
    const Case cases[] = {
        { "edited, closed at once", true, false, 1 },
        { "edited, refreshed, then closed", true, true, 0 },
        { "closed without an edit", false, false, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The counter lives outside the inner block because the hook holds a reference to it and
        // may run after the panel has been destroyed.
        int calls = 0;
        {
            auto panel = barePanel();
            // Declared after the panel, the row is destroyed first, as it refers to the panel.
            SettingsPanel::FloatRow row (*panel, property);
            panel->onColoursChanged = [&calls] { ++calls; };
            if (c.edit)
                row.slider.setValue (row.slider.getValue() == property.maximum ? property.minimum
                                                                               : property.maximum,
                                     juce::sendNotificationSync);
            if (c.waitForRefresh)
                ASSERT_TRUE (waitFor ([&] { return calls == 1; }));
            // Clears the refresh that was waited for, so what is counted from here on comes from
            // closing the panel.
            calls = 0;
        }
        EXPECT_EQ (calls, 0) << "never from inside the panel's destruction";
        if (c.callsAfterClose > 0)
            EXPECT_TRUE (waitFor ([&] { return calls == c.callsAfterClose; }));
        // The 400 ms outlast the 250 ms delay, so a repeated refresh, or one without a pending
        // edit, would be counted before the final check.
        kelvotest::runMessageLoopUntil ([] { return false; }, 400);
        EXPECT_EQ (calls, c.callsAfterClose);
    }
    property.value->store (before);
}

TEST (SettingsPanel, RenderStyleCompactAndFontBoxesCallTheirHooks)
{
    ProcessValues restore;
    settings::renderStyle.store (4);
    Localisation::setUiFontScale (1.12);
    auto panel = barePanel();
    auto& render = panel->getRenderStyleBox();
    // Item ids are one above the style index, as a combo box keeps id 0 for no selection: style 4
    // is item 5, and choosing item 2 below reports style 1. The compact box follows the same rule,
    // item 3 giving mode 2.
    EXPECT_EQ (render.getSelectedId(), 5);
    EXPECT_EQ (render.getText(), ThemeManager::renderStyleName (4));
    EXPECT_EQ (panel->getFontScaleBox().getSelectedId(), 3);

    std::vector<int> styles, modes;
    std::vector<float> scales;
    panel->onRenderStyleChanged = [&] (int s) { styles.push_back (s); };
    panel->onCompactLayoutChanged = [&] (int m) { modes.push_back (m); };
    render.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (styles, std::vector<int> ({ 1 }));
    EXPECT_EQ (panel->getStatusText(), "Form \"Retro / Klassik 3D\" angewendet");
    panel->getCompactBox().setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (modes, std::vector<int> ({ 2 }));
    EXPECT_EQ (panel->getStatusText(), "Kompaktansicht: Immer aus");

    // Without its hook the font box calls nothing; with it each item gives its scale.
    panel->getFontScaleBox().setSelectedId (1, juce::sendNotificationSync);
    panel->onFontScaleChanged = [&] (float s) { scales.push_back (s); };
    // Item 1 is already selected, so the sequence starts with 2 and returns to 1 last; that way
    // each step is a real change and calls the hook.
    for (int id : { 2, 5, 4, 1 })
        panel->getFontScaleBox().setSelectedId (id, juce::sendNotificationSync);
    EXPECT_EQ (scales, std::vector<float> ({ 1.0f, 1.3f, 1.2f, 0.9f }));

    struct Case
    {
        float scale;
        int item;
    };
    // A scale that is not on the list still gets an item: 0.95 gives item 2 and 1.15 item 4, while
    // values beyond the ends, 0.85 and 1.35, give the first and the last.
    for (const auto& c :
         { Case{ 0.85f, 1 }, Case{ 0.95f, 2 }, Case{ 1.12f, 3 }, Case{ 1.15f, 4 }, Case{ 1.35f, 5 } })
        EXPECT_EQ (SettingsPanel::fontScaleItemFor (c.scale), c.item) << c.scale;
    Localisation::setUiFontScale (1.0);
}

TEST (SettingsPanel, ChoosingTheCurrentLanguageDoesNothing)
{
    auto panel = barePanel();
    int changes = 0;
    Localisation::instance().onLanguageChanged = [&changes] { ++changes; };
    auto& box = panel->getLanguageBox();
    EXPECT_EQ (box.getText(), "Deutsch");
    // German is already item 1, so neither this call nor the next one, which picks the selected id
    // again, may reach the language hook.
    box.setSelectedId (1, juce::sendNotificationSync);
    box.setSelectedId (box.getSelectedId(), juce::sendNotificationSync);
    EXPECT_EQ (changes, 0);
    box.setSelectedId (2, juce::sendNotificationSync); // English
    EXPECT_EQ (changes, 1);
    EXPECT_EQ (Localisation::instance().getLanguage(), 1);
    Localisation::instance().setLanguage (0);
    // The hook refers to a local counter, so it must be removed before the test returns.
    Localisation::instance().onLanguageChanged = nullptr;
}

TEST (SettingsPanel, LowResourceToggleReadsTheStoredDeckViewOfTheModeItEnters)
{
    ProcessValues restore;
    settings::daZoLowResMode.store (false);
    auto user = userFile ("lowres-toggle");
    // Each mode has its own stored view. Entering the low-resource mode reads the 2 under
    // daZoDeckView and gives choice 1; leaving it reads the 4 under deckView and gives choice 0.
    user->setValue ("deckView", 4);
    user->setValue ("daZoDeckView", 2);
    auto panel = barePanel (0, 4, 0, user.get());
    int renderHooks = 0;
    // The count also tells when the posted click has been handled, so the checks wait for it
    // before reading the new state.
    settings::onRenderChanged = [&renderHooks] { ++renderHooks; };

    auto& toggle = panel->getLowResToggle().toggle;
    toggle.triggerClick();
    ASSERT_TRUE (waitFor ([&] { return renderHooks == 1; }));
    EXPECT_TRUE (settings::daZoLowResMode.load());
    EXPECT_EQ (panel->getDeckViewChoice(), 1);
    EXPECT_EQ (panel->getDeckViewRow().box.getText(), "2 Decks (weniger Last)");
    EXPECT_TRUE (panel->getDeckViewRow().isEnabled());

    toggle.triggerClick();
    ASSERT_TRUE (waitFor ([&] { return renderHooks == 2; }));
    EXPECT_FALSE (settings::daZoLowResMode.load());
    EXPECT_EQ (panel->getDeckViewChoice(), 0);
    EXPECT_FALSE (panel->getDeckViewRow().isEnabled());

    // Without a settings file the row's own choice stands.
    auto bare = barePanel (0, 2);
    bare->getLowResToggle().toggle.triggerClick();
    ASSERT_TRUE (waitFor ([&] { return renderHooks == 3; }));
    EXPECT_EQ (bare->getDeckViewChoice(), 1);
    settings::onRenderChanged = nullptr;
}

TEST (SettingsPanel, DeckViewRowShowsTheCountAndReportsTheChange)
{
    // The row knows two views, so a count of 3 is shown as four decks.
    for (int decks : { 2, 4, 3 })
    {
        auto panel = barePanel (0, decks);
        EXPECT_EQ (panel->getDeckViewRow().box.getText(), decks == 2 ? "2 Decks (weniger Last)" : "4 Decks");
    }
    auto panel = barePanel();
    std::vector<int> counts;
    panel->onDeckCountChanged = [&counts] (int n) { counts.push_back (n); };
    // The items run opposite to the counts: item 2 means two decks and item 1 means four. The
    // panel starts with four, so taking item 2 first makes both selections real changes.
    panel->getDeckViewRow().box.setSelectedId (2, juce::sendNotificationSync);
    panel->getDeckViewRow().box.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (counts, std::vector<int> ({ 2, 4 }));
    EXPECT_EQ (panel->getStatusText(), "4-Deck-Ansicht aktiv");
}

TEST (SettingsPanel, DeviceSelectorSpeaksGermanOnTheTestDevice)
{
    juce::AudioDeviceManager manager;
    ASSERT_NE (kelvotest::openTestDevice (manager, {}), nullptr);
    auto panel = std::make_unique<SettingsPanel> (0, &manager, nullptr, SettingsPanel::audioPage, 4, nullptr,
                                                  nullptr, nullptr, 0, nullptr);
    auto* selector = panel->getDeviceSelector();
    ASSERT_NE (selector, nullptr);
    EXPECT_EQ (panel->getAudioControlPanel(), nullptr);
    EXPECT_TRUE (selector->isVisible());
    // The height is left out of the comparison because it depends on the framework's own layout of
    // the selector; position and width are set by the panel.
    EXPECT_EQ (selector->getBounds().withHeight (0), juce::Rectangle<int> (220, 10, 590, 0));
    // One device type without separate outputs: the framework shows no type and no output label.
    for (const auto* text : { "Abtastrate:", "Audiopuffergröße:" })
        EXPECT_NE (findLabel (*selector, juce::String::fromUTF8 (text)), nullptr) << text;
    EXPECT_EQ (findLabel (*selector, "Sample rate:"), nullptr);

    // The whole table, on a tree of the framework's words at any depth.
    juce::Component root, inner;
    // The spaces around "Output:" show that the match ignores them, while "Other:" and "Test all"
    // show that unknown or longer texts are left alone.
    juce::Label type ("t", "Audio device type:"), output ("o", " Output: "), rate ("r", "Sample rate:"),
        buffer ("b", "Audio buffer size:"), other ("x", "Other:");
    juce::TextButton test ("Test"), testing ("Test all");
    root.addAndMakeVisible (inner);
    for (auto* c :
         std::initializer_list<juce::Component*>{ &type, &output, &rate, &buffer, &other, &test, &testing })
        inner.addAndMakeVisible (c);
    SettingsPanel::translateDeviceSelectorTexts (root);
    EXPECT_EQ (type.getText(), juce::String::fromUTF8 ("Audiogerätetyp:"));
    EXPECT_EQ (output.getText(), "Ausgang:");
    EXPECT_EQ (rate.getText(), "Abtastrate:");
    EXPECT_EQ (buffer.getText(), juce::String::fromUTF8 ("Audiopuffergröße:"));
    EXPECT_EQ (other.getText(), "Other:");
    EXPECT_EQ (test.getButtonText(), "Testen");
    EXPECT_EQ (testing.getButtonText(), "Test all");

    // In another language the framework's words come out in that language, not in German.
    struct German
    {
        // Puts the shared language back to German at the end of the test, even if a failed
        // assertion returns early.
        ~German() { Localisation::instance().setLanguage (Localisation::germanId); }
    } german;
    Localisation::instance().setLanguage (Localisation::languageIdForCode ("fr"));
    juce::Component frRoot;
    juce::Label frOutput ("o", "Output:"), frRate ("r", "Sample rate:"), frBuffer ("b", "Audio buffer size:");
    for (auto* c : { &frOutput, &frRate, &frBuffer })
        frRoot.addAndMakeVisible (c);
    SettingsPanel::translateDeviceSelectorTexts (frRoot);
    EXPECT_EQ (frOutput.getText(), "Sortie :");
    // The literal is split after \xa9 because the next letter, c, is also a hexadecimal digit and
    // would be read as part of the escape.
    EXPECT_EQ (frRate.getText(), juce::String::fromUTF8 ("Fr\xc3\xa9quence d'\xc3\xa9"
                                                         "chantillonnage :"));
    EXPECT_EQ (frBuffer.getText(), "Taille du tampon audio :");
    // The panel was given a pointer to the device manager, so it goes before the device is closed.
    panel.reset();
    manager.closeAudioDevice();
}

//==============================================================================
// The colour call-out: one at a time, and no selector reaches a row once it is closed or gone.

TEST (SettingsColourCallOut, ASecondCallOutClosesTheFirstAndItsSelectorNoLongerReachesItsRow)
{
    auto panel = barePanel();
    std::atomic<std::uint32_t> first{ 0xff102030u }, second{ 0xff405060u };
    int firstChanges = 0;
    SettingsPanel::SwatchRow a (
        *panel, "A", first, [&firstChanges] { ++firstChanges; }, false);
    SettingsPanel::SwatchRow b (*panel, "B", second, {}, false);
    a.setBounds (0, 0, 200, 28);
    b.setBounds (0, 0, 200, 28);

    a.showColourSelector();
    auto* firstSelector = panel->getColourSelector();
    ASSERT_NE (firstSelector, nullptr);
    EXPECT_EQ (firstSelector->getCurrentColour().getARGB(), 0xff102030u);
    // The selector reports its change through a message, so the row's value and its callback are
    // awaited.
    firstSelector->setCurrentColour (juce::Colour (0xff00ff00u));
    ASSERT_TRUE (waitFor ([&] { return firstChanges == 1; }));
    EXPECT_EQ (first.load(), 0xff00ff00u);

    // Safe pointers turn null when their component is deleted, so the test can tell whether the
    // old selector and box still exist after the second call-out opens.
    juce::Component::SafePointer<juce::ColourSelector> old (firstSelector);
    juce::Component::SafePointer<juce::CallOutBox> oldBox (panel->getColourCallOut());
    b.showColourSelector();
    EXPECT_NE (panel->getColourSelector(), old.getComponent());
    // The old selector may outlive the opening of the second call-out for a moment. If it does, a
    // colour set on it must not reach row A, which the unchanged value and count confirm.
    if (auto* stale = old.getComponent())
        stale->setCurrentColour (juce::Colour (0xffff0000u));
    EXPECT_TRUE (waitFor ([&] { return oldBox == nullptr; }));
    EXPECT_EQ (first.load(), 0xff00ff00u);
    EXPECT_EQ (firstChanges, 1);

    // This row is built with false as its last argument and stores the colour opaque: 0x80aabbcc
    // arrives as 0xffaabbcc.
    panel->getColourSelector()->setCurrentColour (juce::Colour (0x80aabbccu));
    ASSERT_TRUE (waitFor ([&] { return second.load() == 0xffaabbccu; }));
    panel->closeColourCallOut();
}

TEST (SettingsColourCallOut, RowAndPanelMayGoWhileTheSelectorIsOpen)
{
    const auto& property = ThemeManager::colourProperties().front();
    const auto before = property.value->load();
    auto panel = barePanel();
    std::atomic<std::uint32_t> value{ 0xff000000u };
    auto swatch = std::make_unique<SettingsPanel::SwatchRow> (
        *panel, "A", value, [] {}, true);
    swatch->setBounds (0, 0, 200, 28);
    swatch->showColourSelector();
    juce::Component::SafePointer<juce::ColourSelector> selector (panel->getColourSelector());
    // The row goes while its selector stays open. The selector must survive this, and the colour
    // set on it afterwards must no longer be written to the value.
    swatch.reset();
    ASSERT_NE (selector.getComponent(), nullptr);
    selector->setCurrentColour (juce::Colour (0xff123456u));
    // The change message needs a running loop to be delivered; without these 50 ms the unchanged
    // value would prove nothing.
    kelvotest::runMessageLoopUntil ([] { return false; }, 50);
    EXPECT_EQ (value.load(), 0xff000000u);

    auto row = std::make_unique<SettingsPanel::ColourRow> (*panel, property);
    row->setBounds (0, 0, 200, 28);
    click (*row, { 100, 10 });
    juce::Component::SafePointer<juce::ColourSelector> tokenSelector (panel->getColourSelector());
    ASSERT_NE (tokenSelector.getComponent(), nullptr);
    EXPECT_EQ (tokenSelector->getName(), juce::String::fromUTF8 (property.label));
    row.reset();
    tokenSelector->setCurrentColour (juce::Colour (0xff654321u));
    kelvotest::runMessageLoopUntil ([] { return false; }, 50);
    EXPECT_EQ (property.value->load(), before);

    // The panel closes the open call-out when it goes.
    juce::Component::SafePointer<juce::CallOutBox> box (panel->getColourCallOut());
    // The box is deleted through the message loop, not necessarily during the panel's destruction,
    // so its end is awaited.
    panel.reset();
    EXPECT_TRUE (waitFor ([&] { return box == nullptr; }));
}

TEST (SettingsColourCallOut, ColourRowWritesItsTokenAndRebindingClosesTheCallOut)
{
    const auto& property = ThemeManager::colourProperties().front();
    const auto before = property.value->load();
    auto panel = barePanel();
    SettingsPanel::ColourRow row (*panel, property);
    row.setBounds (0, 0, 200, 28);
    EXPECT_EQ (row.getTooltip(), juce::String::fromUTF8 (property.identifier));

    click (row, { 100, 40 }); // released below the row
    EXPECT_EQ (panel->getColourCallOut(), nullptr);
    row.setEnabled (false);
    // The point lies inside the row, so the disabled state alone is what keeps the call-out
    // closed.
    click (row, { 100, 10 });
    EXPECT_EQ (panel->getColourCallOut(), nullptr);
    row.setEnabled (true);
    click (row, { 100, 10 });
    ASSERT_NE (panel->getColourSelector(), nullptr);
    panel->getColourSelector()->setCurrentColour (juce::Colour (0x80112233u));
    // Unlike the swatch row built with false, a colour row keeps the transparency: the 0x80 alpha
    // is stored as chosen.
    ASSERT_TRUE (waitFor ([&] { return property.value->load() == 0x80112233u; }));

    juce::Component::SafePointer<juce::CallOutBox> box (panel->getColourCallOut());
    // The rows may stand for another deck after this call, so an open selector must not go on
    // writing. The panel forgets the call-out at once, while the box itself disappears later
    // through the message loop.
    panel->selectJogSettingsDeck();
    EXPECT_EQ (panel->getColourCallOut(), nullptr);
    EXPECT_TRUE (waitFor ([&] { return box == nullptr; }));
    property.value->store (before);
}

// Paints pages 0, 12 and 14 as the window shows them into PNG files beside the tests (pictures
// to look at), and checks the frame's own painting: the page list, and the footer band on row
// pages only.
TEST (SettingsPanel, PagesPaintTheirFrameAndArePicturedForReview)
{
    juce::AudioDeviceManager manager;
    ASSERT_NE (kelvotest::openTestDevice (manager, {}), nullptr);
    for (int page : { SettingsPanel::themesPage, SettingsPanel::audioPage, SettingsPanel::languagePage })
    {
        auto panel = std::make_unique<SettingsPanel> (0, &manager, nullptr, page, 4, nullptr, nullptr,
                                                      nullptr, 0, nullptr);
        const auto image = panel->createComponentSnapshot (panel->getLocalBounds());
        // The point lies above the first item, which starts at y 8, so it shows the list's plain
        // background. Column 209 on the next line is the border at the list's right edge.
        EXPECT_EQ (image.getPixelAt (5, 3), theme::colour (theme::backgroundPrimary)) << page;
        EXPECT_EQ (image.getPixelAt (209, 300), theme::colour (theme::borderSubtle)) << page;
        // Three pixels above the bottom edge and to the right of the list: inside the footer band
        // on a row page, plain panel background elsewhere.
        const auto footer = image.getPixelAt (400, SettingsPanel::initialHeight - 3);
        if (page == SettingsPanel::themesPage)
            EXPECT_EQ (footer, theme::colour (theme::footerBackground));
        else
            EXPECT_EQ (footer, theme::colour (theme::backgroundPanel)) << page;

        const auto file =
            juce::File (KELVO_BINARY_DIR).getChildFile ("settings-page-" + juce::String (page) + ".png");
        // The output stream appends to a file that exists, so without this a second run would add
        // its picture after the old one.
        file.deleteFile();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
    }
    manager.closeAudioDevice();
}
