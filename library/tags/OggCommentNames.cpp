/*
 * Finds the comment header inside the Ogg pages, lists its names and overwrites their letters in
 * place. Call read before the save that changes the case, and restoreNames on the saved stream
 * with that list. Both use commentPacket to join the packet from its pages and namesIn to take it
 * apart. As joined bytes lose their place in the file, the packet carries an offset for each one,
 * which restoreNames needs for writing and for finding the pages to checksum.
 */
#include "library/tags/OggCommentNames.h"

#include "library/tags/BlockBytes.h"
#include "library/tags/TagLayout.h"

#include <array>
#include <cctype>
#include <deque>
#include <map>
#include <set>

namespace OggCommentNames
{
namespace
{
using TagLib::ByteVector;
using namespace TagBlocks::bytes;

constexpr long pageHeader = 27;
// Enough pages for any comment header this program meets (covers make them long).
constexpr int pageLimit = 4096;

// The comment header packet with the file offset of each of its bytes.
struct Packet
{
    ByteVector bytes;
    // Runs parallel to bytes. Page headers can lie between two neighbouring bytes, so an offset
    // cannot be worked out from the packet's start.
    std::vector<long> offsets;
    // In ascending order, which the page search in restoreNames relies on.
    std::vector<long> pages; // offsets of the pages it spans
};

// Follows the stream of the first page and collects its second packet (number 1), which may start
// and end in the middle of pages. Gives nullopt when a page does not start with the marker, a
// segment runs past the file's end, or the packet does not end within the page limit.
std::optional<Packet> commentPacket (TagLib::IOStream& stream)
{
    const long length = stream.length();
    long pos = 0;
    uint32_t serial = 0;
    int packet = 0;
    Packet found;
    for (int page = 0; page < pageLimit && pos + pageHeader <= length; ++page)
    {
        const auto header = TagBlocks::readAt (stream, pos, pageHeader);
        if (!header.startsWith ("OggS"))
            return std::nullopt;
        // Pages of other streams may lie in between; they are stepped over by their size but add
        // nothing to the packet.
        const uint32_t pageSerial = littleEndian (header, 14);
        if (page == 0)
            serial = pageSerial;
        const int segments = at (header, 26);
        const auto table = TagBlocks::readAt (stream, pos + pageHeader, (unsigned long)segments);
        if ((int)table.size() != segments)
            return std::nullopt;
        long data = pos + pageHeader + segments;
        bool spans = false;
        for (int s = 0; s < segments; ++s)
        {
            const int size = at (table, (size_t)s);
            if (data + size > length)
                return std::nullopt;
            if (pageSerial == serial && packet == 1)
            {
                spans = true;
                const auto bytes = TagBlocks::readAt (stream, data, (unsigned long)size);
                found.bytes.append (bytes);
                for (int i = 0; i < size; ++i)
                    found.offsets.push_back (data + i);
            }
            data += size;
            // A segment under 255 bytes ends a packet: 600 bytes are stored as 255, 255, 90, and
            // 510 bytes as 255, 255, 0. A packet whose last segment on a page is 255 goes on in
            // the stream's next page, so the packet number outlives the page loop.
            if (pageSerial == serial && size < 255)
            {
                if (packet == 1)
                {
                    // The return skips the push after the segment loop, so the last page is
                    // recorded here.
                    found.pages.push_back (pos);
                    return found;
                }
                ++packet;
            }
        }
        if (spans)
            found.pages.push_back (pos);
        pos = data;
    }
    return std::nullopt;
}

// Each comment name with the offset of its first byte in the packet.
std::vector<std::pair<std::string, size_t>> namesIn (const ByteVector& packet)
{
    size_t pos = 0;
    if (packet.startsWith ("\x03vorbis"))
        pos = 7;
    else if (packet.startsWith ("OpusTags"))
        pos = 8;
    else
        return {};
    std::vector<std::pair<std::string, size_t>> names;
    if (pos + 4 > packet.size())
        return {};
    // Steps over the vendor string, which has its own length in front, to reach the comment count.
    pos += 4 + littleEndian (packet, pos);
    if (pos + 4 > packet.size())
        return {};
    const uint32_t count = littleEndian (packet, pos);
    pos += 4;
    // The count alone does not bound the loop: when the packet ends early, the names found so far
    // are returned. An entry longer than the rest gives an empty list instead.
    for (uint32_t i = 0; i < count && pos + 4 <= packet.size(); ++i)
    {
        const size_t size = littleEndian (packet, pos);
        pos += 4;
        if (size > packet.size() - pos)
            return {};
        std::string name;
        // "Artist=Bo" gives "Artist" and the offset of its "A"; an entry without "=" counts as a
        // name as a whole.
        for (size_t k = 0; k < size && packet[(unsigned int)(pos + k)] != '='; ++k)
            name += packet[(unsigned int)(pos + k)];
        names.emplace_back (name, pos);
        pos += size;
    }
    return names;
}

std::string upper (std::string name)
{
    // toupper is undefined for negative values, so bytes above 127 go through unsigned char.
    for (auto& c : name)
        c = (char)std::toupper ((unsigned char)c);
    return name;
}

// Ogg's CRC takes the highest bit first, starts at 0 and has no final inversion, so a common
// zlib-style CRC-32 gives other results.
uint32_t oggCrc (const ByteVector& page)
{
    static const auto table = []
    {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i)
        {
            uint32_t r = i << 24;
            for (int k = 0; k < 8; ++k)
                r = (r & 0x80000000u) != 0 ? (r << 1) ^ 0x04c11db7u : r << 1;
            t[i] = r;
        }
        return t;
    }();
    uint32_t crc = 0;
    for (unsigned int i = 0; i < page.size(); ++i)
        crc = (crc << 8) ^ table[((crc >> 24) ^ (uint8_t)page[i]) & 0xff];
    return crc;
}

// Header, segment table and data together: segments of 255 and 90 bytes give 27 + 2 + 345 = 374.
long pageSize (TagLib::IOStream& stream, long page)
{
    const auto header = TagBlocks::readAt (stream, page, pageHeader);
    const int segments = at (header, 26);
    const auto table = TagBlocks::readAt (stream, page + pageHeader, (unsigned long)segments);
    long size = pageHeader + segments;
    for (int s = 0; s < (int)table.size(); ++s)
        size += at (table, (size_t)s);
    return size;
}
} // namespace

std::vector<std::string> read (TagLib::IOStream& stream)
{
    std::vector<std::string> names;
    if (const auto packet = commentPacket (stream))
        for (const auto& [name, offset] : namesIn (packet->bytes))
            names.push_back (name);
    return names;
}

void restoreNames (TagLib::IOStream& stream, const std::vector<std::string>& names)
{
    // Names that differ only in case share a queue and come back in file order: after "Artist" and
    // "ARTIST", the first saved ARTIST becomes "Artist" and the second stays.
    std::map<std::string, std::deque<std::string>> spellings;
    for (const auto& name : names)
        spellings[upper (name)].push_back (name);
    const auto packet = commentPacket (stream);
    if (!packet)
        return;
    std::set<long> touched;
    for (const auto& [name, offset] : namesIn (packet->bytes))
    {
        auto& queue = spellings[upper (name)];
        if (queue.empty())
            continue;
        const auto spelling = queue.front();
        // Taken off even when nothing needs writing, or the next name with the same letters would
        // get this one's spelling.
        queue.pop_front();
        if (spelling == name || spelling.size() != name.size())
            continue;
        // Byte by byte, because a page header may split the name.
        for (size_t i = 0; i < name.size(); ++i)
        {
            const long at = packet->offsets[offset + i];
            stream.seek (at);
            stream.writeBlock (ByteVector (spelling.data() + i, 1));
            // The byte lies in the last listed page that starts at or before it.
            long in = packet->pages.front();
            for (const long page : packet->pages)
                if (page <= at)
                    in = page;
            touched.insert (in);
        }
    }
    // Each changed page gets its checksum again (over the page with the checksum field at 0).
    for (const long page : touched)
    {
        const long size = pageSize (stream, page);
        if (size > (long)pageHeader)
        {
            auto bytes = TagBlocks::readAt (stream, page, (unsigned long)size);
            // Bytes 22 to 25 are the checksum field, cleared only in this copy before the sum is
            // taken.
            for (unsigned int i = 22; i < 26; ++i)
                bytes[i] = 0;
            ByteVector crc;
            putLittleEndian (crc, oggCrc (bytes));
            stream.seek (page + 22);
            stream.writeBlock (crc);
        }
    }
}
} // namespace OggCommentNames
