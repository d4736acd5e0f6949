// The stem cache files: naming, atomic writing, reading, validation and the size limit.

#include "audiofile/AudioFileAccess.h"
#include "core/LoadedTrack.h"
#include "settings/DataFolder.h"
#include "settings/Settings.h"
#include "stems/StemCacheReader.h"
#include "stems/StemEngine.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

namespace
{
// The folder name and suffix fix where cached stems are found, so a change to either leaves the
// files already on disk unseen.
constexpr const char* cacheFolderName = "StemCache";
constexpr const char* flacSuffix = ".stems.flac";
constexpr int streamBufferBytes = 32768;
constexpr int bitsPerSample = 24;
constexpr int flacQuality = 0;
// An AudioBuffer counts its samples in an int, and this is the largest one, so a longer length is
// cut to it before the cast.
constexpr juce::int64 maxReadLength = 2147483647;
// Loading is looser than validation. For an expected length of 1000, readStemCache accepts 996 to
// 1004 samples, while validateCache rejects a difference of 2 or more and so accepts 999 to 1001.
constexpr juce::int64 readerLengthSlack = 4;
constexpr juce::int64 validationLengthSlack = 2;
constexpr double sampleRateSlack = 0.5;
// A cache write asks its cancel query once per this many sample frames (about 0.4 s of stems).
constexpr int writeBlockSamples = 1 << 14;

constexpr const char* msgSourceMissing = "Source audio is missing.";
constexpr const char* msgSourceUnreadable = "Source audio is unreadable.";
constexpr const char* msgBadTimeBase = "Source audio has an invalid time base.";
constexpr const char* msgNotGenerated = "Stem cache has not been generated.";
constexpr const char* msgUnreadable = "Stem cache is unreadable.";
constexpr const char* msgChannels = "Stem cache does not contain four stereo stems.";
constexpr const char* msgRate = "Stem cache sample rate does not match its source.";
constexpr const char* msgDuration = "Stem cache duration does not match its source.";

// Swaps the last extension only, so "26a7.stems.flac" becomes "26a7.stems.wav", which the search
// pattern in pruneCache still matches.
juce::File wavFallbackOf (const juce::File& flacFile)
{
    return flacFile.withFileExtension ("wav");
}

// Writes beside the target, then renames over it, so that no reader ever sees half a file. A
// cancel between two blocks leaves no file and sets `cancelled`.
bool writeAtomically (juce::AudioFormat& format, const juce::File& target,
                      const juce::AudioBuffer<float>& stems, double sampleRate,
                      const std::function<bool()>& cancel, bool& cancelled)
{
    // The random suffix keeps two writers of one target out of each other's temporary file. The
    // name no longer ends in ".flac" or ".wav", so pruneCache does not pick up a file still being
    // written.
    const auto temp =
        target.getSiblingFile (target.getFileName() + ".part-" +
                               juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
    bool ok = false;
    {
        // The stream lives in this inner scope so that it is closed before the size check and the
        // rename below.
        auto stream = std::make_unique<juce::FileOutputStream> (temp, streamBufferBytes);
        if (stream->openedOk())
        {
            // A null writer means the format refused these settings. The stream then stays with
            // its unique_ptr, ok stays false and the empty file is deleted at the end.
            std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (
                stream.get(), sampleRate, StemEngine::numStemChannels, bitsPerSample, {}, flacQuality));
            if (writer != nullptr)
            {
                stream.release(); // the writer owns it now
                ok = true;
                // 40000 samples go out as blocks at 0, 16384 and 32768, the last one 7232 samples
                // long. A failed write ends the loop through ok.
                for (int start = 0; ok && start < stems.getNumSamples(); start += writeBlockSamples)
                {
                    if (cancel && cancel())
                    {
                        cancelled = true;
                        ok = false;
                        break;
                    }
                    ok = writer->writeFromAudioSampleBuffer (
                        stems, start, std::min (writeBlockSamples, stems.getNumSamples() - start));
                }
                writer.reset(); // finishes and flushes the file
            }
        }
    }
    // The order matters: after a failure or a cancel nothing is moved, so the target keeps what it
    // had before this call.
    ok = ok && temp.getSize() > 0 && temp.moveFileTo (target);
    if (!ok)
        temp.deleteFile();
    return ok;
}

// Deck jobs mark files on the pool thread while the batch thread may be pruning, so both sides of
// the map go through this lock.
std::mutex inUseLock;
// Holds one file for each deck. A new mark replaces the old one and nothing here removes an entry,
// so a deck's last file stays protected.
std::map<int, juce::File> inUseByDeck; // guarded by inUseLock
} // namespace

juce::File StemEngine::cacheDirectory()
{
    return settings::kelvoDataFolder().getChildFile (cacheFolderName);
}

// Whatever makes stems outdated is part of the key: path, size, change time, rate, length, format
// version, backend and model. A change in one gives another file name, so the old cache is simply
// not found. The two settings are read at the moment of the call. A missing source counts as size
// 0 and time 0.
juce::String StemEngine::cacheKeyFor (const juce::File& source, double sampleRate, juce::int64 length)
{
    const auto exists = source.existsAsFile();
    const auto size = exists ? source.getSize() : (juce::int64)0;
    const auto modified = exists ? source.getLastModificationTime().toMilliseconds() : (juce::int64)0;
    const auto backend = juce::jlimit (0, 1, settings::stemSeparationBackend.load());
    const auto model = juce::jlimit (0, 2, settings::stemNeuralModel.load());
    return source.getFullPathName() + "|" + juce::String (size) + "|" + juce::String (modified) + "|sr" +
           juce::String (sampleRate, 1) + "|len" + juce::String (length) + "|v" +
           juce::String (cacheFormatVersion) + "|backend" + juce::String (backend) + "|model" +
           juce::String (model);
}

// A polynomial hash that wraps at 64 bits. For "ab" it gives 97, then 97 * 101 + 98 = 9895. The
// file names depend on it, so a different formula would orphan the existing cache.
juce::uint64 StemEngine::hashKey (const juce::String& key) noexcept
{
    juce::uint64 h = 0;
    for (auto t = key.getCharPointer(); !t.isEmpty();)
        h = h * 101 + (juce::uint64)t.getAndAdvance();
    return h;
}

juce::File StemEngine::cacheFileFor (const juce::File& source, double sampleRate, juce::int64 length)
{
    auto h = hashKey (cacheKeyFor (source, sampleRate, length));
    juce::String hex;
    // Takes the lowest four bits first and puts each digit in front, without leading zeros: 9895
    // gives "26a7". The test comes last so that a hash of 0 still yields "0".
    do
    {
        hex = juce::String::charToString ("0123456789abcdef"[h & 15]) + hex;
        h >>= 4;
    } while (h != 0);
    return cacheDirectory().getChildFile (hex + flacSuffix);
}

// The FLAC file wins when both exist. With neither there, the FLAC name comes back, so callers
// still have to ask whether the file exists.
juce::File StemEngine::resolveCacheFile (const juce::File& cacheFile)
{
    const auto wav = wavFallbackOf (cacheFile);
    if (!cacheFile.existsAsFile() && wav.existsAsFile())
        return wav;
    return cacheFile;
}

// True means that one of the two formats is on disk. Callers that need its real name must ask
// resolveCacheFile afterwards, since the FLAC attempt may have failed and left a WAV file.
bool StemEngine::writeStemCache (const juce::File& cacheFile, const juce::AudioBuffer<float>& stems,
                                 double sampleRate, const std::function<bool()>& cancel)
{
    if (stems.getNumChannels() < numStemChannels || stems.getNumSamples() < 1)
        return false;
    cacheFile.getParentDirectory().createDirectory();

    bool cancelled = false;
    juce::FlacAudioFormat flac;
    if (writeAtomically (flac, cacheFile, stems, sampleRate, cancel, cancelled))
        return true;

    cacheFile.deleteFile(); // no stale FLAC file may shadow the fallback
    // A cancel is no format failure, so it must not start a second, larger write as WAV.
    if (cancelled)
        return false;
    juce::WavAudioFormat wav;
    return writeAtomically (wav, wavFallbackOf (cacheFile), stems, sampleRate, cancel, cancelled);
}

// Running out of memory reads like a missing cache: the caller gets nullptr in both cases. An
// expectedLength of 0 or less accepts whatever length the file has.
std::shared_ptr<juce::AudioBuffer<float>> StemEngine::readStemCache (const juce::File& cacheFile,
                                                                     juce::int64 expectedLength)
{
    try
    {
        return stemcache::decode (cacheFile, numStemChannels, maxReadLength, expectedLength,
                                  readerLengthSlack);
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
}

// Each failed check returns at once with its own message, and valid is set only after the last
// one. cacheFile stays unset when the source or its time base is already refused.
StemEngine::CacheStatus StemEngine::validateCache (const juce::File& source, double sampleRate,
                                                   juce::int64 length)
{
    CacheStatus status;
    status.sourceSampleRate = sampleRate;
    status.sourceLength = length;
    if (source.getFullPathName().isEmpty() || !source.existsAsFile())
    {
        status.message = msgSourceMissing;
        return status;
    }
    // The negated comparison also refuses NaN, and isfinite refuses infinity.
    if (!std::isfinite (sampleRate) || !(sampleRate > 0.0) || length <= 0)
    {
        status.message = msgBadTimeBase;
        return status;
    }
    status.cacheFile = resolveCacheFile (cacheFileFor (source, sampleRate, length));
    if (!status.cacheFile.existsAsFile())
    {
        status.message = msgNotGenerated;
        return status;
    }
    // The header, and the last frames, so that a cut file does not pass on its header alone.
    const auto header = stemcache::probe (status.cacheFile);
    if (!header.opened)
    {
        status.message = msgUnreadable;
        return status;
    }
    // More channels than needed are accepted, because decoding takes just the first ones.
    if (header.numChannels < (unsigned int)numStemChannels)
    {
        status.message = msgChannels;
        return status;
    }
    if (std::abs (header.sampleRate - sampleRate) > sampleRateSlack)
    {
        status.message = msgRate;
        return status;
    }
    if (std::abs (header.length - length) >= validationLengthSlack)
    {
        status.message = msgDuration;
        return status;
    }
    if (!header.complete)
    {
        status.message = msgUnreadable;
        return status;
    }
    status.valid = true;
    return status;
}

StemEngine::CacheStatus StemEngine::validateCacheForFile (const juce::File& source)
{
    if (!source.existsAsFile())
    {
        CacheStatus status;
        status.message = msgSourceMissing;
        return status;
    }
    juce::AudioFormatManager manager;
    audiofile::registerFormats (manager);
    auto reader = audiofile::openReader (manager, source);
    if (reader == nullptr || reader->lengthInSamples <= 0 || !(reader->sampleRate > 0.0))
    {
        CacheStatus status;
        status.message = msgSourceUnreadable;
        return status;
    }
    const auto rate = reader->sampleRate;
    // Capped like the length in processOneStemFile, so that both arrive at the same cache key for
    // one file.
    const auto length = std::min (reader->lengthInSamples, maxReadLength);
    reader.reset();
    return validateCache (source, rate, length);
}

bool StemEngine::hasValidCacheForFile (const juce::File& source)
{
    return validateCacheForFile (source).valid;
}

bool StemEngine::hasValidCache (const LoadedTrack& track)
{
    return validateCache (track.file, track.sampleRate, track.numSamples).valid;
}

void StemEngine::markCacheFileInUse (int deck, const juce::File& cacheFile)
{
    const std::lock_guard<std::mutex> lock (inUseLock);
    inUseByDeck[juce::jlimit (0, numDecks - 1, deck)] = cacheFile;
}

// Compares the WAV name as well, because a deck may have been marked with the FLAC name while the
// folder holds the fallback.
bool StemEngine::isCacheFileInUse (const juce::File& cacheFile)
{
    const std::lock_guard<std::mutex> lock (inUseLock);
    for (const auto& [deck, file] : inUseByDeck)
        if (file == cacheFile || wavFallbackOf (file) == cacheFile)
            return true;
    return false;
}

// Deletes the least recently modified files until the total fits. With a limit of 100 and files of
// 60 (oldest), 50 and 40, removing the first leaves 90 and the loop stops. Kept and in-use files
// count towards the total but stay, so the folder may end above its limit.
void StemEngine::pruneCache (const juce::File& folder, juce::int64 limitBytes, const juce::File& keep)
{
    struct Entry
    {
        juce::File file;
        juce::int64 size;
        juce::Time modified;
    };
    std::vector<Entry> entries;
    juce::int64 total = 0;
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, "*.stems.flac;*.stems.wav"))
    {
        const auto size = f.getSize();
        total += size;
        entries.push_back ({ f, size, f.getLastModificationTime() });
    }
    if (total <= limitBytes)
        return;
    std::sort (entries.begin(), entries.end(),
               [] (const Entry& a, const Entry& b) { return a.modified < b.modified; });
    for (const auto& e : entries)
    {
        if (total <= limitBytes)
            break;
        if (e.file == keep || isCacheFileInUse (e.file))
            continue;
        // A file that cannot be deleted still takes up its space, so the total drops only on
        // success and the next file is tried.
        if (e.file.deleteFile())
            total -= e.size;
    }
}
