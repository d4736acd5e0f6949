// The studio's MIDI pages worked through their controls: the profile editor with the real
// library and its stored files, the simulator's pads and sliders into the mapper, and the format
// page's template.

#include "controllers/midi/ControllerXml.h"
#include "controllers/midi/MidiFactoryProfiles.h"
#include "settings/Localisation.h"
#include "ui/controllers/MidiControllerSimulatorComponent.h"
#include "ui/controllers/MidiControllerStudio.h"
#include "ui/controllers/MidiProfileEditorComponent.h"
#include "ui/controllers/tests/StudioTestSupport.h"

using namespace studiotest;
using P = MidiControllerProfile;

namespace
{
// The fixture behind all the tests here. Tests of the whole studio call makeEditor() and reach the
// simulator through studio; tests of a single page build that page on the stack and leave studio
// null. The recording listener hangs on the registry for the whole test, so what a control set off
// can be read back as executed actions.
struct MidiPages : StudioFixture
{
    // Null until makeEditor(). It is built on *mapper, so it has to go before the base fixture is
    // torn down.
    std::unique_ptr<MidiControllerStudioComponent> studio;
    mappertest::RecordingListener executed;

    // The base comes first, since the registry used on the next line belongs to what it prepares.
    void SetUp() override
    {
        StudioFixture::SetUp();
        registry->addExecutionListener (&executed);
    }

    // Takes things down in the reverse order of their making: the studio while the mapper it was
    // given still stands, then the listener while there is still a registry to take it off, and
    // the base fixture last.
    void TearDown() override
    {
        studio.reset();
        registry->removeExecutionListener (&executed);
        StudioFixture::TearDown();
    }

    // Builds the studio and hands out its editor. The reference is good until TearDown or until a
    // second call, which would replace the studio. The size is set here so that the tables inside
    // have room to lay out rows. Tests store their own profiles before calling this, so the lists
    // hold them from the start.
    MidiProfileEditorComponent& makeEditor()
    {
        studio = std::make_unique<MidiControllerStudioComponent> (*mapper, nullptr);
        studio->setSize (1040, 760);
        return *studio->getProfileEditor();
    }

    static void type (juce::TextEditor& field, const juce::String& text) { typeInto (field, text); }

    // Takes an item id, not a position; JUCE keeps id 0 for "nothing selected". The synchronous
    // notification makes the page's handler run before this returns, so a test can check the
    // result on the next line.
    static void pick (juce::ComboBox& box, int id) { box.setSelectedId (id, juce::sendNotificationSync); }

    // Item ids in the action box are the position in getActionIds() plus one, because 0 is no
    // valid id. The position is looked up on each call, so the helper can also be used after text
    // was typed into the filter. A failed ASSERT leaves this helper alone and not the calling
    // test; its message names the action.
    static void pickAction (MidiProfileEditorComponent& editor, const juce::String& actionId)
    {
        const int index = editor.getActionIds().indexOf (actionId);
        ASSERT_GE (index, 0) << actionId;
        pick (editor.getActionBox(), index + 1);
    }

    // Only builds the path. The file need not exist, which lets tests also use it to show that
    // nothing was stored.
    juce::File storedFile (const juce::String& id) const
    {
        return profileFolder().getChildFile (id + P::fileSuffix);
    }

    // Reads the profile from disk with the library's own reader, so a test sees what was really
    // written and not what the editor still holds in memory. The tests take an empty result as
    // "not stored or not readable".
    std::optional<P> readBack (const juce::String& id) const
    {
        return MidiControllerProfileLibrary::readProfileFile (storedFile (id),
                                                              mapper->knownActionPredicate());
    }

    // A stored profile with rows the editor's boxes have no item for.
    P oddRowsProfile()
    {
        // Two rows, in a fixed order the test relies on: row 0 has a type the type box lacks, row
        // 1 a mode the mode box lacks. Each has an ordinary value in the other box, so one gap is
        // tested at a time.
        P p = mappertest::profileFor ("user-odd", "Odd Device");
        p.name = "Odd";
        P::Mapping sysex;
        sysex.type = P::messageSysEx;
        // Nothing in the editor shows this pattern, so it is the value most easily lost in an
        // edit; the test expects it back from the file unchanged.
        sysex.sysex = "F0 00 20 29 ?? F7";
        // Channel and number are set although the row is a sysex one, because the editor's MIDI
        // column prints them: this row reads "CC 9 / CH 2".
        sysex.channel = 2;
        sysex.number = 9;
        sysex.action = "deck1.play";
        p.mappings.push_back (sysex);
        // Note 20 on channel 1. The test later moves it to 21 and gives it another action, and the
        // mode must outlast both.
        p.mappings.push_back (
            mappertest::mapping (P::messageNote, 1, 20, "deck1.cue", P::modeCenteredVelocity));
        return p;
    }

    // Turns the recorded events into "kind id" strings and empties the recorder, so a call whose
    // result is ignored serves to clear it. A press of deck1.cue reads "0 deck1.cue" and its
    // release "1 deck1.cue". Values are left out; a test that needs them calls executed.take()
    // itself.
    juce::StringArray takeEvents()
    {
        juce::StringArray out;
        for (const auto& e : executed.take())
            out.add (juce::String (e.kind) + " " + e.id);
        return out;
    }
};

// A group size of 0 stops JUCE from putting blanks between the bytes, and the upper case matches
// the expected strings: note on, channel 3, note 40, velocity 127 gives "92287F".
juce::String hexOf (const juce::MidiMessage& m)
{
    return juce::String::toHexString (m.getRawData(), m.getRawDataSize(), 0).toUpperCase();
}

// One blank between messages and none within them, so the text also shows how many were sent and
// in which order: "B0080C B0280C" is two messages. No messages give an empty string.
juce::String hexOf (const std::vector<juce::MidiMessage>& messages)
{
    juce::StringArray out;
    for (const auto& m : messages)
        out.add (hexOf (m));
    return out.joinIntoString (" ");
}
} // namespace

// Follows one profile the whole way: typed and picked in the editor, saved, read back from its
// file, found in the simulator and played there. Each stage uses what the one before left behind,
// so the order of the blocks matters.
TEST_F (MidiPages, ProfileBuiltWithTheControlsIsSavedReadBackEqualAndInTheSimulatorAtOnce)
{
    auto& editor = makeEditor();
    EXPECT_EQ (editor.getMessageLine().getText(), "Neues Profil");
    EXPECT_FALSE (editor.getDeleteButton().isEnabled());
    // Status items are numbered one above the support constant, as id 0 would mean no selection.
    EXPECT_EQ (editor.getStatusBox().getSelectedId(), P::supportCommunity + 1);
    EXPECT_FALSE (editor.getRemoveButton().isEnabled());

    // The blanks around the name are there to be trimmed; the file and the profile box must both
    // have "My Pad".
    type (editor.getNameField(), "  My Pad ");
    type (editor.getManufacturerField(), "Kelvo Test");
    // Covers three rules at once: a comma inside quotes does not split, a semicolon does, and a
    // repeated name is dropped. What is left is Pad One, "Pad, Two" with its quotes, and Pad
    // Three, in the order typed.
    type (editor.getDevicesField(), "Pad One, \"Pad, Two\"; Pad One; Pad Three");
    // Item 3 is the verified status by the same plus-one numbering; the stored profile is checked
    // for it below.
    pick (editor.getStatusBox(), 3);
    type (editor.getLicenceField(), "CC0");

    // Added twice so that the numbering shows: the first row takes note 0, the second finds it
    // taken and gets 1. The row just added is the selected one.
    click (editor.getAddButton());
    click (editor.getAddButton());
    ASSERT_EQ (editor.getEditedProfile().mappings.size(), 2u);
    EXPECT_EQ (editor.getSelectedMapping(), 1);
    EXPECT_EQ (editor.getEditedProfile().mappings[1].number, 1) << "the lowest free note on channel 1";
    EXPECT_TRUE (editor.getRemoveButton().isEnabled());
    // The controls edit the selected row, so a row has to be selected before its action is picked.
    // This row stays a note, and it is the one pressed in the simulator at the end.
    editor.getTable().selectRow (0);
    pickAction (editor, "deck1.cue");
    editor.getTable().selectRow (1);

    // The second row becomes a CC on channel 3, number 40, absolute, on deck 1's volume.
    type (editor.getActionFilter(), "volume");
    pickAction (editor, "deck1.volume");
    // The type box has note as item 1, CC as item 2 and pitch wheel as item 3; the other tests use
    // the same ids.
    pick (editor.getTypeBox(), 2);
    pick (editor.getChannelBox(), 3);
    editor.getNumberSlider().setValue (40.0, juce::sendNotificationSync);
    pick (editor.getModeBox(), 2);
    // A reference into the edited profile's rows, taken after the edits are done. Adding or
    // removing rows could leave it dangling, so it is not used past these checks.
    const auto& row = editor.getEditedProfile().mappings[1];
    EXPECT_EQ (row.action, "deck1.volume");
    EXPECT_EQ (row.type, P::messageCc);
    EXPECT_EQ (row.channel, 3);
    EXPECT_EQ (row.number, 40);
    EXPECT_EQ (row.mode, P::modeAbsolute);
    EXPECT_EQ (editor.cellText (1, MidiProfileEditorComponent::midiColumn), "CC 40 / CH 3");
    EXPECT_EQ (editor.cellText (1, MidiProfileEditorComponent::modeColumn), "Absolut");

    auto* simulator = studio->getSimulator();
    // Taken before the save, since the list already holds other profiles and only the growth by
    // one tells that the new one arrived.
    const int simulatorItems = simulator->getProfileBox().getNumItems();
    click (editor.getSaveButton());
    // The id is "user-" plus the name in lower case without its blank.
    const juce::String id = "user-mypad";
    EXPECT_EQ (editor.getMessageLine().getText(),
               juce::String::fromUTF8 ("Profil gespeichert \xc2\xb7 ") + id);
    EXPECT_EQ (editor.getMessageLine().findColour (juce::Label::textColourId),
               theme::colour (theme::accentPrimary));
    EXPECT_TRUE (editor.getDeleteButton().isEnabled());
    EXPECT_EQ (editor.getProfileBox().getText(), "My Pad");
    ASSERT_GE (editor.getSelectedProfile(), 0);
    EXPECT_EQ (editor.getProfiles()[(size_t)editor.getSelectedProfile()].id, id);

    // From here on the check is against the file. Until now the test had only seen the editor's
    // own copy.
    const auto stored = readBack (id);
    ASSERT_TRUE (stored.has_value());
    EXPECT_EQ (stored->name, "My Pad");
    EXPECT_EQ (stored->manufacturer, "Kelvo Test");
    EXPECT_EQ (stored->devices, (juce::StringArray{ "Pad One", "\"Pad, Two\"", "Pad Three" }));
    EXPECT_EQ (stored->support, P::supportVerified);
    EXPECT_EQ (stored->sourceLicense, "CC0");
    EXPECT_EQ (stored->source, "Kelvo Profile Editor");
    ASSERT_EQ (stored->mappings.size(), 2u);
    for (size_t i = 0; i < 2; ++i)
    {
        const auto& a = stored->mappings[i];
        const auto& b = editor.getEditedProfile().mappings[i];
        // std::tie compares five fields in one go, without naming each. The fine number and the
        // takeover are not part of this comparison.
        EXPECT_EQ (std::tie (a.type, a.channel, a.number, a.mode, a.action),
                   std::tie (b.type, b.channel, b.number, b.mode, b.action))
            << i;
    }

    // The simulator lists it at once and drives it under its first device name.
    EXPECT_EQ (simulator->getProfileBox().getNumItems(), simulatorItems + 1);
    // Neither the name nor a device name contains this text, so a hit means the manufacturer is
    // searched too, without regard to case.
    type (simulator->getSearchField(), "kelvo test");
    ASSERT_EQ (simulator->getProfileBox().getNumItems(), 1);
    // The number in brackets matches the count of playable rows in the info line. Two blanks stand
    // before the bracket; tests that look for a profile in this list match on them.
    EXPECT_EQ (simulator->getProfileBox().getItemText (0), "My Pad  (2)");
    EXPECT_EQ (simulator->getInfoLine().getText(),
               juce::String::fromUTF8 ("2 simulierbare Zuweisungen \xc2\xb7 Pad One"));
    // A table has cell components just for the rows it has laid out. Without a size and
    // updateContent() there would be no control to fetch in row 0.
    simulator->setSize (1000, 600);
    simulator->getTable().updateContent();
    auto* pad = dynamic_cast<MidiSimulatorControl*> (
        simulator->getTable().getCellComponent (MidiControllerSimulatorComponent::simulatorColumn, 0));
    ASSERT_NE (pad, nullptr);
    EXPECT_EQ (pad->getDeviceName(), "Pad One");
    // Setting the button's state stands in for the mouse: down sends the press, back to normal the
    // release.
    pad->getPad().setState (juce::Button::buttonDown);
    pad->getPad().setState (juce::Button::buttonNormal);
    EXPECT_EQ (takeEvents(), (juce::StringArray{ "0 deck1.cue", "1 deck1.cue" }));
}

// The fine controller of a 14-bit pair is shown and edited with the row: a factory pair shows
// it, a new row gets one, the saved file and the simulator have it, and a note has none.
TEST_F (MidiPages, EditorShowsAndEditsTheFineNumberOfAPair)
{
    auto& editor = makeEditor();
    auto& box = editor.getProfileBox();
    // The item is found by its text, so the test does not depend on where the factory profile
    // stands in the list.
    for (int i = 0; i < box.getNumItems(); ++i)
        if (box.getItemText (i) == "AlphaTheta XDJ-AZ (MIDI)")
            pick (box, box.getItemId (i));
    // If no item had matched, nothing would have been picked and the editor would still hold its
    // new profile; the test stops here in that case.
    ASSERT_EQ (editor.getEditedProfile().id, factoryprofiles::xdjAzId);
    int pitchRow = -1;
    // Stops at the first row with the action, as the condition fails once pitchRow is no longer
    // negative.
    for (int r = 0; r < (int)editor.getEditedProfile().mappings.size() && pitchRow < 0; ++r)
        if (editor.getEditedProfile().mappings[(size_t)r].action == "deck1.pitch")
            pitchRow = r;
    ASSERT_GE (pitchRow, 0);
    editor.getTable().selectRow (pitchRow);
    // Coarse number first, then the fine one: controller 0 carries the upper seven bits,
    // controller 32 the lower seven.
    EXPECT_EQ (editor.cellText (pitchRow, MidiProfileEditorComponent::midiColumn), "CC 0+32 / CH 1");
    EXPECT_TRUE (editor.getFineBox().isEnabled());
    EXPECT_EQ (editor.getFineBox().getText(), "32");
    editor.getTable().selectRow (0);
    EXPECT_FALSE (editor.getFineBox().isEnabled()) << "a note row";

    click (editor.getNewButton());
    type (editor.getNameField(), "Fine Fader");
    type (editor.getDevicesField(), "Fine Fader MIDI");
    click (editor.getAddButton());
    pickAction (editor, "deck1.volume");
    // A new row is a note, so the fine box stays off until the type becomes CC.
    EXPECT_FALSE (editor.getFineBox().isEnabled());
    pick (editor.getTypeBox(), 2);
    EXPECT_TRUE (editor.getFineBox().isEnabled());
    // The dash is the item for "no fine controller", which is what a row has on becoming CC for
    // the first time.
    EXPECT_EQ (editor.getFineBox().getText(), juce::String::fromUTF8 ("\xe2\x80\x94"));
    editor.getNumberSlider().setValue (8.0, juce::sendNotificationSync);
    // Fine box ids are the controller number plus 2, since id 1 is the dash: id 2 is controller 0
    // and id 10 is controller 8. That is the row's own coarse number, so the save must be refused.
    pick (editor.getFineBox(), 8 + 2);
    click (editor.getSaveButton());
    EXPECT_TRUE (editor.getMessageLine().getText().startsWith ("Fehler: 14-Bit-MSB"))
        << editor.getMessageLine().getText();
    // Id 42 is controller 40, which makes a valid pair with 8. The refused save left the row in
    // place, so it can be corrected and saved again.
    pick (editor.getFineBox(), 40 + 2);
    EXPECT_EQ (editor.getEditedProfile().mappings[0].lsb, 40);
    EXPECT_EQ (editor.cellText (0, MidiProfileEditorComponent::midiColumn), "CC 8+40 / CH 1");
    click (editor.getSaveButton());
    // Read after the save that succeeded, because the id is given by the save.
    const auto id = editor.getEditedProfile().id;
    const auto stored = readBack (id);
    ASSERT_TRUE (stored.has_value()) << editor.getMessageLine().getText();
    ASSERT_EQ (stored->mappings.size(), 1u);
    EXPECT_EQ (stored->mappings[0].number, 8);
    EXPECT_EQ (stored->mappings[0].lsb, 40);

    // The simulator shows the pair and sets the fader through both halves.
    auto* simulator = studio->getSimulator();
    type (simulator->getSearchField(), "fine fader");
    ASSERT_EQ (simulator->getProfileBox().getNumItems(), 1);
    EXPECT_EQ (simulator->cellText (0, MidiControllerSimulatorComponent::midiColumn),
               juce::String::fromUTF8 ("CH 1 \xc2\xb7 CC 8+40"));
    simulator->setSize (1000, 600);
    simulator->getTable().updateContent();
    auto* control = dynamic_cast<MidiSimulatorControl*> (
        simulator->getTable().getCellComponent (MidiControllerSimulatorComponent::simulatorColumn, 0));
    ASSERT_NE (control, nullptr);
    // Both halves carry the slider's value v, and v * 129 / 16383 equals v / 127, as 16383 is 127
    // * 129. For 12 that is 1548 / 16383, about 0.0945, the same as from a 7-bit controller.
    control->getSlider().setValue (12.0, juce::sendNotificationSync);
    EXPECT_NEAR (registry->getValue ("deck1.volume").value_or (-1.0f), 12.0f / 127.0f, 1.0e-3f);

    // Back to one controller; a note has no fine half.
    pick (editor.getFineBox(), 1);
    EXPECT_EQ (editor.getEditedProfile().mappings[0].lsb, -1);
    // The fine number is set once more so that the switch to note has something to take away;
    // otherwise the -1 below would prove nothing.
    pick (editor.getFineBox(), 40 + 2);
    pick (editor.getTypeBox(), 1);
    EXPECT_EQ (editor.getEditedProfile().mappings[0].lsb, -1);
    EXPECT_FALSE (editor.getFineBox().isEnabled());
    EXPECT_EQ (editor.cellText (0, MidiProfileEditorComponent::midiColumn), "Note 8 / CH 1");
}

// A CC row switched to another type has no fine half while it is one; switched back to CC, it
// has its fine number again, each row its own, also over a save in between.
TEST_F (MidiPages, ARowSwitchedAwayFromCcAndBackKeepsItsFineNumber)
{
    auto& editor = makeEditor();
    click (editor.getNewButton());
    type (editor.getNameField(), "Fine Switch");
    type (editor.getDevicesField(), "Fine Switch MIDI");
    // Two 14-bit rows: CC 1+33 and CC 2+34.
    for (int r = 0; r < 2; ++r)
    {
        click (editor.getAddButton());
        pickAction (editor, r == 0 ? "deck1.volume" : "deck2.volume");
        pick (editor.getTypeBox(), 2);
        editor.getNumberSlider().setValue (1.0 + r, juce::sendNotificationSync);
        // The ids are 35 and 36, which stand for controllers 33 and 34 by the plus-two numbering.
        pick (editor.getFineBox(), 33 + r + 2);
    }
    // One way of leaving CC: the name is for the failure trace, the items are picked in the type
    // box one after the other.
    struct Away
    {
        const char* name;
        std::vector<int> typeItems; // switched through, in turn
    };
    // The third case passes through two types that are not CC. The second switch starts from a row
    // whose lsb is already -1, and that must not overwrite the remembered number.
    const Away aways[] = { { "to Note", { 1 } },
                           { "to Pitch-Wheel", { 3 } },
                           { "to Note, then Pitch-Wheel", { 1, 3 } } };
    for (const auto& away : aways)
    {
        SCOPED_TRACE (away.name);
        for (int r = 0; r < 2; ++r)
        {
            editor.getTable().selectRow (r);
            for (const int item : away.typeItems)
                pick (editor.getTypeBox(), item);
            // While the row is not CC, the profile itself has no fine number. What is remembered
            // must be kept outside the mapping's lsb.
            EXPECT_EQ (editor.getEditedProfile().mappings[(size_t)r].lsb, -1);
            EXPECT_FALSE (editor.getFineBox().isEnabled());
        }
        // Saved meanwhile: the rows that are not CC have no fine half in the file.
        click (editor.getSaveButton());
        const auto stored = readBack (editor.getEditedProfile().id);
        ASSERT_TRUE (stored.has_value()) << editor.getMessageLine().getText();
        for (const auto& m : stored->mappings)
            EXPECT_EQ (m.lsb, -1);
        // Rows are switched back in the opposite order to that in which they were switched away,
        // so a number restored by order and not by row would show up here.
        for (const int r : { 1, 0 })
        {
            editor.getTable().selectRow (r);
            pick (editor.getTypeBox(), 2);
            // Row 0 gets 33 again and row 1 gets 34. The loop leaves both rows as 14-bit CC, which
            // is the state the next case starts from.
            EXPECT_EQ (editor.getEditedProfile().mappings[(size_t)r].lsb, 33 + r);
            EXPECT_TRUE (editor.getFineBox().isEnabled());
            EXPECT_EQ (editor.getFineBox().getText(), juce::String (33 + r));
            EXPECT_EQ (editor.cellText (r, MidiProfileEditorComponent::midiColumn),
                       "CC " + juce::String (1 + r) + "+" + juce::String (33 + r) + " / CH 1");
        }
    }
}

TEST_F (MidiPages, RowsTheBoxesCannotShowKeepTheirTypeAndModeThroughEdits)
{
    // Stored before the studio is built, so the editor finds it in the library.
    ASSERT_TRUE (mapper->saveControllerProfile (oddRowsProfile()).wasOk());
    auto& editor = makeEditor();
    type (editor.getSearchField(), "odd");
    // The search has to leave just this profile, since the next line picks item 1 whatever it is.
    ASSERT_EQ (editor.getProfileBox().getNumItems(), 1);
    pick (editor.getProfileBox(), 1);
    ASSERT_EQ (editor.getEditedProfile().id, "user-odd");
    EXPECT_EQ (editor.getMessageLine().getText(),
               juce::String::fromUTF8 ("Profil geladen \xc2\xb7 user-odd"));
    // The column has no wording of its own for these rows: the sysex row reads like a CC and
    // centred velocity like the automatic mode. The text is no proof of the row's type or mode, so
    // the checks below read the profile itself.
    EXPECT_EQ (editor.cellText (0, MidiProfileEditorComponent::midiColumn), "CC 9 / CH 2");
    EXPECT_EQ (editor.cellText (1, MidiProfileEditorComponent::modeColumn), "Automatisch");

    // Row 0 (sysex): the type box shows nothing; a channel edit leaves the type alone.
    EXPECT_EQ (editor.getSelectedMapping(), 0);
    // Id 0 is an empty selection. An edit that wrote all boxes back into the row would take this 0
    // for a type, so a change must write just the field it belongs to.
    EXPECT_EQ (editor.getTypeBox().getSelectedId(), 0);
    pick (editor.getChannelBox(), 5);
    // Item 3 is the inverted mode. The mode can be set on a sysex row, and the type still stays as
    // it was.
    pick (editor.getModeBox(), 3);
    EXPECT_EQ (editor.getEditedProfile().mappings[0].type, P::messageSysEx);
    EXPECT_EQ (editor.getEditedProfile().mappings[0].channel, 5);
    EXPECT_EQ (editor.getEditedProfile().mappings[0].mode, P::modeInverted);

    // Row 1 (centred velocity): the mode box shows nothing; number and action edits keep the mode.
    editor.getTable().selectRow (1);
    EXPECT_EQ (editor.getSelectedMapping(), 1);
    // The reverse of row 0: here the mode box is empty while the type box shows note as item 1.
    EXPECT_EQ (editor.getModeBox().getSelectedId(), 0);
    EXPECT_EQ (editor.getTypeBox().getSelectedId(), 1);
    editor.getNumberSlider().setValue (21.0, juce::sendNotificationSync);
    pickAction (editor, "deck1.play");
    EXPECT_EQ (editor.getEditedProfile().mappings[1].mode, P::modeCenteredVelocity);

    // The same facts once more from the file, as an odd type or mode could also be lost in writing
    // or reading.
    click (editor.getSaveButton());
    const auto stored = readBack ("user-odd");
    ASSERT_TRUE (stored.has_value());
    ASSERT_EQ (stored->mappings.size(), 2u);
    EXPECT_EQ (stored->mappings[0].type, P::messageSysEx);
    EXPECT_EQ (stored->mappings[0].sysex, "F0 00 20 29 ?? F7");
    EXPECT_EQ (stored->mappings[0].channel, 5);
    EXPECT_EQ (stored->mappings[1].mode, P::modeCenteredVelocity);
    EXPECT_EQ (stored->mappings[1].number, 21);
    EXPECT_EQ (stored->mappings[1].action, "deck1.play");

    // Picking an item does write it.
    editor.getTable().selectRow (0);
    // Keeping the odd type holds for edits of other fields. A type picked on purpose replaces it,
    // here with pitch wheel.
    pick (editor.getTypeBox(), 3);
    EXPECT_EQ (editor.getEditedProfile().mappings[0].type, P::messagePitch);
}

// An id comes from the name and also names the file, so two names that reduce to the same id would
// overwrite each other. The second one gets "-2" instead, while both keep their names as typed.
TEST_F (MidiPages, NamesThatShareAnIdStillGiveTwoProfilesAndTwoFiles)
{
    struct Case
    {
        const char* first;
        const char* second;
        const char* firstId;
        const char* secondId;
    };
    // "My Pad" and "MyPad!" both reduce to "mypad" once case, blank and exclamation mark are gone.
    // The second case uses the very same name twice.
    const Case cases[] = { { "My Pad", "MyPad!", "user-mypad", "user-mypad-2" },
                           { "Pad", "Pad", "user-pad", "user-pad-2" } };
    auto& editor = makeEditor();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.first);
        for (const auto* name : { c.first, c.second })
        {
            // Starting anew is what makes the next save create a profile; without it the second
            // name would be saved over the first under the id already given.
            click (editor.getNewButton());
            type (editor.getNameField(), name);
            // A device name has to be there, as the save refuses a profile without one.
            type (editor.getDevicesField(), juce::String (name) + " MIDI");
            click (editor.getAddButton());
            click (editor.getSaveButton());
            EXPECT_TRUE (editor.getMessageLine().getText().startsWith ("Profil gespeichert"))
                << editor.getMessageLine().getText();
        }
        // The editor is left with the second profile, under the id with the suffix.
        EXPECT_EQ (editor.getEditedProfile().id, c.secondId);
        ASSERT_TRUE (readBack (c.firstId).has_value());
        ASSERT_TRUE (readBack (c.secondId).has_value());
        EXPECT_EQ (readBack (c.firstId)->name, c.first);
        EXPECT_EQ (readBack (c.secondId)->name, c.second);
        EXPECT_EQ (editor.getProfileBox().getText(), c.second);
    }

    // A stored file that did not load still holds its id.
    ASSERT_TRUE (storedFile ("user-broken").replaceWithText ("not a profile"));
    click (editor.getNewButton());
    type (editor.getNameField(), "Broken");
    type (editor.getDevicesField(), "Broken MIDI");
    click (editor.getAddButton());
    click (editor.getSaveButton());
    // The free id is sought among the files too, not just among loaded profiles. The next line
    // shows the reason: the unreadable file keeps its contents.
    EXPECT_EQ (editor.getEditedProfile().id, "user-broken-2");
    EXPECT_EQ (storedFile ("user-broken").loadFileAsString(), "not a profile");
}

// One profile taken through a refused save, a good save, a copy and the delete question. The copy
// is the one deleted, so "Lonely" can show at the end that its neighbour was left alone.
TEST_F (MidiPages, SaveErrorsDuplicateAndTheDeleteQuestionAnsweredBothWays)
{
    auto& editor = makeEditor();
    // No device names: the library's text in the danger colour, nothing stored.
    type (editor.getNameField(), "Lonely");
    click (editor.getAddButton());
    click (editor.getSaveButton());
    EXPECT_EQ (editor.getMessageLine().getText(),
               juce::String::fromUTF8 ("Fehler: Mindestens ein MIDI-Ger\xc3\xa4tename fehlt"));
    EXPECT_EQ (editor.getMessageLine().findColour (juce::Label::textColourId),
               theme::colour (theme::accentDanger));
    // A refused save must not leave an id behind, since the id is what makes the editor treat a
    // profile as stored.
    EXPECT_TRUE (editor.getEditedProfile().id.isEmpty());
    EXPECT_FALSE (storedFile ("user-lonely").exists());

    type (editor.getDevicesField(), "Lonely MIDI");
    click (editor.getSaveButton());
    ASSERT_EQ (editor.getEditedProfile().id, "user-lonely");

    // Duplicate: the rows stay, the name gets " Kopie", nothing is stored until saved.
    const int before = mapper->getProfileLibrary().countProfiles();
    // Moved off the community status first, so that its return to community in the copy can be
    // seen.
    pick (editor.getStatusBox(), 4);
    click (editor.getDuplicateButton());
    EXPECT_EQ (editor.getNameField().getText(), "Lonely Kopie");
    EXPECT_EQ (editor.getStatusBox().getSelectedId(), P::supportCommunity + 1);
    EXPECT_EQ (editor.getEditedProfile().mappings.size(), 1u);
    // The empty id makes the copy a new profile: delete is off, nothing is selected in the list,
    // and the next save writes a file of its own and leaves the one copied from alone.
    EXPECT_TRUE (editor.getEditedProfile().id.isEmpty());
    EXPECT_FALSE (editor.getDeleteButton().isEnabled());
    EXPECT_EQ (editor.getProfileBox().getSelectedId(), 0);
    EXPECT_EQ (mapper->getProfileLibrary().countProfiles(), before);
    click (editor.getSaveButton());
    EXPECT_EQ (editor.getEditedProfile().id, "user-lonelykopie");
    EXPECT_EQ (mapper->getProfileLibrary().countProfiles(), before + 1);

    auto* simulator = studio->getSimulator();
    // Matches the name together with the two blanks and the bracket, so "Lonely" is not found in
    // the entry of "Lonely Kopie". The box is read afresh on each call and so shows the list after
    // the latest save or delete.
    auto listed = [simulator] (const juce::String& name)
    {
        auto& box = simulator->getProfileBox();
        for (int i = 0; i < box.getNumItems(); ++i)
            if (box.getItemText (i).startsWith (name + "  ("))
                return true;
        return false;
    };
    EXPECT_TRUE (listed ("Lonely Kopie"));

    // "Abbrechen" keeps the profile, "Löschen" deletes it and the page starts a new one.
    click (editor.getDeleteButton());
    // The click does not wait for an answer; the question opens as a window of its own, which the
    // test has to wait for.
    auto* alert = waitForAlert();
    ASSERT_NE (alert, nullptr);
    EXPECT_EQ (alert->getName(), juce::String::fromUTF8 ("Controllerprofil l\xc3\xb6schen"));
    EXPECT_EQ (buttonTexts (*alert),
               (juce::StringArray{ juce::String::fromUTF8 ("L\xc3\xb6schen"), "Abbrechen" }));
    EXPECT_EQ (alert->getAlertType(), juce::MessageBoxIconType::WarningIcon);
    // Cancelling must change nothing, neither the file nor the profile in the editor.
    pressAlertButton (*alert, "Abbrechen");
    EXPECT_TRUE (storedFile ("user-lonelykopie").existsAsFile());
    EXPECT_EQ (editor.getEditedProfile().id, "user-lonelykopie");

    click (editor.getDeleteButton());
    // Fetched again, as the earlier pointer was for the question already answered.
    alert = waitForAlert();
    ASSERT_NE (alert, nullptr);
    pressAlertButton (*alert, juce::String::fromUTF8 ("L\xc3\xb6schen"));
    EXPECT_FALSE (storedFile ("user-lonelykopie").exists());
    // Back to the count from before the copy was saved.
    EXPECT_EQ (mapper->getProfileLibrary().countProfiles(), before);
    EXPECT_EQ (editor.getMessageLine().getText(), "Neues Profil");
    EXPECT_FALSE (editor.getDeleteButton().isEnabled());
    EXPECT_EQ (editor.getSelectedProfile(), -1);
    EXPECT_FALSE (listed ("Lonely Kopie")) << "the simulator follows the delete";
    EXPECT_TRUE (listed ("Lonely"));

    // A new profile has nothing to delete: no question.
    editor.getDeleteButton().setEnabled (true);
    click (editor.getDeleteButton());
    // Gives a question that opens late 50 ms to appear; looking at once could pass just because it
    // was not up yet.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_TRUE (openAlerts().empty());
}

// An imported profile under the factory CDJ-3000's id replaces it; deleting it in the editor
// brings the factory profile back at once: in the editor's and the simulator's lists and in the
// counts of the header line.
TEST_F (MidiPages, DeletingAnImportThatReplacedAFactoryProfileBringsItBack)
{
    // A copy of the list from before the import. The test uses entry 0 as the profile that gets
    // replaced, so it depends on the library listing that one first.
    const auto factory = mapper->getProfileLibrary().getProfiles();
    const auto status = mapper->getStatusText();
    // The same id as the factory profile but another name and a single row, so the two can be told
    // apart in the lists and by their row count.
    auto mine = mappertest::profileFor (factoryprofiles::cdj3000Id, "CDJ-3000");
    mine.name = "My CDJ";
    mine.mappings.push_back (mappertest::mapping (P::messageNote, 1, 1, "deck1.play", P::modeAutomatic));
    // Beside the profile folder and not in it, so the file reaches the library through the import
    // and not as one of its stored files.
    const auto file = profileFolder().getSiblingFile ("import").getChildFile ("mine.kelvomidi.xml");
    ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (file.replaceWithText (MidiControllerProfileLibrary::profileFileText (mine)));
    ASSERT_EQ (mapper->importControllerProfiles (file).replaced.size(), 1u);
    // The import has to change the header's text first; otherwise finding the old text again after
    // the delete would show nothing.
    ASSERT_NE (mapper->getStatusText(), status);

    auto& editor = makeEditor();
    auto& box = editor.getProfileBox();
    // Returns the item's id, or 0 if the name is not listed, which no item can have. It searches
    // the box on each call, so it can be used before and after the delete.
    const auto itemOf = [&box] (const juce::String& name)
    {
        for (int i = 0; i < box.getNumItems(); ++i)
            if (box.getItemText (i) == name)
                return box.getItemId (i);
        return 0;
    };
    ASSERT_GT (itemOf ("My CDJ"), 0);
    // Replaced means the factory entry is gone from the list, not that both stand side by side.
    EXPECT_EQ (itemOf (factory[0].name), 0);
    pick (box, itemOf ("My CDJ"));
    ASSERT_EQ (editor.getEditedProfile().id, factoryprofiles::cdj3000Id);
    click (editor.getDeleteButton());
    auto* alert = waitForAlert();
    ASSERT_NE (alert, nullptr);
    pressAlertButton (*alert, juce::String::fromUTF8 ("L\xc3\xb6schen"));

    // The same text as before the import, so the counts in it are back as well.
    EXPECT_EQ (mapper->getStatusText(), status);
    EXPECT_EQ (itemOf ("My CDJ"), 0);
    EXPECT_GT (itemOf (factory[0].name), 0);
    // The editor shows the factory profile that came back, ready to edit or delete.
    EXPECT_EQ (editor.getEditedProfile().id, factoryprofiles::cdj3000Id);
    EXPECT_EQ (editor.getEditedProfile().name, factory[0].name);
    EXPECT_EQ (editor.getEditedProfile().mappings.size(), factory[0].mappings.size());
    EXPECT_EQ (box.getText(), factory[0].name);
    EXPECT_EQ (editor.getNameField().getText(), factory[0].name);
    EXPECT_EQ (editor.getMessageLine().getText(),
               juce::String::fromUTF8 ("Profil geladen \xc2\xb7 ") + factoryprofiles::cdj3000Id);
    EXPECT_TRUE (editor.getDeleteButton().isEnabled());
    auto& simulatorBox = studio->getSimulator()->getProfileBox();
    bool listed = false;
    // Simulator entries have the row count after the name, hence the prefix match up to the
    // bracket.
    for (int i = 0; i < simulatorBox.getNumItems(); ++i)
        listed = listed || simulatorBox.getItemText (i).startsWith (factory[0].name + "  (");
    EXPECT_TRUE (listed);
    // The lookup by device name must find the factory profile again too; a stale entry would still
    // give "My CDJ".
    EXPECT_EQ (mapper->getProfileLibrary().findProfileNameForDevice ("CDJ-3000"), factory[0].name);
}

// The library's refusals read in the interface's language after "Error: ".
TEST_F (MidiPages, SaveErrorsReadInEnglish)
{
    // Puts the language back in its destructor, so this also happens when an ASSERT ends the test
    // early. Localisation is one shared instance, and the other tests here compare German texts.
    struct German
    {
        ~German() { Localisation::instance().setLanguage (Localisation::germanId); }
    } german;
    // Set before the studio is built, so that the pages are made in English.
    Localisation::instance().setLanguage (Localisation::languageIdForCode ("en"));
    auto& editor = makeEditor();
    click (editor.getNewButton());
    // The profile has neither a name nor a device name at this point, and the name is what gets
    // reported. Once it is filled in, the same click reports the device names.
    click (editor.getSaveButton());
    EXPECT_EQ (editor.getMessageLine().getText(), "Error: Profile name missing");
    type (editor.getNameField(), "Lonely");
    click (editor.getAddButton());
    click (editor.getSaveButton());
    EXPECT_EQ (editor.getMessageLine().getText(), "Error: At least one MIDI device name is missing");
}

TEST_F (MidiPages, MappingRowsAddRemoveAndDeviceNameSplitting)
{
    auto& editor = makeEditor();
    // Gives notes 0, 1 and 2 on channel 1.
    for (int i = 0; i < 3; ++i)
        click (editor.getAddButton());
    // Move the middle row off channel 1: its number is free again.
    editor.getTable().selectRow (1);
    pick (editor.getChannelBox(), 2);
    click (editor.getAddButton());
    // On channel 1 notes 0 and 2 are left, so the lowest free one is 1 and not the next after the
    // highest. The row after that finds 0, 1 and 2 taken and gets 3.
    EXPECT_EQ (editor.getEditedProfile().mappings.back().number, 1);
    click (editor.getAddButton());
    EXPECT_EQ (editor.getEditedProfile().mappings.back().number, 3);
    // A new row already has an action, the first in the registry.
    EXPECT_EQ (editor.getEditedProfile().mappings.back().action, registry->getActions().front().id);

    // Removing selects the same index, or the new last row.
    editor.getTable().selectRow (1);
    click (editor.getRemoveButton());
    EXPECT_EQ (editor.getEditedProfile().mappings.size(), 4u);
    EXPECT_EQ (editor.getSelectedMapping(), 1);
    editor.getTable().selectRow (3);
    click (editor.getRemoveButton());
    EXPECT_EQ (editor.getSelectedMapping(), 2);
    // Comes to an end just because each removal leaves a row selected for the next click; with the
    // selection lost, the list would never empty.
    while (!editor.getEditedProfile().mappings.empty())
        click (editor.getRemoveButton());
    EXPECT_EQ (editor.getSelectedMapping(), -1);
    EXPECT_FALSE (editor.getRemoveButton().isEnabled());
    EXPECT_FALSE (editor.getActionBox().isEnabled());

    // A text as typed into the devices field and the names it must give, in their order.
    struct Case
    {
        const char* text;
        juce::StringArray names;
    };
    // Commas, semicolons and line breaks separate, including the Windows pair of return and
    // newline. Blanks around a name and empty pieces vanish, so " , ;; " gives no names. Quotes
    // protect a comma and stay in the name. Repeats are dropped by exact spelling: "a" and "A"
    // both remain.
    const Case cases[] = {
        { "A, B; A", { "A", "B" } },
        { "A\nB\r\n  C  ", { "A", "B", "C" } },
        { "\"X, Y\", Z", { "\"X, Y\"", "Z" } },
        { " , ;; ", {} },
        { "a, A", { "a", "A" } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (MidiProfileEditorComponent::splitDeviceNames (c.text), c.names) << c.text;
}

TEST_F (MidiPages, SimulatorMessagesAreTheRowsExactBytes)
{
    // A row's fields with the control's value, and the bytes that must go out in hex. An lsb of -1
    // means no fine half.
    struct Case
    {
        int type, channel, number, lsb, value;
        const char* bytes;
    };
    // Channel 3 is sent as 2, so the first case is 92 28 7F; value 0 makes it a note off, 82.
    // Pitch puts the value in both halves: 64 gives E0 40 40. Sysex rows go out as CC. Out of
    // range, channels go to the nearest end (0 to 1, 40 to 16) and so do values (300 to 127, -5 to
    // 0), but a number keeps its low seven bits: 200 becomes 72, hex 48.
    const Case cases[] = {
        { P::messageNote, 3, 40, -1, 127, "92287F" },
        { P::messageNote, 3, 40, -1, 0, "822800" },
        { P::messagePitch, 1, 0, -1, 64, "E04040" },
        { P::messagePitch, 16, 5, -1, 0, "EF0000" },
        { P::messageCc, 2, 7, -1, 100, "B10764" },
        { P::messageSysEx, 1, 7, -1, 300, "B0077F" },
        { P::messageNote, 0, 200, -1, 1, "904801" },
        { P::messageCc, 40, 1, -1, -5, "BF0100" },
        // A 14-bit controller: the coarse half, then the fine half, both v (v * 129 of 16383).
        { P::messageCc, 1, 8, 40, 12, "B0080C B0280C" },
        { P::messageCc, 1, 8, 40, 127, "B0087F B0287F" },
        { P::messageCc, 16, 0, 32, 0, "BF0000 BF2000" },
        // A fine half on a note, or on the coarse number itself, is no pair.
        { P::messageNote, 1, 8, 40, 127, "90087F" },
        { P::messageCc, 1, 8, 8, 5, "B00805" },
    };
    for (const auto& c : cases)
    {
        // A fresh row each time with no action set; the bytes come from the four fields below and
        // the value.
        P::Mapping row;
        row.type = c.type;
        row.channel = c.channel;
        row.number = c.number;
        row.lsb = c.lsb;
        EXPECT_EQ (hexOf (MidiSimulatorControl::buildMessages (row, c.value)), c.bytes)
            << c.type << " " << c.channel << " " << c.number << " " << c.lsb << " " << c.value;
    }
}

// Runs the page on its own, without the studio around it. The three rows are a pad, a slider and
// an action on deck 3, which is the one to become unavailable once there are just two decks.
TEST_F (MidiPages, SimulatorPadSliderSearchAndAvailability)
{
    auto p = mappertest::profileFor ("user-sim", "Sim MIDI");
    p.name = "Sim";
    p.mappings.push_back (mappertest::mapping (P::messageNote, 3, 40, "deck1.cue"));
    p.mappings.push_back (mappertest::mapping (P::messagePitch, 1, 0, "deck1.pitch"));
    p.mappings.push_back (mappertest::mapping (P::messageNote, 1, 1, "deck3.play"));
    ASSERT_TRUE (mapper->saveControllerProfile (p).wasOk());
    // Learn catches the pad's note on as the mapper receives it from the device.
    MidiControllerSimulatorComponent page (*mapper);
    page.setSize (1000, 600);
    // The case is mixed on purpose, and the text is the device name, not the profile's name.
    typeInto (page.getSearchField(), "SIM midi");
    ASSERT_EQ (page.getProfileBox().getNumItems(), 1);
    EXPECT_EQ (page.getInfoLine().getText(),
               juce::String::fromUTF8 ("3 simulierbare Zuweisungen \xc2\xb7 Sim MIDI"));
    EXPECT_EQ (page.cellText (0, MidiControllerSimulatorComponent::midiColumn),
               juce::String::fromUTF8 ("CH 3 \xc2\xb7 Note 40"));
    EXPECT_EQ (page.cellText (1, MidiControllerSimulatorComponent::midiColumn),
               juce::String::fromUTF8 ("CH 1 \xc2\xb7 Pitch 0"));
    page.getTable().updateContent();
    // Fetches the control anew on each call, as the table may exchange its cell components when
    // its content is updated.
    auto control = [&] (int row)
    {
        return dynamic_cast<MidiSimulatorControl*> (
            page.getTable().getCellComponent (MidiControllerSimulatorComponent::simulatorColumn, row));
    };
    ASSERT_NE (control (0), nullptr);
    ASSERT_NE (control (1), nullptr);
    EXPECT_TRUE (control (0)->getPad().isVisible());
    EXPECT_FALSE (control (0)->getSlider().isVisible());
    EXPECT_TRUE (control (1)->getSlider().isVisible());

    // While learning deck2.cue, the pad's press becomes its mapping. The description ends in the
    // normalised device name, which shows that the simulator's message came in under the profile's
    // device.
    mapper->startLearn ("deck2.cue");
    control (0)->getPad().setState (juce::Button::buttonDown);
    EXPECT_EQ (mapper->describeMappingForAction ("deck2.cue"),
               juce::String::fromUTF8 ("Kanal 3 \xc2\xb7 Note 40 \xc2\xb7 ") + P::normaliseName ("Sim MIDI"));
    control (0)->getPad().setState (juce::Button::buttonNormal);
    // The learned mapping is for the same note 40, so it has to go before the pad can be tested
    // against the profile's row. The events from the learning are thrown away after it.
    mapper->removeMappingsForAction ("deck2.cue");
    takeEvents();

    // Press and release reach the profile's row as a note on, then a note off.
    control (0)->getPad().setState (juce::Button::buttonDown);
    // Down to over to normal, as when the mouse is let go on the button and then leaves it. Both
    // later states are "not down", but the release must be sent once.
    control (0)->getPad().setState (juce::Button::buttonOver);
    control (0)->getPad().setState (juce::Button::buttonNormal);
    EXPECT_EQ (takeEvents(), (juce::StringArray{ "0 deck1.cue", "1 deck1.cue" }));
    // A slider that already has a value sends nothing when set to it, so the move to 100 makes
    // sure that the one to 64 is a change. Each move gives one event.
    control (1)->getSlider().setValue (100.0, juce::sendNotificationSync);
    control (1)->getSlider().setValue (64.0, juce::sendNotificationSync);
    const auto events = executed.take();
    ASSERT_EQ (events.size(), 2u);
    EXPECT_EQ (events[1].id, "deck1.pitch");
    EXPECT_EQ (events[1].kind, MidiActionRegistry::kindValue);
    // Both pitch halves are 64, so the 14-bit value is 64 * 129 = 8256 of 16383, about 0.504.
    EXPECT_NEAR (events[1].value, 64.0f * 129.0f / 16383.0f, 1.0e-3f);

    // In two decks the deck 3 row's control is off with the tooltip.
    EXPECT_TRUE (control (2)->isEnabled());
    // The deck count lives in the registry; reloading the page below lets the controls take up the
    // new availability. Rows stay in the table and are switched off, not removed.
    registry->setDeckCount (2);
    page.getTable().updateContent();
    page.getTable().repaint();
    page.reloadProfiles();
    // Asked for again after the reload, since the earlier component may be gone.
    ASSERT_NE (control (2), nullptr);
    EXPECT_FALSE (control (2)->isEnabled());
    EXPECT_EQ (control (2)->getPad().getTooltip(),
               juce::String::fromUTF8 ("In der 2-Deck-Ansicht nicht verf\xc3\xbcgbar"));
    EXPECT_TRUE (control (0)->isEnabled());

    // Search by device name in any case finds the factory XDJ-AZ.
    typeInto (page.getSearchField(), "XdJaZ");
    // A search selects a profile by itself; nothing was picked in the box.
    ASSERT_NE (page.getSelectedProfile(), nullptr);
    EXPECT_EQ (page.getSelectedProfile()->id, factoryprofiles::xdjAzId);
    for (int i = 0; i < page.getProfileBox().getNumItems(); ++i)
        EXPECT_TRUE (page.getProfileBox().getItemText (i).isNotEmpty());
    // No match empties the box and the table alike, so no row of the earlier profile is left to be
    // played.
    typeInto (page.getSearchField(), "no such controller");
    EXPECT_EQ (page.getProfileBox().getNumItems(), 0);
    EXPECT_EQ (page.getNumRows(), 0);
}

// Every kind of 14-bit mapping moves its target from the simulator's own control, as a 7-bit one
// does: a fader in every value mode with and without pickup, a button in every mode, and then
// every 14-bit row of the factory profiles and of an imported mapping file.
TEST_F (MidiPages, SimulatorDrivesEveryFourteenBitMapping)
{
    // The fixture is read from the source tree, whose path comes in as a macro at build time.
    const juce::File fixture (juce::String (KELVO_SOURCE_DIR) +
                              "/controllers/midi/tests/fixtures/FourteenBitMixer.midi.xml");
    ASSERT_TRUE (fixture.existsAsFile());
    ASSERT_EQ (mapper->importControllerProfiles (fixture).profiles, 1);

    // Every mode is used with every takeover and with both actions below: 2 * 7 * 2 gives 28 rows.
    const int modes[] = { P::modeAutomatic,
                          P::modeAbsolute,
                          P::modeInverted,
                          P::modeRelativeBinaryOffset,
                          P::modeRelativeTwosComplement,
                          P::modeRelativeSignedBit,
                          P::modeCenteredVelocity };
    auto kinds = mappertest::profileFor ("user-fine", "Fine MIDI");
    kinds.name = "Fine";
    // Counts the rows and gives each its own controllers, so that no message can move two targets.
    // Numbers run from 0 to 27 with fine halves from 64 to 91, which never meet.
    int cc = 0;
    for (const auto* action : { "deck1.volume", "deck1.cue" })
        for (const int mode : modes)
            for (const int takeover : { P::takeoverNone, P::takeoverPickup })
            {
                auto row = mappertest::mapping (P::messageCc, 1 + cc / 64, cc % 64, action, mode);
                // Coarse numbers stay below 64 by the modulo, which keeps the fine one within 127.
                row.lsb = row.number + 64;
                row.takeover = takeover;
                kinds.mappings.push_back (row);
                ++cc;
            }
    ASSERT_TRUE (mapper->saveControllerProfile (kinds).wasOk());

    // Called for the studio it builds; the editor it returns is not needed.
    makeEditor();
    auto& page = *studio->getSimulator();
    page.reloadProfiles();
    auto& box = page.getProfileBox();
    // Counted so that the test cannot pass by skipping rows: the total is checked at the end.
    int rowsDriven = 0;
    for (int item = 0; item < box.getNumItems(); ++item)
    {
        pick (box, box.getItemId (item));
        const auto* profile = page.getSelectedProfile();
        ASSERT_NE (profile, nullptr);
        for (int r = 0; r < (int)profile->mappings.size(); ++r)
        {
            // A copy of the row, so the checks further down do not depend on the profile's storage
            // while messages are being handled.
            const auto m = profile->mappings[(size_t)r];
            if (!P::isFourteenBit (m))
                continue;
            ++rowsDriven;
            // Names profile, row, action, mode and takeover, since a bare line number would not
            // tell which of the many rows failed.
            const auto where = profile->name + " row " + juce::String (r) + " " + m.action + " mode " +
                               juce::String (m.mode) + " takeover " + juce::String (m.takeover);
            SCOPED_TRACE (where.toStdString());
            EXPECT_TRUE (page.cellText (r, MidiControllerSimulatorComponent::midiColumn)
                             .endsWith (juce::String (m.number) + "+" + juce::String (m.lsb)));
            // Rows outside the visible part have no control, so each one is scrolled into view
            // before its control is fetched.
            page.getTable().scrollToEnsureRowIsOnscreen (r);
            page.getTable().updateContent();
            auto* control = dynamic_cast<MidiSimulatorControl*> (
                page.getTable().getCellComponent (MidiControllerSimulatorComponent::simulatorColumn, r));
            ASSERT_NE (control, nullptr);
            const auto* action = registry->findAction (m.action);
            ASSERT_NE (action, nullptr);
            mapper->clearProfileMappings();
            // Buttons go through the pad. The joined text must be one event exactly; with 14-bit
            // pairs two messages arrive for each press, and the second must not count as another
            // one.
            if (!action->continuous)
            {
                // Drops what earlier rows left in the recorder.
                takeEvents();
                control->getPad().setState (juce::Button::buttonDown);
                EXPECT_EQ (takeEvents().joinIntoString (", "), "0 " + m.action) << "one press";
                control->getPad().setState (juce::Button::buttonNormal);
                EXPECT_EQ (takeEvents().joinIntoString (", "), "1 " + m.action) << "one release";
                continue;
            }
            // From where the target stands (a pickup catches it there), then to 12 of 127.
            const auto inverted = m.mode == P::modeInverted;
            const auto now = registry->getValue (m.action);
            ASSERT_TRUE (now.has_value());
            auto& slider = control->getSlider();
            // The slider position that matches the target's present value, on the 0 to 127 scale:
            // a value of 0.25 gives 32, or 95 if the row is inverted.
            const auto start = (double)juce::roundToInt ((inverted ? 1.0f - *now : *now) * 127.0f);
            // Moved aside without a message, so that setting the start position is a change and is
            // sent. For a start of 0 the place aside is 1.
            slider.setValue (start > 0.0 ? 0.0 : 1.0, juce::dontSendNotification);
            slider.setValue (start, juce::sendNotificationSync);
            slider.setValue (12.0, juce::sendNotificationSync);
            const auto after = registry->getValue (m.action);
            ASSERT_TRUE (after.has_value());
            // The same result is expected in all modes, relative ones included: about 0.094, or
            // 0.906 for an inverted row. In a 14-bit pair the slider sets a position and no steps.
            EXPECT_NEAR (*after, inverted ? 1.0f - 12.0f / 127.0f : 12.0f / 127.0f, 1.0e-3f);
        }
    }
    // 28 kinds, four XDJ-AZ pitch faders and the mapping file's two channel faders.
    EXPECT_EQ (rowsDriven, 28 + 4 + 2);
}

// Two ends of the page: a library with nothing in it, and a profile lacking both a device name and
// a known action.
TEST_F (MidiPages, SimulatorWithoutProfilesAndAProfileWithoutDeviceNames)
{
    auto& library = mapper->getProfileLibrary();
    for (const auto& p : library.getProfiles())
        library.deleteProfile (p.id);
    MidiControllerSimulatorComponent page (*mapper);
    EXPECT_EQ (page.getInfoLine().getText(), "Keine Controllerprofile installiert");
    EXPECT_EQ (page.getProfileBox().getNumItems(), 0);
    EXPECT_EQ (page.getNumRows(), 0);

    auto p = mappertest::profileFor ("user-nameless", "x");
    // The helper has put "x" in as a device name; it goes, so that the page has to fall back on
    // something else.
    p.devices.clear();
    p.name = "Nameless";
    p.mappings.push_back (mappertest::mapping (P::messageCc, 1, 7, "no.such.action"));
    // Put into the library directly, because the editor's save refuses a profile that has no
    // device name.
    library.upsertProfile (p);
    page.reloadProfiles();
    EXPECT_EQ (page.getInfoLine().getText(),
               juce::String::fromUTF8 ("1 simulierbare Zuweisungen \xc2\xb7 Nameless"));
    page.setSize (1000, 600);
    page.getTable().updateContent();
    auto* control = dynamic_cast<MidiSimulatorControl*> (
        page.getTable().getCellComponent (MidiControllerSimulatorComponent::simulatorColumn, 0));
    ASSERT_NE (control, nullptr);
    // With no device to name, the control sends under the profile's name, the same one the info
    // line shows.
    EXPECT_EQ (control->getDeviceName(), "Nameless");
    EXPECT_TRUE (control->getPad().isVisible()) << "an unknown action gets the pad";
    // Unavailable and unknown are kept apart: an action the registry does not have does not switch
    // the control off, and the table shows its id as it stands.
    EXPECT_TRUE (control->isEnabled());
    EXPECT_EQ (page.cellText (0, MidiControllerSimulatorComponent::actionColumn), "no.such.action");
}

// The page's text is checked letter by letter and then used as a profile, so the sample shown to
// users cannot drift away from what the reader takes.
TEST_F (MidiPages, FormatPageHoldsTheTemplateWhichTheReaderAccepts)
{
    // Raw text, so line breaks and indents count in the comparison. It goes through fromUTF8
    // because a comment in it has an umlaut.
    const juce::String expected = juce::String::fromUTF8 (R"(<?xml version="1.0" encoding="UTF-8"?>
<KELVOCONTROLLERPROFILE schema="2"
  id="user-mein-controller"
  name="Mein Controller"
  manufacturer="Hersteller"
  author="Name"
  source="Kelvo Profile Editor"
  sourceLicense="User-created profile"
  support="community">
  <DEVICES>
    <!-- Exakter oder im Portnamen enthaltener Gerätename -->
    <DEVICE name="Mein Controller MIDI"/>
  </DEVICES>
  <!-- Optional: abweichender MIDI-Ausgang fuer LEDs/Fader -->
  <OUTPUTS><DEVICE name="Mein Controller MIDI OUT"/></OUTPUTS>
  <MAPPINGS>
    <!-- type: note | cc | pitch; mode zusaetzlich relative-* -->
    <MAP type="note" channel="1" number="0"
         action="deck1.play" mode="automatic"/>
    <MAP type="cc" channel="1" number="7"
         action="deck1.volume" mode="absolute" takeover="pickup"/>
    <!-- 14 Bit, Shift-Layer und relativer Encoder -->
    <MAP type="cc" channel="1" number="1" lsb="33"
         action="deck1.pitch" mode="absolute"/>
    <MAP type="note" channel="1" number="40"
         setState="shift" stateValue="1" releaseStateValue="0"/>
    <MAP type="cc" channel="1" number="10" action="deck1.filter"
         mode="relative-twos-complement" step="0.01" when="shift=1"/>
  </MAPPINGS>
  <FEEDBACK>
    <OUTPUT type="note" value="boolean" channel="1" number="0"
            action="deck1.play" off="0" on="127"/>
  </FEEDBACK>
</KELVOCONTROLLERPROFILE>)");
    MidiProfileFormatComponent page;
    EXPECT_EQ (page.getTextView().getText(), expected);
    EXPECT_TRUE (page.getTextView().isReadOnly());
    // Also compares the length in bytes with the template's source.
    EXPECT_EQ (expected.toUTF8().sizeInBytes(),
               MidiProfileFormatComponent::templateText().toUTF8().sizeInBytes());

    // Copied into a file, the template imports as a working profile.
    const auto xml = controllerxml::parseText (page.getTextView().getText());
    ASSERT_NE (xml, nullptr);
    const auto profile = P::fromXml (*xml);
    ASSERT_TRUE (profile.has_value());
    // Five MAP elements, among them the one that sets a state and names no action.
    EXPECT_EQ (profile->mappings.size(), 5u);
    // Sanitising works on the profile it is given, so it gets a copy. The count must still be five
    // afterwards: no row of the template may be dropped for an unknown action or a bad value.
    auto copy = *profile;
    EXPECT_TRUE (MidiControllerProfileLibrary::sanitiseLoadedProfile (copy, mapper->knownActionPredicate()));
    EXPECT_EQ (copy.mappings.size(), 5u);
}
