#pragma once

// One HID controller profile: which devices it serves, which bits of which input report drive
// which controller action, which fields of which output or feature report light which feedback
// element, and the fixed reports sent when a device opens and before it closes. Also the profile
// file format ("*.kelvohid.xml", root KELVOHIDPROFILE, schema 1) and the small value helpers the
// HID code shares (numbers, hex, hex byte lists, masks).
//
// A plain value type, copied freely; every function here is pure and callable from any thread.

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace kelvo::hid
{
struct ControllerProfile
{
    static constexpr int schemaVersion = 1;
    static constexpr const char* rootTag = "KELVOHIDPROFILE";
    static constexpr const char* fileSuffix = ".kelvohid.xml";

    // Single-precision bits 0x3C010204.
    static constexpr float defaultStep = 1.0f / 127.0f;
    static constexpr int defaultInputMax = 127;
    static constexpr int defaultWrapMax = 15;
    static constexpr int defaultOutputOn = 255;
    static constexpr int defaultOutputMax = 255;
    static constexpr double defaultMaxRateHz = 30.0;

    enum class SupportLevel : int
    {
        imported = 0,
        community = 1,
        verified = 2,
        certified = 3
    };

    enum class InputMode : int
    {
        button = 0,
        absolute = 1,
        inverted = 2,
        relativeTwosComplement = 3,
        relativeBinaryOffset = 4,
        relativeSignedBit = 5,
        wrappingCounter = 6
    };

    enum class OutputValue : int
    {
        boolean = 0,
        continuous = 1,
        colour = 2,
        integer = 3
    };

    enum class ColourOrder : int
    {
        rgb = 0,
        rbg = 1,
        grb = 2,
        gbr = 3,
        brg = 4,
        bgr = 5
    };

    enum class ReportType : int
    {
        input = 0,
        output = 1,
        feature = 2
    };

    enum class Endian : int
    {
        little = 0,
        big = 1
    };

    struct Device
    {
        std::uint16_t vid = 0;
        std::uint16_t pid = 0;
        std::int32_t interfaceNumber = -1;
        std::uint16_t usagePage = 0;
        std::uint16_t usage = 0;
        juce::String serial;
        juce::String product;
    };

    struct InputReport
    {
        std::int32_t id = -1;
        std::int32_t length = 0;
    };

    struct InputMapping
    {
        std::int32_t report = -1;
        std::int32_t offset = 0;
        std::int32_t width = 1;
        Endian endian = Endian::little;
        std::uint32_t mask = 0xFF;
        std::int32_t shift = 0;
        bool isSigned = false;
        InputMode mode = InputMode::button;
        std::int32_t min = 0;
        std::int32_t max = defaultInputMax;
        std::int32_t active = -1;
        std::int32_t wrapMax = defaultWrapMax;
        float step = defaultStep;
        juce::String action;
        juce::String when;
        juce::String setState;
        juce::String stateValue{ "1" };
        juce::String releaseStateValue;
    };

    struct OutputMapping
    {
        ReportType type = ReportType::output;
        std::int32_t report = 0;
        std::int32_t length = 0;
        std::int32_t offset = 0;
        std::int32_t width = 1;
        Endian endian = Endian::little;
        std::uint32_t mask = 0xFF;
        std::int32_t shift = 0;
        OutputValue value = OutputValue::boolean;
        ColourOrder colourOrder = ColourOrder::rgb;
        std::int32_t off = 0;
        std::int32_t on = defaultOutputOn;
        std::int32_t min = 0;
        std::int32_t max = defaultOutputMax;
        double maxRateHz = defaultMaxRateHz;
        juce::String action;
        juce::String when;
    };

    struct ReportTemplate
    {
        ReportType type = ReportType::output;
        juce::MemoryBlock bytes;
    };

    juce::String id;
    juce::String name;
    juce::String manufacturer;
    juce::String source;
    juce::String sourceLicense;
    SupportLevel support = SupportLevel::imported;
    std::vector<Device> devices;
    std::vector<InputReport> inputReports;
    std::vector<InputMapping> inputs;
    std::vector<OutputMapping> outputs;
    std::vector<ReportTemplate> outputReports;
    std::vector<ReportTemplate> initialiseReports;
    std::vector<ReportTemplate> shutdownReports;

    // Empty when the element is no readable profile (root, schema, id, name or devices refused).
    static std::optional<ControllerProfile> fromXml (const juce::XmlElement& element);
    std::unique_ptr<juce::XmlElement> toXml() const;

    static SupportLevel supportLevelFromName (const juce::String& name);
    static juce::String supportLevelName (SupportLevel level);
    static InputMode inputModeFromName (const juce::String& name);
    static juce::String inputModeName (InputMode mode);
    static OutputValue outputValueFromName (const juce::String& name);
    static juce::String outputValueName (OutputValue value);
    static ColourOrder colourOrderFromName (const juce::String& name);
    static juce::String colourOrderName (ColourOrder order);
    static ReportType reportTypeFromName (const juce::String& name);
    static juce::String reportTypeName (ReportType type);
    static Endian endianFromName (const juce::String& name);
    static juce::String endianName (Endian endian);
};

// "0x" then hex digits (an overlong number keeps its last eight digits, 0..0xFFFFFFFF), else a
// decimal integer that saturates at the 64-bit limits; an empty text gives the fallback.
juce::int64 parseNumber (const juce::String& text, juce::int64 fallback);
// "0x" and upper-case hex digits, padded to the digit count.
juce::String formatHex (std::uint32_t value, int digits);
// Bytes separated by blanks, ",", ";", tabs or line ends; none when any piece is not a byte.
std::optional<juce::MemoryBlock> parseHexBytes (const juce::String& text);
juce::String formatHexBytes (const void* bytes, size_t count);
juce::String formatHexBytes (const juce::MemoryBlock& bytes);
std::uint32_t defaultMask (int width) noexcept;
bool isValidMask (std::uint32_t mask, int shift, int width) noexcept;
} // namespace kelvo::hid
