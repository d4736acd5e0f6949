#pragma once

// The recorder tests' readers of a recording: libFLAC, the program's own reader, libsndfile and
// FFmpeg's program must all open the file and find exactly the frames its header names, a 1 kHz
// tone at 48 kHz (left 0.5, right 0.25).

#include "audio/RecordingFile.h"
#include "audio/tests/FlacProbe.h"
#include "audio/tests/RecorderTestTools.h"
#include "audio/tests/SignalTools.h"
#include "audiofile/AudioFileAccess.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace kelvotest
{
constexpr double rate = 48000.0;
constexpr double toneHz = 1000.0;
// Fewer frames than this are too short to measure the tone in.
constexpr std::int64_t minFramesForTone = 1000;

inline std::uint32_t le32 (const juce::MemoryBlock& bytes, int at)
{
    const auto* b = static_cast<const std::uint8_t*> (bytes.getData()) + at;
    return (std::uint32_t)b[0] | ((std::uint32_t)b[1] << 8) | ((std::uint32_t)b[2] << 16) |
           ((std::uint32_t)b[3] << 24);
}

// libsndfile's count of frames and the left channel it decodes; nothing when it cannot open it.
inline std::optional<std::vector<float>> readWithSndfile (const juce::File& file, sf_count_t& frames)
{
    SF_INFO info{};
    auto* sf = sf_open (file.getFullPathName().toRawUTF8(), SFM_READ, &info);
    if (sf == nullptr)
        return std::nullopt;
    frames = info.frames;
    constexpr sf_count_t framesOfAnHour = 48000 * 3600;
    if (info.frames < 0 || info.frames > framesOfAnHour) // a length the header left unknown
    {
        sf_close (sf);
        return std::nullopt;
    }
    std::vector<float> interleaved ((size_t)std::max<sf_count_t> (0, info.frames) * 2);
    const auto read = sf_readf_float (sf, interleaved.data(), info.frames);
    sf_close (sf);
    if (read != info.frames || info.channels != 2)
        return std::nullopt;
    std::vector<float> left ((size_t)read);
    for (size_t i = 0; i < left.size(); ++i)
        left[i] = interleaved[i * 2];
    return left;
}

// Checks the file against every reader and returns the frames it holds.
inline std::int64_t checkEveryReaderOpens (const juce::File& file, bool flac)
{
    constexpr float tolerance = 0.01f; // the tone does not end on a whole period
    const auto expectTone = [] (const float* samples, std::int64_t n, float level)
    {
        if (n >= minFramesForTone)
            EXPECT_NEAR (toneMagnitude (samples, (int)n, toneHz, rate), level, tolerance);
    };
    juce::MemoryBlock bytes;
    EXPECT_TRUE (file.loadFileAsData (bytes));
    const auto size = (std::int64_t)bytes.getSize();

    std::int64_t frames = -1;
    if (flac)
    {
        // libFLAC decodes every frame without an error, and as many samples as the header names.
        const auto decoded = decodeFlac (file);
        EXPECT_TRUE (decoded.ok);
        if (decoded.samples.size() != 2u)
        {
            ADD_FAILURE() << "libFLAC decoded no stereo audio";
            return -1;
        }
        frames = (std::int64_t)decoded.samples[0].size();
        const auto* b = static_cast<const std::uint8_t*> (bytes.getData());
        const auto named = ((std::int64_t) (b[21] & 0x0f) << 32) | ((std::int64_t)b[22] << 24) |
                           ((std::int64_t)b[23] << 16) | ((std::int64_t)b[24] << 8) | (std::int64_t)b[25];
        EXPECT_EQ (named, frames);
        expectTone (decoded.samples[0].data(), frames, 0.5f);
    }
    else
    {
        // Whole frames after the header, and a header that names exactly them.
        constexpr int header = RecordingFile::wavHeaderBytes;
        EXPECT_EQ ((size - header) % RecordingFile::wavFrameBytes, 0) << size;
        frames = (size - header) / RecordingFile::wavFrameBytes;
        EXPECT_EQ (juce::String (static_cast<const char*> (bytes.getData()), 4), "RIFF");
        EXPECT_EQ ((std::int64_t)le32 (bytes, 4), size - 8);
        EXPECT_EQ ((std::int64_t)le32 (bytes, header - 4), size - header);
    }

    // The program's own reader.
    juce::AudioFormatManager formats;
    audiofile::registerFormats (formats);
    if (auto reader = audiofile::openReader (formats, file);
        reader != nullptr && reader->lengthInSamples == frames)
    {
        juce::AudioBuffer<float> audio (2, (int)frames);
        EXPECT_TRUE (reader->read (&audio, 0, (int)frames, 0, true, true));
        expectTone (audio.getReadPointer (0), frames, 0.5f);
        expectTone (audio.getReadPointer (1), frames, 0.25f);
    }
    else
    {
        ADD_FAILURE() << "the program's reader does not open the recording with its " << frames << " frames";
    }

    sf_count_t sndfileFrames = -1;
    const auto left = readWithSndfile (file, sndfileFrames);
    EXPECT_TRUE (left.has_value()) << sf_strerror (nullptr);
    EXPECT_EQ ((std::int64_t)sndfileFrames, frames);
    if (left.has_value())
        expectTone (left->data(), (std::int64_t)left->size(), 0.5f);

    const auto ffmpeg = decodeWithFfmpegProgram (file);
    EXPECT_EQ (ffmpeg.exitCode, 0);
    EXPECT_EQ (ffmpeg.messages, "");
    EXPECT_EQ ((std::int64_t)ffmpeg.samples.size() / 2, frames);
    return frames;
}
} // namespace kelvotest
