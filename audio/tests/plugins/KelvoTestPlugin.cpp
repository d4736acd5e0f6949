// A small VST3 effect for the plug-in host tests. One build, copied into several bundles; the
// bundle's file name picks what it does:
//   ...Gain...   multiplies by its level (0.5, or KELVO_TEST_PLUGIN_LEVEL when a new instance is
//                made; kept in its state block)
//   ...Editor... the same, with a tiny editor of its own
//   ...NaN...    writes NaN into every sample
//   ...Latency... passes its input on delaySamples late (level 1) and reports that latency
//   ...Crash...  aborts the process as soon as it is loaded (a scan then never returns)

#include <juce_audio_processors/juce_audio_processors.h>

#include <dlfcn.h>

#include <array>
#include <atomic>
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

constexpr float defaultLevel = 0.5f;
constexpr int delaySamples = 64;

float startLevel()
{
    if (const char* text = std::getenv ("KELVO_TEST_PLUGIN_LEVEL"))
        return juce::jlimit (0.0f, 1.0f, juce::String (text).getFloatValue());
    return defaultLevel;
}
constexpr int editorWidth = 120;
constexpr int editorHeight = 60;

class TinyEditor : public juce::AudioProcessorEditor
{
public:
    explicit TinyEditor (juce::AudioProcessor& p) : juce::AudioProcessorEditor (p)
    {
        setSize (editorWidth, editorHeight);
    }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::darkgrey); }
};

class TestProcessor : public juce::AudioProcessor
{
public:
    TestProcessor()
        : juce::AudioProcessor (BusesProperties()
                                    .withInput ("Input", juce::AudioChannelSet::stereo())
                                    .withOutput ("Output", juce::AudioChannelSet::stereo())),
          writesNaN (ownFileName().contains ("NaN")), ownEditor (ownFileName().contains ("Editor")),
          delays (ownFileName().contains ("Latency"))
    {
        if (delays)
            setLatencySamples (delaySamples);
    }

    const juce::String getName() const override
    {
        if (delays)
            return "Kelvo Test Latency";
        return writesNaN ? "Kelvo Test NaN" : (ownEditor ? "Kelvo Test Editor" : "Kelvo Test Gain");
    }
    void prepareToPlay (double, int) override
    {
        for (auto& line : delayLines)
            line.fill (0.0f);
        delayPosition = 0;
    }
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        if (delays)
        {
            const int position = delayPosition;
            for (int ch = 0; ch < juce::jmin (2, buffer.getNumChannels()); ++ch)
            {
                auto* s = buffer.getWritePointer (ch);
                auto& line = delayLines[(size_t)ch];
                int p = position;
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                {
                    const float in = s[i];
                    s[i] = line[(size_t)p];
                    line[(size_t)p] = in;
                    p = (p + 1) % delaySamples;
                }
                delayPosition = p;
            }
            return;
        }
        const float gain = level.load();
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        {
            auto* s = buffer.getWritePointer (ch);
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                s[i] = writesNaN ? std::numeric_limits<float>::quiet_NaN() : s[i] * gain;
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
    juce::AudioProcessorEditor* createEditor() override
    {
        return ownEditor ? new TinyEditor (*this) : nullptr;
    }
    bool hasEditor() const override { return ownEditor; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& block) override
    {
        juce::MemoryOutputStream out (block, false);
        out.writeFloat (level.load());
    }
    void setStateInformation (const void* data, int size) override
    {
        if (size < (int)sizeof (float))
            return;
        juce::MemoryInputStream in (data, (size_t)size, false);
        level.store (juce::jlimit (0.0f, 1.0f, in.readFloat()));
    }

private:
    const bool writesNaN;
    const bool ownEditor;
    const bool delays;
    std::array<std::array<float, delaySamples>, 2> delayLines{};
    int delayPosition = 0;
    // A plain value, not a host parameter: with a parameter, the host test programs crashed in
    // LeakSanitizer at exit (the wrapper leaves something running in the unloaded module).
    std::atomic<float> level{ startLevel() };
};
} // namespace

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    juce::ignoreUnused (crashOnLoad);
    return new TestProcessor();
}
