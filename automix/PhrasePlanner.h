#pragma once

// PhraseMix's transition plan from the phrase structures of both tracks: a phrase start in the
// incoming track's opening before its first main part, a phrase start in the outgoing track's
// exit after its main arc, and a length that fits both. Pure; any thread.

#include "automix/StructureAnalysis.h"

#include <juce_core/juce_core.h>

#include <cstdint>

namespace automix
{
struct PhrasePlan
{
    bool valid = false;
    int cueOutBar = -1;
    int cueInBar = -1;
    int lengthBars = 0;
    double startTime = 0.0;
    double cueInTime = 0.0;
    double confidence = 0.0;
    int sectionKindA = 0;
    int sectionKindB = 0;
    bool endHandoff = false;
    bool bStartIsolation = false;
    bool shortHandoff = false;
    juce::String reason;
    std::int64_t planTrackId = 0;

    // Back to no plan; the track it was made for stays.
    void reset()
    {
        const auto id = planTrackId;
        *this = PhrasePlan{};
        planTrackId = id;
    }
};

// A deck's structure on its bar grid: bar b starts at origin + b x secondsPerBar.
struct PhraseDeck
{
    const PhraseStructure* structure = nullptr;
    double origin = -1.0;
    double secondsPerBar = 0.0;
};

PhrasePlan planPhraseTransition (const PhraseDeck& a, const PhraseDeck& b, double positionA,
                                 double keyDistance, bool keysKnown, double minConfidence);
} // namespace automix
