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
} // namespace
