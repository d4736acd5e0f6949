#include "library/LibraryService.h"

#include "audio/AudioEngine.h"
#include "core/ThreadPriority.h"
#include "library/LibraryLocation.h"
#include "settings/Settings.h"

#include <exception>
#include <unistd.h>

LibraryService::LibraryService (AudioEngine& engine, AnalysisEngine::Analyser analyser)
    : juce::Thread ("Library Service"), audioEngine (engine), wakeUp (false)
{
    JUCE_ASSERT_MESSAGE_THREAD
    backgroundWorkAllowed.store (!settings::daZoLowResMode.load (std::memory_order_relaxed),
                                 std::memory_order_relaxed);

    // The weak-reference master is created here on the message thread, so that the library
    // thread only ever copies an existing shared pointer.
    juce::WeakReference<LibraryService> first (this);
    juce::ignoreUnused (first);

    auto onResult = [this] (std::int64_t trackId, const AnalysisEngine::Result& result)
    { handleAnalysisResult (trackId, result); };
    auto& formats = audioEngine.getTrackLoader().getFormatManager();
    // While a deck sounds, the analysis leaves most cores to the audio thread and the window.
    auto playing = [this]
    {
        for (int d = 0; d < numDecks; ++d)
        {
            const auto state = audioEngine.getDeck (d).getState();
            if (state == Deck::State::Playing || state == Deck::State::CuePreview)
                return true;
        }
        return false;
    };
    analysisEngine =
        std::make_unique<AnalysisEngine> (formats, onResult, std::move (analyser), std::move (playing));
    analysisEngine->setBackgroundEnabled (backgroundWorkAllowed.load (std::memory_order_relaxed));

    startThread (juce::Thread::Priority::low);
}

LibraryService::~LibraryService()
{
    JUCE_ASSERT_MESSAGE_THREAD
    // The analysis thread stops first, so no result arrives while the library thread winds
    // down; the engine object lives on until then, since a library task may still queue on it.
    // Never killed: a thread that overruns the time-out is logged and waited for.
    stopThreads (stopTimeoutMs);
    analysisEngine.reset();

    masterReference.clear();

    {
        const juce::ScopedLock sl (lock);
        deckLoadQueue.clear();
        urgentQueue.clear();
        regularQueue.clear();
        pendingResults.clear();
    }
    db.close(); // the library thread has ended
}

void LibraryService::enqueueTask (Task task, bool urgent)
{
    if (task == nullptr)
        return;
    {
        const juce::ScopedLock sl (lock);
        (urgent ? urgentQueue : regularQueue).push_back (std::move (task));
    }
    wakeUp.signal();
}

void LibraryService::enqueueWrite (std::function<void (LibraryDatabase&)> write)
{
    enqueueTask (
        [this, write = std::move (write)]
        {
            if (!database().isOpen())
                return;
            write (database());
            notifyLibraryChanged();
        },
        false);
}

void LibraryService::enqueueDeckLoad (Task task)
{
    {
        const juce::ScopedLock sl (lock);
        deckLoadQueue.push_back (std::move (task));
    }
    wakeUp.signal();
}

bool LibraryService::hasUrgentTasks() const
{
    const juce::ScopedLock sl (lock);
    return !deckLoadQueue.empty() || !urgentQueue.empty();
}

bool LibraryService::runNextTask()
{
    KELVO_ASSERT_LIBRARY_THREAD
    Task task;
    {
        const juce::ScopedLock sl (lock);
        auto& queue = !deckLoadQueue.empty() ? deckLoadQueue
                      : !urgentQueue.empty() ? urgentQueue
                                             : regularQueue;
        if (queue.empty())
            return false;
        task = std::move (queue.front());
        queue.pop_front();
    }

    try
    {
        task();
    }
    catch (const std::exception& e)
    {
        juce::Logger::writeToLog ("LibraryService: Job fehlgeschlagen: " + juce::String::fromUTF8 (e.what()));
    }
    return true;
}

void LibraryService::run()
{
    ThreadRole::mark (ThreadRole::library);
    // Deck loads and the panels' requests wait on this thread, so it stays ahead of the analysis.
    kelvo::threadpriority::lowerCurrentThread (kelvo::threadpriority::Level::requests);
    while (!threadShouldExit())
    {
        if (!runNextTask())
            wakeUp.wait (idleWaitMs);
    }
}

void LibraryService::notifyLibraryChanged()
{
    juce::MessageManager::callAsync (
        [weak = juce::WeakReference<LibraryService> (this)]
        {
            if (auto* service = weak.get())
                if (service->onLibraryChanged != nullptr)
                    service->onLibraryChanged();
        });
}

void LibraryService::start (const juce::File& databaseFile,
                            std::function<void (const juce::String&)> onOpened)
{
    enqueueTask (
        [this, databaseFile, onOpened = std::move (onOpened)]
        {
            // A library on a read-only disk still shows its tracks; the data folder's notice has
            // said that nothing is saved.
            const bool folderWritable =
                ::access (databaseFile.getParentDirectory().getFullPathName().toRawUTF8(), W_OK) == 0;
            const bool exists = databaseFile.existsAsFile();
            // A library of a newer program is read only: its schema is not ours to change.
            const int storedVersion = exists ? LibraryDatabase::storedSchemaVersion (databaseFile) : 0;
            madeByNewerVersion = storedVersion > LibraryDatabase::schemaVersion;
            // A library that cannot take a write (its file, log or index write-protected, a full
            // disk) is only read too: an edit would otherwise change a file and then lose its row.
            auto unwritable = exists ? LibraryDatabase::unwritableFileOf (databaseFile) : std::nullopt;
            const auto access = exists && (!folderWritable || madeByNewerVersion || unwritable)
                                    ? LibraryDatabase::Access::readOnly
                                    : LibraryDatabase::Access::readWrite;
            auto error = database().open (databaseFile, access);
            if (error.isEmpty() && !database().isReadOnly())
                if (const auto refused = database().probeWrite(); refused.isNotEmpty())
                {
                    juce::Logger::writeToLog ("LibraryService: Bibliothek nimmt keine Schreibzugriffe an (" +
                                              refused + "), nur gelesen");
                    unwritable = databaseFile;
                    error = database().open (databaseFile, LibraryDatabase::Access::readOnly);
                }
            openError = error;
            if (error.isNotEmpty())
                juce::Logger::writeToLog ("LibraryService: DB-Fehler: " + error);
            else
                juce::Logger::writeToLog (juce::String::fromUTF8 ("LibraryService: Bibliothek geöffnet (") +
                                          juce::String (database().countTracks()) + " Tracks" +
                                          (database().isReadOnly()
                                               ? juce::String::fromUTF8 (", schreibgeschützt)")
                                               : juce::String (")")));

            // Before the opened callback, so that its receiver already knows of the alert. A library
            // that cannot even be made in its folder is left to the data folder's notice, which
            // says that the library may appear empty: the user is told once.
            auto alert = library::openAlertMessage (databaseFile, error, database().getSafetyCopyOutcome());
            if (error.isEmpty() && madeByNewerVersion)
            {
                juce::Logger::writeToLog ("LibraryService: Bibliothek von einer neueren Version (Schema " +
                                          juce::String (storedVersion) + "), nur gelesen");
                alert = library::newerVersionMessage (databaseFile);
            }
            else if (error.isEmpty() && unwritable && folderWritable)
            {
                juce::Logger::writeToLog ("LibraryService: Bibliothek nicht beschreibbar, nur gelesen: " +
                                          unwritable->getFullPathName());
                alert = library::unwritableLibraryMessage (*unwritable);
            }
            if (alert.isNotEmpty() && (exists || folderWritable))
                juce::MessageManager::callAsync (
                    [weak = juce::WeakReference<LibraryService> (this), alert]
                    {
                        if (auto* service = weak.get())
                            if (service->onAlert != nullptr)
                                service->onAlert (alert);
                    });

            if (onOpened != nullptr)
                juce::MessageManager::callAsync ([onOpened, error] { onOpened (error); });

            if (error.isEmpty() && !database().isReadOnly() &&
                backgroundWorkAllowed.load (std::memory_order_relaxed))
                startBackgroundWork();
        },
        false);
    // A task of its own, so that the first query need not wait for it.
    enqueueTask ([this, databaseFile] { removeLeftoverTagCopies (databaseFile); }, false);
}

void LibraryService::startBackgroundWork()
{
    // The backlog's scan of the library is a task of its own, so that queries asked for while the
    // library opened (the library table's first rows) go ahead of it.
    enqueueTask ([this] { queueAnalysisBacklog(); }, false);
    startCoverBacklog();
    enqueuePowerBackfill();
}

void LibraryService::setLowResourceMode (bool on)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const bool wasAllowed = backgroundWorkAllowed.exchange (!on, std::memory_order_relaxed);
    if (analysisEngine != nullptr)
        analysisEngine->setBackgroundEnabled (!on);

    if (on)
    {
        coverBacklogRunning.store (false, std::memory_order_relaxed);
        // The batch and the decks' running stem jobs both stop.
        audioEngine.getStemEngine().cancelAllWork();
        return;
    }

    if (!wasAllowed)
        enqueueTask (
            [this]
            {
                if (database().isOpen() && !database().isReadOnly() &&
                    backgroundWorkAllowed.load (std::memory_order_relaxed))
                    startBackgroundWork();
            },
            false);
}

std::set<juce::int64> LibraryService::getQueuedAnalysisTrackIds() const
{
    if (analysisEngine == nullptr)
        return {};
    const auto queued = analysisEngine->getQueuedTrackIds();
    return { queued.begin(), queued.end() };
}

std::uint64_t LibraryService::getAnalysisQueueRevision() const
{
    return analysisEngine != nullptr ? analysisEngine->getQueueRevision() : 0;
}

int LibraryService::getAnalysisPendingCount() const
{
    return analysisEngine != nullptr ? analysisEngine->getPendingCount() : 0;
}

void LibraryService::reorderAnalysisQueue (const std::vector<juce::int64>& trackIds)
{
    if (analysisEngine != nullptr)
        analysisEngine->reorderQueue ({ trackIds.begin(), trackIds.end() });
}

LibraryService::AnalysisStatus LibraryService::getAnalysisStatus() const
{
    AnalysisStatus status;
    if (analysisEngine == nullptr)
        return status;
    status.total = analysisEngine->getBatchTotal();
    status.done = analysisEngine->getDoneCount();
    status.currentTrackId = analysisEngine->getCurrentTrackId();
    status.progress = analysisEngine->getCurrentProgress();
    status.busy = analysisEngine->getCurrentStage();
    status.currentName = analysisEngine->getCurrentName();
    return status;
}

void LibraryService::stopStemBatch()
{
    audioEngine.getStemEngine().cancelBatch();
}
