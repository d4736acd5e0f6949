#pragma once

// The all-in-one visuals page of the "VFX Studio" window: the card palette of the repository's
// visuals, the selected visual in the shader editor, the inspector and the editor preview, the
// monitor tiles that send visuals to the outputs, the show timeline band, and below them the
// mapping page and the show editor. It keeps no data that outlives it: visuals live in the
// repository, outputs in the output manager, thumbnails in the repository's "Thumbnails" folder.
//
// Message thread only, ticked 8 times a second. The previews render on their own OpenGL threads
// and take the feature provider there, which only reads the engine's snapshot. Everything that
// answers later (menus, dialogs, snapshots, posted calls) holds the workspace by safe pointer.
//
// Implementation files by concern: VfxLiveWorkspace.cpp (frame, layout, painting, colours,
// tick), ...Cards.cpp (palette), ...Editing.cpp (selected visual, saving, taking it live),
// ...Thumbnails.cpp, ...Tiles.cpp (monitor tiles, identification), ...Shows.cpp (the edited
// show, its live playback, the saved shows and the show editor's host).

#include "ui/look/FittedMessageLabel.h"
#include "vfx/editors/VfxParameterInspector.h"
#include "vfx/editors/VfxPreviewComponent.h"
#include "vfx/editors/VfxShaderEditor.h"
#include "vfx/engine/output/DisplayProvider.h"
#include "vfx/engine/render/VisualScene.h"
#include "vfx/engine/repository/ScriptInfo.h"
#include "vfx/engine/shader/CodeConstants.h"
#include "vfx/engine/shader/UnsupportedFeatures.h"
#include "vfx/engine/show/VfxPlaylist.h"
#include "vfx/workspace/ShowDialogs.h"
#include "vfx/workspace/ShowEditorContent.h"
#include "vfx/workspace/ShowItemPictures.h"
#include "vfx/workspace/ShowRow.h"
#include "vfx/workspace/ShowSession.h"
#include "vfx/workspace/VfxShowTimelineStrip.h"
#include "vfx/workspace/VfxWorkspaceDialogs.h"

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace vfx
{
class VfxEngine;
class VfxMappingWorkspace;

// The look-and-feel draws a slider with this property as the slim linear slider.
void styleSlimSlider (juce::Slider& slider);

class VfxStudioPage : public juce::Component
{
public:
    std::function<void (juce::Graphics&)> onPaint;
    void paint (juce::Graphics& g) override;
};

class VfxLiveWorkspace : public juce::Component,
                         public juce::DragAndDropContainer,
                         public juce::ChangeListener,
                         public juce::Timer
{
public:
    static constexpr std::size_t maxCompileVerdicts = 256;
    static constexpr int tickHz = 8;
    static constexpr int headerHeight = 42;
    static constexpr int minPageWidth = 1160;
    static constexpr int minTopHeight = 720;
    static constexpr int mappingHeight = 720;
    static constexpr int showAreaHeight = 560;
    static constexpr int pageExtraHeight = 1314; // both lower sections with their gaps
    static constexpr int cardGap = 6;
    static constexpr int cardColumnStep = 90;

    // The name shown for a visual: the factory visuals' names in the interface's language.
    static juce::String shownName (const ScriptInfo& visual);
    static constexpr int groupHeaderHeight = 24;
    static constexpr int tileBarHeight = 30;
    static constexpr int tileGap = 12;
    static constexpr int thumbnailSize = 384;
    static constexpr int thumbnailSettleTicks = 4;
    static constexpr double outputScanMs = 500.0;
    // A visual whose thumbnail preview fails to compile is given up after this many ticks, so
    // that the rest of the queue still gets its pictures; a repository change lets it try again.
    static constexpr int thumbnailGiveUpTicks = 40;
    // Thumbnail files above this size are not decoded.
    static constexpr juce::int64 maxThumbnailFileBytes = 8 * 1024 * 1024;
    static constexpr int identifyMs = 2500;
    static constexpr int durationMaxMs = 3000;
    static constexpr int transitionCaptionMin = 70;
    static constexpr int durationStepMs = 50;
    static constexpr int durationDefaultMs = 800;
    static constexpr int durationBoxMin = 62, durationBoxHeight = 20, durationBoxSpare = 6;
    // The duration slider's value box: the framework's label beside the track.
    juce::Label* durationValueBox()
    {
        for (auto* child : durationSlider.getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child))
                return label;
        return nullptr;
    }
    static constexpr juce::uint32 liveGreen = 0xff3ddc84;
    static constexpr juce::uint32 tileBackground = 0xff05060a;

    class Card;
    class GroupHeader;
    class Tile;

    struct CardGroup
    {
        GroupHeader* header = nullptr;
        std::vector<Card*> cards;
    };

    // Shows are kept in showsFolder; none given: the data folder's "VFX/shows".
    explicit VfxLiveWorkspace (VfxEngine& engine,
                               const DisplayProvider& displays = DisplayProvider::desktop(),
                               const juce::File& showsFolder = {});
    ~VfxLiveWorkspace() override;

    // Frame ----------------------------------------------------------------------------------
    void showSection (int section);
    void ensureSectionEditors();
    void prepareUnifiedPage();
    void applyColours();
    void lookAndFeelChanged() override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void timerCallback() override;

    // Cards ----------------------------------------------------------------------------------
    void rebuildCards();
    void addCardGroup (const juce::String& groupId, const juce::String& title,
                       std::vector<ScriptInfo> visuals, bool hasNewButton);
    void layoutCards();
    void showCardMenu (const juce::String& scriptId);
    void createNewShader();
    void showRenameDialog (const juce::String& scriptId);
    void showCategoryDialog (const juce::String& scriptId);
    static int cardColumns (int availableWidth);
    static juce::uint32 nameHash (const juce::String& text);

    // Selected visual ------------------------------------------------------------------------
    void selectVisual (const juce::String& id);
    void compileForPreview (const juce::String& source);
    void saveVisual (const juce::String& source, bool goLive);
    void showSaveAsDialog (const juce::String& source);
    void applyEditorState();
    // Hands a text to the editor preview and remembers it, so that the preview's verdict is
    // credited to the text it judged.
    void setPreviewText (const juce::String& text);
    juce::String composedPreviewSource() const;
    void refreshPresets();
    void saveCurrentPreset (const juce::String& name);
    void loadPreset (const juce::String& presetId);
    void deletePreset (const juce::String& presetId);
    void takeToOutput();
    // Each tick: a waiting take goes on once the preview has judged its text.
    void continueTake();
    void syncDiagnostics();
    // What the editor preview found of a source: judged only once it compiled exactly that text.
    enum class CompileOutcome
    {
        unknown,
        ok,
        failed
    };
    CompileOutcome previewOutcome (const juce::String& source);
    // Every text a preview (editor or thumbnails) has judged, and whether it compiled: show
    // nodes of a text that does not are marked and never sent to the outputs.
    void noteCompileVerdict (const juce::String& source, bool ok);
    bool sourceFails (const juce::String& source) const;
    // Sends the current text to the target display, or refuses it when it does not compile.
    void finishTake (CompileOutcome outcome);
    static VisualScene makeLiveScene (const juce::String& scriptId, const juce::var& params,
                                      const juce::String& outputId, const juce::String& source);
    juce::String monitorName (int displayIndex) const;

    // Thumbnails -----------------------------------------------------------------------------
    juce::File thumbnailFile (const juce::String& id) const;
    juce::Image thumbnailFor (const juce::String& id);
    // force: also when a picture is on disk; textChanged: also while the picture of the text
    // before is under way (it would be of the old text).
    void queueThumbnail (const juce::String& id, bool force, bool textChanged = false);
    void driveThumbnails (double nowMs);
    static juce::Image loadThumbnailImage (const juce::File& file);
    static bool isFullyTransparent (const juce::Image& image);

    // Tiles ----------------------------------------------------------------------------------
    void rebuildTiles();
    void refreshTiles();
    // What a tile shows of its display's output: switched on, status, and the visual on top.
    struct TileState
    {
        bool outputOn = false;
        int status = 0;
        juce::String visualId, visualName;
    };
    TileState tileStateOf (int displayIndex) const;
    // False when an output changed elsewhere (its window, the blackout window, another panel)
    // since the tiles were last refreshed.
    bool tilesFollowOutputs() const;
    void layoutTiles();
    juce::String displayLayoutKey() const;
    void showTileMenu (int displayIndex);
    void setTileLivePreview (int displayIndex, bool live);
    void setOutputQuality (int displayIndex, int percent);
    void toggleTestPattern (int displayIndex);
    bool tilePreviewSource (int displayIndex, juce::String& source, juce::var& params) const;
    void dropOnTile (const juce::String& visualId, int displayIndex);
    void identifyMonitors();

    // Show timeline, show editor and saved shows -----------------------------------------------
    void refreshShowStrip();
    // Appends a visual node; the visual open in the editor takes the inspector's values and the
    // source the preview runs.
    void addShaderNode (const juce::String& scriptId);
    void addShowMedia();
    void addShowText();
    juce::Image showItemThumbnail (const PlaylistItem& item);
    void refreshSavedShows();
    void layoutSavedShows();
    void updateShowRowButtons();
    // The show step of the tick: the player, the strip's playing node and the play button.
    void tickShow (const FeatureSnapshot& snapshot);
    void visualSent (const PlaylistItem& item);
    void wireShowSession();

    //==========================================================================================
    VfxEngine& engine;
    const DisplayProvider& displays;
    // Dialogs and menus; tests answer them by hand.
    VfxWorkspaceDialogs* dialogs = &VfxWorkspaceDialogs::standard();
    // The tick's milliseconds; tests step it.
    std::function<double()> clock = [] { return juce::Time::getMillisecondCounterHiRes(); };
    // The edited show and its live playback; ticks read the clock above.
    ShowSession session;
    VfxPlaylist& currentShow = session.currentShow;
    ShowItemPictures showPictures;
    ShowDialogs showDialogs{ session };

    juce::Rectangle<int> headerArea, timelineArea, columnAreas[4], topArea, mappingArea, showArea;

    VfxStudioPage studioPage;
    juce::Viewport pageViewport;
    juce::Label mappingHeader, showHeader;
    juce::Label titleLabel, showNameLabel;
    juce::TextButton createSectionButton, mappingSectionButton, showSectionButton;
    juce::Label visualsLabel, previewLabel, codeLabel, outputsLabel, liveSettingsLabel;
    juce::Label transitionLabel, durationLabel;
    juce::Label infoLabel;
    juce::TextEditor searchField;
    juce::Viewport cardViewport;
    juce::Component cardContainer;
    juce::OwnedArray<Card> cards;
    juce::OwnedArray<GroupHeader> groupHeaders;
    std::vector<CardGroup> cardGroups;
    std::set<juce::String> collapsedGroups;
    VfxPreviewComponent editorPreview;
    VfxShaderEditor shaderEditor;
    juce::String lastDiagnosticsSignature;
    bool previewOnly = false;
    juce::ComboBox transitionBox;
    juce::Slider durationSlider;
    juce::TextButton takeButton;
    ui::FittedMessageLabel statusLabel; // long texts (a cut import) wrap, the whole text is its tooltip
    juce::String currentScriptId, currentName, savedSource;
    juce::Viewport tileViewport;
    juce::Component tileContainer;
    juce::OwnedArray<Tile> tiles;
    juce::TextButton detectButton;
    juce::OwnedArray<juce::DocumentWindow> identifyWindows;
    juce::String displayKey;
    int targetDisplay = -1;
    std::set<int> livePreviewDisplays;
    VfxParameterInspector parameterInspector;
    std::vector<constscan::CodeConstant> codeConstants;
    std::vector<double> constantValues;
    std::vector<StaticUniform> staticUniforms;
    juce::String editSource, previewSource;
    // The text last handed to the editor preview, and the last text it judged with its outcome.
    juce::String previewSetSource, judgedSource;
    bool judgedOk = false;
    std::map<juce::String, bool> compileVerdicts;
    // A take waiting for the preview's verdict on the current text, and a save whose text the
    // preview had not judged yet.
    bool takePending = false;
    bool saveUnjudged = false;

    // What each visual uses and does not get here, by id, with the key of the text and folder
    // it was found from: the palette is rebuilt on every search keystroke.
    const std::vector<isf::UnsupportedFeature>& unsupportedFeaturesOf (const ScriptInfo& visual);
    std::map<juce::String, std::pair<juce::String, std::vector<isf::UnsupportedFeature>>> unsupportedCache;

    VfxPreviewComponent thumbnailPreview;
    std::map<juce::String, juce::Image> thumbnailCache;
    std::deque<juce::String> thumbnailQueue;
    juce::String currentThumbnailId;
    int thumbnailWaitTicks = 0;
    int thumbnailPreparingTicks = 0;
    bool thumbnailInFlight = false;
    juce::String thumbnailLoadedId, thumbnailLoadedSource;
    // The text each live visual's output runs, as last seen by the output scan.
    std::map<juce::String, juce::String> thumbnailLiveSources;
    double lastOutputScanMs = 0.0;
    // Ids given up on; cleared when the repository changes.
    std::set<juce::String> thumbnailFailed;
    std::function<FeatureSnapshot()> featureProvider;

    juce::TextButton showGeneratorButton, playButton, stopButton, addSceneButton;
    juce::Label timelineLabel;
    VfxShowTimelineStrip timelineStrip;
    juce::Viewport timelineViewport;
    int selectedNode = -1;
    int cachedItemCount = -1;

    juce::Label savedShowsLabel;
    juce::Viewport savedShowsViewport;
    juce::Component savedShowsContainer;
    juce::OwnedArray<ShowRow> showRows;
    std::unique_ptr<VfxMappingWorkspace> mappingWorkspace;
    class ShowHost;
    std::unique_ptr<ShowHost> showHost;
    // The third section; made with the mapping page, after the constructor.
    std::unique_ptr<ShowEditorContent> showEditor;

private:
    void addSectionLabel (juce::Label& label, const juce::String& text);
    void addSectionHeader (juce::Label& label, const juce::String& text);
    void addStyledButton (juce::TextButton& button, bool accent);
    void paintPage (juce::Graphics& g);
    void thumbnailDone (const juce::String& id, const juce::File& file, bool ok);
    juce::String topVisualOf (int displayIndex) const;

    JUCE_DECLARE_WEAK_REFERENCEABLE (VfxLiveWorkspace)
    JUCE_DECLARE_NON_COPYABLE (VfxLiveWorkspace)
};

// The show editor's view of the workspace.
class VfxLiveWorkspace::ShowHost : public ShowEditorHost
{
public:
    explicit ShowHost (VfxLiveWorkspace& owner) : workspace (owner) {}

    ShowSession& showSession() override { return workspace.session; }
    const ScriptRepository* scriptRepository() const override;
    juce::String selectedVisualId() const override { return workspace.currentScriptId; }
    void addShaderNode (const juce::String& scriptId) override { workspace.addShaderNode (scriptId); }
    void addShowMedia() override { workspace.addShowMedia(); }
    void addShowText() override { workspace.addShowText(); }
    void showExchangeMenu (juce::Component& anchor) override
    {
        workspace.showDialogs.showExchangeMenu (anchor);
    }
    juce::Image nodeThumbnail (const PlaylistItem& item) override
    {
        return workspace.showItemThumbnail (item);
    }
    juce::Image thumbnailFor (const juce::String& scriptId) override
    {
        return workspace.thumbnailFor (scriptId);
    }
    std::vector<DisplayInfo> displays() const override { return enumerateDisplays (workspace.displays); }

private:
    VfxLiveWorkspace& workspace;
};

class VfxLiveWorkspace::Card : public juce::Component, public juce::SettableTooltipClient
{
public:
    // unsupported: what the visual uses and does not get here, shown on the card in words.
    Card (VfxLiveWorkspace& owner, juce::String scriptId, juce::String name,
          std::vector<isf::UnsupportedFeature> unsupported = {});

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics& g) override;

    VfxLiveWorkspace& workspace;
    const juce::String scriptId, name;
    const std::vector<isf::UnsupportedFeature> unsupported;
    bool selected = false;
};

class VfxLiveWorkspace::GroupHeader : public juce::Component
{
public:
    GroupHeader (VfxLiveWorkspace& owner, juce::String groupId, juce::String title, int count,
                 bool hasNewButton);

    void paint (juce::Graphics& g) override;
    void mouseUp (const juce::MouseEvent&) override;
    void resized() override;
    juce::String text() const;

    VfxLiveWorkspace& workspace;
    const juce::String groupId, title;
    const int count;
    juce::TextButton newButton;
};

class VfxLiveWorkspace::Tile : public juce::Component, public juce::DragAndDropTarget
{
public:
    Tile (VfxLiveWorkspace& owner, int displayIndex);

    bool isInterestedInDragSource (const SourceDetails& details) override;
    void itemDragEnter (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails& details) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    // Status colour and frame-rate text as painted; for the tests of the painted picture.
    juce::Colour statusColour() const;
    struct FrameText
    {
        juce::String text;
        juce::Colour colour;
    };
    FrameText frameText() const;
    // The figures of an output window: nothing at or below half a frame a second.
    static FrameText frameTextFor (float fps, float frameMs);

    // Where a tile of w x h draws its texts, each on a line of its own: the display's label
    // (left of the frame figures and the status dot), the resolution with the visual's name
    // below it, and the state ("AUS") under both. A line with no room stays empty, the state
    // taking the place of the resolution before it is dropped itself.
    struct TextAreas
    {
        juce::Rectangle<int> label, figures, detail, state;
    };
    static TextAreas textAreas (int w, int h, bool withFigures, bool withState);

    VfxLiveWorkspace& workspace;
    const int displayIndex;
    bool dragHover = false;
    juce::String label, resolution, visualName, visualId;
    int status = 0; // 0 off or none, 1 live, 2 blackout, 3 test picture
    bool outputOn = false;
    juce::TextButton onOffButton, blackoutButton, testButton;
    std::unique_ptr<VfxPreviewComponent> livePreview;
};
} // namespace vfx
