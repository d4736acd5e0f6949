#pragma once

// Whether a path names an encoder the stream can start: the file is looked at (a folder, a FIFO
// or a device is no program, and a file must start as one: ELF or "#!"), then the program is
// run with "-version" from an argument list (never a shell), with only its output pipe open,
// and its first line must be FFmpeg's version line. The run is bounded in time; a program that
// does not answer is ended. Any thread but the audio thread; it blocks for the run.

#include <juce_core/juce_core.h>

#include <functional>

namespace streaming
{
struct EncoderCheck
{
    enum class Outcome
    {
        found,         // detail: the version line
        notFound,      // no path typed and no encoder beside the program or in PATH
        notAbsolute,   // the typed text is no full path
        missing,       // nothing under the typed path
        folder,        // the path is a folder
        notRegular,    // a FIFO, device or socket
        notAProgram,   // a regular file that is no program (text, a picture ...)
        notExecutable, // a program without the right to run it
        cannotStart,   // detail: the system's reason
        noAnswer,      // ran past the time-out without a line; it was ended
        notFfmpeg      // detail: its first line, empty when it wrote nothing
    };

    Outcome outcome = Outcome::notFound;
    juce::String path;   // the file looked at
    juce::String detail; // see above

    bool isFound() const noexcept { return outcome == Outcome::found; }
};

// A program that says nothing within this long is no encoder the stream could use.
inline constexpr int encoderCheckTimeoutMs = 5000;
// The first line is all that is read of its output.
inline constexpr int encoderCheckMaxOutputBytes = 16384;

// The typed text cleaned as the start cleans it (blanks, one pair of quotes); when it is empty the
// encoder the start would find beside the program or in PATH. shouldStop, polled while the
// program runs, ends the run early (the result then reads noAnswer).
EncoderCheck checkEncoder (const juce::String& typedPath, int timeoutMs = encoderCheckTimeoutMs,
                           const std::function<bool()>& shouldStop = {});
// The same for one file, with no lookup.
EncoderCheck checkEncoderFile (const juce::File& program, int timeoutMs = encoderCheckTimeoutMs,
                               const std::function<bool()>& shouldStop = {});

// The German message (a key of the translation tables) for an outcome; those that name the file
// end in ": " for it to follow.
const char* encoderCheckMessage (EncoderCheck::Outcome outcome);
// Every message, for the translation check.
const juce::StringArray& encoderCheckMessages();
} // namespace streaming
