// The setting rows: how each shows its value, writes it and reports the change.

#include "ui/settings/tests/SettingsTestTools.h"

#include <gtest/gtest.h>

using namespace settingstest;

// An item's id is its place in the list plus one, and the stored value is the first value plus id
// minus one. With a first value of 10, id 3 stands for 12.
TEST (SettingsRows, ChoiceRowMapsIdsToValuesFromItsFirstValue)
{
    std::atomic<int> value{ 12 };
    int changes = 0;
    SettingsPanel::ChoiceRow row (
        "Kind", { "a", "", "c" }, value, [&changes] { ++changes; }, 10);
    // The empty name gets no item but keeps its number, so the second item in the box has id 3,
    // not 2.
    EXPECT_EQ (row.box.getNumItems(), 2);
    EXPECT_EQ (row.box.getItemId (1), 3);
    EXPECT_EQ (row.box.getSelectedId(), 3);

    struct Case
    {
        int value, id;
        const char* shown;
    };
    // Id 2 has no item: the box shows nothing (and reports no selection).
    for (const auto& c :
         { Case{ 10, 1, "a" }, Case{ 11, 0, "" }, Case{ 12, 3, "c" }, Case{ 3, 1, "a" }, Case{ 40, 3, "c" } })
    {
        // The value is changed behind the control and read back by refresh(). A value outside the
        // range shows the nearest end: 3 gives id 1 and 40 gives id 3.
        value.store (c.value);
        row.refresh();
        EXPECT_EQ (row.box.getSelectedId(), c.id) << c.value;
        EXPECT_EQ (row.box.getText(), c.shown) << c.value;
    }
    // Five refreshes have moved the selection without one report; a change is reported when the
    // box itself is used.
    EXPECT_EQ (changes, 0);

    row.box.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (value.load(), 10);
    row.box.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (value.load(), 12);
    EXPECT_EQ (changes, 2);

    // Construction clamps to the choices; no choices at all selects id 1.
    for (const auto& c : { Case{ -5, 1, "a" }, Case{ 99, 3, "c" } })
    {
        std::atomic<int> v{ c.value };
        SettingsPanel::ChoiceRow clamped ("Kind", { "a", "b", "c" }, v, {}, 0);
        EXPECT_EQ (clamped.box.getSelectedId(), c.id);
    }
    std::atomic<int> none{ 5 };
    SettingsPanel::ChoiceRow empty ("Kind", {}, none, {}, 0);
    // With nothing to choose from, neither building nor refreshing the row may overwrite the
    // stored 5.
    empty.refresh();
    EXPECT_EQ (empty.box.getText(), "");
    EXPECT_EQ (none.load(), 5);
}

// Id 1 is the added standard entry, so the names begin at id 2: "Sans" is 2 and "Mono" is 3. The
// comparison respects case, which is why "mono" falls back to id 1.
TEST (SettingsRows, StringChoiceRowMatchesExactlyAndStoresEmptyForTheStandard)
{
    struct Case
    {
        const char* value;
        int id;
    };
    for (const auto& c :
         { Case{ "Mono", 3 }, Case{ "", 1 }, Case{ "mono", 1 }, Case{ "Sans", 2 }, Case{ "x", 1 } })
    {
        juce::String value (c.value);
        SettingsPanel::StringChoiceRow row ("Schrift", { "Sans", "Mono" }, value, {});
        EXPECT_EQ (row.box.getSelectedId(), c.id) << c.value;
        // An unknown name shows as the standard but stays stored, so opening the row does not lose
        // it.
        EXPECT_EQ (value, c.value);
    }
    juce::String value ("Mono");
    int changes = 0;
    SettingsPanel::StringChoiceRow row ("Schrift", { "Sans", "Mono" }, value, [&changes] { ++changes; });
    EXPECT_EQ (row.box.getItemText (0), "(Standard)");
    row.box.setSelectedId (1, juce::sendNotificationSync);
    // Choosing the standard stores an empty string, not the label shown in the box.
    EXPECT_EQ (value, "");
    row.box.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (value, "Sans");
    EXPECT_EQ (changes, 2);
}

TEST (SettingsRows, SliderRowStoresEveryStepOfADragAndShowsItsSuffix)
{
    std::atomic<double> value{ 120.0 };
    std::vector<double> seen;
    SettingsPanel::SliderRow row ("Zeit", value, 0.0, 500.0, 1.0, -1, " ms",
                                  [&] { seen.push_back (value.load()); });
    // The slider turns mouse positions into values by its width, so the row needs a size before
    // the drag.
    row.setBounds (0, 0, 400, 28);
    EXPECT_EQ (row.slider.getTextFromValue (120.0), "120 ms");
    EXPECT_TRUE (row.slider.getProperties()["slimSlider"]);
    EXPECT_FALSE (row.slider.isScrollWheelEnabled());

    const auto track = row.slider.getLocalBounds();
    const int y = track.getCentreY();
    row.slider.mouseDown (mouseAt (row.slider, { 10, y }));
    for (int x = 20; x <= 120; x += 20)
        row.slider.mouseDrag (mouseAt (row.slider, { x, y }));
    const auto dragged = seen.size();
    EXPECT_GE (dragged, 5u) << "a change for every step of the drag";
    row.slider.mouseUp (mouseAt (row.slider, { 120, y }));
    // The callback reads the stored value, so this shows that the value is written before the
    // change is reported and that the release leaves nothing unreported.
    EXPECT_EQ (value.load(), seen.back());

    value.store (250.0);
    row.refresh();
    EXPECT_EQ (row.slider.getValue(), 250.0);
    // refresh() takes over the 250 without reporting it as a change by the user.
    EXPECT_EQ (seen.size(), dragged);

    // The wheel changes nothing.
    juce::MouseWheelDetails wheel{ 0.0f, 1.0f, false, false, false };
    row.slider.mouseWheelMove (mouseAt (row.slider, { 50, y }), wheel);
    EXPECT_EQ (value.load(), 250.0);
}

TEST (SettingsRows, TextRowStoresTheTextAfterEveryChange)
{
    juce::String value;
    std::vector<juce::String> seen;
    SettingsPanel::TextRow row ("Text", value, [&] { seen.push_back (value); });
    row.setBounds (0, 0, 400, 28);
    for (const auto* piece : { "a", "b", "c" })
    {
        row.editor.insertTextAtCaret (piece);
        // The editor reports an insertion through a posted message, so seen has not grown yet and
        // one more entry is what to wait for.
        const auto expected = seen.size() + 1;
        ASSERT_TRUE (waitFor ([&] { return seen.size() == expected; }));
    }
    EXPECT_EQ (seen, std::vector<juce::String> ({ "a", "ab", "abc" }));
    value = "xyz";
    row.refresh();
    EXPECT_EQ (row.editor.getText(), "xyz");
}

// An empty value means the standard folder: the row then shows the text from the supplied
// function, and the chooser starts in the user's music folder.
TEST (SettingsRows, FolderRowStartsInTheMusicFolderAndTakesOnlyFolders)
{
    juce::String value;
    int changes = 0;
    SettingsPanel::FolderRow row (
        "Ordner", value, [] { return juce::String ("Standardordner"); }, [&changes] { ++changes; });
    row.setBounds (0, 0, 500, 28);
    EXPECT_EQ (row.shownPath(), "Standardordner");
    EXPECT_EQ (row.startFolder(), juce::File::getSpecialLocation (juce::File::userMusicDirectory));
    EXPECT_TRUE (row.startFolder().getFullPathName().startsWith (
        juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName()));

    // The value is already empty, yet the button still counts as a change.
    row.standardButton.triggerClick();
    ASSERT_TRUE (waitFor ([&] { return changes == 1; }));
    EXPECT_EQ (value, "");

    const auto folder = kelvotest::freshFolder ("folder-row");
    const auto file = folder.getChildFile ("take.wav");
    file.replaceWithText ("x");
    // Stands in for the folder dialog and hands over three answers: no file, an existing file and
    // a folder not yet on disk. The count rises from 1 to 2, so just the last one is taken.
    row.chooseFolder = [&] (const juce::File& start, std::function<void (const juce::File&)> take)
    {
        EXPECT_EQ (start, juce::File::getSpecialLocation (juce::File::userMusicDirectory));
        take (juce::File());
        take (file);
        take (folder.getChildFile ("new"));
    };
    row.chooseButton.triggerClick();
    ASSERT_TRUE (waitFor ([&] { return changes == 2; }));
    EXPECT_EQ (value, folder.getChildFile ("new").getFullPathName());
    // The chosen folder is the next starting point even though it has not been created.
    EXPECT_EQ (row.startFolder(), folder.getChildFile ("new"));

    SettingsPanel::FolderRow plain ("Ordner", value, {}, {});
    EXPECT_EQ (plain.shownPath(), value);
}

TEST (SettingsRows, ToggleRowMakesRoomForItsInfoButton)
{
    std::atomic<bool> value{ false };
    int changes = 0;
    SettingsPanel::ToggleRow row ("Schalter", value, [&changes] { ++changes; });
    row.setBounds (0, 0, 300, 28);
    // 6 pixels stay free on each side: 300 - 12 = 288.
    EXPECT_EQ (row.toggle.getBounds(), juce::Rectangle<int> (6, 0, 288, 28));
    row.addAndMakeVisible (row.infoButton);
    // Adding a child does not lay the row out again, so resized() is called by hand. The toggle
    // then ends at 6 + 258 = 264, and the button spans 271 to 293, centred in the height of 28
    // with 3 above and below.
    row.resized();
    EXPECT_EQ (row.toggle.getWidth(), 288 - 30);
    EXPECT_EQ (row.infoButton.getBounds(), juce::Rectangle<int> (271, 3, 22, 22));

    row.toggle.triggerClick();
    ASSERT_TRUE (waitFor ([&] { return changes == 1; }));
    EXPECT_TRUE (value.load());
    value.store (false);
    row.refresh();
    EXPECT_FALSE (row.toggle.getToggleState());
}

// An alpha of zero counts as Auto, whatever the other bits hold: 0x00ff0000 has full red and is
// still not painted red.
TEST (SettingsRows, SwatchRowShowsAutoAndARightClickReturnsToIt)
{
    auto panel = barePanel();
    std::atomic<std::uint32_t> value{ 0x00ff0000u };
    int changes = 0;
    SettingsPanel::SwatchRow row (
        *panel, "Farbe", value, [&changes] { ++changes; }, true);
    row.setBounds (0, 0, 40, 28);
    // The swatch is inset by 2 at the sides and 3 at top and bottom, 36 by 22 here, which leaves a
    // row 40 wide no room for a caption.
    EXPECT_EQ (settingsrows::swatchArea (40, 28), juce::Rectangle<int> (2, 3, 36, 22));
    EXPECT_EQ (settingsrows::swatchCaptionArea (40, 28).getWidth(), 0);

    juce::Image image (juce::Image::ARGB, 40, 28, true);
    {
        // The block ends the drawing before the pixel is read from the image.
        juce::Graphics g (image);
        row.paintEntireComponent (g, false);
    }
    // "Auto" is drawn instead of the red.
    EXPECT_LT (image.getPixelAt (20, 14).getRed(), 200);

    value.store (0xff00ff00u);
    click (row, { 20, 10 }, juce::ModifierKeys::rightButtonModifier);
    EXPECT_EQ (value.load(), 0u);
    EXPECT_EQ (changes, 1);

    value.store (0x00ff0000u);
    click (row, { 20, 10 });
    ASSERT_NE (panel->getColourSelector(), nullptr);
    // The selector gets the value with full alpha, since a transparent colour would be hard to
    // pick from.
    EXPECT_EQ (panel->getColourSelector()->getCurrentColour().getARGB(), 0xffff0000u);
    panel->getColourSelector()->setCurrentColour (juce::Colour (0x10203040u));
    ASSERT_TRUE (waitFor ([&] { return changes == 2; }));
    // The alpha of the picked colour, 0x10, is replaced by 0xff, so a picked colour can never be
    // mistaken for Auto.
    EXPECT_EQ (value.load(), 0xff203040u);
    panel->closeColourCallOut();

    // Without Auto a right click opens the selector, and a transparent value is painted as it is.
    std::atomic<std::uint32_t> plainValue{ 0x00ff0000u };
    SettingsPanel::SwatchRow plain (*panel, "Farbe", plainValue, {}, false);
    plain.setBounds (0, 0, 40, 28);
    click (plain, { 20, 10 }, juce::ModifierKeys::rightButtonModifier);
    EXPECT_NE (panel->getColourSelector(), nullptr);
    // Opening the selector alone must not write the value, not even to make it opaque.
    EXPECT_EQ (plainValue.load(), 0x00ff0000u);
    panel->closeColourCallOut();
}

// The width of 312 less 6 at each side leaves 300, shared as three buttons of 96 with two gaps of
// 6. They start at 6, 108 and 210, and the last ends at 306.
TEST (SettingsRows, ActionRowsCallTheirActionsAndShareTheirWidth)
{
    std::vector<int> calls;
    SettingsPanel::JogMediaActionsRow media ([&] { calls.push_back (0); }, [&] { calls.push_back (1); },
                                             [&] { calls.push_back (2); });
    media.setBounds (0, 0, 312, 30);
    EXPECT_EQ (media.buttons[0].getBounds(), juce::Rectangle<int> (6, 2, 96, 26));
    EXPECT_EQ (media.buttons[1].getX(), 108);
    EXPECT_EQ (media.buttons[2].getRight(), 306);
    EXPECT_EQ (media.buttons[1].getButtonText(), juce::String::fromUTF8 ("GIF suchen (Klipy)…"));
    // Clicking out of order shows that each button has its own action; the clicks are posted and
    // arrive in the order they were made.
    for (int i : { 2, 0, 1 })
        media.buttons[i].triggerClick();
    ASSERT_TRUE (waitFor ([&] { return calls.size() == 3; }));
    EXPECT_EQ (calls, std::vector<int> ({ 2, 0, 1 }));
}
