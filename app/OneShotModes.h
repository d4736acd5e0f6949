#pragma once

// Modes that print one result line and end the run before any window exists: the GIF probe and
// the AutoMix benchmark. The install modes run earlier, in main.

#include "app/CommandLine.h"

#include <iosfwd>

namespace oneshot
{
inline constexpr double benchmarkTempoTolerance = 0.06;
inline constexpr double benchmarkMinConfidence = 0.5;
inline constexpr const char* benchmarkPatterns = "*.wav;*.mp3;*.flac;*.aif;*.aiff;*.ogg";
inline constexpr const char* benchmarkFileName = "automix_benchmark.csv";

juce::String gifProbeLine (const juce::File& file);

// Analyses the folder's own audio files, writes the pair table beside them and returns the line.
juce::String runAutoMixBenchmark (const juce::File& folder);

// A CSV field, quoted when it holds a comma, a quote or a line break.
juce::String csvField (const juce::String& text);

// Runs the GIF probe or the benchmark when the arguments ask for one: logs and prints its line
// and returns true; the caller then quits.
bool run (const cmdline::Arguments& args, std::ostream& out);
} // namespace oneshot
