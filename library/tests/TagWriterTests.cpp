/*
 * Checks TagWriter and the library service's tag saves against real audio files that ffmpeg makes
 * for each test. A test usually makes a file, records its tags, packet hashes, decoded samples or
 * raw bytes, saves an edit, and compares the same readings afterwards, together with the folder's
 * entries, so that a stray copy shows. TagWriter's stage hook lets a test act, or hold a save, at
 * a chosen step. The kill tests start this same executable again as a child that runs a disabled
 * test, pass it paths through environment variables, wait for its ready file, kill it, and then
 * open the service as the next start would.
 */
#include "audiofile/AudioFileAccess.h"
#include "library/tags/TagCopy.h"
#include "library/tags/TagWriter.h"
#include "library/tests/ImportTestSupport.h"
#include "library/tests/LibraryServiceTestSupport.h"
#include "library/tests/MediaFixtures.h"
#include "testing/FileSizeLimit.h"
#include "testing/TestEnvironment.h"

#include <juce_cryptography/juce_cryptography.h>

#include <sys/stat.h>
#include <taglib/aifffile.h>
#include <taglib/id3v2tag.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <map>
#include <thread>

using namespace mediafixtures;

namespace
{
// Returns what the program wrote to its standard output, or an empty string when it could not be
// started. For probe() that becomes a result with no tags and no packets, which the format test
// rules out before it compares anything.
juce::String runTool (const juce::StringArray& command)
{
    kelvotest::ChildProgram process;
    if (!process.start (command, kelvotest::ChildProgram::wantStdOut))
        return {};
    // The output is read to its end before the wait: a child whose pipe is full blocks until
    // somebody reads, so waiting first could use up the 30 seconds on a program that only wants to
    // print.
    const auto output = process.readAllProcessOutput();
    process.waitForProcessToFinish (30'000);
    return output;
}

// What an independent reader (ffprobe) finds: every tag, the container's under its lower-case
// name and each stream's under "stream N: name", and the MD5 of every packet (audio frames and
// the picture) in file order.
struct Probe
{
    std::map<juce::String, juce::String> tags;
    // One entry per packet, the stream's index and the hash, so a packet that turned up in another
    // stream would not compare equal.
    juce::StringArray packets;
};

// Asks ffprobe for one JSON document and flattens it. ffprobe shares no code with TagLib, so a
// mistake in writing a tag is not hidden by the same mistake in reading it back.
Probe probe (const juce::File& file)
{
    const auto json = juce::JSON::parse (runTool (
        { "ffprobe", "-v", "error", "-show_entries", "format_tags:stream_tags:packet=stream_index,data_hash",
          "-show_data_hash", "md5", "-of", "json", file.getFullPathName() }));
    Probe result;
    // Adds one JSON tag object to the map. A section the file lacks is no object, so it adds
    // nothing. Lower-casing the names lets one spelling serve all formats: a Vorbis comment TITLE
    // in the first stream is stored as "stream 0: title", an MP3's title as plain "title".
    auto collect = [&] (const juce::var& object, const juce::String& prefix)
    {
        if (auto* o = object.getDynamicObject())
            for (const auto& p : o->getProperties())
                result.tags[prefix + p.name.toString().toLowerCase()] = p.value.toString();
    };
    collect (json["format"]["tags"], {});
    if (const auto* streams = json["streams"].getArray())
        for (int i = 0; i < streams->size(); ++i)
            collect ((*streams)[i]["tags"], "stream " + juce::String (i) + ": ");
    if (const auto* packets = json["packets"].getArray())
        for (const auto& packet : *packets)
            result.packets.add (packet["stream_index"].toString() + " " + packet["data_hash"].toString());
    return result;
}

// The decoded audio, through the readers the program plays the file with.
juce::String decodedAudioHash (const juce::File& file)
{
    // The result is the sample count followed by the MD5 of the float samples, one whole channel
    // after the other. Tags are no part of it, so it has to stay the same across a save even
    // though the file's bytes move.
    juce::AudioFormatManager manager;
    audiofile::registerFormats (manager);
    auto reader = audiofile::openReader (manager, file);
    // Two files that cannot be decoded give the same text and would compare equal, so the format
    // test first makes sure that the original does not give this one.
    if (reader == nullptr || reader->lengthInSamples <= 0)
        return "undecodable";
    juce::AudioBuffer<float> samples ((int)reader->numChannels, (int)reader->lengthInSamples);
    if (!reader->read (&samples, 0, samples.getNumSamples(), 0, true, true))
        return "undecodable";
    juce::MemoryOutputStream bytes;
    for (int c = 0; c < samples.getNumChannels(); ++c)
        bytes.write (samples.getReadPointer (c), sizeof (float) * (size_t)samples.getNumSamples());
    return juce::String (samples.getNumSamples()) + " " + juce::MD5 (bytes.getMemoryBlock()).toHexString();
}

juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block;
}

// The version byte of the first ID3v2 header in the file (0 without one), and whether an ID3v1
// tag ends it.
int id3v2Version (const juce::MemoryBlock& bytes)
{
    // Searches the whole file, not only its start, because WAV and AIFF keep an ID3v2 tag inside a
    // chunk. The byte after "ID3" must be 3 or 4: in a chunk name "ID3 " it is a space, 32, so the
    // search goes on to the header itself. The bound i + 4 < size keeps data[i + 3] inside the
    // block and also holds for an empty one, where a subtraction would wrap.
    const auto* data = static_cast<const char*> (bytes.getData());
    for (size_t i = 0; i + 4 < bytes.getSize(); ++i)
        if (std::memcmp (data + i, "ID3", 3) == 0 && (data[i + 3] == 3 || data[i + 3] == 4))
            return data[i + 3];
    return 0;
}
bool hasId3v1 (const juce::MemoryBlock& bytes)
{
    // An ID3v1 tag is the last 128 bytes of a file and begins with "TAG". The size is tested
    // first, since the pointer arithmetic would otherwise start before the block.
    return bytes.getSize() > 128 &&
           std::memcmp (static_cast<const char*> (bytes.getData()) + bytes.getSize() - 128, "TAG", 3) == 0;
}

// Lists the folder itself, not its subfolders, and includes hidden names, which matters because a
// save's copy has a name starting with a dot. The sorted order lets a test compare the whole list
// with the names it expects.
juce::StringArray folderEntries (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*",
                                                juce::File::FollowSymlinks::no))
        names.add (f.getFileName());
    names.sort (false);
    return names;
}

using TagChanges = std::map<juce::String, std::optional<juce::String>>; // tag name -> new value, or gone

// The tags a probe found, as they read after the changes; fails the test for a tag the file lacks.
std::map<juce::String, juce::String> withChanges (std::map<juce::String, juce::String> tags,
                                                  const TagChanges& changes)
{
    // Each change is applied to both places a tag can live in: with "title", the entries "title"
    // and "stream 0: title" are edited, while "stream 1: title" stays. A value of nullopt erases
    // the entry.
    for (const auto& [tag, value] : changes)
    {
        int found = 0;
        for (auto it = tags.begin(); it != tags.end();)
        {
            // Ogg keeps its comments with the audio stream; a picture's own tags are not the track's.
            const bool edited = it->first == tag || it->first == "stream 0: " + tag;
            found += edited ? 1 : 0;
            // erase() returns the next entry, so the iterator is advanced by hand only in the
            // other branch; doing both would skip an entry.
            if (edited && !value)
                it = tags.erase (it);
            else
            {
                if (edited)
                    it->second = *value;
                ++it;
            }
        }
        // Without this count a misspelt tag name would change nothing, and the test would then
        // demand that the save changed nothing either. EXPECT is used because ASSERT returns
        // without a value, which does not compile in a function that returns a map.
        EXPECT_GT (found, 0) << "the fixture lacks " << tag;
    }
    return tags;
}

// One kind of file to test with. The name is used as the file's name, so its extension selects
// ffmpeg's container, and it also becomes part of the test's name.
struct Fixture
{
    const char* name;
    std::vector<const char*> encode; // ffmpeg output options
    bool cover;
};

// GoogleTest finds this overload by its name and prints the fixture's file name in messages, where
// it would otherwise dump the bytes of the struct.
void PrintTo (const Fixture& fixture, std::ostream* out)
{
    *out << fixture.name;
}

// The order matters: tests elsewhere take entry 0 as an MP3, entry 1 as a second MP3 and entry 2
// as the FLAC file, and the child test leaves entry 2 to the service. New entries belong at the
// end. The list is static, so references and iterators into it stay valid between calls.
const std::vector<Fixture>& fixtures()
{
    // The two MP3 entries differ in both tag kinds: one has ID3v2.3 and no ID3v1, the other
    // ID3v2.4 with ID3v1. A save that always wrote one version, or added or dropped the ID3v1 tag,
    // would fail with one of them.
    static const std::vector<Fixture> all{
        { "v23.mp3",
          { "-c:a", "libmp3lame", "-id3v2_version", "3", "-write_id3v1", "0", "-metadata", "TKEY=Am" },
          true },
        { "v24.mp3",
          { "-c:a", "libmp3lame", "-id3v2_version", "4", "-write_id3v1", "1", "-metadata", "TKEY=Am" },
          true },
        { "picture.flac", { "-c:a", "flac", "-metadata", "INITIALKEY=Dm" }, true },
        { "vorbis.ogg", { "-c:a", "libvorbis", "-metadata", "INITIALKEY=Dm" }, false },
        { "cover.m4a", { "-c:a", "aac" }, true },
        { "info.wav", { "-c:a", "pcm_s16le" }, false },
        { "id3.aiff", { "-c:a", "pcm_s16be", "-write_id3v2", "1", "-id3v2_version", "3" }, false },
    };
    return all;
}

// Builds the ffmpeg command step by step, and the order counts: inputs come first, then the output
// options, and the output path last. Failures are reported with EXPECT because the function has to
// return a file; the caller goes on with whatever is there.
juce::File make (const juce::File& folder, const Fixture& fixture)
{
    folder.createDirectory();
    const auto file = folder.getChildFile (fixture.name);
    juce::StringArray args{ "-f", "lavfi", "-i", "sine=frequency=440:duration=0.3:sample_rate=22050" };
    // The picture is a second input, a single red frame of 16 by 16 pixels. Mapping 0:a before 1:v
    // makes the audio stream 0 and the picture stream 1, which withChanges() relies on when it
    // edits only the tags of stream 0.
    if (fixture.cover)
        args.addArray ({ "-f", "lavfi", "-i", "color=c=red:s=16x16:d=0.04", "-map", "0:a", "-map", "1:v",
                         "-frames:v", "1", "-c:v", "mjpeg", "-disposition:v", "attached_pic" });
    for (const auto* option : fixture.encode)
        args.add (option);
    // FFmpeg puts an AIFF's comment into an ANNO chunk, which TagLib does not edit; there it goes
    // into the ID3 chunk.
    const bool aiff = file.hasFileExtension ("aiff");
    // Every fixture carries these values. The tests change some of them and expect the rest back
    // unchanged, so a new wording here must be followed in the expectations below.
    args.addArray ({ "-metadata", "title=Old Title", "-metadata", "artist=Old Artist", "-metadata",
                     "album=Old Album", "-metadata", "genre=Techno" });
    if (!aiff)
        args.addArray ({ "-metadata", "comment=Old Comment" });
    args.add (file.getFullPathName());
    EXPECT_TRUE (runFfmpeg (args));
    if (aiff)
    {
        // TagLib adds the comment in a second pass over the finished file. Saving as v3 matches
        // the -id3v2_version 3 that this fixture asks ffmpeg for, so the file starts out with one
        // consistent version.
        TagLib::RIFF::AIFF::File tagged (file.getFullPathName().toRawUTF8());
        tagged.tag()->setComment ("Old Comment");
        EXPECT_TRUE (tagged.save (TagLib::ID3v2::v3));
    }
    return file;
}
} // namespace

// Carries no state of its own; it only gives the tests below their fixture as a parameter, and
// each of them runs once for every entry in fixtures().
class TagWriterFormat : public ::testing::TestWithParam<Fixture>
{
};

// Takes all readings of the original once, then applies each edit to a fresh copy of it, so the
// second edit does not build on the first and both are compared with the same starting point.
TEST_P (TagWriterFormat, ChangesOnlyTheEditedTagsAndKeepsAudioCoverAndTagKinds)
{
    const auto& fixture = GetParam();
    // The title ends in a two-byte letter and a three-byte dash. The dash does not exist in
    // Latin-1, so the value survives only if the tag is written in a Unicode encoding.
    const auto newTitle = juce::String::fromUTF8 ("Neuer Titel \xc3\xa4\xe2\x80\x94");
    // The phrase has 13 characters, so the comment comes to 26,000 bytes and the tag has to grow.
    const auto longComment = juce::String::repeatedString ("long comment ", 2000); // past any padding
    struct Edit
    {
        const char* what;
        TagEdit edit;
        TagChanges changes;
    };
    // An empty optional in a TagEdit leaves the tag alone, while an optional holding an empty
    // string removes it. The first edit therefore pairs juce::String() in the comment's place, the
    // fifth, with nullopt in the expected changes. The third column states each edit again in the
    // terms of the probe.
    const Edit edits[] = {
        { "new title, cleared comment",
          TagEdit{ newTitle, {}, {}, {}, juce::String(), {} },
          { { "title", newTitle }, { "comment", std::nullopt } } },
        { "long comment", TagEdit{ {}, {}, {}, {}, longComment, {} }, { { "comment", longComment } } },
    };

    const auto folder = kelvotest::freshFolder ("tagwriter-formats");
    const auto original = make (folder.getChildFile ("original"), fixture);
    const auto before = probe (original);
    const auto audioBefore = decodedAudioHash (original);
    const auto bytesBefore = bytesOf (original);
    // These two checks give the comparisons below their meaning: an original that does not decode
    // or shows no packets would match an equally broken result.
    ASSERT_NE (audioBefore, "undecodable");
    ASSERT_FALSE (before.packets.isEmpty());

    for (const auto& e : edits)
    {
        SCOPED_TRACE (e.what);
        const auto work = folder.getChildFile ("work");
        // The folder is emptied for each edit, since the test compares the folder's whole contents
        // with the one file name.
        work.deleteRecursively();
        ASSERT_TRUE (work.createDirectory());
        const auto file = work.getChildFile (fixture.name);
        ASSERT_TRUE (original.copyFileTo (file));

        ASSERT_EQ (TagWriter::writeTags (file, e.edit), TagWriter::Outcome::saved);

        const auto after = probe (file);
        // The complete maps are compared, not just the edited names, so a tag that the save lost,
        // added or renamed fails here too, including the tags of the picture's stream.
        EXPECT_EQ (after.tags, withChanges (before.tags, e.changes));
        EXPECT_EQ (after.packets, before.packets);
        EXPECT_EQ (decodedAudioHash (file), audioBefore);

        const auto bytesAfter = bytesOf (file);
        // A change of version would not show in the probe, which gives the same tag names for both
        // versions, so the raw bytes are looked at.
        EXPECT_EQ (id3v2Version (bytesAfter), id3v2Version (bytesBefore));
        EXPECT_EQ (hasId3v1 (bytesAfter), hasId3v1 (bytesBefore));
        EXPECT_EQ (folderEntries (work), juce::StringArray (fixture.name)) << "a copy was left behind";

        // The edits above leave these three alone, and here TagWriter's own reader has to find
        // them, in addition to ffprobe.
        const auto read = TagWriter::readTags (file);
        ASSERT_TRUE (read.has_value());
        EXPECT_EQ (read->artist, juce::String ("Old Artist"));
        EXPECT_EQ (read->album, juce::String ("Old Album"));
        EXPECT_EQ (read->genre, juce::String ("Techno"));
    }
}

// A name at the 255-byte limit of the file system, in letters of two, three and four bytes: the
// copy's name must fit too.
TEST_P (TagWriterFormat, ANameAtTheByteLimitIsSavedWhateverItsLetters)
{
    const auto& fixture = GetParam();
    const auto folder = kelvotest::freshFolder ("tagwriter-longnames");
    const auto original = make (folder.getChildFile ("original"), fixture);
    const auto before = probe (original);
    const auto audioBefore = decodedAudioHash (original);
    const auto extension = juce::File (fixture.name).getFileExtension();
    const auto newTitle = juce::String::fromUTF8 ("Langer Name");

    for (const char* letter : { "\xd0\x96", "\xe9\x9f\xb3", "\xf0\x9d\x84\x9e" })
    {
        auto name = juce::String();
        // Adds letters while another one still fits with the extension, then fills the rest with
        // one-byte letters. With ".mp3" 251 bytes are left: 125 letters of two bytes and one x, 83
        // of three bytes and two x, or 62 of four bytes and three x.
        while ((name + letter + extension).getNumBytesAsUTF8() <= 255)
            name += juce::String::fromUTF8 (letter);
        while ((name + extension).getNumBytesAsUTF8() < 255)
            name += "x";
        name += extension;
        // The limit counts bytes, not letters, so the test insists on exactly 255; one byte less
        // would leave room that the copy's name could make use of unnoticed.
        ASSERT_EQ (name.getNumBytesAsUTF8(), 255u);
        SCOPED_TRACE (name.getNumBytesAsUTF8());

        const auto work = folder.getChildFile ("work");
        work.deleteRecursively();
        ASSERT_TRUE (work.createDirectory());
        const auto file = work.getChildFile (name);
        ASSERT_TRUE (original.copyFileTo (file));

        ASSERT_EQ (TagWriter::writeTags (file, TagEdit{ newTitle, {}, {}, {}, {}, {} }),
                   TagWriter::Outcome::saved);
        EXPECT_EQ (probe (file).tags, withChanges (before.tags, { { "title", newTitle } }));
        EXPECT_EQ (decodedAudioHash (file), audioBefore);
        EXPECT_EQ (folderEntries (work), juce::StringArray (name)) << "a copy was left behind";
    }
}

// A file with a second name (a hard link) is saved only when the caller says the names may part;
// the save then leaves the other name with the old file, byte for byte.
TEST_P (TagWriterFormat, AHardLinkedFileIsSavedOnlyWhenAskedAndTheOtherNameKeepsItsBytes)
{
    const auto& fixture = GetParam();
    const auto folder = kelvotest::freshFolder ("tagwriter-links");
    const auto file = make (folder, fixture);
    // The second name keeps the extension, so that both names can be read as the same format.
    const auto other =
        folder.getChildFile (juce::String ("other name") + juce::File (fixture.name).getFileExtension());
    // Both names now lead to one file on disk, so a write through either would show under the
    // other.
    ASSERT_EQ (::link (file.getFullPathName().toRawUTF8(), other.getFullPathName().toRawUTF8()), 0);
    const auto before = probe (file);
    const auto audioBefore = decodedAudioHash (file);
    const auto bytesBefore = bytesOf (file);
    const auto edit = TagEdit{ "Split", {}, {}, {}, {}, {} };

    // otherNames() counts the names besides the one given, so it is 1 for a file with two names
    // and 0 for an ordinary one.
    EXPECT_EQ (TagWriter::otherNames (file), 1);
    // Without the third argument the save is refused. The overload that takes plain strings can
    // only answer true or false, and it refuses the same file.
    EXPECT_EQ (TagWriter::writeTags (file, edit), TagWriter::Outcome::linked);
    EXPECT_FALSE (TagWriter::writeTags (file, "Split", "", "", "", "", ""));
    EXPECT_EQ (bytesOf (file), bytesBefore);

    ASSERT_EQ (TagWriter::writeTags (file, edit, TagWriter::Links::split), TagWriter::Outcome::saved);
    EXPECT_EQ (probe (file).tags, withChanges (before.tags, { { "title", juce::String ("Split") } }));
    EXPECT_EQ (decodedAudioHash (file), audioBefore);
    // The old bytes survive here because the save puts a new file under its own path and does not
    // write into the shared one. Afterwards each file has a single name, so both counts fall to 0.
    EXPECT_EQ (bytesOf (other), bytesBefore);
    EXPECT_EQ (TagWriter::otherNames (file), 0);
    EXPECT_EQ (TagWriter::otherNames (other), 0);
    juce::StringArray names{ fixture.name, other.getFileName() };
    // folderEntries() returns its names sorted, so the expected list has to be sorted in the same
    // way, whatever the fixture is called.
    names.sort (false);
    EXPECT_EQ (folderEntries (folder), names);
}

INSTANTIATE_TEST_SUITE_P (EveryFormat, TagWriterFormat, ::testing::ValuesIn (fixtures()),
                          [] (const ::testing::TestParamInfo<Fixture>& info) {
                              // GoogleTest allows only letters, digits and underscores in these
                              // names, so "v23.mp3" becomes "v23_mp3". Two fixtures must not
                              // become equal this way, as duplicate names are rejected.
                              return juce::String (info.param.name).replaceCharacter ('.', '_').toStdString();
                          });

TEST (TagWriter, ReadsTheFilesOwnValuesAndLeavesOutWhatItDoesNotHold)
{
    const auto folder = kelvotest::freshFolder ("tagwriter-read");
    const auto mp3 = make (folder, fixtures()[0]);
    const auto read = TagWriter::readTags (mp3);
    ASSERT_TRUE (read.has_value());
    EXPECT_EQ (read->title, juce::String ("Old Title"));
    EXPECT_EQ (read->genre, juce::String ("Techno"));
    EXPECT_EQ (read->comment, juce::String ("Old Comment"));
    EXPECT_EQ (read->key, juce::String ("Am"));

    // A readable file without tags still gives a result, with its fields left empty. That differs
    // from the last two checks, where a file that is not audio or does not exist gives no result
    // at all.
    const auto bare = makeAudio (folder.getChildFile ("bare.flac"));
    const auto none = TagWriter::readTags (bare);
    ASSERT_TRUE (none.has_value());
    EXPECT_FALSE (none->title.has_value());
    EXPECT_FALSE (none->key.has_value());

    const auto text = folder.getChildFile ("notes.xyz");
    ASSERT_TRUE (text.replaceWithText ("not audio"));
    EXPECT_FALSE (TagWriter::readTags (text).has_value());
    EXPECT_FALSE (TagWriter::readTags (folder.getChildFile ("gone.mp3")).has_value());
}

TEST (TagWriter, AFullDiskOrAProtectedFileLeavesTheFileWholeAndSaysWhy)
{
    const auto folder = kelvotest::freshFolder ("tagwriter-full");
    // Larger than the padding FLAC files carry.
    const auto bigComment = TagEdit{ {}, {}, {}, {}, juce::String::repeatedString ("x", 20000), {} };
    for (const char* name : { "v23.mp3", "cover.m4a", "picture.flac" })
    {
        SCOPED_TRACE (name);
        // The result of find_if is dereferenced at once, so every name in the list above has to
        // exist in fixtures().
        const auto& fixture =
            *std::find_if (fixtures().begin(), fixtures().end(),
                           [&] (const Fixture& f) { return juce::String (f.name) == name; });
        const auto file = make (folder, fixture);
        const auto before = bytesOf (file);
        const auto size = (rlim_t)file.getSize();

        // Room for a copy but not for the bigger tag; then not even room for the copy.
        for (const rlim_t limit : { size + 100, size / 2 })
        {
            // Declared outside the block, so that the outcome outlives the limit. Only the save
            // runs while the limit is in force; the comparisons and the next ffmpeg run come after
            // it.
            TagWriter::Outcome outcome;
            {
                kelvotest::FileSizeLimit full (limit);
                ASSERT_TRUE (full.isActive());
                outcome = TagWriter::writeTags (file, bigComment);
            }
            // For a file of 10,000 bytes the limits are 10,100 and 5,000. The first stops the save
            // when the tag grows by 20,000 bytes, the second while the copy is still being made.
            // Both have to end in the same outcome, with the file untouched.
            EXPECT_EQ (outcome, TagWriter::Outcome::noSpace) << "limit " << (juce::int64)limit;
            EXPECT_EQ (bytesOf (file), before);
            EXPECT_EQ (folderEntries (folder), juce::StringArray (name)) << "a copy was left behind";
        }

        // Write-protected: refused also where the user could replace it (root, folder owner).
        ASSERT_EQ (::chmod (file.getFullPathName().toRawUTF8(), 0444), 0);
        EXPECT_EQ (TagWriter::writeTags (file, bigComment), TagWriter::Outcome::readOnly);
        EXPECT_EQ (bytesOf (file), before);
        EXPECT_FALSE (TagWriter::writeTags (file, "t", "", "", "", "", ""));
        ASSERT_EQ (::chmod (file.getFullPathName().toRawUTF8(), 0644), 0);
        // The three formats share one folder, and each round expects to find only its own file
        // there, so the file has to go before the next one is made.
        ASSERT_TRUE (file.deleteFile());
    }
    EXPECT_FALSE (TagWriter::describe (TagWriter::Outcome::noSpace).isEmpty());
}

TEST (TagWriter, TheReplacedFileKeepsItsModeAndOwnerAndALinkStaysALink)
{
    const auto folder = kelvotest::freshFolder ("tagwriter-owner");
    const auto file = make (folder, fixtures()[2]);
    // Mode 0640 differs from the 0644 that a new file gets under the usual umask, so a replacement
    // that merely took the defaults would be noticed.
    ASSERT_EQ (::chmod (file.getFullPathName().toRawUTF8(), 0640), 0);
    // Another owner can be given only by root (as CI runs); elsewhere the group stays ours.
    const bool asRoot = ::geteuid() == 0;
    const uid_t owner = asRoot ? 4321 : ::geteuid();
    const gid_t group = asRoot ? 4322 : ::getegid();
    ASSERT_EQ (::chown (file.getFullPathName().toRawUTF8(), owner, group), 0);

    const auto link = folder.getChildFile ("link.flac");
    ASSERT_EQ (::symlink (file.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
    // The save is given the link's path. It has to replace the file the link points to: putting
    // the new file at the link's own path would turn the link into an ordinary file and leave the
    // target with its old title.
    ASSERT_EQ (TagWriter::writeTags (link, TagEdit{ "Via Link", {}, {}, {}, {}, {} }),
               TagWriter::Outcome::saved);

    // The keyword struct is needed because stat is also the name of a function. The braces set all
    // fields to zero.
    struct stat info
    {
    };
    ASSERT_EQ (::stat (file.getFullPathName().toRawUTF8(), &info), 0);
    // st_mode also holds the file type; the mask 07777 keeps the permission bits and the set-id
    // and sticky bits.
    EXPECT_EQ (info.st_mode & 07777, 0640u);
    EXPECT_EQ (info.st_uid, owner);
    EXPECT_EQ (info.st_gid, group);
    EXPECT_TRUE (link.isSymbolicLink());
    EXPECT_EQ (TagWriter::readTags (file)->title, juce::String ("Via Link"));
    EXPECT_EQ (folderEntries (folder), (juce::StringArray{ "link.flac", "picture.flac" }));
}

TEST (LibraryService, AFailedTagSaveIsReportedAndKeepsTheRow)
{
    librarytest::LogLines log;
    librarytest::ServiceFixture f;
    f.open();
    const auto folder = kelvotest::freshFolder ("service-tagfail");
    const auto file = make (folder, fixtures()[0]);
    const auto before = bytesOf (file);
    juce::int64 id = 0;
    // Runs on the library thread, with a database object that is closed again when the lambda
    // ends. The row gets the key "Em" while the file says "Am", so the end of the test can tell
    // which of the two was kept where. An ASSERT in here leaves only the lambda.
    f.onLibraryThread (
        [&]
        {
            LibraryDatabase db;
            ASSERT_EQ (db.open (f.databaseFile), juce::String());
            id = db.insertOrFindTrack (file.getFullPathName());
            db.updateTrackMetadata (id, "Old Title", "Old Artist", "", "", "", "Em");
        });

    // The callback reaches the test through the message loop, so each save is followed by a wait
    // for the next entry. The callback refers to this vector, which therefore has to outlive both
    // saves.
    std::vector<TagWriter::Outcome> outcomes;
    auto record = [&] (TagWriter::Outcome o) { outcomes.push_back (o); };
    // The title "Never" comes along with the big comment: if the row were updated although the
    // file could not be, the title would show it in the query at the end.
    const auto bigComment = TagEdit{ "Never", {}, {}, {}, juce::String::repeatedString ("x", 6000), {} };
    {
        kelvotest::FileSizeLimit full ((rlim_t)file.getSize() + 100);
        f.service->updateTrackMetadata (id, file.getFullPathName(), bigComment, record);
        // Draining inside the block makes the save run while the limit holds. The call before it
        // only hands the work over.
        ASSERT_TRUE (librarytest::drain (*f.service));
    }
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return outcomes.size() == 1; }, librarytest::waitMs));
    EXPECT_EQ (outcomes[0], TagWriter::Outcome::noSpace);
    EXPECT_EQ (bytesOf (file), before);
    EXPECT_EQ (
        log.count ("TagWriter: Datei-Tags konnten nicht geschrieben werden: " + file.getFullPathName()), 1);

    // Saved: only the edited column changes; the analysed key and the rest stay.
    f.service->updateTrackMetadata (id, file.getFullPathName(), TagEdit{ {}, {}, "New Album", {}, {}, {} },
                                    record);
    ASSERT_TRUE (librarytest::drain (*f.service));
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return outcomes.size() == 2; }, librarytest::waitMs));
    EXPECT_EQ (outcomes[1], TagWriter::Outcome::saved);
    librarytest::RawDb raw (f.databaseFile);
    // "Old Title" shows that the refused edit left no trace, "New Album" that the second one
    // arrived. The key column still holds "Em" and the file below still "Am", so an edit without a
    // key copies it in neither direction.
    EXPECT_EQ (raw.rows ("SELECT title, artist, album, coalesce(comment, ''), key FROM tracks;"),
               (juce::StringArray{ "Old Title|Old Artist|New Album||Em" }));
    EXPECT_EQ (TagWriter::readTags (file)->key, juce::String ("Am"));
}

// What happens to the path while a save holds its edited copy: the copy takes the file's place
// only while the path still names the file that was copied; otherwise every file stays as it was
// and nothing is left behind.
TEST (TagWriter, ASaveReplacesOnlyTheFileItCopied)
{
    // One thing that can happen to the path during a save: meanwhile receives the file and a free
    // path beside it, and outcome is what the save has to report afterwards.
    struct Case
    {
        const char* what;
        std::function<void (const juce::File& file, const juce::File& elsewhere)> meanwhile;
        TagWriter::Outcome outcome;
    };
    const Case cases[] = {
        { "moved away", [] (const juce::File& f, const juce::File& e) { ASSERT_TRUE (f.moveFileTo (e)); },
          TagWriter::Outcome::moved },
        { "moved away and another file put in its place",
          [] (const juce::File& f, const juce::File& e)
          {
              ASSERT_TRUE (f.moveFileTo (e));
              ASSERT_TRUE (f.replaceWithText ("another file"));
          },
          TagWriter::Outcome::moved },
        { "given a second name",
          [] (const juce::File& f, const juce::File& e)
          { ASSERT_EQ (::link (f.getFullPathName().toRawUTF8(), e.getFullPathName().toRawUTF8()), 0); },
          TagWriter::Outcome::linked },
    };
    const auto folder = kelvotest::freshFolder ("tagwriter-meanwhile");
    const auto original = make (folder.getChildFile ("original"), fixtures()[2]);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto work = folder.getChildFile ("work");
        work.deleteRecursively();
        ASSERT_TRUE (work.createDirectory());
        const auto file = work.getChildFile ("track.flac");
        const auto elsewhere = work.getChildFile ("moved.flac");
        ASSERT_TRUE (original.copyFileTo (file));
        const auto bytesBefore = bytesOf (file);

        // The hook is called as the save passes its stages. It acts only at the one where the copy
        // holds the edit but has not yet taken the file's place, so the save finds the path
        // changed when it comes to replace it.
        TagWriter::setStageHook (
            [&] (TagWriter::Stage stage, const juce::File&)
            {
                if (stage == TagWriter::Stage::edited)
                    c.meanwhile (file, elsewhere);
            });
        const auto outcome = TagWriter::writeTags (file, TagEdit{ "Never", {}, {}, {}, {}, {} });
        // The hook refers to variables of this round of the loop, so it has to be removed before
        // they go out of scope; a later save would otherwise call into them.
        TagWriter::setStageHook (nullptr);

        EXPECT_EQ (outcome, c.outcome);
        // Holds in all three cases: the second path is either the moved file or the second name,
        // and both must still have the old bytes.
        EXPECT_EQ (bytesOf (elsewhere), bytesBefore);
        // With a second name the path must still show the old bytes. In the two moved cases it is
        // either empty or holds the other file's text, and the edited copy must not have landed
        // there.
        EXPECT_TRUE (c.outcome == TagWriter::Outcome::linked
                         ? bytesOf (file) == bytesBefore
                         : !file.existsAsFile() || file.loadFileAsString() == "another file");
        for (const auto& name : folderEntries (work))
            EXPECT_FALSE (name.startsWithChar ('.')) << "a copy was left behind: " << name;
    }
}

// Another program that writes into the file in place while a save holds its edited copy keeps
// its change: the save is refused with that reason and leaves nothing behind. Each of the file's
// marks of a change counts: its size, its modification time, and its change time alone (a
// program that puts the modification time back).
TEST (TagWriter, AChangeInPlaceMeanwhileSurvivesAndTheSaveIsRefused)
{
    struct Case
    {
        const char* what;
        std::function<void (const juce::File& file)> change;
    };
    // Writes over the first four bytes without changing the file's size. With keepModificationTime
    // it also puts the old times back, which leaves only the change time to show that something
    // happened.
    auto overwriteStart = [] (const juce::File& file, bool keepModificationTime)
    {
        struct stat before
        {
        };
        ASSERT_EQ (::stat (file.getFullPathName().toRawUTF8(), &before), 0);
        // Past the nanosecond granularity some file systems round to.
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        // juce::FileOutputStream opens an existing file at its end and does not shorten it, so
        // without this step the four bytes would be appended and the size would change.
        out.setPosition (0);
        out.write ("XXXX", 4);
        // The bytes have to reach the file before the times are set; a write that came later, when
        // the stream closes, would move the modification time again.
        out.flush();
        if (keepModificationTime)
        {
            // Access and modification time can be set by a program, but the system sets the change
            // time to the present whenever they are, so that mark still differs from the one seen
            // before the copy.
            const struct timespec times[2] = { before.st_atim, before.st_mtim };
            ASSERT_EQ (::utimensat (AT_FDCWD, file.getFullPathName().toRawUTF8(), times, 0), 0);
        }
    };
    const Case cases[] = {
        { "grown", [] (const juce::File& f) { ASSERT_TRUE (f.appendText ("more")); } },
        { "overwritten in place, same size", [&] (const juce::File& f) { overwriteStart (f, false); } },
        { "overwritten, modification time put back",
          [&] (const juce::File& f) { overwriteStart (f, true); } },
    };
    const auto folder = kelvotest::freshFolder ("tagwriter-changed-meanwhile");
    const auto original = make (folder.getChildFile ("original"), fixtures()[2]);
    for (const auto& c : cases)
        for (const auto stage : { TagWriter::Stage::copying, TagWriter::Stage::unmarked })
        {
            SCOPED_TRACE (std::string (c.what) +
                          (stage == TagWriter::Stage::copying ? ", while copying" : ", before the exchange"));
            const auto work = folder.getChildFile ("work");
            work.deleteRecursively();
            ASSERT_TRUE (work.createDirectory());
            const auto file = work.getChildFile ("track.flac");
            ASSERT_TRUE (original.copyFileTo (file));
            juce::MemoryBlock changed;

            // A stage can be reached more than once, as copying a file may take several chunks.
            // The change is made at the first call only, and its resulting bytes are kept for the
            // comparison.
            bool done = false;
            TagWriter::setStageHook (
                [&] (TagWriter::Stage reached, const juce::File&)
                {
                    if (reached != stage || done)
                        return;
                    done = true;
                    c.change (file);
                    changed = bytesOf (file);
                });
            const auto outcome = TagWriter::writeTags (file, TagEdit{ "Never", {}, {}, {}, {}, {} });
            TagWriter::setStageHook (nullptr);

            ASSERT_TRUE (done);
            EXPECT_EQ (outcome, TagWriter::Outcome::changedMeanwhile);
            EXPECT_EQ (bytesOf (file), changed);
            // Guards the test itself: if the change had altered nothing, the comparison before
            // this one would hold without proving anything.
            EXPECT_NE (bytesOf (file), bytesOf (original));
            for (const auto& name : folderEntries (work))
                EXPECT_FALSE (name.startsWithChar ('.')) << "a copy was left behind: " << name;
        }
    const auto reason = TagWriter::describe (TagWriter::Outcome::changedMeanwhile);
    EXPECT_TRUE (reason.contains (juce::String::fromUTF8 ("ge\xc3\xa4ndert")) &&
                 reason.contains ("nicht gespeichert"))
        << reason;
    // The two refusals have different causes, so the user has to get different messages for them.
    EXPECT_NE (reason, TagWriter::describe (TagWriter::Outcome::moved));
}

namespace
{
// The parent sets these variables before it starts the child, which inherits them. The child's
// tests stop at once when one they need is missing, so running them by hand does nothing to any
// folder.
constexpr const char* childFolderVar = "KELVO_TAGCHILD_FOLDER";
constexpr const char* childDatabaseVar = "KELVO_TAGCHILD_DATABASE";
constexpr const char* childReadyVar = "KELVO_TAGCHILD_READY";
// More than one chunk of the copy, so that its save can be held while it copies.
constexpr const char* bigName = "big.wav";
// Eight seconds of 16-bit stereo at 44,100 Hz make 8 x 44,100 x 4 = 1,411,200 bytes, above the
// 1,048,576 that the parent test asks for.
constexpr double bigSeconds = 8.0;
} // namespace

// Run only as a child process by the test below, which kills it: saves into every format at once
// and holds each save, the big file's while it still copies, the others' with the edited copy
// whole, until it is killed.
TEST (TagWriterChild, DISABLED_SaveUntilKilled)
{
    const char* folderPath = std::getenv (childFolderVar);
    const char* databasePath = std::getenv (childDatabaseVar);
    const char* readyPath = std::getenv (childReadyVar);
    ASSERT_TRUE (folderPath != nullptr && databasePath != nullptr && readyPath != nullptr);
    const juce::File folder (folderPath);
    librarytest::ServiceFixture f;
    f.databaseFile = juce::File (databasePath);
    f.open();

    // The seven fixtures and the big file make eight saves: one through the service, six on
    // threads of their own, and the big one.
    const int saves = (int)fixtures().size() + 1;
    // Counted from several threads at once, since the hook runs on the thread of whichever save
    // reached the stage; hence the atomic.
    std::atomic<int> held{ 0 };
    // Nobody signals this event. The waits on it end after two minutes, so a child whose parent
    // has gone does not stay for good.
    juce::WaitableEvent never;
    TagWriter::setStageHook (
        [&] (TagWriter::Stage stage, const juce::File& copy)
        {
            const bool big = copy.getFileName().startsWith (juce::String (".") + bigName + ".");
            // Lets a save pass unless it is at its own place to stop. The big file stops at
            // copying: true != true is false, so it is held. A small file at copying gives false
            // != true and goes on, and is held at its next stage, when the copy is complete.
            if (big != (stage == TagWriter::Stage::copying))
                return;
            // Only the last save to arrive writes the ready file, so the parent kills the child
            // when all eight are in the middle of their work. The text is the child's temporary
            // home, which the parent deletes because a killed process cannot.
            if (++held == saves)
                juce::File (readyPath).replaceWithText (kelvotest::temporaryHome().getFullPathName());
            never.wait (120'000);
        });

    const auto edit = TagEdit{ "Cut Off", {}, {}, {}, juce::String::repeatedString ("x", 3000), {} };
    // One as the tag editor saves, through the service, which notes the folder for the next start.
    f.service->updateTrackMetadata (1, folder.getChildFile (fixtures()[2].name).getFullPathName(), edit);
    std::vector<std::thread> savers;
    // Entry 2 is left out because the service is already saving it. The lambda holds copies of the
    // file and the edit, since the loop's own values are gone while the threads still run.
    for (size_t i = 0; i < fixtures().size(); ++i)
        if (i != 2)
            savers.emplace_back ([file = folder.getChildFile (fixtures()[i].name), edit]
                                 { TagWriter::writeTags (file, edit); });
    savers.emplace_back ([file = folder.getChildFile (bigName), edit] { TagWriter::writeTags (file, edit); });
    for (auto& saver : savers)
        saver.join();
    TagWriter::setStageHook (nullptr);
}

// kill -9 during saves in every format leaves each file as it was and a copy beside it; the next
// start removes the copies in the folders the library saved into, a folder scan those in the
// folders it walks, each with a log line; files of the user's that only look like copies stay.
TEST (TagWriter, CopiesThatAKilledSaveLeftBehindGoAtTheNextStartOrScan)
{
    // The same remains are cleaned up in two ways: by opening the database the child used, and by
    // scanning the folder with a service that was not given that database.
    for (const bool byScan : { false, true })
    {
        SCOPED_TRACE (byScan ? "scan" : "start");
        const auto music = kelvotest::freshFolder ("tagwriter-killed");
        std::vector<juce::File> files;
        for (const auto& fixture : fixtures())
            files.push_back (make (music, fixture));
        const auto big = music.getChildFile (bigName);
        ASSERT_TRUE (
            runFfmpeg ({ "-f", "lavfi", "-i",
                         "sine=frequency=440:sample_rate=44100:duration=" + juce::String (bigSeconds), "-ac",
                         "2", "-c:a", "pcm_s16le", "-metadata", "title=Big", big.getFullPathName() }));
        ASSERT_GT (big.getSize(), 1 << 20);
        files.push_back (big);

        // The copy an earlier version left (the start of the file beside it), and files of the
        // user's that only look like copies.
        const auto bigBytes = bytesOf (big);
        // A copy cut off early is a piece of the file's beginning. This one is given the first two
        // fifths of the big file, under the big file's name with a dot before it and the suffix
        // behind it.
        const auto earlier = music.getChildFile (juce::String (".") + bigName + ".kelvo-tags");
        ASSERT_TRUE (earlier.replaceWithData (bigBytes.getData(), bigBytes.getSize() * 2 / 5));
        // This name fits the pattern, but there is no file called "notes" beside it. The second
        // lookalike does have its file, yet its contents are not the beginning of that file. Both
        // have to stay.
        const auto lookalike = music.getChildFile (".notes.kelvo-tags");
        ASSERT_TRUE (lookalike.replaceWithText ("mine"));
        const auto unlike = music.getChildFile (juce::String (".") + fixtures()[0].name + ".kelvo-tags");
        ASSERT_TRUE (unlike.replaceWithText ("not the start of the file beside it"));
        std::vector<juce::MemoryBlock> before;
        for (const auto& file : files)
            before.push_back (bytesOf (file));

        const auto database = kelvotest::freshFolder ("tagwriter-killed-data").getChildFile ("library.db");
        // The ready file lies beside the music folder, not inside it, so it does not appear among
        // the entries that are examined there.
        const auto ready = music.getSiblingFile (music.getFileName() + ".ready");
        ::setenv (childFolderVar, music.getFullPathName().toRawUTF8(), 1);
        ::setenv (childDatabaseVar, database.getFullPathName().toRawUTF8(), 1);
        ::setenv (childReadyVar, ready.getFullPathName().toRawUTF8(), 1);
        kelvotest::ChildProgram child;
        // Starts this same executable with a filter that selects just the child's test. Its name
        // begins with DISABLED_, so the second option is needed for it to run at all.
        ASSERT_TRUE (child.start (
            { juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
              "--gtest_filter=TagWriterChild.DISABLED_SaveUntilKilled", "--gtest_also_run_disabled_tests" }));
        const bool held =
            kelvotest::runMessageLoopUntil ([&] { return ready.existsAsFile(); }, librarytest::waitMs);
        // The child is killed before the result of the wait is checked, so a failed test does not
        // leave it running.
        child.kill();
        child.waitForProcessToFinish (10'000);
        ASSERT_TRUE (held) << child.readAllProcessOutput();
        // The path comes from a file, and the folder it names is deleted with everything in it.
        // The check on the name makes sure that only a test's temporary home can be meant.
        if (const juce::File childHome (ready.loadFileAsString());
            childHome.getFileName().startsWith ("kelvo-test-"))
            childHome.deleteRecursively();

        juce::StringArray left;
        for (const auto& name : folderEntries (music))
            if (TagCopy::isLeftover (music.getChildFile (name)))
                left.add (name);
        // Eight held saves leave one copy each, and the earlier copy makes nine. The two
        // lookalikes must not be counted.
        EXPECT_EQ (left.size(), (int)files.size() + 1) << left.joinIntoString (", ");
        EXPECT_TRUE (left.contains (earlier.getFileName()));
        for (size_t i = 0; i < files.size(); ++i)
            EXPECT_EQ (bytesOf (files[i]), before[i]) << files[i].getFileName();

        // Created before the service, because the removals at a start are logged while it opens.
        librarytest::LogLines log;
        librarytest::ServiceFixture next;
        if (byScan)
        {
            next.open();
            importtest::Watch watch;
            next.service->scanFolder (music, watch.progress());
            ASSERT_TRUE (
                kelvotest::runMessageLoopUntil ([&] { return watch.finished(); }, librarytest::waitMs));
        }
        else
        {
            // Only one of the child's saves went through the service, but what it noted is the
            // folder, so the copies of the other seven are found there as well.
            next.databaseFile = database;
            next.open();
            ASSERT_TRUE (librarytest::drain (*next.service));
        }

        EXPECT_EQ (log.count (juce::String::fromUTF8 ("TagWriter: Übrig gebliebene Kopie entfernt: ")),
                   left.size());
        for (const auto& name : left)
        {
            EXPECT_FALSE (music.getChildFile (name).exists()) << name;
            // The total alone could be right with one copy reported twice and another not at all,
            // so each path is counted by itself.
            EXPECT_EQ (log.count (music.getChildFile (name).getFullPathName()), 1) << name;
        }
        EXPECT_TRUE (lookalike.existsAsFile());
        EXPECT_TRUE (unlike.existsAsFile());
        for (size_t i = 0; i < files.size(); ++i)
            EXPECT_EQ (bytesOf (files[i]), before[i]) << files[i].getFileName();
        next.service->stopThreads (5000);
    }
}

namespace
{
constexpr const char* childStageVar = "KELVO_TAGCHILD_STAGE";
} // namespace

// Run only as the child of the test below: one save through the service, as the tag editor
// makes it, held at the step the parent names until it is killed.
TEST (TagWriterChild, DISABLED_SaveHeldAtOneStep)
{
    const char* folderPath = std::getenv (childFolderVar);
    const char* databasePath = std::getenv (childDatabaseVar);
    const char* readyPath = std::getenv (childReadyVar);
    const char* stageText = std::getenv (childStageVar);
    ASSERT_TRUE (folderPath != nullptr && databasePath != nullptr && readyPath != nullptr &&
                 stageText != nullptr);
    librarytest::ServiceFixture f;
    f.databaseFile = juce::File (databasePath);
    f.open();
    // The parent passes the stage as the enum's number. Both sides run the same executable, so the
    // numbers agree.
    const auto wanted = (TagWriter::Stage)std::atoi (stageText);
    juce::WaitableEvent never;
    TagWriter::setStageHook (
        [&] (TagWriter::Stage stage, const juce::File&)
        {
            if (stage != wanted)
                return;
            juce::File (readyPath).replaceWithText (kelvotest::temporaryHome().getFullPathName());
            never.wait (120'000);
        });
    const auto file = juce::File (folderPath).getChildFile (fixtures()[0].name);
    f.service->updateTrackMetadata (1, file.getFullPathName(), TagEdit{ "Cut Off", {}, {}, {}, {}, {} });
    // The save runs on another thread and is held there by the hook. Without this wait the test
    // would return and take the service down before the parent could kill it.
    never.wait (120'000);
}

// A save killed at each of its steps leaves the file whole (as it was, or with the edit once the
// copy took its place) and a copy beside it that the next start removes: also after the copy's
// marker is cut off and after the exchange, when only the save's note tells the copy.
TEST (TagWriter, ASaveKilledAtAnyStepLeavesTheFileWholeAndNoCopyAfterTheNextStart)
{
    using Stage = TagWriter::Stage;
    // These are the stages in the order in which a save passes them. The file must still have its
    // old bytes at the first three and carry the edit at the last.
    for (const auto stage : { Stage::copying, Stage::edited, Stage::unmarked, Stage::exchanged })
    {
        SCOPED_TRACE ((int)stage);
        const auto music = kelvotest::freshFolder ("tagwriter-steps");
        const auto file = make (music, fixtures()[0]);
        const auto before = bytesOf (file);
        const auto database = kelvotest::freshFolder ("tagwriter-steps-data").getChildFile ("library.db");
        const auto ready = music.getSiblingFile (music.getFileName() + ".ready");
        // The wait below only looks for this file, so one that was already there would end it
        // before the child had reached its stage.
        ready.deleteFile();
        ::setenv (childFolderVar, music.getFullPathName().toRawUTF8(), 1);
        ::setenv (childDatabaseVar, database.getFullPathName().toRawUTF8(), 1);
        ::setenv (childReadyVar, ready.getFullPathName().toRawUTF8(), 1);
        ::setenv (childStageVar, juce::String ((int)stage).toRawUTF8(), 1);
        kelvotest::ChildProgram child;
        ASSERT_TRUE (child.start (
            { juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
              "--gtest_filter=TagWriterChild.DISABLED_SaveHeldAtOneStep",
              "--gtest_also_run_disabled_tests" }));
        const bool held =
            kelvotest::runMessageLoopUntil ([&] { return ready.existsAsFile(); }, librarytest::waitMs);
        child.kill();
        child.waitForProcessToFinish (10'000);
        ASSERT_TRUE (held) << child.readAllProcessOutput();
        if (const juce::File childHome (ready.loadFileAsString());
            childHome.getFileName().startsWith ("kelvo-test-"))
            childHome.deleteRecursively();

        const auto entries = folderEntries (music);
        // Two entries are expected at each stage, also after the exchange, when the file itself
        // already has its new contents and what is left beside it still has to be removed.
        ASSERT_EQ (entries.size(), 2) << entries.joinIntoString (", ") << ": a copy beside the file";
        const auto read = TagWriter::readTags (file);
        ASSERT_TRUE (read.has_value());
        if (stage == Stage::exchanged)
            EXPECT_EQ (read->title, juce::String ("Cut Off"));
        else
            EXPECT_TRUE (bytesOf (file) == before) << "the file changed before the copy took its place";

        librarytest::LogLines log;
        librarytest::ServiceFixture next;
        next.databaseFile = database;
        next.open();
        ASSERT_TRUE (librarytest::drain (*next.service));
        // The start must leave the music file alone in its folder, with one log line for the one
        // copy it removed. Decoding the file afterwards shows that it was not the music file that
        // suffered.
        EXPECT_EQ (folderEntries (music), juce::StringArray (fixtures()[0].name));
        EXPECT_EQ (log.count (juce::String::fromUTF8 ("TagWriter: Übrig gebliebene Kopie entfernt: ")), 1);
        EXPECT_NE (decodedAudioHash (file), "undecodable");
        next.service->stopThreads (5000);
    }
}

// A save stopped between the file and the row (the copy has taken the file's place, the row is
// not yet written) is settled at the next start: the row takes the edit the file now holds. A
// save stopped before the file was replaced leaves both as they were.
TEST (TagWriter, AStopBetweenTheFileAndTheRowIsSettledAtTheNextStart)
{
    using Stage = TagWriter::Stage;
    for (const auto stage : { Stage::edited, Stage::exchanged })
    {
        SCOPED_TRACE ((int)stage);
        const auto music = kelvotest::freshFolder ("tagwriter-row");
        const auto file = make (music, fixtures()[0]);
        const auto database = kelvotest::freshFolder ("tagwriter-row-data").getChildFile ("library.db");
        {
            // The row's title differs both from the file's "Old Title" and from the edit's "Cut
            // Off", so the final value tells where it came from. The track must get id 1 because
            // the child saves under that id. The block closes the database before the child opens
            // it.
            LibraryDatabase db;
            ASSERT_EQ (db.open (database), juce::String());
            ASSERT_EQ (db.insertOrFindTrack (file.getFullPathName()), 1);
            db.updateTrackMetadata (1, TagEdit{ juce::String ("Row Title"), {}, {}, {}, {}, {} });
        }
        const auto ready = music.getSiblingFile (music.getFileName() + ".ready");
        ready.deleteFile();
        ::setenv (childFolderVar, music.getFullPathName().toRawUTF8(), 1);
        ::setenv (childDatabaseVar, database.getFullPathName().toRawUTF8(), 1);
        ::setenv (childReadyVar, ready.getFullPathName().toRawUTF8(), 1);
        ::setenv (childStageVar, juce::String ((int)stage).toRawUTF8(), 1);
        kelvotest::ChildProgram child;
        ASSERT_TRUE (child.start (
            { juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
              "--gtest_filter=TagWriterChild.DISABLED_SaveHeldAtOneStep",
              "--gtest_also_run_disabled_tests" }));
        const bool held =
            kelvotest::runMessageLoopUntil ([&] { return ready.existsAsFile(); }, librarytest::waitMs);
        child.kill();
        child.waitForProcessToFinish (10'000);
        ASSERT_TRUE (held) << child.readAllProcessOutput();
        if (const juce::File childHome (ready.loadFileAsString());
            childHome.getFileName().startsWith ("kelvo-test-"))
            childHome.deleteRecursively();
        {
            librarytest::RawDb raw (database);
            // Confirms the starting point: the child was stopped before it wrote the row. If the
            // row already held the edit, the check after the start would prove nothing.
            ASSERT_EQ (raw.rows ("SELECT title FROM tracks;"), juce::StringArray ("Row Title"));
        }

        librarytest::ServiceFixture next;
        next.databaseFile = database;
        next.open();
        ASSERT_TRUE (librarytest::drain (*next.service));
        const auto inFile = TagWriter::readTags (file);
        ASSERT_TRUE (inFile.has_value());
        const auto expected = stage == Stage::exchanged ? "Cut Off" : "Row Title";
        // The file shows the edit exactly when the exchange had happened. Stopped before it, the
        // file keeps "Old Title" and the row "Row Title": the start must not bring the two into
        // line when no edit reached the file.
        EXPECT_EQ (inFile->title.value_or (juce::String()) == "Cut Off", stage == Stage::exchanged);
        librarytest::RawDb raw (database);
        EXPECT_EQ (raw.rows ("SELECT title FROM tracks;"), juce::StringArray (expected));
        next.service->stopThreads (5000);
    }
}

// The list of saves the next start settles holds only edits still pending: an edit saved with
// its row, and one whose save was refused, are not taken into the row again at the next start
// (they would put their values over whatever the row holds by then), while one cut off between
// its file and its row still is.
TEST (TagWriter, OnlyEditsStillPendingAreSettledAtTheNextStart)
{
    // The two files lie in folders of their own, so the service has two folders to note, one with
    // a finished save and one with a refused one.
    const auto music = kelvotest::freshFolder ("tagwriter-pending");
    const auto saved = make (music.getChildFile ("saved"), fixtures()[0]);
    const auto refused = make (music.getChildFile ("refused"), fixtures()[1]);
    const auto database = kelvotest::freshFolder ("tagwriter-pending-data").getChildFile ("library.db");
    {
        LibraryDatabase db;
        ASSERT_EQ (db.open (database), juce::String());
        ASSERT_EQ (db.insertOrFindTrack (saved.getFullPathName()), 1);
        ASSERT_EQ (db.insertOrFindTrack (refused.getFullPathName()), 2);
    }
    ASSERT_EQ (::chmod (refused.getFullPathName().toRawUTF8(), 0444), 0);
    {
        // The block ends the first service before anything else touches the database, so opening
        // the next one is a real second start.
        librarytest::ServiceFixture f;
        f.databaseFile = database;
        f.open();
        std::vector<TagWriter::Outcome> outcomes;
        auto record = [&] (TagWriter::Outcome o) { outcomes.push_back (o); };
        f.service->updateTrackMetadata (1, saved.getFullPathName(),
                                        TagEdit{ "Saved Title", {}, {}, {}, {}, {} }, record);
        f.service->updateTrackMetadata (2, refused.getFullPathName(),
                                        TagEdit{ "Refused Title", {}, {}, {}, {}, {} }, record);
        ASSERT_TRUE (
            kelvotest::runMessageLoopUntil ([&] { return outcomes.size() == 2; }, librarytest::waitMs));
        // The outcomes are expected in the order of the requests.
        EXPECT_EQ (outcomes, (std::vector<TagWriter::Outcome>{ TagWriter::Outcome::saved,
                                                               TagWriter::Outcome::readOnly }));
        f.service->stopThreads (5000);
    }
    // Later the row holds another value.
    librarytest::RawDb (database).exec ("UPDATE tracks SET title = 'Later Title' WHERE id = 1;");
    // The value is read, not assumed, because the title a newly added track gets is up to the
    // database. The check after it makes sure that the refused edit has not already reached the
    // row.
    const auto refusedRow = librarytest::RawDb (database).value ("SELECT title FROM tracks WHERE id = 2;");
    ASSERT_NE (refusedRow, "Refused Title");
    // The list lies beside the database and still exists after the first session, so the next
    // start does have something to read and must tell finished entries from pending ones.
    const auto list = database.getSiblingFile ("tag-save-folders.txt");
    ASSERT_TRUE (list.existsAsFile());

    librarytest::LogLines log;
    librarytest::ServiceFixture next;
    next.databaseFile = database;
    next.open();
    ASSERT_TRUE (librarytest::drain (*next.service));
    EXPECT_EQ (log.count ("Unterbrochene Tag-Bearbeitung"), 0) << log.lines().joinIntoString ("\n");
    // If the saved edit were taken in again, row 1 would go back to "Saved Title"; if the refused
    // one were, row 2 would read "Refused Title". Once the start has dealt with the list, the file
    // has to be gone.
    EXPECT_EQ (librarytest::RawDb (database).rows ("SELECT title FROM tracks ORDER BY id;"),
               (juce::StringArray{ "Later Title", refusedRow }));
    EXPECT_FALSE (list.existsAsFile());
    next.service->stopThreads (5000);
    ::chmod (refused.getFullPathName().toRawUTF8(), 0644);
}
