// The whole analysis of generated files: drum tracks, chord progressions, bad input.

#include "analysis/AnalysisEngine.h"
#include "analysis/tests/TestSignals.h"
#include "testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

namespace
{

// Runs the complete analysis on inputs the tests set up themselves, so the expected tempo,
// downbeat, key or error text is known beforehand. A spec goes into a generator, the samples are
// written as a WAV file, and AnalysisEngine::analyseFile reads that file back; the assertions
// compare its Result with the spec or the generated track. Two tests pass their own callbacks to
// observe progress and cancelling, the others go through analyse with both callbacks empty. ok and
// error are checked separately, because a result can be ok and still carry an error text.
AnalysisEngine::Result analyse (const juce::File& file)
{
    return AnalysisEngine::analyseFile (kelvotest::basicFormats(), file, {}, {});
}

// Returns only the file, so a test that needs the true downbeat or the sample count has to call
// makeDrumTrack with the same spec itself. The channel count reaches writeWav alone and has no
// influence on the generated samples.
juce::File drumFile (const juce::String& name, const kelvotest::DrumTrackSpec& spec, int channels = 2)
{
    const auto track = kelvotest::makeDrumTrack (spec);
    return kelvotest::writeWav (kelvotest::freshFolder ("pipeline").getChildFile (name + ".wav"),
                                track.samples, track.sampleRate, channels);
}
} // namespace

TEST (AnalysisPipeline, DrumTrackBecomesACompleteResult)
{
    kelvotest::DrumTrackSpec spec;
    spec.bpm = 124.0;
    spec.seconds = 40.0;
    spec.leadSilence = 3.0;
    spec.bass = true;
    // Supplies the true values for the checks below. drumFile generates the track again for the
    // file, so both calls must yield the same samples for the same spec.
    const auto track = kelvotest::makeDrumTrack (spec);
    const auto file = drumFile ("drums", spec);

    std::vector<std::pair<double, int>> progress;
    const auto r = AnalysisEngine::analyseFile (
        kelvotest::basicFormats(), file, [] { return false; },
        [&] (double v, int stage) { progress.emplace_back (v, stage); });

    ASSERT_TRUE (r.ok);
    EXPECT_TRUE (r.error.isEmpty()) << r.error;
    EXPECT_EQ (r.analysisVersion, 27);
    EXPECT_NEAR (r.bpm, 124.0, 0.1);
    const double period = 60.0 / r.bpm;
    EXPECT_GE (r.firstBeat, 0.0);
    // firstBeat is a phase within the first beat period, here 0 to about 0.484 s, even though the
    // music itself starts only after the lead silence.
    EXPECT_LT (r.firstBeat, period);
    // std::remainder takes away the nearest whole number of beats, so only the phase error counts,
    // with 30 ms allowed either way.
    EXPECT_LT (std::abs (std::remainder (r.firstBeat - track.firstDownbeat, period)), 0.03);
    ASSERT_GE (r.firstDownbeat, 0.0);
    // Same check modulo a bar of about 1.935 s: a downbeat placed one beat off would leave 0.484 s
    // and fail.
    EXPECT_LT (std::abs (std::remainder (r.firstDownbeat - track.firstDownbeat, 4.0 * period)), 0.03);
    // The first bar at the start of the music, after the lead silence.
    // The first bar starts with the music or, when the reported kicks do not confirm that bar,
    // a bar or two later; always a whole number of bars from the downbeat.
    const double bar = 4.0 * period;
    EXPECT_GE (r.barOrigin, track.firstDownbeat - 0.25 * period);
    EXPECT_LT (r.barOrigin, track.firstDownbeat + 2.0 * bar + 0.03);
    EXPECT_LT (std::abs (std::remainder (r.barOrigin - r.firstDownbeat, bar)), 1e-6);

    ASSERT_NE (r.waveform, nullptr);
    EXPECT_DOUBLE_EQ (r.waveform->overviewRate, 44100.0 / 512.0);
    EXPECT_DOUBLE_EQ (r.waveform->overviewOffset, 1536.0 / 44100.0);
    EXPECT_DOUBLE_EQ (r.waveform->detailRate, 441.0);
    EXPECT_TRUE (r.waveform->hasSecondLevel());
    // 44100 / 441 gives 100 samples per detail point; rounding up means that a partial block at
    // the end still gets its point.
    EXPECT_EQ (r.waveform->detailPeak.size(), (size_t)std::ceil (track.samples.size() / 100.0));
    // The first four blocks fill the FFT history and yield no frame.
    EXPECT_EQ (r.waveform->overviewPeak.size(), track.samples.size() / 512 - 3);
    EXPECT_FALSE (r.waveform->kickTimes.empty());
    EXPECT_EQ (r.waveform->overviewPeak[0], 0); // lead silence

    ASSERT_FALSE (r.beatAnchors.empty());
    EXPECT_TRUE (r.beatAnchors[0].isOrigin);
    EXPECT_GT (r.anchorCoverage, 0.8);
    EXPECT_EQ (r.tempoClass, AnalysisEngine::steadyTempo);

    ASSERT_FALSE (progress.empty());
    EXPECT_EQ (progress.front(), std::make_pair (0.02, 1));
    // The last report is 0.78, not 1.0, so a caller must take the return of analyseFile as the end
    // and not wait for full progress.
    EXPECT_EQ (progress.back(), std::make_pair (0.78, 3));
    EXPECT_NE (std::find (progress.begin(), progress.end(), std::make_pair (0.64, 2)), progress.end());
    // Equal neighbours are allowed; progress may pause but must not run backwards.
    for (size_t i = 1; i < progress.size(); ++i)
        EXPECT_GE (progress[i].first, progress[i - 1].first);
}

TEST (AnalysisPipeline, MonoFileAnalysesLikeIdenticalStereo)
{
    kelvotest::DrumTrackSpec spec;
    spec.bpm = 132.0;
    spec.seconds = 20.0;
    const auto mono = analyse (drumFile ("mono", spec, 1));
    const auto stereo = analyse (drumFile ("stereo", spec, 2));
    ASSERT_TRUE (mono.ok && stereo.ok);
    // Exact comparison on purpose: reducing two identical channels to one must give the same
    // signal as the mono file, without any change in level.
    EXPECT_EQ (mono.bpm, stereo.bpm);
    EXPECT_EQ (mono.firstBeat, stereo.firstBeat);
    EXPECT_EQ (mono.firstDownbeat, stereo.firstDownbeat);
    EXPECT_EQ (mono.key, stereo.key);
    ASSERT_TRUE (mono.waveform && stereo.waveform);
    EXPECT_EQ (mono.waveform->detailPeak, stereo.waveform->detailPeak);
    EXPECT_EQ (mono.waveform->overviewLow, stereo.waveform->overviewLow);
    EXPECT_EQ (mono.beatAnchors.size(), stereo.beatAnchors.size());
}

TEST (AnalysisPipeline, DetailDecimationFollowsTheSampleRate)
{
    const auto folder = kelvotest::freshFolder ("rates");
    const auto noise = kelvotest::makeNoise (3.0, 48000.0, 0.3f, 3);
    const auto r = analyse (kelvotest::writeWav (folder.getChildFile ("n48.wav"), noise, 48000.0));
    ASSERT_TRUE (r.ok);
    ASSERT_NE (r.waveform, nullptr);
    // 48000 / 441 is 108.8, and the nearest whole step is 109 samples per point, so the real rate
    // is about 440.4 points per second. Code that turns points into seconds has to use detailRate
    // instead of a fixed 441.
    EXPECT_NEAR (r.waveform->detailRate, 48000.0 / 109.0, 1e-9);
    EXPECT_EQ (r.waveform->detailPeak.size(), (size_t)std::ceil (noise.size() / 109.0));
}

TEST (AnalysisPipeline, BadInputGivesAnErrorTextNeverACrash)
{
    const auto folder = kelvotest::freshFolder ("bad");

    // Not audio at all.
    const auto garbage = folder.getChildFile ("garbage.wav");
    garbage.replaceWithText ("this is not a RIFF file");
    // A file with unreadable content and a file that does not exist end in the same error text.
    for (const auto& file : { garbage, folder.getChildFile ("missing.mp3") })
    {
        const auto r = analyse (file);
        EXPECT_FALSE (r.ok);
        EXPECT_EQ (r.error, juce::String ("Datei nicht lesbar"));
        EXPECT_EQ (r.waveform, nullptr);
    }

    // One second of an A minor chord: too short for tempo, but it has a key.
    kelvotest::ChordSpec chord;
    // Semitones above C, so 9 is A.
    chord.tonic = 9;
    chord.minor = true;
    chord.seconds = 1.0;
    chord.bpm = 60.0; // one chord over the whole second
    const auto shortOne = analyse (kelvotest::writeWav (folder.getChildFile ("short.wav"),
                                                        kelvotest::makeChordProgression (chord), 44100.0));
    // ok stays true although no tempo was found; callers have to look at error or bpm as well.
    EXPECT_TRUE (shortOne.ok);
    // fromUTF8 is needed for the ü, since the plain juce::String constructor expects ASCII text.
    EXPECT_EQ (shortOne.error, juce::String::fromUTF8 ("Datei zu kurz für eine Analyse"));
    EXPECT_EQ (shortOne.key, juce::String ("Am"));
    EXPECT_EQ (shortOne.bpm, 0.0);
    EXPECT_EQ (shortOne.waveform, nullptr);

    // Silence: no key, no beats, a waveform of zeros.
    const auto silence = analyse (kelvotest::writeWav (folder.getChildFile ("silence.wav"),
                                                       std::vector<float> (44100 * 30, 0.0f), 44100.0));
    EXPECT_TRUE (silence.ok);
    EXPECT_TRUE (silence.key.isEmpty());
    EXPECT_EQ (silence.error, juce::String ("Keine erkennbaren Beats"));
    EXPECT_EQ (silence.bpm, 0.0);
    // Unlike the one-second file, silence of sufficient length does get a waveform.
    ASSERT_NE (silence.waveform, nullptr);
    for (auto v : silence.waveform->overviewPeak)
        ASSERT_EQ (v, 0);
    EXPECT_TRUE (silence.beatAnchors.empty());

    // 173 frames: long enough to analyse, but not longer than two of the longest tempo lags.
    const auto brief = analyse (kelvotest::writeWav (folder.getChildFile ("brief.wav"),
                                                     std::vector<float> (176 * 512, 0.0f), 44100.0));
    // These samples are all zero too, yet the text differs from the 30 s of silence: the length
    // check has to come before the search for beats.
    EXPECT_EQ (brief.error, juce::String::fromUTF8 ("Zu wenig Material für die Tempoerkennung"));
    EXPECT_NE (brief.waveform, nullptr);

    // White noise: whatever tempo comes out, it carries a low confidence.
    const auto noise = analyse (kelvotest::writeWav (
        folder.getChildFile ("noise.wav"), kelvotest::makeNoise (30.0, 44100.0, 0.5f, 11), 44100.0));
    EXPECT_TRUE (noise.ok);
    EXPECT_LT (noise.confidence, 0.5);
    // Printed for information only; coverage and key of noise are not asserted.
    std::printf ("noise: bpm %.2f confidence %.2f coverage %.2f key '%s'\n", noise.bpm, noise.confidence,
                 noise.anchorCoverage, noise.key.toRawUTF8());
}

TEST (AnalysisPipeline, CancelStopsAtOnce)
{
    kelvotest::DrumTrackSpec spec;
    spec.seconds = 30.0;
    const auto file = drumFile ("cancel", spec);
    int asked = 0;
    // The callback answers false three times and true on the fourth call.
    const auto r =
        AnalysisEngine::analyseFile (kelvotest::basicFormats(), file, [&] { return ++asked > 3; }, {});
    // Cancelling does not clear ok, so ok alone cannot tell a cancelled run from a finished one.
    EXPECT_TRUE (r.ok);
    EXPECT_EQ (r.waveform, nullptr);
    EXPECT_EQ (r.bpm, 0.0);
    // Exactly four calls prove that the callback is not asked again once it has returned true.
    EXPECT_EQ (asked, 4);
}

TEST (AnalysisPipeline, KeyOfChordProgressions)
{
    // Indexed by tonic. The spelling matters because keys are compared as text: a result of C#
    // would count as wrong where Db is expected.
    const char* names[]{ "C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B" };
    const auto folder = kelvotest::freshFolder ("keys");
    int right = 0, total = 0;
    for (int tonic = 0; tonic < 12; tonic += 1)
        for (bool minor : { false, true })
        {
            // Every tonic once per mode; drums under every other tonic keep the run short.
            const bool drums = tonic % 2 == 1;
            kelvotest::ChordSpec spec;
            spec.tonic = tonic;
            spec.minor = minor;
            spec.drums = drums;
            spec.seconds = 8.0;
            // Major and minor of one tonic share a seed, and the + 1 keeps it from being 0.
            spec.seed = (uint32_t)(tonic + 1);
            const auto file = kelvotest::writeWav (
                folder.getChildFile (juce::String (tonic) + (minor ? "m" : "") + (drums ? "d" : "") + ".wav"),
                kelvotest::makeChordProgression (spec), 44100.0);
            const auto r = analyse (file);
            const auto expected = juce::String (names[tonic]) + (minor ? "m" : "");
            ++total;
            // A miss is counted and printed instead of failing at once, so one run lists all the
            // wrong keys.
            if (r.key == expected)
                ++right;
            else
                std::printf ("key: expected %s%s, got %s\n", expected.toRawUTF8(), drums ? " (drums)" : "",
                             r.key.toRawUTF8());
        }
    std::printf ("key accuracy: %d of %d\n", right, total);
    // Integer arithmetic: 24 cases give 24 * 9 / 10 = 21, so up to three misses pass.
    EXPECT_GE (right, total * 9 / 10);
}
