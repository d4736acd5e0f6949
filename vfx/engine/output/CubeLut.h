#pragma once

// 3D colour look-up tables from ".cube" files. The file is outside input: the size line is
// bounded before anything is reserved, only regular files of bounded size are read, and a path
// that failed is not read again until the path or the file changes.

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace vfx
{
struct CubeLut
{
    static constexpr int minSize = 2;
    static constexpr int maxSize = 256;
    static constexpr std::int64_t maxFileBytes = 256 * 1024 * 1024;

    int size = 0;
    std::vector<float> data; // RGB triples, red index fastest, then green, then blue
};

// nullopt for a 1D table, no size of minSize..maxSize, or a float count other than size³·3.
std::optional<CubeLut> parseCubeLut (std::string_view text);

// Remembers the last path it tried, so that a failing file is read once per change of path,
// modification time or length rather than every frame.
class CubeLutLoader
{
public:
    // The table of path, or nullptr; reads the file only when something changed.
    const CubeLut* load (const juce::String& path);
    void reset();
    int getReadCount() const noexcept { return reads; }

private:
    juce::String triedPath;
    juce::Time triedTime;
    std::int64_t triedLength = -1;
    std::optional<CubeLut> table;
    int reads = 0;
};
} // namespace vfx
