/*
 * Decodes audio files whole into stereo buffers on a small thread pool. loadAsync() queues a job,
 * the job calls decode(), and the track or the error text goes to the callback on the message
 * thread. Each job refers to its loader, so the destructor waits for the jobs to end.
 */
#include "audio/TrackLoader.h"

#include "settings/Localisation.h"
#include "settings/Settings.h"

#include <cmath>
#include <new>

namespace
{
constexpr int minThreads = 2;
constexpr int maxThreads = 4;
constexpr int shutdownTimeoutMs = 10000;
// Read in slices so that a shut-down is noticed within a fraction of a second.
constexpr int readChunkSamples = 1 << 18;
constexpr int numTrackChannels = 2;
} // namespace

class TrackLoader::DecodeJob : public juce::ThreadPoolJob
{
public:
    DecodeJob (TrackLoader& l, juce::File f, Callback cb)
        : juce::ThreadPoolJob ("decode " + f.getFileName()), loader (l), file (std::move (f)),
          onLoaded (std::move (cb))
    {
    }

    JobStatus runJob() override
    {
        // Held until the job returns, so in this mode decodes run one after another. The mode is
        // read for each job because the pool keeps the size it was built with, even if the setting
        // changes later.
        std::unique_ptr<juce::ScopedLock> sequential;
        if (settings::daZoLowResMode.load (std::memory_order_relaxed))
            sequential = std::make_unique<juce::ScopedLock> (loader.lowResourceLock);

        auto result = loader.decode (file, [this] { return shouldExit(); });
        if (shouldExit())
            return jobHasFinished; // the loader is going away; nobody waits for this result

        // A failed decode is reported too, with a null track and the error text. The callback and
        // the track are moved into the message, which therefore needs nothing from the job or the
        // loader when it runs.
        juce::MessageManager::callAsync ([callback = std::move (onLoaded), track = std::move (result.track),
                                          error = result.error]() mutable
                                         { callback (std::move (track), error); });
        return jobHasFinished;
    }

private:
    TrackLoader& loader;
    const juce::File file;
    Callback onLoaded;
};

int TrackLoader::chooseThreadCount()
{
    if (settings::daZoLowResMode.load (std::memory_order_relaxed))
        return 1;
    const int cpus = juce::SystemStats::getNumCpus();
    if (cpus <= 0)
        return minThreads;
    // One core is left free within the limits: 4 cores give 3 threads, 16 give 4, and a single
    // core still gives 2.
    return juce::jlimit (minThreads, maxThreads, cpus - 1);
}

TrackLoader::TrackLoader() : pool (chooseThreadCount(), 0, juce::Thread::Priority::low)
{
    audiofile::registerFormats (formatManager);
}

TrackLoader::~TrackLoader()
{
    // Running decodes poll their exit flag between slices; threads are never killed.
    if (!pool.removeAllJobs (true, shutdownTimeoutMs))
    {
        juce::Logger::writeToLog ("TrackLoader: Dekodierung endet nicht, warte weiter");
        // A timeout of -1 waits without limit: returning earlier would leave a decode using a
        // destroyed loader.
        pool.removeAllJobs (true, -1);
    }
}

void TrackLoader::loadAsync (const juce::File& file, Callback onLoaded)
{
    // With true the pool owns the job and deletes it once it is done.
    pool.addJob (new DecodeJob (*this, file, std::move (onLoaded)), true);
}

void TrackLoader::setAvailableMemoryProvider (std::function<std::int64_t()> provider)
{
    // decode() calls the provider on the pool's threads without a lock, so it has to be set before
    // the first load and must bear calls from several threads at once.
    availableMemory = std::move (provider);
}

const char* TrackLoader::checkLength (std::int64_t length, double sampleRate) noexcept
{
    return audiofile::loaderText (audiofile::checkLength (length, sampleRate));
}

TrackLoader::Result TrackLoader::decode (const juce::File& file, const std::function<bool()>& shouldStop)
{
    Result result;
    auto fail = [&] (const char* text)
    {
        result.track.reset();
        result.error = tr (text);
        juce::Logger::writeToLog ("TrackLoader: \"" + file.getFullPathName() + "\" -> " + result.error);
        return result;
    };

    auto opened = audiofile::open (formatManager, file, bytesPerSample,
                                   availableMemory != nullptr ? availableMemory() : -1);
    if (opened.problem != audiofile::Problem::none)
        return fail (audiofile::loaderText (opened.problem));
    auto& reader = opened.reader;
    const auto length = opened.length;
    const double rate = opened.sampleRate;

    try
    {
        auto track = std::make_shared<LoadedTrack>();
        // The whole track is held as floats: five minutes at 44.1 kHz are 13,230,000 frames of 8
        // bytes, about 106 MB. A refused allocation throws and ends in the handler below.
        track->audio.setSize (numTrackChannels, (int)length);

        float* const channels[] = { track->audio.getWritePointer (0), track->audio.getWritePointer (1) };
        // Of a file with more than two channels only the first two are read.
        const int readChannels = juce::jmin ((int)reader->numChannels, numTrackChannels);
        for (std::int64_t done = 0; done < length; done += readChunkSamples)
        {
            // Returns neither track nor error; runJob() sees the same exit flag and drops the
            // result without calling back.
            if (shouldStop != nullptr && shouldStop())
                return {};
            // The last slice takes what is left: 600,000 samples are read as 262,144, 262,144 and
            // 75,712.
            const int n = (int)std::min<std::int64_t> (readChunkSamples, length - done);
            float* const slice[] = { channels[0] + done, channels[1] + done };
            if (!reader->read (slice, readChannels, done, n))
                return fail (unsupportedText);
        }
        // A mono file filled only the left channel, and setSize() does not clear the memory, so
        // the right channel holds nothing usable until this copy.
        if (readChannels == 1)
            track->audio.copyFrom (1, 0, track->audio, 0, 0, (int)length);

        track->sampleRate = rate;
        track->numSamples = length;
        track->durationSeconds = (double)length / rate;
        track->fileName = file.getFileName();
        track->file = file;
        // Handed over only once all fields are set, so an early return never gives out a half-read
        // track.
        result.track = std::move (track);
        return result;
    }
    catch (const std::bad_alloc&)
    {
        return fail (outOfMemoryText);
    }
}
