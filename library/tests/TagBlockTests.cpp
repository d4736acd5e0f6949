// Files shaped as real collections hold them (tags written by many programs over the years),
// built here byte by byte: a title edit changes the title in every block that holds one and
// nothing else, read back field by field with TagLib (each block on its own) and with FFmpeg.

#include "library/tags/TagBlocks.h"
#include "library/tags/TagWriter.h"
#include "library/tests/MediaFixtures.h"
#include "testing/TestEnvironment.h"

#include <taglib/aifffile.h>
#include <taglib/apetag.h>
#include <taglib/asffile.h>
#include <taglib/flacfile.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2frame.h>
#include <taglib/id3v2header.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mpegfile.h>
#include <taglib/tbytevectorstream.h>
#include <taglib/tfilestream.h>
#include <taglib/tpropertymap.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include <functional>
#include <map>

using namespace mediafixtures;

namespace
{
using Fields = std::map<std::string, std::string>;

// Reads the file anew on each call, so a test that wants bytes from before an edit has to keep the
// returned block. A file that does not exist gives an empty block and no test failure; code that
// indexes header bytes relies on the file having been written first.
juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block;
}

// Returns what the tool printed to standard output. A tool that cannot be started gives an empty
// string, and the exit code is not looked at, so two failed runs would compare as equal. That is
// why the tests first assert that the text begins with "MD5=" before they use it as a baseline.
std::string runTool (const juce::StringArray& command)
{
    kelvotest::ChildProgram process;
    if (!process.start (command, kelvotest::ChildProgram::wantStdOut))
        return {};
    // Reading comes before waiting: a child that fills its output pipe stops until somebody reads
    // it, so waiting first could use up the whole timeout.
    const auto output = process.readAllProcessOutput();
    process.waitForProcessToFinish (30'000);
    return output.toStdString();
}

// FFmpeg's view: every container and stream tag.
Fields ffmpegFields (const juce::File& file)
{
    // Output that is not JSON, an empty string among it, parses to a void value. Indexing that
    // gives void again, so the result is then an empty map and not a crash.
    const auto json =
        juce::JSON::parse (runTool ({ "ffprobe", "-v", "error", "-show_entries", "format_tags:stream_tags",
                                      "-of", "json", file.getFullPathName() }));
    Fields fields;
    // Property names are lowered so that expectations can say "title" whatever case the container
    // or FFmpeg uses. It also means this view cannot show a change of spelling, which the Ogg test
    // therefore looks for in the raw bytes.
    auto collect = [&] (const juce::var& object, const std::string& prefix)
    {
        // A stream without tags has no such object and adds nothing.
        if (auto* o = object.getDynamicObject())
            for (const auto& p : o->getProperties())
                fields[prefix + p.name.toString().toLowerCase().toStdString()] =
                    p.value.toString().toStdString();
    };
    // Container tags keep their bare name while stream tags get their index in front, so the same
    // name in both places stays two entries. An Ogg comment, for instance, shows up as "stream 0:
    // unusualtag".
    collect (json["format"]["tags"], "");
    if (const auto* streams = json["streams"].getArray())
        for (int i = 0; i < streams->size(); ++i)
            collect ((*streams)[i]["tags"], "stream " + std::to_string (i) + ": ");
    return fields;
}

// The MD5 of the audio FFmpeg decodes.
std::string decodedAudio (const juce::File& file)
{
    // Only the audio streams are mapped, so an embedded picture has no part in the hash. Because
    // decoded samples are hashed and not file bytes, the audio may move within the file when a tag
    // grows, and the result, a line beginning "MD5=", stays the same.
    return runTool ({ "ffmpeg", "-v", "error", "-nostdin", "-i", file.getFullPathName(), "-map", "0:a", "-f",
                      "md5", "-" });
}

// A TagLib file that reads nothing itself, to parse one tag at a given place.
class RawFile : public TagLib::File
{
public:
    // TagLib::File does not take ownership of a stream handed to it. The stream must outlive this
    // object, which is why it is declared first where this class is used.
    explicit RawFile (TagLib::IOStream* stream) : TagLib::File (stream) {}
    // The three overrides exist because the base class declares them pure virtual. Walking the
    // tags needs just seek, readBlock and length from the base.
    TagLib::Tag* tag() const override { return nullptr; }
    TagLib::AudioProperties* audioProperties() const override { return nullptr; }
    bool save() override { return false; }
};

// Passing true asks for UTF-8. Expected values are held as UTF-8 bytes too, so text outside ASCII
// can be compared as plain std::string.
std::string text (const TagLib::String& s)
{
    return s.to8Bit (true);
}

// The frame's text is part of the key, so a changed frame appears as one key gone and another one
// added; the shapes below list their expected changes in such pairs. The value gets one "+" for
// each identical frame: two equal comments read "++", and a lost or doubled frame is noticed. The
// version has an entry of its own, so a tag converted to another ID3v2 version fails the
// comparison.
void addId3v2 (Fields& fields, const std::string& block, const TagLib::ID3v2::Tag& tag)
{
    fields[block + " version"] = std::to_string (tag.header()->majorVersion());
    for (const auto* frame : tag.frameList())
        fields[block + " " + text (TagLib::String (frame->frameID())) + " " + text (frame->toString())] +=
            "+";
}

// TagLib's view, block by block: every ID3v2 tag of the chain at the start, the ID3v1 tag, the
// Vorbis comments, the INFO list and the ID3 chunk of a WAV, the attributes of a WMA.
Fields taglibFields (const juce::File& file)
{
    Fields fields;
    const auto path = file.getFullPathName().toStdString();
    if (file.hasFileExtension ("mp3"))
    {
        // Opened read-only, since this walk must leave the file as it is.
        TagLib::FileStream stream (path.c_str(), true);
        RawFile raw (&stream);
        long offset = 0;
        // Follows tags that stand directly behind one another and stops at the first place without
        // "ID3". Ten bytes is the size of a tag header, so a shorter rest cannot hold one. In the
        // first shape, the first tag has frames of 20 and 21 bytes and no padding. With its header
        // that is 51 bytes, so the second tag is looked for at offset 51.
        for (int i = 0; offset + 10 <= raw.length(); ++i)
        {
            raw.seek (offset);
            if (raw.readBlock (3) != "ID3")
                break;
            TagLib::ID3v2::Tag tag (&raw, offset);
            addId3v2 (fields, "id3v2[" + std::to_string (i) + "]", tag);
            // The complete size takes in the header and the padding, so the step lands on the
            // first byte after the tag.
            offset += (long)tag.header()->completeTagSize();
        }
        TagLib::MPEG::File mpeg (path.c_str());
        if (mpeg.hasID3v1Tag())
            for (const auto& [key, values] : mpeg.ID3v1Tag()->properties())
                fields["id3v1 " + text (key)] = text (values.toString ("; "));
    }
    else if (file.hasFileExtension ("flac"))
    {
        TagLib::FLAC::File flac (path.c_str());
        if (flac.hasXiphComment())
            for (const auto& [key, values] : flac.xiphComment()->fieldListMap())
                fields["xiph " + text (key)] = text (values.toString ("; "));
    }
    else if (file.hasFileExtension ("wav"))
    {
        // The list and the ID3 chunk are recorded under separate prefixes. A value that reached
        // just one of them, or was copied from one to the other, is then visible.
        TagLib::RIFF::WAV::File wav (path.c_str());
        if (wav.hasInfoTag())
            for (const auto& [key, value] : wav.InfoTag()->fieldListMap())
                fields["info " + text (TagLib::String (key))] = text (value);
        if (wav.hasID3v2Tag())
            addId3v2 (fields, "id3", *wav.ID3v2Tag());
    }
    else if (file.hasFileExtension ("wma"))
    {
        TagLib::ASF::File asf (path.c_str());
        const auto* tag = asf.tag();
        // Empty values are left out, so an absent text and an empty one look alike here. The WMA
        // shape tells them apart by reading the stored lengths.
        for (const auto& [name, value] :
             std::map<std::string, TagLib::String>{ { "title", tag->title() },
                                                    { "artist", tag->artist() },
                                                    { "copyright", tag->copyright() },
                                                    { "comment", tag->comment() },
                                                    { "rating", tag->rating() } })
            if (!value.isEmpty())
                fields["asf " + name] = text (value);
        // Attributes are recorded by how many values each name has, so one that an edit adds or
        // drops changes the map.
        for (const auto& [key, attributes] : tag->attributeListMap())
            fields["asf attribute " + text (key)] = std::to_string (attributes.size());
    }
    return fields;
}

// ---- building blocks ----

juce::MemoryBlock& operator<< (juce::MemoryBlock& block, const juce::MemoryBlock& more)
{
    // Appends to the left block itself and returns it, so a chain adds its parts in reading order.
    // The left operand must be a named block, because a temporary does not bind to the non-const
    // reference; this is why builders start with a local such as `auto data = bytes ({ 0 })`.
    block.append (more.getData(), more.getSize());
    return block;
}

// The bytes go in as they are, without conversion or terminator, so this serves for chunk ids as
// well as for texts.
juce::MemoryBlock latin1 (const std::string& s)
{
    return juce::MemoryBlock (s.data(), s.size());
}

// The lowest byte comes first: 6 in four bytes becomes 06 00 00 00. RIFF sizes and the lengths
// inside a Vorbis comment use this order, while FLAC block headers and AIFF chunks use
// appendBigEndian.
void appendLittleEndian (juce::MemoryBlock& block, std::uint32_t value, int numBytes)
{
    for (int i = 0; i < numBytes; ++i)
    {
        const auto byte = static_cast<std::uint8_t> (value >> (8 * i));
        block.append (&byte, 1);
    }
}

// A frame of ID3v2 version major (2, 3 or 4) with Latin-1 data.
juce::MemoryBlock id3Frame (int major, const std::string& id, const juce::MemoryBlock& data)
{
    // The caller has to pass an id that suits the version: three letters for 2.2, four for 2.3 and
    // 2.4. Version 2.2 has a three-byte size and no flags; the later ones have a four-byte size
    // and two flag bytes.
    juce::MemoryBlock frame = latin1 (id);
    if (major == 2)
        appendBigEndian (frame, data.getSize(), 3);
    else
    {
        // Version 2.3 stores a plain number and 2.4 puts seven bits in each byte. A frame of 200
        // data bytes has the size 00 00 00 C8 in 2.3 and 00 00 01 48 in 2.4. Below 128 the two
        // look the same, so a mix-up would show only with longer frames.
        if (major == 3)
            appendBigEndian (frame, data.getSize(), 4);
        else
            appendSyncsafe (frame, (std::uint32_t)data.getSize());
        frame << bytes ({ 0, 0 });
    }
    return frame << data;
}

// The leading zero byte declares the text as Latin-1. It counts towards the frame size, so "Am"
// makes three data bytes.
juce::MemoryBlock textFrame (int major, const std::string& id, const std::string& value)
{
    auto data = bytes ({ 0 });
    return id3Frame (major, id, data << latin1 (value));
}

// The data is the encoding byte, a three-letter language, the description ended by a zero, and
// then the value without a terminator. An empty description leaves just its zero. The frame id
// follows from the version, unlike in textFrame, where the caller names it.
juce::MemoryBlock commentFrame (int major, const std::string& description, const std::string& value)
{
    auto data = bytes ({ 0 });
    data << latin1 ("eng") << latin1 (description) << bytes ({ 0 }) << latin1 (value);
    return id3Frame (major, major == 2 ? "COM" : "COMM", data);
}

// The size in the header counts frames and padding but not the ten header bytes. Frames of 20 and
// 21 bytes with the default padding give a body of 57 and a tag of 67 bytes.
juce::MemoryBlock id3Tag (int major, std::initializer_list<juce::MemoryBlock> frames, int padding = 16)
{
    juce::MemoryBlock body;
    for (const auto& f : frames)
        body << f;
    // The added bytes are set to zero, which is how a reader knows that the frames have ended and
    // padding begins.
    body.setSize (body.getSize() + (size_t)padding, true);
    juce::MemoryBlock tag = latin1 ("ID3");
    tag << bytes ({ major, 0, 0 });
    appendSyncsafe (tag, (std::uint32_t)body.getSize());
    return tag << body;
}

// Builds the fixed 128 bytes: the mark (3), title, artist and album (30 each), year (4), comment
// (28) and three closing bytes. Artist, album, year and track are the same for each tag made here,
// and tests rely on them, for example on the year 1999 and track 7.
juce::MemoryBlock id3v1 (const std::string& title, const std::string& comment, int genre)
{
    juce::MemoryBlock tag = latin1 ("TAG");
    auto field = [&tag] (const std::string& s, size_t width)
    {
        // A longer text is cut and a shorter one filled with zeros, so each field keeps its width
        // and the later offsets hold.
        auto f = latin1 (s.substr (0, width));
        f.setSize (width, true);
        tag << f;
    };
    field (title, 30);
    field ("V1 Artist", 30);
    field ("V1 Album", 30);
    field ("1999", 4);
    field (comment, 28);
    // These land at offsets 125 to 127. The zero before the track number marks the ID3v1.1 form,
    // in which the comment has 28 bytes and not 30.
    tag << bytes ({ 0, 7, genre });
    return tag;
}

// The audio frames of an MP3 without any tag.
juce::MemoryBlock mpegAudio (const juce::File& folder)
{
    // The file stays behind in the folder as plain.mp3 and is overwritten by the next call, so
    // callers must not keep their own data under that name.
    const auto file = folder.getChildFile ("plain.mp3");
    runFfmpeg ({ "-f", "lavfi", "-i", "sine=frequency=440:duration=0.3", "-c:a", "libmp3lame", "-write_id3v2",
                 "0", "-write_xing", "0", file.getFullPathName() });
    return bytesOf (file);
}

// Replaces the whole content and hands the file back, so a maker can end with this call. A failed
// write is recorded as a test failure, but the file is returned all the same.
juce::File write (const juce::File& file, const juce::MemoryBlock& block)
{
    EXPECT_TRUE (file.replaceWithData (block.getData(), block.getSize()));
    return file;
}

// A FLAC file whose metadata gets a second Vorbis comment block right after the first.
juce::File flacWithTwoCommentBlocks (const juce::File& file)
{
    const auto plain = file.getSiblingFile ("plain.flac");
    runFfmpeg ({ "-f", "lavfi", "-i", "sine=frequency=440:duration=0.3", "-c:a", "flac", "-metadata",
                 "title=Old Title", "-metadata", "album=Old Album", "-metadata", "date=2010-04-03",
                 plain.getFullPathName() });
    const auto data = bytesOf (plain);
    const auto* b = static_cast<const std::uint8_t*> (data.getData());
    std::vector<std::pair<int, juce::MemoryBlock>> blocks;
    // The first metadata block follows the four bytes "fLaC".
    size_t pos = 4;
    for (bool last = false; !last;)
    {
        // The top bit of a block's first byte marks the last metadata block and the other seven
        // bits are its type. Three bytes of size, highest first, follow: 00 00 22 means 34 bytes
        // of content, not counting this four-byte header.
        last = (b[pos] & 0x80) != 0;
        const size_t size = ((size_t)b[pos + 1] << 16) | ((size_t)b[pos + 2] << 8) | b[pos + 3];
        const int type = b[pos] & 0x7f;
        blocks.emplace_back (type, juce::MemoryBlock (b + pos + 4, size));
        // Type 4 is a Vorbis comment. The extra block holds a six-letter vendor text, a count of
        // two and two comments, each with its length in front, and none of them is a title. A
        // title edit thus has no reason to touch it.
        if (type == 4)
        {
            juce::MemoryBlock body;
            appendLittleEndian (body, 6, 4);
            body << latin1 ("tagger");
            appendLittleEndian (body, 2, 4);
            for (const std::string comment : { "ARTIST=Second Block Artist", "GENRE=Techno" })
            {
                appendLittleEndian (body, (std::uint32_t)comment.size(), 4);
                body << latin1 (comment);
            }
            blocks.emplace_back (4, body);
        }
        pos += 4 + size;
    }
    juce::MemoryBlock out = latin1 ("fLaC");
    for (size_t i = 0; i < blocks.size(); ++i)
    {
        // The end mark is worked out again from the new order, because the block that carried it
        // in the source file need not be the last one any more. A comment block in last place gets
        // 0x84, elsewhere 0x04.
        out << bytes ({ blocks[i].first | (i + 1 == blocks.size() ? 0x80 : 0) });
        appendBigEndian (out, blocks[i].second.getSize(), 3);
        out << blocks[i].second;
    }
    // After the loop, pos stands behind the last metadata block of the source file, so the audio
    // frames are taken over byte for byte.
    out.append (b + pos, data.getSize() - pos);
    return write (file, out);
}

// The FLAC metadata blocks of a file, as bytes, with their types.
std::vector<std::pair<int, juce::MemoryBlock>> flacBlocks (const juce::File& file)
{
    const auto data = bytesOf (file);
    const auto* b = static_cast<const std::uint8_t*> (data.getData());
    std::vector<std::pair<int, juce::MemoryBlock>> blocks;
    size_t pos = 4;
    // This also reads files that come out of an edit, so it does not rely on the end mark: it
    // stops when no full block header is left, and a content size that runs past the file is
    // clipped to what is there.
    for (bool last = false; !last && pos + 4 <= data.getSize();)
    {
        last = (b[pos] & 0x80) != 0;
        const size_t size = ((size_t)b[pos + 1] << 16) | ((size_t)b[pos + 2] << 8) | b[pos + 3];
        blocks.emplace_back (b[pos] & 0x7f,
                             juce::MemoryBlock (b + pos + 4, std::min (size, data.getSize() - pos - 4)));
        pos += 4 + size;
    }
    return blocks;
}

// A WAV whose INFO list (from FFmpeg, with a full date) and ID3 chunk disagree.
juce::File wavWithInfoAndId3 (const juce::File& file)
{
    const auto plain = file.getSiblingFile ("plain.wav");
    runFfmpeg ({ "-f", "lavfi", "-i", "sine=frequency=440:duration=0.3", "-c:a", "pcm_s16le", "-metadata",
                 "title=Old Title", "-metadata", "artist=Info Artist", "-metadata", "album=Info Album",
                 "-metadata", "date=2003-01-30 03:28:45 UTC", plain.getFullPathName() });
    auto data = bytesOf (plain);
    // The artist, album and date differ from those in the INFO list on purpose, while the title is
    // the same. A title edit must change both blocks and must not level out the other differences.
    const auto tag = id3Tag (3, { textFrame (3, "TIT2", "Old Title"), textFrame (3, "TPE1", "ID3 Artist"),
                                  textFrame (3, "TALB", "ID3 Album"), textFrame (3, "TYER", "2010"),
                                  textFrame (3, "TDAT", "0304") });
    data << latin1 ("id3 ");
    appendLittleEndian (data, (std::uint32_t)tag.getSize(), 4);
    data << tag;
    // RIFF chunks start at even offsets, and the pad byte is not counted in the chunk's size. Here
    // the frames take 91 bytes, the padding 16 and the header 10; the resulting 117 is odd, so the
    // pad byte is written.
    if ((tag.getSize() & 1) != 0)
        data << bytes ({ 0 });
    // The pointer is taken after the last append, since appending can move the block's memory. The
    // RIFF size counts everything after its own field, hence the file size less 8.
    auto* riffSize = static_cast<std::uint8_t*> (data.getData()) + 4;
    const auto size = (std::uint32_t)data.getSize() - 8;
    for (int i = 0; i < 4; ++i)
        riffSize[i] = (std::uint8_t) (size >> (8 * i));
    return write (file, data);
}

// One kind of file together with one edit and what may differ afterwards. The test compares
// complete field maps, so a field that is not listed as a change is required to stay as it was.
struct Shape
{
    // The name also picks the file extension: "FLAC", "WAV" or "WMA" in it, otherwise mp3.
    // Stripped to letters and digits it becomes the test's name, so two shapes must still differ
    // after that.
    const char* name;
    // Gets the path to write and returns the finished file. It may leave helper files such as
    // plain.mp3 beside it.
    std::function<juce::File (const juce::File&)> make;
    TagEdit edit;
    std::map<std::string, std::optional<std::string>> ffmpegChanges; // field -> new value, or gone
    std::map<std::string, std::optional<std::string>> taglibChanges;
    // Blocks that must keep every byte: a check on the file after the edit.
    std::function<void (const juce::File& before, const juce::File& after)> keptBytes = {};
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// Shape. Without it, a failure would print the parameter as raw bytes.
void PrintTo (const Shape& shape, std::ostream* out)
{
    *out << shape.name;
}

// There is no bounds check, so the range has to lie within the block. Checks on edited files
// assert the size before they call this.
juce::MemoryBlock slice (const juce::MemoryBlock& block, size_t from, size_t size)
{
    return juce::MemoryBlock (static_cast<const char*> (block.getData()) + from, size);
}

// Built once and kept, so the maker and the check after the edit compare against the same bytes.
// Its 4000 bytes of padding belong to that comparison: an edit that took room from this tag for
// the longer title would be caught.
const juce::MemoryBlock& secondTag()
{
    static const auto tag =
        id3Tag (3,
                { textFrame (3, "TCON", "Deep House"), textFrame (3, "TYER", "2010"),
                  textFrame (3, "TDAT", "0304"), textFrame (3, "TRCK", "3/12"), textFrame (3, "TPOS", "1/2"),
                  textFrame (3, "TPUB", "Some Label"), textFrame (3, "TPE2", "Album Artist"),
                  id3Frame (3, "TXXX",
                            []
                            {
                                // A TXXX frame holds the encoding byte, a description ended by a
                                // zero, and the value. The lambda gives the chain the named left
                                // block it needs.
                                auto d = bytes ({ 0 });
                                return d << latin1 ("MusicBrainz Album Id") << bytes ({ 0 })
                                         << latin1 ("1b2c3d4e");
                            }()) },
                4000);
    return tag;
}

// The text is longer than the old titles it replaces, so blocks without spare room have to grow.
// It ends in an a-umlaut, which Latin-1 can hold, and a dash, which it cannot; the same edit
// therefore shows full Unicode in the newer tags and a "?" in ID3v1.
const juce::String newTitle = juce::String::fromUTF8 ("Neuer Titel \xc3\xa4\xe2\x80\x94");
const std::string newTitleText = newTitle.toStdString();

// Fields left unset mean "do not touch". That differs from a field set to an empty string, which
// removes the value, as the edits of the FLAC padding test and the "comment removed" case do.
TagEdit titleEdit()
{
    TagEdit edit;
    edit.title = newTitle;
    return edit;
}

std::vector<Shape> shapes()
{
    return {
        { "two ID3v2 tags in a row",
          [] (const juce::File& f)
          {
              // With no padding the first tag cannot take the longer title in place. It has to
              // grow, and the second tag moves back by the same amount.
              auto data =
                  id3Tag (3, { textFrame (3, "TIT2", "Old Title"), textFrame (3, "TPE1", "Old Artist") }, 0);
              return write (f, data << secondTag() << mpegAudio (f.getParentDirectory()));
          },
          titleEdit(),
          { { "title", newTitleText } },
          { { "id3v2[0] TIT2 Old Title", std::nullopt }, { "id3v2[0] TIT2 " + newTitleText, "+" } },
          [] (const juce::File&, const juce::File& after)
          {
              const auto data = bytesOf (after);
              const auto* b = static_cast<const std::uint8_t*> (data.getData());
              // Finds where the second tag now starts from the first tag's own size field, which
              // keeps seven bits in each byte. Size bytes 00 00 01 00 mean 128, and with the ten
              // header bytes the next tag starts at 138.
              const size_t first =
                  10 + (((size_t)b[6] << 21) | ((size_t)b[7] << 14) | ((size_t)b[8] << 7) | b[9]);
              ASSERT_GE (data.getSize(), first + secondTag().getSize());
              EXPECT_TRUE (slice (data, first, secondTag().getSize()) == secondTag())
                  << "the second tag changed";
          } },
        { "ID3v2.4 with a full date and time",
          [] (const juce::File& f)
          {
              // No change is listed for the date, so the time of day has to survive. A writer that
              // shortened the date to a year or a day would alter the TDRC entry and fail the
              // comparison.
              auto data = id3Tag (4, { textFrame (4, "TIT2", "Old Title"),
                                       textFrame (4, "TDRC", "2010-04-03T12:30:00"),
                                       commentFrame (4, "", "Old Comment"), textFrame (4, "TKEY", "Am") });
              return write (f, data << mpegAudio (f.getParentDirectory()));
          },
          titleEdit(),
          { { "title", newTitleText } },
          { { "id3v2[0] TIT2 Old Title", std::nullopt }, { "id3v2[0] TIT2 " + newTitleText, "+" } } },
        { "ID3v2.2, kept as 2.2",
          [] (const juce::File& f)
          {
              // The three-letter frames are expected under four-letter names below, because TagLib
              // presents them that way. That the tag itself is still 2.2 is checked through the
              // version entry.
              auto data = id3Tag (2, { textFrame (2, "TT2", "Old Title"), textFrame (2, "TP1", "Old Artist"),
                                       textFrame (2, "TYE", "1998"), commentFrame (2, "", "Old Comment") });
              return write (f, data << mpegAudio (f.getParentDirectory()));
          },
          titleEdit(),
          { { "title", newTitleText } },
          { { "id3v2[0] TIT2 Old Title", std::nullopt }, { "id3v2[0] TIT2 " + newTitleText, "+" } } },
        { "ID3v1 comment apart from ID3v2's",
          [] (const juce::File& f)
          {
              auto data =
                  id3Tag (3, { textFrame (3, "TIT2", "Old Title"), commentFrame (3, "", "V2 Comment") });
              // The ID3v1 tag must come last, since readers look for it in the final 128 bytes.
              // Its comment differs from the one in ID3v2, and a title edit must not bring the two
              // into line.
              return write (f,
                            data << mpegAudio (f.getParentDirectory()) << id3v1 ("Old Title", "V1 Note", 17));
          },
          titleEdit(),
          { { "title", newTitleText } },
          { { "id3v2[0] TIT2 Old Title", std::nullopt },
            { "id3v2[0] TIT2 " + newTitleText, "+" },
            { "id3v1 TITLE", "Neuer Titel \xc3\xa4?" } } }, // ID3v1 holds Latin-1 only
        { "ID3v1 with an empty comment, comment edited",
          [] (const juce::File& f)
          {
              // The expected changes name no ID3v1 key, so the old tag has to go on without a
              // comment: next to an ID3v2 tag that takes the value, a block without the field is
              // not given one.
              auto data =
                  id3Tag (3, { textFrame (3, "TIT2", "Old Title"), commentFrame (3, "", "V2 Comment") });
              return write (f, data << mpegAudio (f.getParentDirectory()) << id3v1 ("Old Title", "", 17));
          },
          TagEdit{ {}, {}, {}, {}, juce::String ("New Comment"), {} },
          { { "comment", "New Comment" } },
          { { "id3v2[0] COMM V2 Comment", std::nullopt }, { "id3v2[0] COMM New Comment", "+" } } },
        { "FLAC with two Vorbis comment blocks",
          [] (const juce::File& f) { return flacWithTwoCommentBlocks (f); },
          titleEdit(),
          { { "title", newTitleText } },
          { { "xiph TITLE", newTitleText } },
          [] (const juce::File& before, const juce::File& after)
          {
              const auto a = flacBlocks (before), b = flacBlocks (after);
              ASSERT_EQ (a.size(), b.size());
              int comments = 0;
              for (size_t i = 0; i < a.size(); ++i)
              {
                  // The order of blocks is compared by type, so a block that was dropped, merged
                  // or moved is found even where its content is excused.
                  EXPECT_EQ (a[i].first, b[i].first);
                  comments += a[i].first == 4 ? 1 : 0;
                  // The counter has already been raised for the current block, so the first
                  // comment block, the one with the title, may differ and the second may not. Type
                  // 1 is padding, which may shrink or grow to make up for the longer title.
                  if (a[i].first != 4 || comments == 2)
                      EXPECT_TRUE (a[i].second == b[i].second || a[i].first == 1)
                          << "block " << i << " changed";
              }
              EXPECT_EQ (comments, 2);
          } },
        { "WAV with INFO and ID3 that disagree",
          [] (const juce::File& f) { return wavWithInfoAndId3 (f); },
          titleEdit(),
          { { "title", newTitleText } },
          { { "info INAM", newTitleText },
            { "id3 TIT2 Old Title", std::nullopt },
            { "id3 TIT2 " + newTitleText, "+" } } },
        { "WMA without optional attributes",
          [] (const juce::File& f)
          {
              runFfmpeg ({ "-f", "lavfi", "-i", "sine=frequency=440:duration=0.3", "-c:a", "wmav2",
                           f.getFullPathName() });
              return f;
          },
          titleEdit(),
          { { "title", newTitleText } },
          { { "asf title", newTitleText } },
          [] (const juce::File&, const juce::File& after)
          {
              // The content description holds the title and no empty author, copyright,
              // description or rating.
              const auto data = bytesOf (after);
              const auto guid = bytes ({ 0x33, 0x26, 0xb2, 0x75, 0x8e, 0x66, 0xcf, 0x11, 0xa6, 0xd9, 0x00,
                                         0xaa, 0x00, 0x62, 0xce, 0x6c });
              const auto* b = static_cast<const std::uint8_t*> (data.getData());
              // The search returns the end pointer when the id is absent, so this is asserted
              // before anything behind the match is read.
              const auto* found =
                  std::search (b, b + data.getSize(), static_cast<const std::uint8_t*> (guid.getData()),
                               static_cast<const std::uint8_t*> (guid.getData()) + 16);
              ASSERT_NE (found, b + data.getSize());
              // The object begins with its 16-byte id and an 8-byte size, so the five text lengths
              // start at 24. Each takes two bytes, lowest first, with the title's at index 0 and
              // those of the four optional texts after it.
              const auto* lengths = found + 24;
              EXPECT_GT (lengths[0] | (lengths[1] << 8), 0);
              for (int i = 1; i < 5; ++i)
                  EXPECT_EQ (lengths[2 * i] | (lengths[2 * i + 1] << 8), 0) << "text " << i;
          } },
    };
}

// The block editor's own account, in memory: every range it writes lies in blocks of the file's
// layout an edit may change, and every other byte is the file's.
void expectOnlyTagBlocksWritten (const juce::File& original, const TagEdit& edit)
{
    // Extensions that are not in this map end the check without a result, so a new container needs
    // an entry here before this function says anything about it.
    const std::map<juce::String, TagBlocks::Container> containers{ { "flac", TagBlocks::Container::flac },
                                                                   { "wav", TagBlocks::Container::wav },
                                                                   { "aiff", TagBlocks::Container::aiff },
                                                                   { "mp3", TagBlocks::Container::mpeg } };
    const auto found = containers.find (original.getFileExtension().substring (1));
    if (found == containers.end())
        return; // WMA goes through TagLib
    const auto container = found->second;
    const auto data = bytesOf (original);
    const TagLib::ByteVector before (static_cast<const char*> (data.getData()), (unsigned int)data.getSize());
    // The stream works on its own data and the file on disk is not opened for writing. The vector
    // `before` stays as the reference for the comparisons below.
    TagLib::ByteVectorStream stream (before);
    // The layout is taken before the edit, because the reported changes are measured in offsets of
    // the original file.
    const auto layout = TagBlocks::walk (stream, container);
    ASSERT_TRUE (layout.has_value()) << "the editor does not take the file apart";
    std::vector<TagBlocks::Change> changes;
    // The edit must succeed and report the ranges it wrote. An empty list is refused as well,
    // since the loop below would then prove nothing about where the writes went.
    ASSERT_EQ (TagBlocks::edit (stream, container, edit, &changes), TagBlocks::Result::edited);
    ASSERT_FALSE (changes.empty());
    const auto after = *stream.data();
    // `from` is the end of the last replaced range in the original, and `shift` is how far later
    // bytes have moved. If 20 bytes at 100 are replaced by 30, from becomes 120 and shift 10, so
    // original byte 120 must equal edited byte 130.
    long from = 0, shift = 0;
    for (const auto& change : changes)
    {
        // This is an overlap test on half-open ranges. A pure insertion, with nothing replaced,
        // touches no block when it falls on the border between two, but counts as a write into a
        // block when it falls inside one.
        for (const auto& block : layout->blocks)
            if (block.offset < change.offset + change.replaced && block.offset + block.length > change.offset)
                EXPECT_FALSE (TagBlocks::isKept (block.kind))
                    << "a write into a kept block at " << block.offset;
        // Changes must come in ascending order and must not overlap. The unsigned lengths below
        // would otherwise wrap round.
        ASSERT_GE (change.offset, from);
        EXPECT_TRUE (before.mid ((unsigned int)from, (unsigned int)(change.offset - from)) ==
                     after.mid ((unsigned int)(from + shift), (unsigned int)(change.offset - from)))
            << "bytes between writes changed before " << change.offset;
        from = change.offset + change.replaced;
        shift += change.written - change.replaced;
    }
    // The rest of the file behind the last change is compared too, and the total length must be
    // explained by the changes alone.
    EXPECT_TRUE (before.mid ((unsigned int)from) == after.mid ((unsigned int)(from + shift)));
    EXPECT_EQ ((long)after.size(), (long)before.size() + shift);
}

// Works on a copy, so the caller's map stays as read. A value adds or replaces an entry; no value
// means that the entry must have been there and is gone. With id3v2 keys that catches a fixture
// that never held the old title.
Fields withChanges (Fields fields, const std::map<std::string, std::optional<std::string>>& changes)
{
    for (const auto& [key, value] : changes)
        if (value)
            fields[key] = *value;
        else
            EXPECT_EQ (fields.erase (key), 1u) << "the fixture lacks " << key;
    return fields;
}
} // namespace

class TagBlockShape : public ::testing::TestWithParam<Shape>
{
};

TEST_P (TagBlockShape, AnEditChangesOnlyItsFieldInEveryBlockAndKeepsTheRest)
{
    const auto& shape = GetParam();
    const auto folder = kelvotest::freshFolder ("tag-block-shapes");
    const auto extension = juce::String (shape.name).contains ("FLAC")  ? ".flac"
                           : juce::String (shape.name).contains ("WAV") ? ".wav"
                           : juce::String (shape.name).contains ("WMA") ? ".wma"
                                                                        : ".mp3";
    // The original is kept beside the edited copy, because the later checks need both: keptBytes
    // compares the two files, and expectOnlyTagBlocksWritten repeats the edit in memory from the
    // original.
    const auto original = shape.make (folder.getChildFile (juce::String ("original") + extension));
    const auto file = folder.getChildFile (juce::String ("edited") + extension);
    ASSERT_TRUE (original.copyFileTo (file));

    const auto ffmpegBefore = ffmpegFields (original);
    const auto audioBefore = decodedAudio (original);
    // An audio comparison with an empty baseline would pass when FFmpeg is missing, so the
    // baseline has to be a real hash.
    ASSERT_TRUE (juce::String (audioBefore).startsWith ("MD5=")) << audioBefore;
    const auto taglibBefore = taglibFields (original);
    ASSERT_FALSE (taglibBefore.empty() && ffmpegBefore.empty());

    ASSERT_EQ (TagWriter::writeTags (file, shape.edit), TagWriter::Outcome::saved);

    EXPECT_EQ (decodedAudio (file), audioBefore);
    // Both readers are compared as whole maps. One unexpected, lost or altered field anywhere is
    // enough to fail, also when the title itself is right.
    EXPECT_EQ (ffmpegFields (file), withChanges (ffmpegBefore, shape.ffmpegChanges));
    EXPECT_EQ (taglibFields (file), withChanges (taglibBefore, shape.taglibChanges));
    if (shape.keptBytes)
        shape.keptBytes (original, file);
    expectOnlyTagBlocksWritten (original, shape.edit);
}

INSTANTIATE_TEST_SUITE_P (RealWorldShapes, TagBlockShape, ::testing::ValuesIn (shapes()),
                          [] (const auto& info)
                          {
                              // GoogleTest does not accept spaces or punctuation in parameter
                              // names. "ID3v2.2, kept as 2.2" becomes "ID3v22keptas22".
                              juce::String name (info.param.name);
                              return name
                                  .retainCharacters (
                                      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789")
                                  .toStdString();
                          });

// ---- the editor's rules, block by block ----

namespace
{
// Takes UTF-8 and returns UTF-8, passing through a TagLib string as the values read from a tag do.
// It does not replace characters that Latin-1 lacks; callers write the "?" themselves.
std::string latin1Text (const std::string& utf8Text)
{
    return text (TagLib::String (utf8Text, TagLib::String::UTF8));
}

juce::String utf8 (const char* s)
{
    return juce::String::fromUTF8 (s);
}

// The property of one ID3v2 tag, ID3v1 tag or APE tag of an MP3, as TagLib reads that tag alone.
struct MpegTags
{
    // The three maps are kept apart because TagLib's combined view would hide which tag a value
    // came from. A tag the file does not have leaves its map empty.
    Fields id3v2, id3v1, ape;
};

MpegTags mpegTags (const juce::File& file)
{
    MpegTags tags;
    TagLib::MPEG::File mpeg (file.getFullPathName().toRawUTF8());
    auto put = [] (Fields& fields, const TagLib::PropertyMap& properties)
    {
        for (const auto& [key, values] : properties)
            fields[text (key)] = text (values.toString ("; "));
    };
    if (mpeg.hasID3v2Tag())
        put (tags.id3v2, mpeg.ID3v2Tag()->properties());
    if (mpeg.hasID3v1Tag())
        put (tags.id3v1, mpeg.ID3v1Tag()->properties());
    if (mpeg.hasAPETag())
        put (tags.ape, mpeg.APETag()->properties());
    return tags;
}

// MPEG audio frames alone: FFmpeg puts a small ID3v2 tag of its own before them.
juce::MemoryBlock bareMpegAudio (const juce::File& folder)
{
    // The tests that need a file without ID3v2 build on this, since a leading tag would turn
    // "ID3v1 only" into a different case.
    const auto audio = mpegAudio (folder);
    const auto* b = static_cast<const std::uint8_t*> (audio.getData());
    if (audio.getSize() < 10 || std::memcmp (b, "ID3", 3) != 0)
        return audio;
    // The size field has seven bits in each byte and leaves out the ten header bytes, so these are
    // added to get to the first audio frame.
    const size_t size = 10 + (((size_t)b[6] << 21) | ((size_t)b[7] << 14) | ((size_t)b[8] << 7) | b[9]);
    return slice (audio, size, audio.getSize() - size);
}

// Keeps "not there" apart from "there but empty", so a test can demand absence by comparing with
// std::nullopt.
std::optional<std::string> field (const Fields& fields, const std::string& key)
{
    const auto found = fields.find (key);
    return found == fields.end() ? std::nullopt : std::optional<std::string> (found->second);
}
} // namespace

// A value edited in an MP3 lands whole in ID3v2, also where only ID3v1 held the field (or the
// file has no ID3v2 tag at all); ID3v1 keeps what of it fits (30 Latin-1 bytes, 28 for a v1.1
// comment, a genre of its list). Every field, in a file with ID3v1 alone and in one whose
// ID3v2.3 tag lacks the field.
TEST (TagBlockRules, AnEditedMp3ValueLandsWholeInId3v2AndId3v1KeepsWhatFits)
{
    struct Case
    {
        const char* key;
        juce::String value;
        // No value means that ID3v1 must read back nothing for this field. "Deep House" is not in
        // its genre list, and the old genre must not stay behind as if it still applied.
        std::optional<std::string> inId3v1; // what ID3v1 reads back afterwards
    };
    // The literal is split after \xaf because a hexadecimal escape takes in all the hex digits
    // that follow it, and the "c" of "code" is one.
    const auto longTitle = utf8 ("\xc3\x9cn\xc3\xaf"
                                 "code \xe2\x80\x94 a title far longer than thirty chars");
    // 26 and 17 letters make 43, beyond both the 30 bytes of a title and the 28 of a v1.1 comment.
    const std::string letters43 = "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopq";
    // The expected ID3v1 title is 30 characters long: the dash became a single "?", and the cut
    // falls after the first letter of "than". Counting UTF-8 bytes instead would cut it sooner,
    // because the two accented letters take two bytes each there and one in Latin-1.
    const std::vector<Case> cases = {
        { "TITLE", longTitle,
          latin1Text ("\xc3\x9cn\xc3\xaf"
                      "code ? a title far longer t") },
        { "ARTIST", juce::String (letters43), latin1Text (letters43.substr (0, 30)) },
        { "ALBUM", juce::String (letters43), latin1Text (letters43.substr (0, 30)) },
        { "GENRE", "Deep House", std::nullopt },
        { "GENRE", "Techno", std::string ("Techno") },
        { "COMMENT", juce::String (letters43), latin1Text (letters43.substr (0, 28)) },
    };
    const auto folder = kelvotest::freshFolder ("tag-block-id3v1-rule");
    const auto audio = bareMpegAudio (folder);
    for (const bool withId3v2 : { false, true })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (std::string (withId3v2 ? "ID3v2.3 without the field, " : "ID3v1 only, ") + c.key +
                          " " + c.value.toStdString());
            juce::MemoryBlock data;
            // This tag holds just a year and a label, so none of the fields edited here is in it
            // and each value has to be added to an existing tag.
            if (withId3v2)
                data << id3Tag (3, { textFrame (3, "TYER", "2010"), textFrame (3, "TPUB", "Some Label") });
            data << audio << id3v1 ("V1 Title", "V1 Note", 17);
            const auto file = write (folder.getChildFile ("edited.mp3"), data);
            const auto before = mpegTags (file);

            TagEdit edit;
            // The field is found by its property key in the editor's own table, whose entries
            // point at members of TagEdit. The same lookup is used below to read the value back.
            for (const auto& f : tagFields)
                if (juce::String (f.propertyKey) == c.key)
                    edit.*f.value = c.value;
            ASSERT_EQ (TagWriter::writeTags (file, edit), TagWriter::Outcome::saved);

            const auto after = mpegTags (file);
            EXPECT_EQ (field (after.id3v2, c.key), c.value.toStdString());
            EXPECT_EQ (field (after.id3v1, c.key), c.inId3v1);
            // The writer's own reader must return the whole value and not the shortened one that
            // ID3v1 holds.
            const auto read = TagWriter::readTags (file);
            ASSERT_TRUE (read.has_value());
            for (const auto& f : tagFields)
                if (juce::String (f.propertyKey) == c.key)
                    EXPECT_EQ ((*read).*f.value, c.value);
            // Every other field of ID3v1 reads as before, the year and track too: a new ID3v2 tag
            // takes them from ID3v1, since readers that find ID3v2 read nothing else.
            if (!withId3v2)
            {
                // These two assertions are about the fixture: if year or track were missing
                // beforehand, the loop below would skip them without a word.
                ASSERT_EQ (field (before.id3v1, "DATE"), std::string ("1999"));
                ASSERT_EQ (field (before.id3v1, "TRACKNUMBER"), std::string ("7"));
                for (const auto& [key, value] : before.id3v1)
                    if (key != c.key)
                        EXPECT_EQ (field (after.id3v2, key), value) << key;
                const auto ffmpeg = ffmpegFields (file);
                EXPECT_EQ (field (ffmpeg, "date"), std::string ("1999"));
                EXPECT_EQ (field (ffmpeg, "track"), std::string ("7"));
            }
            if (withId3v2)
                EXPECT_EQ (field (after.id3v2, "LABEL"), std::string ("Some Label"));
            // The reference is the bare audio, written afresh without tags, so the comparison
            // covers the whole path and not just the edit.
            EXPECT_EQ (decodedAudio (file), decodedAudio (write (folder.getChildFile ("plain.mp3"), audio)));
        }
}

// An edited ID3v1 comment is written in ID3v1.1's form, 28 bytes, a zero and the track: the
// file's track where it has one, none (a zero) where it has none. A comment written 29 or 30 bytes
// long leaves its last letter where readers that take that byte for a track whatever stands before
// it (mutagen) find one. A comment the edit does not name keeps its bytes.
TEST (TagBlockRules, AnEditedId3v1CommentLeavesNoTrackWhereTheFileHasNone)
{
    struct Case
    {
        int track; // 0: a v1.0 tag
        std::optional<std::string> comment;
    };
    const std::string letters43 = "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopq";
    // The lengths 43, 30 and 29 go past the 28 bytes that a v1.1 comment has, and 30 and 29 are
    // the two that would still fit the older form. "Short" stays well inside, and the case without
    // a comment edits the title alone.
    const std::vector<Case> cases = {
        { 0, letters43 },
        { 0, letters43.substr (0, 30) },
        { 0, letters43.substr (0, 29) },
        { 0, std::string ("Short") },
        { 0, std::nullopt },
        { 7, letters43 },
        { 7, std::string ("Short") },
    };
    const auto folder = kelvotest::freshFolder ("tag-block-id3v1-track");
    const auto audio = bareMpegAudio (folder);
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("track " + std::to_string (c.track) + ", comment " + c.comment.value_or ("not edited"));
        // Patches the finished tag at offsets 125 and 126, behind the 28 comment bytes. With track
        // 0 both are zero and the tag reads as one without a track. The block is copied into the
        // file's data, so it stays available for the comparison further down.
        auto tag = id3v1 ("V1 Title", "V1 Note", 17);
        auto* t = static_cast<std::uint8_t*> (tag.getData());
        t[125] = 0;
        t[126] = (std::uint8_t)c.track;
        juce::MemoryBlock data;
        data << audio << tag;
        const auto file = write (folder.getChildFile ("edited.mp3"), data);

        TagEdit edit;
        edit.title = juce::String ("New Title");
        if (c.comment)
            edit.comment = juce::String (*c.comment);
        ASSERT_EQ (TagWriter::writeTags (file, edit), TagWriter::Outcome::saved);

        const auto after = bytesOf (file);
        // An ID3v1 tag is the last 128 bytes of the file; the check for "TAG" makes sure that
        // nothing was appended behind it.
        const auto* v1 = static_cast<const std::uint8_t*> (after.getData()) + after.getSize() - 128;
        ASSERT_EQ (std::string (reinterpret_cast<const char*> (v1), 3), "TAG");
        if (!c.comment)
        {
            // Offset 97 is 3 + 30 + 30 + 30 + 4, the start of the comment. The 30 bytes compared
            // include the zero and the track.
            EXPECT_EQ (std::memcmp (v1 + 97, t + 97, 30), 0) << "the comment the edit did not name changed";
            continue;
        }
        EXPECT_EQ (v1[125], 0);
        EXPECT_EQ (v1[126], c.track);
        const auto tags = mpegTags (file);
        // The shortened text must read back without a stray letter from the track position, while
        // the ID3v2 tag checked below holds the full comment.
        EXPECT_EQ (field (tags.id3v1, "COMMENT"), c.comment->substr (0, 28));
        EXPECT_EQ (field (tags.id3v1, "TRACKNUMBER"),
                   c.track > 0 ? std::optional<std::string> (std::to_string (c.track)) : std::nullopt);
        EXPECT_EQ (field (tags.id3v2, "COMMENT"), *c.comment);
    }
}

// An APE tag is a block like the others: an edit changes its value there too, beside ID3v1
// and ID3v2, and keeps its other items.
TEST (TagBlockRules, AnApeTagTakesTheEditBesideTheOtherTags)
{
    const auto folder = kelvotest::freshFolder ("tag-block-ape");
    const auto audio = bareMpegAudio (folder);
    // Zero stands for a file with an APE tag alone; the other values are TagLib's own tag type
    // flags, so they can be passed on to save.
    for (const int others : { 0, (int)TagLib::MPEG::File::ID3v1, (int)TagLib::MPEG::File::ID3v2 })
    {
        SCOPED_TRACE (others);
        const auto file = write (folder.getChildFile ("ape.mp3"), audio);
        {
            // The inner scope closes TagLib's file before the writer under test opens it.
            TagLib::MPEG::File mpeg (file.getFullPathName().toRawUTF8());
            mpeg.APETag (true)->setTitle ("Ape Title");
            mpeg.APETag()->setArtist ("Ape Artist");
            mpeg.APETag()->addValue ("CATALOG", "XY-1");
            if (others == TagLib::MPEG::File::ID3v1)
                mpeg.ID3v1Tag (true)->setTitle ("V1 Title");
            if (others == TagLib::MPEG::File::ID3v2)
                mpeg.ID3v2Tag (true)->setTitle ("V2 Title");
            // Writes the named tag types and strips any other, so that a file meant to have one
            // kind of tag beside APE does not get a second.
            ASSERT_TRUE (mpeg.save (TagLib::MPEG::File::APE | others, TagLib::File::StripOthers));
        }
        const auto audioBefore = decodedAudio (file);
        ASSERT_EQ (TagWriter::writeTags (file, titleEdit()), TagWriter::Outcome::saved);

        const auto after = mpegTags (file);
        EXPECT_EQ (field (after.ape, "TITLE"), newTitleText);
        EXPECT_EQ (field (after.ape, "ARTIST"), std::string ("Ape Artist"));
        EXPECT_EQ (field (after.ape, "CATALOG"), std::string ("XY-1"));
        // Checked in all three rounds, so the title must reach ID3v2 even when the file had no
        // such tag before.
        EXPECT_EQ (field (after.id3v2, "TITLE"), newTitleText);
        if (others == TagLib::MPEG::File::ID3v1)
            EXPECT_EQ (field (after.id3v1, "TITLE"), latin1Text ("Neuer Titel \xc3\xa4?"));
        EXPECT_EQ (decodedAudio (file), audioBefore);
    }
}

namespace
{
// A FLAC file with the given metadata blocks after its STREAMINFO, and its audio.
juce::File flacWithBlocks (const juce::File& file,
                           const std::vector<std::pair<int, juce::MemoryBlock>>& extra)
{
    const auto plain = file.getSiblingFile ("plain.flac");
    runFfmpeg (
        { "-f", "lavfi", "-i", "sine=frequency=440:duration=0.3", "-c:a", "flac", plain.getFullPathName() });
    const auto data = bytesOf (plain);
    const auto blocks = flacBlocks (plain);
    // Adds up the mark, the block headers and their contents to find where FFmpeg's audio frames
    // begin.
    size_t audioStart = 4;
    for (const auto& block : blocks)
        audioStart += 4 + block.second.getSize();
    // Only the first block, which in FLAC is the STREAMINFO, is taken over. FFmpeg's own comment
    // and padding are dropped, so the layout is exactly what the caller asked for.
    std::vector<std::pair<int, juce::MemoryBlock>> all{ blocks.front() };
    all.insert (all.end(), extra.begin(), extra.end());
    juce::MemoryBlock out = latin1 ("fLaC");
    for (size_t i = 0; i < all.size(); ++i)
    {
        out << bytes ({ all[i].first | (i + 1 == all.size() ? 0x80 : 0) });
        appendBigEndian (out, all[i].second.getSize(), 3);
        out << all[i].second;
    }
    out.append (static_cast<const char*> (data.getData()) + audioStart, data.getSize() - audioStart);
    return write (file, out);
}

// The layout is vendor length, vendor text, number of comments, and then each comment behind its
// length in bytes. A comment has the form NAME=value and no terminator.
juce::MemoryBlock vorbisBody (const std::vector<std::string>& comments)
{
    juce::MemoryBlock body;
    appendLittleEndian (body, 6, 4);
    body << latin1 ("tagger");
    appendLittleEndian (body, (std::uint32_t)comments.size(), 4);
    for (const auto& comment : comments)
    {
        appendLittleEndian (body, (std::uint32_t)comment.size(), 4);
        body << latin1 (comment);
    }
    return body;
}
} // namespace

// Padding that takes up a shrinking comment never grows past the 24 bits of its size field: it
// is split into blocks that fit, the audio stays where it was and decodes as before.
TEST (TagBlockRules, FlacPaddingThatWouldOutgrowItsSizeFieldIsSplit)
{
    const auto folder = kelvotest::freshFolder ("tag-block-flac-padding");
    // The size field of a FLAC block ends at 16,777,215. Removing this comment frees 1,000,012
    // bytes with its length field, and added to the 16,000,000 bytes of padding that is more than
    // one block can state.
    const std::string bigComment = "COMMENT=" + std::string (1'000'000, 'x');
    const auto file = flacWithBlocks (
        folder.getChildFile ("padded.flac"),
        { { 4, vorbisBody ({ "TITLE=Big", bigComment }) }, { 1, juce::MemoryBlock (16'000'000, true) } });
    const auto audioBefore = decodedAudio (file);
    const auto sizeBefore = file.getSize();
    size_t metadataBefore = 4;
    for (const auto& block : flacBlocks (file))
        metadataBefore += 4 + block.second.getSize();
    // An empty string, unlike an unset field, asks for the comment to be removed.
    ASSERT_EQ (TagWriter::writeTags (file, TagEdit{ {}, {}, {}, {}, juce::String(), {} }),
               TagWriter::Outcome::saved);

    EXPECT_EQ (file.getSize(), sizeBefore) << "the audio moved";
    const auto blocks = flacBlocks (file);
    size_t padding = 0, metadata = 4;
    for (const auto& block : blocks)
    {
        metadata += 4 + block.second.getSize();
        if (block.first == 1)
            padding += 4 + block.second.getSize();
    }
    // Counted with its headers, the padding was 16,000,004 bytes, below the limit of 16,777,216
    // used here. It passes that limit only if the freed bytes went into it.
    EXPECT_GT (padding, (size_t)(1u << 24)) << "the padding took up the comment";
    EXPECT_EQ (decodedAudio (file), audioBefore);
    TagLib::FLAC::File flac (file.getFullPathName().toRawUTF8());
    ASSERT_TRUE (flac.isValid());
    EXPECT_EQ (text (flac.xiphComment()->title()), "Big");
    EXPECT_TRUE (flac.xiphComment()->comment().isEmpty());
    // With the metadata as long as before, the first audio frame is at its old offset; the equal
    // file size alone would not prove that.
    EXPECT_EQ (metadata, metadataBefore);
}

namespace
{
// The chunks of a RIFF or FORM file: id, offset and size, as far as the sizes lead.
struct ChunkWalk
{
    // Sizes are recorded as the chunks claim them. `end` is the place the last claim leads to, so
    // it can lie beyond the end of the file; tests compare it with the file size to see whether
    // the sizes are whole.
    std::vector<std::pair<std::string, size_t>> chunks;
    size_t formSize = 0, end = 0;
};

ChunkWalk walkChunks (const juce::File& file, bool riff)
{
    const auto data = bytesOf (file);
    const auto* b = static_cast<const std::uint8_t*> (data.getData());
    // RIFF files store sizes with the lowest byte first, FORM files with the highest byte first.
    // The rest of the walk is the same for both.
    auto size = [&] (size_t at)
    {
        return riff
                   ? (size_t)b[at] | ((size_t)b[at + 1] << 8) | ((size_t)b[at + 2] << 16) |
                         ((size_t)b[at + 3] << 24)
                   : ((size_t)b[at] << 24) | ((size_t)b[at + 1] << 16) | ((size_t)b[at + 2] << 8) | b[at + 3];
    };
    ChunkWalk walk;
    walk.formSize = size (4);
    size_t pos = 12;
    while (pos + 8 <= data.getSize())
    {
        const auto chunkSize = size (pos + 4);
        walk.chunks.emplace_back (std::string (static_cast<const char*> (data.getData()) + pos, 4),
                                  chunkSize);
        // The pad byte after an odd chunk is stepped over though the size does not count it: a
        // chunk of 19 bytes moves on by 28.
        pos += 8 + chunkSize + (chunkSize & 1);
    }
    walk.end = pos;
    return walk;
}

// Overwrites four bytes in place and leaves the block's length alone. `at` is the offset of the
// size field itself: 4 for the form, the chunk's start plus 4 for a chunk.
void setSize (juce::MemoryBlock& data, size_t at, std::uint32_t value, bool riff)
{
    auto* b = static_cast<std::uint8_t*> (data.getData()) + at;
    for (int i = 0; i < 4; ++i)
        b[i] = (std::uint8_t) (riff ? value >> (8 * i) : value >> (8 * (3 - i)));
}

// A WAV of FFmpeg's (fmt and data chunks) with an INFO list last.
juce::MemoryBlock wavWithInfoLast (const juce::File& folder)
{
    // With -bitexact FFmpeg does not add its encoder tag, so the list built here is the only one
    // in the file.
    const auto plain = folder.getChildFile ("plain.wav");
    runFfmpeg ({ "-f", "lavfi", "-i", "sine=frequency=440:duration=0.3", "-c:a", "pcm_s16le", "-bitexact",
                 plain.getFullPathName() });
    auto data = bytesOf (plain);
    juce::MemoryBlock info = latin1 ("INFO");
    for (const auto& [id, value] : std::vector<std::pair<std::string, std::string>>{
             { "INAM", "Old Title" }, { "IART", "Old Artist" } })
    {
        info << latin1 (id);
        // The stored size includes the closing zero but not the pad byte. "Old Title" takes 8 + 10
        // = 18 bytes, "Old Artist" 8 + 11 and a pad byte, 20 in all.
        appendLittleEndian (info, (std::uint32_t)value.size() + 1, 4);
        info << latin1 (value) << bytes ({ 0 });
        if (((value.size() + 1) & 1) != 0)
            info << bytes ({ 0 });
    }
    data << latin1 ("LIST");
    appendLittleEndian (data, (std::uint32_t)info.getSize(), 4);
    data << info;
    setSize (data, 4, (std::uint32_t)data.getSize() - 8, true);
    return data;
}
} // namespace

// A WAV whose last chunk, its INFO list, claims one byte more than the file holds (and a form that
// claims it too, or not) is edited in that list, which is written back with its true size: one
// title and one artist for every reader, the audio as it was, the sizes whole.
TEST (TagBlockRules, AnInfoListThatClaimsMoreThanTheFileHoldsIsEditedInPlace)
{
    const auto folder = kelvotest::freshFolder ("tag-block-wav-overclaim");
    for (const bool formClaimsIt : { false, true })
        for (const bool keyEdit : { false, true })
        {
            SCOPED_TRACE (
                std::string (formClaimsIt ? "the form claims the byte too" : "the form fits the file") +
                (keyEdit ? ", a key INFO cannot hold" : ", a title"));
            auto data = wavWithInfoLast (folder);
            // Counts back from the end by the size of the list chunk, 50 bytes. If the entries in
            // wavWithInfoLast change, these numbers must follow, and the assertion below reports
            // it when they do not.
            const auto listAt = data.getSize() - (8 + 4 + 18 + 20); // LIST header, INFO, two entries
            ASSERT_EQ (std::string (static_cast<const char*> (data.getData()) + listAt, 4), "LIST");
            // The true content size is 42 and the list now claims 43, one byte past the end of the
            // file.
            setSize (data, listAt + 4, (std::uint32_t) (data.getSize() - listAt - 8 + 1), true);
            if (formClaimsIt)
                setSize (data, 4, (std::uint32_t)data.getSize() - 8 + 1, true);
            const auto file = write (folder.getChildFile ("overclaiming.wav"), data);
            const auto audioBefore = decodedAudio (file);

            // The key edit has no place in the INFO list, so it shows whether the damaged claim is
            // put right even when the list's own texts stay the same.
            const auto edit = keyEdit ? TagEdit{ {}, {}, {}, {}, {}, juce::String ("Am") } : titleEdit();
            ASSERT_EQ (TagWriter::writeTags (file, edit), TagWriter::Outcome::saved);

            const auto walk = walkChunks (file, true);
            EXPECT_EQ (walk.formSize, (size_t)file.getSize() - 8);
            // The chunk sizes must lead exactly to the end of the file, which the one-byte
            // overclaim did not.
            EXPECT_EQ (walk.end, (size_t)file.getSize());
            int lists = 0;
            for (const auto& chunk : walk.chunks)
                lists += chunk.first == "LIST" ? 1 : 0;
            EXPECT_EQ (lists, 1);
            const auto title = keyEdit ? std::string ("Old Title") : newTitleText;
            TagLib::RIFF::WAV::File wav (file.getFullPathName().toRawUTF8());
            ASSERT_TRUE (wav.hasInfoTag());
            EXPECT_EQ (text (wav.InfoTag()->title()), title);
            EXPECT_EQ (text (wav.InfoTag()->artist()), "Old Artist");
            if (keyEdit)
                EXPECT_EQ (TagWriter::readTags (file).value_or (TagEdit{}).key, juce::String ("Am"));
            const auto ffmpeg = ffmpegFields (file);
            EXPECT_EQ (field (ffmpeg, "title"), title);
            EXPECT_EQ (field (ffmpeg, "artist"), std::string ("Old Artist"));
            EXPECT_EQ (decodedAudio (file), audioBefore);
        }
}

namespace
{
// A plain 24-bit AIFF as some programs write it: COMM, FLLR and an SSND chunk of odd size last.
juce::MemoryBlock aiffWithOddSound (const juce::File& folder)
{
    const auto plain = folder.getChildFile ("plain.aiff");
    runFfmpeg ({ "-f", "lavfi", "-i", "sine=frequency=440:duration=0.1:sample_rate=8000", "-ac", "1", "-c:a",
                 "pcm_s24be", "-write_id3v2", "0", "-bitexact", plain.getFullPathName() });
    const auto data = bytesOf (plain);
    const auto* b = static_cast<const std::uint8_t*> (data.getData());
    juce::MemoryBlock comm, ssnd;
    for (size_t pos = 12; pos + 8 <= data.getSize();)
    {
        const size_t size =
            ((size_t)b[pos + 4] << 24) | ((size_t)b[pos + 5] << 16) | ((size_t)b[pos + 6] << 8) | b[pos + 7];
        const auto id = std::string (reinterpret_cast<const char*> (b) + pos, 4);
        // Copies the chunk with its header but without a pad byte, so that the pieces can be put
        // together in a new order.
        const juce::MemoryBlock chunk (b + pos, 8 + size);
        if (id == "COMM")
            comm = chunk;
        else if (id == "SSND")
            ssnd = chunk;
        pos += 8 + size + (size & 1);
    }
    // One frame of three bytes more, so that the sound chunk is odd.
    ssnd << bytes ({ 1, 2, 3 });
    // The size field inside the copied chunk has to follow the added bytes. It sits at 4 and
    // leaves out the eight header bytes.
    setSize (ssnd, 4, (std::uint32_t)ssnd.getSize() - 8, false);
    // The form size stays zero here; the caller fills it in, which lets the test decide whether a
    // pad byte is counted.
    juce::MemoryBlock out = latin1 ("FORM");
    out << bytes ({ 0, 0, 0, 0 }) << latin1 ("AIFF") << comm << latin1 ("FLLR");
    appendBigEndian (out, 16, 4);
    out << juce::MemoryBlock (16, true) << ssnd;
    return out;
}
} // namespace

// A refused edit says what is true. An AIFF whose odd sound chunk ends the file without its pad
// byte, or whose form does not count that byte, takes the tag in a new ID3 chunk; a WAV whose
// form claims 8 bytes while its chunks follow is refused because its sizes are damaged, and
// keeps every byte.
TEST (TagBlockRules, AnOddAiffTakesItsTagAndDamagedSizesAreNamedAsSuch)
{
    const auto folder = kelvotest::freshFolder ("tag-block-odd-aiff");
    for (const bool padInFile : { false, true })
    {
        SCOPED_TRACE (padInFile ? "pad byte behind the form" : "no pad byte");
        auto data = aiffWithOddSound (folder);
        // The size is set before the pad byte is added, so in the second round the byte is in the
        // file but outside the form.
        setSize (data, 4, (std::uint32_t)data.getSize() - 8, false);
        if (padInFile)
            data << bytes ({ 0 });
        const auto file = write (folder.getChildFile ("noise.aif"), data);
        const auto audioBefore = decodedAudio (file);
        ASSERT_TRUE (juce::String (audioBefore).startsWith ("MD5=")) << audioBefore;

        ASSERT_EQ (TagWriter::writeTags (file, titleEdit()), TagWriter::Outcome::saved);

        TagLib::RIFF::AIFF::File aiff (file.getFullPathName().toRawUTF8());
        ASSERT_TRUE (aiff.hasID3v2Tag());
        EXPECT_EQ (text (aiff.tag()->title()), newTitleText);
        const auto walk = walkChunks (file, false);
        EXPECT_EQ (walk.formSize, (size_t)file.getSize() - 8);
        // The edited file must have the sound chunk's pad byte in its place; without it, the walk
        // would step into the new ID3 chunk one byte too late.
        EXPECT_EQ (walk.end, (size_t)file.getSize());
        EXPECT_EQ (decodedAudio (file), audioBefore);
    }

    auto wav = wavWithInfoLast (folder);
    // The form claims to end after 8 bytes although its chunks go on behind that point.
    setSize (wav, 4, 8, true);
    const auto damaged = write (folder.getChildFile ("zero-size-chunk.wav"), wav);
    EXPECT_EQ (TagWriter::writeTags (damaged, titleEdit()), TagWriter::Outcome::damaged);
    // A refusal must come before the first write, so the file is compared with the block it was
    // made from.
    EXPECT_TRUE (bytesOf (damaged) == wav);
    EXPECT_NE (TagWriter::describe (TagWriter::Outcome::damaged),
               TagWriter::describe (TagWriter::Outcome::unsupported));
}

// TagLib writes an Ogg file's comment names in upper case: the names the edit did not touch,
// and the edited ones, come back as the file spelled them, in Vorbis and Opus files whose pages
// stay whole for every reader.
TEST (TagBlockRules, OggCommentNamesKeepTheirSpelling)
{
    const auto folder = kelvotest::freshFolder ("tag-block-ogg-names");
    for (const auto* codec : { "libvorbis", "libopus" })
    {
        SCOPED_TRACE (codec);
        const auto file = folder.getChildFile (juce::String ("names.") +
                                               (juce::String (codec) == "libopus" ? "opus" : "ogg"));
        ASSERT_TRUE (
            runFfmpeg ({ "-f", "lavfi", "-i", "sine=frequency=440:duration=0.3", "-c:a", codec, "-metadata",
                         "unusualtag=Unusual", "-metadata", utf8 ("unicodetag=\xc3\x9cn\xc3\xaf"),
                         "-metadata", "title=Old", file.getFullPathName() }));
        const auto audioBefore = decodedAudio (file);
        // Searches the file's bytes, because ffmpegFields lowers the names and would hide a change
        // of case. The file is read again on each call, so the same helper serves before and after
        // the edit.
        auto contains = [&file] (const std::string& part)
        {
            const auto data = bytesOf (file);
            const auto* b = static_cast<const char*> (data.getData());
            return std::search (b, b + data.getSize(), part.begin(), part.end()) != b + data.getSize();
        };
        // Makes sure the fixture really holds the lower-case spelling; otherwise the check after
        // the edit would have nothing to preserve.
        ASSERT_TRUE (contains ("unusualtag=Unusual"));

        ASSERT_EQ (TagWriter::writeTags (file, titleEdit()), TagWriter::Outcome::saved);

        EXPECT_TRUE (contains ("unusualtag=Unusual"));
        EXPECT_TRUE (contains ("unicodetag=\xc3\x9cn\xc3\xaf"));
        EXPECT_TRUE (contains ("title=" + newTitleText));
        EXPECT_FALSE (contains ("UNUSUALTAG") || contains ("UNICODETAG") || contains ("TITLE="));
        EXPECT_EQ (decodedAudio (file), audioBefore);
        // FFmpeg refuses a page whose checksum is wrong.
        EXPECT_EQ (field (ffmpegFields (file), "stream 0: unusualtag"), std::string ("Unusual"));
        EXPECT_EQ (TagWriter::readTags (file).value_or (TagEdit{}).title, newTitle);
    }
}

namespace
{
// A few chords, as a user's recording holds them rather than one tone.
const char* chords = "aevalsrc=0.2*sin(2*PI*261.6*t)+0.2*sin(2*PI*329.6*t)+0.2*sin(2*PI*392*t)*lt(t\\,0.2)"
                     "+0.2*sin(2*PI*440*t)*gte(t\\,0.2):s=22050:d=0.4";

// Starts at the highest byte, at + 7, and shifts down to the lowest. There is no bounds check, so
// eight bytes from `at` must be in the block.
std::uint64_t littleEndian64 (const juce::MemoryBlock& data, size_t at)
{
    const auto* b = static_cast<const std::uint8_t*> (data.getData()) + at;
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | b[i];
    return value;
}

std::uint32_t littleEndian32 (const juce::MemoryBlock& data, size_t at)
{
    const auto* b = static_cast<const std::uint8_t*> (data.getData()) + at;
    return (std::uint32_t)b[0] | ((std::uint32_t)b[1] << 8) | ((std::uint32_t)b[2] << 16) |
           ((std::uint32_t)b[3] << 24);
}

// An RF64 or BW64 file of FFmpeg's (ds64, fmt, perhaps an INFO list, data of size "see ds64").
juce::MemoryBlock wideWave (const juce::File& folder, const char* id, bool withInfo)
{
    const auto file = folder.getChildFile ("wide.wav");
    // The option forces the 64-bit form on a file far too small to need it, so the format can be
    // tested without writing gigabytes.
    juce::StringArray args{
        "-f", "lavfi", "-i", chords, "-c:a", "pcm_s16le", "-rf64", "always", "-bitexact"
    };
    if (withInfo)
        args.addArray ({ "-metadata", "title=Old Title", "-metadata", "artist=Old Artist" });
    args.add (file.getFullPathName());
    EXPECT_TRUE (runFfmpeg (args));
    auto data = bytesOf (file);
    // FFmpeg writes the RF64 mark. Putting the other id over those four bytes gives a BW64 file
    // with the same chunks and sizes.
    std::memcpy (data.getData(), id, 4);
    return data;
}

// The chunks of a wide file as a reader that honours ds64 finds them.
struct WideWalk
{
    std::uint32_t headerSize = 0;
    std::uint64_t formSize = 0, dataSize = 0;
    std::vector<std::string> chunks;
    size_t end = 0;
    // True when the data chunk's own 32-bit size is either the "see ds64" mark or the same number
    // that ds64 gives.
    bool dataFound = false, dataSizeMatches = false;
};

WideWalk walkWide (const juce::MemoryBlock& data)
{
    WideWalk walk;
    walk.headerSize = littleEndian32 (data, 4);
    // ds64 is taken to be the first chunk, at 12. Behind its eight header bytes come the form size
    // at 20 and the data size at 28, eight bytes each.
    walk.formSize = littleEndian64 (data, 20);
    walk.dataSize = littleEndian64 (data, 28);
    size_t pos = 12;
    // The walk is bounded by the form's claimed end as well as by the file. If an edit added a
    // chunk but left the ds64 size as it was, the walk would stop before that chunk and `end`
    // would fall short.
    while (pos + 8 <= data.getSize() && pos + 8 <= 8 + walk.formSize)
    {
        const auto id = std::string (static_cast<const char*> (data.getData()) + pos, 4);
        std::uint64_t size = littleEndian32 (data, pos + 4);
        if (id == "data")
        {
            walk.dataFound = true;
            walk.dataSizeMatches = size == 0xffffffffu || size == walk.dataSize;
            // The 32-bit field may hold just the mark 0xffffffff; stepping by that would leave the
            // file at once.
            size = walk.dataSize;
        }
        walk.chunks.push_back (id);
        pos += 8 + size + (size & 1);
    }
    walk.end = pos;
    return walk;
}
} // namespace

// RF64 and BW64 keep the 32-bit form size at "see ds64" and get the form's true size in ds64,
// also where the edit grows an INFO list in front of the sound or adds a chunk behind it: a reader
// that honours the sizes finds every chunk, the sound where it was said to be, the end of the file
// where the form ends, the new title, and the audio as it was.
TEST (TagBlockRules, WideWavesKeepTheirMarkAndGetTheirSizesInDs64)
{
    const auto folder = kelvotest::freshFolder ("tag-block-wide-wave");
    for (const char* id : { "RF64", "BW64" })
        for (const bool withInfo : { true, false })
        {
            SCOPED_TRACE (std::string (id) + (withInfo ? " with an INFO list" : " without tags"));
            const auto data = wideWave (folder, id, withInfo);
            const auto before = walkWide (data);
            ASSERT_EQ (before.headerSize, 0xffffffffu);
            ASSERT_EQ (before.formSize + 8, data.getSize()) << "FFmpeg's file";
            ASSERT_TRUE (before.dataFound);
            const auto original = write (folder.getChildFile ("original.wav"), data);
            const auto file = write (folder.getChildFile ("edited.wav"), data);
            const auto audioBefore = decodedAudio (file);
            ASSERT_TRUE (juce::String (audioBefore).startsWith ("MD5=")) << audioBefore;

            ASSERT_EQ (TagWriter::writeTags (file, titleEdit()), TagWriter::Outcome::saved);

            const auto edited = bytesOf (file);
            EXPECT_EQ (std::string (static_cast<const char*> (edited.getData()), 4), id);
            const auto after = walkWide (edited);
            EXPECT_EQ (after.headerSize, 0xffffffffu);
            EXPECT_EQ (after.formSize + 8, edited.getSize());
            // The edit changes the form's size but must not touch the sound's, although the two
            // stand side by side in ds64.
            EXPECT_EQ (after.dataSize, before.dataSize);
            EXPECT_TRUE (after.dataFound && after.dataSizeMatches);
            EXPECT_EQ (after.end, edited.getSize());
            EXPECT_EQ (field (ffmpegFields (file), "title"), newTitleText);
            if (withInfo)
                EXPECT_EQ (field (ffmpegFields (file), "artist"), std::string ("Old Artist"));
            EXPECT_EQ (decodedAudio (file), audioBefore);
            // Runs the same edit again on the untouched original in memory, to check that each
            // write falls into a block that may change.
            expectOnlyTagBlocksWritten (original, titleEdit());
        }
}

namespace
{
// An AIFF of FFmpeg's (COMM, SSND, chords) with text chunks in front of the sound, two
// annotations among them, and an ID3 chunk behind it when asked for.
juce::MemoryBlock aiffWithTextChunks (const juce::File& folder, bool withId3)
{
    const auto plain = folder.getChildFile ("plain.aiff");
    EXPECT_TRUE (runFfmpeg ({ "-f", "lavfi", "-i", chords, "-c:a", "pcm_s16be", "-write_id3v2", "0",
                              "-bitexact", plain.getFullPathName() }));
    const auto data = bytesOf (plain);
    juce::MemoryBlock texts;
    for (const auto& [id, value] :
         std::vector<std::pair<std::string, std::string>>{ { "NAME", "OddName" },
                                                           { "AUTH", "Odd Author" },
                                                           { "(c) ", "2001 Someone" },
                                                           { "ANNO", "First note" },
                                                           { "ANNO", "Second note" } })
    {
        texts << latin1 (id);
        appendBigEndian (texts, value.size(), 4);
        texts << latin1 (value);
        // "OddName" with 7 letters and "Second note" with 11 need a pad byte and the other texts
        // do not, so both kinds are in the file.
        if ((value.size() & 1) != 0)
            texts << bytes ({ 0 });
    }
    // The first 12 bytes are the form's id, size and type; the texts go in directly behind them,
    // before FFmpeg's own chunks.
    juce::MemoryBlock out = slice (data, 0, 12);
    out << texts << slice (data, 12, data.getSize() - 12);
    if (withId3)
    {
        const auto tag = id3Tag (3, { textFrame (3, "TIT2", "OddName"), textFrame (3, "TPE1", "Odd Author"),
                                      commentFrame (3, "", "First note"), textFrame (3, "TKEY", "Am") });
        out << latin1 ("ID3 ");
        appendBigEndian (out, tag.getSize(), 4);
        out << tag;
        // The frames take 77 bytes, with padding and header 103, so this chunk is odd as well and
        // gets its pad byte.
        if ((tag.getSize() & 1) != 0)
            out << bytes ({ 0 });
    }
    setSize (out, 4, (std::uint32_t)out.getSize() - 8, false);
    return out;
}

// The texts of an AIFF's text chunks, in file order, as "id=text".
std::vector<std::string> aiffTexts (const juce::File& file)
{
    const auto data = bytesOf (file);
    std::vector<std::string> texts;
    size_t pos = 12;
    // The walk returns ids and sizes but no offsets, so the position is counted along here with
    // the same padding rule; the two must stay in step.
    for (const auto& [id, size] : walkChunks (file, false).chunks)
    {
        if (id == "NAME" || id == "AUTH" || id == "(c) " || id == "ANNO")
            texts.push_back (id + "=" +
                             std::string (static_cast<const char*> (data.getData()) + pos + 8, size));
        pos += 8 + size + (size & 1);
    }
    return texts;
}
} // namespace

// AIFF's text chunks that hold an edited field take the edit beside the ID3 chunk (a new one, or
// the file's own): the field's first chunk holds the new value, further ones of the field go, a
// removed value takes its chunks with it; the copyright, which no edit names, and every other
// chunk stay. Every reader then finds one value: FFmpeg, which reads both, TagLib, which reads
// the ID3 chunk, and a reader of the text chunks alone.
TEST (TagBlockRules, AiffTextChunksTakeTheEditBesideTheId3Chunk)
{
    struct Case
    {
        const char* name;
        TagEdit edit;
        // The texts expected in file order, so that a chunk which moved or was left over is found
        // as well as a wrong value.
        std::vector<std::string> textsAfter;
        // Names only the fields worth checking, not the whole map. No value means that FFmpeg must
        // not find the field.
        std::map<std::string, std::optional<std::string>> ffmpegAfter;
    };
    const std::string copyright = "(c) =2001 Someone";
    // In the comment case two ANNO chunks become one, which holds the new text; had the second
    // stayed, a reader of the text chunks would still find "Second note". In the removal case both
    // are gone.
    const std::vector<Case> cases = {
        { "title",
          titleEdit(),
          { "NAME=" + newTitleText, "AUTH=Odd Author", copyright, "ANNO=First note", "ANNO=Second note" },
          { { "title", newTitleText }, { "copyright", std::string ("2001 Someone") } } },
        { "artist",
          TagEdit{ {}, juce::String ("New Artist"), {}, {}, {}, {} },
          { "NAME=OddName", "AUTH=New Artist", copyright, "ANNO=First note", "ANNO=Second note" },
          { { "title", std::string ("OddName") }, { "author", std::string ("New Artist") } } },
        { "comment",
          TagEdit{ {}, {}, {}, {}, juce::String ("New note"), {} },
          { "NAME=OddName", "AUTH=Odd Author", copyright, "ANNO=New note" },
          { { "comment", std::string ("New note") }, { "author", std::string ("Odd Author") } } },
        { "comment removed",
          TagEdit{ {}, {}, {}, {}, juce::String(), {} },
          { "NAME=OddName", "AUTH=Odd Author", copyright },
          { { "comment", std::nullopt }, { "title", std::string ("OddName") } } },
    };
    const auto folder = kelvotest::freshFolder ("tag-block-aiff-texts");
    for (const bool withId3 : { false, true })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (std::string (c.name) + (withId3 ? ", with an ID3 chunk" : ", text chunks only"));
            const auto data = aiffWithTextChunks (folder, withId3);
            const auto original = write (folder.getChildFile ("original.aiff"), data);
            const auto file = write (folder.getChildFile ("edited.aiff"), data);
            const auto audioBefore = decodedAudio (file);
            ASSERT_TRUE (juce::String (audioBefore).startsWith ("MD5=")) << audioBefore;
            // Shows that FFmpeg reads the title from the file before the edit, also when only the
            // NAME chunk holds it.
            ASSERT_EQ (field (ffmpegFields (file), "title"), std::string ("OddName"));

            ASSERT_EQ (TagWriter::writeTags (file, c.edit), TagWriter::Outcome::saved);

            EXPECT_EQ (aiffTexts (file), c.textsAfter);
            const auto ffmpeg = ffmpegFields (file);
            for (const auto& [key, value] : c.ffmpegAfter)
                EXPECT_EQ (field (ffmpeg, key), value) << key;
            const auto read = TagWriter::readTags (file);
            ASSERT_TRUE (read.has_value());
            // Fields the edit leaves unset are skipped. A removed field may come back as absent,
            // and value_or turns that into the empty string the edit holds.
            for (const auto& f : tagFields)
                if (const auto& value = c.edit.*f.value)
                    EXPECT_EQ (((*read).*f.value).value_or (""), *value) << f.propertyKey;
            const auto walk = walkChunks (file, false);
            EXPECT_EQ (walk.formSize, (size_t)file.getSize() - 8);
            EXPECT_EQ (walk.end, (size_t)file.getSize());
            EXPECT_EQ (decodedAudio (file), audioBefore);
            expectOnlyTagBlocksWritten (original, c.edit);
        }
}
