#pragma once

// The Spleeter separator: four models, one per stem, each estimating its stem's magnitude
// spectrogram from the mixture's; ratio masks over the mixture's spectrum give stems that add
// up to the mixture. Runs on the caller's worker thread inside the run frame; sessions are
// made for every run.

#include "stems/neural/InferenceSession.h"
#include "stems/neural/RunFrame.h"

#include <array>
#include <atomic>
#include <optional>

struct SpleeterSessionSet
{
    std::array<std::unique_ptr<neural::InferenceSession>, 4> sessions; // vocals, drums, bass, other
    juce::String modelFolder;
    juce::String provider;
};

class SpleeterSeparator
{
public:
    static constexpr int modelBins = 1024;
    static constexpr int modelFrames = 512;
    static constexpr float numeratorOffset = 2.5e-11f;
    static constexpr float denominatorOffset = 1e-10f;
    static constexpr float validationBound = 1000000.0f;
    static constexpr double reconstructionEnergyFloor = 1e-12;
    static constexpr double reconstructionTolerance = 1e-6;
    static constexpr int maxThreads = 8;

    static neural::StemBuffer separate (const juce::File& source, double targetRate, juce::int64 targetLength,
                                        bool cpuOnly, const neural::Progress& progress,
                                        const neural::CancelQuery& cancel, juce::String& error,
                                        juce::String* provider = nullptr);

    static std::optional<juce::File> findModelFolder();
    static bool isModelFolder (const juce::File& folder);
    static std::array<juce::File, 4> modelFiles (const juce::File& folder);

    static void checkGraph (neural::InferenceSession& session);
    static std::unique_ptr<SpleeterSessionSet> openSessions (const juce::File& folder, bool accelerated);
    static std::unique_ptr<SpleeterSessionSet> createSessions (const juce::File& folder, bool cpuOnly,
                                                               juce::String& status);

    // Eight channels in stem order, or no channels when cancelled.
    static juce::AudioBuffer<float> separateBuffer (SpleeterSessionSet& set,
                                                    const juce::AudioBuffer<float>& stereo,
                                                    const neural::Progress& progress,
                                                    const neural::CancelQuery& cancel);

    static std::atomic<bool> gpuFailed;
    static neural::InferenceGate gate;

    static void resetForTests() { gpuFailed.store (false); }
};
