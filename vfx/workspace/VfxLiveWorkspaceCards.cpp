// The card palette: groups of the repository's visuals, search, selection, hover preview, drags
// onto the monitor tiles, and the card menu with its dialogs.

#include "settings/Localisation.h"
#include "settings/ThemeManager.h"
#include "vfx/engine/VfxEngine.h"
#include "vfx/workspace/VfxLiveWorkspace.h"

#include <algorithm>

namespace vfx
{
namespace
{
// The distance is rounded and has to exceed this value, so a drag starts at 7 pixels; smaller
// movements leave the press a plain click.
constexpr int dragStartDistance = 6;
// layoutCards adds this to the picture height. Card::paint draws the band with its own numbers (18
// high, 2 above the lower edge), so a new height has to be set in both places.
constexpr int captionBandHeight = 18;
constexpr float cardCornerRadius = 8.0f;
// The uint8 type matters: Colour::withAlpha takes a byte as 0 to 255 but a float as 0 to 1. 0x8c
// is 140 of 255, about 55 percent.
constexpr juce::uint8 captionBandAlpha = 0x8c;
// Two lines of small text naming what a visual uses and does not get here.
constexpr int unsupportedBandHeight = 26;
constexpr juce::uint8 captionTextAlpha = 0xf2;
constexpr int newButtonWidth = 56;

// Group ids are keys of collapsedGroups and are not shown. A category's id is this one plus ":"
// and its name, so a category called "presets" becomes "eigene:presets" and does not fold together
// with the factory group.
const juce::String ownGroup ("eigene");
const juce::String factoryGroup ("presets");

// Ids start at 1 because a popup menu answers 0 when it is dismissed without a choice.
enum CardMenuItem
{
    selectItem = 1,
    duplicateItem = 2,
    renameItem = 3,
    categoryItem = 4,
    deleteItem = 5,
    newItem = 6,
    editItem = 7
};

// Draws the image over the whole area, keeping its aspect, centred and cropped.
void drawCovering (juce::Graphics& g, const juce::Image& image, juce::Rectangle<float> area)
{
    // The larger of the two ratios fills the area on both axes. A 200 x 100 image in a 100 x 100
    // area gets scale 1 and sticks out 50 pixels left and right. Nothing is cut here: the caller
    // has to set the clip region, and the image must not be empty, as its size is the divisor.
    const float scale =
        juce::jmax (area.getWidth() / (float)image.getWidth(), area.getHeight() / (float)image.getHeight());
    const float w = (float)image.getWidth() * scale, h = (float)image.getHeight() * scale;
    g.drawImage (image,
                 juce::Rectangle<float> (area.getCentreX() - w / 2.0f, area.getCentreY() - h / 2.0f, w, h));
}
} // namespace

juce::uint32 VfxLiveWorkspace::nameHash (const juce::String& text)
{
    // Each character adds to 31 times the hash so far, and unsigned overflow simply wraps. "ab"
    // gives 97 * 31 + 98 = 3105. Upper and lower case count as different. Card::paint derives the
    // card's colours from it, so another formula recolours the palette.
    juce::uint32 hash = 0;
    for (auto p = text.getCharPointer(); !p.isEmpty();)
        hash = hash * 31u + (juce::uint32)p.getAndAdvance();
    return hash;
}

int VfxLiveWorkspace::cardColumns (int availableWidth)
{
    // Four columns need 354 pixels: (354 + 6) / 90 is 4, while 353 gives 3 by integer division.
    // Narrower palettes stay at three columns and get smaller cards instead.
    return (availableWidth + cardGap) / cardColumnStep >= 4 ? 4 : 3;
}

void VfxLiveWorkspace::rebuildCards()
{
    // Deletes and recreates all cards and headers, so a caller must not touch a Card or
    // GroupHeader pointer from before the call. cardGroups holds plain pointers into the two
    // owning arrays and has to be emptied along with them.
    JUCE_ASSERT_MESSAGE_THREAD
    cards.clear();
    groupHeaders.clear();
    cardGroups.clear();

    const auto query = searchField.getText().trim();
    // A query of blanks is trimmed to nothing and counts as no search.
    const auto visuals =
        query.isNotEmpty() ? engine.repository->search (query) : engine.repository->getScripts();
    std::vector<ScriptInfo> own, factory;
    std::map<juce::String, std::vector<ScriptInfo>> categories; // code-point order of the key
    for (const auto& v : visuals)
    {
        // The factory test comes first, so a built-in visual stays in the factory group even if it
        // has a category. For the others the first piece of the path decides: "Live/Techno" goes
        // to the group "Live", and deeper levels get no header of their own.
        if (v.builtIn)
            factory.push_back (v);
        else if (v.categoryPath.isEmpty())
            own.push_back (v);
        else
            categories[v.categoryPath[0]].push_back (v);
    }

    // This group is added even when it is empty, because its header carries the button for a new
    // shader. Category groups appear only when the list or the search yields a visual for them.
    addCardGroup (ownGroup, tr ("Eigene"), std::move (own), true);
    for (auto& [category, list] : categories)
        addCardGroup (ownGroup + ":" + category, tr ("Eigene › ") + category, std::move (list), false);
    addCardGroup (factoryGroup, tr ("Kelvo-Presets"), std::move (factory), false);

    // Applies when nothing is selected, for instance after the selected visual was deleted through
    // the card menu. The first card may belong to a later group if the earlier ones are collapsed
    // or empty; with no cards at all the selection stays empty.
    if (currentScriptId.isEmpty() && !cards.isEmpty())
        selectVisual (cards.getFirst()->scriptId);
    layoutCards();
}

juce::String VfxLiveWorkspace::shownName (const ScriptInfo& visual)
{
    // Names given by the user are not looked up, so one that happens to equal a translation key is
    // still shown as typed.
    return visual.builtIn ? Localisation::instance().translateOr (visual.name, visual.name) : visual.name;
}

void VfxLiveWorkspace::addCardGroup (const juce::String& groupId, const juce::String& title,
                                     std::vector<ScriptInfo> visuals, bool hasNewButton)
{
    // Sorting uses the stored name, not the translated one on the card, so the order does not
    // depend on the interface's language.
    std::sort (visuals.begin(), visuals.end(),
               [] (const ScriptInfo& a, const ScriptInfo& b)
               { return a.name.compareIgnoreCase (b.name) < 0; });
    // The header gets the full number of visuals, so a collapsed group still tells how many it
    // holds.
    auto* header =
        groupHeaders.add (new GroupHeader (*this, groupId, title, (int)visuals.size(), hasNewButton));
    cardContainer.addAndMakeVisible (header);
    CardGroup group{ header, {} };
    // A collapsed group gets no card components, only its header. Unfolding it therefore takes a
    // rebuild, not just a new layout.
    if (collapsedGroups.count (groupId) == 0)
        for (const auto& v : visuals)
        {
            auto* card = cards.add (new Card (*this, v.id, shownName (v), unsupportedFeaturesOf (v)));
            card->selected = v.id == currentScriptId;
            cardContainer.addAndMakeVisible (card);
            group.cards.push_back (card);
        }
    cardGroups.push_back (std::move (group));
}

const std::vector<isf::UnsupportedFeature>& VfxLiveWorkspace::unsupportedFeaturesOf (const ScriptInfo& visual)
{
    // The entry is recomputed when the text or the folder path changes, and replaces the old one
    // under the same id. A fresh entry has an empty key, which never matches because a real key
    // contains "|". The returned reference points into the map and changes with the next
    // recomputation for that id; cards keep their own copy.
    const auto key =
        juce::String::toHexString (visual.source.hashCode64()) + "|" + visual.folder.getFullPathName();
    auto& entry = unsupportedCache[visual.id];
    if (entry.first != key)
        entry = { key,
                  isf::findUnsupportedFeatures (visual.source, isf::hasOwnVertexShader (visual.folder)) };
    return entry.second;
}

void VfxLiveWorkspace::layoutCards()
{
    // The scroll bar's width is taken off whether or not the bar is visible, so cards do not jump
    // when it appears.
    const int a = juce::jmax (cardColumnStep, cardViewport.getWidth() - cardViewport.getScrollBarThickness());
    const int columns = cardColumns (a);
    // Example: with a = 360 there are 4 columns, w = (360 - 24 + 6) / 4 = 85 and h = 18 + 56 = 74.
    // The row takes 4 * 85 + 3 * 6 = 358 pixels; the rest of the division stays free at the right.
    const int w = (a - cardGap * columns + cardGap) / columns;
    const int h = captionBandHeight + (int)(0.66 * w);
    int y = 0;
    for (auto& group : cardGroups)
    {
        group.header->setBounds (0, y, a, groupHeaderHeight);
        y += groupHeaderHeight + 4;
        const int n = (int)group.cards.size();
        for (int i = 0; i < n; ++i)
        {
            const int column = i % columns;
            group.cards[(size_t)i]->setBounds (column * (w + cardGap), y, w, h);
            // A row ends at the last column or at the group's last card, so a partly filled row
            // also takes its height. Five cards in four columns move y down twice, after i = 3 and
            // i = 4. An empty group adds no row.
            if (column == columns - 1 || i == n - 1)
                y += h + cardGap;
        }
        y += 8;
    }
    cardContainer.setSize (a, juce::jmax (y, cardViewport.getHeight()));
}

void VfxLiveWorkspace::showCardMenu (const juce::String& scriptId)
{
    const auto* visual = engine.repository->findScript (scriptId);
    if (visual == nullptr)
        return;
    // Built-in visuals can be selected, opened and duplicated; the entries that would change or
    // remove them are shown greyed out.
    const bool editable = !visual->builtIn;
    juce::PopupMenu menu;
    menu.addItem (selectItem, tr ("Auswählen"));
    menu.addItem (editItem, tr ("Bearbeiten (Code) …"));
    menu.addItem (duplicateItem, tr ("Duplizieren (bearbeitbar)"));
    menu.addSeparator();
    menu.addItem (renameItem, tr ("Umbenennen …"), editable);
    menu.addItem (categoryItem, tr ("Kategorie …"), editable);
    menu.addItem (deleteItem, tr ("Löschen"), editable);
    menu.addSeparator();
    menu.addItem (newItem, tr ("Neuen Shader erstellen"));

    // The answer comes later, when the workspace may be gone and the visual pointer above stale.
    // So the callback holds a safe pointer and a copy of the id, and does its lookups afresh.
    const juce::Component::SafePointer<VfxLiveWorkspace> safeThis (this);
    dialogs->showMenu (menu,
                       [safeThis, scriptId] (int result)
                       {
                           auto* self = safeThis.getComponent();
                           if (self == nullptr)
                               return;
                           auto& repository = *self->engine.repository;
                           switch (result)
                           {
                           case selectItem:
                               self->selectVisual (scriptId);
                               break;
                           case editItem:
                               // Keyboard focus can only go to a component that is showing, so the
                               // section is brought up first and the focus is taken last.
                               self->showSection (0);
                               self->selectVisual (scriptId);
                               self->shaderEditor.getCodeEditor().grabKeyboardFocus();
                               break;
                           case duplicateItem:
                               // On success the result carries the id of the copy, which becomes
                               // the selected visual. On failure the selection stays as it was.
                               if (const auto r = repository.duplicateScript (scriptId, {}); r.ok)
                                   self->selectVisual (r.value);
                               break;
                           case renameItem:
                               self->showRenameDialog (scriptId);
                               break;
                           case categoryItem:
                               self->showCategoryDialog (scriptId);
                               break;
                           case deleteItem:
                               // The selection is cleared only if the deletion worked and hit the
                               // selected visual. The empty id makes the next rebuildCards select
                               // the first card.
                               if (repository.moveToTrash (scriptId).ok && scriptId == self->currentScriptId)
                                   self->currentScriptId.clear();
                               break;
                           case newItem:
                               self->createNewShader();
                               break;
                           default:
                               break;
                           }
                       });
}

void VfxLiveWorkspace::createNewShader()
{
    const auto result = engine.repository->createScript ("generator", tr ("Mein Shader"));
    if (!result.ok)
    {
        statusLabel.setText (result.message, juce::dontSendNotification);
        return;
    }
    // A collapsed group makes no cards, so the group is opened before the rebuild; otherwise the
    // new visual would have none. A search text still applies and can keep the new card out of the
    // palette.
    collapsedGroups.erase (ownGroup);
    rebuildCards();
    selectVisual (result.value);
}

void VfxLiveWorkspace::showRenameDialog (const juce::String& scriptId)
{
    const auto* visual = engine.repository->findScript (scriptId);
    if (visual == nullptr)
        return;
    const juce::Component::SafePointer<VfxLiveWorkspace> safeThis (this);
    // The dialog starts with the stored name, not the translated one. Anything but the OK result,
    // 1, and a name of blanks only leave the visual unchanged.
    dialogs->askText (
        { tr ("Umbenennen"), tr ("Neuer Name:"), "n", visual->name, tr ("OK"), tr ("Abbrechen") },
        [safeThis, scriptId] (int result, const juce::String& text)
        {
            auto* self = safeThis.getComponent();
            if (self == nullptr || result != 1 || text.trim().isEmpty())
                return;
            self->engine.repository->renameScript (scriptId, text.trim());
        });
}

void VfxLiveWorkspace::showCategoryDialog (const juce::String& scriptId)
{
    const auto* visual = engine.repository->findScript (scriptId);
    if (visual == nullptr)
        return;
    const juce::Component::SafePointer<VfxLiveWorkspace> safeThis (this);
    dialogs->askText ({ tr ("Kategorie"), tr ("Kategorie (leer = keine):"), "c",
                        visual->categoryPath.joinIntoString ("/"), tr ("OK"), tr ("Abbrechen") },
                      [safeThis, scriptId] (int result, const juce::String& text)
                      {
                          auto* self = safeThis.getComponent();
                          if (self == nullptr || result != 1)
                              return;
                          // Pieces are trimmed and empty ones dropped: "Live / Techno//" becomes
                          // Live and Techno. Unlike in the rename dialog, an empty text is valid
                          // here: it gives an empty path, which puts the visual back into the
                          // group without a category.
                          juce::StringArray path;
                          if (const auto trimmed = text.trim(); trimmed.isNotEmpty())
                              for (const auto& piece : juce::StringArray::fromTokens (trimmed, "/", {}))
                                  if (piece.trim().isNotEmpty())
                                      path.add (piece.trim());
                          self->engine.repository->setCategoryPath (scriptId, path);
                      });
}

//==============================================================================================
VfxLiveWorkspace::Card::Card (VfxLiveWorkspace& owner, juce::String id, juce::String visualName,
                              std::vector<isf::UnsupportedFeature> notes)
    : workspace (owner), scriptId (std::move (id)), name (std::move (visualName)),
      unsupported (std::move (notes))
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    // Reads the member, not the parameter, which has been moved from by now. The tooltip covers
    // the whole list, while the card's band has room for the first entry only.
    setTooltip (isf::describeUnsupported (unsupported));
}

void VfxLiveWorkspace::Card::mouseEnter (const juce::MouseEvent&)
{
    // Hovering changes just the text in the preview. The workspace's previewSource stays
    // untouched, which is what lets mouseExit put the earlier picture back.
    if (const auto* visual = workspace.engine.repository->findScript (scriptId))
        workspace.setPreviewText (visual->source);
}

void VfxLiveWorkspace::Card::mouseExit (const juce::MouseEvent&)
{
    if (workspace.previewSource.isNotEmpty())
        workspace.setPreviewText (workspace.previewSource);
}

void VfxLiveWorkspace::Card::mouseDown (const juce::MouseEvent& event)
{
    if (event.mods.isRightButtonDown())
        workspace.showCardMenu (scriptId);
}

void VfxLiveWorkspace::Card::mouseDrag (const juce::MouseEvent& event)
{
    if (juce::roundToInt (event.getDistanceFromDragStart()) <= dragStartDistance)
        return;
    // mouseDrag arrives again with each movement, so a drag already running must not be started a
    // second time. The script id travels as the drag's description, and the empty image makes the
    // framework use a snapshot of the card.
    auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this);
    if (container != nullptr && !container->isDragAndDropActive())
        container->startDragging (scriptId, this, juce::ScaledImage(), false);
}

void VfxLiveWorkspace::Card::mouseUp (const juce::MouseEvent& event)
{
    // The right button has already opened the menu on the press, and a drag ends on its target;
    // neither should also select the visual.
    if (event.mouseWasDraggedSinceMouseDown() || event.mods.isRightButtonDown())
        return;
    workspace.selectVisual (scriptId);
}

void VfxLiveWorkspace::Card::paint (juce::Graphics& g)
{
    const auto r = juce::Rectangle<float> (2.0f, 2.0f, (float)getWidth() - 4.0f, (float)getHeight() - 4.0f);
    // The colours come from the name as shown, so a card keeps them across rebuilds. "ab" has hash
    // 3105, hence hue 0.105 and second hue 0.225; fmod wraps a sum above 1, such as 0.95 + 0.12,
    // to 0.07. The gradient remains visible as long as there is no thumbnail.
    const float hue = (float)(nameHash (name) % 1000u) / 1000.0f;
    const float hue2 = std::fmod (hue + 0.12f, 1.0f);
    g.setGradientFill (juce::ColourGradient (juce::Colour::fromHSV (hue, 0.55f, 0.55f, 1.0f), 2.0f, 2.0f,
                                             juce::Colour::fromHSV (hue2, 0.65f, 0.22f, 1.0f),
                                             (float)getWidth() - 2.0f, (float)getHeight() - 2.0f, false));
    g.fillRoundedRectangle (r, cardCornerRadius);

    if (const auto image = workspace.thumbnailFor (scriptId); image.isValid())
    {
        // The saved state ends with this block, so the rounded clip applies to the picture but not
        // to the bands and the border drawn later.
        juce::Graphics::ScopedSaveState state (g);
        juce::Path clip;
        clip.addRoundedRectangle (r, cardCornerRadius);
        g.reduceClipRegion (clip);
        drawCovering (g, image, r);
    }

    if (!unsupported.empty())
    {
        // Why the picture may be black or missing, in words, above the picture.
        g.setColour (juce::Colours::black.withAlpha (captionBandAlpha));
        g.fillRoundedRectangle (2.0f, 2.0f, (float)getWidth() - 4.0f, (float)unsupportedBandHeight,
                                cardCornerRadius);
        g.setColour (theme::colour (theme::accentWarning));
        g.setFont (juce::Font (10.0f));
        // At most two lines; the minimum scale of 1.0 keeps the letters from being squeezed, so a
        // longer text is cut with an ellipsis.
        g.drawFittedText (unsupported.front().text, 6, 3, getWidth() - 12, unsupportedBandHeight - 2,
                          juce::Justification::centredLeft, 2, 1.0f);
    }

    g.setColour (juce::Colours::black.withAlpha (captionBandAlpha));
    g.fillRoundedRectangle (2.0f, (float)getHeight() - 20.0f, (float)getWidth() - 4.0f, 18.0f,
                            cardCornerRadius);
    g.setColour (juce::Colours::white.withAlpha (captionTextAlpha));
    g.setFont (juce::Font (11.0f, juce::Font::bold));
    g.drawText (name, 6, getHeight() - 18, getWidth() - 12, 18, juce::Justification::centredLeft, true);

    if (selected)
    {
        g.setColour (theme::colour (theme::accentPrimary));
        g.drawRoundedRectangle (r, cardCornerRadius, 2.0f);
    }
    else
    {
        g.setColour (theme::colour (theme::borderSubtle));
        g.drawRoundedRectangle (r, cardCornerRadius, 1.0f);
    }
}

//==============================================================================================
VfxLiveWorkspace::GroupHeader::GroupHeader (VfxLiveWorkspace& owner, juce::String id, juce::String groupTitle,
                                            int visuals, bool hasNewButton)
    : workspace (owner), groupId (std::move (id)), title (std::move (groupTitle)), count (visuals)
{
    newButton.setButtonText (tr ("+ Neu"));
    newButton.setColour (juce::TextButton::buttonColourId,
                         theme::colour (theme::accentPrimary).withAlpha ((juce::uint8)0x38));
    newButton.setColour (juce::TextButton::textColourOffId, theme::colour (theme::accentPrimary));
    newButton.onClick = [this] { workspace.createNewShader(); };
    // Added hidden, then shown on request. The flag is set before layoutCards gives the header its
    // bounds, so resized() places the button, and paint and mouseUp read the same flag.
    addChildComponent (newButton);
    newButton.setVisible (hasNewButton);
}

juce::String VfxLiveWorkspace::GroupHeader::text() const
{
    const bool collapsed = workspace.collapsedGroups.count (groupId) != 0;
    // The marks are UTF-8 bytes and need fromUTF8, since a plain juce::String literal is expected
    // to be ASCII.
    return juce::String::fromUTF8 (collapsed ? "\xe2\x96\xb8 " : "\xe2\x96\xbe ") + title + "  (" +
           juce::String (count) + ")";
}

void VfxLiveWorkspace::GroupHeader::paint (juce::Graphics& g)
{
    g.setColour (theme::colour (theme::backgroundPanel));
    g.fillRoundedRectangle (1.0f, 1.0f, (float)getWidth() - 2.0f, (float)getHeight() - 2.0f, 4.0f);
    g.setColour (theme::colour (theme::textPrimary));
    g.setFont (juce::Font (12.0f, juce::Font::bold));
    // Keeps the text clear of the button: a 300 pixel header leaves 286 - 60 = 226, ending at 233,
    // while the button starts at 246. The outer clamps keep the width from going negative in a
    // very narrow header.
    const int width = juce::jmax (juce::jmax (getWidth() - 14, 0) - (newButton.isVisible() ? 60 : 6), 0);
    g.drawText (text(), 7, 0, width, getHeight(), juce::Justification::centredLeft, true);
}

void VfxLiveWorkspace::GroupHeader::resized()
{
    if (newButton.isVisible())
    {
        auto r = getLocalBounds().removeFromRight (juce::jmin (getWidth(), newButtonWidth));
        newButton.setBounds (r.reduced (2, 3));
    }
}

void VfxLiveWorkspace::GroupHeader::mouseUp (const juce::MouseEvent& event)
{
    if (event.mouseWasDraggedSinceMouseDown())
        return;
    // Releasing over the button must not fold the group as well.
    if (newButton.isVisible() && newButton.getBounds().contains (event.getPosition()))
        return;
    // Rebuilding deletes this header: work on the workspace only.
    auto& owner = workspace;
    const auto id = groupId;
    if (owner.collapsedGroups.count (id) != 0)
        owner.collapsedGroups.erase (id);
    else
        owner.collapsedGroups.insert (id);
    owner.rebuildCards();
}
} // namespace vfx
