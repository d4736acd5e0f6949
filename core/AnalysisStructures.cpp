/*
 * Turns the extra analysis data into one JSON array and back, keeping damaged or extreme values
 * out on both sides. Writing cleans a copy and then lays its fields out by position. Reading
 * checks the raw text before parsing, picks out the elements whose types fit, and ends in the same
 * cleaning step. Positions carry the meaning, so the writer, the reader and the element counts at
 * the top must change together.
 */
#include "core/AnalysisStructures.h"
#include "core/JsonGuard.h"
#include "core/Utf8.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

namespace
{
// Format, tempo class, three statistics, anchors and spans make seven elements; the structure
// regions are the eighth.
constexpr int elementsWithoutStructures = 7;
constexpr int elementsWithStructures = 8;
constexpr int anchorItems = 5;
constexpr int spanItems = 4;
constexpr int structureItems = 5;

// The parser recurses once per bracket; a document of ours is three levels deep, so anything
// far deeper is not ours and must not reach the parser's stack.
constexpr int maxJsonNesting = 32;

// Strings are refused here because a var would otherwise convert text to some number without
// complaint. A bool counts as 0 or 1.
bool isNumeric (const juce::var& v)
{
    return v.isInt() || v.isInt64() || v.isDouble() || v.isBool();
}

std::optional<double> finiteNumber (const juce::var& v)
{
    if (!isNumeric (v))
        return std::nullopt;

    const auto d = static_cast<double> (v);
    return std::isfinite (d) ? std::optional<double> (d) : std::nullopt;
}

// The integer value of a finite number, or nothing when it does not fit an int.
std::optional<int> integerValue (const juce::var& v)
{
    const auto d = finiteNumber (v);

    // The bounds lie one beyond the int range because the cast drops the fraction: 2147483647.9
    // still gives 2147483647, while 2147483648.0 is refused. Casting a double outside the range
    // would be undefined.
    if (!d || *d <= (double)std::numeric_limits<int>::min() - 1.0 ||
        *d >= (double)std::numeric_limits<int>::max() + 1.0)
        return std::nullopt;

    return (int)*d;
}

// Clamps to 0..1, with anything not finite counted as no confidence: 1.7 becomes 1, while NaN,
// infinity and negatives become 0.
double unitConfidence (double c)
{
    return std::isfinite (c) && c > 0.0 ? std::min (c, 1.0) : 0.0;
}

// A finite value above the limit is cut to it, but infinity becomes 0: with a limit of 1000, 1500
// gives 1000.
double limitedStatistic (double value, double limit)
{
    return std::isfinite (value) && value > 0.0 ? std::min (value, limit) : 0.0;
}

// Both ends are inclusive.
bool inRange (double value, double lowest, double highest)
{
    return std::isfinite (value) && value >= lowest && value <= highest;
}
} // namespace

// A plain copy with no checks; the values are cleaned when toJson() runs or when a caller asks for
// sanitised().
AnalysisStructures AnalysisStructures::fromResult (const AnalysisResult& result)
{
    AnalysisStructures s;
    s.beatAnchors = result.beatAnchors;
    s.tempoClass = result.tempoClass;
    s.anchorCoverage = result.anchorCoverage;
    s.tempoDrift = result.tempoDrift;
    s.tempoVariability = result.tempoVariability;
    s.beatSpans = result.beatSpans;
    s.structures = result.structures;
    return s;
}

// Builds a new record and leaves this one untouched. Values with a sensible nearest limit are
// clamped, while entries whose position makes no sense are dropped. Running it on its own output
// changes nothing.
AnalysisStructures AnalysisStructures::sanitised() const
{
    AnalysisStructures s;

    s.tempoClass = tempoClass >= 0 && tempoClass <= maxTempoClass ? tempoClass : 0;
    s.anchorCoverage = limitedStatistic (anchorCoverage, 1.0);
    s.tempoDrift = limitedStatistic (tempoDrift, maxTempoDrift);
    s.tempoVariability = limitedStatistic (tempoVariability, 1.0);

    for (const auto& a : beatAnchors)
    {
        // The cap counts accepted entries and applies before sorting, so an overlong list keeps
        // its first valid entries in the given order, not those with the lowest beats.
        if ((int)s.beatAnchors.size() >= maxBeatAnchors)
            break;

        if (!inRange (a.time, 0.0, maxSeconds) || !inRange (a.beatIndex, 0.0, maxBeatIndex))
            continue;

        auto copy = a;
        copy.confidence = unitConfidence (a.confidence);
        s.beatAnchors.push_back (copy);
    }

    // Time breaks ties between anchors on the same beat; entries equal in both keep their given
    // order.
    std::stable_sort (s.beatAnchors.begin(), s.beatAnchors.end(),
                      [] (const auto& x, const auto& y)
                      { return x.beatIndex != y.beatIndex ? x.beatIndex < y.beatIndex : x.time < y.time; });

    for (const auto& span : beatSpans)
    {
        if ((int)s.beatSpans.size() >= maxBeatSpans)
            break;

        if (!inRange (span.startBeat, 0.0, maxBeatIndex) || !std::isfinite (span.lengthBeats) ||
            span.lengthBeats <= 0.0)
            continue;

        auto copy = span;
        copy.label = span.label.substring (0, maxSpanLabelLength);
        // Cuts the span at the highest beat: a start of 9,999,990 with a length of 20 is left with
        // 10.
        copy.lengthBeats = std::min (span.lengthBeats, maxBeatIndex - span.startBeat);
        copy.confidence = unitConfidence (span.confidence);

        // A span starting exactly on the highest beat passes the range check but has no length
        // left after the cut.
        if (copy.lengthBeats > 0.0)
            s.beatSpans.push_back (copy);
    }

    std::stable_sort (s.beatSpans.begin(), s.beatSpans.end(),
                      [] (const auto& x, const auto& y) { return x.startBeat < y.startBeat; });

    for (const auto& region : structures)
    {
        if ((int)s.structures.size() >= maxStructures)
            break;

        // An empty region, with end equal to start, is kept. Unlike for anchors and spans, a
        // confidence that is not finite drops the whole entry.
        if (region.kind < 0 || region.kind > maxStructureKind || !inRange (region.start, 0.0, maxSeconds) ||
            !std::isfinite (region.end) || region.end < region.start || !std::isfinite (region.confidence))
            continue;

        auto copy = region;
        // The start is already within the limit, so cutting the end cannot move it before the
        // start.
        copy.end = std::min (region.end, maxSeconds);
        copy.confidence = juce::jlimit (0.0, 1.0, region.confidence);
        copy.label = region.label.substring (0, maxStructureLabelLength);
        s.structures.push_back (copy);
    }

    std::stable_sort (s.structures.begin(), s.structures.end(),
                      [] (const auto& x, const auto& y) { return x.start < y.start; });

    return s;
}

juce::String AnalysisStructures::toJson() const
{
    // Cleaning first means no NaN or infinity, which JSON cannot express, reaches the text.
    const auto s = sanitised();

    juce::Array<juce::var> anchors;
    anchors.ensureStorageAllocated ((int)s.beatAnchors.size());

    // The order inside each entry is what fromJson() reads back: time, beat, confidence, downbeat,
    // origin.
    for (const auto& a : s.beatAnchors)
        anchors.add (juce::Array<juce::var>{ a.time, a.beatIndex, a.confidence, a.isDownbeat, a.isOrigin });

    juce::Array<juce::var> spans;

    for (const auto& span : s.beatSpans)
        spans.add (juce::Array<juce::var>{ span.label, span.startBeat, span.lengthBeats, span.confidence });

    juce::Array<juce::var> regions;

    for (const auto& r : s.structures)
        regions.add (juce::Array<juce::var>{ r.kind, r.start, r.end, r.confidence, r.label });

    // Written in the current format even when the record was read from an older one.
    const juce::Array<juce::var> document{
        currentFormat, s.tempoClass, s.anchorCoverage, s.tempoDrift, s.tempoVariability,
        anchors,       spans,        regions
    };

    constexpr int maxDecimalPlaces = 15;
    return juce::JSON::toString (document, true, maxDecimalPlaces);
}

bool AnalysisStructures::isSafeToParse (const juce::String& text)
{
    // Text from the database may be any bytes; the string and JSON readers assume valid UTF-8
    // and would read past the end of a cut sequence.
    const auto* raw = text.toRawUTF8();
    // The order of the tests matters: the size limit comes first and spares the scans on huge
    // text, and the nesting check sees only well-formed UTF-8.
    const auto numBytes = std::strlen (raw);
    return numBytes <= maxJsonBytes && kelvo::isWellFormedUtf8 (raw, numBytes) &&
           !kelvo::unsafeForJsonParser (raw, maxJsonNesting);
}

AnalysisStructures AnalysisStructures::fromJson (const juce::String& text)
{
    if (text.isEmpty() || !isSafeToParse (text))
        return {};

    // Text that fails to parse yields a var that is no array, so it ends in the empty record like
    // any other wrong document.
    const auto parsed = juce::JSON::parse (text);
    const auto* document = parsed.getArray();

    if (document == nullptr || document->size() < elementsWithoutStructures)
        return {};

    const auto format = integerValue (document->getReference (0));

    if (!format || *format < oldestFormat || *format > currentFormat)
        return {};

    AnalysisStructures s;

    // A class outside 0..2 leaves the default 0 and does not reject the document.
    if (const auto tc = integerValue (document->getReference (1)); tc && *tc >= 0 && *tc <= maxTempoClass)
        s.tempoClass = *tc;

    s.anchorCoverage = finiteNumber (document->getReference (2)).value_or (0.0);
    s.tempoDrift = finiteNumber (document->getReference (3)).value_or (0.0);
    s.tempoVariability = finiteNumber (document->getReference (4)).value_or (0.0);

    // An element that is not an array leaves this list empty, and the rest of the document is
    // still read.
    if (const auto* anchors = document->getReference (5).getArray())
    {
        for (const auto& item : *anchors)
        {
            if ((int)s.beatAnchors.size() >= maxBeatAnchors)
                break;

            const auto* a = item.getArray();

            // Short entries are skipped; elements beyond the expected ones are ignored.
            if (a == nullptr || a->size() < anchorItems)
                continue;

            const auto time = finiteNumber (a->getReference (0));
            const auto index = finiteNumber (a->getReference (1));
            const auto confidence = finiteNumber (a->getReference (2));

            if (time && index && confidence)
                s.beatAnchors.push_back ({ *time, *index, *confidence,
                                           static_cast<bool> (a->getReference (3)),
                                           static_cast<bool> (a->getReference (4)) });
        }
    }

    if (const auto* spans = document->getReference (6).getArray())
    {
        for (const auto& item : *spans)
        {
            if ((int)s.beatSpans.size() >= maxBeatSpans)
                break;

            const auto* a = item.getArray();

            // The label has to be a string here, whereas a region's label is converted from
            // whatever is stored.
            if (a == nullptr || a->size() < spanItems || !a->getReference (0).isString())
                continue;

            const auto start = finiteNumber (a->getReference (1));
            const auto length = finiteNumber (a->getReference (2));
            const auto confidence = finiteNumber (a->getReference (3));

            if (start && length && confidence)
                s.beatSpans.push_back ({ a->getReference (0).toString(), *start, *length, *confidence });
        }
    }

    // A format 3 document with only seven elements is still accepted, just without regions. An
    // eighth element in format 1 or 2 is ignored.
    const auto* regions = *format == currentFormat && document->size() >= elementsWithStructures
                              ? document->getReference (7).getArray()
                              : nullptr;

    if (regions != nullptr)
    {
        for (const auto& item : *regions)
        {
            if ((int)s.structures.size() >= maxStructures)
                break;

            const auto* a = item.getArray();

            if (a == nullptr || a->size() < structureItems)
                continue;

            const auto kind = finiteNumber (a->getReference (0));
            const auto start = finiteNumber (a->getReference (1));
            const auto end = finiteNumber (a->getReference (2));
            const auto confidence = finiteNumber (a->getReference (3));

            // A missing or non-numeric value skips the entry, so the fallback kind below is
            // reached only by numbers that do not fit an int.
            if (!kind || !start || !end || !confidence)
                continue;

            // A kind too large for an int is out of range; -1 lets sanitised() drop it.
            StructureRegion region;
            region.kind = integerValue (a->getReference (0)).value_or (-1);
            region.start = *start;
            region.end = *end;
            region.confidence = *confidence;
            region.label = a->getReference (4).toString();
            s.structures.push_back (region);
        }
    }

    // Only types and counts were checked so far; ranges, label lengths and sort order are settled
    // here.
    return s.sanitised();
}
