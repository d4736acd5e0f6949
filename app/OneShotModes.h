#pragma once

// Modes that print one result line and end the run before any window exists: uninstall,
// installation status, install, the GIF probe and the AutoMix benchmark. A mode that fails says
// why on its line and ends the run with exit code 1.

#include "app/CommandLine.h"

#include <iosfwd>
#include <optional>

namespace oneshot
{
inline constexpr double benchmarkTempoTolerance = 0.06;
inline constexpr double benchmarkMinConfidence = 0.5;
inline constexpr const char* benchmarkPatterns = "*.wav;*.mp3;*.flac;*.aif;*.aiff;*.ogg";
inline constexpr const char* benchmarkFileName = "automix_benchmark.csv";

struct Outcome
{
    juce::String line;
    bool ok = true;
};

Outcome gifProbe (const juce::File& file);

// Analyses the folder's own audio files, writes the pair table beside them and returns the line.
Outcome runAutoMixBenchmark (const juce::File& folder);

// A CSV field, quoted when it holds a comma, a quote or a line break.
juce::String csvField (const juce::String& text);

// Runs the first one-shot mode the arguments ask for: logs and prints its line and returns the
// exit code; the caller then quits. Nothing when no mode is asked for.
std::optional<int> run (const cmdline::Arguments& args, std::ostream& out);
} // namespace oneshot
