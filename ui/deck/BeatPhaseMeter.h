#pragma once

// A narrow strip that shows where this deck stands in its bar and beat (bottom row) and where
// the sync master stands (top row), turning orange or red when the two drift apart.

#include "ui/look/FrameTimer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <tuple>

class AudioEngine;
class Deck;

class BeatPhaseMeter : public juce::Component, public juce::SettableTooltipClient, private juce::Timer
{
public:
    static constexpr int fillSteps = 64;
    static constexpr int timerMs = 33;
    static constexpr int lowResourceTimerMs = 50;
    static constexpr double beatDriftLimit = 0.15; // of a beat
    static constexpr double barDriftLimit = 0.5;   // beats

    enum Warning
    {
        inPhase = 0,
        barsMisaligned = 1,
        beatsDrifting = 2
    };

    struct State
    {
        bool hasPhase = false;
        bool noBar = false;
        int beat = -1;
        int fill = 0;
        bool masterValid = false;
        int masterBeat = -1;
        int masterFill = 0;
        int warning = inPhase;

        bool operator== (const State& o) const noexcept
        {
            return hasPhase == o.hasPhase && noBar == o.noBar && beat == o.beat && fill == o.fill &&
                   masterValid == o.masterValid && masterBeat == o.masterBeat && masterFill == o.masterFill &&
                   warning == o.warning;
        }
        bool operator!= (const State& o) const noexcept { return !(*this == o); }
    };

    BeatPhaseMeter (AudioEngine& engine, int deckIndex, juce::Colour deckColour);
    ~BeatPhaseMeter() override;

    State computeState() const;
    // The state of one deck against a master; the same deck as master gives no master row.
    static State computeState (const Deck& deck, const Deck& master);

    static int beatSegment (double phase) noexcept;
    static double clampUnit (double x) noexcept;

    const State& getState() const noexcept { return state; }
    void paint (juce::Graphics& g) override;

    // Runs one timer step; returns true when the state changed.
    bool refresh();

private:
    void timerCallback() override;
    // This deck's and the sync master's revisions and which deck is master.
    std::tuple<std::uint32_t, std::uint32_t, int> revisionKey() const;

    AudioEngine& engine;
    Deck& deck;
    const juce::Colour deckColour;
    State state;
    std::tuple<std::uint32_t, std::uint32_t, int> restKey; // the key when the meter went to rest

    // Last: it goes first, before the members its refresh uses.
    ui::FrameTimer frameTimer{ *this, *this };
};
