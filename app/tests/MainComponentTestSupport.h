#pragma once

// Helpers for the main component's tests: settings in a fresh folder, generated WAV files, a
// device the tests drive by hand, the log and the alert windows.

#include "analysis/AnalysisEngine.h"
#include "app/AppStartup.h"
#include "testing/TestEnvironment.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <mutex>
#include <stdexcept>

namespace apptest
{
// Application properties in a folder of their own, configured as the application object does;
// reopen() reads the file again, as the next start of the program would.
class SettingsFolder
{
public:
    // German, the language the texts are written in, so that tests find them as they stand.
    explicit SettingsFolder (const juce::String& name) : folder (kelvotest::freshFolder (name))
    {
        reopen();
        user().setValue ("language", "de");
    }

    void reopen()
    {
        properties = std::make_unique<juce::ApplicationProperties>();
        auto options = appstartup::settingsFileOptions();
        options.folderName = folder.getFullPathName();
        properties->setStorageParameters (options);
    }

    juce::ApplicationProperties& get() { return *properties; }
    juce::PropertiesFile& user() { return *properties->getUserSettings(); }
    juce::File libraryFile() const { return folder.getChildFile ("library.db"); }
    juce::File folderPath() const { return folder; }

private:
    juce::File folder;
    std::unique_ptr<juce::ApplicationProperties> properties;
};

// A stereo 16-bit WAV of a 440 Hz tone with a click every half second.
inline juce::File writeWav (const juce::File& file, double seconds, double sampleRate = 44100.0)
{
    file.deleteFile();
    file.getParentDirectory().createDirectory();
    const int numSamples = (int)(seconds * sampleRate);
    juce::AudioBuffer<float> buffer (2, numSamples);
    for (int i = 0; i < numSamples; ++i)
    {
        const auto t = i / sampleRate;
        auto v = 0.3f * (float)std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * t);
        if (i % (int)(sampleRate / 2) < 200)
            v += 0.6f;
        buffer.setSample (0, i, v);
        buffer.setSample (1, i, v);
    }

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::OutputStream> stream (file.createOutputStream().release());
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), sampleRate, 2, 16, {}, 0));
    if (writer != nullptr)
    {
        stream.release();
        writer->writeFromAudioSampleBuffer (buffer, 0, numSamples);
    }
    return file;
}

// A device the test plays the audio thread for: prepare the engine with it, then call render.
class HandDrivenDevice : public juce::AudioIODevice
{
public:
    static constexpr int blockSize = 256;
    static constexpr double sampleRate = 44100.0;
    static constexpr int numOutputs = 4;

    HandDrivenDevice() : juce::AudioIODevice ("hand driven", "test") {}

    juce::StringArray getOutputChannelNames() override { return { "1", "2", "3", "4" }; }
    juce::StringArray getInputChannelNames() override { return {}; }
    juce::Array<double> getAvailableSampleRates() override { return { sampleRate }; }
    juce::Array<int> getAvailableBufferSizes() override { return { blockSize }; }
    int getDefaultBufferSize() override { return blockSize; }
    juce::String open (const juce::BigInteger&, const juce::BigInteger&, double, int) override { return {}; }
    void close() override {}
    bool isOpen() override { return true; }
    void start (juce::AudioIODeviceCallback*) override {}
    void stop() override {}
    bool isPlaying() override { return true; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return blockSize; }
    double getCurrentSampleRate() override { return sampleRate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override
    {
        juce::BigInteger channels;
        channels.setRange (0, numOutputs, true);
        return channels;
    }
    juce::BigInteger getActiveInputChannels() const override { return {}; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

    // Runs the callback for some blocks, as the device thread would.
    void render (juce::AudioIODeviceCallback& callback, int blocks)
    {
        juce::AudioBuffer<float> out (numOutputs, blockSize);
        for (int b = 0; b < blocks; ++b)
        {
            out.clear();
            callback.audioDeviceIOCallbackWithContext (nullptr, 0, out.getArrayOfWritePointers(), numOutputs,
                                                       blockSize, {});
        }
    }
};

// Collects every log line written while it lives.
class LogLines : public juce::Logger
{
public:
    LogLines() { juce::Logger::setCurrentLogger (this); }
    ~LogLines() override { juce::Logger::setCurrentLogger (nullptr); }

    juce::StringArray lines() const
    {
        std::lock_guard<std::mutex> lock (mutex);
        return captured;
    }
    int count (const juce::String& part) const
    {
        int n = 0;
        for (const auto& line : lines())
            n += line.contains (part) ? 1 : 0;
        return n;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock (mutex);
        captured.clear();
    }

protected:
    void logMessage (const juce::String& message) override
    {
        std::lock_guard<std::mutex> lock (mutex);
        captured.add (message);
    }

private:
    mutable std::mutex mutex;
    juce::StringArray captured;
};

// The open alert windows.
inline juce::Array<juce::AlertWindow*> alertWindows()
{
    juce::Array<juce::AlertWindow*> found;
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* alert = dynamic_cast<juce::AlertWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
            found.add (alert);
    return found;
}

inline juce::Button* findButton (juce::Component& parent, const juce::String& text)
{
    for (auto* child : parent.getChildren())
        if (auto* button = dynamic_cast<juce::Button*> (child);
            button != nullptr && button->getButtonText() == text)
            return button;
    return nullptr;
}
// An analysis that finds 120 BPM at once; with a sure downbeat at 0 for barAnalysis, so that
// AutoMix mixes beat-synced.
inline AnalysisEngine::Result quickAnalysis (juce::AudioFormatManager&, const juce::File&,
                                             const AnalysisEngine::CancelCallback&,
                                             const AnalysisEngine::ProgressCallback&)
{
    AnalysisEngine::Result result;
    result.ok = true;
    result.bpm = 120.0;
    result.confidence = 0.9;
    return result;
}

inline AnalysisEngine::Result barAnalysis (juce::AudioFormatManager& formats, const juce::File& file,
                                           const AnalysisEngine::CancelCallback& cancel,
                                           const AnalysisEngine::ProgressCallback& progress)
{
    auto result = quickAnalysis (formats, file, cancel, progress);
    result.firstDownbeat = 0.0;
    result.barOrigin = 0.0;
    result.downbeatConfidence = 0.9;
    return result;
}

// The child of that component id, as type T; throws when there is none.
template <typename T = juce::Component>
T& childOf (juce::Component& parent, const juce::String& id)
{
    auto* c = parent.findChildWithID (id);
    if (c == nullptr)
        throw std::runtime_error ("no child " + id.toStdString());
    return dynamic_cast<T&> (*c);
}
} // namespace apptest
