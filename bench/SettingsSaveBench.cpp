// What one settings save costs the message thread, on a user settings file of the program's
// size (every stored group at its built-in value, the active theme's colours, four decks'
// session and a MIDI mapping list):
//   ForcedSave  - the framework's save at once (XML built, written, flushed, renamed), as the
//                 panels did after each change;
//   HandOver    - the background writer's copy of the values, as they do now.
// Reports the mean and the longest single call ("max_ms"). Target: under 16 ms.

#include "settings/SettingsStore.h"
#include "settings/SettingsWriter.h"
#include "settings/ThemeManager.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

namespace
{
constexpr int sessionKeysPerDeck = 40;
constexpr int midiMappings = 400;

juce::File benchFolder()
{
    auto folder =
        juce::File::getSpecialLocation (juce::File::tempDirectory)
            .getChildFile ("kelvo-settings-save-bench-" + juce::String (juce::Time::currentTimeMillis()));
    folder.createDirectory();
    return folder;
}

std::unique_ptr<juce::PropertiesFile> userSizedFile (const juce::File& folder)
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Kelvo Pro";
    options.filenameSuffix = ".settings";
    options.folderName = folder.getFullPathName();
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.millisecondsBeforeSaving = -1;
    auto file = std::make_unique<juce::PropertiesFile> (options);
    settings::saveBuiltInDefaults (file.get());
    file->setValue ("activeColours", ThemeManager::activeColoursText());
    for (int d = 0; d < 4; ++d)
        for (int k = 0; k < sessionKeysPerDeck; ++k)
            file->setValue ("session.deck" + juce::String (d) + ".value" + juce::String (k),
                            "/home/user/Music/Some Artist - Some Title " + juce::String (k) + ".flac");
    juce::XmlElement mappings ("MIDIMAPPINGS");
    for (int m = 0; m < midiMappings; ++m)
    {
        auto* e = mappings.createNewChildElement ("MAPPING");
        e->setAttribute ("action", "deck" + juce::String (m % 4) + ".action" + juce::String (m));
        e->setAttribute ("channel", m % 16);
        e->setAttribute ("note", m % 128);
        e->setAttribute ("type", "cc");
    }
    file->setValue ("midiUserMappings", &mappings);
    file->save();
    return file;
}

template <typename Save>
void measure (benchmark::State& state, Save&& save)
{
    const auto folder = benchFolder();
    auto file = userSizedFile (folder);
    double longestMs = 0.0;
    int i = 0;
    for (auto _ : state)
    {
        file->setValue ("deckMode0", ++i % 3);
        const auto start = std::chrono::steady_clock::now();
        save (*file);
        const auto ms =
            std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
        longestMs = std::max (longestMs, ms);
    }
    settings::SettingsWriter::instance().flush();
    state.counters["max_ms"] = longestMs;
    state.counters["file_kb"] = (double)file->getFile().getSize() / 1024.0;
    folder.deleteRecursively();
}

void ForcedSave (benchmark::State& state)
{
    measure (state, [] (juce::PropertiesFile& f) { f.saveIfNeeded(); });
}

void HandOver (benchmark::State& state)
{
    measure (state, [] (juce::PropertiesFile& f) { settings::SettingsWriter::instance().save (f); });
}
} // namespace

BENCHMARK (ForcedSave)->Unit (benchmark::kMillisecond)->Iterations (200);
BENCHMARK (HandOver)->Unit (benchmark::kMillisecond)->Iterations (200);
