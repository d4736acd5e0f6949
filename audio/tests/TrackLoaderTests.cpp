/*
 * Decodes generated audio files through TrackLoader and compares the tracks or error texts with
 * what each file should give. The fixtures share one folder: JUCE writes some directly, and FFmpeg
 * encodes the others from a reference WAV. Most tests call decode and look at its result at once,
 * while the loadAsync tests run the message loop until their callbacks have come. The last test
 * reads through FfmpegAudioFormat without a loader.
 */
#include "audio/TrackLoader.h"
#include "audio/tests/AudioFixtures.h"
#include "audiofile/FfmpegAudioFormat.h"
#include "settings/Localisation.h"
#include "settings/Settings.h"
#include "testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>

namespace
{
// Two seconds at 44100 Hz make 88200 frames per channel, the length the positions and windows in
// the tests below have to stay within.
constexpr double toneSeconds = 2.0;
constexpr double toneFrequency = 1000.0;
constexpr double fileRate = 44100.0;

juce::File fixtureFolder()
{
    // Static, so the folder is requested once per process and fixtures written by one test are
    // still there for the next.
    static const juce::File folder = kelvotest::freshFolder ("loader-fixtures");
    return folder;
}

// The reference tone every encoded fixture is made from (stereo, right at half level).
juce::File referenceWav()
{
    // Written on the first call and reused after that. The check inside is an EXPECT because a
    // gtest ASSERT returns without a value and so cannot stand in a function that returns one.
    static const juce::File file = []
    {
        auto f = fixtureFolder().getChildFile ("reference.wav");
        EXPECT_TRUE (kelvotest::writeTone (f, toneSeconds, toneFrequency, fileRate, 2));
        return f;
    }();
    return file;
}

// The loader's text constants are untranslated, while a result's error carries the translated
// text, so expectations pass through here before the two are compared.
juce::String textOf (const char* untranslated)
{
    return tr (untranslated);
}

struct FormatCase
{
    const char* name;
    const char* fileName;
    juce::StringArray ffmpegArguments; // empty: written by JUCE
    // The rate expected after decoding. makeFixture does not use it: the source tone is at
    // fileRate whatever stands here.
    double sampleRate;
};

// Makes a fixture on first use and returns the existing file afterwards. The file name alone
// decides whether it exists, so cases that share a name must also share their encoder arguments,
// and other arguments need a name of their own.
juce::File makeFixture (const FormatCase& c)
{
    auto file = fixtureFolder().getChildFile (c.fileName);
    if (file.existsAsFile())
        return file;
    if (c.ffmpegArguments.isEmpty())
        EXPECT_TRUE (kelvotest::writeTone (file, toneSeconds, toneFrequency, fileRate, 2)) << c.name;
    else
        EXPECT_TRUE (kelvotest::ffmpegEncode (referenceWav(), file, c.ffmpegArguments)) << c.name;
    return file;
}
} // namespace

TEST (TrackLoader, DecodesEveryFormatToStereoFloatAtTheFilesRate)
{
    // Opus is the one case with another rate: its decoder gives 48000 Hz although the source tone
    // is at 44100 Hz.
    const FormatCase cases[] = {
        { "WAV", "tone.wav", {}, fileRate },
        { "AIFF", "tone.aiff", {}, fileRate },
        { "FLAC", "tone.flac", {}, fileRate },
        { "Ogg Vorbis", "tone.ogg", {}, fileRate },
        { "MP3", "tone.mp3", { "-c:a", "libmp3lame", "-b:a", "192k" }, fileRate },
        { "AAC", "tone-aac.m4a", { "-c:a", "aac", "-b:a", "192k" }, fileRate },
        { "ALAC", "tone-alac.m4a", { "-c:a", "alac" }, fileRate },
        { "Opus", "tone.opus", { "-c:a", "libopus", "-b:a", "128k" }, 48000.0 },
        { "WMA", "tone.wma", { "-c:a", "wmav2", "-b:a", "192k" }, fileRate },
    };

    TrackLoader loader;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = makeFixture (c);
        const auto result = loader.decode (file);
        // An ASSERT, since the lines below dereference the track.
        ASSERT_NE (result.track, nullptr) << result.error;
        EXPECT_TRUE (result.error.isEmpty());

        const auto& t = *result.track;
        EXPECT_EQ (t.audio.getNumChannels(), 2);
        EXPECT_EQ (t.sampleRate, c.sampleRate);
        EXPECT_EQ (t.numSamples, (std::int64_t)t.audio.getNumSamples());
        EXPECT_NEAR (t.durationSeconds, toneSeconds, 0.1); // encoders pad a few frames
        // The duration must follow from the decoded sample count, whatever padding the encoder
        // added, so this comparison has no such tolerance.
        EXPECT_DOUBLE_EQ (t.durationSeconds, (double)t.numSamples / t.sampleRate);
        EXPECT_EQ (t.fileName, file.getFileName());
        EXPECT_EQ (t.file, file);

        // Look at the middle, away from encoder priming at either end.
        const int middle = (int)(t.numSamples / 2);
        // About 186 ms at 44100 Hz. Starting near frame 44100 of 88200, the window ends near
        // 52292, well inside the track.
        const int window = 8192;
        const auto* l = t.audio.getReadPointer (0) + middle;
        const auto* r = t.audio.getReadPointer (1) + middle;
        EXPECT_NEAR (kelvotest::dominantFrequency (l, window, t.sampleRate), toneFrequency, 2.0);
        const double levelLeft = kelvotest::rms (l, window), levelRight = kelvotest::rms (r, window);
        // A sine with a peak of 0.5 has an RMS of 0.5 / sqrt (2), about 0.354. The tolerance
        // leaves room for the lossy codecs.
        EXPECT_NEAR (levelLeft, 0.5 / std::sqrt (2.0), 0.03);
        // The right channel was written at half level, so the ratio is 0.5 in the right order and
        // would be 2 if the channels were swapped.
        EXPECT_NEAR (levelRight / levelLeft, 0.5, 0.05); // channels stay in order
    }
}

TEST (TrackLoader, MonoFillsBothChannelsAndMoreChannelsKeepTheFirstTwo)
{
    TrackLoader loader;
    auto mono = fixtureFolder().getChildFile ("mono.wav");
    ASSERT_TRUE (kelvotest::writeTone (mono, 0.5, 440.0, 48000.0, 1));
    const auto monoResult = loader.decode (mono);
    ASSERT_NE (monoResult.track, nullptr);
    const auto& m = monoResult.track->audio;
    // Half a second at 48000 Hz is 24000 frames, so a stride of 97 compares 248 of them. The
    // values must match exactly, as both channels come from the same mono samples.
    for (int i = 0; i < m.getNumSamples(); i += 97)
        ASSERT_EQ (m.getSample (0, i), m.getSample (1, i)) << i;
    // Two silent channels would pass the comparison above, so the level is checked as well.
    EXPECT_GT (kelvotest::rms (m.getReadPointer (1), m.getNumSamples()), 0.3);
    EXPECT_EQ (monoResult.track->sampleRate, 48000.0);

    auto surround = fixtureFolder().getChildFile ("six.flac");
    ASSERT_TRUE (kelvotest::writeTone (surround, 0.5, 440.0, fileRate, 6));
    const auto six = loader.decode (surround);
    ASSERT_NE (six.track, nullptr) << six.error;
    EXPECT_EQ (six.track->audio.getNumChannels(), 2);
    const int n = six.track->audio.getNumSamples();
    // The second channel is expected at half the level of the first, as in the stereo fixtures.
    // The ratio shows that the first two channels arrive in order.
    EXPECT_NEAR (kelvotest::rms (six.track->audio.getReadPointer (1), n) /
                     kelvotest::rms (six.track->audio.getReadPointer (0), n),
                 0.5, 0.01);
}

TEST (TrackLoader, BadFilesGiveTheirErrorAndTheLoaderKeepsWorking)
{
    const auto folder = fixtureFolder().getChildFile ("bad");
    folder.createDirectory();
    const auto unsupported = textOf (TrackLoader::unsupportedText);
    const auto empty = textOf (TrackLoader::emptyText);

    // The intact WAV and M4A are read once here, and the cases below write whole or shortened
    // copies of these bytes under other names.
    juce::MemoryBlock wavBytes, m4aBytes;
    referenceWav().loadFileAsData (wavBytes);
    makeFixture ({ "AAC", "tone-aac.m4a", { "-c:a", "aac", "-b:a", "192k" }, fileRate })
        .loadFileAsData (m4aBytes);
    // A fixed seed gives the same noise on each run, so a failure can be repeated.
    juce::Random random (1234);
    juce::MemoryBlock noise (65536);
    for (size_t i = 0; i < noise.getSize(); ++i)
        noise[i] = (char)random.nextInt (256);

    // An empty expectation: the file loads. A cut WAV is caught by its size, a cut FLAC by the
    // decoder ending before the length its header declares.
    struct Case
    {
        const char* name;
        // Called in the loop just before the decode, not while the table is built. The functions
        // refer to the locals above, so they must not outlive this test.
        std::function<juce::File()> make;
        juce::String expected;
    };
    const Case cases[] = {
        { "empty file",
          [&]
          {
              auto f = folder.getChildFile ("empty.wav");
              f.replaceWithText ({});
              return f;
          },
          unsupported },
        { "zero-length WAV",
          [&]
          {
              auto f = folder.getChildFile ("zero.wav");
              // Zero seconds of tone give a WAV without frames. That is a readable file with
              // nothing in it, hence a different error from the file of zero bytes above.
              kelvotest::writeTone (f, 0.0, 440.0, fileRate, 2);
              return f;
          },
          empty },
        { "WAV cut inside its header",
          [&]
          {
              auto f = folder.getChildFile ("header.wav");
              // Twenty bytes hold the 12-byte RIFF/WAVE start and one 8-byte chunk header, so no
              // format description is complete.
              f.replaceWithData (wavBytes.getData(), 20);
              return f;
          },
          unsupported },
        { "M4A cut in half (index at the end)",
          [&]
          {
              auto f = folder.getChildFile ("half.m4a");
              // Without its index, the first half holds audio data that cannot be located or
              // decoded.
              f.replaceWithData (m4aBytes.getData(), m4aBytes.getSize() / 2);
              return f;
          },
          unsupported },
        { "Opus cut in half",
          [&]
          {
              auto f = folder.getChildFile ("half.opus");
              juce::MemoryBlock bytes;
              makeFixture ({ "Opus", "tone.opus", { "-c:a", "libopus", "-b:a", "128k" }, 48000.0 })
                  .loadFileAsData (bytes);
              // Unlike the FLAC and WAV halves below, half an Opus file is expected to be refused.
              f.replaceWithData (bytes.getData(), bytes.getSize() / 2);
              return f;
          },
          unsupported },
        // Cut after it was written: the half it holds plays (a short file as a long one, and an
        // M4A whose index comes first).
        { "M4A with its index first, cut in half",
          [&]
          {
              auto f = folder.getChildFile ("faststart-half.m4a");
              juce::MemoryBlock bytes;
              // The faststart flag moves the index to the front, so the first half still contains
              // it. The separate file name keeps makeFixture from returning the ordinary AAC
              // fixture.
              makeFixture ({ "AAC",
                             "faststart.m4a",
                             { "-c:a", "aac", "-b:a", "192k", "-movflags", "+faststart" },
                             fileRate })
                  .loadFileAsData (bytes);
              f.replaceWithData (bytes.getData(), bytes.getSize() / 2);
              return f;
          },
          {} },
        { "FLAC cut in half",
          [&]
          {
              auto f = folder.getChildFile ("half.flac");
              juce::MemoryBlock bytes;
              makeFixture ({ "FLAC", "tone.flac", {}, fileRate }).loadFileAsData (bytes);
              f.replaceWithData (bytes.getData(), bytes.getSize() / 2);
              return f;
          },
          {} },
        { "WAV cut in half",
          [&]
          {
              auto f = folder.getChildFile ("half.wav");
              f.replaceWithData (wavBytes.getData(), wavBytes.getSize() / 2);
              return f;
          },
          {} },
        { "text with an MP3 name",
          [&]
          {
              auto f = folder.getChildFile ("text.mp3");
              f.replaceWithText ("Das ist kein Audio, nur Text.\n");
              return f;
          },
          unsupported },
        { "WAV with an AIFF name",
          [&]
          {
              auto f = folder.getChildFile ("wave.aiff");
              // The bytes are a complete WAV and just the name is wrong, so this expects the
              // extension to count and not the content.
              f.replaceWithData (wavBytes.getData(), wavBytes.getSize());
              return f;
          },
          unsupported },
        { "random bytes as M4A",
          [&]
          {
              auto f = folder.getChildFile ("noise.m4a");
              f.replaceWithData (noise.getData(), noise.getSize());
              return f;
          },
          unsupported },
        { "random bytes as Opus",
          [&]
          {
              auto f = folder.getChildFile ("noise.opus");
              f.replaceWithData (noise.getData(), noise.getSize());
              return f;
          },
          unsupported },
        { "random bytes as FLAC",
          [&]
          {
              auto f = folder.getChildFile ("noise.flac");
              f.replaceWithData (noise.getData(), noise.getSize());
              return f;
          },
          unsupported },
        { "a directory",
          [&]
          {
              auto f = folder.getChildFile ("folder.wav");
              // The name ends like an audio file, but there is no file to open behind it.
              f.createDirectory();
              return f;
          },
          unsupported },
        { "a file that is gone", [&] { return folder.getChildFile ("gone.flac"); }, unsupported },
    };

    // One loader serves the whole table, so anything a bad file left behind in it would show up in
    // the cases after it.
    TrackLoader loader;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto result = loader.decode (c.make());
        EXPECT_EQ (result.error, c.expected);
        if (c.expected.isNotEmpty())
        {
            EXPECT_EQ (result.track, nullptr);
            continue;
        }
        ASSERT_NE (result.track, nullptr);
        // The first quarter lies in the half that was kept, whether or not numSamples was
        // shortened: 22050 of 88200 frames, or about 11025 of 44100. Its level of about 0.354
        // shows that real audio was decoded.
        const int quarter = (int)(result.track->numSamples / 4);
        EXPECT_GT (kelvotest::rms (result.track->audio.getReadPointer (0), quarter), 0.3);
    }

    // Still decodes a good file afterwards.
    EXPECT_NE (loader.decode (referenceWav()).track, nullptr);
}

TEST (TrackLoader, LengthLimitIsFourHoursAndTheIntegerRange)
{
    struct Case
    {
        std::int64_t length;
        double rate;
        // Null means that the length is accepted.
        const char* expected;
    };
    // Four hours are 14400 seconds, which gives 635040000 frames at 44100 Hz and 691200000 at
    // 48000 Hz. At 192000 Hz they would be 2764800000, beyond a 32-bit int, so the sample limit of
    // 2147483136 is reached first. A length over both limits reports the four hours, as the last
    // row shows.
    const Case cases[] = {
        { 0, 44100.0, TrackLoader::emptyText },
        { -5, 44100.0, TrackLoader::emptyText },
        { 1, 44100.0, nullptr },
        { 635040000, 44100.0, nullptr }, // exactly four hours
        { 635040001, 44100.0, TrackLoader::tooLongText },
        { 691200000, 48000.0, nullptr },
        { 691200001, 48000.0, TrackLoader::tooLongText },
        { 2147483136, 192000.0, nullptr },
        // Under four hours at 192 kHz, yet over the sample count: the text names that limit.
        { 2147483137, 192000.0, TrackLoader::tooManySamplesText },
        { 2684160000, 192000.0, TrackLoader::tooManySamplesText }, // 3 h 53 min
        { 2764800001, 192000.0, TrackLoader::tooLongText },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.length) + " at " + juce::String (c.rate));
        const char* got = TrackLoader::checkLength (c.length, c.rate);
        // The texts are compared by content, because equal literals need not share an address.
        if (c.expected == nullptr)
            EXPECT_EQ (got, nullptr);
        else
            EXPECT_STREQ (got, c.expected);
    }
}

TEST (TrackLoader, AFileLongerThanFourHoursIsRefusedBeforeAnyAllocation)
{
    // A WAV header that promises four hours and one sample of 8-bit mono; the data is absent.
    constexpr std::uint32_t frames = 635040001;
    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    // The RIFF size counts what follows it: 4 bytes for WAVE, 24 for the format chunk, 8 for the
    // data chunk's header, then the data. The sum, 635040037, still fits an int.
    out.writeInt ((int)(36 + frames));
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort (1);   // PCM
    out.writeShort (1);   // mono
    out.writeInt (44100); // rate
    out.writeInt (44100); // bytes per second
    out.writeShort (1);   // block align
    out.writeShort (8);   // bits
    out.write ("data", 4);
    // With one channel of one byte per sample, the byte count equals the frame count.
    out.writeInt ((int)frames);
    // 128 is silence in unsigned 8-bit audio. Just 4096 frames are present, a length that would
    // pass the limit, so the expected error depends on the length the header declares.
    for (int i = 0; i < 4096; ++i)
        out.writeByte ((char)128);
    auto file = fixtureFolder().getChildFile ("four-hours.wav");
    ASSERT_TRUE (file.replaceWithData (out.getData(), out.getDataSize()));

    TrackLoader loader;
    const auto result = loader.decode (file);
    EXPECT_EQ (result.track, nullptr);
    EXPECT_EQ (result.error, textOf (TrackLoader::tooLongText));
}

TEST (TrackLoader, ReportsOutOfMemoryWhenTheSystemCannotHoldTheTrack)
{
    TrackLoader loader;
    // Two channels of 2 seconds at 44100 Hz in 4-byte floats: 705600 bytes, exactly the size of
    // the samples.
    const auto needed = (std::int64_t) (2 * toneSeconds * fileRate * sizeof (float));
    loader.setAvailableMemoryProvider ([&] { return needed; }); // not enough with the reserve
    const auto refused = loader.decode (referenceWav());
    EXPECT_EQ (refused.track, nullptr);
    EXPECT_EQ (refused.error, textOf (TrackLoader::outOfMemoryText));

    loader.setAvailableMemoryProvider ([] { return (std::int64_t)-1; }); // unknown: try
    // The same file loads with the same loader, so the refusal above came from the reported memory
    // and not from the file.
    EXPECT_NE (loader.decode (referenceWav()).track, nullptr);
    // Checks the real memory reading too, as the decodes above used replaced providers.
    EXPECT_GT (audiofile::readAvailableMemory(), 0);
}

TEST (TrackLoader, EveryRequestIsAnsweredOnceOnTheMessageThread)
{
    TrackLoader loader;
    EXPECT_GE (loader.getNumThreads(), 2);
    EXPECT_LE (loader.getNumThreads(), 4);

    struct Answer
    {
        // A count and not a flag, so that a second answer to the same request can be seen.
        int calls = 0;
        bool onMessageThread = false;
        std::shared_ptr<LoadedTrack> track;
        juce::String error;
    };
    // Slot i belongs to files[i]. The missing file sits between two good ones, so a failed request
    // has to be answered without holding up its neighbours.
    std::array<Answer, 3> answers;
    const juce::File files[] = { referenceWav(), fixtureFolder().getChildFile ("missing.wav"),
                                 makeFixture ({ "FLAC", "tone.flac", {}, fileRate }) };
    // Each callback binds a reference to its own slot when it is made. Capturing the loop counter
    // by reference would leave it dangling once the loop is over.
    for (size_t i = 0; i < answers.size(); ++i)
        loader.loadAsync (files[i],
                          [&a = answers[i]] (std::shared_ptr<LoadedTrack> t, juce::String e)
                          {
                              ++a.calls;
                              a.onMessageThread =
                                  juce::MessageManager::getInstance()->isThisTheMessageThread();
                              a.track = std::move (t);
                              a.error = e;
                          });

    // Long enough for sanitized decodes on a busy machine; only a missing answer waits it out.
    constexpr int answerWaitMs = 120000;
    ASSERT_TRUE (kelvotest::runMessageLoopUntil (
        [&] { return std::all_of (answers.begin(), answers.end(), [] (auto& a) { return a.calls > 0; }); },
        answerWaitMs));
    // A second answer would have been posted by a decode; once none is left, a marker posted now
    // arrives after anything they posted.
    ASSERT_TRUE (
        kelvotest::runMessageLoopUntil ([&] { return loader.getNumPendingJobs() == 0; }, answerWaitMs));
    // Shared with the posted callback, so the flag still exists if the wait below times out and
    // the test returns before the message is handled.
    auto drained = std::make_shared<bool> (false);
    juce::MessageManager::callAsync ([drained] { *drained = true; });
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return *drained; }, answerWaitMs));
    for (const auto& a : answers)
    {
        EXPECT_EQ (a.calls, 1);
        EXPECT_TRUE (a.onMessageThread);
    }
    EXPECT_NE (answers[0].track, nullptr);
    EXPECT_EQ (answers[1].track, nullptr);
    EXPECT_EQ (answers[1].error, textOf (TrackLoader::unsupportedText));
    EXPECT_NE (answers[2].track, nullptr);
}

TEST (TrackLoader, LowResourceModeDecodesWithOneThread)
{
    // The flag is global, so it is set before the loader is constructed and put back once the
    // inner scope has destroyed that loader.
    settings::daZoLowResMode.store (true);
    {
        TrackLoader loader;
        EXPECT_EQ (loader.getNumThreads(), 1);
        int calls = 0;
        // A request counts just when it brings a track, so reaching 3 means that the single thread
        // decoded all of them.
        for (int i = 0; i < 3; ++i)
            loader.loadAsync (referenceWav(), [&] (std::shared_ptr<LoadedTrack> t, juce::String)
                              { calls += t != nullptr ? 1 : 0; });
        // An EXPECT here, because an ASSERT would return on failure and leave the global flag set
        // for later tests.
        EXPECT_TRUE (kelvotest::runMessageLoopUntil ([&] { return calls == 3; }, 20000));
    }
    settings::daZoLowResMode.store (false);
}

TEST (FfmpegAudioFormat, ReaderSeeksBackAndReadsTheSameSamples)
{
    const auto file = makeFixture ({ "ALAC", "tone-alac.m4a", { "-c:a", "alac" }, fileRate });
    FfmpegAudioFormat format;
    // The stream's ownership passes to createReaderFor. The true asks it to delete the stream if
    // no reader can be made.
    std::unique_ptr<juce::AudioFormatReader> reader (
        format.createReaderFor (file.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->numChannels, 2u);

    constexpr int n = 1000;
    juce::AudioBuffer<float> first (2, n), again (2, n);
    reader->read (&first, 0, n, 30000, true, true);
    // Moves the reader 20000 frames on, so that the next read has to go back. These samples lie
    // about half a period away from those at 30000 (20000 / 44.1 is about 453.5 periods), so
    // leftovers in the buffer could not pass for the right ones.
    reader->read (&again, 0, n, 50000, true, true);
    reader->read (&again, 0, n, 30000, true, true); // backwards
    for (int i = 0; i < n; ++i)
        ASSERT_EQ (first.getSample (0, i), again.getSample (0, i)) << i; // lossless: exact
    // Rules out two equal but silent reads.
    EXPECT_GT (kelvotest::rms (first.getReadPointer (0), n), 0.3);
}
