#pragma once

// Writes the user's tag edits into an audio file through TagLib's property map: title, artist,
// album, genre, comment and key. An empty value removes the tag. Runs on the calling thread.

#include <juce_core/juce_core.h>

namespace TagWriter
{
// True only when the file was saved with every non-empty value in it; a format that cannot
// hold one of them, a read-only file or a failed save report false.
bool writeTags (const juce::File& file, const juce::String& title, const juce::String& artist,
                const juce::String& album, const juce::String& genre, const juce::String& comment,
                const juce::String& key);
} // namespace TagWriter
