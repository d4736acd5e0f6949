#pragma once

// The bar along the top of the main window: AutoMix and visuals buttons, a status text, the
// centre panel (recording switch, AutoMix master tempo, clock, DSP/CPU/RAM meters, on-air
// badge), the waveform-click bend controls and the news and settings buttons. Its buttons call
// the owner's function objects; it does no work of its own beyond the master tempo, the bend
// settings and the recording switch.

#include "ui/look/FrameTimer.h"
#include "ui/waveform/SystemLoad.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class AudioEngine;

class StatusBar : public juce::Component, private juce::Timer
{
public:
    static constexpr double minMasterBpm = 60.0;
    static constexpr double maxMasterBpm = 200.0;
    static constexpr double initialMasterBpm = 126.0;
    static constexpr int timerMs = 500;
    static constexpr int lowResourceTimerMs = 1000;
    static constexpr int warningPercent = 60;
    static constexpr int dangerPercent = 85;

    // Where the load figures come from; the defaults read /proc and the engine's device manager.
    struct LoadSources
    {
        std::function<std::optional<systemload::ProcessorTimes>()> processorTimes;
        std::function<std::optional<int>()> memoryLoad;
        // The audio callback's share of its time budget; negative when no device is open.
        std::function<double()> dspLoad;
    };

    explicit StatusBar (AudioEngine& engine);
    StatusBar (AudioEngine& engine, LoadSources sources);
    ~StatusBar() override;

    std::function<void()> onSettings;
    std::function<void (bool)> onAutoMixToggled;
    std::function<void()> onVfxStudio;
    std::function<void()> onNews;
    std::function<void (double)> onMasterBpmChanged;

    void setMasterBpm (double bpm, bool notify);
    double getMasterBpm() const noexcept { return masterBpm; }
    // Text typed into the master-tempo field. Text that is not a number restores the shown value
    // and calls nothing: a slip of the keyboard must not retune AutoMix and the sync master.
    void commitMasterBpmText (const juce::String& text);
    juce::String getMasterBpmText() const { return tempoField.getText(); }

    void setAutoMixActive (bool on);
    void setAutoMixOn (bool on) { setAutoMixActive (on); }
    bool isAutoMixOn() const noexcept { return autoMixButton.getToggleState(); }
    void setOnAir (bool on);
    bool isOnAir() const noexcept { return onAir; }
    void setUpdateAvailable (const juce::String& version);
    bool isUpdateAvailable() const noexcept { return updateAvailable; }

    void toggleRecording();
    static juce::Colour levelColour (int percent);
    // The value texts the meter cells show ("–" while not valid).
    juce::String getDspText() const;
    juce::String getCpuText() const;
    juce::String getRamText() const;
    int getCpuPercent() const noexcept { return cpuPercent; }
    int getRamPercent() const noexcept { return ramPercent; }
    double getDspPercent() const noexcept { return dspPercent; }
    bool isLoadValid() const noexcept { return loadValid; }
    bool isDspValid() const noexcept { return dspValid; }
    bool getBlinkPhase() const noexcept { return blinkOn; }
    static juce::String elapsedText (std::int64_t frames, double sampleRate);
    static juce::String shortestNumberText (double value);

    // Shows a recording error; the default opens an asynchronous warning box.
    std::function<void (const juce::String& title, const juce::String& message)> showError;

    juce::Rectangle<int> getPanelBounds() const noexcept { return panel; }
    // Empty unless on air.
    juce::Rectangle<int> getOnAirBadgeBounds() const noexcept { return onAirBadge; }
    juce::Rectangle<int> getClockBounds() const noexcept { return clockLabel.getBounds(); }
    juce::Rectangle<int> getRecordCellBounds() const noexcept { return recordCell; }
    juce::Rectangle<int> getDspCellBounds() const noexcept { return dspCell; }
    juce::Rectangle<int> getCpuCellBounds() const noexcept { return cpuCell; }
    juce::Rectangle<int> getRamCellBounds() const noexcept { return ramCell; }
    juce::TextButton& getVfxButton() noexcept { return vfxButton; }
    juce::TextButton& getSettingsButton() noexcept { return settingsButton; }
    juce::TextButton& getNewsButton() noexcept { return newsButton; }
    juce::TextButton& getAutoMixButton() noexcept { return autoMixButton; }
    juce::TextButton& getUpButton() noexcept { return upButton; }
    juce::TextButton& getDownButton() noexcept { return downButton; }
    juce::ComboBox& getBendStrengthBox() noexcept { return bendStrengthBox; }
    juce::ComboBox& getClickModeBox() noexcept { return clickModeBox; }
    juce::Label& getStatusLabel() noexcept { return statusLabel; }
    // A notice the status text shows while the audio device works (why AutoMix switched itself
    // off); empty: none.
    void setNotice (const juce::String& text) { notice = text; }
    const juce::String& getNotice() const noexcept { return notice; }
    juce::Label& getTempoField() noexcept { return tempoField; }

    void timerCallback() override;
    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& e) override;

    // The master-tempo field. Finishing an edit (Enter, or leaving the field) applies the value
    // shown, changed or not: a new track brings the master deck back to its own tempo, and the
    // DJ asks for the same value again. The framework's label calls back only for a change.
    class MasterTempoField : public juce::Label
    {
    public:
        std::function<void()> onCommitUnchanged;

    private:
        void textEditorReturnKeyPressed (juce::TextEditor& editor) override;
    };

private:
    static juce::Font badgeFont();
    static juce::String badgeText();

    void sampleLoad();
    void paintCaption (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& text) const;
    void paintMeterCell (juce::Graphics& g, juce::Rectangle<int> cell, const juce::String& value,
                         const juce::String& caption, int percent, juce::Colour level, bool valid) const;
    void paintRecordCell (juce::Graphics& g) const;
    int timerInterval() const;

    AudioEngine& engine;
    LoadSources sources;
    bool blinkOn = false;
    double masterBpm = initialMasterBpm;

    systemload::ProcessorTimes previousTimes;
    bool havePreviousTimes = false;
    int cpuPercent = 0;
    int ramPercent = 0;
    bool loadValid = false;
    double dspPercent = 0.0;
    bool dspValid = false;

    juce::Rectangle<int> panel, recordCell, tempoCell, timeCell, dspCell, cpuCell, ramCell, onAirBadge;

    juce::Label statusLabel;
    static constexpr float statusFontHeight = 12.0f, leastStatusFontHeight = 8.0f;
    static void fitLabelFont (juce::Label& label, float height, int style);
    juce::String notice;
    MasterTempoField tempoField;
    juce::Label clockLabel;
    juce::TextButton autoMixButton{ "AUTOMIX" };
    juce::TextButton vfxButton{ "VFX-STUDIO" };
    juce::TextButton upButton{ juce::CharPointer_UTF8 ("\xe2\x96\xb2") };
    juce::TextButton downButton{ juce::CharPointer_UTF8 ("\xe2\x96\xbc") };
    juce::TextButton newsButton{ "NEWS" };
    juce::TextButton settingsButton;

    bool updateAvailable = false;
    bool onAir = false;

    juce::ComboBox bendStrengthBox;
    juce::ComboBox clickModeBox;
    juce::Label bendLabel;

    // On a window the samples ride the program's tick, with the other displays' refreshes.
    ui::FrameTimer frameTimer{ *this, *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StatusBar)
};
