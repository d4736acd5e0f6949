/*
 * Carries out the command-line modes that end without a window. run() picks the mode, calls the
 * installer functions, gifProbe or runAutoMixBenchmark, and sends the resulting Outcome through
 * one lambda that logs and prints the line and turns ok into an exit code. The benchmark analyses
 * a folder's tracks one by one, checks each track against the one before it and writes the results
 * as a CSV table. Failures travel as Outcome values, so the modes share one way of reporting.
 */
#include "app/OneShotModes.h"

#include "analysis/AnalysisEngine.h"
#include "audiofile/AudioFileAccess.h"
#include "automix/PairCheck.h"
#include "core/CheckedFileWrite.h"
#include "imaging/GifLoader.h"
#include "install/AppInstall.h"

#include <ostream>

namespace oneshot
{
namespace
{
// What one CSV row needs of a track: the file name for the table and the figures for the pair
// check.
struct TrackRecord
{
    juce::String name;
    automix::PairTrackInfo info;
};

// Gets the length from the overview envelope: points divided by points per second, so 6000 points
// at 100 per second give 60 seconds. No waveform or no usable rate gives 0, which also avoids
// dividing by zero.
double envelopeSeconds (const std::shared_ptr<const WaveformData>& wave)
{
    if (wave == nullptr || wave->overviewRate <= 0.0)
        return 0.0;
    return (double)wave->overviewPeak.size() / wave->overviewRate;
}

// A file without a tempo above 0 comes back as an empty record with hasTempo false; the caller
// must look at the flag before using the record.
TrackRecord analyse (juce::AudioFormatManager& formats, const juce::File& file, bool& hasTempo)
{
    const auto result = AnalysisEngine::analyseFile (formats, file, {}, {});
    TrackRecord record;
    hasTempo = result.bpm > 0.0;
    if (!hasTempo)
        return record;

    record.name = file.getFileName();
    auto& info = record.info;
    info.bpm = result.bpm;
    info.beatConfidence = result.confidence;
    info.downbeat = result.firstDownbeat;
    info.downbeatConfidence = result.downbeatConfidence;
    info.key = result.key;
    info.duration = envelopeSeconds (result.waveform);

    const auto main = automix::findMainSection (result.waveform, result.bpm, result.firstBeat,
                                                result.firstDownbeat, info.duration);
    // Without a main section the cue-out is -1, which cannot be mistaken for a time in the track,
    // while the cue-in falls back to the start.
    info.cueOut = main.found ? main.mainEnd : -1.0;
    info.cueIn = main.found ? main.mainStart : 0.0;
    info.introBars = main.found ? main.introBars : 0.0;
    return record;
}

// The text goes to a temporary file beside the target, which replaces the target only after a
// complete write. If the write fails, the second step is skipped and an older table stays as it
// was.
bool writeThroughTemporary (const juce::File& target, const juce::String& text)
{
    juce::TemporaryFile temporary (target);
    return kelvo::writeWholeFileChecked (temporary.getFile(), text.toRawUTF8(), text.getNumBytesAsUTF8()) &&
           temporary.overwriteTargetFileWithTemporary();
}

// Relative paths are taken from the working folder; no value gives no file.
juce::File fileFromArgument (const juce::String& path)
{
    return path.isEmpty() ? juce::File() : juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

void report (const juce::String& line, std::ostream& out)
{
    juce::Logger::writeToLog (line);
    // std::endl flushes, so a script reading the output has the line before the process ends.
    out << line << std::endl;
}
} // namespace

Outcome gifProbe (const juce::File& file)
{
    // A missing file and an unreadable one both give no frames and share the failure branch; the
    // second existsAsFile() call there chooses the wording.
    const auto frames = file.existsAsFile() ? loadAnimationFrames (file) : std::vector<GifFrame>{};
    Outcome outcome;
    outcome.line = "GIF-PROBE frames=" + juce::String ((int)frames.size());
    if (frames.empty())
    {
        outcome.ok = false;
        outcome.line << (file.existsAsFile() ? " Fehler: kein lesbares GIF: "
                                             : " Fehler: Datei nicht gefunden: ")
                     << file.getFullPathName();
        return outcome;
    }
    const auto& image = frames.front().image;
    // Size and delay come from the first frame alone; an invalid image is shown as 0x0.
    outcome.line << " size=" << (image.isValid() ? image.getWidth() : 0) << "x"
                 << (image.isValid() ? image.getHeight() : 0) << " delay0=" << frames.front().delayMs << "ms";
    return outcome;
}

// Quotes inside the text are doubled before it is wrapped: a"b,c becomes "a""b,c". Text with none
// of the four characters passes unchanged.
juce::String csvField (const juce::String& text)
{
    if (!text.containsAnyOf (",\"\r\n"))
        return text;
    return "\"" + text.replace ("\"", "\"\"") + "\"";
}

Outcome runAutoMixBenchmark (const juce::File& folder)
{
    if (!folder.isDirectory())
        return { "AUTOMIX-BENCHMARK: Fehler: Ordner nicht gefunden: " + folder.getFullPathName(), false };

    juce::AudioFormatManager formats;
    audiofile::registerFormats (formats);

    auto files = folder.findChildFiles (juce::File::findFiles, false, benchmarkPatterns);
    // The order of a folder scan is not fixed, and the pairs are made of neighbours, so sorting
    // keeps the table the same from run to run.
    files.sort();

    std::vector<TrackRecord> records;
    for (const auto& file : files)
    {
        bool hasTempo = false;
        auto record = analyse (formats, file, hasTempo);
        if (hasTempo)
            records.push_back (std::move (record));
    }

    // The column order must match the fields joined in the loop below, twelve in each.
    juce::StringArray lines{
        "trackA,trackB,bpmA,bpmB,keyA,keyB,downA,downB,compatible,bpmErrPct,keyCost,score"
    };
    int compatible = 0;
    // Starting at 1 pairs each track with its predecessor, and no or one record gives no pairs.
    // Files without a tempo were left out, so of three files whose middle one has none, the first
    // and third form a pair.
    for (size_t i = 1; i < records.size(); ++i)
    {
        const auto& a = records[i - 1];
        const auto& b = records[i];
        const auto check =
            automix::checkTrackPair (a.info, b.info, benchmarkTempoTolerance, benchmarkMinConfidence);
        if (check.compatible)
            ++compatible;
        lines.add (juce::StringArray{ csvField (a.name), csvField (b.name), juce::String (a.info.bpm, 1),
                                      juce::String (b.info.bpm, 1), csvField (a.info.key),
                                      csvField (b.info.key), juce::String (a.info.downbeat, 2),
                                      juce::String (b.info.downbeat, 2), check.compatible ? "1" : "0",
                                      juce::String (check.bpmError * 100.0, 1),
                                      juce::String (check.keyCost, 2), juce::String (check.score, 3) }
                       .joinIntoString (","));
    }

    const auto csv = folder.getChildFile (benchmarkFileName);
    if (!writeThroughTemporary (csv, lines.joinIntoString ("\r\n")))
        return { "AUTOMIX-BENCHMARK: Fehler: CSV nicht schreibbar: " + csv.getFullPathName(), false };

    // One pair fewer than tracks: 4 tracks give 3 pairs; the lower limit keeps an empty folder at
    // 0 instead of -1.
    const int pairs = juce::jmax (0, (int)records.size() - 1);
    return { "AUTOMIX-BENCHMARK: " + juce::String ((int)records.size()) + " Tracks, " + juce::String (pairs) +
                 " Paare, " + juce::String (compatible) + " kompatibel -> " + csv.getFullPathName(),
             true };
}

std::optional<int> run (const cmdline::Arguments& args, std::ostream& out)
{
    const auto finish = [&out] (const Outcome& outcome)
    {
        report (outcome.line, out);
        return outcome.ok ? 0 : 1;
    };
    switch (cmdline::oneShotMode (args))
    {
    case cmdline::OneShotMode::uninstall:
    {
        juce::String error;
        juce::Logger::writeToLog (juce::String::fromUTF8 ("Uninstall angestoßen"));
        const bool ok = appinstall::uninstall (error);
        return finish ({ appinstall::uninstallResultLine (ok, error), ok });
    }
    case cmdline::OneShotMode::installStatus:
        return finish ({ appinstall::installStatusLine(), true });
    case cmdline::OneShotMode::install:
    {
        juce::String error;
        const bool ok = appinstall::install ({ true, false }, error);
        return finish ({ appinstall::installResultLine (ok, error), ok });
    }
    case cmdline::OneShotMode::gifProbe:
        // An empty path becomes an empty File, which gifProbe reports as not found, so a missing
        // value still gives a line and exit code 1.
        return finish (gifProbe (fileFromArgument (cmdline::pathValue (args.lastValue ("--gif-probe=")))));
    case cmdline::OneShotMode::automixBenchmark:
        return finish (runAutoMixBenchmark (
            fileFromArgument (cmdline::pathValue (args.lastValue ("--automix-benchmark=")))));
    case cmdline::OneShotMode::none:
        break;
    }
    // Tells the caller that nothing was run, as opposed to exit code 0.
    return std::nullopt;
}
} // namespace oneshot
