// The GIF probe and the AutoMix benchmark run in the real program without a display, print one
// line and end with exit code 0; a snapshot run writes its PNG and quits by itself.

#include "automix/tests/ScriptedTrack.h"
#include "core/RegularFile.h"
#include "testing/ChildProgram.h"
#include "testing/TestEnvironment.h"

#include <gif_lib.h>
#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdlib>

namespace
{
// Share of a snapshot's pixels that a staged mixer page changes at least.
constexpr double minStagedPageShare = 0.03;

// A home of its own for the program's settings and log, and no display.
class Home
{
public:
    // Points this process's environment at a fresh folder; programs started afterwards inherit it,
    // so a Home has to exist before runProgram() is called. The old values are saved first. The
    // display setting is removed unless asked for, so a mode that needs a display cannot pass
    // unnoticed.
    explicit Home (bool withDisplay = false) : home (kelvotest::freshFolder ("oneshot-home"))
    {
        for (auto* name : { "HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "DISPLAY" })
            if (const auto* value = std::getenv (name))
                saved.set (name, juce::String::fromUTF8 (value));
        ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        ::setenv ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toRawUTF8(), 1);
        ::setenv ("XDG_DATA_HOME", home.getChildFile (".local/share").getFullPathName().toRawUTF8(), 1);
        if (!withDisplay)
            ::unsetenv ("DISPLAY");
    }

    // Restores the old environment for the tests that follow. A variable without a saved value did
    // not exist before and is removed, not set to empty, because programs can tell the two apart.
    ~Home()
    {
        for (auto* name : { "HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "DISPLAY" })
            if (saved.containsKey (name))
                ::setenv (name, saved[name].toRawUTF8(), 1);
            else
                ::unsetenv (name);
    }

    juce::File home;
    // Holds just the variables that were set when the object was made; a missing name means the
    // variable was unset.
    juce::StringPairArray saved;
};

struct Run
{
    // Stays at 255 when the program could not be started, which matches neither of the expected
    // codes 0 and 1.
    juce::uint32 code = 255;
    juce::String output;
};

// Runs the real program to its end and returns its exit code and everything it printed. The
// program path goes in front, so callers pass just the options.
Run runProgram (juce::StringArray arguments)
{
    arguments.insert (0, KELVO_PROGRAM_PATH);
    Run r;
    kelvotest::ChildProgram program;
    if (!program.start (arguments))
        return r;
    // Reading comes before waiting: a program that fills the output pipe would block, and a wait
    // without reading would then run into its limit.
    r.output = program.readAllProcessOutput();
    // The limit is five minutes, since the benchmark analyses whole tracks.
    program.waitForProcessToFinish (300000);
    r.code = program.getExitCode();
    return r;
}

// giflib hands encoded bytes to this callback and takes a returned count other than n as an error.
// UserData is the pointer given to EGifOpen, here the output stream, which must therefore outlive
// the encoder.
int writeToFile (GifFileType* gif, const GifByteType* data, int n)
{
    static_cast<juce::FileOutputStream*> (gif->UserData)->write (data, (size_t)n);
    return n;
}

// frames frames of width x height with the given delay in hundredths of a second.
void writeGif (const juce::File& file, int width, int height, int frames, int delayHundredths)
{
    file.getParentDirectory().createDirectory();
    // A JUCE file output stream appends to an existing file, so an older one has to go first.
    file.deleteFile();
    juce::FileOutputStream out (file);
    // An ASSERT in a helper leaves just the helper; the calling test goes on and fails at its own
    // checks.
    ASSERT_TRUE (out.openedOk());
    int error = 0;
    GifFileType* gif = EGifOpen (&out, writeToFile, &error);
    ASSERT_NE (gif, nullptr);
    const GifColorType colours[2] = { { 0, 0, 0 }, { 255, 0, 0 } };
    ColorMapObject* map = GifMakeMapObject (2, colours);
    // Selects GIF89a, the version that knows the graphics control extension carrying the frame
    // delay.
    EGifSetGifVersion (gif, true);
    EGifPutScreenDesc (gif, width, height, 1, 0, map);
    std::vector<GifPixelType> row ((size_t)width);
    for (int f = 0; f < frames; ++f)
    {
        GraphicsControlBlock gcb{};
        gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
        gcb.DelayTime = delayHundredths;
        gcb.TransparentColor = NO_TRANSPARENT_COLOR;
        GifByteType ext[4];
        const auto n = EGifGCBToExtension (&gcb, ext);
        // The extension applies to the image that follows it, so it has to be written before each
        // image descriptor.
        EGifPutExtension (gif, GRAPHICS_EXT_FUNC_CODE, (int)n, ext);
        EGifPutImageDesc (gif, 0, 0, width, height, false, nullptr);
        // Frames alternate between colour 0, black, and colour 1, red, so neighbouring frames
        // differ.
        std::fill (row.begin(), row.end(), (GifPixelType)(f % 2));
        for (int y = 0; y < height; ++y)
            EGifPutLine (gif, row.data(), width);
    }
    // Closing writes the end of the GIF and frees the encoder. giflib made its own copy of the
    // colour map, so ours is freed separately.
    EGifCloseFile (gif, &error);
    GifFreeMapObject (map);
}

// Renders a track with an intro, a main part and an outro on one chord, and saves it as a 16-bit
// mono WAV. Roots count semitones from C: 9 with minor gives A minor, 0 without it C major.
void writeTrack (const juce::File& file, double bpm, int chordRoot, bool minor)
{
    kelvotest::TrackScript script;
    script.bpm = bpm;
    script.parts = { { kelvotest::PartKind::intro, 8, chordRoot, minor },
                     { kelvotest::PartKind::main, 16, chordRoot, minor },
                     { kelvotest::PartKind::outro, 8, chordRoot, minor } };
    const auto mono = kelvotest::renderScript (script);
    file.getParentDirectory().createDirectory();
    // Deleted first for the same reason as in writeGif(): the stream would otherwise append to the
    // old audio.
    file.deleteFile();
    juce::WavAudioFormat wav;
    // The writer owns the stream. The WAV header is completed when the writer is destroyed at the
    // end of the function, so the file must not be read earlier.
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), script.sampleRate, 1, 16, {}, 0));
    ASSERT_NE (writer, nullptr);
    const float* channels[] = { mono.data() };
    writer->writeFromFloatArrays (channels, 1, (int)mono.size());
}

// Fields of one CSV line; quoted fields may hold commas and doubled quotes.
juce::StringArray csvFields (const juce::String& line)
{
    // Quotes are dropped and commas inside them kept: "a, 120.wav",b 122.wav gives the two fields
    // a, 120.wav and b 122.wav.
    juce::StringArray fields;
    juce::String field;
    bool quoted = false;
    for (int i = 0; i < line.length(); ++i)
    {
        const auto c = line[i];
        // A doubled quote inside a quoted field stands for one quote, so the second is skipped.
        // For the last character, line[i + 1] is the terminating zero, so a closing quote at the
        // end of the line is not mistaken for a doubled one.
        if (quoted && c == '"' && line[i + 1] == '"')
        {
            field << '"';
            ++i;
        }
        else if (c == '"')
            quoted = !quoted;
        else if (c == ',' && !quoted)
        {
            fields.add (field);
            field.clear();
        }
        else
            field << juce::String::charToString (c);
    }
    // The last field has no comma after it and is added here, so an empty line yields one empty
    // field.
    fields.add (field);
    return fields;
}

// Twelve columns. The test below reads them by index: 4 and 5 are the keys, 8 is compatible, 9 the
// tempo error and 11 the score, so a changed order has to be followed there.
const juce::String csvHeader =
    "trackA,trackB,bpmA,bpmB,keyA,keyB,downA,downB,compatible,bpmErrPct,keyCost,score";
} // namespace

TEST (OneShotProcess, GifProbeReportsFramesSizeAndFirstDelay)
{
    Home home;
    // The folder name looks like an option, so the program must not mistake part of the path for
    // one.
    const auto folder = kelvotest::freshFolder ("gif-probe").getChildFile ("--nofx");
    const auto gif = folder.getChildFile ("three.gif");
    writeGif (gif, 20, 10, 3, 5);
    // A single frame without a delay: the probe is expected to report 100 ms for it, not 0.
    writeGif (folder.getChildFile ("one.gif"), 7, 9, 1, 0);

    struct Case
    {
        juce::StringArray arguments;
        juce::String line;
    };
    // In the second case the first path does not exist and the second is in quotes; the result
    // must come from the second, with its quotes removed. A folder counts as a file not found,
    // while an existing file that is no GIF gets a message of its own.
    const Case cases[] = {
        { { "--gif-probe=" + gif.getFullPathName() }, "GIF-PROBE frames=3 size=20x10 delay0=50ms" },
        { { "--gif-probe=/no/such.gif", "--gif-probe=\"" + gif.getFullPathName() + "\"" },
          "GIF-PROBE frames=3 size=20x10 delay0=50ms" },
        { { "--gif-probe=" + folder.getChildFile ("one.gif").getFullPathName() },
          "GIF-PROBE frames=1 size=7x9 delay0=100ms" },
        { { "--gif-probe=" + folder.getChildFile ("missing.gif").getFullPathName() },
          "GIF-PROBE frames=0 Fehler: Datei nicht gefunden: " +
              folder.getChildFile ("missing.gif").getFullPathName() },
        { { "--gif-probe=" + folder.getFullPathName() },
          "GIF-PROBE frames=0 Fehler: Datei nicht gefunden: " + folder.getFullPathName() },
        { { "--gif-probe=" + folder.getChildFile ("notes.gif").getFullPathName() },
          "GIF-PROBE frames=0 Fehler: kein lesbares GIF: " +
              folder.getChildFile ("notes.gif").getFullPathName() },
    };
    // The table holds nothing but paths, so it is enough that this file exists before the first
    // run.
    folder.getChildFile ("notes.gif").replaceWithText ("not a picture");
    for (const auto& c : cases)
    {
        const auto run = runProgram (c.arguments);
        // A probe that read no frame failed, and says why.
        EXPECT_EQ (run.code, c.line.contains ("Fehler") ? 1u : 0u) << run.output;
        // The added line end makes sure that nothing follows the expected text on its line.
        EXPECT_TRUE (run.output.contains (c.line + "\n")) << c.arguments.joinIntoString (" ") << "\n"
                                                          << run.output;
        // No display is set here, so a message about it would mean that the probe tried to open
        // one.
        EXPECT_FALSE (run.output.contains ("DISPLAY")) << run.output;
    }
}

TEST (OneShotProcess, AutoMixBenchmarkWritesAQuotedPairTable)
{
    Home home;
    const auto folder = kelvotest::freshFolder ("automix-benchmark");
    // The comma in this name forces quotes in the CSV; the other names need none.
    writeTrack (folder.getChildFile ("a, 120.wav"), 120.0, 9, true);
    writeTrack (folder.getChildFile ("b 122.wav"), 122.0, 9, true);
    writeTrack (folder.getChildFile ("c 90.wav"), 90.0, 0, false);
    // Lies in a subfolder and must not be counted: the summary below names 3 tracks, not 4.
    writeTrack (folder.getChildFile ("sub/d 120.wav"), 120.0, 9, true);
    const auto csv = folder.getChildFile ("automix_benchmark.csv");

    // The generated tracks' tempo confidence stays near 0.4, below the pair check's 0.5, so no
    // pair is mixable; the 120/122 pair still shows its small tempo error and equal keys.
    const auto run = runProgram ({ "--automix-benchmark=" + folder.getFullPathName() });
    EXPECT_EQ (run.code, 0u) << run.output;
    // Pairs are neighbours in name order, a with b and b with c, so three tracks give 2 pairs and
    // not the 3 possible combinations.
    EXPECT_TRUE (run.output.contains ("AUTOMIX-BENCHMARK: 3 Tracks, 2 Paare, 0 kompatibel -> " +
                                      csv.getFullPathName() + "\n"))
        << run.output;

    juce::MemoryBlock bytes;
    // Loaded as raw bytes, because reading the file as a string may drop a byte order mark and
    // hide it from the check below.
    ASSERT_TRUE (csv.loadFileAsData (bytes));
    const auto text = bytes.toString();
    EXPECT_FALSE (text.startsWithChar (0xfeff));
    EXPECT_FALSE (text.endsWith ("\n"));
    // Once each CR LF pair is taken out, a CR or LF that remains must have stood alone.
    EXPECT_FALSE (text.replace ("\r\n", "").containsAnyOf ("\r\n")) << "only CR LF line ends";
    const auto lines = juce::StringArray::fromTokens (text.replace ("\r\n", "\n"), "\n", "");
    // The header and two pairs. As no line end follows the last row, there is no empty fourth
    // entry.
    ASSERT_EQ (lines.size(), 3) << text;
    EXPECT_EQ (lines[0], csvHeader);
    EXPECT_TRUE (lines[1].startsWith ("\"a, 120.wav\",b 122.wav,")) << lines[1];

    const double expectedBpm[][2] = { { 120.0, 122.0 }, { 122.0, 90.0 } };
    const char* const names[][2] = { { "a, 120.wav", "b 122.wav" }, { "b 122.wav", "c 90.wav" } };
    for (int pair = 0; pair < 2; ++pair)
    {
        const auto fields = csvFields (lines[pair + 1]);
        ASSERT_EQ (fields.size(), 12) << lines[pair + 1];
        EXPECT_EQ (fields[0], names[pair][0]);
        EXPECT_EQ (fields[1], names[pair][1]);
        const double bpmA = fields[2].getDoubleValue(), bpmB = fields[3].getDoubleValue();
        EXPECT_NEAR (bpmA, expectedBpm[pair][0], 0.5);
        EXPECT_NEAR (bpmB, expectedBpm[pair][1], 0.5);
        EXPECT_EQ (fields[8], "0");
        EXPECT_EQ (fields[11], "0.000");
        // The error is relative to track A: 120 against 122 gives 2 / 120 * 100 = 1.67, and 122
        // against 90 gives 32 / 122 * 100 = 26.2. It is recomputed from the tempos in the same
        // row, so the small tolerance just has to cover rounding.
        EXPECT_NEAR (fields[9].getDoubleValue(), std::abs (bpmA - bpmB) / bpmA * 100.0, 0.06)
            << lines[pair + 1];
        std::cout << "[ figures  ] pair " << pair + 1 << ": " << lines[pair + 1] << "\n";
    }
    // Both A minor tracks carry the same key, the C major one another.
    const auto first = csvFields (lines[1]), second = csvFields (lines[2]);
    EXPECT_TRUE (first[4].isNotEmpty());
    EXPECT_EQ (first[4], first[5]);
    // Track b stands second in the first row and first in the second row, and must show the same
    // key in both.
    EXPECT_EQ (second[4], first[5]);
    EXPECT_NE (second[5], second[4]);
}

TEST (OneShotProcess, AutoMixBenchmarkOfAnEmptyFolderWritesTheHeaderOnly)
{
    Home home;
    const auto folder = kelvotest::freshFolder ("automix-benchmark-empty");
    folder.getChildFile ("notes.txt").replaceWithText ("no audio");
    // The path is passed in quotes, which the program has to remove before it looks for the
    // folder.
    const auto run = runProgram ({ "--automix-benchmark=\"" + folder.getFullPathName() + "\"" });
    EXPECT_EQ (run.code, 0u) << run.output;
    EXPECT_TRUE (run.output.contains ("AUTOMIX-BENCHMARK: 0 Tracks, 0 Paare, 0 kompatibel -> "))
        << run.output;
    // With no pair the file is exactly the header, again without a line end.
    EXPECT_EQ (folder.getChildFile ("automix_benchmark.csv").loadFileAsString(), csvHeader);
}

// A benchmark or snapshot that cannot do its work says so and ends with exit code 1 (also as
// root, which writes into read-only folders: the CSV's name is taken by a folder).
TEST (OneShotProcess, BenchmarkAndSnapshotReportWhatTheyCouldNotDo)
{
    // Keeps the display setting, because the snapshot runs in this test open a window.
    Home home (true);
    const auto root = kelvotest::freshFolder ("oneshot-failures");
    const auto missing = root.getChildFile ("no such folder");
    const auto blocked = root.getChildFile ("blocked");
    ASSERT_TRUE (blocked.getChildFile ("automix_benchmark.csv").createDirectory());
    // A file inside keeps the folder from being removed like an empty one to make room for the
    // CSV.
    ASSERT_TRUE (blocked.getChildFile ("automix_benchmark.csv").getChildFile ("keep").replaceWithText ("x"));
    const auto csv = blocked.getChildFile ("automix_benchmark.csv");
    // The parent folder does not exist, and the run must not leave a picture there.
    const auto png = root.getChildFile ("missing/shot.png");

    struct Case
    {
        juce::StringArray arguments;
        juce::String line;
    };
    const Case cases[] = {
        { { "--automix-benchmark=" + missing.getFullPathName() },
          "AUTOMIX-BENCHMARK: Fehler: Ordner nicht gefunden: " + missing.getFullPathName() },
        { { "--automix-benchmark=" + blocked.getFullPathName() },
          "AUTOMIX-BENCHMARK: Fehler: CSV nicht schreibbar: " + csv.getFullPathName() },
        { { "--snapshot=" + png.getFullPathName(), "--size=800x600" },
          "Snapshot: Bild nicht schreibbar: " + png.getFullPathName() },
        // Opens, but takes no byte.
        { { "--snapshot=/dev/full", "--size=800x600" }, "Snapshot: Bild nicht schreibbar: /dev/full" },
    };
    for (const auto& c : cases)
    {
        const auto run = runProgram (c.arguments);
        EXPECT_EQ (run.code, 1u) << c.arguments[0] << "\n" << run.output;
        EXPECT_TRUE (run.output.contains (c.line + "\n")) << c.arguments[0] << "\n" << run.output;
    }
    // The failed runs must leave things as they found them: the folder still blocks the CSV name.
    EXPECT_TRUE (csv.isDirectory());
    EXPECT_FALSE (png.exists());
    // The device must still be there and still be a device. A program that deletes or replaces its
    // target on failure could damage it when run as root.
    EXPECT_FALSE (kelvo::isRegularFile (juce::File ("/dev/full")));
    EXPECT_TRUE (juce::File ("/dev/full").exists());
}

TEST (SnapshotProcess, MainSnapshotWritesAPngOfTheSizedWindowAndKeepsTheDeckOption)
{
    Home home (true);
    const auto png = kelvotest::freshFolder ("snapshot").getChildFile ("main shot.png");
    // No PNG, so the decoding below succeeds just when the run has replaced the content.
    png.replaceWithText ("older file");

    // The size is given twice, first with a capital X; the checks below expect the first one, and
    // the 600 x 800 must not take effect. The theme file does not exist, which must not stop the
    // run.
    const auto run =
        runProgram ({ "--snapshot=\"" + png.getFullPathName() + "\"", "--size=1280X720", "--size=600x800",
                      "--decks=4", "--mixertab=streaming", "--themefile=/no/such/theme.xml",
                      "--snapshot-theme=40", "--vfx-black=0", "--vfx-black=1" });
    EXPECT_EQ (run.code, 0u) << run.output;

    juce::FileInputStream in (png);
    ASSERT_TRUE (in.openedOk());
    const auto image = juce::PNGImageFormat().decodeImage (in);
    ASSERT_TRUE (image.isValid()) << run.output;
    std::cout << "[ figures  ] snapshot " << image.getWidth() << "x" << image.getHeight() << "\n";
    // The content lies inside the window's frame.
    EXPECT_LE (image.getWidth(), 1280);
    EXPECT_GE (image.getWidth(), 1240);
    // 720 is less than the 800 the window's own limits demand, so a snapshot size is not raised to
    // that minimum.
    EXPECT_LE (image.getHeight(), 720);
    EXPECT_GE (image.getHeight(), 640);

    // The same window on the mixer's own page: the staged streaming page covers a large part of
    // it, while only the clock and the load figures change between two runs.
    const auto mixerPng = png.getSiblingFile ("mixer shot.png");
    const auto mixerRun = runProgram ({ "--snapshot=" + mixerPng.getFullPathName(), "--size=1280x720",
                                        "--mixertab=mixer", "--snapshot-theme=40" });
    EXPECT_EQ (mixerRun.code, 0u) << mixerRun.output;
    juce::FileInputStream mixerIn (mixerPng);
    ASSERT_TRUE (mixerIn.openedOk());
    const auto mixerImage = juce::PNGImageFormat().decodeImage (mixerIn);
    // An ASSERT, because the loop below reads both pictures at the same coordinates.
    ASSERT_EQ (mixerImage.getBounds(), image.getBounds());
    int differing = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y) != mixerImage.getPixelAt (x, y))
                ++differing;
    // The staged page must change more than 0.03 of the picture: for 1240 x 640, which is 793600
    // pixels, that is more than 23808.
    const double share = (double)differing / (image.getWidth() * image.getHeight());
    std::cout << "[ figures  ] streaming against mixer page: " << share * 100.0 << " % of pixels differ\n";
    EXPECT_GT (share, minStagedPageShare);

    // Gathers the settings files anywhere below the home, so the check does not depend on their
    // exact place.
    juce::String settingsText;
    for (const auto& entry : juce::RangedDirectoryIterator (home.home, true, "*.settings"))
        settingsText << entry.getFile().loadFileAsString();
    EXPECT_TRUE (settingsText.contains ("name=\"deckView\" val=\"4\"")) << settingsText;

    // An unreadable theme file is reported once, before the window; the second pass is silent.
    const auto log = home.home.getChildFile (".config/KelvoPro/kelvo.log").loadFileAsString();
    // The first and last position agree when the text occurs once, but also when it is absent,
    // both being -1. The check after this one rules that out.
    EXPECT_EQ (log.indexOf ("Theme-Datei nicht ladbar: /no/such/theme.xml"),
               log.lastIndexOf ("Theme-Datei nicht ladbar: /no/such/theme.xml"));
    EXPECT_TRUE (log.contains ("Theme-Datei nicht ladbar: /no/such/theme.xml")) << log;
    // Displays count from 1: the first display is blacked out, a 0 names none.
    EXPECT_TRUE (log.contains ("VFX BLACK display=1 state=ON")) << log;
    EXPECT_FALSE (log.contains ("VFX BLACK display=0")) << log;
}

TEST (SnapshotProcess, SettingsSnapshotWritesAPngOfTheStagedPage)
{
    Home home (true);
    const auto png = kelvotest::freshFolder ("snapshot-settings").getChildFile ("settings.png");

    // Asks for a size far larger than the settings window, so that obeying it would break the
    // upper bounds below.
    const auto run =
        runProgram ({ "--snapshot-settings=" + png.getFullPathName(), "--page=3", "--size=1920x1080" });
    EXPECT_EQ (run.code, 0u) << run.output;

    juce::FileInputStream in (png);
    ASSERT_TRUE (in.openedOk()) << run.output;
    const auto image = juce::PNGImageFormat().decodeImage (in);
    ASSERT_TRUE (image.isValid()) << run.output;
    std::cout << "[ figures  ] settings snapshot " << image.getWidth() << "x" << image.getHeight() << "\n";
    // "--size=" is not read here: the window keeps its fixed size.
    EXPECT_LE (image.getWidth(), 1100);
    EXPECT_GE (image.getWidth(), 1060);
    EXPECT_LE (image.getHeight(), 820);
    EXPECT_GE (image.getHeight(), 740);
}

TEST (SnapshotProcess, SetSnapshotWritesAPngOfTheSetCreatorPage)
{
    Home home (true);
    const auto png = kelvotest::freshFolder ("snapshot-set").getChildFile ("set.png");

    const auto run = runProgram ({ "--snapshot-set=" + png.getFullPathName(), "--empty", "--size=1024x768" });
    EXPECT_EQ (run.code, 0u) << run.output;

    juce::FileInputStream in (png);
    ASSERT_TRUE (in.openedOk()) << run.output;
    const auto image = juce::PNGImageFormat().decodeImage (in);
    ASSERT_TRUE (image.isValid()) << run.output;
    std::cout << "[ figures  ] set snapshot " << image.getWidth() << "x" << image.getHeight() << "\n";
    // The bounds leave up to 34 pixels of width and 78 of height for the window's frame.
    EXPECT_LE (image.getWidth(), 1024);
    EXPECT_GE (image.getWidth(), 990);
    EXPECT_LE (image.getHeight(), 768);
    EXPECT_GE (image.getHeight(), 690);
}

// Snapshot runs may run beside the user's own instance: none of them writes the settings (and
// with them the session) over that instance's values; only "--decks=" is kept.
TEST (SnapshotProcess, SnapshotRunsLeaveTheUsersSettingsFileAsItWas)
{
    Home home (true);
    const auto shots = kelvotest::freshFolder ("snapshot-untouched");
    const auto gif = shots.getChildFile ("jog.gif");
    writeGif (gif, 32, 32, 2, 10);
    // The place where the program looks for its settings under this home, so the runs really find
    // the values stored here.
    const auto settingsFile = home.home.getChildFile (".config/KelvoPro/Kelvo Pro.settings");
    ASSERT_TRUE (settingsFile.getParentDirectory().createDirectory());
    // The first-run mark keeps the wizard away. The deckView of 2 differs from the 4 asked for at
    // the end, and the session entry is a value that a run writing its own session would replace.
    const juce::String stored = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n"
                                "  <VALUE name=\"firstRunComplete\" val=\"1\"/>\n"
                                "  <VALUE name=\"language\" val=\"de\"/>\n"
                                "  <VALUE name=\"deckView\" val=\"2\"/>\n"
                                "  <VALUE name=\"session.deck0.file\" val=\"/music/newer.wav\"/>\n"
                                "</PROPERTIES>\n";
    // JUCE would otherwise write CR LF line ends, and the file would no longer equal the text it
    // is compared with after each run.
    ASSERT_TRUE (settingsFile.replaceWithText (stored, false, false, "\n"));

    // One run for each kind of snapshot, the first also with a background picture and a staged
    // mixer page, options that might tempt a run to store something.
    const std::vector<juce::StringArray> runs{
        { "--snapshot=" + shots.getChildFile ("main.png").getFullPathName(), "--size=1280x720",
          "--jogbg=" + gif.getFullPathName(), "--mixertab=streaming" },
        { "--snapshot-settings=" + shots.getChildFile ("settings.png").getFullPathName(), "--page=16" },
        { "--snapshot-set=" + shots.getChildFile ("set.png").getFullPathName(), "--empty" },
    };
    for (const auto& arguments : runs)
    {
        SCOPED_TRACE (arguments[0]);
        const auto run = runProgram (arguments);
        EXPECT_EQ (run.code, 0u) << run.output;
        // Compares the whole text, so even a rewrite with equal values in another layout or order
        // would be noticed.
        EXPECT_EQ (settingsFile.loadFileAsString(), stored);
        // The logger was current until it was cleared, never deleted while in use.
        EXPECT_FALSE (run.output.contains ("JUCE Assertion failure")) << run.output;
    }
    EXPECT_TRUE (shots.getChildFile ("main.png").existsAsFile());
    // Nothing else in the user's data folder: no library, safety copy, visuals or log.
    const auto dataFolder = settingsFile.getParentDirectory();
    // Lists folders as well as files, and does so before the next run, which is meant to write the
    // settings.
    juce::StringArray names;
    for (const auto& entry :
         juce::RangedDirectoryIterator (dataFolder, false, "*", juce::File::findFilesAndDirectories))
        names.add (entry.getFile().getFileName());
    EXPECT_EQ (names, juce::StringArray ("Kelvo Pro.settings")) << names.joinIntoString (", ");

    // "--decks=" is a start option that outlasts the run.
    const auto run =
        runProgram ({ "--snapshot=" + shots.getChildFile ("decks.png").getFullPathName(), "--decks=4" });
    EXPECT_EQ (run.code, 0u) << run.output;
    const auto after = settingsFile.loadFileAsString();
    // The new deck view has to be merged into the stored values: the session entry from before
    // must still be there.
    EXPECT_TRUE (after.contains ("name=\"deckView\" val=\"4\"")) << after;
    EXPECT_TRUE (after.contains ("/music/newer.wav")) << after;
}
