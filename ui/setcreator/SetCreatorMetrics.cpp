/*
 * Rates a set by its tracks and by the step between neighbours, and words the result for the
 * report and the footer. computeMetrics gathers per-track sums in one pass and key and tempo steps
 * in a second, turns them into figures from 0 to 100, and passes those to qualityFigure for the
 * weighted total less penalties. The text functions read a finished SetMetrics and calculate no
 * figures of their own. The panel's methods feed in its current rows, candidates and contributor
 * cache, so a report shows the set as it was when asked for.
 */
#include "ui/setcreator/SetMetrics.h"

#include "analysis/KeyNotation.h"
#include "settings/Localisation.h"
#include "ui/setcreator/SetCreatorPanel.h"
#include "ui/setcreator/SetCreatorText.h"

#include <set>

namespace
{
constexpr double keySpan = 3.0;    // a key distance that leaves no harmony
constexpr double tempoSpan = 12.0; // a tempo gap in bpm that leaves no tempo flow
constexpr double tempoShare = 0.4; // of a pair's flow
constexpr double keyShare = 0.6;
// These five add up to 1, as tempoShare and keyShare do, so the weighted figures stay within 0 to
// 100.
constexpr double flowWeight = 0.25, harmonyWeight = 0.3, varietyWeight = 0.2, danceWeight = 0.15,
                 energyWeight = 0.1;
constexpr int clashPenalty = 5, duplicatePenalty = 8;
constexpr int unknownFigure = 50; // danceability and energy while contributors are missing
constexpr int veryGoodHarmony = 85, goodHarmony = 70, solidHarmony = 50;
constexpr double highArtistShare = 0.7, mediumArtistShare = 0.4;

// Halves away from zero.
int roundFigure (double v)
{
    return (int)std::round (v);
}

// NaN and infinity become 0, so one bad value cannot spoil a whole sum.
double unitClamp (double v)
{
    return std::isfinite (v) ? juce::jlimit (0.0, 1.0, v) : 0.0;
}

// The limits belong to the better word: 85 is very good, 84 is good.
juce::String harmonyVerdict (int harmony)
{
    if (harmony >= veryGoodHarmony)
        return tr ("Sehr gute Harmonie");
    if (harmony >= goodHarmony)
        return tr ("Gute Harmonie");
    if (harmony >= solidHarmony)
        return tr ("Solide Harmonie");
    return tr ("Durchwachsen");
}

// The share is distinct artists per track: 5 artists in 10 tracks give 0.5, the middle word.
juce::String artistVarietyWord (double share)
{
    if (share >= highArtistShare)
        return tr ("Hoch");
    if (share >= mediumArtistShare)
        return tr ("Mittel");
    return tr ("Niedrig");
}
} // namespace

namespace setcreator
{
SetMetrics computeMetrics (const std::vector<setplan::Row>& rows, const SetCandidateList& candidates,
                           const std::map<juce::int64, power::Contributors>& contributors)
{
    // Rows without a valid candidate drop out here, so the counts ignore them and the tracks on
    // either side become neighbours. The pointers refer into candidates, which must not change
    // during the calculation.
    std::vector<const setplan::Candidate*> set;
    set.reserve (rows.size());
    for (const auto& row : rows)
        if (candidates.isValidIndex (row.candidateIndex))
            set.push_back (&candidates[(size_t)row.candidateIndex]);

    SetMetrics m;
    m.trackCount = (int)set.size();
    // Leaves the defaults for an empty set. It also guards the divisions by n and the size() - 1
    // below, which would wrap around at 0.
    if (set.empty())
        return m;

    double tempoSum = 0.0, energySum = 0.0, danceSum = 0.0;
    int contributorCount = 0;
    std::map<juce::String, int> keyTally;
    std::set<juce::String> artists, seenTitles;
    for (const auto* c : set)
    {
        tempoSum += c->bpm;
        m.totalMinutes += c->durationSeconds / 60.0;
        if (const auto it = contributors.find (c->id); it != contributors.end())
        {
            energySum += unitClamp (it->second.energy);
            danceSum += unitClamp (it->second.danceability);
            ++contributorCount;
        }
        if (const auto code = keyToWheelCode (c->key); code.isNotEmpty())
            ++keyTally[code];
        if (c->artist.isNotEmpty())
            artists.insert (c->artist.toLowerCase());
        // Title and artist count, not the id, so two files of one song are duplicates. Case and
        // spaces are ignored: "Night Drive" and "night drive" match for the same artist. A song
        // present three times adds 2.
        const auto titleKey = (c->title + "|" + c->artist).toLowerCase().removeCharacters (" ");
        if (!seenTitles.insert (titleKey).second)
            ++m.duplicates;
    }

    const double n = (double)m.trackCount;
    m.averageBpm = tempoSum / n;
    m.contributorsComplete = contributorCount == m.trackCount;
    m.averageEnergy = contributorCount > 0 ? energySum / contributorCount : 0.0;

    m.dominantKey = "-";
    // Only a higher count replaces the leader, so a tie goes to the code that sorts first in the
    // map.
    int best = 0;
    for (const auto& [code, count] : keyTally)
        if (count > best)
        {
            best = count;
            m.dominantKey = code;
        }

    double harmonySum = 0.0, flowSum = 0.0;
    const size_t pairs = set.size() - 1;
    for (size_t i = 1; i < set.size(); ++i)
    {
        // With a key distance of 1 and a gap of 3 bpm, k is 0.667 and the tempo part 0.75, so the
        // pair adds 0.4 x 0.75 + 0.6 x 0.667 = 0.7 to the flow.
        const double d = keyDistance (set[i - 1]->key, set[i]->key);
        const double t = std::abs (set[i]->bpm - set[i - 1]->bpm);
        const double k = unitClamp (1.0 - d / keySpan);
        harmonySum += k;
        flowSum += tempoShare * unitClamp (1.0 - t / tempoSpan) + keyShare * k;
        if (d >= keyClashDistance)
            ++m.keyClashes;
    }
    // A single track has no transitions to fault and gets 100, here and for the flow.
    m.harmony = pairs > 0 ? roundFigure (harmonySum * 100.0 / (double)pairs) : 100;
    m.harmonyVerdict = harmonyVerdict (m.harmony);
    const double artistShare = (double)artists.size() / n;
    m.energy = m.contributorsComplete ? roundFigure (unitClamp (m.averageEnergy) * 100.0) : 0;
    m.flow = pairs > 0 ? roundFigure (flowSum * 100.0 / (double)pairs) : 100;
    m.variety = roundFigure (unitClamp (artistShare) * 100.0);
    // Complete contributors in a set that is not empty mean a count of at least 1, so this does
    // not divide by 0.
    m.danceability = m.contributorsComplete ? roundFigure (danceSum * 100.0 / contributorCount) : 0;

    m.quality = qualityFigure (m.flow, m.harmony, m.variety, m.danceability, m.energy, m.contributorsComplete,
                               m.keyClashes, m.duplicates);
    m.artistVariety = artistVarietyWord (artistShare);
    return m;
}

// Flow 80, harmony 70, variety 60, danceability 60 and energy 50 give 20 + 21 + 12 + 9 + 5 = 67;
// one clash and one duplicate bring that to 54. While contributors are missing, both of their
// figures count as 50, so the 0 that computeMetrics stores for them does not pull the total down.
int qualityFigure (int flow, int harmony, int variety, int danceability, int energy,
                   bool contributorsComplete, int keyClashes, int duplicates)
{
    const double d = contributorsComplete ? danceability : unknownFigure;
    const double e = contributorsComplete ? energy : unknownFigure;
    const int weighted = roundFigure (flowWeight * flow + harmonyWeight * harmony + varietyWeight * variety +
                                      danceWeight * d + energyWeight * e);
    return juce::jlimit (0, 100, weighted - clashPenalty * keyClashes - duplicatePenalty * duplicates);
}

juce::String setReportText (const SetMetrics& m)
{
    return tr ("Set-Qualität") + ": " + juce::String (m.quality) + "/100\n" + tr ("Duplikate") + ": " +
           juce::String (m.duplicates) + "\n" + tr ("Key-Clashes") + ": " + juce::String (m.keyClashes) +
           "\n" + tr ("Harmonie") + ": " + m.harmonyVerdict + "\n" + tr ("Varietät") + ": " + m.artistVariety;
}

juce::String footerSummary (const SetMetrics& m)
{
    if (m.trackCount <= 0)
        return {};
    const auto dot = juce::String (juce::CharPointer_UTF8 ("  \xc2\xb7  "));
    return trCount (m.trackCount, "%1 Track", "%1 Tracks") + dot + timeText (m.totalMinutes * 60.0) + dot +
           juce::String (juce::CharPointer_UTF8 ("\xc3\x98 ")) + juce::String (m.averageBpm, 1) + " BPM" +
           dot + tr ("Score") + " " + juce::String (m.quality);
}

// An empty string means the set reached its wanted length. The switch has no default, so a new
// reason needs its own case or the note ends after the colon.
juce::String shortfallNote (setplan::Shortfall shortfall)
{
    juce::String reason;
    switch (shortfall)
    {
    case setplan::Shortfall::none:
        return {};
    case setplan::Shortfall::tooFewTracks:
        reason = tr ("zu wenige passende Tracks in der Quelle");
        break;
    case setplan::Shortfall::artistLimit:
        reason = tr ("Höchstzahl der Tracks pro Artist erreicht");
        break;
    case setplan::Shortfall::keyRules:
        reason = tr ("Key-Regeln lassen keinen weiteren Übergang zu");
        break;
    }
    return tr ("Set kürzer als gewünscht") + ": " + reason;
}
} // namespace setcreator

SetMetrics SetCreatorPanel::computeMetrics() const
{
    JUCE_ASSERT_MESSAGE_THREAD
    return setcreator::computeMetrics (result.rows, candidates, contributorCache);
}

void SetCreatorPanel::showSetReport()
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto text = setcreator::setReportText (computeMetrics());
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::NoIcon, tr ("Set-Report"), text);
}
