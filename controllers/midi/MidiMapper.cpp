/*
 * Offers each MIDI message to a fixed order of takers: a pending learn, then a learned user
 * mapping, then the profile mappings the library finds for the named device. Profile dispatch
 * makes two passes, layer variables before actions, and keeps memory per mapping (14-bit halves,
 * held presses, pickup position) between messages. Learned mappings are stored as XML in the
 * properties file, and a learn that completes on the input thread is saved later through the async
 * updater. Shared tables are read and changed under the lock, with results copied out so that
 * registry calls run after it is released.
 */
#include "controllers/midi/MidiMapper.h"

#include "controllers/midi/ControllerXml.h"
#include "settings/SettingsWriter.h"
#include "settings/SettingsXmlValue.h"

#include <cmath>
#include <utility>

namespace
{
using Profile = MidiControllerProfile;

// A data byte of 64 or more counts as pressed, 63 or less as released, for user and profile
// mappings alike.
constexpr int buttonThreshold = 64;
constexpr float maxDataValue = 127.0f;
// 127 * 128 + 127, so a pair with both halves at their maximum gives exactly 1.0.
constexpr float max14BitValue = 16383.0f;
// A 14-bit button's threshold: the coarse half at the 7-bit threshold, the fine half at 0.
constexpr float buttonMiddle = (float)(buttonThreshold * 128) / max14BitValue;
constexpr int centreValue = 64;
// 64 is not the exact middle of 0..127: there are 64 steps below it and 63 above. Separate spans
// make 0 give exactly -1 and 127 exactly +1.
constexpr float lowerHalfSpan = 64.0f;
constexpr float upperHalfSpan = 63.0f;
// Limits on the time one jog message may stand for. After a two-second pause the next message
// counts as 0.05 s instead of causing a jump, and two messages at the same clock reading still
// move a little.
constexpr double minJogIntervalSeconds = 0.001;
constexpr double maxJogIntervalSeconds = 0.05;
constexpr double firstJogIntervalSeconds = 1.0 / 120.0;
constexpr double secondsPerMs = 0.001;
// Sign and magnitude in one data byte: 0x03 is +3, 0x43 is -3.
constexpr int signedBitFlag = 0x40;
constexpr int signedBitMagnitude = 0x3f;
// Seven-bit two's complement: values above 63 wrap to negative, so 127 is -1 and 64 is -64.
constexpr int twosComplementWrap = 128;
constexpr int twosComplementLimit = 63;

enum class MessageKind
{
    noteOn,
    noteOff,
    controlChange,
    pitchBend,
    sysEx,
    other
};

// Reads the status byte directly and ignores the channel in its low half. A note-on with velocity
// 0 is a release by MIDI convention, so it comes back as noteOff; a missing velocity byte counts
// as 0 too.
MessageKind classify (const juce::MidiMessage& message)
{
    const auto* raw = message.getRawData();
    const auto size = message.getRawDataSize();
    if (size < 1)
        return MessageKind::other;
    const int status = raw[0];
    const int velocity = size > 2 ? raw[2] : 0;
    if (status >= 0x90 && status <= 0x9f)
        return velocity > 0 ? MessageKind::noteOn : MessageKind::noteOff;
    if (status >= 0x80 && status <= 0x8f)
        return MessageKind::noteOff;
    if (status >= 0xb0 && status <= 0xbf)
        return MessageKind::controlChange;
    if (status >= 0xe0 && status <= 0xef)
        return MessageKind::pitchBend;
    if (status == 0xf0)
        return MessageKind::sysEx;
    return MessageKind::other;
}

// The index counts from the status byte, so 1 and 2 are the data bytes. A byte the message does
// not have reads as 0, which lets callers skip length checks.
int dataByte (const juce::MidiMessage& message, int index)
{
    return message.getRawDataSize() > index ? (int)message.getRawData()[index] : 0;
}

// The device and profile are part of the key, so two profiles, or two devices with one profile,
// can use the same layer name without disturbing each other.
juce::String variableKey (const juce::String& device, const juce::String& profileId, const juce::String& name)
{
    return device + "|" + profileId + "|" + name;
}

// In these modes the data byte is a movement, not a position, so the press threshold must not be
// applied to it: in binary offset 65 means one step, not a press.
bool isRelativeMode (int mode)
{
    return mode == Profile::modeRelativeBinaryOffset || mode == Profile::modeRelativeTwosComplement ||
           mode == Profile::modeRelativeSignedBit || mode == Profile::modeCenteredVelocity;
}

// Gives the signed step count of a relative data byte. The same byte 65 is +1 in binary offset,
// -63 in two's complement and -1 in signed bit. Centred velocity would fall into the default
// branch, so the dispatch handles that mode before calling this.
int relativeSteps (int mode, int v)
{
    switch (mode)
    {
    case Profile::modeRelativeBinaryOffset:
        return v - centreValue;
    case Profile::modeRelativeTwosComplement:
        return v > twosComplementLimit ? v - twosComplementWrap : v;
    default:
        return (v & signedBitFlag) != 0 ? -(v & signedBitMagnitude) : v & signedBitMagnitude;
    }
}
} // namespace

// Must stay a strict order over the same four fields that operator== compares, or map lookups
// break. An empty device sorts first, so entries for any device come before device-specific ones
// when the table is walked.
bool MidiMapper::MappingKey::operator<(const MappingKey& other) const
{
    if (const auto c = device.compare (other.device); c != 0)
        return c < 0;
    return std::tie (channel, note, number) < std::tie (other.channel, other.note, other.number);
}

bool MidiMapper::MappingKey::operator== (const MappingKey& other) const
{
    return device == other.device && channel == other.channel && note == other.note && number == other.number;
}

MidiMapper::MidiMapper (MidiActionRegistry& r, juce::PropertiesFile* props)
    : registry (r), properties (props), clock ([] { return juce::Time::getMillisecondCounterHiRes(); })
{
    // Has to happen before the stored profiles are loaded, as it tells the library which folder to
    // use: one beside the settings file.
    if (properties != nullptr)
        profileLibrary.setFolder (properties->getFile().getParentDirectory().getChildFile (
            MidiControllerProfileLibrary::folderName));
    profileLibrary.loadStoredProfiles (knownActionPredicate());

    // Without a properties file or a stored value the table simply starts empty. onChange is not
    // set yet, so this load notifies nobody.
    if (properties != nullptr)
        if (auto xml = settings::xmlValue (*properties, settingsKey))
            readUserMappings (xml.get());
}

MidiMapper::~MidiMapper()
{
    // The input thread may be inside processMidiMessage: take it off the devices before any
    // table it reads goes away.
    if (backend != nullptr && callbackRegistered)
        backend->removeInputCallback (*this);
    callbackRegistered = false;
    // Comes after the input callback is removed, because an arriving message could otherwise queue
    // a new async update. Neither a tick nor an update may reach the object once its members are
    // going away.
    stopTimer();
    cancelPendingUpdate();
    openOutputs.clear();
}

// An empty function restores the default counter, so clock can be called without a check. A
// replacement should return values above 0, since the jog code takes a stored time of 0 to mean no
// earlier message.
void MidiMapper::setClock (Clock newClock)
{
    clock = newClock ? std::move (newClock) : Clock ([] { return juce::Time::getMillisecondCounterHiRes(); });
}

// Asks the registry at the moment of each call, so actions registered later are known too. It
// captures this and must not outlive the mapper.
MidiControllerProfile::KnownActionPredicate MidiMapper::knownActionPredicate() const
{
    return [this] (const juce::String& id) { return registry.findAction (id) != nullptr; };
}

// The first use of a key creates a default state. fn runs with the lock held, so it must stay
// short and must not call the registry; values needed from there are fetched beforehand. The
// result is returned by value, not as a reference into the map.
template <typename Fn>
auto MidiMapper::withState (const StateKey& key, Fn&& fn)
{
    const juce::ScopedLock sl (lock);
    return fn (mappingStates[key]);
}

// ---------------------------------------------------------------------------------------------
// Input

void MidiMapper::handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message)
{
    processMidiMessage (message, source != nullptr ? source->getName() : juce::String());
}

void MidiMapper::handleMidiFromDevice (const juce::String& deviceName, const juce::MidiMessage& message)
{
    processMidiMessage (message, deviceName);
}

void MidiMapper::processMidiMessage (const juce::MidiMessage& message, const juce::String& deviceName)
{
    const auto kind = classify (message);
    if (kind == MessageKind::other)
        return;

    // System exclusive has no channel or number of its own: it never goes through learn or the
    // user mappings, where it would land on (any device, channel 1, CC 0).
    if (kind != MessageKind::pitchBend && kind != MessageKind::sysEx)
    {
        // Built before the lock is taken, since it depends on nothing but the message and the
        // name.
        auto key = userMappingKey (message, deviceName);

        juce::String userAction;
        bool found = false;
        {
            const juce::ScopedLock sl (lock);
            if (learnTarget.isNotEmpty())
            {
                // Letting go of a key that was already down must not be learned. The release is
                // swallowed and the learn stays pending.
                if (kind == MessageKind::noteOff)
                    return;
                // A learn moves the action to the new control, so its earlier entries go first.
                // The assignment below also takes the control away from any other action that had
                // it.
                for (auto it = userMappings.begin(); it != userMappings.end();)
                    it = it->second == learnTarget ? userMappings.erase (it) : std::next (it);
                userMappings[key] = learnTarget;
                learnTarget.clear();
                // Saving and notifying belong on the message thread, and this may be the input
                // thread, so they are only queued here.
                triggerAsyncUpdate();
                return;
            }

            if (const auto it = findUserMapping (key); it != userMappings.end())
            {
                // Copied because the iterator is good only under the lock, while the action has to
                // run after it is released.
                userAction = it->second;
                found = true;
            }
        }

        if (found)
        {
            // The user mapping hides the profile mappings of this control even when its action
            // turns out to be unknown to the registry.
            runUserMapping (userAction, message);
            return;
        }
    }

    // Profiles are matched by device name, so a nameless message ends here.
    if (deviceName.isEmpty())
        return;
    const auto matches = profileLibrary.findMappings (deviceName, message);
    if (!matches.empty())
        dispatchProfileMappings (message, deviceName, matches);
}

// Note-on and note-off share a key, so the release finds the mapping its press was learned on:
// note 60 on channel 1 gives channel 1, note, 60 for both.
MidiMapper::MappingKey MidiMapper::userMappingKey (const juce::MidiMessage& message,
                                                   const juce::String& deviceName)
{
    const auto kind = classify (message);
    MappingKey key;
    key.device = MidiControllerProfile::normaliseName (deviceName);
    key.channel = message.getChannel();
    key.note = kind == MessageKind::noteOn || kind == MessageKind::noteOff;
    key.number = dataByte (message, 1);
    return key;
}

// The key is taken by value because the second lookup blanks its device. The iterator may be used
// only while the caller still holds the lock.
std::map<MidiMapper::MappingKey, juce::String>::const_iterator
MidiMapper::findUserMapping (MappingKey key) const
{
    auto it = userMappings.find (key);
    if (it == userMappings.end() && key.device.isNotEmpty())
    {
        key.device.clear();
        it = userMappings.find (key);
    }
    return it;
}

// Excludes the same message kinds as processMidiMessage, so both agree on what a user mapping can
// take. A pending learn is not considered here.
std::optional<juce::String> MidiMapper::userMappingFor (const juce::MidiMessage& message,
                                                        const juce::String& deviceName) const
{
    const auto kind = classify (message);
    if (kind == MessageKind::other || kind == MessageKind::pitchBend || kind == MessageKind::sysEx)
        return std::nullopt;
    const juce::ScopedLock sl (lock);
    if (const auto it = findUserMapping (userMappingKey (message, deviceName)); it != userMappings.end())
        return it->second;
    return std::nullopt;
}

void MidiMapper::runUserMapping (const juce::String& actionId, const juce::MidiMessage& message)
{
    // Stored mappings are read without checking their action, so an id the registry does not know
    // can arrive here; it does nothing.
    const auto* action = registry.findAction (actionId);
    if (action == nullptr)
        return;

    const auto kind = classify (message);
    const int data = dataByte (message, 2);
    if (!action->continuous)
    {
        // A control change works as a button: 100 presses, 0 releases. No held state is consulted,
        // unlike in the profile dispatch.
        if (kind == MessageKind::noteOn || (kind == MessageKind::controlChange && data >= buttonThreshold))
            registry.executePress (actionId);
        else if (kind == MessageKind::noteOff || kind == MessageKind::controlChange)
            registry.executeRelease (actionId);
        return;
    }

    // Velocity or controller value scaled to 0..1, so 127 gives 1.0 and 64 about 0.504. Letting go
    // of a note sets the action back to 0.
    if (kind == MessageKind::noteOn || kind == MessageKind::controlChange)
        registry.executeValue (actionId, (float)data / maxDataValue);
    else if (kind == MessageKind::noteOff)
        registry.executeValue (actionId, 0.0f);
}

// Several mappings may match one message, and each is handled independently with its own state.
// Must be entered without the lock, since the registry is called throughout.
void MidiMapper::dispatchProfileMappings (const juce::MidiMessage& message, const juce::String& deviceName,
                                          const std::vector<MidiControllerProfileLibrary::Match>& matches)
{
    const auto device = MidiControllerProfile::normaliseName (deviceName);
    const auto kind = classify (message);
    const int data1 = dataByte (message, 1);
    const int data2 = dataByte (message, 2);
    const bool isCc = kind == MessageKind::controlChange;

    // Pitch bend and system exclusive have no counterpart that means release, so they count as an
    // on edge and never as an off edge.
    const bool onEdge = kind == MessageKind::noteOn || (isCc && data2 >= buttonThreshold) ||
                        kind == MessageKind::pitchBend || kind == MessageKind::sysEx;
    const bool offEdge = kind == MessageKind::noteOff || (isCc && data2 < buttonThreshold);

    // Layers first, so a shift button's own message already sees its new state.
    for (const auto& match : matches)
    {
        const auto& m = match.mapping;
        if (m.setState.isEmpty())
            continue;
        const auto key = variableKey (device, match.profileId, m.setState);
        const juce::ScopedLock sl (lock);
        // With a release value the layer lasts as long as the button is held, for example "1" on
        // press and "0" on release. Without one it stays set until another message changes it.
        if (onEdge)
            layerVariables[key] = m.stateValue;
        else if (offEdge && m.releaseStateValue.isNotEmpty())
            layerVariables[key] = m.releaseStateValue;
    }

    for (const auto& match : matches)
    {
        const auto& m = match.mapping;
        if (m.action.isEmpty())
            continue;
        const auto* action = registry.findAction (m.action);
        if (action == nullptr)
            continue;

        // The index is the mapping's position in its profile, so two mappings of the same control
        // keep separate halves, presses and pickup positions.
        const StateKey stateKey{ device, match.profileId, match.mappingIndex };
        // Evaluated after the layer pass and without the lock, as it may ask the registry for an
        // action's state.
        const bool ok = evaluateCondition (device, match.profileId, m.when);
        // Both halves of a 14-bit controller make one value: neither half alone is a press.
        const bool fourteenBit = isCc && Profile::isFourteenBit (m);
        // Stores one half and yields a value once both have arrived, in either order. The flags
        // are then cleared, so the next value needs two fresh halves and never mixes a new coarse
        // half with an old fine one. Coarse 64 and fine 0 give 8192 / 16383, just above 0.5.
        const auto takeHalf = [&]
        {
            return withState (stateKey,
                              [&] (MappingState& s) -> std::optional<float>
                              {
                                  if (data1 == m.number)
                                  {
                                      s.msb = data2;
                                      s.hasMsb = true;
                                  }
                                  else
                                  {
                                      s.lsb = data2;
                                      s.hasLsb = true;
                                  }
                                  if (s.msb < 0 || s.lsb < 0 || !s.hasMsb || !s.hasLsb)
                                      return std::nullopt;
                                  s.hasMsb = s.hasLsb = false;
                                  return (float)(s.msb * 128 + s.lsb) / max14BitValue;
                              });
        };

        if (fourteenBit && !action->continuous)
        {
            // A button on a 14-bit controller is pressed when the value passes the middle upwards
            // and released when it falls below, as a 7-bit one at its threshold (whatever the
            // mode); a delivered press always gets its release.
            const auto pair = takeHalf();
            if (!pair)
                continue;
            if (*pair >= buttonMiddle)
            {
                // The exchange lets only the first pair above the middle press; later ones find
                // pressed already set. ok is tested first, so a press blocked by its condition is
                // not recorded as held.
                if (ok &&
                    !withState (stateKey, [] (MappingState& s) { return std::exchange (s.pressed, true); }))
                    registry.executePress (m.action);
            }
            else if (withState (stateKey, [] (MappingState& s) { return std::exchange (s.pressed, false); }))
                registry.executeRelease (m.action);
            continue;
        }

        // Notes and plain 7-bit controllers have a press and a release edge. Relative modes,
        // 14-bit pairs, pitch bend and system exclusive do not, and are handled elsewhere.
        const bool buttonLike = kind == MessageKind::noteOn || kind == MessageKind::noteOff ||
                                (isCc && !fourteenBit && !isRelativeMode (m.mode));

        if (!action->continuous && buttonLike)
        {
            if (onEdge)
            {
                if (ok)
                {
                    registry.executePress (m.action);
                    // Recorded only when the condition let the press through, so a blocked press
                    // does not produce a release later.
                    withState (stateKey, [] (MappingState& s) { s.pressed = true; });
                }
            }
            else if (offEdge)
            {
                // A delivered press always gets its release, whatever the condition says now.
                const bool wasPressed = withState (stateKey,
                                                   [] (MappingState& s)
                                                   {
                                                       const bool p = s.pressed;
                                                       s.pressed = false;
                                                       return p;
                                                   });
                if (wasPressed)
                    registry.executeRelease (m.action);
            }
            continue;
        }

        // From here on the condition gates everything. The release paths above had to come first
        // because they ignore it.
        if (!ok)
            continue;

        // The branches below either set a value for deliverValue or act themselves and continue.
        // Pitch bend sends its low seven bits first, so data1 = 0 and data2 = 64 give 8192 /
        // 16383, just above 0.5.
        float value = 0.0f;
        if (fourteenBit)
        {
            const auto pair = takeHalf();
            if (!pair)
                continue;
            value = *pair;
        }
        else if (isCc && m.mode == Profile::modeCenteredVelocity)
        {
            // Scales the byte to a velocity from -1 to 1: 0 gives -1, 64 gives 0, 96 gives 32 / 63
            // or about 0.51.
            const float centred = data2 == centreValue  ? 0.0f
                                  : data2 < centreValue ? (float)(data2 - centreValue) / lowerHalfSpan
                                                        : (float)(data2 - centreValue) / upperHalfSpan;
            const double now = clock();
            // The delta is velocity times elapsed time, so the distance moved does not depend on
            // how often the controller sends. Full speed (127) with a step of 2, 20 ms after the
            // last message, gives 1 * 2 * 0.02 = 0.04.
            const double dt =
                withState (stateKey,
                           [now] (MappingState& s)
                           {
                               const double seconds =
                                   s.lastEventMs > 0.0
                                       ? juce::jlimit (minJogIntervalSeconds, maxJogIntervalSeconds,
                                                       (now - s.lastEventMs) * secondsPerMs)
                                       : firstJogIntervalSeconds;
                               s.lastEventMs = now;
                               return seconds;
                           });
            registry.executeDelta (m.action, (float)((double)centred * (double)m.step * dt));
            continue;
        }
        else if (isCc && isRelativeMode (m.mode))
        {
            const int n = relativeSteps (m.mode, data2);
            if (n == 0)
                continue;
            // Two mappings can share one encoder, each taking one turning direction.
            if ((m.direction == Profile::directionPositive && n < 0) ||
                (m.direction == Profile::directionNegative && n > 0))
                continue;

            // An action with a delta handler gets the unclamped movement: -3 steps of 0.5 arrive
            // as -1.5.
            if (action->onDelta)
            {
                registry.executeDelta (m.action, (float)n * m.step);
                continue;
            }
            if (action->continuous)
            {
                // Read before withState because the registry must not be called under the lock.
                // When the action reports a value, the steps start from it, so changes made
                // elsewhere are kept; otherwise they start from the accumulated value, initially
                // 0.5. From 0.5, two steps of 0.01 give 0.52.
                const auto current = registry.getValue (m.action);
                value = withState (stateKey,
                                   [&] (MappingState& s)
                                   {
                                       if (current)
                                           s.accumulated = *current;
                                       s.accumulated =
                                           juce::jlimit (0.0f, 1.0f, s.accumulated + (float)n * m.step);
                                       return s.accumulated;
                                   });
            }
            else
            {
                // Each step is a full press; the release follows, so cue, search and pads let go.
                const bool hasRelease = (bool)action->onRelease;
                // The sign is dropped here: -3 and +3 both press three times. A mapping that
                // should answer to one turning direction needs its direction set.
                for (int i = 0; i < std::abs (n); ++i)
                {
                    registry.executePress (m.action);
                    if (hasRelease)
                        registry.executeRelease (m.action);
                }
                continue;
            }
        }
        else if (isCc)
            value = (float)data2 / maxDataValue;
        else if (kind == MessageKind::noteOn)
            value = (float)data2 / maxDataValue;
        else if (kind == MessageKind::noteOff)
            value = 0.0f;
        else if (kind == MessageKind::pitchBend)
            value = (float)(data2 * 128 + data1) / max14BitValue;
        else
            value = 1.0f;

        deliverValue (match, *action, stateKey, message, value);
    }
}

void MidiMapper::deliverValue (const MidiControllerProfileLibrary::Match& match,
                               const MidiActionRegistry::Action& action, const StateKey& stateKey,
                               const juce::MidiMessage& message, float value)
{
    const auto& m = match.mapping;
    // Turns only the value round, 0.25 into 0.75; the press and release choice below reads the
    // message itself.
    if (m.mode == Profile::modeInverted)
        value = 1.0f - value;

    const auto kind = classify (message);
    // A system exclusive message is a single press, with no release to follow. Pitch bend hands
    // over its value instead of an edge.
    if (!action.continuous)
    {
        switch (kind)
        {
        case MessageKind::noteOn:
        case MessageKind::sysEx:
            registry.executePress (m.action);
            break;
        case MessageKind::noteOff:
            registry.executeRelease (m.action);
            break;
        case MessageKind::controlChange:
            if (dataByte (message, 2) >= buttonThreshold)
                registry.executePress (m.action);
            else
                registry.executeRelease (m.action);
            break;
        case MessageKind::pitchBend:
            registry.executeValue (m.action, value);
            break;
        case MessageKind::other:
            break;
        }
        return;
    }

    if (m.takeover != Profile::takeoverPickup)
    {
        registry.executeValue (m.action, value);
        return;
    }

    const auto current = registry.getValue (m.action);
    // With no known current value there is nothing to pick up, so the control takes effect at
    // once.
    if (!current)
    {
        registry.executeValue (m.action, value);
        return;
    }

    const float target = *current;
    const float tolerance = m.pickupTolerance;
    const bool pickedUp =
        withState (stateKey,
                   [&] (MappingState& s)
                   {
                       // A target that moved by more than the tolerance since the last message
                       // releases the pickup, so a change made elsewhere is not overwritten. If
                       // this control moved it and the action reports the value it was given, the
                       // target equals lastControl, and the crossing test below picks it up again
                       // at once.
                       if (s.lastTarget >= 0.0f && std::abs (target - s.lastTarget) > tolerance)
                           s.pickedUp = false;
                       // Catches a fast move that jumps over the target: from 0.2 to 0.6 passes
                       // 0.4 although neither end is near it. A negative lastControl means there
                       // is no earlier position to compare with.
                       const bool crossed = s.lastControl >= 0.0f &&
                                            target >= juce::jmin (s.lastControl, value) &&
                                            target <= juce::jmax (s.lastControl, value);
                       if (std::abs (value - target) <= tolerance || crossed)
                           s.pickedUp = true;
                       // Stored even while not picked up, since the next message needs this
                       // position to detect a crossing.
                       s.lastControl = value;
                       s.lastTarget = target;
                       return s.pickedUp;
                   });
    if (pickedUp)
        registry.executeValue (m.action, value);
}

// A variable that no message has set yet reads as "0", so conditions can test for the unshifted
// state from the start.
juce::String MidiMapper::variableValue (const juce::String& device, const juce::String& profileId,
                                        const juce::String& name) const
{
    const auto key = variableKey (device, profileId, name);
    const juce::ScopedLock sl (lock);
    const auto it = layerVariables.find (key);
    return it != layerVariables.end() ? it->second : juce::String ("0");
}

bool MidiMapper::evaluateCondition (const juce::String& device, const juce::String& profileId,
                                    const juce::String& text) const
{
    // A blank condition holds, so mappings without one are always active.
    if (text.trim().isEmpty())
        return true;
    return MidiControllerProfile::conditionHolds (
        text,
        [&] (const MidiControllerProfile::ConditionClause& clause) -> juce::String
        {
            if (clause.isAction)
            {
                // An action that reports no state counts as off.
                if (const auto state = registry.getState (clause.actionId))
                    return *state ? "1" : "0";
                return "0";
            }
            return variableValue (device, profileId, clause.key);
        });
}

// ---------------------------------------------------------------------------------------------
// Learn and user mappings

void MidiMapper::startLearn (const juce::String& actionId)
{
    {
        const juce::ScopedLock sl (lock);
        learnTarget = actionId;
    }
    // Called after the lock is released, so a listener that reads the mapper back does not hold up
    // the input thread.
    notifyChanged();
}

// Affects only a learn still waiting. If a message has already completed it, the new mapping
// stays.
void MidiMapper::cancelLearn()
{
    {
        const juce::ScopedLock sl (lock);
        learnTarget.clear();
    }
    notifyChanged();
}

juce::String MidiMapper::getLearnTarget() const
{
    const juce::ScopedLock sl (lock);
    return learnTarget;
}

bool MidiMapper::hasMappingForAction (const juce::String& actionId) const
{
    const juce::ScopedLock sl (lock);
    for (const auto& [key, action] : userMappings)
        if (action == actionId)
            return true;
    return false;
}

// Describes the first match in key order, so an entry for any device is preferred to a
// device-specific one. A controller 7 on channel 1 reads "Kanal 1", "CC 7" and then the device if
// there is one, joined by the separator.
juce::String MidiMapper::describeMappingForAction (const juce::String& actionId) const
{
    // The separator is not plain ASCII, so String has to be told that the bytes are UTF-8.
    const juce::String dot (juce::CharPointer_UTF8 (" \xc2\xb7 "));
    const juce::ScopedLock sl (lock);
    for (const auto& [key, action] : userMappings)
        if (action == actionId)
        {
            auto text = "Kanal " + juce::String (key.channel) + dot + (key.note ? "Note " : "CC ") +
                        juce::String (key.number);
            if (key.device.isNotEmpty())
                text << dot << key.device;
            return text;
        }
    return {};
}

void MidiMapper::removeMappingsForAction (const juce::String& actionId)
{
    bool removed = false;
    {
        const juce::ScopedLock sl (lock);
        for (auto it = userMappings.begin(); it != userMappings.end();)
        {
            if (it->second == actionId)
            {
                it = userMappings.erase (it);
                removed = true;
            }
            else
                ++it;
        }
    }
    // Nothing removed means no write to the settings and no notification.
    if (!removed)
        return;
    saveUserMappings();
    notifyChanged();
}

// Returns a copy, so the caller can walk it while the input thread goes on learning.
std::map<MidiMapper::MappingKey, juce::String> MidiMapper::getUserMappings() const
{
    const juce::ScopedLock sl (lock);
    return userMappings;
}

// Deletes no mapping, only the memory built up while running: layers read "0" again, and
// half-received pairs, held presses and pickups start over. The learned user mappings stay.
void MidiMapper::clearProfileMappings()
{
    const juce::ScopedLock sl (lock);
    mappingStates.clear();
    layerVariables.clear();
    lastFeedback.clear();
    lastFeedbackTime.clear();
}

void MidiMapper::notifyChanged()
{
    // Does not create a message manager where none exists. A call from another thread is silently
    // dropped, which is why the input thread goes through triggerAsyncUpdate instead.
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (onChange && mm != nullptr && mm->isThisTheMessageThread())
        onChange();
}

// Several learns finished before this runs are merged into one call; that is enough, because the
// whole table is written.
void MidiMapper::handleAsyncUpdate()
{
    saveUserMappings();
    notifyChanged();
}

void MidiMapper::saveUserMappings()
{
    // Without a properties file the learned mappings last only as long as this object.
    if (properties == nullptr)
        return;
    const auto xml = createUserMappingsXml();
    properties->setValue (settingsKey, xml.get());
    settings::saveInBackground (*properties);
}

std::unique_ptr<juce::XmlElement> MidiMapper::createUserMappingsXml() const
{
    auto root = std::make_unique<juce::XmlElement> (mappingsTag);
    const juce::ScopedLock sl (lock);
    for (const auto& [key, action] : userMappings)
    {
        auto* map = root->createNewChildElement ("MAP");
        // Left out for an entry that takes any device; the reader turns a missing attribute back
        // into an empty device.
        if (key.device.isNotEmpty())
            map->setAttribute ("device", key.device);
        map->setAttribute ("channel", key.channel);
        map->setAttribute ("type", key.note ? "note" : "cc");
        map->setAttribute ("number", key.number);
        map->setAttribute ("action", action);
    }
    return root;
}

// Replaces the whole table rather than merging. A null element or a foreign root tag leaves the
// current table as it is. Nothing is written back to the settings here.
void MidiMapper::readUserMappings (const juce::XmlElement* element)
{
    if (element == nullptr || !element->getTagName().equalsIgnoreCase (mappingsTag))
        return;

    constexpr int minChannel = 1;
    constexpr int maxChannel = 16;
    constexpr int maxNumber = 127;
    {
        const juce::ScopedLock sl (lock);
        userMappings.clear();
        for (const auto* child : element->getChildIterator())
        {
            if (!child->getTagName().equalsIgnoreCase ("MAP"))
                continue;
            const auto action = child->getStringAttribute ("action");
            if (action.isEmpty())
                continue;
            MappingKey key;
            // Normalised just as for incoming messages, or the stored name would never match.
            key.device = MidiControllerProfile::normaliseName (child->getStringAttribute ("device"));
            const int channel = child->hasAttribute ("channel")
                                    ? controllerxml::parseInt (child->getStringAttribute ("channel"))
                                    : 1;
            // Values out of range are clamped rather than rejected: channel 0 becomes 1 and 20
            // becomes 16, and a number of 200 becomes 127. Missing attributes fall back to channel
            // 1 and number 0.
            key.channel = channel < minChannel ? minChannel : juce::jmin (maxChannel, channel);
            // Any other type, or none, is read as a control change.
            key.note = child->getStringAttribute ("type") == "note";
            key.number = juce::jlimit (0, maxNumber,
                                       child->hasAttribute ("number")
                                           ? controllerxml::parseInt (child->getStringAttribute ("number"))
                                           : 0);
            // When two entries end up with the same key, after clamping as well, the later one
            // wins.
            userMappings[key] = action;
        }
    }
    notifyChanged();
}
