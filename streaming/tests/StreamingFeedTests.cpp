// The encoder's audio input: what it reads is the master, sample for sample, and no other process
// can put anything into it.

#include "audio/tests/ToneTrack.h"
#include "streaming/tests/StreamingTestSupport.h"
#include "testing/ChildProgram.h"

#include <algorithm>
#include <csignal>

namespace
{
using streaming::StreamingService;
using streamtest::FakeEncoderRun;
using streamtest::waitUntil;

const juce::String fakeEncoder = KELVO_FAKE_ENCODER;
constexpr double sampleRate = 48000.0;
// Where the audio went before, the same for every user.
constexpr int formerAudioPort = 17891;
// A user other than the test's, when the test may become one.
constexpr int otherUser = 65534;

struct FeedFixture : streamtest::ServiceFixture
{
    std::vector<float> master; // interleaved, as the encoder reads it

    explicit FeedFixture (double toneHz)
    {
        engine.getDeck (0).installTrack (kelvotest::makeToneTrack (60.0, toneHz, 0.5f, sampleRate));
        engine.getDeck (0).togglePlay();
    }

    // One device buffer, also kept as the master that the stream takes.
    void play()
    {
        render();
        for (int i = 0; i < device->getCurrentBufferSizeSamples(); ++i)
        {
            master.push_back (device->getOutput (0)[i]);
            master.push_back (device->getOutput (1)[i]);
        }
    }
    // Blocks at about the pace of a sound card, so that the encoder keeps up as it would.
    void playPaced (int blocks)
    {
        for (int b = 0; b < blocks; ++b)
        {
            play();
            juce::Thread::sleep (5);
        }
    }
};

std::vector<float> floatsOf (const juce::MemoryBlock& data, size_t from = 0)
{
    const size_t count = data.getSize() > from ? (data.getSize() - from) / sizeof (float) : 0;
    std::vector<float> samples (count);
    if (count > 0)
        std::memcpy (samples.data(), static_cast<const char*> (data.getData()) + from,
                     count * sizeof (float));
    return samples;
}

// The samples of a float WAV file, also while it is still being written.
std::vector<float> wavSamples (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    const auto* bytes = static_cast<const char*> (data.getData());
    for (size_t at = 12; at + 8 <= data.getSize();)
    {
        juce::uint32 size = 0;
        std::memcpy (&size, bytes + at + 4, 4);
        if (std::memcmp (bytes + at, "data", 4) == 0)
            return floatsOf (data, at + 8);
        at += 8 + size + (size & 1);
    }
    return {};
}

// How many UDP or TCP sockets the process holds: addresses it could be reached at.
int internetSocketsOf (int pid)
{
    juce::String tables;
    for (const char* table : { "udp", "udp6", "tcp", "tcp6" })
        tables << juce::File (juce::String ("/proc/net/") + table).loadFileAsString();
    int sockets = 0;
    for (const auto& fd : juce::File ("/proc/" + juce::String (pid) + "/fd")
                              .findChildFiles (juce::File::findFilesAndDirectories, false))
    {
        char target[256] = {};
        if (::readlink (fd.getFullPathName().toRawUTF8(), target, sizeof (target) - 1) <= 0)
            continue;
        const juce::String link (target);
        const auto inode =
            link.fromFirstOccurrenceOf ("socket:[", false, false).upToFirstOccurrenceOf ("]", false, false);
        sockets += inode.isNotEmpty() && tables.contains (" " + inode + " ") ? 1 : 0;
    }
    return sockets;
}

juce::String runIntruder (const juce::StringArray& arguments)
{
    kelvotest::ChildProgram intruder;
    juce::StringArray command{ KELVO_FEED_INTRUDER };
    command.addArray (arguments);
    if (!intruder.start (command))
        return "not started";
    const auto output = intruder.readAllProcessOutput();
    intruder.waitForProcessToFinish (streamtest::waitMs);
    return output;
}

::testing::AssertionResult sameSamples (const std::vector<float>& received, const std::vector<float>& master)
{
    if (received.size() > master.size())
        return ::testing::AssertionFailure() << received.size() << " samples for " << master.size();
    const auto [r, m] = std::mismatch (received.begin(), received.end(), master.begin());
    if (r != received.end())
        return ::testing::AssertionFailure()
               << "sample " << (r - received.begin()) << ": " << *r << " for " << *m;
    return ::testing::AssertionSuccess();
}

// The real encoder, given the service's audio input, writes what it reads into a WAV file, while
// another process sends loud datagrams to the port the audio once went to and, as another user,
// tries to write into the encoder's pipe.
TEST (StreamingFeed, TheEncoderReadsTheMasterSampleForSampleAndNothingElse)
{
    FakeEncoderRun run ("ffmpeg", true);
    FeedFixture f (1000.0);
    f.service->setSettings (f.settingsFor (fakeEncoder));
    ASSERT_TRUE (f.service->start());
    ASSERT_TRUE (waitUntil ([&] { return f.service->getStatus() == StreamingService::onAir; },
                            streamtest::waitMs, [&] { f.playPaced (1); }))
        << f.service->getLastError();
    const int encoder = run.pid();
    ASSERT_GT (encoder, 0);
    EXPECT_EQ (internetSocketsOf (encoder), 0);
    EXPECT_TRUE (run.arguments().contains (streaming::audioFeedInput));

    EXPECT_TRUE (runIntruder ({ "--udp", juce::String (formerAudioPort) }).contains ("sent"));
    if (::geteuid() == 0)
    {
        const auto asOther = runIntruder (
            { "--uid", juce::String (otherUser), "--udp", juce::String (formerAudioPort), "--descriptor",
              juce::String (encoder) + "/" + juce::String (streaming::audioFeedDescriptor) });
        EXPECT_TRUE (asOther.contains ("descriptor refused")) << asOther;
    }
    else
        std::cout << "[ NOTE ] not root: the attempt as another user is left out\n";
    f.playPaced (150);
    EXPECT_EQ (f.service->getDroppedFrames(), 0);

    // The encoder reads its input in packets: the last one may stay unread.
    constexpr size_t packetSamples = 2 * 2048;
    EXPECT_TRUE (
        waitUntil ([&] { return wavSamples (run.record).size() + packetSamples >= f.master.size(); }));
    f.service->stop();
    ASSERT_TRUE (waitUntil ([&] { return ::kill (encoder, 0) != 0; }));
    const auto received = wavSamples (run.record);
    EXPECT_GE (received.size() + packetSamples, f.master.size());
    EXPECT_TRUE (sameSamples (received, f.master));
}

// Two streams at once, each with the settings' defaults: neither takes the other's audio.
TEST (StreamingFeed, TwoStreamsAtOnceEachCarryTheirOwnMaster)
{
    FakeEncoderRun firstRun ("progress", true);
    FeedFixture first (1000.0);
    first.service->setSettings (first.settingsFor (fakeEncoder));
    ASSERT_TRUE (first.service->start());
    FakeEncoderRun secondRun ("progress", true);
    FeedFixture second (3000.0);
    second.service->setSettings (second.settingsFor (fakeEncoder));
    ASSERT_TRUE (second.service->start());

    for (int block = 0; block < 200; ++block)
    {
        first.play();
        second.play();
        juce::Thread::sleep (2);
    }
    const auto received = [] (const FakeEncoderRun& run)
    {
        juce::MemoryBlock data;
        run.record.loadFileAsData (data);
        return floatsOf (data);
    };
    EXPECT_TRUE (waitUntil (
        [&]
        {
            return received (firstRun).size() == first.master.size() &&
                   received (secondRun).size() == second.master.size();
        }));
    EXPECT_EQ (first.service->getStatus(), StreamingService::onAir);
    EXPECT_EQ (second.service->getStatus(), StreamingService::onAir);
    EXPECT_TRUE (sameSamples (received (firstRun), first.master));
    EXPECT_TRUE (sameSamples (received (secondRun), second.master));
    EXPECT_EQ (first.master.size(), second.master.size());
    EXPECT_NE (first.master, second.master);
    first.service->stop();
    second.service->stop();
}
} // namespace
