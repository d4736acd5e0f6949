/*
 * Replaces the real inference runtime with in-memory models for the tests. FakeRuntime swaps the
 * global session factory for its own open(), which looks a path up among the models registered
 * with add() and wraps a copy in a FakeSession; running that session calls the model's function.
 * The two builders make graphs that merely scale their input, so a test can work out the expected
 * stems by hand. Models must be added before the separator opens them, and one mutex guards both
 * the models and the record of openings.
 */
#include "stems/neural/tests/FakeSession.h"

namespace neuraltest
{
namespace
{
class FakeSession final : public neural::InferenceSession
{
public:
    FakeSession (FakeModel m, bool a) : model (std::move (m)), accelerated (a) {}
    const std::vector<neural::TensorInfo>& inputs() const override { return model.inputs; }
    const std::vector<neural::TensorInfo>& outputs() const override { return model.outputs; }
    void run (const std::vector<neural::InputTensor>& feeds, const std::vector<std::string>& names,
              std::vector<neural::OutputTensor>& outputs) override
    {
        // Hands the mode on to the model, so a test can let the same model fail when accelerated
        // and work on the CPU.
        model.run (feeds, names, outputs, accelerated);
    }

private:
    FakeModel model;
    bool accelerated;
};
} // namespace

FakeRuntime::FakeRuntime() : previous (neural::sessionFactory())
{
    // The lambda holds this, so the runtime must stay at one address and outlive the last opening
    // made through the factory.
    neural::sessionFactory() = [this] (const juce::String& path, const neural::SessionOptions& options)
    { return open (path, options); };
}

FakeRuntime::~FakeRuntime()
{
    neural::sessionFactory() = previous;
    // Comes after the factory is restored, so whatever is opened from here on goes to the previous
    // factory.
    HtDemucsSeparator::resetForTests();
}

void FakeRuntime::add (const juce::String& path, FakeModel model)
{
    const std::lock_guard<std::mutex> guard (lock);
    models[path] = std::move (model);
}

std::vector<Opening> FakeRuntime::openings() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return opened;
}

std::unique_ptr<neural::InferenceSession> FakeRuntime::open (const juce::String& path,
                                                             const neural::SessionOptions& options)
{
    const std::lock_guard<std::mutex> guard (lock);
    // Recorded before the checks below, so refused attempts count as openings too.
    opened.push_back ({ path, options.accelerated });
    // Tested before the path: an accelerated request fails with this text even for a path that was
    // not added.
    if (options.accelerated && !acceleratedAvailable)
        throw neural::RuntimeError (neural::acceleratedUnavailableText);
    const auto found = models.find (path);
    if (found == models.end())
        throw neural::RuntimeError ("Load model from " + path.toStdString() + " failed");
    return std::make_unique<FakeSession> (found->second, options.accelerated);
}

FakeModel demucsGainModel (std::array<float, 4> gains)
{
    constexpr std::int64_t segment = HtDemucsSeparator::segment;
    FakeModel model;
    model.inputs = { { "mix", neural::ElementType::float32, { 1, 2, segment } },
                     { "spec", neural::ElementType::float32, { 1, 4, 2048, 336 } } };
    model.outputs = { { "spec_out", neural::ElementType::float32, { 1, 4, 4, 2048, 336 } },
                      { "time_out", neural::ElementType::float32, { 1, 4, 2, segment } } };
    model.run = [gains] (const std::vector<neural::InputTensor>& feeds, const std::vector<std::string>&,
                         std::vector<neural::OutputTensor>& out, bool)
    {
        out.resize (2);
        out[0].shape = { 1, 4, 4, 2048, 336 };
        // A spectral branch of zeros leaves the time branch alone to decide the stems.
        out[0].data.assign ((size_t)4 * 4 * 2048 * 336, 0.0f);
        out[1].shape = { 1, 4, 2, segment };
        out[1].data.resize ((size_t)4 * 2 * segment);
        // Taken by position, so the caller must feed the mix first. It holds segment left samples,
        // then segment right ones; source s starts at s * 2 * segment.
        const float* mix = feeds.at (0).data;
        for (size_t s = 0; s < 4; ++s)
            for (size_t i = 0; i < (size_t)(2 * segment); ++i)
                out[1].data[s * 2 * (size_t)segment + i] = gains[s] * mix[i];
    };
    return model;
}

FakeModel spleeterGainModel (float gain)
{
    FakeModel model;
    model.inputs = { { "x", neural::ElementType::float32, { 2, 1, 512, 1024 } } };
    model.outputs = { { "y", neural::ElementType::float32, { 2, 1, 512, 1024 } } };
    model.run = [gain] (const std::vector<neural::InputTensor>& feeds, const std::vector<std::string>&,
                        std::vector<neural::OutputTensor>& out, bool)
    {
        out.resize (1);
        out[0].shape = { 2, 1, 512, 1024 };
        out[0].data.resize ((size_t)2 * 512 * 1024);
        for (size_t i = 0; i < out[0].data.size(); ++i)
            out[0].data[i] = gain * feeds.at (0).data[i];
    };
    return model;
}
} // namespace neuraltest
