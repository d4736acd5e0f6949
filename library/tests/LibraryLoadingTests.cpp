/*
 * Runs a LibraryService against an AudioEngine and a fresh database file, loads small WAV files
 * into decks, and compares what reaches the deck with what the database holds. The tests share one
 * order: start the service, pump the message loop until it reports the database open, seed rows
 * where needed through a second connection, call loadIntoDeck, then pump again until the deck or a
 * callback shows the outcome. Results arrive through the message loop, so a plain blocking wait on
 * the test thread would hold them back. Three of the four tests hand the service a fake analyser
 * with fixed results, which makes the expected tempo, key and grid exact and lets a test decide
 * when an analysis ends.
 */
#include "analysis/WaveformData.h"
#include "library/tests/LibraryServiceTestSupport.h"
#include "testing/TestAudioFiles.h"

#include <optional>

using namespace librarytest;

namespace
{
// Writes half a second of stereo (22050 frames at 44100 Hz) with a quiet sine on the left and
// silence on the right. Cue positions seeded for such files must stay below 0.5 to lie inside the
// audio; the tests use 0.25 and 0.4. The inner call needs its namespace, or it would look up this
// function instead.
juce::File writeWav (const juce::File& file)
{
    juce::AudioBuffer<float> buffer (2, 22050);
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        buffer.setSample (0, i, 0.25f * std::sin ((float)i * 0.05f)), buffer.setSample (1, i, 0.0f);
    return kelvotest::writeWav (file, buffer, 44100.0);
}

// Pumps the message loop until the deck's track is the given file. After a timeout it returns
// whatever the deck holds, possibly null, so callers check the result. If the deck already holds
// that file it returns at once, which makes it unfit for waiting on a reload of the same file.
std::shared_ptr<LoadedTrack> waitForTrack (Deck& deck, const juce::File& file)
{
    kelvotest::runMessageLoopUntil (
        [&]
        {
            auto t = deck.getCurrentTrack();
            return t != nullptr && t->file == file;
        },
        waitMs);
    return deck.getCurrentTrack();
}
} // namespace

// A short new file: its priority analysis can end while the deck still decodes it. The result
// waits for the deck instead of being lost with the deck left at "pending" for good.
TEST (LibraryLoading, AnAnalysisThatEndsBeforeTheDeckHasTheTrackReachesItWhenTheLoadEnds)
{
    // Returns at once and ignores its arguments, so the analysis can finish while the decode is
    // still held up below.
    auto analyser = [] (juce::AudioFormatManager&, const juce::File&, const AnalysisEngine::CancelCallback&,
                        const AnalysisEngine::ProgressCallback&)
    {
        AnalysisEngine::Result r;
        r.ok = true;
        r.bpm = 124.0;
        r.confidence = 0.8;
        r.downbeatConfidence = 0.9;
        r.firstBeat = 0.1;
        r.firstDownbeat = 0.6;
        r.barOrigin = 0.6;
        r.key = "Dm";
        r.waveform = std::make_shared<WaveformData>();
        return r;
    };
    AudioEngine engine (nullptr);
    juce::WaitableEvent decodeMayGo;
    // Used here as a gate: the loader asks for the available memory before it decodes, and the
    // answer is held back until the test signals. The wait is bounded by waitMs, so a test that
    // stops early does not block the loader for good.
    engine.getTrackLoader().setAvailableMemoryProvider (
        [&]() -> std::int64_t
        {
            decodeMayGo.wait (waitMs);
            return -1;
        });
    auto service = std::make_unique<LibraryService> (engine, analyser);
    bool opened = false;
    service->start (newDatabaseFile(), [&] (const juce::String&) { opened = true; });
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return opened; }, waitMs));
    std::vector<juce::int64> updated;
    service->onTrackUpdated = [&] (juce::int64 t) { updated.push_back (t); };

    const auto fresh = writeWav (kelvotest::freshFolder ("late-analysis").getChildFile ("Short.wav"));
    auto& deck = engine.getDeck (1);
    service->loadIntoDeck (1, fresh, 0);
    // The analysis is through while the decode waits.
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return !updated.empty(); }, waitMs));
    // Both checks prove the order under test: the analysis has been reported, yet the deck has no
    // track to receive it. Without them the test could also pass when the load simply finished
    // first.
    EXPECT_EQ (deck.getState(), Deck::State::Loading);
    EXPECT_EQ (deck.getCurrentTrack(), nullptr);

    decodeMayGo.signal();
    const auto track = waitForTrack (deck, fresh);
    ASSERT_NE (track, nullptr);
    // The track can be on the deck before the held result is applied, so the values below are read
    // after the pending flag has dropped.
    ASSERT_TRUE (
        kelvotest::runMessageLoopUntil ([&] { return !deck.controls.analysisPending.load(); }, waitMs))
        << "the deck waits for an analysis that has already ended";
    EXPECT_EQ (deck.published.bpm.load(), 124.0);
    EXPECT_EQ (deck.published.firstDownbeat.load(), 0.6);
    EXPECT_EQ (deck.getKeyText(), "Dm");
    EXPECT_NE (deck.getWaveform(), nullptr);
    // The id can be compared only now, because the deck had no track when the update was recorded.
    EXPECT_EQ (updated.back(), track->trackId);

    // The service goes before the locals its callback refers to. The predicate below is never
    // true, so the loop runs its full 50 ms and delivers messages still queued while the engine
    // exists.
    service.reset();
    kelvotest::runMessageLoopUntil ([] { return false; }, 50);
}

// One database row and two files cover the ways a load can go: a known track without a set, the
// same track from a set, a new file that needs analysis, and a load overtaken by the end of the
// service.
TEST (LibraryLoading, StoredCuesGridAndKeyReachTheDeckAndNewTracksAreAnalysed)
{
    // Atomic because the analyser runs on another thread: it blocks on deckHasTrack while the test
    // thread goes on to signal it.
    std::atomic<int> analysed{ 0 };
    juce::WaitableEvent deckHasTrack;
    auto analyser = [&] (juce::AudioFormatManager&, const juce::File&, const AnalysisEngine::CancelCallback&,
                         const AnalysisEngine::ProgressCallback&)
    {
        ++analysed;
        deckHasTrack.wait (waitMs); // a result before the deck installed its track would not reach it
        AnalysisEngine::Result r;
        r.ok = true;
        r.bpm = 120.0;
        r.confidence = 0.8;
        r.downbeatConfidence = 0.9;
        r.firstBeat = 0.25;
        r.firstDownbeat = 0.75;
        r.barOrigin = 0.75;
        r.key = "C";
        r.waveform = std::make_shared<WaveformData>();
        return r;
    };
    LogLines log;
    AudioEngine engine (nullptr);
    auto service = std::make_unique<LibraryService> (engine, analyser);
    const auto dbFile = newDatabaseFile();
    bool opened = false;
    service->start (dbFile, [&] (const juce::String&) { opened = true; });
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return opened; }, waitMs));

    const auto folder = kelvotest::freshFolder ("loading");
    const auto known = writeWav (folder.getChildFile ("known.wav"));
    const auto fresh = writeWav (folder.getChildFile ("Artist - Fresh.wav"));

    juce::int64 id = 0, set = 0;
    {
        // A second connection to the service's database, closed at the end of this block before
        // the first load is requested.
        LibraryDatabase db;
        ASSERT_EQ (db.open (dbFile), juce::String());
        id = db.insertOrFindTrack (known.getFullPathName());
        StoredDeckState state;
        state.hotCuePositions[0] = 0.25;
        db.saveDeckState (id, state);
        // The 27 and the 2 stand where the replaced-file test passes currentAnalysisVersion and
        // currentPowerScoreVersion. The 0.3 and 0.49 are the downbeat and its confidence.
        db.storeAnalysis (id, 128.0, 0.1, {}, "Am", 0.9, 0.3, 0.49, 27, -1.0, 2, {}, 1, 0.3);
        set = db.createPlaylist ("Set", LibraryDatabase::djSetKind);
        KvoPlaylistTrackState empty; // a set row whose key override is empty
        empty.trackId = id;
        empty.hasState = empty.hasKeyOverride = true;
        // Sets hot cue 1 and leaves hot cue 0 unset, the reverse of the track's own state, so the
        // checks below can tell which of the two was loaded.
        empty.state.hotCuePositions[1] = 0.4;
        db.saveKvoPlaylistTrackStates (set, { empty });
    }

    // Decks 4 and -1 are out of range and must not disturb the load that follows. The playlist id
    // -3 on deck 0 is expected to count as no set, hence playlistId 0 below.
    service->loadIntoDeck (4, known, 0);
    service->loadIntoDeck (-1, known, 0);
    service->loadIntoDeck (0, known, -3);
    auto track = waitForTrack (engine.getDeck (0), known);
    ASSERT_NE (track, nullptr);
    EXPECT_EQ (track->trackId, id);
    EXPECT_EQ (track->playlistId, 0);
    EXPECT_EQ (track->storedState.hotCuePositions[0], 0.25);
    EXPECT_EQ (track->bpm, 128.0);
    EXPECT_EQ (track->key, "Am");
    EXPECT_EQ (track->firstDownbeat, -1.0); // confidence 0.49 hides the stored downbeat
    // The stored analysis is enough, so nothing is pending for this deck.
    EXPECT_FALSE (engine.getDeck (0).controls.analysisPending.load());

    // From the set: the set's cues; its empty key override keeps the analysed key.
    service->loadIntoDeck (2, known, set);
    track = waitForTrack (engine.getDeck (2), known);
    ASSERT_NE (track, nullptr);
    EXPECT_EQ (track->playlistId, set);
    EXPECT_EQ (track->storedState.hotCuePositions[1], 0.4);
    // The set's state replaces the track's own instead of being merged with it: the 0.25 stored
    // for the track must not show through.
    EXPECT_EQ (track->storedState.hotCuePositions[0], -1.0);
    EXPECT_EQ (track->key, "Am");

    // A new file gets a row, loads pending, is analysed first and the result reaches the deck.
    std::vector<juce::int64> updated;
    // Installed after the loads of the known track, so the first id recorded belongs to the new
    // file.
    service->onTrackUpdated = [&] (juce::int64 t) { updated.push_back (t); };
    service->loadIntoDeck (1, fresh, 0);
    track = waitForTrack (engine.getDeck (1), fresh);
    ASSERT_NE (track, nullptr);
    EXPECT_GT (track->trackId, id);
    // Reliable because the analyser is still blocked on deckHasTrack; signalling before this check
    // would let the flag drop first.
    EXPECT_TRUE (engine.getDeck (1).controls.analysisPending.load());
    deckHasTrack.signal();
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return !updated.empty(); }, waitMs));
    EXPECT_EQ (updated.front(), track->trackId);
    EXPECT_FALSE (engine.getDeck (1).controls.analysisPending.load());
    EXPECT_EQ (engine.getDeck (1).published.tempoConfidence.load(), 0.8);
    // Grid, key and waveform of the finished analysis are on the deck.
    EXPECT_EQ (engine.getDeck (1).published.bpm.load(), 120.0);
    EXPECT_EQ (engine.getDeck (1).published.firstBeat.load(), 0.25);
    EXPECT_EQ (engine.getDeck (1).published.firstDownbeat.load(), 0.75);
    EXPECT_EQ (engine.getDeck (1).getKeyText(), "C");
    EXPECT_GE (engine.getDeck (1).published.tonic.load(), 0);
    EXPECT_NE (engine.getDeck (1).getWaveform(), nullptr);
    // Three loads reached a deck, but only the new file was analysed; the known track was served
    // from its row both times.
    EXPECT_EQ (analysed.load(), 1);
    EXPECT_EQ (log.count ("Analyse: Track " + juce::String (track->trackId) + " -> 120.00 BPM"), 1);

    RawDb raw (dbFile);
    // The file name "Artist - Fresh.wav" is split at the dash, and the helper joins the two
    // columns with a bar.
    EXPECT_EQ (
        raw.value ("SELECT title, artist FROM tracks WHERE id = " + juce::String (track->trackId) + ";"),
        "Fresh|Artist");
    EXPECT_EQ (raw.value ("SELECT key FROM tracks WHERE id = " + juce::String (track->trackId) + ";"), "C");

    // A load posted just before the service goes away does not reach the deck.
    service->loadIntoDeck (3, known, 0);
    juce::WaitableEvent loadPosted;
    // The marker task is queued after the load. Waiting on the event blocks this thread without
    // pumping messages, so whatever the load posted to it is still undelivered when the service is
    // destroyed. Pumping the loop here instead would let the load complete and defeat the test.
    service->enqueueTask ([&] { loadPosted.signal(); }, true);
    ASSERT_TRUE (loadPosted.wait (waitMs));
    service.reset();
    kelvotest::runMessageLoopUntil ([] { return false; }, 100);
    EXPECT_EQ (engine.getDeck (3).getCurrentTrack(), nullptr);
}

// Loads a good track first, then a text file named as a WAV on the same deck, and finally real
// audio under that same name, following both the deck and the unreadable mark of the row.
TEST (LibraryLoading, AFileTheDeckCannotDecodeEmptiesTheDeckAndIsListedUnreadableUntilItLoads)
{
    AudioEngine engine (nullptr);
    auto service = std::make_unique<LibraryService> (engine);
    const auto dbFile = newDatabaseFile();
    bool opened = false;
    service->start (dbFile, [&] (const juce::String&) { opened = true; });
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return opened; }, waitMs));

    const auto folder = kelvotest::freshFolder ("unreadable");
    const auto good = writeWav (folder.getChildFile ("good.wav"));
    const auto broken = folder.getChildFile ("broken.wav");
    ASSERT_TRUE (broken.replaceWithText ("not audio"));
    {
        LibraryDatabase db;
        ASSERT_EQ (db.open (dbFile), juce::String());
        const auto id = db.insertOrFindTrack (good.getFullPathName());
        db.storeAnalysis (id, 128.0, 0.1, {}, "Am", 0.9, 0.3, 0.9, 27, -1.0, 2, {}, 1, 0.3);
    }

    auto& deck = engine.getDeck (0);
    service->loadIntoDeck (0, good, 0);
    // The deck must really hold a tempo and a key first, or the checks that they are cleared would
    // prove nothing.
    ASSERT_NE (waitForTrack (deck, good), nullptr);
    ASSERT_EQ (deck.published.bpm.load(), 128.0);
    ASSERT_EQ (deck.getKeyText(), "Am");

    // Turns the asynchronous query into a direct call by pumping until the callback has run. The
    // optional separates "no answer yet" from an answer with no rows; a timeout gives an empty
    // list.
    auto rowsNow = [&]
    {
        std::optional<std::vector<TrackRow>> result;
        service->queryTracks ({}, [&] (std::vector<TrackRow> rows) { result = std::move (rows); });
        kelvotest::runMessageLoopUntil ([&] { return result.has_value(); }, waitMs);
        return result.value_or (std::vector<TrackRow>{});
    };
    auto rowOf = [&] (const juce::File& file)
    {
        for (const auto& row : rowsNow())
            if (row.filePath == file.getFullPathName())
                return std::optional<TrackRow> (row);
        return std::optional<TrackRow>();
    };
    // A file without a row gives an empty optional, which equals neither true nor false, so a
    // missing row cannot pass for a readable one.
    auto unreadableOf = [&] (const juce::File& file)
    {
        const auto row = rowOf (file);
        return row.has_value() ? std::optional<bool> (row->unreadable) : std::optional<bool>();
    };
    int changes = 0;
    service->onLibraryChanged = [&] { ++changes; };

    // The failed load leaves nothing of the previous track on the deck.
    service->loadIntoDeck (0, broken, 0);
    ASSERT_TRUE (
        kelvotest::runMessageLoopUntil ([&] { return deck.getState() == Deck::State::LoadFailed; }, waitMs));
    EXPECT_FALSE (deck.getLoadError().isEmpty());
    EXPECT_EQ (deck.getCurrentTrack(), nullptr);
    EXPECT_EQ (deck.getWaveform(), nullptr);
    // Cleared values differ by field: tempo and duration go to 0, while downbeat and tonic go to
    // -1, since 0 would be a valid position or tonic.
    EXPECT_EQ (deck.published.bpm.load(), 0.0);
    EXPECT_EQ (deck.published.effectiveBpm.load(), 0.0);
    EXPECT_EQ (deck.published.duration.load(), 0.0);
    EXPECT_EQ (deck.published.firstDownbeat.load(), -1.0);
    EXPECT_TRUE (deck.getKeyText().isEmpty());
    EXPECT_EQ (deck.published.tonic.load(), -1);

    // Its row says so, and only its row; the change was announced for the panel to re-query.
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return changes > 0; }, waitMs));
    EXPECT_EQ (unreadableOf (broken), std::optional<bool> (true));
    EXPECT_EQ (unreadableOf (good), std::optional<bool> (false));
    ASSERT_TRUE (rowOf (broken).has_value());
    EXPECT_TRUE (service->isTrackUnreadable (rowOf (broken)->id));

    // Once the file decodes, the mark goes.
    writeWav (broken);
    // Loaded into the other deck, which shows that the mark belongs to the track and not to the
    // deck where the load failed.
    service->loadIntoDeck (1, broken, 0);
    ASSERT_NE (waitForTrack (engine.getDeck (1), broken), nullptr);
    // Each pass runs a new query, because the mark may go a little later than the track arrives.
    ASSERT_TRUE (kelvotest::runMessageLoopUntil (
        [&] { return unreadableOf (broken) == std::optional<bool> (false); }, waitMs));
    // The callback refers to changes, which is destroyed before the service, so it is removed
    // first.
    service->onLibraryChanged = nullptr;
}

// Seeds a ten-second row, then loads the same path twice: with a length inside the tolerance, and
// cut to five seconds. The order matters, because the second pass rewrites the row that the first
// one needs intact.
TEST (LibraryLoading, AFileReplacedUnderItsNameIsAnalysedAgainAndKeepsOnlyTheCuesInsideIt)
{
    constexpr double rate = 22050.0;
    constexpr double storedSeconds = 10.0;
    std::atomic<int> analysed{ 0 };
    auto analyser = [&] (juce::AudioFormatManager&, const juce::File&, const AnalysisEngine::CancelCallback&,
                         const AnalysisEngine::ProgressCallback&)
    {
        ++analysed;
        AnalysisEngine::Result r;
        r.ok = true;
        r.bpm = 100.0;
        r.confidence = 0.7;
        r.key = "5A";
        return r;
    };
    AudioEngine engine (nullptr);
    auto service = std::make_unique<LibraryService> (engine, analyser);
    const auto dbFile = newDatabaseFile();
    bool opened = false;
    service->start (dbFile, [&] (const juce::String&) { opened = true; });
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return opened; }, waitMs));

    const auto file = kelvotest::freshFolder ("replaced").getChildFile ("same name.wav");
    const auto writeSeconds = [&] (double seconds)
    {
        juce::AudioBuffer<float> buffer (2, (int)(seconds * rate));
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (0, i, 0.25f * std::sin ((float)i * 0.05f)), buffer.setSample (1, i, 0.0f);
        kelvotest::writeWav (file, buffer, rate);
    };

    // Analysed, with a locked grid, cues and loops over the whole ten seconds.
    juce::int64 id = 0;
    {
        LibraryDatabase db;
        ASSERT_EQ (db.open (dbFile), juce::String());
        // Gives the row a stored length of ten seconds to compare with; the audio is first written
        // inside the loop below.
        id = db.insertOrFindTrack (file.getFullPathName(),
                                   []
                                   {
                                       LibraryDatabase::FileMetadata m;
                                       m.durationSeconds = storedSeconds;
                                       return m;
                                   });
        // Stored with the current versions, so an outdated analysis cannot be the reason for a new
        // one and the changed length is left as the cause.
        db.storeAnalysis (id, 128.0, 0.1, {}, "Am", 0.9, 0.6, 0.9, AnalysisEngine::currentAnalysisVersion,
                          0.5, LibraryDatabase::currentPowerScoreVersion, {},
                          LibraryDatabase::analysisResultWrite, 0.6);
        db.setBeatgridLocked (id, true);
        StoredDeckState state;
        // Positions are chosen around the five-second cut: hot cue 0 at 2.0 and the loop from 1.0
        // to 3.0 fall inside, while the cue at 7.0, hot cue 1 at 8.0 and the loop from 6.0 to 9.0
        // fall outside.
        state.cuePosition = 7.0;
        state.hotCuePositions[0] = 2.0;
        state.hotCuePositions[1] = 8.0;
        state.setLoops ({ { 1.0, 3.0, 4 }, { 6.0, 9.0, StoredDeckState::endlessRepeats } });
        db.saveDeckState (id, state);
    }

    struct Case
    {
        double seconds;
        bool replaced;
    };
    // Within the tolerance first (nothing changes), then the file cut to half its length after it
    // was written: its header still announces ten seconds, it holds five, and it plays as a
    // changed file.
    for (const auto& c : { Case{ storedSeconds + 0.5 * DeckLoadInfo::replacedFileToleranceSeconds, false },
                           Case{ storedSeconds / 2.0, true } })
    {
        SCOPED_TRACE (c.seconds);
        if (c.replaced)
        {
            writeSeconds (storedSeconds);
            constexpr int bytesPerFrame = 4; // 16-bit stereo
            juce::MemoryBlock bytes;
            ASSERT_TRUE (file.loadFileAsData (bytes));
            // Keeps the first 5 * 22050 * 4 = 441000 bytes, counted from the start of the file
            // with its header. The header is left as written, so it still claims the full length.
            ASSERT_TRUE (file.replaceWithData (bytes.getData(), (size_t)(c.seconds * rate) * bytesPerFrame));
        }
        else
        {
            writeSeconds (c.seconds);
        }
        auto& deck = engine.getDeck (0);
        // Both passes load the same file, so the file name cannot tell the new track from the old
        // one. The pointers are compared instead, and holding the old track keeps its address from
        // being reused.
        const auto before = deck.getCurrentTrack();
        service->loadIntoDeck (0, file, 0);
        ASSERT_TRUE (kelvotest::runMessageLoopUntil (
            [&] { return deck.getCurrentTrack() != nullptr && deck.getCurrentTrack() != before; }, waitMs));
        const auto track = deck.getCurrentTrack();
        ASSERT_EQ (track->trackId, id);
        const auto& cues = track->storedState;

        if (!c.replaced)
        {
            EXPECT_EQ (track->bpm, 128.0);
            EXPECT_EQ (track->key, "Am");
            EXPECT_EQ (cues.cuePosition, 7.0);
            EXPECT_EQ (cues.hotCuePositions[1], 8.0);
            EXPECT_EQ (cues.savedLoops.size(), 2u);
            // The queue is drained before the count is read, so an analysis wrongly queued by this
            // load would show up.
            ASSERT_TRUE (drain (*service));
            EXPECT_EQ (analysed.load(), 0);
            EXPECT_FALSE (deck.controls.analysisPending.load());
            continue;
        }

        // On the deck at once: no stored analysis, only the cues and the loop inside five seconds.
        EXPECT_EQ (track->bpm, 0.0);
        EXPECT_TRUE (track->key.isEmpty());
        EXPECT_EQ (track->waveform, nullptr);
        // A dropped main cue returns to the start at 0.0, whereas a dropped hot cue becomes -1,
        // meaning unset.
        EXPECT_EQ (cues.cuePosition, 0.0);
        EXPECT_EQ (cues.hotCuePositions[0], 2.0);
        EXPECT_EQ (cues.hotCuePositions[1], -1.0);
        ASSERT_EQ (cues.savedLoops.size(), 1u);
        EXPECT_EQ (cues.savedLoops[0].start, 1.0);
        EXPECT_EQ (cues.savedLoops[0].end, 3.0);
        EXPECT_EQ (cues.savedLoops[0].repeatCount, 4);

        // Analysed again, also over the locked grid, and the new result reaches the deck.
        ASSERT_TRUE (
            kelvotest::runMessageLoopUntil ([&] { return deck.published.bpm.load() == 100.0; }, waitMs));
        EXPECT_EQ (analysed.load(), 1);
        EXPECT_EQ (deck.getKeyText(), "5A");
        EXPECT_FALSE (deck.controls.analysisPending.load());
        // The deck can show the result before the database work is done, so the queue is drained
        // before the rows are read.
        ASSERT_TRUE (drain (*service));

        RawDb raw (dbFile);
        const auto where = " WHERE id = " + juce::String (id) + ";";
        EXPECT_EQ (raw.value ("SELECT duration, bpm, key FROM tracks" + where), "5.0|100.0|5A");
        // The new analysis also takes the lock off the grid, which was locked for the old audio.
        EXPECT_EQ (raw.value ("SELECT locked FROM beatgrids WHERE track_id = " + juce::String (id) + ";"),
                   "0");
        // Stored indices start at 1 here: hotCuePositions[0] is the row with idx 1. The cues at
        // 7.0 and 8.0 are gone from the table, not just hidden on the deck.
        EXPECT_EQ (raw.rows ("SELECT idx, position FROM cue_points WHERE track_id = " + juce::String (id) +
                             " ORDER BY idx;"),
                   juce::StringArray ("1|2.0"));
        EXPECT_EQ (raw.rows ("SELECT start_seconds, end_seconds FROM loops WHERE track_id = " +
                             juce::String (id) + ";"),
                   juce::StringArray ("1.0|3.0"));
    }

    // Loaded once more, the stored length matches: nothing is dropped or analysed again.
    service->loadIntoDeck (1, file, 0);
    auto track = waitForTrack (engine.getDeck (1), file);
    ASSERT_NE (track, nullptr);
    EXPECT_EQ (track->bpm, 100.0);
    ASSERT_TRUE (drain (*service));
    EXPECT_EQ (analysed.load(), 1);
}
