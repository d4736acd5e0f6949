#pragma once

// One deck's panel in the main window: labels, tempo column, loop and beat-jump rows, key and
// sync controls, the transport row with hot-cue pads, and the jog display, waveforms, pad deck
// and stem deck it owns. The deck is the single source of truth: controls write deck flags and
// post DeckCommands, and the 50 ms timer mirrors what the deck publishes back into the controls.
//
// Split by concern: DeckPanel.cpp (construction, layout), DeckPanelButtons.cpp (the drawn
// buttons and pads), DeckPanelControls.cpp (what each control does), DeckPanelRefresh.cpp (the
// timer), DeckPanelPaint.cpp (painting and drops).
//
// Threads: message thread only.

#include "core/StoredDeckState.h"
#include "ui/look/BackdropCache.h"
#include "ui/look/FrameTimer.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class AudioEngine;
class Deck;
class LibraryService;
struct LoadedTrack;
class CircularDeckDisplay;
class LcdDeckDisplay;
class BeatPhaseMeter;
class PadDeckView;
class StemDeckView;

class DeckPanel : public juce::Component,
                  public juce::FileDragAndDropTarget,
                  public juce::DragAndDropTarget,
                  public juce::Timer
{
public:
    static constexpr int refreshIntervalMs = 50;
    static constexpr int saveDelayMs = 600;
    static constexpr int numLoopSizes = 11;
    static constexpr int initialLoopSizeIndex = 7; // 4 beats
    static constexpr int numAutoLoopButtons = 5;
    static constexpr int firstAutoLoopIndex = 5; // 1 beat
    static constexpr int maxJumpWidth = 8;
    static constexpr double bendDownFactor = 0.96;
    static constexpr double bendUpFactor = 1.04;
    static constexpr double nudgeStepBpm = 0.1;
    static constexpr int viewRadioGroup = 23856;
    static constexpr int fullLayoutMinWidth = 800;
    // Below this height the stem view's right column does not stack at its full heights; the panel
    // then keeps this much frame above and below and these gaps around its rows.
    static constexpr int lowStemPanelHeight = 266;
    static constexpr int lowStemFrame = 6;
    static constexpr int lowStemGap = 2;
    static constexpr int minPadWidth = 14, padGapWide = 4, padGapNarrow = 2;
    static constexpr int dropNoticeMs = 4000;
    static const std::array<double, numLoopSizes> loopSizes;

    DeckPanel (AudioEngine& engine, LibraryService& library, int deckIndex, juce::AudioThumbnailCache& cache);
    ~DeckPanel() override;

    int getDeckIndex() const noexcept { return deckIndex; }

    // The clock of the refresh, the pulse and the notices, in milliseconds: the program's
    // counter unless given (tests step their own).
    using Clock = std::function<std::uint32_t()>;
    void setClock (Clock clock);
    std::uint32_t nowMs() const { return clock != nullptr ? clock() : juce::Time::getMillisecondCounter(); }
    // A cue change waits for its quiet time before it is saved.
    bool isSavePending() const noexcept { return savePending; }
    Deck& getDeck() const noexcept { return deck; }

    // 2 or 4; a changed value lays the panel out again.
    void setDeckView (int view);
    int getDeckView() const noexcept { return visibleDeckCount; }

    //==============================================================================
    // Stored panel state and the jog background (DeckPanelState.cpp)

    // Leaving the editor stores the grid of a library track as the user's.
    void setGridEditMode (bool on);
    bool isGridEditMode() const noexcept { return gridEdit; }
    std::function<void (bool)> onGridEditModeChanged;

    // 0 deck view, 1 pad view, 2 stem view; saved as "deckMode" + deck index when save is set.
    void setDeckMode (int mode, bool save);
    int getDeckMode() const noexcept { return deckMode; }
    // While AutoMix drives this deck's stems, the stem view neither publishes nor clears them.
    void setStemViewExternallyDriven (bool driven);
    bool isStemViewExternallyDriven() const noexcept { return stemViewAutoMix; }

    // Keeps the settings file (it must outlive the panel) and restores mode and jog background.
    void loadState (juce::PropertiesFile* file);

    void chooseJogBackground();
    void openKlipySearch();
    void resetJogBackground();
    // What the file chooser and the GIF search deliver: an existing file that loads becomes the
    // jog background and is stored as "jogBg" + deck index; one that does not load is refused
    // with a notice and stores nothing; an empty path, a folder or a missing file is ignored.
    void applyJogBackground (const juce::File& file);
    // Shows an existing file as the jog background for this run only, storing nothing.
    void showJogBackground (const juce::File& file);
    bool hasJogBackground() const;
    // A chosen background is still being decoded (off the message thread).
    bool isLoadingJogBackground() const;
    juce::Component* getKlipySearchWindow() const noexcept { return klipyWindow.getComponent(); }
    // The folder "JogGifCache" in the user data folder.
    static juce::File gifCacheFolder();

    void setDeckControlsVisible (bool show);
    // True while the layout is the full one (wide panel, deck view).
    bool isFullLayout() const noexcept { return fullLayout; }

    //==============================================================================
    // Tempo and loops (DeckPanelControls.cpp)

    void setTargetBpm (double bpm);
    void nudgeBpm (double delta);
    void applyTempoFromSlider();
    void setLoopSizeIndex (int index, bool apply);
    int getLoopSizeIndex() const noexcept { return loopSizeIndex; }
    int getJumpWidth() const noexcept { return jumpWidth; }
    double getBendFactor() const noexcept { return bendFactor; }
    static juce::String loopSizeLabel (double beats);
    static double loopSizeForIndex (int index);
    // The leading decimal number of a typed BPM ("," counts as "."), 0 when there is none.
    static double parseBpm (const juce::String& text);
    static juce::String deckNumberText (int deckIndex);

    //==============================================================================
    // Menus (DeckPanelMenus.cpp). Each is built by its create function and shown
    // asynchronously; its result goes to the matching handle function, which ignores 0.

    void showBeatgridMenu (juce::Component* anchor);
    void showLoopSizeMenu();
    void showKeyMenu();
    void showKeyShiftMenu();

    static constexpr int keyShiftRange = 6;
    static constexpr int keyShiftIdOffset = 206; // ids 200..212 for -6..+6
    static constexpr int firstMajorKeyId = 21;
    static constexpr int pitchRangeIdOffset = 100;
    static constexpr std::array<int, 4> pitchRanges{ 8, 10, 16, 50 };
    enum BeatgridMenuId
    {
        downbeatToPlayheadId = 1,
        doubleBpmId = 2,
        halveBpmId = 3,
        reanalyseId = 4,
        gridEditorId = 5,
        slipId = 6,
        quantizeId = 7,
        syncMasterId = 8,
        chooseBackgroundId = 30,
        resetBackgroundId = 31,
        searchGifId = 32
    };
    // What the beat-grid menu acts on: the track and grid as they were when it opened.
    struct BeatgridContext
    {
        juce::int64 trackId = 0;
        double bpm = 0.0;
        std::weak_ptr<LoadedTrack> track;
    };

    juce::PopupMenu createKeyShiftMenu() const;
    juce::PopupMenu createKeyMenu() const;
    BeatgridContext captureBeatgridContext() const;
    juce::PopupMenu createBeatgridMenu (const BeatgridContext& context) const;
    juce::PopupMenu createLoopSizeMenu() const;
    void handleKeyShiftResult (int result);
    void handleKeyResult (int result);
    void handleBeatgridResult (int result, const BeatgridContext& context);
    void handleLoopSizeResult (int result);
    // The key names of the key menu in wheel order (1A..12A, 1B..12B).
    static const std::array<const char*, 12> minorKeyNames, majorKeyNames;

    //==============================================================================
    // Refresh (DeckPanelRefresh.cpp)

    void timerCallback() override;
    int getSyncWarning() const noexcept { return syncWarning; }

    //==============================================================================
    // Painting and drops (DeckPanelPaint.cpp)

    void paint (juce::Graphics& g) override;
    void resized() override;
    // The panel's own paint of area (in its coordinates) into g, for a child's kept backdrop; it
    // does not count as a paint of the panel.
    void paintBehind (juce::Graphics& g, juce::Rectangle<int> area);
    std::uint32_t getOwnPaintCount() const noexcept { return ownPaints; }

    bool isInterestedInDragSource (const SourceDetails& details) override;
    void itemDragEnter (const SourceDetails& details) override;
    void itemDragExit (const SourceDetails& details) override;
    void itemDropped (const SourceDetails& details) override;
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;
    bool isDragHovering() const noexcept { return dragHover; }
    // The refusal of a dropped file that is no audio, shown in the second line for a while.
    const juce::String& getDropNotice() const noexcept { return dropNotice; }

    // The audio file a drag description names ("filePath" of an object, or the text), or none.
    static juce::File droppedAudioFile (const juce::var& description);
    static bool isLoadableAudioPath (const juce::String& path);

    //==============================================================================
    // The drawn controls.

    class GearButton : public juce::Button
    {
    public:
        GearButton();
        void paintButton (juce::Graphics&, bool highlighted, bool down) override;
    };

    class EjectButton : public juce::Button
    {
    public:
        EjectButton();
        void paintButton (juce::Graphics&, bool highlighted, bool down) override;
    };

    // Pulses 20 times a second while the deck can start. Opaque, and drawn from kept pictures of
    // its faces with the panel behind them, so that a pulse repaints only the button and paints
    // nothing anew.
    class PlayButton : public juce::Button
    {
    public:
        static constexpr int pulsePeriodMs = 1100;
        explicit PlayButton (DeckPanel& owner);
        void paintButton (juce::Graphics&, bool highlighted, bool down) override;
        void mouseDown (const juce::MouseEvent&) override;
        bool pulse = false;
        // Before the press is judged: the deck may have become ready since the last refresh.
        std::function<void()> onPressStarting;
        // How often its faces were painted anew (a test seam).
        int getFacePaintCount() const noexcept
        {
            return restingFace.getPaintCount() + litFace.getPaintCount();
        }
        int getPaintCount() const noexcept { return paintCount; }

    private:
        DeckPanel& panel;
        ui::BackdropCache restingFace, litFace;
        juce::Image pulseFrame;
        int paintCount = 0;
    };

    class TinyIndicator : public juce::Button
    {
    public:
        TinyIndicator (const juce::String& text, juce::Colour lit);
        void paintButton (juce::Graphics&, bool highlighted, bool down) override;
        juce::Colour indicatorColour;
    };

    class HoldButton : public juce::TextButton
    {
    public:
        HoldButton() = default;
        explicit HoldButton (const juce::String& text) : juce::TextButton (text) {}
        void mouseDown (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        std::function<void()> onPressStarting, onPress, onRelease;
    };

    class HotcuePad : public juce::Component
    {
    public:
        HotcuePad (Deck& deck, int index, juce::Colour deckColour);
        void mouseDown (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;
        void refresh();

        bool isSet = false;
        bool isActive = false;
        std::uint32_t colour = 0;

    private:
        bool validIndex() const noexcept { return index >= 0 && index < 8; }
        Deck& deck;
        const int index;
        const juce::Colour deckColour;
    };

private:
    void createChildren();
    void wireControls();
    void styleControls();
    void layoutTopStrip (juce::Rectangle<int>& inner, bool ejectInStrip);
    void layoutInfoHeader (juce::Rectangle<int>& right, bool ejectInRow);
    void layoutModeButtons (juce::Rectangle<int> block, int firstWidth);
    // The tempo column: its buttons' rows, its width for a column of that height (wider by the
    // pitch fader's own lane when the fader's travel does not fit under the buttons), its layout.
    int tempoColumnRows() const;
    int tempoColumnWidth (int columnHeight);
    void layoutTempoColumn (juce::Rectangle<int> column);
    void layoutLoopRow (juce::Rectangle<int> row);
    void layoutBeatJumpRow (juce::Rectangle<int> row);
    void setDeckBpmButtonsVisible (bool show);

    void postSimple (int type, double a = 0.0);
    void toggleSyncFromIndicator();
    void onLoopActiveClicked();
    void cycleJumpWidth();
    void commitTypedBpm();
    void loadDroppedFile (const juce::File& file, juce::int64 playlistId);
    void showDropNotice (const juce::String& text);

    // Refresh steps.
    bool isUsable() const noexcept;
    void refreshNewTrack (const std::shared_ptr<LoadedTrack>& track);
    void refreshSaves (std::uint32_t now);
    void flushPendingSave();
    void refreshTexts (std::uint32_t now);
    // Everything the texts of refreshTexts show, as last shown.
    struct ShownTexts
    {
        const LoadedTrack* track = nullptr;
        int state = -1;
        juce::String loadError, dropNotice, key;
        int durationSeconds = -1, remainingSeconds = -1, warnPhase = 0;
        double effectiveBpm = -1.0;
        bool bpmFocused = false;
        int pitchRange = -1, keyShift = 0, language = -1;
        std::array<juce::uint32, 4> colours{};
        bool operator== (const ShownTexts&) const noexcept;
    };
    std::optional<ShownTexts> shownTexts;
    // The colours and texts the other refreshes last set (setting them costs a name lookup).
    juce::uint32 shownCueColour = 0;
    int shownMasterLanguage = -1;
    std::array<juce::uint32, 3> shownLoopColours{ ~0u, 0, 0 };
    void refreshTransport();
    void refreshSync();
    void refreshTempo();
    void refreshLoops();

    AudioEngine& engine;
    LibraryService& library;
    const int deckIndex;
    juce::AudioThumbnailCache& thumbnailCache;
    Deck& deck;
    const juce::Colour deckColour;

    int visibleDeckCount = 4;
    int deckMode = 0;
    bool gridEdit = false;
    bool stemViewAutoMix = false;
    bool fullLayout = false;
    bool modeButtonsInHeader = false;

    // Tempo and loop state.
    double bendFactor = 1.0;
    double syncedTempoRatio = 1.0;
    int loopSizeIndex = initialLoopSizeIndex;
    int jumpWidth = 1;

    // Refresh bookkeeping.
    std::shared_ptr<LoadedTrack> lastTrack;
    bool lastTrackSeen = false;
    juce::int64 coverTrackId = 0;
    bool playCounted = false;
    std::int32_t lastCueRevision = 0;
    bool savePending = false;
    Clock clock;
    std::uint32_t saveDeadline = 0;
    // The stored state as of the last cue change and the track it belongs to, so that a save
    // still pending when another track arrives goes to the right track.
    juce::int64 pendingSaveTrackId = 0;
    StoredDeckState pendingSaveState;
    int lastDeckState = -1;
    int jogDisplayType = 0;
    int syncWarning = 0;
    bool syncWasOn = false;

    // Painting geometry from resized().
    juce::Rectangle<int> jumpCaption;
    int jumpSeparatorX = 0;
    int infoSeparatorX1 = 0, infoSeparatorX2 = 0;
    bool dragHover = false;
    // Counts the panel's own paints: the play button's kept faces are stale after one (an idle
    // panel does not paint).
    std::uint32_t ownPaints = 0;
    bool paintingBackdrop = false;
    juce::String dropNotice;
    std::uint32_t dropNoticeUntil = 0;
    juce::PropertiesFile* settingsFile = nullptr;

    // Children, in construction order (destroyed in reverse).
    std::unique_ptr<CircularDeckDisplay> jogDisplay;
    std::unique_ptr<LcdDeckDisplay> lcdDisplay;
    std::unique_ptr<juce::Component> overviewWaveform, mainWaveform;
    juce::Label titleLabel, secondLabel, remainingLabel, durationLabel, keyLabel, pitchRangeLabel;
    juce::TextButton nudgeDown, nudgeUp;
    juce::TextEditor bpmField;
    std::array<juce::TextButton, 4> deckBpmButtons;
    juce::TextButton masterBpmButton;
    std::unique_ptr<TinyIndicator> syncIndicator, masterIndicator;
    std::unique_ptr<BeatPhaseMeter> phaseMeter;
    juce::TextButton slipButton, quantizeButton;
    juce::Slider pitchSlider;
    HoldButton bendDown, bendUp;
    juce::TextButton loopInButton, loopOutButton, loopSizeDown, loopSizeButton, loopSizeUp;
    std::array<juce::TextButton, numAutoLoopButtons> autoLoopButtons;
    juce::TextButton loopActiveButton, loopDoubleButton;
    juce::TextButton jumpBackFar, jumpBack, jumpWidthButton, jumpForward, jumpForwardFar;
    juce::TextButton keyLockButton, keyButton, keyShiftButton, bigSyncButton;
    EjectButton ejectButton;
    HoldButton cueButton;
    PlayButton playButton{ *this };
    GearButton gearButton;
    juce::OwnedArray<HotcuePad> hotcuePads;
    std::array<juce::TextButton, 3> viewButtons;
    std::unique_ptr<PadDeckView> padDeck;
    std::unique_ptr<StemDeckView> stemDeck;
    std::unique_ptr<juce::FileChooser> jogBackgroundChooser;
    juce::Component::SafePointer<juce::DialogWindow> klipyWindow;

    JUCE_DECLARE_WEAK_REFERENCEABLE (DeckPanel)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeckPanel)

    // Last: it goes first, before the members its refresh uses.
    ui::FrameTimer frameTimer{ *this, *this, ui::FrameTimer::Clock::programTick };
};
