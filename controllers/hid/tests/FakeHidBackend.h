/*
 * Simulates a HID layer as plain shared state plus a thin back end that reads and changes it. A
 * test fills FakeHid through add and queue, gives the same shared_ptr to a FakeHidBackend, and
 * afterwards looks at takeWrites, openCount or the counters. A handle is just a number that maps
 * to a path, and the device is looked up again on use, so clearing present also affects reads on
 * handles already open. The mutex is not recursive: queue, takeWrites and openCount lock it
 * themselves, while add and find leave locking to the caller.
 */
#pragma once

// A scripted HID back end for the manager's tests and benchmarks: devices that appear and vanish,
// open and set-up failures, queued input reports, read errors, failing writes, and every write
// recorded. The state is shared, so a test keeps its hands on it after the manager took the back
// end; every call locks it, so the HID thread and a test thread may use it at once.

#include "controllers/hid/HidBackend.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace hidtest
{
using Bytes = std::vector<std::uint8_t>;

struct FakeDevice
{
    kelvo::hid::HidBackend::DeviceInfo info;
    // False hides the device from enumerate, refuses openPath and makes reads on an open handle
    // return -1. Writes do not look at it.
    bool present = true;
    // Makes openPath return null although enumerate still lists the device.
    bool openFails = false;
    int nonBlockingResult = 0;
    std::deque<Bytes> reads;
    bool readError = false; // the next read fails once
};

struct FakeWrite
{
    juce::String path;
    bool feature = false;
    Bytes bytes;
    // False when the write was told to fail or its handle was not open; the write is recorded
    // either way.
    bool ok = true;
};

struct FakeHid
{
    std::mutex lock;
    int initResult = 0;
    int exitCalls = 0;
    std::vector<FakeDevice> devices;
    std::vector<std::pair<std::uint16_t, std::uint16_t>> enumerated;
    // Successful opens only, with one entry for each open of the same path.
    std::vector<juce::String> opened;
    int closes = 0;
    int failWrites = 0;      // so many writes fail from now on
    bool waitOnRead = false; // a read with nothing queued waits its time-out, like hidraw
    int stallNextReadMs = 0; // the next read hangs this long (a driver that does not return)
    std::vector<FakeWrite> writes;

    // The reference points into the vector, so the next add may invalidate it: finish adjusting
    // one device before adding another.
    FakeDevice& add (std::uint16_t vid, std::uint16_t pid, const juce::String& path,
                     const juce::String& product = "Device", std::uint16_t usagePage = 0xFF01,
                     std::uint16_t usage = 0x0001, int interfaceNumber = 0)
    {
        FakeDevice d;
        d.info.path = path;
        d.info.vendorId = vid;
        d.info.productId = pid;
        d.info.product = product;
        d.info.serial = "SN-" + path;
        d.info.usagePage = usagePage;
        d.info.usage = usage;
        d.info.interfaceNumber = interfaceNumber;
        devices.push_back (std::move (d));
        return devices.back();
    }

    // The first match wins if a path was added twice. The pointer holds only until devices
    // changes.
    FakeDevice* find (const juce::String& path)
    {
        for (auto& d : devices)
            if (d.info.path == path)
                return &d;
        return nullptr;
    }

    // The path must have been added before, since the result of find is used without a null test.
    void queue (const juce::String& path, Bytes report)
    {
        const std::lock_guard<std::mutex> g (lock);
        find (path)->reads.push_back (std::move (report));
    }

    std::vector<FakeWrite> takeWrites()
    {
        const std::lock_guard<std::mutex> g (lock);
        auto copy = std::move (writes);
        // A moved-from vector has no promised content, so clearing it makes the next batch start
        // empty.
        writes.clear();
        return copy;
    }

    int openCount (const juce::String& path)
    {
        const std::lock_guard<std::mutex> g (lock);
        return (int)std::count (opened.begin(), opened.end(), path);
    }
};

class FakeHidBackend final : public kelvo::hid::HidBackend
{
public:
    explicit FakeHidBackend (std::shared_ptr<FakeHid> state) : hid (std::move (state)) {}

    int init() override
    {
        const std::lock_guard<std::mutex> g (hid->lock);
        return hid->initResult;
    }

    void exit() override
    {
        const std::lock_guard<std::mutex> g (hid->lock);
        ++hid->exitCalls;
    }

    std::vector<DeviceInfo> enumerate (std::uint16_t vid, std::uint16_t pid) override
    {
        const std::lock_guard<std::mutex> g (hid->lock);
        hid->enumerated.push_back ({ vid, pid });
        std::vector<DeviceInfo> result;
        // An id of 0 matches any value, as in hidapi, so asking for (0, 0) lists every present
        // device.
        for (const auto& d : hid->devices)
            if (d.present && (vid == 0 || d.info.vendorId == vid) && (pid == 0 || d.info.productId == pid))
                result.push_back (d.info);
        return result;
    }

    Handle openPath (const juce::String& path) override
    {
        const std::lock_guard<std::mutex> g (hid->lock);
        auto* d = hid->find (path);
        if (d == nullptr || !d->present || d->openFails)
            return nullptr;
        hid->opened.push_back (path);
        // Counting up before use makes the first handle 1, so it differs from the null that means
        // failure, and a reopened path gets a new number.
        const auto handle = reinterpret_cast<Handle> (++nextHandle);
        paths[handle] = path;
        return handle;
    }

    int setNonBlocking (Handle handle, int) override
    {
        const std::lock_guard<std::mutex> g (hid->lock);
        auto* d = device (handle);
        return d == nullptr ? -1 : d->nonBlockingResult;
    }

    int readTimeout (Handle handle, std::uint8_t* buffer, size_t size, int timeoutMs) override
    {
        {
            const std::lock_guard<std::mutex> g (hid->lock);
            // The exchange zeroes the request while the lock is still held, so exactly one read
            // takes the hang.
            if (hid->stallNextReadMs > 0)
                return stall (std::exchange (hid->stallNextReadMs, 0));
            auto* d = device (handle);
            if (d == nullptr || !d->present || d->readError)
            {
                // Clearing the flag limits the error to one read; a device that is not present
                // goes on failing.
                if (d != nullptr)
                    d->readError = false;
                return -1;
            }
            if (!d->reads.empty())
            {
                auto report = std::move (d->reads.front());
                d->reads.pop_front();
                // A report longer than the buffer is cut and its tail is lost: 64 bytes read into
                // 32 return 32.
                const auto n = std::min (size, report.size());
                std::copy (report.begin(), report.begin() + (std::ptrdiff_t)n, buffer);
                return (int)n;
            }
            if (!hid->waitOnRead)
                return 0;
        }
        // The scope above has released the lock, so a test can queue meanwhile. Such a report
        // waits for the next read, as this one returns 0 without looking again.
        std::this_thread::sleep_for (std::chrono::milliseconds (timeoutMs));
        return 0;
    }

    int write (Handle handle, const std::uint8_t* data, size_t size) override
    {
        return send (handle, data, size, false);
    }

    int sendFeatureReport (Handle handle, const std::uint8_t* data, size_t size) override
    {
        return send (handle, data, size, true);
    }

    juce::String error (Handle) override { return {}; }

    void close (Handle handle) override
    {
        const std::lock_guard<std::mutex> g (hid->lock);
        if (handle == nullptr)
            return;
        ++hid->closes;
        paths.erase (handle);
    }

private:
    // Called with the lock held: the hang must not block the test's own calls.
    int stall (int ms)
    {
        hid->lock.unlock();
        std::this_thread::sleep_for (std::chrono::milliseconds (ms));
        // The caller's lock_guard unlocks on its way out, so the mutex must be held again by then.
        hid->lock.lock();
        return 0;
    }

    // Needs the lock held. Null for a handle that is not open.
    FakeDevice* device (Handle handle)
    {
        const auto it = paths.find (handle);
        return it == paths.end() ? nullptr : hid->find (it->second);
    }

    int send (Handle handle, const std::uint8_t* data, size_t size, bool feature)
    {
        const std::lock_guard<std::mutex> g (hid->lock);
        const auto it = paths.find (handle);
        FakeWrite w{ it == paths.end() ? juce::String() : it->second, feature, Bytes (data, data + size),
                     true };
        if (hid->failWrites > 0 || it == paths.end())
        {
            // A write on an unknown handle also gets here with failWrites at 0, and must not take
            // it below 0.
            if (hid->failWrites > 0)
                --hid->failWrites;
            w.ok = false;
        }
        hid->writes.push_back (w);
        return w.ok ? (int)size : -1;
    }

    std::shared_ptr<FakeHid> hid;
    // Open handles only. The shared state's lock guards this map and nextHandle too.
    std::map<Handle, juce::String> paths;
    std::intptr_t nextHandle = 0;
};
} // namespace hidtest
