#pragma once

// What the loader and the analysis share about opening an audio file: only regular files are
// opened (FIFOs, devices and folders are refused without blocking), WAV and AIFF are read by
// JUCE and every compressed format by FFmpeg (Ogg files it refuses by libvorbisfile), and one
// check decides whether a file can be decoded whole: its length, its damage and the memory it needs. Both
// sides call the same check, so a file the loader refuses as damaged is never analysed as a good one.

#include "core/RegularFile.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <memory>

namespace audiofile
{
// A decoded track is refused above this many samples per channel, and above four hours.
inline constexpr std::int64_t maxSamples = 2147483136;
inline constexpr double maxSeconds = 60.0 * 60.0 * 4.0;

// Untranslated user texts.
inline constexpr const char* unsupportedText = "Format wird nicht unterstützt oder die Datei ist beschädigt.";
inline constexpr const char* emptyText = "Die Datei enthält keine Audiodaten.";
inline constexpr const char* tooLongText = "Die Datei ist zu lang (max. 4 Stunden).";
inline constexpr const char* tooManySamplesText =
    "Die Datei hat zu viele Samples (max. 2147483136 je Kanal).";
inline constexpr const char* outOfMemoryText = "Nicht genug Arbeitsspeicher, um die Datei zu laden.";

enum class Problem
{
    none,
    unreadable,     // not a regular file, or no format reads it
    empty,          // no samples or no sample rate
    damaged,        // the decoder failed part-way
    tooLong,        // over four hours
    tooManySamples, // over the sample-count limit, though maybe under four hours
    outOfMemory     // the system cannot give the memory the decode needs
};

// The loader's text for a problem (untranslated); nullptr for none.
const char* loaderText (Problem problem) noexcept;

// Registers JUCE's WAV and AIFF readers (with FFmpeg's behind them for the WAV and AIFF files
// JUCE cannot read), the FFmpeg reader for every other format (MP3, FLAC,
// Ogg Vorbis, M4A/AAC, ALAC, Opus, WMA) and libvorbisfile for the Ogg files FFmpeg refuses.
void registerFormats (juce::AudioFormatManager& manager);

// Only regular files are opened (never blocks); every file read for a track goes through these.
using kelvo::isRegularFile;
using kelvo::openRegularFile;

// A reader from the manager's formats for the file's extension, or nullptr. The file is opened
// through openRegularFile.
std::unique_ptr<juce::AudioFormatReader> openReader (juce::AudioFormatManager& manager,
                                                     const juce::File& file);

// The frames the file really holds: a PCM reader takes its length from the header, which may
// claim more audio than the file has (fileBytes, the file's size, bounds it); other formats
// give the length they decode.
std::int64_t heldLength (const juce::AudioFormatReader& reader, std::int64_t fileBytes) noexcept;

// The length check alone: empty, over the sample count, over four hours.
Problem checkLength (std::int64_t length, double sampleRate) noexcept;

// Bytes of memory the system can still give (MemAvailable of /proc/meminfo), or -1 when unknown.
std::int64_t readAvailableMemory();

// Left to the rest of the system when judging whether a decode fits into memory.
inline constexpr std::int64_t memoryReserveBytes = 256LL * 1024 * 1024;

struct Opened
{
    std::unique_ptr<juce::AudioFormatReader> reader; // set only when problem is none
    Problem problem = Problem::unreadable;
    std::int64_t length = 0;
    double sampleRate = 0.0;
};

// Opens the file and runs every check that can be made before decoding: readable, not empty,
// within the limits, as long as its size allows (PCM files), and the decode's memory
// (bytesPerSample for each sample of the length) available. availableBytes < 0: unknown, not
// checked. A decode that then fails part-way reports Problem::damaged.
Opened open (juce::AudioFormatManager& manager, const juce::File& file, std::int64_t bytesPerSample,
             std::int64_t availableBytes);
} // namespace audiofile
