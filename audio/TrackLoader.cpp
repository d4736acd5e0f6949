#include "audio/TrackLoader.h"

#include "audio/FfmpegAudioFormat.h"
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
// Left to the rest of the system when judging whether a track fits into memory.
constexpr std::int64_t memoryReserveBytes = 256LL * 1024 * 1024;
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
        std::unique_ptr<juce::ScopedLock> sequential;
        if (settings::daZoLowResMode.load (std::memory_order_relaxed))
            sequential = std::make_unique<juce::ScopedLock> (loader.lowResourceLock);

        auto result = loader.decode (file, [this] { return shouldExit(); });
        if (shouldExit())
            return jobHasFinished; // the loader is going away; nobody waits for this result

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
    return juce::jlimit (minThreads, maxThreads, cpus - 1);
}

TrackLoader::TrackLoader() : pool (chooseThreadCount(), 0, juce::Thread::Priority::low)
{
    formatManager.registerBasicFormats();
    formatManager.registerFormat (new FfmpegAudioFormat(), false);
}

TrackLoader::~TrackLoader()
{
    // Running decodes poll their exit flag between slices; threads are never killed.
    if (!pool.removeAllJobs (true, shutdownTimeoutMs))
    {
        juce::Logger::writeToLog ("TrackLoader: Dekodierung endet nicht, warte weiter");
        pool.removeAllJobs (true, -1);
    }
}

void TrackLoader::loadAsync (const juce::File& file, Callback onLoaded)
{
    pool.addJob (new DecodeJob (*this, file, std::move (onLoaded)), true);
}

void TrackLoader::setAvailableMemoryProvider (std::function<std::int64_t()> provider)
{
    availableMemory = std::move (provider);
}

std::int64_t TrackLoader::readAvailableMemory()
{
    // Linux overcommits: a huge allocation may succeed and the process be killed later, so the
    // loader asks the kernel how much it can still give before it allocates.
    const auto lines = juce::StringArray::fromLines (juce::File ("/proc/meminfo").loadFileAsString());
    for (const auto& line : lines)
        if (line.startsWith ("MemAvailable:"))
        {
            constexpr std::int64_t bytesPerKiB = 1024;
            return line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue() * bytesPerKiB;
        }
    return -1;
}

const char* TrackLoader::checkLength (std::int64_t length, double sampleRate) noexcept
{
    if (length <= 0)
        return emptyText;
    if (length > maxSamples || length > (std::int64_t)std::floor (sampleRate * maxSeconds))
        return tooLongText;
    return nullptr;
}

bool TrackLoader::isPcmFormat (const juce::AudioFormatReader& reader)
{
    const auto name = reader.getFormatName();
    return name == "WAV file" || name == "AIFF file";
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

    std::unique_ptr<juce::AudioFormatReader> reader;
    if (file.existsAsFile())
        reader.reset (formatManager.createReaderFor (file));
    if (reader == nullptr)
        return fail (unsupportedText);

    const auto length = reader->lengthInSamples;
    const double rate = reader->sampleRate > 0.0 ? reader->sampleRate : LoadedTrack::defaultSampleRate;
    if (const char* error = checkLength (length, rate))
        return fail (error);

    // JUCE's PCM readers fill what a cut file lacks with silence; a file shorter than the audio
    // its header announces is damaged, and a DJ would otherwise hit a silent gap mid-set.
    if (isPcmFormat (*reader))
    {
        const auto announcedBytes =
            length * (std::int64_t)reader->numChannels * (std::int64_t) (reader->bitsPerSample / 8);
        if (file.getSize() < announcedBytes)
            return fail (unsupportedText);
    }

    const auto needed = (std::int64_t)numTrackChannels * length * (std::int64_t)sizeof (float);
    const auto available = availableMemory != nullptr ? availableMemory() : -1;
    if (available >= 0 && needed + memoryReserveBytes > available)
        return fail (outOfMemoryText);

    try
    {
        auto track = std::make_shared<LoadedTrack>();
        track->audio.setSize (numTrackChannels, (int)length);

        float* const channels[] = { track->audio.getWritePointer (0), track->audio.getWritePointer (1) };
        const int readChannels = juce::jmin ((int)reader->numChannels, numTrackChannels);
        for (std::int64_t done = 0; done < length; done += readChunkSamples)
        {
            if (shouldStop != nullptr && shouldStop())
                return {};
            const int n = (int)std::min<std::int64_t> (readChunkSamples, length - done);
            float* const slice[] = { channels[0] + done, channels[1] + done };
            if (!reader->read (slice, readChannels, done, n))
                return fail (unsupportedText);
        }
        if (readChannels == 1)
            track->audio.copyFrom (1, 0, track->audio, 0, 0, (int)length);

        track->sampleRate = rate;
        track->numSamples = length;
        track->durationSeconds = (double)length / rate;
        track->fileName = file.getFileName();
        track->file = file;
        result.track = std::move (track);
        return result;
    }
    catch (const std::bad_alloc&)
    {
        return fail (outOfMemoryText);
    }
}
