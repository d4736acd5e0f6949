/*
 * Checks that analysis results and user grid saves survive LibraryDatabase::storeAnalysis, and
 * that AnalysisStructures stands up to damaged input. Most storage tests put a track into a known
 * state through storeGrid, saveUserGrid or storeAnalysis, store once more, then read the outcome
 * through a snapshot, the analysis backlog or plain SQL on the same database file. The write mode,
 * the recorded grid source and the lock decide together whether a stored grid stays. The last
 * tests work without a database: they feed JSON text or out-of-range values to AnalysisStructures
 * and compare the describe() text of what comes back.
 */
#include "library/tests/LibraryTestSupport.h"

#include "analysis/PowerScore.h"

#include <cmath>
#include <limits>
#include <sstream>

using librarytest::OpenLibrary;
using librarytest::RawDb;

namespace
{
// The mode tells storeAnalysis whose grid it is given: with mode1 a user's grid stays in place,
// with mode2 it is replaced unless locked.
constexpr int mode1 = LibraryDatabase::analysisResultWrite;
constexpr int mode2 = LibraryDatabase::userGridWrite;
// Expected rows below spell this version out as 27 and use 26 for an older analysis, so those
// literals have to move together with the constant.
constexpr int currentVersion = AnalysisResult::currentVersion;
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

// Turns a record into text so that one string comparison covers its fields and list order, and a
// failure shows both sides in readable form.
std::string describe (const AnalysisStructures& s)
{
    std::ostringstream out;
    // Seventeen significant digits tell any two different doubles apart, so equal text means equal
    // numbers; with the stream's default of six, small losses in storage would go unnoticed.
    out.precision (17);
    out << "class " << s.tempoClass << " cov " << s.anchorCoverage << " drift " << s.tempoDrift << " var "
        << s.tempoVariability << "\nanchors";

    // The two flags are printed without a space between them: "10" is a downbeat that is not the
    // origin, "01" an origin that is not a downbeat.
    for (const auto& a : s.beatAnchors)
        out << " [" << a.time << " " << a.beatIndex << " " << a.confidence << " " << a.isDownbeat
            << a.isOrigin << "]";

    out << "\nspans";

    for (const auto& b : s.beatSpans)
        out << " [" << b.label << " " << b.startBeat << " " << b.lengthBeats << " " << b.confidence << "]";

    out << "\nregions";

    for (const auto& r : s.structures)
        out << " [" << r.kind << " " << r.start << " " << r.end << " " << r.confidence << " " << r.label
            << "]";

    return out.str();
}

// Copies the values in unchecked, which lets the sanitising test build regions with kind 11 or an
// end before the start.
StructureRegion region (int kind, double start, double end, double confidence, const juce::String& label)
{
    StructureRegion r;
    r.kind = kind;
    r.start = start;
    r.end = end;
    r.confidence = confidence;
    r.label = label;
    return r;
}

// Structures as an analysis of a 120 BPM track would leave them, with one region.
AnalysisStructures analysedStructures (const juce::String& regionLabel)
{
    AnalysisStructures s;
    // At 120 BPM a beat lasts 0.5 s, so beat 4 falls 2 s after beat 0: 0.5 + 2.0 = 2.5.
    s.beatAnchors = { { 0.5, 0.0, 0.9, true, true }, { 2.5, 4.0, 0.8, true, false } };
    s.tempoClass = driftingTempo;
    s.anchorCoverage = 0.75;
    s.tempoDrift = 1.5;
    s.tempoVariability = 0.25;
    s.beatSpans = { { "Intro", 0.0, 32.0, 0.6 } };
    s.structures = { region (StructureRegion::vocalKind, 10.0, 20.0, 0.7, regionLabel) };
    return s;
}

// MemoryBlock copies the data, so the block stays valid after the local vector is gone.
juce::MemoryBlock bytes (std::initializer_list<std::uint8_t> values)
{
    const std::vector<std::uint8_t> v (values);
    return juce::MemoryBlock (v.data(), v.size());
}

// One analysis result (mode 1) with the given grid; everything else left alone.
bool storeGrid (LibraryDatabase& db, juce::int64 id, double bpm, double confidence, double barOrigin = 1.0,
                int version = currentVersion)
{
    // The fixed values reappear in the expected rows of the tests: first beat 0.25, downbeat 0.75
    // with confidence 0.5. The result is storeAnalysis's own answer, true when an existing grid
    // was kept.
    return db.storeAnalysis (id, bpm, 0.25, {}, {}, confidence, 0.75, 0.5, version, -1.0, 0,
                             AnalysisStructures(), mode1, barOrigin);
}

// The user's grid save, as the grid editor passes it.
bool saveUserGrid (LibraryDatabase& db, juce::int64 id, double bpm, double barOrigin = 3.0)
{
    // First beat 0.125, downbeat 0.625 and the default bar origin 3.0 differ from what storeGrid
    // writes, so a row shows at once whose grid it holds.
    return db.storeAnalysis (id, bpm, 0.125, {}, {}, 1.0, 0.625, 1.0, currentVersion, -1.0, 0,
                             AnalysisStructures(), mode2, barOrigin);
}

// Reads track and grid as one line with "|" between the columns, in the order that Case::expected
// uses. The LEFT JOIN still yields a line for a track that has no grid row.
juce::String gridRow (RawDb& raw, juce::int64 id)
{
    return raw.value (
        "SELECT t.bpm, t.analysis_status, bg.first_beat, bg.beat_length, bg.confidence, "
        "bg.first_downbeat, bg.downbeat_confidence, bg.bar_origin, bg.analysis_version, "
        "bg.grid_source FROM tracks t LEFT JOIN beatgrids bg ON bg.track_id = t.id WHERE t.id = " +
        juce::String (id) + ";");
}

// Keeps the order of the list, so comparing the result checks sorting as well as membership.
std::vector<juce::int64> idsOf (const LibraryDatabase::TrackPathList& list)
{
    std::vector<juce::int64> ids;

    for (const auto& [id, path] : list)
        ids.push_back (id);

    return ids;
}

// Builds 20 s of material at both resolutions: 400 points at rate 20 and 1600 points at rate 80.
// The bands follow different patterns, so a mix-up between the compared ones would show after a
// round trip.
std::shared_ptr<const WaveformData> makeWaveform()
{
    constexpr int points = 400;
    auto w = std::make_shared<WaveformData>();
    w->overviewRate = 20.0;
    w->overviewOffset = 0.25;
    w->detailRate = 80.0;

    for (int i = 0; i < points; ++i)
    {
        // A peak of 240 on each tenth point, over a floor of 60 to 66, makes a pulse every 0.5 s,
        // which is 120 BPM.
        const auto beat = (std::uint8_t) (i % 10 == 0 ? 240 : 60 + i % 7);
        w->overviewPeak.push_back (beat);
        w->overviewLow.push_back ((std::uint8_t) (beat / 2));
        w->overviewMid.push_back ((std::uint8_t) (i % 50));
        w->overviewHigh.push_back ((std::uint8_t) (i % 30));
    }

    for (int i = 0; i < points * 4; ++i)
    {
        // Wraps after 255, so the stored peaks run through the whole byte range, including 0 and
        // 255.
        w->detailPeak.push_back ((std::uint8_t) (i % 256));
        w->detailLow.push_back ((std::uint8_t) (i % 128));
        w->detailMid.push_back ((std::uint8_t) (i % 64));
        w->detailHigh.push_back ((std::uint8_t) (i % 32));
    }

    // Kicks from 0.5 s to 20.0 s in steps of 0.5, numbers a float holds exactly.
    for (int i = 0; i < 40; ++i)
        w->kickTimes.push_back (0.5f + 0.5f * (float)i);

    return w;
}
} // namespace

//==============================================================================
TEST (AnalysisStorage, FullResultRoundTripsThroughTheDatabaseFile)
{
    // The comparisons further down ask for equality, not closeness. Values such as 0.4 and 0.3,
    // which binary cannot hold exactly, therefore have to come back from the stored text as the
    // same doubles.
    AnalysisResult result;
    result.ok = true;
    result.bpm = 124.0;
    result.firstBeat = 0.3125;
    result.confidence = 0.875;
    result.firstDownbeat = 2.25;
    result.barOrigin = 0.3125;
    result.downbeatConfidence = 0.625;
    result.beatAnchors = { { 0.3125, 0.0, 0.95, true, true },
                           { 2.25, 4.0, 0.5, true, false },
                           { 2.734375, 5.0, 0.25, false, false } };
    result.tempoClass = variableTempo;
    result.anchorCoverage = 0.4;
    result.tempoDrift = 12.5;
    result.tempoVariability = 0.3;
    // The umlaut checks that labels outside ASCII survive the JSON; fromUTF8 is needed because a
    // plain char pointer is taken as ASCII by juce::String.
    result.beatSpans = { { juce::String::fromUTF8 ("Brücke"), 16.0, 8.0, 0.5 } };
    result.structures = { region (0, 0.0, 30.5, 0.25, "Intro"),
                          region (StructureRegion::vocalKind, 30.5, 61.0, 1.0, "Vocal") };
    result.key = "F#m";
    result.waveform = makeWaveform();

    const auto power =
        power::computeContributors (*result.waveform, result.bpm, power::waveformDuration (*result.waveform));
    // A track without a score reads 0.0, so a computed score of 0 would let the later comparison
    // pass even if nothing had been stored.
    ASSERT_GT (power.score, 0.0);

    const auto file = librarytest::newDatabaseFile();
    juce::int64 id = 0;

    {
        // The inner scope ends this database object before the file is opened again, so the
        // snapshot below has to come from the file and not from anything the writer still held.
        LibraryDatabase db;
        ASSERT_EQ (db.open (file), "");
        id = db.insertOrFindTrack ("/music/round trip.flac");
        db.storeAnalysis (id, result.bpm, result.firstBeat, result.waveform->toBlob(), result.key,
                          result.confidence, result.firstDownbeat, result.downbeatConfidence,
                          result.analysisVersion, power.score, power::scoreVersion,
                          AnalysisStructures::fromResult (result), mode1, result.barOrigin);
    }

    LibraryDatabase db;
    ASSERT_EQ (db.open (file), "");
    const auto snapshot = db.getTrackAnalysisSnapshot (id);

    EXPECT_TRUE (snapshot.analysed);
    EXPECT_EQ (snapshot.bpm, result.bpm);
    EXPECT_EQ (snapshot.firstBeat, result.firstBeat);
    EXPECT_EQ (snapshot.confidence, result.confidence);
    EXPECT_EQ (snapshot.firstDownbeat, result.firstDownbeat);
    EXPECT_EQ (snapshot.barOrigin, result.barOrigin);
    EXPECT_EQ (snapshot.downbeatConfidence, result.downbeatConfidence);
    EXPECT_EQ (snapshot.analysisVersion, currentVersion);
    EXPECT_EQ (snapshot.key, "F#m");
    EXPECT_FALSE (snapshot.userGrid);
    EXPECT_EQ (describe (snapshot.analysisStructures), describe (AnalysisStructures::fromResult (result)));

    // fromBlob reports unreadable data as a null pointer, hence the ASSERT before the fields are
    // used.
    const auto waveform =
        WaveformData::fromBlob (snapshot.waveformBlob.getData(), snapshot.waveformBlob.getSize());
    ASSERT_NE (waveform, nullptr);
    EXPECT_EQ (waveform->overviewRate, result.waveform->overviewRate);
    EXPECT_EQ (waveform->overviewOffset, result.waveform->overviewOffset);
    EXPECT_EQ (waveform->overviewPeak, result.waveform->overviewPeak);
    EXPECT_EQ (waveform->overviewLow, result.waveform->overviewLow);
    EXPECT_EQ (waveform->overviewMid, result.waveform->overviewMid);
    EXPECT_EQ (waveform->overviewHigh, result.waveform->overviewHigh);
    EXPECT_EQ (waveform->detailRate, result.waveform->detailRate);
    EXPECT_EQ (waveform->detailPeak, result.waveform->detailPeak);
    EXPECT_EQ (waveform->detailHigh, result.waveform->detailHigh);
    EXPECT_EQ (waveform->kickTimes, result.waveform->kickTimes);

    // The score the library stores is the one computed again from the stored waveform.
    const auto again =
        power::computeContributors (*waveform, snapshot.bpm, power::waveformDuration (*waveform));
    EXPECT_EQ (again.score, power.score);

    RawDb raw (file);
    const auto rows = db.queryTracks ({});
    ASSERT_EQ (rows.size(), 1u);
    EXPECT_EQ (rows[0].powerScore, power.score);
    EXPECT_EQ (raw.value ("SELECT power_score_version FROM tracks"), "2");
    // The beat length is 60 / 124, printed with 15 digits; the 1 is the format of the waveform
    // blob. The two tables can be joined without a condition because each holds a single row here.
    EXPECT_EQ (raw.value ("SELECT beat_length, version FROM beatgrids, analysis_cache"),
               "0.483870967741935|1");
    EXPECT_EQ (raw.value ("SELECT format_version FROM analysis_structures"), "3");
    EXPECT_TRUE (db.listTracksNeedingAnalysis (currentVersion).empty());
}

// Runs each case in a library of its own: bring the track into the earlier state, store once,
// compare the whole row. An analysis replaces another analysis whatever its confidence, but not a
// user's grid or a locked one. A user's save gives way only to a lock. An analysis that leaves the
// grid alone still writes its version, so the track does not come up again.
TEST (AnalysisStorage, KeepGridRules)
{
    enum Before
    {
        noGrid,
        analysedGrid,     // an analysis with confidence 0.99
        analysedFullGrid, // an analysis that reached confidence 1.0
        userGrid,         // saved by the user
        lockedGrid,       // analysed at 0.5, then locked
        lockedUserGrid    // saved by the user, then locked
    };

    struct Case
    {
        const char* name;
        Before before;
        int mode;
        double bpm;
        double barOrigin;
        // beat_length is 60 / bpm: 100 gives 0.6, 120 gives 0.5 and 128 gives 0.46875. The source
        // is 0 for an analysis, 1 for the user and -1 where none is recorded. After a user's save
        // the version is 0 if no analysis had reached the track before, and 27 if one had.
        const char*
            expected;      // bpm|status|first_beat|beat_length|confidence|downbeat|dbconf|bar|version|source
        // True when a user's or locked grid held its place. With bpm 0 the old grid values stay as
        // well, but the store had no grid to offer and reports false.
        bool kept = false; // what the store reports
    };

    // The new analysis everywhere: first beat 0.25, confidence 0.5, downbeat 0.75 (0.5), version 27.
    const Case cases[] = {
        { "new grid", noGrid, mode1, 100.0, 1.0, "100.0|1|0.25|0.6|0.5|0.75|0.5|1.0|27|0" },
        { "new grid, bar origin -2 stores not set", noGrid, mode1, 100.0, -2.0,
          "100.0|1|0.25|0.6|0.5|0.75|0.5|-1.0|27|0" },
        { "confidence 0.99 is replaced", analysedGrid, mode1, 100.0, 1.0,
          "100.0|1|0.25|0.6|0.5|0.75|0.5|1.0|27|0" },
        { "bar origin -2 keeps the stored one", analysedGrid, mode1, 100.0, -2.0,
          "100.0|1|0.25|0.6|0.5|0.75|0.5|2.0|27|0" },
        { "an analysed grid at confidence 1.0 is replaced", analysedFullGrid, mode1, 100.0, 1.0,
          "100.0|1|0.25|0.6|0.5|0.75|0.5|1.0|27|0" },
        { "the user's grid is kept", userGrid, mode1, 100.0, 1.0,
          "128.0|1|0.125|0.46875|1.0|0.625|1.0|3.0|27|1", true },
        { "a locked grid is kept", lockedGrid, mode1, 100.0, 1.0, "120.0|1|0.25|0.5|0.5|0.75|0.5|2.0|27|0",
          true },
        { "the user saves over an analysed grid at 1.0", analysedFullGrid, mode2, 100.0, 3.0,
          "100.0|1|0.125|0.6|1.0|0.625|1.0|3.0|27|1" },
        { "the user saves over the user's grid", userGrid, mode2, 100.0, 3.0,
          "100.0|1|0.125|0.6|1.0|0.625|1.0|3.0|0|1" },
        { "the user saves over a locked grid", lockedUserGrid, mode2, 100.0, 3.0,
          "128.0|1|0.125|0.46875|1.0|0.625|1.0|3.0|0|1", true },
        { "bpm 0 writes no grid, only the version", analysedGrid, mode1, 0.0, 1.0,
          "0.0|1|0.25|0.5|0.99|0.75|0.5|2.0|27|0" },
        { "bpm 0 without a grid leaves a version row", noGrid, mode1, 0.0, 1.0,
          "0.0|1|0.0|0.0|-1.0|-1.0|-1.0|-1.0|27|-1" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        OpenLibrary lib;
        auto& db = lib.db;
        const auto id = db.insertOrFindTrack ("/music/a.mp3");

        // Every earlier grid is stored with version 26 so that the version write shows.
        switch (c.before)
        {
        case noGrid:
            break;
        case analysedGrid:
            // Bar origin 2.0 differs from the 1.0 of the new analysis, so the case passing -2.0
            // can show that the stored origin was kept; without a stored one the same -2.0 ends up
            // as -1.0.
            storeGrid (db, id, 120.0, 0.99, 2.0, 26);
            break;
        case analysedFullGrid:
            storeGrid (db, id, 120.0, 1.0, 2.0, 26);
            break;
        case userGrid:
            saveUserGrid (db, id, 128.0);
            break;
        case lockedGrid:
            storeGrid (db, id, 120.0, 0.5, 2.0, 26);
            // Locked only after the store, so that the lock protects the 120 BPM grid just
            // written.
            db.setBeatgridLocked (id, true);
            break;
        case lockedUserGrid:
            saveUserGrid (db, id, 128.0);
            db.setBeatgridLocked (id, true);
            break;
        }

        // Both helpers hand back the answer of storeAnalysis, which is compared with the case's
        // kept flag after the row itself.
        const bool kept = c.mode == mode1 ? storeGrid (db, id, c.bpm, 0.5, c.barOrigin)
                                          : saveUserGrid (db, id, c.bpm, c.barOrigin);

        RawDb raw (lib.file);
        EXPECT_EQ (gridRow (raw, id), c.expected);
        EXPECT_EQ (kept, c.kept);
    }
}

// A second analysis that differs in each value meets a locked grid. Tempo, beat positions,
// anchors, spans and tempo class stay from the first; regions, key, waveform, power score and
// version come from the second.
TEST (AnalysisStorage, KeptGridKeepsItsAnchorsAndTakesNewRegionsAlongWithKeyPowerAndWaveform)
{
    OpenLibrary lib;
    auto& db = lib.db;
    const auto id = db.insertOrFindTrack ("/music/a.mp3");

    db.storeAnalysis (id, 120.0, 0.5, bytes ({ 1, 2, 3 }), "Am", 0.9, 0.5, 0.8, 26, 0.5, 2,
                      analysedStructures ("old"), mode1, 0.5);
    db.setBeatgridLocked (id, true);
    const auto before = db.getTrackAnalysisSnapshot (id);

    // Anchors, spans and tempo class are changed on purpose: if the store took over any of them
    // along with the regions, the describe() comparison below would fail.
    auto newer = analysedStructures ("new");
    newer.beatAnchors = { { 9.0, 1.0, 1.0, false, false } };
    newer.beatSpans.clear();
    newer.tempoClass = steadyTempo;
    db.storeAnalysis (id, 90.0, 0.1, bytes ({ 7, 8 }), "C", 0.4, 0.1, 0.2, currentVersion, 1.4, 2, newer,
                      mode1, 0.1);

    const auto after = db.getTrackAnalysisSnapshot (id);
    EXPECT_EQ (after.bpm, before.bpm);
    EXPECT_EQ (after.firstBeat, before.firstBeat);
    EXPECT_EQ (after.confidence, before.confidence);
    EXPECT_EQ (after.firstDownbeat, before.firstDownbeat);
    EXPECT_EQ (after.downbeatConfidence, before.downbeatConfidence);
    EXPECT_EQ (after.barOrigin, before.barOrigin);
    EXPECT_EQ (after.analysisVersion, currentVersion);
    EXPECT_EQ (after.key, "C");
    EXPECT_EQ (after.waveformBlob, bytes ({ 7, 8 }));

    // The helper gives the same anchors, spans and tempo values for either label, so this is the
    // grid part of the first analysis with the region of the second.
    auto expected = analysedStructures ("new");
    EXPECT_EQ (describe (after.analysisStructures), describe (expected));

    RawDb raw (lib.file);
    // The second analysis passed a score of 1.4, which is stored as 1.0.
    EXPECT_EQ (raw.value ("SELECT power_score, power_score_version FROM tracks;"), "1.0|2");

    // Empty blob, empty key and a negative power score leave the stored values alone.
    db.storeAnalysis (id, 90.0, 0.1, {}, {}, 0.4, 0.1, 0.2, currentVersion, -1.0, 2, newer, mode1, 0.1);
    EXPECT_EQ (db.getTrackAnalysisSnapshot (id).key, "C");
    EXPECT_EQ (db.getTrackAnalysisSnapshot (id).waveformBlob, bytes ({ 7, 8 }));
    EXPECT_EQ (raw.value ("SELECT power_score, power_score_version FROM tracks;"), "1.0|2");
}

// Two tracks with the same analysis differ only in the format of their stored structures. A user's
// save drops anchors, spans and tempo values, which belong to the grid being replaced, and keeps
// the regions if their format is current. With an older format the whole row goes and the version
// falls to 0, so that an analysis supplies new regions.
TEST (AnalysisStorage, UserGridSaveKeepsOnlyRegionsOrSendsOldStructuresBackToTheBacklog)
{
    OpenLibrary lib;
    auto& db = lib.db;
    const auto current = db.insertOrFindTrack ("/music/current.mp3");
    const auto old = db.insertOrFindTrack ("/music/old.mp3");

    db.storeAnalysis (current, 120.0, 0.5, {}, {}, 0.9, 0.5, 0.8, currentVersion, -1.0, 0,
                      analysedStructures ("kept"), mode1, 0.5);
    db.storeAnalysis (old, 120.0, 0.5, {}, {}, 0.9, 0.5, 0.8, currentVersion, -1.0, 0,
                      analysedStructures ("kept"), mode1, 0.5);

    RawDb raw (lib.file);
    // storeAnalysis writes the current format, so the older one has to be set by SQL.
    raw.exec ("UPDATE analysis_structures SET format_version = 2 WHERE track_id = " + juce::String (old));

    saveUserGrid (db, current, 126.0);
    saveUserGrid (db, old, 126.0);

    // A default record with just the regions filled in, which is what the save should leave
    // behind.
    AnalysisStructures regionsOnly;
    regionsOnly.structures = analysedStructures ("kept").structures;
    EXPECT_EQ (describe (db.getTrackAnalysisSnapshot (current).analysisStructures), describe (regionsOnly));
    EXPECT_EQ (db.getTrackAnalysisSnapshot (current).analysisVersion, currentVersion);

    EXPECT_EQ (
        raw.integer ("SELECT COUNT(*) FROM analysis_structures WHERE track_id = " + juce::String (old)), 0);
    EXPECT_EQ (db.getTrackAnalysisSnapshot (old).analysisVersion, 0);
    // Only the track that lost its structures is listed; the other keeps its version and its
    // regions.
    EXPECT_EQ (idsOf (db.listTracksNeedingAnalysis (currentVersion)), std::vector<juce::int64>{ old });

    // That analysis keeps the user's grid and brings the structures up to date.
    db.storeAnalysis (old, 100.0, 0.0, {}, {}, 1.0, 0.0, 1.0, currentVersion, -1.0, 0,
                      analysedStructures ("new"), mode1, 0.0);
    // The analysis came with 100 BPM at confidence 1.0, yet the user's 126 BPM and first beat
    // 0.125 stay. Its anchors and spans describe the rejected grid and are left out too, so the
    // expected record holds nothing but regions.
    const auto snapshot = db.getTrackAnalysisSnapshot (old);
    EXPECT_EQ (snapshot.bpm, 126.0);
    EXPECT_EQ (snapshot.firstBeat, 0.125);
    EXPECT_EQ (snapshot.analysisVersion, currentVersion);
    EXPECT_EQ (
        describe (snapshot.analysisStructures),
        describe (AnalysisStructures{ {}, 0, 0.0, 0.0, 0.0, {}, analysedStructures ("new").structures }));
    EXPECT_TRUE (db.listTracksNeedingAnalysis (currentVersion).empty());
}

TEST (AnalysisStorage, SnapshotDefaultsAndFailedAnalyses)
{
    OpenLibrary lib;
    auto& db = lib.db;
    const auto id = db.insertOrFindTrack ("/music/a.mp3");

    const auto none = db.getTrackAnalysisSnapshot (id);
    EXPECT_FALSE (none.analysed);
    EXPECT_EQ (none.bpm, 0.0);
    EXPECT_EQ (none.firstBeat, 0.0);
    // Here -1.0 means that nothing is stored, which keeps it apart from a real confidence or
    // position of 0.
    EXPECT_EQ (none.confidence, -1.0);
    EXPECT_EQ (none.firstDownbeat, -1.0);
    EXPECT_EQ (none.barOrigin, -1.0);
    EXPECT_EQ (none.downbeatConfidence, -1.0);
    EXPECT_EQ (none.analysisVersion, 0);
    EXPECT_TRUE (none.key.isEmpty());
    EXPECT_TRUE (none.waveformBlob.isEmpty());
    EXPECT_FALSE (none.userGrid);
    EXPECT_EQ (describe (none.analysisStructures), describe (AnalysisStructures()));

    // A blob row of another version and structures of an unknown format are not read.
    RawDb raw (lib.file);
    raw.exec ("INSERT INTO analysis_cache (track_id, version, data) VALUES (" + juce::String (id) +
              ", 2, x'01');");
    raw.exec ("INSERT INTO analysis_structures (track_id, format_version, data) VALUES (" +
              juce::String (id) + ", 4, '[3,1,0.5,0,0,[],[],[]]');");
    EXPECT_TRUE (db.getTrackAnalysisSnapshot (id).waveformBlob.isEmpty());
    // The text itself starts with format 3 and carries tempo class 1, so reading 0 shows that the
    // format_version column alone was enough to refuse it.
    EXPECT_EQ (db.getTrackAnalysisSnapshot (id).analysisStructures.tempoClass, 0);

    EXPECT_EQ (idsOf (db.listTracksNeedingAnalysis (currentVersion)), std::vector<juce::int64>{ id });
    // A failed track counts as analysed, which keeps it from being offered again with each
    // backlog.
    db.markAnalysisFailed (id);
    EXPECT_TRUE (db.getTrackAnalysisSnapshot (id).analysed);
    EXPECT_TRUE (db.listTracksNeedingAnalysis (currentVersion).empty());
}

// Forces an error late in the store and checks that the earlier writes of the same call are
// undone, so a track cannot end up with a new tempo beside an old waveform.
TEST (AnalysisStorage, StoreIsAllOrNothing)
{
    OpenLibrary lib;
    auto& db = lib.db;
    const auto id = db.insertOrFindTrack ("/music/a.mp3");
    storeGrid (db, id, 120.0, 0.5);

    RawDb raw (lib.file);
    const auto before = gridRow (raw, id);

    // The waveform write fails after tracks and beatgrids were written in the same transaction.
    raw.exec (
        "CREATE TRIGGER refuse BEFORE INSERT ON analysis_cache BEGIN SELECT RAISE(ABORT, 'voll'); END;");
    // The failure reaches the caller as an exception carrying the trigger's own text, not as a
    // return value.
    EXPECT_EQ (librarytest::messageOf (
                   [&]
                   {
                       db.storeAnalysis (id, 90.0, 0.0, bytes ({ 1 }), "Dm", 0.7, 0.0, 0.5, currentVersion,
                                         0.5, 2, AnalysisStructures(), mode1, 0.0);
                   }),
               "step: voll");
    EXPECT_EQ (gridRow (raw, id), before);
    // storeGrid had passed neither key nor score, so an empty key and 0.0 are the untouched
    // defaults; "Dm" or 0.5 here would mean that part of the failed store remained.
    EXPECT_EQ (raw.value ("SELECT key, power_score FROM tracks;"), "|0.0");
}

// Gives each case its own track in one shared library, so both the choice and the order of the
// backlog are tested. An outdated analysis is listed even at confidence 1.0. A user's grid is
// listed only when its version and its structures are both outdated, since a new analysis could
// bring it nothing but regions.
TEST (AnalysisStorage, BacklogListsOutdatedAnalysesNewestFirst)
{
    struct Case
    {
        const char* name;
        bool listed;
        std::function<void (LibraryDatabase&, RawDb&, juce::int64)> prepare;
    };

    const auto analysed = [] (double confidence, int version, int format)
    {
        // Captures by value, because the returned function runs long after confidence, version and
        // format have gone out of scope.
        return [=] (LibraryDatabase& db, RawDb& raw, juce::int64 id)
        {
            storeGrid (db, id, 120.0, confidence, 1.0, version);
            raw.exec ("UPDATE analysis_structures SET format_version = " + juce::String (format) +
                      " WHERE track_id = " + juce::String (id));
        };
    };

    const auto userSaved = [] (int version, int format)
    {
        return [=] (LibraryDatabase& db, RawDb& raw, juce::int64 id)
        {
            saveUserGrid (db, id, 120.0);
            // A user's save on a fresh track leaves version 0 and may leave no structures row. The
            // row is therefore inserted or updated as needed, and the version is set afterwards
            // because the save would overwrite it.
            raw.exec ("INSERT INTO analysis_structures (track_id, format_version) VALUES (" +
                      juce::String (id) + ", " + juce::String (format) +
                      ") ON CONFLICT (track_id) DO UPDATE SET format_version = " + juce::String (format) +
                      ";"
                      "UPDATE beatgrids SET analysis_version = " +
                      juce::String (version) + " WHERE track_id = " + juce::String (id));
        };
    };

    const Case cases[] = {
        { "never analysed", true, [] (LibraryDatabase&, RawDb&, juce::int64) {} },
        { "missing file", false,
          [] (LibraryDatabase&, RawDb& raw, juce::int64 id)
          { raw.exec ("UPDATE tracks SET missing = 1 WHERE id = " + juce::String (id)); } },
        { "failed", false, [] (LibraryDatabase& db, RawDb&, juce::int64 id) { db.markAnalysisFailed (id); } },
        { "current analysis", false, analysed (0.5, currentVersion, 3) },
        { "older analysis", true, analysed (0.5, 26, 3) },
        { "older analysis that reached confidence 1.0", true, analysed (1.0, 26, 3) },
        { "older user grid, current structures", false, userSaved (26, 3) },
        { "older user grid, older structures", true, userSaved (26, 2) },
        { "current user grid, older structures", false, userSaved (currentVersion, 2) },
    };

    OpenLibrary lib;
    RawDb raw (lib.file);
    std::vector<juce::int64> expected;

    for (int i = 0; i < (int)std::size (cases); ++i)
    {
        const auto id = lib.db.insertOrFindTrack ("/music/" + juce::String (i) + ".mp3");
        // Tracks inserted this quickly could share a time stamp; distinct values from 1000 upwards
        // make the order certain.
        raw.exec ("UPDATE tracks SET date_added = " + juce::String (1000 + i) +
                  " WHERE id = " + juce::String (id));
        cases[i].prepare (lib.db, raw, id);

        // Later tracks are newer, so putting each one in front gives newest first: cases 7, 5, 4
        // and 0.
        if (cases[i].listed)
            expected.insert (expected.begin(), id);
    }

    EXPECT_EQ (idsOf (lib.db.listTracksNeedingAnalysis (currentVersion)), expected);

    // Version 0 asks only for tracks never analysed.
    EXPECT_EQ (idsOf (lib.db.listTracksNeedingAnalysis (0)), std::vector<juce::int64>{ expected.back() });
    EXPECT_EQ (lib.db.listTracksNeedingAnalysis (currentVersion).front().second, "/music/7.mp3");
}

// A database written before the grid's source was recorded: rows with confidence 1 or more
// may be user saves, so they stay protected as they were; everything written from now on
// carries its source.
TEST (AnalysisStorage, DatabaseFromBeforeTheGridSourceKeepsItsMeaning)
{
    const auto file = librarytest::newDatabaseFile();

    {
        // Opening once creates the current tables, so removing one column is enough to reach the
        // older layout.
        LibraryDatabase db;
        ASSERT_EQ (db.open (file), "");
    }

    {
        RawDb raw (file);
        // The confidences 1.0, 0.8 and 1.5 lie on, below and above the limit that decides whether
        // a grid of unknown source counts as the user's.
        raw.exec (R"(
ALTER TABLE beatgrids DROP COLUMN grid_source;
INSERT INTO tracks (id, file_path, bpm, analysis_status, date_added) VALUES
  (1, '/music/full.mp3', 128, 1, 3), (2, '/music/partial.mp3', 120, 1, 2), (3, '/music/above.mp3', 100, 1, 1);
INSERT INTO beatgrids (track_id, first_beat, beat_length, confidence, analysis_version, bar_origin) VALUES
  (1, 0.125, 0.46875, 1.0, 26, 3.0), (2, 0.25, 0.5, 0.8, 26, 2.0), (3, 0.5, 0.6, 1.5, 26, 1.0);
INSERT INTO analysis_structures (track_id, format_version, data) VALUES
  (1, 3, '[3,0,0,0,0,[],[],[]]'), (2, 3, '[3,0,0,0,0,[],[],[]]'), (3, 3, '[3,0,0,0,0,[],[],[]]');
)");
        // The version number is the same with and without the column, so opening cannot rely on it
        // to notice that grid_source has to be added.
        ASSERT_EQ (raw.integer ("PRAGMA user_version;"), 15);
    }

    LibraryDatabase db;
    ASSERT_EQ (db.open (file), "");
    EXPECT_EQ (db.userVersion(), 15);

    RawDb raw (file);
    // Opening adds the column and marks the existing rows -1, source unknown, instead of guessing
    // a source for them.
    EXPECT_EQ (raw.rows ("SELECT track_id, grid_source FROM beatgrids ORDER BY track_id;"),
               juce::StringArray ("1|-1", "2|-1", "3|-1"));

    EXPECT_TRUE (db.getTrackAnalysisSnapshot (1).userGrid);
    EXPECT_FALSE (db.getTrackAnalysisSnapshot (2).userGrid);
    EXPECT_TRUE (db.getTrackAnalysisSnapshot (3).userGrid);
    // Tracks 1 and 3 have an outdated version too, but count as user grids with current
    // structures, so they have nothing to gain from an analysis.
    EXPECT_EQ (idsOf (db.listTracksNeedingAnalysis (currentVersion)), std::vector<juce::int64>{ 2 });

    for (const juce::int64 id : { 1, 2, 3 })
        storeGrid (db, id, 90.0, 1.0, 1.0);

    // The grid stays and only the version moves to 27. The source remains -1, so the row goes on
    // being judged by its confidence.
    EXPECT_EQ (gridRow (raw, 1), "128.0|1|0.125|0.46875|1.0|-1.0|-1.0|3.0|27|-1");
    // Confidence 0.8 gave no protection: the new grid is in, with a beat of 60 / 90 s, and its
    // source is now recorded as 0.
    EXPECT_EQ (gridRow (raw, 2), "90.0|1|0.25|0.666666666666667|1.0|0.75|0.5|1.0|27|0");
    EXPECT_EQ (gridRow (raw, 3), "100.0|1|0.5|0.6|1.5|-1.0|-1.0|1.0|27|-1");

    // Track 2 now holds an analysis at confidence 1.0: a later analysis still replaces it.
    raw.exec ("UPDATE beatgrids SET analysis_version = 26;");
    // The update made all three rows outdated, yet only track 2 is listed: its recorded source 0
    // now outweighs its confidence of 1.0.
    EXPECT_EQ (idsOf (db.listTracksNeedingAnalysis (currentVersion)), std::vector<juce::int64>{ 2 });
    storeGrid (db, 2, 95.0, 0.6, 1.0);
    EXPECT_EQ (db.getTrackAnalysisSnapshot (2).bpm, 95.0);

    // A second opening changes nothing.
    db.close();
    ASSERT_EQ (db.open (file), "");
    // Track 2 must keep its 0. If opening reset it to -1, an analysis at confidence 1.0 would turn
    // into a protected user grid.
    EXPECT_EQ (raw.rows ("SELECT track_id, grid_source FROM beatgrids ORDER BY track_id;"),
               juce::StringArray ("1|-1", "2|0", "3|-1"));
}

//==============================================================================
TEST (AnalysisStructures, JsonOfTheDefaultRecordAndBack)
{
    const auto text = AnalysisStructures().toJson();
    // The order is format, tempo class, coverage, drift, variability, anchors, spans, regions.
    // Readers go by position, so an element cannot move without a new format number.
    EXPECT_EQ (text, "[3, 0, 0.0, 0.0, 0.0, [], [], []]");
    EXPECT_EQ (describe (AnalysisStructures::fromJson (text)), describe (AnalysisStructures()));

    const auto full = analysedStructures (juce::String::fromUTF8 ("Strophe ä"));
    EXPECT_EQ (describe (AnalysisStructures::fromJson (full.toJson())), describe (full));
}

// Text that cannot be read as a whole gives the default record. In readable text, single bad
// entries are dropped and numbers outside their range are pulled back, so one bad anchor does not
// cost the rest.
TEST (AnalysisStructures, FromJsonToleratesDamagedAndForeignText)
{
    struct Case
    {
        const char* name;
        juce::String text;
        const char* expected; // describe() of the result
    };

    // Has to outlive the table below, whose entries hold pointers into this string.
    const auto empty = describe (AnalysisStructures());
    // A parser that calls itself for each bracket would go 100000 levels deep and could exhaust
    // the stack, so nesting has to be bounded.
    const auto deep = juce::String::repeatedString ("[", 100000);

    // Older formats stay readable: format 1 may end after the spans, and format 2 has its regions
    // ignored even if they are there. The format must be a number, so 3.0 is accepted and "3" in
    // quotes is not.
    const Case cases[] = {
        { "empty", "", empty.c_str() },
        { "not JSON", "kaputt", empty.c_str() },
        { "object", "{\"a\": 1}", empty.c_str() },
        { "six elements", "[3, 1, 0.5, 0, 0, []]", empty.c_str() },
        { "format 4", "[4, 1, 0.5, 0, 0, [], [], []]", empty.c_str() },
        { "format as text", "[\"3\", 1, 0.5, 0, 0, [], [], []]", empty.c_str() },
        { "nested beyond any document of ours", deep, empty.c_str() },
        { "whole part too long for the parser",
          "[3, 1, 0.5, 0, 0, [[12345678901234567890, 0, 1, 0, 0]], [], []]", empty.c_str() },
        { "long fraction and exponent",
          "[3, 1, 0.12345678901234567890123, 0, 0, [[2.5e0000000000000000001, 0, 1, 0, 0]], [], []]",
          "class 1 cov 0.12345678901234568 drift 0 var 0\nanchors [25 0 1 00]\nspans\nregions" },
        { "exponent too long for the parser", "[3, 1, 0.5, 0, 0, [[2E2222222222222, 0, 1, 0, 0]], [], []]",
          empty.c_str() },
        { "minus sign at the end", "[3, 1, 0.5, 0, 0, [], [], -", empty.c_str() },
        { "negative values in quotes of either kind",
          "[3, 1, -0.5, 0, 0, [['-', 2, 1e-3, 0, 0]], [[\"'-\", 0, 4, -1]], []]",
          "class 1 cov 0 drift 0 var 0\nanchors\nspans ['- 0 4 0]\nregions" },
        { "cut UTF-8 sequence", juce::String::fromUTF8 ("[2, 0, 0, 0, 0, [], [[\"A\xe9"), empty.c_str() },
        { "format 2 ignores regions",
          "[2, 1, 0.5, 2, 0.25, [[1.5, 2, 0.5, true, false]], [[\"A\", 0, 8, 1]], [[1, 0, 10, 0.5, \"x\"]]]",
          "class 1 cov 0.5 drift 2 var 0.25\nanchors [1.5 2 0.5 10]\nspans [A 0 8 1]\nregions" },
        { "format 1 without element 7", "[1, 2, 0.5, 2, 0.25, [], []]",
          "class 2 cov 0.5 drift 2 var 0.25\nanchors\nspans\nregions" },
        { "format 3.0 and booleans as numbers", "[3.0, true, 7, 2000, -1, [[1, 1, 2, 1, 0]], [], []]",
          "class 1 cov 1 drift 1000 var 0\nanchors [1 1 1 10]\nspans\nregions" },
        { "bad entries dropped, the rest sorted",
          "[3, 5, null, \"x\", 0, [[3, 2, 0.5, false, false], [1, 2, 0.5, 0, 0], [1, \"2\", 1, 0, 0], [1, 1, "
          "1, 0], "
          "[-1, 0, 1, 0, 0], [1, 20000000, 1, 0, 0]], "
          "[[\"B\", 8, 4, 0.5], [7, 0, 4, 0.5], [\"Z\", 4, 0, 0.5], [\"A\", 0, 4, -3]], "
          "[[11, 0, 1, 1, \"k\"], [1, 5, 4, 1, \"e\"], [1, 6, 7, null, \"c\"], [1, 2, 9, 2, 42], [0, 1, 3, "
          "0.5]]]",
          "class 0 cov 0 drift 0 var 0\nanchors [1 2 0.5 00] [3 2 0.5 00]\nspans [A 0 4 0] [B 8 4 0.5]\n"
          "regions [1 2 9 1 42]" },
    };

    // In the case with bad entries, the anchor whose beat is the text "2" is dropped, as are the
    // one with four elements and those out of range. The region with confidence 2 stays with 1,
    // and its numeric label 42 becomes text. The two anchors left over come out sorted by time.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (describe (AnalysisStructures::fromJson (c.text)), c.expected);
    }
}

// Covers the limits that also apply to values never written as JSON, such as NaN and infinity.
// What can be pulled into range stays; an entry whose position makes no sense is dropped.
TEST (AnalysisStructures, SanitisedKeepsEveryValueInRange)
{
    AnalysisStructures s;
    // An unknown class, NaN and infinity fall back to 0, while the finite 1.5 is cut to 1.
    // Infinite drift is therefore not treated like a merely large one, which the JSON test sees
    // cut to 1000.
    s.tempoClass = 3;
    s.anchorCoverage = notANumber;
    s.tempoDrift = infinity;
    s.tempoVariability = 1.5;
    // Three of the six remain. NaN as confidence only becomes 0, but an infinite time, a negative
    // beat or a time of 3e6 removes the anchor.
    s.beatAnchors = { { 5.0, 2.0, notANumber, false, false }, { 4.0, 2.0, 1.5, true, false },
                      { infinity, 3.0, 0.5, false, false },   { 1.0, -1.0, 0.5, false, false },
                      { 3e6, 1.0, 0.5, false, false },        { 0.0, 0.0, 0.5, false, true } };
    // The first span would end at 10,000,040 and is shortened to end at 10,000,000, leaving 10
    // beats; its label is cut to 128 characters. A span that starts at the limit or has no length
    // is dropped.
    s.beatSpans = { { juce::String::repeatedString ("x", 200), 9'999'990.0, 50.0, 0.5 },
                    { "zero", 1.0, 0.0, 0.5 },
                    { "end", 10'000'000.0, 1.0, 0.5 },
                    { "notANumber", notANumber, 1.0, 0.5 } };
    // Regions follow other rules than anchors and spans: NaN as confidence removes the region,
    // while one of zero length, from 1.0 to 1.0, stays. The end 5e6 is cut to 2678400 and the
    // label of 70 characters to 64.
    s.structures = { region (11, 0.0, 1.0, 0.5, "kind"),
                     region (1, 5.0, 4.0, 0.5, "backwards"),
                     region (1, 1.0, 2.0, notANumber, "notANumber"),
                     region (-1, 1.0, 2.0, 0.5, "negative"),
                     region (10, 3e6, 3e6, 0.5, "too late"),
                     region (10, 2e6, 5e6, -0.5, "long"),
                     region (0, 1.0, 1.0, 2.0, juce::String::repeatedString ("y", 70)) };

    const auto clean = s.sanitised();
    EXPECT_EQ (describe (clean),
               "class 0 cov 0 drift 0 var 1\nanchors [0 0 0.5 01] [4 2 1 10] [5 2 0 00]\nspans [" +
                   juce::String::repeatedString ("x", 128).toStdString() +
                   " 9999990 10 0.5]\nregions [0 1 1 1 " +
                   juce::String::repeatedString ("y", 64).toStdString() + "] [10 2000000 2678400 0 long]");

    // Sorting ties by time: the anchor at beat 2 with the earlier time comes first.
    EXPECT_EQ (clean.beatAnchors[1].time, 4.0);
}
