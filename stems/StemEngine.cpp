/*
 * Produces stems for the decks and for a library batch, and answers cache checks in the
 * background. A deck request starts on the message thread, which creates a DeckJob as shared state
 * and queues a Job. The Job loads or separates on a pool thread and posts start, progress and one
 * answer back to that DeckJob. The batch thread takes files from a queue under batchLock and only
 * fills the cache. Work stops through atomic flags that it polls, and the destructor sets them and
 * waits.
 */
#include "stems/StemEngine.h"

#include "audiofile/AudioFileAccess.h"
#include "core/LoadedTrack.h"
#include "core/ThreadPriority.h"
#include "settings/Localisation.h"
#include "settings/Settings.h"
#include "stems/StemSeparator.h"
#include "stems/neural/HtDemucsSeparator.h"
#include "stems/neural/SpleeterSeparator.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <utility>

namespace
{
constexpr const char* poolThreadName = "StemEngine";
constexpr const char* checkThreadName = "StemCacheCheck";
constexpr const char* noTrackText = "Kein Track geladen.";
constexpr const char* disabledText = "DaZO: Stem-Berechnung deaktiviert.";
constexpr const char* outOfMemoryText = "Nicht genug Arbeitsspeicher für die Stem-Trennung.";
constexpr const char* separatorFailedText = "Die Stem-Trennung hat kein Ergebnis geliefert.";
constexpr const char* neuralLogPrefix = "Native neural stems: ";
constexpr int stopLogIntervalMs = 1000;
// The separation input is an AudioBuffer, which counts in an int. The limit equals the one used
// for reading caches, so capped lengths lead to the same cache name.
constexpr juce::int64 maxSeparationLength = 2147483647;
// The batch decodes its source in blocks of this many sample frames, asking the cancel flag
// between them.
constexpr int decodeBlockSamples = 1 << 18;

StemSeparator::Options standardOptions()
{
    // The values are positional, so they must keep to the field order of StemSeparator::Options.
    return { 250.0, 300.0, 8000.0, 17, 17, 2.0f };
}

// The neural families decode the source file themselves and deliver the stems at the caller's
// rate and length; the model setting picks Spleeter (0), HDemucs MMI (1) or HTDemucs (2).
std::shared_ptr<juce::AudioBuffer<float>> separateNeural (const juce::File& source, double rate,
                                                          juce::int64 length, int model,
                                                          const std::function<void (float)>& progress,
                                                          const std::function<bool()>& cancel,
                                                          juce::String& error)
{
    // Read when a separation starts, so a change of the setting applies from the next one.
    const bool cpuOnly = juce::jlimit (0, 1, settings::stemNeuralAcceleration.load()) == 1;
    if (model == 0)
        return SpleeterSeparator::separate (source, rate, length, cpuOnly, progress, cancel, error);
    return HtDemucsSeparator::separate (source, rate, length, model == 2, cpuOnly, progress, cancel, error);
}

// Clamped exactly as in cacheKeyFor, so a stray setting such as 5 counts as 1 both in the file
// name and in the choice made here. The same holds for neuralModel with its range of 0 to 2.
bool useNeuralBackend()
{
    return juce::jlimit (0, 1, settings::stemSeparationBackend.load()) == 1;
}

int neuralModel()
{
    return juce::jlimit (0, 2, settings::stemNeuralModel.load());
}

// Returns at once and runs the function later on the message thread. The function must own what it
// captures, because the Job that posted it may be gone by then.
template <typename Fn>
void post (Fn&& fn)
{
    juce::MessageManager::callAsync (std::forward<Fn> (fn));
}
} // namespace

//==============================================================================
// Message thread only, but for the cancel flag the job polls.
struct StemEngine::DeckJob
{
    // Weak, so that a finished request kept in its deck slot does not keep an unloaded track in
    // memory. The Job itself holds the track while it works.
    std::weak_ptr<LoadedTrack> track;
    bool enabled = true;
    // Shared because the Job polls it and getDeckJobCancelFlag hands it out, so it can outlive
    // this object.
    std::shared_ptr<std::atomic<bool>> cancelFlag = std::make_shared<std::atomic<bool>> (false);
    // Those still waiting for an answer. The list is emptied when the answer goes out or the job
    // is cancelled.
    std::vector<JobCallbacks> callers;
    int started = -1; // the start delivered: 0 without a cache, 1 with one
    // Once set, later starts, progress values and answers are dropped. This is what silences a
    // cancelled job whose messages are still in the queue.
    bool answered = false;

    // The null test matters: an expired track locks to null and would otherwise equal a null
    // argument.
    bool isLiveFor (const std::shared_ptr<LoadedTrack>& t) const
    {
        return !answered && t != nullptr && track.lock() == t;
    }

    // Each runs on the message thread, over a copy: a caller may request again from a callback.
    void deliverStart (bool cacheFound)
    {
        if (answered)
            return;
        started = cacheFound ? 1 : 0;
        for (const auto& c : std::vector<JobCallbacks> (callers))
            if (c.onStart)
                c.onStart (cacheFound);
    }
    void deliverProgress (float value)
    {
        if (answered)
            return;
        for (const auto& c : std::vector<JobCallbacks> (callers))
            if (c.onProgress)
                c.onProgress (value);
    }
    template <typename Fn>
    void deliverAnswer (Fn&& answer)
    {
        if (answered)
            return;
        // Set before the callbacks run, so a request made inside one no longer finds this job live
        // and starts a new one.
        answered = true;
        for (const auto& c : std::exchange (callers, {}))
            answer (c);
    }
};

//==============================================================================
class StemEngine::Job : public juce::ThreadPoolJob
{
public:
    // The state has been moved from by the time the flag is set up, so the flag is read through
    // shared. That works because shared is declared before cancelFlag.
    Job (int d, std::shared_ptr<LoadedTrack> t, std::shared_ptr<DeckJob> state, bool en)
        : juce::ThreadPoolJob ("stem-deck-" + juce::String (d)), deck (d), track (std::move (t)),
          shared (std::move (state)), cancelFlag (shared->cancelFlag), enabled (en)
    {
    }

    // An allocation failure anywhere in run still ends in one answer, an error or a cancel.
    // jobHasFinished tells the pool to drop the job instead of running it again.
    JobStatus runJob() override
    {
        juce::Thread::setCurrentThreadName (poolThreadName);
        try
        {
            run();
        }
        catch (const std::bad_alloc&)
        {
            if (!isCancelled())
                postError (tr (outOfMemoryText));
            else
                postCancelled();
        }
        return jobHasFinished;
    }

private:
    // Two sources: the pool asks a job to exit during shutdown, and cancel sets the flag when a
    // deck moves on.
    bool isCancelled() const { return shouldExit() || cancelFlag->load(); }

    // The text is copied into the posted function. The inner reference to it is fine, because
    // deliverAnswer calls the callers before it returns.
    void postError (const juce::String& text)
    {
        post (
            [shared = shared, text]
            {
                shared->deliverAnswer (
                    [&text] (const JobCallbacks& c)
                    {
                        if (c.onError)
                            c.onError (text);
                    });
            });
    }

    // A job that stops for its cancel flag still answers, once, as cancelled.
    void postCancelled()
    {
        post (
            [shared = shared]
            {
                shared->deliverAnswer (
                    [] (const JobCallbacks& c)
                    {
                        if (c.onCancelled)
                            c.onCancelled();
                    });
            });
    }

    // Tries the cache, otherwise separates and writes the cache, then delivers. Every way out
    // posts exactly one answer, so a caller is not left waiting.
    void run()
    {
        if (track == nullptr || track->numSamples <= 0)
        {
            postError (tr (noTrackText));
            return;
        }
        const auto rate = track->sampleRate;
        const auto length = track->numSamples;
        // Worked out once and used for both the lookup and the later write. It is the FLAC name,
        // while resolved may be the WAV fallback.
        const auto cacheFile = cacheFileFor (track->file, rate, length);
        const auto resolved = resolveCacheFile (cacheFile);
        const auto exists = resolved.existsAsFile();
        // Says only that a file exists. If it then proves unreadable, separation follows even
        // though the callers were told of a cache.
        post ([shared = shared, exists] { shared->deliverStart (exists); });

        std::shared_ptr<juce::AudioBuffer<float>> stems;
        auto usedFile = resolved;
        // A cancelled job delivers nothing, so it reads nothing either.
        if (exists && !isCancelled())
            stems = readStemCache (resolved, length);

        // Also reached when a cache file was there but was cut, damaged or of the wrong length;
        // the new result then replaces it.
        if (stems == nullptr)
        {
            if (isCancelled())
                return postCancelled();
            // A disabled request still delivers stems from the cache and refuses only the
            // calculation.
            if (!enabled)
            {
                postError (tr (disabledText));
                return;
            }
            // The outer function runs only during this call and may use this. The posted one may
            // run after the Job is deleted, so it captures shared by value.
            auto progress = [this] (float value)
            { post ([shared = shared, value] { shared->deliverProgress (value); }); };
            auto cancel = [this] { return isCancelled(); };

            juce::String error;
            if (useNeuralBackend())
            {
                stems = separateNeural (track->file, rate, length, neuralModel(), progress, cancel, error);
                // The status line cuts a long model error off; the log keeps it whole.
                if (stems == nullptr && error.isNotEmpty())
                    juce::Logger::writeToLog (neuralLogPrefix + error);
                // The separators' texts come translated.
                if (stems == nullptr && !isCancelled() && error.isEmpty())
                    error = tr (separatorFailedText);
            }
            else
            {
                // The smallest of three: the declared length, the samples really in memory, and
                // what an int can count. The view below must not reach past the track's buffer.
                const auto n = (int)std::min<juce::int64> (
                    { length, (juce::int64)track->audio.getNumSamples(), maxSeparationLength });
                // A view of the track's own samples: no copy of a possibly long track.
                juce::AudioBuffer<float> input (track->audio.getArrayOfWritePointers(),
                                                track->audio.getNumChannels(), n);
                stems = separateBuffer (input, track->file, rate, progress, cancel, error);
            }
            if (stems == nullptr)
            {
                if (!isCancelled())
                    postError (error);
                else
                    postCancelled();
                return;
            }
            // A cancel stops the write too: the job delivers nothing and leaves no cache file.
            if (!writeStemCache (cacheFile, *stems, rate, cancel) && isCancelled())
                return postCancelled();
            // Resolved again because the write may have fallen back to WAV. The result is passed
            // to pruneCache as the file to keep, since the deck has not marked it yet.
            usedFile = resolveCacheFile (cacheFile);
            pruneCache (cacheDirectory(), maxCacheBytes, usedFile);
        }

        // The last look at the flag. A cancel that comes later is caught on the message thread,
        // where deliverAnswer finds the job already answered.
        if (isCancelled())
            return postCancelled();
        // Marked before the stems are handed over. The deck's previous file loses its protection
        // here and may go at the next pruning.
        markCacheFileInUse (deck, usedFile);
        post (
            [shared = shared, stems]
            {
                shared->deliverAnswer (
                    [&stems] (const JobCallbacks& c)
                    {
                        // All callers get the same buffer, not a copy each.
                        if (c.onDone)
                            c.onDone (stems);
                    });
            });
    }

    // The order of these members counts: cancelFlag is initialised from shared and so has to
    // follow it.
    const int deck;
    std::shared_ptr<LoadedTrack> track;
    std::shared_ptr<DeckJob> shared;
    std::shared_ptr<std::atomic<bool>> cancelFlag;
    const bool enabled;
};

//==============================================================================
class StemEngine::BatchWorker : public juce::Thread
{
public:
    explicit BatchWorker (StemEngine& e) : juce::Thread ("Stem library batch"), engine (e) {}
    // The wait has to happen here, while this object is still whole, because the thread runs its
    // methods.
    ~BatchWorker() override { waitUntilStopped(); }
    void run() override
    {
        kelvo::threadpriority::lowerCurrentThread (kelvo::threadpriority::Level::backlog);
        engine.runBatchLoop();
    }

    // Threads are never killed: the loop checks the batch cancel flag, so this wait ends.
    void waitUntilStopped()
    {
        // The exit signal alone does not stop runBatchLoop, which looks at batchCancel and its
        // queue. A caller must set batchCancel first or know that the loop has already ended, or
        // this waits for the whole queue.
        signalThreadShouldExit();
        while (!waitForThreadToExit (stopLogIntervalMs))
            DBG ("StemEngine: waiting for the stem batch thread");
    }

private:
    StemEngine& engine;
};

//==============================================================================
StemEngine::StemEngine()
    : pool (std::make_unique<juce::ThreadPool> (1, 0, juce::Thread::Priority::low)),
      checkPool (std::make_unique<juce::ThreadPool> (1, 0, juce::Thread::Priority::low))
{
    cacheDirectory().createDirectory();
    audiofile::registerFormats (formatManager);
    // The neural separators decode their sources with the program's formats too (FFmpeg for
    // what JUCE cannot read here). Set once, before any separation can run.
    static const bool formatsInstalled = []
    {
        neural::formatRegistration() = [] (juce::AudioFormatManager& manager)
        { audiofile::registerFormats (manager); };
        return true;
    }();
    juce::ignoreUnused (formatsInstalled);
}

StemEngine::~StemEngine()
{
    // Checks are short and cannot block on a file, so waiting for them ends.
    while (!checkPool->removeAllJobs (true, stopLogIntervalMs))
        DBG ("StemEngine: waiting for a cache check");
    // The check pool goes first, as its jobs depend on neither the decks nor the batch.
    checkPool.reset();

    // Only the newest job of each deck is in a slot. Older ones got their flag set by cancel when
    // they were replaced.
    for (auto& job : deckJobs)
        if (job != nullptr)
            job->cancelFlag->store (true);
    pool->removeAllJobs (true, poolStopTimeoutMs);
    // The pool's own destructor would kill a thread that outlives its wait; jobs poll their
    // flags, so waiting on is safe.
    while (pool->getNumJobs() > 0)
    {
        DBG ("StemEngine: waiting for a deck stem job");
        pool->removeAllJobs (true, stopLogIntervalMs);
    }

    batchCancel.store (true);
    std::unique_ptr<BatchWorker> worker;
    {
        const juce::ScopedLock sl (batchLock);
        // Taken out under the lock but waited for outside it: the loop needs batchLock to finish,
        // so waiting while holding it would deadlock.
        worker = std::move (batchWorker);
    }
    if (worker != nullptr)
        worker->waitUntilStopped();
    worker.reset();
    pool.reset();
}

// A request joins the deck's running job only for the same track, before its answer and if it is
// not cancelled. An enabled request does not join a disabled job, since that one would refuse to
// calculate, but a disabled request may join an enabled one. Otherwise the old job is cancelled
// and a new one queued.
void StemEngine::requestStems (int deck, std::shared_ptr<LoadedTrack> track, JobCallbacks callbacks,
                               bool enabled)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const int d = juce::jlimit (0, numDecks - 1, deck);
    // A reference to the slot, so the assignment below replaces the deck's job.
    auto& live = deckJobs[(size_t)d];
    // Two callers after the same track's stems (the deck's view and AutoMix) share one job: a
    // second job would cancel the first caller's for the same result.
    if (live != nullptr && live->isLiveFor (track) && !live->cancelFlag->load() &&
        (live->enabled || !enabled))
    {
        // A caller that joins late has missed the start, so it is repeated for this caller alone.
        // It is posted so that the callback does not run inside the request. With started still
        // -1, the coming deliverStart reaches it through the list.
        if (live->started >= 0 && callbacks.onStart)
            post ([start = callbacks.onStart, found = live->started == 1] { start (found); });
        live->callers.push_back (std::move (callbacks));
        return;
    }
    cancel (live);
    // Fresh state for each job: messages still queued by the old one go to the old DeckJob, which
    // ignores them.
    live = std::make_shared<DeckJob>();
    live->track = track;
    live->enabled = enabled;
    live->callers.push_back (std::move (callbacks));
    // The pool owns the Job and deletes it when it has finished. The track is moved only now,
    // after the weak reference above was taken from it.
    pool->addJob (new Job (d, std::move (track), live, enabled), true);
}

// Does nothing for an empty slot or a job already answered, so it may be called repeatedly. It
// does not wait for the job, which stops at its next look at the flag.
void StemEngine::cancel (const std::shared_ptr<DeckJob>& job)
{
    if (job == nullptr || job->answered)
        return;
    job->cancelFlag->store (true);
    // Answered now, not when the job gets round to its flag: a caller that asks again at once
    // must not find its new request answered by the old one's end.
    auto callers = std::exchange (job->callers, {});
    job->answered = true;
    // Posted rather than called, so no callback runs in the middle of the caller's own change to
    // the deck slot. The function owns the list and needs nothing from the engine.
    post (
        [callers = std::move (callers)]
        {
            for (const auto& c : callers)
                if (c.onCancelled)
                    c.onCancelled();
        });
}

void StemEngine::cancelDeckJob (int deck)
{
    JUCE_ASSERT_MESSAGE_THREAD
    cancel (deckJobs[(size_t)juce::jlimit (0, numDecks - 1, deck)]);
}

// A null track matches no job, so it cancels whatever the deck is doing.
void StemEngine::cancelDeckJobUnlessFor (int deck, const std::shared_ptr<LoadedTrack>& track)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto& live = deckJobs[(size_t)juce::jlimit (0, numDecks - 1, deck)];
    if (live != nullptr && !live->isLiveFor (track))
        cancel (live);
}

// Null until the deck's first request. Later it may be the flag of a job that is already over.
std::shared_ptr<std::atomic<bool>> StemEngine::getDeckJobCancelFlag (int deck) const
{
    const auto& job = deckJobs[(size_t)juce::jlimit (0, numDecks - 1, deck)];
    return job != nullptr ? job->cancelFlag : nullptr;
}

// Checks have a pool of their own, so they do not queue behind a long separation. The check runs
// on that thread and the answer on the message thread. A check still queued when the engine is
// destroyed is dropped without an answer.
void StemEngine::addCheck (std::function<bool()> check, std::function<void (bool valid)> onAnswer)
{
    checkPool->addJob (
        [check = std::move (check), onAnswer = std::move (onAnswer)]
        {
            juce::Thread::setCurrentThreadName (checkThreadName);
            const bool valid = check();
            if (onAnswer)
                post ([onAnswer, valid] { onAnswer (valid); });
        });
}

void StemEngine::checkCacheAsync (const LoadedTrack& track, std::function<void (bool valid)> onAnswer)
{
    // Copies the three values it needs, because the track behind the reference may be gone when
    // the check runs.
    addCheck ([file = track.file, rate = track.sampleRate, length = track.numSamples]
              { return validateCache (file, rate, length).valid; },
              std::move (onAnswer));
}

void StemEngine::checkCacheForFileAsync (const juce::File& source, std::function<void (bool valid)> onAnswer)
{
    // Opening the source to learn its rate and length happens on the check thread too, so a slow
    // disk does not hold up the caller.
    addCheck ([source] { return validateCacheForFile (source).valid; }, std::move (onAnswer));
}

// Stops the batch and the deck jobs without waiting for them. Cache checks already queued still
// run and answer.
void StemEngine::cancelAllWork()
{
    cancelBatch();
    for (int d = 0; d < numDecks; ++d)
        cancelDeckJob (d);
}

//==============================================================================
bool StemEngine::notEnoughMemoryFor (juce::int64 numSamples, juce::int64 inputBytes)
{
    const auto available = audiofile::readAvailableMemory();
    if (available < 0)
        return false; // unknown: the allocation itself is still guarded
    // The estimate for the separator, an input not yet allocated and a reserve for the rest of the
    // program have to fit together.
    return StemSeparator::estimatedBytesFor (numSamples) + inputBytes + audiofile::memoryReserveBytes >
           available;
}

// Shared by deck jobs and the batch. A null result comes with an error text unless the work was
// cancelled, when the text stays as it was, so callers must tell the two apart by their own flag.
std::shared_ptr<juce::AudioBuffer<float>>
StemEngine::separateBuffer (const juce::AudioBuffer<float>& input, const juce::File& source,
                            double sampleRate, const std::function<void (float)>& progress,
                            const std::function<bool()>& cancel, juce::String& error)
{
    juce::ignoreUnused (source);
    // The input is already in memory and so already missing from the available amount, hence 0 for
    // it.
    if (notEnoughMemoryFor (input.getNumSamples(), 0))
    {
        error = tr (outOfMemoryText);
        return nullptr;
    }
    try
    {
        // A new separator for each call, so no state carries over from one track to the next.
        StemSeparator separator;
        auto stems = separator.separate (input, sampleRate, standardOptions(), progress, cancel);
        // A cancelled separation reports nothing, so it looks nothing up either.
        if (stems == nullptr && !(cancel && cancel()))
            error = tr (separatorFailedText);
        return stems;
    }
    catch (const std::bad_alloc&)
    {
        // The estimate above can be wrong or unknown, so a failed allocation ends in the same
        // message as a refused one.
        error = tr (outOfMemoryText);
        return nullptr;
    }
}

//==============================================================================
// Library batch

juce::String StemEngine::batchDisplayName (const juce::String& path)
{
    const auto b = path.lastIndexOfChar (juce::File::getSeparatorChar());
    const auto d = path.lastIndexOfChar ('.');
    // "/music/a.b.mp3" has its last separator at 6 and its last dot at 10, which gives "a.b". A
    // dot directly after the separator is part of the name, so ".hidden" stays whole, and a dot in
    // a folder name lies before the separator and is ignored.
    if (d > b + 1)
        return path.substring (b + 1, d);
    if (b >= 0)
        return path.substring (b + 1);
    return path;
}

// Adds to a running batch or begins a new one. Only a new batch resets the counters, so files
// added later raise the total of the current one.
void StemEngine::startBatch (const juce::Array<juce::File>& files)
{
    if (files.isEmpty())
        return;
    bool begins = false;
    std::unique_ptr<BatchWorker> oldWorker;
    {
        const juce::ScopedLock sl (batchLock);
        // The loop clears running under this same lock. While it is set, the loop has yet to take
        // the lock again and will find the added files in the queue when it does.
        if (!batchStatus.running)
        {
            batchQueue.clear();
            batchStatus = {};
            currentProgress.store (0.0f);
            batchCancel.store (false);
            batchStatus.running = true;
            begins = true;
            // The thread of the previous batch has left its loop or is about to, but its object
            // still has to be waited for. That happens below, outside the lock.
            oldWorker = std::move (batchWorker);
        }
        for (const auto& f : files)
            batchQueue.push_back (f);
        batchStatus.total += files.size();
    }
    if (oldWorker != nullptr)
        oldWorker->waitUntilStopped();
    if (begins)
    {
        auto worker = std::make_unique<BatchWorker> (*this);
        auto* raw = worker.get();
        {
            const juce::ScopedLock sl (batchLock);
            // Stored before the thread starts, so the destructor can find and stop it. The raw
            // pointer stays usable because the move only changes the owner.
            batchWorker = std::move (worker);
        }
        raw->startThread (juce::Thread::Priority::low);
    }
}

// The flag stops the file in hand at its next poll, and clearing the queue drops the rest. Nothing
// is waited for: the status shows running until the loop has noticed.
void StemEngine::cancelBatch()
{
    batchCancel.store (true);
    const juce::ScopedLock sl (batchLock);
    batchQueue.clear();
}

StemEngine::BatchStatus StemEngine::getBatchStatus() const
{
    const juce::ScopedLock sl (batchLock);
    auto copy = batchStatus;
    // Progress is kept in an atomic outside the lock, because separation reports it often. It is
    // merged into the copy only here.
    copy.currentProgress = currentProgress.load();
    return copy;
}

// Handles one file after another until the queue is empty or the batch is cancelled. File results
// are counted in batchStatus, so the return value is not needed here.
void StemEngine::runBatchLoop()
{
    for (;;)
    {
        juce::File file;
        {
            const juce::ScopedLock sl (batchLock);
            // The test and the clearing of running share one lock, so startBatch cannot slip files
            // in between them and believe they will be handled.
            if (batchCancel.load() || batchQueue.empty())
            {
                batchStatus.running = false;
                batchStatus.currentName = {};
                batchStatus.currentPath = {};
                currentProgress.store (0.0f);
                return;
            }
            file = batchQueue.front();
            batchQueue.pop_front();
            batchStatus.currentPath = file.getFullPathName();
            batchStatus.currentName = batchDisplayName (batchStatus.currentPath);
            currentProgress.store (0.0f);
        }
        // Runs without the lock: it can take long, and holding the lock would block everyone who
        // asks for the status.
        processOneStemFile (file);
        const juce::ScopedLock sl (batchLock);
        // Counts every file taken from the queue, including failed and cancelled ones, so it can
        // exceed the sum of the other counters.
        ++batchStatus.processed;
    }
}

// Skips a file that already has a valid cache, otherwise separates it with the chosen backend and
// writes the cache. A cancelled file raises none of the result counters.
StemEngine::BatchFileResult StemEngine::processOneStemFile (const juce::File& file)
{
    // The member pointer picks which counter to raise, so the locking is written only once.
    auto count = [this] (int BatchStatus::*counter)
    {
        const juce::ScopedLock sl (batchLock);
        ++(batchStatus.*counter);
    };
    auto failed = [&]
    {
        count (&BatchStatus::failed);
        return BatchFileResult::Failed;
    };

    auto reader = audiofile::openReader (formatManager, file);
    if (reader == nullptr || reader->lengthInSamples < 1 || !(reader->sampleRate > 0.0))
        return failed();
    const auto rate = reader->sampleRate;
    // The limit is a duration, so the number of samples allowed grows with the rate.
    if (reader->lengthInSamples > (juce::int64) (rate * maxBatchSeconds))
        return failed();
    // The same capped length goes into validation, separation and the cache name. If they
    // differed, the finished file would not be found again.
    const auto n = std::min (reader->lengthInSamples, maxSeparationLength);
    if (validateCache (file, rate, n).valid)
    {
        count (&BatchStatus::cached);
        return BatchFileResult::AlreadyCached;
    }
    if (batchCancel.load())
        return BatchFileResult::Cancelled;

    auto progress = [this] (float value) { currentProgress.store (value); };
    auto cancel = [this] { return batchCancel.load(); };
    std::shared_ptr<juce::AudioBuffer<float>> stems;
    if (useNeuralBackend())
    {
        // The neural separators open the file themselves, so this reader is closed first.
        reader.reset();
        juce::String error;
        stems = separateNeural (file, rate, n, neuralModel(), progress, cancel, error);
        if (stems == nullptr && error.isNotEmpty())
        {
            juce::Logger::writeToLog (neuralLogPrefix + error);
            const juce::ScopedLock sl (batchLock);
            batchStatus.lastError = error;
        }
    }
    else
    {
        // Two channels of four-byte floats. Ten minutes at 44100 Hz are 26460000 samples, or
        // 211680000 bytes, which are not allocated yet and so have to be included in the check.
        const auto inputBytes = 2 * n * (juce::int64)sizeof (float);
        if (notEnoughMemoryFor (n, inputBytes))
            return failed();
        try
        {
            juce::AudioBuffer<float> input (2, (int)n);
            const auto mono = reader->numChannels < 2;
            // 600000 samples are read at 0, 262144 and 524288, the last block being 75712 long,
            // with a look at the cancel flag before each.
            for (int start = 0; start < (int)n; start += decodeBlockSamples)
            {
                if (batchCancel.load())
                    return BatchFileResult::Cancelled;
                if (!reader->read (&input, start, std::min (decodeBlockSamples, (int)n - start), start, true,
                                   !mono))
                    return failed();
            }
            // A mono source is read through its left channel only, and the copy gives the
            // separator two equal channels.
            if (mono)
                input.copyFrom (1, 0, input, 0, 0, (int)n);
            reader.reset();
            juce::String error;
            stems = separateBuffer (input, file, rate, progress, cancel, error);
            // After a cancel the text is empty, so the last real error stays in the status.
            if (stems == nullptr && error.isNotEmpty())
            {
                const juce::ScopedLock sl (batchLock);
                batchStatus.lastError = error;
            }
        }
        catch (const std::bad_alloc&)
        {
            // Covers the input buffer allocated above, as separateBuffer turns its own allocation
            // failures into an error text.
            return failed();
        }
    }

    if (stems != nullptr)
    {
        const auto cacheFile = cacheFileFor (file, rate, n);
        // A deck job can still deliver its stems when the write fails, but here the cache file is
        // the whole result, so that counts as a failure unless the batch was cancelled.
        if (!writeStemCache (cacheFile, *stems, rate, cancel))
            return batchCancel.load() ? BatchFileResult::Cancelled : failed();
        pruneCache (cacheDirectory(), maxCacheBytes, resolveCacheFile (cacheFile));
        count (&BatchStatus::generated);
        // Raised only after the file is in place. With release order, a thread that reads the new
        // value with acquire also sees what was written before it.
        batchCachesWritten.fetch_add (1, std::memory_order_release);
        return BatchFileResult::Generated;
    }
    // No stems means either a cancel or a failure, and only the flag can tell them apart.
    if (batchCancel.load())
        return BatchFileResult::Cancelled;
    return failed();
}
