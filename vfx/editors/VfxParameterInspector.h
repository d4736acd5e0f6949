#pragma once

// The inspector of the open visual's inputs: a preset bar, one row per ISF input with a control of
// its type, one slider row per numeric literal of the code, and AUD pop-ups that mark float rows
// as audio-reactive. Every change goes out at once through the callbacks as uniforms, constant
// values or audio requests; values are exchanged as one name-to-value object. Message thread
// only. Open pop-ups and dialogs never reach a removed row or a deleted inspector: rebuilds and
// the destructor detach them first.

#include "vfx/engine/render/Mapping.h"
#include "vfx/engine/repository/PresetInfo.h"
#include "vfx/engine/shader/CodeConstants.h"
#include "vfx/engine/shader/VfxOpenGLBackend.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <functional>
#include <memory>
#include <vector>

namespace vfx
{
// The slim inspector slider: no wheel, accent track, transparent text box.
void styleInspectorSlider (juce::Slider& slider);

class VfxParameterInspector : public juce::Component, public juce::ChangeListener
{
public:
    static constexpr int paramRowHeight = 46;
    static constexpr int constantRowHeight = 24;
    static constexpr int defaultAudioSource = 4; // Bass
    static constexpr float defaultAudioStrength = 0.5f;
    static constexpr double minAudioRange = 0.000001;
    static constexpr int colourSelectorWidth = 240, colourSelectorHeight = 300;
    static constexpr int audioPopupWidth = 240, audioPopupHeight = 132;

    struct AudioRequest
    {
        bool isConstant = false;
        juce::String name;
        int constantIndex = -1;
        int source = defaultAudioSource;
        float strength = defaultAudioStrength;
        double value = 0.0;
        double range = minAudioRange;
    };

    struct ParamRow
    {
        isf::Input input;
        juce::Label label;
        std::unique_ptr<juce::Slider> slider, ySlider;
        std::unique_ptr<juce::ToggleButton> toggle;
        std::unique_ptr<juce::ComboBox> combo;
        std::unique_ptr<juce::TextButton> colourButton;
        juce::Colour colour{ 0xffffffff };
        std::unique_ptr<juce::TextButton> audioButton;
        bool audioActive = false;
        int audioSource = defaultAudioSource;
        float audioStrength = defaultAudioStrength;
    };

    struct ConstantRow
    {
        constscan::CodeConstant constant;
        juce::Label label;
        std::unique_ptr<juce::Slider> slider;
        std::unique_ptr<juce::TextButton> audioButton;
        bool audioActive = false;
        int audioSource = defaultAudioSource;
        float audioStrength = defaultAudioStrength;
    };

    VfxParameterInspector();
    ~VfxParameterInspector() override;

    std::function<void (std::vector<StaticUniform>)> onParametersChanged;
    std::function<void (std::vector<double>)> onConstantsChanged;
    // Set it before the first rows are made: only then do rows get their AUD buttons.
    std::function<void (std::vector<AudioRequest>)> onAudioRequestsChanged;
    std::function<void (juce::String)> onSavePreset, onLoadPreset, onDeletePreset;

    void setScript (const isf::Metadata& metadata);
    void showScript (const isf::Metadata& metadata);
    // A text just saved: as showScript, and every input whose DEFAULT the text changed starts at
    // the new one, as choosing the visual again would start it; the others keep their values.
    void showSavedScript (const isf::Metadata& metadata);
    juce::var getParameterValues() const;
    void setParameterValues (const juce::var& values);
    std::vector<StaticUniform> buildUniforms() const;
    void resetToDefaults(); // the reset button

    void setPresets (const std::vector<PresetInfo>& list);
    void showSavePresetDialog();

    void setCodeConstants (const std::vector<constscan::CodeConstant>& constants);
    std::vector<double> getCodeConstantValues() const;
    std::vector<AudioRequest> buildAudioRequests() const;

    static juce::String scriptLayoutKey (const isf::Metadata& metadata);
    static juce::String codeConstantsKey (const std::vector<constscan::CodeConstant>& constants);

    // For hosts' layout checks and tests.
    const std::vector<std::unique_ptr<ParamRow>>& getRows() const noexcept { return rows; }
    const std::vector<std::unique_ptr<ConstantRow>>& getConstantRows() const noexcept { return constantRows; }
    juce::ComboBox& getPresetBox() noexcept { return presetBox; }
    juce::Viewport& getViewport() noexcept { return viewport; }
    juce::Component& getContent() noexcept { return content; }

    void paint (juce::Graphics& g) override;
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

private:
    class AudioPopup;

    void layoutRows();
    void notifyParametersChanged();
    void notifyConstantsChanged();
    void notifyAudioRequests();
    void resetParameters();
    static void resetRow (ParamRow& row);
    // Whether two texts' versions of an input start it at the same value.
    static bool sameDefault (const isf::Input& a, const isf::Input& b);
    void resetConstants();
    void clearParamRows();
    void removeConstantRowComponents (ConstantRow& row);
    std::unique_ptr<ConstantRow> makeConstantRow();
    void detachPopups();
    void openColourPopup (ParamRow& row);
    void openAudioPopup (juce::Component* target, bool& active, int& source, float& strength,
                         std::function<void()> changed);
    void styleAudioButton (juce::TextButton& button, bool active);
    std::unique_ptr<juce::TextButton> makeAudioButton (const juce::String& tooltip, bool& active, int& source,
                                                       float& strength);
    void styleFrameButton (juce::TextButton& button);
    void selectedPresetCall (const std::function<void (juce::String)>& callback);

    juce::Label presetLabel;
    juce::ComboBox presetBox;
    juce::TextButton savePresetButton, deletePresetButton;
    std::vector<PresetInfo> presets;

    juce::Label headerLabel;
    juce::TextButton resetButton;
    juce::Viewport viewport;
    juce::Component content;
    std::vector<std::unique_ptr<ParamRow>> rows;
    juce::String scriptKey;

    juce::Label constantsHeader;
    std::vector<std::unique_ptr<ConstantRow>> constantRows;
    juce::String constantsKey;

    juce::Component::SafePointer<juce::ColourSelector> colourSelector;
    ParamRow* colourRow = nullptr;
    std::vector<juce::Component::SafePointer<AudioPopup>> audioPopups;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VfxParameterInspector)
};
} // namespace vfx
