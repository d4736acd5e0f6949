/*
 * Plays one file through the audio device while the message thread loads, jumps, starts and stops
 * it. A request stores its position first and then raises wantedGeneration; the reader thread tags
 * its chunks with that number, and the callback drops chunks older than the generation it plays.
 * Results come back the same way: the callback stores the position before the generation it
 * belongs to, and marks the end of the file with that number, so a result of an earlier request is
 * told apart and ignored.
 */
#include "audio/PreviewPlayer.h"

#include "audiofile/AudioFileAccess.h"

#include <algorithm>
#include <cmath>

namespace
{
// Starting, stopping and jumping fade over this time, so none of them clicks.
constexpr double fadeSeconds = 0.005;

// Generations count up and wrap; a chunk is newer than the one playing when it is ahead.
bool isNewer (std::uint32_t a, std::uint32_t b) noexcept
{
    // The unsigned difference read as signed survives the wrap: for a = 2 and b = 4294967295 it is
    // 3, so a is newer. This holds while the two are less than 2^31 apart.
    return (std::int32_t) (a - b) > 0;
}
} // namespace

PreviewPlayer::PreviewPlayer (juce::AudioFormatManager& formats)
    : juce::Thread ("preview"), formatManager (formats)
{
}

PreviewPlayer::~PreviewPlayer()
{
    // Never killed: a thread that misses the time-out is waited for.
    signalThreadShouldExit();
    // run() waits without a limit while it has no reader, so the exit flag alone would not wake
    // it. The flag is set first, so that the woken loop sees it.
    notify();
    if (!waitForThreadToExit (stopTimeoutMs))
    {
        juce::Logger::writeToLog ("AudioEngine: preview-Thread reagiert nicht");
        waitForThreadToExit (-1);
    }
}

void PreviewPlayer::startReading()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (!isThreadRunning())
        startThread();
}

void PreviewPlayer::load (const juce::File& file, double startSeconds)
{
    JUCE_ASSERT_MESSAGE_THREAD
    startReading();
    playing.store (false, std::memory_order_relaxed);
    {
        // File, flag, length and state change under one lock, because openRequested() publishes
        // its result under the same lock: a file opened for an earlier load can't overwrite the
        // opening state set here.
        const std::lock_guard<std::mutex> hold (requestLock);
        requestedFile = file;
        loadRequested = true;
        lengthSeconds.store (0.0, std::memory_order_relaxed);
        state.store (State::opening, std::memory_order_release);
    }
    wantedFraction.store (-1.0, std::memory_order_relaxed);
    wantedSeconds.store (std::max (startSeconds, 0.0), std::memory_order_relaxed);
    wantedGeneration.fetch_add (1, std::memory_order_release);
    notify();
}

void PreviewPlayer::toggle()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (state.load (std::memory_order_acquire) == State::empty)
        return;
    if (isPlaying())
    {
        playing.store (false, std::memory_order_relaxed);
        return;
    }
    // After the end, playing is still true and the end mark keeps the sound off. The jump to 0
    // raises the generation, so the mark no longer matches; it also clears playing, which is why
    // the flag is set after it.
    if (reachedEnd())
        setPosition (0.0);
    playing.store (true, std::memory_order_relaxed);
}

bool PreviewPlayer::isPlaying() const noexcept
{
    return playing.load (std::memory_order_relaxed) &&
           state.load (std::memory_order_acquire) != State::empty && !reachedEnd();
}

bool PreviewPlayer::reachedEnd() const noexcept
{
    // The mark is the generation shifted left with the lowest bit set: generation 5 gives 11 and
    // generation 0 gives 1. The initial 0 in endedAt therefore matches no generation.
    return endedAt.load (std::memory_order_acquire) ==
           endMark (wantedGeneration.load (std::memory_order_acquire));
}

// The callback fades out and keeps its frames, phase and generation, so a later toggle() goes on
// from the same place.
void PreviewPlayer::stop()
{
    JUCE_ASSERT_MESSAGE_THREAD
    playing.store (false, std::memory_order_relaxed);
}

void PreviewPlayer::setPosition (double seconds)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (state.load (std::memory_order_acquire) == State::empty || deviceRate.load() <= 0.0)
        return;
    const double length = lengthSeconds.load (std::memory_order_relaxed);
    seconds = std::max (seconds, 0.0);
    if (length > 0.0)
        seconds = std::min (seconds, length);
    // Asked before the generation rises: afterwards the old end mark no longer matches, and a
    // playing flag left true would start the sound.
    if (reachedEnd())
        playing.store (false, std::memory_order_relaxed); // a jump after the end stays stopped
    wantedFraction.store (-1.0, std::memory_order_relaxed);
    wantedSeconds.store (seconds, std::memory_order_relaxed);
    wantedGeneration.fetch_add (1, std::memory_order_release);
}

void PreviewPlayer::setPositionFraction (double fraction)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (state.load (std::memory_order_acquire) == State::empty || deviceRate.load() <= 0.0)
        return;
    fraction = juce::jlimit (0.0, 1.0, fraction);
    const double length = lengthSeconds.load (std::memory_order_relaxed);
    if (length > 0.0)
    {
        setPosition (fraction * length);
        return;
    }
    // Still opening: the reader turns it into a position once it knows the length.
    if (reachedEnd())
        playing.store (false, std::memory_order_relaxed);
    // A fraction of 0.25 is kept as it is; when the length turns out to be 200 s, wantedStart()
    // gives 50 s to both fill() and getPosition().
    wantedFraction.store (fraction, std::memory_order_relaxed);
    wantedSeconds.store (0.0, std::memory_order_relaxed);
    wantedGeneration.fetch_add (1, std::memory_order_release);
}

double PreviewPlayer::wantedStart (double length) const noexcept
{
    const double fraction = wantedFraction.load (std::memory_order_relaxed);
    return fraction >= 0.0 ? fraction * length : wantedSeconds.load (std::memory_order_relaxed);
}

double PreviewPlayer::getPosition() const noexcept
{
    if (deviceRate.load() <= 0.0 || state.load (std::memory_order_acquire) == State::empty)
        return 0.0;
    const auto wanted = wantedGeneration.load (std::memory_order_acquire);
    // Until the callback has played the wanted generation, the requested position is reported. A
    // jump thus shows at once, also while stopped, when the callback returns before it updates
    // shownGeneration.
    if (shownGeneration.load (std::memory_order_acquire) == wanted)
        return shownSeconds.load (std::memory_order_relaxed);
    return wantedStart (lengthSeconds.load (std::memory_order_relaxed));
}

double PreviewPlayer::getLength() const noexcept
{
    return deviceRate.load() > 0.0 ? lengthSeconds.load (std::memory_order_relaxed) : 0.0;
}

//==============================================================================
void PreviewPlayer::run()
{
    while (!threadShouldExit())
    {
        openRequested();
        // Neither a jump nor freed room in the ring wakes the thread; the pass after idleWaitMs
        // finds both.
        fill();
        // Without a file nothing is read until a load asks, and the load wakes the thread.
        wait (reader != nullptr ? idleWaitMs : -1);
    }
}

bool PreviewPlayer::openRequested()
{
    juce::File file;
    {
        const std::lock_guard<std::mutex> hold (requestLock);
        if (!loadRequested)
            return false;
        file = requestedFile;
        loadRequested = false;
    }

    reader.reset();
    auto opened = audiofile::openReader (formatManager, file);
    const bool usable = opened != nullptr && opened->sampleRate > 0.0 && opened->lengthInSamples > 0;

    const std::lock_guard<std::mutex> hold (requestLock);
    // The result is dropped and reader stays null; the next pass takes the newer request, since
    // the notify() in load() ends the wait in run().
    if (loadRequested)
        return true; // a newer file is wanted already
    if (usable)
    {
        reader = std::move (opened);
        lengthSeconds.store ((double)reader->lengthInSamples / reader->sampleRate, std::memory_order_relaxed);
        state.store (State::loaded, std::memory_order_release);
    }
    else
    {
        juce::Logger::writeToLog (juce::String::fromUTF8 ("AudioEngine: Vorhören nicht lesbar \"") +
                                  file.getFullPathName() + "\"");
        state.store (State::empty, std::memory_order_release);
    }
    // Whatever generation is wanted now starts again from its position.
    fillGeneration = wantedGeneration.load (std::memory_order_acquire) - 1;
    return true;
}

void PreviewPlayer::fill()
{
    if (reader == nullptr)
        return;
    const auto length = reader->lengthInSamples;
    const double rate = reader->sampleRate;
    const auto generation = wantedGeneration.load (std::memory_order_acquire);
    if (generation != fillGeneration)
    {
        fillGeneration = generation;
        const auto frame = (std::int64_t)std::llround (wantedStart ((double)length / rate) * rate);
        // A frame equal to length is allowed: the loop then writes one chunk with 0 frames and
        // last set, by which the callback recognises the end.
        fillFrame = std::clamp<std::int64_t> (frame, 0, length);
        filledToEnd = false;
    }

    const int fileChannels = (int)std::min<unsigned int> (reader->numChannels, 2);
    while (!filledToEnd && !threadShouldExit() &&
           wantedGeneration.load (std::memory_order_acquire) == fillGeneration)
    {
        const int n = (int)std::min<std::int64_t> (chunkFrames, length - fillFrame);
        const bool last = fillFrame + n >= length;
        const int written =
            chunks.write (1, kelvo::SpscRing<Chunk>::Fit::whole,
                          [&] (Chunk* chunk, int, int)
                          {
                              float* dest[] = { chunk->samples[0].data(), chunk->samples[1].data() };
                              if (n <= 0 || !reader->read (dest, fileChannels, fillFrame, n))
                                  std::fill_n (chunk->samples[0].data(), chunkFrames, 0.0f);
                              if (fileChannels < 2)
                                  chunk->samples[1] = chunk->samples[0];
                              chunk->startFrame = fillFrame;
                              chunk->generation = fillGeneration;
                              chunk->frames = std::max (n, 0);
                              chunk->last = last;
                              chunk->fileRate = rate;
                          });
        // The ring has no room. fillFrame has not moved, so the next pass offers the same frames
        // again.
        if (written == 0)
            return;
        fillFrame += std::max (n, 0);
        filledToEnd = last;
    }
}

//==============================================================================
void PreviewPlayer::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    deviceRate.store (device != nullptr ? device->getCurrentSampleRate() : 0.0);
    primed = false;
    gain = 0.0f;
}

void PreviewPlayer::skipStaleChunks() noexcept
{
    // Audio thread.
    for (;;)
    {
        const auto* chunk = chunks.front();
        if (chunk == nullptr || chunk->generation == playGeneration)
            return;
        if (isNewer (chunk->generation, playGeneration))
        {
            // The reader is ahead of this callback's look at the requests.
            playGeneration = chunk->generation;
            primed = false;
            return;
        }
        // chunkRead counts within the front chunk, so it goes back to 0 with the pop.
        chunks.pop();
        chunkRead = 0;
    }
}

bool PreviewPlayer::nextFrame (float& left, float& right) noexcept
{
    // Audio thread: the next frame of the playing generation, or false when none is read yet.
    for (;;)
    {
        const auto* chunk = chunks.front();
        if (chunk == nullptr || chunk->generation != playGeneration)
            return false;
        if (chunkRead < chunk->frames)
        {
            if (!primed)
            {
                frameIndex = chunk->startFrame + chunkRead;
                fileRate = chunk->fileRate;
            }
            left = chunk->samples[0][(size_t)chunkRead];
            right = chunk->samples[1][(size_t)chunkRead];
            ++chunkRead;
            ++frameIndex;
            return true;
        }
        // The last chunk stays at the front, because the callback looks at it to tell the end of
        // the file from a reader that is late.
        if (chunk->last)
            return false;
        chunks.pop();
        chunkRead = 0;
    }
}

void PreviewPlayer::audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs,
                                                      int numOutputs, int numSamples,
                                                      const juce::AudioIODeviceCallbackContext&)
{
    // Audio thread: waits for nothing; what is not read yet plays as silence.
    for (int ch = 0; ch < numOutputs; ++ch)
        if (outputs[ch] != nullptr)
            juce::FloatVectorOperations::clear (outputs[ch], numSamples);

    const double rate = deviceRate.load (std::memory_order_relaxed);
    if (rate <= 0.0)
        return;

    const auto wanted = wantedGeneration.load (std::memory_order_acquire);
    if (isNewer (wanted, playGeneration))
    {
        playGeneration = wanted;
        primed = false;
    }
    // Comes before wantPlay, as it can change playGeneration, and the end mark has to be compared
    // with the generation that is played.
    skipStaleChunks();

    const bool wantPlay = playing.load (std::memory_order_relaxed) &&
                          endedAt.load (std::memory_order_relaxed) != endMark (playGeneration);
    if (!primed)
    {
        // A jump or a new file starts from silence.
        if (!wantPlay)
            return;
        gain = 0.0f;
        phase = 0.0;
        // Nothing is read yet: primed stays false and the next callback tries again.
        // shownGeneration is left alone, so getPosition() keeps reporting the request.
        if (!nextFrame (frameA[0], frameA[1]))
            return;
        primed = true;
        if (!nextFrame (frameB[0], frameB[1]))
            frameB = frameA;
    }

    float* left = numOutputs > 0 ? outputs[0] : nullptr;
    float* right = numOutputs > 1 ? outputs[1] : nullptr;
    const double step = fileRate / rate;
    // At 48000 Hz the fade takes 240 frames, so one step is 1/240. The lower bound of 1 frame
    // keeps a step from exceeding full gain.
    const float fadeStep = (float)(1.0 / std::max (1.0, fadeSeconds * rate));
    bool ended = false;
    int i = 0;
    for (; i < numSamples; ++i)
    {
        gain = wantPlay ? std::min (1.0f, gain + fadeStep) : std::max (0.0f, gain - fadeStep);
        if (gain <= 0.0f)
            break;
        const float t = (float)phase;
        const float l = gain * (frameA[0] + t * (frameB[0] - frameA[0]));
        const float r = gain * (frameA[1] + t * (frameB[1] - frameA[1]));
        if (left != nullptr && right != nullptr)
        {
            left[i] = l;
            right[i] = r;
        }
        else if (left != nullptr)
        {
            left[i] = 0.5f * (l + r);
        }
        phase += step;
        bool starved = false;
        // A 44100 Hz file on a 48000 Hz device has a step of 0.91875: phase goes from 0 to
        // 0.91875, then to 1.8375, which takes one new frame and leaves 0.8375. At 96000 Hz the
        // step is 2 and two frames are taken per output frame.
        while (phase >= 1.0)
        {
            float nextLeft, nextRight;
            if (!nextFrame (nextLeft, nextRight))
            {
                starved = true;
                break;
            }
            phase -= 1.0;
            frameA = frameB;
            frameB = { nextLeft, nextRight };
        }
        if (starved)
        {
            // At the end of the file the player stops; otherwise the reader is behind.
            const auto* front = chunks.front();
            ended = front != nullptr && front->generation == playGeneration && front->last &&
                    chunkRead >= front->frames;
            // At 1 the next output lands on frameB; a larger value would run past the pair and
            // skip frames once the reader catches up.
            phase = std::min (phase, 1.0);
            break;
        }
    }

    // frameIndex is one past frameB, so frameA lies at frameIndex - 2. Primed at frame 66150 of a
    // 44100 Hz file, the index is 66152 and phase 0, which is 1.5 s.
    const double position = std::max (0.0, ((double)frameIndex - 2.0 + phase) / fileRate);
    shownSeconds.store (position, std::memory_order_relaxed);
    shownGeneration.store (playGeneration, std::memory_order_release);
    if (ended)
    {
        // The mark carries the played generation: if a jump was asked for meanwhile, reachedEnd()
        // compares with the newer number and the mark does not stop it.
        endedAt.store (endMark (playGeneration), std::memory_order_release);
        gain = 0.0f;
    }
}
