#pragma once

// The report of a controller profile import: its summary as the window's message and its lines
// (the refused files first, then the profiles it replaced) in a report view that scrolls, so that
// every line of a long report can be read. Message thread only.

#include "ui/controllers/ReportTextView.h"

#include <juce_gui_basics/juce_gui_basics.h>

class ImportReportWindow : public juce::AlertWindow
{
public:
    static constexpr int viewWidth = 640;
    static constexpr int maxViewLines = 16;

    // report: the summary line, then the lines the view holds.
    ImportReportWindow (const juce::String& title, const juce::String& report, juce::MessageBoxIconType icon);

    // Opens the window; it deletes itself when it is closed.
    static ImportReportWindow* show (const juce::String& title, const juce::String& report,
                                     juce::MessageBoxIconType icon);

    ReportTextView& getReportView() noexcept { return view; }
    const juce::String& getSummary() const noexcept { return summary; }

private:
    juce::String summary;
    ReportTextView view;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ImportReportWindow)
};
