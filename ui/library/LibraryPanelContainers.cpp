#include "ui/library/LibraryPanel.h"

#include "library/LibraryService.h"
#include "settings/Localisation.h"
#include "settings/ThemeManager.h"
#include "ui/library/ContainerColourSelector.h"
#include "ui/look/TextPrompt.h"

namespace
{
// Menu texts of the icon numbers, 0 being the kind's standard icon.
constexpr const char* iconNames[LibraryPanel::containerIconCount] = { "Standard", "Ordner", "Note", "Stern",
                                                                      "Herz",     "Flamme", "Box" };
} // namespace

void LibraryPanel::promptNewContainer (int kind)
{
    JUCE_ASSERT_MESSAGE_THREAD
    juce::WeakReference<LibraryPanel> weak (this);
    TextPrompt prompt;
    prompt.title = kind == LibraryDatabase::collectionKind ? tr ("Neue Sammlung") : tr ("Neue Playlist");
    prompt.message = tr ("Name:");
    prompt.confirmText = tr ("Erstellen");
    askForText (prompt,
                [weak, kind] (const juce::String& name)
                {
                    // The new container shows at the refresh that the service's change triggers.
                    if (weak != nullptr)
                        weak->library.createPlaylist (name, kind);
                });
}

juce::PopupMenu LibraryPanel::buildContainerMenu (const SidebarRow& container)
{
    juce::PopupMenu menu;
    if (container.kind == LibraryDatabase::djSetKind)
    {
        menu.addItem (editSetItem, tr ("Im Set Creator bearbeiten"));
        menu.addSeparator();
    }
    menu.addItem (renameContainerItem, tr ("Umbenennen …"));
    menu.addItem (colourContainerItem, tr ("Farbe …"));

    // A number outside the set is drawn as the standard icon, so that is the one ticked.
    const int current = container.icon > 0 && container.icon < containerIconCount ? container.icon : 0;
    juce::PopupMenu iconMenu;
    for (int n = 0; n < containerIconCount; ++n)
        iconMenu.addItem (firstIconItem + n, tr (iconNames[n]), true, n == current);
    menu.addSubMenu (tr ("Icon"), iconMenu);

    menu.addSeparator();
    menu.addItem (deleteContainerItem, container.kind == LibraryDatabase::collectionKind
                                           ? tr ("Sammlung löschen")
                                           : tr ("Playlist löschen"));
    return menu;
}

void LibraryPanel::showContainerContextMenu (int row)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (row < 0 || row >= (int)sidebarRows.size() ||
        sidebarRows[(size_t)row].rowType != SidebarRow::container)
        return;

    // The menu works on the row as it is now; a reload meanwhile does not change what it edits.
    const auto container = sidebarRows[(size_t)row];
    juce::WeakReference<LibraryPanel> weak (this);
    buildContainerMenu (container).showMenuAsync (juce::PopupMenu::Options().withMousePosition(),
                                                  [weak, container] (int result)
                                                  {
                                                      if (weak != nullptr)
                                                          weak->handleContainerMenuResult (container, result);
                                                  });
}

void LibraryPanel::handleContainerMenuResult (const SidebarRow& container, int result)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (container.rowType != SidebarRow::container || container.id <= 0)
        return;

    if (result >= firstIconItem && result < firstIconItem + containerIconCount)
    {
        library.setPlaylistIcon (container.id, result - firstIconItem);
        return;
    }
    switch (result)
    {
    case renameContainerItem:
        promptRenameContainer (container);
        break;
    case deleteContainerItem:
        // No question: the sidebar drops the row, and the view falls back if it was shown.
        library.deletePlaylist (container.id);
        break;
    case colourContainerItem:
        showContainerColourSelector (container);
        break;
    case editSetItem:
        if (container.kind == LibraryDatabase::djSetKind)
            openSetCreator (container.id, container.label);
        break;
    default:
        break; // dismissed
    }
}

void LibraryPanel::promptRenameContainer (const SidebarRow& container)
{
    JUCE_ASSERT_MESSAGE_THREAD
    juce::WeakReference<LibraryPanel> weak (this);
    const auto id = container.id;
    TextPrompt prompt;
    prompt.title = tr ("Umbenennen");
    prompt.message = tr ("Neuer Name:");
    prompt.initial = container.label;
    prompt.confirmText = tr ("Übernehmen");
    askForText (prompt,
                [weak, id] (const juce::String& name)
                {
                    // An unchanged name is written all the same.
                    if (weak != nullptr)
                        weak->library.renamePlaylist (id, name);
                });
}

void LibraryPanel::showContainerColourSelector (const SidebarRow& container)
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto selector = std::make_unique<ContainerColourSelector> (library, container.id);
    selector->setCurrentColour (container.colour != 0 ? juce::Colour (container.colour)
                                                      : theme::colour (theme::accentPrimary),
                                juce::dontSendNotification);
    colourSelector = selector.get();
    // The box owns the selector and deletes it when it closes.
    juce::CallOutBox::launchAsynchronously (std::move (selector), sidebarList.getScreenBounds(), nullptr);
}
