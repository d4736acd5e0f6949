/*
 * Turns .cube text into a table of floats and remembers the outcome for one path. load compares
 * path, modification time and length with the last attempt; on a change it reads the file through
 * readRegularFile and hands the text to parseCubeLut. Failures are remembered as well and come
 * back as null. The pointer returned refers to the loader's own table, so a later load that reads
 * again, or a reset, ends its use.
 */
#include "vfx/engine/output/CubeLut.h"

#include "core/DescriptorIo.h"

#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vfx
{
namespace
{
// Three floats for each entry of the largest cube accepted.
constexpr std::int64_t maxFloats = 3LL * CubeLut::maxSize * CubeLut::maxSize * CubeLut::maxSize;
constexpr size_t numberBufferBytes = 64;

// Only the line is put into upper case, so the keyword has to be given that way. It is a prefix
// test: DOMAIN covers both DOMAIN_MIN and DOMAIN_MAX.
bool startsWithIgnoringCase (std::string_view line, std::string_view keyword)
{
    if (line.size() < keyword.size())
        return false;
    for (size_t i = 0; i < keyword.size(); ++i)
        if (std::toupper ((unsigned char)line[i]) != keyword[i])
            return false;
    return true;
}

bool isBlank (char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

std::string_view trimmed (std::string_view s)
{
    while (!s.empty() && isBlank (s.front()))
        s.remove_prefix (1);
    while (!s.empty() && isBlank (s.back()))
        s.remove_suffix (1);
    return s;
}

// The leading digits after the first space, saturating far above any accepted size.
std::int64_t sizeValue (std::string_view line)
{
    const auto space = line.find (' ');
    if (space == std::string_view::npos)
        return 0;
    auto rest = trimmed (line.substr (space + 1));
    std::int64_t value = 0;
    for (const char c : rest)
    {
        if (c < '0' || c > '9')
            break;
        // The cap of 2^40 leaves room for the next multiplication by ten, so a long run of digits
        // cannot overflow.
        value = std::min<std::int64_t> (value * 10 + (c - '0'), std::int64_t (1) << 40);
    }
    return value;
}

// The leading numeric part of a piece, 0 when it has none.
float numberValue (std::string_view piece)
{
    // strtod needs terminated text, which a view does not promise, so at most 63 characters are
    // copied.
    char buffer[numberBufferBytes];
    const auto n = std::min (piece.size(), sizeof (buffer) - 1);
    std::copy (piece.begin(), piece.begin() + (std::ptrdiff_t)n, buffer);
    buffer[n] = '\0';
    const double d = std::strtod (buffer, nullptr);
    // Converting a double beyond float's range is undefined, so such values, infinities and NaN
    // become 0.
    return std::isfinite (d) && std::abs (d) <= 3.0e38 ? (float)d : 0.0f;
}
} // namespace

std::optional<CubeLut> parseCubeLut (std::string_view text)
{
    CubeLut lut;
    std::int64_t size = 0;
    while (!text.empty())
    {
        const auto end = text.find ('\n');
        auto line = trimmed (text.substr (0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr (end + 1);

        if (line.empty() || line.front() == '#' || startsWithIgnoringCase (line, "TITLE") ||
            startsWithIgnoringCase (line, "DOMAIN"))
            continue;
        if (startsWithIgnoringCase (line, "LUT_1D_SIZE"))
            return std::nullopt;
        if (startsWithIgnoringCase (line, "LUT_3D_SIZE"))
        {
            size = sizeValue (line);
            if (size > CubeLut::maxSize)
                return std::nullopt;
            // Never more than the text could still hold (two bytes per number at least).
            const auto wanted = 3 * size * size * size;
            // With 100 bytes of text left, at most 53 floats are reserved, whatever size the
            // header claims.
            lut.data.reserve ((size_t)std::min<std::int64_t> (wanted, (std::int64_t)text.size() / 2 + 3));
            continue;
        }

        std::string_view pieces[3];
        int count = 0;
        size_t i = 0;
        while (i < line.size() && count < 3)
        {
            while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
                ++i;
            const auto start = i;
            while (i < line.size() && line[i] != ' ' && line[i] != '\t')
                ++i;
            if (i > start)
                pieces[count++] = line.substr (start, i - start);
        }
        // Lines of one or two words are skipped, while anything past a third piece is ignored.
        if (count < 3)
            continue;
        if ((std::int64_t)lut.data.size() + 3 > maxFloats)
            return std::nullopt;
        for (const auto& piece : pieces)
            lut.data.push_back (numberValue (piece));
    }
    // The count must match exactly: size 17 needs 3 · 4913 = 14739 numbers.
    if (size < CubeLut::minSize || (std::int64_t)lut.data.size() != 3 * size * size * size)
        return std::nullopt;
    lut.size = (int)size;
    return lut;
}

namespace
{
// The whole file when it is a regular file of at most maxBytes; a FIFO or device never blocks.
std::optional<std::string> readRegularFile (const juce::File& file, std::int64_t maxBytes)
{
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    std::optional<std::string> result;
    struct stat info;
    // Checked on the open descriptor, so the test and the read concern the same file even if the
    // path is replaced meanwhile.
    if (::fstat (fd, &info) == 0 && S_ISREG (info.st_mode) && info.st_size <= maxBytes)
    {
        std::string text ((size_t)info.st_size, '\0');
        // Cuts the text to the bytes really read, in case the file shrank after its size was
        // taken.
        text.resize (kelvo::readFull (fd, text.data(), text.size()).bytes);
        result = std::move (text);
    }
    ::close (fd);
    return result;
}
} // namespace

const CubeLut* CubeLutLoader::load (const juce::String& path)
{
    const juce::File file (juce::File::isAbsolutePath (path) ? path : juce::String());
    const auto time = file.getLastModificationTime();
    const auto length = file.getSize();
    if (path != triedPath || time != triedTime || length != triedLength)
    {
        // Stored before reading, so a failed attempt is not repeated until something changes.
        triedPath = path;
        triedTime = time;
        triedLength = length;
        table.reset();
        ++reads;
        if (path.isNotEmpty() && juce::File::isAbsolutePath (path))
            if (const auto text = readRegularFile (file, CubeLut::maxFileBytes))
                table = parseCubeLut (*text);
    }
    return table ? &*table : nullptr;
}

void CubeLutLoader::reset()
{
    // The length of -1 matches no real file size, so the next load reads again. The read count is
    // left as it is.
    triedPath.clear();
    triedTime = {};
    triedLength = -1;
    table.reset();
}
} // namespace vfx
