/*
 * Answers requests for waveforms, rendered stripes and power contributors from the analysis stored
 * in the database, and runs two background jobs that queue missing analyses and fill in power
 * scores. Each getter queues a task that reads a track snapshot, decodes its blob and posts the
 * result through callAsync, also when there was nothing to deliver. The background jobs pass false
 * to enqueueTask where the getters pass true, and they check backgroundWorkAllowed. The power
 * backfill works through its list in steps that queue their own successor, so requests can run in
 * between.
 */
#include "library/LibraryService.h"

#include "analysis/WaveformData.h"
#include "settings/WaveformStripe.h"

namespace
{
// An empty blob gives a null pointer, which the callers treat as "no waveform" and not as an
// error.
std::shared_ptr<const WaveformData> decodeWaveform (const TrackAnalysisSnapshot& snapshot)
{
    if (snapshot.waveformBlob.isEmpty())
        return {};
    return WaveformData::fromBlob (snapshot.waveformBlob.getData(), snapshot.waveformBlob.getSize());
}

// The result is built from the vectors' own data pointers, so the vectors must stay alive and
// unchanged while the level is in use. With 1200, 1200, 1199 and 1200 entries the count is 1199,
// so no column is read past its end.
waveprofile::WaveformLevel levelOf (const std::vector<std::uint8_t>& peak,
                                    const std::vector<std::uint8_t>& low,
                                    const std::vector<std::uint8_t>& mid,
                                    const std::vector<std::uint8_t>& high)
{
    // The renderer reads all four columns up to the shortest one.
    const auto n = std::min ({ peak.size(), low.size(), mid.size(), high.size() });
    return { peak.data(), low.data(), mid.data(), high.data(), (int)n };
}

// The view points into the waveform, which is enough because the drawing finishes before this
// returns. Without a second level, secondRate and second keep their defaults.
juce::Image renderStripe (const WaveformData& waveform, int width, int height, const StoredDeckState& state)
{
    waveprofile::StripeWaveform view;
    view.columnRate = waveform.overviewRate;
    view.startOffset = waveform.overviewOffset;
    view.first =
        levelOf (waveform.overviewPeak, waveform.overviewLow, waveform.overviewMid, waveform.overviewHigh);
    if (waveform.hasSecondLevel())
    {
        view.secondRate = waveform.detailRate;
        view.second =
            levelOf (waveform.detailPeak, waveform.detailLow, waveform.detailMid, waveform.detailHigh);
    }

    waveprofile::StripeCues cues;
    cues.mainCue = state.cuePosition;
    cues.mainCueColour = state.cueColour;
    cues.mainCueLabel = state.cueLabel;
    // hotCueCount must not exceed StoredDeckState::numHotCues (8), since operator[] of std::array
    // does no range check.
    for (int i = 0; i < waveprofile::hotCueCount; ++i)
    {
        cues.hotCues[i] = state.hotCuePositions[(size_t)i];
        cues.hotCueColours[i] = state.hotCueColours[(size_t)i];
        cues.hotCueLabels[i] = state.hotCueLabels[(size_t)i];
    }

    // A transparent base and a duration of 0: the mini profile's colour, the waveform's length.
    return waveprofile::renderStripe (view, width, height, juce::Colour(), &cues, 0.0);
}

// The duration comes from the waveform itself, so only the tempo is needed from the snapshot. The
// getters take the contributors and the backfill takes the score of the same calculation.
power::Result contributorsOf (const WaveformData& waveform, double bpm)
{
    return power::computeContributors (waveform, bpm, power::waveformDuration (waveform));
}
} // namespace

// The callback gets a null waveform and zeros if the database is closed, the id is below 1 or
// loading throws. A track with a snapshot but no blob gives a null waveform together with its
// stored bpm and first beat, so test the pointer and not the tempo.
void LibraryService::getMainWaveformData (
    juce::int64 trackId, std::function<void (std::shared_ptr<const WaveformData>, double, double)> callback)
{
    if (callback == nullptr)
        return;

    // The task uses this, so the service must outlive its queued tasks. The closure posted at the
    // end holds only the callback and the results and no longer needs the service.
    enqueueTask (
        [this, trackId, callback = std::move (callback)]
        {
            std::shared_ptr<const WaveformData> waveform;
            double bpm = 0.0, firstBeat = 0.0;
            if (database().isOpen() && trackId > 0)
            {
                try
                {
                    const auto snapshot = database().getTrackAnalysisSnapshot (trackId);
                    waveform = decodeWaveform (snapshot);
                    bpm = snapshot.bpm;
                    firstBeat = snapshot.firstBeat;
                }
                catch (const std::exception& e)
                {
                    juce::Logger::writeToLog ("LibraryService: Waveform-Rohdaten laden fehlgeschlagen: " +
                                              juce::String::fromUTF8 (e.what()));
                    // Clear all three values together, so that a failure never delivers a tempo
                    // without its waveform.
                    waveform.reset();
                    bpm = firstBeat = 0.0;
                }
            }
            // Only the shared pointer is copied. The samples are const and can be read by several
            // owners at once.
            juce::MessageManager::callAsync ([callback, waveform, bpm, firstBeat]
                                             { callback (waveform, bpm, firstBeat); });
        },
        true);
}

// Draws inside the queued task and delivers a null image when there is no waveform, no valid id,
// no open database or an exception.
void LibraryService::getWaveformStripe (juce::int64 trackId, juce::int64 setId, int width, int height,
                                        std::function<void (juce::Image)> callback)
{
    if (callback == nullptr)
        return;

    enqueueTask (
        [this, trackId, setId, width, height, callback = std::move (callback)]
        {
            juce::Image image;
            if (database().isOpen() && trackId > 0)
            {
                try
                {
                    if (const auto waveform = decodeWaveform (database().getTrackAnalysisSnapshot (trackId)))
                    {
                        // The track's own state is the fallback. A record found for the set
                        // replaces it as a whole; cues from the two are not mixed.
                        auto state = database().loadDeckState (trackId);
                        if (setId > 0)
                            if (auto record = database().getKvoPlaylistTrackState (setId, trackId);
                                record.found)
                                state = std::move (record.state);
                        image = renderStripe (*waveform, width, height, state);
                    }
                }
                catch (const std::exception& e)
                {
                    juce::Logger::writeToLog ("LibraryService: Stripe rendern fehlgeschlagen: " +
                                              juce::String::fromUTF8 (e.what()));
                    image = {};
                }
            }
            juce::MessageManager::callAsync ([callback, image] { callback (image); });
        },
        true);
}

// The flag tells "nothing analysed" (false) apart from contributors that really hold default
// values (true).
void LibraryService::getTrackContributors (juce::int64 trackId,
                                           std::function<void (power::Contributors, bool)> callback)
{
    if (callback == nullptr)
        return;

    enqueueTask (
        [this, trackId, callback = std::move (callback)]
        {
            power::Contributors contributors;
            bool found = false;
            if (database().isOpen() && trackId > 0)
            {
                try
                {
                    const auto snapshot = database().getTrackAnalysisSnapshot (trackId);
                    if (const auto waveform = decodeWaveform (snapshot))
                    {
                        contributors = contributorsOf (*waveform, snapshot.bpm).contributors;
                        found = true;
                    }
                }
                catch (const std::exception& e)
                {
                    juce::Logger::writeToLog ("LibraryService: Contributors fehlgeschlagen: " +
                                              juce::String::fromUTF8 (e.what()));
                    contributors = {};
                    found = false;
                }
            }
            juce::MessageManager::callAsync ([callback, contributors, found]
                                             { callback (contributors, found); });
        },
        true);
}

// Tracks without a waveform and tracks that failed are absent from the map, so look ids up instead
// of expecting an entry for each. The id list is copied into the task because the caller's vector
// may be gone when it runs.
void LibraryService::getTrackContributorsBatch (const std::vector<juce::int64>& trackIds,
                                                std::function<void (ContributorMap)> callback)
{
    if (callback == nullptr)
        return;

    enqueueTask (
        [this, trackIds, callback = std::move (callback)]
        {
            ContributorMap result;
            if (database().isOpen())
            {
                for (auto id : trackIds)
                {
                    // Duplicates cost no second read once a result exists: 5, 5, 0, 7 loads only 5
                    // and 7.
                    if (id < 1 || result.count (id) != 0)
                        continue;
                    // The try block sits inside the loop, so a failing track loses only its own
                    // entry.
                    try
                    {
                        const auto snapshot = database().getTrackAnalysisSnapshot (id);
                        if (const auto waveform = decodeWaveform (snapshot))
                            result.emplace (id, contributorsOf (*waveform, snapshot.bpm).contributors);
                    }
                    catch (const std::exception& e)
                    {
                        juce::Logger::writeToLog ("LibraryService: Contributor-Batch Track " +
                                                  juce::String (id) +
                                                  " fehlgeschlagen: " + juce::String::fromUTF8 (e.what()));
                    }
                }
            }
            // Without mutable the captured map would be const and the inner std::move would copy
            // it.
            juce::MessageManager::callAsync ([callback, result = std::move (result)]() mutable
                                             { callback (std::move (result)); });
        },
        true);
}

// Only queues the work; queueAnalysisBacklog has to run on the library thread.
void LibraryService::refreshAnalysisQualityBacklog()
{
    enqueueTask ([this] { queueAnalysisBacklog(); }, false);
}

void LibraryService::queueAnalysisBacklog()
{
    KELVO_ASSERT_LIBRARY_THREAD
    if (!backgroundWorkAllowed.load (std::memory_order_relaxed) || !database().isOpen())
        return;

    try
    {
        const auto candidates = database().listTracksNeedingAnalysis (AnalysisEngine::currentAnalysisVersion);
        for (const auto& [trackId, path] : candidates)
        {
            const juce::File file (path);
            // Tracks whose file is currently absent are passed over, and nothing about them is
            // written to the database.
            if (analysisEngine != nullptr && path.isNotEmpty() && file.existsAsFile())
                analysisEngine->enqueue (trackId, path, false);
        }
        if (!candidates.empty())
            juce::Logger::writeToLog ("LibraryService: " + juce::String ((int)candidates.size()) +
                                      " Tracks zur Analyse eingereiht");
    }
    catch (const std::exception& e)
    {
        juce::Logger::writeToLog ("LibraryService: Analyse-Backlog fehlgeschlagen: " +
                                  juce::String::fromUTF8 (e.what()));
    }
}

// This check merely saves a pointless task. The steps check again, because the flag can change
// before they run.
void LibraryService::enqueuePowerBackfill()
{
    if (backgroundWorkAllowed.load (std::memory_order_relaxed))
        enqueueTask ([this] { runPowerBackfill(); }, false);
}

void LibraryService::runPowerBackfill()
{
    if (!database().isOpen())
        return;

    std::vector<juce::int64> ids;
    try
    {
        // The ids are listed once per run, and the steps then share this list.
        ids = database().listTracksNeedingPowerScore();
    }
    catch (const std::exception& e)
    {
        juce::Logger::writeToLog ("LibraryService: Power-Backfill-Query fehlgeschlagen: " +
                                  juce::String::fromUTF8 (e.what()));
        return;
    }

    if (!ids.empty())
        powerBackfillStep (std::move (ids), 0);
}

// Handles at most powerBackfillStepSize tracks from index on, then queues the rest. With a step
// size of 20, 50 ids would run as 0-19, 20-39 and 40-49.
void LibraryService::powerBackfillStep (std::vector<juce::int64> trackIds, size_t index)
{
    KELVO_ASSERT_LIBRARY_THREAD
    const auto allowed = [this] { return backgroundWorkAllowed.load (std::memory_order_relaxed); };
    if (!allowed())
        return;

    const auto end = std::min (trackIds.size(), index + (size_t)powerBackfillStepSize);
    int updated = 0;

    for (; index < end; ++index)
    {
        // Returning ends the whole run, as no further step is queued.
        if (threadShouldExit() || !allowed())
            return;
        // Breaking leaves index on the track not yet handled, so the next step resumes exactly
        // there after the urgent work.
        if (hasUrgentTasks())
            break;

        try
        {
            const auto snapshot = database().getTrackAnalysisSnapshot (trackIds[index]);
            if (const auto waveform = decodeWaveform (snapshot))
            {
                const auto score = contributorsOf (*waveform, snapshot.bpm).score;
                // A score of 0 or less is not stored, and larger ones are capped: 1.3 is written
                // as 1.0.
                if (score > 0.0)
                {
                    database().setPowerScore (trackIds[index], std::min (score, 1.0));
                    ++updated;
                }
            }
        }
        catch (const std::exception&)
        {
            // One track's failure must not stop the backfill; it is listed again next time.
        }
    }

    // One notification per step, not one per track, keeps listeners from refreshing for each
    // score.
    if (updated > 0)
        notifyLibraryChanged();

    // The list is moved from step to step. The lambda must be mutable so that it can move the list
    // out again.
    if (index < trackIds.size() && !threadShouldExit())
        enqueueTask ([this, ids = std::move (trackIds), index]() mutable
                     { powerBackfillStep (std::move (ids), index); },
                     false);
}
