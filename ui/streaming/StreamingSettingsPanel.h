#pragma once

// The settings window's streaming page: every streaming setting, the encoder check and choice,
// apply and save, start and stop, and the service's status. The low-resource mode keeps audio
// streaming and locks the video controls.

#include "streaming/EncoderCheck.h"
#include "streaming/StreamingService.h"
#include "ui/look/FittedMessageLabel.h"
#include "ui/streaming/MaskedUrlEditor.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace streaming
{
class StreamingSettingsPanel : public juce::Component, public juce::Timer
{
public:
    static constexpr int refreshIntervalMs = 250;
    static constexpr std::array<int, 6> audioBitrates{ 96, 128, 160, 192, 256, 320 };
    static constexpr std::array<int, 6> videoBitrates{ 1500, 2500, 4500, 6000, 9000, 12000 };
    static constexpr std::array<std::pair<int, int>, 5> resolutions{
        { { 854, 480 }, { 1280, 720 }, { 1920, 1080 }, { 2560, 1440 }, { 3840, 2160 } }
    };
    static constexpr std::array<int, 5> frameRates{ 24, 25, 30, 50, 60 };
    static constexpr std::array<const char*, 6> presets{ "ultrafast", "superfast", "veryfast",
                                                         "faster",    "fast",      "medium" };

    StreamingSettingsPanel (StreamingService& service, juce::PropertiesFile* userSettings);
    ~StreamingSettingsPanel() override;

    void loadFromService();
    StreamingSettings collectSettings() const;
    void applySettings();
    // Runs the encoder check off the message thread; its answer replaces the status text.
    void checkFfmpeg();
    bool isCheckingFfmpeg() const noexcept { return checkRun != nullptr && !checkDone; }
    void setEncoderCheckTimeout (int ms) noexcept { checkTimeoutMs = ms; }
    void browseFfmpeg();
    void toggleStream();
    void refreshState (bool force);

    void paint (juce::Graphics&) override;
    void resized() override;

    // Index of the choice nearest to value; the earlier one on equal distance.
    template <typename Values, typename Key>
    static int nearestIndex (const Values& values, int value, Key key)
    {
        int best = 0;
        for (int i = 1; i < (int)values.size(); ++i)
            if (std::abs (key (values[(size_t)i]) - value) < std::abs (key (values[(size_t)best]) - value))
                best = i;
        return best;
    }

    // For tests and the settings window.
    juce::TextEditor& getPathEditor() noexcept { return pathEditor; }
    MaskedUrlEditor& getUrlEditor() noexcept { return urlEditor; }
    juce::TextEditor& getKeyEditor() noexcept { return keyEditor; }
    juce::ComboBox& getFormatBox() noexcept { return formatBox; }
    juce::ComboBox& getVideoSourceBox() noexcept { return videoSourceBox; }
    juce::ComboBox& getAudioBitrateBox() noexcept { return audioBitrateBox; }
    juce::ComboBox& getVideoBitrateBox() noexcept { return videoBitrateBox; }
    juce::ComboBox& getResolutionBox() noexcept { return resolutionBox; }
    juce::ComboBox& getFrameRateBox() noexcept { return frameRateBox; }
    juce::ComboBox& getPresetBox() noexcept { return presetBox; }
    juce::TextButton& getStartStopButton() noexcept { return startStopButton; }
    juce::TextButton& getApplyButton() noexcept { return applyButton; }
    juce::TextButton& getBrowseButton() noexcept { return browseButton; }
    juce::Label& getTitleLabel() noexcept { return titleLabel; }
    juce::Label& getDescriptionLabel() noexcept { return descriptionLabel; }
    ui::FittedMessageLabel& getStatusLabel() noexcept { return statusLabel; }
    juce::Label& getRowLabel (int row) noexcept { return rowLabels[(size_t)row]; }

    void timerCallback() override { refreshState (false); }

private:
    struct CheckRun;
    void setStatusText (const juce::String& text, juce::Colour colour);
    void showCheck (const EncoderCheck& check);
    void stopCheck();

    StreamingService& service;
    juce::PropertiesFile* userSettings;
    std::unique_ptr<juce::FileChooser> chooser;

    juce::Label titleLabel, descriptionLabel;
    std::array<juce::Label, 10> rowLabels;
    ui::FittedMessageLabel statusLabel;
    juce::TextEditor pathEditor, keyEditor;
    MaskedUrlEditor urlEditor;
    juce::ComboBox formatBox, videoSourceBox, audioBitrateBox, videoBitrateBox, resolutionBox, frameRateBox,
        presetBox;
    juce::TextButton browseButton, checkButton, applyButton, startStopButton;
    int lastStatus = StreamingService::offline;
    bool lastLowResource = false;
    std::unique_ptr<CheckRun> checkRun;
    int checkGeneration = 0;
    bool checkDone = true;
    int checkTimeoutMs = encoderCheckTimeoutMs;

    JUCE_DECLARE_WEAK_REFERENCEABLE (StreamingSettingsPanel)
};
} // namespace streaming
