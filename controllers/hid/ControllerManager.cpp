// The manager itself: construction and shut-down, the thread loop, enumeration and matching,
// opening and closing devices, and the published device list.

#include "controllers/hid/ControllerManager.h"

#include "settings/DataFolder.h"

#include <array>
#include <cmath>
#include <set>

namespace kelvo::hid
{
namespace
{
// German texts are UTF-8 in this file.
juce::String de (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}

constexpr int maxSystemThreadNameLength = 15;

constexpr std::uint16_t genericDesktopPage = 0x01;
constexpr std::uint16_t mouseUsage = 0x02;
constexpr std::uint16_t keyboardUsage = 0x06;
constexpr std::uint16_t securityKeyPage = 0xF1D0;

constexpr int scoreInterface = 8;
constexpr int scoreUsagePage = 4;
constexpr int scoreUsage = 4;
constexpr int scoreSerial = 2;
constexpr int scoreProduct = 1;

const char* const initFailedText = "hidapi konnte nicht initialisiert werden";
const char* const openFailedText =
    "Gerät kann nicht geöffnet werden (Zugriffsrecht oder bereits exklusiv belegt)";
const char* const initialiseFailedText = "HID-Gerät konnte nicht initialisiert werden";

// Keystrokes and security-key traffic never reach a capture, whatever a profile names.
bool isRefusedInterface (const HidBackend::DeviceInfo& d) noexcept
{
    return (d.usagePage == genericDesktopPage && (d.usage == keyboardUsage || d.usage == mouseUsage)) ||
           d.usagePage == securityKeyPage;
}

// The specificity of the match, or -1 when the entry does not match.
int matchScore (const ControllerProfile::Device& m, const HidBackend::DeviceInfo& d)
{
    if (m.vid == 0 || m.pid == 0 || m.vid != d.vendorId || m.pid != d.productId)
        return -1;
    int score = 0;
    if (m.interfaceNumber >= 0)
    {
        if (m.interfaceNumber != d.interfaceNumber)
            return -1;
        score += scoreInterface;
    }
    if (m.usagePage != 0)
    {
        if (m.usagePage != d.usagePage)
            return -1;
        score += scoreUsagePage;
    }
    if (m.usage != 0)
    {
        if (m.usage != d.usage)
            return -1;
        score += scoreUsage;
    }
    if (m.serial.isNotEmpty())
    {
        if (!d.serial.containsIgnoreCase (m.serial))
            return -1;
        score += scoreSerial;
    }
    if (m.product.isNotEmpty())
    {
        if (!d.product.containsIgnoreCase (m.product))
            return -1;
        score += scoreProduct;
    }
    return score;
}

juce::File profileFolderFor (const juce::PropertiesFile* properties)
{
    if (properties != nullptr)
        if (const auto settingsFolder = properties->getFile().getParentDirectory();
            settingsFolder.isDirectory())
            return settingsFolder.getChildFile (ProfileLibrary::folderName);
    return settings::kelvoDataFolder().getChildFile (ProfileLibrary::folderName);
}
} // namespace

ControllerManager::ControllerManager (MidiActionRegistry& r, juce::PropertiesFile* props)
    : ControllerManager (r, props, std::make_unique<HidapiBackend>(), Options{})
{
}

ControllerManager::ControllerManager (MidiActionRegistry& r, juce::PropertiesFile* props,
                                      std::unique_ptr<HidBackend> b, Options options)
    : juce::Thread ("Kelvo HID controller"), registry (r), properties (props),
      library (profileFolderFor (props)), backend (std::move (b)), clock (std::move (options.clock))
{
    if (!clock)
        clock = [] { return juce::Time::getMillisecondCounterHiRes(); };
    idValidator = [this] (const juce::String& id) { return isKnownAction (id); };

    library.loadStoredProfiles (idValidator);

    hidInitResult = backend->init();
    if (hidInitResult != 0)
    {
        const juce::ScopedLock sl (listLock);
        message = initFailedText;
    }

    if (options.startThread)
        threadStarted = startThread (juce::Thread::Priority::low);
}

ControllerManager::~ControllerManager()
{
    if (threadStarted)
    {
        signalThreadShouldExit();
        notify();
        // Never killed, and nothing it uses is freed under it: a late thread is waited for.
        if (!waitForThreadToExit (stopTimeoutMs))
        {
            juce::Logger::writeToLog (
                "ControllerManager: HID-Thread beendet sich nicht rechtzeitig, warte weiter");
            waitForThreadToExit (-1);
        }
    }
    else
    {
        closeAllDevices();
    }

    stopCapture();
    if (hidInitResult == 0)
        backend->exit();
}

bool ControllerManager::isKnownAction (const juce::String& id) const
{
    return registry.findAction (id) != nullptr;
}

void ControllerManager::requestRescan()
{
    rescanRequested.store (true);
    notify();
}

void ControllerManager::requestReload()
{
    reloadRequested.store (true);
    rescanRequested.store (true);
    notify();
}

std::vector<ControllerManager::DeviceInfo> ControllerManager::getDevices() const
{
    const juce::ScopedLock sl (listLock);
    return deviceList;
}

void ControllerManager::run()
{
    // Linux keeps 15 characters of a thread's name and refuses longer ones.
    juce::Thread::setCurrentThreadName (getThreadName().substring (0, maxSystemThreadNameLength));
    if (hidInitResult != 0)
        return;

    std::array<std::uint8_t, maxReportBytes> buffer;
    while (!threadShouldExit())
    {
        turn (buffer.data());
        // Nothing to read: sleep until the next rescan; requests and the exit wake it early. One
        // device: its read already waited. Several: poll them in turn.
        if (devices.empty())
        {
            const auto untilRescan = rescanIntervalMs - (clock() - lastScan);
            wait (juce::jlimit (turnWaitMs, (int)rescanIntervalMs, (int)std::ceil (untilRescan)));
        }
        else if (devices.size() > 1)
        {
            wait (turnWaitMs);
        }
    }
    closeAllDevices();
}

bool ControllerManager::runTurn()
{
    jassert (!threadStarted);
    if (hidInitResult != 0)
        return false;
    std::array<std::uint8_t, maxReportBytes> buffer;
    turn (buffer.data());
    return true;
}

void ControllerManager::turn (std::uint8_t* buffer)
{
    const auto now = clock();

    const bool reload = reloadRequested.exchange (false);
    if (reload)
    {
        closeAllDevices();
        library.loadStoredProfiles (idValidator);
    }

    const bool requested = rescanRequested.exchange (false);
    if (requested || reload || !scannedOnce || now - lastScan >= rescanIntervalMs)
    {
        rescanDevices();
        lastScan = now;
        scannedOnce = true;
    }

    std::fill (buffer, buffer + maxReportBytes, std::uint8_t{ 0 });
    // A lone device is read with a longer time-out: a report still returns at once, and the
    // thread wakes a few dozen times a second instead of several hundred.
    int timeout = readTimeoutMs;
    if (devices.size() == 1)
        timeout = juce::jlimit (readTimeoutMs, singleDeviceMaxReadMs,
                                (int)std::ceil (msUntilOutputDue (devices.begin()->second, now)));
    for (auto it = devices.begin(); it != devices.end();)
    {
        auto& device = it->second;
        const int n = backend->readTimeout (device.handle, buffer, (size_t)maxReportBytes, timeout);
        if (n < 0)
        {
            // Gone or broken: no shutdown reports, and a rescan on the next turn.
            backend->close (device.handle);
            it = devices.erase (it);
            rescanRequested.store (true);
            continue;
        }
        if (n > 0)
        {
            recordReport ("in", device, buffer, (size_t)n);
            handleInputReport (device, buffer, n);
        }
        updateOutputs (device);
        ++it;
    }
}

void ControllerManager::rescanDevices()
{
    const auto profiles = library.getProfiles();

    // Only the vendor and product ids that a profile names; 0 names no device.
    std::set<std::pair<std::uint16_t, std::uint16_t>> pairs;
    for (const auto& p : profiles)
        for (const auto& d : p.devices)
            if (d.vid != 0 && d.pid != 0)
                pairs.insert ({ d.vid, d.pid });

    std::vector<HidBackend::DeviceInfo> found;
    for (const auto& [vid, pid] : pairs)
        for (auto& info : backend->enumerate (vid, pid))
            if (info.vendorId == vid && info.productId == pid)
                found.push_back (std::move (info));

    // hidraw lists one entry per top-level collection; one refused collection refuses the node.
    std::set<juce::String> refusedPaths;
    for (const auto& info : found)
        if (isRefusedInterface (info))
            refusedPaths.insert (info.path);

    std::set<juce::String> seen;
    std::vector<DeviceInfo> newList;
    for (const auto& info : found)
    {
        if (refusedPaths.count (info.path) != 0)
            continue;

        int bestScore = -1;
        const ControllerProfile* best = nullptr;
        for (const auto& p : profiles)
            for (const auto& d : p.devices)
                if (const int score = matchScore (d, info); score >= 0)
                {
                    if (score >= bestScore)
                    {
                        bestScore = score;
                        best = &p;
                    }
                    break;
                }
        if (best == nullptr)
            continue;

        const auto key = info.path + "|" + best->id;
        if (!seen.insert (key).second)
            continue;
        if (const auto it = devices.find (key); it != devices.end())
            newList.push_back (it->second.info);
        else
            openDevice (info, *best, key, newList);
    }

    for (auto it = devices.begin(); it != devices.end();)
    {
        if (seen.count (it->first) == 0)
        {
            backend->close (it->second.handle);
            it = devices.erase (it);
        }
        else
        {
            ++it;
        }
    }

    const juce::ScopedLock sl (listLock);
    deviceList = std::move (newList);
}

void ControllerManager::openDevice (const HidBackend::DeviceInfo& found, const ControllerProfile& profile,
                                    const juce::String& key, std::vector<DeviceInfo>& newList)
{
    OpenDevice d;
    d.info.path = found.path;
    d.info.profileId = profile.id;
    d.info.profileName = profile.name;
    d.info.product = found.product;
    d.info.serial = found.serial;
    d.info.vendorId = found.vendorId;
    d.info.productId = found.productId;
    d.info.interfaceNumber = found.interfaceNumber;
    d.profile = profile;
    d.controlStates.resize (profile.inputs.size());
    for (const auto& t : profile.outputReports)
        if (t.bytes.getSize() >= 2)
        {
            auto& state = d.outputStates[{ (int)t.type, (int)(std::uint8_t)t.bytes[0] }];
            state.bytes = t.bytes;
            state.dirty = true;
        }

    d.handle = backend->openPath (found.path);
    if (d.handle == nullptr)
    {
        d.info.lastError = de (openFailedText);
        newList.push_back (d.info);
        return;
    }

    if (backend->setNonBlocking (d.handle, 1) != 0 || !sendReports (d, profile.initialiseReports))
    {
        if (d.info.lastError.isEmpty())
            d.info.lastError = de (initialiseFailedText);
        backend->close (d.handle);
        d.handle = nullptr;
        d.info.open = false;
        newList.push_back (d.info);
        return;
    }

    d.info.open = true;
    newList.push_back (d.info);
    devices.emplace (key, std::move (d));
}

void ControllerManager::closeAllDevices()
{
    for (auto& [key, device] : devices)
        closeDevice (device, true);
    devices.clear();
}

void ControllerManager::handleInputReport (OpenDevice& device, const std::uint8_t* data, int count)
{
    decodeReport (device.profile, device.controlStates, device.variables, data, count);
}

void ControllerManager::publishDeviceError (const OpenDevice& device)
{
    const juce::ScopedLock sl (listLock);
    for (auto& entry : deviceList)
        if (entry.path == device.info.path && entry.profileId == device.info.profileId)
            entry.lastError = device.info.lastError;
}
} // namespace kelvo::hid
