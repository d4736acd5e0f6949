#include "audio/AudioEngine.h"
#include "audiofile/AudioFileAccess.h"

#include <algorithm>

namespace
{
constexpr int previewReadAheadSamples = 32768;
} // namespace

void AudioEngine::loadPreview (const juce::File& file, double startSeconds)
{
    JUCE_ASSERT_MESSAGE_THREAD
    // In the low-resource mode the thread starts with the first pre-listen.
    if (!previewThread.isThreadRunning())
        previewThread.startThread();

    previewTransport.stop();
    previewTransport.setSource (nullptr);
    previewReaderSource.reset();

    auto* reader = audiofile::openReader (previewFormatManager, file).release();
    if (reader == nullptr)
    {
        juce::Logger::writeToLog (juce::String::fromUTF8 ("AudioEngine: Vorhören nicht lesbar \"") +
                                  file.getFullPathName() + "\"");
        return;
    }

    const double fileRate = reader->sampleRate;
    previewReaderSource = std::make_unique<juce::AudioFormatReaderSource> (reader, true);
    // The transport resamples from the file's rate to the device's.
    previewTransport.setSource (previewReaderSource.get(), previewReadAheadSamples, &previewThread, fileRate);
    if (previewTransport.rateKnown())
        previewTransport.setPosition (std::max (startSeconds, 0.0));
}

void AudioEngine::togglePreview()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (previewReaderSource == nullptr)
        return;
    if (previewTransport.isPlaying())
        previewTransport.stop();
    else
        previewTransport.start();
}

void AudioEngine::stopPreview()
{
    JUCE_ASSERT_MESSAGE_THREAD
    previewTransport.stop();
}

bool AudioEngine::isPreviewPlaying() const
{
    return previewTransport.isPlaying();
}

void AudioEngine::setPreviewPosition (double seconds)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (previewReaderSource == nullptr || !previewTransport.rateKnown())
        return;
    previewTransport.setPosition (std::max (seconds, 0.0));
}

double AudioEngine::getPreviewPosition() const
{
    return previewTransport.rateKnown() ? previewTransport.getCurrentPosition() : 0.0;
}

double AudioEngine::getPreviewLength() const
{
    return previewTransport.rateKnown() ? previewTransport.getLengthInSeconds() : 0.0;
}
