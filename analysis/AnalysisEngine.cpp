#include "analysis/AnalysisEngine.h"

#include "audiofile/AudioFileAccess.h"
#include "core/ThreadPriority.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <limits>
#include <map>
#include <new>
#include <unordered_map>

namespace
{
constexpr int idleWaitMs = 500;
} // namespace

AnalysisEngine::AnalysisEngine (juce::AudioFormatManager& manager, ResultCallback callback)
    : AnalysisEngine (manager, std::move (callback), Analyser{})
{
}

AnalysisEngine::AnalysisEngine (juce::AudioFormatManager& manager, ResultCallback callback, Analyser analyse)
    : juce::Thread ("Analysis Engine"), formatManager (manager), onResult (std::move (callback)),
      workers (std::make_unique<AnalysisWorkers> (AnalysisWorkers::workerCountForThisMachine(),
                                                  AnalysisWorkers::Priority::background)),
      analyser (std::move (analyse))
{
    if (!analyser)
        analyser = [this] (juce::AudioFormatManager& formats, const juce::File& file,
                           const CancelCallback& cancel, const ProgressCallback& progress)
        { return analyseFile (formats, file, cancel, progress, workers.get()); };
    startThread (juce::Thread::Priority::low);
}

AnalysisEngine::~AnalysisEngine()
{
    requestExit();
    // Every long loop of the analysis asks the cancel query, so the thread leaves well within
    // the time-out; a thread is never killed, so should it still run, say so and wait on.
    if (!waitForThreadToExit (stopTimeoutMs))
    {
        juce::Logger::writeToLog (
            "AnalysisEngine: Analyse-Thread beendet sich nicht rechtzeitig, warte weiter");
        waitForThreadToExit (-1);
    }
}

void AnalysisEngine::requestExit()
{
    signalThreadShouldExit();
    wakeUp.signal();
}

juce::String AnalysisEngine::displayNameOfPath (const juce::String& path)
{
    const auto separator = juce::File::getSeparatorChar();
    const int slash = path.lastIndexOfChar (separator);
    const int dot = path.lastIndexOfChar ('.');
    if (dot > slash + 1)
        return path.substring (slash + 1, dot);
    return path.substring (slash + 1);
}

void AnalysisEngine::enqueue (std::int64_t trackId, const juce::String& path, bool priority)
{
    if (!priority && !isBackgroundEnabled())
        return;
    {
        const juce::ScopedLock sl (lock);
        if (!priority && !isBackgroundEnabled())
            return;

        if (queued.count (trackId) == 0)
        {
            if (pendingCount.load() == 0 && currentTrackId.load() == 0)
            {
                batchTotal.store (0);
                doneCount.store (0);
            }
            batchTotal.fetch_add (1);
            queued.insert (trackId);
            queueRevision.fetch_add (1, std::memory_order_release);
            if (priority)
                queue.push_front ({ trackId, path, true });
            else
                queue.push_back ({ trackId, path, false });
            pendingCount.fetch_add (1);
        }
        else
        {
            if (!priority)
                return;
            const auto it = std::find_if (queue.begin(), queue.end(),
                                          [trackId] (const Job& j) { return j.trackId == trackId; });
            if (it == queue.end() || it->priority)
                return;
            queue.erase (it);
            queue.push_front ({ trackId, path, true });
        }
    }
    wakeUp.signal();
}

void AnalysisEngine::setBackgroundEnabled (bool enabled)
{
    backgroundEnabled.store (enabled);
    if (enabled)
        return;

    int dropped = 0;
    {
        const juce::ScopedLock sl (lock);
        for (auto it = queue.begin(); it != queue.end();)
        {
            if (it->priority)
            {
                ++it;
                continue;
            }
            queued.erase (it->trackId);
            it = queue.erase (it);
            ++dropped;
        }
        queueRevision.fetch_add (1, std::memory_order_release);
    }
    // Dropped jobs count as done, so the batch still completes.
    pendingCount.fetch_sub (dropped);
    doneCount.fetch_add (dropped);
    wakeUp.signal();
}

void AnalysisEngine::reorderQueue (const std::vector<std::int64_t>& trackIds)
{
    // The ranks are found before the lock is taken; under it, each job is looked up once and the
    // queue is rebuilt from a sorted index, so a list of 100,000 shown tracks holds the analysis
    // thread up for a few milliseconds only.
    std::unordered_map<std::int64_t, std::uint32_t> rank;
    rank.reserve (trackIds.size());
    for (size_t i = 0; i < trackIds.size(); ++i)
        rank.emplace (trackIds[i], (std::uint32_t)i); // the first occurrence counts

    const juce::ScopedLock sl (lock);
    if (queue.size() < 2)
        return;
    // Key: priority jobs first (0), then by the track's place in the list, unlisted ones last.
    constexpr auto unlisted = std::numeric_limits<std::uint32_t>::max();
    std::vector<std::pair<std::uint64_t, std::uint32_t>> order;
    order.reserve (queue.size());
    for (size_t i = 0; i < queue.size(); ++i)
    {
        const auto& job = queue[i];
        std::uint64_t key = 0;
        if (!job.priority)
        {
            const auto it = rank.find (job.trackId);
            key = 1 + (std::uint64_t) (it == rank.end() ? unlisted : it->second);
        }
        order.emplace_back (key, (std::uint32_t)i);
    }
    std::sort (order.begin(), order.end()); // ties keep their queue order through the index

    std::deque<Job> sorted;
    for (const auto& [key, index] : order)
        sorted.push_back (std::move (queue[index]));
    queue.swap (sorted);
}

std::set<std::int64_t> AnalysisEngine::getQueuedTrackIds() const
{
    const juce::ScopedLock sl (lock);
    auto ids = queued;
    if (const auto current = currentTrackId.load(); current != 0)
        ids.insert (current);
    return ids;
}

std::vector<AnalysisEngine::Job> AnalysisEngine::getQueuedJobs() const
{
    const juce::ScopedLock sl (lock);
    return { queue.begin(), queue.end() };
}

juce::String AnalysisEngine::getCurrentName() const
{
    const juce::ScopedLock sl (lock);
    return currentName;
}

void AnalysisEngine::run()
{
    kelvo::threadpriority::lowerCurrentThread (kelvo::threadpriority::Level::idle);
    while (!threadShouldExit())
    {
        Job job;
        bool haveJob = false;
        {
            const juce::ScopedLock sl (lock);
            if (!queue.empty())
            {
                job = std::move (queue.front());
                queue.pop_front();
                queued.erase (job.trackId);
                haveJob = true;
            }
        }
        if (!haveJob)
        {
            wakeUp.wait (idleWaitMs);
            continue;
        }

        currentTrackId.store (job.trackId);
        queueRevision.fetch_add (1, std::memory_order_release);
        currentProgress.store (0.0);
        currentStage.store (decodingStage);
        {
            const juce::ScopedLock sl (lock);
            currentName = displayNameOfPath (job.path);
        }

        const bool priority = job.priority;
        const CancelCallback shouldCancel = [this, priority]
        { return threadShouldExit() || (!priority && !isBackgroundEnabled()); };
        const ProgressCallback onProgress = [this] (double value, int stage)
        {
            currentProgress.store (value, std::memory_order_relaxed);
            currentStage.store (stage, std::memory_order_relaxed);
        };
        Result result;
        try
        {
            result = analyser (formatManager, juce::File (job.path), shouldCancel, onProgress);
        }
        catch (const std::bad_alloc&)
        {
            // One track that does not fit never takes the program down: it fails alone.
            result = {};
            result.error = juce::String::fromUTF8 (audiofile::outOfMemoryText);
        }

        doneCount.fetch_add (1);
        currentTrackId.store (0);
        queueRevision.fetch_add (1, std::memory_order_release);
        currentProgress.store (0.0);
        currentStage.store (idleStage);
        if (pendingCount.fetch_sub (1) == 1)
        {
            const juce::ScopedLock sl (lock);
            currentName.clear();
        }

        if (onResult && !threadShouldExit() && (priority || isBackgroundEnabled()))
            deliver (job.trackId, std::move (result));
    }
}

void AnalysisEngine::deliver (std::int64_t trackId, Result result)
{
    // Runs on the analysis thread; the receiver hands the result on to its own thread.
    onResult (trackId, result);
}
