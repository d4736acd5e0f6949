/*
 * Reads the head of a /proc file into a stack buffer and picks the processor counters or the
 * memory use out of it. readProcessorTimes and readMemoryLoad pass their parser to parseHead, and
 * the parsers consume the text through small helpers that return views or an empty optional. CPU
 * load needs two readProcessorTimes samples taken some time apart, handed to cpuPercentBetween in
 * order. No state is kept between calls.
 */
#include "ui/waveform/SystemLoad.h"

#include <array>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <unistd.h>

namespace systemload
{
namespace
{
constexpr int procStatFields = 8;
constexpr int idleField = 3;
constexpr int iowaitField = 4;

bool isBlank (char c) noexcept
{
    return c == ' ' || c == '\t';
}
bool isDigit (char c) noexcept
{
    return c >= '0' && c <= '9';
}

std::string_view skipBlanks (std::string_view s) noexcept
{
    std::size_t i = 0;
    while (i < s.size() && isBlank (s[i]))
        ++i;
    return s.substr (i);
}

// Takes the next blank-separated word off the front of s.
std::string_view nextWord (std::string_view& s) noexcept
{
    s = skipBlanks (s);
    std::size_t n = 0;
    while (n < s.size() && !isBlank (s[n]))
        ++n;
    const auto word = s.substr (0, n);
    s = s.substr (n);
    return word;
}

std::string_view nextLine (std::string_view& text) noexcept
{
    const auto end = text.find ('\n');
    const auto line = text.substr (0, end);
    // The npos test is needed because npos + 1 wraps to 0, which would hand back the whole text
    // and keep the callers looping on the last line.
    text = end == std::string_view::npos ? std::string_view() : text.substr (end + 1);
    return line;
}

std::optional<std::uint64_t> digitsValue (std::string_view digits) noexcept
{
    if (digits.empty())
        return std::nullopt;
    std::uint64_t v = 0;
    for (const char c : digits)
    {
        if (!isDigit (c))
            return std::nullopt;
        v = v * 10 + (std::uint64_t) (c - '0');
    }
    return v;
}

// text is a copy of the view, so each lookup starts at the top and the lines may come in either
// order. Parsing stops at the first non-digit, which leaves out the unit.
std::optional<std::uint64_t> memInfoValue (std::string_view text, std::string_view key) noexcept
{
    while (!text.empty())
    {
        const auto line = nextLine (text);
        if (line.substr (0, key.size()) != key)
            continue;
        auto value = skipBlanks (line.substr (key.size()));
        std::size_t n = 0;
        while (n < value.size() && isDigit (value[n]))
            ++n;
        return digitsValue (value.substr (0, n));
    }
    return std::nullopt;
}

// The top of a /proc file (which reports a size of 0, so it is read until full or at its end),
// without a last line that the limit cut.
template <typename Parse>
auto parseHead (const char* path, Parse&& parse) -> decltype (parse (std::string_view()))
{
    std::array<char, headBytes> buffer;
    const int fd = ::open (path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::size_t used = 0;
    bool atEnd = false;
    while (used < buffer.size())
    {
        const auto n = ::read (fd, buffer.data() + used, buffer.size() - used);
        // A signal can interrupt read before it delivers data; used is unchanged, so the same read
        // is repeated.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            atEnd = true;
            break;
        }
        used += (std::size_t)n;
    }
    ::close (fd);
    // The view points into the local buffer, so the result of parse must not refer to the text.
    std::string_view text (buffer.data(), used);
    if (!atEnd)
    {
        // A cut number would still parse, only as a smaller value, so everything after the last
        // newline is dropped.
        const auto lastNewline = text.rfind ('\n');
        text = lastNewline == std::string_view::npos ? std::string_view() : text.substr (0, lastNewline + 1);
    }
    return parse (text);
}
} // namespace

std::optional<ProcessorTimes> parseProcStat (std::string_view text)
{
    while (!text.empty())
    {
        auto line = nextLine (text);
        // isBlank does not cover a carriage return, so it would stay attached to the last field
        // and make it invalid.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix (1);
        // Comparing the whole word skips the per-core lines such as "cpu0".
        if (nextWord (line) != "cpu")
            continue;

        std::uint64_t values[procStatFields]{};
        std::uint64_t total = 0;
        for (auto& value : values)
        {
            // A missing field yields an empty word, which fails like a malformed one. Fields after
            // the eighth are ignored; Linux already counts guest time within user and nice.
            const auto v = digitsValue (nextWord (line));
            if (!v)
                return std::nullopt;
            value = *v;
            total += value;
        }
        ProcessorTimes t;
        // For "cpu 100 10 50 800 40 0 0 0" the total is 1000, idle 840, user 110 and kernel 890.
        t.idle = values[idleField] + values[iowaitField];
        t.user = values[0] + values[1];
        t.kernel = total - t.user;
        return t;
    }
    return std::nullopt;
}

std::optional<int> parseMemInfo (std::string_view text)
{
    const auto total = memInfoValue (text, "MemTotal:");
    const auto available = memInfoValue (text, "MemAvailable:");
    if (!total || !available || *total == 0)
        return std::nullopt;
    // The values are unsigned, so a plain subtraction would wrap if more were available than the
    // total.
    const auto used = *total > *available ? *total - *available : 0;
    return (int)std::lround (100.0 * (double)used / (double)*total);
}

double cpuPercentBetween (const ProcessorTimes& previous, const ProcessorTimes& current) noexcept
{
    // From idle 840, kernel 890, user 110 to 900, 970, 130 the total is 100 and the idle part 60,
    // which gives 40 percent.
    const double total = (double)(current.kernel - previous.kernel) + (double)(current.user - previous.user);
    if (total <= 0.0)
        return 0.0;
    const double busy = total - (double)(current.idle - previous.idle);
    return busy / total * 100.0;
}

std::optional<ProcessorTimes> readProcessorTimes (const char* path)
{
    return parseHead (path, [] (std::string_view text) { return parseProcStat (text); });
}

std::optional<int> readMemoryLoad (const char* path)
{
    return parseHead (path, [] (std::string_view text) { return parseMemInfo (text); });
}
} // namespace systemload
