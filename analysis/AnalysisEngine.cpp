/*
 * Queues tracks and analyses them on two threads, one for priority jobs and one for the backlog.
 * enqueue files a job under the lock; the request thread pops its queue in takeRequest, while the
 * backlog thread swaps its next job out of a one-slot mailbox. Both continue in runLane, which
 * publishes the name and id, calls the analyser, updates the counters and delivers the result. The
 * backlog thread's taking of a job is noticed later, by the next lock holder that settles the
 * mailbox. Stopping works through flags that the cancel query reads, followed by wake-ups for
 * sleeping threads.
 */
#include "analysis/AnalysisEngine.h"

#include "audiofile/AudioFileAccess.h"
#include "core/ThreadPriority.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>
#include <map>
#include <new>
#include <unordered_map>

namespace
{
// The wait of an idle lane is cut short by a signal; the time-out bounds how long an exit flag set
// without one goes unseen.
constexpr int idleWaitMs = 500;
// How often a paused backlog looks whether it was told to stop meanwhile.
constexpr int pauseCheckMs = 100;
// How often a reader tries to copy a name that its lane is writing before it keeps the last copy.
constexpr int nameReadAttempts = 64;
} // namespace

class AnalysisEngine::RequestThread : public juce::Thread
{
public:
    explicit RequestThread (AnalysisEngine& e) : juce::Thread ("Deck Analysis"), engine (e) {}
    void run() override { engine.runLane (true); }

private:
    AnalysisEngine& engine;
};

void AnalysisEngine::Lane::publishName (const juce::String& text) noexcept
{
    const char* utf8 = text.toRawUTF8();
    int length = (int)std::strlen (utf8);
    // utf8[length] is the first byte left out. If it is a continuation byte (10xxxxxx), the cut
    // splits a character, so the cut moves back to that character's lead byte. Example: with a
    // two-byte character at bytes 255 and 256, the length drops from 256 to 255 and the whole
    // character is left out.
    if (length > nameBytes)
    {
        length = nameBytes;
        while (length > 0 && ((unsigned char)utf8[length] & 0xc0) == 0x80)
            --length; // never half a character
    }
    // An odd count means a write is in progress, an even one that the name is stable. The lane's
    // own thread is the sole writer, so a relaxed load of the count is enough.
    const auto sequence = nameSequence.load (std::memory_order_relaxed);
    nameSequence.store (sequence + 1, std::memory_order_relaxed);
    // Keeps the odd count ahead of the bytes: a reader that copied a new byte then sees a changed
    // count after its own fence and drops the copy.
    std::atomic_thread_fence (std::memory_order_release);
    for (int i = 0; i < length; ++i)
        name[(size_t)i].store (utf8[i], std::memory_order_relaxed);
    nameLength.store (length, std::memory_order_relaxed);
    nameSequence.store (sequence + 2, std::memory_order_release);
}

bool AnalysisEngine::Lane::readName (juce::String& text) const
{
    std::array<char, nameBytes + 1> copy{};
    for (int attempt = 0; attempt < nameReadAttempts; ++attempt)
    {
        const auto before = nameSequence.load (std::memory_order_acquire);
        // A busy name costs an attempt without sleeping, so the number of tries stays bounded.
        if ((before & 1u) != 0)
            continue;
        const int length = std::clamp (nameLength.load (std::memory_order_relaxed), 0, nameBytes);
        for (int i = 0; i < length; ++i)
            copy[(size_t)i] = name[(size_t)i].load (std::memory_order_relaxed);
        // Keeps the copying ahead of the second look at the count. Example: the count was 4 before
        // the copy and is 5 or 6 now, so the bytes may mix two names and the copy is made again.
        std::atomic_thread_fence (std::memory_order_acquire);
        if (nameSequence.load (std::memory_order_relaxed) == before)
        {
            text = juce::String::fromUTF8 (copy.data(), length);
            return true;
        }
    }
    // The caller's text is untouched here, which lets getCurrentName fall back to the last name it
    // read.
    return false;
}

AnalysisEngine::AnalysisEngine (juce::AudioFormatManager& manager, ResultCallback callback)
    : AnalysisEngine (manager, std::move (callback), Analyser{}, PlaybackProbe{})
{
}

AnalysisEngine::AnalysisEngine (juce::AudioFormatManager& manager, ResultCallback callback, Analyser analyse)
    : AnalysisEngine (manager, std::move (callback), std::move (analyse), PlaybackProbe{})
{
}

// The pools' share query uses playbackRunning, so that member has to stay declared before the
// pools: members are initialised in declaration order, and a pool may ask as soon as it exists.
AnalysisEngine::AnalysisEngine (juce::AudioFormatManager& manager, ResultCallback callback, Analyser analyse,
                                PlaybackProbe probe)
    : juce::Thread ("Analysis Engine"), formatManager (manager), onResult (std::move (callback)),
      playbackRunning (std::move (probe)),
      workers (std::make_unique<AnalysisWorkers> (AnalysisWorkers::workerCountForThisMachine(),
                                                  AnalysisWorkers::Priority::background,
                                                  [this] { return getWorkerShare(); })),
      requestWorkers (std::make_unique<AnalysisWorkers> (AnalysisWorkers::workerCountForThisMachine(),
                                                         AnalysisWorkers::Priority::requests,
                                                         [this] { return getWorkerShare(); })),
      analyser (std::move (analyse))
{
    // Both lanes get a copy of a supplied analyser, and the two copies can run at the same time on
    // different threads; whatever state they share must allow for that.
    if (analyser)
        requestAnalyser = analyser;
    else
    {
        analyser = [this] (juce::AudioFormatManager& formats, const juce::File& file,
                           const CancelCallback& cancel, const ProgressCallback& progress)
        { return analyseFile (formats, file, cancel, progress, workers.get()); };
        requestAnalyser = [this] (juce::AudioFormatManager& formats, const juce::File& file,
                                  const CancelCallback& cancel, const ProgressCallback& progress)
        { return analyseFile (formats, file, cancel, progress, requestWorkers.get()); };
    }
    // The object has to exist before the engine's own thread starts, because run() ends by waiting
    // for it.
    requestThread = std::make_unique<RequestThread> (*this);
    requestThread->startThread (juce::Thread::Priority::low);
    startThread (juce::Thread::Priority::low);
}

AnalysisEngine::~AnalysisEngine()
{
    requestExit();
    // Every long loop of the analysis asks the cancel query, so the threads leave well within
    // the time-out (the backlog thread ends only after the request thread); a thread is never
    // killed, so should it still run, say so and wait on.
    if (!waitForThreadToExit (stopTimeoutMs))
    {
        juce::Logger::writeToLog (
            "AnalysisEngine: Analyse-Thread beendet sich nicht rechtzeitig, warte weiter");
        waitForThreadToExit (-1);
    }
    requestThread->waitForThreadToExit (-1);
    // The mailbox holds a raw owning pointer. Both threads have ended by now, so a job still in it
    // has no other taker.
    delete backlogMailbox.exchange (nullptr);
}

void AnalysisEngine::requestExit()
{
    signalThreadShouldExit();
    if (requestThread != nullptr)
        requestThread->signalThreadShouldExit();
    wakeUp.signal();
    requestWakeUp.signal();
    {
        // The flags are already set. Passing through the lock means that a waiter which tested
        // them just before is asleep by now, so the notification reaches it instead of falling
        // between its test and its sleep.
        const std::lock_guard<std::mutex> guard (pauseLock);
    }
    pauseWake.notify_all();
}

int AnalysisEngine::getWorkerShare() const
{
    // The probe is asked anew on each call, so the share follows the decks even in the middle of a
    // track. An empty probe counts as nothing playing.
    if (playbackRunning && playbackRunning())
        return AnalysisWorkers::workerCountWhilePlaying (AnalysisWorkers::coresForThisProcess());
    return AnalysisWorkers::workerCountForThisMachine();
}

juce::String AnalysisEngine::displayNameOfPath (const juce::String& path)
{
    const auto separator = juce::File::getSeparatorChar();
    const int slash = path.lastIndexOfChar (separator);
    const int dot = path.lastIndexOfChar ('.');
    // A dot counts as the start of an extension only inside the last path part and not as its
    // first character. With '/' as separator, "/m/Song.v2.mp3" gives "Song.v2", "/m.x/Song" gives
    // "Song" and "/m/.hidden" stays ".hidden".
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
        // Asked again under the lock: setBackgroundEnabled clears its flag before it takes the
        // lock to empty the backlog, so a job is either refused here or dropped there.
        if (!priority && !isBackgroundEnabled())
            return;
        // Without this, a track the backlog thread has already taken would still count as queued
        // and the new request would be treated as a duplicate.
        settleMailboxLocked();

        if (queued.count (trackId) == 0)
        {
            // A new batch starts only once everything has drained; until then it grows. Example: a
            // track added when 3 of 10 are done makes it 3 of 11, while one added after all 10
            // makes it 0 of 1.
            if (pendingCount.load() == 0 && requestLane.trackId.load() == 0 &&
                backlogLane.trackId.load() == 0)
            {
                batchTotal.store (0);
                doneCount.store (0);
            }
            batchTotal.fetch_add (1);
            queued.insert (trackId);
            queueRevision.fetch_add (1, std::memory_order_release);
            if (priority)
                requests.push_front ({ trackId, path, true });
            else
                backlog.push_back ({ trackId, path, false });
            // Counted before the mailbox is refilled, since the backlog thread may take the job
            // from there at once and subtract it again when done.
            pendingCount.fetch_add (1);
            refillMailboxLocked();
        }
        else
        {
            if (!priority)
                return;
            // The wanted track may be the one in the mailbox, so that job returns to the front of
            // the backlog before the search.
            if (auto next = reclaimMailboxLocked())
                backlog.push_front (std::move (*next));
            const auto it = std::find_if (backlog.begin(), backlog.end(),
                                          [trackId] (const Job& j) { return j.trackId == trackId; });
            const bool found = it != backlog.end();
            if (found)
            {
                // The job only changes queues, so the queued ids and the counters stay as they
                // are. The path of this call replaces the older one.
                backlog.erase (it);
                requests.push_front ({ trackId, path, true });
            }
            refillMailboxLocked();
            if (!found)
                return; // a queued priority job stays as it is
        }
    }
    if (priority)
        requestWakeUp.signal();
    else
        wakeUp.signal();
}

// Switching off drops the waiting backlog and cancels the running backlog job through its cancel
// query; priority jobs go on. Switching on only sets the flag: dropped tracks have to be queued
// again.
void AnalysisEngine::setBackgroundEnabled (bool enabled)
{
    backgroundEnabled.store (enabled);
    if (enabled)
        return;

    int dropped = 0;
    {
        const juce::ScopedLock sl (lock);
        if (auto next = reclaimMailboxLocked())
            backlog.push_front (std::move (*next));
        for (const auto& job : backlog)
            queued.erase (job.trackId);
        dropped = (int)backlog.size();
        backlog.clear();
        queueRevision.fetch_add (1, std::memory_order_release);
        // Dropped jobs count as done, so the batch still completes.
        pendingCount.fetch_sub (dropped);
        // Example: of 10 tracks 3 are done, 1 runs and 6 wait. Dropping 6 leaves 1 pending and 9
        // done, and the running job's end makes it 0 and 10.
        doneCount.fetch_add (dropped);
    }
    wakeUp.signal();
    {
        const std::lock_guard<std::mutex> guard (pauseLock);
    }
    pauseWake.notify_all(); // a paused backlog job is cancelled now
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
    if (auto next = reclaimMailboxLocked())
        backlog.push_front (std::move (*next));
    // Refills the mailbox on every way out, the early return included. It is declared after the
    // lock guard and so destroyed before it, while the lock is still held.
    const struct Refill
    {
        AnalysisEngine& engine;
        ~Refill() { engine.refillMailboxLocked(); }
    } refill{ *this };
    if (backlog.size() < 2)
        return;
    // Key: the track's place in the list, unlisted ones last; the priority jobs have a queue of their own.
    constexpr auto unlisted = std::numeric_limits<std::uint32_t>::max();
    // Example: for the list 30, 10 and the backlog 10, 20, 30, 40 the keys are 1, unlisted, 0,
    // unlisted, which gives 30, 10, 20, 40.
    std::vector<std::pair<std::uint64_t, std::uint32_t>> order;
    order.reserve (backlog.size());
    for (size_t i = 0; i < backlog.size(); ++i)
    {
        const auto it = rank.find (backlog[i].trackId);
        order.emplace_back ((std::uint64_t) (it == rank.end() ? unlisted : it->second), (std::uint32_t)i);
    }
    std::sort (order.begin(), order.end()); // ties keep their queue order through the index

    std::deque<Job> sorted;
    for (const auto& [key, index] : order)
        sorted.push_back (std::move (backlog[index]));
    backlog.swap (sorted);
}

std::set<std::int64_t> AnalysisEngine::getQueuedTrackIds() const
{
    const juce::ScopedLock sl (lock);
    settleMailboxLocked();
    auto ids = queued;
    // Running tracks have left the queued set, so they are added from the lanes; 0 stands for an
    // idle lane.
    for (const auto* lane : { &requestLane, &backlogLane })
        if (const auto current = lane->trackId.load(); current != 0)
            ids.insert (current);
    return ids;
}

std::vector<AnalysisEngine::Job> AnalysisEngine::getQueuedJobs() const
{
    const juce::ScopedLock sl (lock);
    std::vector<Job> jobs (requests.begin(), requests.end());
    // The job cannot be read in place, as the backlog thread may take and free it at that moment.
    // Taking it out gives this call sole ownership. The refill then moves it from the backlog's
    // front back to the mailbox, which has to happen before the backlog is copied or the job would
    // be listed twice.
    if (auto next = reclaimMailboxLocked())
    {
        jobs.push_back (*next);
        backlog.push_front (std::move (*next));
        refillMailboxLocked();
    }
    jobs.insert (jobs.end(), backlog.begin(), backlog.end());
    return jobs;
}

juce::String AnalysisEngine::getCurrentName() const
{
    // The name of the job shown, else of the lane that named one last; kept until the queue has
    // drained. Only readers take the reader lock.
    if (pendingCount.load() == 0)
        return {};
    const Lane* lane = requestLane.trackId.load() != 0   ? &requestLane
                       : backlogLane.trackId.load() != 0 ? &backlogLane
                                                         : namedLane.load();
    const juce::ScopedLock sl (readerLock);
    juce::String name;
    if (lane->readName (name))
        lastReadName = name;
    return lastReadName;
}

bool AnalysisEngine::takeRequest (Job& job)
{
    const juce::ScopedLock sl (lock);
    settleMailboxLocked();
    // Done before the look at the requests, so that the backlog gets its next job even when no
    // priority job is waiting.
    if (refillWanted.exchange (false))
        refillMailboxLocked();
    if (requests.empty())
        return false;
    job = std::move (requests.front());
    requests.pop_front();
    queued.erase (job.trackId);
    return true;
}

void AnalysisEngine::settleMailboxLocked() const
{
    // An empty mailbox with an id still noted means the backlog thread took the job, because
    // reclaimMailboxLocked clears the id itself. Track id 0 is therefore reserved for none.
    if (mailboxId != 0 && backlogMailbox.load (std::memory_order_acquire) == nullptr)
    {
        queued.erase (mailboxId); // the backlog thread runs it
        mailboxId = 0;
    }
}

std::unique_ptr<AnalysisEngine::Job> AnalysisEngine::reclaimMailboxLocked() const
{
    // The exchange settles the race with the backlog thread: exactly one side receives the pointer
    // and with it the job.
    std::unique_ptr<Job> job (backlogMailbox.exchange (nullptr, std::memory_order_acq_rel));
    if (job == nullptr)
        settleMailboxLocked();
    else
        mailboxId = 0;
    return job;
}

void AnalysisEngine::refillMailboxLocked() const
{
    settleMailboxLocked();
    // Only lock holders fill the mailbox, so once seen empty it stays empty until the store below.
    if (backlog.empty() || backlogMailbox.load (std::memory_order_acquire) != nullptr)
        return;
    auto next = std::make_unique<Job> (std::move (backlog.front()));
    backlog.pop_front();
    mailboxId = next->trackId;
    backlogMailbox.store (next.release(), std::memory_order_release);
    wakeUp.signal();
}

void AnalysisEngine::waitWhileRequestsRun() const
{
    std::unique_lock<std::mutex> guard (pauseLock);
    // The time-out matters because the thread's exit flag can also be set without a notification
    // of pauseWake.
    while (requestRunning.load() && !threadShouldExit() && isBackgroundEnabled())
        pauseWake.wait_for (guard, std::chrono::milliseconds (pauseCheckMs));
}

void AnalysisEngine::run()
{
    runLane (false);
    // Whoever waits for this thread waits for the priority jobs' thread as well.
    requestThread->waitForThreadToExit (-1);
}

void AnalysisEngine::runLane (bool priorityLane)
{
    kelvo::threadpriority::lowerCurrentThread (priorityLane ? kelvo::threadpriority::Level::requests
                                                            : kelvo::threadpriority::Level::backlog);
    auto* const self = juce::Thread::getCurrentThread();
    auto& lane = priorityLane ? requestLane : backlogLane;
    auto& wake = priorityLane ? requestWakeUp : wakeUp;
    auto& analyse = priorityLane ? requestAnalyser : analyser;
    while (!self->threadShouldExit())
    {
        Job job;
        if (priorityLane)
        {
            if (!takeRequest (job))
            {
                wake.wait (idleWaitMs);
                continue;
            }
        }
        else
        {
            // Takes over ownership; the acquire side pairs with the release store in
            // refillMailboxLocked, so the job's contents are visible here.
            std::unique_ptr<Job> next (backlogMailbox.exchange (nullptr, std::memory_order_acq_rel));
            if (next == nullptr)
            {
                wake.wait (idleWaitMs);
                continue;
            }
            job = std::move (*next);
            // The request thread puts the next one there, so this one never takes the queue's lock.
            refillWanted.store (true);
            requestWakeUp.signal();
        }

        // From here on the backlog job pauses at its next cancel query.
        if (priorityLane)
            requestRunning.store (true);
        lane.publishName (displayNameOfPath (job.path));
        namedLane.store (&lane);
        lane.progress.store (0.0);
        lane.stage.store (decodingStage);
        // The id is stored after the name, so once getCurrentName sees it, this job's name is
        // already there.
        lane.trackId.store (job.trackId);
        queueRevision.fetch_add (1, std::memory_order_release);

        const bool priority = job.priority;
        // For a backlog job this query also serves as the pause: it blocks while a priority job
        // runs, on whichever thread asks, and answers afterwards. A priority job's query never
        // waits.
        const CancelCallback shouldCancel = [this, self, priority]
        {
            if (!priority)
                waitWhileRequestsRun();
            return self->threadShouldExit() || threadShouldExit() || (!priority && !isBackgroundEnabled());
        };
        const ProgressCallback onProgress = [&lane] (double value, int stage)
        {
            lane.progress.store (value, std::memory_order_relaxed);
            lane.stage.store (stage, std::memory_order_relaxed);
        };
        Result result;
        try
        {
            result = analyse (formatManager, juce::File (job.path), shouldCancel, onProgress);
        }
        catch (const std::bad_alloc&)
        {
            // One track that does not fit never takes the program down: it fails alone.
            result = {};
            result.error = juce::String::fromUTF8 (audiofile::outOfMemoryText);
        }

        // Cancelled and failed jobs count as done too, or the batch would never complete.
        doneCount.fetch_add (1);
        lane.trackId.store (0);
        queueRevision.fetch_add (1, std::memory_order_release);
        lane.progress.store (0.0);
        lane.stage.store (idleStage);
        if (priorityLane)
        {
            {
                const std::lock_guard<std::mutex> guard (pauseLock);
                requestRunning.store (false);
            }
            pauseWake.notify_all();
        }
        // Subtracted after doneCount has been raised: with the count at zero earlier, enqueue
        // could start a new batch and this job would then be added to its done count.
        pendingCount.fetch_sub (1);

        // analyseFile returns a cancelled track with ok already set and no error, so such a
        // partial result has to be held back here rather than by the receiver.
        if (onResult && !self->threadShouldExit() && (priority || isBackgroundEnabled()))
            deliver (job.trackId, std::move (result));
    }
}

void AnalysisEngine::deliver (std::int64_t trackId, Result result)
{
    // Runs on the analysis thread; the receiver hands the result on to its own thread.
    onResult (trackId, result);
}
