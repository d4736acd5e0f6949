#pragma once

// outputs.json: the canvas, the outputs, the program scene and the per-output scene overrides,
// kept by the output manager between runs. The file is outside input: only a regular file within
// its size cap is read, its JSON goes through the guard before the parser, and the lists in it
// are capped. A write goes to a temporary file that then replaces outputs.json, so a failed
// write leaves the old file as it was. Message thread.

#include "vfx/engine/io/FileOperations.h"
#include "vfx/engine/io/VfxFiles.h"
#include "vfx/engine/output/OutputConfig.h"
#include "vfx/engine/render/VisualScene.h"

#include <map>
#include <optional>
#include <vector>

namespace vfx
{
struct OutputsDocument
{
    // Outputs read from the file past this count are dropped: no desktop has more displays.
    static constexpr std::size_t maxOutputs = 64;
    static constexpr files::JsonLimits fileLimits{ 32 * 1024 * 1024, 400000 };

    OutputCanvas canvas;
    std::vector<OutputConfig> outputs;
    VisualScene programScene;
    // Keyed by output id; std::map keeps them in code-point order, the order they are written in.
    std::map<juce::String, VisualScene> outputScenes;

    juce::var toVar() const;
    static OutputsDocument fromVar (const juce::var& value);

    // The file's text: pretty-printed JSON with CR LF line ends, characters outside ASCII as
    // UTF-8.
    juce::String toFileText() const;

    // Nothing when the file is missing, no regular file, past its cap, not JSON the guard lets
    // through, or no JSON object.
    static std::optional<OutputsDocument> read (const juce::File& file);
    bool write (FileOperations& operations, const juce::File& file) const;
};
} // namespace vfx
