// The PhraseMix planning step: one plan per next track from both phrase structures, checked for
// local harmony at the two entry points, started exactly on the planned bar.

#include "automix/AutoMixEngine.h"

#include "analysis/KeyNotation.h"
#include "audio/AudioEngine.h"
#include "automix/AutoMixMath.h"
#include "automix/CandidateScoring.h"

#include <cmath>

namespace
{
// Preparation starts at 12 % of the track, but no later than 8 s in: at 6 s for a 50 s track, and
// at 8 s for a 300 s track, where 12 % would be 36 s.
constexpr double prepareShare = 0.12;
constexpr double prepareLatestSeconds = 8.0;
constexpr double phrasePrepareIntervalMs = 500.0;
constexpr double lastResortSeconds = 0.3;
constexpr double earlyStartSeconds = 0.045;
constexpr double beatWithoutBpm = 0.5;
constexpr double minPhraseConfidence = 0.5;
constexpr double harmonyWindowSeconds = 3.0;
constexpr double minChroma = 1e-5;
constexpr double minHarmony = 0.2;
constexpr double failsafeConfidence = 0.5;
} // namespace

// Acts when the current track has at most 0.3 s left or its deck has stopped, whatever time
// remains. Returns false when there was no need to act.
bool AutoMixEngine::lastResortPhraseMix (double remaining, bool aPlaying)
{
    if (remaining > lastResortSeconds && aPlaying)
        return false;
    // With B cued the music goes on as the classic engine would carry it; only with nothing to
    // mix into does AutoMix hand the decks back.
    if (nextReady)
        startTransition (automix::lengthForIntroBars (introBarsB));
    else
        switchOff (juce::String::fromUTF8 (
            "AutoMix-Engine 2.0: Der Track endet, und kein nächster Track ist bereit"));
    return true;
}

// Hands this transition to the classic timing. The classic tick runs at once, so no tick is lost
// between the two engines.
void AutoMixEngine::carryClassic (const juce::String& why)
{
    juce::Logger::writeToLog ("[AutoMix V2] Kein Phrasenplan (" + why +
                              "), der Uebergang laeuft nach Engine 1.0");
    classicCarry = true;
    tickClassic();
}

// One step of a chain spread over many ticks: prepare, watch the load, cue, plan, wait for the
// planned bar, start. Each stage returns early until its condition holds, so the order of the
// blocks is the order of the stages.
void AutoMixEngine::tickPhraseMix()
{
    auto& a = audioEngine.getDeck (currentDeck);
    auto& b = audioEngine.getDeck (nextDeck);
    const double pos = a.published.position.load();
    const double dur = a.published.duration.load();
    // Without a duration neither the time left nor the preparation point can be worked out.
    if (dur <= 0.0)
        return;
    const double remaining = effectiveTrackEnd (a) - pos;
    // A track the DJ just loaded onto the master is about to play: not a stopped deck.
    const bool aPlaying = !roles.masterStopped (view (currentDeck), clock());

    if (!preparingNext && pos >= std::min (prepareShare * dur, prepareLatestSeconds) &&
        clock() - lastPrepareMs > phrasePrepareIntervalMs)
        prepareNext();

    if (watchNextLoad())
        return;

    if (preparingNext && !nextReady && isNextTrackLoaded())
        cueNextDeck();
    if (!nextReady)
    {
        // With no track cued there is nothing to plan. All that is left is to notice the end of
        // the current track and switch off in time.
        lastResortPhraseMix (remaining, aPlaying);
        return;
    }

    // Without both waveforms there is no phrase structure to plan from; waiting for one would
    // let the track run out with the next one cued.
    if (a.getWaveform() == nullptr || b.getWaveform() == nullptr)
    {
        carryClassic ("keine Wellenform");
        return;
    }

    if (clock() - lastStemCheckMs > stemCheckIntervalMs)
    {
        lastStemCheckMs = clock();
        for (int d : { currentDeck, nextDeck })
            if (!stemsReady[(size_t)d])
                ensureStemsForDeck (d);
    }

    // A plan is kept as long as its id matches the next track. Since planPhraseMix sets that id on
    // success alone, a changed next track leads to a new plan.
    if (phrasePlan.planTrackId != nextTrackId && !planPhraseMix())
    {
        // Neither the DJ's own next track nor the track that plays is thrown out for a plan that
        // cannot be made: the classic tick times this one transition.
        if (handPickedNext || !phraseCanPlanFrom (a))
        {
            carryClassic (phrasePlan.reason);
            return;
        }
        rejectCandidate (phrasePlan.reason);
        return;
    }

    // With a start at 96 s and 120 BPM, ticks before 95.955 s wait, ticks up to 96.5 s start the
    // transition, and later ones plan again. The early margin lets the start fall on a tick just
    // before the bar, and the beat after it forgives a late tick.
    if (pos < phrasePlan.startTime - earlyStartSeconds)
    {
        lastResortPhraseMix (remaining, aPlaying);
        return;
    }
    const double bpm = a.published.bpm.load();
    const double beat = bpm > 0.0 ? 60.0 / bpm : beatWithoutBpm;
    if (pos <= phrasePlan.startTime + beat)
    {
        startTransition (phrasePlan.lengthBars);
        return;
    }
    // The planned bar was missed, for instance after a jump in the track. Clearing the id marks
    // the old plan as used up, so a failed new plan is not mistaken for a valid one.
    phrasePlan.planTrackId = 0;
    if (planPhraseMix())
        return;
    if (handPickedNext || !phraseCanPlanFrom (a))
    {
        carryClassic (phrasePlan.reason);
        return;
    }
    rejectCandidate (phrasePlan.reason);
}

// Builds phrasePlan and selection for the two decks. On failure it returns false with
// phrasePlan.reason filled for the callers, which pass it on to rejectCandidate or carryClassic;
// selection is then left untouched.
bool AutoMixEngine::planPhraseMix()
{
    auto& a = audioEngine.getDeck (currentDeck);
    auto& b = audioEngine.getDeck (nextDeck);
    const double bpmA = a.published.bpm.load(), bpmB = b.published.bpm.load();
    const double downA = a.published.firstDownbeat.load(), downB = b.published.firstDownbeat.load();
    // A negative downbeat marks a missing one. The negated tempo tests also catch a value that is
    // not a number, which a plain test for zero or less would let through.
    if (downA < 0.0 || downB < 0.0 || !(bpmA > 0.0) || !(bpmB > 0.0))
    {
        phrasePlan.reset();
        phrasePlan.reason = "V2: Downbeat/Beatgrid fehlt";
        return false;
    }
    if (a.published.tempoConfidence.load() < minPhraseConfidence ||
        b.published.tempoConfidence.load() < minPhraseConfidence ||
        a.published.downbeatConfidence.load() < minPhraseConfidence ||
        b.published.downbeatConfidence.load() < minPhraseConfidence)
    {
        phrasePlan.reset();
        phrasePlan.reason = "V2: Grid-/Downbeat-Konfidenz zu niedrig";
        return false;
    }

    const auto& structureA = deckStructures.deckStructure (a).phraseStructure;
    const auto& structureB = deckStructures.deckStructure (b).phraseStructure;
    // In EQ isolation the keys are treated as unknown, so the planner is not told to rely on the
    // key distance.
    const bool keysKnown = !eqIsolationFallback && isKnownKey (a.getKeyText()) && isKnownKey (b.getKeyText());
    const double keyDist = keyDistance (a.getKeyText(), b.getKeyText());
    // The assignment below replaces the whole plan including its id. The old id is put back, so
    // the plan counts as made for the next track only once every check has passed.
    const auto keepId = phrasePlan.planTrackId;
    // 240 / BPM is the length of a bar of four beats in seconds: 1.875 s at 128 BPM.
    phrasePlan = automix::planPhraseTransition (
        { &structureA, downA, 240.0 / bpmA }, { &structureB, downB, 240.0 / bpmB },
        a.published.position.load(), keyDist, keysKnown, minPhraseConfidence);
    phrasePlan.planTrackId = keepId;
    if (!phrasePlan.valid)
        return false;

    const auto trackA = a.getCurrentTrack();
    const auto trackB = b.getCurrentTrack();
    const auto snapA =
        automix::spectralSnapshot (trackA.get(), phrasePlan.startTime,
                                   phrasePlan.startTime + harmonyWindowSeconds, harmonyWindowSeconds);
    const auto snapB =
        automix::spectralSnapshot (trackB.get(), phrasePlan.cueInTime,
                                   phrasePlan.cueInTime + harmonyWindowSeconds, harmonyWindowSeconds);
    // The harmony check needs tonal content on both sides. If either excerpt is nearly silent in
    // chroma, the plan stands without it.
    if (automix::chromaTotal (snapA.chroma) > minChroma && automix::chromaTotal (snapB.chroma) > minChroma)
    {
        const double h =
            automix::harmonicMatch (snapA.chroma, snapB.chroma, snapA.bassRoot, snapB.bassRoot, 1.0, 1.0)
                .harmony;
        if (h >= minHarmony)
        {
            // Harmony counts for a quarter: a confidence of 0.8 with a harmony of 0.6 becomes 0.6
            // + 0.15 = 0.75.
            phrasePlan.confidence = automix::clamp01 (0.75 * phrasePlan.confidence + 0.25 * h);
        }
        else if (!eqIsolationFallback)
        {
            phrasePlan.valid = false;
            phrasePlan.reason = "V2: lokaler Harmonie-/Basskonflikt";
            return false;
        }
        else
        {
            // In EQ isolation a clash does not reject the pair; it caps the confidence at 0.5 and
            // is noted in the reason.
            phrasePlan.reason += ", Harmonie-Failsafe mit EQ-Trennung";
            phrasePlan.confidence = std::min (phrasePlan.confidence, failsafeConfidence);
        }
    }

    // Reset first, so no value from an earlier pair remains in fields that are not set here.
    selection = {};
    selection.released = 1;
    selection.cueOutA = phrasePlan.startTime;
    selection.cueInB = phrasePlan.cueInTime;
    selection.lengthBars = phrasePlan.lengthBars;
    selection.planningScore = selection.renderScore = selection.finalScore = phrasePlan.confidence;
    selection.reason = "PhraseMix 2.0: " + phrasePlan.reason;
    // The first matching case wins. Isolation and end handoffs come before the section kinds, so a
    // drop in B does not lead to a drop handoff when the pair has to be kept apart.
    if (eqIsolationFallback || phrasePlan.endHandoff || phrasePlan.bStartIsolation)
        selection.transitionType = automix::vocalHandoff;
    else if (phrasePlan.sectionKindB == automix::drop)
        selection.transitionType = automix::dropHandoff;
    else if (phrasePlan.sectionKindA == automix::breakdown)
        selection.transitionType = automix::breakdownToIntro;
    else if (phrasePlan.sectionKindA == automix::vocalPart)
        selection.transitionType = automix::vocalHandoff;
    else
        selection.transitionType = automix::standardPhraseBlend;

    selectionTrackId = phrasePlan.planTrackId = nextTrackId;
    // Stays at -1 when A has no silence or outro section. Otherwise it is the start of the first
    // one listed: bar 64 at 128 BPM with the downbeat at 0.5 s gives 64 * 1.875 + 0.5 = 120.5 s.
    mainSectionEndA = -1.0;
    for (const auto& s : structureA.sections)
        if (s.kind == automix::silence || s.kind == automix::outro || s.kind == automix::outroWithGroove)
        {
            mainSectionEndA = s.firstBar * (240.0 / bpmA) + downA;
            break;
        }
    mainSectionTrackId = loadedTrackId (currentDeck);

    const int barsA = structureA.barCount, barsB = structureB.barCount;
    juce::String line = "[AutoMix V2] PLAN A=" + juce::String (phrasePlan.startTime, 2) + " (Bar " +
                        juce::String (phrasePlan.cueOutBar) + "/" + juce::String (barsA) + ")" +
                        " B=" + juce::String (phrasePlan.cueInTime, 2) + " (Bar " +
                        juce::String (phrasePlan.cueInBar) + "/" + juce::String (barsB) + ")" +
                        " bars=" + juce::String (phrasePlan.lengthBars) +
                        " conf=" + juce::String (phrasePlan.confidence, 2);
    if (phrasePlan.endHandoff)
        line << " END-HANDOFF";
    if (phrasePlan.bStartIsolation)
        line << " B-START-ISOLATION";
    if (phrasePlan.shortHandoff)
        line << " SHORT-HANDOFF";
    line << " | " << phrasePlan.reason;
    juce::Logger::writeToLog (line);
    return true;
}
