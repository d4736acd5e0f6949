#pragma once

// Audio files and pictures made by the tests: ffmpeg (started with an argument list) for the
// compressed formats and embedded covers, JUCE for pictures, and raw bytes for containers
// that carry deliberate faults.

#include "testing/ChildProgram.h"

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>

namespace mediafixtures
{
inline bool runFfmpeg (const juce::StringArray& args)
{
    juce::StringArray command{ "ffmpeg", "-v", "error", "-nostdin", "-y" };
    command.addArray (args);
    kelvotest::ChildProgram process;
    if (!process.start (command, kelvotest::ChildProgram::wantStdErr))
        return false;
    const auto output = process.readAllProcessOutput();
    process.waitForProcessToFinish (30'000);
    if (process.getExitCode() != 0)
        ADD_FAILURE() << "ffmpeg: " << output;
    return process.getExitCode() == 0;
}

inline juce::MemoryBlock pngBytes (int width, int height, juce::Colour colour = juce::Colours::orange)
{
    juce::Image image (juce::Image::RGB, width, height, false);
    image.clear (image.getBounds(), colour);
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (image, out);
    return out.getMemoryBlock();
}

// Half a second of tone in the format given by the extension; with a picture, it is embedded as
// the front cover the way the format keeps it (ID3 APIC, FLAC PICTURE block, MP4 covr atom).
inline juce::File makeAudio (const juce::File& target, const juce::File& cover = {})
{
    juce::StringArray args{ "-f", "lavfi", "-i", "sine=frequency=440:duration=0.5" };
    if (cover.existsAsFile())
        args.addArray ({ "-i", cover.getFullPathName(), "-map", "0", "-map", "1", "-c:v", "png",
                         "-disposition:v", "attached_pic" });
    const auto ext = target.getFileExtension();
    if (ext == ".mp3")
        args.addArray ({ "-c:a", "libmp3lame", "-id3v2_version", "3" });
    else if (ext == ".ogg")
        args.addArray ({ "-c:a", "libvorbis" });
    else if (ext == ".m4a")
        args.addArray ({ "-c:a", "aac" });
    args.add (target.getFullPathName());
    EXPECT_TRUE (runFfmpeg (args));
    return target;
}

inline juce::MemoryBlock bytes (std::initializer_list<int> values)
{
    juce::MemoryBlock block;
    for (auto v : values)
        block.append (&v, 1);
    return block;
}

inline void appendBigEndian (juce::MemoryBlock& block, std::uint64_t value, int numBytes)
{
    for (int i = numBytes - 1; i >= 0; --i)
    {
        const auto byte = static_cast<std::uint8_t> (value >> (8 * i));
        block.append (&byte, 1);
    }
}

inline void appendSyncsafe (juce::MemoryBlock& block, std::uint32_t value)
{
    for (int i = 3; i >= 0; --i)
    {
        const auto byte = static_cast<std::uint8_t> ((value >> (7 * i)) & 0x7f);
        block.append (&byte, 1);
    }
}

inline void appendText (juce::MemoryBlock& block, const char* text, bool withZero)
{
    block.append (text, std::strlen (text) + (withZero ? 1 : 0));
}
} // namespace mediafixtures
