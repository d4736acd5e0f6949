// Output reports: seeding, the reset and value passes over the profile's output mappings, change
// detection by hex text, the rate limit, writing, initialise and shutdown reports, and the
// reports of a profile computed without a device.

#include "controllers/hid/ControllerManager.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace kelvo::hid
{
namespace
{
// German texts are UTF-8 in this file.
juce::String de (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}

using Profile = ControllerProfile;

constexpr int maxFieldWidth = 4;
constexpr int bitsPerByte = 8;
constexpr int shiftModulo = 32;
constexpr int colourBytes = 3;
constexpr int channelMax = 255;
constexpr double millisecondsPerSecond = 1000.0;

const char* const outputFailedText = "HID-Ausgabereport fehlgeschlagen";
const char* const initialiseIncompleteText =
    "HID-Initialisierungsreport konnte nicht vollständig gesendet werden";

// Nearest integer, halves to even (the default rounding mode), kept inside lo..hi first so that
// no out-of-range float is converted.
int roundEven (float v, int lo, int hi) noexcept
{
    return (int)std::nearbyint (juce::jlimit ((float)lo, (float)std::max (lo, hi), v));
}

// Fields that do not lie inside their report are skipped rather than written past its end.
bool fieldFits (const Profile::OutputMapping& m, const juce::MemoryBlock& bytes) noexcept
{
    const auto width = m.value == Profile::OutputValue::colour ? colourBytes : m.width;
    return m.offset >= 0 && width >= 1 && width <= maxFieldWidth &&
           (juce::int64)m.offset + width <= (juce::int64)bytes.getSize();
}

void setByte (ControllerManager::OutputReportState& s, size_t index, std::uint8_t value) noexcept
{
    auto* data = static_cast<std::uint8_t*> (s.bytes.getData());
    if (data[index] != value)
    {
        data[index] = value;
        s.dirty = true;
    }
}

} // namespace

void ControllerManager::writeOutputField (const ControllerProfile::OutputMapping& m, OutputReportState& s,
                                          int value) noexcept
{
    if (!fieldFits (m, s.bytes))
        return;
    const auto x = (std::uint32_t)juce::jlimit (m.min, std::max (m.min, m.max), value);
    auto* data = static_cast<std::uint8_t*> (s.bytes.getData()) + m.offset;
    const bool big = m.endian == Profile::Endian::big;

    std::uint32_t old = 0;
    for (int i = 0; i < m.width; ++i)
        old = (old << bitsPerByte) | data[big ? i : m.width - 1 - i];

    const auto shifted = x << (std::uint32_t) (((m.shift % shiftModulo) + shiftModulo) % shiftModulo);
    const auto updated = (m.mask & shifted) | (old & ~m.mask);
    if (updated == old)
        return;
    for (int i = 0; i < m.width; ++i)
    {
        const int bitOffset = bitsPerByte * (big ? m.width - 1 - i : i);
        setByte (s, (size_t)(m.offset + i), (std::uint8_t) (updated >> bitOffset));
    }
}

void ControllerManager::writeOutputColour (const ControllerProfile::OutputMapping& m, OutputReportState& s,
                                           std::uint32_t argb) noexcept
{
    if (!fieldFits (m, s.bytes))
        return;
    const int r = (int)((argb >> 16) & 0xFF);
    const int g = (int)((argb >> 8) & 0xFF);
    const int b = (int)(argb & 0xFF);
    std::array<int, colourBytes> ordered{};
    switch (m.colourOrder)
    {
    case Profile::ColourOrder::rgb:
        ordered = { r, g, b };
        break;
    case Profile::ColourOrder::rbg:
        ordered = { r, b, g };
        break;
    case Profile::ColourOrder::grb:
        ordered = { g, r, b };
        break;
    case Profile::ColourOrder::gbr:
        ordered = { g, b, r };
        break;
    case Profile::ColourOrder::brg:
        ordered = { b, r, g };
        break;
    case Profile::ColourOrder::bgr:
        ordered = { b, g, r };
        break;
    }
    // A byte holds no more than 255, whatever the profile's maximum.
    const int top = juce::jlimit (0, channelMax, m.max);
    for (int i = 0; i < colourBytes; ++i)
    {
        const auto scaled = roundEven ((float)ordered[(size_t)i] * (float)m.max / (float)channelMax, 0, top);
        setByte (s, (size_t)(m.offset + i), (std::uint8_t)scaled);
    }
}

void ControllerManager::clearOutputColour (const ControllerProfile::OutputMapping& m,
                                           OutputReportState& s) noexcept
{
    if (!fieldFits (m, s.bytes))
        return;
    for (int i = 0; i < colourBytes; ++i)
        setByte (s, (size_t)(m.offset + i), 0);
}

namespace
{
ControllerManager::OutputReportState& stateFor (const Profile::OutputMapping& m,
                                                ControllerManager::OutputStates& states)
{
    auto& s = states[{ (int)m.type, (int)m.report }];
    if (m.length >= 0 && s.bytes.getSize() != (size_t)m.length)
    {
        s.bytes.setSize ((size_t)m.length, true);
        if (m.length > 0)
            s.bytes[0] = (char)(m.report & 0xFF);
        s.dirty = true;
    }
    return s;
}

double rateFor (const Profile& profile, const ControllerManager::OutputKey& key) noexcept
{
    auto rate = ControllerManager::defaultOutputRateHz;
    for (const auto& m : profile.outputs)
        if ((int)m.type == key.first && m.report == key.second)
            rate = std::min (rate, juce::jlimit (ControllerManager::minOutputRateHz,
                                                 ControllerManager::maxOutputRateHz, m.maxRateHz));
    return rate;
}
} // namespace

void ControllerManager::computeOutputs (const ControllerProfile& profile, const Variables& variables,
                                        OutputStates& states) const
{
    for (const auto& m : profile.outputs)
    {
        auto& s = stateFor (m, states);
        if (m.value == Profile::OutputValue::colour)
            clearOutputColour (m, s);
        else
            writeOutputField (m, s, m.off);
    }

    for (const auto& m : profile.outputs)
    {
        if (!evaluateCondition (variables, m.when))
            continue;
        auto& s = stateFor (m, states);
        switch (m.value)
        {
        case Profile::OutputValue::colour:
        {
            const auto state = registry.getState (m.action);
            if (state.has_value() && !*state)
                clearOutputColour (m, s);
            else if (const auto colour = registry.getColour (m.action))
                writeOutputColour (m, s, *colour);
            break;
        }
        case Profile::OutputValue::boolean:
        {
            const auto state = registry.getState (m.action);
            writeOutputField (m, s, state.value_or (false) ? m.on : m.off);
            break;
        }
        case Profile::OutputValue::continuous:
        case Profile::OutputValue::integer:
        {
            const auto v = registry.getValue (m.action);
            writeOutputField (m, s,
                              v ? roundEven ((float)((double)m.max - m.min) * *v + (float)m.min, m.min, m.max)
                                : m.off);
            break;
        }
        }
    }
}

double ControllerManager::msUntilOutputDue (const OpenDevice& device, double now) const
{
    if (!device.outputsComputed)
        return device.profile.outputs.empty() ? (double)singleDeviceMaxReadMs : 0.0;
    auto until = (double)singleDeviceMaxReadMs;
    for (const auto& [key, s] : device.outputStates)
        until = std::min (until, std::max (s.lastSendTime, s.lastCheckTime) +
                                     millisecondsPerSecond / rateFor (device.profile, key) - now);
    return until;
}

void ControllerManager::updateOutputs (OpenDevice& device)
{
    const auto now = clock();

    // The passes rebuild every report from scratch, so they need to run only on turns where some
    // report is due to be looked at again: the bytes at every send are the same, and the turns
    // between (about ten per report interval) cost nothing.
    bool due = !device.outputsComputed;
    for (const auto& [key, s] : device.outputStates)
        if (!due && now - std::max (s.lastSendTime, s.lastCheckTime) >=
                        millisecondsPerSecond / rateFor (device.profile, key))
            due = true;
    if (!due)
        return;
    computeOutputs (device.profile, device.variables, device.outputStates);
    device.outputsComputed = true;

    for (auto& [key, s] : device.outputStates)
    {
        if (now - s.lastSendTime < millisecondsPerSecond / rateFor (device.profile, key))
            continue;
        s.lastCheckTime = now;
        if (!s.dirty)
            continue;
        auto hex = formatHexBytes (s.bytes);
        if (hex == s.lastSentHex)
        {
            s.dirty = false;
            continue;
        }

        const auto* data = static_cast<const std::uint8_t*> (s.bytes.getData());
        const auto size = s.bytes.getSize();
        const bool feature = key.first == (int)Profile::ReportType::feature;
        const int written = feature ? backend->sendFeatureReport (device.handle, data, size)
                                    : backend->write (device.handle, data, size);
        s.lastSendTime = now;
        if (written == (int)size)
        {
            s.lastSentHex = std::move (hex);
            s.dirty = false;
            s.failCount = 0;
            recordReport (feature ? "feature-out" : "out", device, data, size);
            // A working pipe again: the failure text would otherwise stay until the device closes.
            if (device.info.lastError.startsWith (outputFailedText))
            {
                device.info.lastError.clear();
                publishDeviceError (device);
            }
        }
        else
        {
            ++s.failCount;
            device.info.lastError = outputFailedText;
            if (s.failCount > 1)
                device.info.lastError << " (" << s.failCount << "x)";
            publishDeviceError (device);
        }
    }
}

bool ControllerManager::sendReports (OpenDevice& device,
                                     const std::vector<ControllerProfile::ReportTemplate>& reports)
{
    for (const auto& r : reports)
    {
        const auto size = r.bytes.getSize();
        if (size == 0)
            continue;
        const auto* data = static_cast<const std::uint8_t*> (r.bytes.getData());
        const bool feature = r.type == Profile::ReportType::feature;
        const int written = feature ? backend->sendFeatureReport (device.handle, data, size)
                                    : backend->write (device.handle, data, size);
        if (written != (int)size)
        {
            device.info.lastError = de (initialiseIncompleteText);
            return false;
        }
        recordReport (feature ? "feature-out" : "out", device, data, size);
    }
    return true;
}

void ControllerManager::closeDevice (OpenDevice& device, bool sendShutdown)
{
    if (device.handle == nullptr)
        return;
    if (sendShutdown)
        sendReports (device, device.profile.shutdownReports);
    backend->close (device.handle);
    device.handle = nullptr;
    device.info.open = false;
}

juce::Result ControllerManager::buildOutputReports (const juce::String& profileId,
                                                    std::vector<OutputReport>& reports) const
{
    reports.clear();
    const auto profiles = library.getProfiles();
    const auto it = std::find_if (profiles.begin(), profiles.end(),
                                  [&] (const ControllerProfile& p) { return p.id == profileId; });
    if (it == profiles.end())
        return juce::Result::fail ("HID-Profil nicht gefunden");

    OutputStates states;
    for (const auto& t : it->outputReports)
        if (t.bytes.getSize() >= 1)
            states[{ (int)t.type, (int)(std::uint8_t)t.bytes[0] }].bytes = t.bytes;

    Variables variables;
    {
        const juce::ScopedLock sl (injectionLock);
        if (const auto v = injectedVariables.find (profileId); v != injectedVariables.end())
            variables = v->second;
    }

    computeOutputs (*it, variables, states);
    for (const auto& [key, s] : states)
        reports.push_back ({ key.first, key.second, s.bytes });
    return juce::Result::ok();
}
} // namespace kelvo::hid
