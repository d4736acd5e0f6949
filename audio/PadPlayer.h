#pragma once

#include "audio/DspForward.h"
#include "core/realtime/MultiProducerQueue.h"
#include "core/realtime/SpscRing.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

// One deck's sample-pad player: 4 banks of 16 pads, one voice per pad, mixed straight into the
// master sum. Pad presses reach the audio thread through a small event queue, new samples through
// a hand-over queue; sample buffers the audio thread lets go of return to the message thread
// through a retire queue, so the audio thread frees no sample while that queue has room.
//
// Threads: setSample, hasSample and releaseRetiredSamples run on the message thread; postEvent,
// pressPad and releasePad on any thread; render on the audio thread, which takes no lock: the
// message thread keeps its own view of the slots, and the audio thread's slots change only when
// it takes a hand-over. The control fields are plain words read once per block.
class PadPlayer
{
public:
    static constexpr double defaultSampleRate = 44100.0;
    static constexpr int numBanks = 4;
    static constexpr int padsPerBank = 16;
    static constexpr int numSlots = numBanks * padsPerBank;
    static constexpr int eventQueueSize = 256;  // 255 usable
    static constexpr int retireQueueSize = 512; // 511 usable
    // Room for every slot twice over; a slot that finds no room is handed over later.
    static constexpr int handoverQueueSize = 2 * numSlots + 1;
    static constexpr double releaseSeconds = 0.015;
    static constexpr float toneLowestHz = 40.0f;
    static constexpr float toneOpenFrom = 0.999f;

    using Sample = std::shared_ptr<juce::AudioBuffer<float>>;

    struct Event
    {
        std::int32_t release = 0; // 0 press, 1 release
        std::int32_t slot = 0;    // bank * 16 + pad
    };

    PadPlayer();
    ~PadPlayer();

    void prepare (double newSampleRate);

    void setSample (int bank, int pad, Sample buffer, double sampleRate);
    bool hasSample (int bank, int pad) const;
    bool isPadActive (int pad) const noexcept;
    void pressPad (int pad) noexcept;
    void releasePad (int pad) noexcept;
    void postEvent (Event event) noexcept;

    // Audio thread: adds the sounding pads to the given buffers; false when none sounded, so
    // that the buffers are as they were.
    bool render (float* left, float* right, int numSamples) noexcept;
    // Message thread, once a second.
    void releaseRetiredSamples();

    // Control fields.
    std::atomic<float> volume{ 0.85f };
    std::atomic<float> pan{ 0.0f };
    std::atomic<float> pitch{ 0.0f };
    std::atomic<float> tone{ 1.0f };
    std::atomic<float> resonance{ 0.0f };
    std::atomic<std::int32_t> bank{ 0 };

private:
    // The audio thread's slot.
    struct Slot
    {
        Sample buffer;
        double sampleRate = defaultSampleRate;
    };

    // A sample on its way from the message thread to a slot.
    struct Handover
    {
        int slot = 0;
        Sample buffer;
        double sampleRate = defaultSampleRate;
    };

    struct Voice
    {
        Sample buffer;
        double sampleRate = defaultSampleRate;
        double position = 0.0;
        int slot = 0;
        float gain = 1.0f;
        bool releasing = false;
        bool active = false;
    };

    void handOverPending();
    void takeHandovers() noexcept;
    void handleEvent (const Event& e) noexcept;
    void retire (const Sample& buffer) noexcept;
    void endVoice (Voice& v) noexcept;

    std::array<Slot, numSlots> slots; // audio thread

    // Message thread: what the slots hold or will hold once handed over.
    std::array<Sample, numSlots> shownSamples;
    std::array<double, numSlots> shownRates{};
    std::array<bool, numSlots> handoverPending{};

    kelvo::SpscRing<Handover> handovers{ handoverQueueSize };
    std::array<Voice, numSlots> voices;
    int activeVoices = 0; // audio thread: an idle player scans no voices
    double sampleRate = defaultSampleRate;
    struct DspParts; // defined in PadPlayer.cpp
    std::unique_ptr<DspParts> dspParts;
    std::array<juce::dsp::StateVariableTPTFilter<float>, 2>& toneFilters;

    kelvo::MultiProducerQueue<Event> events{ eventQueueSize };
    kelvo::SpscRing<Sample> retired{ retireQueueSize }; // audio thread -> message thread

    std::array<std::atomic<std::uint8_t>, numSlots> sounding;

    JUCE_DECLARE_NON_COPYABLE (PadPlayer)
};
