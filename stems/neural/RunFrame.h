#pragma once

// The frame both neural separator families run in: the per-family run gate, decoding and
// resampling the source, the CPU retry, output validation and the error texts. The family
// supplies its sessions and the separation itself through RunFrame::Family.

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace neural
{
using Progress = std::function<void (float)>;
using CancelQuery = std::function<bool()>;
using StemBuffer = std::shared_ptr<juce::AudioBuffer<float>>;

inline constexpr double modelRate = 44100.0;
inline constexpr int numStemChannels = 8;
inline constexpr int gateWaitSliceMs = 100;

// One family's exclusive run gate: state 0 free, -1 taken.
struct InferenceGate
{
    std::mutex mutex;
    std::condition_variable condition;
    int state = 0;
};

// Waits in gateWaitSliceMs slices, asking cancel after each; false when cancelled.
bool acquireGate (InferenceGate& gate, const CancelQuery& cancel);
void releaseGate (InferenceGate& gate);

// Lagrange resampling of every channel from rate a to rate b; outputLength <= 0 derives it.
juce::AudioBuffer<float> resampleBuffer (const juce::AudioBuffer<float>& input, double a, double b,
                                         juce::int64 outputLength);

// The formats the frame decodes sources with. The engine points this at the program's own
// registration (FFmpeg for the formats JUCE cannot read here); the default is JUCE's basic set.
std::function<void (juce::AudioFormatManager&)>& formatRegistration();

// Throws std::runtime_error (validationText) at the first value that is not finite or whose
// magnitude exceeds bound.
void validateOutput (const float* values, size_t count, float bound, const char* validationText);

// The value of an environment variable naming a model, with surrounding quotes removed.
juce::String modelPathFromEnvironment (const char* variable);

// The folder that holds the running program, and the user's model folder
// ($XDG_CONFIG_HOME/KelvoPro/Models).
juce::File programFolder();
juce::File userModelFolder();

// Log lines of the frame go through here (the application log by default).
void writeLog (const juce::String& line);

// A model file that gives no session this family can run: not an ONNX model, damaged, or a
// graph that breaks the family's contract. The families' session set-up throws it; the run then
// names the file to the user instead of the runtime's own words (the log keeps those).
class ModelFileError : public std::runtime_error
{
public:
    ModelFileError (juce::String file, const std::string& reason)
        : std::runtime_error (reason), path (std::move (file))
    {
    }

    juce::String path;
};

// German texts; the run hands them out translated.
struct FamilyTexts
{
    juce::String sourceMissing; // E1
    juce::String modelMissing;  // E2
    // Said after E2: where the model belongs ("%1" the folder).
    juce::String modelBelongs;
    juce::File modelFolder;
    juce::String undecodable;   // E3
    juce::String unreadable;    // E4
    juce::String runtimePrefix; // "ONNX Runtime: "
    juce::String outOfMemory;
    juce::String errorPrefix; // "HTDemucs: "
    float progressBeforeResample = 0.95f;
};

class FrameFamily
{
public:
    virtual ~FrameFamily() = default;

    // Step 10: the sessions for this run (may throw).
    virtual void openSessions() = 0;
    // Step 11: the eight stem channels (stem order) at 44.1 kHz, or no channels when cancelled.
    virtual juce::AudioBuffer<float> separate (const juce::AudioBuffer<float>& stereo,
                                               const Progress& progress, const CancelQuery& cancel) = 0;
    // The provider of the sessions in use.
    virtual juce::String provider() const = 0;
    // Step 11's retry: whether a failed separation is retried, and the switch to CPU sessions.
    virtual bool mayRetryOnCpu() const = 0;
    virtual void switchToCpu (const juce::String& message) = 0;
    // Step 14 (sessions that belong to one run only).
    virtual void releaseSessions() {}
};

struct FrameRequest
{
    juce::File source;
    double targetRate = modelRate;
    juce::int64 targetLength = 0;
    Progress progress;
    CancelQuery cancel;
};

// Runs the whole frame. findModel is asked after the source check; false reports E2.
StemBuffer runFrame (FrameFamily& family, InferenceGate& gate, const FamilyTexts& texts,
                     const FrameRequest& request, const std::function<bool()>& findModel, juce::String& error,
                     juce::String* provider);
} // namespace neural
