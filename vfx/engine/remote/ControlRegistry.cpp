/*
 * Stores named actions in the order they are added and runs them by id. setValue and fire both
 * look the id up with find and then check that the entry has the matching kind of action.
 */
#include "vfx/engine/remote/ControlRegistry.h"

#include <cmath>

namespace vfx
{
void ControlRegistry::addTrigger (const juce::String& id, const juce::String& name,
                                  std::function<void()> action)
{
    entries.push_back ({ id, name, false, std::move (action), {} });
}

void ControlRegistry::addValue (const juce::String& id, const juce::String& name,
                                std::function<void (float)> action)
{
    entries.push_back ({ id, name, true, {}, std::move (action) });
}

// The pointer leads into the vector, so adding another entry can invalidate it.
const ControlRegistry::Entry* ControlRegistry::find (const juce::String& id) const
{
    for (const auto& entry : entries)
        if (entry.id == id)
            return &entry;
    return nullptr;
}

bool ControlRegistry::setValue (const juce::String& id, float value) const
{
    const auto* entry = find (id);
    // Infinity and NaN are refused rather than clamped; a finite 1.5 reaches the action as 1.0.
    if (entry == nullptr || entry->valueAction == nullptr || !std::isfinite (value))
        return false;
    entry->valueAction (juce::jlimit (0.0f, 1.0f, value));
    return true;
}

bool ControlRegistry::fire (const juce::String& id) const
{
    const auto* entry = find (id);
    if (entry == nullptr || entry->trigger == nullptr)
        return false;
    entry->trigger();
    return true;
}
} // namespace vfx
