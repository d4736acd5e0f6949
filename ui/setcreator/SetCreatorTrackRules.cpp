#include "ui/setcreator/SetCreatorPanel.h"

#include "library/LibraryService.h"
#include "settings/Localisation.h"
#include "settings/ThemeManager.h"
#include "ui/setcreator/TrackPickerDialog.h"

namespace
{
constexpr int pickerMinWidth = 380, pickerMaxWidth = 900;
constexpr int pickerMinHeight = 420, pickerMaxHeight = 1400;

bool anyWindowAlwaysOnTop()
{
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* w = juce::TopLevelWindow::getTopLevelWindow (i); w != nullptr && w->isAlwaysOnTop())
            return true;
    return false;
}
} // namespace

void SetCreatorPanel::updateTrackRuleButtons()
{
    const auto count = [] (size_t n) { return " (" + juce::String ((int)n) + ")"; };
    mandatoryButton.setButtonText (mandatoryIds.empty() ? tr ("Pflicht-Tracks…")
                                                        : tr ("Pflicht") + count (mandatoryIds.size()));
    excludeButton.setButtonText (excludedIds.empty() ? tr ("Ausschließen…")
                                                     : tr ("Aus") + count (excludedIds.size()));
}

void SetCreatorPanel::openTrackPicker (bool exclude)
{
    JUCE_ASSERT_MESSAGE_THREAD
    LibraryDatabase::Query query;
    query.sortColumn = "title";
    query.ascending = true;
    query.playlistId = selectedSourcePlaylist();
    juce::WeakReference<SetCreatorPanel> weak (this);
    library.queryTracks (query,
                         [weak, exclude] (std::vector<TrackRow> rows)
                         {
                             if (auto* self = weak.get())
                                 self->showTrackPicker (exclude, std::move (rows));
                         });
}

void SetCreatorPanel::showTrackPicker (bool exclude, std::vector<TrackRow> rows)
{
    closeActiveDialog();
    std::vector<TrackRow> offered;
    offered.reserve (rows.size());
    for (auto& row : rows)
        if (row.bpm > 0.0 && !row.missing)
            offered.push_back (std::move (row));

    const auto description = exclude ? tr ("Diese Tracks werden NIE ins Set aufgenommen (optional).")
                                     : tr ("Diese Tracks kommen GARANTIERT ins Set — an der energetisch "
                                           "passendsten Stelle (optional).");
    juce::Component::SafePointer<SetCreatorPanel> safe (this);
    auto dialog = std::make_unique<TrackPickerDialog> (
        description, std::move (offered), exclude ? excludedIds : mandatoryIds,
        [safe, exclude] (std::set<juce::int64> chosen)
        {
            if (safe == nullptr)
                return;
            safe->pushUndo();
            (exclude ? safe->excludedIds : safe->mandatoryIds) = std::move (chosen);
            safe->updateTrackRuleButtons();
        },
        [safe]
        {
            if (safe != nullptr)
                safe->closeActiveDialog();
        });

    launchPicker (std::move (dialog), exclude ? tr ("Tracks ausschließen") : tr ("Pflicht-Tracks wählen"),
                  { pickerMinWidth, pickerMinHeight }, { pickerMaxWidth, pickerMaxHeight });
}

void SetCreatorPanel::launchPicker (std::unique_ptr<juce::Component> content, const juce::String& title,
                                    juce::Point<int> minSize, juce::Point<int> maxSize)
{
    JUCE_ASSERT_MESSAGE_THREAD
    juce::DialogWindow::LaunchOptions options;
    options.content.setOwned (content.release());
    options.dialogTitle = title;
    options.dialogBackgroundColour = theme::colour (theme::backgroundPanel);
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = false;
    options.resizable = true;
    options.useBottomRightCornerResizer = false;
    options.componentToCentreAround = nullptr; // centred on the screen
    auto* window = options.launchAsync();
    activeDialog = window;
    if (window == nullptr)
        return;
    window->setAlwaysOnTop (anyWindowAlwaysOnTop());
    window->setResizeLimits (minSize.x, minSize.y, maxSize.x, maxSize.y);
    window->setBoundsConstrained (window->getBounds());
}

void SetCreatorPanel::closeActiveDialog()
{
    auto* window = activeDialog.getComponent();
    if (window == nullptr)
        return;
    activeDialog = nullptr;
    // Deleted once the current event is over: the close may come from a button inside it.
    juce::Component::SafePointer<juce::Component> doomed (window);
    juce::MessageManager::callAsync (
        [doomed]
        {
            if (auto* w = doomed.getComponent())
                delete w;
        });
}
