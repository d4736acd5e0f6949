// The jogwheel and ring text pages of the running main component, worked as a user does: the
// page list, the deck sections, the rows' controls and the buttons. What a change reaches is
// checked where the program keeps it: the process-wide records, the saved file and the deck
// panels' pixels.

#include "app/MainComponent.h"
#include "app/tests/MainComponentTestSupport.h"
#include "settings/DeckDisplayOptions.h"
#include "settings/JogOptions.h"
#include "settings/Localisation.h"
#include "settings/Settings.h"
#include "settings/SettingsFileReader.h"
#include "settings/SettingsStore.h"
#include "settings/SettingsWriter.h"
#include "settings/ThemeManager.h"
#include "settings/WaveProfile.h"
#include "ui/deck/DeckPanel.h"
#include "ui/settings/SettingsPanel.h"
#include "ui/settings/SettingsRows.h"
#include "ui/waveform/StatusBar.h"

#include <gtest/gtest.h>

using apptest::SettingsFolder;

namespace
{
// Upper limit for one wait in milliseconds, generous because a wait ends as soon as its condition
// holds and only a failing test spends it in full.
constexpr int waitMs = 20000;

// Keeps the message loop running while it polls: button clicks triggered in these tests and the
// program's timers are delivered through that loop, so a plain sleep on this thread would keep the
// condition from ever coming true. Returns false on time-out, which the tests assert on.
bool waitFor (const std::function<bool()>& predicate, int timeoutMs = waitMs)
{
    return kelvotest::runMessageLoopUntil (predicate, timeoutMs);
}

// Stands in for the real analysis: it ignores the file and the callbacks and reports success at
// 120 BPM at once, so no test depends on decoding audio.
AnalysisEngine::Result quickAnalysis (juce::AudioFormatManager&, const juce::File&,
                                      const AnalysisEngine::CancelCallback&,
                                      const AnalysisEngine::ProgressCallback&)
{
    AnalysisEngine::Result result;
    result.ok = true;
    result.bpm = 120.0;
    return result;
}

// Puts the process-wide settings records back to the factory values by writing the defaults into a
// properties object and loading every group from it. The object is given no file, so it only
// carries the values in memory. The records outlive a test, which is why this runs both before and
// after each one.
void loadBuiltIns()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "builtins";
    juce::PropertiesFile builtIns (juce::File(), options);
    settings::saveBuiltInDefaults (&builtIns);
    settings::loadAllGroups (&builtIns);
}

// The deck a saved key belongs to: per-deck jog keys carry "Deck" and 1..4 (before an element's
// "Size", "Col" or "Vis"), ring text keys start with "ringTextDeck" and 0..3; -1 for shared keys.
int deckOfKey (const juce::String& key)
{
    // The prefix is 12 characters long, so the digit is at index 12 and already counts from 0:
    // "ringTextDeck1.text" gives 1. The general rule below would reject this key, because ".text"
    // is not a known ending.
    if (key.startsWith ("ringTextDeck"))
        return key.substring (12, 13).getIntValue();
    // The last "Deck" counts, and at least one character must follow it; a key that ends in the
    // word itself is a shared one.
    const int at = key.lastIndexOf ("Deck");
    if (at < 0 || at + 4 >= key.length())
        return -1;
    const auto digit = key[at + 4];
    const auto rest = key.substring (at + 5);
    // Both the digit and what follows it must fit, so a key with "Deck" in some other role counts
    // as shared. "jogFxEffectDeck3" has the digit 3 and an empty rest, which gives index 2.
    if (digit < '1' || digit > '4' || !(rest.isEmpty() || rest == "Size" || rest == "Col" || rest == "Vis"))
        return -1;
    return (int)(digit - '1');
}

// Picks the keys the before and after comparison looks at. The background picture keys ("jogBg1",
// "jogBg2") match none of these prefixes, so resetting a picture does not count as a changed jog
// key.
bool isJogKey (const juce::String& key)
{
    return key.startsWith ("jogFx") || key.startsWith ("ddJog") || key.startsWith ("ddPulse") ||
           key.startsWith ("ringTextDeck") || key.startsWith ("ddLcd");
}

// Reads the file itself, not the values in memory, so a comparison of two results shows what was
// really saved.
std::map<juce::String, juce::String> jogValuesOnDisk (const juce::File& file)
{
    std::map<juce::String, juce::String> out;
    settings::SettingsWriter::instance().flush(); // what was handed to the writer is on disk
    for (auto& [key, value] : settings::readSettingsFile (file).values)
        if (isJogKey (key))
            out[key] = value;
    return out;
}

// Tries the row types one after the other. Any other component, and a null pointer too, gives an
// empty caption.
juce::String captionOf (juce::Component* c)
{
    if (auto* r = dynamic_cast<SettingsPanel::ToggleRow*> (c))
        return r->caption;
    if (auto* r = dynamic_cast<SettingsPanel::ChoiceRow*> (c))
        return r->caption;
    if (auto* r = dynamic_cast<SettingsPanel::SliderRow*> (c))
        return r->caption;
    if (auto* r = dynamic_cast<SettingsPanel::SwatchRow*> (c))
        return r->caption;
    if (auto* r = dynamic_cast<SettingsPanel::TextRow*> (c))
        return r->caption;
    return {};
}

// Finds the nth row, counted from 0, with this caption on the page. The count goes down only when
// page and caption match, as the tests before it short-circuit: with nth = 1 the first match
// lowers it to 0 and the second is returned. Rows of every type are counted, and null comes back
// if there is no such row or it is not of type Row.
template <typename Row>
Row* findRow (SettingsPanel& panel, int page, const char* caption, int nth = 0)
{
    for (auto& entry : panel.getRows())
        if (entry.page == page && captionOf (entry.component) == juce::String::fromUTF8 (caption) &&
            nth-- == 0)
            return dynamic_cast<Row*> (entry.component);
    return nullptr;
}

// Picks an item of a box as the user's choice from its list does.
void choose (SettingsPanel::ChoiceRow& row, int itemIndex)
{
    // The synchronous notification runs the box's listeners before this returns, so a test can
    // look at the records straight afterwards.
    row.box.setSelectedItemIndex (itemIndex, juce::sendNotificationSync);
}

juce::Image snapshot (juce::Component& c)
{
    return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
}

// Compares line by line, since the lines of an image may be padded in memory. The sizes are
// checked first so that no line is read past its end, and the byte count comes from the first
// image's pixel stride, so both must have the same pixel format.
bool samePixels (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;
    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData db (b, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < a.getHeight(); ++y)
        if (std::memcmp (da.getLinePointer (y), db.getLinePointer (y),
                         (size_t)(a.getWidth() * da.pixelStride)) != 0)
            return false;
    return true;
}

// The panel's pixels once they stop changing: the displays fill in over the first moments after
// a start or a change (pictures and texts arrive from timers).
juce::Image settledSnapshot (juce::Component& c)
{
    constexpr int stableForMs = 150;
    constexpr int timeoutMs = 10000;
    // Every difference replaces the kept image and restarts the clock: a change seen at 1000 ms
    // allows a return at 1150 ms at the earliest. On time-out the latest differing image is
    // returned without a failure.
    auto last = snapshot (c);
    auto since = juce::Time::getMillisecondCounter();
    kelvotest::runMessageLoopUntil (
        [&]
        {
            auto now = snapshot (c);
            if (!samePixels (now, last))
            {
                last = now;
                since = juce::Time::getMillisecondCounter();
            }
            // The unsigned subtraction stays right when the millisecond counter wraps round.
            return juce::Time::getMillisecondCounter() - since >= (juce::uint32)stableForMs;
        },
        timeoutMs);
    return last;
}

// Runs the real main component on a settings folder of its own, with the settings panel already
// open when a test body starts. The records it works on belong to the process, so set-up and
// tear-down both bring them to a known state.
class SettingsJogWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        loadBuiltIns();
        settings::jogSettingsDeck.store (0);
        // Every jog key on disk from the start, so that a change shows as a changed value.
        settings::saveJogFx (&folder.user());
        deckdispopts::saveAll (&folder.user());
        settings::saveJogRingText (&folder.user());
        // The digit in these picture keys counts decks from 0, so "jogBg2" is deck 3's. The first
        // test only asks whether the keys are there, not whether a picture can be loaded.
        folder.user().setValue ("deckView", 4);
        folder.user().setValue ("jogBg2", "/tmp/kelvo-no-such-picture.png");
        folder.user().setValue ("jogBg1", "/tmp/kelvo-other-picture.png");
        MainComponent::Options options;
        options.analyser = &quickAnalysis;
        main = std::make_unique<MainComponent> (folder.get(), std::move (options));
        main->setSize (1440, 900);
        // A failed assertion here ends the set-up, and the test body is then skipped, so no test
        // runs without a panel.
        ASSERT_TRUE (waitFor ([&] { return main->isLibraryReady(); }));
        // A triggered click is delivered later through the message loop, hence the wait for the
        // panel.
        main->getStatusBar()->getSettingsButton().triggerClick();
        ASSERT_TRUE (waitFor ([&] { return main->getSettingsPanel() != nullptr; }));
        panel = main->getSettingsPanel();
    }

    void TearDown() override
    {
        // The component goes first, so nothing on screen is left to react while the records, the
        // theme and the language are put back.
        main.reset();
        loadBuiltIns();
        settings::jogSettingsDeck.store (0);
        ThemeManager::applyBuiltInTheme (ThemeManager::defaultThemeIndex);
        Localisation::instance().setLanguage (0);
    }

    // Finds the entry by its page number, passing over headers, and hands the list a left press
    // and release 10 pixels below the entry's top. The handlers are called directly, so no real
    // pointer is moved.
    void clickPageItem (int page)
    {
        auto& nav = panel->getNavList();
        const auto& items = nav.getItems();
        for (size_t i = 0; i < items.size(); ++i)
            if (!items[i].isHeader && items[i].page == page)
            {
                const auto at = juce::Point<float> (40.0f, (float)nav.itemTop ((int)i) + 10.0f);
                const auto now = juce::Time::getCurrentTime();
                const juce::MouseEvent e (juce::Desktop::getInstance().getMainMouseSource(), at,
                                          juce::ModifierKeys::leftButtonModifier, 1.0f, 0.0f, 0.0f, 0.0f,
                                          0.0f, &nav, &nav, now, at, now, 1, false);
                nav.mouseDown (e);
                nav.mouseUp (e);
            }
        ASSERT_EQ (panel->getCurrentPage(), page);
    }

    juce::File settingsFile() { return folder.user().getFile(); }
    // The writer's copies land first, so the last word is the values as they stand.
    void flush()
    {
        settings::SettingsWriter::instance().flush();
        folder.user().saveIfNeeded();
    }

    // Declared before the main component, so it is destroyed after it and the settings stay valid
    // for as long as the component can use them.
    SettingsFolder folder{ "settings-jog-window" };
    std::unique_ptr<MainComponent> main;
    // Not owned here; it is valid only while the main component keeps its panel open.
    SettingsPanel* panel = nullptr;
};
} // namespace

// Changes four jog settings and the picture of deck 3, then compares the records, the saved keys
// and the deck images with their state before. The settled images have to be taken before the
// first edit, as they are what the other decks are held against.
TEST_F (SettingsJogWindow, EditingDeckThreeChangesOnlyItsRecordsKeysAndJogDisplay)
{
    clickPageItem (SettingsPanel::jogwheelPage);
    flush();
    const auto keysBefore = jogValuesOnDisk (settingsFile());
    std::array<juce::Image, 4> before;
    for (int d = 0; d < 4; ++d)
        before[(size_t)d] = settledSnapshot (*main->getDeckPanel (d));

    panel->accordionHeaders[2]->triggerClick();
    ASSERT_TRUE (waitFor ([] { return settings::jogSettingsDeck.load() == 2; }));
    ASSERT_TRUE (panel->isJogSettingsExpanded());

    auto* style = findRow<SettingsPanel::ChoiceRow> (*panel, 8, "Audio-Visualizer");
    auto* effect = findRow<SettingsPanel::ChoiceRow> (*panel, 8, "Effekt");
    // The caption occurs more than once on the page: index 1 is the selected deck's own size,
    // index 0 the shared LCD size that the next test moves.
    auto* bpmSize = findRow<SettingsPanel::SliderRow> (*panel, 8, "BPM-Zahl Größe", 1);
    auto* type = findRow<SettingsPanel::ChoiceRow> (*panel, 8, "Typ");
    ASSERT_TRUE (style != nullptr && effect != nullptr && bpmSize != nullptr && type != nullptr);
    // A row counts as showing only if all its parents are visible too, so this also proves that
    // the deck's section has opened.
    for (auto* row : std::initializer_list<juce::Component*>{ style, effect, bpmSize, type })
        EXPECT_TRUE (row->isShowing());

    choose (*style, 3);
    choose (*effect, 8);
    bpmSize->slider.setValue (1.6, juce::sendNotificationSync);
    // The media row's reset: deck 3's background setting goes, deck 2's stays.
    panel->jogMediaActions[0]->buttons[2].triggerClick();
    ASSERT_TRUE (waitFor ([&] { return !folder.user().containsKey ("jogBg2"); }));
    EXPECT_TRUE (folder.user().containsKey ("jogBg1"));
    choose (*type, 1);

    EXPECT_EQ (deckdispopts::jogVisualOptions (2).audioView.load(), 3);
    EXPECT_EQ (settings::jogFx (2).effect.load(), 8);
    EXPECT_DOUBLE_EQ (deckdispopts::jogOptions (2).bpm.size.load(), 1.6);
    EXPECT_EQ (settings::jogFx (2).displayType.load(), 1);
    // The other decks must still hold the built-in values loaded in the set-up.
    for (int d : { 0, 1, 3 })
    {
        EXPECT_EQ (deckdispopts::jogVisualOptions (d).audioView.load(), 0) << d;
        EXPECT_EQ (settings::jogFx (d).effect.load(), 0) << d;
        EXPECT_DOUBLE_EQ (deckdispopts::jogOptions (d).bpm.size.load(), 1.0) << d;
        EXPECT_EQ (settings::jogFx (d).displayType.load(), 0) << d;
    }

    // Saved at once, deck 3's keys only.
    flush();
    const auto keysAfter = jogValuesOnDisk (settingsFile());
    int changedDeckThree = 0;
    for (auto& [key, value] : keysAfter)
    {
        // A key that was not in the file before counts as changed as well. Changed keys of deck 3
        // are counted, and for any other key a change is a failure that names the key and its new
        // value.
        const auto old = keysBefore.find (key);
        const bool changed = old == keysBefore.end() || old->second != value;
        if (changed && deckOfKey (key) == 2)
            ++changedDeckThree;
        else
            EXPECT_FALSE (changed) << key << " = " << value;
    }
    // One key each for the visualizer, the effect, the BPM size and the display type.
    EXPECT_EQ (changedDeckThree, 4);
    EXPECT_EQ (keysAfter.at ("jogFxDisplayTypeDeck3"), "1");
    EXPECT_EQ (keysAfter.at ("jogFxEffectDeck3"), "8");

    // Deck 3's display changed; the others are pixel for pixel as they were.
    for (int d = 0; d < 4; ++d)
        EXPECT_EQ (samePixels (settledSnapshot (*main->getDeckPanel (d)), before[(size_t)d]), d != 2)
            << "deck " << d + 1;

    // The ring text page is for jogwheel decks: deck 3 is an LCD now.
    EXPECT_FALSE (panel->isPageAvailable (SettingsPanel::ringTextPage));
}

// Works the three profile buttons and then the reset of each page. Each step builds on the effect
// numbers the one before it left in the decks, so their order matters.
TEST_F (SettingsJogWindow, ProfileButtonsCountEachGroupOnceAndTheResetsRestoreBothPages)
{
    clickPageItem (SettingsPanel::jogwheelPage);
    panel->accordionHeaders[2]->triggerClick();
    ASSERT_TRUE (waitFor ([] { return settings::jogSettingsDeck.load() == 2; }));
    choose (*findRow<SettingsPanel::ChoiceRow> (*panel, 8, "Effekt"), 5);
    auto* lcdSize = findRow<SettingsPanel::SliderRow> (*panel, 8, "BPM-Zahl Größe", 0);
    ASSERT_NE (lcdSize, nullptr);
    lcdSize->slider.setValue (1.8, juce::sendNotificationSync);

    auto& actions = *panel->jogProfileActions[0];
    // Presses one button and checks that each of the three groups announces its change exactly
    // once; a copy that raised a revision per deck or per field would fail. The counters are read
    // before the click, and since the wait watches only the ring text's, the other two must have
    // been raised by the time it ends.
    auto press = [&] (int button)
    {
        const int fx = settings::jogFxRevision.load();
        const int display = deckdispopts::revision.load();
        const int ring = settings::jogRingTextRevision.load();
        actions.buttons[button].triggerClick();
        ASSERT_TRUE (waitFor ([&] { return settings::jogRingTextRevision.load() != ring; }));
        EXPECT_EQ (settings::jogFxRevision.load(), fx + 1);
        EXPECT_EQ (deckdispopts::revision.load(), display + 1);
        EXPECT_EQ (settings::jogRingTextRevision.load(), ring + 1);
    };
    // Send deck 3 to deck 2 (the box's default target), then to all.
    press (1);
    EXPECT_EQ (settings::jogFx (1).effect.load(), 5);
    EXPECT_EQ (settings::jogFx (0).effect.load(), 0);
    press (2);
    for (int d = 0; d < 4; ++d)
        EXPECT_EQ (settings::jogFx (d).effect.load(), 5) << d;
    // Take from deck 1 (the box's default source) into deck 3.
    settings::jogFx (0).effect.store (2);
    // The 2 was stored straight into deck 1's record, so it can reach deck 3, which held 5, only
    // through this button.
    press (0);
    EXPECT_EQ (settings::jogFx (2).effect.load(), 2);
    // The row must show the copied value too, not just the record.
    EXPECT_EQ (findRow<SettingsPanel::ChoiceRow> (*panel, 8, "Effekt")->box.getText(), "Prisma");
    // This size is shared by all decks, so copying between decks leaves it at the 1.8 set above.
    EXPECT_DOUBLE_EQ (deckdispopts::ddLcdBpm.size.load(), 1.8);

    flush();
    settings::SettingsWriter::instance().flush();
    auto onDisk = settings::readSettingsFile (settingsFile()).values;
    EXPECT_EQ (onDisk["jogFxEffectDeck2"], "5");
    EXPECT_EQ (onDisk["jogFxEffectDeck3"], "2");

    // Each page's reset brings its own groups back to the factory values.
    settings::jogRingText (1).text = "EDITED";
    panel->getResetButton().triggerClick();
    ASSERT_TRUE (waitFor ([] { return settings::jogFx (2).effect.load() == 0; }));
    EXPECT_DOUBLE_EQ (deckdispopts::ddLcdBpm.size.load(), 1.0);
    // The jogwheel page's reset must not touch the ring text, which has a page of its own.
    EXPECT_EQ (settings::jogRingText (1).text, "EDITED");
    clickPageItem (SettingsPanel::ringTextPage);
    panel->getResetButton().triggerClick();
    ASSERT_TRUE (waitFor ([] { return settings::jogRingText (1).text == "KELVO PRO   "; }));
    flush();
    settings::SettingsWriter::instance().flush();
    onDisk = settings::readSettingsFile (settingsFile()).values;
    EXPECT_EQ (onDisk["jogFxEffectDeck3"], "0");
    // Ring text keys count decks from 0 and the effect keys from 1, so this is the deck edited
    // above as index 1. The trailing blanks belong to the factory text.
    EXPECT_EQ (onDisk["ringTextDeck1.text"], "KELVO PRO   ");
}
