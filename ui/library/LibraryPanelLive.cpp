/*
 * Words the status line and keeps the table in step with the decks, the analysis and the stem
 * batch by polling. Each poll compares the present state with the values stored at the last one
 * and repaints only the rows concerned, through repaintTrack; the whole table is redrawn only when
 * a stem batch ends. The status line is shared with the import, whose progress and unread report
 * can hold back the stem texts.
 */
#include "ui/library/LibraryPanel.h"

#include "audio/AudioEngine.h"
#include "library/LibraryService.h"
#include "settings/Localisation.h"
#include <utility>

namespace
{
const juce::String separator = juce::String::fromUTF8 ("  \xc2\xb7  ");
} // namespace

//==============================================================================
// Texts

juce::String LibraryPanel::queryStatusText (int rowCount, int missingCount, int pendingAnalysis)
{
    auto text = trCount (rowCount, "%1 Track", "%1 Tracks");
    if (missingCount >= 1)
        text << juce::String::fromUTF8 (" \xc2\xb7 ") << trCount (missingCount, "%1 fehlend", "%1 fehlend");
    if (pendingAnalysis >= 1)
        text << juce::String::fromUTF8 (" \xc2\xb7 ")
             << trCount (pendingAnalysis, "Analyse: %1 offen", "Analyse: %1 offen");
    return text;
}

// The percentage is limited before rounding, so 0.426 gives 43 and 1.2 gives 100. Without a name
// only the two counts are shown.
juce::String LibraryPanel::stemProgressText (int done, int total, const juce::String& name, double progress)
{
    auto text = tr ("Stems: ") + juce::String (done) + " / " + juce::String (total);
    if (name.isNotEmpty())
        text << separator << name << " (" << juce::roundToInt (juce::jlimit (0.0, 1.0, progress) * 100.0)
             << "%)";
    return text;
}

// The reason appears only together with at least one failure, so an error text with a failed count
// of 0 stays out.
juce::String LibraryPanel::stemSummaryText (int generated, int cached, int failed, const juce::String& reason)
{
    auto text = tr ("Stems fertig: ") + trCount (generated, "%1 erzeugt", "%1 erzeugt") + ", " +
                trCount (cached, "%1 gecacht", "%1 gecacht");
    if (failed >= 1)
    {
        text << ", " << trCount (failed, "%1 Fehler", "%1 Fehler");
        if (reason.isNotEmpty())
            text << " " << juce::String::fromUTF8 ("\xe2\x80\x93") << " " << reason;
    }
    return text;
}

//==============================================================================
// Polls

void LibraryPanel::repaintTrack (juce::int64 trackId)
{
    // Ids of 0 or less stand for no track, so callers can pass an unset id without a check. A
    // track that is not among the shown rows is skipped as well.
    if (trackId <= 0)
        return;
    const int row = findRowOfTrack (trackId);
    if (row >= 0)
        table.repaintRow (row);
}

int LibraryPanel::getPlayCountThisRun (juce::int64 trackId) const
{
    // Looked up with find, because the index operator would add an entry for each track that is
    // merely asked about.
    const auto it = playCountsThisRun.find (trackId);
    return it != playCountsThisRun.end() ? it->second : 0;
}

// Compares each deck with its stored track and playing state, counts starts and redraws the rows.
// The stored values change only after the comparison, since both the count and the repaint of the
// old row need them.
void LibraryPanel::watchDecks()
{
    bool anyPlaying = false;
    for (int d = 0; d < maxDecks; ++d)
    {
        auto& deck = engine.getDeck (d);
        const auto track = deck.getCurrentTrack();
        const juce::int64 id = track != nullptr ? (juce::int64)track->trackId : 0;
        const bool playing = (int)deck.getState() == playingState;
        auto& storedId = deckWatchTrackIds[(size_t)d];
        auto& storedPlaying = deckWatchPlaying[(size_t)d];

        // If a playing deck goes from track 7 to track 9, the count of 9 rises by one and both
        // rows are redrawn. If track 9 is then paused, its row is redrawn and the count stays.
        if (id != storedId || playing != storedPlaying)
        {
            // A start counts once: pausing and playing again, or another track on a playing deck.
            if (playing && (!storedPlaying || id != storedId) && id > 0)
                ++playCountsThisRun[id];
            repaintTrack (storedId);
            repaintTrack (id);
            storedId = id;
            storedPlaying = playing;
        }

        if (playing && id > 0)
        {
            repaintTrack (id); // the pulse moves
            anyPlaying = true;
        }
    }
    // Wrapping at a full turn keeps the phase small however long the decks play. It stands still
    // while no library track is playing.
    if (anyPlaying)
        playPulsePhase = std::fmod (playPulsePhase + playPulseStep, juce::MathConstants<double>::twoPi);
}

void LibraryPanel::pollAnalysisRow()
{
    const auto status = library.getAnalysisStatus();
    // Once all tracks are done the id counts as 0, so the row of the last one is redrawn without
    // its progress.
    const juce::int64 current = status.done < status.total ? status.currentTrackId : 0;
    if (current != analysisTrackId)
    {
        const auto old = analysisTrackId;
        analysisTrackId = current;
        analysisProgress = status.progress;
        analysisStage = status.busy;
        repaintTrack (old);
        repaintTrack (current);
        // Each newly started track puts the rest of the queue in the table's present order, so a
        // changed sorting or search takes effect here.
        if (current != 0)
            prioritiseShownTracks();
    }
    else if (current != 0 && (std::abs (status.progress - analysisProgress) > rowProgressStep ||
                              status.busy != analysisStage))
    {
        // The stored value is the one last drawn, not the one last polled, so steps too small to
        // show add up until they pass the threshold.
        analysisProgress = status.progress;
        analysisStage = status.busy;
        repaintTrack (current);
    }
}

void LibraryPanel::prioritiseShownTracks()
{
    if (library.getAnalysisPendingCount() <= 0)
        return;
    // Sent in row order, which asks for the tracks the user sees first to be analysed first.
    std::vector<juce::int64> ids;
    ids.reserve (rows.size());
    for (const auto& r : rows)
        ids.push_back (r.id);
    library.reorderAnalysisQueue (ids);
}

void LibraryPanel::pollStemBatch()
{
    // The import owns the status line; a batch that ends meanwhile is summed up afterwards.
    if (library.isImportRunning())
        return;

    const auto status = engine.getStemEngine().getBatchStatus();
    if (status.running)
    {
        // Remembers that a batch was running, so that its end is handled exactly once in the
        // branch below.
        stemBatchSeen = true;
        cancelButton.setVisible (true);

        if (status.currentPath != stemBatchPath)
        {
            stemBatchPath = status.currentPath;
            const auto old = stemTrackId;
            // Stays 0 when the file is not among the shown rows; the progress repaints then do
            // nothing.
            stemTrackId = 0;
            for (const auto& r : rows)
                if (r.filePath == status.currentPath)
                {
                    stemTrackId = r.id;
                    break;
                }
            stemProgress = status.currentProgress;
            if (old > 0)
            {
                // The finished file asks again whether its stems exist.
                stemFlags.erase (old);
                pendingStemFlags.erase (old);
                repaintTrack (old);
            }
            repaintTrack (stemTrackId);
        }
        else if (std::abs ((double)status.currentProgress - stemProgress) > rowProgressStep)
        {
            stemProgress = status.currentProgress;
            repaintTrack (stemTrackId);
        }

        // An import report the user has not yet seen keeps the line against a batch the analysis
        // started; the footer shows the progress.
        if (heldReport.isEmpty() || stemBatchAskedHere)
            statusLabel.setText (stemProgressText (status.processed, status.total, status.currentName,
                                                   (double)status.currentProgress),
                                 juce::dontSendNotification);
    }
    else if (stemBatchSeen)
    {
        stemBatchSeen = false;
        // Read and reset in one step, so that the next batch does not count as asked for here.
        const bool askedHere = std::exchange (stemBatchAskedHere, false);
        // The button also serves imports, so it stays while a folder, a download or a sources scan
        // is still to come.
        if (!hasWaitingImports() && !sourceScanActive)
            cancelButton.setVisible (false);
        stemBatchPath.clear();
        stemProgress = 0.0;
        const auto old = stemTrackId;
        stemTrackId = 0;
        repaintTrack (old);

        if (heldReport.isEmpty() || askedHere)
        {
            const auto summary =
                stemSummaryText (status.generated, status.cached, status.failed, status.lastError);
            statusLabel.setText (summary, juce::dontSendNotification);
            // The line may be too short for the reason; its tooltip holds it whole.
            statusLabel.setTooltip (summary);
        }
        // All stem flags are dropped, not just the last track's, because files may have been
        // finished between two polls without ever being seen as current.
        stemFlags.clear();
        pendingStemFlags.clear();
        table.repaint();
    }
}
