#pragma once

// Remote control of the visuals: a table of named controls (take, cut, blackout, crossfader,
// scenes, cues, show start/stop/next, parameters), each bound to an action by the page that owns
// them. OSC and MIDI map outside messages onto it; every action runs on the message thread.

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

namespace vfx
{
class ControlRegistry
{
public:
    struct Entry
    {
        juce::String id;
        juce::String name;
        bool continuous = false;
        std::function<void()> trigger;
        std::function<void (float)> valueAction;
    };

    // No id check: a second entry with an id is added, and lookups find the first.
    void addTrigger (const juce::String& id, const juce::String& name, std::function<void()> action);
    void addValue (const juce::String& id, const juce::String& name, std::function<void (float)> action);

    const Entry* find (const juce::String& id) const;
    // Calls the value action with the value held in 0..1; false for a trigger or a missing id.
    // A value that is not a number does nothing either.
    bool setValue (const juce::String& id, float value) const;
    // Calls the trigger action of the first entry; a value entry or a missing id does nothing.
    bool fire (const juce::String& id) const;

    const std::vector<Entry>& getEntries() const noexcept { return entries; }

private:
    std::vector<Entry> entries;
};
} // namespace vfx
