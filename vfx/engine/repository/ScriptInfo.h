#pragma once

// One visual of the repository: its metadata as stored in the folder's studio.json, plus the
// shader source and the folder, which are not part of that file. A plain value.

#include "vfx/engine/io/VarReader.h"

#include <juce_core/juce_core.h>

#include <cstddef>

namespace vfx
{
struct ScriptInfo
{
    // Entries of categoryPath and of tags read from outside; more make the folder unreadable.
    static constexpr std::size_t maxListEntries = 256;

    juce::String id;
    juce::String name;
    juce::String scriptType{ "generator" };
    juce::StringArray categoryPath;
    juce::StringArray tags;
    juce::String author;
    juce::String license;
    bool favorite = false;
    bool builtIn = false;
    bool readOnly = false;
    juce::int64 createdAt = 0;  // ms since 1970 UTC
    juce::int64 modifiedAt = 0; // ms since 1970 UTC
    int revision = 1;
    juce::String defaultPresetId;
    juce::String thumbnail{ "thumbnail.png" };
    juce::String source;
    juce::File folder;

    // The studio.json object and its one-line text.
    juce::var toVar() const;
    juce::String toJsonText() const;
    static ScriptInfo fromVar (const juce::var& value);
    static ScriptInfo fromVar (const juce::var& value, VarReader& reader);
};

// Local time with its offset, as studio.json writes it: 2025-03-01T14:05:09.123+01:00.
juce::String isoTimeText (juce::int64 millisecondsSince1970);
} // namespace vfx
