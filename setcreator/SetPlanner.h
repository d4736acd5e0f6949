#pragma once

// The set planner: turns candidate tracks and one parameter record into an ordered DJ set with
// roles, energy targets, warnings and key-move counts. Pure functions on their arguments, no
// state, no input or output: any thread, several calls at once. The Set Creator runs it on its
// planning thread, AutoMix on the message thread. Equal arguments give bit-identical results.

#include "setcreator/AutoMixPlanOptions.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <vector>

namespace setplan
{
inline constexpr int keyMoveTypeCount = 9;
inline constexpr int variantTargetCount = 5;

// Key-move types beyond 0..8.
inline constexpr int keyMoveUnreadable = -1;
inline constexpr int keyMoveOther = -2;

// Key-move limits: -1 free, 0 not allowed, n > 0 at most n and n wanted.
inline constexpr int keyMoveFree = -1;

// Custom target entries: -1 switches a target off ("Egal").
inline constexpr int variantTargetOff = -1;

enum Character
{
    characterSafe = 0,
    characterBalanced = 1,
    characterCreative = 2,
    characterCustom = 3
};

struct Params
{
    double minutes = 60.0;
    double bpmMin = 0.0; // 0 or less = no lower end
    double bpmMax = 0.0; // 0 or less = no upper end
    double startBpm = 0.0;
    double endBpm = 0.0;
    bool strictBpmWindow = false;
    bool allowHalfDouble = true;
    juce::StringArray preferredKeys; // wheel codes such as "8A"
    juce::StringArray excludedKeys;
    double harmonicWeight = 0.75;
    std::array<int, keyMoveTypeCount> keyMoveLimits{ -1, -1, 0, 0, -1, 0, 0, -1, 0 };
    int curveShape = 0;
    double energyStart = 0.35;
    double energyMax = 0.95;
    double energyEnd = 0.7;
    int peaks = 1;
    double reliefDepth = 0.15;
    double variety = 0.7; // carried for the Set Creator; the planner does not read it
    double creativity = 0.5;
    bool noArtistInARow = true;
    int artistDistance = 4;
    int maxTracksPerArtist = 3;
    bool allowKeyClashes = false;
    std::vector<std::int64_t> mandatoryTrackIds;
    std::vector<std::int64_t> excludedTrackIds;
    std::vector<std::int64_t> preferredTrackIds;
    int character = characterBalanced;
    std::array<int, variantTargetCount> variantTargets{ -1, -1, -1, -1, -1 };
    int seed = 0;
};

struct Candidate
{
    std::int64_t id = 0;
    juce::String filePath;
    juce::String title;
    juce::String artist;
    juce::String key; // any notation keyToWheelCode reads
    juce::String genre;
    double bpm = 0.0;
    double power = 0.0;
    double energy = -1.0;         // -1 = none
    double danceability = -1.0;   // -1 = none
    double durationSeconds = 0.0; // 0 or less = unknown
    int rating = 0;
    double gridConfidence = -1.0;
};

struct Row
{
    int candidateIndex = -1;
    juce::String role;
    double energyTarget = 0.0;
};

// What kept a set below the length it was planned for.
enum class Shortfall
{
    none,
    tooFewTracks, // the usable pool holds fewer tracks than the length needs
    artistLimit,  // the tracks left were by artists at their per-set limit
    keyRules      // the tracks left failed the key gate (clashes, key-move limits)
};

struct Result
{
    std::vector<Row> rows;
    double totalMinutes = 0.0;
    juce::StringArray warnings;
    std::array<int, keyMoveTypeCount> keyMoveCounts{};
    Shortfall shortfall = Shortfall::none;
};

// Plans one set. Never fails: every problem is a warning in the result.
Result planSet (const Params& params, const std::vector<Candidate>& candidates);

// Whether a candidate may enter the planner's pool.
bool acceptsCandidate (const Candidate& candidate, const Params& params);

// Target energy 0..1 at relative position x of the set (0 first slot, 1 last).
double energyAt (const Params& params, double x);

// Label of an energy curve shape; empty for unknown shapes.
juce::String curveShapeName (int shape);

// Key-move type 0..8 between two key texts, -2 for any other move, -1 when a key is unreadable.
int keyMoveType (const juce::String& firstKey, const juce::String& secondKey);

// Short label of a key-move type ("+1", "A/B"); "Andere" outside 0..8.
juce::String keyMoveName (int type);

// The four weights of a selection character.
struct CharacterWeights
{
    double transition = 0.0; // wT
    double energy = 0.0;     // wE
    double harmonic = 0.0;   // hK
    double jitter = 0.0;     // J
};

CharacterWeights characterWeights (int character, double harmonicWeight, double creativity);

// Label of a selection character; unknown values are "Ausgewogen".
juce::String characterName (int character);

// Role labels of a set's rows from their energy targets, in set order.
std::vector<juce::String> rolesForTargets (const std::vector<double>& energyTargets);

// The planner's deterministic jitter hash of (seed, character, slot, candidate index).
std::uint32_t jitterHash (int seed, int character, int slot, int candidateIndex);

// Parameters for AutoMix's planned set; what AutoMix does not choose keeps the defaults.
Params paramsForAutoMix (const AutoMixPlanOptions& options, const std::vector<std::int64_t>& excludedTrackIds,
                         int seed);
} // namespace setplan
