#pragma once

// One track as the library lists it: a plain value that panels copy freely.

#include <juce_core/juce_core.h>

struct TrackRow
{
    static constexpr double unsetConfidence = -1.0;

    juce::int64 id = 0;
    juce::String filePath;
    juce::String title;
    juce::String artist;
    juce::String album;
    juce::String comment;
    double duration = 0.0;
    double bpm = 0.0;
    juce::String key;
    juce::String genre;
    int rating = 0;
    juce::int64 dateAdded = 0;
    juce::String fileFormat;
    int bitrateKbps = 0;
    int playCount = 0;
    bool missing = false;
    bool unreadable = false; // a deck could not decode the file (this session)
    double gridConfidence = unsetConfidence;
    double downbeatConfidence = unsetConfidence;
    bool gridLocked = false;
    juce::uint32 colour = 0;
    double powerScore = 0.0;
};
