/*
 * Lets manager tests run against a fake HID back end, with no hardware and, by default, no thread.
 * ManagerFixture prepares a temporary folder and a registry of test actions; a test then stores
 * profiles, adds pads to the shared FakeHid, calls start and moves the clock with turn, which
 * needs the manager that start creates. On the way in, queued reports become actions that Recorder
 * lists as text. On the way out, values set in Feedback are read by the actions' callbacks,
 * written into reports and collected with writesOf.
 */
#pragma once

// A manager on a fake back end with its own profile folder, a registry of test actions whose
// feedback the test sets, an execution recorder and a clock the test moves.

#include "controllers/hid/ControllerManager.h"
#include "controllers/hid/tests/FakeHidBackend.h"

#include <gtest/gtest.h>

#include <atomic>

namespace hidtest
{
using P = kelvo::hid::ControllerProfile;
using Manager = kelvo::hid::ControllerManager;

constexpr std::uint16_t padVid = 0x1234;
constexpr std::uint16_t padPid = 0x0001;
constexpr int padInputReport = 1;
constexpr int padInputLength = 4;
constexpr int padOutputReport = 0x80;
// Counts the report id, which is byte 0, so the payload is bytes 1 to 7.
constexpr int padOutputLength = 8;

// Turns executed actions into lines of text that tests can compare. The lock is needed because a
// manager with its own thread runs actions there while the test calls take.
struct Recorder : MidiActionRegistry::ExecutionListener
{
    std::mutex lock;
    juce::StringArray events;

    void actionExecuted (const MidiActionRegistry::ExecutionEvent& e) override
    {
        // Indexed by the event's kind, so the order must match the registry's kinds. Presses and
        // releases come before kindValue and carry no number.
        static const char* kinds[] = { "press", "release", "value", "delta" };
        auto text = juce::String (kinds[e.kind]) + " " + e.actionId;
        if (e.kind >= MidiActionRegistry::kindValue)
            text << " " << juce::String (e.value, 4);
        const std::lock_guard<std::mutex> g (lock);
        events.add (text);
    }

    // Copies and clears under one lock, so an event arriving from another thread lands either in
    // this result or in the next, never in neither.
    juce::StringArray take()
    {
        const std::lock_guard<std::mutex> g (lock);
        auto copy = events;
        events.clear();
        return copy;
    }
};

// Feedback of the test actions, set by the tests and read on the HID thread.
struct Feedback
{
    std::atomic<int> buttonState{ -1 }; // -1 none, 0 off, 1 on
    std::atomic<std::uint32_t> colour{ 0 };
    std::atomic<bool> hasColour{ false };
    // Shared by all actions built on the same Feedback, so it counts their value reads together.
    std::atomic<int> valueCalls{ 0 };
    std::atomic<float> value{ 0.0f };
    std::atomic<bool> changingValue{ false }; // a new value at every read
};

// The callbacks keep a reference to fb, so the Feedback must outlive the action. ManagerFixture
// declares it before the registry for that reason to hold on destruction.
inline MidiActionRegistry::Action testAction (const juce::String& id, Feedback& fb)
{
    MidiActionRegistry::Action a;
    a.id = id;
    a.title = id;
    a.onPress = [] {};
    a.onRelease = [] {};
    a.onValue = [] (float) {};
    a.onDelta = [] (float) {};
    // Both -1 and 0 read as off. An action with no state at all needs this callback to be null, as
    // SetUp does for "t.colour".
    a.stateFeedback = [&fb] { return fb.buttonState.load() > 0; };
    a.colourFeedback = [&fb] { return fb.colour.load(); };
    a.valueFeedback = [&fb]
    {
        // Walks through 0/97 to 96/97 and starts over, staying below 1. Neighbouring reads lie
        // 1/97 apart, about 1.3 steps on a scale of 127, so the byte sent changes too.
        const int n = ++fb.valueCalls;
        return fb.changingValue.load() ? (float)(n % 97) / 97.0f : fb.value.load();
    };
    return a;
}

// A small pad: button and encoder in report 1; a light, a colour and a level in report 0x80.
inline P padProfile (const juce::String& id = "test-pad")
{
    P p;
    p.id = id;
    p.name = "Test Pad " + id;
    p.devices.push_back ({ padVid, padPid, -1, 0, 0, {}, {} });
    p.inputReports.push_back ({ padInputReport, padInputLength });

    P::InputMapping button;
    button.report = padInputReport;
    button.offset = 1;
    button.mask = 0x01;
    button.action = "t.button";
    p.inputs.push_back (button);
    P::InputMapping encoder;
    encoder.report = padInputReport;
    encoder.offset = 2;
    // Four bits, so the counter runs from 0 to 15 before it wraps.
    encoder.mask = 0x0F;
    encoder.mode = P::InputMode::wrappingCounter;
    encoder.step = 1.0f;
    encoder.action = "t.encoder";
    p.inputs.push_back (encoder);

    P::OutputMapping light;
    light.report = padOutputReport;
    light.length = padOutputLength;
    light.offset = 1;
    light.mask = 0x7F;
    light.on = 127;
    light.max = 127;
    light.action = "t.button";
    p.outputs.push_back (light);
    // Copies the light to inherit report, length and type, then overrides what differs. The level
    // below does the same and keeps the max of 127, so a full level writes 127 although its mask
    // is 0xFF.
    P::OutputMapping colour = light;
    colour.offset = 2;
    colour.width = 3;
    colour.mask = 0xFF;
    colour.max = 255;
    colour.value = P::OutputValue::colour;
    colour.action = "t.colour";
    p.outputs.push_back (colour);
    P::OutputMapping level = light;
    level.offset = 5;
    level.mask = 0xFF;
    level.value = P::OutputValue::continuous;
    level.action = "t.level";
    p.outputs.push_back (level);

    // Zero-filled, with the report id in front: the bytes the mappings are then written into.
    juce::MemoryBlock blank ((size_t)padOutputLength, true);
    blank[0] = (char)padOutputReport;
    p.outputReports.push_back ({ P::ReportType::output, blank });
    p.initialiseReports.push_back ({ P::ReportType::feature, juce::MemoryBlock ("\x81\x01", 2) });
    // The length is given explicitly because the second byte is zero and would end a C string.
    p.shutdownReports.push_back ({ P::ReportType::output, juce::MemoryBlock ("\x82\x00", 2) });
    return p;
}

inline Bytes padReport (int button, int encoder)
{
    return { (std::uint8_t)padInputReport, (std::uint8_t)button, (std::uint8_t)encoder, 0 };
}

struct ManagerFixture : ::testing::Test
{
    juce::TemporaryFile tempFolder;
    juce::File folder;
    std::unique_ptr<juce::PropertiesFile> properties;
    Feedback feedback;
    std::unique_ptr<MidiActionRegistry> registry;
    Recorder recorder;
    std::shared_ptr<FakeHid> hid = std::make_shared<FakeHid>();
    // Atomic because the manager reads the clock on its own thread when started with one.
    std::atomic<double> now{ 10000.0 };
    std::unique_ptr<Manager> manager;

    void SetUp() override
    {
        folder = tempFolder.getFile();
        ASSERT_TRUE (folder.createDirectory());
        juce::PropertiesFile::Options options;
        properties = std::make_unique<juce::PropertiesFile> (folder.getChildFile ("settings.xml"), options);
        registry = std::make_unique<MidiActionRegistry> (MidiActionTargets{});
        for (const auto* id : { "t.button", "t.encoder", "t.toggle", "t.level" })
            registry->addAction (testAction (id, feedback));
        // Without a state the colour shows whatever the button state is; "t.toggle" keeps its
        // state, so tests can compare the two.
        auto stateless = testAction ("t.colour", feedback);
        stateless.stateFeedback = nullptr;
        registry->addAction (stateless);
        registry->addExecutionListener (&recorder);
    }

    void TearDown() override
    {
        // The manager uses the registry and the properties, so it has to be gone before the
        // listener is removed and the folder deleted.
        manager.reset();
        registry->removeExecutionListener (&recorder);
        folder.deleteRecursively();
    }

    juce::File profileFolder() const { return folder.getChildFile (kelvo::hid::ProfileLibrary::folderName); }

    // Writes the file the way the library names it, id plus suffix, so that a manager started
    // afterwards finds it.
    void store (const P& profile)
    {
        profileFolder().createDirectory();
        ASSERT_TRUE (profileFolder()
                         .getChildFile (profile.id + P::fileSuffix)
                         .replaceWithText (kelvo::hid::ProfileLibrary::profileFileText (profile)));
    }

    // With thread left false nothing happens until turn is called, which makes the order of events
    // exact.
    void start (bool thread = false)
    {
        Manager::Options options;
        options.startThread = thread;
        options.clock = [this] { return now.load(); };
        manager = std::make_unique<Manager> (*registry, properties.get(),
                                             std::make_unique<FakeHidBackend> (hid), std::move (options));
    }

    void turn (double advanceMs = 0.0)
    {
        now = now.load() + advanceMs;
        ASSERT_TRUE (manager->runTurn());
    }

    // A missing path is reported as a failure but returns an empty DeviceInfo, so the test goes on
    // without a crash.
    Manager::DeviceInfo listed (const juce::String& path)
    {
        for (const auto& d : manager->getDevices())
            if (d.path == path)
                return d;
        ADD_FAILURE() << "not listed: " << path;
        return {};
    }

    // Empties the fake's whole list and drops what does not match. Asking for a second report id
    // afterwards finds nothing from the same turns. Failed writes are included; check ok where it
    // matters.
    std::vector<FakeWrite> writesOf (const juce::String& path, int reportId)
    {
        std::vector<FakeWrite> result;
        for (auto& w : hid->takeWrites())
            if (w.path == path && !w.bytes.empty() && w.bytes[0] == reportId)
                result.push_back (std::move (w));
        return result;
    }
};
} // namespace hidtest
