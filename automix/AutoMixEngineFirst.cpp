// The first track and planned sets: choosing and starting a first track, planning a set from
// the pool with the set planner, and taking the next planned row.

#include "automix/AutoMixEngine.h"

#include "analysis/KeyNotation.h"
#include "audio/AudioEngine.h"
#include "library/LibraryService.h"
#include "setcreator/BpmTransitionCost.h"
#include "setcreator/SetPlanner.h"

#include <algorithm>
#include <optional>

namespace
{
// Compared with algorithm wherever PhraseMix has rules of its own. AutoMixEngineNext.cpp holds a
// constant of the same value, so the two have to change together.
constexpr int phraseMix = 1;

bool contains (const std::vector<std::int64_t>& ids, std::int64_t id)
{
    return std::find (ids.begin(), ids.end(), id) != ids.end();
}
} // namespace

// Queries the pool of the chosen source and goes on in the callback. A positive masterBpm becomes
// the tempo target; without one the target is 0 and halfDouble is set.
void AutoMixEngine::beginFirstTrack()
{
    state = waitingForFirstTrack;
    const double target = masterBpm > 0.0 ? masterBpm : 0.0;
    const bool halfDouble = masterBpm <= 0.0;
    queryPool (
        [this, target, halfDouble] (std::vector<TrackRow> rows)
        {
            // An empty answer for a folder source leads to an import of that folder. The flag
            // folderImportTried stops a loop: when the query after the import is empty too,
            // chooseFirstFromPool finds no candidate and the path ends in switchOff.
            if (rows.empty() && sourceFolder.isNotEmpty() && !folderImportTried)
                importFolderSource();
            else
                chooseFirstFromPool (std::move (rows), target, halfDouble);
        });
}

// Works in three steps: the worker lists the folder, the message thread starts the import, and the
// import's result callback calls beginFirstTrack again to query the pool anew. The worker step
// uses the folder path captured by value, so it does not read sourceFolder while the message
// thread may change it.
void AutoMixEngine::importFolderSource()
{
    folderImportTried = true;
    std::weak_ptr<int> token = aliveToken;
    // Listing a folder may take long (a network drive): on the worker.
    planWorker.addJob (
        [this, token, folder = juce::File (sourceFolder)]
        {
            juce::Array<juce::File> files;
            for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles,
                                                                    juce::File::FollowSymlinks::noCycles))
            {
                if (LibraryService::isAcceptedAudioFile (entry.getFile()))
                    files.add (entry.getFile());
                // Tested after each entry, so the list stops exactly at the limit and the
                // remaining entries of a very large folder are ignored.
                if (files.size() >= maxFolderSourceFiles)
                    break;
            }
            juce::MessageManager::callAsync (
                [this, token, files]
                {
                    // The token has to be tested before anything is done through this, because
                    // AutoMix may have been switched off while the folder was being listed.
                    if (token.expired())
                        return;
                    if (files.isEmpty())
                        return switchOff (
                            juce::String::fromUTF8 ("Der gewählte Ordner enthält keine Audiodateien"));
                    juce::Logger::writeToLog ("[AutoMix] Ordner-Quelle: " + juce::String (files.size()) +
                                              " Dateien nicht in der Bibliothek -> Import");
                    // The scan callbacks can run after this lambda has ended, so the result
                    // callback carries its own token, and both share the list of reasons through a
                    // shared_ptr.
                    std::weak_ptr<int> again = aliveToken;
                    // Why the import left files out, in the import's own words.
                    auto why = std::make_shared<juce::StringArray>();
                    library.scanFiles (
                        files,
                        [why] (LibraryService::ScanProgress progress)
                        {
                            // Reasons are taken from the final report alone and repeated texts are
                            // dropped: three files refused for the same reason give one entry.
                            if (progress.finished)
                                for (const auto& refusal : progress.leftOutReasons)
                                    why->addIfNotAlreadyThere (refusal.text());
                        },
                        [this, again, why] (std::vector<juce::int64> ids)
                        {
                            if (again.expired())
                                return;
                            // The time allowed for the tempo analysis starts when the import is
                            // done. Until this deadline takeFirstChoice answers a pool without
                            // tempos by asking again instead of switching off.
                            folderAnalysisDeadlineMs = clock() + folderAnalysisWaitMs;
                            if (ids.empty())
                            {
                                // Two reasons x and y become ": x, y", a suffix for a message;
                                // with no reasons the detail is empty.
                                stopDetail =
                                    why->isEmpty() ? juce::String() : ": " + why->joinIntoString (", ");
                                return switchOff (
                                    juce::String::fromUTF8 ("Die Dateien des Ordners ließen sich "
                                                            "nicht in die Bibliothek importieren"));
                            }
                            beginFirstTrack();
                        });
                });
        });
}

// Makes the pick on the worker from copies and hands it to takeFirstChoice on the message thread.
// The pool is moved into a shared_ptr, so the job can hold it without copying the rows again.
void AutoMixEngine::chooseFirstFromPool (std::vector<TrackRow> rows, double target, bool halfDouble)
{
    std::weak_ptr<int> token = aliveToken;
    auto pool = std::make_shared<std::vector<TrackRow>> (std::move (rows));
    // The job draws from a copy of random, so the worker leaves the member alone. The lambda is
    // mutable because nextDouble advances that copy, which then travels back with the result.
    planWorker.addJob (
        [this, token, pool, a = algorithm, target, halfDouble, failed = failedFirstTrackIds,
         generator = random]() mutable
        {
            const auto candidates = buildCandidates (*pool, a);
            // Tracks that failed as first track in this run are not tried again.
            const int pick = pickRandomTopCandidate (target, {}, 0, candidates, failed, halfDouble,
                                                     generator.nextDouble());
            // A negative pick means that no candidate qualifies and leaves chosen empty. The
            // candidate is copied out because the list ends with this job.
            std::optional<AutoMixCandidate> chosen;
            if (pick >= 0)
                chosen = candidates[(size_t)pick];
            // Freshly imported tracks get their tempo from the library's analysis shortly.
            const bool unanalysed =
                !pool->empty() &&
                std::none_of (pool->begin(), pool->end(), [] (const TrackRow& r) { return r.bpm > 0.0; });
            // Worked out even when a track was chosen; takeFirstChoice uses it only when chosen is
            // empty. The order matters: an empty pool also gives no candidates, so it has to be
            // tested before the PhraseMix refusal.
            juce::String whyNone;
            if (pool->empty())
                whyNone = juce::String::fromUTF8 ("Die gewählte Quelle enthält keine Tracks");
            else if (candidates.empty() && a == phraseMix)
                whyNone = automixpool::phraseEngineRefusal;
            else
                whyNone = "Kein spielbarer Track in der Quelle";
            juce::MessageManager::callAsync (
                [this, token, chosen, generator, whyNone, unanalysed]
                {
                    if (!token.expired())
                        takeFirstChoice (chosen, generator, whyNone, unanalysed);
                });
        });
}

// Has three outcomes: wait and ask again, switch off with the given reason, or load the chosen
// track.
void AutoMixEngine::takeFirstChoice (const std::optional<AutoMixCandidate>& chosen,
                                     const juce::Random& advanced, const juce::String& whyNone,
                                     bool unanalysed)
{
    // Stored before any return, so the next pick, including one after a retry, continues the
    // random sequence instead of repeating the same draw.
    random = advanced;
    if (!chosen && unanalysed && folderImportTried && clock() < folderAnalysisDeadlineMs)
    {
        // The folder's tracks were just imported: ask again once the analysis has had a moment.
        std::weak_ptr<int> token = aliveToken;
        juce::Timer::callAfterDelay (folderAnalysisRetryMs,
                                     [this, token]
                                     {
                                         // AutoMix may have been switched off or have moved on to
                                         // another state during the delay. Without the state test
                                         // a late timer could replace a first track that is
                                         // already in use.
                                         if (!token.expired() && state == waitingForFirstTrack)
                                             beginFirstTrack();
                                     });
        return;
    }
    if (!chosen)
    {
        if (!failedFirstTrackIds.empty())
            juce::Logger::writeToLog ("[AutoMix] Kein ladbarer erster Track; AutoMix aus");
        switchOff (whyNone);
        return;
    }
    loadFirstTrack (chosen->trackId, chosen->filePath);
}

// Shared by the random pick and the planned set. A first track goes to deck 0, which makes deck 1
// the next deck, and any earlier next track is forgotten.
void AutoMixEngine::loadFirstTrack (std::int64_t trackId, const juce::String& filePath)
{
    state = waitingForFirstTrack;
    currentDeck = 0;
    nextDeck = 1;
    nextTrackId = 0;
    // Counted as played at the moment of loading, so exclusionList already holds this track when
    // the next one is chosen.
    rememberPlayed (trackId);
    resetChannelStrip (0);
    firstTrackId = trackId;
    firstLoadStartMs = clock();
    // Read before the load is requested. A generation read afterwards might already be that of the
    // new load and could no longer tell it from an earlier one.
    firstLoadGeneration = audioEngine.getDeck (0).getLoadGeneration();
    library.loadIntoDeck (0, fileFromPath (filePath), 0);
}

// Starts an asynchronous chain: buildPlan queries the pool, planFromPool plans on the worker, and
// takePlan stores the result. The options, the exclusions and the seed are copied here, so changes
// made meanwhile do not reach a plan under way.
void AutoMixEngine::buildPlan (bool firstTrack)
{
    // Stays set until takePlan; prepareNext returns early while it is, so a second plan is not
    // started on top of this one.
    planBuilding = true;
    if (firstTrack)
        state = waitingForFirstTrack;
    auto options = planOptions;
    options.startEndBpm = masterBpm;
    auto excluded = exclusionList();
    // Failed first tracks are added for a first track only, and without duplicates, since a track
    // may already be in the history.
    if (firstTrack)
        for (auto id : failedFirstTrackIds)
            if (!contains (excluded, id))
                excluded.push_back (id);
    const int seed = planSeed;
    queryPool ([this, firstTrack, seed, options, excluded] (std::vector<TrackRow> rows)
               { planFromPool (std::move (rows), firstTrack, seed, options, excluded); });
}

void AutoMixEngine::planFromPool (std::vector<TrackRow> rows, bool firstTrack, int seed,
                                  const AutoMixPlanOptions& options,
                                  const std::vector<std::int64_t>& excluded)
{
    // Planning a large pool takes longer than a frame: the planner runs on the worker and the
    // result is taken on the message thread, unless AutoMix was switched off meanwhile.
    std::vector<std::int64_t> rest;
    // This is the shorter exclusion list for a second attempt. It leaves out the played tracks but
    // keeps PhraseMix rejections, which would otherwise come straight back into the plan.
    if (algorithm == phraseMix)
        rest = rejectedIds;
    // A first track that failed in this run stays out even when the history is forgotten.
    if (firstTrack)
        rest.insert (rest.end(), failedFirstTrackIds.begin(), failedFirstTrackIds.end());

    std::weak_ptr<int> token = aliveToken;
    auto pool = std::make_shared<std::vector<TrackRow>> (std::move (rows));
    planWorker.addJob (
        [this, token, pool, a = algorithm, firstTrack, seed, options, excluded, rest]
        {
            const auto candidates =
                std::make_shared<std::vector<setplan::Candidate>> (makePlanCandidates (*pool, a));
            auto result = setplan::planSet (setplan::paramsForAutoMix (options, excluded, seed), *candidates);
            // An empty plan may just mean that the history rules out the whole pool: with ten
            // tracks and all ten played, the first attempt has nothing to choose from. The second
            // attempt then runs with rest. With nothing excluded, a second attempt has nothing to
            // relax and is skipped.
            const bool planAgain = result.rows.empty() && !excluded.empty();
            if (planAgain)
                result = setplan::planSet (setplan::paramsForAutoMix (options, rest, seed), *candidates);

            std::vector<AutoMixPlanRow> rowsInOrder;
            for (const auto& r : result.rows)
            {
                // The planner's rows refer to candidates by index, so an index outside the list is
                // dropped rather than used to read past its end.
                if (r.candidateIndex < 0 || r.candidateIndex >= (int)candidates->size())
                    continue;
                const auto& c = (*candidates)[(size_t)r.candidateIndex];
                // The values are matched by position. A plan row takes the key before the tempo,
                // whereas AutoMixCandidate takes the tempo before the key.
                rowsInOrder.push_back ({ c.id, c.filePath, c.key, c.bpm, c.rating });
            }
            juce::MessageManager::callAsync (
                [this, token, firstTrack, planAgain, planned = std::move (rowsInOrder)]() mutable
                {
                    if (!token.expired())
                        takePlan (std::move (planned), firstTrack, planAgain);
                });
        });
}

void AutoMixEngine::takePlan (std::vector<AutoMixPlanRow> planned, bool firstTrack, bool historyForgotten)
{
    // The planner had to ignore the history, so it is cleared here too; otherwise loadNextPlanned
    // would skip the very rows that were just planned.
    if (historyForgotten)
        playedTrackIds.clear();
    plan = std::move (planned);
    planPos = 0;
    planBuilding = false;

    if (plan.empty())
    {
        // With no plan for the first track, AutoMix falls back to a random pick from the pool. For
        // a later track the plan stays empty, and the next prepareNext builds one with a new seed.
        if (firstTrack)
            beginFirstTrack();
        return;
    }
    if (firstTrack)
        loadFirstPlanned();
}

void AutoMixEngine::loadFirstPlanned()
{
    if (plan.empty())
        return;
    // Row 0 is used up here, so loadNextPlanned starts at row 1.
    planPos = 1;
    loadFirstTrack (plan.front().trackId, plan.front().filePath);
}

// Walks the plan from planPos and loads the first usable row. PhraseMix also asks for a fitting
// tempo and key, and falls back to the cheapest unfitting row. False means that the plan has
// nothing left to offer, upon which prepareNext builds a new one.
bool AutoMixEngine::loadNextPlanned (std::int64_t currentTrackId)
{
    const auto& deck = audioEngine.getDeck (currentDeck);
    const double target = masterBpm > 0.0 ? masterBpm : deck.published.bpm.load();
    const bool halfDouble = masterBpm <= 0.0;
    const juce::String referenceKey = deck.getKeyText();
    const bool referenceKnown = isKnownKey (referenceKey);

    int incompatible = 0;
    int cheapest = -1;
    double cheapestCost = 0.0;

    while (planPos < (int)plan.size())
    {
        // The position moves on before the row is judged, so skipped rows are used up as well. If
        // row 1 was played, row 2 does not fit and row 3 is loaded, the next call starts at row 4.
        const int index = planPos++;
        const auto& row = plan[(size_t)index];
        if (row.trackId == currentTrackId || contains (playedTrackIds, row.trackId) ||
            (algorithm == phraseMix && contains (rejectedIds, row.trackId)))
            continue;

        const AutoMixCandidate candidate{ row.trackId, row.filePath, row.bpm, row.key, row.rating };
        if (algorithm == phraseMix)
        {
            const bool tempoFits = bpmTransitionCost (target, row.bpm, automixpool::tempoTolerance,
                                                      halfDouble) <= automixpool::maxCompatibleTempoCost;
            // An unknown key on either side counts as fitting, so tracks without a key are judged
            // by tempo alone.
            const bool keyFits = !referenceKnown || !isKnownKey (row.key) ||
                                 keyDistance (referenceKey, row.key) <= automixpool::maxCompatibleKeyDistance;
            if (!(tempoFits && keyFits))
            {
                ++incompatible;
                const double cost = candidateCost (target, referenceKey, candidate, halfDouble);
                // The strict comparison keeps the earlier row on a tie: costs of 0.9, 0.6 and 0.6
                // leave the second row as the cheapest.
                if (cheapest < 0 || cost < cheapestCost)
                {
                    cheapest = index;
                    cheapestCost = cost;
                }
                continue;
            }
            if (incompatible > 0)
                juce::Logger::writeToLog ("[AutoMix V2] " + juce::String (incompatible) +
                                          " global inkompatible Plan-Kandidaten vor dem Laden uebersprungen");
        }
        // Assigned rather than just switched on, so a fallback used for an earlier candidate does
        // not carry over to one that fits.
        eqIsolationFallback = continuityMode;
        loadNextCandidate (candidate);
        return true;
    }

    // Reached once the plan is used up without a fitting row. The cheapest row is played with EQ
    // isolation instead of leaving the set without a next track.
    if (algorithm == phraseMix && cheapest >= 0)
    {
        const auto& row = plan[(size_t)cheapest];
        eqIsolationFallback = true;
        juce::Logger::writeToLog ("[AutoMix V2] Kein global kompatibler Plan-Kandidat; phrasengenauer "
                                  "EQ-Isolationsuebergang mit Kandidat " +
                                  juce::String (row.trackId));
        loadNextCandidate ({ row.trackId, row.filePath, row.bpm, row.key, row.rating });
        return true;
    }
    return false;
}
