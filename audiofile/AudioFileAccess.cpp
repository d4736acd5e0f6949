#include "audiofile/AudioFileAccess.h"

#include "audiofile/FfmpegAudioFormat.h"
#include "audiofile/VorbisFileAudioFormat.h"

#include <algorithm>
#include <cmath>

namespace audiofile
{
namespace
{
bool isPcmFormat (const juce::AudioFormatReader& reader)
{
    const auto name = reader.getFormatName();
    return name == "WAV file" || name == "AIFF file";
}
} // namespace

const char* loaderText (Problem problem) noexcept
{
    switch (problem)
    {
    case Problem::none:
        return nullptr;
    case Problem::empty:
        return emptyText;
    case Problem::tooLong:
        return tooLongText;
    case Problem::tooManySamples:
        return tooManySamplesText;
    case Problem::outOfMemory:
        return outOfMemoryText;
    case Problem::unreadable:
    case Problem::damaged:
        break;
    }
    return unsupportedText;
}

void registerFormats (juce::AudioFormatManager& manager)
{
    manager.registerFormat (new juce::WavAudioFormat(), true);
    manager.registerFormat (new juce::AiffAudioFormat(), false);
    manager.registerFormat (new FfmpegAudioFormat(), false);
    // The WAV and AIFF files JUCE cannot read (A-law, 64-bit floats, ADPCM, chunks it refuses),
    // each only in its own container.
    manager.registerFormat (new FfmpegAudioFormat ({ ".wav" }, { "wav" }), false);
    manager.registerFormat (new FfmpegAudioFormat ({ ".aif", ".aiff", ".aifc" }, { "aiff" }), false);
    // Tried only where FFmpeg refused an Ogg file.
    manager.registerFormat (new VorbisFileAudioFormat(), false);
}

std::unique_ptr<juce::AudioFormatReader> openReader (juce::AudioFormatManager& manager,
                                                     const juce::File& file)
{
    // A reader that finds no audio (JUCE's for a layout it misreads) gives way to the next
    // format that takes the extension, and is kept only when none finds any.
    std::unique_ptr<juce::AudioFormatReader> empty;
    for (int i = 0; i < manager.getNumKnownFormats(); ++i)
    {
        auto* format = manager.getKnownFormat (i);
        if (!format->canHandleFile (file))
            continue;
        auto stream = openRegularFile (file);
        if (stream == nullptr)
            return {};
        std::unique_ptr<juce::AudioFormatReader> reader (format->createReaderFor (stream.get(), true));
        stream.release(); // owned by the reader now, or deleted by the format when it could not open it
        if (reader == nullptr)
            continue;
        if (reader->sampleRate > 0.0 && reader->numChannels > 0 && reader->lengthInSamples > 0)
            return reader;
        if (empty == nullptr)
            empty = std::move (reader);
    }
    return empty;
}

std::int64_t heldLength (const juce::AudioFormatReader& reader, std::int64_t fileBytes) noexcept
{
    const auto bytesPerFrame = (std::int64_t)reader.numChannels * (std::int64_t) (reader.bitsPerSample / 8);
    if (!isPcmFormat (reader) || bytesPerFrame <= 0)
        return reader.lengthInSamples;
    return std::min<std::int64_t> (reader.lengthInSamples,
                                   std::max<std::int64_t> (0, fileBytes) / bytesPerFrame);
}

Problem checkLength (std::int64_t length, double sampleRate) noexcept
{
    if (length <= 0)
        return Problem::empty;
    if (length > (std::int64_t)std::floor (sampleRate * maxSeconds))
        return Problem::tooLong;
    if (length > maxSamples)
        return Problem::tooManySamples;
    return Problem::none;
}

std::int64_t readAvailableMemory()
{
    // Linux overcommits: a huge allocation may succeed and the process be killed later, so
    // decodes ask the kernel how much it can still give before they allocate.
    const auto lines = juce::StringArray::fromLines (juce::File ("/proc/meminfo").loadFileAsString());
    for (const auto& line : lines)
        if (line.startsWith ("MemAvailable:"))
        {
            constexpr std::int64_t bytesPerKiB = 1024;
            return line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue() * bytesPerKiB;
        }
    return -1;
}

Opened open (juce::AudioFormatManager& manager, const juce::File& file, std::int64_t bytesPerSample,
             std::int64_t availableBytes)
{
    Opened opened;
    auto reader = openReader (manager, file);
    if (reader == nullptr)
        return opened;
    if (!(reader->sampleRate > 0.0) || reader->numChannels < 1)
    {
        opened.problem = Problem::empty;
        return opened;
    }

    opened.length = reader->lengthInSamples;
    opened.sampleRate = reader->sampleRate;
    opened.problem = checkLength (opened.length, opened.sampleRate);
    if (opened.problem != Problem::none)
        return opened;

    // JUCE's PCM readers fill what a cut file lacks with silence: a file that was cut after its
    // header was written is the shorter file it now holds (the FFmpeg reader counts the same).
    if (const auto held = heldLength (*reader, file.getSize()); held < opened.length)
    {
        opened.length = held;
        opened.problem = checkLength (opened.length, opened.sampleRate);
        if (opened.problem != Problem::none)
            return opened;
    }

    if (availableBytes >= 0 && opened.length * bytesPerSample + memoryReserveBytes > availableBytes)
    {
        opened.problem = Problem::outOfMemory;
        return opened;
    }

    opened.reader = std::move (reader);
    return opened;
}
} // namespace audiofile
