#pragma once

// Why the import leaves a file out: a reason of a few words (untranslated, German for the
// translator and the log) and a detail that follows its translation (a byte offset, a codec's
// name). Found from the file's kind, its size and, for a file the readers refused, what FFmpeg
// makes of its container, streams, codec and first frames. Any thread (the library thread).

#include <juce_core/juce_core.h>

struct ImportRefusal
{
    juce::String reason; // untranslated
    juce::String detail; // shown as it is, after the reason

    // The reason in the interface's language, with its detail.
    juce::String text() const;
    // The untranslated reason with its detail, for the log.
    juce::String logText() const { return reason + detail; }

    bool operator== (const ImportRefusal& other) const
    {
        return reason == other.reason && detail == other.detail;
    }

    // Reasons the walk or the list finds before a file is read.
    static ImportRefusal missing();
    static ImportRefusal unreadableName();
    static ImportRefusal notAudioExtension();
    // For a name that is no regular file: says which kind it is (a FIFO, a device, a socket, a
    // folder); empty reason for a regular file or nothing.
    static ImportRefusal ofSpecialFile (const juce::File& file);
    // For a file the library did not take: the database's own words (as they are) follow.
    static ImportRefusal notTaken (const juce::String& databaseError);
    // For a regular file that no reader plays.
    static ImportRefusal ofUnplayable (const juce::File& file);
};

namespace importrefusal
{
// What a name that is no regular file is, as an untranslated text ("keine normale Datei,
// sondern ein FIFO", ... a device, a socket, a folder); empty for a regular file or nothing.
juce::String specialKindOf (const juce::File& file);
} // namespace importrefusal
