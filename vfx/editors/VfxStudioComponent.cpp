/*
 * Lets the user browse, search, create, duplicate, rename, delete and open the visuals of a
 * repository, with source editor, preview, parameter tabs and latency control around the list.
 * refreshList fills rows from the repository, and selectRow makes one of them current and hands
 * its source to showSource. The current visual is remembered as an id in currentScriptId, because
 * row indices hold only until the next refreshList. Actions that ask first go through dialogs,
 * whose callbacks capture ids, change the repository, then refresh and reselect. Construction,
 * destruction and refreshList assert that they run on the message thread.
 */
#include "vfx/editors/VfxStudioComponent.h"

#include "imaging/SafeImageDecoders.h"
#include "settings/Localisation.h"
#include "settings/ThemeManager.h"
#include "vfx/editors/StudioFiles.h"
#include "vfx/engine/io/VfxFiles.h"

namespace vfx
{
namespace
{
// 16 * 1024 * 1024 is 16,777,216 bytes, the limit passed to readBytes, so a huge file is not
// pulled into memory for a small list picture.
constexpr juce::int64 maxThumbnailBytes = 16 * 1024 * 1024;
// Out of 255, so the accent colour covers a selected row at about 22 percent and the text stays
// readable.
constexpr juce::uint8 selectedRowAlpha = 56;
constexpr float nameFontHeight = 14.0f, detailFontHeight = 11.0f;
constexpr int thumbnailInset = 3;
constexpr int textLeft = 8;
constexpr float titleFontHeight = 16.0f;
constexpr const char* newVisualType = "generator";

// Picks the decoder from the leading bytes, not the file extension, so a JPEG named .png still
// decodes. A failed read, an unknown signature or fewer than 4 bytes gives a null image. The size
// check must come first, because the PNG test reads b[3].
juce::Image decodeThumbnail (const juce::File& file)
{
    juce::MemoryBlock data;
    if (!files::readBytes (file, maxThumbnailBytes, data) || data.getSize() < 4)
        return {};
    const auto* b = static_cast<const unsigned char*> (data.getData());
    if (b[0] == 0x89 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G')
        return SafeImageDecoders::decodePng (data.getData(), data.getSize());
    if (b[0] == 0xff && b[1] == 0xd8)
        return SafeImageDecoders::decodeJpeg (data.getData(), data.getSize());
    if (b[0] == 'G' && b[1] == 'I' && b[2] == 'F')
        return SafeImageDecoders::decodeGif (data.getData(), data.getSize());
    return {};
}

void styleButton (juce::TextButton& b, const juce::String& text)
{
    b.setButtonText (text);
    b.setColour (juce::TextButton::buttonColourId, theme::colour (theme::backgroundPanel));
    b.setColour (juce::TextButton::textColourOffId, theme::colour (theme::textPrimary));
}
} // namespace

// Passing no dialogs selects the window-based ones; a caller can hand in its own to answer the
// questions differently. The repository belongs to the engine and is only borrowed, so the engine
// must outlive this component, whose destructor still calls both.
VfxStudioComponent::VfxStudioComponent (VfxEngine& e, std::unique_ptr<StudioDialogs> d)
    : engine (e), repository (e.repository.get()),
      dialogs (d != nullptr ? std::move (d) : StudioDialogs::makeWindowDialogs())
{
    JUCE_ASSERT_MESSAGE_THREAD
    repository->addChangeListener (this);
    recoveryDir =
        std::make_unique<juce::File> (repository->getRoot().getChildFile (studio::recoveryFolderName));

    titleLabel.setText ("VFX STUDIO", juce::dontSendNotification);
    titleLabel.setFont (juce::Font (titleFontHeight, juce::Font::bold));
    titleLabel.setColour (juce::Label::textColourId, theme::colour (theme::textPrimary));
    addAndMakeVisible (titleLabel);

    latencyLabel.setText (tr ("A/V-Latenz (ms)"), juce::dontSendNotification);
    latencyLabel.setJustificationType (juce::Justification::centredRight);
    latencyLabel.setColour (juce::Label::textColourId, theme::colour (theme::textSecondary));
    addAndMakeVisible (latencyLabel);

    latencySlider.setSliderStyle (juce::Slider::LinearHorizontal);
    latencySlider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 50, 20);
    latencySlider.setRange (minLatencyMs, maxLatencyMs, 1.0);
    latencySlider.setValue (0.0, juce::dontSendNotification);
    // The value is limited again here, so the preview gets a latency within minLatencyMs and
    // maxLatencyMs whatever the slider reports.
    latencySlider.onValueChange = [this]
    { preview.setLatencyMs ((float)juce::jlimit (minLatencyMs, maxLatencyMs, latencySlider.getValue())); };
    addAndMakeVisible (latencySlider);

    searchField.setTextToShowWhenEmpty (tr ("Suchen\xe2\x80\xa6"), theme::colour (theme::textSecondary));
    searchField.setColour (juce::TextEditor::backgroundColourId, theme::colour (theme::insetBox));
    searchField.setColour (juce::TextEditor::textColourId, theme::colour (theme::textPrimary));
    // Every edit of the search text rebuilds the rows; the current visual stays current even when
    // the query hides it.
    searchField.onTextChange = [this] { refreshList(); };
    addAndMakeVisible (searchField);

    list.setModel (this);
    list.setRowHeight (listRowHeight);
    list.setColour (juce::ListBox::backgroundColourId, theme::colour (theme::backgroundPanel));
    addAndMakeVisible (list);

    styleButton (newButton, tr ("Neu"));
    styleButton (duplicateButton, tr ("Duplizieren"));
    styleButton (deleteButton, tr ("L\xc3\xb6schen"));
    styleButton (importButton, tr ("Import"));
    styleButton (exportButton, tr ("Export"));
    newButton.onClick = [this] { createNew(); };
    duplicateButton.onClick = [this] { duplicateSelected(); };
    deleteButton.onClick = [this] { deleteSelected(); };
    importButton.onClick = [this] { showImportMenu(); };
    exportButton.onClick = [this] { showExportMenu(); };
    for (auto* b : { &newButton, &duplicateButton, &deleteButton, &importButton, &exportButton })
        addAndMakeVisible (b);

    addAndMakeVisible (editor);
    addAndMakeVisible (preview);
    // The last argument tells the tab component not to delete the panel, which is a member of this
    // class. With true it would be destroyed twice.
    tabs.addTab (tr ("Parameter"), theme::colour (theme::backgroundPanel), &inspector, false);
    tabs.addTab (tr ("Audio-Mapping"), theme::colour (theme::backgroundPanel), &mappingPanel, false);
    addAndMakeVisible (tabs);

    // The literal is split because a hex escape swallows every hex digit after it: joined up, the
    // b and e of the next word would be read as part of \xbc. The other labels need no split,
    // since the letter after their escape is not a hex digit.
    styleButton (thumbnailButton, tr ("Thumbnail \xc3\xbc"
                                      "bernehmen"));
    thumbnailButton.onClick = [this] { captureThumbnail(); };
    addAndMakeVisible (thumbnailButton);

    statusLabel.setColour (juce::Label::textColourId, theme::colour (theme::textSecondary));
    statusLabel.setFont (juce::Font (12.0f));
    addAndMakeVisible (statusLabel);

    // The children are set up before this point because setSize calls resized, which places all of
    // them. The timer starts last, so its first tick finds a finished component.
    wireEditing();
    refreshList();
    setSize (1400, 860);
    startTimer (timerIntervalMs);
}

VfxStudioComponent::~VfxStudioComponent()
{
    JUCE_ASSERT_MESSAGE_THREAD
    stopTimer();
    repository->removeChangeListener (this);
    // Open dialogs answer nobody from here on.
    dialogs.reset();
    // The engine carries on without this component, so an edit still live is replaced with empty
    // arguments rather than left tied to a studio that is gone.
    if (engine.isLiveEditActive())
        engine.setLiveEdit ({}, {}, {}, {});
    // The list is a member and is destroyed after this body, while its model is this object;
    // detaching it keeps it from calling a half-destroyed model.
    list.setModel (nullptr);
}

void VfxStudioComponent::paint (juce::Graphics& g)
{
    g.fillAll (theme::colour (theme::backgroundPrimary));
}

void VfxStudioComponent::resized()
{
    // Each removeFrom call cuts a strip off the remaining area, so the order of the calls is the
    // layout. The editor comes last and takes what is left, which makes it the first to shrink in
    // a small window.
    auto area = getLocalBounds().reduced (margin);
    area.setSize (juce::jmax (0, area.getWidth()), juce::jmax (0, area.getHeight()));

    auto top = area.removeFromTop (topBarHeight);
    titleLabel.setBounds (top.removeFromLeft (titleWidth));
    latencySlider.setBounds (top.removeFromRight (latencySliderWidth));
    latencyLabel.setBounds (top.removeFromRight (latencyLabelWidth));
    area.removeFromTop (gap);

    statusLabel.setBounds (area.removeFromBottom (statusHeight));
    area.removeFromBottom (gap);

    auto left = area.removeFromLeft (leftColumnWidth);
    searchField.setBounds (left.removeFromTop (searchHeight));
    left.removeFromTop (smallGap);
    auto buttons = left.removeFromBottom (buttonRowHeight);
    left.removeFromBottom (smallGap);
    list.setBounds (left);
    // Integer division leaves a remainder, which the fifth button absorbs: 252 pixels give four
    // cells of 50 and a last one of 52.
    const int cell = buttons.getWidth() / 5;
    juce::TextButton* row[] = { &newButton, &duplicateButton, &deleteButton, &importButton, &exportButton };
    for (int i = 0; i < 5; ++i)
    {
        auto c = i < 4 ? buttons.removeFromLeft (cell) : buttons;
        row[i]->setBounds (c.reduced (1, 0));
    }
    area.removeFromLeft (margin);

    // The right column takes its percentage of the width left after the list, but no less than its
    // minimum and no more than what is there. In a narrow window it can take everything, leaving
    // the editor with no width.
    const int rightWidth = juce::jmin (
        area.getWidth(), juce::jmax (minRightColumnWidth, area.getWidth() * rightColumnPercent / 100));
    auto right = area.removeFromRight (rightWidth);
    // Half of the column height goes to the preview; the thumbnail button and the tabs share the
    // other half.
    preview.setBounds (right.removeFromTop (juce::roundToInt (right.getHeight() / 2.0)));
    right.removeFromTop (smallGap);
    thumbnailButton.setBounds (right.removeFromTop (thumbnailButtonHeight));
    right.removeFromTop (smallGap);
    tabs.setBounds (right);
    area.removeFromRight (margin);
    editor.setBounds (area);
}

int VfxStudioComponent::getNumRows()
{
    return (int)rows.size();
}

void VfxStudioComponent::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    // The list may ask for rows past the end of the data, and those stay unpainted.
    if (row < 0 || row >= (int)rows.size())
        return;
    if (selected)
        g.fillAll (theme::colour (theme::accentPrimary).withAlpha (selectedRowAlpha));

    const auto& info = rows[(size_t)row];
    int x = textLeft;
    if (const auto image = thumbnailFor (info); image.isValid())
    {
        // The picture area is a square inset by 3 pixels: a row 40 high gives a side of 34, and
        // the text then starts at 44. Without a picture the text starts at textLeft.
        const auto side = (float)(height - 2 * thumbnailInset);
        g.drawImage (image, { (float)thumbnailInset, (float)thumbnailInset, side, side },
                     juce::RectanglePlacement::centred | juce::RectanglePlacement::fillDestination);
        x = height + 4;
    }

    g.setColour (theme::colour (theme::textPrimary));
    g.setFont (juce::Font (nameFontHeight));
    g.drawText (info.name, x, 2, width - x - 4, height / 2, juce::Justification::centredLeft, true);

    const auto detail = rowDetailText (info);
    g.setColour (theme::colour (theme::textSecondary));
    g.setFont (juce::Font (detailFontHeight));
    g.drawText (detail, x, height / 2, width - x - 4, height / 2 - 2, juce::Justification::centredLeft, true);
}

// A built-in visual in the categories A and B reads "A / B  ·  Factory". Without categories the
// separator is dropped and only "Factory" remains; a visual that is not built in and has no
// category gives an empty string.
juce::String VfxStudioComponent::rowDetailText (const ScriptInfo& info)
{
    auto detail = info.categoryPath.joinIntoString (" / ");
    if (info.builtIn)
    {
        if (detail.isNotEmpty())
            detail << juce::String::fromUTF8 ("  \xc2\xb7  ");
        detail << "Factory";
    }
    return detail;
}

void VfxStudioComponent::listBoxItemClicked (int row, const juce::MouseEvent& event)
{
    // A right click selects as well, so the menu opens on the visual that is now highlighted and
    // loaded.
    selectRow (row);
    if (event.mods.isPopupMenu())
        showRowMenu (row);
}

void VfxStudioComponent::listBoxItemDoubleClicked (int row, const juce::MouseEvent&)
{
    renameRow (row);
}

void VfxStudioComponent::changeListenerCallback (juce::ChangeBroadcaster*)
{
    refreshList();
}

void VfxStudioComponent::showStatus (const juce::String& text)
{
    statusLabel.setText (text, juce::dontSendNotification);
    messageHeld = true;
    messageShownAt = clock();
}

// Replaces rows, so any index or reference into it taken earlier is stale afterwards. The
// highlight is found again through currentScriptId. No source is loaded here, so typing in the
// search field or a repository change does not itself put other text into the editor.
void VfxStudioComponent::refreshList()
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto query = searchField.getText().trim();
    rows = query.isNotEmpty() ? repository->search (query) : repository->getScripts();
    // The list box caches its row count, so it must be told about the new rows before one of them
    // is selected.
    list.updateContent();
    if (const auto at = rowOf (currentScriptId); at >= 0)
    {
        list.selectRow (at, false, true);
    }
    else
    {
        // A visual hidden by the query loses only its highlight. currentScriptId is kept, so
        // clearing the search highlights it again.
        list.deselectAllRows();
    }
    list.repaint();
    repaint();
}

// Returns -1 for an empty id and for a visual that is not in the present, possibly filtered, rows.
int VfxStudioComponent::rowOf (const juce::String& id) const
{
    if (id.isEmpty())
        return -1;
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].id == id)
            return (int)i;
    return -1;
}

// Makes a row current, highlights it and shows its source. An index outside rows is ignored, so
// callers need not check first.
void VfxStudioComponent::selectRow (int row)
{
    if (row < 0 || row >= (int)rows.size())
        return;
    currentScriptId = rows[(size_t)row].id;
    list.selectRow (row, false, true);
    // Taken as a copy, so the text stays valid even if rows is rebuilt while showSource runs.
    const auto source = rows[(size_t)row].source;
    showSource (source);
}

// Does nothing when the id is not among the rows, for instance because the search filters it out;
// the editor then keeps its text.
void VfxStudioComponent::selectById (const juce::String& id)
{
    if (const auto at = rowOf (id); at >= 0)
        selectRow (at);
}

// Called while painting, so each result is cached by id and the disk is read once per visual. An
// entry stays until it is erased, as captureThumbnail does after a snapshot.
juce::Image VfxStudioComponent::thumbnailFor (const ScriptInfo& info)
{
    if (const auto it = thumbnailCache.find (info.id); it != thumbnailCache.end())
        return it->second;

    // studio.json comes from outside: its thumbnail name only ever names a file of the folder.
    const auto name = files::isPlainFileName (info.thumbnail) ? info.thumbnail
                                                              : juce::String (studio::defaultThumbnailName);
    juce::Image image;
    if (info.folder != juce::File())
        if (const auto file = info.folder.getChildFile (name); file.existsAsFile())
            image = decodeThumbnail (file);
    // A null image is stored too; otherwise a visual without a usable picture would touch the disk
    // at every repaint.
    thumbnailCache[info.id] = image;
    return image;
}

void VfxStudioComponent::promptForName (const juce::String& title, const juce::String& initialText,
                                        std::function<void (juce::String)> done)
{
    dialogs->askName (title, initialText, std::move (done));
}

void VfxStudioComponent::createNew()
{
    promptForName (tr ("Neues Visual"), tr ("Neues Visual"),
                   [this] (juce::String name)
                   {
                       const auto result = repository->createScript (newVisualType, name);
                       if (!result.ok)
                       {
                           showStatus (result.message);
                           return;
                       }
                       // On success the value is the id of the new visual. It becomes current
                       // before the refresh so the highlight lands on it, and selectById then
                       // loads its source.
                       currentScriptId = result.value;
                       refreshList();
                       selectById (result.value);
                   });
}

void VfxStudioComponent::duplicateSelected()
{
    if (currentScriptId.isEmpty())
        return;
    // The empty second argument asks for no particular name; renameRow passes the user's name
    // instead.
    const auto result = repository->duplicateScript (currentScriptId, {});
    // On failure the old visual stays current, and the list is refreshed either way.
    if (result.ok)
        currentScriptId = result.value;
    refreshList();
}

void VfxStudioComponent::renameRow (int row)
{
    if (row < 0 || row >= (int)rows.size())
        return;
    // The id and the flag are copied because rows may have been rebuilt by the time the dialog
    // answers, when the index could point at another visual.
    const auto id = rows[(size_t)row].id;
    const auto readOnly = rows[(size_t)row].readOnly;
    promptForName (tr ("Visual umbenennen"), rows[(size_t)row].name,
                   [this, id, readOnly] (juce::String name)
                   {
                       // A read-only visual is not renamed in place: it is copied under the new
                       // name and the original goes to the trash. The copy comes first, so if it
                       // fails nothing has been removed.
                       if (readOnly)
                       {
                           const auto copy = repository->duplicateScript (id, name);
                           if (!copy.ok)
                           {
                               showStatus (copy.message);
                               return;
                           }
                           repository->moveToTrash (id);
                           currentScriptId = copy.value;
                           refreshList();
                           selectById (copy.value);
                           showStatus (tr ("Als editierbare Kopie umbenannt."));
                           return;
                       }
                       const auto result = repository->renameScript (id, name);
                       if (!result.ok)
                       {
                           showStatus (result.message);
                           return;
                       }
                       // Renaming can give the visual a new id, returned as the value; an empty
                       // value means the old id still applies.
                       currentScriptId = result.value.isNotEmpty() ? result.value : id;
                       refreshList();
                       selectById (currentScriptId);
                       showStatus (tr ("Umbenannt."));
                   });
}

void VfxStudioComponent::deleteSelected()
{
    if (currentScriptId.isEmpty())
    {
        showStatus (tr ("Kein Visual ausgew\xc3\xa4hlt."));
        return;
    }
    // Looked up in the repository, not in rows, so the current visual can be deleted even while
    // the search hides it.
    const auto* info = repository->findScript (currentScriptId);
    if (info == nullptr)
    {
        showStatus (tr ("Visual nicht gefunden."));
        return;
    }
    // Copied out of info, because the repository may have changed its entries by the time the
    // question is answered.
    const auto id = info->id;
    const auto readOnly = info->readOnly;
    const auto message = info->name + " " +
                         (readOnly ? tr ("aus der Bibliothek entfernen? (Factory-Visual, wird ausgeblendet)")
                                   : tr ("in den Papierkorb verschieben?"));
    dialogs->askQuestion (tr ("Visual l\xc3\xb6schen"), message, tr ("L\xc3\xb6schen"), tr ("Abbrechen"),
                          [this, id, readOnly] (int answer)
                          {
                              // Only answer 1 confirms; any other leaves the visual where it is.
                              if (answer != 1)
                                  return;
                              const auto result = repository->moveToTrash (id);
                              if (!result.ok)
                              {
                                  showStatus (result.message);
                                  return;
                              }
                              // The selection may have moved while the question was open, so the
                              // id and the live edit are cleared only if the deleted visual is
                              // still the current one.
                              if (id == currentScriptId)
                              {
                                  currentScriptId.clear();
                                  // The live edit would otherwise keep showing the trashed visual.
                                  if (engine.isLiveEditActive())
                                      engine.clearLiveEdit();
                              }
                              refreshList();
                              // The first remaining row is opened, so the editor does not go on
                              // showing the deleted source. With no rows left nothing is selected.
                              if (!rows.empty())
                                  selectRow (0);
                              // Shown last, so the result of the deletion is the message that
                              // remains after the list and selection have been updated.
                              showStatus (readOnly ? tr ("Factory-Visual ausgeblendet.")
                                                   : tr ("Visual in den Papierkorb verschoben."));
                          });
}

void VfxStudioComponent::showRowMenu (int row)
{
    if (row < 0 || row >= (int)rows.size())
        return;
    // The menu remembers the visual by id, since the list can be refreshed while it is open.
    const auto id = rows[(size_t)row].id;
    juce::PopupMenu menu;
    menu.addItem (1, tr ("Umbenennen"));
    menu.addItem (2, tr ("Duplizieren"));
    menu.addSeparator();
    menu.addItem (3, tr ("L\xc3\xb6schen"));
    dialogs->showMenu (menu, nullptr,
                       [this, id] (int choice)
                       {
                           // The id is turned back into a row when the choice arrives. A visual
                           // that has since been deleted or filtered out yields -1, and the choice
                           // is dropped.
                           const auto at = rowOf (id);
                           if (at < 0)
                               return;
                           if (choice == 1)
                               renameRow (at);
                           else if (choice == 2)
                           {
                               // duplicateSelected and deleteSelected work on currentScriptId, so
                               // it is pointed at the visual the menu was opened for, whatever has
                               // been selected since.
                               currentScriptId = id;
                               duplicateSelected();
                           }
                           else if (choice == 3)
                           {
                               currentScriptId = id;
                               deleteSelected();
                           }
                       });
}

// Asks the preview to write a picture into the folder of the current visual. Without a current
// visual, or when it has no folder, there is nowhere to save and the call does nothing.
void VfxStudioComponent::captureThumbnail()
{
    const auto* info = currentScriptId.isNotEmpty() ? repository->findScript (currentScriptId) : nullptr;
    if (info == nullptr || info->folder == juce::File())
        return;
    const auto id = info->id;
    // The snapshot reports back through a callback that may arrive after this component is gone.
    // The safe pointer then reads null and the callback stops before touching a member.
    juce::Component::SafePointer<VfxStudioComponent> self (this);
    preview.requestSnapshot (info->folder.getChildFile (studio::defaultThumbnailName), thumbnailSize,
                             [self, id] (bool ok)
                             {
                                 if (self == nullptr)
                                     return;
                                 // Dropping the cached image makes the next repaint read the file
                                 // again; without this the list would keep the old picture. The
                                 // captured id is used because another visual may be current by
                                 // now.
                                 self->thumbnailCache.erase (id);
                                 self->list.repaint();
                                 self->showStatus (ok ? tr ("Thumbnail gespeichert")
                                                      : tr ("Thumbnail fehlgeschlagen"));
                             });
}
} // namespace vfx
