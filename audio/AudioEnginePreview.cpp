/*
 * Passes the engine's preview calls on to previewPlayer and keeps no state of its own here. The
 * calls that change something assert that they run on the message thread; the queries do not.
 */
#include "audio/AudioEngine.h"

void AudioEngine::loadPreview (const juce::File& file, double startSeconds)
{
    JUCE_ASSERT_MESSAGE_THREAD
    previewPlayer.load (file, startSeconds);
}

bool AudioEngine::isPreviewLoading() const
{
    return previewPlayer.isLoading();
}

void AudioEngine::togglePreview()
{
    JUCE_ASSERT_MESSAGE_THREAD
    previewPlayer.toggle();
}

void AudioEngine::stopPreview()
{
    JUCE_ASSERT_MESSAGE_THREAD
    previewPlayer.stop();
}

bool AudioEngine::isPreviewPlaying() const
{
    return previewPlayer.isPlaying();
}

void AudioEngine::setPreviewPosition (double seconds)
{
    JUCE_ASSERT_MESSAGE_THREAD
    previewPlayer.setPosition (seconds);
}

// Takes a share of the preview's length, so the caller need not ask for getPreviewLength() first.
void AudioEngine::setPreviewPositionNormalised (double fraction)
{
    JUCE_ASSERT_MESSAGE_THREAD
    previewPlayer.setPositionFraction (fraction);
}

double AudioEngine::getPreviewPosition() const
{
    return previewPlayer.getPosition();
}

double AudioEngine::getPreviewLength() const
{
    return previewPlayer.getLength();
}
