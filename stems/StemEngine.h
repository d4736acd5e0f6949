#pragma once

// Stem separation: deck stem jobs, the library stem batch, the stem cache files and vocal
// events. The audio engine owns the one StemEngine.
// Threads: requestStems/cancelDeckJob on the message thread; deck jobs run one at a time on the
// "StemEngine" pool thread; a batch runs on its own "Stem library batch" thread; the
// signal-processing separator may add up to three "stem-chunk-" threads; panels' cache checks
// run on the "StemCacheCheck" thread. Results reach the caller's callbacks through posted
// messages on the message thread; the cache functions are static and may be called from any
// thread but the message thread (they open files).

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

struct LoadedTrack;

class StemEngine
{
public:
    static constexpr int numDecks = 4;
    static constexpr int numStemChannels = 8;
    static constexpr int cacheFormatVersion = 5;
    static constexpr int poolStopTimeoutMs = 4000;
    static constexpr int batchStopTimeoutMs = 10000;
    static constexpr double maxBatchSeconds = 60.0 * 60.0 * 4.0;
    // Oldest cache files are removed beyond this; files a deck plays from are kept.
    static constexpr juce::int64 maxCacheBytes = 20LL * 1024 * 1024 * 1024;

    //==============================================================================
    struct JobCallbacks
    {
        std::function<void (float)> onProgress;
        std::function<void (std::shared_ptr<juce::AudioBuffer<float>>)> onDone;
        std::function<void (juce::String)> onError;
        std::function<void (bool)> onStart;
        // The request was cancelled (replaced by a request for another track, or withdrawn);
        // nothing else of it arrives, so the caller may ask again.
        std::function<void()> onCancelled;
    };

    struct BatchStatus
    {
        int total = 0;
        int processed = 0;
        int generated = 0;
        int cached = 0;
        int failed = 0;
        float currentProgress = 0.0f;
        juce::String currentName;
        juce::String currentPath;
        // Why the last failed file gave no stems (translated; empty when the separator gave no
        // reason), so that the batch's summary can say it.
        juce::String lastError;
        bool running = false;
    };

    enum class BatchFileResult
    {
        Generated = 0,
        AlreadyCached = 1,
        Failed = 2,
        Cancelled = 3
    };

    struct CacheStatus
    {
        bool valid = false;
        juce::File cacheFile;
        juce::String message;
        double sourceSampleRate = 0.0;
        juce::int64 sourceLength = 0;
    };

    struct VocalEvent
    {
        double start = 0.0;
        double end = 0.0;
        double confidence = 0.0;
    };

    StemEngine();
    ~StemEngine();

    //==============================================================================
    // Deck jobs (message thread). A request for the track object the deck's live job works on
    // joins that job (its callbacks hear the rest of it) unless the job may not separate and this
    // request may; any other request cancels the live job first. Every request is answered once:
    // onDone, onError or onCancelled.
    void requestStems (int deck, std::shared_ptr<LoadedTrack> track, JobCallbacks callbacks, bool enabled);
    void cancelDeckJob (int deck);
    // Cancels the deck's live job unless it works on this track object (the deck's own track).
    void cancelDeckJobUnlessFor (int deck, const std::shared_ptr<LoadedTrack>& track);
    // The flag that deck d's current stem job polls (d is clamped to 0..3); empty before its
    // first request.
    std::shared_ptr<std::atomic<bool>> getDeckJobCancelFlag (int deck) const;
    // The low-resource switch: cancels the batch and every deck job.
    void cancelAllWork();
    // Validates the track's cache on the cache-check thread and posts whether it is valid to
    // the message thread, so that a panel never opens a cache file itself. Checks are short
    // (the header and the last frames) and do not wait behind a separation.
    void checkCacheAsync (const LoadedTrack& track, std::function<void (bool valid)> onAnswer);
    // The same for a file that is not loaded (validateCacheForFile).
    void checkCacheForFileAsync (const juce::File& source, std::function<void (bool valid)> onAnswer);

    //==============================================================================
    // Library batch.
    void startBatch (const juce::Array<juce::File>& files);
    void cancelBatch();
    BatchStatus getBatchStatus() const;
    // Counts the stem caches the library batch has written: a view that sees it move looks
    // whether its track's stems are among them. Any thread.
    std::uint32_t getBatchCachesWritten() const noexcept
    {
        return batchCachesWritten.load (std::memory_order_acquire);
    }
    bool isBatchCancelled() const noexcept { return batchCancel.load (std::memory_order_relaxed); }
    // The batch's display name of a path: the file name without its extension.
    static juce::String batchDisplayName (const juce::String& path);

    //==============================================================================
    // Stem cache files (any thread).
    static juce::File cacheDirectory();
    static juce::String cacheKeyFor (const juce::File& source, double sampleRate, juce::int64 length);
    static juce::uint64 hashKey (const juce::String& key) noexcept;
    static juce::File cacheFileFor (const juce::File& source, double sampleRate, juce::int64 length);
    static juce::File resolveCacheFile (const juce::File& cacheFile);
    // A cancel (asked between blocks of the write) leaves no cache file and returns false.
    static bool writeStemCache (const juce::File& cacheFile, const juce::AudioBuffer<float>& stems,
                                double sampleRate, const std::function<bool()>& cancel = {});
    static std::shared_ptr<juce::AudioBuffer<float>> readStemCache (const juce::File& cacheFile,
                                                                    juce::int64 expectedLength);
    static CacheStatus validateCache (const juce::File& source, double sampleRate, juce::int64 length);
    static CacheStatus validateCacheForFile (const juce::File& source);
    static bool hasValidCacheForFile (const juce::File& source);
    static bool hasValidCache (const LoadedTrack& track);
    // Removes the oldest cache files until the folder holds at most limitBytes; files that a
    // deck plays from (see markCacheFileInUse) and `keep` stay.
    static void pruneCache (const juce::File& folder, juce::int64 limitBytes, const juce::File& keep);
    static void markCacheFileInUse (int deck, const juce::File& cacheFile);
    static bool isCacheFileInUse (const juce::File& cacheFile);

    //==============================================================================
    // Vocal events (any thread).
    static std::vector<VocalEvent> detectVocalEvents (const juce::AudioBuffer<float>& stems,
                                                      double sampleRate);
    static std::vector<VocalEvent> detectVocalEventsFromCache (const juce::File& source);

    //==============================================================================
    // Separation of a decoded buffer as jobs and the batch do it, with the memory check; on
    // failure (not cancelled) error holds a translated German text. Synchronous seam for tests.
    static std::shared_ptr<juce::AudioBuffer<float>>
    separateBuffer (const juce::AudioBuffer<float>& input, const juce::File& source, double sampleRate,
                    const std::function<void (float)>& progress, const std::function<bool()>& cancel,
                    juce::String& error);
    // The memory a separation of this many samples needs is not available.
    static bool notEnoughMemoryFor (juce::int64 numSamples, juce::int64 inputBytes);

    class Job;
    class BatchWorker;
    // One deck job as the message thread sees it: whom it answers and whether it has.
    struct DeckJob;

private:
    static void cancel (const std::shared_ptr<DeckJob>& job);

    BatchFileResult processOneStemFile (const juce::File& file);
    void addCheck (std::function<bool()> check, std::function<void (bool valid)> onAnswer);
    void runBatchLoop();

    std::unique_ptr<juce::ThreadPool> pool;
    std::unique_ptr<juce::ThreadPool> checkPool;
    std::array<std::shared_ptr<DeckJob>, numDecks> deckJobs;
    juce::AudioFormatManager formatManager;

    mutable juce::CriticalSection batchLock;
    std::deque<juce::File> batchQueue;
    std::unique_ptr<BatchWorker> batchWorker;
    BatchStatus batchStatus; // currentProgress lives in currentProgress below
    std::atomic<bool> batchCancel{ false };
    std::atomic<float> currentProgress{ 0.0f };
    std::atomic<std::uint32_t> batchCachesWritten{ 0 };

    JUCE_DECLARE_NON_COPYABLE (StemEngine)
};
