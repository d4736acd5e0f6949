#pragma once

// Editor of one visual's audio-to-parameter mappings: one row per mapping with its source, target,
// ranges, curve, mode, invert switch, LFO settings and an activity meter whose level the owner
// supplies. The panel keeps its own copy of the list, rebuilds every row when the list is
// replaced, grows or shrinks, and hands the whole list out after every edit through
// onMappingsChanged (and only then). Message thread only.

#include "vfx/engine/render/Mapping.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace vfx
{
class VfxMappingPanel : public juce::Component
{
public:
    static constexpr int firstLfoSource = 21; // the four LFO sources 21..24
    static constexpr int lastLfoSource = 24;
    static constexpr int newMappingSource = 4; // Bass
    static constexpr float newAttackMs = 5.0f, newReleaseMs = 120.0f;
    static constexpr int rowPitch = 112;
    static constexpr int rowHeight = 107;
    static constexpr int rowTop = 3;
    static constexpr int contentPadding = 4;
    static constexpr int scrollBarAllowance = 16;
    static constexpr int minContentWidth = 10;
    static constexpr int margin = 6;
    static constexpr int topStripHeight = 24;
    static constexpr int addButtonWidth = 100;
    static constexpr float meterThreshold = 0.001f;
    static constexpr float minMeterWidth = 2.0f;

    struct Row
    {
        class RowComponent : public juce::Component
        {
        public:
            const float* levelSource = nullptr;
            const bool* activeSource = nullptr;
            juce::ToggleButton activeToggle;
            juce::Label targetLabel, sourceLabel, rangeLabel, curveLabel, modeLabel, lfoLabel;
            juce::ComboBox targetBox, sourceBox, curveBox, modeBox, lfoSyncBox;
            juce::Slider inMinSlider, inMaxSlider, outMinSlider, outMaxSlider, lfoRateSlider;
            juce::ToggleButton invertToggle;
            juce::TextButton removeButton;
            float level = 0.0f;

            void paint (juce::Graphics& g) override;
        };
    };

    VfxMappingPanel();
    ~VfxMappingPanel() override;

    std::function<void (std::vector<Mapping>)> onMappingsChanged;

    void setTargets (const juce::StringArray& names);
    void setMappings (const std::vector<Mapping>& list);
    void setLevels (const std::vector<float>& list);
    void addMapping();
    void removeMapping (int index);

    static bool isLfoSource (int source) noexcept
    {
        return source >= firstLfoSource && source <= lastLfoSource;
    }
    // Lays out one row's controls for its width.
    static void layoutRow (Row::RowComponent& row);

    // For the owner's layout checks and tests.
    const std::vector<Mapping>& getMappings() const noexcept { return mappings; }
    const std::vector<std::unique_ptr<Row::RowComponent>>& getRows() const noexcept { return rows; }
    juce::Viewport& getViewport() noexcept { return viewport; }
    juce::Component& getContent() noexcept { return content; }
    juce::TextButton& getAddButton() noexcept { return addButton; }

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    void rebuildRows();
    void fillTargetBox (Row::RowComponent& row);
    void notifyMappingsChanged();
    void layoutRows();
    static void setupSlider (juce::Slider& slider, double minimum, double maximum, double value);
    void setupRow (Row::RowComponent& row, int index);

    juce::StringArray targets;
    std::vector<Mapping> mappings;
    std::vector<float> levels;
    juce::Label titleLabel;
    juce::TextButton addButton;
    juce::Viewport viewport;
    juce::Component content;
    std::vector<std::unique_ptr<Row::RowComponent>> rows;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VfxMappingPanel)
};
} // namespace vfx
