/*
 * Owns the device side of the engine: it opens the device, prepares the parts for the rate and
 * block size the device reports, and cuts each callback into sub-blocks for renderBlock. The
 * constructor wires the decks and sets starting values before it registers the callback, because
 * registering on an open device calls audioDeviceAboutToStart straight away. That method sizes the
 * buffers and stores blockSize and sampleRate, on which the callback then relies. Control and
 * audio threads meet in atomics, and the destructor detaches the callbacks before it releases
 * buffers. The accessors and the sync-master hand-over complete it.
 */
#include "audio/AudioEngine.h"

#include "audio/CallbackTimeSlice.h"
#include "audio/MasterLimiter.h"
#include "audiofile/AudioFileAccess.h"
#include "core/realtime/BackgroundWorker.h"
#include "settings/Settings.h"
#include "settings/SettingsXmlValue.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>

namespace
{
// Holds from construction until a device starts; audioDeviceAboutToStart then sets
// limiterThresholdDb.
constexpr float initialLimiterThresholdDb = -10.0f;
constexpr float limiterThresholdDb = -0.3f;
constexpr float limiterReleaseMs = 100.0f;
constexpr double crossfaderRampSeconds = 0.01;
constexpr double gainRampSeconds = 0.02;
constexpr int numDeckChannels = 2 * AudioEngine::numDecks;

// Sync hand-over: how close to its end a stopped master must be, and the tempo ratio range.
constexpr double handOverEndMarginSeconds = 0.1;
constexpr double minHandOverBpm = 1.0;

// Pulls a stray index to the nearest deck: with four decks, -1 becomes 0 and 7 becomes 3.
// accessorIndex would turn 7 into 0 instead.
int clampDeckIndex (int deck) noexcept
{
    return juce::jlimit (0, AudioEngine::numDecks - 1, deck);
}

// Indexes 1, 2, 3 give the second to fourth element, anything else the first.
int accessorIndex (int index, int count) noexcept
{
    return index >= 1 && index < count ? index : 0;
}
} // namespace

// Defined here so that the header needs just a forward declaration of the limiter. The unique_ptr
// holding it needs the complete type wherever it is destroyed, which is why the destructor lives
// in this file too.
struct AudioEngine::DspParts
{
    MasterLimiter limiter;
};

// The limiter reference binds to an object inside dspParts, so dspParts must stay declared before
// limiter in the class: members initialise in declaration order, not in the order written here.
AudioEngine::AudioEngine (const juce::XmlElement* savedDeviceState)
    : stretcherBuilder (std::make_unique<kelvo::BackgroundWorker> (
          "Stretcher build", kelvo::BackgroundWorker::AtStop::dropWaiting)),
      dspParts (std::make_unique<DspParts>()), limiter (dspParts->limiter)
{
    // The lambda keeps a raw pointer to the worker, which is valid because stretcherBuilder is
    // declared before decks and so is destroyed after them.
    for (auto& deck : decks)
        deck.setStretcherBuilder ([builder = stretcherBuilder.get()] (std::function<void()> job)
                                  { builder->post (std::move (job)); });

    // These arrays of atomics have no initialiser in the class, so they get their values here,
    // before the audio thread can read them.
    crossfaderAssign[0].store (sideA);
    crossfaderAssign[1].store (sideB);
    crossfaderAssign[2].store (sideThru);
    crossfaderAssign[3].store (sideThru);
    for (auto& c : cueEnabled)
        c.store (false);

    limiter.setThreshold (initialLimiterThresholdDb);
    limiter.setRelease (limiterReleaseMs);

    openDevice (savedDeviceState);
    // Gives each deck a master pointer before the callback is added and the audio thread can run.
    setSyncMaster (0);
    deviceManager.addAudioCallback (this);

    // previewPlayer holds a reference to this manager, so the formats are registered before it
    // starts reading.
    audiofile::registerFormats (previewFormatManager);
    if (!settings::daZoLowResMode.load())
        previewPlayer.startReading();
    deviceManager.addAudioCallback (&previewPlayer);
}

// The temporary XML lives until the delegated constructor returns, long enough for openDevice; a
// null pointer is accepted there.
AudioEngine::AudioEngine (juce::PropertiesFile& userSettings)
    : AudioEngine (settings::xmlValue (userSettings, deviceStateKey).get())
{
}

AudioEngine::~AudioEngine()
{
    // A stretcher build under way stops instead of holding up the rest of the shut-down.
    for (auto& deck : decks)
        deck.abandonStretcherBuild();

    deviceManager.removeAudioCallback (&previewPlayer);

    // Once this returns, the device thread no longer enters the engine. It also calls
    // audioDeviceStopped, while the members are still whole.
    deviceManager.removeAudioCallback (this);
    deviceManager.closeAudioDevice();

    limiter.reset();
    for (auto* b : { &deckOutputs, &deckCue, &monoScratch, &padSum, &masterSum })
        b->setSize (0, 0);
}

void AudioEngine::openDevice (const juce::XmlElement* savedDeviceState)
{
    // A state written by anything but the device manager is ignored: the default device opens.
    const bool usable =
        savedDeviceState != nullptr && savedDeviceState->getTagName().equalsIgnoreCase ("DEVICESETUP");
    // Asks for no inputs; the true lets the device manager fall back to a default device if the
    // saved one fails to open. An error is logged and construction goes on, with blockSize and
    // sampleRate at their defaults.
    const auto error = deviceManager.initialise (0, numOutputChannels, usable ? savedDeviceState : nullptr,
                                                 true, {}, nullptr);
    if (error.isNotEmpty())
        juce::Logger::writeToLog (
            juce::String::fromUTF8 ("AudioEngine: Geräte-Initialisierung fehlgeschlagen: ") + error);
}

void AudioEngine::saveDeviceState (juce::PropertiesFile& userSettings)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (auto state = deviceManager.createStateXml())
        userSettings.setValue (deviceStateKey, state.get());
    else
        userSettings.removeValue (deviceStateKey);
}

bool AudioEngine::areStretchersReady() const noexcept
{
    return std::all_of (decks.begin(), decks.end(), [] (const Deck& d) { return d.isStretcherReady(); });
}

bool AudioEngine::waitForStretchers (int timeoutMs)
{
    // A timeout gives false without looking at the decks. An idle worker alone is not enough
    // either: each deck must report its stretcher ready.
    return stretcherBuilder->waitUntilIdle (timeoutMs) && areStretchersReady();
}

//==============================================================================
void AudioEngine::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    const double rate = device->getCurrentSampleRate();
    // A device reporting no rate gets 44100 Hz, so later divisions by the rate stay valid.
    sampleRate = rate > 0.0 ? rate : defaultSampleRate;
    // A 64-sample device still gets 256-sample buffers, and a 1024-sample one gets 1024.
    blockSize = std::max (minBlockSize, device->getCurrentBufferSizeSamples());

    peakLoad.store (0.0);
    overrunCount.store (0);

    auto size = [this] (juce::AudioBuffer<float>& b, int channels)
    {
        // Reallocates only when the shape changed; the contents are cleared either way, so no
        // audio survives a restart.
        if (b.getNumChannels() != channels || b.getNumSamples() != blockSize)
            b.setSize (channels, blockSize);
        b.clear();
    };
    size (deckOutputs, numDeckChannels);
    size (deckCue, numDeckChannels);
    size (monoScratch, 1);
    size (padSum, 2);
    size (masterSum, 2);
    deckCueCleared.fill (false);
    masterSumCleared = false;
    padSumCleared = false;

    // Counts active channels: headphones on 3/4 need at least four.
    cueOutputsAvailable.store (device->getActiveOutputChannels().countNumberOfSetBits() > 3);

    for (int d = 0; d < numDecks; ++d)
    {
        decks[(size_t)d].prepare (sampleRate, blockSize);
        channelStrips[(size_t)d].prepare (sampleRate, blockSize);
        padPlayers[(size_t)d].prepare (sampleRate);
    }
    // One more round than the decks, since the last insert belongs to the master.
    for (int i = 0; i < numInserts; ++i)
    {
        fxUnits[(size_t)i].prepare (sampleRate, blockSize);
        pluginSlots[(size_t)i].prepare (sampleRate, blockSize);
    }

    limiter.prepare (getSampleRate(), blockSize);
    limiter.setThreshold (limiterThresholdDb);
    limiter.setRelease (limiterReleaseMs);

    // Ramp lengths are in samples: at 48000 Hz the crossfader takes 480 and the gains 960. Setting
    // current and target together below makes playback start at the stored control values instead
    // of gliding to them.
    crossfaderRamp.reset ((int)std::floor (sampleRate * crossfaderRampSeconds));
    for (auto* ramp : { &masterGainRamp, &cueMixRamp, &headphoneGainRamp })
        ramp->reset ((int)std::floor (sampleRate * gainRampSeconds));
    crossfaderRamp.setCurrentAndTargetValue (crossfader.load());
    masterGainRamp.setCurrentAndTargetValue (masterGain.load());
    cueMixRamp.setCurrentAndTargetValue (cueMix.load());
    headphoneGainRamp.setCurrentAndTargetValue (headphoneGain.load());

    juce::Logger::writeToLog ("AudioEngine: Start \"" + device->getName() + "\" @ " +
                              juce::String (getSampleRate(), 0) + " Hz, " +
                              juce::String (device->getCurrentBufferSizeSamples()) + " Samples");
}

void AudioEngine::audioDeviceStopped()
{
    cueOutputsAvailable.store (false);
    juce::Logger::writeToLog (juce::String::fromUTF8 ("AudioEngine: Gerät gestoppt"));
}

void AudioEngine::audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs,
                                                    int numOutputs, int numSamples,
                                                    const juce::AudioIODeviceCallbackContext&)
{
    ThreadRole::mark (ThreadRole::audio);
    // The period is in nanoseconds: 480 samples at 48000 Hz give 10,000,000.
    CallbackTimeSlice::requestOncePerThread (
        numSamples > 0 ? (std::uint64_t) (1.0e9 * numSamples / getSampleRate()) : 0);
    const auto startTicks = juce::Time::getHighResolutionTicks();
    const juce::ScopedNoDenormals noDenormals;

    // Clearing comes before the early return, so a callback that renders nothing still outputs
    // silence; renderBlock also expects zeroed outputs.
    for (int ch = 0; ch < numOutputs; ++ch)
        if (outputs[ch] != nullptr)
            juce::FloatVectorOperations::clear (outputs[ch], numSamples);

    if (numOutputs < 1 || outputs[0] == nullptr || blockSize <= 0)
        return;

    float* left = outputs[0];
    // With one usable output both pointers are the same, so renderBlock must not treat left and
    // right as separate memory.
    float* right = numOutputs >= 2 && outputs[1] != nullptr ? outputs[1] : outputs[0];
    const bool cueOutputs = numOutputs >= 4 && outputs[2] != nullptr && outputs[3] != nullptr;
    float* cueLeft = cueOutputs ? outputs[2] : nullptr;
    float* cueRight = cueOutputs ? outputs[3] : nullptr;

    // A device may deliver more samples than the buffers hold: with blockSize 512, 1200 samples
    // run as 512, 512 and 176. Missing cue outputs stay null instead of being offset.
    for (int p = 0; p < numSamples;)
    {
        const int n = std::min (blockSize, numSamples - p);
        renderBlock (left + p, right + p, cueOutputs ? cueLeft + p : nullptr,
                     cueOutputs ? cueRight + p : nullptr, n);
        p += n;
    }

    const double bufferSeconds = numSamples / getSampleRate();
    const double elapsed =
        juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - startTicks);
    // Share of the buffer's play time spent here: 4 ms for a 10 ms buffer is 0.4, and 1.0 or more
    // counts as an overrun.
    const double load = bufferSeconds > 0.0 ? elapsed / bufferSeconds : 0.0;

    auto peak = peakLoad.load (std::memory_order_relaxed);
    // Atomic maximum: a failed exchange reloads peak, and the loop ends once the stored value is
    // at least load.
    while (load > peak && !peakLoad.compare_exchange_weak (peak, load, std::memory_order_relaxed))
    {
    }
    if (load >= 1.0)
        overrunCount.fetch_add (1, std::memory_order_relaxed);
}

//==============================================================================
Deck& AudioEngine::getDeck (int index) noexcept
{
    return decks[(size_t)accessorIndex (index, numDecks)];
}
ChannelStrip& AudioEngine::getChannelStrip (int index) noexcept
{
    return channelStrips[(size_t)accessorIndex (index, numDecks)];
}
PadPlayer& AudioEngine::getPadPlayer (int index) noexcept
{
    return padPlayers[(size_t)accessorIndex (index, numDecks)];
}
FxUnit& AudioEngine::getFxUnit (int index) noexcept
{
    return fxUnits[(size_t)juce::jlimit (0, numInserts - 1, index)];
}
PluginSlot& AudioEngine::getPluginSlot (int index) noexcept
{
    return pluginSlots[(size_t)juce::jlimit (0, numInserts - 1, index)];
}

bool AudioEngine::getCueEnabled (int deck) const noexcept
{
    return cueEnabled[(size_t)clampDeckIndex (deck)].load (std::memory_order_relaxed);
}

void AudioEngine::setCueEnabled (int deck, bool on) noexcept
{
    cueEnabled[(size_t)clampDeckIndex (deck)].store (on, std::memory_order_relaxed);
}

void AudioEngine::toggleCueEnabled (int deck) noexcept
{
    auto& flag = cueEnabled[(size_t)clampDeckIndex (deck)];
    bool on = flag.load (std::memory_order_relaxed);
    // A failed exchange refreshes on, so the next try inverts the current value.
    while (!flag.compare_exchange_weak (on, !on, std::memory_order_relaxed))
    {
    }
}

// The pointers refer to elements of a fixed array, so they stay valid as long as the engine; the
// master's own pointer refers to itself.
void AudioEngine::setSyncMaster (int deck) noexcept
{
    const int master = clampDeckIndex (deck);
    syncMaster.store (master);
    for (auto& d : decks)
        d.controls.syncMaster.store (&decks[(size_t)master]);
}

void AudioEngine::handOverSyncMaster()
{
    JUCE_ASSERT_MESSAGE_THREAD
    bool anySync = false;
    for (auto& d : decks)
        anySync = anySync || d.controls.sync.load();
    if (!anySync)
        return;

    const int masterIndex = getSyncMaster();
    auto& master = decks[(size_t)masterIndex];
    if (master.getState() == Deck::State::Playing)
        return;

    const double duration = master.published.duration.load();
    // Written as a negation so that NaN fails too. With a 200 s track, a master stopped at 199.95
    // s hands over, while one paused at 120 s keeps its role.
    if (!(duration > 0.0 && master.published.position.load() >= duration - handOverEndMarginSeconds))
        return;

    // The lowest-numbered suitable deck wins. Requiring a positive analysed tempo also protects
    // the division below.
    for (int i = 0; i < numDecks; ++i)
    {
        auto& d = decks[(size_t)i];
        const double analysedBpm = d.published.bpm.load();
        if (i == masterIndex || d.getState() != Deck::State::Playing || !(analysedBpm > 0.0))
            continue;

        // Keeps its audible tempo once the old master no longer leads it.
        const double effectiveBpm = d.published.effectiveBpm.load();
        // A deck analysed at 120 BPM and heard at 126 gets ratio 1.05. At 1 BPM or less the ratio
        // is left alone, but the deck still becomes master.
        if (effectiveBpm > minHandOverBpm)
            d.setTempoRatio (effectiveBpm / analysedBpm);
        setSyncMaster (i);
        return;
    }
}
