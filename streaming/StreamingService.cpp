#include "streaming/StreamingService.h"
#include "core/Utf8.h"

#include "streaming/EncoderOutput.h"

#include "settings/Settings.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <unistd.h>

namespace streaming
{
namespace
{
// The service's messages; the panels translate them when they show them.
enum Message
{
    notFound,
    noServer,
    deviceStopped,
    icecastVideo,
    noDisplay,
    spawnFailed,
    ended,
    endedSilent,
    connectTimedOut,
    connectTimedOutOne,
    secretUnfit
};
// list_tr_texts: table
const std::pair<const char*, Message> messages[] = {
    { "FFmpeg wurde nicht gefunden. Bitte den Pfad zu ffmpeg eintragen.", notFound },
    { "Streaming-Server/URL fehlt.", noServer },
    { "Das Audiogerät läuft nicht.", deviceStopped },
    { "Icecast/MP3 unterstützt in Kelvo nur Audiostreaming.", icecastVideo },
    { "Für die Bildaufnahme fehlt die X11-Anzeige (DISPLAY ist nicht gesetzt).", noDisplay },
    { "FFmpeg konnte nicht gestartet werden.", spawnFailed },
    { "FFmpeg wurde beendet:\n", ended },
    { "FFmpeg wurde unerwartet beendet.", endedSilent },
    { "Der Server antwortet nicht: nach %1 Sekunden noch keine Verbindung.", connectTimedOut },
    { "Der Server antwortet nicht: nach %1 Sekunde noch keine Verbindung.", connectTimedOutOne },
    // One literal, so that the translation check finds the row.
    // clang-format off
    { "Stream-Key, Passwort und Passphrase dürfen höchstens 899 Bytes lang sein und keinen Zeilenumbruch enthalten.", secretUnfit },
    // clang-format on
};
static_assert (maxSecretBytes == 900, "the message names the limit");

const char* text (Message m)
{
    return messages[(size_t)m].first;
}

const char* const encoderName = "ffmpeg";

// The keys of the lines the encoder writes for "-progress" ("bitrate= 206.1kbits/s",
// "speed=   1x", "stream_0_0_q=-1.0") and of its status line ("size=  512kB time=..."). They
// are read, never shown: a dying encoder's real error would be buried under them.
bool isProgressLine (const std::string& text)
{
    const auto first = text.find_first_not_of (" \t");
    if (first == std::string::npos)
        return false;
    const auto line = text.substr (first);
    static const char* const keys[] = {
        "frame=",      "fps=",         "bitrate=", "total_size=", "out_time_us=", "out_time_ms=", "out_time=",
        "dup_frames=", "drop_frames=", "speed=",   "progress=",   "size=",        "Lsize="
    };
    for (const char* key : keys)
        if (line.compare (0, std::strlen (key), key) == 0)
            return true;
    // "stream_<file>_<stream>_q=" and its siblings.
    return line.compare (0, 7, "stream_") == 0 && line.find ('=') != std::string::npos &&
           line.find (' ') > line.find ('=');
}

juce::String cleanPath (juce::String text)
{
    text = text.trim();
    if (text.startsWithChar ('"') || text.startsWithChar ('\''))
    {
        text = text.substring (1);
        if (text.endsWithChar ('"') || text.endsWithChar ('\''))
            text = text.dropLastCharacters (1);
    }
    return text;
}

bool isExecutableFile (const juce::File& f)
{
    return f.existsAsFile() && ::access (f.getFullPathName().toRawUTF8(), X_OK) == 0;
}
} // namespace

juce::String resolveFfmpeg (const juce::String& configuredPath, const juce::String& pathVariable,
                            const juce::File& programFolder)
{
    const auto configured = cleanPath (configuredPath);
    if (configured.isNotEmpty() && juce::File::isAbsolutePath (configured))
        if (const juce::File f (configured); f.existsAsFile())
            return f.getFullPathName();

    if (const auto beside = programFolder.getChildFile (encoderName); isExecutableFile (beside))
        return beside.getFullPathName();

    for (const auto& entry : juce::StringArray::fromTokens (pathVariable, ":", {}))
    {
        const auto folder = cleanPath (entry);
        if (folder.isEmpty() || !juce::File::isAbsolutePath (folder))
            continue;
        if (const auto candidate = juce::File (folder).getChildFile (encoderName);
            isExecutableFile (candidate))
            return candidate.getFullPathName();
    }
    return {};
}

juce::String resolveFfmpeg (const juce::String& configuredPath)
{
    return resolveFfmpeg (
        configuredPath, kelvo::environmentText ("PATH", {}),
        juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory());
}

const std::vector<settings::CountedMessage>& StreamingService::countedMessageTexts()
{
    static const std::vector<settings::CountedMessage> texts{
        { juce::String::fromUTF8 (text (connectTimedOutOne)),
          juce::String::fromUTF8 (text (connectTimedOut)) }
    };
    return texts;
}

juce::String StreamingService::connectTimedOutText (int limitMs)
{
    // Whole seconds, else to a tenth.
    return countedMessageTexts().front().german (limitMs % 1000 == 0 ? juce::String (limitMs / 1000)
                                                                     : juce::String (limitMs / 1000.0, 1));
}

const juce::StringArray& StreamingService::messageTexts()
{
    static const juce::StringArray texts = []
    {
        juce::StringArray list;
        for (const auto& m : messages)
            list.add (juce::String::fromUTF8 (m.first));
        list.addArray (targetSchemeMessages());
        return list;
    }();
    return texts;
}

StreamingService::StreamingService (AudioEngine& engine)
    : juce::Thread ("Kelvo Broadcast"), audioEngine (engine)
{
    sem_init (&wakeUp, 0, 0);
}

StreamingService::~StreamingService()
{
    stop();
    joinEncoderStops();
    sem_destroy (&wakeUp);
}

StreamingSettings StreamingService::getSettings() const
{
    const juce::ScopedLock lock (settingsLock);
    return settings;
}

void StreamingService::setSettings (const StreamingSettings& newSettings)
{
    if (isBusy (status.load()))
        return;
    {
        const juce::ScopedLock lock (settingsLock);
        settings = newSettings;
    }
    settingsGeneration.fetch_add (1);
}

juce::String StreamingService::getLastError() const
{
    const juce::ScopedLock lock (errorLock);
    return lastError;
}

void StreamingService::setError (const juce::String& text)
{
    {
        const juce::ScopedLock lock (errorLock);
        lastError = text;
    }
    status.store (error);
}

double StreamingService::getOnAirSeconds() const
{
    const auto since = onAirTime.load();
    if (since <= 0)
        return 0.0;
    // Once the encoder has ended by itself the time stands still.
    const auto until = offAirTime.load();
    return juce::jmax (0.0, (double)((until > 0 ? until : juce::Time::currentTimeMillis()) - since) / 1000.0);
}

int StreamingService::getBufferedFrames() const noexcept
{
    return ring.numReady();
}

bool StreamingService::start()
{
    if (isBusy (status.load()))
        return false;

    auto s = getSettings();
    if (settings::daZoLowResMode.load())
        s.videoSource = StreamingSettings::audioOnly;

    const auto fail = [this] (const char* text)
    {
        setError (juce::String::fromUTF8 (text));
        juce::Logger::writeToLog ("Streaming: " + juce::String::fromUTF8 (text));
        return false;
    };

    const auto encoder = resolveFfmpeg (s.ffmpegPath);
    if (encoder.isEmpty() || !juce::File (encoder).existsAsFile())
        return fail (text (notFound));
    if (s.serverUrl.trim().isEmpty())
        return fail (text (noServer));
    if (const auto problem = targetSchemeProblem (s); problem.isNotEmpty())
        return fail (problem.toRawUTF8());
    const auto secrets = separateSecrets (s);
    if (!secrets.secretsFit)
        return fail (text (secretUnfit));
    auto* device = audioEngine.getDeviceManager().getCurrentAudioDevice();
    if (device == nullptr || !device->isPlaying())
        return fail (text (deviceStopped));
    const bool video = s.videoSource != StreamingSettings::audioOnly;
    if (video && s.format == StreamingSettings::icecastMp3)
        return fail (text (icecastVideo));
    CaptureTarget capture{ kelvo::environmentText ("DISPLAY", {}), 0 };
    if (video && capture.display.isEmpty())
        return fail (text (noDisplay));
    if (s.videoSource == StreamingSettings::windowCapture && windowIdProvider)
        capture.windowId = windowIdProvider();

    // A sender that left after the encoder ended is gone by now or within one pass. A stopped
    // encoder still ending may hold the stream at the server (one publisher per stream name):
    // the new one waits for it, on the thread.
    finishThread();
    reapEncoderStops();
    endingBefore.clear();
    for (const auto& ending : encoderStops)
        endingBefore.push_back (ending.done);

    ring.reset(); // the sender has ended, and a push writes only while a stream is busy
    droppedFrames.store (0);
    onAirTime.store (0);
    offAirTime.store (0);
    {
        const juce::ScopedLock lock (errorLock);
        lastError.clear();
    }

    process = std::make_unique<EncoderProcess>();
    runningSettings = s;
    pendingLine.clear();
    outputTail.clear();

    encoderArguments = buildEncoderArguments (s, encoder, audioEngine.getSampleRate(), capture);
    encoderOptions =
        secrets.optionLines.isEmpty() ? juce::String() : secrets.optionLines.joinIntoString ("\n") + "\n";
    if (endingBefore.empty() && !startEncoder())
    {
        process.reset();
        return fail (text (spawnFailed));
    }

    status.store (connecting);
    audioEngine.streamSink.exchange (this);
    startThread (juce::Thread::Priority::high);
    return true;
}

void StreamingService::push (const float* left, const float* right, int numSamples)
{
    if (left == nullptr || right == nullptr || numSamples <= 0 ||
        !isBusy (status.load (std::memory_order_relaxed)))
        return;

    const float* channels[] = { left, right };
    const int n = ring.write (channels, numSamples, kelvo::SpscAudioRing::Fit::whatFits);
    if (n < numSamples)
        droppedFrames.fetch_add (numSamples - n, std::memory_order_relaxed);
    // A semaphore post takes no lock and enters the kernel only when the sender sleeps.
    sem_post (&wakeUp);
}

void StreamingService::handleOutput (juce::MemoryOutputStream& chunk, juce::int64& lastOutTime,
                                     juce::uint32& lastProgressMs)
{
    if (chunk.getDataSize() == 0)
        return;
    pendingLine.append (static_cast<const char*> (chunk.getData()), chunk.getDataSize());
    chunk.reset();

    // Collected as bytes and turned into text once: appending line by line to a framework string
    // copies the whole text at every line, and a chatty encoder writes thousands of them.
    std::string kept;
    size_t lineStart = 0;
    for (size_t end; (end = pendingLine.find_first_of ("\r\n", lineStart)) != std::string::npos;
         lineStart = end + 1)
    {
        const auto line = pendingLine.substr (lineStart, end - lineStart);
        if (line.empty())
            continue;
        if (isProgressLine (line))
        {
            static const std::string outTimeKey = "out_time_us=";
            if (line.compare (0, outTimeKey.size(), outTimeKey) == 0)
            {
                const auto value = std::strtoll (line.c_str() + outTimeKey.size(), nullptr, 10);
                if (value > lastOutTime)
                {
                    lastOutTime = value;
                    lastProgressMs = juce::Time::getMillisecondCounter();
                    int expected = connecting;
                    if (status.compare_exchange_strong (expected, onAir))
                        onAirTime.store (juce::Time::currentTimeMillis());
                }
            }
            continue;
        }
        kept.append (line).push_back ('\n');
        // Only the tail is kept in the end; cut at a line so that no character is split.
        if (kept.size() > 2 * (size_t)keptOutputBytes)
        {
            const auto cut = kept.find ('\n', kept.size() - (size_t)keptOutputBytes);
            kept.erase (0, cut == std::string::npos ? kept.size() : cut + 1);
        }
    }
    pendingLine.erase (0, lineStart);
    // A line that never ends is kept as text all the same, bounded.
    if (pendingLine.size() > (size_t)keptOutputBytes)
    {
        kept.append (pendingLine);
        pendingLine.clear();
    }
    if (!kept.empty())
    {
        outputTail << kelvo::stringFromUtf8 (kept.data(), kept.size());
        if (outputTail.length() > keptOutputBytes)
            outputTail = outputTail.getLastCharacters (keptOutputBytes);
    }
}

juce::String StreamingService::encoderExitText()
{
    // Masked before it is cut, so that no part of a key survives at the cut.
    const auto output = summariseEncoderOutput (
        maskSecrets ((outputTail + kelvo::stringFromUtf8 (pendingLine.data(), pendingLine.size())).trim(),
                     runningSettings),
        maxErrorOutputChars);
    if (output.isEmpty())
        return juce::String::fromUTF8 (text (endedSilent));
    return juce::String::fromUTF8 (text (ended)) + output;
}

bool StreamingService::startEncoder()
{
    if (!process->start (encoderArguments, encoderOptions, secretOptionsDescriptor, audioFeedDescriptor))
        return false;
    // The log never holds a secret, also of those the encoder can only read from its target.
    juce::Logger::writeToLog ("Streaming: " +
                              maskSecrets (encoderArguments.joinIntoString (" "), runningSettings));
    return true;
}

void StreamingService::run()
{
    if (!endingBefore.empty())
    {
        for (const auto& done : endingBefore)
            while (!done->load() && !threadShouldExit())
                juce::Thread::sleep (idleWaitMs);
        if (threadShouldExit())
            return;
        if (!startEncoder())
        {
            juce::Logger::writeToLog (juce::String ("Streaming: ") +
                                      juce::String::fromUTF8 (text (spawnFailed)));
            MasterAudioSink* self = this;
            audioEngine.streamSink.compare_exchange_strong (self, nullptr);
            setError (juce::String::fromUTF8 (text (spawnFailed)));
            return;
        }
    }

    std::array<float, (size_t)maxChunkFrames * 2> packet{};
    juce::MemoryOutputStream chunk;
    juce::int64 lastOutTime = 0;
    auto lastProgressMs = juce::Time::getMillisecondCounter();
    auto connectingSinceMs = lastProgressMs;

    while (!threadShouldExit())
    {
        process->readAvailable (chunk);
        handleOutput (chunk, lastOutTime, lastProgressMs);

        if (!process->isRunning())
        {
            process->readAvailable (chunk);
            handleOutput (chunk, lastOutTime, lastProgressMs);
            const auto exitText = encoderExitText();
            juce::Logger::writeToLog ("Streaming: " + exitText);
            if (onAirTime.load() > 0)
                offAirTime.store (juce::Time::currentTimeMillis());
            setError (exitText);
            MasterAudioSink* self = this;
            audioEngine.streamSink.compare_exchange_strong (self, nullptr);
            break;
        }

        const auto nowMs = juce::Time::getMillisecondCounter();
        if (status.load() == onAir && nowMs - lastProgressMs >= (juce::uint32)stallTimeoutMs.load())
        {
            int expected = onAir;
            if (status.compare_exchange_strong (expected, connecting))
            {
                onAirTime.store (0);
                connectingSinceMs = nowMs;
            }
        }
        if (status.load() == connecting && nowMs - connectingSinceMs >= (juce::uint32)connectLimitMs.load())
        {
            // The message names the time-out in force.
            const auto timedOut = connectTimedOutText (connectLimitMs.load());
            juce::Logger::writeToLog ("Streaming: " + timedOut);
            MasterAudioSink* self = this;
            audioEngine.streamSink.compare_exchange_strong (self, nullptr);
            setError (timedOut);
            process->terminate (stopLimitMs.load());
            break;
        }

        // Interleaved into the packet; the ring's frames are free again once copied.
        int n = 0;
        ring.readInPlace (maxChunkFrames,
                          [&] (const float* const* channels, int size)
                          {
                              for (int i = 0; i < size; ++i, ++n)
                              {
                                  packet[(size_t)n * 2] = channels[0][i];
                                  packet[(size_t)n * 2 + 1] = channels[1][i];
                              }
                          });
        if (n == 0)
        {
            timespec until{};
            clock_gettime (CLOCK_REALTIME, &until);
            until.tv_nsec += idleWaitMs * 1000000L;
            if (until.tv_nsec >= 1000000000L)
            {
                until.tv_sec += 1;
                until.tv_nsec -= 1000000000L;
            }
            while (sem_timedwait (&wakeUp, &until) != 0 && errno == EINTR)
            {
            }
            continue;
        }

        // A pipe that stays full (an encoder that does not keep up) loses these frames here;
        // the audio thread never waits for the encoder.
        if (!process->writeFeed (packet.data(), (size_t)n * bytesPerFrame, feedWaitMs))
            droppedFrames.fetch_add (n, std::memory_order_relaxed);
    }
}

void StreamingService::finishThread()
{
    signalThreadShouldExit();
    sem_post (&wakeUp);
    if (!waitForThreadToExit (threadStopTimeoutMs))
    {
        // Threads are never killed: say so and go on waiting.
        juce::Logger::writeToLog (
            "Streaming: der Sende-Thread endet nicht rechtzeitig, es wird weiter gewartet.");
        waitForThreadToExit (-1);
    }
}

void StreamingService::waitForPushesToFinish()
{
    audioEngine.streamSink.waitUntilUnused (
        pushDrainTimeoutMs,
        "Streaming: die Audioausgabe gibt den Stream nicht frei, es wird weiter gewartet.");
}

void StreamingService::reapEncoderStops()
{
    for (auto it = encoderStops.begin(); it != encoderStops.end();)
    {
        if (!it->done->load())
        {
            ++it;
            continue;
        }
        it->thread.join(); // it has ended: no wait
        it = encoderStops.erase (it);
    }
}

void StreamingService::joinEncoderStops()
{
    for (auto& ending : encoderStops)
        ending.thread.join();
    encoderStops.clear();
}

void StreamingService::stop()
{
    const int previous = status.exchange (stopping);
    MasterAudioSink* self = this;
    audioEngine.streamSink.compare_exchange_strong (self, nullptr);
    waitForPushesToFinish();

    if (previous != offline)
        finishThread();
    if (process != nullptr)
    {
        // The encoder gets its time to finish the stream on a thread of its own; an earlier one
        // still ending is not waited for here.
        reapEncoderStops();
        auto done = std::make_shared<std::atomic<bool>> (false);
        encoderStops.push_back (
            { std::thread (
                  [ending = std::move (process), limit = stopLimitMs.load(), done]() mutable
                  {
                      ending->terminate (limit);
                      ending.reset();
                      done->store (true);
                  }),
              done });
    }

    ring.reset();
    onAirTime.store (0);
    offAirTime.store (0);
    status.store (offline);
}

std::unique_ptr<StreamingService> makeStreamingService (AudioEngine& engine)
{
    return std::make_unique<StreamingService> (engine);
}
} // namespace streaming
