#pragma once

// The record of one live stream's choices, a plain value that is copied wherever it goes.

#include <juce_data_structures/juce_data_structures.h>

namespace streaming
{
struct StreamingSettings
{
    static constexpr int rtmpFlv = 0;
    static constexpr int srtMpegTs = 1;
    static constexpr int icecastMp3 = 2;

    static constexpr int audioOnly = 0;
    static constexpr int desktopCapture = 1;
    static constexpr int windowCapture = 2;

    static constexpr int defaultAudioBitrate = 192;
    static constexpr int defaultVideoBitrate = 4500;
    static constexpr int defaultWidth = 1280;
    static constexpr int defaultHeight = 720;
    static constexpr int defaultFps = 30;
    static constexpr const char* defaultPreset = "veryfast";

    static constexpr int minAudioBitrate = 64, maxAudioBitrate = 320;
    static constexpr int minVideoBitrate = 500, maxVideoBitrate = 30000;
    static constexpr int minWidth = 320, maxWidth = 3840;
    static constexpr int minHeight = 240, maxHeight = 2160;
    static constexpr int minFps = 10, maxFps = 60;

    static constexpr const char* keyPrefix = "streaming.";

    juce::String ffmpegPath;
    juce::String serverUrl;
    juce::String streamKey;
    int format = rtmpFlv;
    int videoSource = audioOnly;
    int audioBitrate = defaultAudioBitrate;
    int videoBitrate = defaultVideoBitrate;
    int width = defaultWidth;
    int height = defaultHeight;
    int fps = defaultFps;
    juce::String x264Preset{ defaultPreset };

    // Missing keys give the defaults; numbers are clamped into their ranges. The audio reaches
    // the encoder through a pipe: an old "streaming.audioPort" entry is left alone and unused.
    void load (juce::PropertiesFile& file);
    // Writes the keys only; the caller saves the file.
    void save (juce::PropertiesFile& file) const;
};

juce::String formatName (int format);
juce::String videoSourceName (int videoSource);
} // namespace streaming
