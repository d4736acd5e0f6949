#include "audio/PluginSlot.h"

#include <cmath>

PluginSlot::PluginSlot()
{
    prepare (defaultSampleRate, defaultBlockSize);
}

PluginSlot::~PluginSlot() = default;

void PluginSlot::preparePlugin (juce::AudioPluginInstance& p)
{
    p.setPlayConfigDetails (2, 2, sampleRate, blockSize);
    p.prepareToPlay (sampleRate, blockSize);
}

void PluginSlot::prepare (double newSampleRate, int newBlockSize)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : defaultSampleRate;
    blockSize = std::max (minBlockSize, newBlockSize);
    scratch.setSize (2, blockSize);
    midi.ensureSize (midiBufferBytes);
    mixRamp.reset ((int)std::floor (sampleRate * mixRampSeconds));
    mixRamp.setCurrentAndTargetValue (mix.load());
    switchRamp.reset ((int)std::floor (sampleRate * switchRampSeconds));
    switchRamp.setCurrentAndTargetValue (0.0f);
    inputRamp.reset ((int)std::floor (sampleRate * switchRampSeconds));
    inputRamp.setCurrentAndTargetValue (0.0f);
    switchOnHold = 0;
    dryDelay.setSize (2, (int)std::ceil (sampleRate * maxDryDelaySeconds) + 1);
    dryDelay.clear();
    dryWrite = 0;

    if (currentInstance != nullptr)
    {
        currentInstance->releaseResources();
        preparePlugin (*currentInstance);
    }
}

void PluginSlot::setPlugin (std::unique_ptr<juce::AudioPluginInstance> instance,
                            const juce::PluginDescription& newDescription)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (instance == nullptr)
    {
        clearPlugin();
        return;
    }

    instance->enableAllBuses();
    preparePlugin (*instance);

    currentInstance = instance.get();
    description = newDescription;
    instances.publish (std::move (instance));
    changeWaiting.store (true, std::memory_order_release);

    juce::Logger::writeToLog ("PluginSlot: \"" + currentInstance->getName() + "\" geladen (" +
                              description.pluginFormatName + ")");
}

void PluginSlot::clearPlugin()
{
    JUCE_ASSERT_MESSAGE_THREAD
    description = {};
    currentInstance = nullptr;
    instances.clear();
    changeWaiting.store (true, std::memory_order_release);
}

void PluginSlot::process (float* left, float* right, int n) noexcept
{
    takeChangeOnceSilent();
    const bool off = switchRamp.getCurrentValue() <= 0.0f && !switchRamp.isSmoothing();
    const bool wanted = audioInstance != nullptr && enabled.load (std::memory_order_relaxed) != 0 &&
                        !changeWaiting.load (std::memory_order_relaxed);
    if (audioInstance == nullptr || (!wanted && off) || n > scratch.getNumSamples())
    {
        switchRamp.setCurrentAndTargetValue (0.0f);
        return;
    }
    const int capacity = dryDelay.getNumSamples();
    const int latency = juce::jlimit (0, capacity - 1, audioInstance->getLatencySamples());
    if (off)
    {
        // Coming on: the dry ring holds audio from before the slot went off, and so does the
        // plug-in, for its latency: neither is heard. The plug-in hears its input fade in, so that
        // one that repeats what it heard starts from silence.
        dryDelay.clear();
        dryWrite = 0;
        switchOnHold = latency;
        inputRamp.setCurrentAndTargetValue (0.0f);
    }
    switchRamp.setTargetValue (wanted ? 1.0f : 0.0f);
    inputRamp.setTargetValue (1.0f);

    mixRamp.setTargetValue (mix.load (std::memory_order_relaxed));
    scratch.copyFrom (0, 0, left, n);
    scratch.copyFrom (1, 0, right, n);
    if (inputRamp.isSmoothing())
        for (int i = 0; i < n; ++i)
        {
            const float heard = inputRamp.getNextValue();
            left[i] *= heard;
            right[i] *= heard;
        }

    float* channels[] = { left, right };
    juce::AudioBuffer<float> io (channels, 2, n);
    midi.clear();
    audioInstance->processBlock (io, midi);

    // The wet signal comes out late by the plug-in's latency; the dry one joins it as late, or
    // the blend would comb-filter.
    const float* dryL = scratch.getReadPointer (0);
    const float* dryR = scratch.getReadPointer (1);
    float* ringL = dryDelay.getWritePointer (0);
    float* ringR = dryDelay.getWritePointer (1);
    for (int i = 0; i < n; ++i)
    {
        ringL[dryWrite] = dryL[i];
        ringR[dryWrite] = dryR[i];
        int read = dryWrite - latency;
        if (read < 0)
            read += capacity;
        dryWrite = dryWrite + 1 == capacity ? 0 : dryWrite + 1;

        const float m = mixRamp.getNextValue();
        float s = 0.0f;
        if (switchOnHold > 0)
            --switchOnHold;
        else
            s = switchRamp.getNextValue();
        const float blendL = (1.0f - m) * ringL[read] + m * left[i];
        const float blendR = (1.0f - m) * ringR[read] + m * right[i];
        left[i] = (1.0f - s) * dryL[i] + s * blendL;
        right[i] = (1.0f - s) * dryR[i] + s * blendR;
    }
    takeChangeOnceSilent(); // faded out within this block: the next one starts with the new instance
}

void PluginSlot::takeChangeOnceSilent() noexcept
{
    // The flag is taken before the hand-over is read, so a change made in between waits for the
    // next block, not for ever.
    const bool silent =
        audioInstance == nullptr || (switchRamp.getCurrentValue() <= 0.0f && !switchRamp.isSmoothing());
    if (!silent || !changeWaiting.load (std::memory_order_acquire) ||
        !changeWaiting.exchange (false, std::memory_order_acq_rel))
        return;
    if (instances.takeClearRequest())
        audioInstance = nullptr;
    if (auto* adopted = instances.adopt())
        audioInstance = adopted;
    switchRamp.setCurrentAndTargetValue (0.0f);
}

void PluginSlot::disposeRetired()
{
    JUCE_ASSERT_MESSAGE_THREAD
    // The one the rack shows stays, also before the audio thread has taken it.
    instances.releaseUnused (currentInstance);
}
