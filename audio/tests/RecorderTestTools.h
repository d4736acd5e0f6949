#pragma once

// Shared by the recorder tests: a limit on the size of the files this process writes (a full
// disk to the byte) and FFmpeg's command-line program as an outside reader.

#include <juce_core/juce_core.h>

#include <csignal>
#include <vector>

#include <sys/resource.h>

namespace kelvotest
{
// Every write past the limit fails, as on a full disk; the signal such a write raises is ignored
// meanwhile.
class FileSizeLimit
{
public:
    explicit FileSizeLimit (rlim_t bytes) : previousHandler (std::signal (SIGXFSZ, SIG_IGN))
    {
        getrlimit (RLIMIT_FSIZE, &original);
        rlimit limited = original;
        limited.rlim_cur = bytes;
        applied = setrlimit (RLIMIT_FSIZE, &limited) == 0;
    }
    ~FileSizeLimit() { lift(); }
    FileSizeLimit (const FileSizeLimit&) = delete;
    FileSizeLimit& operator= (const FileSizeLimit&) = delete;

    bool isApplied() const { return applied; }
    void lift()
    {
        if (!applied)
            return;
        setrlimit (RLIMIT_FSIZE, &original);
        std::signal (SIGXFSZ, previousHandler);
        applied = false;
    }

private:
    void (*previousHandler) (int);
    rlimit original{};
    bool applied = false;
};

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
