// libFuzzer target for the stored structures document: reading any text never crashes, gives
// values in range, and what it gives is written and read again with the same entries.

#include "core/AnalysisStructures.h"
#include "core/Utf8.h"

#include <cmath>
#include <cstdlib>

namespace
{
void check (bool condition)
{
    if (!condition)
        std::abort();
}

void checkInRange (const AnalysisStructures& s)
{
    check (s.tempoClass >= 0 && s.tempoClass <= AnalysisStructures::maxTempoClass);
    check (s.anchorCoverage >= 0.0 && s.anchorCoverage <= 1.0);
    check (s.tempoDrift >= 0.0 && s.tempoDrift <= AnalysisStructures::maxTempoDrift);
    check (s.tempoVariability >= 0.0 && s.tempoVariability <= 1.0);

    for (const auto& a : s.beatAnchors)
        check (a.time >= 0.0 && a.time <= AnalysisStructures::maxSeconds && a.confidence >= 0.0 &&
               a.confidence <= 1.0);

    for (const auto& b : s.beatSpans)
        check (b.lengthBeats > 0.0 && b.startBeat + b.lengthBeats <= AnalysisStructures::maxBeatIndex &&
               b.label.length() <= AnalysisStructures::maxSpanLabelLength);

    for (const auto& r : s.structures)
        check (r.kind >= 0 && r.kind <= AnalysisStructures::maxStructureKind && r.end >= r.start &&
               r.end <= AnalysisStructures::maxSeconds && r.confidence >= 0.0 && r.confidence <= 1.0);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    // Stored text reaches the reader as a string already made safe.
    const auto text = kelvo::stringFromUtf8 (reinterpret_cast<const char*> (data), size);
    const auto s = AnalysisStructures::fromJson (text);
    checkInRange (s);

    const auto again = AnalysisStructures::fromJson (s.toJson());
    checkInRange (again);
    check (again.beatAnchors.size() == s.beatAnchors.size() && again.beatSpans.size() == s.beatSpans.size() &&
           again.structures.size() == s.structures.size() && again.tempoClass == s.tempoClass);
    return 0;
}
