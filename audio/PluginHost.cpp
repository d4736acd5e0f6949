/*
 * Owns the known VST3 plug-in list from loading to saving, and rebuilds it through a background
 * scan. startScan copies its inputs and starts run(), which fills a list of its own, one child
 * process per file, and posts the result as XML. scanFinished then replaces the known list on the
 * message thread, saves it and calls back. The scanning flag stays set from startScan until that
 * hand-over, so one scan runs at a time.
 */
#include "audio/PluginHost.h"

#include "audio/PluginScanProcess.h"
#include "settings/SettingsWriter.h"
#include "settings/SettingsXmlValue.h"

namespace
{
// Looks at each file in a child process.
class ChildProcessScanner : public juce::KnownPluginList::CustomScanner
{
public:
    ChildProcessScanner (juce::StringArray c, std::function<bool()> exit)
        : command (std::move (c)), exitWanted (std::move (exit))
    {
    }

    bool findPluginTypesFor (juce::AudioPluginFormat&, juce::OwnedArray<juce::PluginDescription>& result,
                             const juce::String& fileOrIdentifier) override
    {
        return pluginscan::scanInChild (command, fileOrIdentifier, result, exitWanted);
    }

private:
    const juce::StringArray command;
    const std::function<bool()> exitWanted;
};
} // namespace

PluginHost::PluginHost (juce::PropertiesFile* settingsFile)
    : juce::Thread ("VST3 Scan"), settings (settingsFile)
{
    auto vst3 = std::make_unique<juce::VST3PluginFormat>();
    searchPath = vst3->getDefaultLocationsToSearch();
    scannerCommand = { juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName() };
    // The manager takes ownership here, so the default folders are read from the format
    // beforehand.
    formatManager.addFormat (vst3.release());

    if (settings != nullptr)
    {
        crashMarker = settings->getFile().getSiblingFile (crashMarkerName);
        if (auto xml = ::settings::xmlValue (*settings, knownPluginsKey))
            knownPlugins.recreateFromXml (*xml);
    }

    juce::Logger::writeToLog ("PluginHost: " + juce::String (knownPlugins.getNumTypes()) +
                              " bekannte Plugins geladen");
}

PluginHost::~PluginHost()
{
    JUCE_ASSERT_MESSAGE_THREAD
    // Never killed: a scan stuck inside a plug-in is waited for.
    signalThreadShouldExit();
    if (!waitForThreadToExit (threadStopTimeoutMs))
    {
        juce::Logger::writeToLog ("PluginHost: Scan-Thread reagiert nicht");
        // -1 waits without limit: run() uses this object's members, so they must outlive the
        // thread.
        waitForThreadToExit (-1);
    }
    // A result already queued for the message thread now finds a null reference and is dropped.
    masterReference.clear();
}

void PluginHost::startScan (ScanFinished onFinished)
{
    // Both checks are needed: the flag covers a finished thread whose result is still queued, the
    // thread check one that is still winding down after scanFinished cleared the flag.
    JUCE_ASSERT_MESSAGE_THREAD
    if (scanning.load() != 0 || isThreadRunning())
        return;

    onScanFinished = std::move (onFinished);
    // Copies, so the setters can change the originals while the scan thread reads these.
    scanSearchPath = searchPath;
    scanBlacklist = knownPlugins.getBlacklistedFiles();
    scanCommand = scannerCommand;
    scanning.store (1);
    startThread();
}

void PluginHost::run()
{
    juce::KnownPluginList found;
    // A file the child could not scan (it crashed, hung or failed) is blacklisted by the list.
    found.setCustomScanner (
        std::make_unique<ChildProcessScanner> (scanCommand, [this] { return threadShouldExit(); }));
    // The marker forgets a crashing plug-in once the next scan has skipped it; the list keeps it.
    for (const auto& file : scanBlacklist)
        found.addToBlacklist (file);

    for (auto* format : formatManager.getFormats())
    {
        if (threadShouldExit())
            break;
        if (format->getName() != "VST3")
            continue;

        // The list starts without types, so files not blacklisted are looked at afresh and
        // plug-ins since removed drop out.
        juce::PluginDirectoryScanner scanner (found, *format, scanSearchPath, true, crashMarker, true);
        juce::String name;
        while (!threadShouldExit() && scanner.scanNextFile (true, name))
        {
        }
    }

    const int n = found.getNumTypes();
    juce::Logger::writeToLog (juce::String::fromUTF8 ("PluginHost: Scan fertig — ") + juce::String (n) +
                              " Plugins");

    // A stopped scan is discarded whole: its list is partial, and the file whose child was killed
    // may be blacklisted in it.
    if (threadShouldExit())
        return;

    // Shared because callAsync stores a copyable function, which could not capture a unique_ptr.
    std::shared_ptr<juce::XmlElement> xml = found.createXml();
    juce::WeakReference<PluginHost> weak (this);
    juce::MessageManager::callAsync (
        [weak, n, xml]
        {
            if (auto* host = weak.get())
                host->scanFinished (n, *xml);
        });
}

void PluginHost::scanFinished (int numFound, const juce::XmlElement& xml)
{
    JUCE_ASSERT_MESSAGE_THREAD
    knownPlugins.recreateFromXml (xml);
    saveKnownPlugins();
    // Cleared before the callback, which therefore sees isScanning() as false.
    scanning.store (0);
    if (onScanFinished)
        onScanFinished (numFound);
}

void PluginHost::saveKnownPlugins()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (settings == nullptr)
        return;
    if (auto xml = knownPlugins.createXml())
        settings->setValue (knownPluginsKey, xml.get());
    settings::saveInBackground (*settings);
}

void PluginHost::createInstance (const juce::PluginDescription& description, double sampleRate, int blockSize,
                                 InstanceCreated onCreated)
{
    // Unusable values are replaced: rate 0 and block size 0 become 48000 and 16, while 44100 and
    // 512 pass unchanged.
    JUCE_ASSERT_MESSAGE_THREAD
    formatManager.createPluginInstanceAsync (
        description, sampleRate > 0.0 ? sampleRate : fallbackSampleRate, std::max (minBlockSize, blockSize),
        [cb = std::move (onCreated)] (std::unique_ptr<juce::AudioPluginInstance> p,
                                      const juce::String& error) mutable
        {
            if (cb)
                cb (std::move (p), error);
        });
}
