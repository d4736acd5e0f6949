// Bad input everywhere: absent, empty, zero, negative, NaN, infinite and absurdly large values.
// Every function answers, with finite scores in 0..1 (or the documented -1 / empty result),
// and the per-bar lists never grow beyond the waveform's frames.

#include "audio/Deck.h"
#include "automix/CandidateScoring.h"
#include "automix/DeckStructures.h"
#include "automix/GridCheck.h"
#include "automix/PairCheck.h"
#include "automix/RenderCheck.h"
#include "automix/TransitionRecommendation.h"
#include "automix/tests/Fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace automix;

namespace
{
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinite = std::numeric_limits<double>::infinity();
// Each value gets past a different kind of guard: NaN makes every ordinary comparison false, while
// 1e-9 is positive and finite yet makes 240 / bpm 2.4e11 seconds per bar.
const double badValues[]{ 0.0, -5.0, notANumber, infinite, -infinite, 1e9, 1e-9 };

// NaN fails both comparisons, so one assertion on this covers values out of range and values that
// are not numbers.
bool isScore (double v)
{
    return std::isfinite (v) && v >= 0.0 && v <= 1.0;
}

std::shared_ptr<WaveformData> smallWave()
{
    std::vector<kelvotest::BarEnvelope> bars;
    // The factors keep every cast within 8 bits over the 40 bars: the largest value is 200, and
    // the falling one stops at 200 - 39 * 3 = 83.
    for (int i = 0; i < 40; ++i)
        bars.push_back ({ (std::uint8_t) (i * 5), (std::uint8_t) (200 - i * 3), 90, (std::uint8_t) (i * 2) });
    auto w = kelvotest::makeWave (bars, 20, 10.0);
    // Half-second spacing is one beat at 120 BPM, the tempo at which the 80 s used below hold
    // exactly 40 bars of four beats.
    w->kickTimes = { 0.5f, 1.0f, 1.5f, 2.0f, 2.5f, 3.0f, 3.5f, 4.0f, 4.5f };
    return w;
}
} // namespace

TEST (BadInput, StructureAndMainSectionStayBounded)
{
    const auto wave = smallWave();
    // The two copies below change only the rate or the offset, so this one frame count also bounds
    // their bar lists.
    const auto frames = wave->overviewPeak.size();
    auto emptyWave = std::make_shared<WaveformData>();
    // The rate is valid here so that the lack of frames is the only thing wrong with this wave.
    emptyWave->overviewRate = 10.0;
    auto badRate = std::make_shared<WaveformData> (*wave);
    badRate->overviewRate = notANumber;
    auto badOffset = std::make_shared<WaveformData> (*wave);
    badOffset->overviewOffset = infinite;

    // 4 waves, 7 tempos, 5 durations and 4 origins give 560 combinations; none has a usable tempo.
    for (const auto& w : { wave, emptyWave, badRate, badOffset })
        for (double bpm : badValues)
            for (double duration : { 80.0, 0.0, -1.0, notANumber, 1e12 })
                for (double origin : { 0.0, -3.0, notANumber, 1e9 })
                {
                    const auto bars = barFeatures (w.get(), bpm, origin, duration);
                    // Without a cap, 1e9 BPM over 1e12 s would ask for about 4e18 bars, so the
                    // size is checked before the list is walked or passed on.
                    ASSERT_LE (bars.size(), frames);
                    for (const auto& b : bars)
                        ASSERT_TRUE (isScore (b.level) && isScore (b.low) && isScore (b.onsetRate) &&
                                     isScore (b.midShare));
                    const auto list = segmentSections (bars);
                    for (const auto& s : list.sections)
                        ASSERT_TRUE (isScore (s.confidence) && std::isfinite (s.level) &&
                                     std::isfinite (s.rise));
                    const auto ps = buildPhraseStructure (bars);
                    ASSERT_TRUE (isScore (ps.meanConfidence));

                    // The found flag is not looked at here: introBars and mainStart must be finite
                    // even when no main section was found.
                    const auto m = findMainSection (w, bpm, origin, origin, duration);
                    ASSERT_TRUE (std::isfinite (m.introBars) && std::isfinite (m.mainStart));
                }
    EXPECT_FALSE (findMainSection (nullptr, 128.0, 0.0, 0.0, 80.0).found);

    // Non-finite bar values count as 0.
    std::vector<BarFeatures> bad (20);
    // Even bars begin with 0.7 and odd ones with NaN, so a single unfiltered value would turn any
    // sum or mean across bars into NaN.
    for (size_t i = 0; i < bad.size(); ++i)
        bad[i] = { i % 2 ? notANumber : 0.7, infinite, -1.0, notANumber, 2.0, notANumber };
    for (const auto& s : segmentSections (bad).sections)
        EXPECT_TRUE (isScore (s.confidence));
    EXPECT_TRUE (isScore (buildPhraseStructure (bad).meanConfidence));
}

TEST (BadInput, CuesScoresAndChecksStayFinite)
{
    const auto wave = smallWave();
    const auto emptyTrack = kelvotest::makeLoadedTrack ({}, 44100.0, 128.0, 0.0, 0.0);
    const auto list = segmentSections (barFeatures (wave.get(), 120.0, 0.0, 80.0));
    // A default-made list stands for a track without sections, in contrast to the list built from
    // good input above.
    const SectionList absent;

    for (double bpm : badValues)
        for (double value : badValues)
            for (const auto* sections : { &list, &absent })
            {
                // The outgoing side gets the bad number as origin and duration together with a
                // track that has no samples; the incoming side gets no track at all.
                const auto out = buildTrackCueData (*sections, wave.get(), emptyTrack.get(), bpm, value,
                                                    value, value, true);
                const auto in =
                    buildTrackCueData (*sections, wave.get(), nullptr, bpm, value, -1.0, 80.0, false);
                for (const auto* d : { &out, &in })
                    for (const auto& p : d->cuePoints)
                        ASSERT_TRUE (isScore (p.score) && isScore (p.level));

                // Bad numbers can leave this grid empty, and then the loop below checks nothing.
                // The hand-made candidate further down makes sure evaluateCandidate still runs in
                // every pass.
                const auto grid = buildCandidateGrid (out.cuePoints, in.cuePoints, bpm, value, { 16, 32 },
                                                      { 0, 3, 8 }, { bpm, value }, value);
                for (const auto& c : grid)
                {
                    // For NaN, value > 0.0 is false, so the stems flag is off in that case.
                    const auto ev = evaluateCandidate (c, out, in, value, value > 0.0);
                    // -1 marks a hard-rejected candidate; the partial scores on the next line must
                    // stay in 0..1 even then.
                    ASSERT_TRUE (ev.planningScore == -1.0 || isScore (ev.planningScore));
                    ASSERT_TRUE (isScore (ev.harmony) && isScore (ev.tempoFit) &&
                                 isScore (ev.typeSuitability));
                }

                CuePoint wild;
                wild.time = value;
                wild.level = value;
                wild.score = value;
                wild.midShare = value;
                const auto clean = sanitizeCuePoint (wild);
                ASSERT_TRUE (std::isfinite (clean.time) && isScore (clean.score) && isScore (clean.level));

                // The raw cue is used here, not the sanitized one, so evaluateCandidate has to
                // cope with wild cues by itself.
                TransitionCandidate c{ wild, wild, 32, 0, value };
                const auto ev = evaluateCandidate (c, out, in, value, true);
                ASSERT_TRUE (ev.planningScore == -1.0 || isScore (ev.planningScore));

                // Kinds 7 and 7 with stems are a pair that type 3 does not reject outright, so the
                // bad numbers reach its formula too.
                TypeContext ctx{ 7, 7, value, value, value, true, value, value };
                // -1 and 9 lie just outside the known types 0..8.
                for (int type = -1; type <= 9; ++type)
                    ASSERT_TRUE (isScore (typeSuitability (type, ctx)));
                ASSERT_TRUE (isScore (blendCompositeScore (value, value, value, value, value, true)));
                ASSERT_TRUE (
                    isScore (transitionConfidence ({ value, value, value, value, value, value }, true, true)
                                 .confidence));

                std::array<double, 12> chroma;
                chroma.fill (value);
                // Converting NaN or an oversized double to int is undefined, and std::clamp passes
                // NaN through, so the finite check must come first. The roots that result are 0,
                // -5 and 100, the last two outside the pitch classes 0..11.
                const auto h = harmonicMatch (
                    chroma, chroma, (int)std::clamp (std::isfinite (bpm) ? bpm : 0.0, -100.0, 100.0), 3,
                    value, value);
                ASSERT_TRUE (isScore (h.harmony) && isScore (h.bassDissonance) &&
                             isScore (h.chromaSimilarity));

                SectionProfile s;
                s.bandProfile.fill (value);
                s.chroma = chroma;
                ASSERT_TRUE (isScore (predictRenderScore (&s, &s)));
                ASSERT_TRUE (isScore (bandSimilarity (&s, &s)));

                PairTrackInfo a;
                a.bpm = bpm;
                a.beatConfidence = value;
                a.downbeat = value;
                a.downbeatConfidence = value;
                // The same track on both sides makes the tempo ratio 0 / 0 or infinite / infinite
                // for some values, yet it must come back finite.
                const auto pair = checkTrackPair (a, a, value, value);
                ASSERT_TRUE (isScore (pair.score) && std::isfinite (pair.tempoRatio));

                TransitionInputs ti;
                // These flags all claim good input, so the bad numbers are met without a false
                // flag to lower the result first.
                ti.gridA = ti.gridB = ti.downbeatA = ti.downbeatB = ti.tempoInRange = ti.stemsBoth = true;
                ti.gridsConfirmed = ti.downbeatsBoth = true;
                ti.keyCost = ti.beatConfidenceA = ti.beatConfidenceB = ti.downbeatConfidenceA = value;
                ti.downbeatConfidenceB = ti.structureConfidence = ti.phraseConfidence = ti.harmonicFit =
                    value;
                ti.bpmError = ti.energyFit = value;
                const auto r = recommendTransition (ti);
                ASSERT_TRUE (isScore (r.confidence));
                ASSERT_TRUE (r.level >= 0 && r.level <= 2);

                // The condition only bites when value is not finite: such grids must not agree.
                // For finite values either answer is accepted.
                ASSERT_FALSE (
                    gridsAgree ({ { value, value, value }, { value, notANumber, 1.0 } }, 25.0, 0.5) &&
                    !std::isfinite (value));
                // Two samples are too few for a tempo, and 0 is the answer for that whatever the
                // other arguments are.
                ASSERT_EQ (estimateTempo ({ 1.0f, 0.0f }, value, value, bpm).bpm, 0.0);

                const double mix = mixInPointOf (wave.get(), value, bpm, value, value, value);
                // The result must not be negative even when a position of -5 is passed in.
                ASSERT_TRUE (std::isfinite (mix) && mix >= 0.0);
                ASSERT_TRUE (isScore (bandLevelOf (wave.get(), value, 0)));
                ASSERT_TRUE (isScore (renderScoreOf (emptyTrack.get(), emptyTrack.get(), value, value, value,
                                                     defaultTransitionPlan())));
            }
}

TEST (BadInput, DecksWithBadTracks)
{
    // One cache serves all seven short-lived decks, so each pass meets whatever the previous one
    // left behind.
    DeckStructures caches;
    for (double bpm : badValues)
    {
        // A 0-sample track whose waveform and grid values are nonsense.
        auto track = kelvotest::makeLoadedTrack ({}, 44100.0, bpm, bpm, -bpm);
        // The waveform is set before installTrack, so the deck gets the track with it already in
        // place.
        track->waveform = smallWave();
        Deck deck (0);
        deck.installTrack (track);
        // This is a reference into the cache and is read again at the end of the pass, after
        // several other calls on the same deck.
        const auto& entry = caches.deckStructure (deck);
        EXPECT_LE (entry.barFeatures.size(), track->waveform->overviewPeak.size());
        EXPECT_TRUE (isScore (caches.meanSectionConfidence (deck)));
        for (bool outgoing : { true, false })
            for (const auto& p : caches.cuePointsForDeck (deck, outgoing).cuePoints)
                EXPECT_TRUE (isScore (p.score));
        // Only the call itself matters; either answer is fine for such a grid.
        caches.gridConfirmed (deck);
        EXPECT_TRUE (std::isfinite (mixInPoint (deck)));
        EXPECT_TRUE (isScore (bandLevelAt (deck, 1)));
        // With no samples to render there is nothing to clash, and the score is exactly 1.
        EXPECT_EQ (simulateRenderScore (deck, deck, 0.0, 0.0, 20.0, defaultTransitionPlan()), 1.0);
        // The same bad values twice: the cache does not rebuild.
        const auto* bars = entry.barFeatures.data();
        // Comparing the data pointer shows a rebuild that equal contents would hide. NaN is the
        // hard case: it never equals itself, so a cache key compared with plain == would miss
        // every time.
        EXPECT_EQ (caches.deckStructure (deck).barFeatures.data(), bars);
    }
}
