#pragma once

// Generated club tracks with four known stems and a valid stem cache, stored with their analysis,
// and a runner that drives a Flow through transitions on the fake clock while it checks every
// tick against the plan's curves and the master for gaps and clipping.

#include "automix/CandidateScoring.h"
#include "automix/TransitionCurves.h"
#include "automix/tests/FlowFixture.h"
#include "automix/tests/ScriptedTrack.h"
#include "stems/StemEngine.h"
#include "testing/TestEnvironment.h"

#include <algorithm>
#include <functional>
#include <thread>

namespace automixflow
{
constexpr double mixBpm = 128.0;
constexpr double mixLevel = 0.25;   // keeps two full tracks below full scale
constexpr int windowSamples = 2205; // 50 ms
constexpr double gapRms = 0.003;    // about -50 dBFS
constexpr int transitionsPerRun = 10;
constexpr int numMixTracks = 4;
constexpr double curveTolerance = 1e-5;
constexpr double runWallMs = 600'000.0;
constexpr double lateTick = 0.1;

inline kelvotest::TrackScript mixScript (unsigned seed)
{
    using kelvotest::PartKind;
    kelvotest::TrackScript s;
    s.bpm = mixBpm;
    s.seed = seed;
    // No drumless breakdown: an 8-bar stem blend from an outro into one dips by about 30 dB,
    // which the render check does not see (a known limit, not what this test is about).
    s.parts = { { PartKind::intro, 16, 9, true, false },
                { PartKind::main, 16, 5, false, true },
                { PartKind::buildUp, 8, 7, false, false },
                { PartKind::drop, 24, 9, true, true },
                { PartKind::outro, 16, 9, true, false } };
    // Bass under every part with a kick, so the intro is a grooving opening rather than a thin one.
    s.bassEntersBar = 0;
    return s;
}

// Writes one generated track into folder: its mix, its stem cache and its waveform. Each
// silenced stretch (start and length in seconds) is cut out of all four stems.
inline bool generateTrack (const juce::File& folder, const juce::String& name,
                           const kelvotest::TrackScript& script,
                           const std::vector<std::pair<double, double>>& silenced = {})
{
    auto stems = kelvotest::renderScriptStems (script);
    const auto n = (int)stems[0].size();
    for (const auto& [from, length] : silenced)
    {
        const auto first = juce::jlimit (0, n, (int)(from * script.sampleRate));
        const auto end = juce::jlimit (0, n, (int)((from + length) * script.sampleRate));
        for (auto& stem : stems)
            std::fill (stem.begin() + first, stem.begin() + end, 0.0f);
    }
    std::vector<float> mix ((size_t)n, 0.0f);
    {
        juce::AudioBuffer<float> stemBuffer (8, n);
        for (int s = 0; s < 4; ++s)
        {
            auto* left = stemBuffer.getWritePointer (2 * s);
            auto* right = stemBuffer.getWritePointer (2 * s + 1);
            auto* sum = mix.data();
            const auto& stem = stems[(size_t)s];
            for (int i = 0; i < n; ++i)
            {
                const float v = stem[(size_t)i] * (float)mixLevel;
                left[i] = right[i] = v;
                sum[i] += v;
            }
        }
        // Tracks are generated side by side: each holds only what its next step still needs.
        for (auto& stem : stems)
            std::vector<float>().swap (stem);
        if (!StemEngine::writeStemCache (folder.getChildFile (name + ".stems.flac"), stemBuffer,
                                         script.sampleRate))
            return false;
    }
    const auto file = kelvotest::writeWav (folder.getChildFile (name + ".wav"), mix, script.sampleRate);
    std::vector<float>().swap (mix);
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const auto analysis = AnalysisEngine::analyseFile (formats, file, {}, {});
    if (analysis.waveform == nullptr)
        return false;
    const auto blob = analysis.waveform->toBlob();
    return folder.getChildFile (name + ".waveform").replaceWithData (blob.getData(), blob.getSize());
}

// Runs independent generators side by side: each track depends only on its own script and seed,
// so the files are the same as one after the other, and the processes waiting on the fixture
// wait for the slowest track rather than the sum.
inline bool generateSideBySide (const std::vector<std::function<bool()>>& generators)
{
    std::vector<char> ok (generators.size(), 0);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < generators.size(); ++i)
        threads.emplace_back ([&, i] { ok[i] = generators[i]() ? 1 : 0; });
    for (auto& t : threads)
        t.join();
    return std::all_of (ok.begin(), ok.end(), [] (char c) { return c != 0; });
}

// Copies generated tracks into a fresh folder with their stem caches and describes them.
inline std::vector<TrackSpec> copyTracks (const juce::File& generated, const juce::String& folderName,
                                          const juce::StringArray& names,
                                          const std::vector<kelvotest::TrackScript>& scripts)
{
    std::vector<TrackSpec> specs;
    const auto folder = kelvotest::freshFolder (folderName);
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    for (int k = 0; k < names.size(); ++k)
    {
        const auto& name = names[k];
        const auto file = folder.getChildFile (name + ".wav");
        EXPECT_TRUE (generated.getChildFile (name + ".wav").copyFileTo (file));
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
        EXPECT_TRUE (reader != nullptr);
        if (reader == nullptr)
            continue;
        // The cache is named after the copy, whose path and time differ from the original.
        const auto cache =
            StemEngine::cacheFileFor (file, reader->sampleRate, (juce::int64)reader->lengthInSamples);
        cache.getParentDirectory().createDirectory();
        EXPECT_TRUE (generated.getChildFile (name + ".stems.flac").copyFileTo (cache));
        EXPECT_TRUE (StemEngine::hasValidCacheForFile (file));
        juce::MemoryBlock blob;
        EXPECT_TRUE (generated.getChildFile (name + ".waveform").loadFileAsData (blob));
        TrackSpec t;
        t.bpm = scripts[(size_t)k].bpm;
        t.key = "8A";
        t.gridConfidence = 0.9;
        t.file = file;
        t.waveformBlob = blob;
        t.firstBeat = scripts[(size_t)k].leadIn;
        t.firstDownbeat = scripts[(size_t)k].leadIn;
        specs.push_back (t);
    }
    return specs;
}

// Tracks generated from the scripts (named prefix0, prefix1, ...), each with its stored analysis
// and a stem cache of its four stems. They take seconds of processor time per track under the
// sanitizers, so the first test process of a build makes them and the others copy them.
inline std::vector<TrackSpec> sharedTracks (const juce::String& fixture, const juce::String& prefix,
                                            const std::vector<kelvotest::TrackScript>& scripts)
{
    const auto generated = kelvotest::sharedFixture (
        fixture,
        [&] (const juce::File& folder)
        {
            std::vector<std::function<bool()>> tracks;
            for (size_t k = 0; k < scripts.size(); ++k)
                tracks.push_back (
                    [&, folder, k]
                    { return generateTrack (folder, prefix + juce::String ((int)k), scripts[k]); });
            return generateSideBySide (tracks);
        });
    EXPECT_TRUE (generated.isDirectory());
    if (!generated.isDirectory())
        return {};
    juce::StringArray names;
    for (size_t k = 0; k < scripts.size(); ++k)
        names.add (prefix + juce::String ((int)k));
    return copyTracks (generated, fixture, names, scripts);
}

inline const std::vector<TrackSpec>& mixTracks()
{
    static const std::vector<TrackSpec> tracks = []
    {
        std::vector<kelvotest::TrackScript> scripts;
        for (int k = 0; k < numMixTracks; ++k)
            scripts.push_back (mixScript ((unsigned)(k + 1)));
        return sharedTracks ("mix-tracks", "mix", scripts);
    }();
    return tracks;
}

// Seeds the outcome file with eleven successful transitions in bucket 1.
inline juce::String seedOutcomes (const juce::File& file)
{
    automix::OutcomeStats stats;
    stats.total[1] = stats.ok[1] = 11;
    EXPECT_TRUE (automix::writeOutcomeStats (file, stats));
    return file.loadFileAsString();
}

struct TransitionRecord
{
    double startPos = 0.0;
    double plannedStart = -1.0; // PhraseMix: the plan's start time
    double cueInB = 0.0;
    bool cueInOnBar = false;
    bool stemBlend = false;
    int curveMismatches = 0;
    int curveChecks = 0;
    int gapWindows = 0;
    int windows = 0;
    float peak = 0.0f;
    double bPositionError = 0.0;
};

// Drives a Flow through transitions with the fake clock, skipping the quiet bars before each
// possible start so that only the bars that matter are rendered.
struct MixRun
{
    Flow& flow;
    int algorithm;
    std::vector<TransitionRecord> records;
    bool capturing = false;
    double windowSum = 0.0;
    int windowFill = 0;
    double startMs = 0.0;
    // Sees every block of the master the run renders (left, right).
    std::function<void (const float*, const float*)> onBlock;
    // Called right before the run itself moves the outgoing deck's playhead.
    std::function<void()> onSeek;

    void renderBlocks (int blocks)
    {
        for (int b = 0; b < blocks; ++b)
        {
            flow.device->process();
            // The test device renders as fast as the processor allows, so its load figure says
            // nothing about a real callback.
            flow.engine.peakLoad.store (0.0);
            if (onBlock)
                onBlock (flow.device->getOutput (0), flow.device->getOutput (1));
            if (!capturing || records.empty())
                continue;
            auto& r = records.back();
            const float* l = flow.device->getOutput (0);
            const float* rr = flow.device->getOutput (1);
            for (int i = 0; i < bufferSize; ++i)
            {
                r.peak = std::max ({ r.peak, std::abs (l[i]), std::abs (rr[i]) });
                windowSum += 0.5 * ((double)l[i] * l[i] + (double)rr[i] * rr[i]);
                if (++windowFill == windowSamples)
                {
                    ++r.windows;
                    if (std::sqrt (windowSum / windowSamples) < gapRms)
                        ++r.gapWindows;
                    windowSum = 0.0;
                    windowFill = 0;
                }
            }
        }
    }

    void tick()
    {
        flow.nowMs += AutoMixEngine::tickIntervalMs;
        renderBlocks ((int)std::ceil (AutoMixEngine::tickIntervalMs * sampleRate / 1000.0 / bufferSize));
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        flow.autoMix->timerCallback();
    }

    AutoMixEngine& am() { return *flow.autoMix; }

    // Jumps the outgoing deck to one bar before its next possible start, never past one.
    void skipAhead()
    {
        auto& a = flow.deck (am().getCurrentDeck());
        const double pos = a.published.position.load();
        const double dur = a.published.duration.load();
        const double bar = 240.0 / a.published.bpm.load();
        double target = -1.0;
        if (!am().isNextReady())
            return;
        if (algorithm == 1)
        {
            const auto& plan = am().getPhrasePlan();
            if (plan.valid && plan.planTrackId == am().getNextTrackId() && pos < plan.startTime - 1.5 * bar)
                target = plan.startTime - bar;
        }
        else if (am().getSelectionTrackId() == am().getNextTrackId())
        {
            const double origin = std::max (a.published.firstDownbeat.load(), 0.0);
            const double block = 16.0 * bar;
            // A boundary passed within the last tick may still start the transition.
            const double next = origin + std::ceil ((pos - lateTick - origin) / block) * block;
            // Past the track's end there is no boundary: the track plays on to its own start.
            if (next - pos > 1.5 * bar && next < dur)
                target = next - bar;
        }
        if (target > pos && dur > 0.0)
        {
            if (onSeek)
                onSeek();
            // The skip stands in for time passing, not for a jump the DJ makes.
            a.seekNormalised (target / dur, Deck::Arming::program);
            flow.render (1);
        }
    }

    void checkCurves (TransitionRecord& r)
    {
        auto& a = flow.deck (am().getCurrentDeck());
        auto& b = flow.deck (am().getNextDeck());
        const auto& plan = am().getTransitionPlan();
        const double posA = a.published.position.load();
        double p = 0.0;
        const double spb = am().getSecondsPerBar();
        if (am().isBeatSynced() && spb > 0.0 && am().getTransitionBars() > 0)
        {
            const double bars =
                plan.loopAssist ? (flow.nowMs - startMs) / 1000.0 / (spb / a.controls.tempoRatioInput.load())
                                : (posA - am().getTransitionStartPos()) / spb;
            p = juce::jlimit (0.0, 1.0, bars / am().getTransitionBars());
        }
        else
        {
            p = juce::jlimit (0.0, 1.0, (flow.nowMs - startMs) / 1000.0 / am().getTransitionSeconds());
        }
        if (p >= 1.0)
            return; // the tail has its own curves
        auto& sa = flow.engine.getChannelStrip (am().getCurrentDeck());
        auto& sb = flow.engine.getChannelStrip (am().getNextDeck());
        auto near = [&r] (double got, double want)
        {
            ++r.curveChecks;
            if (std::abs (got - want) > curveTolerance)
                ++r.curveMismatches;
        };
        // The incoming deck is held up while the outgoing one falls silent.
        const double fill = am().getSilenceFill();
        auto nearB = [&] (double got, double want) { near (got, std::max (want, fill)); };
        if (am().isStemTransition())
        {
            const auto& fades = am().getStemFadePlan();
            const double g = automix::bassSwapCurve (plan, p);
            nearB (b.stemControls.gains[2].load(), g);
            near (a.stemControls.gains[2].load(), 1.0 - g);
            for (int i : { 1, 3 })
            {
                nearB (b.stemControls.gains[(size_t)i].load(), automix::stemInCurve (fades, i, p));
                near (a.stemControls.gains[(size_t)i].load(), automix::stemOutCurve (fades, i, p));
            }
            near (a.stemControls.gains[0].load(), automix::stemOutCurve (fades, 0, p));
            const auto& env = am().getVocalEnvelope (am().getCurrentDeck());
            // The outgoing vocals as loud as they still sound.
            const double v = (env.empty() ? 0.0 : env[std::min (env.size() - 1, (size_t)(4.0 * posA))]) *
                             automix::stemOutCurve (fades, 0, p);
            nearB (b.stemControls.gains[0].load(),
                   automix::stemInCurve (fades, 0, p) * automix::vocalGate (v));
            // The equalisers stay neutral under a stem blend.
            near (sa.eqLow.load(), 1.0);
            near (sb.volume.load(), 1.0);
        }
        else if (am().isBeatSynced())
        {
            const double hA = automix::bandLevelAt (a, 2), hB = automix::bandLevelAt (b, 2);
            const double brightness = hA > 0.42 && hB > 0.42 ? std::max (1.0 - (hA - 0.42) * 1.6, 0.3) : 1.0;
            const auto c = automix::mixCurves (plan, p, brightness);
            near (sa.volume.load(), c.faderA);
            near (sa.eqLow.load(), c.lowA);
            near (sa.eqMid.load(), c.midA);
            near (sa.eqHigh.load(), c.highA);
            nearB (sb.volume.load(), c.faderB);
            nearB (sb.eqLow.load(), c.lowB);
            nearB (sb.eqMid.load(), c.midB);
            nearB (sb.eqHigh.load(), c.highB);
        }
        else
        {
            nearB (sb.volume.load(), std::sin (p * juce::MathConstants<double>::halfPi));
            near (sa.volume.load(), std::cos (p * juce::MathConstants<double>::halfPi));
        }
    }

    int finished = 0;
    bool skipping = true;
    // Off where the test holds the library back, so that no choice ever comes.
    bool waitForChoice = true;

    // The wait renders audio so that the decks take their loads, which would carry the outgoing
    // track on by as much as a slow load or stem decode lasts: past its planned start, or to its
    // end, on a busy machine. Its position is put back afterwards, as the clock did not move
    // either, and a track that ran out meanwhile plays again.
    void awaitHoldingOutgoing (const std::function<bool()>& predicate)
    {
        if (predicate())
            return;
        auto& a = flow.deck (am().getCurrentDeck());
        const double pos = a.published.position.load();
        const bool playing = a.published.state.load() == (std::int32_t)Deck::State::Playing;
        flow.awaitWithoutClock (predicate);
        const double dur = a.published.duration.load();
        if (dur > 0.0 && a.published.position.load() > pos)
        {
            if (onSeek)
                onSeek();
            a.seekNormalised (pos / dur, Deck::Arming::program);
            flow.render (1);
        }
        if (playing && a.published.state.load() != (std::int32_t)Deck::State::Playing)
        {
            if (onSeek)
                onSeek();
            DeckCommand play;
            play.type = DeckCommand::Type::Play;
            a.postCommand (play);
            flow.render (1);
        }
    }

    // Runs until the given number of transitions has finished; false on a wall-clock time-out.
    bool run (int transitions)
    {
        return runUntil ([&] { return finished >= transitions; });
    }

    // Ticks until done holds; false on a wall-clock time-out or when AutoMix switched off.
    bool runUntil (const std::function<bool()>& done)
    {
        const double wallEnd = juce::Time::getMillisecondCounterHiRes() + runWallMs;
        bool checkB = false;
        while (!done())
        {
            if (juce::Time::getMillisecondCounterHiRes() > wallEnd || !am().isEnabled())
                return false;
            const int before = am().getState();
            if (before == AutoMixEngine::running)
            {
                // The choice, loads and stems arrive on other threads: wait for them without
                // moving the clock, which on a busy machine would otherwise carry the outgoing
                // track past its planned start while the pool query runs.
                if (am().isPreparingNext() && !am().isNextReady() &&
                    (am().getNextTrackId() != 0 || waitForChoice))
                    awaitHoldingOutgoing ([&]
                                          { return am().isNextTrackLoaded() || !am().isPreparingNext(); });
                if (am().isNextReady() && settings::automixBlendMode.load() != 1)
                    awaitHoldingOutgoing ([&] { return am().areStemsReady (0) && am().areStemsReady (1); });
                if (skipping)
                    skipAhead();
            }
            const double plannedStart = am().getPhrasePlan().valid ? am().getPhrasePlan().startTime : -1.0;
            tick();
            const int after = am().getState();
            if (before == AutoMixEngine::running && after == AutoMixEngine::transitionRunning)
            {
                TransitionRecord r;
                r.startPos = am().getTransitionStartPos();
                r.plannedStart = algorithm == 1 ? plannedStart : -1.0;
                const auto& sel = am().getSelection();
                auto& b = flow.deck (am().getNextDeck());
                r.cueInB = sel.released != 0 && sel.cueInB > 0.0 ? sel.cueInB : automix::mixInPoint (b);
                const double barB = 240.0 / b.published.bpm.load();
                const double inBars = (r.cueInB - b.published.firstDownbeat.load()) / barB;
                r.cueInOnBar = std::abs (inBars - std::round (inBars)) < 0.01;
                r.stemBlend = am().isStemTransition();
                records.push_back (r);
                startMs = flow.nowMs;
                capturing = true;
                windowSum = 0.0;
                windowFill = 0;
                checkB = true;
            }
            else if (after == AutoMixEngine::transitionRunning)
            {
                if (records.empty())
                {
                    // A transition the test started itself.
                    records.push_back ({});
                    startMs = flow.nowMs - AutoMixEngine::tickIntervalMs;
                }
                if (checkB)
                {
                    // One tick after the start, B plays from its cue-in.
                    auto& b = flow.deck (am().getNextDeck());
                    const double elapsed = AutoMixEngine::tickIntervalMs / 1000.0;
                    records.back().bPositionError =
                        std::abs (b.published.position.load() - (records.back().cueInB + elapsed));
                    checkB = false;
                }
                checkCurves (records.back());
            }
            else if (before == AutoMixEngine::transitionRunning && after == AutoMixEngine::running)
            {
                capturing = false;
                ++finished;
            }
        }
        return true;
    }
};

} // namespace automixflow
