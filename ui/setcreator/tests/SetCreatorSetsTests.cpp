/*
 * Checks the set creator page from its pure figures up to its window: metrics and texts, saved
 * rules as JSON, saving and loading sets, key-move limits, the track picker and the rules overlay.
 * The plain tests call functions on built data, while the fixture tests drive a real panel against
 * a real library file and then compare three things: what the panel shows, what its getters return
 * and what the database holds. The library answers by message, so a step that waits for it must
 * keep the message loop running before it looks at a result. German is the language most expected
 * texts assume, and a test that switches language has to switch back. A panel uses the fixture's
 * library service and so has to go before that service stops.
 */
#include "library/tests/LibraryServiceTestSupport.h"
#include "settings/Localisation.h"
#include "settings/ThemeManager.h"
#include "testing/MessageLoopProbe.h"
#include "testing/PeerEvents.h"
#include "testing/ThreadsByName.h"
#include "ui/setcreator/SetCreatorPanel.h"
#include "ui/setcreator/SetCreatorText.h"
#include "ui/setcreator/SetKeyBpmRules.h"
#include "ui/setcreator/SetMetrics.h"
#include "ui/setcreator/TrackPickerDialog.h"
#include "ui/setcreator/VariantTargetsEditor.h"

#include <gtest/gtest.h>

#include <iostream>
#include <optional>

// Forwards to members of the panel and holds no state of its own, so what a test sets through it
// lives in the panel alone. Several setters write a member directly and skip what the matching
// control would do, such as adding an undo step.
struct SetCreatorSetsTestAccess
{
    static void setContributors (SetCreatorPanel& p, std::map<juce::int64, power::Contributors> values)
    {
        p.contributorCache = std::move (values);
    }
    static void savePlaylist (SetCreatorPanel& p) { p.savePlaylist(); }
    // Works for any track, selected or not, because it writes the map entry rather than the state
    // being edited. A cue state that arrives from the library afterwards could still replace the
    // entry, so tests drain the service first where that matters.
    static void setCueState (SetCreatorPanel& p, juce::int64 track, const StoredDeckState& state)
    {
        p.cueStates[track] = state;
    }
    // A hot cue set on the selected track, as the preview's cue buttons store it.
    static void setHotCue (SetCreatorPanel& p, int cue, double seconds)
    {
        // The index counts from 0, so cue 2 is the one the database keeps in the column hotcue_3.
        // Storing afterwards is what hands the edited state on to the panel's set; the assignment
        // alone would change just the working copy.
        p.cueState.hotCuePositions[(size_t)cue] = seconds;
        p.storeCueState();
    }
    static void removeSelectedRow (SetCreatorPanel& p) { p.removeRow (p.getSelectedRow()); }
    static juce::String statusLine (const SetCreatorPanel& p) { return p.statusLabel.getText(); }
    static void setKeyOverride (SetCreatorPanel& p, juce::int64 track, const juce::String& key)
    {
        p.keyOverrides[track] = key;
    }
    static void installSources (SetCreatorPanel& p, std::vector<LibraryDatabase::PlaylistInfo> list)
    {
        p.installSources (std::move (list));
    }
    static void installRows (SetCreatorPanel& p, juce::int64 id, const juce::String& name,
                             const std::vector<TrackRow>& rows)
    {
        p.installPlaylistRows (id, name, rows);
    }
    // Needs no panel and no library, so the build can be tested by itself. It gives no value when
    // the cancel flag is set, which callers must tell apart from a set with no rows.
    static std::optional<SetCreatorPanel::LoadedSet>
    buildSet (const std::vector<TrackRow>& rows, const std::map<juce::int64, juce::String>& roles,
              const setplan::Params& params, const std::atomic<bool>& cancel,
              const std::function<void (size_t, size_t)>& progress)
    {
        return SetCreatorPanel::buildLoadedSet (rows, roles, params, cancel, progress);
    }
    static void handleKeyMenu (SetCreatorPanel& p, int id) { p.handleKeyMoveMenuResult (id); }
    static juce::PopupMenu keyMenu (const SetCreatorPanel& p) { return p.buildKeyMoveMenu(); }
    static void applyKeyMode (SetCreatorPanel& p, int id) { p.applyKeyMode (id); }
    static void syncSimpleRow (SetCreatorPanel& p) { p.syncSimpleRow(); }
    static void setKeyMoveLimits (SetCreatorPanel& p,
                                  const std::array<int, setplan::keyMoveTypeCount>& limits)
    {
        p.keyMoveLimits = limits;
    }
    // Gives null when no dialog is open. Tests wait for that null as the sign that a dialog has
    // really closed, since closing happens in a later turn of the message loop.
    static juce::DialogWindow* activeDialog (const SetCreatorPanel& p)
    {
        return p.activeDialog.getComponent();
    }
    static void openTrackPicker (SetCreatorPanel& p, bool exclude) { p.openTrackPicker (exclude); }
    static std::set<juce::int64> mandatory (const SetCreatorPanel& p) { return p.mandatoryIds; }
    static std::set<juce::int64> excluded (const SetCreatorPanel& p) { return p.excludedIds; }
    // The button captions carry the number of chosen tracks, so they have to be refreshed after
    // the ids are replaced. Without the second step the button would go on showing the old count.
    static void setMandatory (SetCreatorPanel& p, std::set<juce::int64> ids)
    {
        p.mandatoryIds = std::move (ids);
        p.updateTrackRuleButtons();
    }
    // Places the controls for the given width and returns the height the whole canvas needs, which
    // depends on the sections folded at that moment.
    static int layoutRules (SetCreatorPanel& p, int width) { return p.layoutRulesCanvas (width); }
    // The kind is the position in the limit arrays, counted from 0: 2 is the "+2" move and 8 is
    // "Mood".
    static juce::ComboBox& limitBox (SetCreatorPanel& p, int kind) { return *p.keyMoveLimitBoxes[kind]; }
    static std::vector<KvoPlaylistTrackState> trackStates (const SetCreatorPanel& p)
    {
        return p.buildTrackStates();
    }
};

namespace
{
using namespace librarytest;
using Access = SetCreatorSetsTestAccess;

// A plain char literal handed to a JUCE string is meant to be ASCII. Texts with umlauts, dots or
// Cyrillic letters go through here so that their bytes are read as UTF-8.
juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

// ---- metrics ------------------------------------------------------------------------------

struct MetricsTrack
{
    const char* title;
    const char* artist;
    const char* key;
    double bpm;
    // Five minutes, so a case that leaves it out can be checked by counting: 4 tracks make 20
    // minutes.
    double seconds = 300.0;
    // Without a value the track gets no entry in the contributors map at all, which is different
    // from an entry of zeros: one such row makes the set's contributors incomplete.
    std::optional<std::pair<float, float>> energyAndDance = std::nullopt;
};

// The three parts are tied by two different numbers: a row points to its candidate by position in
// the list, while contributors are looked up by the candidate's id.
struct MetricsInput
{
    SetCandidateList candidates;
    std::vector<setplan::Row> rows;
    std::map<juce::int64, power::Contributors> contributors;
};

// Builds one candidate and one row per track, in order. Positions start at 0 and ids at 1, so code
// that mixes the two up finds the wrong track and the figures give it away.
MetricsInput metricsInput (const std::vector<MetricsTrack>& tracks, bool strayRow = false)
{
    MetricsInput in;
    auto list = std::make_shared<std::vector<setplan::Candidate>>();
    for (size_t i = 0; i < tracks.size(); ++i)
    {
        const auto& t = tracks[i];
        setplan::Candidate c;
        c.id = (juce::int64)i + 1;
        c.title = utf8 (t.title);
        c.artist = utf8 (t.artist);
        c.key = t.key;
        c.bpm = t.bpm;
        c.durationSeconds = t.seconds;
        list->push_back (c);
        in.rows.push_back ({ (int)i, "Driver", 0.5 });
        if (t.energyAndDance.has_value())
        {
            power::Contributors values;
            values.energy = t.energyAndDance->first;
            values.danceability = t.energyAndDance->second;
            in.contributors[c.id] = values;
        }
    }
    // The index lies past the end of the list: with one track it is 6, while 0 is the sole valid
    // one. Such a row must be skipped and must count neither as a track nor as a transition.
    if (strayRow)
        in.rows.push_back ({ (int)tracks.size() + 5, "Driver", 0.5 });
    in.candidates = SetCandidateList (std::move (list));
    return in;
}

// Ties and folding are visible in the figures. The two tied cases give the key whose text sorts
// first, "10A" before "1A" and "10B" before "8A". Artists are counted without regard to letter
// case, so four names over ten rows give a variety of 40. Duplicates also ignore spaces, but not
// tabs, while for variety "DJ X" and "Dj  X" remain two artists: 3 of 4 is 75.
TEST (SetCreatorMetrics, FiguresOfSetsInOneTable)
{
    // The danceability of 1.5 lies above the range and has to be clamped to 1 before averaging:
    // (0.5 + 1.0) / 2 gives the expected 75, while the raw value would give 100. The energies 0.8
    // and 0.6 average to 0.7.
    const std::pair<float, float> strong{ 0.8f, 0.5f }, overfull{ 0.6f, 1.5f };
    struct Case
    {
        const char* name;
        std::vector<MetricsTrack> tracks;
        bool strayRow;
        // Filled by position in the table below, so the order of the fields in the struct is part
        // of every case. A field inserted in the middle would shift the later values.
        SetMetrics expected;
    };
    // Fields: tracks, minutes, bpm, avg energy, key, harmony, verdict, clashes, duplicates, energy,
    // danceability, flow, variety, quality, complete, artist variety.
    const Case cases[] = {
        { "empty set", {}, false, { 0, 0, 0, 0, "", 0, "", 0, 0, 0, 0, 0, 0, 0, false, "" } },
        { "a stray row alone counts for nothing",
          {},
          true,
          { 0, 0, 0, 0, "", 0, "", 0, 0, 0, 0, 0, 0, 0, false, "" } },
        { "one row with an artist",
          { { "A", "Alpha", "Am", 124 } },
          true,
          { 1, 5, 124, 0, "8A", 100, "Sehr gute Harmonie", 0, 0, 0, 0, 100, 100, 88, false, "Hoch" } },
        { "one row without an artist",
          { { "A", "", "Am", 124 } },
          false,
          { 1, 5, 124, 0, "8A", 100, "Sehr gute Harmonie", 0, 0, 0, 0, 100, 0, 68, false, "Niedrig" } },
        { "same key and tempo, contributors clamped",
          { { "A", "Alpha", "Am", 124, 360, strong }, { "B", "Beta", "Am", 124, 240, overfull } },
          false,
          { 2, 10, 124, 0.7, "8A", 100, "Sehr gute Harmonie", 0, 0, 70, 75, 100, 100, 93, true, "Hoch" } },
        { "one row lacking contributors",
          { { "A", "Alpha", "Am", 120, 300, std::make_pair (0.9f, 0.9f) }, { "B", "Beta", "Am", 120 } },
          false,
          { 2, 10, 120, 0.9, "8A", 100, "Sehr gute Harmonie", 0, 0, 0, 0, 100, 100, 88, false, "Hoch" } },
        { "unreadable keys clash",
          { { "A", "Alpha", "", 124 }, { "B", "Beta", "xyz", 124 } },
          false,
          { 2, 10, 124, 0, "-", 0, "Durchwachsen", 1, 0, 0, 0, 40, 100, 38, false, "Hoch" } },
        { "duplicates by letter case and spaces only",
          { { "My Song", "DJ X", "Am", 124 },
            { "MYSONG", "Dj  X", "Am", 124 },
            { "My Song", "Other", "Am", 124 },
            { "My\tSong", "DJ X", "Am", 124 } },
          false,
          { 4, 20, 124, 0, "8A", 100, "Sehr gute Harmonie", 0, 1, 0, 0, 100, 75, 75, false, "Hoch" } },
        { "ten rows by four artists",
          { { "T0", "Alpha", "Am", 124 },
            { "T1", "alpha", "Am", 124 },
            { "T2", "Beta", "Am", 124 },
            { "T3", "Beta", "Am", 124 },
            { "T4", "Gamma", "Am", 124 },
            { "T5", "Gamma", "Am", 124 },
            { "T6", "Delta", "Am", 124 },
            { "T7", "Delta", "Am", 124 },
            { "T8", "Delta", "Am", 124 },
            { "T9", "ALPHA", "Am", 124 } },
          false,
          { 10, 50, 124, 0, "8A", 100, "Sehr gute Harmonie", 0, 0, 0, 0, 100, 40, 76, false, "Mittel" } },
        { "1A and 10A twice each",
          { { "A", "Alpha", "G#m", 124 },
            { "B", "Alpha", "Bm", 124 },
            { "C", "Alpha", "G#m", 124 },
            { "D", "Alpha", "Bm", 124 } },
          false,
          { 4, 20, 124, 0, "10A", 0, "Durchwachsen", 3, 0, 0, 0, 40, 25, 13, false, "Niedrig" } },
        { "neighbour keys and a tempo gap",
          { { "A", "Alpha", "Am", 120 }, { "B", "Alpha", "Em", 126 }, { "C", "Alpha", "D", 126 } },
          false,
          { 3, 15, 124, 0, "10B", 42, "Durchwachsen", 1, 0, 0, 0, 55, 33, 40, false, "Niedrig" } },
        { "a row without tempo counts in the average",
          { { "A", "Alpha", "Am", 120 }, { "B", "Beta", "Am", 0 } },
          false,
          { 2, 10, 60, 0, "8A", 100, "Sehr gute Harmonie", 0, 0, 0, 0, 60, 100, 78, false, "Hoch" } },
    };
    // The flow figures show its two parts: equal tempo with clashing keys leaves 40, and equal
    // keys with a tempo that is absent leaves 60. A tempo of 0 still counts in the average, so 120
    // and 0 give 60.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto in = metricsInput (c.tracks, c.strayRow);
        const auto m = setcreator::computeMetrics (in.rows, in.candidates, in.contributors);
        const auto& e = c.expected;
        EXPECT_EQ (m.trackCount, e.trackCount);
        EXPECT_NEAR (m.totalMinutes, e.totalMinutes, 1e-9);
        EXPECT_NEAR (m.averageBpm, e.averageBpm, 1e-9);
        // Wider than the other tolerances because the contributors are floats: 0.8f and 0.6f do
        // not average to exactly 0.7 as doubles.
        EXPECT_NEAR (m.averageEnergy, e.averageEnergy, 1e-6);
        EXPECT_EQ (m.dominantKey, e.dominantKey);
        EXPECT_EQ (m.harmony, e.harmony);
        EXPECT_EQ (m.harmonyVerdict, e.harmonyVerdict);
        EXPECT_EQ (m.keyClashes, e.keyClashes);
        EXPECT_EQ (m.duplicates, e.duplicates);
        EXPECT_EQ (m.energy, e.energy);
        EXPECT_EQ (m.danceability, e.danceability);
        EXPECT_EQ (m.flow, e.flow);
        EXPECT_EQ (m.variety, e.variety);
        EXPECT_EQ (m.quality, e.quality);
        EXPECT_EQ (m.contributorsComplete, e.contributorsComplete);
        EXPECT_EQ (m.artistVariety, e.artistVariety);
    }
}

// The figures fit weights of 0.25 for flow, 0.30 for harmony, 0.20 for variety and a quarter for
// danceability and energy together. For the first case that is 20 + 27 + 14 = 61, plus a quarter
// of 50 is 73.5. Rounding comes before the penalties: 74 less 5 for the clash is 69.
TEST (SetCreatorMetrics, QualityWeighsItsPartsAndPenalisesClashesAndDuplicates)
{
    struct Case
    {
        int flow, harmony, variety, dance, energy;
        bool complete;
        int clashes, duplicates, expected;
    };
    // In the case of all tens the three clashes take 15 from 10, so it is the lower bound that
    // turns -5 into 0. Two duplicates take 16 from 100.
    const Case cases[] = {
        { 80, 90, 70, 0, 0, false, 1, 0, 69 },       // 73.5 rounds up to 74, less 5
        { 80, 90, 70, 100, 100, false, 1, 0, 69 },   // incomplete: 50 stands for both
        { 80, 90, 70, 100, 100, true, 1, 0, 81 },    // 86, less 5
        { 100, 100, 100, 100, 100, true, 0, 2, 84 }, // 8 per duplicate
        { 10, 10, 10, 10, 10, true, 3, 0, 0 },       // never below 0
        { 100, 100, 100, 100, 100, true, 0, 0, 100 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (setcreator::qualityFigure (c.flow, c.harmony, c.variety, c.dance, c.energy, c.complete,
                                              c.clashes, c.duplicates),
                   c.expected)
            << c.flow << " " << c.harmony << " " << c.variety << " complete " << c.complete;
}

TEST (SetCreatorMetrics, ReportAndFooterTexts)
{
    SetMetrics m;
    m.trackCount = 24;
    // Ten seconds past 92 minutes, written as a fraction of a minute, so the footer has to turn
    // the fraction back into seconds: 92:10 and not 92.17.
    m.totalMinutes = 92.0 + 10.0 / 60.0;
    // Has a second decimal so that the footer's rounding to one place is seen: 124.46 becomes
    // 124.5.
    m.averageBpm = 124.46;
    m.quality = 87;
    m.duplicates = 2;
    m.keyClashes = 3;
    m.harmonyVerdict = "Gute Harmonie";
    m.artistVariety = "Mittel";
    EXPECT_EQ (
        setcreator::setReportText (m),
        utf8 (
            "Set-Qualität: 87/100\nDuplikate: 2\nKey-Clashes: 3\nHarmonie: Gute Harmonie\nVarietät: Mittel"));
    EXPECT_EQ (setcreator::footerSummary (m),
               utf8 ("24 Tracks  \xc2\xb7  92:10  \xc2\xb7  \xc3\x98 124.5 BPM  \xc2\xb7  Score 87"));

    // The score's word and the track count follow the language and its forms for counts.
    struct German
    {
        // The language belongs to a single shared object, so it outlives the test. The destructor
        // puts German back even when a failed assertion leaves early; otherwise later tests would
        // compare German texts with Russian or Polish ones.
        ~German() { Localisation::instance().setLanguage (Localisation::germanId); }
    } german;
    struct Case
    {
        const char* language;
        int tracks;
        const char* summary;
    };
    // The number decides the form, not whether it is more than one: in Russian 21 goes with 1
    // again, and in Polish 22 and 25 take different forms. English is tested on both sides of its
    // single border.
    const Case cases[] = {
        { "de", 1, "1 Track  ·  92:10  ·  Ø 124.5 BPM  ·  Score 87" },
        { "de", 2, "2 Tracks  ·  92:10  ·  Ø 124.5 BPM  ·  Score 87" },
        { "en", 1, "1 track  ·  92:10  ·  Ø 124.5 BPM  ·  Score 87" },
        { "en", 2, "2 tracks  ·  92:10  ·  Ø 124.5 BPM  ·  Score 87" },
        { "en", 15, "15 tracks  ·  92:10  ·  Ø 124.5 BPM  ·  Score 87" },
        // Russian counts take three forms: 1, 21 "трек"; 3, 22 "трека"; 7, 12, 15 "треков".
        { "ru", 1, "1 трек  ·  92:10  ·  Ø 124.5 BPM  ·  Оценка 87" },
        { "ru", 21, "21 трек  ·  92:10  ·  Ø 124.5 BPM  ·  Оценка 87" },
        { "ru", 3, "3 трека  ·  92:10  ·  Ø 124.5 BPM  ·  Оценка 87" },
        { "ru", 22, "22 трека  ·  92:10  ·  Ø 124.5 BPM  ·  Оценка 87" },
        { "ru", 7, "7 треков  ·  92:10  ·  Ø 124.5 BPM  ·  Оценка 87" },
        { "ru", 12, "12 треков  ·  92:10  ·  Ø 124.5 BPM  ·  Оценка 87" },
        { "ru", 15, "15 треков  ·  92:10  ·  Ø 124.5 BPM  ·  Оценка 87" },
        { "pl", 22, "22 utwory  ·  92:10  ·  Ø 124.5 BPM  ·  Wynik 87" },
        { "pl", 25, "25 utworów  ·  92:10  ·  Ø 124.5 BPM  ·  Wynik 87" },
    };
    for (const auto& c : cases)
    {
        // Must come before the summary is built, since the text is made in whatever language is
        // set at the time of the call.
        Localisation::instance().setLanguage (Localisation::languageIdForCode (c.language));
        m.trackCount = c.tracks;
        EXPECT_EQ (setcreator::footerSummary (m), utf8 (c.summary)) << c.language << " " << c.tracks;
    }
    // The guard above acts at the end of the test, but the empty report below is compared in
    // German, so the language has to change back here already.
    Localisation::instance().setLanguage (Localisation::germanId);

    const SetMetrics empty;
    EXPECT_EQ (setcreator::setReportText (empty),
               utf8 ("Set-Qualität: 0/100\nDuplikate: 0\nKey-Clashes: 0\nHarmonie: \nVarietät: "));
    // A set without tracks has no footer text at all, while the report still lists its zeros and
    // leaves the verdicts blank.
    EXPECT_TRUE (setcreator::footerSummary (empty).isEmpty());
}

// ---- saving and loading on a real library --------------------------------------------------

class SetCreatorSetsTest : public ::testing::Test
{
protected:
    // Opening the library first creates the tables that the raw insert then fills. The tracks are
    // the first in a fresh library, so the tests rely on their ids being 1 to 6.
    void SetUp() override
    {
        lib.open();
        RawDb raw (lib.databaseFile);
        // Track i takes entry i - 1, so track 1 is "Am" at 121 BPM and track 6 is "F" at 126 BPM.
        // Tests that expect a track's own key in a saved set refer to this list.
        static const char* const keys[] = { "Am", "Em", "C", "G", "Dm", "F" };
        for (int i = 1; i <= 6; ++i)
            raw.exec ("INSERT INTO tracks (file_path, title, artist, bpm, key, duration) VALUES ('/none/t" +
                      juce::String (i) + ".wav', 'Track " + juce::String (i) + "', 'Artist " +
                      juce::String (i) + "', " + juce::String (120 + i) + ", '" + keys[i - 1] + "', 300);");
    }

    // The order matters: the panel holds a reference to the service and goes first, then a prompt
    // left open by a failed assertion, and the service's threads stop last. A prompt left modal
    // would be found by the next test as if it were its own.
    void TearDown() override
    {
        panel.reset();
        if (auto* modal = juce::Component::getCurrentlyModalComponent())
            delete modal;
        lib.service->stopThreads (waitMs);
    }

    // An id of 0 opens the page without a set. The function returns nothing because the assertion
    // inside needs that; if it fails, only this helper is left and the calling test goes on.
    void makePanel (juce::int64 setId = 0, const juce::String& name = {})
    {
        panel = std::make_unique<SetCreatorPanel> (*lib.service, setId, name, 2);
        ASSERT_TRUE (drain (*lib.service)); // the source list has arrived
    }

    // Runs the message loop while it asks the condition again and again. Plain sleeping would not
    // do, as the answers waited for are delivered by that same loop. Returns false when the time
    // is up.
    bool waitFor (const std::function<bool()>& condition)
    {
        return kelvotest::runMessageLoopUntil (condition, waitMs);
    }

    // Compares the whole text, so a status that names a duplicate track does not pass for the
    // plain "saved" line.
    bool waitForStatus (const juce::String& text)
    {
        return waitFor ([this, text] { return panel->getStatusText() == text; });
    }

    // A set of library tracks in this order, as a generation would install it.
    void installSet (const std::vector<juce::int64>& trackIds)
    {
        // Each place gets a candidate of its own, even when a track comes twice: the ids 1, 2, 3,
        // 2 make four candidates and four rows. The database, in contrast, keeps each track of a
        // set once.
        auto list = std::make_shared<std::vector<setplan::Candidate>>();
        setplan::Result planned;
        for (auto id : trackIds)
        {
            setplan::Candidate c;
            c.id = id;
            c.title = "Track " + juce::String (id);
            // Read from the library so that it agrees with what a save falls back to for a track
            // without a chosen key. The tempo below repeats the rule of the inserted tracks, 120
            // plus the id.
            c.key = RawDb (lib.databaseFile)
                        .value ("SELECT key FROM tracks WHERE id = " + juce::String (id) + ";");
            c.bpm = 120.0 + (double)id;
            c.durationSeconds = 300.0;
            // The list's size is taken before the candidate is added, which is exactly the
            // position it is about to get. Swapping the two steps would make each row point one
            // track too far.
            planned.rows.push_back ({ (int)list->size(), "Driver", 0.5 });
            list->push_back (c);
        }
        planned.totalMinutes = 5.0 * (double)trackIds.size();
        panel->installResult (SetCandidateList (std::move (list)), planned);
    }

    // Any other modal component gives null in the cast and is waited past. The prompt must also be
    // showing, because a test goes on to type into it. Returns null on a timeout, so callers check
    // before use.
    juce::AlertWindow* waitForPrompt()
    {
        const auto prompt = []
        { return dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent()); };
        if (!waitFor ([&] { return prompt() != nullptr && prompt()->isShowing(); }))
            return nullptr;
        return prompt();
    }

    // Saves through the name prompt as a user would.
    void saveAs (const juce::String& name)
    {
        Access::savePlaylist (*panel);
        auto* prompt = waitForPrompt();
        ASSERT_NE (prompt, nullptr);
        prompt->getTextEditor ("name")->setText (name);
        // A result of 1 is what the confirming button gives, 0 is cancel. The save itself starts
        // later in the message loop, so callers have to wait for a status before reading the
        // database.
        prompt->exitModalState (1);
    }

    // Opens a connection of its own for each query and so reads what is in the file, not what the
    // panel or the service believe is there.
    juce::StringArray rows (const juce::String& sql) { return RawDb (lib.databaseFile).rows (sql); }
    juce::String value (const juce::String& sql) { return RawDb (lib.databaseFile).value (sql); }
    // Track ids in the order of their stored positions; a track repeated in the page shows up here
    // once.
    juce::StringArray order (juce::int64 setId)
    {
        return rows ("SELECT track_id FROM playlist_tracks WHERE playlist_id = " + juce::String (setId) +
                     " ORDER BY position;");
    }
    // track|cue|hotcue 3|loop start|loop end|key, in track order.
    juce::StringArray states (juce::int64 setId)
    {
        // A cue never set reads 0.0 and a hot cue or loop never set reads -1.0, so
        // "2|0.0|-1.0|-1.0|-1.0|Em" is a track with just its key.
        return rows ("SELECT track_id, cue_seconds, hotcue_3, loop_start, loop_end, key_override FROM "
                     "kvo_playlist_track_states WHERE playlist_id = " +
                     juce::String (setId) + " ORDER BY track_id;");
    }

    // Goes through each row's candidate index, because moving or removing rows changes the order
    // of the rows without having to reorder the candidates.
    std::vector<juce::int64> rowIds() const
    {
        std::vector<juce::int64> ids;
        for (const auto& r : panel->getResult().rows)
            ids.push_back (panel->getCandidates()[(size_t)r.candidateIndex].id);
        return ids;
    }

    // The loop is put both into the saved loops and into the active loop with the same bounds, so
    // the columns loop_start and loop_end can be compared with the numbers passed in.
    static StoredDeckState cueState (double cue, double hotCue3, double loopStart, double loopEnd)
    {
        StoredDeckState s;
        s.cuePosition = cue;
        s.hotCuePositions[2] = hotCue3;
        s.savedLoops.push_back ({ loopStart, loopEnd, 4 });
        s.loopStart = loopStart;
        s.loopEnd = loopEnd;
        return s;
    }

    // Declared before the panel so that it is destroyed after it; the panel refers to the service
    // in here.
    ServiceFixture lib;
    std::unique_ptr<SetCreatorPanel> panel;
};

// Follows one set through its first save, an update and a new page. The two things to keep apart
// are the page, which shows a track as often as it was placed, and the stored set, which holds it
// once at its first place.
TEST_F (SetCreatorSetsTest, ASavedSetReopensWithItsRowsCuesLoopsAndKeys)
{
    makePanel();
    installSet ({ 1, 2, 3, 2 });        // track 2 twice
    ASSERT_TRUE (drain (*lib.service)); // the selected row's own cue state arrives first
    Access::setCueState (*panel, 1, cueState (1.5, 12.0, 4.0, 8.0));
    // Track 3 has "C" in the library, so the value found in the database later can only come from
    // this choice.
    Access::setKeyOverride (*panel, 3, "5A");
    // Set without notification: the suggested name reads the box directly, and this way no other
    // reaction of the page takes part. Four tracks of five minutes give the 20 minutes in the
    // name.
    panel->shapeBox.setSelectedId (2, juce::dontSendNotification);
    EXPECT_EQ (panel->defaultSetName(), utf8 ("Set \xe2\x80\x93 Energiewellen (20 min)"));
    {
        // The suggested name speaks the user's language, the shape's name too.
        Localisation::instance().setLanguage (Localisation::languageIdForCode ("en"));
        const auto english = panel->defaultSetName();
        // Its unit as well (before, "(20 min)" in every language).
        Localisation::instance().setLanguage (Localisation::languageIdForCode ("ru"));
        const auto russian = panel->defaultSetName();
        Localisation::instance().setLanguage (Localisation::germanId);
        EXPECT_EQ (english, utf8 ("Set \xe2\x80\x93 Energy waves (20 min)"));
        EXPECT_TRUE (russian.endsWith (utf8 ("(20 \xd0\xbc\xd0\xb8\xd0\xbd)"))) << russian;
    }

    Access::savePlaylist (*panel);
    auto* prompt = waitForPrompt();
    ASSERT_NE (prompt, nullptr);
    EXPECT_EQ (prompt->getTextEditorContents ("name"), panel->defaultSetName());
    // The blanks around the name are there to be trimmed; the set is expected as "Freitag".
    prompt->getTextEditor ("name")->setText ("  Freitag ");
    prompt->exitModalState (1);
    // The message says which track the library keeps once.
    ASSERT_TRUE (waitForStatus (
        "Als KVO-Playlist mit Cues, Loop und Key gespeichert. Doppelt im Set, einmal gespeichert: Track 2"));

    const auto setId = panel->getEditedSetId();
    ASSERT_GT (setId, 0);
    EXPECT_EQ (panel->getSetName(), "Freitag");
    EXPECT_EQ (panel->saveButton.getButtonText(), "KVO-Playlist aktualisieren");
    // One set, of the kind the page treats as its own. Sets inserted by hand in later tests use
    // the same kind 2 to be opened here.
    EXPECT_EQ (value ("SELECT name || '|' || kind FROM playlists;"), "Freitag|2");
    EXPECT_EQ (order (setId), juce::StringArray ({ "1", "2", "3" }));
    // Cues only where edited; the key chosen here, else the track's own.
    EXPECT_EQ (states (setId), juce::StringArray ({ "1|1.5|12.0|4.0|8.0|Am", "2|0.0|-1.0|-1.0|-1.0|Em",
                                                    "3|0.0|-1.0|-1.0|-1.0|5A" }));

    // A second save updates the same set, each track once at its first place, and rows never
    // edited since loading keep what the set stored for them.
    std::vector<TrackRow> loaded;
    // These rows carry the library's keys and no cues, as a freshly read set would. If the save
    // below wrote them as they are, track 3 would lose its "5A" and track 1 its cues.
    for (const juce::int64 id : { 2, 3, 1, 3 })
    {
        TrackRow r;
        r.id = id;
        r.title = "Track " + juce::String (id);
        r.key = value ("SELECT key FROM tracks WHERE id = " + juce::String (id) + ";");
        loaded.push_back (r);
    }
    Access::installRows (*panel, setId, "Freitag", loaded);
    // The page keeps the second track 3; it is the save that leaves it out.
    EXPECT_EQ (rowIds(), (std::vector<juce::int64>{ 2, 3, 1, 3 }));
    Access::savePlaylist (*panel);
    ASSERT_TRUE (waitForStatus (
        "KVO-Playlist mit Cues, Loop und Key aktualisiert. Doppelt im Set, einmal gespeichert: Track 3"));
    // Still one set: because rows were installed under an id, the save updates that set and asks
    // for no name.
    EXPECT_EQ (value ("SELECT COUNT(*) FROM playlists;"), "1");
    EXPECT_EQ (order (setId), juce::StringArray ({ "2", "3", "1" }));
    EXPECT_EQ (states (setId), juce::StringArray ({ "1|1.5|12.0|4.0|8.0|Am", "2|0.0|-1.0|-1.0|-1.0|Em",
                                                    "3|0.0|-1.0|-1.0|-1.0|5A" }));

    // A new page opened for the set lists it, selects it and shows its rows.
    panel.reset();
    // No name is passed, so the one shown later has to come from the library's list of sets.
    makePanel (setId, {});
    ASSERT_TRUE (waitFor ([this] { return panel->getResult().rows.size() == 3; }));
    EXPECT_EQ (rowIds(), (std::vector<juce::int64>{ 2, 3, 1 }));
    EXPECT_EQ (panel->getSetName(), "Freitag");
    EXPECT_EQ (panel->sourceBox.getText(), utf8 ("\xe2\x99\xab Freitag"));
    EXPECT_EQ (panel->simpleSourceBox.getText(), utf8 ("\xe2\x99\xab Freitag"));
    EXPECT_EQ (panel->getStatusText(), utf8 ("KVO-Playlist geladen  \xc2\xb7  Freitag"));
}

// The footer's status says the set's state: after a save or a load, any edit that makes the set
// unsaved takes the "saved" or "loaded" line away (an edit with its own line shows that one).
TEST_F (SetCreatorSetsTest, TheSavedOrLoadedLineGoesWithTheFirstEditAfterIt)
{
    const auto saved = juce::String ("Als KVO-Playlist mit Cues, Loop und Key gespeichert.");
    // Each entry acts on row 1, which is selected before it runs. They reach the panel by
    // different ways, through its stored cues, its boxes and a direct call, and each must mark the
    // set as unsaved.
    const std::pair<const char*, std::function<void (SetCreatorPanel&)>> edits[] = {
        { "a hot cue", [] (SetCreatorPanel& p) { Access::setHotCue (p, 2, 12.5); } },
        { "a key chosen", [] (SetCreatorPanel& p)
          { p.keyOverrideBox.setSelectedItemIndex (3, juce::sendNotificationSync); } },
        { "a role chosen",
          [] (SetCreatorPanel& p) { p.roleBox.setSelectedId (7, juce::sendNotificationSync); } },
        { "a row removed", [] (SetCreatorPanel& p) { p.removeRow (1); } },
    };
    // Four edits after a save and four after opening again make eight runs, each with its own
    // panel and its own stored set, so no edit can hide behind the one before it.
    for (const bool reopened : { false, true })
        for (const auto& [what, edit] : edits)
        {
            SCOPED_TRACE (juce::String (what) + (reopened ? ", opened again" : ", saved"));
            makePanel();
            installSet ({ 1, 2, 3, 4 });
            ASSERT_TRUE (drain (*lib.service));
            saveAs ("Status");
            ASSERT_TRUE (waitForStatus (saved));
            auto expectedBefore = saved;
            if (reopened)
            {
                const auto setId = panel->getEditedSetId();
                panel.reset();
                makePanel (setId, {});
                ASSERT_TRUE (waitFor ([this] { return panel->getResult().rows.size() == 4; }));
                // Taken from the page instead of spelled out, as the line after loading also names
                // the set.
                expectedBefore = panel->getStatusText();
                ASSERT_TRUE (expectedBefore.startsWith ("KVO-Playlist geladen"));
            }
            // Selecting a row is not an edit. The line and the unsaved mark are checked right
            // after it so that the change seen later comes from the edit alone.
            panel->selectedRowsChanged (1);
            ASSERT_EQ (Access::statusLine (*panel), expectedBefore);
            ASSERT_FALSE (panel->hasUnsavedChanges());

            edit (*panel);
            EXPECT_TRUE (panel->hasUnsavedChanges());
            // The label on screen and the status the page remembers are separate, and both must
            // have moved on from the old line.
            EXPECT_NE (Access::statusLine (*panel), expectedBefore);
            EXPECT_NE (panel->getStatusText(), expectedBefore);
            panel.reset();
        }
}

// A role chosen by the user is what the set shows after saving and opening it again, not the
// one the energy curve would give that place.
TEST_F (SetCreatorSetsTest, AnEditedRoleSurvivesSavingAndReopening)
{
    makePanel();
    installSet ({ 1, 2, 3, 4 });
    ASSERT_TRUE (drain (*lib.service));
    // Read anew on each call, so the same lambda serves for the rows before the save and for those
    // of each later panel.
    const auto roles = [this]
    {
        juce::StringArray out;
        for (const auto& r : panel->getResult().rows)
            out.add (r.role);
        return out;
    };
    // The role box edits whichever row is selected, so the selection has to come first.
    panel->selectedRowsChanged (1);
    panel->roleBox.setSelectedId (7, juce::sendNotificationSync); // Anthem
    panel->selectedRowsChanged (3);
    panel->roleBox.setSelectedId (8, juce::sendNotificationSync); // Reset, where a closer would be
    const juce::StringArray shown{ "Driver", "Anthem", "Driver", "Reset" };
    ASSERT_EQ (roles(), shown);

    saveAs ("Sonntag");
    ASSERT_TRUE (waitForStatus ("Als KVO-Playlist mit Cues, Loop und Key gespeichert."));
    const auto setId = panel->getEditedSetId();
    ASSERT_GT (setId, 0);
    // A role is stored for each track, including the two rows still on the role they were
    // installed with. Otherwise those would come back with a role from the curve.
    EXPECT_EQ (rows ("SELECT track_id || '|' || role FROM kvo_playlist_track_states WHERE playlist_id = " +
                     juce::String (setId) + " ORDER BY track_id;"),
               juce::StringArray ({ "1|Driver", "2|Anthem", "3|Driver", "4|Reset" }));

    panel.reset();
    makePanel (setId, {});
    ASSERT_TRUE (waitFor ([this] { return panel->getResult().rows.size() == 4; }));
    EXPECT_EQ (rowIds(), (std::vector<juce::int64>{ 1, 2, 3, 4 }));
    EXPECT_EQ (roles(), shown);

    // A stored name that is no role, and a track without a stored one, take the curve's role.
    RawDb (lib.databaseFile)
        .exec ("UPDATE kvo_playlist_track_states SET role = CASE track_id WHEN 1 THEN 'Unsinn' WHEN 4 "
               "THEN '' ELSE role END WHERE playlist_id = " +
               juce::String (setId) + ";");
    panel.reset();
    makePanel (setId, {});
    ASSERT_TRUE (waitFor ([this] { return panel->getResult().rows.size() == 4; }));
    // Track 1 is first in the set and falls back to "Opener", track 4 is last and falls back to
    // "Closing". Tracks 2 and 3 still have a readable role stored and keep it, so the fallback
    // works row by row.
    EXPECT_EQ (roles(), juce::StringArray ({ "Opener", "Anthem", "Driver", "Closing" }));
}

// The Key/BPM rules a set is saved with, set by the user in the window, are stored with the set,
// come back when it is opened in another page (one undo step with the rows), and an update
// stores the rules shown then.
TEST_F (SetCreatorSetsTest, KeyAndBpmRulesComeBackWithTheirSet)
{
    makePanel();
    installSet ({ 1, 2, 3 });
    ASSERT_TRUE (drain (*lib.service));
    // Real mouse events and a painted key wheel need a window on the desktop; the panel alone has
    // neither.
    juce::DocumentWindow window ("Set Creator", juce::Colours::black, 0);
    window.setContentNonOwned (panel.get(), false);
    window.setBounds (0, 0, 1600, 1000);
    window.addToDesktop();
    window.setVisible (true);
    struct Clear
    {
        juce::DocumentWindow& w;
        // Takes the panel out of the window without deleting it, since the fixture owns it.
        // Declared after the window, this runs before the window is destroyed, also when an
        // assertion ends the test early.
        ~Clear() { w.clearContentComponent(); }
    } clear{ window };
    constexpr int preferred = 15, excluded = 3;
    // The centre of a curved segment's bounding box need not lie inside the segment, so that is
    // checked before the point is used for a click.
    const auto segmentCentre = [this] (int s)
    {
        const auto& path = panel->getKeySegments()[(size_t)s];
        const auto p = path.getBounds().getCentre().roundToInt();
        EXPECT_TRUE (path.contains (p.toFloat())) << s;
        return p;
    };
    // The segments are filled in while painting. Before the first paint they are empty and there
    // would be nothing to click on.
    ASSERT_TRUE (waitFor ([this] { return !panel->getKeySegments()[preferred].isEmpty(); })); // painted
    kelvotest::PeerMouse mouse;

    // On the key wheel a left click prefers a key and a right click excludes one.
    mouse.click (*panel, segmentCentre (preferred));
    const auto rightAt = segmentCentre (excluded);
    // Three events make the right click: the pointer arrives without a button, presses with the
    // right one and lets go.
    mouse.at (*panel, rightAt, {}, 1000);
    mouse.at (*panel, rightAt, juce::ModifierKeys::rightButtonModifier, 10);
    mouse.at (*panel, rightAt, {}, 10);
    const std::set<juce::String> preferredKeys{ setcreator::camelotName (preferred) };
    const std::set<juce::String> excludedKeys{ setcreator::camelotName (excluded) };
    ASSERT_EQ (panel->getPreferredKeys(), preferredKeys);
    ASSERT_EQ (panel->getExcludedKeys(), excludedKeys);

    // In the rules: "strikt" clicked, the BPM window's upper thumb dragged to about 140.
    panel->setAdvancedRulesOpen (true);
    // Scrolls the control to 40 pixels under the top of the view, or less near the start of the
    // canvas, and runs the loop so that the new position holds before the mouse moves. An event on
    // a control scrolled out of view would land on something else.
    const auto reveal = [this] (juce::Component& c)
    {
        panel->controlsViewport.setViewPosition (0, juce::jmax (0, c.getY() - 40));
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        EXPECT_TRUE (c.isShowing());
    };
    reveal (panel->strictBpmToggle);
    mouse.click (panel->strictBpmToggle, panel->strictBpmToggle.getLocalBounds().getCentre());
    ASSERT_TRUE (panel->strictBpmToggle.getToggleState());
    auto& window_ = panel->bpmRangeSlider;
    reveal (window_);
    const int y = window_.getHeight() / 2;
    // Asks the slider where a tempo lies, so the drag does not depend on the slider's width or on
    // how much room its ends take.
    const auto xOf = [&window_] (double bpm) { return juce::roundToInt (window_.getPositionOfValue (bpm)); };
    mouse.at (window_, { xOf (130.0), y }, {}, 1000);
    // The press at 130 takes hold of the upper thumb, which stands there by default; the later
    // points pull it along with the button held.
    for (const double bpm : { 130.0, 135.0, 140.0 })
        mouse.at (window_, { xOf (bpm), y }, juce::ModifierKeys::leftButtonModifier, 20);
    mouse.at (window_, { xOf (140.0), y }, {}, 20);
    // A pixel stands for a fraction of a BPM, so the drag ends near 140 and not exactly on it. The
    // value reached is read back and then used for the exact comparisons with the stored text and
    // the reopened page.
    const double bpmMax = window_.getMaxValue();
    ASSERT_NEAR (bpmMax, 140.0, 1.0);
    ASSERT_EQ (window_.getMinValue(), 120.0);

    // A custom limit: at most three "+2" moves, which makes the key mode "Benutzerdefiniert".
    Access::limitBox (*panel, 2).setSelectedId (setcreator::limitToItemId (3), juce::sendNotificationSync);
    ASSERT_EQ (panel->keyModeBox.getSelectedId(), SetCreatorPanel::KeyModeComboBox::customItemId);
    const auto limits = panel->getKeyMoveLimits();
    ASSERT_EQ (limits[2], 3);

    saveAs ("Regeln");
    ASSERT_TRUE (waitForStatus ("Als KVO-Playlist mit Cues, Loop und Key gespeichert."));
    const auto setId = panel->getEditedSetId();
    ASSERT_GT (setId, 0);
    // Queried anew on each call, because the same set's rules are looked at after the first save
    // and again after the update.
    const auto storedText = [this, setId]
    { return value ("SELECT set_rules FROM playlists WHERE id = " + juce::String (setId) + ";"); };
    {
        const auto stored = juce::JSON::parse (storedText());
        EXPECT_EQ ((double)stored["bpmMin"], 120.0);
        EXPECT_EQ ((double)stored["bpmMax"], bpmMax);
        EXPECT_TRUE ((bool)stored["strictBpm"]);
        EXPECT_EQ ((int)stored["keyMode"], SetCreatorPanel::KeyModeComboBox::customItemId);
        ASSERT_TRUE (stored["keyMoveLimits"].isArray());
        EXPECT_EQ ((int)stored["keyMoveLimits"][2], 3);
        EXPECT_EQ (stored["preferredKeys"][0].toString(), setcreator::camelotName (preferred));
        EXPECT_EQ (stored["excludedKeys"][0].toString(), setcreator::camelotName (excluded));
    }

    // Another page, opened for the set with its default rules, shows the saved ones.
    panel.reset();
    makePanel (setId, {});
    ASSERT_TRUE (waitFor ([this] { return panel->getResult().rows.size() == 3; }));
    // The number of keys is that of preferred and excluded ones together: 2 after loading, 0 for
    // the page's defaults. The limit is checked both in the panel's array and in its box, which
    // could otherwise drift apart.
    const auto shows = [this] (double max, bool strict, int mode, int limitPlus2, size_t keys)
    {
        EXPECT_EQ (panel->bpmRangeSlider.getMinValue(), 120.0);
        EXPECT_EQ (panel->bpmRangeSlider.getMaxValue(), max);
        EXPECT_EQ (panel->strictBpmToggle.getToggleState(), strict);
        EXPECT_EQ (panel->keyModeBox.getSelectedId(), mode);
        EXPECT_EQ (panel->getKeyMoveLimits()[2], limitPlus2);
        EXPECT_EQ (Access::limitBox (*panel, 2).getSelectedId(), setcreator::limitToItemId (limitPlus2));
        EXPECT_EQ (panel->getPreferredKeys().size() + panel->getExcludedKeys().size(), keys);
    };
    {
        SCOPED_TRACE ("opened");
        shows (bpmMax, true, SetCreatorPanel::KeyModeComboBox::customItemId, 3, 2);
        EXPECT_EQ (panel->getPreferredKeys(), preferredKeys);
        EXPECT_EQ (panel->getExcludedKeys(), excludedKeys);
        EXPECT_EQ (panel->getKeyMoveLimits(), limits);
    }
    // Loading is a single step, so one undo has to take back the rows and the rules together. Were
    // they two steps, the page would show old rules over the new rows.
    panel->undo();
    {
        SCOPED_TRACE ("undone: the page's own rules and no rows");
        EXPECT_TRUE (panel->getResult().rows.empty());
        // What a new page starts with: 120 to 130 BPM, not strict, key mode 1, no "+2" moves and
        // no chosen keys.
        shows (130.0, false, 1, 0, 0);
    }
    panel->redo();
    ASSERT_EQ (panel->getResult().rows.size(), 3u);

    // Saving the opened set again stores the rules it shows now.
    panel->strictBpmToggle.setToggleState (false, juce::sendNotificationSync);
    Access::savePlaylist (*panel);
    ASSERT_TRUE (waitForStatus ("KVO-Playlist mit Cues, Loop und Key aktualisiert."));
    // The update must store what the page shows now. Keeping the text from loading would leave the
    // toggle on in the database.
    EXPECT_FALSE ((bool)juce::JSON::parse (storedText())["strictBpm"]);
    EXPECT_EQ (value ("SELECT COUNT(*) FROM playlists;"), "1");

    // A set whose stored rules cannot be read (or from before they were kept) opens with the
    // page's own.
    for (const char* text : { "", "{\"bpmMin\": 500}", "kaputt" })
    {
        SCOPED_TRACE (text);
        RawDb (lib.databaseFile)
            .exec ("UPDATE playlists SET set_rules = '" + juce::String (text) +
                   "' WHERE id = " + juce::String (setId) + ";");
        panel.reset();
        makePanel (setId, {});
        ASSERT_TRUE (waitFor ([this] { return panel->getResult().rows.size() == 3; }));
        // The middle text is valid JSON, but its tempo is out of range and the other members are
        // absent. No part of it is taken, so the outcome is the same as for no rules at all.
        shows (130.0, false, 1, 0, 0);
    }
}

// Stored rules are outside input: only a whole, readable object within the controls' ranges
// is taken, else none of it.
TEST (SetKeyBpmRulesText, OnlyAWholeObjectWithinTheControlsRangesIsRead)
{
    // The values differ from one another and mostly from a new page's defaults, so a field that is
    // dropped or swapped on the way through the text makes the comparison fail.
    SetKeyBpmRules rules;
    rules.bpmMin = 95.0;
    rules.bpmMax = 141.0;
    rules.strictBpm = true;
    rules.preferredBpmStart = 118.0;
    rules.preferredBpmEnd = 0.0;
    rules.keyModeId = 4;
    rules.allowKeyClash = false;
    rules.keyMoveLimits = { -1, 2, 3, 0, -1, 6, 0, 1, -1 };
    rules.preferredKeys = { "8A", "9B" };
    rules.excludedKeys = { "1A" };
    juce::String error;
    const auto back = SetKeyBpmRules::fromJson (rules.toJson(), error);
    ASSERT_TRUE (back.has_value()) << error;
    EXPECT_TRUE (*back == rules);

    // Blank text gives no rules but also no error, which lets the caller stay silent for a set
    // that has none and report one whose text is broken.
    EXPECT_FALSE (SetKeyBpmRules::fromJson ("  ", error).has_value());
    EXPECT_TRUE (error.isEmpty()) << "no rules is no fault";

    // The valid object from which each case below departs in one member, so a refusal can be put
    // down to that member.
    const auto base = juce::JSON::parse (rules.toJson());
    const auto list = [] (std::initializer_list<juce::var> items)
    { return juce::var (juce::Array<juce::var> (items)); };
    struct Case
    {
        const char* member;
        juce::var value; // void: the member is left out
    };
    // The ranges tried at their borders are 60 to 200 for the tempo, 1 to 4 for the key mode and
    // -1 to 6 for a limit, of which there must be nine. Types are strict as well: the text "130"
    // is no tempo and 1 is no true. The 150 is within range by itself and fails against the
    // maximum of 141.
    const Case cases[] = {
        { "bpmMin", {} },
        { "bpmMin", 59.0 },
        { "bpmMax", 201 },
        { "bpmMin", 150 }, // above bpmMax
        { "bpmMax", "130" },
        { "strictBpm", 1 },
        { "preferredBpmEnd", -1.0 },
        { "keyMode", 0 },
        { "keyMode", 5 },
        { "keyMode", 2.5 },
        { "keyMoveLimits", list ({ 1, 1, 1 }) },
        { "keyMoveLimits", list ({ -1, 2, 3, 0, -1, 7, 0, 1, -1 }) },
        { "keyMoveLimits", list ({ -2, 2, 3, 0, -1, 6, 0, 1, -1 }) },
        { "keyMoveLimits", "-1,2,3" },
        { "preferredKeys", list ({ "13A" }) },
        { "preferredKeys", list ({ 8 }) },
        { "excludedKeys", list ({ "8A" }) }, // also preferred
        { "excludedKeys", "1A" },
    };
    for (const auto& c : cases)
    {
        // A parsed object is shared when it is copied as a value, so writing it out and parsing it
        // again is what makes a separate one. Otherwise the change of one case would still be
        // there in the next.
        const auto changed = juce::JSON::parse (juce::JSON::toString (base));
        auto* object = changed.getDynamicObject();
        if (c.value.isVoid())
            object->removeProperty (c.member);
        else
            object->setProperty (c.member, c.value);
        const auto text = juce::JSON::toString (changed, true);
        SCOPED_TRACE (text);
        EXPECT_FALSE (SetKeyBpmRules::fromJson (text, error).has_value());
        // The message has to name the member at fault, not just say that something was wrong.
        EXPECT_TRUE (error.contains (c.member)) << error;
    }
    // Well-formed JSON that is no object, text that breaks off, and a number too large for a
    // double. Unlike blank text, each must come with a message.
    for (const char* text : { "[]", "7", "{\"bpmMin\": 120", "null", "{\"bpmMin\": 1e400}" })
    {
        EXPECT_FALSE (SetKeyBpmRules::fromJson (text, error).has_value()) << text;
        EXPECT_TRUE (error.isNotEmpty()) << text;
    }
}

TEST_F (SetCreatorSetsTest, UpdatingAnOpenedSetKeepsTheStoredKeysAndCuesOfRowsNeverEdited)
{
    // A set whose two tracks carry stored states of their own.
    std::optional<juce::int64> setId;
    // The id arrives through a callback in the message loop. The optional stays empty until then,
    // which is what the next line waits on.
    lib.service->createPlaylistWithTracks ("Samstag", { 1, 2 }, [&] (juce::int64 id) { setId = id; });
    ASSERT_TRUE (waitFor ([&] { return setId.has_value(); }));
    std::vector<KvoPlaylistTrackState> stored (2);
    // Track 1 gets cue 2.0, hot cue 20.0 and key "11B", track 2 gets 3.0, 21.0 and "2A". None of
    // these are library values, so finding them later proves they came through the update.
    for (int i = 0; i < 2; ++i)
    {
        stored[(size_t)i].trackId = i + 1;
        stored[(size_t)i].state = cueState (2.0 + i, 20.0 + i, 10.0, 14.0);
        stored[(size_t)i].keyOverride = i == 0 ? "11B" : "2A";
        // The flags say which parts are meant to be written. Without them the values would count
        // as not chosen.
        stored[(size_t)i].hasState = stored[(size_t)i].hasKeyOverride = true;
    }
    std::optional<bool> written;
    lib.service->saveKvoPlaylistTrackStates (*setId, stored, [&] (bool ok) { written = ok; });
    ASSERT_TRUE (waitFor ([&] { return written.has_value(); }));
    ASSERT_TRUE (*written);

    makePanel (*setId, "Samstag");
    ASSERT_TRUE (waitFor ([this] { return panel->getResult().rows.size() == 2; }));
    // Only the second row is edited: a new key and new cues.
    Access::setKeyOverride (*panel, 2, "9B");
    Access::setCueState (*panel, 2, cueState (7.0, 30.0, 16.0, 20.0));
    Access::savePlaylist (*panel);
    ASSERT_TRUE (waitForStatus ("KVO-Playlist mit Cues, Loop und Key aktualisiert."));
    // Track 1 has exactly what was stored beforehand, although the page never edited it, while
    // each value of track 2 is the new one.
    EXPECT_EQ (states (*setId),
               juce::StringArray ({ "1|2.0|20.0|10.0|14.0|11B", "2|7.0|30.0|16.0|20.0|9B" }));
}

// A save has several steps, and what has to hold afterwards depends on how far it came. If the set
// itself was made, the page must go on editing that one, or the next save would create a second.
TEST_F (SetCreatorSetsTest, DatabaseErrorsShowTheirStatusAndNeverMakeASecondSet)
{
    struct Case
    {
        const char* name;
        bool update;         // the set is open for editing before the save
        const char* trigger; // SQL that makes one step fail
        const char* status;
        int setsAfter;
        bool editingAfter; // the page edits a set afterwards
    };
    // In the first case nothing remains of the new set, although the row for the playlist comes
    // before its tracks. In the last one the new order is already written when the track data
    // fail, and the status says so.
    const Case cases[] = {
        { "create fails", false, "BEFORE INSERT ON playlist_tracks", "Speichern fehlgeschlagen.", 0, false },
        { "states of a new set fail", false, "BEFORE INSERT ON kvo_playlist_track_states",
          "Playlist gespeichert, Track-Daten konnten nicht gespeichert werden.", 1, true },
        { "replacing the order fails", true, "BEFORE INSERT ON playlist_tracks",
          "Aktualisieren fehlgeschlagen.", 1, true },
        { "states of an update fail", true, "BEFORE UPDATE ON kvo_playlist_track_states",
          "Track-Reihenfolge aktualisiert, Track-Daten konnten nicht gespeichert werden.", 1, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A raw connection does not cascade: clear the set's rows too.
        RawDb (lib.databaseFile)
            .exec (
                "DELETE FROM kvo_playlist_track_states; DELETE FROM playlist_tracks; DELETE FROM playlists;");
        juce::int64 existing = 0;
        if (c.update)
        {
            std::optional<juce::int64> made;
            lib.service->createPlaylistWithTracks ("Vorher", { 1, 2, 3 },
                                                   [&] (juce::int64 id) { made = id; });
            ASSERT_TRUE (waitFor ([&] { return made.has_value(); }));
            existing = *made;
            std::optional<bool> written;
            // Gives the set a stored state that the later save has to update. The trigger of the
            // last case waits for an update of that table and would not fire on an insert.
            KvoPlaylistTrackState st;
            st.trackId = 1;
            st.hasKeyOverride = true;
            st.keyOverride = "3A";
            lib.service->saveKvoPlaylistTrackStates (existing, { st }, [&] (bool ok) { written = ok; });
            ASSERT_TRUE (waitFor ([&] { return written.has_value(); }));
            makePanel (existing, "Vorher");
            ASSERT_TRUE (waitFor ([this] { return panel->getResult().rows.size() == 3; }));
            // The last row goes to the front, so 1, 2, 3 becomes 3, 1, 2. A failed save has to
            // leave the former in the database, and the save after it has to store the latter.
            panel->moveRow (2, 0);
            Access::setKeyOverride (*panel, 1, "4A");
        }
        else
        {
            makePanel();
            installSet ({ 1, 2, 3 });
        }
        // Created after the preparations, which write to the same tables and would otherwise fail
        // themselves.
        RawDb (lib.databaseFile)
            .exec (juce::String ("CREATE TRIGGER refuse ") + c.trigger +
                   " BEGIN SELECT RAISE(ABORT, 'voll'); END;");
        if (c.update)
            Access::savePlaylist (*panel);
        else
            saveAs ("Neu");
        EXPECT_TRUE (waitForStatus (utf8 (c.status)));
        EXPECT_EQ (panel->statusLabel.getText(), utf8 (c.status));
        EXPECT_EQ (value ("SELECT COUNT(*) FROM playlists;"), juce::String (c.setsAfter));
        EXPECT_EQ (panel->getEditedSetId() > 0, c.editingAfter);
        // The text "playlist_tracks" does not occur in the name of the states table, so this picks
        // out the case where the order could not be replaced. Where just the states failed, the
        // new order is expected to stand.
        if (c.update && juce::String (c.trigger).contains ("playlist_tracks"))
            EXPECT_EQ (order (existing), juce::StringArray ({ "1", "2", "3" })) << "the old order stays";

        // With the fault gone the next save completes the same set.
        RawDb (lib.databaseFile).exec ("DROP TRIGGER refuse;");
        // After a failed creation no set is being edited, so a further save would ask for a name
        // again; that way is covered by other tests.
        if (c.editingAfter)
        {
            Access::savePlaylist (*panel);
            EXPECT_TRUE (waitForStatus ("KVO-Playlist mit Cues, Loop und Key aktualisiert."));
            EXPECT_EQ (value ("SELECT COUNT(*) FROM playlists;"), "1");
            const auto id = panel->getEditedSetId();
            EXPECT_EQ (order (id), c.update ? juce::StringArray ({ "3", "1", "2" })
                                            : juce::StringArray ({ "1", "2", "3" }));
            EXPECT_EQ (value ("SELECT COUNT(*) FROM kvo_playlist_track_states WHERE playlist_id = " +
                              juce::String (id) + ";"),
                       "3");
        }
        // The page has to close before the next case deletes the rows of the set it is editing.
        panel.reset();
    }
}

TEST_F (SetCreatorSetsTest, TheSetThePageWasOpenedForLoadsOnceAndAMissingOneUnderAllTracks)
{
    // "Kiste" is of another kind and gives the list an entry with a different symbol. With "Alle
    // Tracks" in front, the boxes hold three items and "Montag" has the id 3.
    RawDb (lib.databaseFile)
        .exec ("INSERT INTO playlists (name, kind) VALUES ('Kiste', 1); INSERT INTO playlists (name, kind) "
               "VALUES "
               "('Montag', 2);");
    const auto monday = RawDb (lib.databaseFile).integer ("SELECT id FROM playlists WHERE name = 'Montag';");
    RawDb (lib.databaseFile)
        .exec ("INSERT INTO playlist_tracks (playlist_id, track_id, position) VALUES (" +
               juce::String (monday) + ", 4, 0), (" + juce::String (monday) + ", 5, 1);");

    makePanel (monday, "Montag");
    ASSERT_TRUE (waitFor ([this] { return panel->getResult().rows.size() == 2; }));
    EXPECT_EQ (panel->sourceBox.getNumItems(), 3);
    EXPECT_EQ (panel->sourceBox.getItemText (1), utf8 ("\xf0\x9f\x93\x81 Kiste"));
    EXPECT_EQ (panel->sourceBox.getSelectedId(), 3);
    EXPECT_EQ (panel->simpleSourceBox.getSelectedId(), 3);
    // Loading counts as one undo step, so this number also tells how often a set was loaded.
    EXPECT_EQ (panel->getUndoDepth(), 1u);

    // A later list leaves the set alone and selects "Alle Tracks".
    Access::installSources (*panel, panel->getSources());
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (panel->getUndoDepth(), 1u);
    // The request to open a set is used up by the first list that contains it. If it stayed, each
    // refresh of the list would load the set again over the user's edits.
    EXPECT_EQ (panel->sourceBox.getSelectedId(), 1);

    // openPlaylist selects both boxes; ids of 0 or less do nothing.
    panel->openPlaylist (0, "Nichts");
    // Gives an unwanted load time to show itself; a check straight after the call would pass even
    // if one had been started.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (panel->getUndoDepth(), 1u);
    panel->openPlaylist (monday, "Montag");
    EXPECT_EQ (panel->sourceBox.getSelectedId(), 3);
    EXPECT_EQ (panel->simpleSourceBox.getSelectedId(), 3);
    ASSERT_TRUE (waitFor ([this] { return panel->getUndoDepth() == 2u; }));

    // A set that is gone: listed nowhere, loaded empty.
    panel.reset();
    // The library has no set with this id, so the reading ends with no rows and no list entry to
    // select. The page still takes the id on, which is how the test knows the load is over.
    makePanel (9999, "Weg");
    ASSERT_TRUE (waitFor ([this] { return panel->getEditedSetId() == 9999; }));
    EXPECT_EQ (panel->sourceBox.getSelectedId(), 1);
    EXPECT_EQ (panel->sourceBox.getText(), "Alle Tracks");
    EXPECT_EQ (panel->simpleSourceBox.getSelectedId(), 1);
    EXPECT_TRUE (panel->getResult().rows.empty());
    EXPECT_EQ (panel->getStatusText(), utf8 ("KVO-Playlist geladen  \xc2\xb7  Weg"));
    // For an empty set the label shows a hint while the remembered status keeps the "loaded" line,
    // so the two are compared with different texts.
    EXPECT_EQ (panel->statusLabel.getText(), "Die KVO-Playlist enthält keine Tracks.");
    EXPECT_FALSE (panel->saveButton.isEnabled());
    EXPECT_FALSE (panel->headerSaveButton.isEnabled());
}

// A set far longer than a DJ plays: 100,000 tracks, made in the database as the library stores
// a set. Opening it keeps the message loop answering while the set is read and built, says how
// far it is, takes the first tracks a set can hold and says so, and a save of it makes a new set
// and leaves the stored one whole. Closing the page while a set is read ends cleanly.
TEST_F (SetCreatorSetsTest, AHugeSetOpensWhileTheMessageLoopAnswersShortenedAndSaysSo)
{
    // The fixture's tracks hold the ids 1 to 6, so the new ones run from 7 to 100006.
    constexpr int huge = 100000, firstId = 7;
    RawDb raw (lib.databaseFile);
    // One recursive statement makes all the rows inside the database, which is far quicker than
    // 100,000 single inserts.
    raw.exec ("WITH RECURSIVE n(i) AS (SELECT " + juce::String (firstId) +
              " UNION ALL SELECT i + 1 FROM n WHERE i < " + juce::String (huge + firstId - 1) +
              ") INSERT INTO tracks (file_path, title, artist, bpm, key, duration) SELECT '/none/h' || i || "
              "'.wav', 'Huge ' || i, 'Artist ' || (i % 97), 100 + (i % 60), 'Am', 300 FROM n;");
    raw.exec ("INSERT INTO playlists (name, kind) VALUES ('Riesig', 2);");
    const auto setId = raw.integer ("SELECT id FROM playlists WHERE name = 'Riesig';");
    // In reverse track order, so that the rows show the set's order and not the library's.
    raw.exec ("INSERT INTO playlist_tracks (playlist_id, track_id, position) SELECT " + juce::String (setId) +
              ", id, " + juce::String (huge + firstId) +
              " - id FROM tracks WHERE id >= " + juce::String (firstId) + ";");
    // Counts the stored tracks and is asked again at the end, when saving the shortened set must
    // not have touched them.
    const auto storedCount = [this, setId] {
        return value ("SELECT COUNT(*) FROM playlist_tracks WHERE playlist_id = " + juce::String (setId) +
                      ";");
    };
    ASSERT_EQ (storedCount(), juce::String (huge));

    // Closed while the library reads the set, and again while the page builds it (when a turn
    // catches it there): no answer reaches the page, and a new page opens the set after it.
    for (const bool waitForBuild : { false, true })
    {
        SCOPED_TRACE (waitForBuild);
        makePanel();
        panel->openPlaylist (setId, "Riesig");
        EXPECT_TRUE (panel->isLoadingSet());
        if (waitForBuild)
        {
            // Building may be over before a turn of the loop catches its text, so the wait also
            // ends when loading does. The page is then closed at a later point, which must work
            // just as well.
            kelvotest::MessageLoopProbe probe;
            probe.runUntil (
                [this] {
                    return panel->statusLabel.getText().startsWith ("KVO-Playlist wird aufgebaut") ||
                           !panel->isLoadingSet();
                },
                waitMs * 6);
        }
        // The thread names itself once it runs.
        EXPECT_TRUE (waitFor ([] { return kelvotest::threadsNamed ("Set laden").size() == 1u; }));
        // Destroying the page has to stop its thread whatever it is doing and wait for it to end.
        // A thread that went on would use a page that no longer exists.
        panel.reset();
        // The page's thread ends with it (the kernel drops it just after the join), and the
        // library's answers find no page.
        EXPECT_TRUE (waitFor ([] { return kelvotest::threadsNamed ("Set laden").empty(); }));
        EXPECT_TRUE (drain (*lib.service));
        // Lets answers already on their way be delivered while there is no page, which is the
        // moment a callback without a check would go wrong.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    }

    makePanel();
    panel->openPlaylist (setId, "Riesig");
    struct Seen
    {
        int answersWhileLoading = 0, reading = 0, building = 0;
        juce::String lastBuildText;
    };
    Seen seen;
    kelvotest::MessageLoopProbe probe;
    // The second function runs on each turn of the loop, so its counts show that the loop was
    // turning while the set was read and built.
    EXPECT_TRUE (probe.runUntil ([this] { return !panel->isLoadingSet(); }, waitMs * 12,
                                 [this, &seen]
                                 {
                                     // The turn on which loading ends is left out, as the label
                                     // then already shows the final text.
                                     if (!panel->isLoadingSet())
                                         return;
                                     ++seen.answersWhileLoading;
                                     const auto line = panel->statusLabel.getText();
                                     if (line == "KVO-Playlist wird geladen …")
                                         ++seen.reading;
                                     else if (line.startsWith ("KVO-Playlist wird aufgebaut … "))
                                     {
                                         ++seen.building;
                                         seen.lastBuildText = line;
                                     }
                                 }));
    // The longest gap is printed and not asserted, since it depends on the machine and its load.
    std::cout << "huge set: answers while loading " << seen.answersWhileLoading << " (reading "
              << seen.reading << ", building " << seen.building << "), longest turn gap "
              << probe.longestGapMs << " ms" << std::endl;
    EXPECT_GT (seen.answersWhileLoading, 10);
    EXPECT_GT (seen.reading, 0);
    // The build's steps name a count of the tracks taken.
    if (seen.building > 0)
        EXPECT_TRUE (
            seen.lastBuildText.endsWith (" von " + juce::String (SetCreatorPanel::maxSetTracks) + " Tracks"))
            << seen.lastBuildText;

    // The first tracks of the set, in its order, and the status line says what was left out.
    const auto& rows = panel->getResult().rows;
    // Positions were given in reverse, as 100007 less the id. The first row is therefore track
    // 100006, and the 2000th is track 98007.
    ASSERT_EQ (rows.size(), (size_t)SetCreatorPanel::maxSetTracks);
    EXPECT_EQ (panel->getCandidates()[(size_t)rows.front().candidateIndex].id,
               (juce::int64)huge + firstId - 1);
    EXPECT_EQ (panel->getCandidates()[(size_t)rows.back().candidateIndex].id,
               (juce::int64)huge + firstId - SetCreatorPanel::maxSetTracks);
    EXPECT_EQ (rows.front().role, "Opener");
    EXPECT_EQ (rows.back().role, "Closing");
    EXPECT_NEAR (panel->getResult().totalMinutes, 5.0 * SetCreatorPanel::maxSetTracks, 1e-6);
    EXPECT_EQ (
        panel->statusLabel.getText(),
        utf8 ("KVO-Playlist geladen  \xc2\xb7  Riesig  \xc2\xb7  Nur die ersten 2000 von 100000 Tracks "
              "geladen \xe2\x80\x93 ein Set nimmt h\xc3\xb6"
              "chstens 2000 Tracks; Speichern legt ein neues "
              "Set an."));
    // No set is being edited, although one was opened. If the page kept the id, saving would
    // replace 100,000 stored tracks by the 2000 it took.
    EXPECT_EQ (panel->getEditedSetId(), 0);
    EXPECT_EQ (panel->saveButton.getButtonText(), "Als Playlist speichern");
    EXPECT_FALSE (panel->isLoadingSet());

    // Saving asks for a name and makes a new set; the stored one keeps every track.
    saveAs ("Kurz");
    ASSERT_TRUE (waitFor ([this] { return panel->getEditedSetId() > 0; }));
    EXPECT_NE (panel->getEditedSetId(), setId);
    EXPECT_EQ (storedCount(), juce::String (huge));
    EXPECT_EQ (value ("SELECT COUNT(*) FROM playlist_tracks WHERE playlist_id = " +
                      juce::String (panel->getEditedSetId()) + ";"),
               juce::String (SetCreatorPanel::maxSetTracks));
}

// Building a set from the library's rows: at most the set's size, in order, with the count of
// the tracks named, progress now and then only for a long one, and nothing once cancelled.
TEST (SetCreatorLoadedSet, ShortensReportsProgressAndStopsWhenCancelled)
{
    // One minute per track, so the total in minutes must equal the number of tracks taken.
    const auto rowsOf = [] (int n)
    {
        std::vector<TrackRow> rows ((size_t)n);
        for (int i = 0; i < n; ++i)
        {
            rows[(size_t)i].id = i + 1;
            rows[(size_t)i].duration = 60.0;
        }
        return rows;
    };
    // The flag means "cancel", so false lets the build run to its end.
    const std::atomic<bool> running{ false };
    struct Case
    {
        int tracks;
        size_t taken;
        bool reportsProgress;
    };
    // The sizes lie on both sides of the limit: 2000 tracks fit whole, and of 2001 one is left
    // out. Up to 200 the build reports nothing.
    for (const auto& c :
         { Case{ 0, 0, false }, Case{ 1, 1, false }, Case{ 200, 200, false },
           Case{ SetCreatorPanel::maxSetTracks, (size_t)SetCreatorPanel::maxSetTracks, true },
           Case{ SetCreatorPanel::maxSetTracks + 1, (size_t)SetCreatorPanel::maxSetTracks, true },
           Case{ 100000, (size_t)SetCreatorPanel::maxSetTracks, true } })
    {
        SCOPED_TRACE (c.tracks);
        std::vector<std::pair<size_t, size_t>> steps;
        const auto set = Access::buildSet (rowsOf (c.tracks), {}, setplan::Params{}, running,
                                           [&steps] (size_t done, size_t total) {
                                               steps.push_back ({ done, total });
                                           });
        ASSERT_TRUE (set.has_value());
        // The count of tracks in the set before any were left out. With 2001 rows it is 2001 while
        // 2000 are taken, and the difference is what the status line tells the user.
        EXPECT_EQ (set->tracksNamed, (size_t)c.tracks);
        ASSERT_EQ (set->result.rows.size(), c.taken);
        ASSERT_EQ (set->candidates->size(), c.taken);
        for (size_t i = 0; i < c.taken; ++i)
            if ((*set->candidates)[i].id != (juce::int64)i + 1 ||
                set->result.rows[i].candidateIndex != (int)i)
            {
                // Stops at the first wrong row, as one that is out of place would otherwise bring
                // thousands of messages with it.
                ADD_FAILURE() << "row " << i << " out of order";
                break;
            }
        EXPECT_NEAR (set->result.totalMinutes, (double)c.taken, 1e-9);
        EXPECT_EQ (!steps.empty(), c.reportsProgress);
        for (size_t i = 0; i < steps.size(); ++i)
        {
            // The total is the number of tracks taken, not the number named. The count done rises
            // with each report and stays below the total, so a finished build is told by the
            // result and not by a last report.
            EXPECT_EQ (steps[i].second, c.taken);
            EXPECT_LT (steps[i].first, c.taken);
            if (i > 0)
                EXPECT_GT (steps[i].first, steps[i - 1].first);
        }
    }
    const std::atomic<bool> cancelled{ true };
    EXPECT_FALSE (Access::buildSet (rowsOf (100), {}, setplan::Params{}, cancelled, {}).has_value());
}

TEST_F (SetCreatorSetsTest, LoadedRowsTakeRolesAndTargetsFromTheCurveOnly)
{
    makePanel();
    const auto trackRows = [] (int n)
    {
        std::vector<TrackRow> rows;
        for (int i = 0; i < n; ++i)
        {
            TrackRow r;
            r.id = i + 1;
            r.title = "T" + juce::String (i);
            r.duration = 360.0;
            r.bpm = i == 1 ? 0.0 : 124.0; // unanalysed and missing tracks stay
            r.missing = i == 2;
            rows.push_back (r);
        }
        return rows;
    };
    const auto roles = [this]
    {
        std::vector<juce::String> out;
        for (const auto& r : panel->getResult().rows)
            out.push_back (r.role);
        return out;
    };
    // Taken once before loading, so the expected targets come from the same curve settings that
    // the panel uses until the boxes are changed further down.
    const auto params = panel->buildParams();

    Access::installRows (*panel, 7, "Eins", trackRows (1));
    EXPECT_EQ (roles(), (std::vector<juce::String>{ "Opener" }));
    // With one row the place in the curve cannot be its index divided by the number of rows less
    // one, as that would be 0 / 0. It has to be the start of the curve.
    EXPECT_DOUBLE_EQ (panel->getResult().rows[0].energyTarget, setplan::energyAt (params, 0.0));

    Access::installRows (*panel, 7, "Zwei", trackRows (2));
    EXPECT_EQ (roles(), (std::vector<juce::String>{ "Opener", "Closing" }));

    Access::installRows (*panel, 7, "Zehn", trackRows (10));
    ASSERT_EQ (panel->getResult().rows.size(), 10u);
    // Ten tracks of six minutes. The unanalysed and the missing one are included, so they count in
    // the length too.
    EXPECT_NEAR (panel->getResult().totalMinutes, 60.0, 1e-9);
    EXPECT_EQ (panel->getCandidates()[1].bpm, 0.0);
    // No energy is known for the track; -1.0 stands for that and is not a real value to calculate
    // with.
    EXPECT_EQ (panel->getCandidates()[2].energy, -1.0);
    int anthems = 0;
    size_t firstHighest = 0;
    for (size_t i = 0; i < 10; ++i)
    {
        const double target = panel->getResult().rows[i].energyTarget;
        // Ten rows are spread over nine steps, so row 0 lies at 0, row 9 at 1 and row 3 at a third
        // of the curve.
        EXPECT_DOUBLE_EQ (target, setplan::energyAt (params, (double)i / 9.0));
        // A strict comparison keeps the earliest of several equal targets, which is the rule the
        // anthem follows as well.
        if (target > panel->getResult().rows[firstHighest].energyTarget)
            firstHighest = i;
        anthems += panel->getResult().rows[i].role == "Anthem" ? 1 : 0;
    }
    // The first and last rows are already the opener and the closing. If the highest target falls
    // on one of them, the set has no anthem.
    EXPECT_EQ (anthems, firstHighest > 0 && firstHighest < 9 ? 1 : 0);
    if (anthems == 1)
        EXPECT_EQ (panel->getResult().rows[firstHighest].role, "Anthem");

    // Tied peaks. A flat curve has its first highest target on the opener: no anthem, the rows
    // between are peaks. The linear build-up reaches its maximum at 85 % and stays there: of the
    // equal rows 17..19 of 21 only the first is the anthem.
    panel->shapeBox.setSelectedId (1, juce::dontSendNotification);
    const auto setCurve = [this] (double start, double max, double end)
    {
        panel->energyStartSlider.setValue (start, juce::dontSendNotification);
        panel->energyMaxSlider.setValue (max, juce::dontSendNotification);
        panel->energyEndSlider.setValue (end, juce::dontSendNotification);
    };
    setCurve (0.8, 0.8, 0.8);
    Access::installRows (*panel, 7, "Sieben", trackRows (7));
    EXPECT_EQ (roles(),
               (std::vector<juce::String>{ "Opener", "Peak", "Peak", "Peak", "Peak", "Peak", "Closing" }));

    setCurve (0.3, 0.9, 0.9);
    Access::installRows (*panel, 7, "Einundzwanzig", trackRows (21));
    // Row i of 21 lies at i / 20, so row 17 is the first at 0.85 and rows 18 and 19 share its
    // target. Row 20 shares it too, but being last makes it the closing.
    const auto climbing = roles();
    ASSERT_EQ (climbing.size(), 21u);
    EXPECT_EQ (std::count (climbing.begin(), climbing.end(), "Anthem"), 1);
    EXPECT_EQ (climbing[17], "Anthem");
    EXPECT_EQ (climbing[18], "Peak");
    EXPECT_EQ (climbing[19], "Peak");
    EXPECT_EQ (climbing[20], "Closing");
    EXPECT_EQ (panel->getEditedSetId(), 7);
    EXPECT_EQ (panel->saveButton.getButtonText(), "KVO-Playlist aktualisieren");
    EXPECT_EQ (panel->getSelectedRow(), 0);
}

// A state carries the library's key even where none was chosen, with its flag off. A new set can
// store that key, while an update sees from the flag that a stored one has to stay.
TEST_F (SetCreatorSetsTest, TrackStatesCarryKeysAndCuesOnlyWhereChosenAndEachTrackOnce)
{
    makePanel();
    installSet ({ 4, 5, 4, 6 });
    Access::setKeyOverride (*panel, 5, "1B");
    Access::setCueState (*panel, 6, cueState (3.0, 9.0, 1.0, 2.0));
    const auto states = Access::trackStates (*panel);
    // Four rows make three states: track 4 comes twice and is taken at its first place.
    ASSERT_EQ (states.size(), 3u);
    const std::vector<std::tuple<juce::int64, bool, bool, juce::String>> expected{ { 4, false, false, "G" },
                                                                                   { 5, false, true, "1B" },
                                                                                   { 6, true, false, "F" } };
    for (size_t i = 0; i < states.size(); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (states[i].trackId, std::get<0> (expected[i]));
        EXPECT_EQ (states[i].hasState, std::get<1> (expected[i]));
        EXPECT_EQ (states[i].hasKeyOverride, std::get<2> (expected[i]));
        EXPECT_EQ (states[i].keyOverride, std::get<3> (expected[i]));
        EXPECT_FALSE (states[i].found);
    }
    EXPECT_DOUBLE_EQ (states[2].state.cuePosition, 3.0);
}

TEST_F (SetCreatorSetsTest, ABlankOrCancelledNameSavesNothing)
{
    makePanel();
    installSet ({ 1, 2 });
    const auto before = panel->getStatusText();
    // With 1 the prompt is confirmed but the name is just blanks; with 0 the name is good but the
    // prompt is cancelled. Each alone must be enough to save nothing.
    for (const int result : { 1, 0 })
    {
        Access::savePlaylist (*panel);
        auto* prompt = waitForPrompt();
        ASSERT_NE (prompt, nullptr);
        prompt->getTextEditor ("name")->setText (result == 1 ? "   " : "Abgebrochen");
        prompt->exitModalState (result);
        ASSERT_TRUE (waitFor ([] { return juce::Component::getCurrentlyModalComponent() == nullptr; }));
        // If a save had been started by mistake it would reach the database during this time, so
        // the count below would show it.
        drain (*lib.service);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        EXPECT_EQ (value ("SELECT COUNT(*) FROM playlists;"), "0");
        EXPECT_EQ (panel->getStatusText(), before);
    }
}

TEST_F (SetCreatorSetsTest, TheReportButtonShowsTheSetsFiguresInAMessageBox)
{
    makePanel();
    for (const bool withRows : { false, true })
    {
        if (withRows)
            installSet ({ 1, 2, 3 });
        panel->reportButton.triggerClick();
        auto* box = waitForPrompt();
        ASSERT_NE (box, nullptr);
        EXPECT_EQ (box->getName(), "Set-Report");
        // Compared with the report for the panel's current figures, so the test follows the
        // numbers without repeating them here.
        EXPECT_TRUE (box->getDescription().contains (setcreator::setReportText (panel->computeMetrics())))
            << box->getDescription();
        EXPECT_EQ (panel->computeMetrics().trackCount, withRows ? 3 : 0);
        box->exitModalState (0);
        // The first box has to be gone before the next round, or the wait for a prompt would find
        // it again instead of the new one.
        ASSERT_TRUE (waitFor ([] { return juce::Component::getCurrentlyModalComponent() == nullptr; }));
    }
}

// ---- variant targets and key-move rules ----------------------------------------------------

using Limits = std::array<int, setplan::keyMoveTypeCount>;
// The places stand for the moves 0, +1, +2, +3, -1, -2, -3, "A/B" and "Mood". A limit of -1 allows
// any number, 0 none. This preset leaves staying on the key, one step either way and the change
// between A and B.
const Limits harmonic{ -1, -1, 0, 0, -1, 0, 0, -1, 0 };
// As the harmonic preset, with two steps allowed twice and three steps once, in either direction.
// "Mood" stays off.
const Limits balanced{ -1, -1, 2, 1, -1, 2, 1, -1, 0 };
const Limits anyMove{ -1, -1, -1, -1, -1, -1, -1, -1, -1 };

// The ids are not the limits: item 1 is none, items 2 to 7 are 1 to 6 moves and item 8 is any
// number.
std::vector<int> limitBoxIds (SetCreatorPanel& p)
{
    std::vector<int> ids;
    for (auto* box : p.keyMoveLimitBoxes)
        ids.push_back (box->getSelectedId());
    return ids;
}

// The call-out is a child of the panel and not a window on the desktop, so it is looked for among
// the children. Null means none is open.
juce::CallOutBox* openCallOut (SetCreatorPanel& p)
{
    for (auto* child : p.getChildren())
        if (auto* box = dynamic_cast<juce::CallOutBox*> (child))
            return box;
    return nullptr;
}

// A target of -1 is "Egal": the value does not matter, its toggle is on and its slider is
// disabled. The slider still rests on 50, which becomes the target when the toggle is switched
// off.
TEST (SetCreatorVariantTargets, EditorStartsFromTheTargetsAndAppliesRoundedValuesOrEgal)
{
    std::optional<VariantTargetsEditor::Targets> applied;
    VariantTargetsEditor editor ({ 70, -1, 50, -1, 80 },
                                 [&] (VariantTargetsEditor::Targets t) { applied = t; });
    EXPECT_EQ (editor.getWidth(), 470);
    EXPECT_EQ (editor.getHeight(), 286);
    EXPECT_EQ (editor.sliders[1].getValue(), 50.0);
    EXPECT_FALSE (editor.sliders[1].isEnabled());
    EXPECT_TRUE (editor.egalToggles[1].getToggleState());
    EXPECT_TRUE (editor.sliders[0].isEnabled());
    EXPECT_EQ (editor.values(), (VariantTargetsEditor::Targets{ 70, -1, 50, -1, 80 }));

    // A value typed into the text box, and a toggle switched each way.
    editor.sliders[0].setValue (editor.sliders[0].getValueFromText ("37.6"));
    editor.egalToggles[1].triggerClick();
    editor.egalToggles[4].triggerClick();
    // Clicks are carried out later by the message loop, in order. Once the second toggle has
    // changed, the first has too.
    ASSERT_TRUE (
        kelvotest::runMessageLoopUntil ([&] { return editor.egalToggles[4].getToggleState(); }, waitMs));
    EXPECT_TRUE (editor.sliders[1].isEnabled());
    EXPECT_FALSE (editor.sliders[4].isEnabled());
    EXPECT_EQ (editor.values(), (VariantTargetsEditor::Targets{ 38, 50, 50, -1, -1 }));

    editor.cancelButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    // Cancelling must not hand anything over, although the values have been changed by now.
    // Applying afterwards works because the editor itself does not close.
    EXPECT_FALSE (applied.has_value());
    editor.applyButton.triggerClick();
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return applied.has_value(); }, waitMs));
    EXPECT_EQ (*applied, (VariantTargetsEditor::Targets{ 38, 50, 50, -1, -1 }));

    // Layout: margins of 14, name column 105, toggle 66 at the right, buttons at the bottom.
    EXPECT_EQ (editor.titleLabel.getBounds(), juce::Rectangle<int> (14, 14, 442, 25));
    EXPECT_EQ (editor.nameLabels[0].getBounds(), juce::Rectangle<int> (14, 44, 105, 34));
    EXPECT_EQ (editor.egalToggles[0].getBounds(), juce::Rectangle<int> (390, 48, 66, 26));
    EXPECT_EQ (editor.sliders[0].getBounds(), juce::Rectangle<int> (119, 47, 263, 28));
    EXPECT_EQ (editor.hintLabel.getBounds(), juce::Rectangle<int> (14, 217, 442, 20));
    EXPECT_EQ (editor.cancelButton.getBounds(), juce::Rectangle<int> (351, 242, 105, 30));
    EXPECT_EQ (editor.applyButton.getBounds(), juce::Rectangle<int> (226, 242, 118, 30));
}

TEST_F (SetCreatorSetsTest, CustomCharacterOpensTheEditorOnceAndItsResultBecomesTheTooltip)
{
    makePanel();
    EXPECT_EQ (
        SetCreatorPanel::variantTargetsSummary ({ 70, -1, 50, -1, 80 }),
        utf8 ("Energie: 70 \xc2\xb7 Tanzbarkeit: Egal \xc2\xb7 Harmonie: 50 \xc2\xb7 Flow: Egal \xc2\xb7 "
              "Varietät: 80"));

    const auto undoBefore = panel->getUndoDepth();
    // The item is a command, not a character: the box returns to item 4, the custom one, and the
    // editor opens. Both boxes must agree on 4, and changing them from code must not open the
    // editor twice.
    panel->simpleCharacterBox.setSelectedId (5, juce::sendNotificationSync); // "Zielwerte bearbeiten…"
    EXPECT_EQ (panel->simpleCharacterBox.getSelectedId(), 4);
    EXPECT_EQ (panel->characterBox.getSelectedId(), 4);
    EXPECT_EQ (panel->getUndoDepth(), undoBefore + 1);
    ASSERT_TRUE (waitFor ([this] { return openCallOut (*panel) != nullptr; }));
    // Waits a little longer after the first call-out is there, so that a second one opened by the
    // other box would be counted.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
    int boxes = 0;
    for (auto* child : panel->getChildren())
        boxes += dynamic_cast<juce::CallOutBox*> (child) != nullptr ? 1 : 0;
    EXPECT_EQ (boxes, 1);

    auto* editor = dynamic_cast<VariantTargetsEditor*> (openCallOut (*panel)->getChildComponent (0));
    ASSERT_NE (editor, nullptr);
    // The editor has to start from the panel's own targets, so applying without a change would
    // leave them as they are.
    EXPECT_EQ (editor->values(), panel->getVariantTargets());
    editor->sliders[0].setValue (70);
    editor->sliders[2].setValue (50);
    editor->sliders[4].setValue (80);
    for (const size_t i : { 0, 2, 4 })
        if (editor->egalToggles[i].getToggleState())
            editor->egalToggles[i].setToggleState (false, juce::sendNotificationSync);
    for (const size_t i : { 1, 3 })
        editor->egalToggles[i].setToggleState (true, juce::sendNotificationSync);
    editor->applyButton.triggerClick();
    ASSERT_TRUE (waitFor ([this] { return openCallOut (*panel) == nullptr; }));
    EXPECT_EQ (panel->getVariantTargets(), (std::array<int, 5>{ 70, -1, 50, -1, 80 }));
    EXPECT_EQ (panel->characterBox.getTooltip(),
               SetCreatorPanel::variantTargetsSummary ({ 70, -1, 50, -1, 80 }));
    EXPECT_EQ (panel->simpleCharacterBox.getTooltip(), panel->characterBox.getTooltip());
    EXPECT_EQ (panel->buildParams().variantTargets, (std::array<int, 5>{ 70, -1, 50, -1, 80 }));
    // Two steps in all: one for choosing the custom character and one for applying the targets,
    // which can then be undone separately.
    EXPECT_EQ (panel->getUndoDepth(), undoBefore + 2);

    // A plain character choice mirrors into the other box and opens nothing.
    panel->characterBox.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (panel->simpleCharacterBox.getSelectedId(), 1);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
    EXPECT_EQ (openCallOut (*panel), nullptr);
}

// An id is 1000 plus ten times the kind plus the item. 1024 is kind 2 with item 4, a limit of 3;
// 1088 is kind 8 with item 8, any number. Ids such as 1009 or 1090 have no such item or kind and
// must change nothing.
TEST_F (SetCreatorSetsTest, KeyMoveMenuIdsInOneTable)
{
    makePanel();
    struct Case
    {
        int id;
        int kind;  // the kind whose limit changes, -1 none
        int limit; // its new limit
        bool reopens;
    };
    const Case cases[] = {
        { 1024, 2, 3, true },  // "+2", 3x
        { 1001, 0, 0, true },  // "0", Aus
        { 1088, 8, -1, true }, // "Mood", Beliebig
        { 1072, 7, 1, true },  // "A/B", 1x
        { 1009, -1, 0, false }, { 1090, -1, 0, false }, { 1000, -1, 0, false },
        { 900, -1, 0, false },  { 0, -1, 0, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        // Each case starts from the harmonic preset, so that just one limit can differ afterwards.
        // The mode box is set separately and silently, which keeps it from reacting.
        Access::applyKeyMode (*panel, 1);
        panel->keyModeBox.setSelectedId (1, juce::dontSendNotification);
        auto expected = harmonic;
        if (c.kind >= 0)
            expected[(size_t)c.kind] = c.limit;
        const auto undoBefore = panel->getUndoDepth();

        Access::handleKeyMenu (*panel, c.id);
        EXPECT_EQ (panel->getKeyMoveLimits(), expected);
        EXPECT_EQ (panel->getUndoDepth(), undoBefore + (c.kind >= 0 ? 1u : 0u));
        EXPECT_EQ (panel->keyModeBox.getSelectedId(), c.kind >= 0 ? 4 : 1);
        EXPECT_FALSE (panel->allowKeyClashToggle.getToggleState());
        if (c.kind >= 0)
            EXPECT_EQ (panel->keyMoveLimitBoxes[c.kind]->getSelectedId(),
                       setcreator::limitToItemId (c.limit));
        // The menu must not be open yet. It is reopened by a posted message, after the choice has
        // been dealt with and the old menu is gone.
        EXPECT_FALSE (panel->isKeyMoveMenuOpen());
        // The reopening is posted: wait for it where it is due, else give it a moment to show.
        if (c.reopens)
            EXPECT_TRUE (waitFor ([this] { return panel->isKeyMoveMenuOpen(); }));
        else
            juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
        EXPECT_EQ (panel->isKeyMoveMenuOpen(), c.reopens);
        if (panel->isKeyMoveMenuOpen())
        {
            // An open menu would stay for the next case and make its check meaningless.
            juce::PopupMenu::dismissAllActiveMenus();
            ASSERT_TRUE (waitFor ([this] { return !panel->isKeyMoveMenuOpen(); }));
        }
    }

    // Key modes from the menu: their presets, no reopening.
    Access::handleKeyMenu (*panel, 3);
    EXPECT_EQ (panel->getKeyMoveLimits(), anyMove);
    EXPECT_TRUE (panel->allowKeyClashToggle.getToggleState());
    EXPECT_EQ (panel->keyModeBox.getSelectedId(), 3);
    // Nine boxes, each on item 8: any number of moves.
    EXPECT_EQ (limitBoxIds (*panel), std::vector<int> (9, 8));
    Access::handleKeyMenu (*panel, 1);
    EXPECT_EQ (panel->getKeyMoveLimits(), harmonic);
    EXPECT_FALSE (panel->allowKeyClashToggle.getToggleState());
    juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
    EXPECT_FALSE (panel->isKeyMoveMenuOpen());
}

TEST_F (SetCreatorSetsTest, KeyMoveMenuTicksTheLimitsAndTitlesEachKind)
{
    makePanel();
    Access::setKeyMoveLimits (*panel, { -1, 0, 3, 0, -1, 0, 0, -1, 6 });
    const auto menu = Access::keyMenu (*panel);
    juce::StringArray titles;
    std::vector<int> ids, ticked;
    // The iterator stays on the top level, so each kind's submenu is walked by a second one.
    // Entries with the id 0, such as separators, cannot be chosen and are left out.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.subMenu != nullptr)
        {
            titles.add (item.text);
            for (juce::PopupMenu::MenuItemIterator sub (*item.subMenu); sub.next();)
                if (sub.getItem().isTicked)
                    ticked.push_back (sub.getItem().itemID);
        }
        else if (item.itemID != 0)
            ids.push_back (item.itemID);
    }
    EXPECT_EQ (ids, (std::vector<int>{ 1, 2, 3, 900 }));
    EXPECT_EQ (titles, juce::StringArray ({ "0     Beliebig", "+1     Aus", "+2     3x", "+3     Aus",
                                            "-1     Beliebig", "-2     Aus", "-3     Aus", "A/B     Beliebig",
                                            "Mood     6x" }));
    // One tick per kind, at the item for its limit: the 3 of kind 2 is 1020 + 4 = 1024, and the 6
    // of kind 8 is 1080 + 7 = 1087.
    EXPECT_EQ (ticked, (std::vector<int>{ 1008, 1011, 1024, 1031, 1048, 1051, 1061, 1078, 1087 }));
}

TEST_F (SetCreatorSetsTest, KeyModePresetsAndTheLimitBoxes)
{
    makePanel();
    struct Case
    {
        int mode;
        Limits limits;
        bool clash;
    };
    // The order counts. The custom mode comes after the balanced one and is expected to show that
    // preset's limits, as it changes none itself.
    const Case cases[] = {
        { 3, anyMove, true },
        { 1, harmonic, false },
        { 2, balanced, false },
        { 4, balanced, false }, // custom leaves everything as it is
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.mode);
        panel->keyModeBox.setSelectedId (c.mode, juce::sendNotificationSync);
        EXPECT_EQ (panel->getKeyMoveLimits(), c.limits);
        EXPECT_EQ (panel->allowKeyClashToggle.getToggleState(), c.clash);
        std::vector<int> boxes;
        for (const int limit : c.limits)
            boxes.push_back (limit < 0 ? 8 : limit == 0 ? 1 : juce::jmin (limit + 1, 7));
        EXPECT_EQ (limitBoxIds (*panel), boxes);
    }
    // Choosing "Benutzerdefiniert" in the box opens the key-move menu after the change.
    ASSERT_TRUE (waitFor ([this] { return panel->isKeyMoveMenuOpen(); }));
    juce::PopupMenu::dismissAllActiveMenus();
    ASSERT_TRUE (waitFor ([this] { return !panel->isKeyMoveMenuOpen(); }));

    // A limit row: three moves, custom mode, no clashes, no menu.
    panel->keyModeBox.setSelectedId (3, juce::sendNotificationSync);
    // Item 4 is a limit of three. Starting from the mode that allows everything shows that one
    // limited kind switches to the custom mode and takes the permission for clashes away.
    panel->keyMoveLimitBoxes[2]->setSelectedId (4, juce::sendNotificationSync);
    EXPECT_EQ (panel->getKeyMoveLimits()[2], 3);
    EXPECT_EQ (panel->keyModeBox.getSelectedId(), 4);
    EXPECT_FALSE (panel->allowKeyClashToggle.getToggleState());
    juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
    EXPECT_FALSE (panel->isKeyMoveMenuOpen());
    for (const auto& [item, limit] : { std::pair{ 1, 0 }, std::pair{ 8, -1 }, std::pair{ 7, 6 } })
    {
        panel->keyMoveLimitBoxes[5]->setSelectedId (item, juce::sendNotificationSync);
        EXPECT_EQ (panel->getKeyMoveLimits()[5], limit);
    }
    EXPECT_EQ (panel->buildParams().keyMoveLimits, panel->getKeyMoveLimits());
}

TEST_F (SetCreatorSetsTest, TheSimpleRowMirrorsTheProfiChoices)
{
    makePanel();
    struct Case
    {
        double low, high;
        int bpmItem;
    };
    // A range counts as one of the simple choices when both ends match after rounding: 99.6 to
    // 120.4 is 100 to 120. With one end off, as in 121 to 130, the box shows item 1.
    const Case cases[] = { { 100, 120, 2 }, { 120, 130, 3 }, { 125, 135, 4 },    { 130, 145, 5 },
                           { 60, 200, 1 },  { 121, 130, 1 }, { 99.6, 120.4, 2 }, { 100, 145, 1 } };
    for (const auto& c : cases)
    {
        panel->bpmRangeSlider.setMinAndMaxValues (c.low, c.high, juce::dontSendNotification);
        Access::syncSimpleRow (*panel);
        EXPECT_EQ (panel->simpleBpmBox.getSelectedId(), c.bpmItem) << c.low << "-" << c.high;
    }

    panel->sourceBox.setSelectedId (1, juce::dontSendNotification);
    panel->minutesSlider.setValue (90, juce::dontSendNotification);
    panel->shapeBox.setSelectedId (3, juce::dontSendNotification);
    panel->characterBox.setSelectedId (3, juce::dontSendNotification);
    struct KeyCase
    {
        bool clash;
        int shownMode, expectedMode;
    };
    // A permitted clash means mode 3 whatever the box showed. Mode 3 without the permission
    // contradicts itself and falls back to 1; the other modes are left alone.
    const KeyCase keyCases[] = {
        { true, 1, 3 }, { false, 3, 1 }, { false, 2, 2 }, { false, 4, 4 }, { false, 1, 1 }
    };
    for (const auto& k : keyCases)
    {
        // Both are set without notification, so the pair may contradict itself until the sync
        // settles it.
        panel->allowKeyClashToggle.setToggleState (k.clash, juce::dontSendNotification);
        panel->keyModeBox.setSelectedId (k.shownMode, juce::dontSendNotification);
        Access::syncSimpleRow (*panel);
        EXPECT_EQ (panel->keyModeBox.getSelectedId(), k.expectedMode) << k.clash << " " << k.shownMode;
    }
    EXPECT_EQ (panel->simpleMinutesBox.getSelectedId(), 90);
    EXPECT_EQ (panel->simpleShapeBox.getSelectedId(), 3);
    EXPECT_EQ (panel->simpleCharacterBox.getSelectedId(), 3);
    EXPECT_EQ (panel->simpleSourceBox.getSelectedId(), 1);

    // Folding the advanced rules syncs the row; the gear opens them from the simple mode.
    panel->advancedRulesButton.triggerClick();
    ASSERT_TRUE (waitFor ([this] { return panel->getAreas().overlayCard.getWidth() > 0; }));
    EXPECT_EQ (panel->advancedRulesButton.getButtonText(), "Erweiterte Regeln   v");
    // Silent, so the simple box knows nothing of the new range yet. Item 4 can appear there only
    // because folding the rules syncs the row.
    panel->bpmRangeSlider.setMinAndMaxValues (125, 135, juce::dontSendNotification);
    panel->advancedRulesButton.triggerClick();
    ASSERT_TRUE (waitFor ([this] { return panel->getAreas().overlayCard.isEmpty(); }));
    EXPECT_EQ (panel->advancedRulesButton.getButtonText(), "Erweiterte Regeln   ^");
    EXPECT_EQ (panel->simpleBpmBox.getSelectedId(), 4);
    panel->setMode (false);
    panel->settingsButton.triggerClick();
    ASSERT_TRUE (
        waitFor ([this] { return panel->isProfiMode() && !panel->getAreas().overlayCard.isEmpty(); }));
}

// ---- mandatory and excluded tracks -----------------------------------------------------------

class SetCreatorTrackPickerTest : public SetCreatorSetsTest
{
protected:
    // The extra tracks go in before the panel is made, so it has them from the start. Each of the
    // last two matches the search text and is kept out by one reason alone: no tempo, or missing.
    void SetUp() override
    {
        SetCreatorSetsTest::SetUp();
        RawDb raw (lib.databaseFile);
        // Beside tracks 1..6: one without tempo, one missing, and titles for the search.
        raw.exec ("INSERT INTO tracks (file_path, title, artist, bpm, key, duration, missing) VALUES "
                  "('/none/a.wav', 'Zebra abc', 'Nobody', 125, 'Am', 300, 0), "
                  "('/none/b.wav', 'Quiet', 'The ABC Band', 126, 'Am', 300, 0), "
                  "('/none/c.wav', 'ABC unanalysed', 'X', 0, '', 300, 0), "
                  "('/none/d.wav', 'ABC missing', 'X', 124, 'Am', 300, 1);");
        makePanel();
    }

    void TearDown() override
    {
        // The dialog is reached through the panel, so it has to be deleted before the base class
        // destroys the panel.
        if (auto* w = Access::activeDialog (*panel))
            delete w;
        SetCreatorSetsTest::TearDown();
    }

    TrackPickerDialog* openPicker (bool exclude)
    {
        // Remembers an already open dialog, so that the wait ends with the new one and not at once
        // with the old.
        auto* before = Access::activeDialog (*panel);
        Access::openTrackPicker (*panel, exclude);
        if (!waitFor (
                [&] {
                    return Access::activeDialog (*panel) != nullptr &&
                           Access::activeDialog (*panel) != before;
                }))
            return nullptr;
        return dynamic_cast<TrackPickerDialog*> (Access::activeDialog (*panel)->getContentComponent());
    }

    juce::StringArray shownTitles (TrackPickerDialog& d)
    {
        juce::StringArray out;
        for (int row = 0; row < d.getNumRows(); ++row)
            out.add (d.trackAt (row)->title);
        return out;
    }
};

TEST_F (SetCreatorTrackPickerTest, OffersAnalysedTracksByTitleAndFiltersByTitleOrArtist)
{
    EXPECT_EQ (panel->mandatoryButton.getButtonText(), utf8 ("Pflicht-Tracks…"));
    EXPECT_EQ (panel->excludeButton.getButtonText(), utf8 ("Ausschließen…"));
    auto* picker = openPicker (false);
    ASSERT_NE (picker, nullptr);
    auto* window = Access::activeDialog (*panel);
    EXPECT_EQ (window->getName(), "Pflicht-Tracks wählen");
    EXPECT_TRUE (window->isCurrentlyModal());
    EXPECT_EQ (window->getConstrainer()->getMinimumWidth(), 380);
    EXPECT_EQ (window->getConstrainer()->getMaximumHeight(), 1400);
    EXPECT_EQ (picker->getWidth(), 480);
    EXPECT_EQ (
        picker->descriptionLabel.getText(),
        utf8 ("Diese Tracks kommen GARANTIERT ins Set — an der energetisch passendsten Stelle (optional)."));
    EXPECT_EQ (shownTitles (*picker), juce::StringArray ({ "Quiet", "Track 1", "Track 2", "Track 3",
                                                           "Track 4", "Track 5", "Track 6", "Zebra abc" }));

    // The blanks are trimmed and letter case is ignored. "Zebra abc" matches by its title and
    // "Quiet" by its artist, "The ABC Band".
    picker->searchEditor.setText ("  ABC ", true);
    ASSERT_TRUE (waitFor ([&] { return picker->getNumRows() == 2; }));
    EXPECT_EQ (shownTitles (*picker), juce::StringArray ({ "Quiet", "Zebra abc" }));
    picker->searchEditor.setText ("track 3", true);
    ASSERT_TRUE (waitFor ([&] { return picker->getNumRows() == 1; }));
    EXPECT_EQ (shownTitles (*picker), juce::StringArray ({ "Track 3" }));
    picker->searchEditor.setText ("", true);
    EXPECT_TRUE (waitFor ([&] { return picker->getNumRows() == 8; }));

    // Layout inside the 14 px margin, buttons right-aligned at the bottom.
    EXPECT_EQ (picker->descriptionLabel.getBounds(), juce::Rectangle<int> (14, 14, 452, 40));
    // The inner width is 480 - 28 = 452. From the right, the buttons end at 466, 338 and 210 with
    // gaps of 8, and the list ends at 506, four pixels above the count.
    EXPECT_EQ (picker->searchEditor.getBounds(), juce::Rectangle<int> (14, 58, 452, 28));
    EXPECT_EQ (picker->applyButton.getBounds(), juce::Rectangle<int> (346, 534, 120, 32));
    EXPECT_EQ (picker->cancelButton.getBounds(), juce::Rectangle<int> (218, 534, 120, 32));
    EXPECT_EQ (picker->clearButton.getBounds(), juce::Rectangle<int> (100, 534, 110, 32));
    EXPECT_EQ (picker->countLabel.getBounds(), juce::Rectangle<int> (14, 510, 452, 18));
    EXPECT_EQ (picker->trackList.getBounds(), juce::Rectangle<int> (14, 94, 452, 412));
}

TEST_F (SetCreatorTrackPickerTest, TicksClearApplyWithUndoAndCancel)
{
    Access::setMandatory (*panel, { 2, 999 }); // 999 is offered nowhere and stays chosen
    EXPECT_EQ (panel->mandatoryButton.getButtonText(), "Pflicht (2)");
    auto* picker = openPicker (false);
    ASSERT_NE (picker, nullptr);
    EXPECT_EQ (picker->countLabel.getText(), "2 ausgewählt");

    // A row clicked twice is as before; the count follows each click.
    const auto rowOfTrack5 = 5; // Quiet, Track 1, 2, 3, 4, 5
    const auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    // The list's handler is called directly with a made-up event. Its position is zero, as the row
    // is passed separately.
    picker->listBoxItemClicked (rowOfTrack5, juce::MouseEvent (source, {}, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                                               picker, picker, now, {}, now, 1, false));
    EXPECT_EQ (picker->getChosenIds(), (std::set<juce::int64>{ 2, 5, 999 }));
    EXPECT_EQ (picker->countLabel.getText(), "3 ausgewählt");
    picker->toggleRow (rowOfTrack5);
    EXPECT_EQ (picker->getChosenIds(), (std::set<juce::int64>{ 2, 999 }));
    // Leaves a real change in the picker, so that the cancel below has something to throw away.
    // The rows -1 and 99 do not exist and must be ignored.
    picker->toggleRow (rowOfTrack5);
    picker->toggleRow (-1);
    picker->toggleRow (99);

    // Cancel: the panel keeps its set.
    picker->cancelButton.triggerClick();
    ASSERT_TRUE (waitFor ([this] { return Access::activeDialog (*panel) == nullptr; }));
    EXPECT_EQ (Access::mandatory (*panel), (std::set<juce::int64>{ 2, 999 }));

    // Apply: one undo step, the button counts.
    picker = openPicker (false);
    ASSERT_NE (picker, nullptr);
    picker->toggleRow (0); // Quiet
    const auto quiet = RawDb (lib.databaseFile).integer ("SELECT id FROM tracks WHERE title = 'Quiet';");
    const auto undoBefore = panel->getUndoDepth();
    picker->applyButton.triggerClick();
    ASSERT_TRUE (waitFor ([this] { return Access::activeDialog (*panel) == nullptr; }));
    // The id 999 has no row in the picker, yet it must survive applying: the dialog works on the
    // set of ids, not on the rows it shows.
    EXPECT_EQ (Access::mandatory (*panel), (std::set<juce::int64>{ 2, quiet, 999 }));
    EXPECT_EQ (panel->mandatoryButton.getButtonText(), "Pflicht (3)");
    EXPECT_EQ (panel->getUndoDepth(), undoBefore + 1);
    EXPECT_EQ (panel->buildParams().mandatoryTrackIds.size(), 3u);
    panel->undo();
    // The undo brings back the ids, and the button has to follow them.
    EXPECT_EQ (Access::mandatory (*panel), (std::set<juce::int64>{ 2, 999 }));
    EXPECT_EQ (panel->mandatoryButton.getButtonText(), "Pflicht (2)");

    // Clear then apply empties the excluded list too, hidden ids included.
    picker = openPicker (true);
    ASSERT_NE (picker, nullptr);
    EXPECT_EQ (Access::activeDialog (*panel)->getName(), utf8 ("Tracks ausschließen"));
    picker->toggleRow (1);
    picker->applyButton.triggerClick();
    ASSERT_TRUE (waitFor ([this] { return Access::activeDialog (*panel) == nullptr; }));
    EXPECT_EQ (Access::excluded (*panel).size(), 1u);
    EXPECT_EQ (panel->excludeButton.getButtonText(), "Aus (1)");
    picker = openPicker (true);
    ASSERT_NE (picker, nullptr);
    picker->clearButton.triggerClick();
    // Empties the picker's own choice. The panel still holds its excluded track until the choice
    // is applied.
    ASSERT_TRUE (waitFor ([&] { return picker->getChosenIds().empty(); }));
    EXPECT_EQ (picker->countLabel.getText(), "0 ausgewählt");
    picker->applyButton.triggerClick();
    ASSERT_TRUE (waitFor ([this] { return Access::activeDialog (*panel) == nullptr; }));
    EXPECT_TRUE (Access::excluded (*panel).empty());
    EXPECT_EQ (panel->excludeButton.getButtonText(), utf8 ("Ausschließen…"));
}

TEST_F (SetCreatorTrackPickerTest, OnePickerAtATimeAndTheSourceRestrictsTheOffer)
{
    auto* first = openPicker (false);
    ASSERT_NE (first, nullptr);
    // Turns null when the window is deleted, which a plain pointer would not, so the closing of
    // the first dialog can be waited for.
    juce::Component::SafePointer<juce::DialogWindow> firstWindow (Access::activeDialog (*panel));
    auto* second = openPicker (true);
    ASSERT_NE (second, nullptr);
    ASSERT_TRUE (waitFor ([&] { return firstWindow == nullptr; })) << "the earlier picker closes";
    int open = 0;
    // Counts the dialogs among all top-level windows, because the panel's own pointer could only
    // ever tell of one.
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        open += dynamic_cast<juce::DialogWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)) != nullptr
                    ? 1
                    : 0;
    EXPECT_EQ (open, 1);
    second->cancelButton.triggerClick();
    ASSERT_TRUE (waitFor ([this] { return Access::activeDialog (*panel) == nullptr; }));

    // A playlist chosen as the source offers only its tracks.
    RawDb (lib.databaseFile)
        .exec (
            "INSERT INTO playlists (name, kind) VALUES ('Auswahl', 0); INSERT INTO playlist_tracks "
            "(playlist_id, "
            "track_id, position) SELECT id, 3, 0 FROM playlists WHERE name = 'Auswahl'; INSERT INTO "
            "playlist_tracks (playlist_id, track_id, position) SELECT id, 1, 1 FROM playlists WHERE name = "
            "'Auswahl';");
    // A new page is needed for the list of sources to contain the playlist just inserted.
    panel.reset();
    makePanel();
    ASSERT_EQ (panel->sourceBox.getNumItems(), 2);
    panel->sourceBox.setSelectedId (2, juce::dontSendNotification);
    auto* picker = openPicker (false);
    ASSERT_NE (picker, nullptr);
    // The playlist holds track 3 before track 1. The picker sorts by title, so its order differs
    // from the playlist's.
    EXPECT_EQ (shownTitles (*picker), juce::StringArray ({ "Track 1", "Track 3" }));
}

// ---- rules overlay -----------------------------------------------------------------------------

TEST_F (SetCreatorSetsTest, RulesOverlayLayoutInOneTable)
{
    makePanel();
    using R = juce::Rectangle<int>;
    struct Case
    {
        const char* name;
        int width;
        std::array<juce::uint8, 8> folded;
        int height;
        std::array<int, 8> headerY;
        std::array<int, 8> cardHeight;
        std::vector<std::pair<juce::Component*, R>> bounds; // visible members
        std::vector<juce::Component*> hidden;
    };
    auto& p = *panel;
    // Sections follow each other with a gap of 7: 118 + 7 = 125, then 125 + 89 + 7 = 221. The
    // reset button comes after the last one, and 30 pixels of button and 8 below it end at 1156. A
    // folded section is 39 high, so folding the second saves 89 - 39 = 50. A pair shares 376
    // pixels as two columns of 185 with 6 between; at a width of 20 the columns become 0 and not
    // negative.
    const Case cases[] = {
        { "expanded",
          396,
          {},
          1156,
          { 0, 125, 221, 307, 393, 571, 777, 1032 },
          { 118, 89, 79, 79, 171, 199, 248, 79 },
          { { p.captions[0], R (12, 32, 358, 14) },
            { p.helpDots[0], R (374, 32, 14, 14) },
            { &p.sourceBox, R (12, 50, 376, 18) },
            { &p.mandatoryButton, R (12, 89, 185, 18) },
            { &p.excludeButton, R (203, 89, 185, 18) },
            { &p.minutesSlider, R (12, 175, 376, 18) },
            { &p.bpmRangeSlider, R (12, 443, 376, 34) },
            { &p.strictBpmToggle, R (12, 480, 376, 18) },
            { &p.preferredBpmSlider, R (12, 519, 376, 34) },
            { &p.reliefSlider, R (12, 741, 376, 18) },
            { p.helpDots[10], R (374, 809, 14, 14) },
            { &p.artistDistanceSlider, R (12, 869, 185, 18) },
            { p.captions[11], R (12, 894, 376, 14) },
            { p.keyMoveLabels[0], R (12, 912, 28, 18) },
            { p.keyMoveLimitBoxes[1], R (233, 912, 154, 18) },
            { p.keyMoveLabels[8], R (12, 996, 28, 18) }, // the ninth entry alone in the fifth row
            { p.keyMoveLimitBoxes[8], R (42, 996, 154, 18) },
            { p.helpDots[11], R (374, 1064, 14, 14) },
            { &p.creativitySlider, R (203, 1082, 185, 18) },
            { &p.resetButton, R (8, 1118, 380, 30) } },
          {} },
        { "all folded",
          396,
          { 1, 1, 1, 1, 1, 1, 1, 1 },
          406,
          { 0, 46, 92, 138, 184, 230, 276, 322 },
          { 39, 39, 39, 39, 39, 39, 39, 39 },
          { { &p.resetButton, R (8, 368, 380, 30) } },
          { &p.sourceBox, p.captions[0], p.helpDots[0], &p.minutesSlider, p.keyMoveLimitBoxes[8],
            p.keyMoveLabels[8], p.captions[11], &p.creativitySlider } },
        { "target length folded",
          396,
          { 0, 1, 0, 0, 0, 0, 0, 0 },
          1106,
          { 0, 125, 171, 257, 343, 521, 727, 982 },
          { 118, 39, 79, 79, 171, 199, 248, 79 },
          { { &p.shapeBox, R (12, 221, 376, 18) } },
          { &p.minutesSlider, p.captions[2], p.helpDots[2] } },
        { "narrower than the labels",
          20,
          {},
          1156,
          { 0, 125, 221, 307, 393, 571, 777, 1032 },
          { 118, 89, 79, 79, 171, 199, 248, 79 },
          { { p.captions[0], R (12, 32, 0, 14) },
            { &p.sourceBox, R (12, 50, 0, 18) },
            { &p.mandatoryButton, R (12, 89, 0, 18) },
            { &p.excludeButton, R (18, 89, 0, 18) },
            { &p.resetButton, R (8, 1118, 4, 30) } },
          {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The layout reads these flags, so they have to be set before it runs. All cases use one
        // panel, so a layout must also show again what the case before had hidden.
        p.canvasSectionCollapsed = c.folded;
        EXPECT_EQ (Access::layoutRules (p, c.width), c.height);
        for (size_t s = 0; s < 8; ++s)
        {
            EXPECT_EQ (p.canvasSectionHeaders[s], R (0, c.headerY[s], c.width, 24)) << s;
            EXPECT_EQ (p.canvasSectionCards[s], R (0, c.headerY[s], c.width, c.cardHeight[s])) << s;
        }
        for (const auto& [component, rect] : c.bounds)
        {
            EXPECT_EQ (component->getBounds(), rect) << component->getName();
            EXPECT_TRUE (component->isVisible());
        }
        for (auto* component : c.hidden)
            EXPECT_FALSE (component->isVisible());
    }
}

// Each key-move row's name is shown whole in its column, "Mood" included (it was cut to "M…").
TEST_F (SetCreatorSetsTest, EveryKeyMoveNameFitsItsColumn)
{
    makePanel();
    Access::layoutRules (*panel, 396);
    ASSERT_EQ (panel->keyMoveLabels.size(), (int)setcreator::keyMoveRowNames.size());
    for (auto* label : panel->keyMoveLabels)
    {
        SCOPED_TRACE (label->getText());
        // The text has just the space inside the label's border, so the bare column width would
        // promise too much.
        const auto room = label->getBorderSize().subtractedFrom (label->getLocalBounds());
        EXPECT_LE (label->getFont().getStringWidthFloat (label->getText()), (float)room.getWidth());
        EXPECT_GE (room.getHeight(), (int)std::ceil (label->getFont().getHeight()) - 2);
    }
}

TEST_F (SetCreatorSetsTest, RulesOverlayHeadersFoldAndThePaintShowsCardsAndValues)
{
    makePanel();
    panel->setSize (1920, 1080);
    panel->setAdvancedRulesOpen (true);
    auto& canvas = panel->controlsCanvas;
    const int viewportWidth = panel->controlsViewport.getWidth();
    EXPECT_EQ (canvas.getWidth(), viewportWidth);
    EXPECT_EQ (canvas.getHeight(), juce::jmax (panel->controlsViewport.getHeight(), 1156));
    EXPECT_EQ (panel->canvasSectionHeaders[0].getWidth(), viewportWidth - 14);

    // Calls the canvas's own painting without its child components. What the image shows is
    // therefore drawn by the canvas itself: cards, headers and the value labels, but no sliders.
    const auto paintCanvas = [&]
    {
        juce::Image image (juce::Image::ARGB, canvas.getWidth(), canvas.getHeight(), true);
        juce::Graphics g (image);
        canvas.paint (g);
        return image;
    };
    const auto differs = [] (juce::Colour a, juce::Colour b) { return a.getARGB() != b.getARGB(); };
    {
        const auto image = paintCanvas();
        EXPECT_EQ (image.getPixelAt (100, 5), theme::colour (theme::backgroundPanelActive)) << "header";
        EXPECT_EQ (image.getPixelAt (5, 60), theme::colour (theme::backgroundPanel)) << "card";
        EXPECT_EQ (image.getPixelAt (13, 12), setcreator::accent) << "accent bar";
        // Between the cards the overlay card, not what lies under the overlay.
        EXPECT_EQ (image.getPixelAt (100, 121).getAlpha(), 255);
        EXPECT_TRUE (differs (image.getPixelAt (100, 121), theme::colour (theme::backgroundPanel)));
        EXPECT_EQ (image.getPixelAt (100, 23), theme::colour (theme::borderSubtle))
            << "rule under an open header";
        // The target length's minimum, maximum and value under its slider.
        const auto s = panel->minutesSlider.getBounds();
        int inked = 0;
        // Looks at the twelve rows under the slider and its first 40 columns, where the minimum is
        // written. Counting pixels that differ from the card avoids depending on a font's exact
        // shapes.
        for (int y = s.getBottom() + 1; y < s.getBottom() + 13; ++y)
            for (int x = s.getX(); x < s.getX() + 40; ++x)
                inked += differs (image.getPixelAt (x, y), theme::colour (theme::backgroundPanel)) ? 1 : 0;
        EXPECT_GT (inked, 5);
    }

    // A press on header 1 folds it: the slider and its value labels go, the canvas shrinks.
    const auto press = [&] (juce::Point<int> at)
    {
        // The event is made by hand and given to the canvas directly, so no window or pointer
        // position takes part.
        const auto source = juce::Desktop::getInstance().getMainMouseSource();
        const auto now = juce::Time::getCurrentTime();
        canvas.mouseDown (juce::MouseEvent (source, at.toFloat(), {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &canvas,
                                            &canvas, now, at.toFloat(), now, 1, false));
    };
    press (panel->canvasSectionHeaders[1].getCentre());
    EXPECT_EQ (panel->canvasSectionCollapsed[1], 1);
    EXPECT_FALSE (panel->minutesSlider.isVisible());
    // The second section starts at 125 and is now 39 high; with the gap of 7 the third starts at
    // 171.
    EXPECT_EQ (panel->canvasSectionHeaders[2].getY(), 171);
    EXPECT_EQ (canvas.getHeight(), juce::jmax (panel->controlsViewport.getHeight(), 1106));
    {
        const auto image = paintCanvas();
        // The strip near the bottom of the card, where the value labels would be. They are painted
        // and not components, so hiding the slider alone would leave them there.
        const int y = panel->canvasSectionCards[1].getBottom() - 12;
        EXPECT_EQ (image.getPixelAt (30, y), theme::colour (theme::backgroundPanel)) << "no value labels";
        EXPECT_EQ (image.getPixelAt (100, 125 + 22), theme::colour (theme::backgroundPanelActive))
            << "a folded header has no rule, its fill reaches the row above its bottom";
    }
    // The folded card reaches down to 164, but its header ends at 149. A press at 160 is thus on
    // the card and outside the header, and must not unfold it.
    press ({ 5, 160 }); // on the card below a header: nothing
    EXPECT_EQ (panel->canvasSectionCollapsed, (std::array<juce::uint8, 8>{ 0, 1, 0, 0, 0, 0, 0, 0 }));
    press (panel->canvasSectionHeaders[1].getCentre());
    EXPECT_EQ (panel->canvasSectionCollapsed[1], 0);
    EXPECT_TRUE (panel->minutesSlider.isVisible());
}
} // namespace
