#pragma once

// The streaming page of the settings window, in its least form: the streaming settings page
// replaces it.

#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace streaming
{
class StreamingService;

class StreamingSettingsPanel : public juce::Component
{
public:
    StreamingSettingsPanel (StreamingService& service, juce::PropertiesFile* userSettings);

private:
    StreamingService& service;
    juce::PropertiesFile* userSettings;
};
} // namespace streaming
