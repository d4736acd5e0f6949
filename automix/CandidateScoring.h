#pragma once

// The arithmetic that judges a transition: the candidate grid, the planning score of one
// candidate, the predicted render quality, the composite, the suitability of the nine
// transition types, the harmony of two sections and the confidence tier of a recommendation.
// Pure functions on values; they never touch the decks.

#include "automix/CuePoints.h"

#include <array>
#include <vector>

namespace automix
{
enum TransitionType
{
    standardPhraseBlend = 0,
    bassSwapType = 1,
    dropHandoff = 2,
    doubleDrop = 3,
    breakdownToIntro = 4,
    vocalHandoff = 5,
    stemReplacement = 6,
    loopExtension = 7,
    echoOut = 8
};
constexpr int numTransitionTypes = 9;

struct TransitionTypeProfile
{
    const char* name = "";
    bool needsStems = false;
};

struct TransitionCandidate
{
    CuePoint cueOutA;
    CuePoint cueInB;
    int lengthBars = 0;
    int transitionType = 0;
    double targetTempo = 0.0;
};

struct HarmonicMatch
{
    double chromaSimilarity = 0.0;
    double bassDissonance = 0.0;
    double chromaDissonance = 0.0;
    double harmony = 0.0;
};

struct CandidateEvaluation
{
    double planningScore = -1.0;
    double harmony = 0.0;
    double levelMatch = 0.0;
    double tempoFit = 0.0;
    double phraseAlignment = 0.0;
    double tempoDeviation = 1.0;
    double typeSuitability = 0.0;
    // The sections at the two cue points, nullptr when absent. They point into the two
    // TrackCueData records that were evaluated and stay valid as long as those do.
    const SectionProfile* sectionA = nullptr;
    const SectionProfile* sectionB = nullptr;
};

// What a candidate's score takes from its two sections alone: the same for every length, type
// and tempo of one pair of cue points, so a grid can compute it once per pair.
struct SectionPairScores
{
    const SectionProfile* sectionA = nullptr;
    const SectionProfile* sectionB = nullptr;
    HarmonicMatch harmony;
    double bandSimilarity = 0.0;
};

struct TypeContext
{
    int kindA = 0;
    int kindB = 0;
    double levelA = 0.0;
    double levelB = 0.0;
    double harmony = 0.0;
    bool stemsBoth = false;
    double confidence = 0.0;
    double tempoDeviationPercent = 0.0;
};

struct TransitionConfidence
{
    double confidence = 0.0;
    int confidenceClass = 3;
    int tier = 0;
};

constexpr int numSubScores = 10;
constexpr int numPenalties = 6;

std::vector<TransitionCandidate>
buildCandidateGrid (const std::vector<CuePoint>& cueOutsA, const std::vector<CuePoint>& cueInsB, double bpmB,
                    double bpmA, const std::vector<int>& lengths, const std::vector<int>& types,
                    const std::vector<double>& targetTempos, double tolerance);
CuePoint sanitizeCuePoint (const CuePoint& point);

// The first section profile that holds the bar; nullptr when none does.
const SectionProfile* sectionProfileAt (const TrackCueData& data, int bar);

// Band similarity of two sections (0 when either is absent).
double bandSimilarity (const SectionProfile* a, const SectionProfile* b);

CandidateEvaluation evaluateCandidate (const TransitionCandidate& candidate, const TrackCueData& a,
                                       const TrackCueData& b, double tolerance, bool stemsBoth);
// The same with the pair's section scores computed before (sectionPairScores of the same
// candidate's cue points).
CandidateEvaluation evaluateCandidate (const TransitionCandidate& candidate, const TrackCueData& a,
                                       const TrackCueData& b, double tolerance, bool stemsBoth,
                                       const SectionPairScores& pair);
SectionPairScores sectionPairScores (const TransitionCandidate& candidate, const TrackCueData& a,
                                     const TrackCueData& b);
double transitionScore (const std::array<double, numSubScores>& subScores,
                        const std::array<double, numPenalties>& penalties, bool hardRejected);
double predictRenderScore (const SectionProfile* a, const SectionProfile* b);
double blendCompositeScore (double phraseAlignment, double harmony, double levelMatch, double bandSimilarity,
                            double tempoFit, bool noVocalOverlap);
double typeSuitability (int type, const TypeContext& context);
TransitionTypeProfile transitionTypeProfile (int type);
HarmonicMatch harmonicMatch (const std::array<double, 12>& chromaA, const std::array<double, 12>& chromaB,
                             int bassRootA, int bassRootB, double confidenceA, double confidenceB);
double chromaSimilarity (const std::array<double, 12>& a, const std::array<double, 12>& b);
double chromaDissonance (const std::array<double, 12>& a, const std::array<double, 12>& b);
TransitionConfidence transitionConfidence (const std::array<double, 6>& values, bool flagA, bool flagB);
} // namespace automix
