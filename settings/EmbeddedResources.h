#pragma once

// Files the program carries inside itself (translation tables, the default theme, the factory
// visuals, images), compiled in at build time from the resources/ folder. Blocks are read-only,
// live for the whole process and are followed by one zero byte that the size does not count.
// The images are also reachable directly as kelvores::<name> / kelvores::<name>Size
// (KelvoResourceData.h).

#include <cstdint>

// The 32-bit name hash h = h * 31 + byte (bytes taken as signed), with wrap-around.
std::uint32_t embeddedResourceHash (const char* name) noexcept;

// The named resource's block and its size; null and size 0 for a null, empty or unknown name.
const char* findEmbeddedResource (const char* name, int& sizeInBytes) noexcept;
