#include "library/LibraryService.h"

#include "library/tags/TagWriter.h"

void LibraryService::updateTrackMetadata (juce::int64 trackId, const juce::String& path,
                                          const juce::String& title, const juce::String& artist,
                                          const juce::String& album, const juce::String& genre,
                                          const juce::String& comment, const juce::String& key)
{
    if (trackId <= 0)
        return;

    enqueueTask (
        [this, trackId, path, title, artist, album, genre, comment, key]
        {
            if (!TagWriter::writeTags (juce::File (path), title, artist, album, genre, comment, key))
                juce::Logger::writeToLog ("TagWriter: Datei-Tags konnten nicht geschrieben werden: " + path);

            if (!database().isOpen())
                return;
            database().updateTrackMetadata (trackId, title, artist, album, genre, comment, key);
            notifyLibraryChanged();
        },
        false);
}
