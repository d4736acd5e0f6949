#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <iosfwd>

// Scanning one plug-in file in a child process, so that a plug-in that crashes or hangs while it
// is looked at takes down only the child. The child is this program started again with
// "--scan-plugin=<file>"; it prints the plug-in types it found as XML between two marker lines
// and ends. A child that crashes, hangs past the time-out or prints no result counts as failed.
namespace pluginscan
{
inline constexpr const char* scanOption = "--scan-plugin=";
inline constexpr int childTimeoutMs = 30000;

// The child's side: scans the file in this process and prints the result; returns the exit code.
int scanHere (const juce::String& fileOrIdentifier, std::ostream& out);

// The parent's side, on a scanning thread: runs command + "--scan-plugin=<file>" and adds the
// types the child found. False when the child failed. shouldExit ends the wait early (the child
// is killed then).
bool scanInChild (const juce::StringArray& command, const juce::String& fileOrIdentifier,
                  juce::OwnedArray<juce::PluginDescription>& result, const std::function<bool()>& shouldExit,
                  int timeoutMs = childTimeoutMs);
} // namespace pluginscan
