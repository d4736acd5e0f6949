#include "ui/setcreator/SetCreatorPanel.h"

#include "library/LibraryService.h"
#include "settings/Localisation.h"
#include "settings/ThemeManager.h"
#include "ui/look/WindowPlacement.h"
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

    auto& search = dialog->searchEditor;
    launchPicker (std::move (dialog), exclude ? tr ("Tracks ausschließen") : tr ("Pflicht-Tracks wählen"),
                  { pickerMinWidth, pickerMinHeight }, { pickerMaxWidth, pickerMaxHeight }, search);
}

void SetCreatorPanel::launchPicker (std::unique_ptr<juce::Component> content, const juce::String& title,
                                    juce::Point<int> minSize, juce::Point<int> maxSize,
                                    juce::Component& searchField)
{
    JUCE_ASSERT_MESSAGE_THREAD
    // One modal thing of the page at a time: two fight over the front, and while the page has
    // no window of its own its call-out box has none either, so the framework raises the picker
    // for it without end.
    dismissCallOuts();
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
    ui::keepOnScreen (*window);
    // The window passes the keyboard on to its first control, the search field, whenever it
    // gets it: also when the window system's focus arrives after the field asked below.
    window->setWantsKeyboardFocus (false);
    searchField.setExplicitFocusOrder (1);
    // When the picker has gone and nothing else of the page is modal, the page takes the keys
    // again, so that its shortcuts work without a click.
    juce::WeakReference<SetCreatorPanel> weak (this);
    const juce::Component* const closing = window; // compared only: gone with its modal state
    juce::ModalComponentManager::getInstance()->attachCallback (
        window, juce::ModalCallbackFunction::create (
                    [weak, closing] (int)
                    {
                        auto* page = weak.get();
                        if (page == nullptr)
                            return;
                        if (page->activeDialog.getComponent() == closing)
                            page->activeDialog = nullptr;
                        if (page->activeDialog == nullptr && page->isShowing() &&
                            !page->isCurrentlyBlockedByAnotherModalComponent())
                            page->grabKeyboardFocus();
                    }));
    window->setAlwaysOnTop (anyWindowAlwaysOnTop());
    window->setResizeLimits (minSize.x, minSize.y, maxSize.x, maxSize.y);
    window->setBoundsConstrained (window->getBounds());
    // Entering the modal state gave the window itself the focus; the field asks for it once the
    // window is on the screen, and again after the window system has answered its showing.
    searchField.grabKeyboardFocus();
    juce::Component::SafePointer<juce::Component> field (&searchField);
    juce::MessageManager::callAsync (
        [field]
        {
            if (field != nullptr && field->isShowing() && !field->hasKeyboardFocus (false))
                field->grabKeyboardFocus();
        });
}

void SetCreatorPanel::closeActiveDialog()
{
    auto* window = activeDialog.getComponent();
    if (window == nullptr)
        return;
    activeDialog = nullptr;
    // No longer modal at once, so nothing raises it again; deleted once the current event is
    // over, as the close may come from a button inside it.
    window->exitModalState (0);
    juce::Component::SafePointer<juce::Component> doomed (window);
    juce::MessageManager::callAsync (
        [doomed]
        {
            if (auto* w = doomed.getComponent())
                delete w;
        });
}

void SetCreatorPanel::dismissCallOuts()
{
    // Dismissed before they leave the page: a modal box off the page has no window, and the
    // framework then raises the other modal windows in its place without end.
    for (int i = getNumChildComponents(); --i >= 0;)
        if (auto* box = dynamic_cast<juce::CallOutBox*> (getChildComponent (i)))
        {
            box->exitModalState (0);
            box->setVisible (false);
            removeChildComponent (box);
        }
}

void SetCreatorPanel::childrenChanged()
{
    // A call-out box opening on the page takes over from an open picker (see launchPicker); the
    // page's only call-out children are open ones.
    if (activeDialog != nullptr)
        for (auto* child : getChildren())
            if (dynamic_cast<juce::CallOutBox*> (child) != nullptr)
            {
                closeActiveDialog();
                return;
            }
}
