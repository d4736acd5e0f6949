#pragma once

// The settings store as a whole: the catalogue of the plain groups (their keys, kinds,
// defaults and ranges), loading every group from the user's file, filling the factory-defaults
// store, and the edit path of the settings window. Message thread only.

#include "settings/Settings.h"
#include "settings/SettingsValueIO.h"

#include <vector>

namespace settings
{
// One group of plain values (the per-deck record groups live in JogOptions.h and
// DeckDisplayOptions.h).
struct GroupSpec
{
    const char* name;
    Defaults defaults;
    KeyList keys; // in the saver's order; every key the loader stores
    void (*load) (juce::PropertySet*);
    void (*save) (juce::PropertySet*);
    std::atomic<int>* revision;  // null when the group keeps no counter
    std::function<void()>* hook; // null when the group has no hook
    void (*saveBuiltIns) (juce::PropertySet&);
};

const std::vector<GroupSpec>& plainGroups();

// Writes the built-in defaults of every group (the waveform style profiles excepted, which
// their owner writes first) without touching the values, in the factory-defaults order.
void saveBuiltInDefaults (juce::PropertySet* props);

// Loads every group (waveform style profiles excepted) from the property set in start-up order.
void loadAllGroups (juce::PropertySet* props);
// Writes every group's current values (waveform style profiles excepted).
void saveAllGroups (juce::PropertySet* props);

// After the settings window changed a value of a group: one more revision, then the hook.
void groupEdited (std::atomic<int>* revision, const std::function<void()>& hook);
} // namespace settings
