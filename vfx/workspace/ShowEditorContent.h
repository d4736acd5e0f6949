#pragma once

// The show editor: the page on which the user builds the workspace's edited show. A toolbar
// (name, Loop, add, play, stop, new, save, load, exchange), the palette of visuals, the strip
// of node cards and, for the selected node, the parameter inspector (visual nodes) or the
// overlay editor (overlay nodes). It edits the session's show in place and writes every change
// through (player copy, show file). The updating flag keeps the inspector's own callbacks,
// which fire while selectNode fills it, from writing a half-filled state back. Message thread.

#include "vfx/editors/VfxParameterInspector.h"
#include "vfx/workspace/NodeCard.h"
#include "vfx/workspace/OverlayEditor.h"
#include "vfx/workspace/PaletteCard.h"
#include "vfx/workspace/ShowEditorHost.h"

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
    // window answering while its cards arrive.
    void rebuildNodeCards();
    bool isBuildingNodeCards() const noexcept { return nodeCards.size() < cardsWanted; }
    void selectNode (int index);
    void setPlayState (int liveIndex, bool running);
    void showLoadMenu();
    // Loads the file at position fileIndex of the last load menu, as its item does.
    void loadMenuChoice (int menuResult);
    void rebuildPalette();
    void layoutPalette();
    void layoutNodeCards();
    void applyInspectorToNode();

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
    juce::TextEditor searchField;
    juce::Viewport paletteViewport, nodeViewport;
    VfxParameterInspector inspector;
    OverlayEditor overlayEditor;

private:
    void writeThrough();
    void refreshToolbarFromShow();
    // Adds cards until the show has them all, at least minimum and then while the slice lasts;
    // posts the next slice when some are left.
    void buildNodeCardSlice (int minimum);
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
    // Counts the rebuilds: a slice posted for an earlier node list finds it moved on and stops.
    juce::uint32 cardBuild = 0;
    bool updating = false;
    std::vector<constscan::CodeConstant> constants;
    std::vector<double> constantValues;
    juce::String keptSource;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ShowEditorContent)
};
} // namespace vfx
