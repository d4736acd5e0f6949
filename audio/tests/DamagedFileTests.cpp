// Damaged and unusual files through both the loader and the analysis: each gives its text or
// loads at the right length, none crashes, and none blocks (a time limit per case). The two
// must agree on which files are damaged.

#include "analysis/AnalysisEngine.h"
#include "audio/TrackLoader.h"
#include "audio/tests/AudioFixtures.h"
#include "audiofile/AudioFileAccess.h"
#include "settings/Localisation.h"
#include "testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <thread>

namespace
{
// Generous for the sanitizer build on a busy machine; a blocked open() never returns at all.
constexpr int caseTimeLimitMs = 60000;
constexpr double toneSeconds = 6.0; // long enough for the analysis to build a waveform
constexpr double referenceRate = 44100.0;
// Encoders pad or trim a frame or two at either end.
constexpr double lengthToleranceSeconds = 0.15;

juce::File folder()
{
    static const juce::File f = kelvotest::freshFolder ("damaged-files");
    return f;
}

juce::File reference()
{
    static const juce::File file = []
    {
        auto f = folder().getChildFile ("reference.wav");
        EXPECT_TRUE (kelvotest::writeTone (f, toneSeconds, 440.0, referenceRate, 2));
        return f;
    }();
    return file;
}

juce::File encoded (const juce::String& name, const juce::StringArray& ffmpegArguments)
{
    const auto file = folder().getChildFile (name);
    EXPECT_TRUE (kelvotest::ffmpegEncode (reference(), file, ffmpegArguments)) << name;
    return file;
}

juce::File cutCopy (const juce::File& source, const juce::String& name, double share)
{
    juce::MemoryBlock bytes;
    source.loadFileAsData (bytes);
    const auto file = folder().getChildFile (name);
    file.replaceWithData (bytes.getData(), (size_t)((double)bytes.getSize() * share));
    return file;
}

// 16-bit stereo at 1 MHz whose data chunk claims almost 4 GB; the file holds 100 KB.
juce::File wavClaimingFourGigabytes()
{
    constexpr std::uint32_t claimedBytes = 0xFFFFFF00u; // the RIFF size (this + 36) still fits
    constexpr int rate = 1000000, channels = 2, bytesPerSample = 2;
    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    out.writeInt ((int)(claimedBytes + 36u));
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort (1);
    out.writeShort ((short)channels);
    out.writeInt (rate);
    out.writeInt (rate * channels * bytesPerSample);
    out.writeShort ((short)(channels * bytesPerSample));
    out.writeShort ((short)(8 * bytesPerSample));
    out.write ("data", 4);
    out.writeInt ((int)claimedBytes);
    juce::Random random (7);
    while (out.getDataSize() < 100 * 1024)
        out.writeShort ((short)random.nextInt (2000));
    const auto file = folder().getChildFile ("claims-4gb.wav");
    file.replaceWithData (out.getData(), out.getDataSize());
    return file;
}

struct Outcome
{
    juce::String loaderError;
    std::int64_t loadedSamples = 0;
    double loadedRate = 0.0;
    bool analysisOk = false;
    juce::String analysisError;
    double analysedSeconds = 0.0; // from the waveform; 0 without one
};

// Loader and analysis on a thread of their own, each with its own format manager; a case that
// blocks is reported after the time limit instead of hanging the test run.
std::optional<Outcome> runBoth (const juce::File& file)
{
    struct Shared
    {
        std::mutex mutex;
        std::condition_variable finished;
        bool done = false;
        Outcome outcome;
    };
    auto shared = std::make_shared<Shared>();
    std::thread (
        [shared, file]
        {
            Outcome o;
            {
                TrackLoader loader;
                const auto loaded = loader.decode (file);
                o.loaderError = loaded.error;
                if (loaded.track != nullptr)
                {
                    o.loadedSamples = loaded.track->numSamples;
                    o.loadedRate = loaded.track->sampleRate;
                }
            }
            {
                juce::AudioFormatManager formats;
                audiofile::registerFormats (formats);
                const auto analysed = AnalysisEngine::analyseFile (formats, file, {}, {});
                o.analysisOk = analysed.ok;
                o.analysisError = analysed.error;
                if (analysed.waveform != nullptr && analysed.waveform->overviewRate > 0.0)
                {
                    constexpr int framesBeforeTheFirst = 4; // the FFT history fills first
                    o.analysedSeconds =
                        (double)(analysed.waveform->overviewPeak.size() + framesBeforeTheFirst) /
                        analysed.waveform->overviewRate;
                }
            }
            const std::lock_guard<std::mutex> g (shared->mutex);
            shared->outcome = o;
            shared->done = true;
            shared->finished.notify_all();
        })
        .detach();

    std::unique_lock<std::mutex> lock (shared->mutex);
    if (!shared->finished.wait_for (lock, std::chrono::milliseconds (caseTimeLimitMs),
                                    [&] { return shared->done; }))
        return std::nullopt;
    return shared->outcome;
}
} // namespace

TEST (DamagedFiles, LoaderAndAnalysisGiveTheirTextOrTheRightLengthAndNeverHang)
{
    const auto unsupported = tr (audiofile::unsupportedText);
    const auto unreadableForAnalysis = juce::String ("Datei nicht lesbar");
    const auto damagedForAnalysis = juce::String::fromUTF8 (audiofile::unsupportedText);

    const auto flac = folder().getChildFile ("tone.flac");
    ASSERT_TRUE (kelvotest::writeTone (flac, toneSeconds, 440.0, referenceRate, 2));

    struct Case
    {
        const char* name;
        std::function<juce::File()> make;
        double rate;                // > 0: loads at this rate, about toneSeconds long
        juce::String analysisError; // for refused files
    };
    const Case cases[] = {
        { "FIFO named .mp3",
          []
          {
              const auto f = folder().getChildFile ("pipe.mp3");
              EXPECT_EQ (::mkfifo (f.getFullPathName().toRawUTF8(), 0600), 0);
              return f;
          },
          0.0, unreadableForAnalysis },
        { "directory named .mp3",
          []
          {
              const auto f = folder().getChildFile ("folder.mp3");
              f.createDirectory();
              return f;
          },
          0.0, unreadableForAnalysis },
        { "random bytes named .mp3",
          []
          {
              juce::Random random (99);
              juce::MemoryBlock noise (256 * 1024);
              for (size_t i = 0; i < noise.getSize(); ++i)
                  noise[i] = (char)random.nextInt (256);
              const auto f = folder().getChildFile ("noise.mp3");
              f.replaceWithData (noise.getData(), noise.getSize());
              return f;
          },
          0.0, unreadableForAnalysis },
        { "FLAC cut at 10 %", [&] { return cutCopy (flac, "cut.flac", 0.1); }, 0.0, damagedForAnalysis },
        { "Ogg Vorbis cut at 10 %",
          [&]
          {
              const auto ogg = folder().getChildFile ("tone.ogg");
              kelvotest::writeTone (ogg, toneSeconds, 440.0, referenceRate, 2);
              return cutCopy (ogg, "cut.ogg", 0.1);
          },
          0.0, unreadableForAnalysis }, // the cut leaves too little for FFmpeg to open it
        { "WAV cut short", [] { return cutCopy (reference(), "cut.wav", 0.3); }, 0.0, damagedForAnalysis },
        { "WAV claiming 4 GB at 1 MHz", [] { return wavClaimingFourGigabytes(); }, 0.0, damagedForAnalysis },
        { "MP3 MPEG-2.5 at 11.025 kHz",
          [] {
              return encoded ("11025.mp3", { "-ar", "11025", "-c:a", "libmp3lame" });
          },
          11025.0,
          {} },
        { "MP3 MPEG-2 at 16 kHz",
          [] {
              return encoded ("16000.mp3", { "-ar", "16000", "-c:a", "libmp3lame" });
          },
          16000.0,
          {} },
        { "MP3 MPEG-2 at 22.05 kHz",
          [] {
              return encoded ("22050.mp3", { "-ar", "22050", "-c:a", "libmp3lame" });
          },
          22050.0,
          {} },
        { "MP3 MPEG-2 at 24 kHz",
          [] {
              return encoded ("24000.mp3", { "-ar", "24000", "-c:a", "libmp3lame" });
          },
          24000.0,
          {} },
        { "MP3 VBR without a length header",
          [] {
              return encoded ("vbr.mp3", { "-c:a", "libmp3lame", "-q:a", "4", "-write_xing", "0" });
          },
          referenceRate,
          {} },
        { "MP3 at 44.1 kHz",
          [] {
              return encoded ("tone.mp3", { "-c:a", "libmp3lame", "-b:a", "192k" });
          },
          referenceRate,
          {} },
        { "WAV", [] { return reference(); }, referenceRate, {} },
        { "FLAC", [&] { return flac; }, referenceRate, {} },
        { "Ogg Vorbis",
          [] {
              return encoded ("good.ogg", { "-c:a", "libvorbis", "-q:a", "5" });
          },
          referenceRate,
          {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto started = juce::Time::getMillisecondCounterHiRes();
        const auto outcome = runBoth (c.make());
        ASSERT_TRUE (outcome.has_value()) << "no answer within " << caseTimeLimitMs << " ms";

        if (c.rate <= 0.0)
        {
            EXPECT_EQ (outcome->loaderError, unsupported);
            EXPECT_EQ (outcome->loadedSamples, 0);
            EXPECT_FALSE (outcome->analysisOk);
            EXPECT_EQ (outcome->analysisError, c.analysisError);
            EXPECT_EQ (outcome->analysedSeconds, 0.0);
            // Refused before any decode: quick even under the sanitizers.
            EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 10000.0);
            continue;
        }
        EXPECT_TRUE (outcome->loaderError.isEmpty()) << outcome->loaderError;
        EXPECT_EQ (outcome->loadedRate, c.rate);
        EXPECT_NEAR ((double)outcome->loadedSamples / c.rate, toneSeconds, lengthToleranceSeconds);
        EXPECT_TRUE (outcome->analysisOk) << outcome->analysisError;
        EXPECT_NEAR (outcome->analysedSeconds, toneSeconds, lengthToleranceSeconds);
    }
}
