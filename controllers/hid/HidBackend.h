#pragma once

// What the HID controller manager needs of the machine's HID devices: the hidapi calls it makes,
// behind one small interface so that tests can script devices, reads, failures and writes. The
// program uses hidapi's hidraw back end (HidapiBackend); tests use a fake.
//
// Threads: init and exit on the message thread (manager construction and destruction); every
// other call on the HID thread, or on the message thread while that thread is not running.

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace kelvo::hid
{
class HidBackend
{
public:
    // One entry of an enumeration, copied out of hidapi's list.
    struct DeviceInfo
    {
        juce::String path;
        std::uint16_t vendorId = 0;
        std::uint16_t productId = 0;
        juce::String serial;
        juce::String product;
        std::uint16_t usagePage = 0;
        std::uint16_t usage = 0;
        std::int32_t interfaceNumber = -1;
    };

    // Opaque device handle; null when closed.
    using Handle = void*;

    virtual ~HidBackend() = default;

    // 0 on success.
    virtual int init() = 0;
    virtual void exit() = 0;
    // The devices of one vendor and product id (enumeration and its release in one call).
    virtual std::vector<DeviceInfo> enumerate (std::uint16_t vendorId, std::uint16_t productId) = 0;
    virtual Handle openPath (const juce::String& path) = 0;
    // 0 on success.
    virtual int setNonBlocking (Handle handle, int nonBlocking) = 0;
    // Bytes read, 0 when nothing arrived in time, negative on error.
    virtual int readTimeout (Handle handle, std::uint8_t* buffer, size_t size, int timeoutMs) = 0;
    // Bytes written, or -1.
    virtual int write (Handle handle, const std::uint8_t* data, size_t size) = 0;
    virtual int sendFeatureReport (Handle handle, const std::uint8_t* data, size_t size) = 0;
    // The last error of the handle (or of the library with a null handle); empty when none.
    virtual juce::String error (Handle handle) = 0;
    virtual void close (Handle handle) = 0;
};

// hidapi through its hidraw back end.
class HidapiBackend final : public HidBackend
{
public:
    int init() override;
    void exit() override;
    std::vector<DeviceInfo> enumerate (std::uint16_t vendorId, std::uint16_t productId) override;
    Handle openPath (const juce::String& path) override;
    int setNonBlocking (Handle handle, int nonBlocking) override;
    int readTimeout (Handle handle, std::uint8_t* buffer, size_t size, int timeoutMs) override;
    int write (Handle handle, const std::uint8_t* data, size_t size) override;
    int sendFeatureReport (Handle handle, const std::uint8_t* data, size_t size) override;
    juce::String error (Handle handle) override;
    void close (Handle handle) override;
};
} // namespace kelvo::hid
