#pragma once

// The show editor: the page on which the user builds the workspace's edited show. A toolbar
// (name, Loop, add, play, stop, new, save, load, exchange), the palette of visuals, the strip
// of node cards and, for the selected node, the parameter inspector (visual nodes) or the
// overlay editor (overlay nodes). It edits the session's show in place and writes every change
// through (player copy, show file). The updating flag keeps the inspector's own callbacks,
// which fire while selectNode fills it, from writing a half-filled state back. Message thread.

#include "ui/look/FittedMessageLabel.h"
#include "vfx/editors/VfxParameterInspector.h"
#include "vfx/workspace/NodeCard.h"
#include "vfx/workspace/OverlayEditor.h"
#include "vfx/workspace/PaletteCard.h"
#include "vfx/workspace/ShowEditorHost.h"

#include <deque>
#include <memory>

namespace vfx
{
class ShowEditorContent : public juce::Component, public juce::DragAndDropContainer
{
public:
    using NodeCard = vfx::NodeCard;
    using NodeArea = vfx::NodeArea;
    using PaletteCard = vfx::PaletteCard;
    using OverlayEditor = vfx::OverlayEditor;

    static constexpr int margin = 12;
    static constexpr int nodePitch = 280, nodeCardWidth = 250, nodeCardMaxHeight = 246, nodeStripInset = 10;
    static constexpr int paletteCellWidth = 84, paletteGap = 6;
    static constexpr int cardsBuiltAtOnce = 16;
    static constexpr double cardSliceMs = 10.0;

    explicit ShowEditorContent (ShowEditorHost& host);
    ~ShowEditorContent() override;

    ShowEditorHost& getHost() noexcept { return host; }
    ShowSession& session() noexcept { return host.showSession(); }

    // Builds the cards of the show's nodes anew: the first cardsBuiltAtOnce at once, the rest in
    // slices of about cardSliceMs on later turns of the message loop, so a long show keeps the
    // window answering while its cards arrive. The old cards are hidden at once and deleted on
    // those later turns too, in at most half of each slice.
    void rebuildNodeCards();
    bool isBuildingNodeCards() const noexcept { return nodeCards.size() < cardsWanted; }
    // Hidden cards of an earlier node list still waiting to be deleted.
    int retiringNodeCards() const noexcept { return (int)retiredCards.size(); }
    void selectNode (int index);
    void setPlayState (int liveIndex, bool running);
    void showLoadMenu();
    // Loads the file at position fileIndex of the last load menu, as its item does.
    void loadMenuChoice (int menuResult);
    void rebuildPalette();
    void layoutPalette();
    void layoutNodeCards();
    void applyInspectorToNode();
    // What the show's own actions report (an import's remarks among them), under the toolbar
    // where they were started; the whole text is the line's tooltip.
    void setStatus (const juce::String& text);

    int getSelectedNode() const noexcept { return selectedNode; }
    const juce::String& getSelectedPaletteId() const noexcept { return selectedPaletteId; }
    void setSelectedPaletteId (const juce::String& id);
    const juce::OwnedArray<NodeCard>& getNodeCards() const noexcept { return nodeCards; }
    const juce::OwnedArray<PaletteCard>& getPaletteCards() const noexcept { return paletteCards; }
    const juce::Array<juce::File>& getLoadMenuFiles() const noexcept { return loadMenuFiles; }

    void paint (juce::Graphics& g) override;
    void resized() override;

    juce::TextEditor nameField;
    juce::ToggleButton loopSwitch;
    juce::TextButton addShaderButton, addSlideshowButton, addTextButton, playButton, stopButton, newButton,
        saveButton, loadButton, exchangeButton;
    juce::Label paletteHeading, parameterHeading;
    // "n of m" while a long show's cards arrive; hidden otherwise.
    juce::Label cardProgress;
    ui::FittedMessageLabel status;
    juce::TextEditor searchField;
    juce::Viewport paletteViewport, nodeViewport;
    VfxParameterInspector inspector;
    OverlayEditor overlayEditor;

private:
    void writeThrough();
    void refreshToolbarFromShow();
    void addNextNodeCard (int stripHeight);
    // One later turn's share of the card work: hidden old cards are deleted for at most half the
    // slice (at least one), then cards are added (at least one) while the slice lasts.
    void workOnCards();
    // Sizes the strip, shows the progress and posts the next turn while work is left.
    void finishCardTurn();
    void showCardProgress();
    void placeNodeCard (int index, int stripHeight);
    int nodeStripHeight() const;

    ShowEditorHost& host;
    juce::Component paletteContent;
    juce::OwnedArray<PaletteCard> paletteCards;
    juce::String selectedPaletteId;
    NodeArea nodeArea;
    juce::OwnedArray<NodeCard> nodeCards;
    juce::Array<juce::File> loadMenuFiles;
    int selectedNode = -1, liveNode = -1;
    int cardsWanted = 0;
    // Declared after nodeArea, whose children they still are, so that they go before it.
    std::deque<std::unique_ptr<NodeCard>> retiredCards;
    // One turn of card work is posted at a time; it serves whatever node list is current.
    bool cardWorkPosted = false;
    bool updating = false;
    std::vector<constscan::CodeConstant> constants;
    std::vector<double> constantValues;
    juce::String keptSource;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ShowEditorContent)
};
} // namespace vfx
