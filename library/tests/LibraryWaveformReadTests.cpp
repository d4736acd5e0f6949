/*
 * Checks what LibraryService reads from stored waveforms and which background work it starts on
 * opening a library. Each test first fills the database file through a LibraryDatabase of its own
 * in an inner block, then lets the service open the same file. Answers arrive through callbacks,
 * so the tests run the message loop until a slot is filled or a time limit passes, and drain the
 * service before they check final counts.
 */
#include "analysis/WaveformData.h"
#include "library/tests/ImportTestSupport.h"
#include "library/tests/LibraryServiceTestSupport.h"

#include <optional>

using namespace librarytest;

namespace
{
constexpr int currentVersion = AnalysisEngine::currentAnalysisVersion;

// A minute of overview at 10 points per second; loud with a beat-like pulse, or silent.
juce::MemoryBlock waveformBlob (bool loud)
{
    // 600 points at 10 per second make 60 seconds. Every fifth loud point is a peak of 250, so
    // there are two pulses a second; the points between lie from 120 to 209, within a byte.
    WaveformData w;
    w.overviewRate = 10.0;
    for (int i = 0; i < 600; ++i)
    {
        const auto v = loud ? (std::uint8_t) (i % 5 == 0 ? 250 : 120 + (i * 37) % 90) : (std::uint8_t)0;
        w.overviewPeak.push_back (v);
        w.overviewLow.push_back (loud ? (std::uint8_t) (i % 5 == 0 ? 240 : 60) : 0);
        w.overviewMid.push_back ((std::uint8_t) (v / 2));
        w.overviewHigh.push_back ((std::uint8_t) (v / 3));
    }
    return w.toBlob();
}

// Stores an analysis as the analysis would (current version, no power score yet).
void storeAnalysed (LibraryDatabase& db, juce::int64 id, const juce::MemoryBlock& blob, double bpm = 126.0)
{
    // The default of 126.0 bpm is the value that the waveform read below expects back.
    db.storeAnalysis (id, bpm, 0.2, blob, "8A", 1.0, 0.2, 0.9, currentVersion, -1.0, 0, {},
                      LibraryDatabase::analysisResultWrite, 0.2);
}

// Returns false when the time limit passes with the slot still empty, so callers must check the
// result before they dereference the slot.
template <typename T>
bool await (const std::optional<T>& slot)
{
    return kelvotest::runMessageLoopUntil ([&] { return slot.has_value(); }, waitMs);
}

// Compares pixel by pixel because juce::Image's own equality asks whether two objects share the
// same pixel data. The bounds come first since the loops use the size of a for both images.
bool sameImage (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}
} // namespace

TEST (LibraryWaveformReads, StripesWaveformsAndContributorsWithTheirEmptyAnswers)
{
    ServiceFixture f;
    // Set before the service opens the library, since opening is what queues the analysis backlog
    // that this mode keeps off.
    f.service->setLowResourceMode (true);
    juce::int64 set = 0;
    {
        LibraryDatabase db;
        ASSERT_EQ (db.open (f.databaseFile), juce::String());
        for (int i = 1; i <= 7; ++i)
            db.insertOrFindTrack ("/m/t" + juce::String (i) + ".mp3");
        storeAnalysed (db, 5, waveformBlob (true));
        storeAnalysed (db, 6, waveformBlob (true));
        // The two states differ only in the first hot cue, at 10 and 40 seconds, so a difference
        // between the stripes must come from the cues.
        StoredDeckState own, inSet;
        own.hotCuePositions[0] = 10.0;
        inSet.hotCuePositions[0] = 40.0;
        db.saveDeckState (5, own);
        db.saveDeckState (6, inSet); // track 6: the same waveform with the set's cues as its own
        set = db.createPlaylist ("Set", LibraryDatabase::djSetKind);
        db.addTrackToPlaylist (set, 5);
        // Stores the second state for track 5 inside the set, next to the track's own state.
        KvoPlaylistTrackState record;
        record.trackId = 5;
        record.hasState = true;
        record.state = inSet;
        db.saveKvoPlaylistTrackStates (set, { record });
    }
    f.open();
    auto& s = *f.service;

    // Requests one stripe and waits for it before returning, as the callback writes to a local
    // variable. A set id of 0 asks for the track outside any set; a timeout is reported and yields
    // a null image.
    const auto stripe = [&] (juce::int64 id, juce::int64 setId)
    {
        std::optional<juce::Image> image;
        s.getWaveformStripe (id, setId, 240, 24, [&] (juce::Image i) { image = i; });
        EXPECT_TRUE (await (image));
        return image.value_or (juce::Image());
    };
    EXPECT_TRUE (stripe (7, 0).isNull()); // no waveform row
    EXPECT_TRUE (stripe (0, 0).isNull());
    const auto plain = stripe (5, 0), fromSet = stripe (5, set), setCuesAsOwn = stripe (6, 0);
    ASSERT_FALSE (plain.isNull());
    EXPECT_EQ (plain.getWidth(), 240);
    EXPECT_EQ (plain.getHeight(), 24);
    EXPECT_FALSE (sameImage (plain, fromSet));
    EXPECT_TRUE (sameImage (fromSet, setCuesAsOwn)); // the set's cues, not the track's

    std::optional<std::tuple<std::shared_ptr<const WaveformData>, double, double>> wave, none;
    // The callback's arguments are wrapped in an optional, so an answer holding a null waveform
    // still counts as an answer. Track 7 relies on this.
    s.getMainWaveformData (5, [&] (auto w, double bpm, double beat) { wave.emplace (w, bpm, beat); });
    s.getMainWaveformData (7, [&] (auto w, double bpm, double beat) { none.emplace (w, bpm, beat); });
    ASSERT_TRUE (await (wave) && await (none));
    ASSERT_NE (std::get<0> (*wave), nullptr);
    EXPECT_EQ (std::get<0> (*wave)->overviewPeak.size(), 600u);
    EXPECT_EQ (std::get<1> (*wave), 126.0);
    EXPECT_EQ (std::get<2> (*wave), 0.2);
    EXPECT_EQ (std::get<0> (*none), nullptr);
    EXPECT_EQ (std::get<1> (*none), 0.0);

    std::optional<std::pair<power::Contributors, bool>> one, unanalysed;
    s.getTrackContributors (5, [&] (power::Contributors c, bool found) { one.emplace (c, found); });
    // Track 3 has no stored analysis: the answer must still come, with found false and every value
    // zero.
    s.getTrackContributors (3, [&] (power::Contributors c, bool found) { unanalysed.emplace (c, found); });
    ASSERT_TRUE (await (one) && await (unanalysed));
    EXPECT_TRUE (one->second);
    EXPECT_GT (one->first.energy, 0.0f);
    EXPECT_FALSE (unanalysed->second);
    for (auto v : unanalysed->first.values())
        EXPECT_EQ (v, 0.0f);

    std::optional<LibraryService::ContributorMap> batch;
    // The repeated 5 collapses into one entry, and 0, -2 and track 7 without a waveform are left
    // out, so five ids give a map of one.
    s.getTrackContributorsBatch ({ 5, 0, 5, -2, 7 },
                                 [&] (LibraryService::ContributorMap m) { batch = std::move (m); });
    ASSERT_TRUE (await (batch));
    ASSERT_EQ (batch->size(), 1u);
    EXPECT_EQ (batch->begin()->first, 5);
    EXPECT_EQ (batch->begin()->second.values(), one->first.values());
}

// Follows the order of the service's task queue: the first backfill step, then a task that
// requests a deck load, then the load, and only after that the remaining steps.
TEST (LibraryWaveformReads, ThePowerBackfillRunsTwelveTracksPerTaskAndGivesWayToADeckLoad)
{
    AudioEngine engine (nullptr);
    LibraryService service (engine);
    service.setCoverReader ([] (const juce::File&) { return juce::Image(); });
    const auto dbFile = newDatabaseFile();
    const auto deckFile = importtest::tone (dbFile.getParentDirectory().getChildFile ("deck.wav"));
    {
        LibraryDatabase db;
        ASSERT_EQ (db.open (dbFile), juce::String());
        // Tracks 1 to 30 are loud and track 31 is silent, so thirty tracks can end with a score
        // above zero.
        for (int i = 1; i <= 31; ++i)
            storeAnalysed (db, db.insertOrFindTrack ("/m/t" + juce::String (i) + ".mp3"),
                           waveformBlob (i != 31));
    }
    int changes = 0;
    service.onLibraryChanged = [&] { ++changes; };

    // The opening queues the backfill; the task below runs after its first step has queued the
    // next one, and asks for a deck load, which must come before that next step.
    std::atomic<int> scoredBeforeLoad{ -1 }, scoredAtLoad{ -1 };
    bool opened = false;
    service.start (dbFile, [&] (const juce::String&) { opened = true; });
    // Queued right behind the opening, so when this task runs the first step is already waiting.
    // The task it adds therefore lands behind step one but ahead of step two, which step one
    // queues only when it runs.
    service.enqueueTask (
        [&]
        {
            service.enqueueTask (
                [&]
                {
                    scoredBeforeLoad =
                        (int)RawDb (dbFile).integer ("SELECT COUNT(*) FROM tracks WHERE power_score > 0;");
                    service.loadIntoDeck (0, deckFile, 0);
                    service.enqueueTask (
                        [&] {
                            // This count must still equal one step, so the task queued with true
                            // has to run before the second backfill step.
                            scoredAtLoad = (int)RawDb (dbFile).integer (
                                "SELECT COUNT(*) FROM tracks WHERE power_score > 0;");
                        },
                        true);
                },
                false);
        },
        false);
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return opened; }, waitMs));
    // Waits for 30 rather than 31, because the silent track never gets a score above zero.
    ASSERT_TRUE (kelvotest::runMessageLoopUntil (
        [&] { return RawDb (dbFile).integer ("SELECT COUNT(*) FROM tracks WHERE power_score > 0;") == 30; },
        waitMs));
    // Lets the remaining tasks finish before the counters are compared; the change count in
    // particular could still grow.
    ASSERT_TRUE (drain (service));

    // Both counts equal one step: the first shows how much a single task scores, the second that
    // no further step ran before the load.
    EXPECT_EQ (scoredBeforeLoad.load(), LibraryService::powerBackfillStepSize);
    EXPECT_EQ (scoredAtLoad.load(), LibraryService::powerBackfillStepSize);
    EXPECT_EQ (changes, 3 + 1); // three backfill steps and the deck load
    RawDb raw (dbFile);
    EXPECT_EQ (raw.value ("SELECT power_score, power_score_version FROM tracks WHERE id = 31;"), "0.0|0");
    // The lowest version among the scored tracks is 2, so all thirty carry it.
    EXPECT_EQ (raw.integer ("SELECT MIN(power_score_version) FROM tracks WHERE power_score > 0;"), 2);
}

TEST (LibraryWaveformReads, TheAnalysisBacklogQueuesExistingFilesAndStaysOffInLowResourceMode)
{
    for (bool lowResource : { false, true })
    {
        SCOPED_TRACE (lowResource);
        // The mutex, the list and the log are declared before the service, so they are destroyed
        // after it and outlive the analysis callback that refers to them.
        std::mutex mutex;
        juce::StringArray analysed;
        LogLines log;
        AudioEngine engine (nullptr);
        LibraryService service (engine,
                                [&] (juce::AudioFormatManager&, const juce::File& file,
                                     const AnalysisEngine::CancelCallback&,
                                     const AnalysisEngine::ProgressCallback&)
                                {
                                    // The callback is called by the service while the test reads
                                    // the same list, so both take the lock.
                                    std::lock_guard<std::mutex> guard (mutex);
                                    analysed.add (file.getFileName());
                                    return AnalysisEngine::Result{};
                                });
        service.setCoverReader ([] (const juce::File&) { return juce::Image(); });
        // Has to come before start, which queues the backlog.
        service.setLowResourceMode (lowResource);
        const auto dbFile = newDatabaseFile();
        const auto folder = kelvotest::freshFolder (lowResource ? "backlog-low" : "backlog");
        {
            LibraryDatabase db;
            ASSERT_EQ (db.open (dbFile), juce::String());
            for (auto name : { "a.wav", "b.wav", "c.wav" })
                db.insertOrFindTrack (importtest::tone (folder.getChildFile (name)).getFullPathName());
            // Track d has a current analysis and a power score, so it must not be queued; a, b and
            // c have no analysis.
            const auto current =
                db.insertOrFindTrack (importtest::tone (folder.getChildFile ("d.wav")).getFullPathName());
            storeAnalysed (db, current, waveformBlob (true));
            db.setPowerScore (current, 0.5);
        }
        // Removed only after its row was added, so the database still lists a track whose file is
        // gone.
        folder.getChildFile ("b.wav").deleteFile();

        bool opened = false;
        service.start (dbFile, [&] (const juce::String&) { opened = true; });
        ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return opened; }, waitMs));
        ASSERT_TRUE (drain (service));
        if (!lowResource)
        {
            // Draining covers the service's tasks but not the analyses they hand on, so the test
            // waits for the two files separately.
            ASSERT_TRUE (kelvotest::runMessageLoopUntil (
                [&]
                {
                    std::lock_guard<std::mutex> guard (mutex);
                    return analysed.size() == 2;
                },
                waitMs));
            // The analyses may finish in any order, so the names are sorted before the comparison.
            analysed.sort (false);
            EXPECT_EQ (analysed, juce::StringArray ({ "a.wav", "c.wav" }));
            // The message counts three tracks although only two are analysed: b is queued from its
            // row and drops out later because its file doesn't exist.
            EXPECT_EQ (log.count ("LibraryService: 3 Tracks zur Analyse eingereiht"), 1);
        }
        else
        {
            // Even an explicit request must queue nothing in this mode, not just the automatic one
            // at opening.
            service.refreshAnalysisQualityBacklog();
            ASSERT_TRUE (drain (service));
            EXPECT_TRUE (analysed.isEmpty());
            EXPECT_EQ (log.count ("zur Analyse eingereiht"), 0);
        }
    }
}
