/*
 * Exercises the on-disk cache of separated stems, from writing through lookup and validation to
 * pruning. A source's path, size and modification time, with rate, length and settings, make a key
 * whose hash names the cache file. A typical test builds a source, asks for that name, puts a file
 * there and then validates or reads it. The tests share global settings, the cache directory and
 * the marks on files in use, so a test that changes a setting or a mark puts it back.
 */
#include "settings/Settings.h"
#include "stems/StemEngine.h"
#include "stems/tests/StemTestSignals.h"
#include "testing/TestEnvironment.h"
#include "testing/Watchdog.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{
constexpr double rate = 44100.0;

// Eight channels are four stereo stems, the layout the cache demands; other counts serve the cases
// that must be refused or trimmed. Values lie in [-0.5, 0.5), and the fixed seed makes the same
// arguments give the same buffer.
juce::AudioBuffer<float> makeStems (int n, int channels = 8)
{
    juce::AudioBuffer<float> b (channels, n);
    juce::Random random (5);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < n; ++i)
            b.setSample (c, i, random.nextFloat() - 0.5f);
    return b;
}

// A source file of n samples; only its identity and length matter to the cache.
juce::File makeSource (const juce::String& name, int n)
{
    const auto file = kelvotest::freshFolder ("sources-" + name).getChildFile (name + ".wav");
    juce::AudioBuffer<float> audio (2, n);
    audio.clear();
    EXPECT_TRUE (stemtest::writeWav (file, audio, rate, 16));
    return file;
}
} // namespace

TEST (StemCache, RoundTripKeepsEveryChannel)
{
    const auto n = 5000;
    const auto stems = makeStems (n);
    const auto source = makeSource ("roundtrip", n);
    const auto file = StemEngine::cacheFileFor (source, rate, n);
    EXPECT_TRUE (file.getFileName().endsWith (".stems.flac"));
    EXPECT_EQ (file.getParentDirectory(), StemEngine::cacheDirectory());
    ASSERT_TRUE (StemEngine::writeStemCache (file, stems, rate));
    // Written beside and renamed: nothing but the cache file is left.
    EXPECT_EQ (file.getParentDirectory().findChildFiles (juce::File::findFiles, false, "*.part-*").size(), 0);

    const auto back = StemEngine::readStemCache (file, n);
    ASSERT_NE (back, nullptr);
    ASSERT_EQ (back->getNumChannels(), 8);
    ASSERT_EQ (back->getNumSamples(), n);
    float maxError = 0.0f;
    for (int c = 0; c < 8; ++c)
        for (int i = 0; i < n; ++i)
            maxError = std::max (maxError, std::abs (back->getSample (c, i) - stems.getSample (c, i)));
    EXPECT_LT (maxError, 1.0f / (1 << 22)); // 24-bit

    const auto status = StemEngine::validateCache (source, rate, n);
    EXPECT_TRUE (status.valid) << status.message;
    EXPECT_TRUE (status.message.isEmpty());
    EXPECT_EQ (status.cacheFile, file);
    // Here the rate and length are not passed in, so they have to come from the source file itself
    // and still lead to the same key.
    EXPECT_TRUE (StemEngine::hasValidCacheForFile (source));
    // The reader alone tolerates four samples, no more.
    EXPECT_NE (StemEngine::readStemCache (file, n + 4), nullptr);
    EXPECT_EQ (StemEngine::readStemCache (file, n + 5), nullptr);
}

TEST (StemCache, KeyAndName)
{
    const auto source = makeSource ("key", 100);
    // The rate enters the key rounded to one decimal: 44100.04 becomes 44100.0 and shares that
    // rate's cache, while 44100.06 becomes 44100.1 and gets its own. The expected ending also
    // relies on both settings standing at 0.
    const auto key = StemEngine::cacheKeyFor (source, 44100.04, 100);
    EXPECT_TRUE (key.startsWith (source.getFullPathName() + "|" + juce::String (source.getSize()) + "|"));
    EXPECT_TRUE (key.endsWith ("|sr44100.0|len100|v5|backend0|model0")) << key;
    EXPECT_EQ (StemEngine::cacheFileFor (source, 44100.0, 100),
               StemEngine::cacheFileFor (source, 44100.04, 100));
    EXPECT_NE (StemEngine::cacheFileFor (source, 44100.0, 100),
               StemEngine::cacheFileFor (source, 44100.06, 100));
    EXPECT_EQ (StemEngine::hashKey (key), (juce::uint64)key.hashCode64());

    const auto name =
        StemEngine::cacheFileFor (source, rate, 100).getFileName().upToFirstOccurrenceOf (".", false, false);
    EXPECT_EQ (name, juce::String::toHexString (
                         (juce::int64)StemEngine::hashKey (StemEngine::cacheKeyFor (source, rate, 100))));
    EXPECT_TRUE (name.containsOnly ("0123456789abcdef"));

    // The settings are part of the key.
    const auto before = StemEngine::cacheFileFor (source, rate, 100);
    // The setting is global, so it goes back to 0 below; a value left at 2 would change the keys
    // and names that later tests work with. EXPECT_NE lets the test run on to that reset even when
    // it fails.
    settings::stemNeuralModel = 2;
    EXPECT_NE (StemEngine::cacheFileFor (source, rate, 100), before);
    settings::stemNeuralModel = 0;
}

TEST (StemCache, ValidationFailures)
{
    const auto n = 4000;
    const auto stems = makeStems (n);
    struct Case
    {
        const char* name;
        // Runs after a good cache has been written and changes the source or the cache. An empty
        // message means that the cache must still be accepted.
        std::function<void (const juce::File& source, const juce::File& cache)> damage;
        const char* message;
    };
    // A changed or touched source yields a new key, so validation looks under another name and
    // reports a cache that was not generated, not one that is out of date. The rows after those
    // spoil the file under the right name.
    const Case cases[] = {
        { "untouched", [] (auto&, auto&) {}, "" },
        { "no cache", [] (auto&, const juce::File& cache) { cache.deleteFile(); },
          "Stem cache has not been generated." },
        { "changed source", [] (const juce::File& source, auto&) { source.appendText ("x"); },
          "Stem cache has not been generated." },
        { "touched source",
          [] (const juce::File& source, auto&) {
              source.setLastModificationTime (source.getLastModificationTime() +
                                              juce::RelativeTime::seconds (5));
          },
          "Stem cache has not been generated." },
        { "truncated cache",
          [] (auto&, const juce::File& cache)
          {
              juce::MemoryBlock data;
              cache.loadFileAsData (data);
              // The header is at the front of a FLAC file and survives the cut; what is lost is
              // audio behind it.
              cache.replaceWithData (data.getData(), data.getSize() / 2);
          },
          "Stem cache is unreadable." },
        { "not audio", [] (auto&, const juce::File& cache) { cache.replaceWithText ("no audio here"); },
          "Stem cache is unreadable." },
        { "six channels",
          [] (auto&, const juce::File& cache)
          {
              // The FLAC has to go first, since a WAV under the same name is looked at when there
              // is no FLAC.
              cache.deleteFile();
              stemtest::writeWav (cache.withFileExtension ("wav"), makeStems (n, 6), rate);
          },
          "Stem cache does not contain four stereo stems." },
        { "other rate",
          [] (auto&, const juce::File& cache)
          {
              cache.deleteFile();
              stemtest::writeWav (cache.withFileExtension ("wav"), makeStems (n), 48000.0);
          },
          "Stem cache sample rate does not match its source." },
        { "two samples short",
          [] (auto&, const juce::File& cache)
          {
              // Validation allows a difference of one sample and refuses two: 3998 against 4000
              // fails here, 3999 passes in the next row. The reader alone would take both, as its
              // limit is four.
              cache.deleteFile();
              stemtest::writeWav (cache.withFileExtension ("wav"), makeStems (n - 2), rate);
          },
          "Stem cache duration does not match its source." },
        { "one sample short",
          [] (auto&, const juce::File& cache)
          {
              cache.deleteFile();
              stemtest::writeWav (cache.withFileExtension ("wav"), makeStems (n - 1), rate);
          },
          "" },
        { "header claims eight channels, frames hold two",
          [] (auto&, const juce::File& cache)
          { ASSERT_TRUE (stemtest::writeFlacWithFalseHeader (cache, makeStems (n, 2), rate, 8)); },
          "Stem cache is unreadable." },
        { "frames longer than the header's largest block",
          [] (auto&, const juce::File& cache)
          { ASSERT_TRUE (stemtest::writeFlacWithFalseHeader (cache, makeStems (n), rate, 8, 16)); },
          "Stem cache is unreadable." },
        { "ten channels in the wav fallback",
          [] (auto&, const juce::File& cache)
          {
              cache.deleteFile();
              // FLAC holds at most eight channels, so this case needs a WAV. Such a file is valid,
              // and reading it returns eight channels.
              stemtest::writeWav (cache.withFileExtension ("wav"), makeStems (n, 10), rate);
          },
          "" },
    };
    int index = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The number gives each case its own source path and with it its own cache name, so a WAV
        // left by one case is not found by the next.
        const auto source = makeSource ("validate" + juce::String (index++), n);
        const auto cache = StemEngine::cacheFileFor (source, rate, n);
        ASSERT_TRUE (StemEngine::writeStemCache (cache, stems, rate));
        c.damage (source, cache);
        const auto status = StemEngine::validateCache (source, rate, n);
        EXPECT_EQ (status.message, juce::String (c.message));
        EXPECT_EQ (status.valid, juce::String (c.message).isEmpty());
        if (!status.valid)
            continue;
        const auto back = StemEngine::readStemCache (status.cacheFile, n);
        ASSERT_NE (back, nullptr);
        EXPECT_EQ (back->getNumChannels(), 8);
    }

    const auto source = makeSource ("timebase", n);
    EXPECT_EQ (StemEngine::validateCache (juce::File(), rate, n).message, "Source audio is missing.");
    EXPECT_EQ (StemEngine::validateCache (source, 0.0, n).message, "Source audio has an invalid time base.");
    // An ordered comparison with NaN is false, so a test such as rate <= 0 would let it through;
    // it has to be refused as well.
    EXPECT_EQ (StemEngine::validateCache (source, std::nan (""), n).message,
               "Source audio has an invalid time base.");
    EXPECT_EQ (StemEngine::validateCache (source, rate, 0).message, "Source audio has an invalid time base.");
    const auto notAudio = kelvotest::freshFolder ("notaudio").getChildFile ("x.wav");
    notAudio.replaceWithText ("nothing");
    EXPECT_EQ (StemEngine::validateCacheForFile (notAudio).message, "Source audio is unreadable.");
    EXPECT_EQ (StemEngine::validateCacheForFile (notAudio.getSiblingFile ("gone.wav")).message,
               "Source audio is missing.");
}

TEST (StemCache, FramesThatContradictTheHeaderAreNotRead)
{
    // Read whole, the frames would be indexed by the header's channel count and block size.
    const auto n = 20000;
    const auto folder = kelvotest::freshFolder ("contradicting");
    struct Case
    {
        const char* name;
        int frameChannels, claimedChannels, claimedBlockSize;
    };
    const Case cases[] = {
        { "two channels claimed as eight", 2, 8, 0 },
        { "blocks larger than claimed", 8, 8, 16 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file =
            folder.getChildFile (juce::String (c.name).replaceCharacter (' ', '-') + ".stems.flac");
        ASSERT_TRUE (stemtest::writeFlacWithFalseHeader (file, makeStems (n, c.frameChannels), rate,
                                                         c.claimedChannels, c.claimedBlockSize));
        EXPECT_EQ (StemEngine::readStemCache (file, n), nullptr);
    }
    // The same file with a true header reads.
    const auto good = folder.getChildFile ("good.stems.flac");
    // Made by the same helper with matching values, this file shows that the refusals above come
    // from the contradiction and not from how the helper writes.
    ASSERT_TRUE (stemtest::writeFlacWithFalseHeader (good, makeStems (n), rate, 8));
    EXPECT_NE (StemEngine::readStemCache (good, n), nullptr);
}

TEST (StemCache, CacheThatIsNoRegularFileIsRefusedWithoutBlocking)
{
    const auto n = 3000;
    struct Case
    {
        const char* name;
        std::function<bool (const juce::File&)> make;
    };
    // Opening a FIFO for reading normally waits for a writer, and /dev/zero never reaches an end,
    // so code that opens and reads whatever has the right name would hang.
    const Case cases[] = {
        { "FIFO",
          [] (const juce::File& f) { return ::mkfifo (f.getFullPathName().toRawUTF8(), 0600) == 0; } },
        { "link to /dev/zero",
          [] (const juce::File& f) { return juce::File ("/dev/zero").createSymbolicLink (f, true); } },
    };
    int index = 0;
    for (const auto& c : cases)
        for (const auto* extension : { "flac", "wav" })
        {
            SCOPED_TRACE (juce::String (c.name) + " as " + extension);
            const auto source = makeSource ("special" + juce::String (index++), n);
            const auto cache = StemEngine::cacheFileFor (source, rate, n).withFileExtension (extension);
            ASSERT_TRUE (cache.getParentDirectory().createDirectory());
            ASSERT_TRUE (c.make (cache));
            // Has to be in place before the calls that could hang, and lives until the end of this
            // pass.
            const kelvotest::Watchdog watchdog (std::string ("stem cache that is a ") + c.name, 10000);
            const auto status = StemEngine::validateCache (source, rate, n);
            EXPECT_FALSE (status.valid);
            EXPECT_EQ (status.message, "Stem cache is unreadable.");
            // The special file counts as the cache that was found: the status names it and calls
            // it unreadable, not ungenerated.
            EXPECT_EQ (status.cacheFile, cache);
            EXPECT_EQ (StemEngine::readStemCache (cache, n), nullptr);
        }
}

TEST (StemCache, FlacWinsOverTheWavFallback)
{
    const auto n = 3000;
    const auto source = makeSource ("both", n);
    const auto flac = StemEngine::cacheFileFor (source, rate, n);
    const auto wav = flac.withFileExtension ("wav");
    ASSERT_TRUE (wav.getParentDirectory().createDirectory());
    ASSERT_TRUE (stemtest::writeWav (wav, makeStems (n), rate));
    // The same argument gets two answers: the WAV is chosen while no FLAC exists, and the FLAC
    // once it has been written.
    EXPECT_EQ (StemEngine::resolveCacheFile (flac), wav);
    ASSERT_TRUE (StemEngine::writeStemCache (flac, makeStems (n), rate));
    EXPECT_EQ (StemEngine::resolveCacheFile (flac), flac);
}

TEST (StemCache, ACancelledWriteStopsBetweenBlocksAndLeavesNoCache)
{
    const auto n = (int)(rate * 3);
    const auto stems = makeStems (n);
    const auto source = makeSource ("cancelledwrite", n);
    const auto flac = StemEngine::cacheFileFor (source, rate, n);

    // Asked between the blocks of the write: a long buffer is asked many times.
    int questions = 0;
    // ++questions < 0 is false for each count reached, so the questions are counted but the write
    // is not stopped.
    ASSERT_TRUE (StemEngine::writeStemCache (flac, stems, rate, [&] { return ++questions < 0; }));
    EXPECT_GT (questions, 4);
    ASSERT_TRUE (flac.deleteFile());

    // Cancelled at the second question: no FLAC, no WAV fallback, no part file, no more questions.
    int asked = 0;
    // The first question is answered no, so the write is past its start when it is cancelled. A
    // count of exactly 2 shows that nothing asks again, not even for an attempt at a WAV.
    EXPECT_FALSE (StemEngine::writeStemCache (flac, stems, rate, [&] { return ++asked >= 2; }));
    EXPECT_EQ (asked, 2);
    EXPECT_FALSE (flac.exists());
    EXPECT_FALSE (flac.withFileExtension ("wav").exists());
    EXPECT_EQ (flac.getParentDirectory().findChildFiles (juce::File::findFiles, false, "*.part-*").size(), 0);
    EXPECT_FALSE (StemEngine::validateCache (source, rate, n).valid);
}

TEST (StemCache, FailedWriteLeavesNoCache)
{
    // The cache folder's path runs through a plain file, so nothing can be created there.
    const auto blocker = kelvotest::freshFolder ("blocked").getChildFile ("StemCache");
    blocker.replaceWithText ("in the way");
    const auto target = blocker.getChildFile ("abc.stems.flac");
    EXPECT_FALSE (StemEngine::writeStemCache (target, makeStems (100), rate));
    EXPECT_FALSE (target.exists());
    EXPECT_FALSE (target.withFileExtension ("wav").exists());
    EXPECT_EQ (blocker.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles), 1);
    // Fewer than eight channels are refused before anything is written.
    const auto folder = kelvotest::freshFolder ("sixchannels");
    EXPECT_FALSE (
        StemEngine::writeStemCache (folder.getChildFile ("abc.stems.flac"), makeStems (100, 6), rate));
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 0);
}

TEST (StemCache, PruneRemovesOldestButNotFilesInUse)
{
    const auto folder = kelvotest::freshFolder ("prune");
    const auto now = juce::Time::getCurrentTime();
    juce::Array<juce::File> files;
    for (int i = 0; i < 5; ++i)
    {
        const auto f = folder.getChildFile ("f" + juce::String (i) + (i == 3 ? ".stems.wav" : ".stems.flac"));
        juce::MemoryBlock data (1000, true);
        f.replaceWithData (data.getData(), data.getSize());
        // Times are set by hand because files written in one loop would be nearly the same age: f0
        // becomes 10 hours old, f4 6 hours.
        f.setLastModificationTime (now - juce::RelativeTime::hours (10 - i)); // f0 is the oldest
        files.add (f);
    }
    const auto other = folder.getChildFile ("notes.txt");
    other.replaceWithText ("kept");
    StemEngine::markCacheFileInUse (1, files[0]);
    // The limit is 2500 of 5000 bytes. f0 is skipped but its 1000 bytes still count: the sum falls
    // to 4000, 3000 and 2000 as f1, f2 and f3 go. Were f0 left out of the sum, f3 would stay.
    StemEngine::pruneCache (folder, 2500, files[4]);
    // f0 is in use, f1..f3 go oldest first until 2000 bytes remain: f0 and f4.
    EXPECT_TRUE (files[0].existsAsFile());
    EXPECT_FALSE (files[1].existsAsFile());
    EXPECT_FALSE (files[2].existsAsFile());
    EXPECT_FALSE (files[3].existsAsFile());
    EXPECT_TRUE (files[4].existsAsFile());
    EXPECT_TRUE (other.existsAsFile());
    // Clears the mark, so that f0 survives the next call because 2000 bytes are below 5000 and not
    // because it is in use.
    StemEngine::markCacheFileInUse (1, {});

    StemEngine::pruneCache (folder, 5000, {});
    EXPECT_TRUE (files[0].existsAsFile()); // under the limit: nothing removed
}
