/*
 * Passes each call to hidapi and translates only at the edges: hidapi's strings become
 * juce::String, and its device pointer travels as an opaque Handle. A path found by enumerate goes
 * to openPath, whose handle serves the read, write and error calls until close. Return codes come
 * back unchanged, so callers must check them.
 */
#include "controllers/hid/HidBackend.h"
#include "core/Utf8.h"

#include <hidapi.h>

namespace kelvo::hid
{
namespace
{
hid_device* device (HidBackend::Handle handle) noexcept
{
    return static_cast<hid_device*> (handle);
}

juce::String fromWide (const wchar_t* text)
{
    // hidapi may leave a string null, such as the serial of a device that has none; that becomes
    // an empty string.
    return text == nullptr ? juce::String() : juce::String (text);
}
} // namespace

int HidapiBackend::init()
{
    return hid_init();
}

void HidapiBackend::exit()
{
    hid_exit();
}

std::vector<HidBackend::DeviceInfo> HidapiBackend::enumerate (std::uint16_t vendorId, std::uint16_t productId)
{
    std::vector<DeviceInfo> result;
    auto* list = hid_enumerate (vendorId, productId);
    for (auto* d = list; d != nullptr; d = d->next)
    {
        DeviceInfo info;
        info.path = kelvo::stringFromUtf8 (d->path);
        info.vendorId = d->vendor_id;
        info.productId = d->product_id;
        info.serial = fromWide (d->serial_number);
        info.product = fromWide (d->product_string);
        info.usagePage = d->usage_page;
        info.usage = d->usage;
        info.interfaceNumber = d->interface_number;
        result.push_back (std::move (info));
    }
    // The entries belong to hidapi's list, so it is released only after the loop has copied them.
    hid_free_enumeration (list);
    return result;
}

HidBackend::Handle HidapiBackend::openPath (const juce::String& path)
{
    return hid_open_path (path.toRawUTF8());
}

int HidapiBackend::setNonBlocking (Handle handle, int nonBlocking)
{
    return hid_set_nonblocking (device (handle), nonBlocking);
}

int HidapiBackend::readTimeout (Handle handle, std::uint8_t* buffer, size_t size, int timeoutMs)
{
    return hid_read_timeout (device (handle), buffer, size, timeoutMs);
}

int HidapiBackend::write (Handle handle, const std::uint8_t* data, size_t size)
{
    return hid_write (device (handle), data, size);
}

int HidapiBackend::sendFeatureReport (Handle handle, const std::uint8_t* data, size_t size)
{
    return hid_send_feature_report (device (handle), data, size);
}

juce::String HidapiBackend::error (Handle handle)
{
    return fromWide (hid_error (device (handle)));
}

void HidapiBackend::close (Handle handle)
{
    // The handle comes by value, so the caller's own copy still holds the old pointer and must not
    // be used again.
    if (handle != nullptr)
        hid_close (device (handle));
}
} // namespace kelvo::hid
