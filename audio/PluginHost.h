#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

// Keeps the list of known VST3 plug-ins (scanned on the "VST3 Scan" thread and stored under
// "knownPlugins" in the settings file) and creates plug-in instances asynchronously.
//
// Threads: everything but run() belongs to the message thread, which alone touches the known
// list. A scan builds its own list and hands the result to the message thread as XML; the host's
// weak reference drops a result that arrives after the host is gone. Each plug-in file is looked
// at in a child process (pluginscan), so a plug-in that crashes or hangs there is blacklisted and
// the program plays on; should the scan itself ever crash the program, the file it was at is
// named in "pluginScanCrash.txt" and stays blacklisted from then on.
class PluginHost : private juce::Thread
{
public:
    static constexpr const char* knownPluginsKey = "knownPlugins";
    static constexpr const char* crashMarkerName = "pluginScanCrash.txt";
    static constexpr int threadStopTimeoutMs = 10000;
    static constexpr double fallbackSampleRate = 48000.0;
    static constexpr int minBlockSize = 16;

    using ScanFinished = std::function<void (int numKnownPlugins)>;
    using InstanceCreated =
        std::function<void (std::unique_ptr<juce::AudioPluginInstance>, const juce::String&)>;

    explicit PluginHost (juce::PropertiesFile* settingsFile);
    ~PluginHost() override;

    // Ignored (the function is dropped uncalled) while a scan runs.
    void startScan (ScanFinished onFinished);
    void createInstance (const juce::PluginDescription& description, double sampleRate, int blockSize,
                         InstanceCreated onCreated);
    void saveKnownPlugins();

    juce::KnownPluginList& getKnownPlugins() noexcept { return knownPlugins; }
    juce::AudioPluginFormatManager& getFormatManager() noexcept { return formatManager; }
    juce::File getCrashMarkerFile() const { return crashMarker; }
    bool isScanning() const noexcept { return scanning.load() != 0; }

    // The folders a scan searches; the format's default folders unless set (tests, settings).
    void setSearchPath (const juce::FileSearchPath& path) { searchPath = path; }
    // The program a file is scanned in, with its first arguments; "--scan-plugin=<file>" is added.
    // This program unless set (tests).
    void setScannerCommand (const juce::StringArray& command) { scannerCommand = command; }

private:
    void run() override;
    void scanFinished (int numFound, const juce::XmlElement& xml);

    juce::AudioPluginFormatManager formatManager;
    juce::KnownPluginList knownPlugins;
    juce::PropertiesFile* settings = nullptr;
    juce::File crashMarker;
    ScanFinished onScanFinished;
    std::atomic<std::uint8_t> scanning{ 0 };
    juce::FileSearchPath searchPath;     // copied for the scan thread when a scan starts
    juce::FileSearchPath scanSearchPath; // read by the scan thread only
    juce::StringArray scanBlacklist;     // blacklisted files carried into the next scan
    juce::StringArray scannerCommand;
    juce::StringArray scanCommand; // read by the scan thread only

    JUCE_DECLARE_WEAK_REFERENCEABLE (PluginHost)
    JUCE_DECLARE_NON_COPYABLE (PluginHost)
};
