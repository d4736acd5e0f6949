// Every file the program's decoders can play is imported, whatever encoding or chunk layout its
// container holds; every file left out is named with the reason, in the report and the log.

#include "audiofile/AudioFileAccess.h"
#include "library/FolderWalk.h"
#include "library/LibraryLocation.h"
#include "library/tests/ImportTestSupport.h"
#include "library/tests/LibraryServiceTestSupport.h"
#include "library/tests/MediaFixtures.h"

#include <sys/stat.h>

#include <map>

using namespace librarytest;
using namespace importtest;
using namespace mediafixtures;

namespace
{
bool waitFor (const Watch& watch)
{
    return kelvotest::runMessageLoopUntil ([&] { return watch.finished(); }, waitMs * 3);
}

juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block;
}

juce::File encode (const juce::File& file, juce::StringArray options)
{
    juce::StringArray args{ "-f", "lavfi", "-i", "sine=frequency=440:duration=0.4:sample_rate=22050" };
    args.addArray (options);
    args.add (file.getFullPathName());
    EXPECT_TRUE (runFfmpeg (args));
    return file;
}

void putLittleEndian (juce::MemoryBlock& block, size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        static_cast<std::uint8_t*> (block.getData())[at + (size_t)i] = (std::uint8_t) (value >> (8 * i));
}

// A WAV with an empty chunk of the given id before its sound.
juce::File withEmptyChunk (const juce::File& file, const char* id)
{
    const auto plain = encode (file.getSiblingFile ("plain-" + file.getFileName()), { "-c:a", "pcm_s16le" });
    auto data = bytesOf (plain);
    const auto* b = static_cast<const char*> (data.getData());
    const std::string sound = "data";
    const auto dataChunk = (size_t)(std::search (b, b + data.getSize(), sound.begin(), sound.end()) - b);
    juce::MemoryBlock out (b, dataChunk);
    out.append (id, 4);
    out.append ("\0\0\0\0", 4);
    out.append (b + dataChunk, data.getSize() - dataChunk);
    putLittleEndian (out, 4, (std::uint32_t)out.getSize() - 8);
    EXPECT_TRUE (file.replaceWithData (out.getData(), out.getSize()));
    return file;
}

struct Playable
{
    const char* name;
    std::function<juce::File (const juce::File&)> make;
};

std::vector<Playable> playables()
{
    auto codec = [] (const char* c) {
        return [c] (const juce::File& f) { return encode (f, { "-c:a", c }); };
    };
    return {
        { "a-law.wav", codec ("pcm_alaw") },
        { "mu-law.wav", codec ("pcm_mulaw") },
        { "float64.wav", codec ("pcm_f64le") },
        { "float32.wav", codec ("pcm_f32le") },
        { "s24.wav", codec ("pcm_s24le") },
        { "u8.wav", codec ("pcm_u8") },
        { "adpcm-ms.wav", codec ("adpcm_ms") },
        { "adpcm-ima.wav", codec ("adpcm_ima_wav") },
        { "empty-list-chunk.wav", [] (const juce::File& f) { return withEmptyChunk (f, "LIST"); } },
        { "empty-junk-chunk.wav", [] (const juce::File& f) { return withEmptyChunk (f, "JUNK"); } },
        { "float64.aiff", codec ("pcm_f64be") },
        { "a-law.aiff", codec ("pcm_alaw") },
        { "one-frame.mp3",
          [] (const juce::File& f)
          {
              juce::StringArray args{ "-f",
                                      "lavfi",
                                      "-i",
                                      "sine=frequency=440:duration=0.03",
                                      "-c:a",
                                      "libmp3lame",
                                      f.getFullPathName() };
              EXPECT_TRUE (runFfmpeg (args));
              return f;
          } },
        { "no-length-header.mp3",
          [] (const juce::File& f) {
              return encode (f, { "-c:a", "libmp3lame", "-write_xing", "0", "-id3v2_version", "0" });
          } },
    };
}
} // namespace

TEST (LibraryImport, EveryFileTheDecodersPlayIsImported)
{
    ServiceFixture f;
    f.open();
    const auto folder = kelvotest::freshFolder ("playable");
    juce::StringArray expected;
    for (const auto& p : playables())
    {
        const auto file = p.make (folder.getChildFile (p.name));
        ASSERT_TRUE (file.existsAsFile()) << p.name;
        expected.add (file.getFullPathName());
    }
    // Only the files made for the table, not their plain sources.
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "plain-*"))
        file.deleteFile();

    Watch walked;
    f.service->scanFolder (folder, walked.progress());
    ASSERT_TRUE (waitFor (walked));
    const auto& report = walked.last();
    EXPECT_EQ (report.leftOutFiles, juce::StringArray()) << report.leftOutFiles.joinIntoString (", ");
    auto added = report.addedFiles;
    added.sort (false);
    expected.sort (false);
    EXPECT_EQ (added, expected);

    // And they play as the tone they hold, not as noise read through the wrong encoding.
    juce::AudioFormatManager formats;
    audiofile::registerFormats (formats);
    for (const auto& path : expected)
    {
        SCOPED_TRACE (path.toStdString());
        const auto reader = audiofile::openReader (formats, juce::File (path));
        ASSERT_NE (reader, nullptr);
        juce::AudioBuffer<float> samples (1, (int)reader->lengthInSamples);
        ASSERT_TRUE (reader->read (&samples, 0, samples.getNumSamples(), 0, true, false));
        // The share of the signal's energy at the tone's frequency (1 for a pure tone).
        double re = 0.0, im = 0.0, energy = 0.0;
        const double step = juce::MathConstants<double>::twoPi * 440.0 / reader->sampleRate;
        for (int i = 0; i < samples.getNumSamples(); ++i)
        {
            const double x = samples.getSample (0, i);
            re += x * std::cos (step * i);
            im += x * std::sin (step * i);
            energy += x * x;
        }
        const double toneShare = 2.0 * (re * re + im * im) / ((double)samples.getNumSamples() * energy);
        EXPECT_GT (samples.getMagnitude (0, 0, samples.getNumSamples()), 0.1f);
        if (samples.getNumSamples() > reader->sampleRate / 5) // too short a tone has no clear line
            EXPECT_GT (toneShare, 0.5);
    }
}

namespace
{
struct Unplayable
{
    const char* name;
    std::function<void (const juce::File&)> make;
    juce::String reason; // the untranslated reason with its detail
};

std::vector<Unplayable> unplayables()
{
    auto write = [] (const std::string& bytes) {
        return [bytes] (const juce::File& f)
        { EXPECT_TRUE (f.replaceWithData (bytes.data(), bytes.size())); };
    };
    return {
        { "text.mp3", write ("just some words, no sound at all\n"),
          juce::String::fromUTF8 ("keine Audiodatei (Inhalt nicht erkannt)") },
        { "empty.wav", [] (const juce::File& f) { EXPECT_TRUE (f.create().wasOk()); },
          juce::String::fromUTF8 ("Die Datei enthält keine Audiodaten.") },
        { "unknown-codec.wav",
          [] (const juce::File& f)
          {
              // A WAV whose format tag no decoder knows.
              auto file = encode (f.getSiblingFile ("plain-codec.wav"), { "-c:a", "pcm_s16le" });
              auto data = bytesOf (file);
              static_cast<std::uint8_t*> (data.getData())[20] = 0x42;
              static_cast<std::uint8_t*> (data.getData())[21] = 0x42;
              EXPECT_TRUE (f.replaceWithData (data.getData(), data.getSize()));
              file.deleteFile();
          },
          juce::String::fromUTF8 ("kein Decoder für den Codec 0x4242") },
        { "video-only.m4a",
          [] (const juce::File& f)
          {
              EXPECT_TRUE (runFfmpeg ({ "-f", "lavfi", "-i", "color=c=red:s=16x16:d=0.2", "-c:v", "mpeg4",
                                        "-f", "mp4", f.getFullPathName() }));
          },
          juce::String::fromUTF8 ("enthält keine Tonspur") },
        { "pipe.wav",
          [] (const juce::File& f) { EXPECT_EQ (::mkfifo (f.getFullPathName().toRawUTF8(), 0600), 0); },
          juce::String::fromUTF8 ("keine normale Datei, sondern ein FIFO") },
        { "bad\xff name.wav", {}, juce::String::fromUTF8 ("Name ist kein lesbarer Text") },
    };
}
} // namespace

// Entries with an audio name that are no track are named with the reason in the report and the
// log, and the counts add up: checked are every entry the walk found, those left out among them.
TEST (LibraryImport, EverySkippedEntryIsNamedWithItsReason)
{
    LogLines log;
    ServiceFixture f;
    f.open();
    const auto folder = kelvotest::freshFolder ("unplayable");
    const auto good = tone (folder.getChildFile ("good.wav"));
    const auto prefix = folder.getFullPathName() + "/";
    std::map<juce::String, juce::String> expected; // shown path -> reason
    for (const auto& u : unplayables())
    {
        if (u.make != nullptr)
        {
            u.make (folder.getChildFile (u.name));
            expected[prefix + u.name] = u.reason;
        }
        else
        {
            const auto made = tone (folder.getChildFile ("made.wav"));
            ASSERT_EQ (::rename (made.getFullPathName().toRawUTF8(), (prefix.toStdString() + u.name).c_str()),
                       0);
            expected[prefix + FolderWalk::readableName (u.name)] = u.reason;
        }
    }

    Watch walked;
    f.service->scanFolder (folder, walked.progress());
    ASSERT_TRUE (waitFor (walked));
    const auto& report = walked.last();
    ASSERT_EQ (report.leftOutReasons.size(), (size_t)report.leftOutFiles.size());
    std::map<juce::String, juce::String> found;
    for (int i = 0; i < report.leftOutFiles.size(); ++i)
        found[report.leftOutFiles[i]] = report.leftOutReasons[(size_t)i].logText();
    EXPECT_EQ (found, expected);
    EXPECT_EQ (report.addedFiles, juce::StringArray (good.getFullPathName()));
    EXPECT_EQ (report.checkedCount, (int)expected.size() + 1);
    EXPECT_EQ (report.processedCount, report.totalCount);
    for (const auto& [path, reason] : expected)
        EXPECT_EQ (log.count ("LibraryService: Datei nicht importiert: " + path + " (" + reason + ")"), 1)
            << log.lines().joinIntoString ("\n");
}

namespace
{
// A library file of the current schema, changed as a newer program's may be: a higher version
// and a trigger that refuses new tracks.
void makeRefusingLibrary (const juce::File& file, int version)
{
    {
        LibraryDatabase db;
        ASSERT_EQ (db.open (file), juce::String());
    }
    RawDb raw (file);
    raw.exec ("CREATE TRIGGER newer_refuses BEFORE INSERT ON tracks BEGIN SELECT RAISE(ABORT, 'needs a newer "
              "program'); END;");
    raw.exec ("PRAGMA user_version = " + juce::String (version) + ";");
}
} // namespace

// A library a newer version made is opened read only and says so at start; an import into it
// tries nothing and says why. A library whose tables refuse a track reports that track as failed,
// with the reason (checked, and failed).
TEST (LibraryImport, ALibraryOfANewerVersionIsOnlyReadAndEveryRefusedTrackIsAFailure)
{
    const auto folder = kelvotest::freshFolder ("newer-library");
    const auto song = tone (folder.getChildFile ("songs/new song.wav"));

    {
        ServiceFixture f;
        makeRefusingLibrary (f.databaseFile, LibraryDatabase::schemaVersion + 5);
        juce::MemoryBlock before;
        ASSERT_TRUE (f.databaseFile.loadFileAsData (before));
        juce::StringArray alerts;
        f.service->onAlert = [&] (const juce::String& message) { alerts.add (message); };
        f.open();
        ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return !alerts.isEmpty(); }, waitMs));
        EXPECT_EQ (alerts, juce::StringArray (library::newerVersionMessage (f.databaseFile)));

        Watch walked;
        f.service->scanFolder (song.getParentDirectory(), walked.progress());
        ASSERT_TRUE (waitFor (walked));
        const auto& report = walked.last();
        EXPECT_EQ (report.error, library::readOnlyImportText (true));
        EXPECT_EQ (report.addedCount, 0);
        EXPECT_EQ (report.checkedCount, 0);
        EXPECT_EQ (report.failedCount, 1);
        f.service.reset();
        juce::MemoryBlock after;
        ASSERT_TRUE (f.databaseFile.loadFileAsData (after));
        EXPECT_TRUE (after == before) << "a newer version's library was written";
    }
    {
        // Our version, tables that refuse: the import runs and each refusal is a failure.
        LogLines log;
        ServiceFixture f;
        makeRefusingLibrary (f.databaseFile, LibraryDatabase::schemaVersion);
        f.open();
        Watch walked;
        f.service->scanFolder (song.getParentDirectory(), walked.progress());
        ASSERT_TRUE (waitFor (walked));
        const auto& report = walked.last();
        EXPECT_EQ (report.addedCount, 0);
        EXPECT_EQ (report.checkedCount, 1); // looked at, and failed
        EXPECT_EQ (report.failedCount, 1);
        EXPECT_EQ (report.failedFiles, juce::StringArray (song.getFullPathName()));
        ASSERT_EQ (report.failedReasons.size(), 1u);
        EXPECT_TRUE (report.failedReasons[0].detail.contains ("needs a newer program"))
            << report.failedReasons[0].logText();
        EXPECT_EQ (log.count ("1 fehlgeschlagen"), 1) << log.lines().joinIntoString ("\n");
    }
}

namespace
{
// A library of ours holding the files, then marked as a newer program's.
std::vector<juce::int64> makeNewerLibraryWith (const juce::File& database,
                                               const juce::Array<juce::File>& files)
{
    std::vector<juce::int64> ids;
    {
        LibraryDatabase db;
        EXPECT_EQ (db.open (database), juce::String());
        for (const auto& file : files)
            ids.push_back (db.insertOrFindTrack (file.getFullPathName()));
        db.updateTrackMetadata (ids.front(), TagEdit{ juce::String ("Row Title"), {}, {}, {}, {}, {} });
    }
    RawDb raw (database);
    raw.exec ("PRAGMA user_version = " + juce::String (LibraryDatabase::schemaVersion + 5) + ";");
    return ids;
}
} // namespace

// A library that is only read takes no tag edit, and so neither does the file: the edit is
// refused before the file is touched, with the words of the start notice, and the row and the
// library file stay as they were. An import into it reports nothing as new.
TEST (LibraryImport, ALibraryOnlyReadRefusesTagEditsBeforeTheFileAndCountsNothingNew)
{
    const auto folder = kelvotest::freshFolder ("newer-library-edit");
    const juce::Array<juce::File> songs{ tone (folder.getChildFile ("songs/a.wav")),
                                         tone (folder.getChildFile ("songs/b.wav")),
                                         makeAudio (folder.getChildFile ("songs/c.flac")) };
    LogLines log;
    ServiceFixture f;
    const auto ids = makeNewerLibraryWith (f.databaseFile, songs);
    juce::MemoryBlock libraryBefore, fileBefore;
    ASSERT_TRUE (f.databaseFile.loadFileAsData (libraryBefore));
    ASSERT_TRUE (songs[2].loadFileAsData (fileBefore));
    f.open();

    Watch walked;
    f.service->scanFolder (songs[0].getParentDirectory(), walked.progress());
    ASSERT_TRUE (waitFor (walked));
    EXPECT_EQ (walked.last().addedCount, 0);
    EXPECT_EQ (log.count ("Dateien, 0 neu, "), 1) << log.lines().joinIntoString ("\n");

    std::optional<TagWriter::Outcome> outcome;
    f.service->updateTrackMetadata (ids[2], songs[2].getFullPathName(),
                                    TagEdit{ juce::String ("RO edit"), {}, {}, {}, {}, {} },
                                    [&] (TagWriter::Outcome o) { outcome = o; });
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return outcome.has_value(); }, waitMs));
    EXPECT_EQ (*outcome, TagWriter::Outcome::libraryOfNewerVersion);
    EXPECT_TRUE (library::newerVersionMessage (f.databaseFile)
                     .contains (TagWriter::describe (*outcome).upToFirstOccurrenceOf (": ", false, false)));
    juce::MemoryBlock fileAfter;
    ASSERT_TRUE (songs[2].loadFileAsData (fileAfter));
    EXPECT_TRUE (fileAfter == fileBefore) << "the file of a read-only library was written";

    f.service.reset();
    juce::MemoryBlock libraryAfter;
    ASSERT_TRUE (f.databaseFile.loadFileAsData (libraryAfter));
    EXPECT_TRUE (libraryAfter == libraryBefore) << "a read-only library was written";
}
