#pragma once

// Neural inference for the stem separators and the beat stage. A session opens one ONNX file,
// reports the graph's declared inputs and outputs, and runs float tensors by name. The real
// session runs OpenCV's DNN module on the CPU; tests swap the session factory for fakes.
// Sessions are used by one thread at a time (the holder of a run gate or of the beat lock).

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace neural
{
// Errors of the inference runtime itself (file not loadable, a run the graph refuses). The run
// frames turn them into their "ONNX Runtime: " texts; every other std::exception is the
// family's own error.
class RuntimeError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// ONNX element type numbers as the file stores them.
enum class ElementType : int
{
    undefined = 0,
    float32 = 1,
    float16 = 10,
    other = -1
};

struct TensorInfo
{
    std::string name;
    ElementType type = ElementType::undefined;
    std::vector<std::int64_t> shape; // -1 for a dimension the graph leaves open
};

// A program-owned input buffer: the session reads it in place.
struct InputTensor
{
    std::string name;
    const float* data = nullptr;
    std::vector<std::int64_t> shape;
};

struct OutputTensor
{
    std::vector<std::int64_t> shape;
    std::vector<float> data;
};

class InferenceSession
{
public:
    virtual ~InferenceSession() = default;

    virtual const std::vector<TensorInfo>& inputs() const = 0;
    virtual const std::vector<TensorInfo>& outputs() const = 0;

    // One output per requested name, in that order. Throws RuntimeError. The caller may hand
    // the outputs of its previous run back in: their storage is reused.
    virtual void run (const std::vector<InputTensor>& inputs, const std::vector<std::string>& outputNames,
                      std::vector<OutputTensor>& outputs) = 0;
};

struct SessionOptions
{
    bool accelerated = false;  // ask for the hardware provider first
    int intraOpThreads = 0;    // 0: the runtime's default
    std::string logIdentifier; // the environment's log name
};

// The name under which a hardware provider reports itself, and the error every accelerated
// request gets here: this build has no such provider.
inline constexpr const char* acceleratedProviderName = "DirectML";
inline constexpr const char* cpuProviderName = "CPU";
inline constexpr const char* acceleratedUnavailableText = "DirectML unavailable";

using SessionFactory =
    std::function<std::unique_ptr<InferenceSession> (const juce::String& path, const SessionOptions&)>;

// Opens a model with OpenCV; an accelerated request throws RuntimeError (acceleratedUnavailableText).
std::unique_ptr<InferenceSession> openOpenCvSession (const juce::String& path, const SessionOptions& options);

// The factory every session is made through. Tests replace it; the default opens with OpenCV.
SessionFactory& sessionFactory();
std::unique_ptr<InferenceSession> openSession (const juce::String& path, const SessionOptions& options);

// No tensor of a model this program runs comes near this (the largest, HTDemucs' spectral
// output, holds about 11 million); a float tensor of this many elements is 4 GiB.
inline constexpr std::int64_t maxTensorElements = std::int64_t{ 1 } << 30;
inline constexpr std::int64_t refusedElementCount = -1;

// The element count of a shape (0 for a negative dimension, an open one), or
// refusedElementCount when it exceeds maxTensorElements, however large the dimensions are.
std::int64_t elementCount (const std::vector<std::int64_t>& shape) noexcept;
} // namespace neural
