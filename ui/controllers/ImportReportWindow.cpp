/*
 * Splits an import report at its first line feed: the first line becomes the alert's message, and
 * the rest goes into a scrolling text view.
 */
#include "ui/controllers/ImportReportWindow.h"

#include "settings/Localisation.h"
#include "settings/ThemeManager.h"
#include "ui/controllers/ControllerPageStyle.h"

#include <cmath>

namespace
{
constexpr float fontHeight = 12.0f;
constexpr float selectionAlpha = 0.35f;
} // namespace

ImportReportWindow::ImportReportWindow (const juce::String& title, const juce::String& report,
                                        juce::MessageBoxIconType icon)
    : juce::AlertWindow (title, report.upToFirstOccurrenceOf ("\n", false, false), icon),
      summary (report.upToFirstOccurrenceOf ("\n", false, false))
{
    view.setFont (controllerpages::codeFont (fontHeight));
    view.setColours ({ theme::colour (theme::backgroundPrimary), theme::colour (theme::textPrimary),
                       theme::colour (theme::borderSubtle), theme::colour (theme::accentPrimary),
                       theme::colour (theme::accentPrimary).withAlpha (selectionAlpha) });
    view.setText (report.fromFirstOccurrenceOf ("\n", false, false).trimStart());
    // Font and text must be set before the lines are counted. The height fits 1 to 16 lines, so a
    // report of 40 gets room for 16 and scrolls.
    const int lines = juce::jlimit (1, maxViewLines, view.getNumLines());
    view.setSize (viewWidth, juce::roundToInt (std::ceil ((float)lines * view.getLineHeight())) +
                                 2 * ReportTextView::padding + ReportTextView::scrollBarThickness);
    // A report with only a summary gets no empty box. The window does not take ownership of a
    // custom component, so the view can be a member.
    if (!view.isEmpty())
        addCustomComponent (&view);
    addButton (tr ("OK"), 1, juce::KeyPress (juce::KeyPress::returnKey),
               juce::KeyPress (juce::KeyPress::escapeKey));
}

ImportReportWindow* ImportReportWindow::show (const juce::String& title, const juce::String& report,
                                              juce::MessageBoxIconType icon)
{
    auto* window = new ImportReportWindow (title, report, icon);
    // The last argument makes the window delete itself when dismissed, so the returned pointer is
    // valid only until then.
    window->enterModalState (true, nullptr, true);
    return window;
}
