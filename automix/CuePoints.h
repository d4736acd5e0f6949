#pragma once

// Where a transition may leave the outgoing track (cue-out points) and enter the incoming one
// (cue-in points), each scored, and a short profile of every structural section: level, band
// spread, pitch-class content and bass root. Pure functions; DeckStructures builds and caches the
// per-deck record (TrackCueData).

#include "automix/StructureAnalysis.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

struct LoadedTrack;

namespace automix
{
struct SectionProfile
{
    int kind = 0;
    int firstBar = 0;
    int endBar = 0; // one past the last bar
    double level = 0.0;
    double midShare = 0.0;
    double lowLevel = 0.0;
    // The band means: low in entries 0..2, mid in 3..5, high in 6..7.
    std::array<double, 8> bandProfile{};
    std::array<double, 12> chroma{};
    int bassRoot = -1;
};

struct CuePoint
{
    double time = 0.0;
    int beatIndex = 0;
    int bar = 0;
    int phraseIndex = 0;
    int sectionKind = 0;
    int barsToBoundary = 0;
    double midShare = 0.0;
    double lowLevel = 0.0;
    double level = 0.0;
    double score = 0.0;
};

struct TrackCueData
{
    double bpm = 0.0;
    double firstDownbeat = -1.0;
    double secondsPerBar = 0.0;
    int phraseLength = 16;
    double duration = 0.0;
    std::vector<SectionProfile> sections;
    std::vector<CuePoint> cuePoints;
};

struct SpectralSnapshot
{
    std::array<double, 12> chroma{};
    int bassRoot = -1;
};

// The bar raster of the cue points.
struct CueGrid
{
    double barOrigin = 0.0;
    double secondsPerBar = 0.0;
    int phraseLength = 16;
};

struct MonoWindow
{
    std::vector<float> samples;
    double sampleRate = 0.0;
};

std::optional<CuePoint> makeCuePoint (int bar, double score, const std::vector<SectionProfile>& sections,
                                      double barOrigin, double secondsPerBar, int phraseLength, int barCount);
int trackBarCount (const std::vector<SectionProfile>& sections, double barOrigin, double secondsPerBar,
                   double duration);
std::vector<CuePoint> cueOutCandidates (const std::vector<SectionProfile>& sections, const CueGrid& grid,
                                        double duration);
std::vector<CuePoint> cueInCandidates (const std::vector<SectionProfile>& sections, const CueGrid& grid);
void sortUniqueCuePoints (std::vector<CuePoint>& points);

SpectralSnapshot spectralSnapshot (const LoadedTrack* track, double from, double to, double longestWindow);
std::array<double, 12> goertzelChroma (const float* samples, size_t count, double sampleRate, int firstNote,
                                       int lastNote);
MonoWindow readMonoWindow (const LoadedTrack* track, double from, double to, double longestWindow);
double envelopeMean (const std::vector<std::uint8_t>& envelope, std::int64_t firstFrame,
                     std::int64_t endFrame);
double chromaTotal (const std::array<double, 12>& chroma);

// The whole record of one track and role, from its structure sections and its audio.
// firstBeat places the section profiles' windows; the cue points use the downbeat grid.
// knownProfiles: the profiles built before for the other role (same inputs, same profiles).
TrackCueData buildTrackCueData (const SectionList& sectionList, const WaveformData* wave,
                                const LoadedTrack* track, double bpm, double firstBeat, double firstDownbeat,
                                double duration, bool outgoing,
                                const std::vector<SectionProfile>* knownProfiles = nullptr);

// The section profiles alone (the part of buildTrackCueData that reads audio).
std::vector<SectionProfile> buildSectionProfiles (const SectionList& sectionList, const WaveformData* wave,
                                                  const LoadedTrack* track, double bpm, double firstBeat);
namespace detail
{
// The Goertzel power of each note from first to last into out; wide allows the AVX2 variant
// where the processor has it. Both variants give the same bits.
void goertzelPowers (const float* samples, size_t count, double sampleRate, int firstNote, int lastNote,
                     double* out, bool wide);
} // namespace detail
} // namespace automix
