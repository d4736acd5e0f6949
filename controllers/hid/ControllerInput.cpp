// The HID input decoder: report-id repair, field decoding, state variables, conditions and the
// actions of the seven input modes.

#include "controllers/hid/ControllerManager.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace kelvo::hid
{
namespace
{
using Profile = ControllerProfile;
using Mode = Profile::InputMode;

constexpr int maxFieldWidth = 4;
constexpr int bitsPerByte = 8;
constexpr int maxShift = 31;
constexpr int actionPrefixLength = 7; // "action:"

struct Decoded
{
    bool applies = false;
    bool changed = false;
    juce::int64 value = 0;
};

bool isPressed (const Profile::InputMapping& m, juce::int64 value) noexcept
{
    return m.active >= 0 ? value == m.active : value != m.min;
}

int bitLength (std::uint32_t bits) noexcept
{
    int n = 0;
    for (; bits != 0; bits >>= 1)
        ++n;
    return n;
}

// The field of one mapping, or nothing when it does not lie in this report. Bounds in 64 bits,
// so no offset can wrap back inside the report.
bool readField (const Profile::InputMapping& m, const juce::uint8* data, int n, juce::int64& value)
{
    if (m.report >= 0 && (n < 1 || data[0] != (juce::uint8) (m.report & 0xFF)))
        return false;
    // Only valid widths carry a field; a 64-bit raw value holds any of them.
    if (m.offset < 0 || m.width < 1 || m.width > maxFieldWidth || (juce::int64)m.offset + m.width > n)
        return false;

    juce::uint64 raw = 0;
    for (int i = 0; i < m.width; ++i)
    {
        const auto byte =
            (juce::uint64)data[m.offset + (m.endian == Profile::Endian::big ? i : m.width - 1 - i)];
        raw = (raw << bitsPerByte) | byte;
    }
    const int shift = juce::jlimit (0, maxShift, m.shift);
    auto v = (juce::int64) ((raw & m.mask) >> shift);

    if (m.isSigned)
    {
        const int fieldBits = bitsPerByte * m.width;
        int bits = bitLength (m.mask >> shift);
        if (bits == 0)
            bits = fieldBits;
        bits = juce::jlimit (1, fieldBits, bits);
        const auto sign = (juce::int64)1 << (bits - 1);
        v &= ((juce::int64)1 << bits) - 1;
        v = (v ^ sign) - sign;
    }
    value = v;
    return true;
}

std::optional<juce::int64> relativeDelta (const Profile::InputMapping& m, juce::int64 value, juce::int64 last)
{
    const auto range = std::max<juce::int64> (2, (juce::int64)m.max - m.min + 1);
    const auto half = range / 2;
    switch (m.mode)
    {
    case Mode::relativeTwosComplement:
        if (value == half)
            return std::nullopt;
        return value < half ? value : value - range;
    case Mode::relativeBinaryOffset:
        return value - half;
    case Mode::relativeSignedBit:
    {
        const auto magnitude = value & (half - 1);
        return (value & half) != 0 ? -magnitude : magnitude;
    }
    case Mode::wrappingCounter:
    {
        auto d = value - last;
        const auto u = (juce::int64)m.wrapMax + 1;
        if (d > u / 2)
            d -= u;
        if (d < -(u / 2))
            d += u;
        return d;
    }
    case Mode::button:
    case Mode::absolute:
    case Mode::inverted:
        break;
    }
    return std::nullopt;
}
} // namespace

void ControllerManager::decodeReport (const ControllerProfile& profile, std::vector<ControlState>& states,
                                      Variables& variables, const juce::uint8* data, int n) const
{
    if (data == nullptr || n < 0)
        n = 0;

    // Report id to the length a report of that id should have.
    std::map<int, juce::int64> expected;
    for (const auto& r : profile.inputReports)
        if (r.id >= 0 && r.length > 0)
            expected[r.id] = r.length;
    for (const auto& m : profile.inputs)
        if (m.report >= 0)
        {
            auto& length = expected[m.report];
            length = std::max (length, (juce::int64)m.offset + m.width);
        }

    int candidate = -1;
    int candidates = 0;
    for (const auto& [id, length] : expected)
        if (length == (juce::int64)n + 1 && (n == 0 || (juce::uint8) (id & 0xFF) != data[0]))
        {
            candidate = id;
            ++candidates;
        }

    if (candidates == 1 && n + 1 <= maxReportBytes)
    {
        std::array<juce::uint8, maxReportBytes> repaired;
        repaired[0] = (juce::uint8) (candidate & 0xFF);
        if (n > 0)
            std::memcpy (repaired.data() + 1, data, (size_t)n);
        decodeInputs (profile, states, variables, repaired.data(), n + 1);
        return;
    }
    decodeInputs (profile, states, variables, data, n);
}

void ControllerManager::decodeInputs (const ControllerProfile& profile, std::vector<ControlState>& states,
                                      Variables& variables, const juce::uint8* data, int n) const
{
    if (data == nullptr || n < 0)
        n = 0;
    const auto& inputs = profile.inputs;
    states.resize (inputs.size());
    std::vector<Decoded> decoded (inputs.size());

    // Pass 1: values and state variables, so that every condition below sees this report's.
    for (size_t i = 0; i < inputs.size(); ++i)
    {
        const auto& m = inputs[i];
        auto& d = decoded[i];
        d.applies = readField (m, data, n, d.value);
        if (!d.applies)
            continue;
        const auto& st = states[i];
        d.changed = !(st.hasValue && d.value == st.lastValue);
        if (!d.changed || m.setState.isEmpty())
            continue;
        if (m.mode == Mode::button)
            variables[m.setState] = isPressed (m, d.value)          ? m.stateValue
                                    : m.releaseStateValue.isEmpty() ? juce::String ("0")
                                                                    : m.releaseStateValue;
        else
            variables[m.setState] = juce::String (d.value);
    }

    // Pass 2: actions.
    for (size_t i = 0; i < inputs.size(); ++i)
    {
        const auto& m = inputs[i];
        const auto& d = decoded[i];
        if (!d.applies)
            continue;
        auto& st = states[i];
        const bool hasAction = m.action.isNotEmpty();

        if (d.changed && hasAction)
        {
            switch (m.mode)
            {
            case Mode::button:
            {
                // Press only on the edge from released to pressed: a pressure-sensitive pad that
                // moves between pressed values must not toggle play or sync at every change.
                const bool pressed = isPressed (m, d.value);
                const bool wasPressed = st.hasValue && isPressed (m, st.lastValue);
                if (pressed && !wasPressed && evaluateCondition (variables, m.when))
                {
                    registry.executePress (m.action);
                    st.pressed = true;
                }
                else if (!pressed && st.pressed)
                {
                    registry.executeRelease (m.action);
                    st.pressed = false;
                }
                break;
            }
            case Mode::absolute:
            case Mode::inverted:
                if (evaluateCondition (variables, m.when))
                {
                    const auto divisor = std::max<juce::int64> (1, (juce::int64)m.max - m.min);
                    auto v = juce::jlimit (0.0, 1.0, (double)(d.value - m.min) / (double)divisor);
                    if (m.mode == Mode::inverted)
                        v = 1.0 - v;
                    registry.executeValue (m.action, (float)v);
                }
                break;
            case Mode::relativeTwosComplement:
            case Mode::relativeBinaryOffset:
            case Mode::relativeSignedBit:
            case Mode::wrappingCounter:
                // The first value after the state was made only seeds it.
                if (st.hasValue && evaluateCondition (variables, m.when))
                    if (const auto delta = relativeDelta (m, d.value, st.lastValue); delta && *delta != 0)
                        registry.executeDelta (m.action, (float)*delta * m.step);
                break;
            }
        }

        st.lastValue = d.value;
        st.hasValue = true;
    }
}

bool ControllerManager::evaluateCondition (const Variables& variables, const juce::String& when) const
{
    const auto text = when.trim();
    if (text.isEmpty())
        return true;

    for (int start = 0; start <= text.length();)
    {
        auto end = text.indexOfChar (start, ';');
        if (end < 0)
            end = text.length();
        auto term = text.substring (start, end).trim();
        start = end + 1;
        if (term.isEmpty())
            continue;

        const bool negated = term.startsWithChar ('!');
        if (negated)
            term = term.substring (1).trim();

        juce::String name = term;
        juce::String expected ("1");
        if (const auto eq = term.indexOfChar ('='); eq >= 0)
        {
            name = term.substring (0, eq).trim();
            expected = term.substring (eq + 1).trim();
        }

        juce::String actual ("0");
        if (name.startsWithIgnoreCase ("action:"))
        {
            const auto state = registry.getState (name.substring (actionPrefixLength).trim());
            actual = state.value_or (false) ? "1" : "0";
        }
        else if (const auto it = variables.find (name); it != variables.end())
        {
            actual = it->second;
        }

        if ((actual == expected) == negated)
            return false;
    }
    return true;
}
} // namespace kelvo::hid
