#pragma once

// What the controller benchmarks share: the real action registry on an engine without a device,
// a settings file in a temporary folder, and the fake F1's identity.

#include "audio/AudioEngine.h"
#include "controllers/midi/MidiActionRegistry.h"
#include "controllers/midi/MidiActionTargets.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <memory>

namespace hidbench
{
constexpr std::uint16_t f1Vid = 0x17CC;
constexpr std::uint16_t f1Pid = 0x1120;
constexpr size_t f1ReportLength = 22;
inline const juce::String f1Path ("/dev/hidraw-f1");

struct Fixture
{
    juce::ScopedJuceInitialiser_GUI juce;
    AudioEngine engine{ nullptr };
    MidiActionRegistry registry{ targets (engine) };
    juce::TemporaryFile folder;
    std::unique_ptr<juce::PropertiesFile> properties;

    Fixture()
    {
        folder.getFile().createDirectory();
        properties = std::make_unique<juce::PropertiesFile> (folder.getFile().getChildFile ("settings.xml"),
                                                             juce::PropertiesFile::Options{});
    }

    ~Fixture() { folder.getFile().deleteRecursively(); }

    // The browser's targets do nothing here: no library panel exists.
    static MidiActionTargets targets (AudioEngine& e)
    {
        auto t = makeMidiTargets (e);
        t.browserMove = [] (int) {};
        t.browserActivate = [] {};
        t.browserBack = [] {};
        t.browserFilter = [] {};
        t.browserTag = [] {};
        t.loadSelectedTrack = [] (int) {};
        t.loadAdjacentTrack = [] (int, int) {};
        return t;
    }
};
} // namespace hidbench
