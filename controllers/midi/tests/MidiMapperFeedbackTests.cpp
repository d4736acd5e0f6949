#include "controllers/midi/tests/MapperTestSupport.h"

#include <gtest/gtest.h>

using namespace mappertest;

namespace
{
using Profile = MidiControllerProfile;
using Output = MidiControllerProfile::FeedbackOutput;

constexpr const char* padName = "Test Pad";

Output output (int type, int value, int channel, int number, const juce::String& action)
{
    Output f;
    f.type = type;
    f.value = value;
    f.channel = channel;
    f.number = number;
    f.action = action;
    return f;
}

struct CapturingLogger : juce::Logger
{
    void logMessage (const juce::String& message) override
    {
        std::lock_guard<std::mutex> g (lock);
        lines.add (message);
    }
    juce::StringArray take()
    {
        std::lock_guard<std::mutex> g (lock);
        auto l = lines;
        lines.clear();
        return l;
    }
    std::mutex lock;
    juce::StringArray lines;
};

struct FeedbackFixture : ::testing::Test
{
    TestActions actions;
    ManualClock clock;
    std::unique_ptr<MidiMapper> mapper = std::make_unique<MidiMapper> (actions.registry, nullptr);
    FakeMidiBackend* backend = nullptr;
    CapturingLogger logger;

    void SetUp() override
    {
        juce::Logger::setCurrentLogger (&logger);
        mapper->setClock (clock.clock());
    }
    void TearDown() override
    {
        mapper.reset();
        juce::Logger::setCurrentLogger (nullptr);
    }

    // Installs the profile, then attaches the fake with one input and one output of that name.
    void attachWith (Profile p)
    {
        mapper->getProfileLibrary().upsertProfile (std::move (p));
        auto fake = std::make_unique<FakeMidiBackend>();
        backend = fake.get();
        backend->setInputs ({ device (padName, "in-1") });
        backend->setOutputs ({ device (padName, "out-1") });
        mapper->attach (std::move (fake));
    }

    std::vector<juce::String> tick()
    {
        mapper->sendFeedback();
        return bytesOf (backend->takeSent());
    }
};

using Bytes = std::vector<juce::String>;
} // namespace

TEST_F (FeedbackFixture, ChangesAreSentOnceAndCoalescedToTheOutputRate)
{
    auto p = profileFor ("pad", padName);
    p.mappings = { mapping (Profile::messageNote, 1, 1, "test.button") };
    auto light = output (Profile::feedbackNote, Profile::valueBoolean, 1, 1, "test.button");
    light.maxRateHz = 10.0; // one send per 100 ms
    p.feedback = { light };
    attachWith (p);

    actions.buttonState = false;
    EXPECT_EQ (tick(), (Bytes{ "900100" }));
    EXPECT_EQ (tick(), Bytes{});

    actions.buttonState = true;
    clock.advance (10.0);
    EXPECT_EQ (tick(), Bytes{}); // too soon
    actions.buttonState = false;
    clock.advance (10.0);
    EXPECT_EQ (tick(), Bytes{}); // back to what was sent
    actions.buttonState = true;
    clock.advance (80.0);
    EXPECT_EQ (tick(), (Bytes{ "90017f" })); // the state of that moment, once
    EXPECT_EQ (tick(), Bytes{});

    // Toggled twice within the interval: nothing more to send.
    actions.buttonState = false;
    clock.advance (30.0);
    EXPECT_EQ (tick(), Bytes{});
    actions.buttonState = true;
    clock.advance (100.0);
    EXPECT_EQ (tick(), Bytes{});
}

TEST_F (FeedbackFixture, ConditionChangeResendsEqualBytes)
{
    auto p = profileFor ("pad", padName);
    auto layer = mapping (Profile::messageNote, 1, 100, {});
    layer.setState = "lit";
    layer.releaseStateValue = "0";
    p.mappings = { layer };
    auto light = output (Profile::feedbackNote, Profile::valueBoolean, 1, 2, "test.button");
    light.when = "lit";
    light.off = 0;
    p.feedback = { light };
    attachWith (p);

    actions.buttonState = false;
    EXPECT_EQ (tick(), (Bytes{ "900200" })); // inactive: off
    clock.advance (1000.0);

    // The layer comes from the input of the same name; active, and the state is off: same bytes.
    backend->deliver (padName, noteOn (1, 100, 127));
    ASSERT_TRUE (backend->waitUntilDelivered());
    EXPECT_EQ (tick(), (Bytes{ "900200" }));
    clock.advance (1000.0);
    actions.buttonState = true;
    EXPECT_EQ (tick(), (Bytes{ "90027f" }));
    clock.advance (1000.0);
    backend->deliver (padName, noteOff (1, 100));
    ASSERT_TRUE (backend->waitUntilDelivered());
    EXPECT_EQ (tick(), (Bytes{ "900200" }));
}

TEST_F (FeedbackFixture, ValuesByKind)
{
    auto p = profileFor ("pad", padName);
    p.mappings = { mapping (Profile::messageNote, 1, 1, "test.button") };

    auto continuous = output (Profile::feedbackCc, Profile::valueContinuous, 2, 3, "test.fader");
    auto fine = output (Profile::feedbackCc, Profile::valueContinuous, 1, 4, "test.fader");
    fine.lsb = 36;
    fine.scaleMax = 16383;
    auto hidden = output (Profile::feedbackCc, Profile::valueContinuous, 1, 5, "test.fader");
    hidden.lsb = 37;
    hidden.scaleMax = 359;
    hidden.hidden = 16383;
    hidden.visibleWhen = "test.button";
    auto inverted = output (Profile::feedbackNote, Profile::valueBoolean, 1, 7, "test.button");
    inverted.inverted = true;
    auto colour = output (Profile::feedbackNote, Profile::valueColour, 3, 6, "test.button");
    auto integer = output (Profile::feedbackCc, Profile::valueInteger, 1, 8, "test.fader");
    integer.max = 10;
    auto sysex = output (Profile::feedbackSysEx, Profile::valueContinuous, 1, 0, "test.fader");
    sysex.sysex = "F0 47 {value} {msb} {lsb} F7";
    sysex.scaleMax = 16383;
    auto badSysex = output (Profile::feedbackSysEx, Profile::valueContinuous, 1, 0, "test.fader");
    badSysex.sysex = "47 zz";
    auto noValue = output (Profile::feedbackCc, Profile::valueContinuous, 1, 9, "test.jog");
    p.feedback = { continuous, fine, hidden, inverted, colour, integer, sysex, badSysex, noValue };
    attachWith (p);

    actions.fader = 0.5f;
    actions.buttonState = false;
    EXPECT_EQ (tick(), (Bytes{
                           "b10340", // 63.5 rounds to the even 64
                           "b00440",
                           "b02440", // 64/127 of 16383 = 8256
                           "b0057f",
                           "b0257f", // hidden while test.button is off
                           "90077f", // inverted boolean
                           "920600", // colour of an action whose state is off
                           "b00805", // 5.0 of 0..10
                           "f047404040f7",
                       }));

    actions.fader = 1.0f;
    actions.buttonState = true;
    clock.advance (100.0);
    EXPECT_EQ (tick(), (Bytes{
                           "b1037f",
                           "b0047f",
                           "b0247f", // 127 of 127 is the full 14-bit range
                           "b00502",
                           "b02567", // visible: 359
                           "900700",
                           "920610", // opaque red
                           "b0080a",
                           "f0477f7f7ff7",
                       }));

    // The whole profile as it would be sent now, without memory or rate.
    const auto all = mapper->buildFeedbackMessages (p, {});
    std::vector<juce::String> built;
    for (const auto& m : all)
        built.push_back (juce::String::toHexString (m.getRawData(), m.getRawDataSize(), 0));
    EXPECT_EQ (built, (Bytes{ "b1037f", "b0047f", "b0247f", "b00502", "b02567", "900700", "920610", "b0080a",
                              "f0477f7f7ff7" }));
}

TEST (MidiMapperFeedbackValues, ColourToVelocity)
{
    const std::vector<std::pair<std::uint32_t, int>> cases = {
        { 0xffff0000u, 16 },  // red: hue 0
        { 0xffffffffu, 16 },  // white: grey
        { 0x00ff0000u, 0 },   // transparent
        { 0xff000000u, 0 },   // black
        { 0xff090909u, 0 },   // below 0.04 brightness
        { 0xff808080u, 9 },   // grey 0.5: 8 + 1
        { 0xff00ff00u, 53 },  // green: 16 + 37
        { 0xff0000ffu, 90 },  // blue: 16 + 74
        { 0xffff00ffu, 108 }, // magenta: 16 + 92
        { 0xff800000u, 9 },   // dark red
    };
    for (const auto& [argb, expected] : cases)
        EXPECT_EQ (MidiMapper::colourToVelocity (argb), expected) << juce::String::toHexString ((int)argb);
}

TEST (MidiMapperFeedbackValues, SysExTemplates)
{
    using Bytes8 = std::vector<juce::uint8>;
    const std::vector<std::pair<const char*, std::optional<Bytes8>>> cases = {
        { "F0 7E {value} F7", Bytes8{ 0x7e, 0x55 } },
        { "0x7E,{value7};{msb}:{lsb}-00", Bytes8{ 0x7e, 0x55, 0x12, 0x34, 0x00 } },
        { "f0 {value14msb} {value14lsb} f7", Bytes8{ 0x12, 0x34 } },
        { "80", std::nullopt },     // above 127
        { "7E 123", std::nullopt }, // three digits
        { "7E {VALUE}", std::nullopt },
        { "", std::nullopt },
        { "F0 F7", std::nullopt },
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ (MidiMapper::fillSysExTemplate (text, 0x55, (0x12 << 7) | 0x34), expected) << text;
}

TEST_F (FeedbackFixture, DevicesAreEnabledOpenedAndDroppedOnRefresh)
{
    auto p = profileFor ("pad", padName);
    auto layer = mapping (Profile::messageNote, 1, 100, {});
    layer.setState = "lit";
    p.mappings = { layer };
    p.feedback = { output (Profile::feedbackNote, Profile::valueBoolean, 1, 1, "test.button") };
    attachWith (p);

    EXPECT_TRUE (backend->hasCallback());
    EXPECT_EQ (backend->enabledInputs(), juce::StringArray ("in-1"));
    EXPECT_EQ (logger.take(), juce::StringArray ("MidiMapper: MIDI-Eingang aktiviert: Test Pad",
                                                 "MidiMapper: MIDI-Ausgang aktiviert: Test Pad"));
    EXPECT_EQ (mapper->countOpenOutputs(), 1);
    EXPECT_EQ (tick(), (Bytes{ "900100" }));

    // An output no feedback profile serves stays closed; one that refuses to open is retried.
    backend->setInputs ({ device (padName, "in-1"), device ("Test Pad 2", "in-2") });
    backend->setOutputs (
        { device (padName, "out-1"), device ("Mystery Box", "out-2"), device ("Test Pad 2", "out-3") });
    backend->refuseOutput ("out-3");

    // Device lists are read on the first tick and then every 60th.
    mapper->timerCallback();
    EXPECT_EQ (backend->enabledInputs(), juce::StringArray ("in-1", "in-2"));
    EXPECT_EQ (mapper->countOpenOutputs(), 1);
    backend->setInputs (
        { device (padName, "in-1"), device ("Test Pad 2", "in-2"), device ("Late Pad", "in-4") });
    for (int i = 1; i < MidiMapper::deviceRefreshTicks; ++i)
        mapper->timerCallback();
    EXPECT_EQ (backend->enabledInputs().size(), 2);
    mapper->timerCallback();
    EXPECT_EQ (backend->enabledInputs().size(), 3);
    EXPECT_EQ (mapper->countOpenOutputs(), 1);
    backend->takeSent();
    logger.take();

    // The layer of a device lives while it is connected.
    backend->deliver (padName, noteOn (1, 100, 127));
    ASSERT_TRUE (backend->waitUntilDelivered());
    EXPECT_TRUE (mapper->evaluateCondition ("testpad", "pad", "lit"));
    backend->setInputs ({ device ("Test Pad 2", "in-2") });
    // Gone output: closed and its memory forgotten, so it gets every state again on return.
    backend->setOutputs ({});
    mapper->refreshMidiInputs();
    mapper->refreshMidiOutputs();
    EXPECT_FALSE (mapper->evaluateCondition ("testpad", "pad", "lit"));
    EXPECT_EQ (mapper->countOpenOutputs(), 0);
    backend->setOutputs ({ device (padName, "out-1") });
    mapper->refreshMidiOutputs();
    EXPECT_EQ (mapper->countOpenOutputs(), 1);
    EXPECT_EQ (tick(), (Bytes{ "900100" }));
}

// Without an output the timer has no lights to keep and only looks for devices, once a refresh
// period; a message from the device still runs its action at once, and an output that appears
// is opened at the next look and gets the feedback rate back.
TEST_F (FeedbackFixture, WithoutAnOutputTheTimerOnlyLooksForDevices)
{
    auto p = profileFor ("pad", padName);
    p.mappings = { mapping (Profile::messageNote, 1, 1, "test.button") };
    p.feedback = { output (Profile::feedbackNote, Profile::valueBoolean, 1, 1, "test.button") };
    attachWith (p);
    backend->setOutputs ({});
    mapper->refreshMidiOutputs();
    mapper->timerCallback();
    const int lookOnly = MidiMapper::deviceRefreshTicks * MidiMapper::timerIntervalMs;
    ASSERT_EQ (mapper->countOpenOutputs(), 0);
    EXPECT_EQ (mapper->getTimerInterval(), lookOnly);

    backend->deliver (padName, noteOn (1, 1, 127));
    ASSERT_TRUE (backend->waitUntilDelivered());
    const auto events = actions.listener.take();
    ASSERT_EQ (events.size(), 1u);
    EXPECT_EQ (events[0].id, "test.button");

    // Every slow tick looks: a device plugged in between two is found at the next one.
    backend->setInputs ({ device (padName, "in-1"), device ("Late Pad", "in-2") });
    mapper->timerCallback();
    EXPECT_EQ (backend->enabledInputs().size(), 2);
    backend->setOutputs ({ device (padName, "out-1") });
    mapper->timerCallback();
    EXPECT_EQ (mapper->countOpenOutputs(), 1);
    EXPECT_EQ (mapper->getTimerInterval(), MidiMapper::timerIntervalMs);
    backend->takeSent();
    actions.buttonState = true;
    clock.advance (1000.0);
    mapper->timerCallback();
    EXPECT_EQ (bytesOf (backend->takeSent()), (Bytes{ "90017f" }));

    // Gone again: closed at the next refresh, and the timer goes back to looking only.
    backend->setOutputs ({});
    for (int i = 0; i < MidiMapper::deviceRefreshTicks && mapper->countOpenOutputs() > 0; ++i)
        mapper->timerCallback();
    EXPECT_EQ (mapper->countOpenOutputs(), 0);
    EXPECT_EQ (mapper->getTimerInterval(), lookOnly);
}

TEST_F (FeedbackFixture, DestructionUnregistersBeforeFreeingWhileTheDeviceSends)
{
    auto p = profileFor ("pad", padName);
    p.mappings = { mapping (Profile::messageCc, 1, 1, "test.fader", Profile::modeAbsolute) };
    attachWith (p);
    for (int i = 0; i < 2000; ++i)
        backend->deliver (padName, cc (1, 1, i % 128));
    // The device thread is still handing messages over while the mapper goes; the sanitizer
    // build reports any table freed under it.
    mapper.reset();
    actions.listener.take();
    SUCCEED();
}

TEST (MidiMapperRealDevices, OpensTheFrameworkBackendWithoutDevices)
{
    TestActions actions;
    juce::AudioDeviceManager manager;
    {
        MidiMapper mapper (actions.registry, nullptr);
        mapper.attachToDeviceManager (manager);
        EXPECT_TRUE (mapper.isAttached());
        EXPECT_TRUE (mapper.isTimerRunning());
        mapper.timerCallback();
        const auto names = mapper.getMidiInputNames();
        EXPECT_TRUE (mapper.getStatusText().contains (juce::String (names.size()) + " Ger"));
        for (const auto& d : juce::MidiInput::getAvailableDevices())
            EXPECT_TRUE (manager.isMidiInputDeviceEnabled (d.identifier)) << d.name;
    }
}
