/*
 * Lets the user edit the session's current show through a toolbar, a palette of visuals, a strip
 * of node cards and a panel for the selected node. Edits change the show in place and are then
 * committed to the session. selectNode fills the inspector or the overlay panel, and
 * applyInspectorToNode writes the inspector back, built on the source that selectNode kept. Cards
 * are built and deleted in short turns on the message thread: rebuildNodeCards starts the work and
 * finishCardTurn posts workOnCards until none is left.
 */
#include "vfx/workspace/ShowEditorContent.h"

#include "settings/Localisation.h"
#include "settings/ThemeManager.h"
#include "vfx/editors/ConstantWriteBack.h"
#include "vfx/engine/repository/ScriptRepository.h"
#include "vfx/engine/shader/IsfMetadata.h"
#include "vfx/workspace/ShowRecipes.h"
#include "vfx/workspace/VfxLiveWorkspace.h"

#include <cmath>

namespace vfx
{
namespace
{
constexpr int loopMode = 1, stopMode = 0;
constexpr int toolbarHeight = 30, toolbarGap = 10;
// Two lines of the status text.
constexpr int statusHeight = 30;
constexpr float statusFontHeight = 12.0f;
constexpr int leftColumnWidth = 238, rightColumnWidth = 300, columnGap = 12;
constexpr int paletteHeadingHeight = 16, searchHeight = 26, searchGap = 6;
constexpr int parameterHeadingHeight = 18, parameterGap = 4;
constexpr float headingFontHeight = 11.0f, accentButtonAlpha = 0.22f, cardHeightFactor = 0.7f;
// The load menu uses id 1 for its disabled "no shows" line and 2 + i for file i; 0 stays free
// because JUCE reports it for a menu closed without a choice.
constexpr int emptyMenuId = 1, firstFileMenuId = 2;
constexpr int progressGap = 12;
constexpr float progressFontHeight = 12.0f;
constexpr int nodeCardTop = 6, minStripHeight = 10, stripBottomInset = 4, cardBottomInset = 8;

juce::Colour col (const theme::ColourToken& token)
{
    return theme::colour (token);
}
} // namespace

ShowEditorContent::ShowEditorContent (ShowEditorHost& editorHost)
    : overlayEditor (editorHost), host (editorHost), nodeArea (*this)
{
    auto& show = session().currentShow;
    // The false, like dontSendNotification below, keeps the opening of the editor from counting as
    // an edit and committing the show.
    nameField.setText (show.name, false);
    nameField.setColour (juce::TextEditor::backgroundColourId, col (theme::insetBox));
    nameField.onTextChange = [this]
    {
        session().currentShow.name = nameField.getText();
        writeThrough();
    };

    loopSwitch.setButtonText (tr ("Loop"));
    loopSwitch.setToggleState (show.mode == loopMode, juce::dontSendNotification);
    loopSwitch.onClick = [this]
    {
        session().currentShow.mode = loopSwitch.getToggleState() ? loopMode : stopMode;
        writeThrough();
    };

    const std::pair<juce::TextButton*, juce::String> accent[] = { { &addShaderButton, tr ("+ Shader") },
                                                                  { &addSlideshowButton, tr ("+ Slideshow") },
                                                                  { &addTextButton, tr ("+ Text") },
                                                                  { &playButton, tr ("▶ Abspielen") } };
    for (const auto& [button, text] : accent)
    {
        button->setButtonText (text);
        button->setColour (juce::TextButton::buttonColourId,
                           col (theme::accentPrimary).withAlpha (accentButtonAlpha));
        button->setColour (juce::TextButton::textColourOffId, col (theme::accentPrimary));
    }
    const std::pair<juce::TextButton*, juce::String> plain[] = { { &stopButton, tr ("■ Stop") },
                                                                 { &newButton, tr ("Neu") },
                                                                 { &saveButton, tr ("Speichern") },
                                                                 { &loadButton, tr ("Laden …") },
                                                                 { &exchangeButton, tr ("Austausch …") } };
    for (const auto& [button, text] : plain)
    {
        button->setButtonText (text);
        button->setColour (juce::TextButton::buttonColourId, col (theme::backgroundPanel));
        button->setColour (juce::TextButton::textColourOffId, col (theme::textPrimary));
    }

    // Without a chosen palette card the visual selected in the host is added.
    addShaderButton.onClick = [this]
    { host.addShaderNode (selectedPaletteId.isNotEmpty() ? selectedPaletteId : host.selectedVisualId()); };
    addSlideshowButton.onClick = [this] { host.addShowMedia(); };
    addTextButton.onClick = [this] { host.addShowText(); };
    playButton.onClick = [this]
    {
        session().startShow();
        // Read back from the session instead of assumed, so the button shows what startShow
        // actually led to.
        setPlayState (session().getCurrentItemIndex(), session().isPlaying());
    };
    stopButton.onClick = [this] { session().stopShow(); };
    newButton.onClick = [this]
    {
        session().newShow();
        // The session now holds a different show, while the name field and loop switch still
        // display the old one.
        refreshToolbarFromShow();
    };
    saveButton.onClick = [this] { session().saveShow(); };
    loadButton.onClick = [this] { showLoadMenu(); };
    exchangeButton.onClick = [this] { host.showExchangeMenu (exchangeButton); };

    for (auto* heading : { &paletteHeading, &parameterHeading })
    {
        heading->setFont (juce::Font (headingFontHeight, juce::Font::bold));
        heading->setColour (juce::Label::textColourId, col (theme::textSecondary));
    }
    paletteHeading.setText (tr ("SHADER"), juce::dontSendNotification);
    parameterHeading.setText (tr ("PARAMETER"), juce::dontSendNotification);
    cardProgress.setFont (juce::Font (progressFontHeight));
    cardProgress.setColour (juce::Label::textColourId, col (theme::textSecondary));
    cardProgress.setJustificationType (juce::Justification::centredRight);
    cardProgress.setMinimumHorizontalScale (0.7f);
    status.setFont (juce::Font (statusFontHeight));
    status.setColour (juce::Label::textColourId, col (theme::accentPrimary));
    status.setJustificationType (juce::Justification::centredLeft);

    searchField.setTextToShowWhenEmpty (tr ("Suchen …"), col (theme::textSecondary));
    searchField.setColour (juce::TextEditor::backgroundColourId, col (theme::insetBox));
    searchField.onTextChange = [this] { rebuildPalette(); };

    // The false leaves ownership here: paletteContent and nodeArea are members, and the viewports
    // must not delete them.
    paletteViewport.setViewedComponent (&paletteContent, false);
    paletteViewport.setScrollBarsShown (true, false);
    nodeViewport.setViewedComponent (&nodeArea, false);
    nodeViewport.setScrollBarsShown (false, true);

    overlayEditor.setVisible (false);
    // The list passed in is not needed, since applyInspectorToNode asks the inspector for the
    // current values.
    inspector.onParametersChanged = [this] (std::vector<StaticUniform>) { applyInspectorToNode(); };
    inspector.onConstantsChanged = [this] (std::vector<double> values)
    {
        // Constants are kept here, unlike the parameters, because applyInspectorToNode has to work
        // them into the source text.
        constantValues = std::move (values);
        applyInspectorToNode();
    };

    for (juce::Component* c : std::initializer_list<juce::Component*>{
             &nameField, &loopSwitch, &addShaderButton, &addSlideshowButton, &addTextButton, &playButton,
             &stopButton, &newButton, &saveButton, &loadButton, &exchangeButton, &paletteHeading,
             &searchField, &paletteViewport, &nodeViewport, &parameterHeading, &inspector })
        addAndMakeVisible (c);
    // Added without being shown: selectNode decides about the overlay panel and showCardProgress
    // about the progress text.
    addChildComponent (overlayEditor);
    addChildComponent (cardProgress);
    addAndMakeVisible (status);

    // Set before the palette is built, so the chosen card is marked at its first paint. The node
    // cards come last because their rebuild ends in selectNode, which uses the inspector set up
    // above.
    selectedPaletteId = host.selectedVisualId();
    rebuildPalette();
    rebuildNodeCards();
}

ShowEditorContent::~ShowEditorContent()
{
    // The cards hold a reference to this editor, so they go first, while all of its members still
    // exist.
    retiredCards.clear();
    nodeCards.clear();
    paletteCards.clear();
}

void ShowEditorContent::writeThrough()
{
    session().commitShow();
}

void ShowEditorContent::refreshToolbarFromShow()
{
    nameField.setText (session().currentShow.name, false);
    loopSwitch.setToggleState (session().currentShow.mode == loopMode, juce::dontSendNotification);
}

void ShowEditorContent::rebuildNodeCards()
{
    JUCE_ASSERT_MESSAGE_THREAD
    // Deleting thousands of cards takes as long as building them: they leave the strip now and
    // are deleted on later turns (also the card whose button asked for this rebuild).
    for (auto* card : nodeCards)
    {
        card->setVisible (false);
        // From here retiredCards owns the card; workOnCards deletes it by taking it off the front.
        retiredCards.emplace_back (card);
    }
    // The false empties the array without deleting, since the cards now belong to retiredCards and
    // would be deleted twice otherwise.
    nodeCards.clear (false);
    cardsWanted = (int)session().currentShow.items.size();
    // Keeps the selection inside the new list: 4 becomes 2 when three nodes are left, -1 becomes 0
    // as soon as there is a node, and an empty list gives -1.
    selectedNode = cardsWanted == 0 ? -1 : juce::jlimit (0, cardsWanted - 1, juce::jmax (0, selectedNode));
    const auto start = juce::Time::getMillisecondCounterHiRes();
    const auto stripHeight = nodeStripHeight();
    // The first cardsBuiltAtOnce cards are built whatever time they take, so a short show is
    // complete at once. Beyond that, cards are added only while the time slice lasts; the rest
    // follow in workOnCards.
    while (nodeCards.size() < cardsWanted && (nodeCards.size() < cardsBuiltAtOnce ||
                                              juce::Time::getMillisecondCounterHiRes() - start < cardSliceMs))
        addNextNodeCard (stripHeight);
    finishCardTurn();
    // Needed even when the index is unchanged, because a different node may now stand at that
    // place and the panels have to be filled from it.
    selectNode (selectedNode);
}

void ShowEditorContent::addNextNodeCard (int stripHeight)
{
    // Taken before the card is added, so it is both the card's place in the array and the index of
    // its node. Cards may therefore only be appended, in the order of the list.
    const auto index = nodeCards.size();
    auto* card = nodeCards.add (new NodeCard (*this, index));
    // selectNode and setPlayState reach only the cards that exist when they run; a card built on a
    // later turn picks up its state here.
    card->selected = index == selectedNode;
    card->live = index == liveNode;
    placeNodeCard (index, stripHeight);
    nodeArea.addAndMakeVisible (card);
}

void ShowEditorContent::workOnCards()
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto start = juce::Time::getMillisecondCounterHiRes();
    const auto elapsed = [start] { return juce::Time::getMillisecondCounterHiRes() - start; };
    // At least one card is deleted per turn, however slow that is, so the queue does get empty.
    // Deleting stops after half the slice, which leaves the rest to the building below, timed from
    // the same start.
    for (bool first = true; !retiredCards.empty() && (first || elapsed() < cardSliceMs / 2); first = false)
        retiredCards.pop_front();
    // Every change of the node list rebuilds; the guard only keeps a card from an index that is gone.
    cardsWanted = juce::jmin (cardsWanted, (int)session().currentShow.items.size());
    const auto stripHeight = nodeStripHeight();
    // Here too the first card ignores the clock, so building moves on even when deleting has used
    // up the slice.
    for (bool first = true; isBuildingNodeCards() && (first || elapsed() < cardSliceMs); first = false)
        addNextNodeCard (stripHeight);
    finishCardTurn();
}

void ShowEditorContent::finishCardTurn()
{
    nodeArea.setSize (juce::jmax (nodeViewport.getWidth(), nodePitch * cardsWanted + nodeStripInset),
                      nodeStripHeight());
    nodeArea.repaint();
    showCardProgress();
    // One pending message is enough: without the flag, several rebuilds in a row would each start
    // a chain of turns of their own. The chain ends when the wanted cards exist and no retired
    // ones are left.
    if (cardWorkPosted || (!isBuildingNodeCards() && retiredCards.empty()))
        return;
    cardWorkPosted = true;
    const juce::WeakReference<ShowEditorContent> weak (this);
    // Posting the next turn instead of looping lets input and painting be handled in between. The
    // editor may be closed before the message arrives, hence the weak reference.
    juce::MessageManager::callAsync (
        [weak]
        {
            if (auto* editor = weak.get())
            {
                // Cleared before the work, because workOnCards ends in finishCardTurn, which could
                // not post the next turn while the flag is set.
                editor->cardWorkPosted = false;
                editor->workOnCards();
            }
        });
}

void ShowEditorContent::showCardProgress()
{
    const bool building = isBuildingNodeCards();
    if (building)
        cardProgress.setText (tr ("Karten werden aufgebaut … %1 von %2")
                                  .replace ("%1", juce::String (nodeCards.size()))
                                  .replace ("%2", juce::String (cardsWanted)),
                              juce::dontSendNotification);
    cardProgress.setVisible (building);
}

void ShowEditorContent::selectNode (int index)
{
    selectedNode = index;
    // Only cards whose state changes are repainted: going from node 2 to node 5 repaints those
    // two, even in a strip of thousands.
    for (int i = 0; i < nodeCards.size(); ++i)
        if (nodeCards[i]->selected != (i == index))
        {
            nodeCards[i]->selected = i == index;
            nodeCards[i]->repaint();
        }

    // selectedNode already names the new node, so a change reported while the inspector is being
    // filled would write the old node's values into it. With updating set, applyInspectorToNode
    // returns.
    const juce::ScopedValueSetter<bool> filling (updating, true);
    const auto& items = session().currentShow.items;
    if (index < 0 || index >= (int)items.size())
    {
        parameterHeading.setText (tr ("PARAMETER – keine Node gewählt"), juce::dontSendNotification);
        inspector.setVisible (true);
        overlayEditor.setVisible (false);
        inspector.setCodeConstants ({});
        inspector.setScript (isf::Metadata());
        constants.clear();
        constantValues.clear();
        // Source, constants and values are emptied together, so nothing of the node selected
        // before can be applied later.
        keptSource = {};
        return;
    }

    const auto& node = items[(size_t)index];
    parameterHeading.setText (tr ("PARAMETER – ") + node.label, juce::dontSendNotification);
    // An overlay node is edited by its own panel, which writes to the node itself; the shader
    // state kept here is emptied for it.
    if (showrecipes::hasOverlayContent (node))
    {
        inspector.setVisible (false);
        overlayEditor.setVisible (true);
        overlayEditor.loadNode (index);
        constants.clear();
        constantValues.clear();
        keptSource = {};
        return;
    }

    inspector.setVisible (true);
    overlayEditor.setVisible (false);
    // The node's own source comes first, and the repository is asked by scriptId only when that is
    // empty. If the script is not found either, the source stays empty. Once an edit has stored a
    // source in the node, the repository's text is no longer used for it.
    keptSource = node.source;
    if (keptSource.isEmpty())
        if (const auto* repository = host.scriptRepository())
            if (const auto* info = repository->findScript (node.scriptId))
                keptSource = info->source;
    // The constants belong to exactly this text, since applyValues later gets both; keptSource and
    // constants therefore have to change together.
    constants = constscan::scan (keptSource);
    inspector.setCodeConstants (constants);
    // Taken from the inspector, so that an edit of a parameter alone already has a value for each
    // constant.
    constantValues = inspector.getCodeConstantValues();
    inspector.setScript (isf::parseMetadata (keptSource));
    // Comes after setScript, so that the node's values meet the parameters of its own script.
    inspector.setParameterValues (node.params);
}

void ShowEditorContent::applyInspectorToNode()
{
    auto& show = session().currentShow;
    if (updating || selectedNode < 0 || selectedNode >= (int)show.items.size())
        return;
    // Always from the source as it was when the node was selected, so the result depends only
    // on the current values.
    const auto source =
        constants.empty() ? keptSource : constscan::applyValues (keptSource, constants, constantValues);
    const auto values = inspector.getParameterValues();
    if (selectedNode >= (int)show.items.size())
        return;
    auto& node = show.items[(size_t)selectedNode];
    // Changing a parameter alone stores the source too, so from then on the node carries its own
    // copy of the shader text.
    node.source = source;
    node.params = values;
    // Copied before the commit, which may lead to a rebuild that moves selectedNode. The reference
    // to the node is not used after the commit for the same reason.
    const auto index = selectedNode;
    writeThrough();
    if (session().isPlaying() && session().getCurrentItemIndex() == index)
        session().playShowItem (index);
}

void ShowEditorContent::setPlayState (int liveIndex, bool running)
{
    // Kept beyond the loop, because cards that are still to be built read it in addNextNodeCard.
    liveNode = liveIndex;
    for (int i = 0; i < nodeCards.size(); ++i)
        if (nodeCards[i]->live != (i == liveIndex))
        {
            nodeCards[i]->live = i == liveIndex;
            nodeCards[i]->repaint();
        }
    playButton.setButtonText (running ? tr ("▶ Läuft") : tr ("▶ Abspielen"));
}

void ShowEditorContent::showLoadMenu()
{
    // Kept in a member, so the chosen number refers to the list that was shown, even if files are
    // added or removed while the menu is open.
    loadMenuFiles = session().getFiles().list();
    juce::PopupMenu menu;
    if (loadMenuFiles.isEmpty())
        menu.addItem (emptyMenuId, tr ("(keine gespeicherten Shows)"), false, false);
    for (int i = 0; i < loadMenuFiles.size(); ++i)
        menu.addItem (firstFileMenuId + i, ShowFiles::displayName (loadMenuFiles[i]), true, false);
    juce::Component::SafePointer<ShowEditorContent> safe (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&loadButton),
                        [safe] (int result)
                        {
                            if (safe != nullptr)
                                safe->loadMenuChoice (result);
                        });
}

void ShowEditorContent::loadMenuChoice (int result)
{
    // With three files the valid results are 2 to 4, for files 0 to 2. A dismissed menu gives 0
    // and is turned away by the first check, before the negative file number could be used.
    const auto file = result - firstFileMenuId;
    if (result < firstFileMenuId || file >= loadMenuFiles.size())
        return;
    session().loadShowFile (loadMenuFiles[file]);
    refreshToolbarFromShow();
}

void ShowEditorContent::setSelectedPaletteId (const juce::String& id)
{
    selectedPaletteId = id;
    // A card compares its own id with the selection when it paints, so repainting unmarks the old
    // one and marks the new one.
    for (auto* card : paletteCards)
        card->repaint();
}

void ShowEditorContent::rebuildPalette()
{
    // Without a repository the palette stays empty. The selected id is left alone, so a visual
    // that the search hides remains the one "+ Shader" adds.
    paletteCards.clear();
    if (const auto* repository = host.scriptRepository())
    {
        // A query of nothing but spaces counts as empty and lists all scripts.
        const auto query = searchField.getText().trim();
        for (const auto& info : query.isNotEmpty() ? repository->search (query) : repository->getScripts())
            paletteContent.addAndMakeVisible (
                paletteCards.add (new PaletteCard (*this, info.id, VfxLiveWorkspace::shownName (info))));
    }
    layoutPalette();
}

void ShowEditorContent::layoutPalette()
{
    // Room for the scroll bar is taken off whether it shows or not, so the cards keep their width
    // when it appears.
    const auto w =
        juce::jmax (paletteCellWidth, paletteViewport.getWidth() - paletteViewport.getScrollBarThickness());
    // The last column needs no gap after it, so one gap is added to the width before dividing. At
    // least two columns are kept, however narrow the palette is.
    const auto columns = juce::jmax (2, (w + paletteGap) / paletteCellWidth);
    // Takes the gaps between the columns off and shares out the rest: with two columns a card is
    // half of w less one gap.
    const auto cardWidth = (w - paletteGap * columns + paletteGap) / columns;
    // A card 100 pixels wide becomes 4 + 70 = 74 high.
    const auto cardHeight = 4 + (int)(cardHeightFactor * (float)cardWidth);
    for (int i = 0; i < paletteCards.size(); ++i)
        paletteCards[i]->setBounds ((i % columns) * (cardWidth + paletteGap),
                                    (i / columns) * (cardHeight + paletteGap), cardWidth, cardHeight);
    // Rounds up so that an incomplete last row counts: 7 cards in 2 columns give (7 + 1) / 2 = 4
    // rows.
    const auto rows = (paletteCards.size() + columns - 1) / columns;
    paletteContent.setSize (w, juce::jmax (paletteViewport.getHeight(), rows * (cardHeight + paletteGap)));
}

int ShowEditorContent::nodeStripHeight() const
{
    // Before the first layout the viewport has no height and the difference would be negative; the
    // lower limit of 10 applies then.
    return juce::jmax (minStripHeight,
                       nodeViewport.getHeight() - nodeViewport.getScrollBarThickness() - stripBottomInset);
}

void ShowEditorContent::placeNodeCard (int index, int stripHeight)
{
    // At the smallest strip height of 10 a card is still 10 - 8 = 2 pixels high, so the height
    // does not become negative; nodeCardMaxHeight caps it in a tall strip.
    nodeCards[index]->setBounds (nodeStripInset + nodePitch * index, nodeCardTop, nodeCardWidth,
                                 juce::jmin (stripHeight - cardBottomInset, nodeCardMaxHeight));
}

void ShowEditorContent::layoutNodeCards()
{
    const auto stripHeight = nodeStripHeight();
    for (int i = 0; i < nodeCards.size(); ++i)
        placeNodeCard (i, stripHeight);
    // Sized for the whole show while its cards still arrive, so the scroll bar keeps its scale.
    nodeArea.setSize (juce::jmax (nodeViewport.getWidth(),
                                  nodePitch * juce::jmax (nodeCards.size(), cardsWanted) + nodeStripInset),
                      stripHeight);
    nodeArea.repaint();
}

void ShowEditorContent::paint (juce::Graphics& g)
{
    g.fillAll (col (theme::backgroundPrimary));
}

void ShowEditorContent::setStatus (const juce::String& text)
{
    JUCE_ASSERT_MESSAGE_THREAD
    status.setText (text, juce::dontSendNotification);
}

void ShowEditorContent::resized()
{
    auto area = getLocalBounds().reduced (margin);
    auto top = area.removeFromTop (toolbarHeight);
    // An entry without a component is a gap of that width. The entries add up to 1080 pixels; in a
    // narrower window the last buttons are cut short or get no width at all.
    const std::pair<juce::Component*, int> toolbar[] = {
        { &nameField, 170 },      { nullptr, 10 }, { &loopSwitch, 60 },         { nullptr, 10 },
        { &addShaderButton, 82 }, { nullptr, 5 },  { &addSlideshowButton, 96 }, { nullptr, 5 },
        { &addTextButton, 72 },   { nullptr, 12 }, { &playButton, 104 },        { nullptr, 6 },
        { &stopButton, 78 },      { nullptr, 16 }, { &newButton, 58 },          { nullptr, 6 },
        { &saveButton, 88 },      { nullptr, 6 },  { &loadButton, 88 },         { nullptr, 6 },
        { &exchangeButton, 102 }
    };
    for (const auto& [component, width] : toolbar)
    {
        auto cell = top.removeFromLeft (width);
        if (component != nullptr)
            component->setBounds (cell);
    }
    // Gets whatever the buttons leave of the toolbar row, so it is narrow or empty in a small
    // window.
    cardProgress.setBounds (top.withTrimmedLeft (progressGap));
    status.setBounds (area.removeFromTop (statusHeight));
    area.removeFromTop (toolbarGap);

    auto left = area.removeFromLeft (leftColumnWidth);
    paletteHeading.setBounds (left.removeFromTop (paletteHeadingHeight));
    searchField.setBounds (left.removeFromTop (searchHeight));
    left.removeFromTop (searchGap);
    paletteViewport.setBounds (left);
    // Has to follow the viewport's setBounds, because the number of columns is worked out from its
    // width.
    layoutPalette();

    auto right = area.removeFromRight (rightColumnWidth);
    parameterHeading.setBounds (right.removeFromTop (parameterHeadingHeight));
    right.removeFromTop (parameterGap);
    inspector.setBounds (right);
    // Shares its place with the inspector; selectNode makes one of the two visible.
    overlayEditor.setBounds (right);

    area.removeFromLeft (columnGap);
    area.removeFromRight (columnGap);
    nodeViewport.setBounds (area);
    // Places the cards built so far; those still to come take the new strip height from
    // nodeStripHeight on their own turn.
    layoutNodeCards();
}
} // namespace vfx
