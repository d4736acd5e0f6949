#pragma once

// The mixer's ON AIR page: on-air state and time, target, form, master level bars, buffer and
// loss counters, the last error, and stop and (re)start buttons. It only reads the service and
// calls its start and stop.

#include "streaming/StreamingService.h"
#include "ui/look/FittedMessageLabel.h"
#include "ui/look/FrameTimer.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace streaming
{
class OnAirPanel : public juce::Component, public juce::Timer
{
public:
    static constexpr int ticksPerSecond = 20;
    static constexpr int lowResourceTicksPerSecond = 5;
    static constexpr float levelFallFactor = 0.86f;
    static constexpr int maxAddressChars = 52;
    static constexpr int shortenedAddressChars = 49;

    explicit OnAirPanel (StreamingService& service);
    ~OnAirPanel() override;

    void refreshStatus (bool force);

    void paint (juce::Graphics&) override;
    void resized() override;

    juce::Label& getTitleLabel() noexcept { return title; }
    juce::Label& getTimeLabel() noexcept { return time; }
    juce::Label& getAddressLabel() noexcept { return address; }
    juce::Label& getFormatLabel() noexcept { return format; }
    juce::Label& getBufferLabel() noexcept { return buffer; }
    ui::FittedMessageLabel& getErrorLabel() noexcept { return errorLine; }
    juce::TextButton& getStopButton() noexcept { return stopButton; }
    juce::TextButton& getStartButton() noexcept { return startButton; }
    float getLevel (int channel) const noexcept { return channel == 0 ? levelLeft : levelRight; }

    static juce::String formatOnAirTime (double seconds);

    void timerCallback() override { refreshStatus (false); }

private:
    StreamingService& service;
    juce::Label title, time, address, format, buffer;
    ui::FittedMessageLabel errorLine;
    juce::TextButton stopButton, startButton;
    int lastStatus = StreamingService::offline;
    juce::uint32 lastGeneration = 0;
    float levelLeft = 0.0f, levelRight = 0.0f;
    // What the time and buffer lines last showed.
    struct ShownCounters
    {
        double onAirSeconds = -1.0;
        juce::int64 buffered = -1, dropped = -1;
        int language = -1;
        bool busy = false;
        bool operator== (const ShownCounters& o) const noexcept
        {
            return onAirSeconds == o.onAirSeconds && buffered == o.buffered && dropped == o.dropped &&
                   language == o.language && busy == o.busy;
        }
    };
    ShownCounters shownCounters;

    // Last: it goes first, before the members its refresh uses.
    ui::FrameTimer frameTimer{ *this, *this };
};
} // namespace streaming
