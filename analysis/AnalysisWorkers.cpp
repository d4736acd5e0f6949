#include "analysis/AnalysisWorkers.h"

#include "core/ThreadPriority.h"

#include <algorithm>
#include <atomic>
#include <exception>

#if JUCE_LINUX
#include <sched.h>
#endif

struct AnalysisWorkers::Batch
{
    const std::function<void (int)>* body = nullptr; // valid until every index has run
    int count = 0;
    std::atomic<int> next{ 0 };
    int finished = 0;         // guarded by the pool's lock
    std::exception_ptr error; // guarded by the pool's lock; the first one thrown
};

class AnalysisWorkers::Worker : public juce::Thread
{
public:
    Worker (AnalysisWorkers& pool, int workerIndex, AnalysisWorkers::Priority p)
        : juce::Thread ((p == AnalysisWorkers::Priority::requests ? "Req Analyser " : "Analyser ") +
                        juce::String (workerIndex + 1)),
          index (workerIndex), owner (pool), priority (p)
    {
    }

    void run() override
    {
        if (priority == AnalysisWorkers::Priority::background)
            kelvo::threadpriority::lowerCurrentThread (kelvo::threadpriority::Level::backlog);
        else if (priority == AnalysisWorkers::Priority::requests)
            kelvo::threadpriority::lowerCurrentThread (kelvo::threadpriority::Level::requests);
        owner.workerLoop (*this);
    }

    const int index;

private:
    AnalysisWorkers& owner;
    const AnalysisWorkers::Priority priority;
};

int AnalysisWorkers::coresForThisProcess()
{
    int cores = juce::SystemStats::getNumCpus();
#if JUCE_LINUX
    // Under taskset the affinity mask, not the machine, says how many cores there are.
    cpu_set_t set;
    CPU_ZERO (&set);
    if (sched_getaffinity (0, sizeof (set), &set) == 0)
        cores = CPU_COUNT (&set);
#endif
    return std::max (cores, 1);
}

int AnalysisWorkers::workerCountForThisMachine()
{
    return std::max (coresForThisProcess() - coresLeftFree, minWorkers);
}

int AnalysisWorkers::workerCountWhilePlaying (int cores)
{
    const int threadsAtMost = std::min (cores / playbackShareDivisor, cores - coresKeptWhilePlaying);
    return std::max (threadsAtMost, 1) - 1; // the asking thread is one of them
}

AnalysisWorkers::AnalysisWorkers (int workerCount, Priority priority, ShareLimit limit)
    : shareLimit (std::move (limit))
{
    for (int i = 0; i < std::max (workerCount, 0); ++i)
    {
        threads.push_back (std::make_unique<Worker> (*this, i, priority));
        threads.back()->startThread (juce::Thread::Priority::low);
    }
}

AnalysisWorkers::~AnalysisWorkers()
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        exiting = true;
    }
    wake.notify_all();
    for (auto& thread : threads)
        thread->waitForThreadToExit (-1); // a worker only ever runs finite chunks
}

void AnalysisWorkers::work (Batch& batch)
{
    for (;;)
    {
        const int index = batch.next.fetch_add (1);
        if (index >= batch.count)
            return;
        std::exception_ptr error;
        try
        {
            (*batch.body) (index);
        }
        catch (...)
        {
            error = std::current_exception();
        }
        bool last = false;
        {
            const std::lock_guard<std::mutex> guard (lock);
            if (error && !batch.error)
                batch.error = error;
            last = ++batch.finished == batch.count;
        }
        if (last)
            wake.notify_all(); // the thread waiting for this batch sleeps on the pool's signal
    }
}

int AnalysisWorkers::workersAllowedNow() const
{
    const int all = getWorkerCount();
    return shareLimit ? std::clamp (shareLimit(), 0, all) : all;
}

void AnalysisWorkers::workerLoop (Worker& worker)
{
    for (;;)
    {
        std::shared_ptr<Batch> batch;
        {
            std::unique_lock<std::mutex> guard (lock);
            // A worker beyond the present share leaves the tickets to the others and to the
            // thread that asks, which works through its own batch in any case.
            wake.wait (guard, [this, &worker]
                       { return exiting || (!tickets.empty() && worker.index < workersAllowedNow()); });
            if (exiting)
                return;
            batch = std::move (tickets.front());
            tickets.pop_front();
        }
        work (*batch);
    }
}

void AnalysisWorkers::forEach (int count, const std::function<void (int)>& body)
{
    forEachBeside ({}, count, body);
}

void AnalysisWorkers::forEachBeside (const std::function<void()>& ownWork, int count,
                                     const std::function<void (int)>& body)
{
    runBatch (ownWork, count, body, true);
}

void AnalysisWorkers::forEachBesideOnly (const std::function<void()>& ownWork, int count,
                                         const std::function<void (int)>& body)
{
    runBatch (ownWork, count, body, false);
}

void AnalysisWorkers::runBatch (const std::function<void()>& ownWork, int count,
                                const std::function<void (int)>& body, bool helpOthers)
{
    // The caller takes items too, so one fewer helper is needed unless it is busy first.
    const int allowed = workersAllowedNow();
    const int helpers = std::max (std::min (ownWork ? count : count - 1, allowed), 0);
    auto batch = std::make_shared<Batch>();
    batch->body = &body;
    batch->count = std::max (count, 0);
    if (helpers > 0)
    {
        {
            const std::lock_guard<std::mutex> guard (lock);
            for (int i = 0; i < helpers; ++i)
                tickets.push_back (batch);
        }
        // Every worker looks: the ones beyond the share must not swallow a wake-up meant for
        // one within it.
        if (helpers == getWorkerCount() && allowed == getWorkerCount())
            wake.notify_all();
        else if (allowed == getWorkerCount())
            for (int i = 0; i < helpers; ++i)
                wake.notify_one();
        else
            wake.notify_all();
    }

    std::exception_ptr ownError;
    if (ownWork)
    {
        try
        {
            ownWork();
        }
        catch (...)
        {
            ownError = std::current_exception();
        }
    }
    work (*batch);

    // Until the last item is done elsewhere, help with whatever is queued (the items of nested
    // requests above all) rather than sleep. Only items that wait for work taken before them
    // ever block (a chunk that must not run too far ahead), and that work never waits here, so
    // helping cannot deadlock.
    std::unique_lock<std::mutex> guard (lock);
    while (batch->finished < batch->count)
    {
        if (helpOthers && !tickets.empty())
        {
            auto other = std::move (tickets.front());
            tickets.pop_front();
            guard.unlock();
            work (*other);
            guard.lock();
            continue;
        }
        wake.wait (guard);
    }
    const auto error = ownError ? ownError : batch->error;
    guard.unlock();
    if (error)
        std::rethrow_exception (error);
}

namespace analysisworkers
{
void forEach (AnalysisWorkers* workers, int count, const std::function<void (int)>& body)
{
    if (workers != nullptr)
    {
        workers->forEach (count, body);
        return;
    }
    for (int i = 0; i < count; ++i)
        body (i);
}

void forEachChunk (AnalysisWorkers* workers, int total, int chunkSize,
                   const std::function<void (int begin, int end)>& body)
{
    if (total <= 0)
        return;
    chunkSize = std::max (chunkSize, 1);
    const int chunks = (int)(((std::int64_t)total + chunkSize - 1) / chunkSize);
    forEach (workers, chunks,
             [&] (int chunk)
             {
                 const int begin = chunk * chunkSize;
                 body (begin, (int)std::min<std::int64_t> ((std::int64_t)begin + chunkSize, total));
             });
}

void runTogether (AnalysisWorkers* workers, const std::vector<std::function<void()>>& tasks)
{
    forEach (workers, (int)tasks.size(), [&] (int i) { tasks[(size_t)i](); });
}

void runBeside (AnalysisWorkers* workers, const std::function<void()>& ownWork,
                const std::vector<std::function<void()>>& tasks)
{
    const std::function<void (int)> body = [&] (int i) { tasks[(size_t)i](); };
    if (workers != nullptr)
    {
        workers->forEachBeside (ownWork, (int)tasks.size(), body);
        return;
    }
    ownWork();
    for (const auto& task : tasks)
        task();
}
} // namespace analysisworkers
