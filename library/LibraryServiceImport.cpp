#include "library/LibraryService.h"

#include "audio/AudioEngine.h"
#include "audiofile/AudioFileAccess.h"
#include "library/FolderWalk.h"
#include "library/LibraryLocation.h"
#include "library/tags/FileMetadata.h"
#include "settings/Localisation.h"

namespace
{
// Longest stretch of the folder walk in one task; a deck load waits at most this long for it.
constexpr double walkStepBudgetMs = 20.0;

// A new file whose header no decoder opens, or that holds no audio (an empty file): it is no
// track and is left out of the import.
struct NotAudio
{
};
} // namespace

// One import from request to final report. The walk and the batches each run as their own
// task and queue the next, so that urgent work (deck loads, queries) runs between them.
struct LibraryService::ImportJob
{
    juce::Array<juce::File> files;
    ProgressCallback onProgress;
    ImportedCallback onImported;
    ScanProgress progress;
    std::vector<juce::int64> ids;
    juce::StringArray added;
    int next = 0; // the first file not yet handled
    juce::String error;
    std::unique_ptr<FolderWalk> walk;
    juce::StringArray leftOut;
    std::vector<ImportRefusal> leftOutReasons;
    juce::StringArray failedFiles;
    std::vector<ImportRefusal> failedReasons;
    bool errorIsText = false; // error is a translated text of its own, not a database error

    void leaveOut (const juce::String& shown, const ImportRefusal& why)
    {
        leftOut.add (shown);
        leftOutReasons.push_back (why);
    }
};

bool LibraryService::isAcceptedAudioFile (const juce::File& file)
{
    return file.hasFileExtension (acceptedExtensions);
}

void LibraryService::scanFiles (const juce::Array<juce::File>& files, ProgressCallback onProgress,
                                ImportedCallback onImported)
{
    if (importRunning.exchange (true))
    {
        if (onImported != nullptr)
            juce::MessageManager::callAsync ([onImported] { onImported ({}); });
        return;
    }
    importCancelled.store (false);

    auto job = std::make_shared<ImportJob>();
    for (const auto& file : files)
    {
        const auto path = file.getFullPathName();
        if (path.isEmpty() || file.isDirectory())
            continue;
        const auto shown = FolderWalk::readableName (path.toRawUTF8());
        if (!FolderWalk::isHoldableName (file.getFileName().toRawUTF8()))
            job->leaveOut (shown, ImportRefusal::unreadableName());
        else if (!audiofile::isRegularFile (file))
            job->leaveOut (shown,
                           file.exists() ? ImportRefusal::ofSpecialFile (file) : ImportRefusal::missing());
        else if (!isAcceptedAudioFile (file))
            job->leaveOut (shown, ImportRefusal::notAudioExtension());
        else
            job->files.add (file);
    }
    job->onProgress = std::move (onProgress);
    job->onImported = std::move (onImported);

    enqueueTask ([this, job] { runImport (job); }, false);
}

void LibraryService::scanFolder (const juce::File& folder, ProgressCallback onProgress)
{
    if (importRunning.exchange (true))
        return;
    importCancelled.store (false);

    auto job = std::make_shared<ImportJob>();
    job->onProgress = std::move (onProgress);
    job->walk = std::make_unique<FolderWalk> (folder, acceptedExtensions);

    enqueueTask ([this, job] { runFolderWalkStep (job); }, false);
}

void LibraryService::cancelImport()
{
    importCancelled.store (true);
}

bool LibraryService::importShouldStop() const
{
    return importCancelled.load() || threadShouldExit();
}

void LibraryService::runFolderWalkStep (const std::shared_ptr<ImportJob>& job)
{
    guardImportStep (
        job,
        [&]
        {
            const auto started = juce::Time::getMillisecondCounterHiRes();
            const bool done = job->walk->step (
                [&]
                {
                    return importShouldStop() || hasUrgentTasks() ||
                           juce::Time::getMillisecondCounterHiRes() - started > walkStepBudgetMs;
                });

            if (!done && !importShouldStop())
            {
                enqueueTask ([this, job] { runFolderWalkStep (job); }, false);
                return;
            }

            for (const auto& folder : job->walk->getUnreadableFolders())
                juce::Logger::writeToLog (
                    juce::String::fromUTF8 ("LibraryService: Ordner nicht lesbar, übersprungen: ") + folder);
            job->progress.unreadableFolderCount = job->walk->getUnreadableFolders().size();
            job->leftOut = job->walk->getLeftOut();
            job->leftOutReasons = job->walk->getLeftOutReasons();
            job->files = job->walk->takeFiles();
            job->walk.reset();
            runImport (job);
        });
}

void LibraryService::runImport (const std::shared_ptr<ImportJob>& job)
{
    guardImportStep (
        job,
        [&]
        {
            if (!database().isOpen())
            {
                // Nothing was read: the report says why, in place of counts of 0.
                ScanProgress empty;
                empty.finished = true;
                empty.error = library::closedLibraryImportText (openError);
                // A library whose opening failed refuses the import for that
                // reason; before any opening there is nothing to tell.
                if (openError.isNotEmpty())
                    juce::Logger::writeToLog (
                        juce::String::fromUTF8 (
                            "LibraryService: Import nicht möglich, Bibliothek nicht geöffnet: ") +
                        openError + " (" + juce::String (job->files.size()) + " Dateien)");
                job->progress = empty;
                // Free before the report goes out: whoever reads it may start the next import.
                importRunning.store (false);
                reportProgress (*job);
                if (job->onImported != nullptr)
                    juce::MessageManager::callAsync ([callback = job->onImported] { callback ({}); });
                return;
            }

            // A library that is only read takes nothing: one report that says so, no file tried.
            if (database().isReadOnly())
            {
                juce::Logger::writeToLog (
                    juce::String::fromUTF8 ("LibraryService: Import nicht möglich, Bibliothek nur lesbar") +
                    (madeByNewerVersion ? juce::String::fromUTF8 (" (neuere Version)") : juce::String()) +
                    " (" + juce::String (job->files.size()) + " Dateien)");
                job->progress.totalCount = job->files.size() + job->leftOut.size();
                job->progress.processedCount = job->leftOut.size();
                job->progress.failedCount = job->files.size();
                job->error = library::readOnlyImportText (madeByNewerVersion);
                job->errorIsText = true;
                finishImport (*job);
                return;
            }

            // The entries left out so far count as handled: one count from the first report on.
            job->progress.totalCount = job->files.size() + job->leftOut.size();
            job->progress.processedCount = job->leftOut.size();
            reportProgress (*job);
            runImportBatch (job);
        });
}

void LibraryService::runImportBatch (const std::shared_ptr<ImportJob>& job)
{
    guardImportStep (job,
                     [&]
                     {
                         const int total = job->files.size();
                         if (job->next >= total || importShouldStop())
                         {
                             finishImport (*job);
                             return;
                         }

                         auto& formats = audioEngine.getTrackLoader().getFormatManager();
                         std::vector<juce::int64> batchIds;
                         juce::StringArray batchAdded;
                         {
                             LibraryDatabase::Transaction batch (database().handle());
                             const int first = job->next;
                             const int end = std::min (total, first + importBatchSize);

                             for (int i = first; i < end; ++i)
                             {
                                 // A shorter batch when urgent work waits: it runs after this commit.
                                 if (importShouldStop() || (i > first && hasUrgentTasks()))
                                     break;

                                 const auto& file = job->files.getReference (i);
                                 const auto path = file.getFullPathName();
                                 try
                                 {
                                     bool inserted = false;
                                     // The header is read for new rows anyway (their tags and length).
                                     const auto id = database().insertOrFindTrack (
                                         path,
                                         [&formats, &file]
                                         {
                                             auto meta = readFileMetadata (formats, file);
                                             if (meta.sampleRate <= 0.0 || meta.durationSeconds <= 0.0)
                                                 throw NotAudio{};
                                             return meta;
                                         },
                                         &inserted);
                                     if (id > 0)
                                     {
                                         batchIds.push_back (id);
                                         if (inserted)
                                             batchAdded.add (path);
                                     }
                                 }
                                 catch (const NotAudio&)
                                 {
                                     job->leaveOut (FolderWalk::readableName (path.toRawUTF8()),
                                                    ImportRefusal::ofUnplayable (file));
                                 }
                                 catch (const std::exception& e)
                                 {
                                     const auto reason = juce::String::fromUTF8 (e.what());
                                     juce::Logger::writeToLog ("LibraryService: Import fehlgeschlagen \"" +
                                                               path + "\": " + reason);
                                     job->failedFiles.add (FolderWalk::readableName (path.toRawUTF8()));
                                     job->failedReasons.push_back (ImportRefusal::notTaken (reason));
                                 }

                                 job->next = i + 1;
                                 auto& progress = job->progress;
                                 ++progress.processedCount;
                                 if (progress.processedCount % progressEveryFiles == 0 ||
                                     progress.processedCount == progress.totalCount)
                                 {
                                     progress.currentFileName = file.getFileName();
                                     reportProgress (*job);
                                 }
                             }

                             batch.commit();
                         }

                         // Only committed rows count as imported.
                         job->ids.insert (job->ids.end(), batchIds.begin(), batchIds.end());
                         job->added.addArray (batchAdded);

                         if (job->next < total && !importShouldStop())
                             enqueueTask ([this, job] { runImportBatch (job); }, false);
                         else
                             finishImport (*job);
                     });
}

void LibraryService::finishImport (ImportJob& job)
{
    auto& progress = job.progress;
    // The rows this import inserted and committed: a count of the whole library would also count
    // rows others added between the batches, or the whole library when it was never taken.
    progress.addedCount = job.added.size();

    try
    {
        // A library that is only read cannot take the flags.
        progress.missingCount = database().isReadOnly() ? 0 : database().refreshMissingFlags();
    }
    catch (const std::exception& e)
    {
        juce::Logger::writeToLog ("LibraryService: Missing-Check fehlgeschlagen: " +
                                  juce::String::fromUTF8 (e.what()));
        progress.missingCount = 0;
    }

    progress.finished = true;
    progress.addedFiles = std::move (job.added);
    progress.leftOutFiles = job.leftOut;
    progress.leftOutReasons = job.leftOutReasons;
    progress.checkedCount = progress.processedCount;
    for (int i = 0; i < job.leftOut.size(); ++i)
        juce::Logger::writeToLog ("LibraryService: Datei nicht importiert: " + job.leftOut[i] + " (" +
                                  job.leftOutReasons[(size_t)i].logText() + ")");
    progress.failedFiles = job.failedFiles;
    progress.failedReasons = job.failedReasons;
    progress.failedCount = std::max (progress.failedCount, job.failedFiles.size());
    if (job.error.isNotEmpty())
        progress.error = job.errorIsText
                             ? job.error
                             : Localisation::instance().translate (
                                   "Import abgebrochen, die Bibliothek konnte nicht geschrieben werden: ") +
                                   job.error;

    juce::Logger::writeToLog (
        juce::String::fromUTF8 ("LibraryService: Import fertig \xe2\x80\x94 ") +
        juce::String (progress.processedCount) + "/" + juce::String (progress.totalCount) + " Dateien, " +
        juce::String (progress.addedCount) + " neu, " + juce::String (progress.missingCount) + " fehlend, " +
        juce::String (progress.leftOutCount()) + " ausgelassen, " + juce::String (progress.failedCount) +
        " fehlgeschlagen");

    // Free before the final report goes out: a panel that shows it as done, or starts the next
    // import on it, finds no import running.
    importRunning.store (false);
    reportProgress (job);
    notifyLibraryChanged();

    if (job.onImported != nullptr)
        juce::MessageManager::callAsync ([callback = job.onImported, ids = std::move (job.ids)]() mutable
                                         { callback (std::move (ids)); });

    queueAnalysisBacklog();
    startCoverBacklog();
}

void LibraryService::guardImportStep (const std::shared_ptr<ImportJob>& job,
                                      const std::function<void()>& step)
{
    try
    {
        step();
    }
    catch (const std::exception& e)
    {
        // Beginning or committing a batch, or counting the tracks, failed: the open batch was
        // rolled back. The import ends here with its final report, so that the next one can run.
        job->error = juce::String::fromUTF8 (e.what());
        juce::Logger::writeToLog ("LibraryService: Import abgebrochen: " + job->error);
        job->walk.reset();
        if (!job->progress.finished)
            finishImport (*job);
    }
}

void LibraryService::reportProgress (const ImportJob& job) const
{
    if (job.onProgress != nullptr)
        juce::MessageManager::callAsync ([callback = job.onProgress, progress = job.progress]
                                         { callback (progress); });
}
