#include "ui/waveform/SystemLoad.h"

namespace systemload
{
namespace
{
constexpr int procStatFields = 8;
constexpr int idleField = 3;
constexpr int iowaitField = 4;

juce::String readProcFile (const char* path)
{
    // /proc files report a size of 0, so read the stream to its end.
    juce::FileInputStream in{ juce::File (path) };
    return in.openedOk() ? in.readEntireStreamAsString() : juce::String();
}

std::optional<std::uint64_t> memInfoValue (const juce::StringArray& lines, const char* key)
{
    for (const auto& line : lines)
        if (line.startsWith (key))
        {
            const auto value = line.fromFirstOccurrenceOf (":", false, false).trim();
            if (!value.containsAnyOf ("0123456789"))
                return std::nullopt;
            return (std::uint64_t)value.getLargeIntValue();
        }
    return std::nullopt;
}
} // namespace

std::optional<ProcessorTimes> parseProcStat (const juce::String& text)
{
    for (const auto& line : juce::StringArray::fromLines (text))
    {
        auto fields = juce::StringArray::fromTokens (line, " \t", {});
        fields.removeEmptyStrings();
        if (fields.isEmpty() || fields[0] != "cpu")
            continue;
        if (fields.size() < 1 + procStatFields)
            return std::nullopt;

        std::uint64_t values[procStatFields]{};
        std::uint64_t total = 0;
        for (int i = 0; i < procStatFields; ++i)
        {
            const auto& f = fields[1 + i];
            if (!f.containsOnly ("0123456789"))
                return std::nullopt;
            values[i] = (std::uint64_t)f.getLargeIntValue();
            total += values[i];
        }
        ProcessorTimes t;
        t.idle = values[idleField] + values[iowaitField];
        t.user = values[0] + values[1];
        t.kernel = total - t.user;
        return t;
    }
    return std::nullopt;
}

std::optional<int> parseMemInfo (const juce::String& text)
{
    const auto lines = juce::StringArray::fromLines (text);
    const auto total = memInfoValue (lines, "MemTotal:");
    const auto available = memInfoValue (lines, "MemAvailable:");
    if (!total || !available || *total == 0)
        return std::nullopt;
    const auto used = *total > *available ? *total - *available : 0;
    return (int)std::lround (100.0 * (double)used / (double)*total);
}

double cpuPercentBetween (const ProcessorTimes& previous, const ProcessorTimes& current) noexcept
{
    const double total = (double)(current.kernel - previous.kernel) + (double)(current.user - previous.user);
    if (total <= 0.0)
        return 0.0;
    const double busy = total - (double)(current.idle - previous.idle);
    return busy / total * 100.0;
}

std::optional<ProcessorTimes> readProcessorTimes()
{
    return parseProcStat (readProcFile ("/proc/stat"));
}

std::optional<int> readMemoryLoad()
{
    return parseMemInfo (readProcFile ("/proc/meminfo"));
}
} // namespace systemload
