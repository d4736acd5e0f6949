#pragma once

// The audio engine: the one owner of everything that makes sound (the device, four decks and
// their channel strips, pad players, effect units and plug-in slots, the stem engine, the track
// loader, the pre-listen player, the master limiter, the recorder and the two master sinks).
//
// Threads: the device thread runs the callback and everything it calls; it allocates nothing,
// frees nothing and never waits. Other threads steer the engine by storing its atomic control
// fields and by posting commands to the decks; the audio thread publishes levels, load and the
// decks' state as atomics. Master audio leaves only through the two MasterAudioSink slots.
// Construction, destruction, the accessors and the sync-master hand-over belong to the message
// thread.

#include "audio/ChannelStrip.h"
#include "audio/Deck.h"
#include "audio/DspForward.h"
#include "audio/FxUnit.h"
#include "audio/PadPlayer.h"
#include "audio/PluginSlot.h"
#include "audio/PreviewPlayer.h"
#include "audio/Recorder.h"
#include "audio/TrackLoader.h"
#include "core/MusicTime.h"
#include "core/realtime/InFlightPointer.h"
#include "stems/StemEngine.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>

class MasterLimiter;
namespace kelvo
{
class BackgroundWorker;
}

class AudioEngine : public juce::AudioIODeviceCallback
{
public:
    // Receives the master on the audio thread; must copy into its own ring and return at once.
    class MasterAudioSink
    {
    public:
        virtual ~MasterAudioSink() = default;
        virtual void push (const float* left, const float* right, int numSamples) = 0;
    };

    static constexpr int numDecks = deckCount;
    static constexpr int numInserts = 5; // four decks and the master
    static constexpr int masterInsert = 4;
    static constexpr int minBlockSize = 256;
    static constexpr double defaultSampleRate = 44100.0;
    static constexpr int numOutputChannels = 4;   // master on 1/2, headphones on 3/4
    static constexpr float boostFactor = 1.4125f; // about +3 dB
    static constexpr const char* deviceStateKey = "audioDeviceState";

    // Any value other than linear and sharp plays as constant power.
    enum CrossfaderCurve
    {
        curveLinear = 0,
        curveConstantPower = 1,
        curveSharp = 2
    };

    enum CrossfaderSide
    {
        sideA = 0,
        sideThru = 1,
        sideB = 2
    };

    explicit AudioEngine (const juce::XmlElement* savedDeviceState);
    // Reads the saved device state from the user's settings file.
    explicit AudioEngine (juce::PropertiesFile& userSettings);
    ~AudioEngine() override;

    // Writes the device manager's chosen state under "audioDeviceState", or removes the key
    // when no device was chosen explicitly.
    void saveDeviceState (juce::PropertiesFile& userSettings);
    // Every deck's stretcher for the open device is there. They are built on a thread of the
    // engine's own after the device opens; until then the decks play without key lock or key shift.
    bool areStretchersReady() const noexcept;
    // Waits until the builds asked for so far have ended, at most timeoutMs; true when every
    // stretcher is then ready. For tests and benchmarks.
    bool waitForStretchers (int timeoutMs);

    //==============================================================================
    // Control fields, written by panels, AutoMix and controller actions.
    std::atomic<float> crossfader{ 0.5f };
    std::atomic<std::int32_t> crossfaderCurve{ 0 };
    std::atomic<float> masterGain{ 1.0f };
    std::atomic<bool> limiterOn{ true };
    std::array<std::atomic<std::int32_t>, numDecks> crossfaderAssign;
    std::atomic<bool> boostOn{ false };
    std::atomic<float> cueMix{ 0.0f };
    std::atomic<float> headphoneGain{ 1.0f };
    // Published by the audio thread.
    std::atomic<float> peakLeft{ 0.0f };
    std::atomic<float> peakRight{ 0.0f };
    std::atomic<bool> clipped{ false }; // only set here; the limiter indicator clears it
    // Master sinks, exchanged by their owners. Each counts its pushes under way: its owner, once
    // it has cleared the pointer, waits until none still runs.
    kelvo::InFlightPointer<MasterAudioSink> visualsSink;
    kelvo::InFlightPointer<MasterAudioSink> streamSink;
    // Published by the audio thread.
    std::atomic<double> peakLoad{ 0.0 };
    std::atomic<std::int64_t> overrunCount{ 0 };

    //==============================================================================
    void audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                           float* const* outputChannelData, int numOutputChannels,
                                           int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override;

    // Audio thread: one sub-block of at most getBlockSize() samples; the outputs arrive zeroed.
    void renderBlock (float* left, float* right, float* cueLeft, float* cueRight, int numSamples) noexcept;

    static std::pair<float, float> crossfaderGains (int curve, float x) noexcept;

    // A block in which every deck, strip, insert and pad is at rest and no ramp moves is silence
    // from end to end: the mix, the guard, the meters' scan and the headphone mix are skipped,
    // while every member still runs its own block and every output and sink gets its zeros.
    // Switched off, each such block goes the whole way (tests compare the two). Any thread.
    // The decks' and the plug-in slots' own shortcuts at rest go with it.
    void setSilentPathAllowed (bool allowed) noexcept
    {
        silentPathAllowed.store (allowed, std::memory_order_relaxed);
        for (auto& deck : decks)
            deck.setRestingShortcutsAllowed (allowed);
        for (auto& slot : pluginSlots)
            slot.setRestingShortcutAllowed (allowed);
    }
    // Sub-blocks that took the silent path since construction.
    std::int64_t getSilentBlockCount() const noexcept
    {
        return silentBlocks.load (std::memory_order_relaxed);
    }

    //==============================================================================
    Deck& getDeck (int index) noexcept;
    ChannelStrip& getChannelStrip (int index) noexcept;
    PadPlayer& getPadPlayer (int index) noexcept;
    FxUnit& getFxUnit (int index) noexcept;
    PluginSlot& getPluginSlot (int index) noexcept;
    StemEngine& getStemEngine() noexcept { return stemEngine; }
    TrackLoader& getTrackLoader() noexcept { return trackLoader; }
    Recorder& getRecorder() noexcept { return recorder; }
    juce::AudioDeviceManager& getDeviceManager() noexcept { return deviceManager; }

    bool getCueEnabled (int deck) const noexcept;
    void setCueEnabled (int deck, bool on) noexcept;
    // One read-modify-write, so presses from two controllers never cancel out. Any thread.
    void toggleCueEnabled (int deck) noexcept;
    bool areCueOutputsAvailable() const noexcept
    {
        return cueOutputsAvailable.load (std::memory_order_relaxed);
    }

    int getSyncMaster() const noexcept { return syncMaster.load (std::memory_order_relaxed); }
    void setSyncMaster (int deck) noexcept;
    // Message thread, once a second: a stopped master at its track's end hands over to the first
    // playing deck with a tempo.
    void handOverSyncMaster();

    int getBlockSize() const noexcept { return blockSize; }
    // Any thread: a device change writes it while the visuals read it.
    double getSampleRate() const noexcept { return sampleRate.load (std::memory_order_relaxed); }

    //==============================================================================
    // Pre-listen player (AudioEnginePreview.cpp), message thread: a file opened and streamed
    // ahead on the "preview" thread and played through the device as a second callback, past the
    // decks and the master chain. Loading returns at once and does not start playback; the
    // length is known once the file is open. Times are seconds; 0 until a device ran.
    void loadPreview (const juce::File& file, double startSeconds);
    bool isPreviewLoading() const;
    void togglePreview();
    void stopPreview();
    bool isPreviewPlaying() const;
    void setPreviewPosition (double seconds);
    // 0..1 of the file, also while it is still being opened.
    void setPreviewPositionNormalised (double fraction);
    double getPreviewPosition() const;
    double getPreviewLength() const;

private:
    void openDevice (const juce::XmlElement* savedDeviceState);

    juce::AudioDeviceManager deviceManager;
    TrackLoader trackLoader;

    // Pre-listen player.
    juce::AudioFormatManager previewFormatManager;
    PreviewPlayer previewPlayer{ previewFormatManager };

    // Builds the decks' stretchers off the message thread, one after another, so that opening the
    // device never waits for them; it outlives the decks. Its jobs never wait for the engine.
    std::unique_ptr<kelvo::BackgroundWorker> stretcherBuilder;
    std::array<Deck, numDecks> decks{ Deck (0), Deck (1), Deck (2), Deck (3) };
    std::array<ChannelStrip, numDecks> channelStrips;
    // A strip's equaliser rings on after its deck falls silent: it goes on with silence this long,
    // so its tail fades instead of being cut, and a start later finds it at rest instead of
    // playing on what it held (audio thread).
    static constexpr double stripTailSeconds = 0.05;
    std::array<int, numDecks> stripTailLeft{};
    std::array<PadPlayer, numDecks> padPlayers;
    StemEngine stemEngine;
    std::array<FxUnit, numInserts> fxUnits;
    std::array<PluginSlot, numInserts> pluginSlots;
    Recorder recorder;

    std::atomic<std::int32_t> syncMaster{ 0 };
    std::array<std::atomic<bool>, numDecks> cueEnabled;
    std::atomic<bool> cueOutputsAvailable{ false };

    // Sized only in audioDeviceAboutToStart, to blockSize samples.
    juce::AudioBuffer<float> deckOutputs; // left/right of decks 1-4
    juce::AudioBuffer<float> deckCue;     // pre-fader copies for the headphones
    juce::AudioBuffer<float> monoScratch; // right channel of a one-output device
    juce::AudioBuffer<float> padSum;
    juce::AudioBuffer<float> masterSum;

    struct DspParts; // defined in AudioEngine.cpp
    std::unique_ptr<DspParts> dspParts;
    MasterLimiter& limiter;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> crossfaderRamp, masterGainRamp, cueMixRamp,
        headphoneGainRamp;

    int blockSize = minBlockSize;
    std::atomic<double> sampleRate{ defaultSampleRate };

    std::atomic<bool> silentPathAllowed{ true };
    std::atomic<std::int64_t> silentBlocks{ 0 };
    // Audio thread: these buffers hold zeros since they were last cleared, so silence need not
    // clear them again.
    std::array<bool, numDecks> deckCueCleared{};
    bool masterSumCleared = false;
    bool padSumCleared = false;

    JUCE_DECLARE_NON_COPYABLE (AudioEngine)
};
