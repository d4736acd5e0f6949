// The built-in F1 profile on a real engine rendered offline, through the fake back end: a pad
// sets a hot cue, a stored coloured cue lights its pad, and a capture of the session replays into
// the same actions.

#include "audio/AudioEngine.h"
#include "audio/tests/ToneTrack.h"
#include "controllers/hid/FactoryProfiles.h"
#include "controllers/hid/tests/ManagerTestSupport.h"
#include "testing/TestAudioDevice.h"

using namespace hidtest;

namespace
{
constexpr double sampleRate = 44100.0;
constexpr int bufferSize = 256;
constexpr std::uint16_t f1Vid = 0x17CC;
constexpr std::uint16_t f1Pid = 0x1120;
// The knob loop in sendPad writes its last byte at index 21, so 22 is the shortest length that
// keeps that write inside the report.
constexpr int f1ReportLength = 22;
constexpr int f1OutputReport = 0x80;
// Index into the whole output report, with the report id at index 0. Each pad takes three bytes,
// so the second pad's colour starts at 28.
constexpr size_t firstPadLight = 25;
const juce::String f1Path ("/dev/hidraw-f1");

struct F1EngineTest : ::testing::Test
{
    AudioEngine engine{ nullptr };
    kelvotest::TestAudioDevice* device = nullptr;
    std::unique_ptr<MidiActionRegistry> registry;
    hidtest::Recorder recorder;
    juce::TemporaryFile tempFolder;
    std::unique_ptr<juce::PropertiesFile> properties;
    // Shared with the back end that SetUp hands to the manager: the test queues input and collects
    // writes on the same object the manager talks to.
    std::shared_ptr<FakeHid> hid = std::make_shared<FakeHid>();
    // A plain double is enough here because startThread is off, so the clock is read only while
    // the test itself drives the manager.
    double now = 10000.0;
    std::unique_ptr<Manager> manager;

    void SetUp() override
    {
        engine.limiterOn = false;
        device = kelvotest::openTestDevice (engine.getDeviceManager(), { 2, bufferSize, sampleRate });
        ASSERT_NE (device, nullptr);
        auto targets = makeMidiTargets (engine);
        // The browser and load targets become callbacks that do nothing, since no user interface
        // stands behind them here. They have to be set before the registry is built from the
        // targets.
        targets.browserMove = [] (int) {};
        targets.browserActivate = [] {};
        targets.browserBack = [] {};
        targets.browserFilter = [] {};
        targets.browserTag = [] {};
        targets.loadSelectedTrack = [] (int) {};
        targets.loadAdjacentTrack = [] (int, int) {};
        registry = std::make_unique<MidiActionRegistry> (targets);
        registry->addExecutionListener (&recorder);

        ASSERT_TRUE (tempFolder.getFile().createDirectory());
        properties = std::make_unique<juce::PropertiesFile> (
            tempFolder.getFile().getChildFile ("settings.xml"), juce::PropertiesFile::Options{});
        hid->add (f1Vid, f1Pid, f1Path, "Traktor Kontrol F1 - 1", 0xFF01, 0x0001, 0);
        Manager::Options options;
        options.startThread = false;
        options.clock = [this] { return now; };
        manager = std::make_unique<Manager> (*registry, properties.get(),
                                             std::make_unique<FakeHidBackend> (hid), std::move (options));
    }

    void TearDown() override
    {
        // The manager was given the registry by reference and the properties as a raw pointer, so
        // it goes first. The recorder is taken off while the registry still exists.
        manager.reset();
        registry->removeExecutionListener (&recorder);
        registry.reset();
        tempFolder.getFile().deleteRecursively();
    }

    // Four buffers of 256 samples are 1024 samples, about 23 ms of audio at 44.1 kHz.
    void render (int buffers = 4)
    {
        for (int i = 0; i < buffers; ++i)
            device->process();
    }

    // A failed ASSERT leaves only this helper, not the test that called it, so later checks still
    // run after a failed turn.
    void turn (double advanceMs = 1.0)
    {
        now += advanceMs;
        ASSERT_TRUE (manager->runTurn());
    }

    // A report with the given pad held (0..15, -1 for none) and the knobs at half.
    void sendPad (int pad)
    {
        Bytes report (f1ReportLength, 0);
        report[0] = 1;
        // Pads are packed sixteen to two bytes, highest bit first: pad 0 is 0x80 in byte 1, and
        // pad 9 is 0x80 >> 1 = 0x40 in byte 2.
        if (pad >= 0)
            report[(size_t)(1 + pad / 8)] = (std::uint8_t) (0x80 >> (pad % 8));
        for (size_t knob = 6; knob < f1ReportLength; knob += 2)
            report[knob + 1] = 0x08; // 0x0800 of 0x0FFF
        // Order matters: the turn reads the queued report and runs its actions, and the rendering
        // afterwards lets the engine act on them before the test looks at the deck.
        hid->queue (f1Path, report);
        turn();
        render();
    }

    // Counts from zero, while action ids count from one: deck (0) is the deck that "deck1.hotcue1"
    // addresses.
    Deck& deck (int i) { return engine.getDeck (i); }

    Bytes lastLights()
    {
        // Stays empty when no successful light report was written, which the caller must check
        // before indexing. Later writes replace earlier ones, so the result is the newest state
        // sent.
        Bytes last;
        for (const auto& w : hid->takeWrites())
            if (w.ok && w.bytes.size() > firstPadLight + 2 && w.bytes[0] == f1OutputReport)
                last = w.bytes;
        return last;
    }
};

TEST_F (F1EngineTest, PadSetsHotCueColouredCueLightsItAndReplayRepeatsTheActions)
{
    deck (0).installTrack (kelvotest::makeToneTrack (30.0, 0.0, 0.5f, sampleRate));
    deck (0).setBeatgrid (120.0, 0.0, 0.0, 0.0);
    render (1);
    registry->executeValue ("deck1.position", 0.5f);
    render();
    // Throws away the event of the position change, so that the list taken after the pad press
    // holds the session alone and can be compared with the replay.
    recorder.take();

    turn();
    ASSERT_EQ (manager->getDevices().size(), 1u);
    EXPECT_EQ (manager->getDevices()[0].profileId, kelvo::hid::makeTraktorKontrolF1Profile().id);
    const auto capture = tempFolder.getFile().getChildFile ("f1.ndjson");
    // The capture begins after the device was opened and ends before any lights are checked, so it
    // holds exactly the two reports sent in between.
    ASSERT_TRUE (manager->startCapture (capture).wasOk());

    sendPad (0);
    sendPad (-1);
    manager->stopCapture();
    // The track is 30 s long and the position was set to 0.5, so the cue belongs at 15 s.
    EXPECT_NEAR (deck (0).published.hotCues[0].load(), 15.0, 0.05);
    const auto played = recorder.take();
    EXPECT_TRUE (played.contains ("press deck1.hotcue1"));
    EXPECT_TRUE (played.contains ("release deck1.hotcue1"));
    // The knobs send 0x0800 = 2048 of 4095, which is 0.50012 and is recorded with four decimals.
    EXPECT_TRUE (played.contains ("value deck1.volume 0.5001"));

    // A cue stored with a colour: the pad shows it in the F1's blue, red, green order, and the
    // deck's loaded lights are on.
    deck (0).published.hotCueColours[0].store (0xFF112233);
    // Drops the reports written during the pad presses. The 100 ms step then leaves time for the
    // rate limit to let the changed lights out.
    hid->takeWrites();
    turn (100.0);
    const auto lights = lastLights();
    ASSERT_FALSE (lights.empty());
    EXPECT_EQ ((Bytes{ lights[firstPadLight], lights[firstPadLight + 1], lights[firstPadLight + 2] }),
               (Bytes{ 0x33, 0x11, 0x22 }));
    EXPECT_EQ (lights[79], 127);
    EXPECT_EQ (lights[80], 127);
    EXPECT_EQ ((Bytes{ lights[firstPadLight + 3], lights[firstPadLight + 4], lights[firstPadLight + 5] }),
               (Bytes{ 0, 0, 0 }))
        << "deck 2's cue is not set";

    int count = 0;
    const auto replayed = manager->replayCapture (capture, count);
    ASSERT_TRUE (replayed.wasOk()) << replayed.getErrorMessage();
    EXPECT_EQ (count, 2);
    // Equality covers order and values. The knob values appear again although the knobs have not
    // moved since the session, so the replay must not compare against the state the live reports
    // left behind.
    EXPECT_EQ (recorder.take(), played);
}
} // namespace
