#pragma once

// One MIDI controller profile: which devices it serves, how their messages drive registry
// actions and which messages light the controller. Also the profile file format
// ("*.kelvomidi.xml", root KELVOCONTROLLERPROFILE, schema 2), runtime conditions, SysEx patterns
// and templates, and device name matching.
//
// A plain value type; the static functions keep no state and may be called from any thread
// (makeUserProfileId draws a random number).

#include "settings/FlatXml.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct MidiControllerProfile
{
    using KnownActionPredicate = std::function<bool (const juce::String&)>;

    static constexpr int schemaVersion = 2;
    static constexpr const char* rootTag = "KELVOCONTROLLERPROFILE";
    static constexpr const char* fileSuffix = ".kelvomidi.xml";

    enum MessageType
    {
        messageNote = 0,
        messageCc = 1,
        messagePitch = 2,
        messageSysEx = 3
    };

    enum ValueMode
    {
        modeAutomatic = 0,
        modeAbsolute = 1,
        modeInverted = 2,
        modeRelativeBinaryOffset = 3,
        modeRelativeTwosComplement = 4,
        modeRelativeSignedBit = 5,
        modeCenteredVelocity = 6
    };

    enum SupportLevel
    {
        supportImported = 0,
        supportCommunity = 1,
        supportVerified = 2,
        supportCertified = 3
    };

    enum FeedbackType
    {
        feedbackNote = 0,
        feedbackCc = 1,
        feedbackSysEx = 2
    };

    enum FeedbackValue
    {
        valueBoolean = 0,
        valueContinuous = 1,
        valueColour = 2,
        valueInteger = 3
    };

    enum Direction
    {
        directionBoth = 0,
        directionPositive = 1,
        directionNegative = 2
    };

    enum Takeover
    {
        takeoverNone = 0,
        takeoverPickup = 1
    };

    static constexpr float defaultStep = 1.0f / 127.0f;
    static constexpr float defaultPickupTolerance = 0.04f;
    static constexpr double defaultMaxRateHz = 30.0;
    static constexpr double minMaxRateHz = 1.0;
    static constexpr double maxMaxRateHz = 120.0;
    static constexpr int defaultScaleMax = 127;
    static constexpr int maxScaleMax = 16383;

    struct Mapping
    {
        int type = messageNote;
        int mode = modeAutomatic;
        int takeover = takeoverNone;
        int direction = directionBoth;
        int channel = 1;
        int number = 0;
        int lsb = -1;
        float step = defaultStep;
        float pickupTolerance = defaultPickupTolerance;
        juce::String action;
        juce::String when;
        juce::String setState;
        juce::String stateValue{ "1" };
        juce::String releaseStateValue;
        juce::String sysex;
        bool prefix = false;
    };

    // A control change read from two controllers: the coarse half on number, the fine on lsb.
    static bool isFourteenBit (const Mapping& m) noexcept
    {
        return m.type == messageCc && m.lsb >= 0 && m.lsb != m.number;
    }

    struct FeedbackOutput
    {
        int type = feedbackNote;
        int value = valueBoolean;
        int channel = 1;
        int number = 0;
        int off = 0;
        int on = 127;
        int min = 0;
        int max = 127;
        bool inverted = false;
        double maxRateHz = defaultMaxRateHz;
        juce::String action;
        juce::String when;
        int lsb = -1;
        int scaleMax = defaultScaleMax;
        int hidden = -1;
        juce::String visibleWhen;
        juce::String sysex;
    };

    juce::String id;
    juce::String name;
    juce::String manufacturer;
    juce::String author;
    juce::String source;
    juce::String sourceLicense;
    juce::StringArray devices;
    juce::StringArray outputDevices;
    int support = supportImported;
    std::vector<Mapping> mappings;
    std::vector<FeedbackOutput> feedback;

    // A MAP or OUTPUT whose type is no known word, or whose channel, number or lsb is no whole
    // number, is left out and counted in unreadableRows (when given and a profile is read).
    static std::optional<MidiControllerProfile> fromXml (const juce::XmlElement& element,
                                                         int* unreadableRows = nullptr);
    // The same from a flat document's element (the quick start-up path); identical results.
    static std::optional<MidiControllerProfile> fromXml (const settings::FlatXml::Element& element,
                                                         int* unreadableRows = nullptr);
    std::unique_ptr<juce::XmlElement> toXml() const;

    static int messageTypeFromName (const juce::String& name);
    static juce::String messageTypeName (int type);
    static int valueModeFromName (const juce::String& name);
    static juce::String valueModeName (int mode);
    static int supportLevelFromName (const juce::String& name);
    static juce::String supportLevelName (int level);
    static int feedbackTypeFromName (const juce::String& name);
    static juce::String feedbackTypeName (int type);
    static int feedbackValueFromName (const juce::String& name);
    static juce::String feedbackValueName (int value);

    // Data bytes of an input pattern, -1 for a wildcard; empty when the pattern is invalid.
    static std::vector<int> parseSysExPattern (const juce::String& pattern);
    static bool matchesSysExPattern (const juce::MidiMessage& message, const Mapping& mapping);
    static bool isValidSysExTemplate (const juce::String& sysexTemplate);
    // Data bytes of a feedback template for one value; empty when nothing may be sent.
    static std::vector<juce::uint8> buildSysExData (const juce::String& sysexTemplate, int value7,
                                                    int value14);

    // One clause of a runtime condition.
    struct ConditionClause
    {
        juce::String key;
        juce::String expected;
        bool negated = false;
        bool isAction = false;
        juce::String actionId; // set when isAction
    };
    static std::vector<ConditionClause> parseCondition (const juce::String& condition);
    // currentValue gives a clause's current value ("1"/"0" for action clauses, the layer
    // variable's value otherwise).
    static bool conditionHolds (const juce::String& condition,
                                const std::function<juce::String (const ConditionClause&)>& currentValue);
    static bool conditionsReferenceKnownActions (const juce::String& condition,
                                                 const KnownActionPredicate& isKnown);

    static juce::String normaliseName (const juce::String& name);
    static int deviceMatchScore (const juce::String& deviceName, const juce::StringArray& profileDeviceNames);
    static juce::String makeUserProfileId (const juce::String& name);
    // An id that can name a file: non-empty and unchanged by the framework's legal-file-name form.
    static bool isSafeId (const juce::String& id);
};
