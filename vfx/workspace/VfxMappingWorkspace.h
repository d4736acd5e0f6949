#pragma once

// The projection-mapping page: the output routing panel on the left and, on the right, the
// calibration panel of the output whose "Kalib." was chosen last (the first output at start).
// Message thread.

#include "vfx/workspace/VfxCalibrationPanel.h"
#include "vfx/workspace/VfxOutputRoutingPanel.h"

namespace vfx
{
class VfxEngine;

class VfxMappingWorkspace : public juce::Component
{
public:
    static constexpr int minLeftWidth = 520;
    static constexpr int maxLeftWidth = 900;
    static constexpr int leftPercent = 58;
    static constexpr int areaGap = 8;
    static constexpr juce::uint8 areaAlpha = 0x75;

    // The displays are those the engine's output manager was given (the desktop by default).
    explicit VfxMappingWorkspace (VfxEngine& engine,
                                  const DisplayProvider& displays = DisplayProvider::desktop());
    ~VfxMappingWorkspace() override;

    void showCalibrationFor (const juce::String& outputId);
    // After a change report: the title takes a new name of the shown output; a deleted output's
    // panel closes and the hint comes back.
    void followShownOutput();

    VfxOutputRoutingPanel& getRoutingPanel() noexcept { return routingPanel; }
    VfxCalibrationPanel* getCalibrationPanel() const noexcept { return calibrationPanel.get(); }
    const juce::String& getShownOutputId() const noexcept { return shownOutputId; }
    juce::Rectangle<int> getLeftArea() const noexcept { return leftArea; }
    juce::Rectangle<int> getRightArea() const noexcept { return rightArea; }
    const juce::Label& getTitleLabel() const noexcept { return titleLabel; }
    const juce::Label& getHintLabel() const noexcept { return hintLabel; }

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    void showTitle (const OutputConfig* output);

    VfxEngine& engine;
    VfxOutputRoutingPanel routingPanel;
    juce::Label titleLabel, hintLabel;
    std::unique_ptr<VfxCalibrationPanel> calibrationPanel;
    juce::String shownOutputId;
    juce::Rectangle<int> leftArea, rightArea;

    JUCE_DECLARE_NON_COPYABLE (VfxMappingWorkspace)
};
} // namespace vfx
