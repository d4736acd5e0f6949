#pragma once

// Track analysis. AnalysisEngine owns two threads that analyse queued library tracks (analyseFile:
// decode once, then waveform, key, tempo estimate, beat-grid tracker, first bar, beat anchors):
// "Deck Analysis" takes the priority jobs (a track loaded on a deck before it was analysed),
// "Analysis Engine" the backlog, which pauses while a priority job runs. Each hands its finished
// Result to the result callback on its own thread, which passes it on to the receiver's thread.
// Queue calls come from the library and message threads and share one lock, which the backlog
// thread never takes: it finds its next job in a mailbox that the lock's holders fill. The
// progress counters are atomics and the current name a sequence-locked copy, so the footer reads
// them without a lock an analysis thread takes.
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

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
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
    // True while any deck plays: the analysis then keeps to a share of the cores.
    using PlaybackProbe = std::function<bool()>;

    // Starts the thread at once. The callback runs on the analysis thread. Without an analyser
    // of its own the engine runs analyseFile on its workers.
    AnalysisEngine (juce::AudioFormatManager& formatManager, ResultCallback onResult);
    AnalysisEngine (juce::AudioFormatManager& formatManager, ResultCallback onResult, Analyser analyser);
    AnalysisEngine (juce::AudioFormatManager& formatManager, ResultCallback onResult, Analyser analyser,
                    PlaybackProbe playbackRunning);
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
    // The running priority job when there is one, else the running backlog job.
    std::int64_t getCurrentTrackId() const noexcept
    {
        return shownLane().trackId.load (std::memory_order_relaxed);
    }
    double getCurrentProgress() const noexcept
    {
        return shownLane().progress.load (std::memory_order_relaxed);
    }
    int getCurrentStage() const noexcept { return shownLane().stage.load (std::memory_order_relaxed); }
    // Never waits for an analysis thread.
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

    // The pools that share each track's work (the backlog's, the priority jobs'); their threads
    // live as long as the engine.
    int getWorkerCount() const noexcept { return workers->getWorkerCount(); }
    int getRequestWorkerCount() const noexcept { return requestWorkers->getWorkerCount(); }
    // How many workers of a pool may work beside its analysis thread at present.
    int getWorkerShare() const;

    // The display name of a queued path: the file name without its extension.
    static juce::String displayNameOfPath (const juce::String& path);

    void run() override;

private:
    class RequestThread;

    // What one analysis thread is doing, and the name of its newest job, written by that thread
    // under a sequence count and copied by readers that never block it.
    struct Lane
    {
        static constexpr int nameBytes = 256;
        std::atomic<std::int64_t> trackId{ 0 };
        std::atomic<double> progress{ 0.0 };
        std::atomic<int> stage{ idleStage };
        std::atomic<std::uint32_t> nameSequence{ 0 };
        std::atomic<int> nameLength{ 0 };
        std::array<std::atomic<char>, nameBytes> name{};

        void publishName (const juce::String& text) noexcept;
        bool readName (juce::String& text) const;
    };

    const Lane& shownLane() const noexcept
    {
        return requestLane.trackId.load (std::memory_order_relaxed) != 0 ? requestLane : backlogLane;
    }
    void runLane (bool priorityLane);
    bool takeRequest (Job& job);
    // With the lock held: forget the mailbox's job once the backlog thread has taken it; take the
    // mailbox's job back (null when it was taken meanwhile); put the backlog's next job there.
    // The readers (const) do this too, which changes what is queued where but never what is queued.
    void settleMailboxLocked() const;
    std::unique_ptr<Job> reclaimMailboxLocked() const;
    void refillMailboxLocked() const;
    void waitWhileRequestsRun() const;
    void deliver (std::int64_t trackId, Result result);

    juce::AudioFormatManager& formatManager;
    ResultCallback onResult;
    PlaybackProbe playbackRunning;
    std::unique_ptr<AnalysisWorkers> workers;        // before the threads start, gone after they end
    std::unique_ptr<AnalysisWorkers> requestWorkers; // the same, for the priority jobs
    Analyser analyser;
    Analyser requestAnalyser;

    mutable juce::CriticalSection lock;
    std::deque<Job> requests;              // guarded by lock; priority jobs, newest first
    mutable std::deque<Job> backlog;       // guarded by lock
    mutable std::set<std::int64_t> queued; // guarded by lock; the running jobs are no longer in it
    // The backlog's next job, owned by the mailbox until the backlog thread exchanges it out;
    // only holders of the lock put one in. Its id stays in queued until it is seen taken.
    mutable std::atomic<Job*> backlogMailbox{ nullptr };
    mutable std::int64_t mailboxId = 0;      // guarded by lock; the id of the job put there last
    std::atomic<bool> refillWanted{ false }; // the backlog thread took its job: the request thread refills
    std::atomic<std::uint64_t> queueRevision{ 0 };
    mutable juce::WaitableEvent wakeUp;
    juce::WaitableEvent requestWakeUp;

    std::atomic<int> pendingCount{ 0 };
    std::atomic<int> batchTotal{ 0 };
    std::atomic<int> doneCount{ 0 };
    Lane backlogLane, requestLane;
    std::atomic<const Lane*> namedLane{ &backlogLane }; // the lane that named a job last
    std::atomic<bool> backgroundEnabled{ true };

    // The backlog waits here while a priority job runs.
    std::atomic<bool> requestRunning{ false };
    mutable std::mutex pauseLock;
    mutable std::condition_variable pauseWake;

    // Readers keep the last name they could copy, for a moment when a lane is writing it.
    mutable juce::CriticalSection readerLock;
    mutable juce::String lastReadName; // guarded by readerLock

    std::unique_ptr<RequestThread> requestThread;

    JUCE_DECLARE_NON_COPYABLE (AnalysisEngine)
};
