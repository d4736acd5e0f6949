#pragma once

// A small pool of threads that share the work of one track's analysis: the parts
// of its decode (PartDecoder), the stages that do not depend on each other, and the frames of one
// stage cut into chunks. The
// analysis thread that asks for work runs it too, so it never just waits while work is
// queued, and a nested request from inside a worker cannot deadlock. Tracks are still analysed
// one at a time: the pool only ever holds the work of the track being analysed.
//
// Every result is independent of how the work was divided: chunks are cut at fixed frame
// counts and every sum over frames is added up in frame order afterwards.

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class AnalysisWorkers
{
public:
    // The analysis thread works beside the pool, and one core stays for the rest of the
    // program (the audio thread above all).
    static constexpr int coresLeftFree = 1;
    static constexpr int minWorkers = 1;

    // While a deck plays, the analysis (the thread that asks plus its workers) keeps to at most a
    // quarter of the cores and never to the last two, so that the audio thread and the window keep
    // theirs: what disturbs the audio thread is less the time the analysis takes from it than the
    // number of cores (and their shared caches) the analysis keeps busy beside it.
    static constexpr int playbackShareDivisor = 4;
    static constexpr int coresKeptWhilePlaying = 2;

    // Cores this process may run on.
    static int coresForThisProcess();
    // Cores this process may run on, less the ones left free; at least minWorkers.
    static int workerCountForThisMachine();
    // How many workers may work beside the thread that asks while a deck plays, for that many
    // cores (0 up to seven cores: the asking thread alone).
    static int workerCountWhilePlaying (int cores);

    // background: the workers run below every other thread (the engine's backlog, which nobody
    // waits for); requests: below the window but above the backlog (an analysis a user waits
    // for); normal: at the priority of the threads that start them, as a command-line analysis wants.
    enum class Priority
    {
        normal,
        requests,
        background
    };

    // How many of the workers may take work at present; asked as work is handed out, so a change
    // takes effect with the next batch. Empty: all of them.
    using ShareLimit = std::function<int()>;

    explicit AnalysisWorkers (int workerCount, Priority priority = Priority::normal, ShareLimit limit = {});
    // Lets every worker finish the chunk it runs, then waits for all of them; nothing is killed.
    ~AnalysisWorkers();

    int getWorkerCount() const noexcept { return (int)threads.size(); }

    // Runs body (i) for every i in 0 .. count - 1, on the workers and the calling thread, and
    // returns once all have run. The first exception a body throws is thrown here, after the
    // others have finished.
    void forEach (int count, const std::function<void (int)>& body);

    // As forEach, while the calling thread first runs ownWork (the work that must stay on it,
    // such as the decoder that reports progress) and then helps with what is left. A body may
    // wait for ownWork to get ahead, never the other way round.
    void forEachBeside (const std::function<void()>& ownWork, int count,
                        const std::function<void (int)>& body);

    // As forEachBeside, but once the calling thread has taken every item left it only waits for
    // the rest and takes up no other work meanwhile: for a producer that others wait for, which
    // must be free again as soon as its own items are done. The bodies must not wait for anything.
    void forEachBesideOnly (const std::function<void()>& ownWork, int count,
                            const std::function<void (int)>& body);

private:
    struct Batch;
    class Worker;

    void workerLoop (Worker& worker);
    int workersAllowedNow() const;
    void runBatch (const std::function<void()>& ownWork, int count, const std::function<void (int)>& body,
                   bool helpOthers);
    void work (Batch& batch);

    std::mutex lock;
    std::condition_variable wake;
    std::deque<std::shared_ptr<Batch>> tickets; // guarded by lock; one ticket lets one worker join a batch
    bool exiting = false;                       // guarded by lock
    std::vector<std::unique_ptr<Worker>> threads;
    ShareLimit shareLimit;

    JUCE_DECLARE_NON_COPYABLE (AnalysisWorkers)
};

namespace analysisworkers
{
// body (i) for i in 0 .. count - 1: on the workers when there are any, else in order here.
void forEach (AnalysisWorkers* workers, int count, const std::function<void (int)>& body);

// The chunks [begin, end) of 0 .. total in steps of chunkSize, run as forEach does.
void forEachChunk (AnalysisWorkers* workers, int total, int chunkSize,
                   const std::function<void (int begin, int end)>& body);

// Independent tasks side by side.
void runTogether (AnalysisWorkers* workers, const std::vector<std::function<void()>>& tasks);

// ownWork on this thread while the workers take the tasks; without workers, ownWork first and
// then the tasks in order.
void runBeside (AnalysisWorkers* workers, const std::function<void()>& ownWork,
                const std::vector<std::function<void()>>& tasks);
} // namespace analysisworkers
