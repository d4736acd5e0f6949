#pragma once

// Process-wide setting values. Every setting is one atomic value named after its key,
// constant-initialised to its built-in default, so any thread reads it without a lock and
// readers that run before the loaders see the defaults. Group loaders read a property set,
// clamp and store; group savers write the current values back unclamped.

#include <atomic>
#include <functional>

namespace juce
{
class PropertySet;
}

namespace settings
{
// Render and visuals group.
inline std::atomic<bool> daZoLowResMode { false };
inline std::atomic<bool> gpuAcceleration { false };
inline std::atomic<int> vfxFpsIdx { 2 };
inline std::atomic<int> vfxScaleIdx { 0 };
inline std::atomic<bool> vfxCapFeedback { false };

void loadRender (juce::PropertySet* props);
void saveRender (juce::PropertySet* props);
inline std::function<void()> onRenderChanged;

// Look values set at start-up before any panel exists; 0 until then.
inline constexpr int renderStyleCount = 6;  // modern, retro3d, flat, hardware, lcd, minimal
inline constexpr int compactLayoutCount = 3;
inline constexpr int lowResourceRenderStyle = 5;   // minimal
inline constexpr int lowResourceCompactLayout = 1;
inline std::atomic<int> renderStyle { 0 };
inline std::atomic<int> compactLayout { 0 };
} // namespace settings
