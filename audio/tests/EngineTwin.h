/*
 * Builds two engines on equal test devices, renders them in lockstep and keeps what they put out,
 * so that a test can compare whole runs afterwards. A test constructs the twin, checks isOpen(),
 * then alternates act() and render() and ends with expectIdentical() and expectNoClicks(). The
 * device outputs are copied by render(), while the engines push their master audio into the
 * recording sinks themselves. Nothing is cleared in between, so the checks cover the whole run
 * since construction.
 */
#pragma once

// Two engines on test devices that are given the same actions, one with the silent path and one
// without it: whatever the silent path leaves out must not change a single sample of any output
// or sink. The first engine's outputs also go through click detectors.

#include "audio/AudioEngine.h"
#include "testing/ClickDetector.h"
#include "testing/TestAudioDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kelvotest
{
class EngineTwin
{
public:
    // The detectors are built with this rate and click times are divided by it, whatever rate the
    // config names, so the config has to ask for the same one.
    static constexpr double rate = 44100.0;
    static constexpr float clickMinStep = 0.02f;
    static constexpr float clickRatio = 3.0f;

    // Keeps every block it is given.
    struct RecordingSink : AudioEngine::MasterAudioSink
    {
        std::vector<float> left, right;
        void push (const float* l, const float* r, int n) override
        {
            left.insert (left.end(), l, l + n);
            right.insert (right.end(), r, r + n);
        }
    };

    struct Side
    {
        AudioEngine engine{ nullptr };
        TestAudioDevice* device = nullptr;
        RecordingSink visuals, stream;
        std::vector<std::vector<float>> outputs;
    };

    explicit EngineTwin (TestDeviceConfig config) : outputCount (config.numOutputs)
    {
        for (size_t s = 0; s < sides.size(); ++s)
        {
            // Each Side lives on the heap, so the sink addresses given to its engine below stay
            // valid as long as the twin does.
            auto& side = *(sides[s] = std::make_unique<Side>());
            side.device = openTestDevice (side.engine.getDeviceManager(), config);
            // Side 0 has the silent path and side 1 does not; the accessors, the detectors and the
            // failure text rely on this order.
            side.engine.setSilentPathAllowed (s == 0);
            side.engine.visualsSink = &side.visuals;
            side.engine.streamSink = &side.stream;
            side.outputs.resize ((size_t)outputCount);
        }
        for (int ch = 0; ch < outputCount; ++ch)
            detectors.emplace_back (rate, clickMinStep, clickRatio);
    }

    // A Side's members are destroyed in reverse order, the sinks before the engine. Clearing the
    // pointers first keeps an engine that is shutting down from pushing into a sink that is gone.
    ~EngineTwin()
    {
        for (auto& side : sides)
        {
            side->engine.visualsSink = nullptr;
            side->engine.streamSink = nullptr;
        }
    }

    // Has to hold before render(), which uses both devices without a check.
    bool isOpen() const { return sides[0]->device != nullptr && sides[1]->device != nullptr; }

    // The same action on both engines.
    void act (const std::function<void (AudioEngine&)>& action)
    {
        // The action runs twice, so it must not depend on captured state that its first run
        // changed, or the engines would get different input.
        for (auto& side : sides)
            action (side->engine);
    }

    void render (int buffers)
    {
        for (int b = 0; b < buffers; ++b)
            for (size_t s = 0; s < sides.size(); ++s)
            {
                auto& side = *sides[s];
                side.device->process();
                const int n = side.device->getCurrentBufferSizeSamples();
                for (int ch = 0; ch < outputCount; ++ch)
                {
                    const float* out = side.device->getOutput (ch);
                    side.outputs[(size_t)ch].insert (side.outputs[(size_t)ch].end(), out, out + n);
                    if (s == 0)
                        detectors[(size_t)ch].feed (out, n);
                }
            }
    }

    AudioEngine& withSilentPath() { return sides[0]->engine; }
    AudioEngine& withoutSilentPath() { return sides[1]->engine; }

    // Every output channel and both sinks, sample for sample (as bits, so that a NaN or the sign
    // of a zero counts too).
    void expectIdentical (const std::string& what) const
    {
        const auto& a = *sides[0];
        const auto& b = *sides[1];
        auto compare =
            [&what] (const std::vector<float>& x, const std::vector<float>& y, const std::string& name)
        {
            // ASSERT_EQ returns from this lambda alone: streams of unequal length are not indexed,
            // and the remaining streams are still compared.
            ASSERT_EQ (x.size(), y.size()) << what << ": " << name;
            for (size_t i = 0; i < x.size(); ++i)
                if (std::memcmp (&x[i], &y[i], sizeof (float)) != 0)
                {
                    ADD_FAILURE() << what << ": " << name << " differs first at sample " << i << " (" << x[i]
                                  << " with the silent path, " << y[i] << " without)";
                    return;
                }
        };
        for (int ch = 0; ch < outputCount; ++ch)
            compare (a.outputs[(size_t)ch], b.outputs[(size_t)ch], "output " + std::to_string (ch + 1));
        compare (a.visuals.left, b.visuals.left, "first sink, left");
        compare (a.visuals.right, b.visuals.right, "first sink, right");
        compare (a.stream.left, b.stream.left, "second sink, left");
        compare (a.stream.right, b.stream.right, "second sink, right");
    }

    void expectNoClicks (const std::string& what) const
    {
        for (int ch = 0; ch < outputCount; ++ch)
            for (const auto& click : detectors[(size_t)ch].clicks())
                ADD_FAILURE() << what << ": click of " << click.step << " on output " << ch + 1
                              << " after steps of at most " << click.preceding << " at "
                              << click.sample / rate << " s";
    }

    float loudest (int channel) const
    {
        // Stays 0 if nothing was rendered or all was silent, which lets a test rule out that two
        // engines matched merely because neither played.
        float peak = 0.0f;
        for (float x : sides[0]->outputs[(size_t)channel])
            peak = std::max (peak, std::abs (x));
        return peak;
    }

private:
    int outputCount;
    std::array<std::unique_ptr<Side>, 2> sides;
    std::vector<ClickDetector> detectors;
};
} // namespace kelvotest
