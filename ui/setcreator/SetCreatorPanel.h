#pragma once

// The Set Creator page: rules for the planner, the planned set's rows, edit history and the
// footer with the generate and save actions. Message thread only; planning runs on the
// process-wide "Set Planner" pool and comes back through a message.

#include "analysis/PowerScore.h"
#include "core/KvoPlaylistTrackState.h"
#include "core/StoredDeckState.h"
#include "core/realtime/BackgroundWorker.h"
#include "library/db/LibraryDatabase.h"
#include "setcreator/SetPlanner.h"
#include "ui/setcreator/SetCandidateList.h"
#include "ui/setcreator/SetCreatorText.h"
#include "ui/setcreator/SetKeyBpmRules.h"
#include "ui/setcreator/SetMetrics.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class LibraryService;
struct TrackRow;
class WaveformData;

class SetCreatorPanel : public juce::Component,
                        public juce::ListBoxModel,
                        public juce::Timer,
                        public juce::DragAndDropContainer,
                        public juce::DragAndDropTarget,
                        private juce::ScrollBar::Listener
{
    // Created first and destroyed after every child that uses them.
    std::unique_ptr<juce::LookAndFeel_V4> sliderLookAndFeel, chromeLookAndFeel;
    std::vector<juce::Component::SafePointer<juce::Component>> styledComponents;

public:
    static constexpr int maxUndoSteps = 32;
    static constexpr int timerIntervalMs = 40;
    static constexpr int rowHeight = 33;
    static constexpr int minDecks = 2;
    static constexpr int maxDecks = 4;
    static constexpr int defaultWidth = 1920;
    static constexpr int defaultHeight = 1080;
    // Tracks per contributor request of a custom-target run: a deck load waits for one chunk at most.
    static constexpr int contributorChunkSize = 64;
    // A set opened for editing holds at most this many tracks (far more than a night plays); a
    // longer one opens with its first ones and is saved as a new set, so the stored one stays whole.
    static constexpr int maxSetTracks = 2000;

    // setId 0 means a new, empty set; an empty name with a set id is read from the library.
    SetCreatorPanel (LibraryService& library, juce::int64 setId, const juce::String& name, int deckCount);
    ~SetCreatorPanel() override;

    void setDeckCount (int count);
    int getDeckCount() const noexcept { return deckCount; }

    // The library panel's entry for an open window: edits that set from now on.
    void openPlaylist (juce::int64 playlistId, const juce::String& name);
    void loadPlaylistAsEditableSet (juce::int64 playlistId, const juce::String& name = {});
    juce::int64 getEditedSetId() const noexcept { return editedSetId; }
    // A set is being read from the library or built for the page.
    bool isLoadingSet() const noexcept { return setLoadsRunning > 0; }
    const juce::String& getSetName() const noexcept { return setName; }

    void resetSettings();
    void generate();
    setplan::Params buildParams() const;
    void undo();
    void redo();
    void setMode (bool profi);
    void moveRow (int from, int to);
    void removeRow (int row);

    static juce::String beatLengthText (double beats);
    static int loopLengthItemId (double beats);
    static double loopLengthForItemId (int id); // 0 when the id names no length
    static const std::array<double, 21>& loopLengths();
    static juce::ThreadPool& setPlannerPool();

    // State the tests and the later parts of the page read.
    const setplan::Result& getResult() const noexcept { return result; }
    const SetCandidateList& getCandidates() const noexcept { return candidates; }
    int getSelectedRow() const noexcept { return selectedRow; }
    bool isProfiMode() const noexcept { return profiMode; }
    bool isGeneratingSet() const noexcept { return isGenerating; }
    int getRequestId() const noexcept { return requestId; }
    const juce::String& getStatusText() const noexcept { return statusText; }
    const juce::String& getWarningText() const noexcept { return warningText; }
    size_t getUndoDepth() const noexcept { return undoStack.size(); }
    size_t getRedoDepth() const noexcept { return redoStack.size(); }
    // A set is shown that was generated or edited after it was last loaded or saved.
    bool hasUnsavedChanges() const noexcept { return !result.rows.empty() && editRevision != savedRevision; }
    void setAdvancedRulesOpen (bool open);

    // Installs a planned set as a generation result would, without the library (benchmarks).
    void installResult (SetCandidateList list, setplan::Result planned);

    // ---- sets and rules: metrics, report, saving and loading, sources, targets, track picks ----
    SetMetrics computeMetrics() const;
    void showSetReport();
    // "Set – <shape> (<minutes> min)", what the name prompt offers.
    juce::String defaultSetName() const;
    const std::vector<LibraryDatabase::PlaylistInfo>& getSources() const noexcept { return sources; }
    const std::array<int, setplan::keyMoveTypeCount>& getKeyMoveLimits() const noexcept
    {
        return keyMoveLimits;
    }
    const std::array<int, setplan::variantTargetCount>& getVariantTargets() const noexcept
    {
        return variantTargets;
    }
    bool isKeyMoveMenuOpen() const noexcept { return keyMoveMenuOpen; }
    // "Energie: 70 · Tanzbarkeit: Egal · …", the character boxes' tooltip.
    static juce::String variantTargetsSummary (const std::array<int, setplan::variantTargetCount>& targets);

    // ListBoxModel
    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent& e) override;
    void listBoxItemDoubleClicked (int row, const juce::MouseEvent& e) override;
    void selectedRowsChanged (int lastRowSelected) override;
    juce::var getDragSourceDescription (const juce::SparseSet<int>& rows) override;

    // DragAndDropTarget
    bool isInterestedInDragSource (const SourceDetails& details) override;
    void itemDragMove (const SourceDetails& details) override;
    void itemDragExit (const SourceDetails& details) override;
    void itemDropped (const SourceDetails& details) override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void childrenChanged() override;
    // Over the page the wheel scrolls it while it is scrollable.
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void timerCallback() override;
    // Ctrl+Z undo, Ctrl+Y and Ctrl+Shift+Z redo, F1 help, Ctrl+1 Einfach, Ctrl+2 Profi, Ctrl+,
    // the rules: the page's header buttons for these stay hidden in its layout.
    bool keyPressed (const juce::KeyPress& key) override;

    // Nested parts of the page; the later parts fill in their painting and mouse handling.
    class ControlsCanvas : public juce::Component
    {
    public:
        explicit ControlsCanvas (SetCreatorPanel& owner) : panel (owner) {}
        void mouseDown (const juce::MouseEvent& e) override;
        void paint (juce::Graphics& g) override;

    private:
        SetCreatorPanel& panel;
    };

    // The overlay's sliders take the mouse wheel only after a press on them, until the next
    // press elsewhere in the overlay: otherwise the wheel scrolls the overlay the user reads.
    class SliderWheelGate : public juce::MouseListener
    {
    public:
        void add (juce::Slider& slider);
        // Listens to every press inside the overlay.
        void watch (juce::Component& overlay) { overlay.addMouseListener (this, true); }
        void mouseDown (const juce::MouseEvent& e) override;
        juce::Slider* getArmed() const noexcept { return armed; }

    private:
        void arm (juce::Slider* slider);
        std::vector<juce::Slider*> sliders;
        juce::Slider* armed = nullptr;
    };

    class HelpDot : public juce::Component, public juce::SettableTooltipClient
    {
    public:
        explicit HelpDot (const juce::String& text);
        void paint (juce::Graphics& g) override;
        // Opens the tooltip's text in a call-out bubble.
        void mouseDown (const juce::MouseEvent& e) override;
        const juce::String helpText;
    };

    // "Benutzerdefiniert" opens the custom key-move menu instead of the list.
    class KeyModeComboBox : public juce::ComboBox
    {
    public:
        static constexpr int customItemId = 4;
        std::function<void()> onCustomRequested;
        void showPopup() override;
    };

    // A right-click runs onRightClick and never the click action.
    class CueEditButton : public juce::TextButton
    {
    public:
        using juce::TextButton::TextButton;
        std::function<void()> onRightClick;
        void mouseDown (const juce::MouseEvent& e) override;
        void mouseUp (const juce::MouseEvent& e) override;
        void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

        // Text colour, shadow colour and font height for a background colour.
        struct TextLook
        {
            juce::Colour text, shadow;
            float fontHeight;
        };
        static TextLook textLook (juce::Colour background, bool highlighted, bool down, bool enabled,
                                  int characters);

    private:
        bool rightPress = false;
    };

    // The selected row's track: a zoomable detail view over a whole-track lane, with a play
    // button in the gutter. Holds no audio and edits nothing; every gesture goes out through
    // a callback and the panel pushes waveform, markers and play head back in. Positions are
    // fractions 0..1 of the track, -1 = not set.
    class PreviewStrip : public juce::Component, public juce::SettableTooltipClient
    {
    public:
        static constexpr int hotCueCount = StoredDeckState::numHotCues;
        static constexpr int gutterMax = 28;
        static constexpr double minViewLength = 0.03125;
        static constexpr double zoomInFactor = 1.0 / 1.35;
        static constexpr double zoomOutFactor = 1.35;
        static constexpr int detailTolerance = 10, laneTolerance = 6, edgeTolerance = 9;
        static constexpr int panThreshold = 2;
        static constexpr int maxDetailImageWidth = 24576;

        struct LoopMarker
        {
            double start = -1.0, end = -1.0;
            int repeatCount = -1;
        };

        PreviewStrip() = default;

        std::function<void (double)> onSeek;
        std::function<void()> onTogglePlay;
        std::function<void (double, juce::Rectangle<int>)> onCueMenu;
        std::function<void (double)> onHotCueAt;
        std::function<void (int, double)> onMoveCue;
        std::function<void (bool, double)> onLoopEdge;
        std::function<void (juce::Point<int>, double, bool)> onHover;
        std::function<void()> onHoverEnd;

        void setWaveform (std::shared_ptr<const WaveformData> data, double seconds, int deck);
        void clearWaveform();
        void setMarkers (const StoredDeckState& state, double seconds, int selected);
        void clearMarkers();
        void setPlayState (double position, bool isPlaying);

        juce::Rectangle<int> detailArea() const;
        juce::Rectangle<int> overviewArea() const;
        int gutterWidth() const;
        double overviewFractionAt (int x) const;
        double trackFractionAt (int x) const;
        int hitCue (juce::Point<int> p) const;
        int hitLoopEdge (juce::Point<int> p) const;
        void centreViewOn (double fraction);
        void resetCaches();

        void mouseMove (const juce::MouseEvent& e) override;
        void mouseExit (const juce::MouseEvent& e) override;
        void mouseDown (const juce::MouseEvent& e) override;
        void mouseDrag (const juce::MouseEvent& e) override;
        void mouseUp (const juce::MouseEvent& e) override;
        void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
        void paint (juce::Graphics& g) override;

        // State, readable by the panel and the tests; the strip alone writes it.
        std::shared_ptr<const WaveformData> waveform;
        double durationSeconds = 0.0;
        int deckIndex = 0;
        juce::Image detailImage, overviewImage;
        // Both images scaled to the screen, remade with them or when the density changes.
        juce::Image detailScreenImage, overviewScreenImage;
        double detailScreenPixelsPerSecond = 0.0;
        double detailCacheStart = 0.0, detailCacheEnd = -1.0;
        double detailCachePixelsPerSecond = 0.0;
        int detailCacheWidth = 0, detailCacheHeight = 0;
        int overviewCacheWidth = 0, overviewCacheHeight = 0;
        int cachedProfileRevision = -1;
        int cachedDeckIndex = -1;
        const WaveformData* cachedWaveform = nullptr;
        double playPosition = -1.0;
        double viewStart = 0.0;
        double viewLength = 1.0;
        double mainCue = -1.0;
        juce::uint32 mainCueColour = 0;
        juce::String mainCueLabel;
        std::array<double, hotCueCount> hotCues{ -1.0, -1.0, -1.0, -1.0, -1.0, -1.0, -1.0, -1.0 };
        std::array<juce::uint32, hotCueCount> hotCueColours{};
        std::array<juce::String, hotCueCount> hotCueLabels;
        juce::Array<LoopMarker> loops;
        int selectedLoop = -1;
        int loopEdgeDrag = 0;
        int draggedCue = -1;
        bool loopEdgeDragInOverview = false;
        bool panning = false;
        bool panMoved = false;
        int panStartX = 0;
        double panStartViewStart = 0.0;
        bool followPlayhead = true;
        bool playing = false;
        // Waveform renders done by paint, counted for the tests and benchmarks.
        int detailRenders = 0, overviewRenders = 0;

    private:
        bool inDetail (juce::Point<int> p) const;
        bool inLane (juce::Point<int> p) const;
        double pixelOf (double fraction, bool lane) const;
        void paintDetailWaveform (juce::Graphics& g, juce::Rectangle<int> d, int revision, juce::Colour c);
        void paintLoops (juce::Graphics& g, juce::Rectangle<int> d);
        void paintInOut (juce::Graphics& g, juce::Rectangle<int> d);
        void paintCueFlags (juce::Graphics& g, juce::Rectangle<int> d);
        void paintOverview (juce::Graphics& g, juce::Rectangle<int> v, int revision, juce::Colour c);
        void paintPlayButton (juce::Graphics& g);
    };

    // A note that follows the pointer inside the page; it never takes clicks.
    class HoverInfoPopup : public juce::Component
    {
    public:
        HoverInfoPopup();
        // Anchor and bounds in the parent's coordinates; an empty text or bounds hide it.
        void show (const juce::String& text, juce::Point<int> anchor, juce::Rectangle<int> bounds);
        void hide();
        void paint (juce::Graphics& g) override;
        const juce::String& getText() const noexcept { return text; }

        // Where show puts the popup for a text, a pointer and an area to stay inside.
        static juce::Rectangle<int> placement (const juce::String& text, juce::Point<int> anchor,
                                               juce::Rectangle<int> bounds);

    private:
        juce::String text;
    };

    // ---- menus: row menu, track replacement, deck loads, help and hover wiring ----
    // Menu ids of the row menu.
    enum RowMenuId
    {
        rowMenuPreview = 1,
        rowMenuReveal = 2,
        rowMenuDeckFirst = 10,
        rowMenuMoveUp = 20,
        rowMenuMoveDown = 21,
        rowMenuMoveFirst = 22,
        rowMenuMoveLast = 23,
        rowMenuRemove = 30,
        rowMenuFromLibrary = 40,
        rowMenuRoleFirst = 100,
        rowMenuNoPlaylist = 900,
        rowMenuNoOtherSet = 901,
        rowMenuPlaylistFirst = 1000,
        rowMenuSetFirst = 2000
    };
    static constexpr int rowMenuDeckCount = 4;
    static constexpr int rowMenuGlyphZone = 38;

    // A row as the menu saw it: later steps act only while the row still holds that track.
    struct RowTarget
    {
        int row = -1;
        int candidateIndex = -1;
        juce::int64 trackId = 0;
    };
    RowTarget rowTarget (int row) const;
    bool rowStillHolds (const RowTarget& target) const;

    // Where a click on a row opens its menu (row coordinates): anywhere for the right button, on
    // the menu glyph at the right end for the left; empty when the click only selects.
    static juce::Rectangle<int> rowMenuArea (bool rightButton, juce::Point<int> pointer, int rowWidth);
    juce::PopupMenu buildRowMenu (int row) const;
    void showRowMenu (int row, juce::Rectangle<int> screenArea);
    void handleRowMenuResult (int choice, const RowTarget& target);
    void openReplacementPicker (int row, juce::int64 playlistId, bool fromSet,
                                const juce::String& sourceName);
    void replaceRowTrack (int row, const TrackRow& track, bool takeState, const KvoPlaylistTrackState& state);
    // Loads the row's file into a deck; a deck that is playing is asked about first.
    void loadRowIntoDeck (const RowTarget& target, int deck);
    void showStripHoverInfo (juce::Point<int> stripPoint, double position, bool overview);
    void showHelpMessage();

private:
    friend struct SetCreatorMenusTestAccess;
    void wireMenusAndHelp();
    void loadRowFile (const RowTarget& target, int deck);

public:
    // 60 / bpm, 0 for a tempo that is not finite and positive.
    static double beatSeconds (double bpm);
    // A dragged loop edge kept inside the track and at least minGap away from the other edge.
    static double clampLoopEdge (double edge, bool isInEdge, double otherEdge, double minGap,
                                 double trackLength);

    static constexpr int canvasSectionCount = 8;
    std::array<juce::Rectangle<int>, canvasSectionCount> canvasSectionHeaders;
    std::array<juce::uint8, canvasSectionCount> canvasSectionCollapsed{};
    std::array<juce::Rectangle<int>, canvasSectionCount> canvasSectionCards;

    struct StateSnapshot
    {
        SetCandidateList candidates;
        setplan::Result result;
        int selectedRow = -1;
        juce::String statusText, warningText;
        int sourceId = 1, shapeId = 1, characterId = 2, keyModeId = 1, deckViewId = 1;
        double minutes = 60.0, bpmMin = 120.0, bpmMax = 130.0, preferredBpmStart = 0.0, preferredBpmEnd = 0.0;
        double energyStart = 0.35, energyMax = 0.95, energyEnd = 0.7, relief = 0.15, variety = 0.7,
               creativity = 0.5;
        int peaks = 2, artistDistance = 4, maxPerArtist = 3;
        bool strictBpm = false, noSameArtist = true, allowKeyClash = false;
        std::array<int, setplan::keyMoveTypeCount> keyMoveLimits{};
        std::array<int, setplan::variantTargetCount> variantTargets{};
        std::set<juce::String> preferredKeys, excludedKeys;
        bool profiMode = true;
        juce::int64 editingPlaylistId = 0;
        juce::String editingPlaylistName;
        std::map<juce::int64, StoredDeckState> cueStates;
        std::map<juce::int64, juce::String> keyOverrides;
        std::set<juce::int64> mandatoryIds, excludedIds;
        int revision = 0;
    };

    // One run's output, made on the planner thread and read only after the hand-over.
    struct GenerationOutput
    {
        std::shared_ptr<const std::vector<setplan::Candidate>> candidates;
        setplan::Result result;
        std::map<juce::int64, power::Contributors> contributors;
        int sourceRowCount = 0;
        double elapsedMs = 0.0;
    };

    // The controls, public for the tests and the later parts of the page.
    juce::Label titleLabel, reportLabel, statusLabel;
    juce::TextButton undoButton, redoButton, simpleModeButton, profiModeButton, helpButton, settingsButton,
        advancedRulesButton, reportButton;
    juce::ComboBox simpleSourceBox, simpleMinutesBox, simpleShapeBox, simpleBpmBox, simpleCharacterBox;
    KeyModeComboBox keyModeBox;
    juce::Viewport controlsViewport;
    ControlsCanvas controlsCanvas{ *this };
    juce::ComboBox sourceBox, shapeBox, characterBox;
    juce::TextButton mandatoryButton, excludeButton, resetButton;
    SliderWheelGate sliderWheelGate; // before the sliders: it outlives them
    juce::Slider minutesSlider, bpmRangeSlider, preferredBpmSlider, energyStartSlider, energyMaxSlider,
        energyEndSlider, peaksSlider, reliefSlider, artistDistanceSlider, maxPerArtistSlider, varietySlider,
        creativitySlider;
    juce::ToggleButton strictBpmToggle{ "strict" }, noSameArtistToggle{ "kein Artist in Folge" },
        allowKeyClashToggle{ "Key-Clashes erlauben" };
    juce::OwnedArray<juce::Label> captions, keyMoveLabels;
    juce::OwnedArray<juce::ComboBox> keyMoveLimitBoxes;
    juce::OwnedArray<HelpDot> helpDots;
    juce::ComboBox roleBox, keyOverrideBox, deckViewBox, loopLengthBox, savedLoopBox, loopRepeatBox;
    juce::TextEditor loopRepeatEditor;
    CueEditButton mainCueButton{ "CUE" };
    juce::TextButton clearCuesButton, cueSnapButton, loopInButton, loopOutButton, clearLoopButton,
        loopSnapButton, addLoopButton;
    juce::OwnedArray<CueEditButton> hotCueButtons;
    PreviewStrip previewStrip;
    HoverInfoPopup hoverPopup;
    juce::TextButton generateButton, variationButton, saveButton, headerSaveButton;
    juce::ListBox rowsList{ "setRows" };

    // Areas of the last layout.
    struct Areas
    {
        juce::Rectangle<int> footer, parameterRow, previewCard, energyCard, timeline, trackCard, keyWheelCard,
            inspector, inspectorBody, overviewBody, transitionBody, setCheckBody, overlayCard;
        std::array<juce::Rectangle<int>, 6> parameterCells;
        juce::Rectangle<int> cueRows; // the preview card's cue row, or its two rows
        int previewTextTop = 0;       // the track's line under the preview strip
    };
    const Areas& getAreas() const noexcept { return areas; }

    // ---- Inspector, charts and the page's mouse (SetCreatorPainters.cpp, SetCreatorMouse.cpp) ----
    static constexpr int inspectorTabCount = 4;
    // A tab's title keeps this far from each side of its tab, so that neighbours stand apart.
    static constexpr int inspectorTabTextInset = 6;
    static constexpr int keySegmentCount = 24;
    static constexpr int maxTimelineBlocks = 12;
    static constexpr int dragThresholdPx = 5;

    enum HoverKind
    {
        hoverNone = 0,
        hoverEnergyPoint = 1,
        hoverTransitionBadge = 2,
        hoverTimelineBlock = 3,
        hoverKeySegment = 4
    };

    // Painters of the single areas; each records the hit list that the mouse handling reads.
    void paintInspectorTabs (juce::Graphics& g, juce::Rectangle<int> area);
    void paintSetCheck (juce::Graphics& g, juce::Rectangle<int> bounds);
    void paintTransitionCard (juce::Graphics& g, juce::Rectangle<int> bounds);
    void paintKeyWheel (juce::Graphics& g, juce::Rectangle<int> bounds);
    void paintEnergyChart (juce::Graphics& g, juce::Rectangle<int> bounds);
    void paintTrackOverview (juce::Graphics& g, juce::Rectangle<int> bounds);
    void paintSetTimeline (juce::Graphics& g, juce::Rectangle<int> bounds);
    void paintListHeader (juce::Graphics& g, juce::Rectangle<int> bounds);
    void paintPreviewPane (juce::Graphics& g, juce::Rectangle<int> bounds);

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;

    // The inspector menu's answer: 1 opens the set report, 2 generates a new set.
    juce::PopupMenu buildInspectorMenu() const;
    void inspectorMenuChosen (int id);

    // The hover text of an item, empty when it names no row or segment.
    juce::String hoverTextFor (int kind, int row, int segment) const;
    // The set's length as the energy chart's time axis shows it: the rows' durations added up.
    double chartTotalSeconds() const;

    int getInspectorTab() const noexcept { return inspectorTab; }
    bool isInspectorCompact() const noexcept { return inspectorTab == 3; }
    bool isInspectorPinned() const noexcept { return inspectorPinned; }
    const std::array<juce::Rectangle<int>, inspectorTabCount>& getTabRects() const noexcept
    {
        return tabRects;
    }
    juce::Rectangle<int> getMenuButtonRect() const noexcept { return menuButtonRect; }
    juce::Rectangle<int> getPinButtonRect() const noexcept { return pinButtonRect; }
    const std::array<juce::Path, keySegmentCount>& getKeySegments() const noexcept { return keySegments; }
    const std::vector<juce::Rectangle<int>>& getChartPoints() const noexcept { return chartPoints; }
    const std::vector<juce::Rectangle<int>>& getTimelineBlocks() const noexcept { return timelineBlocks; }
    const std::vector<juce::Rectangle<int>>& getTimelineBadges() const noexcept { return timelineBadges; }
    bool isMarqueeActive() const noexcept { return marqueeActive; }
    int getHoverKind() const noexcept { return hoverKind; }
    int getHoverRow() const noexcept { return hoverRow; }
    int getHoverSegment() const noexcept { return hoverSegment; }
    const juce::String& getHoverText() const noexcept { return hoverText; }
    bool isDraggingRow() const noexcept { return rowDragging; }
    int getDragSource() const noexcept { return dragSource; }
    int getDragTarget() const noexcept { return dragTarget; }
    const std::set<juce::String>& getPreferredKeys() const noexcept { return preferredKeys; }
    const std::set<juce::String>& getExcludedKeys() const noexcept { return excludedKeys; }

private:
    void resetHover();
    void repaintHoverAreas();
    void updateHover (juce::Point<int> p);
    void pressKeySegment (int segment, bool exclude);
    int keySegmentAt (juce::Point<int> p) const;
    int dropTargetFor (juce::Point<int> p) const;
    const setplan::Candidate* rowCandidate (int row) const;
    double rowStartSeconds (int row) const;
    // The selected track's loaded cue state, analysed tempo and cover, when the page has them.
    const StoredDeckState* cueStateFor (juce::int64 trackId) const;
    double analysedTempo (juce::int64 trackId) const;
    const juce::Image* coverFor (juce::int64 trackId) const;

    // The page's background gradient within the graphics' clip.
    void fillPageBackground (juce::Graphics& g) const;

    struct TimelineLayout
    {
        juce::Rectangle<int> bounds;
        int n = 0, blockW = 0, blockH = 0;
        juce::Rectangle<int> block (int k) const;
    };
    TimelineLayout timelineLayout (juce::Rectangle<int> bounds) const;
    juce::Rectangle<int> timelineContent (const TimelineLayout& t, int k) const;
    void paintTimelineBlock (juce::Graphics& g, const TimelineLayout& t, int k, double start,
                             bool badgeHovered, bool blockHovered);
    void paintTimelineBlocks (juce::Graphics& g, const TimelineLayout& t, int first, int last, bool live);
    juce::uint64 timelineSignature (const TimelineLayout& t) const;

    int inspectorTab = 0;
    bool inspectorPinned = false;
    juce::Image timelineImage, wheelImage, chartImage;
    juce::uint64 timelineImageSignature = 0, wheelImageSignature = 0, chartImageSignature = 0;
    std::vector<juce::Point<float>> chartPointCentres;
    float chartPlotBottom = 0.0f;
    void drawKeyWheel (juce::Graphics& g, juce::Rectangle<int> bounds);
    // The page's key wheel card: the card, then the wheel 12 px and 10 px inside it.
    void paintKeyWheelCard (juce::Graphics& g, juce::Rectangle<int> card);
    void drawEnergyChart (juce::Graphics& g, juce::Rectangle<int> bounds);

public:
    // The energy chart's parts: the axis columns with their captions on top, the time axis at
    // the bottom and the plot between them.
    static constexpr int chartHeadingHeight = 13, chartAxisLabelHeight = 14;
    struct EnergyChartLayout
    {
        juce::Rectangle<int> energyColumn, bpmColumn, plot, timeLine;
    };
    static EnergyChartLayout energyChartLayout (juce::Rectangle<int> bounds);

private:
    static juce::uint64 themeSignature();
    static void mixHash (juce::uint64& hash, juce::uint64 value);
    static void mixHash (juce::uint64& hash, double value);
    std::array<juce::Rectangle<int>, inspectorTabCount> tabRects;
    juce::Rectangle<int> menuButtonRect, pinButtonRect;
    std::array<juce::Path, keySegmentCount> keySegments;
    std::vector<juce::Rectangle<int>> chartPoints, timelineBlocks, timelineBadges;
    int hoverKind = hoverNone, hoverRow = -1, hoverSegment = -1;
    juce::String hoverText;
    int dragSource = -1, dragTarget = -1;
    juce::Point<int> dragPressPoint;
    bool rowDragging = false;

public:
private:
    friend struct SetCreatorPanelTestAccess;
    friend struct SetCreatorSetsTestAccess;
    friend struct SetCreatorInspectorTestAccess;

    void buildProfiControls();
    void buildSimpleRow();
    void buildHeader();
    void buildActionsAndList();
    void buildRowEditor();
    void styleCombo (juce::ComboBox& box);
    void styleChromeButton (juce::TextButton& button);
    void addCaption (const juce::String& text);
    void styleValueSlider (juce::Slider& s, double min, double max, double step, double value,
                           const juce::String& suffix = {});
    void styleRangeSlider (juce::Slider& s, double min, double max, double step, double lo, double hi);
    void fillDeckViewBox();

    StateSnapshot takeSnapshot() const;
    void applySnapshot (const StateSnapshot& s);
    // Records the page for undo; changesSet false for a choice the set does not store (which
    // deck's waveform look the preview takes), so that it leaves the set saved.
    void pushUndo (bool changesSet = true);
    // The set differs from what it was: a status line that told of its saved state goes.
    void markEdited();
    void updateUndoButtons();

    void applyManualEdit (int row);
    void refreshStatusLine();
    void applySimpleChoice (juce::ComboBox& simple);
    void applyRoleChoice();
    void installOutput (int runId, const GenerationOutput& output, bool fromRun);
    // A custom-target run's contributor values, fetched in chunks before planning.
    struct ContributorFetch
    {
        int runId = 0;
        setplan::Params params;
        std::vector<TrackRow> rows;
        std::map<juce::int64, power::Contributors> contributors;
        std::vector<juce::int64> ids;
        size_t next = 0;
        double startMs = 0.0;
    };
    void fetchContributorChunk (std::shared_ptr<ContributorFetch> fetch);
    void planFromRows (int runId, setplan::Params params, std::vector<TrackRow> rows,
                       std::map<juce::int64, power::Contributors> contributors, double startMs);
    void stopPreview();
    juce::int64 selectedSourcePlaylist() const;

    // Operations that the later parts of the page fill in.
    void syncSimpleRow();
    void syncKeyMoveBoxes();
    void loadSources();

    //==============================================================================
    // Preview and cues (SetCreatorPreview.cpp, SetCreatorCues.cpp): per-track data asked of the
    // library once each, the pre-listen player for the selected row, and the row's cue, loop
    // and key editing.
public:
    // A track's stored tempo and the time of its grid's first beat (seconds).
    struct TrackGrid
    {
        double bpm = 0.0;
        double firstBeat = 0.0;
    };
    static constexpr int maxSavedLoops = 16;
    static constexpr int maxCueLabelLength = 48;
    static constexpr double minCueSeconds = 0.001;
    static constexpr double minLoopSeconds = 0.01;
    static constexpr double minAddLoopTrackSeconds = 0.02;
    static constexpr double fallbackLoopBeats = 4.0;
    static constexpr double fallbackLoopSeconds = 4.0;

private:
    void requestCover (juce::int64 trackId);
    void requestContributors (juce::int64 trackId);
    void requestWaveform (juce::int64 trackId);
    void requestDeckState (juce::int64 trackId);
    // The followed deck changed (or was reset): older waveform answers are dropped and the
    // selected row's waveform is asked for again.
    void restartWaveformRequests();
    void selectPreviewDeck (int deck);
    void refreshPreviewPane();
    void ensurePreviewLoaded();
    void togglePreview();
    void seekPreview (double normalisedPosition);
    double editingLength() const;
    double normalisedPreviewPosition() const;
    bool playerHoldsSelectedTrack() const;
    juce::int64 selectedTrackId() const; // 0 without a valid selected row
    const setplan::Candidate* selectedCandidate() const;
    void wirePreviewControls();

    // Cue and loop editing.
    bool cueEditAllowed() const;
    double rowTempo() const;
    double rowFirstBeat() const;
    double rowBeatSeconds() const;
    double snapToBeat (double t, double length) const;
    double snapLoopTime (double t, double length) const;
    static double recognisedLoopBeats (double beats);
    void storeCueState();
    void showCueState();
    void setCue (int cue, double normalisedPosition);
    void placeHotCueAt (double normalisedPosition);
    void clearCue (int cue);
    void clearAllCues();
    void setCueMetadata (int cue, const juce::String& text, juce::Colour colour);
    void addLoop();
    void deleteSelectedLoop();
    void setLoopEdgeAtPlayhead (bool isStart);
    void moveLoopEdge (bool isStart, double normalisedPosition);
    void applyLoopLength();
    void applyRepeatChoice();
    void applyKeyOverrideChoice();
    void applyRepeatEditorText();
    void selectSavedLoopChoice();
    void syncPrimaryLoop();
    StoredDeckState::SavedLoop* selectedLoopEntry();
    void updateSnapButtonTexts();
    void refreshRowEditor();
    juce::PopupMenu buildCueMenu() const;
    void handleCueMenuResult (int id, double normalisedPosition);
    void showCueMenu (double normalisedPosition, juce::Rectangle<int> screenArea);
    void showCueMetadataEditor (int cue, juce::Component& anchor);
    juce::Colour defaultCueColour (int cue) const;

    std::map<juce::int64, juce::Image> coverCache;
    std::map<juce::int64, std::shared_ptr<const WaveformData>> waveformCache;
    std::set<juce::int64> waveformRequested;
    std::map<juce::int64, TrackGrid> beatGrids;
    juce::int64 cueTrackId = 0; // the track whose state is in cueState, 0 = none
    StoredDeckState cueState;
    bool marqueeActive = false; // set by the set overview's painting while a label scrolls
    // Library requests sent and waveform answers taken, for the tests.
    int coverRequests = 0, deckStateRequests = 0, waveformAnswers = 0;
    friend struct SetCreatorPreviewTestAccess;

private:
    // ---- sets and rules ----
    void savePlaylist();
    void doSavePlaylist (const juce::String& name);
    void updateEditingPlaylist();
    std::vector<KvoPlaylistTrackState> buildTrackStates() const;
    std::vector<juce::int64> setTrackIds() const;
    // " Doppelt im Set, einmal gespeichert: <titles>" for tracks the set holds more than once
    // (the library keeps each once), empty when there are none.
    juce::String mergedTracksNote() const;
    void finishSave();
    void installSources (std::vector<LibraryDatabase::PlaylistInfo> list);
    int sourceItemFor (juce::int64 playlistId) const; // 1 ("Alle Tracks") when not listed
    // A stored role (by track id) is kept; the others are worked out from the set's energy curve.
    // The Key/BPM rules text saved with the set is shown again; without one (or with one that
    // cannot be read) the page keeps its own.
    void installPlaylistRows (juce::int64 playlistId, const juce::String& name,
                              const std::vector<TrackRow>& rows,
                              const std::map<juce::int64, juce::String>& storedRoles = {},
                              const juce::String& storedRules = {});
    // A set's candidates and rows as the page shows them, made from the library's rows on any
    // thread: at most maxSetTracks of them; tracksNamed counts the set's own.
    struct LoadedSet
    {
        std::shared_ptr<std::vector<setplan::Candidate>> candidates;
        setplan::Result result;
        size_t tracksNamed = 0;
    };
    // Empty when cancel is set on the way; progress (tracks done, tracks taken) now and then.
    static std::optional<LoadedSet> buildLoadedSet (const std::vector<TrackRow>& rows,
                                                    const std::map<juce::int64, juce::String>& storedRoles,
                                                    const setplan::Params& params,
                                                    const std::atomic<bool>& cancel,
                                                    const std::function<void (size_t, size_t)>& progress);
    void installLoadedSet (juce::int64 playlistId, const juce::String& name, LoadedSet set,
                           const juce::String& storedRules);
    void finishSetLoad();
    SetKeyBpmRules currentKeyBpmRules() const;
    void showKeyBpmRules (const SetKeyBpmRules& rules);
    // What a save keeps from its start for its last step: the Key/BPM rules shown then, the
    // revision it saves, the note on merged tracks and the two outcomes' messages.
    struct PendingSave
    {
        juce::String rules, merged, savedText, failedText;
        int revision = 0;
    };
    PendingSave pendingSave (const juce::String& savedText, const juce::String& failedText) const;
    // After the set's track states: its rules, then the status says whether both were stored.
    void saveRulesAndReport (juce::int64 setId, bool statesSaved, const PendingSave& save);
    void wireSetsAndRules();
    void toggleAdvancedRules();
    void applyCharacterChoice (juce::ComboBox& source, juce::ComboBox& mirror);
    void showVariantTargetsEditor (juce::Component& anchor);
    void applyVariantTargets (const std::array<int, setplan::variantTargetCount>& targets);
    void applyKeyMode (int modeId);
    void applyKeyMoveLimitChoice (int kind);
    juce::PopupMenu buildKeyMoveMenu() const;
    void showCustomKeyMoveMenu();
    void handleKeyMoveMenuResult (int id);
    bool keyMoveMenuOpen = false;
    bool previewShownPlaying = false; // the play state the preview card last drew
    void updateTrackRuleButtons();
    void openTrackPicker (bool exclude);
    void showTrackPicker (bool exclude, std::vector<TrackRow> rows);
    void closeActiveDialog();
    // Ends the page's call-out boxes and takes them off it (their modal callbacks delete them).
    void dismissCallOuts();
    // Opens a picker as the page's modal child window: the page itself runs modally, so a
    // window that is not modal would get neither clicks nor keys. The search field takes the
    // keyboard focus, so that typing filters at once.
    void launchPicker (std::unique_ptr<juce::Component> content, const juce::String& title,
                       juce::Point<int> minSize, juce::Point<int> maxSize, juce::Component& searchField);
    juce::Component::SafePointer<juce::DialogWindow> activeDialog; // the one open picker window
    // Lays the rules overlay's sections out for a canvas width; answers the height they take.
    int layoutRulesCanvas (int width);
    void paintRulesCanvas (juce::Graphics& g);

    void paintParameterCells (juce::Graphics& g);

public:
    // Where and in which font the inspector tabs and the parameter cells draw their titles.
    static setcreator::BoxTitle inspectorTabTitle (const juce::String& label, bool selected, int width);
    static juce::Rectangle<int> parameterTitleBox (juce::Rectangle<int> cell);
    static juce::Font parameterTitleFont (const juce::String& title, int width);
    // The footer's room for the set summary, between the rules button and the action buttons.
    juce::Rectangle<int> footerTextBox() const;
    static juce::Font footerSummaryFont (const juce::String& summary, int width);
    // The shortfall note under the summary, in the footer's text box.
    static setcreator::BoxTitle footerNoteLines (const juce::String& note, juce::Rectangle<int> box);
    // The preview card's info line: tempo, time and the waveform's mouse hints.
    juce::Rectangle<int> previewInfoBox() const;
    static juce::String previewInfoText (double bpm, const juce::String& time);
    static setcreator::BoxTitle previewInfoLines (const juce::String& info, juce::Rectangle<int> box);
    // Where the overview tab draws the cover, the track's texts, the cue summary and the role
    // row; a card too short for them stacked puts the role row beside the cover.
    struct OverviewBoxes
    {
        juce::Rectangle<int> cover, text, summary, caption, role;
    };
    static OverviewBoxes overviewBoxes (juce::Rectangle<int> body);
    // Where a timeline block draws its role, and whether the role fits there whole.
    juce::Rectangle<int> timelineRoleBox (int row) const;
    static juce::Font timelineRoleFont (const juce::String& role, int width);
    static bool timelineRoleFits (const juce::String& role, juce::Rectangle<int> box);
    // A block's tempo line: "120.0 BPM" made smaller to fit the block, the bare number where even
    // the smallest size is too wide; never cut.
    juce::Rectangle<int> timelineTempoBox (int row) const;
    static juce::String timelineTempoText (double bpm, int width);
    static juce::Font timelineTempoFont (const juce::String& text, int width);
    static juce::Font listHeaderFont (const juce::String& title, int width);

private:
    void paintFooter (juce::Graphics& g);

    LibraryService& library;
    juce::int64 pendingPlaylistId = 0;
    juce::String pendingPlaylistName;
    juce::int64 editedSetId = 0; // the saved set the page edits
    juce::String setName;
    int deckCount = minDecks;

    bool profiMode = true;
    bool advancedRulesOpen = false;
    bool restoringState = false;
    // The revision of what the set stores: a new one for every edit of it, the snapshot's own
    // after an undo or redo; savedRevision is the one last loaded or saved.
    int editRevision = 0, savedRevision = 0, lastRevision = 0;
    // A status text that holds only for one revision of the set ("saved", "loaded").
    juce::String revisionStatus;
    int revisionStatusRevision = 0;
    std::vector<StateSnapshot> undoStack, redoStack;

    std::set<juce::int64> mandatoryIds, excludedIds;
    std::array<int, setplan::keyMoveTypeCount> keyMoveLimits{};
    std::array<int, setplan::variantTargetCount> variantTargets{};
    std::set<juce::String> preferredKeys, excludedKeys;

    std::vector<LibraryDatabase::PlaylistInfo> sources;
    SetCandidateList candidates;
    setplan::Result result;
    int selectedRow = -1;
    int dropTargetRow = -1;
    std::int64_t shownRowTrack = -1; // the track the selection handling last showed
    int shownRowCandidate = -1;      // and the candidate it came with
    juce::String statusText, warningText;
    int requestId = 0;
    int generationCount = 0;
    bool isGenerating = false;
    int contributorBatches = 0; // batch requests sent, for the tests
    int previewDeck = 0;
    juce::int64 previewTrackId = 0;
    int waveformGeneration = 0;
    double loopLengthBeats = 4.0;
    int loopRepeatCount = 16;
    int selectedLoop = -1;
    std::map<juce::int64, StoredDeckState> cueStates;
    std::map<juce::int64, juce::String> keyOverrides;
    std::map<juce::int64, power::Contributors> contributorCache;
    std::set<juce::int64> contributorRequested;

    Areas areas;
    std::unique_ptr<juce::TooltipWindow> tooltipWindow;

    // Opening a set: the status line says how far it is while any load runs; the sets are built
    // on a thread of the page's own, which the page stops (a build under way sees closing) before
    // it goes.
    juce::String setLoadText;
    int setLoadsRunning = 0;
    std::shared_ptr<std::atomic<bool>> closing = std::make_shared<std::atomic<bool>> (false);
    kelvo::BackgroundWorker setBuilder{ "Set laden", kelvo::BackgroundWorker::AtStop::dropWaiting };

public:
    // ---- Page scrolling (SetCreatorLayout.cpp) ----
    // A window too low for the cards (a 1280 x 800 screen) scrolls everything above the status
    // line and the footer, which stay put: the columns get at least this height, enough for the
    // timeline, five rows of the list and the set check's whole checklist.
    static constexpr int minListRows = 5;
    int getPageScroll() const noexcept { return pageScroll; }
    int getPageScrollRange() const noexcept { return pageScrollRange; }
    void setPageScroll (int offset);
    // The scrolling part of the page in page coordinates; its controls are clipped to it.
    juce::Rectangle<int> getContentView() const noexcept { return contentView; }
    juce::ScrollBar pageScrollBar{ true };

private:
    void setUpPageScrolling();
    void scrollBarMoved (juce::ScrollBar* bar, double newRangeStart) override;
    juce::Component scrollView; // parent of the scrolling controls, so that they are clipped
    juce::Rectangle<int> contentView;
    int pageScroll = 0, pageScrollRange = 0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (SetCreatorPanel)
    JUCE_DECLARE_NON_COPYABLE (SetCreatorPanel)
};
