// libFuzzer target for the other DJ program's mapping files: any bytes are written to a file and
// imported as a mapping file, into a library without a folder (nothing is stored). An imported
// profile must hold only note and control-change rows of valid channels and numbers with known
// actions, and the counts must add up. The number and key readers also see the raw text.

#include "controllers/midi/MidiControllerProfileLibrary.h"
#include "controllers/midi/MidiMixxxImport.h"
#include "core/Utf8.h"

#include <cstdint>
#include <cstdlib>

namespace
{
void check (bool condition)
{
    if (!condition)
        std::abort();
}

bool isKnown (const juce::String& id)
{
    return id.startsWith ("deck") || id.startsWith ("global.");
}

const juce::File& scratchFile()
{
    static const juce::File file = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                       .getNonexistentChildFile ("mixxx-fuzz", ".midi.xml");
    return file;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (kelvo::isWellFormedUtf8 (reinterpret_cast<const char*> (data), size))
    {
        const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int)size);
        check (mixxx::parseNumber (text) >= -1);
        (void)mixxx::controlToAction (text, text);
        (void)mixxx::controlToAction ("[Channel1]", text);
        (void)mixxx::isButtonScriptKey (text);
    }

    const auto& file = scratchFile();
    if (!file.replaceWithData (data, size))
        return 0;

    MidiControllerProfileLibrary library;
    const auto report = library.importMixxxFile (file, isKnown);
    check (report.files == 1 && report.profiles <= 1 && report.notConvertible >= 0);
    const auto profiles = library.getProfiles();
    check ((int)profiles.size() == report.profiles);
    for (const auto& p : profiles)
    {
        check (p.id.startsWith ("mixxx-") && !p.devices.isEmpty() &&
               (int)p.mappings.size() == report.mappings);
        for (const auto& m : p.mappings)
        {
            check (m.type == MidiControllerProfile::messageNote ||
                   m.type == MidiControllerProfile::messageCc);
            check (m.channel >= 1 && m.channel <= 16 && m.number >= 0 && m.number <= 127);
            check (isKnown (m.action));
        }
    }
    return 0;
}
