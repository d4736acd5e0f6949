/*
 * Carries a separation from source file to finished stems around a model family that supplies the
 * inference. The run checks source and model, waits for the family's gate, decodes to stereo,
 * resamples to the model rate, lets the family separate, and resamples the stems to the requested
 * rate and length. Gate and sessions are given back by destructors, so early returns and
 * exceptions need no cleanup of their own. Failures become localised or prefixed texts in the
 * error argument, while a cancelled run returns null and leaves that argument alone.
 */
#include "stems/neural/RunFrame.h"
#include "core/Utf8.h"

#include "audiofile/AudioFileAccess.h"
#include "settings/DataFolder.h"
#include "settings/Localisation.h"
#include "stems/neural/InferenceSession.h"

#include <chrono>
#include <cmath>
#include <stdexcept>

namespace neural
{
namespace
{
// The largest int, since juce::AudioBuffer counts its samples in int; longer sources are cut to
// this length.
constexpr juce::int64 maxDecodeLength = 2147483647;
constexpr float progressStart = 0.01f;
constexpr float progressDecoded = 0.04f;
constexpr double sameRateTolerance = 0.01;
// The source is decoded in blocks of this many sample frames, with a cancel check between them.
constexpr int decodeBlockSamples = 1 << 18;

enum class Decode
{
    ok,
    undecodable,
    unreadable,
    cancelled
};

// An empty query means the run cannot be cancelled; calling it unchecked would throw.
bool isCancelled (const CancelQuery& cancel)
{
    return cancel && cancel();
}

// Fills two channels at the file's own rate, taking the first two of a source with more. On
// cancellation or a read error the buffer is left partly filled, so callers must look at the
// result first.
Decode decodeStereo (const juce::File& source, juce::AudioBuffer<float>& out, double& rate,
                     const CancelQuery& cancel)
{
    juce::AudioFormatManager manager;
    if (auto& registration = formatRegistration())
        registration (manager);
    else
        manager.registerBasicFormats();
    const auto reader = audiofile::openReader (manager, source);
    // Written as a negated comparison so that a NaN sample rate is refused along with zero and
    // negative ones.
    if (reader == nullptr || !(reader->sampleRate > 0.0) || reader->lengthInSamples < 1)
        return Decode::undecodable;
    rate = reader->sampleRate;
    const auto length = (int)std::min (reader->lengthInSamples, maxDecodeLength);
    out.setSize (2, length);
    out.clear();
    const bool mono = reader->numChannels < 2;
    // A source of 600000 samples is read at 0, 262144 and 524288, the last block holding the
    // remaining 75712.
    for (int start = 0; start < length; start += decodeBlockSamples)
    {
        if (isCancelled (cancel))
            return Decode::cancelled;
        if (!reader->read (&out, start, std::min (decodeBlockSamples, length - start), start, true, !mono))
            return Decode::unreadable;
    }
    // A mono source was read into channel 0 alone; the copy gives the model the same signal on
    // both sides.
    if (mono)
        out.copyFrom (1, 0, out, 0, 0, length);
    return Decode::ok;
}

// Create it only after acquireGate has returned true: the destructor opens the gate without asking
// who holds it.
struct GateHold
{
    explicit GateHold (InferenceGate& g) : gate (g) {}
    ~GateHold() { releaseGate (gate); }
    InferenceGate& gate;
};
} // namespace

// State 0 is free and -1 is held. The wait is cut into slices because a cancel request does not
// signal the condition, so it has to be polled. A free gate is taken without asking for
// cancellation.
bool acquireGate (InferenceGate& gate, const CancelQuery& cancel)
{
    for (;;)
    {
        std::unique_lock<std::mutex> lock (gate.mutex);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (gateWaitSliceMs);
        if (gate.condition.wait_until (lock, deadline, [&] { return gate.state == 0; }))
        {
            gate.state = -1;
            return true;
        }
        // Unlocked first so that the caller's query does not run under the mutex and hold up a
        // release.
        lock.unlock();
        if (isCancelled (cancel))
            return false;
    }
}

void releaseGate (InferenceGate& gate)
{
    {
        const std::lock_guard<std::mutex> lock (gate.mutex);
        gate.state = 0;
    }
    // Waking one waiter is enough, as one run can take the gate.
    gate.condition.notify_one();
}

// Converts from rate a to rate b. With outputLength 0 or less the length follows from the rates:
// 480000 samples from 48000 to 44100 give 441000, and never fewer than 1. A positive outputLength
// is met exactly, by cutting or by trailing silence.
juce::AudioBuffer<float> resampleBuffer (const juce::AudioBuffer<float>& input, double a, double b,
                                         juce::int64 outputLength)
{
    const auto inLength = input.getNumSamples();
    auto n = outputLength;
    if (n <= 0)
        n = std::max<juce::int64> (1, (juce::int64)std::llround ((double)inLength * b / a));
    juce::AudioBuffer<float> output (input.getNumChannels(), (int)n);
    output.clear();
    // Equal rates alone are not enough for the plain copy, which needs inLength samples of room on
    // both sides.
    if (n == inLength && std::abs (a - b) < sameRateTolerance)
    {
        for (int c = 0; c < input.getNumChannels(); ++c)
            output.copyFrom (c, 0, input, c, 0, inLength);
        return output;
    }
    const double ratio = a / b;
    for (int c = 0; c < input.getNumChannels(); ++c)
    {
        // One per channel, because the interpolator keeps recent input samples and would carry
        // them into the next channel.
        juce::LagrangeInterpolator interpolator;
        // No wrap-around: input past the end reads as silence.
        interpolator.process (ratio, input.getReadPointer (c), output.getWritePointer (c), (int)n, inLength,
                              0);
    }
    return output;
}

std::function<void (juce::AudioFormatManager&)>& formatRegistration()
{
    // Empty until someone assigns it; decoding then registers JUCE's basic formats.
    static std::function<void (juce::AudioFormatManager&)> registration;
    return registration;
}

// The bound itself still passes; infinities fail like NaN. The first bad value ends the run with
// the family's text.
void validateOutput (const float* values, size_t count, float bound, const char* validationText)
{
    for (size_t i = 0; i < count; ++i)
        if (!(std::abs (values[i]) <= bound)) // NaN fails the comparison too
            throw std::runtime_error (validationText);
}

juce::String modelPathFromEnvironment (const char* variable)
{
    auto value = kelvo::environmentText (variable, {});
    if (value.isEmpty())
        return {};
    // Paths are often set with quotes around them. A closing quote is removed only after an
    // opening one, and the two need not match.
    if (value.startsWithChar ('"') || value.startsWithChar ('\''))
    {
        value = value.substring (1);
        if (value.endsWithChar ('"') || value.endsWithChar ('\''))
            value = value.dropLastCharacters (1);
    }
    return value;
}

juce::File programFolder()
{
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();
}

juce::File userModelFolder()
{
    return settings::kelvoDataFolder().getChildFile ("Models");
}

void writeLog (const juce::String& line)
{
    juce::Logger::writeToLog (line);
}

// Null with error untouched means cancelled or no stems; null with a text means failure. The
// provider is written only once separation has succeeded.
StemBuffer runFrame (FrameFamily& family, InferenceGate& gate, const FamilyTexts& texts,
                     const FrameRequest& request, const std::function<bool()>& findModel, juce::String& error,
                     juce::String* provider)
{
    const auto& source = request.source;
    if (source.getFullPathName().isEmpty() || !source.exists() || source.isDirectory())
    {
        error = tr (texts.sourceMissing);
        return {};
    }
    // Looked up before the gate, so a missing model is reported without waiting for another run.
    if (!findModel())
    {
        error = tr (texts.modelMissing) + " " +
                tr (texts.modelBelongs).replace ("%1", texts.modelFolder.getFullPathName());
        return {};
    }
    if (!acquireGate (gate, request.cancel))
        return {};
    // Declared before the session release below: locals are destroyed in reverse order, so the
    // sessions go back while the gate is still held.
    const GateHold hold (gate);

    auto report = [&] (float value)
    {
        if (request.progress)
            request.progress (value);
    };
    report (progressStart);

    // Whatever leaves the run from here on gives the sessions back before the gate opens.
    struct SessionRelease
    {
        FrameFamily& family;
        ~SessionRelease() { family.releaseSessions(); }
    } release{ family };

    try
    {
        juce::AudioBuffer<float> decoded;
        double rate = 0.0;
        switch (decodeStereo (source, decoded, rate, request.cancel))
        {
        case Decode::cancelled:
            return {};
        case Decode::undecodable:
            error = tr (texts.undecodable);
            return {};
        case Decode::unreadable:
            error = tr (texts.unreadable);
            return {};
        case Decode::ok:
            break;
        }
        auto stereo = resampleBuffer (decoded, rate, modelRate, 0);
        // Frees the decoded copy before inference, where memory use is high.
        decoded = {};
        report (progressDecoded);
        if (isCancelled (request.cancel))
            return {};

        // Outside the inner try, so a failure to open is reported directly and does not reach the
        // CPU retry below.
        family.openSessions();
        juce::AudioBuffer<float> stems;
        try
        {
            stems = family.separate (stereo, request.progress, request.cancel);
        }
        catch (const std::bad_alloc&)
        {
            // std::bad_alloc is also a std::exception, so without this handler a memory shortage
            // would start a second full run on the CPU.
            throw;
        }
        catch (const std::exception& e)
        {
            if (!family.mayRetryOnCpu())
                throw;
            // Separation starts again from the beginning. An exception from this second attempt
            // goes to the outer handlers, so there is one retry at most.
            family.switchToCpu (juce::String::fromUTF8 (e.what()));
            stems = family.separate (stereo, request.progress, request.cancel);
        }
        if (isCancelled (request.cancel) || stems.getNumChannels() == 0 || stems.getNumSamples() == 0)
            return {};
        // Asked after a possible switch to the CPU, so it names what really ran, and before the
        // sessions are released.
        if (provider != nullptr)
            *provider = family.provider();
        // Released early to free memory before the stems are resampled. The destructor calls this
        // again at the end, so a family must accept a repeated release.
        family.releaseSessions();
        stereo = {};
        report (texts.progressBeforeResample);

        auto result = std::make_shared<juce::AudioBuffer<float>> (
            resampleBuffer (stems, modelRate, request.targetRate, request.targetLength));
        report (1.0f);
        return result;
    }
    catch (const std::bad_alloc&)
    {
        // The handlers run from specific to general; std::exception has to stay last or it would
        // swallow the others.
        error = tr (texts.outOfMemory);
    }
    catch (const ModelFileError& e)
    {
        const juce::File file (e.path);
        writeLog ("Native stems: model file " + e.path + " unusable: " + juce::String::fromUTF8 (e.what()));
        // The literal is split after the escape because a hex escape takes in every hex digit that
        // follows, and the d of the next piece is one. The log above gets the full path and cause,
        // the user the file name and folder.
        error = tr ("Die Modelldatei '%1' ist besch\xc3\xa4"
                    "digt oder kein passendes Modell. Eine intakte Datei "
                    "geh\xc3\xb6rt in den Ordner '%2'.")
                    .replace ("%1", file.getFileName())
                    .replace ("%2", file.getParentDirectory().getFullPathName());
    }
    catch (const RuntimeError& e)
    {
        error = texts.runtimePrefix + juce::String::fromUTF8 (e.what());
    }
    catch (const std::exception& e)
    {
        error = texts.errorPrefix + juce::String::fromUTF8 (e.what());
    }
    return {};
}
} // namespace neural
