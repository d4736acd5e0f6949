/*
 * Gives the separator tests a common fixture with a clean starting state, plus helpers for making
 * input and comparing output. The reset runs before and after each test because model files and
 * separator state would otherwise carry over into the next one. The helpers are static, so a test
 * can also call reset() between its own cases.
 */
#pragma once

#include "audio/tests/LogCapture.h"
#include "stems/neural/HtDemucsSeparator.h"
#include "stems/neural/SpleeterSeparator.h"
#include "testing/TestAudioFiles.h"
#include "testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>

namespace neuraltest
{
// Clears the user's model folder and the families' process-wide state around each test.
class NeuralTest : public ::testing::Test
{
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }

    static void reset()
    {
        neural::userModelFolder().deleteRecursively();
        HtDemucsSeparator::resetForTests();
        SpleeterSeparator::resetForTests();
        // A test that wants the memory refusal puts a small figure here; with -1 a run goes ahead
        // whatever the machine has free.
        HtDemucsSeparator::availableMemory = [] { return (juce::int64)-1; };
    }

    static juce::File touch (const juce::File& file)
    {
        file.getParentDirectory().createDirectory();
        // These bytes are no model. That is enough for FakeRuntime, which goes by the path; a real
        // runtime has to refuse them.
        file.replaceWithText ("model");
        return file;
    }

    // A deterministic noise burst (zero mean, so the normalisation undoes itself exactly).
    static std::vector<float> noise (int n, unsigned seed, float level = 0.3f)
    {
        // The fixed seed gives the same samples on every run. nextFloat() lies in [0, 1), so
        // values lie between -level and +level.
        juce::Random random ((juce::int64)seed);
        std::vector<float> v ((size_t)n);
        for (auto& x : v)
            x = level * (random.nextFloat() * 2.0f - 1.0f);
        return v;
    }

    static juce::AudioBuffer<float> read (const juce::File& file)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
        juce::AudioBuffer<float> buffer ((int)reader->numChannels, (int)reader->lengthInSamples);
        reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
        return buffer;
    }

    // The mean of the channels' average, which the HTDemucs normalisation takes out and puts back.
    static float meanOf (const juce::AudioBuffer<float>& input)
    {
        const int last = input.getNumChannels() - 1;
        double sum = 0.0;
        // A mono file is read twice through index min (1, 0) = 0, which makes the result that
        // channel's own mean. The divisor is at least 1, so an empty buffer gives 0.
        for (int i = 0; i < input.getNumSamples(); ++i)
            sum += 0.5 * ((double)input.getSample (0, i) + input.getSample (std::min (1, last), i));
        return (float)(sum / std::max (1, input.getNumSamples()));
    }

    static float maxDifference (const float* a, const float* b, int n, float gain = 1.0f, float offset = 0.0f)
    {
        float worst = 0.0f;
        for (int i = 0; i < n; ++i)
            worst = std::max (worst, std::abs (a[i] - (gain * b[i] + offset)));
        return worst;
    }
};
} // namespace neuraltest
