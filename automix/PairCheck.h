#pragma once

// Whether two analysed tracks can be beat-mixed (checkTrackPair), and where a track's main part
// lies on its bar grid (findMainSection). Pure functions; any thread.

#include "analysis/WaveformData.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

namespace automix
{
struct PairTrackInfo
{
    double bpm = 0.0; // <= 0: none
    double beatConfidence = 0.0;
    double downbeat = -1.0; // seconds; < 0: none
    double downbeatConfidence = 0.0;
    juce::String key;
    double duration = 0.0;
    double cueOut = -1.0;   // < 0: unknown
    double cueIn = 0.0;     // <= 0: unknown
    double introBars = 0.0; // <= 0: unknown
};

struct TrackPairCheck
{
    bool compatible = false;
    double score = 0.0;
    std::vector<int> problems;
    double tempoRatio = 1.0;
    double bpmError = 0.0;
    double keyCost = 0.0;
};

struct MainSection
{
    bool found = false;
    double firstSound = 0.0;
    double mainStart = 0.0;
    double mainEnd = -1.0; // -1: the main part runs to the end
    double introBars = 32.0;
};

TrackPairCheck checkTrackPair (const PairTrackInfo& a, const PairTrackInfo& b, double tolerance,
                               double minConfidence);

MainSection findMainSection (const std::shared_ptr<const WaveformData>& wave, double bpm, double firstBeat,
                             double downbeat, double duration);
} // namespace automix
