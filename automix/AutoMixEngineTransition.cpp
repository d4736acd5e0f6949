// The transition: the decision (beat sync, length, plan, stems or equalisers, the log lines and
// the JSON PLAN record), the step that moves the curves every tick with loop assist, vocal gate
// and watchdog, the abort when the incoming deck dies, the hand-over, and the outcome log.

#include "automix/AutoMixEngine.h"

#include "audio/AudioEngine.h"
#include "automix/AutoMixMath.h"
#include "automix/CandidateScoring.h"
#include "automix/RenderCheck.h"
#include "automix/TransitionCurves.h"
#include "settings/Settings.h"

#include "analysis/KeyNotation.h"

#include <cmath>

namespace
{
// The value of algorithm under which the phrase plan steers the mix: measured confidences count as
// they are, the cue comes from phrasePlan, and an abort rejects the track instead of recording an
// outcome.
constexpr int phraseMix = 1;
constexpr double pairTolerance = 0.06;
constexpr double phraseMinConfidence = 0.5;
// A hair above pairTolerance, so that a tempo error of 6 % that floating point leaves a trace too
// high still passes the <= test.
constexpr double tempoInRange = 0.060000001;
constexpr double knownDownbeatsPhrase = 0.7, unknownDownbeatsPhrase = 0.3;
constexpr double harmonyWindowSeconds = 3.0;
constexpr double bassPresentLevel = 0.22;
constexpr double loopAssistBeats = 16.0;
constexpr double halfPi = 1.5707963267948966;
// Floor for a tempo ratio used as a divisor or a scale: a deck whose ratio input reads 0 gives a
// very long bar instead of a division by zero.
constexpr double minTempoRatioForClock = 0.01;
// Progress of the blend at which the assist loop is halved. From 16 beats it goes to 8 at 88 % and
// to 4 at 95 %.
constexpr double loopHalveFirst = 0.88, loopHalveSecond = 0.95;
constexpr double brightLevel = 0.42, brightnessSlope = 1.6, minBrightness = 0.3;
constexpr double watchdogLogIntervalMs = 500.0;
constexpr double endedSeconds = 0.15;
constexpr double tailStemLevel = 0.4;
constexpr float maxStemGain = 4.0f;
// The outgoing track counts as falling silent when a 50 ms stretch of its next quarter second is
// below -40 dBFS; the incoming one then comes up at once and eases back to its curves over a bar.
constexpr double quietLookAheadSeconds = 0.25;
constexpr double quietWindowSeconds = 0.05;
constexpr double quietOutgoingRms = 0.01;
constexpr double fillReleaseFallbackSeconds = 2.0;

// A reading that is not finite counts as no load, since a NaN would slip through the comparisons
// of jlimit. Finite readings are clamped: 1.3 becomes 1.0.
double clampLoad (double load)
{
    return std::isfinite (load) ? juce::jlimit (0.0, 1.0, load) : 0.0;
}

// Rounds by scaling to whole numbers and back, for the JSON record: 0.128 with two decimals
// becomes 12.8, then 13, then 0.13.
double round (double v, int decimals)
{
    const double scale = std::pow (10.0, decimals);
    return automix::roundHalfEven (v * scale) / scale;
}

juce::String flag (bool b)
{
    return b ? "1" : "0";
}

// Clamps to 0..maxStemGain and stores atomically, as the gains are shared with the deck. The index
// is not checked: callers pass 0 to Deck::numStems - 1.
void setStemGain (Deck& d, int stem, double gain)
{
    d.stemControls.gains[(size_t)stem].exchange (juce::jlimit (0.0f, maxStemGain, (float)gain));
}
} // namespace

// Decides everything the mix needs before the incoming deck starts, because runTransition only
// reads the results on each tick. The order matters: the pair check may switch beat sync off, the
// length feeds the plan, the plan feeds the render simulation, its vetoes decide between stems and
// equalisers, and the controls are set before the seek and the Play command. requestedBars counts
// only in the beat-synced branch.
void AutoMixEngine::startTransition (int requestedBars)
{
    // finishTransition can leave the stem reset of the deck it paused pending in
    // outgoingStemReset. It is dealt with first, before this mix sets stem gains and mixOn on the
    // same decks.
    finishOutgoingStemReset (true);
    auto& a = audioEngine.getDeck (currentDeck);
    auto& b = audioEngine.getDeck (nextDeck);
    auto& stripA = audioEngine.getChannelStrip (currentDeck);
    auto& stripB = audioEngine.getChannelStrip (nextDeck);
    const double bpmA = a.published.bpm.load(), bpmB = b.published.bpm.load();
    const double downA = a.published.firstDownbeat.load(), downB = b.published.firstDownbeat.load();
    const double durA = a.published.duration.load(), durB = b.published.duration.load();

    stripsBeforeTransition[(size_t)currentDeck] = readStrip (stripA);
    // If the strip was already saved before the cue, that copy is kept, because the live values
    // may no longer be the ones to go back to. The -1 below marks it as used, so a later mix
    // cannot take it for its own.
    stripsBeforeTransition[(size_t)nextDeck] =
        stripBeforeCueDeck == nextDeck ? stripBeforeCue : readStrip (stripB);
    stripBeforeCueDeck = -1;
    state = transitionRunning;
    stemBlend = false;
    loopAssistActive = false;
    loopAssistStage = 0;
    silenceFill = 0.0;
    // With no time noted, the first tick of fillOutgoingSilence counts zero elapsed time instead
    // of the gap since the previous mix.
    silenceFillMs = noTime;
    // Both tempos must be known. This is a first answer: a recommendation of level 2 takes it back
    // below.
    beatSynced = bpmA > 0.0 && bpmB > 0.0;
    // Reasons known before the analysis. The vetoes further down can add to this flag but not
    // clear it.
    forceEqSeparation = eqIsolationFallback || phrasePlan.endHandoff || phrasePlan.bStartIsolation;

    if (beatSynced)
    {
        // Outside phraseMix the measured confidences are replaced by 1.0 and the minimum passed to
        // the pair check is 0, so a low confidence cannot count against the pair there. In
        // phraseMix negative values are raised to 0.
        auto confidence = [this] (double v) { return algorithm == phraseMix ? std::max (v, 0.0) : 1.0; };
        automix::PairTrackInfo ia, ib;
        ia.bpm = bpmA;
        ia.beatConfidence = confidence (a.published.tempoConfidence.load());
        ia.downbeat = downA;
        ia.downbeatConfidence = confidence (a.published.downbeatConfidence.load());
        ia.key = a.getKeyText();
        ia.duration = durA;
        ia.cueOut = mainSectionEndA;
        ib.bpm = bpmB;
        ib.beatConfidence = confidence (b.published.tempoConfidence.load());
        ib.downbeat = downB;
        ib.downbeatConfidence = confidence (b.published.downbeatConfidence.load());
        ib.key = b.getKeyText();
        ib.duration = durB;
        ib.cueOut = -1.0;
        ib.introBars = introBarsB;
        pairCheck = automix::checkTrackPair (ia, ib, pairTolerance,
                                             algorithm == phraseMix ? phraseMinConfidence : 0.0);

        automix::TransitionInputs in;
        in.gridA = bpmA > 0.0;
        in.gridB = bpmB > 0.0;
        in.downbeatA = downA >= 0.0;
        in.downbeatB = downB >= 0.0;
        in.tempoInRange = pairCheck.bpmError <= tempoInRange;
        in.keyCost = pairCheck.keyCost;
        // Both the engine's flag and the deck's own state must agree, since stemsReady is set when
        // stems are installed while the deck can say for itself whether it holds them. Both decks
        // are tested, so it does not matter which one is outgoing.
        in.stemsBoth = stemsReady[0] && stemsReady[1] && a.areStemsReady() && b.areStemsReady();
        in.beatConfidenceA = ia.beatConfidence;
        in.beatConfidenceB = ib.beatConfidence;
        in.downbeatConfidenceA = ia.downbeatConfidence;
        in.downbeatConfidenceB = ib.downbeatConfidence;
        in.gridsConfirmed = deckStructures.gridConfirmed (a) && deckStructures.gridConfirmed (b);
        in.downbeatsBoth = downA >= 0.0 && downB >= 0.0;
        // The less certain of the two tracks sets the confidence.
        in.structureConfidence =
            std::min (deckStructures.meanSectionConfidence (b), deckStructures.meanSectionConfidence (a));
        in.phraseConfidence = algorithm == phraseMix && phrasePlan.valid ? phrasePlan.confidence
                              : in.downbeatsBoth                         ? knownDownbeatsPhrase
                                                                         : unknownDownbeatsPhrase;
        in.bpmError = pairCheck.bpmError;
        in.energyFit = -1.0;

        // The harmony is compared where the tracks should meet: three seconds from the end of A's
        // main section, or from its play position if that end is unknown, against three seconds
        // from B's entry point.
        const double pA = mainSectionEndA > 0.0 ? mainSectionEndA : a.published.position.load();
        const double pB =
            algorithm == phraseMix && phrasePlan.valid ? phrasePlan.cueInTime : automix::mixInPoint (b);
        const auto trackA = a.getCurrentTrack();
        const auto trackB = b.getCurrentTrack();
        const auto snapA =
            automix::spectralSnapshot (trackA.get(), pA, pA + harmonyWindowSeconds, harmonyWindowSeconds);
        const auto snapB =
            automix::spectralSnapshot (trackB.get(), pB, pB + harmonyWindowSeconds, harmonyWindowSeconds);
        in.harmonicFit =
            automix::harmonicMatch (snapA.chroma, snapB.chroma, snapA.bassRoot, snapB.bassRoot, 1.0, 1.0)
                .harmony;

        recommendation = automix::recommendTransition (in);
        // Level 2 is the plain crossfade. Clearing beatSynced sends the rest of this method and
        // each tick of runTransition down the path timed by the clock, even though both tempos are
        // known.
        if (recommendation.level == 2)
            beatSynced = false;
        juce::Logger::writeToLog (
            "[AutoMix] Entscheidung: " + automix::safetyLevelName (recommendation.level) + " (" +
            recommendation.label + ", conf " + juce::String (recommendation.confidence, 2) + ")");
    }
    else
    {
        // Without a grid there is no analysis: no earlier transition's verdict may stand for it.
        recommendation = {};
    }

    // Four beats of 60 / bpm seconds, in A's own track time: 120 bpm gives 2 seconds. Zero means
    // that no bar length is known, and every division by it is guarded.
    secondsPerBar = bpmA > 0.0 ? 240.0 / bpmA : 0.0;
    transitionStartPos = a.published.position.load();
    transitionStartMs = clock();
    // The cue of a released selection wins if it lies after the start of the track; a cue of 0 or
    // less falls back to the mix-in point.
    const double posB =
        selection.released != 0 && selection.cueInB > 0.0 ? selection.cueInB : automix::mixInPoint (b);

    if (beatSynced && secondsPerBar > 0.0)
    {
        const auto sectionB =
            automix::findMainSection (b.getWaveform(), bpmB, b.published.firstBeat.load(), downB, durB);
        // When no main section is found, the earlier intro length stays in force for the plan and
        // the log.
        if (sectionB.found)
            introBarsB = sectionB.introBars;

        automix::LengthInputs li;
        li.algorithm = algorithm;
        li.requestedBars = requestedBars;
        li.phraseHandoff = phrasePlan.shortHandoff || phrasePlan.endHandoff || phrasePlan.bStartIsolation;
        // Bars of A that remain. A track of 200 s at position 140 s with 2 s bars has 30 left.
        li.barsLeft = (durA - transitionStartPos) / secondsPerBar;
        li.loopAssistSetting = settings::automixLoopAssist.load();
        li.outgoingHasBpm = bpmA > 0.0;
        const auto length = automix::transitionLength (li);
        transitionBars = length.bars;
        transitionSeconds = transitionBars * secondsPerBar;

        // The end of A's main section is of use to the plan only if it is more than one bar away
        // and before the end of the track. An unknown end of -1 fails the first test.
        const bool cueOutAhead =
            mainSectionEndA > transitionStartPos + secondsPerBar && mainSectionEndA < durA;
        const double keyDist = keyDistance (a.getKeyText(), b.getKeyText());
        const bool bassPresent = automix::bandLevelAt (a, 0) > bassPresentLevel;
        int kind = selection.released != 0 ? selection.transitionType
                                           : automix::fallbackPlanKind (bassPresent, introBarsB, keyDist);
        // These cases need the voices kept apart, so they override both the selection's type and
        // the fallback.
        if (eqIsolationFallback || phrasePlan.endHandoff || phrasePlan.bStartIsolation)
            kind = automix::vocalHandoff;
        transitionPlan = automix::choosePlan (kind, transitionBars, cueOutAhead, keyDist, bassPresent);
        transitionPlan.loopAssist = length.loopAssist;
        transitionPlan.loopBeats = loopAssistBeats;
        transitionPlan.loopHalving = length.loopAssist;

        // Stricter than stemsBoth above: the stems must also have passed the reconstruction check.
        // Stems whose error could not be measured (below 0) count as good, as installStems sets
        // it.
        const bool stemsUsable = stemsReady[0] && stemsReady[1] && a.areStemsReady() && b.areStemsReady() &&
                                 stemQualityOk[0] && stemQualityOk[1];

        automix::StemVetoInputs vetoInputs;
        // The simulation takes the finished plan, so it has to run after choosePlan and the loop
        // settings and before the choice of stems, which depends on its score.
        vetoInputs.renderScore =
            automix::simulateRenderScore (a, b, transitionStartPos, posB, transitionSeconds, transitionPlan);
        vetoInputs.densityA = automix::bandLevelAt (a, 2) + automix::bandLevelAt (a, 1);
        vetoInputs.densityB = automix::bandLevelAt (b, 2) + automix::bandLevelAt (b, 1);
        vetoInputs.callbackLoad = clampLoad (audioEngine.peakLoad.load());
        const auto vetoes = automix::stemVetoes (vetoInputs);

        juce::Logger::writeToLog ("[AutoMix] RENDER-SCORE=" + juce::String (vetoInputs.renderScore, 2));
        if (vetoes.render)
            juce::Logger::writeToLog ("[AutoMix] RENDER: Clipping/Delle -> EQ-Trennung erzwungen");
        if (vetoes.density)
            juce::Logger::writeToLog (
                "[AutoMix] DICHTE: Dense-over-Dense (A=" + juce::String (vetoInputs.densityA, 2) +
                " B=" + juce::String (vetoInputs.densityB, 2) + ") -> EQ-Trennung statt Stems");
        if (vetoes.cpu)
            juce::Logger::writeToLog ("[AutoMix] CPU-FAILSAFE: Last " +
                                      juce::String::formatted ("%g", vetoInputs.callbackLoad * 100.0) +
                                      "% -> EQ statt Stems");
        // Any veto turns the mix to the equalisers. This has to happen before chooseStemBlend,
        // whose first argument is built from the flag.
        forceEqSeparation = forceEqSeparation || vetoes.any();

        stemBlend = automix::chooseStemBlend (stemsUsable && !forceEqSeparation,
                                              settings::automixBlendMode.load(), vetoes);
        // The plan must carry the choice before planStemFades reads it.
        transitionPlan.stemBlend = stemBlend;

        if (stemBlend)
        {
            stemFadePlan = automix::planStemFades (transitionPlan);
            // The gains are set before mixOn: A starts with all stems full and B with all silent.
            // The other way round, B's stems could sound at gains left from earlier use. The
            // strips are then opened fully, because in a stem blend the stem gains carry the
            // curves and a lowered fader would reduce them a second time.
            for (int i = 0; i < Deck::numStems; ++i)
            {
                a.stemControls.gains[(size_t)i].exchange (1.0f);
                a.stemControls.balances[(size_t)i].exchange (0.0f);
                b.stemControls.gains[(size_t)i].exchange (0.0f);
                b.stemControls.balances[(size_t)i].exchange (0.0f);
            }
            a.stemControls.mixOn.exchange (true);
            b.stemControls.mixOn.exchange (true);
            for (auto* strip : { &stripA, &stripB })
            {
                strip->eqLow.exchange (1.0f);
                strip->eqMid.exchange (1.0f);
                strip->eqHigh.exchange (1.0f);
                strip->volume.exchange (1.0f);
            }
        }
    }
    else
    {
        // A fixed time on the clock. With transitionBars at 0, runTransition skips its bar
        // counting and divides the elapsed seconds by this value.
        transitionSeconds = unsyncedTransitionSeconds;
        // Nothing is counted in bars here; the log and the record say so.
        transitionBars = 0;
        // The crossfade without beat sync moves only the two volume faders, so a low band still
        // cut on B would stay cut through the whole blend.
        stripB.eqLow.exchange (1.0f);
        transitionPlan = automix::chooseBlendProfile (introBarsB);
        transitionPlan.stemBlend = false;
        transitionPlan.loopAssist = false;
        stemBlend = false;
    }

    // Both trims are neutral during the mix; the values they had are in stripsBeforeTransition.
    stripA.trim.exchange (1.0f);
    stripB.trim.exchange (1.0f);

    const double remBars = secondsPerBar > 0.0 ? (durA - transitionStartPos) / secondsPerBar : 0.0;
    const juce::String name = recommendation.level == 0   ? "Stem-Beatmatch"
                              : recommendation.level == 1 ? "EQ-Beatmatch"
                              : recommendation.level == 2 ? "Sicherer Crossfade"
                                                          : "";
    juce::Logger::writeToLog (
        "[AutoMix] START MIX: " + name + " beatSync=" + flag (beatSynced) +
        " bars=" + juce::String (transitionBars) + " sec=" + juce::String (transitionSeconds, 1) +
        " introBarsB=" + juce::String (introBarsB, 1) + " remBars=" + juce::String (remBars, 1) +
        " | A bpm=" + juce::String (bpmA, 1) + " down=" + juce::String (downA, 2) +
        " stem=" + flag (stemsReady[(size_t)currentDeck]) + " | B bpm=" + juce::String (bpmB, 1) +
        " down=" + juce::String (downB, 2) + " stem=" + flag (stemsReady[(size_t)nextDeck]) +
        " stemBlend=" + flag (stemBlend) + " arche=" + transitionPlan.id +
        " aLow=" + juce::String (automix::bandLevelAt (a, 0), 2));

    // The object is reference counted and owned by the juce::var made for the log line, which
    // frees it when that statement ends. Nothing may use record after that.
    auto* record = new juce::DynamicObject();
    // Tells whether a released selection lies behind this mix; without one the plan came from the
    // fallbacks.
    record->setProperty ("valid", selection.released != 0);
    record->setProperty ("analysis_confidence", round (recommendation.confidence, 2));
    record->setProperty ("target_bpm", masterBpm);
    record->setProperty ("track_a_bpm", bpmA);
    record->setProperty ("track_a_key", a.getKeyText());
    record->setProperty ("track_b_bpm", bpmB);
    record->setProperty ("track_b_key", b.getKeyText());
    record->setProperty ("cue_out_a", round (transitionStartPos, 1));
    record->setProperty ("cue_in_b",
                         round (selection.released != 0 ? selection.cueInB : automix::mixInPoint (b), 1));
    record->setProperty ("type", juce::String (transitionPlan.id));
    record->setProperty ("length_bars", transitionBars);
    record->setProperty ("beat_synced", beatSynced);
    record->setProperty ("stem_blend", stemBlend);
    record->setProperty ("final_score", round (selection.finalScore, 2));
    juce::Logger::writeToLog ("[AutoMix] PLAN " + juce::JSON::toString (juce::var (record), true, 15));

    // The roles are told of the new incoming deck before it is moved and started, so that the
    // checks in runTransition measure from this mix's start.
    roles.startIncoming (view (nextDeck), transitionStartMs);
    incomingByHand = false;
    // The seek takes a fraction of the track: 30 s into 240 s is 0.125. An unknown duration skips
    // it, as it would divide by zero. cueInLead shifts the entry once and is cleared afterwards,
    // so that it does not leak into the next mix.
    if (durB > 0.0)
        b.seekNormalised (juce::jlimit (0.0, 1.0, (posB + cueInLead) / durB), Deck::Arming::program);
    cueInLead = 0.0;
    if (b.published.state.load() != (std::int32_t)Deck::State::Playing)
    {
        DeckCommand play;
        play.type = DeckCommand::Type::Play;
        play.a = 1.0;
        b.postCommand (play);
    }
    changed();
}

bool AutoMixEngine::outgoingFallsQuiet (const Deck& a) const
{
    // The look-ahead is meant in heard time but measured in track time, so both lengths are scaled
    // by the tempo: at a ratio of 1.1 a quarter second covers 0.275 s of the track.
    const auto track = a.getCurrentTrack();
    const double ratio = std::max (a.controls.tempoRatioInput.load(), minTempoRatioForClock);
    return automix::quietestLevelAhead (track.get(), a.published.position.load(),
                                        quietLookAheadSeconds * ratio,
                                        quietWindowSeconds * ratio) < quietOutgoingRms;
}

void AutoMixEngine::fillOutgoingSilence (Deck& a, Deck& b, double now)
{
    // The curves assume the outgoing track keeps sounding; over a gapped outro they would leave
    // the master near silence while the incoming track is still faded down.
    const bool quiet = outgoingFallsQuiet (a);
    // Once A sounds again the fill falls in a straight line from 1 to 0 over one bar. With 2 s
    // bars and 20 ms between ticks it loses 0.01 per tick. A new quiet stretch sets it back to 1
    // at once.
    const double release = secondsPerBar > 0.0 ? secondsPerBar : fillReleaseFallbackSeconds;
    const double elapsed = silenceFillMs > noTime ? std::max (0.0, now - silenceFillMs) / 1000.0 : 0.0;
    silenceFillMs = now;
    silenceFill = quiet ? 1.0 : std::max (0.0, silenceFill - elapsed / release);
    if (silenceFill <= 0.0)
        return;

    // Only lifts a gain, never lowers it. Because the curves are written afresh before this on
    // each tick, the lift does not pile up and fades out as silenceFill falls below the curve.
    auto raise = [this] (std::atomic<float>& gain)
    { gain.exchange (std::max (gain.load(), (float)silenceFill)); };
    if (stemBlend)
    {
        for (auto& gain : b.stemControls.gains)
            raise (gain);
        return;
    }
    auto& stripB = audioEngine.getChannelStrip (nextDeck);
    for (auto* gain : { &stripB.volume, &stripB.eqLow, &stripB.eqMid, &stripB.eqHigh })
        raise (*gain);
}

// One tick of the mix. Loads by hand come first, then the wait for B's stems, then the check for a
// lost incoming deck; each of these can end the tick. After that progress p from 0 to 1 is worked
// out, the loop and the curves follow from it, the silence fill and the watchdog come after the
// curves, and at p = 1 or at A's end the tail and the hand-over. The controls are rewritten from p
// each time, so a late or skipped tick leaves no error behind.
void AutoMixEngine::runTransition()
{
    auto& a = audioEngine.getDeck (currentDeck);
    auto& b = audioEngine.getDeck (nextDeck);
    auto& stripA = audioEngine.getChannelStrip (currentDeck);
    auto& stripB = audioEngine.getChannelStrip (nextDeck);
    const double now = clock();
    const double posA = a.published.position.load();
    const double durA = a.published.duration.load();

    // A track the DJ loads on either deck is theirs: the mix never throws it away.
    if (const auto load = roles.masterLoad (view (currentDeck));
        load == AutoMixDeckRoles::Load::loading || load == AutoMixDeckRoles::Load::loaded)
    {
        keepOutgoingLoadedByHand();
        return;
    }
    // Must come before the test for a lost deck: while a track is being loaded by hand the deck
    // would look lost and the mix would be aborted. The flag also holds back the hand-over at the
    // end of the tick.
    const bool incomingLoading = followIncomingLoadedByHand (b, now);
    if (holdForIncomingStems (a, b, now))
        return;

    // Nothing is blended into a deck that failed, was emptied, replaced or stopped.
    if (const auto lost = incomingLoading ? juce::String() : roles.incomingLost (view (nextDeck), now);
        lost.isNotEmpty())
    {
        juce::Logger::writeToLog ("[AutoMix] Eingehendes Deck " + juce::String (nextDeck + 1) + ": " + lost);
        abortTransition();
        return;
    }

    // With neither bars nor seconds to count, the mix is taken as complete at once.
    double p = 1.0;
    if (beatSynced && secondsPerBar > 0.0 && transitionBars > 0)
    {
        double bars = 0.0;
        if (transitionPlan.loopAssist)
        {
            // A may loop: time is counted by the clock.
            const double barLength =
                secondsPerBar / std::max (a.controls.tempoRatioInput.load(), minTempoRatioForClock);
            // A's position jumps back in a loop and would hold the progress up. The clock does not
            // know A's tempo, so the bar is shortened by the ratio: 2 s at 1.05 lasts about 1.905
            // s.
            bars = barLength > 0.0 ? (now - transitionStartMs) / 1000.0 / barLength : 0.0;
        }
        else
        {
            // The position is already in track time, so tempo changes need no correction, and if A
            // is halted the curves stand still with it.
            bars = (posA - transitionStartPos) / secondsPerBar;
        }
        p = juce::jlimit (0.0, 1.0, bars / transitionBars);
    }
    else if (transitionSeconds > 0.0)
    {
        p = juce::jlimit (0.0, 1.0, (now - transitionStartMs) / 1000.0 / transitionSeconds);
    }

    if (transitionPlan.loopAssist && beatSynced && secondsPerBar > 0.0)
    {
        if (!loopAssistActive)
        {
            // A quarter bar per beat plus half a bar of margin: for 16 beats that is 4.5 bars, or
            // 9 s before the end at 120 bpm. The loop needs 4 of them, so it is set while there is
            // still enough track to fill it.
            if (durA - posA <= 0.5 * secondsPerBar + 0.25 * secondsPerBar * transitionPlan.loopBeats)
            {
                a.mixAssistLoop (transitionPlan.loopBeats);
                loopAssistActive = true;
            }
        }
        else if (transitionPlan.loopHalving)
        {
            // The stage counts the halvings sent, so each threshold fires once although p stays
            // above it on the following ticks. If p leaps past both, they go out on two successive
            // ticks.
            if ((loopAssistStage == 0 && p >= loopHalveFirst) ||
                (loopAssistStage == 1 && p >= loopHalveSecond))
            {
                DeckCommand halve;
                halve.type = DeckCommand::Type::LoopScale;
                halve.a = 0.5;
                a.postCommand (halve);
                ++loopAssistStage;
            }
        }
    }

    if (incomingByHand && stemBlend && !awaitingIncomingStems && stemsReady[(size_t)nextDeck] &&
        b.areStemsReady() && !b.stemControls.mixOn.load())
    {
        // The DJ's track came in whole while its stems were on their way: now that they are in,
        // the blend goes on with them from where its curves stand (the deck fades across).
        incomingByHand = false;
        // Clearing incomingByHand lets the stem branch below set B's gains in this same tick. The
        // fader and equalisers go back to 1, or they would weaken the stems on top of their own
        // curves.
        for (auto& pan : b.stemControls.balances)
            pan.exchange (0.0f);
        b.stemControls.mixOn.exchange (true);
        for (auto* gain : { &stripB.volume, &stripB.eqLow, &stripB.eqMid, &stripB.eqHigh })
            gain->exchange (1.0f);
        juce::Logger::writeToLog ("[AutoMix] Eingehendes Deck " + juce::String (nextDeck + 1) +
                                  ": Stems da, der Stem-Mix geht mit ihnen weiter");
    }
    if (incomingByHand && stemBlend)
    {
        // The DJ's track plays whole, without stems: its fader follows the body of the stem
        // curves (drums and melody) and its low band the bass swap, so that nothing the outgoing
        // stems give up is missing.
        const double body =
            std::max (automix::stemInCurve (stemFadePlan, 1, p), automix::stemInCurve (stemFadePlan, 3, p));
        const double bass = juce::jlimit (0.0, 1.0, automix::bassSwapCurve (transitionPlan, p));
        stripB.volume.exchange ((float)body);
        stripB.eqHigh.exchange (1.0f);
        stripB.eqMid.exchange (1.0f);
        // The fader also scales the low band, so the bass level is divided by it: with body 0.8
        // and bass 0.4 the equaliser is set to 0.5, and 0.8 * 0.5 gives 0.4 again. The limit of 1
        // applies when the bass curve is ahead of the body, and a body of 0 would divide by zero.
        stripB.eqLow.exchange (body > 0.0 ? (float)std::min (1.0, bass / body) : 0.0f);
    }
    else if (incomingByHand)
    {
        // The DJ's track has no stems here: it comes in on its equalisers and fader.
        const auto c = automix::mixCurves (transitionPlan, p, 1.0);
        stripB.volume.exchange ((float)c.faderB);
        stripB.eqHigh.exchange ((float)c.highB);
        stripB.eqMid.exchange ((float)c.midB);
        stripB.eqLow.exchange ((float)c.lowB);
    }
    if (stemBlend)
    {
        // Stem 2 is the bass and follows the swap curve instead of the stem fades: B gets g and A
        // gets 1 - g, so the two shares add up to 1 and both basses are not at full level
        // together.
        const double g = automix::bassSwapCurve (transitionPlan, p);
        for (int i = 0; i < Deck::numStems; ++i)
        {
            if (i == 2)
            {
                if (!incomingByHand)
                    setStemGain (b, i, juce::jlimit (0.0, 1.0, g));
                setStemGain (a, i, juce::jlimit (0.0, 1.0, 1.0 - g));
            }
            else
            {
                if (!incomingByHand)
                    setStemGain (b, i, automix::stemInCurve (stemFadePlan, i, p));
                setStemGain (a, i, automix::stemOutCurve (stemFadePlan, i, p));
            }
        }
        double v = 0.0;
        if (currentDeck >= 0 && currentDeck <= 1)
        {
            // The envelope is sampled at A's position: with 10 values per second, 12.34 s reads
            // entry 123. Past the end the last value holds. Without an envelope v stays 0 and the
            // gate is given silence.
            const auto& env = vocalEnvelope[(size_t)currentDeck];
            const double rate = vocalEnvelopeRate[(size_t)currentDeck];
            if (!env.empty() && rate > 0.0 && posA >= 0.0)
                v = env[std::min (env.size() - 1, (size_t)(rate * posA))];
        }
        // A sings only as loud as its vocal stem still sounds: once that is out, B's vocals
        // follow their curve instead of waiting for the hand-over to switch them on at once.
        v *= automix::stemOutCurve (stemFadePlan, 0, p);
        // Replaces the gain the loop above has just given to B's stem 0, so this must stay after
        // the loop.
        if (!incomingByHand)
            setStemGain (b, 0, automix::stemInCurve (stemFadePlan, 0, p) * automix::vocalGate (v));
    }
    else if (beatSynced)
    {
        const double hA = automix::bandLevelAt (a, 2), hB = automix::bandLevelAt (b, 2);
        // When both tracks are bright, the highs are held back according to A's level: 0.6 gives 1
        // - 0.18 * 1.6 = 0.712, and from about 0.86 upward the floor of 0.3 applies. If either
        // track is at or below 0.42 nothing is reduced.
        const double brightness = hA > brightLevel && hB > brightLevel
                                      ? std::max (1.0 - (hA - brightLevel) * brightnessSlope, minBrightness)
                                      : 1.0;
        const auto c = automix::mixCurves (transitionPlan, p, brightness);
        stripB.volume.exchange ((float)c.faderB);
        stripB.eqHigh.exchange ((float)c.highB);
        stripB.eqMid.exchange ((float)c.midB);
        stripB.eqLow.exchange ((float)c.lowB);
        stripA.volume.exchange ((float)c.faderA);
        stripA.eqLow.exchange ((float)c.lowA);
        stripA.eqHigh.exchange ((float)c.highA);
        stripA.eqMid.exchange ((float)c.midA);
    }
    else
    {
        // An equal-power crossfade: the squares of the two gains add up to 1, and halfway both
        // stand at about 0.707.
        stripB.volume.exchange ((float)std::sin (p * halfPi));
        stripA.volume.exchange ((float)std::cos (p * halfPi));
    }

    // Has to follow the curves, which would otherwise overwrite the lift.
    fillOutgoingSilence (a, b, now);

    automix::WatchdogMeasurements m;
    // The smaller of the two levels, so the overlap is high only when both tracks are strong in
    // that band.
    m.vocalOverlap = std::min (automix::bandLevelAt (a, 1), automix::bandLevelAt (b, 1));
    m.lowBandExcessDb = automix::lowBandExcess (automix::bandLevelAt (a, 0), automix::bandLevelAt (b, 0));
    m.cpuLoad = clampLoad (audioEngine.peakLoad.load());
    watchdogLevel = automix::evaluateWatchdog (m);
    // The level is worked out on each tick; only the log line is limited to one per half second.
    if (watchdogLevel != automix::watchdogNone && now - lastWatchdogLogMs > watchdogLogIntervalMs)
    {
        lastWatchdogLogMs = now;
        juce::Logger::writeToLog ("[AutoMix] Watchdog " + juce::String (watchdogLevel == 1 ? "GELB" : "ROT") +
                                  ": vocalOverlap=" + juce::String (m.vocalOverlap, 2) +
                                  " lowBandExcess=" + juce::String (m.lowBandExcessDb, 1) + "dB");
    }

    // A track the DJ just loaded onto the outgoing deck is about to play: it has not ended.
    const bool aEnded = roles.masterStopped (view (currentDeck), now) || durA - posA <= endedSeconds;
    // The DJ's track is handed the mix once it is there.
    if ((p < 1.0 && !aEnded) || incomingLoading)
        return;

    // After the blend A may ring out for a few more bars. The tail is measured by A's position, so
    // it is left out when A loops, has ended or is not beat-synced.
    if (transitionPlan.tailEnabled && !aEnded && !transitionPlan.loopAssist && beatSynced &&
        secondsPerBar > 0.0)
    {
        // Counts from the end of the blend. With a start at 100 s, 16 bars of 2 s and a tail of 2
        // bars, the blend ends at 132 s and position 134 s gives t = 0.5. A tail shorter than one
        // bar is treated as one.
        const double t = juce::jlimit (0.0, 1.0,
                                       (posA - (transitionStartPos + transitionBars * secondsPerBar)) /
                                           secondsPerBar / std::max (transitionPlan.tailBars, 1.0));
        const double fade = 1.0 - automix::smoothStep (t);
        if (stemBlend)
        {
            for (int i = 0; i < Deck::numStems; ++i)
                setStemGain (b, i, 1.0);
            if (incomingByHand)
                for (auto* gain : { &stripB.volume, &stripB.eqLow, &stripB.eqMid, &stripB.eqHigh })
                    gain->exchange (1.0f);
            // Vocals and bass of A are out at once; only drums and melody fade from the tail
            // level, leaving those two ranges to B.
            setStemGain (a, 0, 0.0);
            setStemGain (a, 2, 0.0);
            setStemGain (a, 1, fade * tailStemLevel);
            setStemGain (a, 3, fade * tailStemLevel);
        }
        else
        {
            stripB.volume.exchange (1.0f);
            stripB.eqLow.exchange (1.0f);
            stripB.eqMid.exchange (1.0f);
            stripB.eqHigh.exchange (1.0f);
            // The fade starts from the level at which the plan leaves A's fader, not from full.
            stripA.volume.exchange ((float)(fade * transitionPlan.faderOutFloor));
            stripA.eqLow.exchange (0.0f);
        }
        if (t < 1.0)
            return;
    }

    // An open load question would otherwise find the roles changed when it is answered.
    if (!aEnded && AutoMixDeckRoles::questionOpen())
        return;
    finishTransition();
}

// Ends the mix without a hand-over: the decks keep their roles, no outcome is recorded, and the
// choice and phrase plan are dropped. The stem mix is reset only on the outgoing deck, whose stems
// belonged to the track that was replaced.
void AutoMixEngine::keepOutgoingLoadedByHand()
{
    auto& a = audioEngine.getDeck (currentDeck);
    juce::Logger::writeToLog ("[AutoMix] Laufendes Deck " + juce::String (currentDeck + 1) +
                              juce::String::fromUTF8 (": Track von Hand geladen -> Übergang beendet"));
    if (loopAssistActive)
        a.releaseLoop();
    // Cleared after the test above, which needs to know whether this mix set the loop.
    loopAssistActive = false;
    loopAssistStage = 0;
    if (stemBlend)
        resetDeckStemMix (currentDeck);
    stemBlend = incomingByHand = awaitingIncomingStems = false;
    // The incoming deck sounds on where the mix left it until the new track plays.
    handLoadOverMix = true;
    handOverWithoutMix = false;
    selection = {};
    selectionTrackId = 0;
    phrasePlan = {};
    state = running;
    changed();
}

// Returns true only while a track is still loading. Once it is loaded it is taken over as the new
// partner here and the result is false, so the same tick goes on with it; a failed or emptied deck
// also gives false and is left to the check for a lost deck.
bool AutoMixEngine::followIncomingLoadedByHand (Deck& b, double now)
{
    const auto v = view (nextDeck);
    const auto load = roles.incomingLoadInMix (v);
    if (load == AutoMixDeckRoles::Load::none)
        return false;
    if (load == AutoMixDeckRoles::Load::loading)
        return true;
    const auto track = v.track;
    const auto state = v.state;
    if (load != AutoMixDeckRoles::Load::loaded || track == nullptr || !isDeckMixable (b))
        return false; // failed or emptied: the abort

    juce::Logger::writeToLog ("[AutoMix] Eingehendes Deck " + juce::String (nextDeck + 1) +
                              ": Track von Hand geladen -> der Mix geht in ihn hinein");
    // The track AutoMix had chosen was turned down.
    keepOutOfChoice (nextTrackId);
    // The roles start afresh with the new track before the caller asks whether the incoming deck
    // was lost, which would otherwise compare it with the old one.
    roles.startIncoming (v, now);
    nextTrackId = track->trackId;
    keepOutOfChoice (track->trackId);
    if (stemBlend)
    {
        // Its stems were the old track's; the library may hold its own, asked for at once.
        resetDeckStemMix (nextDeck);
        // The old stems go before new ones are asked for. The answer arrives later through
        // handleStems, so until then incomingByHand marks a track that has no stems in the blend.
        dropDeckStems (nextDeck);
        ensureStemsForDeck (nextDeck);
        incomingByHand = true;
        if (state != (std::int32_t)Deck::State::Playing)
        {
            // Still silent: it starts once its stems are in, the blend held till then.
            awaitingIncomingStems = true;
            awaitStemsSinceMs = heldMs = now;
            heldPosA = audioEngine.getDeck (currentDeck).published.position.load();
            changed();
            return false;
        }
    }
    if (state != (std::int32_t)Deck::State::Playing)
    {
        DeckCommand play;
        play.type = DeckCommand::Type::Play;
        play.a = 1.0;
        b.postCommand (play);
    }
    changed();
    return false;
}

// True means the tick ends here and all controls stay as they are. The wait ends when the stems
// are in, when A is about to end or no longer plays, or when incomingStemWaitMs is over; the track
// is then started with or without them.
bool AutoMixEngine::holdForIncomingStems (Deck& a, Deck& b, double now)
{
    if (!awaitingIncomingStems)
        return false;
    // The held time does not count: the curves go on from where they stood.
    const double posA = a.published.position.load();
    // Both start marks move along with the time that passed: if A advanced 0.02 s in 20 ms, they
    // shift by the same amounts and p is unchanged, whether it is counted by position or by clock.
    transitionStartPos += posA - heldPosA;
    transitionStartMs += now - heldMs;
    heldPosA = posA;
    heldMs = now;
    const bool ready = stemsReady[(size_t)nextDeck] && b.areStemsReady();
    // Emptied or failed meanwhile: nothing to wait for, the abort follows.
    if (b.getCurrentTrack() == nullptr || b.published.state.load() == (std::int32_t)Deck::State::LoadFailed)
    {
        awaitingIncomingStems = false;
        return false;
    }
    const bool aEnding = a.published.state.load() != (std::int32_t)Deck::State::Playing ||
                         a.published.duration.load() - posA <= endedSeconds;
    if (!ready && !aEnding && now - awaitStemsSinceMs < incomingStemWaitMs)
        return true;

    awaitingIncomingStems = false;
    // Without stems the track comes in whole on its fader. If they arrive later, runTransition
    // switches to them in mid-blend.
    incomingByHand = !ready;
    juce::Logger::writeToLog (
        "[AutoMix] Eingehendes Deck " + juce::String (nextDeck + 1) +
        (ready ? ": Stems da, der Stem-Mix geht mit ihnen weiter" : ": keine Stems, der Track kommt ganz"));
    if (ready)
    {
        // This tick's curves set its stem gains before its first block plays them.
        for (auto& pan : b.stemControls.balances)
            pan.exchange (0.0f);
        b.stemControls.mixOn.exchange (true);
    }
    // The deck starts only now, so its role is started again with the present time instead of the
    // time of loading.
    roles.startIncoming (view (nextDeck), now);
    DeckCommand play;
    play.type = DeckCommand::Type::Play;
    play.a = 1.0;
    b.postCommand (play);
    changed();
    return false;
}

// Together with writeStrip this saves and restores a strip. A control added to one must be added
// to the other, or it is lost on the way back. Each value is read atomically by itself, not the
// strip as a whole.
AutoMixEngine::StripSettings AutoMixEngine::readStrip (const ChannelStrip& strip)
{
    StripSettings s;
    s.trim = strip.trim.load();
    s.eqLow = strip.eqLow.load();
    s.eqMid = strip.eqMid.load();
    s.eqHigh = strip.eqHigh.load();
    s.filter = strip.filter.load();
    s.volume = strip.volume.load();
    s.highOn = strip.highOn.load();
    s.midOn = strip.midOn.load();
    s.lowOn = strip.lowOn.load();
    s.filterOn = strip.filterOn.load();
    return s;
}

void AutoMixEngine::writeStrip (ChannelStrip& strip, const StripSettings& s)
{
    strip.trim.exchange (s.trim);
    strip.eqLow.exchange (s.eqLow);
    strip.eqMid.exchange (s.eqMid);
    strip.eqHigh.exchange (s.eqHigh);
    strip.filter.exchange (s.filter);
    strip.volume.exchange (s.volume);
    strip.highOn.exchange (s.highOn);
    strip.midOn.exchange (s.midOn);
    strip.lowOn.exchange (s.lowOn);
    strip.filterOn.exchange (s.filterOn);
}

// Puts A back to full level and keeps it as the running deck, empties B's strip and stems, and
// returns to the running state so that another track can be chosen. The flags of the blend and the
// loop are tested before they are cleared, and nextTrackId is used before it is set to 0.
void AutoMixEngine::abortTransition()
{
    auto& a = audioEngine.getDeck (currentDeck);
    auto& b = audioEngine.getDeck (nextDeck);
    auto& stripA = audioEngine.getChannelStrip (currentDeck);
    stripA.volume.exchange (1.0f);
    stripA.eqLow.exchange (1.0f);
    stripA.eqMid.exchange (1.0f);
    stripA.eqHigh.exchange (1.0f);
    // A may still be playing through its stem mix, so opening the strip is not enough: stems
    // already faded down would stay missing.
    if (stemBlend)
        for (int i = 0; i < Deck::numStems; ++i)
            setStemGain (a, i, 1.0);
    // A plays on, so the loop that was holding it for the blend must end as at switch-off.
    if (loopAssistActive)
        a.releaseLoop();
    loopAssistActive = false;
    loopAssistStage = 0;

    resetChannelStrip (nextDeck);
    b.clearStemBuffer();
    stemsReady[(size_t)nextDeck] = false;
    // Thrown out by hand (or unloadable): the next choice looks elsewhere first.
    keepOutOfChoice (nextTrackId);

    stemBlend = incomingByHand = awaitingIncomingStems = false;
    roles.takeIncoming (view (nextDeck));
    handPickedNext = classicCarry = false;
    watchdogLevel = automix::watchdogEmergency;
    state = running;
    preparingNext = nextReady = false;
    nextTrackId = 0;

    if (algorithm == phraseMix)
    {
        // The rejected track is noted once, before the selection that names it is cleared.
        if (selectionTrackId > 0 &&
            std::find (rejectedIds.begin(), rejectedIds.end(), selectionTrackId) == rejectedIds.end())
            rejectedIds.push_back (selectionTrackId);
        selection = {};
        selectionTrackId = 0;
        phrasePlan = {};
    }
    else if (!handOverWithoutMix)
    {
        recordOutcome (false);
    }
    handOverWithoutMix = false;
    juce::Logger::writeToLog (juce::String::fromUTF8 ("[AutoMix] Watchdog NOTFALL: eingehendes Deck tot -> "
                                                      "Übergang abgebrochen, laufenden Track behalten"));
    changed();
}

// Makes B the running deck. Up to roles.swap() currentDeck still means the outgoing deck and
// nextDeck the incoming one; after it they have changed places, while the reference a stays with
// the outgoing deck. Steps moved across that line would act on the wrong deck.
void AutoMixEngine::finishTransition()
{
    auto& a = audioEngine.getDeck (currentDeck);

    // Comes first, while selection, recommendation and algorithm still describe this mix.
    if (algorithm != phraseMix && !handOverWithoutMix)
        recordOutcome (true);
    handOverWithoutMix = false;

    // The outgoing deck keeps playing its stems at the levels the blend left them until its
    // pause has faded it out: the whole track coming back under the fade would be a burst.
    const bool aPlaying = a.published.state.load() == (std::int32_t)Deck::State::Playing;
    // Whether A plays is read once, before the Pause command, and decides both the delayed stem
    // reset and the pause itself. A deck that is already silent can be reset at once.
    if (aPlaying && a.stemControls.mixOn.load())
        outgoingStemReset = currentDeck;
    else
        resetDeckStemMix (currentDeck);
    resetDeckStemMix (nextDeck);

    // Tests the deck's own loop state, so a loop that did not come from the loop assist is
    // released too.
    if (a.published.loopActive.load())
        a.releaseLoop();
    a.releaseUnusedStemBuffers();

    stemBlend = loopAssistActive = incomingByHand = awaitingIncomingStems = false;
    loopAssistStage = 0;

    if (aPlaying)
    {
        DeckCommand pause;
        pause.type = DeckCommand::Type::Pause;
        a.postCommand (pause);
    }

    resetChannelStrip (currentDeck);
    a.controls.sync.exchange (false);
    // The outgoing deck becomes its own sync master with sync off, so it no longer refers to
    // another deck when it is used next.
    a.controls.syncMaster.exchange (&a);
    makeMasterDeck (nextDeck);

    auto& stripB = audioEngine.getChannelStrip (nextDeck);
    // The curves need not end exactly at 1, and the mix can end early when A runs out, so B is
    // opened fully here, including its band switches.
    stripB.volume.exchange (1.0f);
    stripB.eqLow.exchange (1.0f);
    stripB.eqMid.exchange (1.0f);
    stripB.eqHigh.exchange (1.0f);
    stripB.highOn.exchange (1);
    stripB.midOn.exchange (1);
    stripB.lowOn.exchange (1);

    rememberPlayed (loadedTrackId (nextDeck));
    roles.swap();
    roles.takeMaster (view (currentDeck));
    roles.takeIncoming (view (nextDeck));
    handPickedNext = classicCarry = false;

    preparingNext = nextReady = false;
    nextTrackId = 0;
    clearPlanningState();
    nextLoadStartMs = noTime;
    mainSectionEndA = -1.0;
    mainSectionTrackId = 0;
    eqIsolationFallback = continuityMode = false;

    // Chosen again only after the outcome and the clean-up, both of which belong to the algorithm
    // that ran the mix.
    algorithm = algorithmToRun();
    state = running;
    changed();
}

void AutoMixEngine::loadOutcomeStats()
{
    if (outcomeStats.loaded)
        return;
    // Set before the read, so a file that cannot be read is not tried again on each call.
    outcomeStats.loaded = true;
    automix::readOutcomeStats (outcomeFile, outcomeStats);
}

void AutoMixEngine::recordOutcome (bool ok)
{
    // The counters on disk must be in memory before one is raised, since the write below saves the
    // whole set and would replace the older counts with this single result.
    loadOutcomeStats();
    // A released selection is judged by its final score, any other mix by the confidence of the
    // recommendation. The score picks the bucket whose success rate this result changes.
    const double score = selection.released != 0 ? selection.finalScore : recommendation.confidence;
    const int bucket = automix::outcomeBucket (score);
    // The total rises for each outcome, ok only for a success: 8 of 10 becomes 9 of 11 after a
    // finished mix and 8 of 11 after an abort.
    ++outcomeStats.total[(size_t)bucket];
    if (ok)
        ++outcomeStats.ok[(size_t)bucket];
    // A failed write is not reported; the counters in memory stay right.
    automix::writeOutcomeStats (outcomeFile, outcomeStats);
    int samples = 0;
    for (int t : outcomeStats.total)
        samples += t;
    juce::Logger::writeToLog (
        "[AutoMix] OUTCOME " + juce::String (ok ? "OK" : "ABBRUCH") + " score=" + juce::String (score, 2) +
        " -> kalibriertes Gate " +
        juce::String (automix::calibratedGate (outcomeStats, defaultGate, minSuccessRate), 2) + " (" +
        juce::String (samples) + " Samples)");
}
