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
    ownedInstances.push_back (std::move (instance));
    publishedInstance.store (currentInstance);

    juce::Logger::writeToLog ("PluginSlot: \"" + currentInstance->getName() + "\" geladen (" +
                              description.pluginFormatName + ")");
}

void PluginSlot::clearPlugin()
{
    JUCE_ASSERT_MESSAGE_THREAD
    description = {};
    currentInstance = nullptr;
    publishedInstance.store (nullptr);
    cleared.store (1);
}

void PluginSlot::process (float* left, float* right, int n) noexcept
{
    if (cleared.exchange (0) != 0)
    {
        audioInstance = nullptr;
        inUseInstance.store (nullptr);
    }

    if (auto* candidate = publishedInstance.load())
    {
        adoptingInstance.store (candidate);
        if (publishedInstance.compare_exchange_strong (candidate, nullptr))
        {
            inUseInstance.store (candidate);
            audioInstance = candidate;
        }
        adoptingInstance.store (nullptr);
    }

    if (audioInstance == nullptr || enabled.load (std::memory_order_relaxed) == 0 ||
        n > scratch.getNumSamples())
        return;

    mixRamp.setTargetValue (mix.load (std::memory_order_relaxed));
    scratch.copyFrom (0, 0, left, n);
    scratch.copyFrom (1, 0, right, n);

    float* channels[] = { left, right };
    juce::AudioBuffer<float> io (channels, 2, n);
    midi.clear();
    audioInstance->processBlock (io, midi);

    const float* dryL = scratch.getReadPointer (0);
    const float* dryR = scratch.getReadPointer (1);
    for (int i = 0; i < n; ++i)
    {
        const float m = mixRamp.getNextValue();
        left[i] = (1.0f - m) * dryL[i] + m * left[i];
        right[i] = (1.0f - m) * dryR[i] + m * right[i];
    }
}

void PluginSlot::disposeRetired()
{
    JUCE_ASSERT_MESSAGE_THREAD
    // Read in the order the audio thread writes them the other way round: an instance that it
    // takes is always in at least one of these when looked at.
    auto* published = publishedInstance.load();
    auto* adopting = adoptingInstance.load();
    auto* inUse = inUseInstance.load();

    ownedInstances.erase (std::remove_if (ownedInstances.begin(), ownedInstances.end(),
                                          [&] (const auto& p)
                                          {
                                              const auto* i = p.get();
                                              return i != published && i != adopting && i != inUse &&
                                                     i != currentInstance;
                                          }),
                          ownedInstances.end());
}
