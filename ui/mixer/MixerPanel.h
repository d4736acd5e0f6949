#pragma once

// The mixer between the deck columns: a tab bar (mixer, on-air, VFX live), one channel strip per
// deck, the master column (master gain, headphone blend and level, boost, limiter switch, master
// meters), the crossfader with its curve and side labels, and the phase meter of decks 1 and 2.
//
// Threads: message thread only. The panel holds no audio state: every control writes one atomic
// value of the AudioEngine or of a ChannelStrip the moment it moves, and the controls follow
// the engine's values on the panel's timer (a controller or AutoMix may have moved them), set
// without notification so that nothing is written back. Meters and the limiter switch poll the
// values the audio thread publishes on their own timers.

#include "ui/look/FrameTimer.h"
#include "ui/mixer/DetentSlider.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

#include <array>
#include <atomic>
#include <functional>
#include <memory>

class AudioEngine;
class ChannelStrip;

class MixerPanel : public juce::Component, public juce::Timer
{
public:
    enum View
    {
        mixerView = 0,
        onAirView = 1,
        vfxView = 3
    };

    class VUMeter;
    class AnalogVUMeter;
    class PhaseMeter;
    class LimiterIndicator;
    class BandPadButton;
    class StripComponent;
    class TabBar;
    class BoostButton;

    static constexpr int timerMs = 500;
    static constexpr int timerMsLowRes = 1000;
    static constexpr int autoMixTimerMs = 40;
    static constexpr int autoMixTimerMsLowRes = 100;

    explicit MixerPanel (AudioEngine& engine);
    ~MixerPanel() override;

    void setView (View page);
    View getView() const noexcept { return view; }
    void setOnAir (bool on);
    bool isOnAir() const noexcept { return onAir; }

    // Not owned; the main window keeps them and removes them before deleting them.
    void setOnAirPanel (juce::Component* panel);
    juce::Component* getOnAirPanel() const noexcept { return onAirPanel; }
    void setVfxMiniLivePanel (juce::Component* panel);
    juce::Component* getVfxMiniLivePanel() const noexcept { return vfxMiniLive; }

    // 1 the alternate (analog meter) layout, anything else the standard one.
    void setLayoutStyle (int style);
    int getLayoutStyle() const noexcept { return alternate ? 1 : 0; }
    // 4 when given 4, else 2.
    void setVisibleDeckCount (int count);
    int getVisibleDeckCount() const noexcept { return visibleDeckCount; }
    void setAutoMixActive (bool on);
    bool isAutoMixActive() const noexcept { return autoMixActive; }

    // Whether the main display's work area is at most 1920 x 1080; found from the primary display
    // when the panel is built, and set by tests.
    void setSmallDisplay (bool small);
    bool isCompact() const noexcept { return compact; }
    // The least height of a panel of that width whose four standard strips give their channel
    // faders the least travel, taking what they need from its margins and gaps; 0 in the layouts
    // whose faders do not depend on it (two decks, the alternate layout).
    int heightForFaderTravel (int width);

    // The audio-settings callback: receives the limiter state after a left click on the limiter
    // switch and after each change of the CUE/MIX or PHONES knob.
    std::function<void (bool)> onLimiterToggled;

    void refreshCrossfaderLabels();
    void updateTabVisibility();
    void updateMonitorAvailability (bool force);
    // Copies the engine's current values into every control without notification.
    void syncFromEngine();

    StripComponent& getStrip (int index) { return *strips[(size_t)juce::jlimit (0, 3, index)]; }
    // The union of the two master bars after the last layout, empty when they are not placed.
    juce::Rectangle<int> getMeterRectangle() const noexcept { return meterRect; }
    // The master meter's dB marks drawn beside it, top to bottom: a mark whose label would touch
    // the one above it is left out.
    struct ScaleLabel
    {
        juce::String text;
        juce::Rectangle<float> box;
    };
    std::vector<ScaleLabel> getDbScaleLabels() const;
    static juce::Font dbScaleFont();

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    void timerCallback() override;
    void restartTimer();
    void applyStripFlags();
    bool isCompactAt (int height, int margin) const;
    // The width of each of four strips in a panel of that width, and the height of all but the
    // strips in the standard panel.
    int stripsWidth (int width) const;
    int stripsOverhead (bool compactNow, int margins, int gapBelowTabs, int gapAboveRow) const;
    void layoutMasterColumn (juce::Rectangle<int> column, bool twoDecks);
    void layoutAlternate (juce::Rectangle<int> main, int contentWidth);
    void setupMasterKnob (juce::Slider& knob, juce::Label& label, const juce::String& text, double min,
                          double max, double defaultValue);

    AudioEngine& engine;
    std::array<std::unique_ptr<StripComponent>, 4> strips;
    std::unique_ptr<TabBar> tabBar;
    View view = mixerView;
    juce::Component* vfxMiniLive = nullptr;
    juce::Component* onAirPanel = nullptr;
    bool onAir = false;

    juce::Slider crossfader, masterKnob, cueMixKnob, phonesKnob;
    juce::ComboBox curveBox;
    juce::Label masterLabel, cueMixLabel, phonesLabel, sideALabel, sideBLabel;
    std::unique_ptr<BoostButton> boostButton;
    std::unique_ptr<VUMeter> meterLeft, meterRight;
    std::unique_ptr<AnalogVUMeter> analogMeter;
    std::unique_ptr<LimiterIndicator> limiter;
    std::unique_ptr<PhaseMeter> phaseMeter;

    bool monitorAvailable = false;
    bool autoMixActive = false;
    int visibleDeckCount = 4;
    bool alternate = false;
    bool smallDisplay = false;
    bool compact = false;
    juce::Rectangle<int> meterRect;
    std::array<juce::Rectangle<int>, 5> cells;

    // On a window the panel's refresh rides the program's tick (or the frames, under AutoMix).
    ui::FrameTimer frameTimer{ *this, *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MixerPanel)
};

//==============================================================================
// A vertical level bar: -60..0 dB linear in dB; rises at once, falls 18 % per tick.
class MixerPanel::VUMeter : public juce::Component, public juce::Timer
{
public:
    static constexpr float decay = 0.82f;
    static constexpr float floorLevel = 0.001f;
    static constexpr juce::uint32 masterColour = 0xff35c8d6;

    VUMeter (const std::atomic<float>& source, bool channel, juce::Colour colour);

    float getShownLevel() const noexcept { return shownLevel; }
    // LED segments of a master bar with the given inner height.
    static int segmentCount (int innerHeight);

    void paint (juce::Graphics& g) override;

private:
    void timerCallback() override;
    void drawBar (juce::Graphics& g, juce::Rectangle<float> inner, float fraction);
    void drawSegments (juce::Graphics& g, juce::Rectangle<float> inner, float fraction);

    const std::atomic<float>& source;
    const bool channel;
    const juce::Colour colour;
    float shownLevel = 0.0f;

    struct GradientCache
    {
        juce::Colour bottom, top, mid1, mid2;
        bool hasMiddle = false;
        juce::Rectangle<float> area;
        bool valid = false;
        juce::ColourGradient gradient;
    } cache;

    // Last: it goes first, before the members its refresh uses.
    ui::FrameTimer frameTimer{ *this, *this };
};

// Two needle instruments for the master (the alternate layout).
class MixerPanel::AnalogVUMeter : public juce::Component, public juce::Timer
{
public:
    static constexpr float attack = 0.48f;
    static constexpr float release = 0.075f;
    static constexpr float restLevel = 0.0005f;
    static constexpr float repaintDelta = 0.00005f;
    static constexpr juce::uint32 needleColour = 0xffdfc99e;

    AnalogVUMeter (const std::atomic<float>& left, const std::atomic<float>& right);

    float getShownLeft() const noexcept { return shownLeft; }
    float getShownRight() const noexcept { return shownRight; }
    bool hasImages() const noexcept { return face.isValid() && needle.isValid(); }

    void paint (juce::Graphics& g) override;

private:
    void timerCallback() override;
    void drawNeedle (juce::Graphics& g, float level, float position);

    const std::atomic<float>& left;
    const std::atomic<float>& right;
    juce::Image face, needle;
    float shownLeft = 0.0f, shownRight = 0.0f;

    // Last: it goes first, before the members its refresh uses.
    ui::FrameTimer frameTimer{ *this, *this };
};

// The beat-phase difference of decks 1 and 2 while both play.
class MixerPanel::PhaseMeter : public juce::Component, public juce::Timer
{
public:
    static constexpr double inPhase = 0.03;
    static constexpr double repaintDelta = 0.002;

    explicit PhaseMeter (AudioEngine& engine);

    bool isActive() const noexcept { return active; }
    double getShownDifference() const noexcept { return shownDifference; }

    void paint (juce::Graphics& g) override;

private:
    void timerCallback() override;

    AudioEngine& engine;
    double shownDifference = 0.0;
    bool active = false;

    // Last: it goes first, before the members its refresh uses.
    ui::FrameTimer frameTimer{ *this, *this };
};

// Switches the master limiter (left click) and shows when the master clipped; any click clears
// the clip light.
class MixerPanel::LimiterIndicator : public juce::Component,
                                     public juce::SettableTooltipClient,
                                     public juce::Timer
{
public:
    LimiterIndicator (std::atomic<bool>& clip, std::atomic<bool>& limiter);

    std::function<void (bool)> onToggle;

    bool getShownClip() const noexcept { return shownClip; }
    bool getShownLimiter() const noexcept { return shownLimiter; }

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;

private:
    void timerCallback() override;

    std::atomic<bool>& clip;
    std::atomic<bool>& limiterFlag;
    bool shownClip = false;
    bool shownLimiter = true;

    // Last: it goes first, before the members its refresh uses.
    ui::FrameTimer frameTimer{ *this, *this };
};

// A band's on/off pad under its knob.
class MixerPanel::BandPadButton : public juce::Button
{
public:
    BandPadButton();

    juce::Colour padColour{ 0xff35c8d6 };
    juce::String labelText;

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;
};

// One deck's column: trim, three bands with kill pads, the colour filter, headphone cue, the
// channel fader with its meter and the crossfader assignment.
class MixerPanel::StripComponent : public juce::Component
{
public:
    StripComponent (AudioEngine& engine, int deckIndex, int deckNumber, juce::Colour deckColour,
                    const juce::String& name);
    ~StripComponent() override;

    void setCueAvailable (bool available);
    void syncFromEngine();
    void refreshAssignButton();

    // Lays the strip out again and repaints when a flag changed.
    void setLayoutFlags (bool wide, bool mirrored, bool alternate);
    bool isWide() const noexcept { return wide; }
    bool isMirrored() const noexcept { return mirrored; }
    bool isAlternate() const noexcept { return alternate; }
    void setSmallDisplay (bool small) { smallDisplay = small; }
    bool isCompact() const;
    bool isCompactAt (int height) const;
    // The least height of a standard strip of that width whose channel fader keeps its least
    // travel with the smallest knobs; 0 for the wide and alternate strips.
    int heightForFaderTravel (int width);

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    void layoutStandard();
    void layoutWide();
    void layoutAlternate();
    void writeBand (int band);

    AudioEngine& engine;
    const int deckIndex;
    const int deckNumber;
    ChannelStrip& channel;
    const juce::String name;
    const juce::Colour deckColour;
    bool wide = false, mirrored = false, alternate = false;
    bool smallDisplay = false;

    DetentSlider trim, high, mid, low, colour;
    juce::Slider fader;
    juce::Label trimLabel, highLabel, midLabel, lowLabel, colourLabel;
    std::array<std::unique_ptr<BandPadButton>, 4> pads;
    juce::TextButton cueButton;
    std::unique_ptr<VUMeter> meter;
    juce::TextButton assignButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StripComponent)
};

class MixerPanel::TabBar : public juce::Component
{
public:
    TabBar();

    std::function<void (View)> onTabSelected;

    void setSelectedView (View page);
    int getSelectedView() const noexcept { return selected; }
    void setOnAir (bool on);
    int tabAt (int x) const;
    juce::String tabText (int tab) const;

    void paint (juce::Graphics& g) override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;

private:
    int selected = 0;
    int hovered = -1;
    bool onAir = false;
};

class MixerPanel::BoostButton : public juce::Button
{
public:
    BoostButton();
    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;
};
