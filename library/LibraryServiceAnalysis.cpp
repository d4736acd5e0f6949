#include "library/LibraryService.h"

#include "analysis/PowerScore.h"
#include "audio/AudioEngine.h"
#include "settings/Settings.h"

namespace
{
constexpr double noPowerScore = -1.0;
// Below this the analysed downbeat is not shown on the deck.
constexpr double minDownbeatConfidence = 0.5;
} // namespace

void LibraryService::handleAnalysisResult (juce::int64 trackId, const AnalysisEngine::Result& result)
{
    // Analysis thread: copy and queue, nothing more.
    enqueueTask ([this, trackId, result] { storeAnalysisResult (trackId, result); }, false);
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
        auto& deck = audioEngine.getDeck (d);
        const auto track = deck.getCurrentTrack();
        if (track == nullptr || track->trackId != trackId)
            continue;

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

    if (onTrackUpdated != nullptr)
        onTrackUpdated (trackId);
}
