/*
 * Tests remote control over OSC and MIDI together with the registry both of them act on. OSC
 * datagrams travel over a real loopback socket, while MIDI messages are handed straight to the
 * handler. What they trigger runs later on the message loop, so a test must run that loop before
 * it looks at the journal, where the registered actions write down what they received. To know
 * that nothing more is coming, the tests send or post a marker behind the message under test and
 * wait for it. The destruction tests do the reverse and hold the loop still until the control is
 * gone.
 */
#include "settings/SettingsWriter.h"
#include "testing/TestEnvironment.h"
#include "vfx/engine/remote/VfxMidiControl.h"
#include "vfx/engine/remote/VfxOscControl.h"

#include <gtest/gtest.h>

#include <limits>
#include <thread>

using vfx::ControlRegistry;
using vfx::VfxMidiControl;
using vfx::VfxOscControl;

namespace
{
// Upper bound in milliseconds for each wait on the message loop; a wait ends as soon as its
// condition holds.
constexpr int waitMs = 10000;

// Runs the message loop until everything posted before this call has been handled.
bool drainMessages()
{
    // Shared, because after a timeout the posted callback may still run when this function has
    // already returned.
    auto done = std::make_shared<std::atomic<bool>> (false);
    juce::MessageManager::callAsync ([done] { *done = true; });
    return kelvotest::runMessageLoopUntil ([done] { return done->load(); }, waitMs);
}

// A registry whose actions write what they received into a journal.
struct Journal
{
    // The registered actions capture this, so a Journal must stay where it was built and outlive
    // whatever can still fire its registry.
    ControlRegistry registry;
    juce::StringArray events;
    // Takes are counted apart from events, so they can serve as markers without showing up in the
    // event lists that the tests compare.
    int takes = 0;

    Journal()
    {
        // Only the ids registered here can act. The OSC tests use scene 9 and the MIDI tests
        // vfx.unknown as ids that have no control.
        registry.addTrigger ("vfx.take", "Take", [this] { ++takes; });
        for (const auto* id :
             { "vfx.cut", "vfx.blackout", "vfx.freeze", "vfx.playlist.start", "vfx.playlist.stop",
               "vfx.playlist.next", "vfx.scene.3", "vfx.scene.4", "vfx.cue.2" })
            registry.addTrigger (id, id, [this, name = juce::String (id)] { events.add (name); });
        // Values are logged as id=value, for example vfx.crossfader=0.5, so the tests see the
        // number after parsing and clamping.
        for (const auto* id : { "vfx.crossfader", "vfx.param.speed" })
            registry.addValue (id, id,
                               [this, name = juce::String (id)] (float value)
                               { events.add (name + "=" + juce::String (value)); });
    }
};

std::vector<char> padded (const juce::String& text)
{
    // An OSC string ends with at least one zero byte and is filled up to a multiple of four. So
    // ",s" takes 4 bytes, but "/vfx", already 4 long, takes 8.
    std::vector<char> bytes (text.toRawUTF8(), text.toRawUTF8() + text.getNumBytesAsUTF8());
    bytes.push_back (0);
    while (bytes.size() % 4 != 0)
        bytes.push_back (0);
    return bytes;
}

// A message with one string argument, built by hand so its size is exact.
juce::MemoryBlock rawStringMessage (const juce::String& address, const juce::String& argument)
{
    juce::MemoryBlock block;
    for (const auto& part : { padded (address), padded (",s"), padded (argument) })
        block.append (part.data(), part.size());
    return block;
}

// Gives each OSC test a running control on a free port and a sender connected to it. The member
// order matters: journal and logs come before control, so they are destroyed after it and its
// callbacks never refer to something already gone.
class OscFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Port 0 lets the system choose a free port, so tests do not collide; getPort then tells
        // the real number to the senders.
        control = std::make_unique<VfxOscControl> (journal.registry, 0);
        control->onLog = [this] (const juce::String& text) { logs.add (text); };
        ASSERT_TRUE (control->start());
        ASSERT_GT (control->getPort(), 0);
        ASSERT_TRUE (sender.connect ("127.0.0.1", control->getPort()));
    }

    // Waits until a take sent after the case has come through, so everything before it has.
    void settle()
    {
        // Compares with the count before, not with a fixed number, so settle can be called
        // repeatedly in one test. It relies on the control handling datagrams in the order they
        // were sent.
        const int before = journal.takes;
        ASSERT_TRUE (sender.send (juce::OSCMessage ("/vfx/program/take")));
        ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return journal.takes > before; }, waitMs));
    }

    void sendRaw (const juce::MemoryBlock& datagram)
    {
        // Bypasses OSCSender so that a test can send bytes that are no valid OSC message. The
        // write must report the full size, or the datagram did not leave whole.
        juce::DatagramSocket socket;
        ASSERT_EQ (
            socket.write ("127.0.0.1", control->getPort(), datagram.getData(), (int)datagram.getSize()),
            (int)datagram.getSize());
    }

    Journal journal;
    juce::StringArray logs;
    std::unique_ptr<VfxOscControl> control;
    juce::OSCSender sender;
};
} // namespace

TEST (ControlRegistry, FindsTheFirstEntryAndClampsValues)
{
    ControlRegistry registry;
    juce::StringArray calls;
    // Both entries use the id x. The registry keeps the first one in charge, so "second" must
    // never appear in calls.
    registry.addValue ("x", "first", [&] (float v) { calls.add ("first " + juce::String (v)); });
    registry.addValue ("x", "second", [&] (float v) { calls.add ("second " + juce::String (v)); });
    registry.addTrigger ("t", "trigger", [&] { calls.add ("t"); });

    EXPECT_EQ (registry.find ("x")->name, "first");
    // Ids are case-sensitive.
    EXPECT_EQ (registry.find ("X"), nullptr);
    // Values outside 0 to 1 are clamped and still accepted: 7 arrives as 1 and -1 as 0. NaN has no
    // place in that range and is refused.
    EXPECT_TRUE (registry.setValue ("x", 7.0f));
    EXPECT_TRUE (registry.setValue ("x", -1.0f));
    EXPECT_FALSE (registry.setValue ("x", std::numeric_limits<float>::quiet_NaN()));
    // The kinds do not mix: a trigger takes no value, and a value cannot be fired. An unknown id
    // returns false as well.
    EXPECT_FALSE (registry.setValue ("t", 1.0f));
    EXPECT_FALSE (registry.setValue ("missing", 1.0f));
    EXPECT_FALSE (registry.fire ("x"));
    EXPECT_TRUE (registry.fire ("t"));
    // Only the three accepted calls reached a callback; the refused ones left no trace.
    EXPECT_EQ (calls.joinIntoString ("|"), "first 1|first 0|t");
}

TEST_F (OscFixture, EachAddressAndArgumentKindActsOrLogs)
{
    const juce::String nan ("nan");
    // One message and its whole expected effect. An empty event or log is checked too, so an
    // unexpected action or log line fails the case.
    struct Case
    {
        const char* address;
        std::optional<juce::OSCArgument> argument;
        const char* event; // "" for none
        const char* log;   // "" for none
    };
    const auto quietNan = std::numeric_limits<float>::quiet_NaN();
    // An index may be a number or text. 2.6 is rounded to 3, " 4 " is trimmed and "+4" is
    // accepted, but zero, negative numbers, exponents and anything too big for an int are refused.
    // The value addresses read text as a float more generously: "1e3" and even "1e308" count as
    // finite and are clamped to 1, while "1e999", infinity, NaN and empty text are refused.
    // Triggers such as freeze ignore an argument they are given.
    const std::vector<Case> cases = {
        { "/vfx/program/cut", {}, "vfx.cut", "" },
        { "/vfx/program/blackout", {}, "vfx.blackout", "" },
        { "/vfx/program/freeze", juce::OSCArgument (1), "vfx.freeze", "" },
        { "/vfx/playlist/start", {}, "vfx.playlist.start", "" },
        { "/vfx/playlist/stop", {}, "vfx.playlist.stop", "" },
        { "/vfx/playlist/next", {}, "vfx.playlist.next", "" },
        { "/vfx/scene/activate", juce::OSCArgument (2.6f), "vfx.scene.3", "" },
        { "/vfx/scene/activate", juce::OSCArgument (juce::String (" 4 ")), "vfx.scene.4", "" },
        { "/vfx/scene/activate", juce::OSCArgument (juce::String ("+4")), "vfx.scene.4", "" },
        { "/vfx/scene/activate", juce::OSCArgument (0), "",
          "OSC: /vfx/scene/activate ohne gültigen 1-basierten Index ignoriert" },
        { "/vfx/scene/activate", juce::OSCArgument (-3), "",
          "OSC: /vfx/scene/activate ohne gültigen 1-basierten Index ignoriert" },
        { "/vfx/scene/activate", juce::OSCArgument (juce::String ("1e3")), "",
          "OSC: /vfx/scene/activate ohne gültigen 1-basierten Index ignoriert" },
        { "/vfx/scene/activate", juce::OSCArgument (juce::String ("4-2")), "",
          "OSC: /vfx/scene/activate ohne gültigen 1-basierten Index ignoriert" },
        { "/vfx/scene/activate", juce::OSCArgument (juce::String ("99999999999")), "",
          "OSC: /vfx/scene/activate ohne gültigen 1-basierten Index ignoriert" },
        { "/vfx/scene/activate", juce::OSCArgument (1e30f), "",
          "OSC: /vfx/scene/activate ohne gültigen 1-basierten Index ignoriert" },
        { "/vfx/scene/activate", juce::OSCArgument (quietNan), "",
          "OSC: /vfx/scene/activate ohne gültigen 1-basierten Index ignoriert" },
        { "/vfx/scene/activate",
          {},
          "",
          "OSC: /vfx/scene/activate ohne gültigen 1-basierten Index ignoriert" },
        { "/vfx/cue/activate", juce::OSCArgument (2), "vfx.cue.2", "" },
        { "/vfx/cue/activate", juce::OSCArgument (juce::String ("abc")), "",
          "OSC: /vfx/cue/activate ohne gültigen 1-basierten Index ignoriert" },
        // A scene without a control does nothing and logs nothing.
        { "/vfx/scene/activate", juce::OSCArgument (9), "", "" },
        { "/vfx/program/crossfader", juce::OSCArgument (0), "vfx.crossfader=0", "" },
        { "/vfx/program/crossfader", juce::OSCArgument (juce::String ("0.5")), "vfx.crossfader=0.5", "" },
        { "/vfx/program/crossfader", juce::OSCArgument (juce::String ("1e3")), "vfx.crossfader=1", "" },
        { "/vfx/program/crossfader", juce::OSCArgument (juce::String ("1e308")), "vfx.crossfader=1", "" },
        { "/vfx/program/crossfader", juce::OSCArgument (-2.0f), "vfx.crossfader=0", "" },
        { "/vfx/program/crossfader", juce::OSCArgument (juce::String ("abc")), "",
          "OSC: /vfx/program/crossfader ohne gültiges float-Argument ignoriert" },
        { "/vfx/program/crossfader", juce::OSCArgument (juce::String ("1e999")), "",
          "OSC: /vfx/program/crossfader ohne gültiges float-Argument ignoriert" },
        { "/vfx/program/crossfader", juce::OSCArgument (quietNan), "",
          "OSC: /vfx/program/crossfader ohne gültiges float-Argument ignoriert" },
        { "/vfx/program/crossfader", juce::OSCArgument (std::numeric_limits<float>::infinity()), "",
          "OSC: /vfx/program/crossfader ohne gültiges float-Argument ignoriert" },
        { "/vfx/program/crossfader", juce::OSCArgument (juce::String ("")), "",
          "OSC: /vfx/program/crossfader ohne gültiges float-Argument ignoriert" },
        { "/vfx/program/crossfader",
          {},
          "",
          "OSC: /vfx/program/crossfader ohne gültiges float-Argument ignoriert" },
        { "/vfx/parameter/speed", juce::OSCArgument (0.25f), "vfx.param.speed=0.25", "" },
        { "/vfx/parameter/speed", juce::OSCArgument (juce::String ("x")), "",
          "OSC: /vfx/parameter/speed ohne gültiges float-Argument ignoriert" },
        // The framework drops the trailing slash, so a missing name arrives as an unknown address.
        { "/vfx/parameter/", juce::OSCArgument (1.0f), "",
          "OSC: unbekannte Adresse ignoriert: /vfx/parameter" },
        { "/vfx/Program/Take", {}, "", "OSC: unbekannte Adresse ignoriert: /vfx/Program/Take" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.address) + " " +
                      (c.argument ? juce::String ((int)c.argument->getType()) : "-"));
        // Both lists start empty for each case, because the comparison below covers everything
        // they hold.
        journal.events.clear();
        logs.clear();
        juce::OSCMessage message{ juce::OSCAddressPattern (c.address) };
        if (c.argument)
            message.addArgument (*c.argument);
        ASSERT_TRUE (sender.send (message));
        // After this the case's message has been handled, so an empty journal really means that
        // nothing happened.
        settle();
        EXPECT_EQ (journal.events.joinIntoString ("|"), c.event);
        // The expected texts contain umlauts as UTF-8, which a plain conversion from const char*
        // would not read correctly.
        EXPECT_EQ (logs.joinIntoString ("|"), juce::String::fromUTF8 (c.log));
    }
}

TEST_F (OscFixture, BundlesAreWalkedInOrderAndDeepNestingStops)
{
    // The nested bundle sits between two messages. Its two messages must come out after freeze and
    // before the cue, so the walk goes into a bundle where it meets it and not at the end.
    juce::OSCBundle inner;
    inner.addElement (juce::OSCMessage ("/vfx/program/cut"));
    inner.addElement (juce::OSCMessage ("/vfx/scene/activate", 3));
    juce::OSCBundle outer;
    outer.addElement (juce::OSCMessage ("/vfx/program/freeze"));
    outer.addElement (inner);
    outer.addElement (juce::OSCMessage ("/vfx/cue/activate", 2));
    ASSERT_TRUE (sender.send (outer));
    settle();
    EXPECT_EQ (journal.events.joinIntoString ("|"), "vfx.freeze|vfx.cut|vfx.scene.3|vfx.cue.2");

    // A bundle nested past the walk's depth: the message at the bottom is dropped.
    journal.events.clear();
    // The message starts inside one bundle and each pass adds another around it, so it ends up
    // maxBundleDepth + 5 bundles deep, well past the limit.
    juce::OSCBundle deep;
    deep.addElement (juce::OSCMessage ("/vfx/program/blackout"));
    for (int level = 0; level < VfxOscControl::maxBundleDepth + 4; ++level)
    {
        juce::OSCBundle wrapper;
        wrapper.addElement (deep);
        deep = wrapper;
    }
    ASSERT_TRUE (sender.send (deep));
    // The marker is a message of its own, so its arrival also shows that the control still works
    // after the deep bundle.
    settle();
    EXPECT_TRUE (journal.events.isEmpty());
    EXPECT_GE (control->getDroppedCount(), 1);
}

TEST_F (OscFixture, MalformedLargeAndRepeatedDatagramsAreHandledSafely)
{
    // Garbage is counted, not dispatched.
    const char garbage[] = "/vfx\0\0\0\0,q\0\0\xff\xff\xff\xff";
    // The size comes from the array because the text contains zero bytes that would end a string
    // early. Taking off 1 removes the literal's own terminator and leaves 16 bytes.
    juce::MemoryBlock junk (garbage, sizeof (garbage) - 1);
    sendRaw (junk);
    settle();
    // The count is polled while the loop runs, not read once, so the test does not depend on when
    // the control raises it.
    EXPECT_TRUE (kelvotest::runMessageLoopUntil ([&] { return control->getMalformedCount() >= 1; }, waitMs));
    EXPECT_TRUE (journal.events.isEmpty());

    // A datagram of nearly 64 KiB: the argument's padding is trimmed away.
    const auto big =
        rawStringMessage ("/vfx/program/crossfader", "0.25" + juce::String::repeatedString (" ", 65000));
    // The address fills 24 bytes, the type tag 4 and the argument 65008, which makes 65036, still
    // below the 65507 bytes that fit in one UDP datagram over IPv4.
    ASSERT_GT (big.getSize(), 65000u);
    sendRaw (big);
    settle();
    EXPECT_EQ (journal.events.joinIntoString ("|"), "vfx.crossfader=0.25");

    // An unknown address is logged once however often it comes, and long ones are cut.
    logs.clear();
    // With the slash the address has 60001 characters, far more than a log line may carry.
    const auto longAddress = "/" + juce::String::repeatedString ("a", 60000);
    for (int i = 0; i < 3; ++i)
    {
        // The two unknown addresses alternate, so remembering only the latest one would not be
        // enough to keep the log at two lines.
        sendRaw (rawStringMessage (longAddress, "x"));
        ASSERT_TRUE (sender.send (juce::OSCMessage ("/other")));
    }
    settle();
    ASSERT_EQ (logs.size(), 2) << logs.joinIntoString ("\n");
    // The cut is exact: prefix plus maxLoggedAddressLength characters, with nothing added to mark
    // it.
    EXPECT_EQ (logs[0].length(), juce::String ("OSC: unbekannte Adresse ignoriert: ").length() +
                                     VfxOscControl::maxLoggedAddressLength);
    EXPECT_EQ (logs[1], "OSC: unbekannte Adresse ignoriert: /other");
}

TEST (OscControl, StartStopAndABusyPort)
{
    Journal journal;
    juce::StringArray logs;
    VfxOscControl first (journal.registry, 0);
    first.onLog = [&] (const juce::String& text) { logs.add (text); };
    // stop returns whether there was something to stop, so it is false before the first start and
    // again after the second stop at the end.
    EXPECT_FALSE (first.stop());
    ASSERT_TRUE (first.start());
    const int port = first.getPort();
    EXPECT_EQ (logs.joinIntoString ("|"), "OSC: empfangsbereit auf UDP-Port " + juce::String (port));
    // Nobody on the network reaches the port.
    EXPECT_EQ (first.getBoundAddress(), "127.0.0.1");

    // Asks for the port the first control holds, so binding has to fail. A control that failed to
    // start reports port 0 and not the port it was given.
    VfxOscControl second (journal.registry, port);
    second.onLog = [&] (const juce::String& text) { logs.add (text); };
    EXPECT_FALSE (second.start());
    EXPECT_FALSE (second.isRunning());
    EXPECT_EQ (second.getPort(), 0);
    // Both controls log into the same list, so the second one's message follows the ready message
    // at index 0.
    EXPECT_EQ (logs[1], "OSC: Port " + juce::String (port) + " konnte nicht gebunden werden (belegt?)");

    // Restarting keeps one listener: a message acts once.
    ASSERT_TRUE (first.start());
    juce::OSCSender sender;
    // The port is asked for again, so the test does not depend on the restart keeping the old
    // number.
    ASSERT_TRUE (sender.connect ("127.0.0.1", first.getPort()));
    ASSERT_TRUE (sender.send (juce::OSCMessage ("/vfx/program/take")));
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return journal.takes == 1; }, waitMs));
    ASSERT_TRUE (sender.send (juce::OSCMessage ("/vfx/program/take")));
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return journal.takes == 2; }, waitMs));

    EXPECT_TRUE (first.stop());
    EXPECT_FALSE (first.isRunning());
    EXPECT_EQ (first.getPort(), 0);
    EXPECT_FALSE (first.stop());
}

TEST (OscControl, MessagesPostedBeforeDestructionDoNothingAfterIt)
{
    Journal journal;
    auto control = std::make_unique<VfxOscControl> (journal.registry, 0);
    ASSERT_TRUE (control->start());
    juce::OSCSender sender;
    ASSERT_TRUE (sender.connect ("127.0.0.1", control->getPort()));
    // The message loop is not run while these are sent, so whatever the control posts stays
    // waiting.
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE (sender.send (juce::OSCMessage ("/vfx/program/take")));
    // Some are posted and waiting when the control goes.
    const auto until = juce::Time::getMillisecondCounter() + (juce::uint32)waitMs;
    // Yields instead of running the message loop, which would carry out the very actions that have
    // to be still pending at destruction.
    while (control->getPendingCount() == 0 && juce::Time::getMillisecondCounter() < until)
        std::this_thread::yield();
    ASSERT_GT (control->getPendingCount(), 0);
    control.reset();
    // Runs the loop past everything the control had posted. Those callbacks still come up, but
    // must neither act nor touch the destroyed control.
    EXPECT_TRUE (drainMessages());
    EXPECT_EQ (journal.takes, 0);
}

namespace
{
// The high half of the status byte is the kind of message and the low half the channel counted
// from zero, so 0x99 is a note-on on channel 10.
juce::MidiMessage raw (int status, int data1, int data2)
{
    return juce::MidiMessage (status, data1, data2);
}
} // namespace

TEST (MidiControl, LearnBindsOneKeyPerControlAndStoresTheBindings)
{
    Journal journal;
    const auto folder = kelvotest::freshFolder ("midi-settings");
    juce::PropertiesFile::Options options;
    juce::PropertiesFile settings (folder.getChildFile ("test.settings"), options);
    VfxMidiControl midi (journal.registry, &settings);
    juce::StringArray learned;
    // onLearned arrives through the message loop, whereas the binding and the learn target change
    // while the message is being handled. That is why only learned has to be waited for.
    midi.onLearned = [&] (const juce::String& id) { learned.add (id); };

    // Learning takes the first usable message. The three below are no key press or controller move
    // and must not use it up.
    midi.armLearn ("vfx.cut");
    midi.handleIncomingMidiMessage (nullptr, raw (0x89, 36, 0)); // note-off: stays armed
    midi.handleIncomingMidiMessage (nullptr, raw (0x99, 36, 0)); // note-on with velocity 0 is off
    midi.handleIncomingMidiMessage (nullptr, raw (0xE0, 0, 64)); // pitch bend: ignored
    EXPECT_EQ (midi.getLearnTarget(), "vfx.cut");
    midi.handleIncomingMidiMessage (nullptr, raw (0x99, 36, 100));
    EXPECT_EQ (midi.getLearnTarget(), "");
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return learned.size() == 1; }, waitMs));
    EXPECT_EQ (learned[0], "vfx.cut");
    // The key is channel, whether it is a controller, and number. 0x99 with 36 becomes channel 10,
    // a note, number 36.
    EXPECT_EQ (midi.getBindings().at ({ 10, false, 36 }), "vfx.cut");

    // Learning the same control on a controller drops the note binding.
    midi.armLearn ("vfx.cut");
    midi.handleIncomingMidiMessage (nullptr, raw (0xB0, 7, 127));
    // Another control on the same key replaces its binding.
    midi.armLearn ("vfx.crossfader");
    midi.handleIncomingMidiMessage (nullptr, raw (0xB2, 1, 3));
    midi.armLearn ("vfx.freeze");
    midi.handleIncomingMidiMessage (nullptr, raw (0x91, 60, 1));
    midi.armLearn ("vfx.blackout");
    midi.handleIncomingMidiMessage (nullptr, raw (0x91, 60, 1));
    // Five because each learning reports once, including the second one for vfx.cut and the
    // vfx.freeze binding that is replaced right after.
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return learned.size() == 5; }, waitMs));

    const auto bindings = midi.getBindings();
    // Five learnings leave three bindings: the controller took over from vfx.cut's note, and
    // vfx.blackout took note 60 from vfx.freeze.
    ASSERT_EQ (bindings.size(), 3u);
    // The bindings are sorted by channel first, so the order below does not follow the order of
    // learning.
    auto it = bindings.begin();
    EXPECT_EQ ((it++)->second, "vfx.cut");        // channel 1 controller 7
    EXPECT_EQ ((it++)->second, "vfx.blackout");   // channel 2 note 60
    EXPECT_EQ ((it++)->second, "vfx.crossfader"); // channel 3 controller 1

    // The setting holds a JSON array in the same order as the bindings.
    const auto stored = juce::JSON::parse (settings.getValue ("vfxMidi"));
    ASSERT_TRUE (stored.isArray());
    ASSERT_EQ (stored.size(), 3);
    EXPECT_EQ (juce::JSON::toString (stored[0], true),
               R"({"channel": 1, "type": "cc", "number": 7, "action": "vfx.cut"})");
    EXPECT_EQ (juce::JSON::toString (stored[1], true),
               R"({"channel": 2, "type": "note", "number": 60, "action": "vfx.blackout"})");
    // The stored text itself is spread over several lines; the comparisons above print each entry
    // on one line only to make them easy to read.
    EXPECT_TRUE (settings.getValue ("vfxMidi").containsChar ('\n'));
    // Saved to disk, not only in memory.
    settings::SettingsWriter::instance().flush();
    // A second PropertiesFile loads the file from disk and so cannot see the first one's values in
    // memory.
    juce::PropertiesFile reread (folder.getChildFile ("test.settings"), options);
    EXPECT_EQ (reread.getValue ("vfxMidi"), settings.getValue ("vfxMidi"));
}

TEST (MidiControl, DispatchFollowsTheKindOfControlAndMessage)
{
    Journal journal;
    // Without a settings file the bindings live in memory only, and learning works all the same.
    VfxMidiControl midi (journal.registry, nullptr);
    int learned = 0;
    midi.onLearned = [&] (const juce::String&) { ++learned; };
    for (const auto& [id, status, number] :
         { std::tuple{ "vfx.cut", 0xB0, 1 }, std::tuple{ "vfx.crossfader", 0xB0, 2 },
           std::tuple{ "vfx.freeze", 0x90, 3 }, std::tuple{ "vfx.unknown", 0x90, 4 } })
    {
        // Each id is armed and then bound by the next message. vfx.unknown is learned too,
        // although the registry has no such control; that shows only when it is dispatched.
        midi.armLearn (id);
        midi.handleIncomingMidiMessage (nullptr, raw (status, number, 100));
    }
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return learned == 4; }, waitMs));

    struct Case
    {
        int status, number, value;
        const char* events;
    };
    // A controller bound to a trigger fires from 64 upwards, so 63 does nothing. Bound to a value
    // it is divided by 127, which makes 127 exactly 1. A note fires at any velocity above 0.
    // Channel and kind are part of the key: 0x91 is channel 2, and controller 3 is not note 3.
    const Case cases[] = {
        { 0xB0, 1, 63, "" },
        { 0xB0, 1, 64, "vfx.cut" },
        { 0xB0, 1, 127, "vfx.cut" },
        { 0xB0, 2, 0, "vfx.crossfader=0" },
        { 0xB0, 2, 127, "vfx.crossfader=1" },
        { 0x90, 3, 1, "vfx.freeze" },
        { 0x80, 3, 127, "" }, // note-off
        { 0x90, 3, 0, "" },   // note-on with velocity 0
        { 0x91, 3, 100, "" }, // other channel: unbound
        { 0xB0, 3, 100, "" }, // controller with a note's number: unbound
        { 0x90, 4, 100, "" }, // bound id without a control
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String::toHexString (c.status) + " " + juce::String (c.number) + " " +
                      juce::String (c.value));
        // Also removes anything the learning messages above may have triggered.
        journal.events.clear();
        midi.handleIncomingMidiMessage (nullptr, raw (c.status, c.number, c.value));
        // A take through a bound controller marks the end of what this message posted.
        midi.dispatchAction ("vfx.take", false, 1);
        const int takes = journal.takes;
        // Posted behind whatever the message under test has posted, so once it has run, those
        // actions have run too.
        juce::MessageManager::callAsync ([&] { ++journal.takes; });
        ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return journal.takes == takes + 1; }, waitMs));
        EXPECT_EQ (journal.events.joinIntoString ("|"), c.events);
    }
    // dispatchAction acts before it returns, so the journal can be checked without running the
    // loop. The last case left it empty, and 64 of 127 gives about 0.504.
    midi.dispatchAction ("vfx.crossfader", true, 64);
    EXPECT_EQ (journal.events.joinIntoString ("|"), "vfx.crossfader=" + juce::String (64.0f / 127.0f));
}

TEST (MidiControl, ActionsPostedBeforeDestructionDoNothingAfterIt)
{
    Journal journal;
    auto midi = std::make_unique<VfxMidiControl> (journal.registry, nullptr);
    midi->armLearn ("vfx.take");
    midi->handleIncomingMidiMessage (nullptr, raw (0x90, 1, 1));
    // The binding has to exist first; otherwise the notes below would be unbound, post nothing,
    // and the test would pass without proving anything.
    kelvotest::runMessageLoopUntil ([&] { return !midi->getBindings().empty(); }, waitMs);
    // No message loop runs between these notes and the reset, so their actions are still waiting
    // when the control is destroyed.
    for (int i = 0; i < 10; ++i)
        midi->handleIncomingMidiMessage (nullptr, raw (0x90, 1, 100));
    midi.reset();
    // Lets the waiting callbacks come up after the control is gone; the count must stay at 0.
    EXPECT_TRUE (drainMessages());
    EXPECT_EQ (journal.takes, 0);
}
