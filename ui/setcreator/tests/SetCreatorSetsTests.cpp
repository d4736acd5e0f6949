#include "library/tests/LibraryServiceTestSupport.h"
#include "settings/ThemeManager.h"
#include "ui/setcreator/SetCreatorPanel.h"
#include "ui/setcreator/SetCreatorText.h"
#include "ui/setcreator/SetMetrics.h"

#include <gtest/gtest.h>

#include <optional>

struct SetCreatorSetsTestAccess
{
    static void setContributors (SetCreatorPanel& p, std::map<juce::int64, power::Contributors> values)
    {
        p.contributorCache = std::move (values);
    }
    static void savePlaylist (SetCreatorPanel& p) { p.savePlaylist(); }
    static void setCueState (SetCreatorPanel& p, juce::int64 track, const StoredDeckState& state)
    {
        p.cueStates[track] = state;
    }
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
    static std::vector<KvoPlaylistTrackState> trackStates (const SetCreatorPanel& p)
    {
        return p.buildTrackStates();
    }
};

namespace
{
using namespace librarytest;
using Access = SetCreatorSetsTestAccess;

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
    double seconds = 300.0;
    std::optional<std::pair<float, float>> energyAndDance = std::nullopt;
};

struct MetricsInput
{
    SetCandidateList candidates;
    std::vector<setplan::Row> rows;
    std::map<juce::int64, power::Contributors> contributors;
};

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
    if (strayRow)
        in.rows.push_back ({ (int)tracks.size() + 5, "Driver", 0.5 });
    in.candidates = SetCandidateList (std::move (list));
    return in;
}

TEST (SetCreatorMetrics, FiguresOfSetsInOneTable)
{
    const std::pair<float, float> strong{ 0.8f, 0.5f }, overfull{ 0.6f, 1.5f };
    struct Case
    {
        const char* name;
        std::vector<MetricsTrack> tracks;
        bool strayRow;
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
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto in = metricsInput (c.tracks, c.strayRow);
        const auto m = setcreator::computeMetrics (in.rows, in.candidates, in.contributors);
        const auto& e = c.expected;
        EXPECT_EQ (m.trackCount, e.trackCount);
        EXPECT_NEAR (m.totalMinutes, e.totalMinutes, 1e-9);
        EXPECT_NEAR (m.averageBpm, e.averageBpm, 1e-9);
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

TEST (SetCreatorMetrics, QualityWeighsItsPartsAndPenalisesClashesAndDuplicates)
{
    struct Case
    {
        int flow, harmony, variety, dance, energy;
        bool complete;
        int clashes, duplicates, expected;
    };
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
    m.totalMinutes = 92.0 + 10.0 / 60.0;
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

    const SetMetrics empty;
    EXPECT_EQ (setcreator::setReportText (empty),
               utf8 ("Set-Qualität: 0/100\nDuplikate: 0\nKey-Clashes: 0\nHarmonie: \nVarietät: "));
    EXPECT_TRUE (setcreator::footerSummary (empty).isEmpty());
}

// ---- saving and loading on a real library --------------------------------------------------

class SetCreatorSetsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        lib.open();
        RawDb raw (lib.databaseFile);
        static const char* const keys[] = { "Am", "Em", "C", "G", "Dm", "F" };
        for (int i = 1; i <= 6; ++i)
            raw.exec ("INSERT INTO tracks (file_path, title, artist, bpm, key, duration) VALUES ('/none/t" +
                      juce::String (i) + ".wav', 'Track " + juce::String (i) + "', 'Artist " +
                      juce::String (i) + "', " + juce::String (120 + i) + ", '" + keys[i - 1] + "', 300);");
    }

    void TearDown() override
    {
        panel.reset();
        if (auto* modal = juce::Component::getCurrentlyModalComponent())
            delete modal;
        lib.service->stopThreads (waitMs);
    }

    void makePanel (juce::int64 setId = 0, const juce::String& name = {})
    {
        panel = std::make_unique<SetCreatorPanel> (*lib.service, setId, name, 2);
        ASSERT_TRUE (waitFor ([this] { return panel->sourceBox.getNumItems() > 0; }));
    }

    bool waitFor (const std::function<bool()>& condition)
    {
        return kelvotest::runMessageLoopUntil (condition, waitMs);
    }

    bool waitForStatus (const juce::String& text)
    {
        return waitFor ([this, text] { return panel->getStatusText() == text; });
    }

    // A set of library tracks in this order, as a generation would install it.
    void installSet (const std::vector<juce::int64>& trackIds)
    {
        auto list = std::make_shared<std::vector<setplan::Candidate>>();
        setplan::Result planned;
        for (auto id : trackIds)
        {
            setplan::Candidate c;
            c.id = id;
            c.title = "Track " + juce::String (id);
            c.key = RawDb (lib.databaseFile)
                        .value ("SELECT key FROM tracks WHERE id = " + juce::String (id) + ";");
            c.bpm = 120.0 + (double)id;
            c.durationSeconds = 300.0;
            planned.rows.push_back ({ (int)list->size(), "Driver", 0.5 });
            list->push_back (c);
        }
        planned.totalMinutes = 5.0 * (double)trackIds.size();
        panel->installResult (SetCandidateList (std::move (list)), planned);
    }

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
        prompt->exitModalState (1);
    }

    juce::StringArray rows (const juce::String& sql) { return RawDb (lib.databaseFile).rows (sql); }
    juce::String value (const juce::String& sql) { return RawDb (lib.databaseFile).value (sql); }
    juce::StringArray order (juce::int64 setId)
    {
        return rows ("SELECT track_id FROM playlist_tracks WHERE playlist_id = " + juce::String (setId) +
                     " ORDER BY position;");
    }
    // track|cue|hotcue 3|loop start|loop end|key, in track order.
    juce::StringArray states (juce::int64 setId)
    {
        return rows ("SELECT track_id, cue_seconds, hotcue_3, loop_start, loop_end, key_override FROM "
                     "kvo_playlist_track_states WHERE playlist_id = " +
                     juce::String (setId) + " ORDER BY track_id;");
    }

    std::vector<juce::int64> rowIds() const
    {
        std::vector<juce::int64> ids;
        for (const auto& r : panel->getResult().rows)
            ids.push_back (panel->getCandidates()[(size_t)r.candidateIndex].id);
        return ids;
    }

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

    ServiceFixture lib;
    std::unique_ptr<SetCreatorPanel> panel;
};

TEST_F (SetCreatorSetsTest, ASavedSetReopensWithItsRowsCuesLoopsAndKeys)
{
    makePanel();
    installSet ({ 1, 2, 3, 2 }); // track 2 twice
    Access::setCueState (*panel, 1, cueState (1.5, 12.0, 4.0, 8.0));
    Access::setKeyOverride (*panel, 3, "5A");
    panel->shapeBox.setSelectedId (2, juce::dontSendNotification);
    EXPECT_EQ (panel->defaultSetName(), utf8 ("Set \xe2\x80\x93 Energiewellen (20 min)"));

    Access::savePlaylist (*panel);
    auto* prompt = waitForPrompt();
    ASSERT_NE (prompt, nullptr);
    EXPECT_EQ (prompt->getTextEditorContents ("name"), panel->defaultSetName());
    prompt->getTextEditor ("name")->setText ("  Freitag ");
    prompt->exitModalState (1);
    ASSERT_TRUE (waitForStatus ("Als KVO-Playlist mit Cues, Loop und Key gespeichert."));

    const auto setId = panel->getEditedSetId();
    ASSERT_GT (setId, 0);
    EXPECT_EQ (panel->getSetName(), "Freitag");
    EXPECT_EQ (panel->saveButton.getButtonText(), "KVO-Playlist aktualisieren");
    EXPECT_EQ (value ("SELECT name || '|' || kind FROM playlists;"), "Freitag|2");
    EXPECT_EQ (order (setId), juce::StringArray ({ "1", "2", "3" }));
    // Cues only where edited; the key chosen here, else the track's own.
    EXPECT_EQ (states (setId), juce::StringArray ({ "1|1.5|12.0|4.0|8.0|Am", "2|0.0|-1.0|-1.0|-1.0|Em",
                                                    "3|0.0|-1.0|-1.0|-1.0|5A" }));

    // A second save updates the same set, each track once at its first place, and rows never
    // edited since loading keep what the set stored for them.
    std::vector<TrackRow> loaded;
    for (const juce::int64 id : { 2, 3, 1, 3 })
    {
        TrackRow r;
        r.id = id;
        r.key = value ("SELECT key FROM tracks WHERE id = " + juce::String (id) + ";");
        loaded.push_back (r);
    }
    Access::installRows (*panel, setId, "Freitag", loaded);
    EXPECT_EQ (rowIds(), (std::vector<juce::int64>{ 2, 3, 1, 3 }));
    Access::savePlaylist (*panel);
    ASSERT_TRUE (waitForStatus ("KVO-Playlist mit Cues, Loop und Key aktualisiert."));
    EXPECT_EQ (value ("SELECT COUNT(*) FROM playlists;"), "1");
    EXPECT_EQ (order (setId), juce::StringArray ({ "2", "3", "1" }));
    EXPECT_EQ (states (setId), juce::StringArray ({ "1|1.5|12.0|4.0|8.0|Am", "2|0.0|-1.0|-1.0|-1.0|Em",
                                                    "3|0.0|-1.0|-1.0|-1.0|5A" }));

    // A new page opened for the set lists it, selects it and shows its rows.
    panel.reset();
    makePanel (setId, {});
    ASSERT_TRUE (waitFor ([this] { return panel->getResult().rows.size() == 3; }));
    EXPECT_EQ (rowIds(), (std::vector<juce::int64>{ 2, 3, 1 }));
    EXPECT_EQ (panel->getSetName(), "Freitag");
    EXPECT_EQ (panel->sourceBox.getText(), utf8 ("\xe2\x99\xab Freitag"));
    EXPECT_EQ (panel->simpleSourceBox.getText(), utf8 ("\xe2\x99\xab Freitag"));
    EXPECT_EQ (panel->getStatusText(), utf8 ("KVO-Playlist geladen  \xc2\xb7  Freitag"));
}

TEST_F (SetCreatorSetsTest, UpdatingAnOpenedSetKeepsTheStoredKeysAndCuesOfRowsNeverEdited)
{
    // A set whose two tracks carry stored states of their own.
    std::optional<juce::int64> setId;
    lib.service->createPlaylistWithTracks ("Samstag", { 1, 2 }, [&] (juce::int64 id) { setId = id; });
    ASSERT_TRUE (waitFor ([&] { return setId.has_value(); }));
    std::vector<KvoPlaylistTrackState> stored (2);
    for (int i = 0; i < 2; ++i)
    {
        stored[(size_t)i].trackId = i + 1;
        stored[(size_t)i].state = cueState (2.0 + i, 20.0 + i, 10.0, 14.0);
        stored[(size_t)i].keyOverride = i == 0 ? "11B" : "2A";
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
    EXPECT_EQ (states (*setId),
               juce::StringArray ({ "1|2.0|20.0|10.0|14.0|11B", "2|7.0|30.0|16.0|20.0|9B" }));
}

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
            KvoPlaylistTrackState st;
            st.trackId = 1;
            st.hasKeyOverride = true;
            st.keyOverride = "3A";
            lib.service->saveKvoPlaylistTrackStates (existing, { st }, [&] (bool ok) { written = ok; });
            ASSERT_TRUE (waitFor ([&] { return written.has_value(); }));
            makePanel (existing, "Vorher");
            ASSERT_TRUE (waitFor ([this] { return panel->getResult().rows.size() == 3; }));
            panel->moveRow (2, 0);
            Access::setKeyOverride (*panel, 1, "4A");
        }
        else
        {
            makePanel();
            installSet ({ 1, 2, 3 });
        }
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
        if (c.update && juce::String (c.trigger).contains ("playlist_tracks"))
            EXPECT_EQ (order (existing), juce::StringArray ({ "1", "2", "3" })) << "the old order stays";

        // With the fault gone the next save completes the same set.
        RawDb (lib.databaseFile).exec ("DROP TRIGGER refuse;");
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
        panel.reset();
    }
}

TEST_F (SetCreatorSetsTest, TheSetThePageWasOpenedForLoadsOnceAndAMissingOneUnderAllTracks)
{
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
    EXPECT_EQ (panel->getUndoDepth(), 1u);

    // A later list leaves the set alone and selects "Alle Tracks".
    Access::installSources (*panel, panel->getSources());
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (panel->getUndoDepth(), 1u);
    EXPECT_EQ (panel->sourceBox.getSelectedId(), 1);

    // openPlaylist selects both boxes; ids of 0 or less do nothing.
    panel->openPlaylist (0, "Nichts");
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (panel->getUndoDepth(), 1u);
    panel->openPlaylist (monday, "Montag");
    EXPECT_EQ (panel->sourceBox.getSelectedId(), 3);
    EXPECT_EQ (panel->simpleSourceBox.getSelectedId(), 3);
    ASSERT_TRUE (waitFor ([this] { return panel->getUndoDepth() == 2u; }));

    // A set that is gone: listed nowhere, loaded empty.
    panel.reset();
    makePanel (9999, "Weg");
    ASSERT_TRUE (waitFor ([this] { return panel->getEditedSetId() == 9999; }));
    EXPECT_EQ (panel->sourceBox.getSelectedId(), 1);
    EXPECT_EQ (panel->sourceBox.getText(), "Alle Tracks");
    EXPECT_EQ (panel->simpleSourceBox.getSelectedId(), 1);
    EXPECT_TRUE (panel->getResult().rows.empty());
    EXPECT_EQ (panel->getStatusText(), utf8 ("KVO-Playlist geladen  \xc2\xb7  Weg"));
    EXPECT_EQ (panel->statusLabel.getText(), "Die KVO-Playlist enthält keine Tracks.");
    EXPECT_FALSE (panel->saveButton.isEnabled());
    EXPECT_FALSE (panel->headerSaveButton.isEnabled());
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
    const auto params = panel->buildParams();

    Access::installRows (*panel, 7, "Eins", trackRows (1));
    EXPECT_EQ (roles(), (std::vector<juce::String>{ "Opener" }));
    EXPECT_DOUBLE_EQ (panel->getResult().rows[0].energyTarget, setplan::energyAt (params, 0.0));

    Access::installRows (*panel, 7, "Zwei", trackRows (2));
    EXPECT_EQ (roles(), (std::vector<juce::String>{ "Opener", "Closing" }));

    Access::installRows (*panel, 7, "Zehn", trackRows (10));
    ASSERT_EQ (panel->getResult().rows.size(), 10u);
    EXPECT_NEAR (panel->getResult().totalMinutes, 60.0, 1e-9);
    EXPECT_EQ (panel->getCandidates()[1].bpm, 0.0);
    EXPECT_EQ (panel->getCandidates()[2].energy, -1.0);
    int anthems = 0;
    size_t firstHighest = 0;
    for (size_t i = 0; i < 10; ++i)
    {
        const double target = panel->getResult().rows[i].energyTarget;
        EXPECT_DOUBLE_EQ (target, setplan::energyAt (params, (double)i / 9.0));
        if (target > panel->getResult().rows[firstHighest].energyTarget)
            firstHighest = i;
        anthems += panel->getResult().rows[i].role == "Anthem" ? 1 : 0;
    }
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

TEST_F (SetCreatorSetsTest, TrackStatesCarryKeysAndCuesOnlyWhereChosenAndEachTrackOnce)
{
    makePanel();
    installSet ({ 4, 5, 4, 6 });
    Access::setKeyOverride (*panel, 5, "1B");
    Access::setCueState (*panel, 6, cueState (3.0, 9.0, 1.0, 2.0));
    const auto states = Access::trackStates (*panel);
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
    for (const int result : { 1, 0 })
    {
        Access::savePlaylist (*panel);
        auto* prompt = waitForPrompt();
        ASSERT_NE (prompt, nullptr);
        prompt->getTextEditor ("name")->setText (result == 1 ? "   " : "Abgebrochen");
        prompt->exitModalState (result);
        ASSERT_TRUE (waitFor ([] { return juce::Component::getCurrentlyModalComponent() == nullptr; }));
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
        EXPECT_TRUE (box->getDescription().contains (setcreator::setReportText (panel->computeMetrics())))
            << box->getDescription();
        EXPECT_EQ (panel->computeMetrics().trackCount, withRows ? 3 : 0);
        box->exitModalState (0);
        ASSERT_TRUE (waitFor ([] { return juce::Component::getCurrentlyModalComponent() == nullptr; }));
    }
}
} // namespace
