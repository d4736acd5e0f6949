/*
 * Turns past transition results into a score gate and stores the counts as JSON. A score maps to
 * one of five bands, and calibratedGate looks for the lowest band that succeeded often enough.
 * Reading and writing pass the counters through the two JSON conversions; the caller owns the
 * OutcomeStats object, and its loaded flag is not touched here.
 */
#include "automix/OutcomeLog.h"

#include "core/JsonGuard.h"
#include "core/RegularFile.h"
#include "settings/DataFolder.h"

#include <cmath>

namespace automix
{
namespace
{
constexpr int minSamples = 12;
constexpr int minBucketSamples = 3;
constexpr double lowestGate = 0.3;
constexpr const char* fileName = "automix_outcomes.json";
// The log holds two short arrays of counts.
constexpr juce::int64 maxFileBytes = 64 * 1024;
constexpr int maxJsonNesting = 4;

juce::var toArray (const std::array<int, OutcomeStats::numBuckets>& values)
{
    juce::Array<juce::var> a;
    for (int v : values)
        a.add (v);
    return a;
}

void fromArray (const juce::var& value, std::array<int, OutcomeStats::numBuckets>& out)
{
    if (const auto* a = value.getArray())
        for (int i = 0; i < std::min ((int)out.size(), a->size()); ++i)
            out[(size_t)i] = (int)a->getReference (i);
}
} // namespace

juce::File outcomeLogFile()
{
    if (juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory) == juce::File())
        return {};
    return settings::kelvoDataFolder().getChildFile (fileName);
}

int outcomeBucket (double score)
{
    if (!std::isfinite (score) || score < 0.0)
        return 0;
    // A score of 0.75 gives 3.75 and so band 3, while 1.0 gives 5 and is clamped to 4. Capping the
    // score first keeps the conversion to int in range.
    return juce::jlimit (0, OutcomeStats::numBuckets - 1, (int)std::floor (std::min (score, 1.0) * 5.0));
}

double calibratedGate (const OutcomeStats& stats, double defaultGate, double minSuccessRate)
{
    int sum = 0;
    for (int t : stats.total)
        sum += t;
    if (sum < minSamples)
        return defaultGate;
    for (int i = 0; i < OutcomeStats::numBuckets; ++i)
    {
        const int t = stats.total[(size_t)i];
        // The gate is the lower edge of the first band that qualifies. With 4 successes out of 5
        // in band 2, a required rate of 0.8 and a default of 0.6, it becomes 0.4. The outer min
        // means calibration can lower the default gate but not raise it.
        if (t >= minBucketSamples && (double)stats.ok[(size_t)i] / (double)t >= minSuccessRate)
            return std::min (std::max ((double)i / 5.0, lowestGate), defaultGate);
    }
    return defaultGate;
}

juce::var outcomeStatsToJson (const OutcomeStats& stats)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("total", toArray (stats.total));
    object->setProperty ("ok", toArray (stats.ok));
    return juce::var (object);
}

void outcomeStatsFromJson (OutcomeStats& stats, const juce::var& json)
{
    stats.total = {};
    stats.ok = {};
    if (!json.isObject())
        return;
    fromArray (json.getProperty ("total", {}), stats.total);
    fromArray (json.getProperty ("ok", {}), stats.ok);
}

void readOutcomeStats (const juce::File& file, OutcomeStats& stats)
{
    if (file == juce::File())
        return;
    // Only a small regular file, and nothing the framework's recursive parser cannot take; what
    // is refused counts as an empty log.
    auto problem = kelvo::FileReadProblem::none;
    const auto text = kelvo::readRegularTextFile (file, maxFileBytes, &problem);
    // An absent file leaves stats as the caller passed them, whereas refused text reaches
    // outcomeStatsFromJson as a void value and zeroes the counters.
    if (problem == kelvo::FileReadProblem::missing)
        return;
    juce::var json;
    if (text && !kelvo::unsafeForJsonParser (text->toRawUTF8(), maxJsonNesting))
        json = juce::JSON::parse (*text);
    outcomeStatsFromJson (stats, json);
}

bool writeOutcomeStats (const juce::File& file, const OutcomeStats& stats)
{
    if (file == juce::File())
        return false;
    // The temporary file is created beside the target, so the folder has to exist first.
    file.getParentDirectory().createDirectory();
    juce::TemporaryFile temp (file);
    // The writer's multi-line layout already ends its lines with CR LF.
    const auto text = juce::JSON::toString (outcomeStatsToJson (stats), false);
    // The target is replaced only once the whole text has been written, so a failed write leaves
    // the previous log in place.
    return temp.getFile().replaceWithText (text, false, false, nullptr) &&
           temp.overwriteTargetFileWithTemporary();
}
} // namespace automix
