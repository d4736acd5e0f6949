#pragma once

// HID controllers: the manager owns the HID profile library and the "Kelvo HID controller"
// thread, which finds and opens the devices that a profile names, turns their input reports into
// controller actions and writes output reports for their lights. It also records the last 256
// reports, writes capture files, replays them, injects single reports and is the way the pages
// save, delete and import HID profiles.
//
// Only devices whose vendor and product id equal a pair that a profile names are enumerated, so
// no other device is opened, read, listed or recorded; keyboards, mice and security keys are
// refused whatever a profile says.
//
// The input decoder is here too: a report becomes control values, state variables (layers,
// shift) and press, release, value and delta actions through the registry. It keeps nothing
// between calls; the caller hands in the control states and variables of one device (or of
// injected input) and the profile that device uses.
//
// Threads: constructed and destroyed on the message thread, where the pages call every public
// operation; run() is the HID thread, which alone touches the open devices. Four locks, never two
// at a time: the library's, listLock (device list, ring, message), captureLock (capture file) and
// injectionLock (injected state, held while injected reports execute their actions).

#include "controllers/hid/ControllerProfile.h"
#include "controllers/hid/HidBackend.h"
#include "controllers/hid/ProfileLibrary.h"
#include "controllers/midi/MidiActionRegistry.h"

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace kelvo::hid
{
class ControllerManager : private juce::Thread
{
public:
    static constexpr int stopTimeoutMs = 4000;
    static constexpr double rescanIntervalMs = 2000.0;
    static constexpr int readTimeoutMs = 1;
    static constexpr int turnWaitMs = 2;
    // With a single device open the read itself is the wait, up to the next output due.
    static constexpr int singleDeviceMaxReadMs = 50;
    // Read buffer, and the largest report the decoder copies or injection accepts.
    static constexpr int maxReportBytes = 4096;
    static constexpr size_t recentReportLimit = 256;
    static constexpr int captureBufferBytes = 16384;
    static constexpr int captureFlushLines = 32;
    // A replay line longer than this is not read into memory and counts as invalid.
    static constexpr size_t maxReplayLineBytes = 1024 * 1024;
    static constexpr double defaultOutputRateHz = 30.0;
    static constexpr double minOutputRateHz = 1.0;
    static constexpr double maxOutputRateHz = 120.0;

    // Milliseconds from a monotonic counter; the framework's high-resolution counter unless a
    // test gives its own.
    using Clock = std::function<double()>;

    struct Options
    {
        // False leaves the thread unstarted; a test then drives the loop with runTurn().
        bool startThread = true;
        Clock clock;
    };

    // The decoding state of one input mapping; one per mapping, in the profile's order.
    struct ControlState
    {
        juce::int64 lastValue = 0;
        bool hasValue = false; // a value was decoded since the state was made
        bool pressed = false;  // a press ran and its release is still due
    };

    // State-variable name to value, written by inputs with setState, read by conditions.
    using Variables = std::map<juce::String, juce::String>;

    struct DeviceInfo
    {
        juce::String path;
        juce::String profileId;
        juce::String profileName;
        juce::String product;
        juce::String serial;
        std::uint16_t vendorId = 0;
        std::uint16_t productId = 0;
        std::int32_t interfaceNumber = -1;
        bool open = false;
        juce::String lastError;
    };

    struct ReportRecord
    {
        juce::int64 timestampMs = 0;
        juce::String direction;
        juce::String device;
        juce::String profile;
        juce::String bytes;
    };

    struct OutputReportState
    {
        juce::MemoryBlock bytes;
        juce::String lastSentHex;
        double lastSendTime = 0.0;
        int failCount = 0;
        bool dirty = false;
        // Last turn that looked at this report when it could have been sent; the passes run only
        // when some report is due again.
        double lastCheckTime = 0.0;
    };

    struct OutputReport
    {
        int type = 0;
        int reportId = 0;
        juce::MemoryBlock bytes;
    };

    // (report type, report id), ascending.
    using OutputKey = std::pair<int, int>;
    using OutputStates = std::map<OutputKey, OutputReportState>;

    // One output mapping's field, and a colour's three bytes, written into a report; fields that
    // do not lie inside the report are skipped.
    static void writeOutputField (const ControllerProfile::OutputMapping& mapping, OutputReportState& state,
                                  int value) noexcept;
    static void writeOutputColour (const ControllerProfile::OutputMapping& mapping, OutputReportState& state,
                                   std::uint32_t argb) noexcept;
    static void clearOutputColour (const ControllerProfile::OutputMapping& mapping,
                                   OutputReportState& state) noexcept;

    ControllerManager (MidiActionRegistry& registry, juce::PropertiesFile* properties);
    ControllerManager (MidiActionRegistry& registry, juce::PropertiesFile* properties,
                       std::unique_ptr<HidBackend> backend, Options options);
    ~ControllerManager() override;

    bool isRunning() const noexcept { return isThreadRunning(); }
    juce::File getProfileFolder() const { return library.getFolder(); }

    void requestRescan();
    std::vector<DeviceInfo> getDevices() const;

    // One turn of the thread's loop (requests, rescan, one read of every device); for tests of
    // a manager made without its thread. Returns false when hidapi did not initialise.
    bool runTurn();

    juce::Result buildOutputReports (const juce::String& profileId, std::vector<OutputReport>& reports) const;

    juce::Result startCapture (const juce::File& file);
    void stopCapture();
    std::vector<ReportRecord> getRecentReports() const;
    juce::Result replayCapture (const juce::File& file, int& count);
    juce::Result injectReport (const juce::String& profileId, const juce::MemoryBlock& bytes);
    void resetInjectedState (const juce::String& profileId);
    juce::String getStatusText() const;
    std::vector<ControllerProfile> getProfiles() const;
    // Changes whenever the profile list does (ProfileLibrary::getRevision).
    std::uint64_t getProfileRevision() const noexcept { return library.getRevision(); }
    juce::Result saveProfile (ControllerProfile profile);
    juce::Result deleteProfile (const juce::String& profileId);
    ProfileLibrary::ImportReport importProfiles (const juce::File& fileOrFolder,
                                                 const profilefiles::ImportProgress& progress = {});

    // Repairs a report that came without its report-id byte, then decodes it.
    void decodeReport (const ControllerProfile& profile, std::vector<ControlState>& states,
                       Variables& variables, const juce::uint8* data, int numBytes) const;
    // State variables of the whole report first, then the actions whose conditions hold.
    void decodeInputs (const ControllerProfile& profile, std::vector<ControlState>& states,
                       Variables& variables, const juce::uint8* data, int numBytes) const;
    // ";"-separated terms of name or name=value, each optionally negated with "!"; "action:" and
    // an id reads the action's on/off state. Empty holds.
    bool evaluateCondition (const Variables& variables, const juce::String& when) const;

    // Readable at any time without a lock.
    std::atomic<bool> capturing{ false };

private:
    struct OpenDevice
    {
        DeviceInfo info;
        ControllerProfile profile;
        HidBackend::Handle handle = nullptr;
        std::vector<ControlState> controlStates;
        Variables variables;
        OutputStates outputStates;
        bool outputsComputed = false; // every mapped report has its state
    };

    void run() override;
    void turn (std::uint8_t* buffer);
    void rescanDevices();
    void openDevice (const HidBackend::DeviceInfo& found, const ControllerProfile& profile,
                     const juce::String& key, std::vector<DeviceInfo>& newList);
    void closeAllDevices();
    void handleInputReport (OpenDevice& device, const std::uint8_t* data, int count);
    void updateOutputs (OpenDevice& device);
    // Milliseconds until one of the device's reports may be sent again.
    double msUntilOutputDue (const OpenDevice& device, double now) const;
    bool sendReports (OpenDevice& device, const std::vector<ControllerProfile::ReportTemplate>& reports);
    void closeDevice (OpenDevice& device, bool sendShutdown);
    void recordReport (const char* direction, const OpenDevice& device, const void* data, size_t count);
    void publishDeviceError (const OpenDevice& device);
    // The reset and value passes over one set of output states.
    void computeOutputs (const ControllerProfile& profile, const Variables& variables,
                         OutputStates& states) const;
    bool isKnownAction (const juce::String& id) const;
    void requestReload();

    MidiActionRegistry& registry;
    juce::PropertiesFile* properties = nullptr;
    ProfileLibrary library;
    std::unique_ptr<HidBackend> backend;
    Clock clock;
    ProfileLibrary::KnownActionPredicate idValidator;

    // HID thread only.
    std::map<juce::String, OpenDevice> devices;
    double lastScan = 0.0;
    bool scannedOnce = false;

    std::atomic<bool> rescanRequested{ true };
    std::atomic<bool> reloadRequested{ false };
    int hidInitResult = -1;
    bool threadStarted = false;

    juce::CriticalSection listLock;
    std::vector<DeviceInfo> deviceList;
    std::deque<ReportRecord> recentReports;
    juce::String message;

    juce::CriticalSection captureLock;
    std::unique_ptr<juce::FileOutputStream> captureStream;
    int captureLineCount = 0;

    juce::CriticalSection injectionLock;
    std::map<juce::String, std::vector<ControlState>> injectedStates;
    std::map<juce::String, Variables> injectedVariables;

    JUCE_DECLARE_NON_COPYABLE (ControllerManager)
};
} // namespace kelvo::hid
