// A small VST3 effect for the plug-in host tests. One build, copied into three bundles; the
// bundle's file name picks what it does:
//   ...Gain...  multiplies by 0.5
//   ...NaN...   writes NaN into every sample
//   ...Crash... aborts the process as soon as it is loaded (a scan then never returns)

#include <juce_audio_processors/juce_audio_processors.h>

#include <dlfcn.h>

#include <cstdlib>
#include <limits>

namespace
{
juce::String ownFileName()
{
    Dl_info info{};
    if (dladdr (reinterpret_cast<void*> (&ownFileName), &info) != 0 && info.dli_fname != nullptr)
        return juce::File (info.dli_fname).getFileName();
    return {};
}

const bool crashOnLoad = []
{
    if (ownFileName().contains ("Crash"))
        std::abort();
    return false;
}();

constexpr float testGain = 0.5f;

class TestProcessor : public juce::AudioProcessor
{
public:
    TestProcessor()
        : juce::AudioProcessor (BusesProperties()
                                    .withInput ("Input", juce::AudioChannelSet::stereo())
                                    .withOutput ("Output", juce::AudioChannelSet::stereo())),
          writesNaN (ownFileName().contains ("NaN"))
    {
    }

    const juce::String getName() const override { return writesNaN ? "Kelvo Test NaN" : "Kelvo Test Gain"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        {
            auto* s = buffer.getWritePointer (ch);
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                s[i] = writesNaN ? std::numeric_limits<float>::quiet_NaN() : s[i] * testGain;
        }
    }
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override
    {
        return layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo() &&
               layouts.getMainInputChannelSet() == juce::AudioChannelSet::stereo();
    }

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

private:
    const bool writesNaN;
};
} // namespace

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    juce::ignoreUnused (crashOnLoad);
    return new TestProcessor();
}
