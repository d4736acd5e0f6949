// Command-line tool for the aubio comparison (bench/compare_with_aubio.py):
//   kelvo_analyse_files <file>...            full analysis of each file, one line per file
//   kelvo_analyse_files --write-synthetic D  writes the tracker's synthetic drum set into D
//   kelvo_analyse_files --dump D <file>...   as above, and writes every field of each result
//                                            (grid, anchors, waveform, kicks) to D/<name>.txt,
//                                            for comparing two builds with compare_dumps.py
// Output lines: "path<TAB>bpm<TAB>confidence<TAB>key<TAB>seconds of analysis<TAB>seconds of audio<TAB>error".
// Runs on one thread and reads files the way the analysis thread does: the program's formats
// (JUCE's WAV and AIFF, FFmpeg for every compressed format) through the same opening path, which
// refuses FIFOs, devices and folders without blocking, so its timings and its answers to bad
// files are the program's.

#include "analysis/AnalysisEngine.h"
#include "analysis/tests/SyntheticDrums.h"
#include "audiofile/AudioFileAccess.h"
#include "bench/AnalysisDump.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <cstdio>
#include <fstream>

namespace
{
// The beat-grid tracker's synthetic set; the name carries the true tempo after "@".
std::vector<kelvotest::DrumTrackSpec> syntheticSet()
{
    std::vector<kelvotest::DrumTrackSpec> set;
    auto add = [&] (const char* name, double bpm, double silence, auto tweak)
    {
        kelvotest::DrumTrackSpec s;
        s.name = name;
        s.bpm = bpm;
        s.leadSilence = silence;
        s.seed = (uint32_t)(set.size() + 1);
        tweak (s);
        set.push_back (s);
    };
    auto plain = [] (kelvotest::DrumTrackSpec&) {};
    add ("clean-70", 70.0, 0.0, plain);
    add ("clean-96", 96.0, 0.31, plain);
    add ("clean-120", 120.0, 0.0, plain);
    add ("clean-128-silence", 128.0, 4.2, plain);
    add ("clean-140", 140.0, 0.17, plain);
    add ("clean-174", 174.0, 0.05, plain);
    add ("swing-100", 100.0, 0.0, [] (kelvotest::DrumTrackSpec& s) { s.swing = 0.33; });
    add ("fills-124", 124.0, 0.0, [] (kelvotest::DrumTrackSpec& s) { s.fills = true; });
    add ("bass-122", 122.0, 0.0, [] (kelvotest::DrumTrackSpec& s) { s.bass = true; });
    add ("noise-132", 132.0, 0.0, [] (kelvotest::DrumTrackSpec& s) { s.noise = 0.05; });
    add ("halftime-85", 85.0, 0.0, [] (kelvotest::DrumTrackSpec& s) { s.kickOnEveryBeat = false; });
    add ("all-155", 155.0, 2.5,
         [] (kelvotest::DrumTrackSpec& s)
         {
             s.swing = 0.2;
             s.fills = true;
             s.bass = true;
             s.noise = 0.03;
         });
    return set;
}

using analysisdump::dumpResult;

int writeSynthetic (const juce::File& folder)
{
    folder.createDirectory();
    juce::WavAudioFormat wav;
    for (const auto& spec : syntheticSet())
    {
        const auto track = kelvotest::makeDrumTrack (spec);
        const auto file =
            folder.getChildFile (juce::String (spec.name) + "@" + juce::String (spec.bpm) + ".wav");
        file.deleteFile();
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (file), track.sampleRate, 1, 16, {}, 0));
        if (writer == nullptr)
            return 1;
        const float* channels[]{ track.samples.data() };
        writer->writeFromFloatArrays (channels, 1, (int)track.samples.size());
        std::printf ("%s\n", file.getFullPathName().toRawUTF8());
    }
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    if (argc == 3 && juce::String (argv[1]) == "--write-synthetic")
        return writeSynthetic (juce::File (juce::String::fromUTF8 (argv[2])));

    juce::AudioFormatManager formats;
    audiofile::registerFormats (formats);
    int first = 1;
    juce::File dumpFolder;
    if (argc >= 3 && juce::String (argv[1]) == "--dump")
    {
        dumpFolder = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[2]));
        dumpFolder.createDirectory();
        first = 3;
    }
    for (int i = first; i < argc; ++i)
    {
        const juce::File file (
            juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[i])));
        double audioSeconds = 0.0;
        if (const auto reader = audiofile::openReader (formats, file); reader != nullptr)
            audioSeconds =
                reader->sampleRate > 0.0 ? (double)reader->lengthInSamples / reader->sampleRate : 0.0;
        const auto start = juce::Time::getMillisecondCounterHiRes();
        const auto r = AnalysisEngine::analyseFile (formats, file, {}, {});
        const auto seconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
        std::printf ("%s\t%.3f\t%.3f\t%s\t%.4f\t%.2f\t%s\n", file.getFullPathName().toRawUTF8(), r.bpm,
                     r.confidence, r.key.toRawUTF8(), seconds, audioSeconds, r.error.toRawUTF8());
        std::fflush (stdout);
        if (dumpFolder != juce::File())
            dumpResult (dumpFolder.getChildFile (file.getFileName() + ".txt"), r);
    }
    return 0;
}
