#pragma once

// Shared by the recorder tests: a limit on the size of the files this process writes (a full
// disk to the byte, testing/FileSizeLimit.h) and FFmpeg's command-line program as an outside
// reader.

#include "testing/FileSizeLimit.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace kelvotest
{
struct FfmpegDecode
{
    int exitCode = -1;
    juce::String messages;      // what the program said at level "error"
    std::vector<float> samples; // interleaved stereo
};

// What FFmpeg's command-line program decodes from the file, as interleaved float frames.
inline FfmpegDecode decodeWithFfmpegProgram (const juce::File& f)
{
    FfmpegDecode result;
    const auto out = juce::File::createTempFile (".f32");
    juce::ChildProcess ffmpeg;
    if (!ffmpeg.start (juce::StringArray{ "ffmpeg", "-nostdin", "-v", "error", "-y", "-i",
                                          f.getFullPathName(), "-f", "f32le", "-ac", "2",
                                          out.getFullPathName() }))
        return result;
    result.messages = ffmpeg.readAllProcessOutput().trim();
    if (ffmpeg.waitForProcessToFinish (30000))
        result.exitCode = (int)ffmpeg.getExitCode();
    juce::MemoryBlock data;
    out.loadFileAsData (data);
    out.deleteFile();
    const auto* floats = static_cast<const float*> (data.getData());
    result.samples.assign (floats, floats + data.getSize() / sizeof (float));
    return result;
}
} // namespace kelvotest
