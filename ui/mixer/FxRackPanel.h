#pragma once

// One effects rack: the controls of one FX unit and one plug-in slot of the AudioEngine (index
// 0..3 the decks, 4 the master). Left the built-in effect (type box, ON, two parameter knobs,
// MIX), right the plug-in slot (plug-in box, ON, EDIT, MIX), and a name strip at the left edge.
//
// Threads: message thread only. The rack keeps no effect state: each control writes one atomic
// of the unit or slot the moment it changes, and the 200 ms timer brings the controls back to
// the engine's values (controllers and AutoMix write them too), never while a knob is dragged.
// Plug-in instances are created asynchronously by the PluginHost; completions hold a safe
// pointer to the rack and drop the instance when the rack is gone or a newer choice was made.
// The plug-in of each slot is stored under "fx<n>.pluginId" / ".pluginState"; a stored plug-in
// that could not be restored keeps its keys (across interface rebuilds too) until the user
// empties or replaces the slot.

#include "ui/look/FlatKnobLookAndFeel.h"
#include "ui/look/FrameTimer.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

class AudioEngine;
class FxUnit;
class PluginHost;
class PluginSlot;

class FxRackPanel : public juce::Component, private juce::Timer
{
public:
    static constexpr int masterIndex = 4;
    static constexpr int numRacks = 5;
    static constexpr int timerMs = 200;
    static constexpr int noPluginId = 1;
    static constexpr int firstPluginId = 2;
    static constexpr int scanId = 999999;
    static constexpr double paramResetValue = 0.5;
    static constexpr double pluginMixResetValue = 1.0;
    static constexpr int minEditorWidth = 300;
    static constexpr int minEditorHeight = 200;
    static constexpr double fallbackSampleRate = 48000.0;
    static constexpr int fallbackBlockSize = 512;

    // Shows a plug-in's own editor, or the generic parameter editor when it has none.
    class EditorWindow : public juce::DocumentWindow
    {
    public:
        EditorWindow (const juce::String& title, juce::AudioProcessor& processor,
                      std::function<void()> onClose);
        void closeButtonPressed() override;

        std::function<void()> onClose;
        juce::AudioProcessor& getProcessor() const noexcept { return processor; }

    private:
        juce::AudioProcessor& processor;
    };

    FxRackPanel (AudioEngine& engine, PluginHost& host, int index);
    ~FxRackPanel() override;

    int getIndex() const noexcept { return index; }
    bool isMain() const noexcept { return mainRack; }
    const juce::String& getRackName() const noexcept { return rackName; }
    juce::Colour getAccentColour() const;
    FxUnit& getFxUnit() const noexcept { return fxUnit; }
    PluginSlot& getPluginSlot() const noexcept { return slot; }

    // The rack's name and accent for an index: clamped to 0..4 first, so that name, colour, unit
    // and slot always agree.
    static int clampIndex (int index) noexcept;
    static juce::String nameForIndex (int index);
    static juce::Colour accentForIndex (int index);
    // The two knob captions of an effect type; a type outside 0..5 gives two empty texts.
    static std::pair<juce::String, juce::String> captionsForType (int type);

    // An inactive rack is veiled and takes no clicks, neither itself nor its children.
    void setActive (bool active);
    bool isActive() const noexcept { return active; }

    void updateParamLabels();

    // Plug-in slot.
    void refreshPluginBox();
    void fitEmptySlotText();
    void pluginBoxChanged();
    void loadPlugin (const juce::PluginDescription& description, const juce::MemoryBlock& state);
    void openEditor();
    EditorWindow* getEditorWindow() const noexcept { return editorWindow.get(); }
    void saveState (juce::PropertiesFile* file);
    void loadState (juce::PropertiesFile* file);

    static juce::String pluginIdKey (int index);
    static juce::String pluginStateKey (int index);

    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;

    // Public for tests: one tick of the 200 ms timer.
    void timerCallback() override;

private:
    void attachKnob (juce::Slider& knob, std::atomic<float>& value, double resetValue,
                     const juce::String& id);
    void setupCaption (juce::Label& label, const juce::String& text, const juce::String& id);
    void setupOnButton (juce::TextButton& button, const juce::String& id);
    void closeEditor();
    void followKnob (juce::Slider& knob, const std::atomic<float>& value);
    int separatorX() const noexcept;

    AudioEngine& engine;
    PluginHost& host;
    PluginSlot& slot;
    FxUnit& fxUnit;
    const int index;
    const bool mainRack;
    FlatKnobLookAndFeel knobLook;

    juce::Label nameLabel, caption1, caption2, mixCaption, pluginMixCaption;
    juce::ComboBox typeBox, pluginBox;
    juce::Slider knob1, knob2, mixKnob, pluginMixKnob;
    juce::TextButton fxOnButton, slotOnButton, editButton;

    std::unique_ptr<EditorWindow> editorWindow;
    bool refreshing = false;
    // Counts the loads and unloads asked for; a completion that is no longer the newest is dropped.
    juce::uint32 loadSerial = 0;
    bool active = true;
    juce::String rackName;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FxRackPanel)

    // Last: it goes first, before the members its refresh uses.
    ui::FrameTimer frameTimer{ *this, *this };
};
