#pragma once

// A track's musical structure from its analysed waveform alone: per-bar features on a beat grid,
// labelled sections with a phrase grid, and scored phrase starts. Pure functions; the engine
// caches their results per deck (DeckStructures).

#include "analysis/WaveformData.h"

#include <vector>

namespace automix
{
// Section kinds.
enum SectionKind
{
    silence = 0,
    intro = 1,
    introWithGroove = 2,
    mainPart = 3,
    vocalPart = 4,
    buildUp = 5,
    preDrop = 6,
    drop = 7,
    vocalDrop = 8,
    breakdown = 9,
    breakSection = 10,
    outro = 11,
    outroWithGroove = 12
};

struct BarFeatures
{
    double level = 0.0;
    double low = 0.0;
    double mid = 0.0;
    double high = 0.0;
    double onsetRate = 0.0;
    double midShare = 0.0;
};

struct StructureSection
{
    int firstBar = 0;
    int lastBar = 0; // inclusive
    int kind = 0;
    double level = 0.0;
    double rise = 0.0;
    double midShare = 0.0;
    double low = 0.0;
    double onsetRate = 0.0;
    double confidence = 0.0;
};

struct SectionList
{
    std::vector<StructureSection> sections;
    std::vector<int> phraseGrid;
    int phraseLength = 16;
};

struct PhraseStart
{
    int bar = 0;
    double confidence = 0.0;
    bool strong = false;
};

struct PhraseStructure
{
    bool valid = false;
    int barCount = 0;
    double meanConfidence = 0.0;
    std::vector<PhraseStart> phraseStarts;
    std::vector<StructureSection> sections;
};

// The per-bar columns that labelling reads: the normalised level and the clamped mid share, low
// and onset rate.
struct SectionColumns
{
    std::vector<double> normalisedLevel, midShare, low, onsetRate;
    int barCount() const noexcept { return (int)normalisedLevel.size(); }
};

std::vector<BarFeatures> barFeatures (const WaveformData* wave, double bpm, double origin, double duration);

SectionColumns sectionColumns (const std::vector<BarFeatures>& bars);
SectionList segmentSections (const std::vector<BarFeatures>& bars);
StructureSection labelSection (int firstBar, int lastBar, const SectionColumns& columns);
PhraseStructure buildPhraseStructure (const std::vector<BarFeatures>& bars);

// Phrase-start candidates sorted by bar (equal bars by confidence, highest first) and merged:
// candidates closer than 4 bars replace or yield to the previous start, bar 0 and the end bar
// (barCount) always stay.
std::vector<PhraseStart> mergePhraseStarts (std::vector<PhraseStart> candidates, int barCount);

// Mean over [max(first, 0), min(last, size - 1)]; 0 for an empty list or range.
double rangeMean (const std::vector<double>& values, int first, int last);
} // namespace automix
