#pragma once

// Checks a controller profile without the controller: every input mapping is turned into the
// report or message its control would send, fed through the live decoders, and the registry is
// watched for the expected action. Runs synchronously on the caller's thread.

#include "controllers/hid/ControllerManager.h"
#include "controllers/hid/ControllerProfile.h"
#include "controllers/midi/MidiActionRegistry.h"
#include "controllers/midi/MidiControllerProfile.h"
#include "controllers/midi/MidiMapper.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace kelvo::hardware
{
enum class CheckStatus : int
{
    pass = 0,
    fail = 1,
    skip = 2
};

juce::String checkStatusName (int status);

struct CertificationCheck
{
    CheckStatus status = CheckStatus::skip;
    juce::String category;
    juce::String control;
    juce::String action;
    juce::String detail;
};

struct CertificationReport
{
    juce::String profileId;
    juce::String profileName;
    bool hid = false;
    std::int64_t timestampMs = 0;
    int passed = 0;
    int failed = 0;
    int skipped = 0;
    std::vector<CertificationCheck> checks;

    void addCheck (CertificationCheck check);
    double coveragePercent() const noexcept;
    bool success() const noexcept { return failed == 0 && passed > 0; }
    juce::var toJson() const;
    bool writeJsonFile (const juce::File& file) const;
    juce::String summaryLine() const;
    juce::String fullText() const;
};

struct ConditionTerm
{
    juce::String name;
    juce::String value;
    bool negated = false;
};

std::vector<ConditionTerm> parseConditionTerms (const juce::String& when);
int emulatedReportLength (const hid::ControllerProfile& profile, int reportId);
int activeRawValue (const hid::ControllerProfile::InputMapping& mapping);
void writeFieldValue (std::vector<std::uint8_t>& report, const hid::ControllerProfile::InputMapping& mapping,
                      std::uint32_t value);
bool applyHidConditions (const hid::ControllerProfile& profile, const juce::String& when, int reportId,
                         std::vector<std::uint8_t>& report, juce::String& error);
std::vector<std::uint8_t> sysExStimulusBytes (const juce::String& pattern);
int relativeStimulusValue (int mode) noexcept;
bool isRelativeValueMode (int mode) noexcept;
// The messages a mapping's control sends for a press or a release, in sending order.
std::vector<juce::MidiMessage> midiStimulusMessages (const MidiControllerProfile::Mapping& mapping,
                                                     bool press);
void sendMidiStimulus (MidiMapper& mapper, const juce::String& deviceName,
                       const MidiControllerProfile::Mapping& mapping, bool press);
bool applyMidiConditions (MidiMapper& mapper, const MidiControllerProfile& profile,
                          const juce::String& deviceName, const juce::String& when, juce::String& error);
juce::String describeHidInput (const hid::ControllerProfile::InputMapping& mapping);
juce::String describeMidiMapping (const MidiControllerProfile::Mapping& mapping);

class ControllerEmulator : public MidiActionRegistry::ExecutionListener
{
public:
    ControllerEmulator (MidiMapper& mapper, hid::ControllerManager* hid);
    ~ControllerEmulator() override;

    // Records only the test thread's events while a test runs: live controllers earn no pass,
    // and a jog turning between tests neither grows the list nor takes the lock.
    void actionExecuted (const MidiActionRegistry::ExecutionEvent& event) override;
    bool hasObserved (const juce::String& actionId) const;
    void clearObserved();

    CertificationReport testHidProfile (const hid::ControllerProfile& profile, bool dryRun);
    CertificationReport testMidiProfile (const MidiControllerProfile& profile, bool dryRun);

private:
    MidiMapper& mapper;
    hid::ControllerManager* hid;
    MidiActionRegistry& registry;
    juce::CriticalSection lock;
    std::vector<MidiActionRegistry::ExecutionEvent> observed;
    std::atomic<bool> recording{ false };
    std::atomic<std::thread::id> testThread{};

    JUCE_DECLARE_NON_COPYABLE (ControllerEmulator)
};
} // namespace kelvo::hardware
