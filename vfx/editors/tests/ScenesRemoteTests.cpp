// Remote control of the scenes page: the control registry and its box, the keys, MIDI learn
// fed with made-up messages, and OSC over the loopback interface.

#include "settings/SettingsWriter.h"
#include "settings/ThemeManager.h"
#include "vfx/editors/tests/ScenesTestSupport.h"

#include <juce_osc/juce_osc.h>

#include <gtest/gtest.h>

namespace
{
using kelvotest::ScenesPage;
using vfx::ScenesWorkspaceTestAccess;

// Upper bound for each wait on the message loop, used where MIDI and OSC messages take effect only
// after the call that delivers them.
constexpr int waitMs = 10000;

// Three stored scenes s1, s2, s3 known to the page.
void storeThree (ScenesPage& p)
{
    for (const auto* id : { "s1", "s2", "s3" })
        p.storeScene (id, juce::String ("Szene ") + id);
    // The page is told once, after all three scenes are in the store.
    p.access().storeChanged();
}

// A controller message on channel 1; the value runs from 0 to 127.
juce::MidiMessage controller (int number, int value)
{
    return juce::MidiMessage::controllerEvent (1, number, value);
}
} // namespace

TEST (ScenesRemote, ThreeScenesGiveFourteenControlsInOrder)
{
    ScenesPage p;
    storeThree (p);
    auto a = p.access();
    // Eight fixed controls come first, then a scene and a cue control for each stored scene: 8 + 2
    // * 3 = 14.
    const juce::StringArray expected{ "vfx.take",          "vfx.cut",           "vfx.blackout",
                                      "vfx.freeze",        "vfx.crossfader",    "vfx.playlist.start",
                                      "vfx.playlist.stop", "vfx.playlist.next", "vfx.scene.1",
                                      "vfx.cue.1",         "vfx.scene.2",       "vfx.cue.2",
                                      "vfx.scene.3",       "vfx.cue.3" };
    juce::StringArray ids;
    for (const auto& entry : a.controls().getEntries())
        ids.add (entry.id);
    EXPECT_EQ (ids, expected);
    for (const auto& entry : a.controls().getEntries())
        EXPECT_EQ (entry.continuous, entry.id == "vfx.crossfader") << entry.id;
    // The number is the scene's position. The stored name is "Szene s2", so the control does not
    // take its name from the scene.
    EXPECT_EQ (a.controls().find ("vfx.scene.2")->name, "Szene 2");
    EXPECT_EQ (a.controls().find ("vfx.cue.3")->name, "Cue 3");

    ASSERT_EQ (a.controlBox().getNumItems(), 14);
    // Item ids start at 1 because a JUCE combo box reserves 0 for no selection.
    for (int i = 0; i < 14; ++i)
        EXPECT_EQ (a.controlBox().getItemId (i), i + 1);
    EXPECT_EQ (a.controlBox().getItemText (0), "Take  [vfx.take]");
    EXPECT_EQ (a.controlBox().getSelectedItemIndex(), -1);

    // Scene and cue controls of one scene both cue it.
    for (const auto* id : { "vfx.scene.3", "vfx.cue.2" })
    {
        EXPECT_TRUE (a.controls().fire (id));
        // The last character of the control id picks the expected scene: "vfx.cue.2" gives "s2".
        EXPECT_EQ (a.programScene().id, juce::String ("s") + juce::String (id).getLastCharacters (1));
    }
}

TEST (ScenesRemote, KeysActAndDigitsCueWithoutFallingThrough)
{
    struct Case
    {
        const char* name;
        int key;
        bool consumed;
        // Tells whether the key's effect can be seen on the page. For keys that must do nothing it
        // returns false, and nothingElse is checked instead.
        std::function<bool (ScenesWorkspaceTestAccess&)> happened;
    };
    const Case cases[] = {
        { "space takes", ' ', true, [] (auto& a) { return a.transitionRunning(); } },
        { "C cuts", 'C', true, [] (auto& a) { return a.programScene().layers.size() == 1; } },
        { "c cuts", 'c', true, [] (auto& a) { return a.programScene().layers.size() == 1; } },
        { "b blacks out", 'b', true, [] (auto& a) { return a.view().blackout.load(); } },
        { "F freezes", 'F', true, [] (auto& a) { return a.view().freeze.load(); } },
        { "2 cues the second scene", '2', true, [] (auto& a) { return a.programScene().id == "s2"; } },
        { "4 is consumed and does nothing", '4', true, [] (auto&) { return false; } },
        { "0 is no cue", '0', false, [] (auto&) { return false; } },
        { "x goes on", 'x', false, [] (auto&) { return false; } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case gets a fresh page, so that a take or a switch left on by one key cannot pass
        // for the effect of the next.
        ScenesPage p;
        storeThree (p);
        auto a = p.access();
        a.chooseScript (0);
        ScenesWorkspaceTestAccess::click (a.addLayerButton());
        // The effect must be absent before the key press, or finding it afterwards would prove
        // nothing.
        ASSERT_FALSE (c.happened (a));

        // The return value says whether the key was used up. 4 is, although only three scenes
        // exist, while 0 and x are left to other handlers.
        EXPECT_EQ (p.page->keyPressed (juce::KeyPress (c.key)), c.consumed);
        const bool nothingElse = !a.transitionRunning() && a.programScene().layers.empty() &&
                                 a.programScene().id.isEmpty() && !a.view().blackout.load() &&
                                 !a.view().freeze.load();
        if (c.key == '4' || c.key == '0' || c.key == 'x')
            EXPECT_TRUE (nothingElse);
        else
            EXPECT_TRUE (c.happened (a));
    }

    // B twice: blackout off again; the button keeps the colour its last click gave it.
    ScenesPage p;
    auto a = p.access();
    // Read before the first key press, as the colour of the button while blackout is off.
    const auto before = a.blackoutButton().findColour (juce::TextButton::textColourOffId);
    p.page->keyPressed (juce::KeyPress ('B'));
    p.page->keyPressed (juce::KeyPress ('B'));
    EXPECT_FALSE (a.view().blackout.load());
    EXPECT_EQ (a.blackoutButton().findColour (juce::TextButton::textColourOffId), before);
}

TEST (ScenesRemote, MidiLearnBindsTheFirstMessageAndDrivesTheCrossfader)
{
    // A fresh folder means that no binding from an earlier run is loaded and that the file checked
    // below was written by this test.
    const auto settingsFile = kelvotest::freshFolder ("midi-settings").getChildFile ("settings.xml");
    juce::PropertiesFile::Options options;
    juce::PropertiesFile settings (settingsFile, options);
    // The page is given a pointer to the settings, which are declared before it and so are
    // destroyed after it.
    ScenesPage p (&settings);
    auto a = p.access();
    auto* midi = a.midi();
    ASSERT_NE (midi, nullptr);

    // Nothing chosen: learn does nothing.
    ScenesWorkspaceTestAccess::click (a.midiLearnButton());
    EXPECT_TRUE (midi->getLearnTarget().isEmpty());
    EXPECT_TRUE (a.statusLabel().getText().isEmpty());

    // Index 4 is the fifth control, vfx.crossfader. No notification is needed, since the learn
    // button looks at the selection when it is clicked.
    a.controlBox().setSelectedItemIndex (4, juce::dontSendNotification); // VFX-Crossfader
    ScenesWorkspaceTestAccess::click (a.midiLearnButton());
    EXPECT_EQ (midi->getLearnTarget(), "vfx.crossfader");
    EXPECT_EQ (
        a.statusLabel().getText(),
        juce::String::fromUTF8 ("MIDI Learn: vfx.crossfader  \xe2\x80\x93 Regler/Taste bewegen\xe2\x80\xa6"));

    // A note-off is passed over; the first controller message binds and does nothing else.
    midi->handleIncomingMidiMessage (nullptr, juce::MidiMessage::noteOff (1, 60));
    EXPECT_EQ (midi->getLearnTarget(), "vfx.crossfader");
    midi->handleIncomingMidiMessage (nullptr, controller (7, 100));
    // The message is handed over here but finished on the message loop, so the test has to run the
    // loop before it looks at the result.
    ASSERT_TRUE (
        kelvotest::runMessageLoopUntil ([&] { return a.statusLabel().getText() == "MIDI gelernt"; }, waitMs));
    EXPECT_TRUE (midi->getLearnTarget().isEmpty());
    // Controller value 100 would be a mix of about 0.79; still being at 0 shows that the learned
    // message was not applied as well.
    EXPECT_EQ (a.view().transitionProgress.load(), 0.0f);
    EXPECT_TRUE (settings.getValue ("vfxMidi").contains ("vfx.crossfader"));
    // Settings are written on the writer's thread.
    EXPECT_TRUE (settings::SettingsWriter::instance().flush());
    // The file can be relied on only after the flush above, which waits for the writer's thread.
    EXPECT_TRUE (settingsFile.existsAsFile());

    struct Step
    {
        int value;
        float progress;
    };
    // The value is divided by 127, so 64 gives about 0.504. Each step differs from the one before,
    // and the first from the starting 0, so a wait cannot end on an old value.
    for (const auto& s : { Step{ 64, 64.0f / 127.0f }, Step{ 0, 0.0f }, Step{ 127, 1.0f } })
    {
        SCOPED_TRACE (s.value);
        midi->handleIncomingMidiMessage (nullptr, controller (7, s.value));
        ASSERT_TRUE (kelvotest::runMessageLoopUntil (
            [&] { return std::abs (a.view().transitionProgress.load() - s.progress) < 1e-6f; }, waitMs));
        // The slider follows the remote value, so the page shows the same mix as the view.
        EXPECT_NEAR (a.crossfaderSlider().getValue(), s.progress, 1e-6);
    }
    EXPECT_EQ (a.crossfaderSlider().getValue(), 1.0);
}

TEST (ScenesRemote, OscFromLoopbackTakesAndTheSocketListensOnLoopbackOnly)
{
    ScenesPage p;
    storeThree (p);
    auto a = p.access();
    auto* osc = a.osc();
    ASSERT_NE (osc, nullptr);
    // OSC stays off until the button is clicked; building the page opens no socket.
    EXPECT_FALSE (osc->isRunning());

    ScenesWorkspaceTestAccess::click (a.oscButton());
    ASSERT_TRUE (osc->isRunning());
    EXPECT_EQ (osc->getBoundAddress(), "127.0.0.1");
    EXPECT_EQ (a.statusLabel().getText(), "OSC :9000 aktiv");
    EXPECT_EQ (a.oscButton().findColour (juce::TextButton::textColourOffId),
               theme::colour (theme::statusReady));

    juce::OSCSender sender;
    // The sender asks for the bound port instead of assuming a number, so it reaches the socket
    // whichever port the page was given.
    ASSERT_TRUE (sender.connect ("127.0.0.1", osc->getPort()));
    // The first tick starts the page's clock before the take arrives, as in the tests of the
    // program side.
    p.access().tick();
    ASSERT_TRUE (sender.send (juce::OSCMessage ("/vfx/program/take")));
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return a.transitionRunning(); }, waitMs));
    // The argument counts scenes from 1, so 2 is s2. Each message is waited for before the next is
    // sent, which ties every effect to its own message.
    ASSERT_TRUE (sender.send (juce::OSCMessage ("/vfx/scene/activate", 2)));
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return a.programScene().id == "s2"; }, waitMs));
    // 0.25 is exact as a float, so the way through the message adds no rounding error.
    ASSERT_TRUE (sender.send (juce::OSCMessage ("/vfx/program/crossfader", 0.25f)));
    ASSERT_TRUE (kelvotest::runMessageLoopUntil (
        [&] { return std::abs (a.crossfaderSlider().getValue() - 0.25) < 1e-6; }, waitMs));

    // The same button switches off again: the second click closes the socket and takes the colour
    // back.
    ScenesWorkspaceTestAccess::click (a.oscButton());
    EXPECT_FALSE (osc->isRunning());
    EXPECT_EQ (a.statusLabel().getText(), "OSC aus");
    EXPECT_EQ (a.oscButton().findColour (juce::TextButton::textColourOffId),
               theme::colour (theme::textPrimary));
}

TEST (ScenesRemote, APortInUseLeavesOscOff)
{
    // The registry is declared first because the OSC control holds on to it while it runs.
    vfx::ControlRegistry otherControls;
    // Port 0 lets the system pick a free port, so the test does not depend on a fixed one.
    vfx::VfxOscControl other (otherControls, 0);
    ASSERT_TRUE (other.start());
    // The page is given the port that is already taken, so its own start has to fail.
    ScenesPage p (nullptr, other.getPort());
    auto a = p.access();
    ScenesWorkspaceTestAccess::click (a.oscButton());
    EXPECT_FALSE (a.osc()->isRunning());
    // A failed start leaves the same text and colour as switching off, so the button never shows
    // OSC as running when it is not.
    EXPECT_EQ (a.statusLabel().getText(), "OSC aus");
    EXPECT_EQ (a.oscButton().findColour (juce::TextButton::textColourOffId),
               theme::colour (theme::textPrimary));
}
