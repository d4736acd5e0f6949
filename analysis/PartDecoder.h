#pragma once

// Decodes one track in parts side by side on the analysis workers, with exactly the samples a
// decode from the start gives. Each part but the first is read by a reader of its own that
// jumps to a little before the part and decodes that lead-in too; the lead-in's last samples
// must equal, bit for bit, the end of the part before it as decoded, or the part is decoded again
// from the end of the part before it, as a decode from the start would. A thread that finishes a
// part and takes the next one goes on with the same reader, so with no worker free the track is
// simply read from start to end.
//
// Threads: run() is called on one thread (the analysis thread); the parts are decoded there and
// on the workers. The sink and the cancel query are called on all of them, the progress callback
// only on run()'s thread, the final callback on any of them but one at a time and with rising
// counts. The samples below the final count are never written again.

#include "analysis/AnalysisWorkers.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class PartDecoder
{
public:
    static constexpr int blockSize = 512;
    // A part shorter than this is not worth a reader and a lead-in of its own.
    static constexpr double minPartSeconds = 20.0;
    static constexpr double leadInSeconds = 1.0;
    // Samples (per channel) compared at each seam.
    static constexpr int seamSamples = 4096;

    struct Settings
    {
        int parts = 1; // at most; fewer when the track is too short for that many
        std::int64_t minPartSamples = 0;
        std::int64_t leadInSamples = 0;
        int seamSamples = PartDecoder::seamSamples;
        // Every part takes a reader of its own, even where one could go on (for tests).
        bool freshReaderEveryPart = false;
    };

    // The settings for a track at this rate decoded by this many threads.
    static Settings settingsFor (double sampleRate, int threads);

    using ReaderSource = std::function<std::unique_ptr<juce::AudioFormatReader>()>;
    // Samples [position, position + count) of the first one or two channels.
    using Sink =
        std::function<void (std::int64_t position, const juce::AudioBuffer<float>& block, int count)>;
    using FinalCallback = std::function<void (std::int64_t samples)>;
    using ProgressCallback = std::function<void (std::int64_t decodedSamples)>;
    using CancelQuery = std::function<bool()>;

    enum class Outcome
    {
        complete,
        cancelled,
        failed // the reader failed where a decode from the start fails too
    };

    struct Report
    {
        Outcome outcome = Outcome::failed;
        int parts = 0;
        int seamsMatched = 0; // parts taken from a reader that jumped in
        int partsRedone = 0;  // parts decoded again from the part before them
    };

    // firstReader reads from the start; more readers come from source. length: samples to decode.
    PartDecoder (std::unique_ptr<juce::AudioFormatReader> firstReader, ReaderSource source,
                 std::int64_t length, Settings settings);
    ~PartDecoder();

    // Decodes [0, length) into the sink, on the workers (null: this thread only).
    Report run (AnalysisWorkers* workers, const Sink& sink, const FinalCallback& onFinal,
                const ProgressCallback& onProgress, const CancelQuery& shouldCancel);

private:
    struct Part;
    class Chain;

    enum class Read
    {
        done,
        stopped,
        failed
    };

    bool stopped() const noexcept { return stop.load (std::memory_order_relaxed); }
    bool askCancel();
    std::unique_ptr<juce::AudioFormatReader> openExtraReader();
    // Takes parts until none is left; firstIndex >= 0 takes that one first.
    void decodeParts (int firstIndex);
    // False when the whole decode stops.
    bool takePart (Chain& chain, int index);
    bool readBlock (juce::AudioFormatReader& reader, juce::AudioBuffer<float>& block, std::int64_t position,
                    int count);
    bool readLeadIn (juce::AudioFormatReader& reader, Part& part);
    Read readBody (juce::AudioFormatReader& reader, Part& part);
    // Called with the lock held: takes every part that is now final, publishes how far they reach.
    void advance();
    bool seamMatches (int index) const;
    bool redo();

    std::unique_ptr<juce::AudioFormatReader> first;
    ReaderSource source;
    const std::int64_t length;
    Settings settings;
    int channels = 1;
    juce::int64 firstLength = 0;
    double firstRate = 0.0;
    unsigned int firstChannels = 0;
    std::int64_t partSamples = 0;
    std::vector<std::unique_ptr<Part>> parts;

    const Sink* sink = nullptr;
    const FinalCallback* onFinal = nullptr;
    const ProgressCallback* onProgress = nullptr;
    const CancelQuery* shouldCancel = nullptr;
    std::thread::id caller;

    std::atomic<int> nextPart{ 0 };
    std::atomic<bool> stop{ false };
    std::atomic<bool> cancelled{ false };
    std::atomic<bool> readFailed{ false };
    std::atomic<std::int64_t> decodedTotal{ 0 };
    std::int64_t callerBlocks = 0; // only run()'s thread touches it

    mutable std::mutex lock;
    int finalParts = 0;         // guarded by lock
    std::int64_t published = 0; // guarded by lock
    int seamsMatched = 0;       // guarded by lock
    int partsRedone = 0;        // only run()'s thread, after the workers are done

    JUCE_DECLARE_NON_COPYABLE (PartDecoder)
};
