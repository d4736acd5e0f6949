// The mapper's message-thread side: devices, the timer, feedback, status and the profile entry
// points.

#include "controllers/midi/MidiMapper.h"

#include <cfenv>
#include <cmath>
#include <set>

namespace
{
using Profile = MidiControllerProfile;

constexpr int maxDataByte = 127;
constexpr int max14Bit = 16383;
constexpr int maxChannelNibble = 15;
constexpr double msPerSecond = 1000.0;
constexpr float maxColourByte = 255.0f;
// With 8-bit channels this cuts off a strongest channel of 10 (10 / 255 = 0.039) and lets 11
// (0.043) through.
constexpr float minColourBrightness = 0.04f;
constexpr float greySaturation = 0.08f;
constexpr int brightnessLevels = 15;
constexpr int hueLevels = 111;
constexpr int noteOnStatus = 0x90;
constexpr int controlChangeStatus = 0xb0;

// Nearest integer, halves to even.
int roundHalfEven (double v)
{
    // nearbyint follows the current floating-point rounding mode, so halves go to even only in the
    // default mode: 2.5 gives 2 and 3.5 gives 4.
    return (int)std::nearbyint (v);
}

juce::MidiMessage threeBytes (int status, int data1, int data2)
{
    // Data bytes must stay below 0x80. The mask wraps a larger number instead of limiting it, so
    // 200 would go out as 72; callers limit values first where that matters.
    return juce::MidiMessage (status, data1 & 0x7f, data2 & 0x7f);
}

// The prefix, then each message's byte count (32-bit little-endian) and bytes, as hex text into a
// reused buffer: comparing against the last signature then needs no allocation.
void encodeFeedbackMessages (bool active, const std::vector<juce::MidiMessage>& messages, std::string& out)
{
    static constexpr char digits[] = "0123456789abcdef";
    auto put = [&out] (juce::uint8 byte)
    {
        out.push_back (digits[byte >> 4]);
        out.push_back (digits[byte & 0x0f]);
    };
    // The prefix makes a change of condition count as a change even when the bytes are equal.
    // Assigning keeps the capacity the buffer already has.
    out.assign (active ? "active:" : "inactive:");
    for (const auto& m : messages)
    {
        const auto size = (juce::uint32)m.getRawDataSize();
        // The length in front keeps message borders distinct, so two short messages can't look
        // like one long one. An active note-on 90 24 7f becomes "active:0300000090247f".
        for (int shift = 0; shift < 32; shift += 8)
            put ((juce::uint8) ((size >> shift) & 0xff));
        for (juce::uint32 i = 0; i < size; ++i)
            put (m.getRawData()[i]);
    }
}

std::vector<juce::MidiMessage> sysExMessage (const std::optional<std::vector<juce::uint8>>& bytes)
{
    // No bytes means no message at all, which sendFeedback skips without recording anything.
    if (!bytes)
        return {};
    // createSysExMessage puts the F0 and F7 around the data itself, so the bytes are passed as
    // bare payload.
    return { juce::MidiMessage::createSysExMessage (bytes->data(), (int)bytes->size()) };
}

// The identifier has to come first and be followed by the bar: refreshMidiOutputs drops the
// entries of a lost device by that prefix. The index is the position in the profile's feedback
// list.
juce::String feedbackKey (const juce::String& identifier, const juce::String& profileId, size_t index)
{
    return identifier + "|" + profileId + "|" + juce::String ((int)index);
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Devices

void MidiMapper::attachToDeviceManager (juce::AudioDeviceManager& manager)
{
    attach (std::make_unique<JuceMidiDeviceBackend> (manager));
}

// Takes ownership of the backend once; a null backend or a second one is ignored. The backend must
// be stored before the refreshes, which return early without it, and the outputs must be opened
// before the timer starts, because the interval depends on whether one is open.
void MidiMapper::attach (std::unique_ptr<MidiDeviceBackend> newBackend)
{
    JUCE_ASSERT_MESSAGE_THREAD
    jassert (backend == nullptr);
    if (backend != nullptr || newBackend == nullptr)
        return;
    backend = std::move (newBackend);
    refreshMidiInputs();
    backend->addInputCallback (*this);
    callbackRegistered = true;
    refreshMidiOutputs();
    startTimer (wantedTimerInterval());
}

void MidiMapper::refreshMidiInputs()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (backend == nullptr)
        return;

    std::set<juce::String> connected;
    for (const auto& device : backend->getInputDevices())
    {
        // The stored states are keyed by normalised device name, so the connected set has to hold
        // names in the same form. Devices that share a name share their states, which stay until
        // the last of them is gone.
        connected.insert (MidiControllerProfile::normaliseName (device.name));
        if (backend->isInputEnabled (device.identifier))
            continue;
        backend->enableInput (device.identifier);
        juce::Logger::writeToLog ("MidiMapper: MIDI-Eingang aktiviert: " + device.name);
    }

    // The device calls above run without the lock; it is held only while the states of devices
    // that are gone are removed.
    const juce::ScopedLock sl (lock);
    for (auto it = mappingStates.begin(); it != mappingStates.end();)
        it = connected.count (std::get<0> (it->first)) == 0 ? mappingStates.erase (it) : std::next (it);
    for (auto it = layerVariables.begin(); it != layerVariables.end();)
    {
        // Layer variable keys start with the device name and a bar. A key without a bar is treated
        // as belonging to an empty device name.
        const auto bar = it->first.indexOfChar ('|');
        const auto device = bar < 0 ? juce::String() : it->first.substring (0, bar);
        it = connected.count (device) == 0 ? layerVariables.erase (it) : std::next (it);
    }
}

// Closes outputs whose device has gone, then opens those that are listed, not yet open and have a
// feedback profile. An open output keeps the copy of the profile it was opened with, so a changed
// library reaches it only after profilesChanged has cleared the list.
void MidiMapper::refreshMidiOutputs()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (backend == nullptr)
        return;

    const auto available = backend->getOutputDevices();
    std::set<juce::String> listed;
    for (const auto& device : available)
        listed.insert (device.identifier);

    for (auto it = openOutputs.begin(); it != openOutputs.end();)
    {
        if (listed.count (it->first) > 0)
        {
            ++it;
            continue;
        }
        // Forgetting what was last sent makes a device that is plugged in again receive its full
        // state, instead of being skipped as unchanged.
        const auto prefix = it->first + "|";
        {
            const juce::ScopedLock sl (lock);
            for (auto f = lastFeedback.begin(); f != lastFeedback.end();)
                f = f->first.startsWith (prefix) ? lastFeedback.erase (f) : std::next (f);
            for (auto f = lastFeedbackTime.begin(); f != lastFeedbackTime.end();)
                f = f->first.startsWith (prefix) ? lastFeedbackTime.erase (f) : std::next (f);
        }
        it = openOutputs.erase (it);
    }

    for (const auto& device : available)
    {
        if (openOutputs.count (device.identifier) > 0)
            continue;
        auto profile = profileLibrary.findFeedbackProfile (device.name);
        if (!profile)
            continue;
        auto output = backend->openOutput (device);
        if (output == nullptr)
            continue; // tried again at the next refresh
        FeedbackOutput entry{ device.name, device.identifier, std::move (*profile), std::move (output), {} };
        // Built once here so that sendFeedback needs no string building per tick. The keys must
        // stay parallel to profile.feedback, since both are read with the same index.
        for (size_t k = 0; k < entry.profile.feedback.size(); ++k)
            entry.keys.push_back (feedbackKey (device.identifier, entry.profile.id, k));
        openOutputs[device.identifier] = std::move (entry);
        juce::Logger::writeToLog ("MidiMapper: MIDI-Ausgang aktiviert: " + device.name);
    }
}

juce::StringArray MidiMapper::getMidiInputNames() const
{
    // Before a backend is attached, the names come straight from the system's device list.
    const auto devices =
        backend != nullptr ? backend->getInputDevices() : juce::MidiInput::getAvailableDevices();
    juce::StringArray names;
    for (const auto& d : devices)
        names.addIfNotAlreadyThere (d.name);
    return names;
}

// ---------------------------------------------------------------------------------------------
// Timer and feedback

int MidiMapper::wantedTimerInterval() const
{
    // Without an output there are no lights to keep in step: the timer only looks for devices.
    return openOutputs.empty() ? deviceRefreshTicks * timerIntervalMs : timerIntervalMs;
}

void MidiMapper::timerCallback()
{
    // The longer interval is in use only while no output is open, and then each call looks for
    // devices. At the short interval the tick count spaces the searches deviceRefreshTicks calls
    // apart.
    const bool lookingForDevicesOnly = getTimerInterval() > timerIntervalMs;
    if (lookingForDevicesOnly || tickCount % deviceRefreshTicks == 0)
    {
        refreshMidiInputs();
        refreshMidiOutputs();
        tickCount = 0;
    }
    ++tickCount;
    sendFeedback();

    // A refresh may have opened the first output or closed the last one. The timer is restarted
    // only for a different interval, and a timer that was stopped meanwhile stays stopped.
    if (const int wanted = wantedTimerInterval(); isTimerRunning() && getTimerInterval() != wanted)
        startTimer (wanted);
}

// Evaluates each feedback entry of the open outputs and sends its messages only if they differ
// from the last ones sent and the entry's rate allows it. The lock covers the lookups and the
// bookkeeping but not the sending.
void MidiMapper::sendFeedback()
{
    JUCE_ASSERT_MESSAGE_THREAD
    const double now = clock();
    for (auto& [identifier, open] : openOutputs)
    {
        const auto device = MidiControllerProfile::normaliseName (open.deviceName);
        const auto& profile = open.profile;
        for (size_t i = 0; i < profile.feedback.size(); ++i)
        {
            bool active = false;
            const auto messages = feedbackMessagesFor (profile.feedback[i], device, profile.id, active);
            if (messages.empty())
                continue;

            encodeFeedbackMessages (active, messages, signatureScratch);
            const auto& key = open.keys[i];
            {
                const juce::ScopedLock sl (lock);
                // Comparing with the raw characters avoids creating a juce::String on each tick;
                // one is made only after something was sent.
                if (const auto it = lastFeedback.find (key);
                    it != lastFeedback.end() && it->second == signatureScratch.c_str())
                    continue;
                // Rates below 1 Hz count as 1 Hz, and 20 Hz means at least 50 ms between sends. A
                // change held back here isn't recorded, so a later tick still sees a difference
                // and sends the value that is current by then.
                const auto rateHz = juce::jmax (profile.feedback[i].maxRateHz, 1.0);
                if (const auto t = lastFeedbackTime.find (key);
                    t != lastFeedbackTime.end() && now - t->second < msPerSecond / rateHz)
                    continue;
            }

            for (const auto& m : messages)
                open.output->sendMessageNow (m);

            const juce::ScopedLock sl (lock);
            lastFeedback[key] = juce::String (signatureScratch);
            lastFeedbackTime[key] = now;
        }
    }
}

std::vector<juce::MidiMessage>
MidiMapper::feedbackMessagesFor (const MidiControllerProfile::FeedbackOutput& output,
                                 const juce::String& device, const juce::String& profileId,
                                 bool& active) const
{
    // The result also goes back to the caller, because it is part of the signature sendFeedback
    // compares.
    active = evaluateCondition (device, profileId, output.when);
    return active ? activeFeedbackMessages (output) : inactiveFeedbackMessages (output);
}

// Collects the messages for a profile's present state without sending them, and ignores signatures
// and rate limits. The device name matters because conditions are evaluated per device; if it is
// empty, the profile's first device stands in, then the profile's own name.
std::vector<juce::MidiMessage> MidiMapper::buildFeedbackMessages (const MidiControllerProfile& profile,
                                                                  const juce::String& deviceName) const
{
    auto name = deviceName;
    if (name.isEmpty())
        name = profile.devices.isEmpty() ? profile.name : profile.devices[0];
    const auto device = MidiControllerProfile::normaliseName (name);

    std::vector<juce::MidiMessage> all;
    for (const auto& output : profile.feedback)
    {
        bool active = false;
        for (auto& m : feedbackMessagesFor (output, device, profile.id, active))
            all.push_back (std::move (m));
    }
    return all;
}

std::vector<juce::MidiMessage>
MidiMapper::activeFeedbackMessages (const MidiControllerProfile::FeedbackOutput& output) const
{
    // Profiles count channels from 1, the status byte from 0: channel 1 gives nibble 0, and values
    // outside 1 to 16 are limited to the nearest end.
    const int c = juce::jlimit (0, maxChannelNibble, output.channel - 1);

    if (output.hidden >= 0)
    {
        // The hidden value replaces the normal one only when the state is known and false, and
        // only for a controller pair. An unknown state falls through to the normal value, as do
        // notes, single controllers and SysEx.
        const auto& visibility = output.visibleWhen.isNotEmpty() ? output.visibleWhen : output.action;
        const auto state = registry.getState (visibility);
        if (state && !*state && output.type == Profile::feedbackCc && output.lsb >= 0)
        {
            const int h = juce::jlimit (0, max14Bit, output.hidden);
            return { threeBytes (controlChangeStatus | c, output.number, (h >> 7) & 0x7f),
                     threeBytes (controlChangeStatus | c, output.lsb, h & 0x7f) };
        }
    }

    int b = 0;
    switch (output.value)
    {
    case Profile::valueBoolean:
    {
        const auto s = registry.getState (output.action);
        if (!s)
            return {};
        // The comparison acts as an exclusive or: a true state sends the on value, or the off
        // value when inverted.
        b = (*s != output.inverted) ? output.on : output.off;
        break;
    }
    case Profile::valueColour:
    {
        const auto s = registry.getState (output.action);
        // A false state darkens the light without asking for a colour. An unknown state doesn't:
        // the action's colour is still used if it has one.
        if (s && !*s)
            b = 0;
        else
        {
            const auto* action = registry.findAction (output.action);
            if (action == nullptr || !action->colourFeedback)
                return {};
            b = colourToVelocity (action->colourFeedback());
        }
        break;
    }
    default:
    {
        const auto v = registry.getValue (output.action);
        if (!v)
            return {};
        const double value = output.inverted ? 1.0 - (double)*v : (double)*v;
        // A minimum above the maximum simply runs the range backwards. With 0 to 127 and a value
        // of 0.5, the result 63.5 rounds to 64.
        b = roundHalfEven (output.min + (output.max - output.min) * value);
        break;
    }
    }

    // A scale of 128 or more stretches the 0 to 127 result over the wider range: 64 with a scale
    // of 16383 becomes 8256, sent as coarse 64 and fine 64. Smaller scales leave the value alone.
    const int d = output.scaleMax >= 128 ? roundHalfEven ((double)b / maxDataByte * output.scaleMax) : b;
    const int e = d < 0 ? 0 : juce::jmin (d, output.scaleMax >= 128 ? output.scaleMax : maxDataByte);
    const int f = juce::jlimit (0, maxDataByte, b);

    switch (output.type)
    {
    case Profile::feedbackNote:
        return { threeBytes (noteOnStatus | c, output.number, f) };
    case Profile::feedbackCc:
        if (output.lsb < 0)
            return { threeBytes (controlChangeStatus | c, output.number, f) };
        return { threeBytes (controlChangeStatus | c, output.number, (e >> 7) & 0x7f),
                 threeBytes (controlChangeStatus | c, output.lsb, e & 0x7f) };
    default:
        // A SysEx template gets both forms, the 7-bit value and the scaled one.
        return sysExMessage (fillSysExTemplate (output.sysex, f, e));
    }
}

// Needs no registry: while the condition is false, only the fixed values of the profile count.
// Notes and single controllers send the off value; a pair prefers the hidden value if there is
// one, so 300 goes out as coarse 2 and fine 44.
std::vector<juce::MidiMessage>
MidiMapper::inactiveFeedbackMessages (const MidiControllerProfile::FeedbackOutput& output)
{
    const int c = juce::jlimit (0, maxChannelNibble, output.channel - 1);
    const int b = juce::jlimit (0, maxDataByte, output.off);
    const int d = juce::jlimit (0, max14Bit, output.hidden >= 0 ? output.hidden : b);
    switch (output.type)
    {
    case Profile::feedbackNote:
        return { threeBytes (noteOnStatus | c, output.number, b) };
    case Profile::feedbackCc:
        if (output.lsb < 0)
            return { threeBytes (controlChangeStatus | c, output.number, b) };
        return { threeBytes (controlChangeStatus | c, output.number, (d >> 7) & 0x7f),
                 threeBytes (controlChangeStatus | c, output.lsb, d & 0x7f) };
    default:
        return sysExMessage (fillSysExTemplate (output.sysex, b, d));
    }
}

std::optional<std::vector<juce::uint8>> MidiMapper::fillSysExTemplate (const juce::String& text, int value7,
                                                                       int value14)
{
    auto bytes = MidiControllerProfile::buildSysExData (text, juce::jlimit (0, maxDataByte, value7),
                                                        juce::jlimit (0, max14Bit, value14));
    // An empty result becomes nullopt, so that no SysEx message without content is sent.
    if (bytes.empty())
        return std::nullopt;
    return bytes;
}

// Packs brightness and hue into one data byte, with 0 kept for transparent or nearly black
// colours. Greys land on 2 to 16 by brightness; other colours add up to 111 for the hue. Full
// green has brightness step 15, which gives 16, and its hue of 1/3 adds 37, so it becomes 53.
int MidiMapper::colourToVelocity (std::uint32_t argb)
{
    const juce::Colour colour (argb);
    if (colour.getAlpha() == 0)
        return 0;
    const float value =
        (float)juce::jmax (colour.getRed(), colour.getGreen(), colour.getBlue()) / maxColourByte;
    if (value < minColourBrightness)
        return 0;
    const int k = roundHalfEven (brightnessLevels * (double)value);
    int result = k + 1;
    // The hue of a nearly grey colour says little, so it is left out there.
    if (colour.getSaturation() >= greySaturation)
        result += roundHalfEven (hueLevels * (double)colour.getHue());
    return juce::jmin (maxDataByte, result);
}

// ---------------------------------------------------------------------------------------------
// Status and profiles

juce::String MidiMapper::getStatusText() const
{
    const juce::String dot (juce::CharPointer_UTF8 ("  \xc2\xb7  "));
    // The list holds each name once, so two connected devices with the same name count as one in
    // both figures.
    const auto names = getMidiInputNames();
    int recognised = 0;
    for (const auto& name : names)
        if (profileLibrary.findProfileNameForDevice (name).isNotEmpty())
            ++recognised;

    return juce::String (profileLibrary.countProfiles()) + " Profile / " +
           juce::String (profileLibrary.countMappings()) + " Zuweisungen / " +
           juce::String (profileLibrary.countFeedbackOutputs()) + " Feedbacks" + dot +
           juce::String (names.size()) + juce::String (juce::CharPointer_UTF8 (" Ger\xc3\xa4te verbunden")) +
           dot + juce::String (recognised) + " automatisch erkannt";
}

juce::StringArray MidiMapper::getProfileSummaries() const
{
    juce::StringArray summaries;
    for (const auto& p : profileLibrary.getProfiles())
        summaries.add (p.name + "  (" + juce::String ((int)p.mappings.size()) + ")");
    // The argument makes the sort ignore upper and lower case.
    summaries.sort (true);
    return summaries;
}

void MidiMapper::profilesChanged()
{
    JUCE_ASSERT_MESSAGE_THREAD
    clearProfileMappings();
    if (backend != nullptr)
    {
        // refreshMidiOutputs skips devices that are already open, so they must be closed first to
        // pick up the changed profiles. Listeners are told last, when the outputs match the
        // library again.
        openOutputs.clear();
        refreshMidiOutputs();
    }
    notifyChanged();
}

juce::Result MidiMapper::saveControllerProfile (MidiControllerProfile profile)
{
    auto result = juce::Result::ok();
    profileLibrary.saveProfile (result, std::move (profile), knownActionPredicate());
    // After a failure the open outputs and current mappings are left as they are.
    if (result.wasOk())
        profilesChanged();
    return result;
}

juce::Result MidiMapper::deleteControllerProfile (const juce::String& profileId)
{
    const auto result = profileLibrary.deleteProfile (profileId);
    if (result.wasOk())
        profilesChanged();
    return result;
}

MidiControllerProfileLibrary::ImportReport MidiMapper::importControllerProfiles (const juce::File& file)
{
    auto report = importControllerProfileFiles (file);
    finishProfileImport();
    return report;
}

// Only fills the library. Mappings, outputs and listeners catch up in finishProfileImport, which
// has to follow on the message thread.
MidiControllerProfileLibrary::ImportReport
MidiMapper::importControllerProfileFiles (const juce::File& file,
                                          const profilefiles::ImportProgress& progress)
{
    const auto known = knownActionPredicate();
    MidiControllerProfileLibrary::ImportReport report;
    // A single file with the program's own suffix is read as a profile and any other path as Mixxx
    // mappings. A folder may hold both kinds, so it is searched twice and the two reports are
    // added up.
    if (file.existsAsFile() && file.getFileName().endsWithIgnoreCase (MidiControllerProfile::fileSuffix))
        report = profileLibrary.importProfiles (file, known, progress);
    else
    {
        report = profileLibrary.importMixxxMappings (file, known, progress);
        if (file.isDirectory())
            report.add (profileLibrary.importProfiles (file, known, progress));
    }
    return report;
}

void MidiMapper::finishProfileImport()
{
    profilesChanged();
}
