#pragma once

// Track analysis. AnalysisEngine owns the "Analysis Engine" thread, which analyses queued
// library tracks one at a time (analyseFile: decode once, then waveform, key, tempo estimate,
// beat-grid tracker, first bar, beat anchors) and hands each finished Result to the result
// callback on the analysis thread, which passes it on to its own thread. Queue calls come from the library
// and message threads and share one lock; the progress counters are atomics that the footer reads without it.
// Nothing here ever kills the thread: every long loop asks the cancel query, so the thread
// leaves within its time-out.
//
// The format manager belongs to the caller (the audio engine's loader): every format it has
// registered, including ones added later, is readable by the analysis.

#include "analysis/AnalysisWorkers.h"
#include "analysis/WaveformData.h"
#include "core/AnalysisResult.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <vector>

// The neural beat stage (BeatThis.h) runs only while this is set; nothing in the program sets
// it, only tests do.
inline std::atomic<bool> neuralBeatsEnabled{ false };

class AnalysisEngine : public juce::Thread
{
public:
    // The records live in core/AnalysisResult.h; these are their names inside the engine.
    static constexpr int currentAnalysisVersion = AnalysisResult::currentVersion;
    // How long destruction waits for the analysis thread before it says so (and waits on).
    static constexpr int stopTimeoutMs = 15000;
    using BeatAnchor = ::BeatAnchor;
    using BeatSpan = ::BeatSpan;
    using StructureRegion = ::StructureRegion;
    using TempoClass = ::TempoClass;
    static constexpr TempoClass steadyTempo = ::steadyTempo;
    static constexpr TempoClass driftingTempo = ::driftingTempo;
    static constexpr TempoClass variableTempo = ::variableTempo;
    using Result = AnalysisResult;

    struct Job
    {
        std::int64_t trackId = 0;
        juce::String path;
        bool priority = false;
    };

    enum Stage
    {
        idleStage = 0,
        decodingStage = 1,
        waveformStage = 2,
        beatTrackingStage = 3
    };

    using CancelCallback = std::function<bool()>;
    using ProgressCallback = std::function<void (double value, int stage)>;
    using ResultCallback = std::function<void (std::int64_t trackId, const Result& result)>;

    // What run() calls per job; tests swap it for a controllable analyser.
    using Analyser = std::function<Result (juce::AudioFormatManager&, const juce::File&,
                                           const CancelCallback&, const ProgressCallback&)>;

    // Starts the thread at once. The callback runs on the analysis thread. Without an analyser
    // of its own the engine runs analyseFile on its workers.
    AnalysisEngine (juce::AudioFormatManager& formatManager, ResultCallback onResult);
    AnalysisEngine (juce::AudioFormatManager& formatManager, ResultCallback onResult, Analyser analyser);
    ~AnalysisEngine() override;

    // Asks the thread to leave now, without the idle wait.
    void requestExit();

    void enqueue (std::int64_t trackId, const juce::String& path, bool priority);
    void setBackgroundEnabled (bool enabled);
    void reorderQueue (const std::vector<std::int64_t>& trackIds);
    std::set<std::int64_t> getQueuedTrackIds() const;
    // Changes whenever the set getQueuedTrackIds gives may have changed, so that a poller
    // copies the set only then.
    std::uint64_t getQueueRevision() const noexcept { return queueRevision.load (std::memory_order_acquire); }
    std::vector<Job> getQueuedJobs() const;

    bool isBackgroundEnabled() const noexcept { return backgroundEnabled.load (std::memory_order_relaxed); }
    int getPendingCount() const noexcept { return pendingCount.load (std::memory_order_relaxed); }
    int getBatchTotal() const noexcept { return batchTotal.load (std::memory_order_relaxed); }
    int getDoneCount() const noexcept { return doneCount.load (std::memory_order_relaxed); }
    std::int64_t getCurrentTrackId() const noexcept
    {
        return currentTrackId.load (std::memory_order_relaxed);
    }
    double getCurrentProgress() const noexcept { return currentProgress.load (std::memory_order_relaxed); }
    int getCurrentStage() const noexcept { return currentStage.load (std::memory_order_relaxed); }
    juce::String getCurrentName() const;

    // Decodes the file once and analyses it. Runs on the caller's thread; touches nothing
    // shared but the format manager (asked for a reader) and the waveform it creates. Empty
    // callbacks never cancel and report nothing. Never throws: failures come back in the result.
    static Result analyseFile (juce::AudioFormatManager& formatManager, const juce::File& file,
                               const CancelCallback& shouldCancel, const ProgressCallback& onProgress);
    // The same analysis with its independent stages and long loops shared with the workers
    // (null: all on this thread); the result is the same to the last bit. The callbacks are
    // only ever called on the caller's thread, except the cancel query, which every worker asks.
    static Result analyseFile (juce::AudioFormatManager& formatManager, const juce::File& file,
                               const CancelCallback& shouldCancel, const ProgressCallback& onProgress,
                               AnalysisWorkers* workers);

    // The pool that shares each track's work; its threads live as long as the engine.
    int getWorkerCount() const noexcept { return workers->getWorkerCount(); }

    // The display name of a queued path: the file name without its extension.
    static juce::String displayNameOfPath (const juce::String& path);

    void run() override;

private:
    void deliver (std::int64_t trackId, Result result);

    juce::AudioFormatManager& formatManager;
    ResultCallback onResult;
    std::unique_ptr<AnalysisWorkers> workers; // before the thread starts, gone after it ends
    Analyser analyser;

    mutable juce::CriticalSection lock;
    std::deque<Job> queue;         // guarded by lock
    std::set<std::int64_t> queued; // guarded by lock; the running job is no longer in it
    std::atomic<std::uint64_t> queueRevision{ 0 };
    juce::String currentName; // guarded by lock
    juce::WaitableEvent wakeUp;

    std::atomic<int> pendingCount{ 0 };
    std::atomic<int> batchTotal{ 0 };
    std::atomic<int> doneCount{ 0 };
    std::atomic<std::int64_t> currentTrackId{ 0 };
    std::atomic<double> currentProgress{ 0.0 };
    std::atomic<int> currentStage{ idleStage };
    std::atomic<bool> backgroundEnabled{ true };

    JUCE_DECLARE_NON_COPYABLE (AnalysisEngine)
};
