#pragma once

// One deck's four separated stems (vocals, drums, bass, melody) as lanes with solo, mute, pan,
// volume and a small waveform, and a column with the stem mode, master, effect target and the
// compute button. The controls become the deck's stem gains, balances, mix flag and filtered
// stem (Deck::stemControls), which the audio thread reads once per block.
//
// Threads: message thread only; it never opens a stem cache file (the engine checks caches on
// its own thread). Stem results and cache checks come from the StemEngine's workers as posted
// callbacks; each is checked against the request generation and the deck's track object, so
// a superseded or foreign result does nothing.
//
// Files: StemDeckView.cpp (controls, mix, layout, timer, seek), StemDeckViewCompute.cpp
// (requests, installing stems, envelopes, stored state), StemDeckViewPaint.cpp (drawing).

#include "ui/look/FrameTimer.h"
#include <juce_audio_basics/juce_audio_basics.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class AudioEngine;
class Deck;
class StemEngine;
struct LoadedTrack;

class StemDeckView : public juce::Component, public juce::Timer
{
public:
    static constexpr int numStems = 4;
    static constexpr int timerMs = 33;
    static constexpr int lowResTimerMs = 50;
    static constexpr float maxGain = 4.0f;
    static constexpr double maxVolume = 1.25;
    static constexpr double maxMaster = 1.25;

    // Stem modes (ids of the mode box).
    enum Mode
    {
        separate = 1,
        instrumental = 2,
        acapella = 3,
        mixOff = 4
    };

    // Compute states.
    enum ComputeState
    {
        idle = 0,
        computing = 1,
        loadingCache = 2,
        ready = 3,
        failed = 4
    };

    StemDeckView (AudioEngine& engine, int deckIndex, juce::Colour deckColour);
    ~StemDeckView() override;

    void applyStemMix();
    void applyFxTarget();
    void setActive (bool shown);
    bool isActive() const noexcept { return active; }

    // Set by the owner while AutoMix drives this deck's stems; the view then does not publish.
    bool externallyDriven = false;

    void computeStems();
    void resetForNewTrack();
    void onStemsReady (std::shared_ptr<juce::AudioBuffer<float>> buffer);
    void setStatusText (const juce::String& text);
    // The message with every absolute path cut to its file name, as the status shows an error.
    static juce::String withFileNamesOnly (const juce::String& message);
    void rebuildEnvelopes();

    void loadState (juce::PropertiesFile* file);
    void saveState (juce::PropertiesFile* file);

    // Read-outs for the owner and the tests.
    int getComputeState() const noexcept { return computeState; }
    float getProgress() const noexcept { return progress; }
    juce::String getStatusText() const { return statusLabel.getText(); }
    bool hasStems() const noexcept { return stems != nullptr; }
    juce::int64 getRequestGeneration() const noexcept { return requestGeneration; }
    // A cache check asked of the stem engine has not answered yet.
    bool isCheckingCache() const noexcept { return pendingCacheChecks > 0; }
    int getStemMode() const noexcept { return stemMode; }
    float getMasterGain() const noexcept { return masterGain; }
    const std::vector<float>& getEnvelope (int stem) const { return envelopes[(size_t)(stem & 3)]; }
    juce::Rectangle<int> getWaveRect (int stem) const { return waveRects[(size_t)(stem & 3)]; }
    juce::Rectangle<int> getIconBox (int stem) const { return iconBoxes[(size_t)(stem & 3)]; }

    // The status line while a separation reports its progress (0..1).
    static juce::String progressStatus (float fraction);

    // The view's settings keys: "stemDeck" + deck index + name.
    juce::String stateKey (const juce::String& name) const;

    static juce::Colour lighterVariant (juce::Colour c);
    static juce::Colour stemColour (int stem);

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void timerCallback() override;

    void drawLoopRegion (juce::Graphics& g, double start, double end, int index, int repeatCount,
                         int remaining, bool isActive, bool isSaved) const;
    static void drawStemIcon (juce::Graphics& g, juce::Rectangle<float> area, int stem, juce::Colour colour);

private:
    struct Lane
    {
        juce::Label nameLabel;
        juce::Label valueLabel;
        juce::TextButton soloButton{ "S" };
        juce::TextButton muteButton{ "M" };
        juce::Slider panKnob;
        juce::Slider volumeSlider;
    };

    void save();
    // One lane's controls and waveform in its row (top y, height h, between left and right).
    void layoutFullLane (int stem, int left, int right, int y, int h);
    void layoutTwoLineLane (int stem, int left, int right, int y, int h);
    static int fullRowFixedWidth (int buttonSide);
    // The width the widest lane name takes in its label's font.
    int nameWidthNeeded();
    int statusLinesFor (int columnWidth) const;
    void layoutPackedColumn (juce::Rectangle<int> column);
    void seekTo (juce::Point<int> pos);
    void applyStemColours();
    void showIdle (const juce::String& status);
    void requestStems (const std::shared_ptr<LoadedTrack>& track, bool lowRes);
    // Asks the stem engine whether the track's cache is valid; `then` runs on the message
    // thread with the answer only while the view, its request generation and the deck's track
    // are unchanged.
    void whenCacheChecked (const std::shared_ptr<LoadedTrack>& track,
                           std::function<void (StemDeckView&, bool valid)> then);
    // The library wrote stems meanwhile: a view without stems takes its track's if they are
    // among them, as it would at the track's load.
    void takeStemsMadeElsewhere();
    void drawMarker (juce::Graphics& g, float mx, juce::Colour colour, const juce::String& text) const;
    // x of a position in seconds on the marker column.
    float timeToX (double seconds, double length) const;

    AudioEngine& engine;
    const int deckIndex;
    const juce::Colour deckColour;
    Deck& deck;
    StemEngine& stemEngine;

    std::array<Lane, numStems> lanes;
    std::array<juce::Rectangle<int>, numStems> iconBoxes;
    juce::Label stemModeLabel, masterLabel, stemFxLabel;
    juce::ComboBox modeBox;
    juce::ComboBox fxTargetBox;
    juce::TextButton fxOnButton{ "ON" };
    juce::Slider masterSlider;
    juce::TextButton computeButton;
    juce::Label statusLabel;

    std::shared_ptr<juce::AudioBuffer<float>> stems;
    std::array<std::vector<float>, numStems> envelopes;
    std::array<juce::Rectangle<int>, numStems> waveRects;
    // Peak of each run of peakBlock samples per stem, built once per stem buffer, so that a
    // resize does not scan the whole buffer again.
    static constexpr int peakBlock = 128;
    std::array<std::vector<float>, numStems> peakTable;
    const juce::AudioBuffer<float>* peakTableSource = nullptr;
    void buildPeakTable();
    bool active = false;
    float masterGain = 1.0f;
    int stemMode = separate;
    int computeState = idle;
    float progress = 0.0f;
    juce::PropertiesFile* settingsFile = nullptr;
    int colourRevision = -1;
    juce::int64 requestGeneration = 0;
    int pendingCacheChecks = 0;
    std::uint32_t batchCachesSeen = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StemDeckView)

    // Last: it goes first, before the members its refresh uses.
    ui::FrameTimer frameTimer{ *this, *this };
};
