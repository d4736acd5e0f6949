#pragma once

// Machine-wide processor and memory load, read from /proc. The parsers take the file text so
// tests can feed their own samples.

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>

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
std::optional<ProcessorTimes> parseProcStat (const juce::String& text);

// MemTotal - MemAvailable over MemTotal, in percent; nothing when either line is missing.
std::optional<int> parseMemInfo (const juce::String& text);

// CPU percent between two samples; 0 when no time passed.
double cpuPercentBetween (const ProcessorTimes& previous, const ProcessorTimes& current) noexcept;

std::optional<ProcessorTimes> readProcessorTimes();
std::optional<int> readMemoryLoad();
} // namespace systemload
