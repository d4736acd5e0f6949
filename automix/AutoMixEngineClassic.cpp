// The classic planning step: prepare the next track, keep stems and A's main-section end up to
// date, choose the transition candidate once per next track through the calibrated gate, and
// start the transition on a 16-bar boundary that leaves it room before A's limit.

#include "automix/AutoMixEngine.h"

#include "audio/AudioEngine.h"
#include "automix/CandidateScoring.h"

#include <cmath>

namespace
{
constexpr double prepareShare = 0.25;
constexpr double prepareLatestSeconds = 15.0;
constexpr double classicPrepareIntervalMs = 3000.0;
constexpr double barsPerBlock = 16.0;
constexpr double stretchTolerance = 0.06;
constexpr double startWindowSeconds = 0.02;
// A tick may land up to one timer interval after a boundary; that boundary still counts.
constexpr double lateStartSeconds = AutoMixEngine::tickIntervalMs / 1000.0;
constexpr double minRoomBars = 7.99;
constexpr double noGridStartSeconds = 12.0;
constexpr int noGridBars = 32;
constexpr double lastResortSeconds = 0.3;
const std::vector<int> candidateLengths{ 16, 32, 64 };
// The requested length, shortened to 32, 16 and at last 8 bars while it exceeds the room.
int fitBars (int bars, double room)
{
    if (bars > 8)
        while (bars > room)
        {
            if (bars > 32)
                bars = 32;
            else if (bars > 16)
                bars = 16;
            else
                return 8;
        }
    return bars;
}
} // namespace

void AutoMixEngine::tickClassic()
{
    auto& a = audioEngine.getDeck (currentDeck);
    auto& b = audioEngine.getDeck (nextDeck);
    const double pos = a.published.position.load();
    const double dur = a.published.duration.load();
    if (dur <= 0.0)
        return;
    const double end = effectiveTrackEnd (a);
    const double remaining = end - pos;
    const double bpm = a.published.bpm.load();
    const double bar = bpm > 0.0 ? 240.0 / bpm : 0.0;
    const double block = barsPerBlock * bar;

    if (!preparingNext && pos >= std::min (prepareShare * dur, prepareLatestSeconds) &&
        clock() - lastPrepareMs > classicPrepareIntervalMs)
        prepareNext();

    if (watchNextLoad())
        return;

    if (preparingNext && !nextReady && isNextTrackLoaded())
        cueNextDeck();
    // Never a transition into an empty deck.
    if (!nextReady)
        return;

    if (clock() - lastStemCheckMs > stemCheckIntervalMs)
    {
        lastStemCheckMs = clock();
        for (int d : { currentDeck, nextDeck })
            if (!stemsReady[(size_t)d])
                ensureStemsForDeck (d);
    }

    const auto aId = loadedTrackId (currentDeck);
    if (aId != mainSectionTrackId)
    {
        const auto section = automix::findMainSection (a.getWaveform(), bpm, a.published.firstBeat.load(),
                                                       a.published.firstDownbeat.load(), dur);
        if (section.found)
        {
            mainSectionEndA = section.mainEnd;
            mainSectionTrackId = aId;
        }
    }

    if (nextTrackId != selectionTrackId)
    {
        selectionTrackId = nextTrackId;
        const auto& cuesA = deckStructures.cuePointsForDeck (a, true);
        const auto& cuesB = deckStructures.cuePointsForDeck (b, false);
        const bool stemsBoth = stemsReady[0] && stemsReady[1] && a.areStemsReady() && b.areStemsReady();
        loadOutcomeStats();
        const double gate = automix::calibratedGate (outcomeStats, defaultGate, minSuccessRate);
        selection = automix::selectTransitionCandidate (cuesA, cuesB, candidateLengths, stretchTolerance,
                                                        stemsBoth, gate);
        juce::Logger::writeToLog ("[AutoMix] SELECT valid=" + juce::String (selection.released) +
                                  " type=" + automix::transitionTypeProfile (selection.transitionType).name +
                                  " len=" + juce::String (selection.lengthBars) +
                                  " cueOutA=" + juce::String (selection.cueOutA, 1) +
                                  " cueInB=" + juce::String (selection.cueInB, 1) + " final=" +
                                  juce::String (selection.finalScore, 2) + " (" + selection.reason + ")");
    }

    if (bar > 0.0)
    {
        double origin = a.published.firstDownbeat.load();
        if (origin < 0.0)
            origin = a.published.firstBeat.load();
        origin = std::max (origin, 0.0);
        int m = selection.released != 0 && selection.lengthBars >= 1
                    ? selection.lengthBars
                    : std::max (16, automix::lengthForIntroBars (introBarsB));
        double limit = end - bar;
        if (mainSectionEndA > pos + bar && mainSectionEndA < limit)
            limit = mainSectionEndA;
        double start = origin;
        if (origin < pos - lateStartSeconds && block > 0.0)
            start = std::ceil ((pos - lateStartSeconds - origin) / block) * block + origin;
        const double room = (limit - start) / bar;
        m = fitBars (m, room);
        if (limit - m * bar > start && block > 0.0)
        {
            const double latest =
                std::max (std::floor ((limit - m * bar - origin) / block), 0.0) * block + origin;
            start = std::max (latest, start);
        }
        if (pos >= start - startWindowSeconds && room >= minRoomBars)
        {
            startTransition (m);
            return;
        }
        // No 16-bar boundary leaves room: the planned cue-out has passed or is too close. The mix
        // starts at the next bar, before the track's end when the cue-out leaves too little; or
        // at once when the outgoing track falls silent (a gapped outro), so that the master
        // never stands near silent while the next track waits.
        if (room < minRoomBars)
        {
            const double sinceOrigin = (pos - lateStartSeconds - origin) / bar;
            const double nextBar = origin + std::max (0.0, std::ceil (sinceOrigin)) * bar;
            if ((limit - nextBar) / bar < minRoomBars)
                limit = end - bar;
            const int bars = fitBars (m, (limit - nextBar) / bar);
            if (pos >= nextBar - startWindowSeconds)
            {
                startTransition (bars);
                return;
            }
            if (outgoingFallsQuiet (a))
            {
                const double intoBar = (pos - origin) / bar - std::floor ((pos - origin) / bar);
                const double bpmB = b.published.bpm.load();
                cueInLead = bpmB > 0.0 ? intoBar * 240.0 / bpmB : 0.0;
                startTransition (bars);
                return;
            }
        }
    }
    else if (remaining <= noGridStartSeconds)
    {
        startTransition (noGridBars);
        return;
    }

    if (remaining <= lastResortSeconds || roles.masterStopped (view (currentDeck), clock()))
        startTransition (automix::lengthForIntroBars (introBarsB));
}
