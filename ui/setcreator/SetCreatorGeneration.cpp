/*
 * Builds a set in asynchronous steps: the controls are read into planner parameters, the library
 * delivers the source's rows, energy and danceability values are fetched in chunks if the targets
 * need them, and a single worker thread runs the planner. The output goes back to the message
 * thread, where it replaces the current set and refreshes the page. requestId ties the steps
 * together: a step whose run id no longer matches drops its data. The worker uses only data handed
 * to it, never the panel's members. Sets planned elsewhere enter through the same final step.
 */
#include "ui/setcreator/SetCreatorPanel.h"

#include "library/LibraryService.h"
#include "settings/Localisation.h"

namespace
{
// The BPM range counts as open at the ends of its slider: a lower thumb up to 60.5 or an upper one
// from 199.5 sets no limit.
constexpr double openBpmLow = 60.5;
constexpr double openBpmHigh = 199.5;
constexpr double preferredBpmOff = 0.5;
constexpr int shapeCount = 5;
constexpr double harmonicWeightStrict = 0.95;
constexpr double harmonicWeightBalanced = 0.7;
constexpr double harmonicWeightFree = 0.2;
// Positions of the two targets in variantTargets; a negative target there means it is not in use.
constexpr int energyTarget = 0;
constexpr int danceabilityTarget = 1;

// Planning needs a tempo and an existing file. generate and planFromRows share this test, so
// values are fetched only for rows that can become candidates.
bool isUsable (const TrackRow& row)
{
    return row.bpm > 0.0 && !row.missing;
}
} // namespace

juce::ThreadPool& SetCreatorPanel::setPlannerPool()
{
    // One process-wide planning thread; low rather than background priority, which is SCHED_IDLE
    // on Linux and starves while analysis keeps the cores busy.
    struct Holder
    {
        // A single thread means that planning jobs run one after another.
        juce::ThreadPool pool{ 1, 0, juce::Thread::Priority::low };
        ~Holder()
        {
            // Wait for a running job instead of letting the pool's destructor kill its thread.
            pool.removeAllJobs (true, -1);
        }
    };
    // Built on first use and destroyed at program exit, where the destructor above waits without a
    // time limit for a running job.
    static Holder holder;
    return holder.pool;
}

// Reads the controls into one value, so later changes on the page cannot affect a run that has
// already started.
setplan::Params SetCreatorPanel::buildParams() const
{
    setplan::Params p;
    p.minutes = minutesSlider.getValue();
    // Item ids start at 1 and the planner's index at 0; an empty box gives -1, which is limited to
    // 0.
    p.curveShape = juce::jlimit (0, shapeCount - 1, shapeBox.getSelectedId() - 1);
    p.character = juce::jlimit (0, (int)setplan::characterCustom, characterBox.getSelectedId() - 1);
    p.variantTargets = variantTargets;
    // 0 stands for no limit: a thumb at 60 gives 0, one at 90 gives 90.
    p.bpmMin = bpmRangeSlider.getMinValue() > openBpmLow ? bpmRangeSlider.getMinValue() : 0.0;
    p.bpmMax = bpmRangeSlider.getMaxValue() < openBpmHigh ? bpmRangeSlider.getMaxValue() : 0.0;
    p.startBpm = preferredBpmSlider.getMinValue() > preferredBpmOff ? preferredBpmSlider.getMinValue() : 0.0;
    p.endBpm = preferredBpmSlider.getMaxValue() > preferredBpmOff ? preferredBpmSlider.getMaxValue() : 0.0;
    p.strictBpmWindow = strictBpmToggle.getToggleState();
    const int keyMode = keyModeBox.getSelectedId();
    // Any choice other than the first two, including none, gets the weakest weight.
    p.harmonicWeight = keyMode == 1   ? harmonicWeightStrict
                       : keyMode == 2 ? harmonicWeightBalanced
                                      : harmonicWeightFree;
    p.keyMoveLimits = keyMoveLimits;
    p.preferredKeys.clear();
    for (const auto& k : preferredKeys)
        p.preferredKeys.add (k);
    for (const auto& k : excludedKeys)
        p.excludedKeys.add (k);
    p.energyStart = energyStartSlider.getValue();
    p.energyMax = energyMaxSlider.getValue();
    p.energyEnd = energyEndSlider.getValue();
    p.peaks = (int)peaksSlider.getValue();
    p.reliefDepth = reliefSlider.getValue();
    p.variety = varietySlider.getValue();
    p.creativity = creativitySlider.getValue();
    p.noArtistInARow = noSameArtistToggle.getToggleState();
    p.artistDistance = (int)artistDistanceSlider.getValue();
    p.maxTracksPerArtist = (int)maxPerArtistSlider.getValue();
    p.allowKeyClashes = allowKeyClashToggle.getToggleState();
    p.mandatoryTrackIds.assign (mandatoryIds.begin(), mandatoryIds.end());
    p.excludedTrackIds.assign (excludedIds.begin(), excludedIds.end());
    // Only a placeholder; generate puts in the seed of the run.
    p.seed = 0;
    return p;
}

// Starts a run unless one is in progress. The buttons stay disabled until installOutput has taken
// over the result.
void SetCreatorPanel::generate()
{
    if (isGenerating)
        return;
    // Taken before anything changes, because the finished run will replace the current set.
    pushUndo();
    isGenerating = true;
    // A new number makes callbacks of earlier runs recognise themselves as outdated.
    const int runId = ++requestId;
    ++generationCount;
    auto params = buildParams();
    // The counter rises with each run, so repeating a run with the same settings uses a different
    // seed.
    params.seed = generationCount;

    generateButton.setEnabled (false);
    variationButton.setEnabled (false);
    generateButton.setButtonText (tr ("Set wird erstellt…"));
    statusText = tr ("Tracks werden geladen…");
    refreshStatusLine();
    repaint (areas.footer);

    LibraryDatabase::Query query;
    query.sortColumn = "title";
    query.ascending = true;
    query.playlistId = selectedSourcePlaylist();

    juce::WeakReference<SetCreatorPanel> weak (this);
    library.queryTracks (
        query,
        [weak, runId, params] (std::vector<TrackRow> rows) mutable
        {
            auto* self = weak.get();
            // The panel may have been closed or a newer request started while the library was
            // working.
            if (self == nullptr || runId != self->requestId)
                return;
            // Timing starts once the rows are there, so the logged duration leaves out the library
            // query.
            const double start = juce::Time::getMillisecondCounterHiRes();
            // The values are needed only if the custom character is chosen and at least one of the
            // two targets is set; otherwise the fetch is skipped.
            const bool needsContributors =
                params.character == setplan::characterCustom &&
                (params.variantTargets[energyTarget] >= 0 || params.variantTargets[danceabilityTarget] >= 0);
            if (!needsContributors)
            {
                self->planFromRows (runId, std::move (params), std::move (rows), {}, start);
                return;
            }

            std::map<juce::int64, power::Contributors> known;
            std::vector<juce::int64> missing;
            for (const auto& row : rows)
            {
                if (row.id <= 0 || !isUsable (row) || known.count (row.id) > 0)
                    continue;
                // Values from earlier runs are reused, so only tracks not seen before have to be
                // requested.
                const auto cached = self->contributorCache.find (row.id);
                if (cached != self->contributorCache.end())
                    known.emplace (row.id, cached->second);
                else
                    missing.push_back (row.id);
            }
            self->statusText = tr ("Energie und Tanzbarkeit werden geladen…");
            self->refreshStatusLine();
            if (missing.empty())
            {
                self->planFromRows (runId, std::move (params), std::move (rows), std::move (known), start);
                return;
            }
            // Shared by the chain of chunk callbacks, which hand it on until all ids are done.
            auto fetch = std::make_shared<ContributorFetch>();
            fetch->runId = runId;
            fetch->params = std::move (params);
            fetch->rows = std::move (rows);
            fetch->contributors = std::move (known);
            fetch->ids = std::move (missing);
            fetch->startMs = start;
            ++self->contributorBatches;
            self->fetchContributorChunk (fetch);
        });
}

// Fetches one chunk and calls itself from the callback, so only one request of a run is waiting at
// a time. With a chunk size of 100, 250 ids would take three requests, and the fourth call starts
// the planning.
void SetCreatorPanel::fetchContributorChunk (std::shared_ptr<ContributorFetch> fetch)
{
    if (fetch->next >= fetch->ids.size())
    {
        planFromRows (fetch->runId, std::move (fetch->params), std::move (fetch->rows),
                      std::move (fetch->contributors), fetch->startMs);
        return;
    }
    // One library task per chunk, so that a deck load queued meanwhile waits for one chunk only.
    const auto end = juce::jmin (fetch->ids.size(), fetch->next + (size_t)contributorChunkSize);
    const std::vector<juce::int64> chunk (fetch->ids.begin() + (std::ptrdiff_t)fetch->next,
                                          fetch->ids.begin() + (std::ptrdiff_t)end);
    // Advanced before the request, so the callback continues with the next chunk.
    fetch->next = end;
    juce::WeakReference<SetCreatorPanel> weak (this);
    library.getTrackContributorsBatch (chunk,
                                       [weak, fetch] (LibraryService::ContributorMap fetched)
                                       {
                                           auto* self = weak.get();
                                           // Returning here ends the chain for an outdated run; no
                                           // further chunks are requested.
                                           if (self == nullptr || fetch->runId != self->requestId)
                                               return;
                                           for (auto& [id, values] : fetched) // the batch's values win
                                               fetch->contributors[id] = values;
                                           self->fetchContributorChunk (fetch);
                                       });
}

// Hands the planning to the worker and posts the output back. The weak reference is only carried
// along by the job and resolved on the message thread, where the panel lives.
void SetCreatorPanel::planFromRows (int runId, setplan::Params params, std::vector<TrackRow> rows,
                                    std::map<juce::int64, power::Contributors> contributors, double startMs)
{
    juce::WeakReference<SetCreatorPanel> weak (this);
    // Held by shared pointers because the pool stores the job as a copyable function; copying it
    // then does not duplicate the rows.
    auto rowsShared = std::make_shared<std::vector<TrackRow>> (std::move (rows));
    auto contributorsShared =
        std::make_shared<std::map<juce::int64, power::Contributors>> (std::move (contributors));
    setPlannerPool().addJob (
        [weak, runId, params = std::move (params), rowsShared, contributorsShared, startMs]
        {
            juce::Thread::setCurrentThreadName ("Set Planner");
            auto output = std::make_shared<GenerationOutput>();
            output->contributors = std::move (*contributorsShared);
            // Counted before filtering, so installOutput can tell an empty source from one without
            // usable tracks.
            output->sourceRowCount = (int)rowsShared->size();
            auto list = std::make_shared<std::vector<setplan::Candidate>>();
            list->reserve (rowsShared->size());
            for (const auto& row : *rowsShared)
            {
                if (!isUsable (row))
                    continue;
                setplan::Candidate c;
                c.id = row.id;
                c.filePath = row.filePath;
                c.title = row.title;
                c.artist = row.artist;
                c.key = row.key;
                c.genre = row.genre;
                c.bpm = row.bpm;
                c.power = row.powerScore;
                c.durationSeconds = row.duration;
                c.rating = row.rating;
                c.gridConfidence = row.gridConfidence;
                // Tracks without fetched values keep the candidate's defaults.
                const auto found = output->contributors.find (row.id);
                if (found != output->contributors.end())
                {
                    c.energy = found->second.energy;
                    c.danceability = found->second.danceability;
                }
                list->push_back (std::move (c));
            }
            output->result = setplan::planSet (params, *list);
            // Handed over only after planning. The result's rows refer to candidates by index, so
            // list and result must stay together and the order must not change.
            output->candidates = std::move (list);
            output->elapsedMs = juce::Time::getMillisecondCounterHiRes() - startMs;
            juce::MessageManager::callAsync (
                [weak, runId, output]
                {
                    if (auto* self = weak.get())
                        self->installOutput (runId, *output, true);
                });
        });
}

// Installs a set that was planned elsewhere. It passes the current requestId, so the check in
// installOutput lets it through, and leaves the inspector tab alone.
void SetCreatorPanel::installResult (SetCandidateList list, setplan::Result planned)
{
    GenerationOutput output;
    output.candidates = list.shared();
    output.result = std::move (planned);
    output.sourceRowCount = (int)list.size();
    installOutput (requestId, output, false);
}

// Replaces the whole set and resets what belonged to the old one. The list is refreshed only after
// candidates and result are both in place, because its rows are looked up in them.
void SetCreatorPanel::installOutput (int runId, const GenerationOutput& output, bool fromRun)
{
    if (runId != requestId)
        return;
    isGenerating = false;
    markEdited();
    generateButton.setEnabled (true);
    variationButton.setEnabled (true);
    generateButton.setButtonText (tr ("Set erzeugen"));
    variationButton.setButtonText (tr ("Variante erzeugen"));
    // Cue edits and key changes belong to the set being replaced and must not carry over.
    cueStates.clear();
    keyOverrides.clear();
    // A new set shows its set check in full unless the inspector is pinned.
    if (fromRun && !inspectorPinned && inspectorTab == 3)
    {
        inspectorTab = 2;
        resized();
    }
    for (const auto& [id, values] : output.contributors)
    {
        // Kept for later runs, and marked as requested since the values are already here.
        contributorCache[id] = values;
        contributorRequested.insert (id);
    }
    candidates = SetCandidateList (output.candidates); // shared, not copied
    result = output.result;
    // The set starts out unsaved and unnamed. A caller of installResult that wants an id or a name
    // has to set it after this call.
    editedSetId = 0;
    setName.clear();
    saveButton.setButtonText (tr ("Als Playlist speichern"));

    const bool hasRows = !result.rows.empty();
    if (hasRows)
        warningText.clear();
    else if (output.sourceRowCount == 0)
        warningText = tr ("Die gewählte Quelle enthält keine Tracks.");
    else if (candidates.empty())
        warningText = tr ("Kein Track der Quelle ist analysiert (BPM fehlt) - zuerst analysieren.");
    else
        warningText = tr ("Kein Set möglich - Parameter/Regeln zu streng gewählt.");

    stopPreview();
    const auto now = juce::Time::getCurrentTime();
    statusText = tr ("Set generiert") + juce::String (juce::CharPointer_UTF8 ("  \xc2\xb7  ")) +
                 juce::String (now.getHours()) + ":" + juce::String (now.getMinutes()).paddedLeft ('0', 2);

    rowsList.updateContent();
    rowsList.repaint();
    rowsList.deselectAllRows(); // so that selecting row 0 runs the selection handling
    if (hasRows)
        rowsList.selectRow (0);
    else
        selectedRow = -1;
    // Asks for the values of the tracks in the set, because a run without targets has not fetched
    // any.
    for (const auto& row : result.rows)
        requestContributors (candidates[(size_t)row.candidateIndex].id);

    saveButton.setEnabled (hasRows);
    headerSaveButton.setEnabled (hasRows);
    refreshPreviewPane();
    refreshStatusLine();
    repaint();

    if (fromRun)
        juce::Logger::writeToLog ("Set Creator: request " + juce::String (runId) + " planned " +
                                  juce::String ((int)result.rows.size()) + " tracks from " +
                                  juce::String (output.sourceRowCount) + " rows in " +
                                  juce::String (output.elapsedMs, 1) + " ms (background)");
}
