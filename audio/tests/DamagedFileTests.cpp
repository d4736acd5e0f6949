// Damaged and unusual files through both the loader and the analysis: each gives its text or
// loads at the right length, none crashes, and none blocks (a time limit per case). The two
// must agree on which files are damaged.

#include "analysis/AnalysisEngine.h"
#include "audio/TrackLoader.h"
#include "audio/tests/AudioFixtures.h"
#include "audiofile/AudioFileAccess.h"
#include "audiofile/FfmpegAudioFormat.h"
#include "settings/Localisation.h"
#include "testing/CpuTime.h"
#include "testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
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
// Processor time a refused file may cost, loader and analysis together.
constexpr double refusedWorkLimitMs = 10000.0;
constexpr double toneSeconds = 6.0; // long enough for the analysis to build a waveform
constexpr double referenceRate = 44100.0;
// Encoders pad or trim a frame or two at either end.
constexpr double lengthToleranceSeconds = 0.15;

// The static makes the folder once per process, so both tests write into the same one and each
// fixture needs a file name of its own.
juce::File folder()
{
    static const juce::File f = kelvotest::freshFolder ("damaged-files");
    return f;
}

juce::File reference()
{
    // Written on first use and then shared as the source for encoding and cutting, so nothing may
    // change this file. The check is an EXPECT because a GoogleTest ASSERT cannot be used in a
    // function that returns a value.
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
    // A failed encode marks the test as failed but the path is still returned, so the case goes on
    // and its own checks may fail as well.
    EXPECT_TRUE (kelvotest::ffmpegEncode (reference(), file, ffmpegArguments)) << name;
    return file;
}

// Keeps the first share of the bytes and leaves the source alone. Headers are not adjusted: a WAV
// cut at 0.5 still announces 6 seconds but holds about 3.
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
    // The claim comes to 1,073,741,760 frames of 4 bytes, nearly 18 minutes at 1 MHz. A reader
    // that trusts it would reserve gigabytes for a file of 100 KB.
    constexpr std::uint32_t claimedBytes = 0xFFFFFF00u; // the RIFF size (this + 36) still fits
    constexpr int rate = 1000000, channels = 2, bytesPerSample = 2;
    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    // writeInt is little-endian as RIFF demands, and the cast keeps the bit pattern of a value too
    // large for a signed int.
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
    // The fixed seed gives the same bytes on every run.
    juce::Random random (7);
    // The limit counts the 44 header bytes too, so 102356 bytes of audio follow, which is 25589
    // frames.
    while (out.getDataSize() < 100 * 1024)
        out.writeShort ((short)random.nextInt (2000));
    const auto file = folder().getChildFile ("claims-4gb.wav");
    file.replaceWithData (out.getData(), out.getDataSize());
    return file;
}

// The Ogg pages of a file, parsed far enough to rebuild it.
struct OggPage
{
    std::uint8_t flags = 0;
    // Signed because Ogg uses -1 for a page on which no packet ends.
    std::int64_t granule = 0;
    std::uint32_t serial = 0, sequence = 0;
    // Each lacing value is the length of one segment of the body, and a value below 255 ends a
    // packet: 600 bytes are laced as 255, 255, 90. The body length must equal the sum of the
    // lacing values.
    std::vector<std::uint8_t> lacing, body;
};

// Walks from page to page by the lengths in the headers. It checks neither the page signature nor
// the checksum, so it needs a file of whole pages laid back to back. The stored checksum is
// dropped because writeOggPages works out a new one.
std::vector<OggPage> readOggPages (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    const auto* d = static_cast<const std::uint8_t*> (bytes.getData());
    std::vector<OggPage> pages;
    // A page starts with 27 fixed bytes, the last of which counts the lacing values. With lacing
    // 255, 45 the body has 300 bytes and the next page starts 27 + 2 + 300 = 329 bytes on.
    for (size_t at = 0; at + 27 <= bytes.getSize();)
    {
        OggPage page;
        page.flags = d[at + 5];
        page.granule = (std::int64_t)juce::ByteOrder::littleEndianInt64 (d + at + 6);
        page.serial = juce::ByteOrder::littleEndianInt (d + at + 14);
        page.sequence = juce::ByteOrder::littleEndianInt (d + at + 18);
        page.lacing.assign (d + at + 27, d + at + 27 + d[at + 26]);
        size_t bodySize = 0;
        for (auto l : page.lacing)
            bodySize += l;
        const auto bodyStart = at + 27 + page.lacing.size();
        page.body.assign (d + bodyStart, d + bodyStart + bodySize);
        pages.push_back (std::move (page));
        at = bodyStart + bodySize;
    }
    return pages;
}

// Ogg's checksum takes the highest bit first, starts at 0 and has no final inversion, unlike the
// CRC-32 of zip files, so a zlib routine cannot replace it. The single byte 1 is shifted up to the
// top bit and gives 0x04c11db7.
std::uint32_t oggCrc (const std::vector<std::uint8_t>& bytes)
{
    std::uint32_t crc = 0;
    for (auto byte : bytes)
    {
        crc ^= (std::uint32_t)byte << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04c11db7u : crc << 1;
    }
    return crc;
}

// Turns pages back into a file, with a checksum that fits the current fields. Changed serials,
// sequence numbers or bodies therefore still give valid pages.
void writeOggPages (const std::vector<OggPage>& pages, const juce::File& file)
{
    std::vector<std::uint8_t> all;
    for (const auto& page : pages)
    {
        std::vector<std::uint8_t> raw = { 'O', 'g', 'g', 'S', 0, page.flags };
        for (int i = 0; i < 8; ++i)
            raw.push_back ((std::uint8_t) ((std::uint64_t)page.granule >> (8 * i)));
        // The third value holds the place of the checksum: Ogg computes it over the page with
        // these four bytes at zero.
        for (auto value : { page.serial, page.sequence, 0u })
            for (int i = 0; i < 4; ++i)
                raw.push_back ((std::uint8_t) (value >> (8 * i)));
        // The count is a single byte, so a page can carry at most 255 lacing values.
        raw.push_back ((std::uint8_t)page.lacing.size());
        raw.insert (raw.end(), page.lacing.begin(), page.lacing.end());
        raw.insert (raw.end(), page.body.begin(), page.body.end());
        const auto crc = oggCrc (raw);
        // The checksum replaces the zeros at bytes 22 to 25, lowest byte first.
        for (int i = 0; i < 4; ++i)
            raw[(size_t)(22 + i)] = (std::uint8_t) (crc >> (8 * i));
        all.insert (all.end(), raw.begin(), raw.end());
    }
    file.replaceWithData (all.data(), all.size());
}

// The fault of some encoders' files: the three Vorbis header packets come a second time, on a
// page of their own, before the audio. FFmpeg's demuxer refuses the file ("Header processing
// failed"); libvorbisfile skips the repeated headers.
juce::File withRepeatedVorbisHeaders (const juce::File& source, const juce::String& name)
{
    auto pages = readOggPages (source);
    std::vector<std::uint8_t> headers, lacing;
    size_t headerPages = 0, packets = 0;
    // Takes whole pages until three packets have ended. The count runs over all lacing so far,
    // because a header packet can continue from one page to the next.
    while (packets < 3 && headerPages < pages.size())
    {
        const auto& page = pages[headerPages++];
        headers.insert (headers.end(), page.body.begin(), page.body.end());
        lacing.insert (lacing.end(), page.lacing.begin(), page.lacing.end());
        packets = (size_t)std::count_if (lacing.begin(), lacing.end(), [] (auto l) { return l < 255; });
    }
    // More than three means that an audio packet ended on the last header page and would be
    // repeated along with the headers.
    EXPECT_EQ (packets, 3u) << "the headers share a page with audio";
    // Flags and granule stay 0: the page neither starts the stream nor continues a packet, and no
    // samples have been played yet. The serial must match, or the page would belong to another
    // stream.
    OggPage repeat;
    repeat.serial = pages.front().serial;
    repeat.lacing = lacing;
    repeat.body = headers;
    pages.insert (pages.begin() + (std::ptrdiff_t)headerPages, repeat);
    // The inserted page shifts those after it. Without new numbers a decoder would see a break in
    // the sequence and take it for lost pages.
    for (size_t i = 0; i < pages.size(); ++i)
        pages[i].sequence = (std::uint32_t)i;
    const auto file = folder().getChildFile (name);
    writeOggPages (pages, file);
    return file;
}

// Plain results copied out of the worker thread, so neither the track nor the waveform has to
// outlive it. Without a track the samples and rate stay 0.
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
    // Owned by the caller and the thread together. After a timeout the caller returns while the
    // thread may still run and write here, so this cannot live on the caller's stack.
    auto shared = std::make_shared<Shared>();
    // Detached, since joining a blocked thread would hang the test run. The captures are copies
    // for the same reason: references would dangle after a timeout.
    std::thread (
        [shared, file]
        {
            Outcome o;
            {
                // The inner scope destroys the loader before the analysis starts, so the two run
                // one after the other.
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
                    // The missing first frames are added back before dividing by the rate. At 100
                    // values per second, for example, 596 values would give (596 + 4) / 100 = 6
                    // seconds.
                    o.analysedSeconds =
                        (double)(analysed.waveform->overviewPeak.size() + framesBeforeTheFirst) /
                        analysed.waveform->overviewRate;
                }
            }
            // Outcome and flag change under one lock, so a waiter that sees done also sees the
            // complete outcome.
            const std::lock_guard<std::mutex> g (shared->mutex);
            shared->outcome = o;
            shared->done = true;
            shared->finished.notify_all();
        })
        .detach();

    std::unique_lock<std::mutex> lock (shared->mutex);
    // The predicate covers a thread that finished before the wait began, as well as spurious
    // wake-ups. False means that the time ran out with done still unset.
    if (!shared->finished.wait_for (lock, std::chrono::milliseconds (caseTimeLimitMs),
                                    [&] { return shared->done; }))
        return std::nullopt;
    return shared->outcome;
}
} // namespace

// Makes each file, sends it through runBoth and compares the answer with the row. A refused file
// must give the expected texts and no length at all; an accepted one must have the same length in
// the loader and the analysis, within the tolerance.
TEST (DamagedFiles, LoaderAndAnalysisGiveTheirTextOrTheRightLengthAndNeverHang)
{
    // The loader's text is compared in its translated form, the analysis text for damaged files in
    // its untranslated one.
    const auto unsupported = tr (audiofile::unsupportedText);
    const auto unreadableForAnalysis = juce::String ("Datei nicht lesbar");
    const auto damagedForAnalysis = juce::String::fromUTF8 (audiofile::unsupportedText);

    const auto flac = folder().getChildFile ("tone.flac");
    ASSERT_TRUE (kelvotest::writeTone (flac, toneSeconds, 440.0, referenceRate, 2));

    struct Case
    {
        const char* name;
        // A function, so that the file is made when its case comes up and a failure there is
        // reported under the case's name.
        std::function<juce::File()> make;
        double rate;                // > 0: loads at this rate, about toneSeconds × share long
        juce::String analysisError; // for refused files
        double share = 1.0;         // a file cut after it was written is the shorter file it holds
    };
    // A rate of 0.0 marks a file that must be refused. The loader has one text for all of these,
    // while the analysis text differs by row and is left empty for files that load.
    const Case cases[] = {
        { "FIFO named .mp3",
          []
          {
              const auto f = folder().getChildFile ("pipe.mp3");
              // Opening a FIFO for reading blocks until someone opens it for writing, which never
              // happens here. Both sides must therefore refuse it without a plain blocking open.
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
        { "FLAC cut at 50 %", [&] { return cutCopy (flac, "cut.flac", 0.5); }, referenceRate, {}, 0.5 },
        { "MP3 cut at 50 %",
          [] {
              // The bit rate is constant, so half the bytes are about half the playing time, which
              // is why the share also serves as the expected length.
              return cutCopy (encoded ("whole.mp3", { "-c:a", "libmp3lame", "-b:a", "192k" }), "cut.mp3",
                              0.5);
          },
          referenceRate,
          {},
          0.5 },
        { "Ogg Vorbis cut at 10 %",
          [&]
          {
              const auto ogg = folder().getChildFile ("tone.ogg");
              kelvotest::writeTone (ogg, toneSeconds, 440.0, referenceRate, 2);
              return cutCopy (ogg, "cut.ogg", 0.1);
          },
          0.0, unreadableForAnalysis }, // the cut leaves too little for FFmpeg to open it
        { "WAV cut at 50 %", [] { return cutCopy (reference(), "cut.wav", 0.5); }, referenceRate, {}, 0.5 },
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
              // Variable bit rate with the Xing header switched off: no frame count is stored, and
              // file size and the first frame's bit rate alone do not give the exact length.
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
        { "Ogg Vorbis with its headers repeated",
          [] {
              return withRepeatedVorbisHeaders (encoded ("plain.ogg", { "-c:a", "libvorbis" }),
                                                "repeated.ogg");
          },
          referenceRate,
          {} },
        { "Ogg Vorbis with its headers repeated, cut at 60 %",
          []
          {
              // The cut comes after the headers are repeated, so the file has two faults at once
              // and is refused, unlike the whole one in the row above.
              const auto whole = withRepeatedVorbisHeaders (encoded ("plain2.ogg", { "-c:a", "libvorbis" }),
                                                            "repeated2.ogg");
              return cutCopy (whole, "repeated-cut.ogg", 0.6);
          },
          0.0, unreadableForAnalysis },
        { "Ogg Vorbis with its headers repeated, a page in the middle changed",
          []
          {
              const auto whole = withRepeatedVorbisHeaders (encoded ("plain3.ogg", { "-c:a", "libvorbis" }),
                                                            "repeated3.ogg");
              // Bytes inside the body of a page in the middle, so its checksum fails.
              const auto pages = readOggPages (whole);
              const auto middle = pages.size() / 2;
              size_t offset = 0;
              // Adds up the sizes of the pages before the middle one, using the same 27-byte
              // header plus lacing plus body that readOggPages steps by.
              for (size_t i = 0; i < middle; ++i)
                  offset += 27 + pages[i].lacing.size() + pages[i].body.size();
              // Half a body past the header and lacing, so the page structure stays readable and
              // just the packet data changes.
              offset += 27 + pages[middle].lacing.size() + pages[middle].body.size() / 2;
              juce::MemoryBlock bytes;
              whole.loadFileAsData (bytes);
              // XOR with a value other than zero changes each of the 16 bytes, whatever it held.
              for (size_t i = offset; i < offset + 16; ++i)
                  bytes[i] = (char)(bytes[i] ^ 0x5a);
              const auto f = folder().getChildFile ("repeated-changed.ogg");
              f.replaceWithData (bytes.getData(), bytes.getSize());
              return f;
          },
          0.0, damagedForAnalysis },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Made before the clock is read, so writing the fixture does not count towards the work
        // limit.
        const auto file = c.make();
        // Processor time of the whole process: the loader and the analysis run on threads of
        // their own, and a busy machine does not add to it.
        const auto startedCpuMs = kelvotest::processCpuMs();
        const auto outcome = runBoth (file);
        // Ends the whole test, because the blocked thread may still be running and there is no
        // outcome to look at.
        ASSERT_TRUE (outcome.has_value()) << "no answer within " << caseTimeLimitMs << " ms";

        if (c.rate <= 0.0)
        {
            EXPECT_EQ (outcome->loaderError, unsupported);
            EXPECT_EQ (outcome->loadedSamples, 0);
            EXPECT_FALSE (outcome->analysisOk);
            EXPECT_EQ (outcome->analysisError, c.analysisError);
            EXPECT_EQ (outcome->analysedSeconds, 0.0);
            // Refused before any decode: little work even under the sanitizers.
            EXPECT_LT (kelvotest::processCpuMs() - startedCpuMs, refusedWorkLimitMs);
            continue;
        }
        EXPECT_TRUE (outcome->loaderError.isEmpty()) << outcome->loaderError;
        // Exact, since the file's own rate has to come through without resampling, 11025 as much
        // as 44100.
        EXPECT_EQ (outcome->loadedRate, c.rate);
        // A 44.1 kHz file cut at 0.5 should give 6 × 0.5 = 3 seconds or 132300 samples, give or
        // take 6615.
        EXPECT_NEAR ((double)outcome->loadedSamples / c.rate, toneSeconds * c.share, lengthToleranceSeconds);
        EXPECT_TRUE (outcome->analysisOk) << outcome->analysisError;
        EXPECT_NEAR (outcome->analysedSeconds, toneSeconds * c.share, lengthToleranceSeconds);
    }

    // A header claiming 4 GB at 1 MHz over a few kilobytes: only what the file holds is read.
    const auto claiming = runBoth (wavClaimingFourGigabytes());
    ASSERT_TRUE (claiming.has_value());
    EXPECT_TRUE (claiming->loaderError.isEmpty()) << claiming->loaderError;
    EXPECT_EQ (claiming->loadedRate, 1000000.0);
    // The 44-byte header is part of the 100 KB, so 25589 frames are there instead of 25600; the
    // tolerance of 16 covers those 11.
    EXPECT_NEAR ((double)claiming->loadedSamples, 100.0 * 1024 / 4, 16.0); // 100 KB of 4-byte frames
    // The same file loads but cannot be analysed: 25589 frames at 1 MHz last about 0.026 seconds.
    EXPECT_EQ (claiming->analysisError, "Datei zu kurz für eine Analyse");
}

// Compares two files with the same audio packets, one plain and one with repeated headers, to show
// that the second decoder takes over and gives the same length and samples. Chained streams and a
// jump backwards follow.
TEST (DamagedFiles, OggVorbisThatFfmpegRefusesIsReadByLibvorbisfileWithTheSameSamples)
{
    const auto plain = encoded ("pair.ogg", { "-c:a", "libvorbis" });
    const auto repeated = withRepeatedVorbisHeaders (plain, "pair-repeated.ogg");

    // The fixture has the fault: FFmpeg alone opens the plain file and refuses the other.
    FfmpegAudioFormat ffmpeg;
    // The reader takes over the stream; the true has it deleted as well when no reader can be
    // made, as happens for the repeated file.
    std::unique_ptr<juce::AudioFormatReader> ffmpegPlain (
        ffmpeg.createReaderFor (new juce::FileInputStream (plain), true));
    EXPECT_NE (ffmpegPlain, nullptr);
    EXPECT_EQ (std::unique_ptr<juce::AudioFormatReader> (
                   ffmpeg.createReaderFor (new juce::FileInputStream (repeated), true)),
               nullptr);

    juce::AudioFormatManager formats;
    audiofile::registerFormats (formats);
    const auto viaFfmpeg = audiofile::openReader (formats, plain);
    const auto viaVorbisFile = audiofile::openReader (formats, repeated);
    ASSERT_NE (viaFfmpeg, nullptr);
    ASSERT_NE (viaVorbisFile, nullptr);
    // The format name tells which decoder opened the file, so the sample comparison below cannot
    // end up comparing FFmpeg with itself.
    EXPECT_EQ (viaFfmpeg->getFormatName(), "FFmpeg");
    EXPECT_EQ (viaVorbisFile->getFormatName(), "Ogg Vorbis (libvorbisfile)");
    EXPECT_EQ (viaVorbisFile->sampleRate, referenceRate);
    EXPECT_EQ (viaVorbisFile->numChannels, 2u);
    EXPECT_EQ (viaVorbisFile->lengthInSamples, viaFfmpeg->lengthInSamples);

    // Both decoders give the same audio packets the same samples.
    const auto length = (int)std::min (viaFfmpeg->lengthInSamples, viaVorbisFile->lengthInSamples);
    juce::AudioBuffer<float> a (2, length), b (2, length);
    ASSERT_TRUE (viaFfmpeg->read (&a, 0, length, 0, true, true));
    ASSERT_TRUE (viaVorbisFile->read (&b, 0, length, 0, true, true));
    // Leaves room for the two decoders' rounding, yet lies far below the tone: 1e-4 is -80 dB of
    // full scale.
    constexpr float sameSample = 1.0e-4f;
    float largest = 0.0f;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < length; ++i)
            largest = std::max (largest, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));
    EXPECT_LT (largest, sameSample);
    // Two silent buffers would agree as well. The left tone peaks at 0.5, so its RMS should be
    // near 0.35.
    EXPECT_GT (b.getRMSLevel (0, 0, length), 0.1f);

    // Two such streams chained one after the other play as one track of both lengths.
    {
        auto pages = readOggPages (repeated);
        auto second = pages;
        // Ogg tells chained streams apart by serial number, so the copy needs another one. Its
        // sequence numbers start again at 0, as a new stream's should.
        for (auto& page : second)
            page.serial += 1;
        pages.insert (pages.end(), second.begin(), second.end());
        const auto chained = folder().getChildFile ("pair-chained.ogg");
        writeOggPages (pages, chained);
        const auto viaChain = audiofile::openReader (formats, chained);
        ASSERT_NE (viaChain, nullptr);
        EXPECT_EQ (viaChain->lengthInSamples, 2 * viaVorbisFile->lengthInSamples);
        juce::AudioBuffer<float> whole (2, (int)viaChain->lengthInSamples);
        EXPECT_TRUE (viaChain->read (&whole, 0, whole.getNumSamples(), 0, true, true));
        // Looks at the last half of the second stream, to show that the added length holds the
        // tone and not silence.
        EXPECT_GT (whole.getRMSLevel (0, whole.getNumSamples() - length / 2, length / 2), 0.1f);
    }

    // Reading back from the middle, after the end, gives the same samples again.
    constexpr int block = 1000;
    juce::AudioBuffer<float> again (2, block);
    // The reader has just been read to its end, so starting at length / 2 forces it to seek
    // backwards.
    ASSERT_TRUE (viaVorbisFile->read (&again, 0, block, length / 2, true, true));
    // Steps of 97 check 11 positions spread over the block, on the right channel this time.
    for (int i = 0; i < block; i += 97)
        EXPECT_FLOAT_EQ (again.getSample (1, i), b.getSample (1, length / 2 + i)) << i;
}
