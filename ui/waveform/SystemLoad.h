#pragma once

// Machine-wide processor and memory load, read from /proc. The parsers take the file text so
// tests can feed their own samples.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace systemload
{
// Processor time counters since boot. "kernel" includes "idle", so busy time over an interval
// is (kernel + user) - idle of the differences.
struct ProcessorTimes
{
    std::uint64_t idle = 0, kernel = 0, user = 0;
};

// The "cpu" line of /proc/stat: the first eight fields are the total, idle and iowait the idle
// part, user and nice the user part.
std::optional<ProcessorTimes> parseProcStat (std::string_view text);

// MemTotal - MemAvailable over MemTotal, in percent; nothing when either line is missing.
std::optional<int> parseMemInfo (std::string_view text);

// CPU percent between two samples; 0 when no time passed.
double cpuPercentBetween (const ProcessorTimes& previous, const ProcessorTimes& current) noexcept;

// The lines wanted stand at the top of both files, so only their first few hundred bytes are
// read (the rest of /proc/stat, its interrupt counts above all, is long). Nothing when the file
// cannot be read.
std::optional<ProcessorTimes> readProcessorTimes (const char* path = "/proc/stat");
std::optional<int> readMemoryLoad (const char* path = "/proc/meminfo");

// Bytes read from the top of a file; a line cut at that limit is left out.
constexpr std::size_t headBytes = 1024;
} // namespace systemload
