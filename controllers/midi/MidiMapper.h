#pragma once

// Turns MIDI input into controller actions and keeps the controllers' lights in step.
//
// Input: each message completes a pending learn, or runs the user's learned mapping of its
// control, or runs the mappings of the profile that matches the sending device (layers,
// conditions, value modes, 14-bit pairs, soft takeover, press/release pairs). Actions run through
// the registry on the thread the message arrived on: the MIDI input thread for devices, the
// message thread for the simulator and the certification.
//
// Output: a 33 ms timer on the message thread refreshes the devices every 60 ticks and sends
// each feedback output's messages when they changed, at most at the output's rate. While no
// output is open it only refreshes the devices, once every 60 x 33 ms; input never waits for it.
//
// Threads: the input thread and the message thread share userMappings, learnTarget,
// mappingStates and layerVariables, each access under the mapper lock; the lock is never held
// around registry or library calls. The outputs and the feedback memory belong to the message
// thread. Devices are reached only through a MidiDeviceBackend; the input callback is removed
// before anything the input thread could touch is freed.

#include "controllers/midi/MidiActionRegistry.h"
#include "controllers/midi/MidiControllerProfileLibrary.h"
#include "controllers/midi/MidiDeviceBackend.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

class MidiMapper : public MidiDeviceBackend::InputCallback, public juce::Timer, public juce::AsyncUpdater
{
public:
    static constexpr int timerIntervalMs = 33;
    static constexpr int deviceRefreshTicks = 60;
    static constexpr const char* settingsKey = "midiMappings";
    static constexpr const char* mappingsTag = "MIDIMAPPINGS";

    // Milliseconds from an arbitrary origin; the framework's high-resolution counter by default.
    using Clock = std::function<double()>;

    struct MappingKey
    {
        juce::String device; // normalised; empty: any device
        int channel = 1;
        bool note = false;
        int number = 0;

        bool operator<(const MappingKey& other) const;
        bool operator== (const MappingKey& other) const;
    };

    struct MappingState
    {
        int msb = -1;
        int lsb = -1;
        bool hasMsb = false;
        bool hasLsb = false;
        float accumulated = 0.5f;
        float lastControl = -1.0f;
        float lastTarget = -1.0f;
        bool pickedUp = false;
        bool pressed = false;
        double lastEventMs = 0.0;
    };

    struct FeedbackOutput
    {
        juce::String deviceName;
        juce::String deviceIdentifier;
        MidiControllerProfile profile;
        std::unique_ptr<MidiDeviceBackend::Output> output;
        // Feedback key of each of the profile's outputs, made once.
        std::vector<juce::String> keys;
    };

    MidiMapper (MidiActionRegistry& registry, juce::PropertiesFile* properties);
    ~MidiMapper() override;

    // Told after learn, user-mapping and profile changes; only ever called on the message thread.
    std::function<void()> onChange;

    void setClock (Clock newClock);

    // --- devices
    // The program's attach: the framework's MIDI devices through the engine's device manager.
    void attachToDeviceManager (juce::AudioDeviceManager& manager);
    // Same steps on any back end: refresh inputs, register the callback, refresh outputs, timer.
    void attach (std::unique_ptr<MidiDeviceBackend> backend);
    bool isAttached() const noexcept { return backend != nullptr; }
    void refreshMidiInputs();
    void refreshMidiOutputs();
    juce::StringArray getMidiInputNames() const;

    // --- input
    void handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message) override;
    void handleMidiFromDevice (const juce::String& deviceName, const juce::MidiMessage& message) override;
    void processMidiMessage (const juce::MidiMessage& message, const juce::String& deviceName);
    void dispatchProfileMappings (const juce::MidiMessage& message, const juce::String& deviceName,
                                  const std::vector<MidiControllerProfileLibrary::Match>& matches);
    bool evaluateCondition (const juce::String& device, const juce::String& profileId,
                            const juce::String& text) const;

    // --- learn and user mappings
    void startLearn (const juce::String& actionId);
    void cancelLearn();
    juce::String getLearnTarget() const;
    bool hasMappingForAction (const juce::String& actionId) const;
    juce::String describeMappingForAction (const juce::String& actionId) const;
    void removeMappingsForAction (const juce::String& actionId);
    std::map<MappingKey, juce::String> getUserMappings() const;
    // The action of the learned or stored user mapping that takes this message from the device
    // (device-specific first, then any device), ahead of every profile mapping; empty when none.
    std::optional<juce::String> userMappingFor (const juce::MidiMessage& message,
                                                const juce::String& deviceName) const;
    void clearProfileMappings();
    void notifyChanged();

    void saveUserMappings();
    std::unique_ptr<juce::XmlElement> createUserMappingsXml() const;
    void readUserMappings (const juce::XmlElement* element);

    // --- feedback
    void timerCallback() override;
    int wantedTimerInterval() const;
    void sendFeedback();
    std::vector<juce::MidiMessage> buildFeedbackMessages (const MidiControllerProfile& profile,
                                                          const juce::String& deviceName) const;
    static int colourToVelocity (std::uint32_t argb);
    // Data bytes between F0 and F7; empty when the template is invalid or holds no byte.
    static std::optional<std::vector<juce::uint8>> fillSysExTemplate (const juce::String& text, int value7,
                                                                      int value14);
    int countOpenOutputs() const noexcept { return (int)openOutputs.size(); }

    // --- status and profiles
    juce::String getStatusText() const;
    juce::StringArray getProfileSummaries() const;
    juce::Result saveControllerProfile (MidiControllerProfile profile);
    juce::Result deleteControllerProfile (const juce::String& profileId);
    MidiControllerProfileLibrary::ImportReport importControllerProfiles (const juce::File& file);
    // The same in two halves: the file work, callable from a worker thread, then on the message
    // thread the mapper's catching up with the profiles the import installed.
    MidiControllerProfileLibrary::ImportReport
    importControllerProfileFiles (const juce::File& file, const profilefiles::ImportProgress& progress = {});
    void finishProfileImport();
    MidiControllerProfileLibrary& getProfileLibrary() noexcept { return profileLibrary; }
    MidiActionRegistry& getRegistry() noexcept { return registry; }
    MidiControllerProfile::KnownActionPredicate knownActionPredicate() const;

private:
    using StateKey = std::tuple<juce::String, juce::String, size_t>;

    void handleAsyncUpdate() override;
    void profilesChanged();

    // Runs fn on the state of one profile mapping, under the mapper lock.
    template <typename Fn>
    auto withState (const StateKey& key, Fn&& fn);

    void runUserMapping (const juce::String& actionId, const juce::MidiMessage& message);
    // The user-mapping key of a note or control change, and its entry (the device's, else the
    // one for any device) or the end; the lock is held.
    static MappingKey userMappingKey (const juce::MidiMessage& message, const juce::String& deviceName);
    std::map<MappingKey, juce::String>::const_iterator findUserMapping (MappingKey key) const;
    void deliverValue (const MidiControllerProfileLibrary::Match& match,
                       const MidiActionRegistry::Action& action, const StateKey& key,
                       const juce::MidiMessage& message, float value);
    juce::String variableValue (const juce::String& device, const juce::String& profileId,
                                const juce::String& name) const;

    std::vector<juce::MidiMessage>
    activeFeedbackMessages (const MidiControllerProfile::FeedbackOutput& output) const;
    static std::vector<juce::MidiMessage>
    inactiveFeedbackMessages (const MidiControllerProfile::FeedbackOutput& output);
    std::vector<juce::MidiMessage> feedbackMessagesFor (const MidiControllerProfile::FeedbackOutput& output,
                                                        const juce::String& device,
                                                        const juce::String& profileId, bool& active) const;

    MidiActionRegistry& registry;
    juce::PropertiesFile* properties = nullptr;
    std::unique_ptr<MidiDeviceBackend> backend;
    bool callbackRegistered = false;

    juce::CriticalSection lock;
    std::map<MappingKey, juce::String> userMappings;
    juce::String learnTarget;
    MidiControllerProfileLibrary profileLibrary;
    std::map<StateKey, MappingState> mappingStates;
    std::map<juce::String, juce::String> layerVariables;

    std::map<juce::String, FeedbackOutput> openOutputs;
    // Hashed: looked up for every feedback output on every tick, and the keys share long prefixes.
    std::unordered_map<juce::String, juce::String> lastFeedback;
    std::unordered_map<juce::String, double> lastFeedbackTime;
    int tickCount = 0;
    std::string signatureScratch; // message thread

    Clock clock;

    JUCE_DECLARE_NON_COPYABLE (MidiMapper)
};
