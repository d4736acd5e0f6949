/*
 * Checks a stage that finds beats and downbeats with a neural network and merges them into an
 * analysis result. Chunk planning, spectrogram, resampling, peak decoding and merging are first
 * tested alone, with inputs small enough to work out by hand. The last test sends generated clicks
 * through the whole path and then through the file analysis, with a wrapped inference session that
 * counts model runs. That test changes process-wide state: the session factory, the model kept
 * after first use and the flag that enables the stage. Its steps therefore depend on their order,
 * and its run counts build on each other.
 */
#include "analysis/AnalysisEngine.h"
#include "analysis/BeatThis.h"
#include "stems/neural/InferenceSession.h"
#include "stems/neural/RunFrame.h"
#include "testing/TestAudioFiles.h"
#include "testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr double pi = juce::MathConstants<double>::pi;

// Clicks of 5 ms noise every half second, every fourth one ten times louder; the first at 0.25 s.
std::vector<float> clickTrack (double seconds, double rate)
{
    // The fixed seed makes each call with the same arguments return the same samples, so the exact
    // counts expected further down are repeatable.
    std::vector<float> out ((size_t)(seconds * rate), 0.0f);
    juce::Random random (42);
    int index = 0;
    // The last click has to start more than 0.1 s before the end. For 65 s the start times run
    // from 0.25 to 64.75, which makes 130 clicks, and indices 0, 4, ... 128 make 33 loud ones.
    for (double t = 0.25; t < seconds - 0.1; t += 0.5, ++index)
    {
        const float level = index % 4 == 0 ? 0.8f : 0.08f;
        const auto start = (size_t)std::llround (t * rate);
        for (size_t i = 0; i < (size_t)(0.005 * rate) && start + i < out.size(); ++i)
            out[start + i] = level * (random.nextFloat() * 2.0f - 1.0f);
    }
    return out;
}

// A full chunk is 1500 frames with 6 border frames at each end, so it yields 1488 frames, and
// starting at -6 puts its first useful value on frame 0.
TEST (BeatThisStage, ChunkPlanCoversEveryFrameOnce)
{
    struct Case
    {
        int frames;
        std::vector<int> starts;
    };
    // Once a single chunk is not enough, the last one is pulled back to end 6 frames past the
    // track, so it starts at frames - 1494. That gives -5 for 1489 frames and 1506 for 3000. It
    // may overlap the chunk before it almost completely, as 1482 and 1483 do for 2977 frames.
    const Case cases[] = {
        { 1, { -6 } },
        { 501, { -6 } },
        { 1488, { -6 } },
        { 1489, { -6, -5 } },
        { 1500, { -6, 6 } },
        { 2976, { -6, 1482 } },
        { 2977, { -6, 1482, 1483 } },
        { 3000, { -6, 1482, 1506 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.frames);
        const auto starts = beatthis::chunkStarts (c.frames);
        EXPECT_EQ (starts, c.starts);
        // Written last to first, each chunk's inner frames: every frame gets exactly the value of
        // the earliest chunk that covers it.
        const int length = c.frames < 1489 ? c.frames + 12 : 1500;
        // -1 marks a frame that no chunk has written. Going from the last chunk to the first lets
        // an earlier chunk overwrite a later one where they overlap, and a -1 left at the end is a
        // gap in the plan.
        std::vector<int> owner ((size_t)c.frames, -1);
        for (int k = (int)starts.size() - 1; k >= 0; --k)
            for (int i = 6; i < length - 6; ++i)
                if (starts[(size_t)k] + i >= 0 && starts[(size_t)k] + i < c.frames)
                    owner[(size_t)(starts[(size_t)k] + i)] = k;
        EXPECT_EQ (std::count (owner.begin(), owner.end(), -1), 0);
    }
}

TEST (BeatThisStage, SpectrogramFramesAndBands)
{
    // Ten seconds at the model rate: 501 frames.
    std::vector<float> tone ((size_t)220500);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.5f * (float)std::sin (2.0 * pi * 1000.0 * (double)i / 22050.0);
    // Output parameter that each call below overwrites. The counts fit one frame per 441 samples
    // plus one: 220500 / 441 + 1 = 501, and 1000 samples give 2 + 1 = 3.
    int frames = 0;
    const auto mel = beatthis::melSpectrogram (tone, frames);
    EXPECT_EQ (frames, 501);
    // The values lie frame by frame, 128 bands each. This has to be an ASSERT, because the row
    // pointers below would read past the end of a shorter buffer.
    ASSERT_EQ (mel.size(), (size_t)501 * 128);

    // The loudest band is the one centred nearest 1 kHz: on the Slaney scale 1 kHz is mel 15,
    // and the 130 band edges from 30 Hz (mel 0.45) to 11 kHz (mel 15 + 27 ln (11) / ln (6.4))
    // put band m's centre at edge m + 1.
    const double lowMel = 30.0 * 3.0 / 200.0, highMel = 15.0 + 27.0 * std::log (11.0) / std::log (6.4);
    // In numbers: the edges are (49.88 - 0.45) / 129 = 0.383 mel apart, so 1 kHz lies 14.55 /
    // 0.383 = 37.97 steps up. That rounds to edge 38, the centre of band 37.
    const int expectedBand = (int)std::lround ((15.0 - lowMel) / ((highMel - lowMel) / 129.0)) - 1;
    EXPECT_EQ (expectedBand, 37);
    for (const int f : { 10, 250, 490 }) // away from the reflected edges
    {
        const float* row = mel.data() + (size_t)f * 128;
        EXPECT_EQ (std::max_element (row, row + 128) - row, expectedBand) << f;
        EXPECT_GT (row[expectedBand], 5.0f);
    }

    std::vector<float> silence (1000, 0.0f);
    const auto quiet = beatthis::melSpectrogram (silence, frames);
    EXPECT_EQ (frames, 3);
    // The maximum of a silent input is exactly 0, so the band values have no positive offset that
    // would shift the level check above.
    EXPECT_EQ (*std::max_element (quiet.begin(), quiet.end()), 0.0f);

    // One sample still gives a frame (reflection of a single sample).
    EXPECT_EQ (beatthis::melSpectrogram (std::vector<float>{ 0.5f }, frames).size(), (size_t)128);
    EXPECT_EQ (frames, 1);
}

// The output rate is 22050 Hz, so tones above 11025 Hz have to vanish. Without the low-pass, 15
// kHz would fold back to 7050 Hz and show up as a full-level peak.
TEST (BeatThisStage, ResamplerKeepsTheBandAndDropsWhatLiesAbove)
{
    struct Case
    {
        double rate;
        double hz;
        double expectedAmplitude;
    };
    // 48 and 44.1 kHz use cached kernels; 44,100.5 Hz takes the direct path.
    const Case cases[] = { { 44100, 1000, 1.0 },  { 48000, 1000, 1.0 },  { 44100.5, 3000, 1.0 },
                           { 44100, 15000, 0.0 }, { 48000, 16000, 0.0 }, { 16000, 2000, 1.0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.rate) + " Hz, tone " + juce::String (c.hz));
        const int n = (int)(c.rate * 0.5);
        std::vector<float> x ((size_t)n);
        for (int i = 0; i < n; ++i)
            x[(size_t)i] = (float)std::sin (2.0 * pi * c.hz * i / c.rate);
        const auto y = beatthis::resample (x.data(), n, c.rate);
        // The length is rounded down: at 44100.5 Hz, 22050 samples make 11024.9, so 11024 come
        // out.
        EXPECT_EQ ((std::int64_t)y.size(), (std::int64_t)std::floor (n * 22050.0 / c.rate));
        // Away from the edges: the tone at its own frequency, or nothing.
        double peak = 0.0, worst = 0.0;
        // The first and last 500 samples are left out because the filter lacks real neighbours
        // there.
        for (size_t i = 500; i + 500 < y.size(); ++i)
        {
            peak = std::max (peak, (double)std::abs (y[i]));
            // Comparing sample by sample with the ideal sine also catches a delay or a small rate
            // error, which the peak alone would miss. For the tones that must vanish, worst stays
            // 0 and only the peak decides.
            if (c.expectedAmplitude > 0.0)
                worst = std::max (worst, std::abs (y[i] - std::sin (2.0 * pi * c.hz * (double)i / 22050.0)));
        }
        EXPECT_NEAR (peak, c.expectedAmplitude, 0.01);
        EXPECT_LT (worst, 0.01);
    }
    const std::vector<float> same{ 0.1f, 0.2f, 0.3f };
    // A rate this close to 22050 Hz counts as the model rate, and the samples come back unchanged.
    EXPECT_EQ (beatthis::resample (same.data(), 3, 22050.4), same);
}

TEST (BeatThisStage, PeaksAndDecoding)
{
    struct Case
    {
        const char* what;
        std::vector<std::pair<int, float>> logits; // frame, value; the rest is -5
        std::vector<double> peaks;
    };
    // A peak must be above zero and not be exceeded within three frames either way, so frame 20
    // loses to 23 but stands beside 24. Neighbouring peaks of equal height become one at their
    // mean, which is why positions can be half frames.
    const Case cases[] = {
        { "adjacent equal peaks merge", { { 100, 2.0f }, { 101, 2.0f } }, { 100.5 } },
        { "a plateau of three", { { 10, 1.0f }, { 11, 1.0f }, { 12, 1.0f } }, { 11.0 } },
        { "the higher of two within three", { { 20, 1.0f }, { 23, 2.0f } }, { 23.0 } },
        { "four apart both count", { { 20, 1.0f }, { 24, 2.0f } }, { 20.0, 24.0 } },
        { "zero is not above zero", { { 30, 0.0f } }, {} },
        { "first and last frames", { { 0, 1.0f }, { 199, 1.0f } }, { 0.0, 199.0 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        std::vector<float> logits (200, -5.0f);
        for (const auto& [frame, value] : c.logits)
            logits[(size_t)frame] = value;
        EXPECT_EQ (beatthis::peaks (logits), c.peaks);
    }

    // Two adjacent frames 100 and 101 become one beat at 2.01 s; downbeats move to the nearest
    // beat (the first of two equally near) and repeat only once.
    std::vector<float> beats (400, -5.0f), downbeats (400, -5.0f);
    // Decoding runs at 50 frames per second, so the merged position 100.5 becomes 2.01 s.
    beats[100] = beats[101] = 2.0f;
    beats[150] = 0.5f;
    beats[200] = 1.0f;
    downbeats[126] = 1.0f; // 25.5 frames from 100.5, 24 from 150
    downbeats[175] = 3.0f; // as near 150 as 200: the first

    downbeats[300] = 1.0f; // nearest 200
    const auto out = beatthis::decode (beats, downbeats);
    ASSERT_TRUE (out.ok);
    ASSERT_EQ (out.beats.size(), 3u);
    EXPECT_DOUBLE_EQ (out.beats[0], 2.01);
    EXPECT_EQ (out.downbeats, (std::vector<double>{ 3.0, 4.0 }));
    downbeats[175] = -5.0f;
    // Frames 124 and 126 are equally high and only two apart. Neither exceeds the other and they
    // are not adjacent, so both stay peaks and move to different beats.
    downbeats[124] = 1.0f; // 23.5 from 100.5, 26 from 150
    EXPECT_EQ (beatthis::decode (beats, downbeats).downbeats, (std::vector<double>{ 2.01, 3.0, 4.0 }));
    downbeats[124] = -5.0f;
    downbeats[175] = 3.0f;
    const auto s = [] (double x) { return 1.0 / (1.0 + std::exp (-x)); };
    EXPECT_NEAR (out.beatConfidence, (s (2.0) + s (0.5) + s (1.0)) / 3.0, 1e-12); // 100.5 rounds to 101
    // The mean runs over the three downbeat peaks as found, at 126, 175 and 300, although the
    // first two end up on the same beat.
    EXPECT_NEAR (out.downbeatConfidence, (s (1.0) + s (3.0) + s (1.0)) / 3.0, 1e-12);

    const auto none = beatthis::decode (std::vector<float> (50, -1.0f), std::vector<float> (50, 1.0f));
    EXPECT_FALSE (none.ok);
    EXPECT_EQ (none.error, "Beat This hat keine stabilen Beats erkannt");
    EXPECT_EQ (beatthis::decode ({}, {}).error, juce::String::fromUTF8 ("Leere Beat-This-Ausgabe"));
}

TEST (BeatThisStage, MergeConfirmsOrSharpensTheGrid)
{
    // e is the beat length in seconds, 60 / 120. The grid in each case starts at 0.1 s.
    constexpr double bpm = 120.0, e = 0.5;
    auto beatsAt = [] (double phase, int count)
    {
        std::vector<double> b;
        for (int i = 0; i < count; ++i)
            b.push_back (phase + i * e);
        return b;
    };
    struct Case
    {
        const char* what;
        double neuralPhase;
        double beatConfidence;
        double confidence; // the result's before the merge
        // A phase of -1 with confidence 0 stands for a low band that found nothing.
        double lowBandPhase, lowBandConfidence;
        // Entry i is placed in bar i, counted in beats from the grid's first beat, so a 2 in bar 0
        // lies at 0.1 + 2 * 0.5 = 1.1 s. With { 2, 2, 2, 1 } three of four agree: the downbeat
        // moves to 1.1 s and its confidence becomes 0.9 * 3 / 4 = 0.675. Two of four are not
        // enough.
        std::vector<double> downbeatsFromBar; // bar positions of the neural downbeats
        double downbeatConfidence;
        // expected
        double firstBeat, resultConfidence, firstDownbeat, resultDownbeatConfidence;
    };
    // A neural phase of 0.15 is 0.05 s off, a tenth of a beat. The shift is capped at 0.05 * 0.5 =
    // 0.025 s, so the first beat lands on 0.125 and the downbeat moves with it. At 0.17 the
    // distance is 0.14 of a beat and the grid stays put, confidence included.
    const Case cases[] = {
        { "agreeing beats raise the confidence", 0.1, 0.9, 0.3, 0.1, 0.9, {}, 0.0, 0.1, 0.9, 0.1, 0.2 },
        { "weak beats change nothing", 0.1, 0.4, 0.3, 0.1, 0.9, {}, 0.0, 0.1, 0.3, 0.1, 0.2 },
        { "off by a tenth with a trusted low band: nothing",
          0.15,
          0.9,
          0.3,
          0.1,
          0.9,
          {},
          0.0,
          0.1,
          0.3,
          0.1,
          0.2 },
        { "off by a tenth, low band untrusted: shift by at most 0.05 e",
          0.15,
          0.9,
          0.3,
          -1.0,
          0.0,
          {},
          0.0,
          0.125,
          0.9,
          0.125,
          0.2 },
        { "too far off to shift", 0.17, 0.9, 0.3, -1.0, 0.0, {}, 0.0, 0.1, 0.3, 0.1, 0.2 },
        { "downbeats agree on bar position 2",
          0.1,
          0.9,
          0.8,
          0.1,
          0.9,
          { 2, 2, 2, 1 },
          0.9,
          0.1,
          0.9,
          1.1,
          0.675 },
        { "downbeats too scattered", 0.1, 0.9, 0.8, 0.1, 0.9, { 2, 2, 1, 3 }, 0.9, 0.1, 0.9, 0.1, 0.2 },
        { "downbeats too unsure", 0.1, 0.9, 0.8, 0.1, 0.9, { 2, 2, 2 }, 0.3, 0.1, 0.9, 0.1, 0.2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The merge edits the result in place, so each case starts from a fresh one.
        AnalysisResult result;
        result.bpm = bpm;
        result.firstBeat = 0.1;
        result.confidence = c.confidence;
        result.firstDownbeat = 0.1;
        result.downbeatConfidence = 0.2;
        BeatThisModel::Output out;
        out.ok = true;
        out.beats = beatsAt (c.neuralPhase, 40);
        out.beatConfidence = c.beatConfidence;
        for (size_t i = 0; i < c.downbeatsFromBar.size(); ++i)
            out.downbeats.push_back (0.1 + (4.0 * (double)i + c.downbeatsFromBar[i]) * e);
        out.downbeatConfidence = c.downbeatConfidence;
        mergeNeuralBeats (result, out, c.lowBandPhase, c.lowBandConfidence);
        EXPECT_NEAR (result.firstBeat, c.firstBeat, 1e-9);
        EXPECT_NEAR (result.confidence, c.resultConfidence, 1e-6);
        EXPECT_NEAR (result.firstDownbeat, c.firstDownbeat, 1e-9);
        EXPECT_NEAR (result.downbeatConfidence, c.resultDownbeatConfidence, 1e-9);
    }

    // Fewer than four beats, or a failed output, change nothing.
    AnalysisResult result;
    result.bpm = bpm;
    result.firstBeat = 0.1;
    BeatThisModel::Output out;
    out.ok = true;
    out.beats = beatsAt (0.2, 3);
    out.beatConfidence = 1.0;
    mergeNeuralBeats (result, out, -1.0, 0.0);
    EXPECT_EQ (result.firstBeat, 0.1);
    EXPECT_EQ (result.confidence, 0.0);
}

// Counts the model runs of the real session it wraps.
class CountingRuntime
{
public:
    // The old factory is saved before it is replaced, so the destructor can put it back. The new
    // factory captures this object, and the sessions it opens keep a reference to the counter, so
    // the object has to outlive the last run made through them.
    CountingRuntime() : previous (neural::sessionFactory())
    {
        neural::sessionFactory() = [this] (const juce::String& path, const neural::SessionOptions& options)
        {
            struct Counting : neural::InferenceSession
            {
                std::unique_ptr<neural::InferenceSession> inner;
                std::atomic<int>& runs;
                Counting (std::unique_ptr<neural::InferenceSession> i, std::atomic<int>& r)
                    : inner (std::move (i)), runs (r)
                {
                }
                const std::vector<neural::TensorInfo>& inputs() const override { return inner->inputs(); }
                const std::vector<neural::TensorInfo>& outputs() const override { return inner->outputs(); }
                void run (const std::vector<neural::InputTensor>& in, const std::vector<std::string>& names,
                          std::vector<neural::OutputTensor>& out) override
                {
                    // Counted before the call, so a run that fails is counted too.
                    ++runs;
                    inner->run (in, names, out);
                }
            };
            return std::make_unique<Counting> (neural::openOpenCvSession (path, options), runs);
        };
    }
    ~CountingRuntime() { neural::sessionFactory() = previous; }
    std::atomic<int> runs{ 0 };

private:
    neural::SessionFactory previous;
};

// One process-wide model instance per file, resolved on first use: this test is the only one
// that runs the models, and it puts the standard model in place first.
TEST (BeatThisStage, ClickTrackThroughAnOnnxModelOverSeveralChunks)
{
    const auto models = neural::userModelFolder();
    models.createDirectory();
    ASSERT_TRUE (juce::File (KELVO_NEURAL_TEST_MODELS)
                     .getChildFile ("beat_this_good.onnx")
                     .copyFileTo (models.getChildFile ("beat_this_good.onnx")));
    // Has to be in place before the first model use, since a session opened earlier would not go
    // through the counter.
    CountingRuntime runtime;

    // 65 s: 3251 frames, three chunks. Asked for the high-quality model, which is missing, the
    // stage falls back to the standard one.
    constexpr double rate = 44100.0;
    const auto clicks = clickTrack (65.0, rate);
    const auto out = runBeatThis (clicks.data(), (std::int64_t)clicks.size(), rate, true);
    EXPECT_TRUE (
        BeatThisModel::best().lastError().startsWith (juce::String::fromUTF8 ("Beat-This-Modell fehlt: ")))
        << BeatThisModel::best().lastError();
    ASSERT_TRUE (out.ok) << out.error;
    // The chunks start at -6, 1482 and 3251 - 1494 = 1757, with one model run each.
    EXPECT_EQ (runtime.runs.load(), 3);
    ASSERT_EQ (out.beats.size(), 130u);
    // The clicks start at frame 12.5 and then every 25 frames, so each lies halfway between two
    // frames. The tolerance is one frame of 20 ms plus a little slack.
    for (size_t i = 0; i < out.beats.size(); ++i)
        ASSERT_NEAR (out.beats[i], 0.25 + 0.5 * (double)i, 0.021) << i;
    ASSERT_EQ (out.downbeats.size(), 33u);
    for (size_t i = 0; i < out.downbeats.size(); ++i)
        ASSERT_NEAR (out.downbeats[i], 0.25 + 2.0 * (double)i, 0.021) << i;
    EXPECT_GT (out.beatConfidence, 0.6);

    // Cancel is asked between chunks.
    int asked = 0;
    // The first question is answered with no and the second with yes, so exactly one chunk runs
    // and the total goes from 3 to 4.
    const auto cancelled =
        runBeatThis (clicks.data(), (std::int64_t)clicks.size(), rate, false, [&] { return ++asked > 1; });
    EXPECT_FALSE (cancelled.ok);
    EXPECT_EQ (runtime.runs.load(), 4);

    // No audio.
    EXPECT_EQ (runBeatThis (nullptr, 0, rate, false).error,
               juce::String::fromUTF8 ("Kein Audio für Beat This"));
    // A sample rate of zero is refused with the same text as missing samples.
    EXPECT_EQ (runBeatThis (clicks.data(), 10, 0.0, false).error,
               juce::String::fromUTF8 ("Kein Audio für Beat This"));

    // The analysis runs the stage only while the flag is set, and leaves when cancelled in it.
    const auto file = kelvotest::writeWav (kelvotest::freshFolder ("beat-stage").getChildFile ("clicks.wav"),
                                           clickTrack (30.0, rate), rate);
    for (const bool enabled : { false, true })
    {
        SCOPED_TRACE (enabled);
        // The loop ends with the flag on, and the cancelled analysis after it relies on that.
        neuralBeatsEnabled = enabled;
        const int before = runtime.runs.load();
        std::vector<double> progress;
        const auto r = AnalysisEngine::analyseFile (
            kelvotest::basicFormats(), file, [] { return false; },
            [&] (double v, int) { progress.push_back (v); });
        EXPECT_TRUE (r.ok) << r.error;
        // The progress value 0.84 marks the entry into the stage. The stage is expected only when
        // the grid tracker found a tempo, since there is nothing to merge into otherwise.
        EXPECT_EQ (std::count (progress.begin(), progress.end(), 0.84) > 0, enabled && r.bpm > 0.0);
        EXPECT_EQ (runtime.runs.load() > before, enabled && r.bpm > 0.0);
    }
    // Set by the progress callback and read by the cancel callback, so the analysis runs normally
    // up to the stage and is cancelled at the first question after entering it. No chunk has run
    // by then, so the run count must not move.
    bool inStage = false;
    const int before = runtime.runs.load();
    const auto r = AnalysisEngine::analyseFile (
        kelvotest::basicFormats(), file, [&] { return inStage; },
        [&] (double v, int) { inStage = inStage || v == 0.84; });
    // The flag is global and would switch the stage on for later tests. The checks made while it
    // is set are EXPECTs, so a failed one still reaches this reset.
    neuralBeatsEnabled = false;
    EXPECT_TRUE (inStage);
    EXPECT_EQ (runtime.runs.load(), before);
    EXPECT_TRUE (r.beatAnchors.empty());
}
} // namespace
