#include "audio/PluginSlot.h"

#include <algorithm>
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
    midi.ensureSize (midiBufferBytes);
    const int switchLength = (int)std::floor (sampleRate * switchRampSeconds);
    const int lineLength = (int)std::ceil (sampleRate * maxDryDelaySeconds) + 2;
    mixRamp.reset ((int)std::floor (sampleRate * mixRampSeconds));
    mixRamp.setCurrentAndTargetValue (mix.load());
    switchRamp.reset (switchLength);
    switchRamp.setCurrentAndTargetValue (0.0f);
    changeRamp.reset (switchLength);
    changeRamp.setCurrentAndTargetValue (0.0f);
    switchOnWaits = false;
    resting = false;
    dryLine.setSize (2, lineLength);
    dryLine.clear();
    lineWrite = 0;

    // A change under way ends with the instance it was going to.
    if (changing)
    {
        leave (paths[(size_t)current]);
        current = 1 - current;
        changing = false;
        fadingOut.store (nullptr, std::memory_order_seq_cst);
    }
    for (auto& p : paths)
    {
        p.block.setSize (2, blockSize);
        p.line.setSize (2, lineLength);
        p.line.clear();
        p.inputRamp.reset (switchLength);
        p.inputRamp.setCurrentAndTargetValue (0.0f);
        p.fed = false;
        p.hold = 0;
    }
    if (currentInstance != nullptr)
    {
        currentInstance->releaseResources();
        preparePlugin (*currentInstance);
    }
    auto& playing = paths[(size_t)current];
    playing.latency = latencyOf (playing.instance);
    latency = playing.latency;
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

void PluginSlot::leave (Path& path) noexcept
{
    // Its buffers stay for the next instance.
    path.instance = nullptr;
    path.latency = 0;
    path.fed = false;
    path.hold = 0;
}

int PluginSlot::latencyOf (const juce::AudioPluginInstance* instance) const noexcept
{
    if (instance == nullptr)
        return 0;
    return juce::jlimit (0, dryLine.getNumSamples() - 2, instance->getLatencySamples());
}

void PluginSlot::startFeeding (Path& path) noexcept
{
    // What the line holds is from before; the plug-in's own memory is, for its latency.
    path.fed = true;
    path.line.clear();
    path.inputRamp.setCurrentAndTargetValue (0.0f);
    path.inputRamp.setTargetValue (1.0f);
    path.hold = path.latency + (int)std::floor (sampleRate * switchRampSeconds);
}

void PluginSlot::takeChange (bool heard) noexcept
{
    if (changing || !changeWaiting.load (std::memory_order_acquire))
        return;
    auto& playing = paths[(size_t)current];
    // Heard, the instance playing now goes on until the next one has faded in: it is named as
    // still in use before the hand-over stops naming it, unless a disposal is already under way.
    if (heard)
    {
        fadingOut.store (playing.instance, std::memory_order_seq_cst);
        if (disposing.load (std::memory_order_seq_cst))
        {
            fadingOut.store (nullptr, std::memory_order_seq_cst);
            return; // the next block
        }
    }
    // The flag is taken before the hand-over is read, so a change made in between waits for the
    // next block, not for ever.
    if (!changeWaiting.exchange (false, std::memory_order_acq_rel))
    {
        fadingOut.store (nullptr, std::memory_order_seq_cst);
        return;
    }
    juce::AudioPluginInstance* next = playing.instance;
    if (instances.takeClearRequest())
        next = nullptr;
    if (auto* adopted = instances.adopt())
        next = adopted;
    if (next == playing.instance)
    {
        fadingOut.store (nullptr, std::memory_order_seq_cst);
        return;
    }
    if (!heard)
    {
        playing.instance = next;
        playing.latency = latencyOf (next);
        playing.fed = false;
        switchOnWaits = false;
        switchRamp.setCurrentAndTargetValue (0.0f);
        fadingOut.store (nullptr, std::memory_order_seq_cst);
        return;
    }
    auto& incoming = paths[(size_t)(1 - current)];
    leave (incoming);
    incoming.instance = next;
    incoming.latency = latencyOf (next);
    if (next != nullptr)
        startFeeding (incoming);
    changing = true;
    changeRamp.setCurrentAndTargetValue (0.0f);
}

float PluginSlot::readLine (const juce::AudioBuffer<float>& line, int channel, double delay) const noexcept
{
    // Between two written samples while the latency glides.
    const int length = line.getNumSamples();
    double position = (double)lineWrite - std::max (delay, 0.0);
    if (position < 0.0)
        position += length;
    const int before = (int)position;
    const auto fraction = (float)(position - before);
    const float* samples = line.getReadPointer (channel);
    if (fraction <= 0.0f)
        return samples[before];
    return samples[before] + fraction * (samples[before + 1 == length ? 0 : before + 1] - samples[before]);
}

void PluginSlot::process (float* left, float* right, int n) noexcept
{
    passedThrough = true;
    // What the whole way does for an empty slot at rest, without visiting its paths.
    if (resting && n <= restingBlockSamples && !changeWaiting.load (std::memory_order_acquire) &&
        restingShortcut.load (std::memory_order_relaxed))
    {
        mixRamp.setTargetValue (mix.load (std::memory_order_relaxed));
        mixRamp.skip (n);
        ++restingBlocks;
        return;
    }
    resting = false;
    auto* playing = &paths[(size_t)current];
    auto* incoming = &paths[(size_t)(1 - current)];
    if (n > playing->block.getNumSamples())
        return;
    const bool heard =
        playing->instance != nullptr && (switchRamp.getCurrentValue() > 0.0f || switchRamp.isSmoothing());
    takeChange (heard);
    mixRamp.setTargetValue (mix.load (std::memory_order_relaxed));

    const bool on = enabled.load (std::memory_order_relaxed) != 0;
    if (changing)
    {
        // Both paths share the switch; the new one fades in once both are lined up.
        switchRamp.setTargetValue (on ? 1.0f : 0.0f);
        const int lineUp = std::max (playing->latency, incoming->latency);
        if (!changeRamp.isSmoothing() && changeRamp.getCurrentValue() <= 0.0f && incoming->hold == 0 &&
            latency == (double)lineUp)
            changeRamp.setTargetValue (1.0f);
    }
    else
    {
        // A plug-in may report another latency once it runs; the slot's glides after it.
        if (playing->instance != nullptr && !switchRamp.isSmoothing())
            playing->latency = latencyOf (playing->instance);
        const bool wanted = on && playing->instance != nullptr;
        const bool off = switchRamp.getCurrentValue() <= 0.0f && !switchRamp.isSmoothing();
        if (wanted && off && !switchOnWaits)
        {
            startFeeding (*playing);
            switchOnWaits = true;
        }
        if (!wanted)
        {
            switchOnWaits = false;
            switchRamp.setTargetValue (0.0f);
        }
        if (switchOnWaits && playing->hold == 0 && latency == (double)playing->latency)
        {
            switchOnWaits = false;
            switchRamp.setTargetValue (1.0f);
        }
        if (!wanted && off)
            playing->fed = false;
    }

    // Nothing loaded, nothing fading, no latency left: the input passes untouched.
    if (!changing && playing->instance == nullptr && latency <= 0.0)
    {
        mixRamp.skip (n); // the mix knob has its say at once when a plug-in comes in
        resting = !switchOnWaits && !playing->fed && !switchRamp.isSmoothing() &&
                  switchRamp.getCurrentValue() <= 0.0f;
        restingBlockSamples = playing->block.getNumSamples();
        return;
    }
    passedThrough = false;

    // The latency glides only while no cross-fade runs, towards what the paths need.
    const bool glides = !switchRamp.isSmoothing() && !changeRamp.isSmoothing() &&
                        (!changing || changeRamp.getCurrentValue() <= 0.0f);
    const double target =
        changing ? (double)std::max (playing->latency, incoming->latency) : (double)playing->latency;

    for (auto* path : { playing, incoming })
    {
        if (!path->fed || path->instance == nullptr)
            continue;
        for (int ch = 0; ch < 2; ++ch)
            path->block.copyFrom (ch, 0, ch == 0 ? left : right, n);
        if (path->inputRamp.isSmoothing())
            path->inputRamp.applyGain (path->block, n);
        juce::AudioBuffer<float> io (path->block.getArrayOfWritePointers(), 2, n);
        midi.clear();
        path->instance->processBlock (io, midi);
    }

    const int length = dryLine.getNumSamples();
    const bool playingFed = playing->fed && playing->instance != nullptr;
    const bool incomingFed = changing && incoming->fed && incoming->instance != nullptr;
    float* io[] = { left, right };
    for (int i = 0; i < n; ++i)
    {
        for (int ch = 0; ch < 2; ++ch)
        {
            dryLine.setSample (ch, lineWrite, io[ch][i]);
            for (auto* path : { playing, incoming })
                if (path->fed && path->instance != nullptr)
                    path->line.setSample (ch, lineWrite, path->block.getSample (ch, i));
        }
        const float m = mixRamp.getNextValue();
        const float s = switchRamp.getNextValue();
        const float x = changing ? changeRamp.getNextValue() : 0.0f;
        for (int ch = 0; ch < 2; ++ch)
        {
            const float dry = readLine (dryLine, ch, latency);
            float out = dry;
            if (playingFed)
                out += s * m * (readLine (playing->line, ch, latency - playing->latency) - dry);
            if (changing)
            {
                float other = dry;
                if (incomingFed)
                    other += s * m * (readLine (incoming->line, ch, latency - incoming->latency) - dry);
                out += x * (other - out);
            }
            io[ch][i] = out;
        }
        lineWrite = lineWrite + 1 == length ? 0 : lineWrite + 1;
        if (glides && latency != target)
            latency += juce::jlimit (-latencyGlidePerSample, latencyGlidePerSample, target - latency);
    }

    for (auto* path : { playing, incoming })
        path->hold = std::max (0, path->hold - n);

    // Faded over within this block: the new path plays from the next one on.
    if (changing && !changeRamp.isSmoothing() && changeRamp.getCurrentValue() >= 1.0f)
    {
        leave (*playing);
        current = 1 - current;
        changing = false;
        changeRamp.setCurrentAndTargetValue (0.0f);
        if (paths[(size_t)current].instance == nullptr)
        {
            switchRamp.setCurrentAndTargetValue (0.0f);
            switchOnWaits = false;
        }
        fadingOut.store (nullptr, std::memory_order_seq_cst);
    }
}

void PluginSlot::disposeRetired()
{
    JUCE_ASSERT_MESSAGE_THREAD
    // An instance the audio thread still fades out is named by neither slot of the hand-over;
    // while it does, nothing is freed.
    disposing.store (true, std::memory_order_seq_cst);
    if (fadingOut.load (std::memory_order_seq_cst) == nullptr)
        instances.releaseUnused (currentInstance); // the one the rack shows stays, also before it is taken
    disposing.store (false, std::memory_order_seq_cst);
}
