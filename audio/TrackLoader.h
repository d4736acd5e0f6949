#pragma once

// Decodes whole audio files into LoadedTracks on a small pool of low-priority threads ("Pool").
//
// Threads: loadAsync is called on the message thread; each request becomes one decode job on a
// pool thread; the result always comes back on the message thread, exactly once per request
// (unless the loader is destroyed first). Requests are never cancelled: callers that no longer
// want a result ignore it. In the low-resource mode the pool has one thread and a lock keeps
// decodes strictly one after the other.

#include "audiofile/AudioFileAccess.h"
#include "core/LoadedTrack.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <cstdint>
#include <functional>
#include <memory>

class TrackLoader
{
public:
    using Callback = std::function<void (std::shared_ptr<LoadedTrack>, juce::String)>;

    struct Result
    {
        std::shared_ptr<LoadedTrack> track;
        juce::String error;
    };

    // A file is refused above this many samples per channel, and above four hours.
    static constexpr std::int64_t maxSamples = audiofile::maxSamples;
    static constexpr double maxSeconds = audiofile::maxSeconds;
    // Memory a decode needs for each sample of the file: two channels of floats.
    static constexpr std::int64_t bytesPerSample = 2 * (std::int64_t)sizeof (float);

    static constexpr const char* unsupportedText = audiofile::unsupportedText;
    static constexpr const char* emptyText = audiofile::emptyText;
    static constexpr const char* tooLongText = audiofile::tooLongText;
    static constexpr const char* tooManySamplesText = audiofile::tooManySamplesText;
    static constexpr const char* outOfMemoryText = audiofile::outOfMemoryText;

    TrackLoader();
    ~TrackLoader();

    // Message thread. onLoaded gets the track and an empty text, or no track and an error text.
    void loadAsync (const juce::File& file, Callback onLoaded);

    // Decodes on the calling thread; the pool's jobs run this. shouldStop is polled between
    // chunks, so a shut-down never waits for a whole four-hour file.
    Result decode (const juce::File& file, const std::function<bool()>& shouldStop = {});

    // The untranslated error for a file of this length, or nullptr when it may be loaded.
    static const char* checkLength (std::int64_t length, double sampleRate) noexcept;

    // Bytes of memory the system can still give, or -1 when unknown. Tests replace it.
    void setAvailableMemoryProvider (std::function<std::int64_t()> provider);

    int getNumThreads() const noexcept { return pool.getNumThreads(); }
    // Decodes queued or running; a finished decode has already posted its result.
    int getNumPendingJobs() const noexcept { return pool.getNumJobs(); }
    juce::AudioFormatManager& getFormatManager() noexcept { return formatManager; }

private:
    class DecodeJob;

    static int chooseThreadCount();

    juce::AudioFormatManager formatManager;
    juce::CriticalSection lowResourceLock;
    std::function<std::int64_t()> availableMemory{ &audiofile::readAvailableMemory };
    juce::ThreadPool pool;

    JUCE_DECLARE_NON_COPYABLE (TrackLoader)
};
