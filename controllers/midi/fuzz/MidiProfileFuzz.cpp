// libFuzzer target for reading outside MIDI profiles: any bytes go through the controller XML
// reader, the profile reader and the library's sanitising, as an import does. Whatever is left
// must be safe for the mapper, write out and read back to the same rows, and survive a second
// sanitising unchanged. The pattern, template, condition and integer readers also see the raw text.

#include "controllers/midi/ControllerXml.h"
#include "controllers/midi/MidiControllerProfile.h"
#include "controllers/midi/MidiControllerProfileLibrary.h"
#include "core/Utf8.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace
{
void check (bool condition)
{
    if (!condition)
        std::abort();
}

// A few ids the way the registry knows them; enough for rows to survive and be dropped.
bool isKnown (const juce::String& id)
{
    return id == "deck1.play" || id == "deck1.cue" || id == "deck1.pitch" || id == "deck2.jog" ||
           id == "deck1.loaded" || id == "global.crossfader" || id == "browser.move";
}

void checkUsable (const MidiControllerProfile& p)
{
    check (p.id.isNotEmpty() && p.name.trim().isNotEmpty() && !p.devices.isEmpty() && !p.mappings.empty());
    for (const auto& m : p.mappings)
    {
        check (m.channel >= 1 && m.channel <= 16 && m.number >= 0 && m.number <= 127);
        check (m.lsb >= -1 && m.lsb <= 127 && m.lsb != m.number);
        check (std::isfinite (m.step) && m.step > 0.0f && std::isfinite (m.pickupTolerance));
        check (m.action.isEmpty() || isKnown (m.action));
        check (m.type != MidiControllerProfile::messageSysEx ||
               !MidiControllerProfile::parseSysExPattern (m.sysex).empty());
        check (MidiControllerProfile::conditionsReferenceKnownActions (m.when, isKnown));
    }
    for (const auto& f : p.feedback)
    {
        check (isKnown (f.action) && f.min <= f.max && f.lsb != f.number);
        check (std::isfinite (f.maxRateHz) && f.maxRateHz >= 1.0 && f.maxRateHz <= 120.0);
        check (f.type != MidiControllerProfile::feedbackSysEx ||
               MidiControllerProfile::isValidSysExTemplate (f.sysex));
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
    // The text readers get text as the program has it: valid UTF-8 (the file reader refuses the rest).
    if (kelvo::isWellFormedUtf8 (reinterpret_cast<const char*> (data), size))
    {
        const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int)size);
        (void)controllerxml::parseInt (text);
        for (auto byte : MidiControllerProfile::parseSysExPattern (text))
            check (byte >= -1 && byte <= 127);
        if (MidiControllerProfile::isValidSysExTemplate (text))
            for (auto byte : MidiControllerProfile::buildSysExData (text, 127, 16383))
                check (byte <= 127);
        (void)MidiControllerProfile::conditionHolds (text, [] (const auto&) { return juce::String ("1"); });
        (void)MidiControllerProfile::conditionsReferenceKnownActions (text, isKnown);
        juce::StringArray names;
        names.add (text);
        names.add ("XDJ-AZ");
        (void)MidiControllerProfile::deviceMatchScore (text, names);
    }

    // The start-up's flat reader must agree with the tree reader on every input.
    auto treeProblem = controllerxml::Problem::none, flatProblem = controllerxml::Problem::none;
    auto xml = controllerxml::parseBytes (data, size, &treeProblem);
    const auto doc = controllerxml::parseBytesFlat (data, size, &flatProblem);
    check ((xml != nullptr) == doc.has_value() && treeProblem == flatProblem);
    if (xml == nullptr)
        return 0;
    auto profile = MidiControllerProfile::fromXml (*xml);
    const auto flat = MidiControllerProfile::fromXml (doc->root());
    check (profile.has_value() == flat.has_value());
    if (profile && flat)
        check (MidiControllerProfileLibrary::profileFileText (*profile) ==
               MidiControllerProfileLibrary::profileFileText (*flat));
    if (!profile || !MidiControllerProfileLibrary::sanitiseLoadedProfile (*profile, isKnown))
        return 0;
    checkUsable (*profile);

    const auto stored = MidiControllerProfileLibrary::profileFileText (*profile);
    check (!stored.containsChar ('\r'));
    auto reread = controllerxml::parseText (stored);
    check (reread != nullptr);
    auto again = MidiControllerProfile::fromXml (*reread);
    check (again.has_value());
    check (again->mappings.size() == profile->mappings.size() &&
           again->feedback.size() == profile->feedback.size());
    check (MidiControllerProfileLibrary::sanitiseLoadedProfile (*again, isKnown));
    check (again->mappings.size() == profile->mappings.size() &&
           again->feedback.size() == profile->feedback.size());
    return 0;
}
