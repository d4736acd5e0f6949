// The XML guard over texts of the settings reader's size limit (4 MB) that the framework's
// parser takes in quadratic time: '&' after '&' with no ';', and a quoted value of many
// entities; and, for comparison, a plain element tree of the same size. Target: well under a
// second each, in a plain optimised build.

#include "core/XmlGuard.h"

#include <juce_core/juce_core.h>

#include <benchmark/benchmark.h>

#include <string>

namespace
{
constexpr std::size_t textBytes = 4 * 1024 * 1024;

std::string filled (const std::string& head, const std::string& part, const std::string& tail)
{
    std::string text = head;
    while (text.size() + part.size() + tail.size() <= textBytes)
        text += part;
    return text + tail;
}

void runGuard (benchmark::State& state, const std::string& text)
{
    int nesting = 0;
    for (auto _ : state)
    {
        nesting = kelvo::xmlParserNesting (text.c_str());
        benchmark::DoNotOptimize (nesting);
    }
    state.counters["nesting"] = nesting;
    state.SetBytesProcessed ((int64_t)state.iterations() * (int64_t)text.size());
}

void AmpersandsWithoutEnd (benchmark::State& state)
{
    runGuard (state, filled ("<a>", "&", ""));
}

void EntitiesInValue (benchmark::State& state)
{
    runGuard (state, filled ("<a v=\"", "&amp;", "\"/>"));
}

void PlainTree (benchmark::State& state)
{
    runGuard (state, filled ("<a>", "<b c=\"d\">text</b>", "</a>"));
}
} // namespace

BENCHMARK (AmpersandsWithoutEnd)->Unit (benchmark::kMillisecond);
BENCHMARK (EntitiesInValue)->Unit (benchmark::kMillisecond);
BENCHMARK (PlainTree)->Unit (benchmark::kMillisecond);
