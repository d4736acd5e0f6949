#pragma once

// The pad deck view: a 4 x 4 grid of pads and a control column. In HOT CUE mode pads 1 to 8
// press, release and delete the deck's hot cues; in SAMPLER mode the pads play the samples of
// the deck's pad player (four banks of 16), shaped by five knobs.
//
// Threads: message thread only. Pad presses reach the audio thread through the pad player's
// event queue, hot cues through the deck's command queue, the knobs as single atomic stores.

#include "ui/look/FrameTimer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

class AudioEngine;
class Deck;
class PadPlayer;

class PadDeckView : public juce::Component, public juce::Timer
{
public:
    static constexpr int numPads = 16;
    static constexpr int numBanks = 4;
    static constexpr int numHotCuePads = 8;
    static constexpr int timerMs = 1000 / 30;
    static constexpr int lowResTimerMs = 1000 / 20;

    enum Mode
    {
        hotCueMode = 0,
        samplerMode = 1
    };

    class Pad : public juce::Component
    {
    public:
        Pad (PadDeckView& owner, int index);
        void mouseDown (const juce::MouseEvent& e) override;
        void mouseUp (const juce::MouseEvent& e) override;
        void paint (juce::Graphics& g) override;

        PadDeckView& owner;
        const int index;
        bool lit = false;
        bool loaded = false;
    };

    struct Knob
    {
        juce::Slider slider;
        juce::Label caption;
    };

    PadDeckView (AudioEngine& engine, int deckIndex, juce::Colour deckColour);
    ~PadDeckView() override;

    // Keeps the settings file for later saves and restores mode, bank, knobs and the filter
    // choice from it.
    void loadState (juce::PropertiesFile* file);
    void saveState (juce::PropertiesFile* file);

    // Sample pads (PadDeckViewSamples.cpp). The pad menu of SAMPLER mode: 1 opens the sample
    // chooser, 2 empties the pad in the bank that was current when the menu opened.
    enum PadMenuId
    {
        loadSampleId = 1,
        clearPadId = 2
    };
    juce::PopupMenu createPadMenu (int padIndex) const;
    void handlePadMenuResult (int result, int padIndex, int bank);
    // Decodes the file into the pad of the bank current now; a file that fails changes nothing.
    void loadSampleIntoPad (int padIndex, const juce::File& file);
    void clearPad (int bank, int padIndex);
    // The name a pad shows for a file path: the file name up to its last dot.
    static juce::String sampleNameFromPath (const juce::String& path);
    const juce::String& getSampleSource (int bank, int padIndex) const
    {
        return sampleSources[(size_t)(bank & 3)][(size_t)(padIndex & 15)];
    }

    int getMode() const noexcept { return mode; }
    int getBank() const;
    Pad& getPad (int index) { return *pads[(size_t)(index & 15)]; }
    juce::String getPadLabel (int padIndex) const;
    bool padHasContent (int padIndex) const;
    bool isCompact() const noexcept { return compact; }

    // "Pack laden": the built-in drum pack into the current bank's pads that hold no sample file
    // (PadDeckViewBuiltInPack.cpp).
    void generateBuiltInPack();

    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

private:
    friend class Pad;
    friend struct PadDeckViewTestAccess;

    void triggerPad (int padIndex, bool down);
    void showSampleMenu (int padIndex);
    void openSampleChooser (int padIndex);
    void saveSamples (juce::PropertiesFile& file) const;
    void restoreSamples (juce::PropertiesFile& file);
    void showPadMenu (int padIndex);
    void refreshPads();
    void updateControlVisibility();
    static void fitCaption (juce::Label& caption);
    void stepBank (int delta);
    void setupKnob (Knob& knob, const juce::String& caption, double minimum, double maximum,
                    double defaultValue, std::function<void (double)> onChange);
    static void styleSectionLabel (juce::Label& label);
    void saveIfSet();
    juce::Colour padColourFor (int padIndex) const;
    int slotOf (int padIndex) const;

    AudioEngine& engine;
    const int deckIndex;
    const juce::Colour deckColour;
    PadPlayer& padPlayer;
    Deck& deck;

    juce::OwnedArray<Pad> pads;
    juce::Label modeCaption, bankCaption, fxCaption;
    juce::ComboBox modeBox;
    juce::ComboBox fxBox;
    juce::TextButton prevBankButton{ "<" }, nextBankButton{ ">" };
    juce::TextButton packButton;
    juce::Label bankLabel;
    Knob volumeKnob, pitchKnob, panKnob, filterKnob, resoKnob;
    int mode = hotCueMode;
    std::array<std::array<juce::String, numPads>, numBanks> sampleNames;
    std::array<std::array<juce::String, numPads>, numBanks> sampleSources;
    std::unique_ptr<juce::FileChooser> fileChooser;
    juce::PropertiesFile* settingsFile = nullptr;
    int lastColourRevision = -1;
    bool restoring = false;
    bool compact = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PadDeckView)

    // Last: it goes first, before the members its refresh uses.
    ui::FrameTimer frameTimer{ *this, *this };
};
