#include "library/LibraryService.h"

#include "analysis/PowerScore.h"
#include "audio/AudioEngine.h"
#include "core/SaveFailures.h"
#include "settings/Localisation.h"
#include "settings/Settings.h"

#include <utility>

namespace
{
constexpr double noPowerScore = -1.0;
// Below this the analysed downbeat is not shown on the deck.
constexpr double minDownbeatConfidence = 0.5;
} // namespace

void LibraryService::handleAnalysisResult (juce::int64 trackId, const AnalysisEngine::Result& result)
{
    // Analysis thread: copy and queue, nothing more. One store task at a time takes what has
    // gathered, so results arriving at full speed cost one transaction per batch.
    bool queueStore = false;
    {
        const juce::ScopedLock sl (lock);
        pendingResults.push_back ({ trackId, result });
        queueStore = !std::exchange (resultStoreQueued, true);
    }
    if (queueStore)
        enqueueTask ([this] { storePendingResults(); }, false);
}

namespace
{
// A full or read-only disk only showed in the log: the user is told once per run.
void tellUnsavedAnalysis (const std::exception& e)
{
    const auto& loc = Localisation::instance();
    auto text = loc.translate ("Analyse-Ergebnisse konnten nicht gespeichert werden.");
    const auto reason = juce::String::fromUTF8 (
        kelvo::savefailures::reasonForDatabaseError (juce::String::fromUTF8 (e.what())));
    if (reason.isNotEmpty())
        text << " " << loc.translate (reason);
    kelvo::savefailures::report ("analysis", text);
}
} // namespace

void LibraryService::storePendingResults()
{
    KELVO_ASSERT_LIBRARY_THREAD
    std::vector<PendingResult> batch;
    {
        const juce::ScopedLock sl (lock);
        while (!pendingResults.empty() && (int)batch.size() < analysisWriteBatchSize)
        {
            batch.push_back (std::move (pendingResults.front()));
            pendingResults.pop_front();
        }
    }

    size_t stored = 0;
    try
    {
        if (database().isOpen() && !batch.empty())
        {
            LibraryDatabase::Transaction transaction (database().handle());
            // A query or a deck load waiting is served after this commit, not after the batch.
            for (; stored < batch.size() && (stored == 0 || !hasUrgentTasks()); ++stored)
            {
                try
                {
                    storeAnalysisResult (batch[stored].trackId, batch[stored].result);
                }
                catch (const std::exception& e)
                {
                    juce::Logger::writeToLog ("LibraryService: Analyse-Ergebnis nicht gespeichert: " +
                                              juce::String::fromUTF8 (e.what()));
                    tellUnsavedAnalysis (e);
                }
            }
            transaction.commit();
        }
        else
        {
            stored = batch.size(); // no database: nothing to store them in
        }
    }
    catch (const std::exception& e)
    {
        juce::Logger::writeToLog ("LibraryService: Job fehlgeschlagen: " + juce::String::fromUTF8 (e.what()));
        tellUnsavedAnalysis (e);
        stored = batch.size();
    }

    bool again = false;
    {
        const juce::ScopedLock sl (lock);
        // The results not reached go back to the front, in their order.
        for (auto i = batch.size(); i > stored; --i)
            pendingResults.push_front (std::move (batch[i - 1]));
        again = !pendingResults.empty();
        resultStoreQueued = again;
    }
    if (again)
        enqueueTask ([this] { storePendingResults(); }, false);
}

void LibraryService::storeAnalysisResult (juce::int64 trackId, const AnalysisEngine::Result& result)
{
    if (!database().isOpen())
        return;

    const bool lowResource = settings::daZoLowResMode.load (std::memory_order_relaxed);
    bool storedGridKept = false;

    if (result.ok)
    {
        juce::MemoryBlock blob;
        if (result.waveform != nullptr)
            blob = result.waveform->toBlob();

        double power = noPowerScore;
        if (result.waveform != nullptr && !lowResource)
        {
            const auto n = result.waveform->overviewPeak.size();
            if (n >= 1)
            {
                const double rate = result.waveform->overviewRate;
                const double duration = rate > 0.0 ? (double)n / rate : 0.0;
                power = power::computeContributors (*result.waveform, result.bpm, duration).score;
            }
        }

        // The row's length came from the file as it was imported; the analysis read the file as
        // it is now.
        if (result.durationSeconds > 0.0)
            database().storeMeasuredDuration (trackId, result.durationSeconds);

        storedGridKept = database().storeAnalysis (
            trackId, result.bpm, result.firstBeat, blob, result.key, result.confidence, result.firstDownbeat,
            result.downbeatConfidence, result.analysisVersion, power,
            LibraryDatabase::currentPowerScoreVersion, AnalysisStructures::fromResult (result),
            LibraryDatabase::analysisResultWrite, result.barOrigin);

        const juce::File file (database().getTrackPath (trackId));
        if (result.analysisVersion < AnalysisEngine::currentAnalysisVersion && file.existsAsFile() &&
            analysisEngine != nullptr)
            analysisEngine->enqueue (trackId, file.getFullPathName(), false);

        if (result.bpm > 0.0)
            juce::Logger::writeToLog ("Analyse: Track " + juce::String (trackId) + " -> " +
                                      juce::String (result.bpm, 2) + " BPM");
        else
            juce::Logger::writeToLog ("Analyse: Track " + juce::String (trackId) + " -> kein Beatgrid (" +
                                      result.error + ")");

        // "Beim Analysieren Stems mitgenerieren": the file joins the library stem batch. Not once
        // the service is shutting down, which has already cancelled the batch.
        if (!lowResource && isBackgroundWorkAllowed() &&
            settings::stemGenerateOnAnalysis.load (std::memory_order_relaxed) && !threadShouldExit() &&
            file.existsAsFile())
            audioEngine.getStemEngine().startBatch ({ file });
    }
    else
    {
        database().markAnalysisFailed (trackId);
        juce::Logger::writeToLog ("Analyse fehlgeschlagen: Track " + juce::String (trackId) + " (" +
                                  result.error + ")");
    }

    juce::MessageManager::callAsync (
        [weak = juce::WeakReference<LibraryService> (this), trackId, result, storedGridKept]
        {
            if (auto* service = weak.get())
                service->updateDecksAfterAnalysis (trackId, result, storedGridKept);
        });
}

void LibraryService::updateDecksAfterAnalysis (juce::int64 trackId, const AnalysisEngine::Result& result,
                                               bool storedGridKept)
{
    JUCE_ASSERT_MESSAGE_THREAD
    for (int d = 0; d < numDecks; ++d)
    {
        const auto& deck = audioEngine.getDeck (d);
        const auto track = deck.getCurrentTrack();
        if (deck.getState() == Deck::State::Loading)
        {
            if (loadingTrackIds[(size_t)d] == trackId)
                lateAnalyses[(size_t)d].reset (new LateAnalysis{ trackId, result, storedGridKept });
        }
        else if (track != nullptr && track->trackId == trackId)
        {
            applyAnalysisToDeck (d, result, storedGridKept);
        }
    }

    if (onTrackUpdated != nullptr)
        onTrackUpdated (trackId);
}

void LibraryService::applyAnalysisToDeck (int d, const AnalysisEngine::Result& result, bool storedGridKept)
{
    JUCE_ASSERT_MESSAGE_THREAD
    {
        auto& deck = audioEngine.getDeck (d);
        deck.setAnalysisPending (false);

        // A grid the DJ is editing, or a locked or user grid the database kept, stays on the
        // deck; the analysed grid would be gone again at the next load.
        if (!storedGridKept && !deck.isGridEditing())
        {
            if (result.bpm > 0.0)
            {
                const bool downbeatTrusted = result.downbeatConfidence >= minDownbeatConfidence;
                deck.setBeatgrid (result.bpm, result.firstBeat, downbeatTrusted ? result.firstDownbeat : -1.0,
                                  downbeatTrusted ? result.barOrigin : -1.0);
            }
            deck.setAnalysisConfidence (result.confidence, result.downbeatConfidence);
        }

        if (result.waveform != nullptr)
            deck.setWaveform (result.waveform);

        if (result.key.isNotEmpty())
            deck.setKey (result.key);
    }
}
