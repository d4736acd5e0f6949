#pragma once

// What the MIDI and HID profile libraries share about their files: which files a load or an
// import reads and in what order, and the progress an import reports while it runs.
//
// Pure functions; callable from any thread.

#include <juce_core/juce_core.h>

#include <functional>

namespace profilefiles
{
// Told before each file of an import: how many files are done, how many there are, and the name
// of the one that comes next. Called on the importing thread.
using ImportProgress = std::function<void (int filesDone, int filesTotal, const juce::String& fileName)>;

// Sorted by full path without regard to case; ties by exact path, so the order is total.
void sortByPath (juce::Array<juce::File>& files);

// The files matching the pattern in a folder (with its sub-folders when recursive; links back up
// the tree are not followed), sorted by path; empty when the folder does not exist.
juce::Array<juce::File> filesIn (const juce::File& folder, const juce::String& pattern, bool recursive);

// An import's files: every matching file below a folder, or the one existing file whatever its
// name; empty when the path names neither.
juce::Array<juce::File> importFiles (const juce::File& fileOrFolder, const juce::String& pattern);
} // namespace profilefiles
