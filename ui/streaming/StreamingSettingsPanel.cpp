#include "ui/streaming/StreamingSettingsPanel.h"

namespace streaming
{
StreamingSettingsPanel::StreamingSettingsPanel (StreamingService& s, juce::PropertiesFile* settings)
    : service (s), userSettings (settings)
{
    juce::ignoreUnused (service, userSettings);
}
} // namespace streaming
