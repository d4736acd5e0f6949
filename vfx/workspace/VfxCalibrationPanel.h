#pragma once

// Edits the picture correction and test-pattern kind of one output: one scrolling column of rows,
// each bound to a field of a working copy that every edit hands to the output manager at once.
// Handles dragged on the output window change the stored output, not this copy, so each edit
// first takes the stored calibration in and then writes its own field, and a tick shows a stored
// state changed elsewhere in the rows. Once its output is deleted the panel takes no edit any
// more: the rows go inert under a note, as nothing they changed could be kept. Message thread.

#include "vfx/engine/output/OutputConfig.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace vfx
{
class VfxOutputManager;

class VfxCalibrationPanel : public juce::Component, private juce::Timer
{
public:
    // How often the rows look for a stored state changed elsewhere.
    static constexpr int followHz = 8;
    static constexpr int headerHeight = 22;
    static constexpr int rowHeight = 24;
    static constexpr int rowGap = 3;
    static constexpr int patternKinds = 9;

    // Opens a file chooser and calls back with the chosen file (none when cancelled); tests answer
    // it themselves.
    using FileRequest = std::function<void (const juce::String& title, const juce::String& patterns,
                                            std::function<void (const juce::File&)> done)>;

    VfxCalibrationPanel (VfxOutputManager& manager, juce::String outputId);
    ~VfxCalibrationPanel() override;

    OutputConfig* findOutput() const;
    void apply();
    void reload();
    void chooseLut();
    void resetAll();

    // Looks whether the output still exists; a deleted one leaves the panel inert for good.
    // Owners call it on the manager's change report, the panel itself on its tick.
    void followOutput();
    bool isInert() const noexcept { return inert; }
    const juce::Label& getNoteLabel() const noexcept { return noteLabel; }

    const OutputConfig& getWorkingCopy() const noexcept { return working; }
    const juce::String& getOutputId() const noexcept { return outputId; }

    // The widget of the first row whose caption is the text (after the given number of matches).
    juce::Component* findControl (const juce::String& caption, int skip = 0) const;
    int getNumRows() const noexcept { return (int)rows.size(); }

    FileRequest requestFile;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    struct Row
    {
        int height = rowHeight;
        std::function<void (int x, int y, int width)> layout;
        std::function<void()> refresh;
        juce::String caption;
        juce::Component* control = nullptr;
    };

    void addHeader (const juce::String& text);
    void addSlider (const juce::String& text, double minimum, double maximum, double step, float& field);
    void addToggle (const juce::String& text, bool& field);
    void addCombo (const juce::String& text, const juce::StringArray& items, int& field);
    void addRotationCombo();
    void addComboAction (const juce::String& text, const juce::StringArray& items, int initialIndex,
                         std::function<void (int)> action);
    void addActionToggle (const juce::String& text, std::function<void (bool)> action);
    void addButton (const juce::String& text, std::function<void()> action);

    juce::Label& makeLabel (const juce::String& text);
    juce::ComboBox& makeCombo (const juce::StringArray& items);
    void layOutLabelled (juce::Label& label, juce::Component& control, int x, int y, int width);
    template <typename T>
    T& own (std::unique_ptr<T> widget);

    // Takes the stored calibration and kind into the working copy without touching the controls.
    void takeStored();
    // An edit: the stored state first, then the field, then the manager.
    void edit (const std::function<void()>& write);
    void setWindowEditing (bool on);
    void buildRows();
    // The stored calibration and kind as text, to notice changes made elsewhere.
    juce::String storedKey() const;
    void timerCallback() override;

    VfxOutputManager& manager;
    juce::String outputId;
    OutputConfig working;
    juce::String storedSeen;
    bool inert = false;
    juce::Label noteLabel;
    juce::Viewport viewport;
    juce::Component content;
    std::vector<std::unique_ptr<juce::Component>> widgets;
    std::vector<Row> rows;
    std::unique_ptr<juce::FileChooser> fileChooser;

    JUCE_DECLARE_WEAK_REFERENCEABLE (VfxCalibrationPanel)
    JUCE_DECLARE_NON_COPYABLE (VfxCalibrationPanel)
};
} // namespace vfx
