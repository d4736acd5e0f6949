/*
 * Fills a library entry from a JUCE format reader, then falls back on the file name for a missing
 * title and, with it, a missing artist. A file that no reader opens still gets its format and a
 * title from its name, while the audio values keep their defaults.
 */
#include "library/tags/FileMetadata.h"

#include "audiofile/AudioFileAccess.h"

#include <cmath>
#include <memory>

namespace
{
// Shorter files give no meaningful bitrate.
constexpr double minSecondsForBitrate = 0.5;
constexpr const char* artistTitleSeparator = " - ";

juce::String nameWithoutExtension (const juce::File& file)
{
    const auto name = file.getFileName();
    const auto dot = name.lastIndexOfChar ('.');
    // A dot in first place does not count, so ".mp3" stays whole; "a.b.mp3" gives "a.b".
    return dot > 0 ? name.substring (0, dot) : name;
}

juce::String upperCaseExtension (const juce::File& file)
{
    const auto name = file.getFileName();
    const auto dot = name.lastIndexOfChar ('.');
    return dot >= 0 ? name.substring (dot + 1).toUpperCase() : juce::String();
}
} // namespace

LibraryDatabase::FileMetadata readFileMetadata (juce::AudioFormatManager& formatManager,
                                                const juce::File& file)
{
    LibraryDatabase::FileMetadata m;
    m.format = upperCaseExtension (file);

    // Regular files only: a FIFO or device with an audio name must not block the library.
    if (auto reader = audiofile::openReader (formatManager, file);
        reader != nullptr && reader->sampleRate > 0.0)
    {
        // What the file holds: a header may claim gigabytes past the file's end.
        m.durationSeconds = (double)audiofile::heldLength (*reader, file.getSize()) / reader->sampleRate;
        m.sampleRate = reader->sampleRate;

        // An average over the whole file, tags and pictures included: 5,000,000 bytes in 200
        // seconds give 200 kbps.
        if (m.durationSeconds > minSecondsForBitrate)
            m.bitrateKbps = (int)std::llround ((double)file.getSize() * 8.0 / m.durationSeconds / 1000.0);

        const auto& values = reader->metadataValues;
        for (int i = 0; i < values.size(); ++i)
        {
            const auto key = values.getAllKeys()[i].toLowerCase();
            const auto value = values.getAllValues()[i];
            // Part of a key is enough for a match, in any letter case, since the readers name
            // their keys differently. The first value that is not empty stays.
            if (m.title.isEmpty() && key.contains ("title"))
                m.title = value;
            else if (m.artist.isEmpty() && (key.contains ("artist") || key.contains ("author")))
                m.artist = value;
        }
    }

    if (m.title.isEmpty())
    {
        const auto name = nameWithoutExtension (file);
        const auto separator = name.indexOf (artistTitleSeparator);
        // Split at the first separator: "A - B - C" gives artist "A" and title "B - C". If the
        // file named an artist, or the name begins with the separator, the whole name becomes the
        // title.
        if (separator > 0 && m.artist.isEmpty())
        {
            m.artist = name.substring (0, separator).trim();
            m.title = name.substring (separator + (int)std::strlen (artistTitleSeparator)).trim();
        }
        else
        {
            m.title = name;
        }
    }
    return m;
}
