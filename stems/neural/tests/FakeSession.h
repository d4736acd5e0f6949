#pragma once

// A stand-in inference runtime for the tests: models are registered by path with their
// declared interface and a run function; every opening is recorded.

#include "stems/neural/HtDemucsSeparator.h"
#include "stems/neural/InferenceSession.h"

#include <map>
#include <mutex>

namespace neuraltest
{
using RunFunction =
    std::function<void (const std::vector<neural::InputTensor>&, const std::vector<std::string>&,
                        std::vector<neural::OutputTensor>&, bool accelerated)>;

struct FakeModel
{
    std::vector<neural::TensorInfo> inputs;
    std::vector<neural::TensorInfo> outputs;
    RunFunction run;
};

struct Opening
{
    juce::String path;
    bool accelerated = false;
};

// Installs itself as the session factory for its lifetime.
class FakeRuntime
{
public:
    FakeRuntime();
    ~FakeRuntime();

    void add (const juce::String& path, FakeModel model);
    // Whether an accelerated session can be made at all (else "DirectML unavailable").
    bool acceleratedAvailable = false;
    std::vector<Opening> openings() const;

private:
    std::unique_ptr<neural::InferenceSession> open (const juce::String& path,
                                                    const neural::SessionOptions& options);

    mutable std::mutex lock;
    std::map<juce::String, FakeModel> models;
    std::vector<Opening> opened;
    neural::SessionFactory previous;
};

// HTDemucs graph with the contract's shapes whose time branch gives gains[s] x input and whose
// spectral branch is silent.
FakeModel demucsGainModel (std::array<float, 4> gains);
// Spleeter graph ("x" -> "y") giving gain x input.
FakeModel spleeterGainModel (float gain);
} // namespace neuraltest
