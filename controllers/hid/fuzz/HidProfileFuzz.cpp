// libFuzzer target for reading outside HID profiles: any bytes go through the controller XML
// reader, the profile reader and the validation, as a load or an import does. A profile that
// passes must write out and read back to a profile that passes again with the same rows. The
// number, byte-list, mask, condition and id helpers also see the raw text.

#include "controllers/hid/ControllerProfile.h"
#include "controllers/hid/ProfileLibrary.h"
#include "controllers/midi/ControllerXml.h"
#include "core/Utf8.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace
{
void check (bool condition)
{
    if (!condition)
        std::abort();
}

bool isKnown (const juce::String& id)
{
    return id == "deck1.play" || id == "deck1.hotcue1" || id == "deck1.loaded" || id == "deck1.filter" ||
           id == "browser.move" || id == "global.sync.all";
}

void helpers (const juce::String& text, const std::uint8_t* data, std::size_t size)
{
    (void)kelvo::hid::parseNumber (text, 7);
    if (const auto bytes = kelvo::hid::parseHexBytes (text))
    {
        const auto again = kelvo::hid::parseHexBytes (kelvo::hid::formatHexBytes (*bytes));
        // The framework's block comparison hands null to memcmp for empty blocks.
        check (again.has_value() && again->getSize() == bytes->getSize());
        check (bytes->getSize() == 0 ||
               std::memcmp (again->getData(), bytes->getData(), bytes->getSize()) == 0);
    }
    (void)kelvo::hid::conditionsReferenceKnownActions (text, isKnown);
    const auto id = kelvo::hid::makeProfileId (text);
    check (id.startsWith ("hid-") && id == juce::File::createLegalFileName (id));

    if (size >= 12)
    {
        std::uint32_t mask;
        std::int32_t shift, width;
        std::memcpy (&mask, data, 4);
        std::memcpy (&shift, data + 4, 4);
        std::memcpy (&width, data + 8, 4);
        if (kelvo::hid::isValidMask (mask, shift, width))
            check (width >= 1 && width <= 4 && shift >= 0 && shift < 8 * width && mask != 0);
    }
}

struct QuietLogger : juce::Logger
{
    void logMessage (const juce::String&) override {}
};
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    static QuietLogger quiet;
    juce::Logger::setCurrentLogger (&quiet);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (kelvo::isWellFormedUtf8 (reinterpret_cast<const char*> (data), size))
        helpers (juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int)size), data, size);

    auto xml = controllerxml::parseBytes (data, size);
    if (xml == nullptr)
        return 0;
    auto profile = kelvo::hid::ControllerProfile::fromXml (*xml);
    if (!profile)
        return 0;
    check (profile->id == profile->id.trim() && !profile->devices.empty());
    if (kelvo::hid::validateProfile (*profile, isKnown).failed())
        return 0;

    const auto text = kelvo::hid::ProfileLibrary::profileFileText (*profile);
    auto reread = controllerxml::parseText (text);
    check (reread != nullptr);
    auto again = kelvo::hid::ControllerProfile::fromXml (*reread);
    check (again.has_value());
    check (again->id == profile->id && again->devices.size() == profile->devices.size());
    check (again->inputs.size() == profile->inputs.size() &&
           again->outputs.size() == profile->outputs.size());
    check (again->outputReports.size() == profile->outputReports.size() &&
           again->initialiseReports.size() == profile->initialiseReports.size() &&
           again->shutdownReports.size() == profile->shutdownReports.size());
    check (kelvo::hid::validateProfile (*again, isKnown).wasOk());
    return 0;
}
