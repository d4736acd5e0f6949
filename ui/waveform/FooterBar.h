#pragma once

// The bar along the bottom of the main window: whether an audio device is open, the library
// list's name, track count and total time, and the progress of the background analysis and of
// the library-wide stem batch. It has no data of its own: the owner installs five providers,
// which the footer polls on its timer (message thread only), repainting only on a change.

#include "ui/look/FrameTimer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>

class AudioEngine;

class FooterBar : public juce::Component, private juce::Timer
{
public:
    static constexpr int timerMs = 500;
    static constexpr int lowResourceTimerMs = 1000;
    static constexpr double totalSecondsTolerance = 0.5; // smaller moves of the total are no change

    struct AnalysisUiProgress
    {
        int total = 0;
        int done = 0;
        juce::String currentName;

        bool operator== (const AnalysisUiProgress& o) const
        {
            return total == o.total && done == o.done && currentName == o.currentName;
        }
        bool operator!= (const AnalysisUiProgress& o) const { return !(*this == o); }
    };

    explicit FooterBar (AudioEngine& engine);
    ~FooterBar() override;

    // Installed by the owner; an unset one counts as 0, 0.0, an empty text or {0, 0, empty}.
    std::function<int()> getTrackCount;
    std::function<double()> getTotalSeconds;
    std::function<juce::String()> getListName;
    std::function<AnalysisUiProgress()> getAnalysisProgress;
    std::function<AnalysisUiProgress()> getStemProgress;

    void paint (juce::Graphics& g) override;

    // One timer step; true when something changed and a repaint was asked for.
    bool poll();

    // "h:mm:ss" of the whole seconds.
    // Whole seconds as hours:minutes:seconds; no number and negative read as 0, and the shown
    // total stops at maxTotalSeconds.
    static juce::String formatTotalTime (double seconds);
    static constexpr std::int64_t maxTotalSeconds = 999'999LL * 3600;
    // Where the two progress items go in a footer of this size.
    static juce::Rectangle<int> analysisArea (int width, int height);
    static juce::Rectangle<int> stemArea (int width, int height);
    // Where the list's total text goes: centred, or beside the progress items shown.
    juce::Rectangle<int> totalTextArea (int width, int height, const juce::Font& font,
                                        const juce::String& state, const juce::String& text) const;

    bool isDeviceOpen() const noexcept { return deviceOpen; }
    const AnalysisUiProgress& getAnalysis() const noexcept { return analysis; }
    const AnalysisUiProgress& getStemBatch() const noexcept { return stemBatch; }

private:
    void timerCallback() override;
    void drawProgressItem (juce::Graphics& g, juce::Rectangle<int> area, const AnalysisUiProgress& p,
                           const juce::String& label) const;

    AudioEngine& engine;
    bool deviceOpen = false;
    int trackCount = 0;
    double totalSeconds = 0.0;
    juce::String listName;
    AnalysisUiProgress analysis;
    AnalysisUiProgress stemBatch;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FooterBar)

    // Last: it goes first, before the members its refresh uses.
    ui::FrameTimer frameTimer{ *this, *this };
};
