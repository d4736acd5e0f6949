/*
 * Checks reading and writing of file tags from both ends. For reading, a fake format reports
 * chosen numbers and tags, and real files with a false length or broken text go through the
 * registered formats. For writing, audio files are made, tagged by TagWriter and read back through
 * TagLib directly, so the writer is not judged by the program's own reader. The last test sends
 * edits through the library service and compares the file, the log and the database row, which
 * must agree on whether an edit took place.
 */
#include "audiofile/AudioFileAccess.h"
#include "audiofile/VorbisFileAudioFormat.h"
#include "library/tags/FileMetadata.h"
#include "library/tags/TagWriter.h"
#include "library/tests/LibraryServiceTestSupport.h"
#include "library/tests/MediaFixtures.h"
#include "testing/TestAudioFiles.h"

#include <taglib/fileref.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/tfile.h>
#include <taglib/tpropertymap.h>

#include <algorithm>
#include <cstring>

using namespace mediafixtures;

namespace
{
// A reader of any file that reports what the test sets: rate, length and metadata pairs.
struct FakeReading
{
    double sampleRate = 44100.0;
    juce::int64 lengthInSamples = 0;
    juce::StringPairArray metadata;
};

// It accepts any file whatever its extension, so once registered it answers for every name in the
// table, and each reader it makes reports the same given values.
class FakeFormat : public juce::AudioFormat
{
public:
    explicit FakeFormat (FakeReading r) : juce::AudioFormat ("Fake", ".fake"), reading (std::move (r)) {}

    bool canHandleFile (const juce::File&) override { return true; }
    juce::Array<int> getPossibleSampleRates() override { return {}; }
    juce::Array<int> getPossibleBitDepths() override { return {}; }
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }

    juce::AudioFormatReader* createReaderFor (juce::InputStream* stream,
                                              bool deleteStreamIfOpeningFails) override
    {
        struct Reader : juce::AudioFormatReader
        {
            // The base class takes over the stream and deletes it with the reader.
            Reader (juce::InputStream* s, const FakeReading& r) : juce::AudioFormatReader (s, "Fake")
            {
                sampleRate = r.sampleRate;
                lengthInSamples = r.lengthInSamples;
                numChannels = 2;
                bitsPerSample = 16;
                metadataValues = r.metadata;
            }
            // No sample is ever delivered, so the expected metadata has to come from the reader's
            // fields alone.
            bool readSamples (int* const*, int, int, juce::int64, int) override { return false; }
        };
        // Opening cannot fail here, so the case this flag is for does not arise.
        juce::ignoreUnused (deleteStreamIfOpeningFails);
        return new Reader (stream, reading);
    }
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                              const juce::StringPairArray&, int) override
    {
        return nullptr;
    }

private:
    FakeReading reading;
};

juce::StringPairArray pairs (std::initializer_list<std::pair<const char*, const char*>> list)
{
    juce::StringPairArray result;
    for (const auto& [k, v] : list)
        result.set (k, v);
    return result;
}

// Several values of one tag come back joined by semicolons, so a value left over from an earlier
// write would show up as "8A;9B" instead of being overlooked. The markers in angle brackets keep a
// missing tag and an unreadable file apart from an empty value.
juce::String property (const juce::File& file, const char* key)
{
    if (file.hasFileExtension ("m4a") && juce::String (key) == "INITIALKEY")
    {
        // In MP4 files the key is looked up under the full name of its free-form item, which also
        // pins down the exact name it is stored under.
        TagLib::MP4::File mp4 (file.getFullPathName().toRawUTF8());
        const auto item = mp4.tag()->item ("----:com.apple.iTunes:initialkey");
        return item.isValid() ? juce::String::fromUTF8 (item.toStringList().toString (";").toCString (true))
                              : juce::String ("<none>");
    }
    TagLib::FileRef ref (file.getFullPathName().toRawUTF8());
    if (ref.isNull())
        return "<unreadable>";
    const auto map = ref.file()->properties();
    if (!map.contains (key))
        return "<none>";
    return juce::String::fromUTF8 (map[key].toString (";").toCString (true));
}
} // namespace

TEST (FileMetadata, NumbersFromTheReaderAndNamesFromTagsOrTheFileName)
{
    const auto folder = kelvotest::freshFolder ("metadata");
    struct Case
    {
        const char* fileName;
        // Without a value no format is registered, so no reader can be made and only the file's
        // name is left to go by.
        std::optional<FakeReading> reading;
        // The bitrate is worked out from the file's size: 6,000,000 bytes * 8 / 240 s is 200,000
        // bits a second, or 200 kbps. Ten bytes lasting a second make 0.08 kbps, which gives 0.
        juce::int64 fileBytes;
        const char* title;
        const char* artist;
        double duration;
        int bitrate;
        const char* format;
    };
    // A name is split at " - " only if something stands before it, so " - Intro" stays whole. With
    // an artist from the tags the name is not split either: "Live - Set" remains the title.
    // SUBTITLE must not replace TITLE although it contains the word. A reader with a rate of zero
    // counts for nothing, its tags included, since no duration can be worked out from it.
    const Case cases[] = {
        { "Artist - Song.mp3", std::nullopt, 10, "Song", "Artist", 0.0, 0, "MP3" },
        { " - Intro.wav", std::nullopt, 10, " - Intro", "", 0.0, 0, "WAV" },
        { "Live - Set.flac", FakeReading{ 44100.0, 44100, pairs ({ { "ARTIST", "DJ" } }) }, 10, "Live - Set",
          "DJ", 1.0, 0, "FLAC" },
        { "track", std::nullopt, 10, "track", "", 0.0, 0, "" },
        { "short.ogg", FakeReading{ 10000.0, 4000, {} }, 10, "short", "", 0.4, 0, "OGG" },
        { "long.mp3", FakeReading{ 44100.0, 44100LL * 240, {} }, 6'000'000, "long", "", 240.0, 200, "MP3" },
        { "tags.mp3",
          FakeReading{ 48000.0, 48000,
                       pairs ({ { "TITLE", "First" }, { "SUBTITLE", "Later" }, { "id3author", "Writer" } }) },
          10, "First", "Writer", 1.0, 0, "MP3" },
        { "silent.mp3", FakeReading{ 0.0, 48000, pairs ({ { "TITLE", "Ignored" } }) }, 10, "silent", "", 0.0,
          0, "MP3" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fileName);
        const auto file = folder.getChildFile (c.fileName);
        {
            // The framework opens an existing file at its end, so the position is set back and the
            // rest cut off; the length must be exactly the one in the table because the bitrate
            // depends on it.
            juce::FileOutputStream out (file);
            out.setPosition (0);
            out.truncate();
            juce::MemoryBlock zeros ((size_t)c.fileBytes, true);
            out.write (zeros.getData(), zeros.getSize());
        }
        juce::AudioFormatManager manager;
        if (c.reading)
            manager.registerFormat (new FakeFormat (*c.reading), true);

        const auto m = readFileMetadata (manager, file);
        EXPECT_EQ (m.title, c.title);
        EXPECT_EQ (m.artist, c.artist);
        EXPECT_NEAR (m.durationSeconds, c.duration, 1e-9);
        EXPECT_EQ (m.bitrateKbps, c.bitrate);
        EXPECT_EQ (m.format, c.format);
    }
}

TEST (FileMetadata, AWavHeaderClaimingMoreThanTheFileHoldsGivesTheHeldDuration)
{
    // Listed as 202:54 when the data chunk claimed 2 GB past the file's end.
    constexpr double rate = 44100.0;
    // One second of samples, so the duration expected at the end is 1.0 whatever the header
    // claims.
    const auto file = kelvotest::writeWav (kelvotest::freshFolder ("claims").getChildFile ("claims.wav"),
                                           std::vector<float> ((size_t)rate, 0.1f), rate);
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    auto* data = static_cast<char*> (bytes.getData());
    // Four single characters and not a string, as a closing zero would be searched for too and is
    // not in the file.
    const char chunkId[] = { 'd', 'a', 't', 'a' };
    const auto found = std::search (data, data + bytes.getSize(), chunkId, chunkId + 4);
    ASSERT_NE (found, data + bytes.getSize());
    // The chunk's size, little-endian, from which the reader takes the length.
    const auto claimed = juce::ByteOrder::swapIfBigEndian ((juce::uint32)0x7ffffff0u);
    // In a WAV file the size comes straight after the chunk's name. The false value is 2147483632
    // bytes; at four bytes per sample frame and 44100 Hz that makes the 202:54 mentioned above.
    std::memcpy (found + 4, &claimed, 4);
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

    juce::AudioFormatManager manager;
    audiofile::registerFormats (manager);
    const auto m = readFileMetadata (manager, file);
    EXPECT_NEAR (m.durationSeconds, 1.0, 0.001);
    EXPECT_EQ (m.sampleRate, rate);
}
TEST (FileMetadata, TagBytesThatAreNotUtf8BecomeReplacementCharacters)
{
    // Tags are written by whoever made the file: these bytes once overran the framework's copy
    // (less a closing carriage return, which the metadata file would take for its line end).
    const auto folder = kelvotest::freshFolder ("broken-tags");
    // The literal is split after \x07 because the 8 that follows is a hex digit too and would be
    // read as part of the escape.
    const char raw[] = "\x0eK\x83\xe0w\xc4\x07"
                       "8?\xf0V)";
    const auto metadata = folder.getChildFile ("tags.txt");
    juce::MemoryOutputStream text;
    text << ";FFMETADATA1\ntitle=";
    // The bytes are written raw, less the literal's closing zero. Passing them through a string
    // first would already repair what the test is about.
    text.write (raw, sizeof (raw) - 1);
    text << "\n";
    ASSERT_TRUE (metadata.replaceWithData (text.getData(), text.getDataSize()));
    // Four bytes are replaced: 0x83, which cannot start a character, and 0xe0, 0xc4 and 0xf0,
    // which announce more bytes than follow. The plain character after each of them is kept, so
    // one bad byte does not swallow its neighbour.
    const auto expected = juce::String::fromUTF8 ("\x0eK\xef\xbf\xbd\xef\xbf\xbdw\xef\xbf\xbd\x07"
                                                  "8?\xef\xbf\xbdV)");

    juce::AudioFormatManager manager;
    audiofile::registerFormats (manager);
    // These formats keep their tags in different structures, so the repair has to hold on each of
    // the ways a title comes in.
    for (const char* name : { "a.mp3", "a.flac", "a.ogg", "a.m4a" })
    {
        SCOPED_TRACE (name);
        const auto file = folder.getChildFile (name);
        // The tone is input 0 and the text file input 1, hence "-map_metadata 1" to take the tags
        // from the text.
        ASSERT_TRUE (runFfmpeg ({ "-f", "lavfi", "-i", "sine=duration=0.1:sample_rate=8000", "-i",
                                  metadata.getFullPathName(), "-map_metadata", "1", "-ac", "1",
                                  file.getFullPathName() }));
        EXPECT_EQ (readFileMetadata (manager, file).title, expected);
    }

    // The Ogg reader for the files FFmpeg refuses reads the comments itself.
    VorbisFileAudioFormat vorbis;
    // The stream is released because the reader takes it over; the true has it deleted if opening
    // fails.
    std::unique_ptr<juce::AudioFormatReader> reader (
        vorbis.createReaderFor (folder.getChildFile ("a.ogg").createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->metadataValues["title"], expected);
}

TEST (TagWriter, RoundTripInEveryCompressedFormat)
{
    const auto folder = kelvotest::freshFolder ("tags");
    // The umlaut takes two bytes in UTF-8, so a tag written or read in another encoding would not
    // compare equal.
    const auto title = juce::String::fromUTF8 ("Tür zu");
    for (const char* name : { "a.mp3", "a.flac", "a.ogg", "a.m4a" })
    {
        SCOPED_TRACE (name);
        const auto file = makeAudio (folder.getChildFile (name));

        ASSERT_TRUE (TagWriter::writeTags (file, title, "Artist", "Album", "House", "first", "8A"));
        EXPECT_EQ (property (file, "TITLE"), title);
        EXPECT_EQ (property (file, "ARTIST"), "Artist");
        EXPECT_EQ (property (file, "ALBUM"), "Album");
        EXPECT_EQ (property (file, "GENRE"), "House");
        EXPECT_EQ (property (file, "COMMENT"), "first");
        EXPECT_EQ (property (file, "INITIALKEY"), "8A");

        // An empty value removes its tag; a new key replaces every earlier value.
        ASSERT_TRUE (TagWriter::writeTags (file, title, "Artist", "Album", "House", "", "9B"));
        EXPECT_EQ (property (file, "COMMENT"), "<none>");
        // Exactly "9B": had the new key been added beside the old one, both would appear here.
        EXPECT_EQ (property (file, "INITIALKEY"), "9B");

        // The audio still decodes.
        juce::AudioFormatManager manager;
        manager.registerBasicFormats();
        // The basic formats have no reader for M4A on every platform, so that file is left out of
        // this check.
        if (juce::String (name) != "a.m4a")
        {
            EXPECT_NE (std::unique_ptr<juce::AudioFormatReader> (manager.createReaderFor (file)), nullptr);
        }
    }
}

TEST (TagWriter, FailedWritesAreReportedAsFailed)
{
    const auto folder = kelvotest::freshFolder ("tagfail");
    // A missing file, a folder and an empty path each have to report failure; otherwise the caller
    // would take the tags as written.
    EXPECT_FALSE (TagWriter::writeTags (folder.getChildFile ("gone.mp3"), "t", "", "", "", "", ""));
    EXPECT_FALSE (TagWriter::writeTags (folder, "t", "", "", "", "", ""));
    EXPECT_FALSE (TagWriter::writeTags ({}, "t", "", "", "", "", ""));

    // A WAV file without a tag chunk TagLib can extend, or a format TagLib does not know.
    const auto notAudio = folder.getChildFile ("text.xyz");
    ASSERT_TRUE (notAudio.replaceWithText ("no audio here"));
    EXPECT_FALSE (TagWriter::writeTags (notAudio, "t", "", "", "", "", ""));
}

TEST (LibraryService, TagEditsWriteTheFileAndTheRowAndAFileNotWrittenKeepsItsRow)
{
    librarytest::LogLines log;
    librarytest::ServiceFixture f;
    f.open();
    const auto folder = kelvotest::freshFolder ("serviceTags");
    const auto good = makeAudio (folder.getChildFile ("good.flac"));
    // This file is never created, yet it gets a row below, so the edit has a track in the database
    // but nothing on disk to write to.
    const auto gone = folder.getChildFile ("gone.flac");

    juce::int64 goodId = 0, goneId = 0;
    // The rows are made on the library's own thread, with a connection that is closed again when
    // the block ends, before the service gets any edits.
    f.onLibraryThread (
        [&]
        {
            LibraryDatabase db;
            ASSERT_EQ (db.open (f.databaseFile), juce::String());
            goodId = db.insertOrFindTrack (good.getFullPathName());
            goneId = db.insertOrFindTrack (gone.getFullPathName());
        });

    f.service->updateTrackMetadata (goodId, good.getFullPathName(),
                                    TagEdit::allOf ("T", "A", "Al", "G", "C", "5A"));
    f.service->updateTrackMetadata (goneId, gone.getFullPathName(),
                                    TagEdit::allOf ("T2", "A2", "", "", "", ""));
    // An id of 0 belongs to no track. This edit comes last and names the good file, so if it were
    // carried out its title would replace "T" and its empty key would remove "5A".
    f.service->updateTrackMetadata (0, good.getFullPathName(),
                                    TagEdit::allOf ("ignored", "", "", "", "", ""));
    // The edits are only queued by the calls above. The file, the log and the database may be
    // looked at only once the queue has run empty.
    ASSERT_TRUE (librarytest::drain (*f.service));

    EXPECT_EQ (property (good, "INITIALKEY"), "5A");
    EXPECT_EQ (
        log.count ("TagWriter: Datei-Tags konnten nicht geschrieben werden: " + gone.getFullPathName()), 1);
    // The same text without a path also counts once, so neither the good file nor the edit without
    // a track reported a failure.
    EXPECT_EQ (log.count ("TagWriter: Datei-Tags konnten nicht geschrieben werden: "), 1);
    librarytest::RawDb raw (f.databaseFile);
    // The good file was inserted first and so comes first. The other row still has the title taken
    // from its file name and no artist or key: a failed write to the file leaves the row as it
    // was.
    EXPECT_EQ (raw.rows ("SELECT title, artist, key FROM tracks ORDER BY id;"),
               (juce::StringArray{ "T|A|5A", "gone||" }));
}
