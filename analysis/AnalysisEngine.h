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

#include "analysis/WaveformData.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <vector>

// The neural beat stage runs only while this is set; nothing in the program sets it yet, and
// until its model runner exists the classic tracker's grid stays either way.
inline std::atomic<bool> neuralBeatsEnabled{ false };

class AnalysisEngine : public juce::Thread
{
public:
    // Stored analyses with a lower version are outdated and queued again.
    static constexpr int currentAnalysisVersion = 27;

    // A beat of the grid that was confirmed in the audio.
    struct BeatAnchor
    {
        double time = 0.0;
        double beatIndex = 0.0;
        double confidence = 0.0;
        bool isDownbeat = false;
        bool isOrigin = false;
    };

    // A labelled span counted in beats.
    struct BeatSpan
    {
        juce::String label;
        double startBeat = 0.0;
        double lengthBeats = 0.0;
        double confidence = 0.0;
    };

    // A song structure region in seconds.
    struct StructureRegion
    {
        static constexpr int vocalKind = 2;

        int kind = 0;
        double start = 0.0;
        double end = 0.0;
        double confidence = 0.0;
        juce::String label;
    };

    enum TempoClass
    {
        steadyTempo = 0,
        driftingTempo = 1,
        variableTempo = 2
    };

    // The default-constructed record is also what a failed analysis leaves.
    struct Result
    {
        bool ok = false;
        int analysisVersion = currentAnalysisVersion;
        double bpm = 0.0;
        double firstBeat = 0.0;
        double confidence = 0.0;
        double firstDownbeat = -1.0;
        double barOrigin = -1.0;
        double downbeatConfidence = 0.0;
        std::vector<BeatAnchor> beatAnchors;
        int tempoClass = steadyTempo;
        double anchorCoverage = 0.0;
        double tempoDrift = 0.0;
        double tempoVariability = 0.0;
        std::vector<BeatSpan> beatSpans;
        std::vector<StructureRegion> structures;
        juce::String key;
        std::shared_ptr<const WaveformData> waveform;
        juce::String error;
    };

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

    // Starts the thread at once. The callback runs on the analysis thread.
    AnalysisEngine (juce::AudioFormatManager& formatManager, ResultCallback onResult);
    AnalysisEngine (juce::AudioFormatManager& formatManager, ResultCallback onResult, Analyser analyser);
    ~AnalysisEngine() override;

    void enqueue (std::int64_t trackId, const juce::String& path, bool priority);
    void setBackgroundEnabled (bool enabled);
    void reorderQueue (const std::vector<std::int64_t>& trackIds);
    std::set<std::int64_t> getQueuedTrackIds() const;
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

    // The display name of a queued path: the file name without its extension.
    static juce::String displayNameOfPath (const juce::String& path);

    void run() override;

private:
    void deliver (std::int64_t trackId, Result result);

    juce::AudioFormatManager& formatManager;
    ResultCallback onResult;
    Analyser analyser;

    mutable juce::CriticalSection lock;
    std::deque<Job> queue;         // guarded by lock
    std::set<std::int64_t> queued; // guarded by lock; the running job is no longer in it
    juce::String currentName;      // guarded by lock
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
