#pragma once

// The bar along the bottom of the main window. For now it holds the five providers the main
// window installs and paints the plain panel surface; its timer and items come later in this
// class.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class AudioEngine;

class FooterBar : public juce::Component
{
public:
    struct AnalysisUiProgress
    {
        int total = 0;
        int done = 0;
        juce::String currentName;
    };

    explicit FooterBar (AudioEngine& engine);
    ~FooterBar() override;

    std::function<int()> trackCountProvider;
    std::function<double()> totalTimeProvider;
    std::function<juce::String()> containerNameProvider;
    std::function<AnalysisUiProgress()> analysisProgressProvider;
    std::function<AnalysisUiProgress()> stemProgressProvider;

    void paint (juce::Graphics& g) override;

private:
    AudioEngine& engine;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FooterBar)
};
