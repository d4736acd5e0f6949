#pragma once

// The strip of one zoomed waveform row per deck under the status bar, all rows over the same
// span of real time so beats line up by eye. Over the rows: a bar ruler for deck 1, bar lines,
// one playhead line through the gaps, the phase comparison and SYNC/MASTER badges. The rows'
// views run no timers of their own; the strip refreshes them once per display frame.
//
// Threads: message thread only; deck values are the engine's published atomics.

#include "ui/look/FrameTimer.h"
#include "ui/waveform/WaveformView.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class AudioEngine;
class Deck;
class LibraryService;

struct BarMarker
{
    int x = 0;
    int barNumber = 0; // 1-based from the bar origin; there is no bar 0
    std::int64_t barIndex = 0;
    double time = 0.0;
};

// Bars over the window [start, end] drawn on widthPixels, thinned to powers of two of bars so
// that markers stand at least minSpacing pixels apart.
std::vector<BarMarker> computeBarMarkers (double start, double end, int widthPixels, double bpm,
                                          double barOrigin, double minSpacing);

class ParallelWaveformStrip : public juce::Component, private juce::Timer
{
public:
    static constexpr int numRows = 4;
    static constexpr int labelWidth = 74;
    static constexpr int topBarHeight = 16;
    static constexpr int rightMargin = 6;
    static constexpr int maxFramesPerSecond = 75;
    static constexpr int lowResourceFramesPerSecond = 30;
    static constexpr int coverTimerMs = 125;
    static constexpr int lowResourceTimerMs = 1000 / lowResourceFramesPerSecond;
    static constexpr int minOverlayWidth = 85;
    static constexpr int maxDeckNumberHeight = 27, minDeckNumberHeight = 8;
    static constexpr int badgeHeight = 9, badgeGap = 2, badgeInset = 8, badgeMinWidth = 43;

    // The deck number's font in the label column of a row that high.
    static juce::Font deckNumberFont (int rowHeight);
    static juce::Font badgeFont();
    // Where a row's SYNC and MASTER badges go, for the row view's bounds.
    struct BadgeBoxes
    {
        juce::Rectangle<int> sync, master;
    };
    static BadgeBoxes badgeBoxes (juce::Rectangle<int> row);
    static constexpr int testBenchStartDelayMs = 1500;
    static constexpr double testBenchSeekPosition = 0.45;

    struct Row
    {
        std::unique_ptr<WaveformView> view;
        juce::Colour colour;
        juce::String label;
        juce::Image cover;
        std::int64_t trackId = -1;
    };

    ParallelWaveformStrip (AudioEngine& engine, LibraryService& library);
    ParallelWaveformStrip (AudioEngine& engine, LibraryService& library, juce::AudioThumbnailCache& cache);
    ~ParallelWaveformStrip() override;

    // Rows shown: 2 for 0 or 1, else up to 4.
    void setVisibleDeckCount (int count);
    int getVisibleDeckCount() const noexcept { return visibleRowCount; }

    // The GRID button inside a row view asks to switch that deck's grid editor.
    std::function<void (int, bool)> onGridEditRequest;
    std::function<void (int, bool)>& onGridEditChanged = onGridEditRequest;
    // The deck panel's grid-edit state, mirrored into the row view.
    void setRowGridEdit (int row, bool on);
    bool isRowGridEdit (int row) const;

    // One display frame: hints, row refresh and the repaints the change needs.
    void updateFrame();
    // How often a frame of the window found something new and updated the strip.
    int getFrameUpdateCount() const noexcept { return frameUpdates; }
    void updateDownbeatHints();
    void zoomBy (double factor);
    void showGridMenu();
    static void applyGridMenuResult (int result);

    // Fetches a cover for a library track id; the default asks the library service.
    std::function<void (std::int64_t, std::function<void (const juce::Image&)>)> coverSource;

    // Reads "--striptracks=", "--stripplay" and "--stripzoom="; the constructor passes the
    // program's arguments. True when the bench loaded the decks.
    bool runTestBench (const juce::StringArray& arguments);

    // What the phase comparison draws: the line x, the reference x and, per row with a track,
    // its nearest beat's x, offset in beats, text, colour and label box.
    struct PhaseMark
    {
        int row = 0;
        int x = 0;
        double offset = 0.0;
        juce::String text;
        juce::Colour colour;
        juce::Rectangle<float> box;
    };
    struct PhaseComparison
    {
        bool drawn = false;
        int referenceX = 0;
        std::vector<PhaseMark> marks;
    };
    PhaseComparison computePhaseComparison() const;
    // The bar-phase hint last written into each row view, -1 for none.
    int getDownbeatHint (int row) const { return downbeatHints[(size_t)row]; }

    WaveformWindow deckWindow (int row) const;
    int rowPlayheadX (int row) const;
    const Row& getRow (int row) const { return rows[(size_t)row]; }
    juce::TextButton& getZoomOutButton() noexcept { return zoomOutButton; }
    juce::TextButton& getZoomInButton() noexcept { return zoomInButton; }
    juce::TextButton& getGridButton() noexcept { return gridButton; }

    void timerCallback() override;
    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;

private:
    struct DeckValues
    {
        int state = 0;
        double length = 0.0, display = 0.0, position = 0.0, ratio = 1.0, bpm = 0.0;
        double firstBeat = 0.0, firstDownbeat = -1.0, barOrigin = -1.0, beatPhase = -1.0;
        bool sync = false;
        bool hasTrack() const noexcept { return bpm > 0.0 && length > 0.0; }
    };

    void build();
    DeckValues readDeck (int row) const;
    double anchor() const;
    void onVerticalBlank();
    bool frameHasNews() const;
    // What a frame's update reads besides the rows' own views: the decks' revisions and sync
    // flags, the master, the layout and the strip's settings. Unchanged, and no row view with
    // news, a frame has nothing to do.
    static constexpr int restKeySize = 2 * numRows + 9;
    std::array<double, restKeySize> restKey() const;
    std::array<std::uint32_t, numRows> deckRevisions() const;
    void paintBarRuler (juce::Graphics& g, juce::Rectangle<int> area);
    void paintPhaseComparison (juce::Graphics& g);
    void paintBadges (juce::Graphics& g);
    int timeToStripX (int row, double time, int fallbackX) const;
    void startTestBenchPlayback (bool play);

    AudioEngine& engine;
    LibraryService& library;
    std::unique_ptr<juce::AudioThumbnailCache> ownCache;
    juce::AudioThumbnailCache& thumbnailCache;
    std::vector<Row> rows;
    int visibleRowCount = 2;
    std::array<int, numRows> downbeatHints{ -1, -1, -1, -1 };
    juce::TextButton zoomOutButton{ "-" }, zoomInButton{ "+" }, gridButton{ "GRID" };

    double lastLayoutSignature = -1.0;
    double lastPositionSum = -1.0;
    int lastBadgeState = -1;
    double lastFrameTime = -1.0;
    // Draws on every frame while something on the strip moves; rests off the frames otherwise.
    struct FrameClock : juce::Timer
    {
        explicit FrameClock (ParallelWaveformStrip& s) : strip (s) {}
        ParallelWaveformStrip& strip;
        void timerCallback() override { strip.onVerticalBlank(); }
    } frameClock{ *this };
    std::unique_ptr<ui::FrameTimer> frames;
    std::array<double, restKeySize> lastRestKey{};
    bool restKeyValid = false;
    int frameUpdates = 0;
    std::array<std::uint32_t, numRows> coverRevisions{}; // when the cover check went to rest

    // The test bench's delayed start; owned, so it dies with the strip.
    struct OneShot : juce::Timer
    {
        std::function<void()> action;
        void timerCallback() override
        {
            stopTimer();
            if (action != nullptr)
                action();
        }
    } benchStart;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParallelWaveformStrip)

    // Last: it goes first, before the members its refresh uses.
    ui::FrameTimer frameTimer{ *this, *this };
};
