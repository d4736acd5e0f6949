/*
 * Turns the key and tempo rules of a set into JSON text and back, accepting stored text only when
 * every member is present and valid. A Reader shares one error string with fromJson: each read
 * that fails returns a fallback value and records its reason only if none is recorded yet. Reading
 * therefore runs on to the end after a problem, and a single check of the error decides whether
 * the rules are handed out. Both directions use the same member names, so a name has to change in
 * toJson and fromJson together.
 */
#include "ui/setcreator/SetKeyBpmRules.h"

#include "ui/setcreator/SetCreatorText.h"

#include <cmath>

namespace
{
constexpr int camelotKeyCount = 24;

// The comparison is exact, letter case included, against the names camelotName gives for 0 to 23.
bool isCamelotKey (const juce::String& name)
{
    for (int i = 0; i < camelotKeyCount; ++i)
        if (setcreator::camelotName (i) == name)
            return true;
    return false;
}

// The set iterates in sorted order, so equal sets give the same list whatever order the keys were
// added in.
juce::var keyList (const std::set<juce::String>& keys)
{
    juce::Array<juce::var> list;
    for (const auto& k : keys)
        list.add (k);
    return list;
}

// Reads members one by one and keeps the first problem.
struct Reader
{
    juce::DynamicObject& object;
    juce::String& error;

    // Null means the member is absent, which has then been recorded unless an earlier problem was.
    // The pointer leads into the parsed object and lasts no longer than it.
    const juce::var* member (const char* name)
    {
        const auto* v = object.getProperties().getVarPointer (name);
        if (v == nullptr && error.isEmpty())
            error = juce::String ("missing \"") + name + "\"";
        return v;
    }

    void fail (const char* name)
    {
        if (error.isEmpty())
            error = juce::String ("bad \"") + name + "\"";
    }

    // Whole numbers count too, since JSON text such as 120 is parsed as an integer. Any other type
    // becomes NaN and fails the test below, instead of being converted to some number by the cast.
    double number (const char* name, double lo, double hi)
    {
        const auto* v = member (name);
        if (v == nullptr)
            return lo;
        const double d = v->isDouble() || v->isInt() || v->isInt64() ? (double)*v : std::nan ("");
        if (!(std::isfinite (d) && d >= lo && d <= hi))
        {
            fail (name);
            return lo;
        }
        return d;
    }

    int whole (const juce::var& v, const char* name, int lo, int hi)
    {
        // The range is tested in 64 bits before narrowing: 4294967297 cast to int first could pass
        // as 1. A value written as 3.0 is a double and is refused.
        if (!(v.isInt() || v.isInt64()) || (juce::int64)v < lo || (juce::int64)v > hi)
        {
            fail (name);
            return lo;
        }
        return (int)v;
    }

    bool flag (const char* name)
    {
        const auto* v = member (name);
        if (v == nullptr)
            return false;
        if (!v->isBool())
            fail (name);
        return v->isBool() && (bool)*v;
    }

    // One bad entry rejects the whole list. An empty list is valid, and repeated keys collapse
    // into one.
    std::set<juce::String> keys (const char* name)
    {
        std::set<juce::String> result;
        const auto* v = member (name);
        if (v == nullptr)
            return result;
        const auto* list = v->getArray();
        if (list == nullptr)
        {
            fail (name);
            return result;
        }
        for (const auto& k : *list)
        {
            if (!k.isString() || !isCamelotKey (k.toString()))
            {
                fail (name);
                return {};
            }
            result.insert (k.toString());
        }
        return result;
    }
};
} // namespace

juce::String SetKeyBpmRules::toJson() const
{
    auto* o = new juce::DynamicObject();
    // The var takes shared ownership of the object, which is freed with it on return.
    const juce::var root (o);
    o->setProperty ("bpmMin", bpmMin);
    o->setProperty ("bpmMax", bpmMax);
    o->setProperty ("strictBpm", strictBpm);
    o->setProperty ("preferredBpmStart", preferredBpmStart);
    o->setProperty ("preferredBpmEnd", preferredBpmEnd);
    o->setProperty ("keyMode", keyModeId);
    o->setProperty ("allowKeyClash", allowKeyClash);
    juce::Array<juce::var> limits;
    for (const int limit : keyMoveLimits)
        limits.add (limit);
    o->setProperty ("keyMoveLimits", limits);
    o->setProperty ("preferredKeys", keyList (preferredKeys));
    o->setProperty ("excludedKeys", keyList (excludedKeys));
    return juce::JSON::toString (root, true);
}

// An empty result has two meanings, told apart by error: left empty for blank text, filled in for
// refused text.
std::optional<SetKeyBpmRules> SetKeyBpmRules::fromJson (const juce::String& text, juce::String& error)
{
    error.clear();
    if (text.trim().isEmpty())
        return std::nullopt;

    juce::var parsed;
    const auto result = juce::JSON::parse (text, parsed);
    auto* object = parsed.getDynamicObject();
    if (result.failed() || object == nullptr)
    {
        error = result.failed() ? result.getErrorMessage() : juce::String ("not an object");
        return std::nullopt;
    }

    Reader read{ *object, error };
    SetKeyBpmRules r;
    r.bpmMin = read.number ("bpmMin", lowestBpm, highestBpm);
    r.bpmMax = read.number ("bpmMax", lowestBpm, highestBpm);
    // Tested only while no error is set, because the fallbacks are no real values: with bpmMax
    // missing it reads as 60, and a bpmMin of 120 would replace the true reason.
    if (error.isEmpty() && r.bpmMin > r.bpmMax)
        error = "bpmMin above bpmMax";
    r.strictBpm = read.flag ("strictBpm");
    r.preferredBpmStart = read.number ("preferredBpmStart", 0.0, highestPreferredBpm);
    r.preferredBpmEnd = read.number ("preferredBpmEnd", 0.0, highestPreferredBpm);
    if (const auto* mode = read.member ("keyMode"))
        r.keyModeId = read.whole (*mode, "keyMode", firstKeyMode, lastKeyMode);
    r.allowKeyClash = read.flag ("allowKeyClash");
    if (const auto* limits = read.member ("keyMoveLimits"))
    {
        // The length must match exactly, so no move type is left without a limit; each entry lies
        // between -1 and 6.
        const auto* list = limits->getArray();
        if (list == nullptr || list->size() != (int)r.keyMoveLimits.size())
            read.fail ("keyMoveLimits");
        else
            for (size_t i = 0; i < r.keyMoveLimits.size(); ++i)
                r.keyMoveLimits[i] = read.whole ((*list)[(int)i], "keyMoveLimits", anyNumber, mostPerSet);
    }
    r.preferredKeys = read.keys ("preferredKeys");
    r.excludedKeys = read.keys ("excludedKeys");
    for (const auto& k : r.preferredKeys)
        if (error.isEmpty() && r.excludedKeys.count (k) != 0)
            error = "bad \"excludedKeys\": \"" + k + "\" is also preferred";

    if (error.isNotEmpty())
        return std::nullopt;
    return r;
}

// Tempos are compared exactly, without tolerance. A field added to the struct needs a place here
// as well as in toJson and fromJson.
bool SetKeyBpmRules::operator== (const SetKeyBpmRules& o) const
{
    return bpmMin == o.bpmMin && bpmMax == o.bpmMax && strictBpm == o.strictBpm &&
           preferredBpmStart == o.preferredBpmStart && preferredBpmEnd == o.preferredBpmEnd &&
           keyModeId == o.keyModeId && allowKeyClash == o.allowKeyClash && keyMoveLimits == o.keyMoveLimits &&
           preferredKeys == o.preferredKeys && excludedKeys == o.excludedKeys;
}
