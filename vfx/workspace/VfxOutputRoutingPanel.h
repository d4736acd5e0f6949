#pragma once

// The routing page of the visual outputs: the desktop's displays, the virtual canvas, "+ Ausgang"
// and one row per output of the output manager. The panel keeps nothing of its own about the
// outputs: every edit goes to the manager, whose change callback rebuilds all rows, so a row's
// handler touches nothing of its row once its call into the manager returns. Message thread.

#include "vfx/engine/output/DisplayProvider.h"
#include "vfx/engine/output/OutputConfig.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace vfx
{
class VfxOutputManager;

// The panel's own calibration window; its close button only asks the owner to destroy it.
class VfxCalibrationWindow : public juce::DocumentWindow
{
public:
    using juce::DocumentWindow::DocumentWindow;

    std::function<void()> onClose;

    void closeButtonPressed() override
    {
        if (onClose)
            onClose();
    }
};

class VfxOutputRoutingPanel : public juce::Component
{
public:
    static constexpr int minCanvasSide = 16;
    static constexpr int maxCanvasSide = 16384;
    static constexpr int canvasDigits = 5;
    static constexpr int rowPitch = 68;
    static constexpr int rowHeight = 62;
    static constexpr int calibrationWindowWidth = 420;
    static constexpr int calibrationWindowHeight = 640;

    using SceneList = std::vector<std::pair<juce::String, juce::String>>;

    class OutputRow : public juce::Component
    {
    public:
        OutputRow (VfxOutputRoutingPanel& owner, OutputConfig config);
        ~OutputRow() override;

        void paint (juce::Graphics& g) override;
        void resized() override;

        const OutputConfig& getConfig() const noexcept { return config; }

        // Takes the configuration and shows it in every control without notification.
        void load (OutputConfig newConfig);

        VfxOutputRoutingPanel& owner;
        OutputConfig config;

        juce::ToggleButton enabledToggle;
        juce::TextEditor nameEditor;
        juce::ComboBox displayBox, sourceBox, sceneBox, fitBox;
        juce::ToggleButton blackoutToggle, testPatternToggle, borderlessToggle, sliceToggle;
        juce::Label sliceLabel;
        juce::Slider sliceXSlider, sliceYSlider, sliceWSlider, sliceHSlider;
        juce::TextButton calibrateButton, removeButton;

    private:
        void pushConfig();
        void updateEnablement();
        void commitName();
        void setUpSlider (juce::Slider& slider, float OutputConfig::*field);

        JUCE_DECLARE_NON_COPYABLE (OutputRow)
    };

    class RowContainer : public juce::Component
    {
    public:
        RowContainer();
        void resized() override;

        std::vector<std::unique_ptr<OutputRow>> rows;
        juce::Label emptyHint;
    };

    // The displays are read through the provider the manager was given (the desktop by default).
    explicit VfxOutputRoutingPanel (VfxOutputManager& manager,
                                    const DisplayProvider& displays = DisplayProvider::desktop());
    ~VfxOutputRoutingPanel() override;

    void setScenes (const SceneList& list);
    void refresh();
    void openCalibration (const juce::String& outputId);

    void paint (juce::Graphics& g) override;
    void resized() override;

    std::function<void (const juce::String& outputId)> onOpenCalibration;
    // Called after every rebuild on the manager's change report (renamed or deleted outputs).
    std::function<void()> onOutputsChanged;

    VfxOutputManager& manager;
    const DisplayProvider& displays;
    SceneList scenes;

    juce::Label titleLabel, displaysHeader, displayList, canvasHeader;
    juce::ToggleButton canvasToggle;
    juce::Label widthLabel, heightLabel;
    juce::TextEditor widthEditor, heightEditor;
    juce::ComboBox displayBox;
    juce::TextButton addButton;
    juce::Viewport viewport;
    RowContainer rowContainer;

    std::unique_ptr<VfxCalibrationWindow> calibrationWindow;
    bool refreshing = false;

    bool isRefreshing() const noexcept { return refreshing; }

private:
    void applyCanvasSize();
    void addOutputOnChosenDisplay();
    // The own calibration window follows its output: a new name in its title; a deleted output
    // leaves its panel inert and closes the window.
    void followCalibrationWindow();
    static juce::String calibrationTitle (const OutputConfig* output);
    void layOutRows();

    JUCE_DECLARE_WEAK_REFERENCEABLE (VfxOutputRoutingPanel)
    JUCE_DECLARE_NON_COPYABLE (VfxOutputRoutingPanel)
};
} // namespace vfx
