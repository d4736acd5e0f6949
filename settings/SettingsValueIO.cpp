#include "settings/SettingsValueIO.h"
#include "core/NumberText.h"

#include <cmath>

namespace settings
{
namespace
{
// Far beyond any 32-bit value, so saturating here never changes a meaningful result.
constexpr std::int64_t integerSaturation = std::int64_t{ 1 } << 40;

// The leading signed decimal integer, as the framework's reader takes it ("12abc" is 12,
// "abc" is 0), but saturating instead of wrapping on long digit strings.
std::int64_t leadingInteger (const juce::String& text)
{
    auto p = text.getCharPointer().findEndOfWhitespace();
    const bool negative = *p == '-';

    if (negative)
        ++p;

    std::int64_t value = 0;

    for (auto c = *p; c >= '0' && c <= '9'; c = *++p)
        if (value < integerSaturation)
            value = value * 10 + (c - '0');

    return negative ? -value : value;
}

template <typename Ref>
struct StoredType
{
    using type = decltype (std::declval<Ref>().load());
};

template <>
struct StoredType<juce::String>
{
    using type = juce::String;
};

template <typename T>
T clampRange (T value, double lo, double hi)
{
    if ((double)value < lo)
        return (T)lo;

    return (double)value > hi ? (T)hi : value;
}
} // namespace

std::optional<juce::String> storedText (const juce::PropertySet& props, const juce::String& key)
{
    for (auto* set = &props; set != nullptr; set = set->getFallbackPropertySet())
        if (set->containsKey (key))
            return set->getValue (key);

    return std::nullopt;
}

bool readFlag (const juce::PropertySet& props, const juce::String& key, bool fallback)
{
    if (auto text = storedText (props, key))
        return leadingInteger (*text) != 0;

    return fallback;
}

int readWhole (const juce::PropertySet& props, const juce::String& key, int fallback, int lo, int hi)
{
    if (auto text = storedText (props, key))
        return (int)juce::jlimit<std::int64_t> (lo, hi, leadingInteger (*text));

    return fallback;
}

double readNumber (const juce::PropertySet& props, const juce::String& key, double fallback, double lo,
                   double hi)
{
    if (auto text = storedText (props, key))
    {
        const auto value = kelvo::doubleFromText (*text);

        if (std::isfinite (value))
            return clampRange (value, lo, hi);
    }

    return fallback;
}

std::uint32_t readColour (const juce::PropertySet& props, const juce::String& key, std::uint32_t fallback)
{
    if (auto text = storedText (props, key))
    {
        const auto value = leadingInteger (*text);

        if (value >= std::numeric_limits<std::int32_t>::min() &&
            value <= std::numeric_limits<std::uint32_t>::max())
            return (std::uint32_t) (value & 0xffffffff);
    }

    return fallback;
}

juce::String readText (const juce::PropertySet& props, const juce::String& key, const juce::String& fallback,
                       int maxLength)
{
    if (auto text = storedText (props, key); text && text->length() <= maxLength)
        return *text;

    return fallback;
}

Value currentValue (const KeySpec& spec)
{
    return std::visit (
        [] (auto* ref) -> Value
        {
            if constexpr (std::is_same_v<decltype (ref), juce::String*>)
                return *ref;
            else
                return ref->load (std::memory_order_relaxed);
        },
        spec.value);
}

void loadKeys (const juce::PropertySet& props, const KeyList& keys, Defaults defaults)
{
    for (const auto& spec : keys)
    {
        const auto fallback = defaults == Defaults::fixed ? spec.builtIn : currentValue (spec);

        std::visit (
            [&] (auto* ref)
            {
                using Ref = std::remove_pointer_t<decltype (ref)>;

                if constexpr (std::is_same_v<Ref, juce::String>)
                {
                    *ref = readText (props, spec.key, std::get<juce::String> (fallback), (int)spec.hi);
                }
                else if constexpr (std::is_same_v<Ref, std::atomic<bool>>)
                {
                    ref->exchange (readFlag (props, spec.key, std::get<bool> (fallback)),
                                   std::memory_order_relaxed);
                }
                else if constexpr (std::is_same_v<Ref, std::atomic<int>>)
                {
                    const auto lo = (int)std::max (spec.lo, (double)std::numeric_limits<int>::min());
                    const auto hi = (int)std::min (spec.hi, (double)std::numeric_limits<int>::max());
                    ref->exchange (readWhole (props, spec.key, std::get<int> (fallback), lo, hi),
                                   std::memory_order_relaxed);
                }
                else if constexpr (std::is_same_v<Ref, std::atomic<double>>)
                {
                    ref->exchange (
                        readNumber (props, spec.key, std::get<double> (fallback), spec.lo, spec.hi),
                        std::memory_order_relaxed);
                }
                else
                {
                    ref->exchange (readColour (props, spec.key, std::get<std::uint32_t> (fallback)),
                                   std::memory_order_relaxed);
                }
            },
            spec.value);
    }
}

juce::var toVar (const Value& value)
{
    return std::visit (
        [] (const auto& v) -> juce::var
        {
            using T = std::decay_t<decltype (v)>;

            if constexpr (std::is_same_v<T, std::uint32_t>)
                return juce::var ((int)(std::int32_t)v);
            else
                return juce::var (v);
        },
        value);
}

void saveKeys (juce::PropertySet& props, const KeyList& keys)
{
    for (const auto& spec : keys)
        props.setValue (spec.key, toVar (currentValue (spec)));
}

void saveBuiltIns (juce::PropertySet& props, const KeyList& keys)
{
    for (const auto& spec : keys)
        props.setValue (spec.key, toVar (spec.builtIn));
}

void copyValues (const KeyList& from, const KeyList& to)
{
    jassert (from.size() == to.size());

    for (size_t i = 0; i < std::min (from.size(), to.size()); ++i)
    {
        std::visit (
            [&] (auto* target)
            {
                using Ref = std::remove_pointer_t<decltype (target)>;
                using T = typename StoredType<Ref>::type;
                const auto value = currentValue (from[i]);

                if (const auto* v = std::get_if<T> (&value))
                {
                    if constexpr (std::is_same_v<Ref, juce::String>)
                        *target = *v;
                    else
                        target->store (*v, std::memory_order_relaxed);
                }
            },
            to[i].value);
    }
}
} // namespace settings
