#pragma once

// One of the engine's four playback decks.
//
// Threads: other threads steer a deck only by posting DeckCommands (postCommand and the
// wrappers) or by storing its atomic control values; the audio thread drains the commands at
// the start of every block in render(), plays the adopted track and publishes its state as
// atomic values that panels read on their timers. Each control value has one writer, the
// control side; what the audio thread derives from them (the running nudge, a search or slip
// reverse ended by a pause) it keeps in its own members and publishes. Loading hands a track to the audio
// thread as one atomic raw pointer while the message thread keeps it alive in a retained list; the one-second
// clean-up frees what neither thread points to. Key lock and key shift run the rendered block through a
// TimeStretcher that prepare() builds, or has built off the message thread when a builder is set
// (DeckStretcher.cpp): until it arrives the deck plays without key lock or key shift.
//
// The implementation is split by feature: Deck.cpp (construction, published values),
// DeckCommands.cpp (queue and wrappers), DeckLoading.cpp (loading, installing, adopting and
// ejecting tracks, and render(), which splits a block at a track change), DeckPlayback.cpp
// (prepare, the render of a span, transport commands), DeckSync.cpp (beat
// grid, phases, sync to the master deck, key), DeckLoops.cpp (loops, saved loop sequence, beat
// jumps), DeckCues.cpp (main cue, hot cues, gate cues, memory cues) and DeckStoredState.cpp
// (exchanging a track's stored cue state with a loaded deck), DeckStems.cpp
// (stem buffer hand-over), DeckStretcher.cpp (the stretcher's hand-over) and
// DeckJumps.cpp (the crossfade of every jump of the playhead). The render is a pipeline of
// stages with their own files: the source reader (DeckSourceReader), the stem mixer
// (DeckStemMixer), the key-lock stage (DeckKeyLock) and the output gate (DeckOutputGate).

#include "audio/CubicInterpolation.h"
#include "audio/DeckCommand.h"
#include "audio/DeckCommandQueue.h"
#include "audio/DeckKeyLock.h"
#include "audio/DeckOutputGate.h"
#include "audio/DeckSourceReader.h"
#include "audio/DeckSpectrumTap.h"
#include "audio/DeckStemMixer.h"
#include "audio/JumpCrossfade.h"
#include "audio/TimeStretcher.h"
#include "core/DeckLoadInfo.h"
#include "core/LoadedTrack.h"
#include "core/ThreadRole.h"
#include "core/realtime/ObjectHandover.h"
#include "core/realtime/PublishedValue.h"

#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class TrackLoader;
class WaveformData;

class Deck
{
public:
    enum class State : std::int32_t
    {
        Empty = 0,
        Loading = 1,
        Ready = 2,
        Playing = 3,
        Paused = 4,
        CuePreview = 5,
        LoadFailed = 6
    };

    // Controls::startMode: how Play reaches full speed.
    enum StartMode : std::int32_t
    {
        startInstant = 0,
        startRamp = 1 // the speed rises over startTime
    };
    // Controls::stopMode: how a pause ends playing.
    enum StopMode : std::int32_t
    {
        stopInstant = 0,
        stopSpeedBrake = 1, // the speed falls over stopTime, like a stopping turntable
        stopLevelBrake = 2  // the level falls over stopTime
    };

    static constexpr int numHotCues = 8;
    static constexpr int maxSavedLoops = 16;
    static constexpr double minTempoRatio = 0.25;
    static constexpr double maxTempoRatio = 4.0;
    // A track tempo the deck accepts as a grid; anything else (0, denormal, NaN, absurdly
    // large) means no grid, so no tempo ratio derived from it can overflow.
    static constexpr double minGridBpm = 1.0;
    static constexpr double maxGridBpm = 999.0;
    static bool isUsableBpm (double bpm) noexcept { return bpm >= minGridBpm && bpm <= maxGridBpm; }
    static constexpr double defaultSampleRate = 44100.0;
    static constexpr int maxKeyShift = 6;
    // Track samples per output sample while searching, forwards or backwards.
    static constexpr double searchSpeed = 8.0;

    explicit Deck (int index);
    ~Deck();

    Deck (const Deck&) = delete;
    Deck& operator= (const Deck&) = delete;

    int getIndex() const noexcept { return index; }
    State getState() const noexcept { return (State)published.state.load (std::memory_order_relaxed); }
    // A Play was posted that the audio thread has not taken yet: the state shows it only after
    // the next block, which a busy machine can delay well past the user's next click.
    bool isPlayPending() const noexcept { return playsPosted.load (std::memory_order_acquire) > 0; }

    //==============================================================================
    // Commands (DeckCommands.cpp)

    // Any thread except the audio thread. Returns false when the queue was full and the command
    // was dropped; callers that must not lose a command check it.
    bool postCommand (const DeckCommand& command);
    // Audio thread only.
    void handleCommand (const DeckCommand& command);

    // Who moves the playhead, where a jump can arm a loop of the stored sequence: an automatic
    // mix leaves a stored loop that the program armed (its cue-in seek, a set's track state),
    // never one the DJ armed.
    enum class Arming : std::uint8_t
    {
        user,
        program
    };

    void togglePlay();
    void pressCue();
    void releaseCue();
    void seekNormalised (double fraction, Arming arming = Arming::user);
    void pressHotCue (int hotCue);
    void releaseHotCue (int hotCue);
    void deleteHotCue (int hotCue);
    void pressGateCue (int hotCue);
    void releaseGateCue (int hotCue);
    void loopIn();
    void loopOut();
    void toggleLoop();
    void doubleLoop();
    void halveLoop();
    void autoLoop (double beats);
    // A beat loop that holds the mix for an automatic transition: it is not the track's loop, so
    // it leaves the stored loop sequence as it is, changes no cue revision and is never stored.
    void mixAssistLoop (double beats);
    // Switches an active loop off and does nothing else (a toggle sent twice would switch it on
    // again).
    void releaseLoop();
    void startSlipLoop (double beats);
    void endSlipLoop();
    void beatJump (double beats);

    void setTempoRatio (double ratio);
    // Plays at factor × the tempo for the given seconds, then at the tempo again; 0 seconds
    // keeps the factor until the next nudge. Control side.
    void nudge (double factor, double seconds);

    //==============================================================================
    // Beat grid, sync and key (DeckSync.cpp), message thread

    void setBeatgrid (double bpm, double firstBeat, double firstDownbeat, double barOrigin);
    // Moves the grid but keeps the downbeat on the same beat of the bar.
    void adjustBeatgrid (double bpm, double firstBeat);
    void setKey (const juce::String& key);

    //==============================================================================
    // Memory cues (DeckCues.cpp), any non-audio thread; they read published values and post.

    void jumpToPreviousCue();
    void jumpToNextCue();
    void storeMemoryCue();
    void deleteHotCueNearPlayhead();

    //==============================================================================
    // Stored cue state (DeckStoredState.cpp), message thread

    void applyStoredState (const StoredDeckState& state);
    StoredDeckState getStoredState() const;

    //==============================================================================
    // Loading (DeckLoading.cpp), message thread

    // Told once whether this load ended with the track installed (true) or failed (false); not
    // told when a newer load or an eject supersedes it.
    using LoadFinished = std::function<void (bool loaded)>;
    void loadTrack (const juce::File& file, TrackLoader& loader, const DeckLoadInfo& info,
                    LoadFinished onFinished = {});
    // The loader's callback; results of an older generation are dropped.
    void onTrackLoaded (int generation, std::shared_ptr<LoadedTrack> track, const juce::String& error);
    void installTrack (std::shared_ptr<LoadedTrack> track);
    void eject();
    // Frees retained tracks that neither thread points to any more; the one-second clean-up.
    void releaseUnusedTracks();
    int getLoadGeneration() const noexcept { return (int)loadGeneration.load (std::memory_order_relaxed); }
    const juce::String& getLoadError() const noexcept { return loadError; }
    std::shared_ptr<LoadedTrack> getCurrentTrack() const { return currentTrack; }
    std::shared_ptr<const WaveformData> getWaveform() const { return currentWaveform; }
    // A finished analysis replaces the waveform of the track the deck holds. Message thread.
    void setWaveform (std::shared_ptr<const WaveformData> waveform)
    {
        currentWaveform = std::move (waveform);
        bumpRevision();
    }
    StructureList getStructures() const { return currentStructures; }
    const juce::String& getKeyText() const noexcept { return keyText; }
    size_t getNumRetainedTracks() const { return tracks.numRetained(); }

    //==============================================================================
    // Playback (DeckPlayback.cpp), audio thread

    void prepare (double sampleRate, int blockSize);
    // Runs a job on a thread other than the message thread.
    using BackgroundRunner = std::function<void (std::function<void()> job)>;
    // Message thread, before prepare(): from then on prepare() has the stretcher built by the
    // runner and handed to the audio thread when ready, so that opening the device does not wait.
    void setStretcherBuilder (BackgroundRunner runner);
    // The stretcher for the prepared rate and block size is there: the next block plays with it.
    // Any thread.
    bool isStretcherReady() const noexcept;
    // Message thread: a build under way stops early and hands nothing over (the engine is going).
    void abandonStretcherBuild();
    // Returns false when the block is silent (both channels zeroed).
    bool render (float* left, float* right, int numSamples);
    void publishState();
    double getAudiblePosition() const noexcept;
    double getPlayableLength() const noexcept;
    static double playableLengthOf (const LoadedTrack* track) noexcept;
    bool isStretching() const noexcept { return keyLockStage.isStretching(); }
    bool isSyncEngaged() const noexcept { return syncEngaged; }

    //==============================================================================
    // Published values (Deck.cpp), any thread

    double getDisplayPosition() const;
    double getHotCue (int hotCue) const;
    const juce::String& getHotcueLabel (int hotCue) const;

    DeckSpectrumTap& getSpectrumTap() noexcept { return spectrumTap; }

    //==============================================================================
    // Stems (DeckStems.cpp): four separated stereo stems that play in place of the track.

    static constexpr int numStems = DeckStemMixer::numStems;
    static constexpr int minStemChannels = DeckStemMixer::minChannels; // stem i on channels 2i and 2i + 1

    // Message thread. A buffer with fewer than minStemChannels channels is ignored.
    void setStemBuffer (std::shared_ptr<juce::AudioBuffer<float>> buffer);
    void clearStemBuffer();
    // Frees retained stem buffers that neither thread points to any more.
    void releaseUnusedStemBuffers();
    size_t getNumRetainedStemBuffers() const { return stemBuffers.numRetained(); }
    // The stems last set for the deck's current track, until they are cleared or the track
    // leaves; views share them instead of reading a copy of their own.
    std::shared_ptr<juce::AudioBuffer<float>> getStemBuffer() const { return currentStemBuffer; }
    bool areStemsReady() const noexcept { return stemsReady.load (std::memory_order_relaxed); }

    // Written by the stem deck view and AutoMix; the audio thread reads them once per block.
    struct StemControls
    {
        StemControls();
        std::atomic<bool> mixOn{ false };
        std::array<std::atomic<float>, numStems> gains;    // used clamped to 0..4
        std::array<std::atomic<float>, numStems> balances; // used clamped to -1..1
        std::atomic<std::int32_t> filteredStem{ -1 };      // low-passed stem, -1 none
    };
    StemControls stemControls;

    // Values the control side (message thread, controllers, AutoMix) writes and the audio
    // thread only reads, once per block. The audio thread never stores into them.
    struct Controls
    {
        std::atomic<double> tempoRatioInput{ 1.0 };
        std::atomic<std::int32_t> keyShift{ 0 };
        std::atomic<bool> sync{ false };
        std::atomic<bool> keyLock{ false };
        std::atomic<bool> quantize{ true };
        std::atomic<bool> slip{ false };
        std::atomic<bool> reverse{ false };
        std::atomic<bool> slipReverse{ false };
        std::atomic<std::int32_t> search{ 0 };
        std::atomic<std::int32_t> startMode{ startInstant };
        std::atomic<std::int32_t> stopMode{ stopInstant };
        std::atomic<double> startTime{ 0.6 };
        std::atomic<double> stopTime{ 1.2 };
        std::atomic<bool> jogTouch{ false };
        std::atomic<double> scratchTarget{ 0.0 };
        // A nudge request: nudge() stores factor and time, then counts the request up.
        std::atomic<double> nudgeFactor{ 1.0 };
        std::atomic<double> nudgeTime{ 0.0 };
        std::atomic<std::uint32_t> nudgeRequest{ 0 };
        std::atomic<bool> cueHeld{ false };
        std::atomic<bool> analysisPending{ false };
        std::atomic<Deck*> syncMaster{ nullptr };
        std::atomic<bool> spectrumTapOn{ false };
        // Jog and tempo settings of controllers and the deck panel; the render ignores them.
        std::atomic<bool> vinylMode{ true };
        std::atomic<std::int32_t> pitchRangePercent{ 10 };
        std::atomic<double> autoLoopBeats{ 4.0 };
    };

    // The loop as one published value, for a reader that acts on its parts together.
    struct LoopState
    {
        bool active = false;
        bool mixAssist = false;
        bool armedByProgram = false; // a stored loop that a cue-in seek or a set's track state armed
        std::int8_t savedLoop = -1;  // the current loop of the stored sequence, -1 none

        // The stored loop at index current (none when -1) that a load or a set's state arms.
        static LoopState armedByProgramAt (int current) noexcept
        {
            return { current >= 0, false, current >= 0, (std::int8_t)current };
        }
    };
    static_assert (std::atomic<LoopState>::is_always_lock_free);

    // Values the audio thread publishes at every block end (times in track seconds, -1 unset).
    // Each atomic has one writer. The message thread alone writes the plain atomics below that
    // describe the loaded track (duration, colours, bar origin, confidences, tonic, cue
    // revision); the audio thread alone writes the other plain atomics. Values both set are a
    // PublishedValue: the message thread shows the values of a load, an eject, a stored cue
    // state or a beat grid at once, and the audio thread takes them over at its next block.
    // Panels and other threads only read.
    struct Published
    {
        // Counts the shows of every value below, so that a block with none to take touches none.
        std::atomic<std::uint32_t> shows{ 0 };
        PublishedValue<std::int32_t> state{ (std::int32_t)State::Empty };
        PublishedValue<double> position{ 0.0 };
        std::atomic<double> timeStamp{ 0.0 };
        PublishedValue<double> rate{ 0.0 };
        std::atomic<std::uint32_t> sequence{ 0 }; // odd while position, stamp and rate are written
        std::atomic<double> duration{ 0.0 };
        PublishedValue<double> mainCue{ 0.0 };
        std::array<PublishedValue<double>, numHotCues> hotCues;
        std::array<std::atomic<std::uint32_t>, numHotCues> hotCueColours;
        std::atomic<std::uint32_t> mainCueColour{ 0 };
        PublishedValue<double> loopStart{ -1.0 };
        PublishedValue<double> loopEnd{ -1.0 };
        PublishedValue<bool> loopActive{ false };
        PublishedValue<bool> slipLoopActive{ false };
        std::atomic<bool> loopIsMixAssist{ false }; // the loop is a mix-assist loop
        PublishedValue<LoopState> loopState{ LoopState{} };
        std::array<PublishedValue<double>, maxSavedLoops> savedLoopStarts;
        std::array<PublishedValue<double>, maxSavedLoops> savedLoopEnds;
        std::array<PublishedValue<std::int32_t>, maxSavedLoops> savedLoopRepeats;
        std::array<PublishedValue<std::int32_t>, maxSavedLoops> savedLoopRemaining;
        PublishedValue<std::int32_t> savedLoopCount{ 0 };
        PublishedValue<std::int32_t> currentSavedLoop{ -1 };
        std::atomic<std::int32_t> cueRevision{ 0 };
        PublishedValue<double> slipPosition{ -1.0 };
        std::atomic<double> effectiveTempoRatio{ 1.0 };
        std::atomic<double> nudgeFactor{ 1.0 }; // the factor of the running nudge, 1 without
        PublishedValue<double> bpm{ 0.0 };
        PublishedValue<double> firstBeat{ 0.0 };
        PublishedValue<double> firstDownbeat{ -1.0 };
        std::atomic<double> barOrigin{ -1.0 };
        std::atomic<double> tempoConfidence{ -1.0 };
        std::atomic<double> downbeatConfidence{ -1.0 };
        PublishedValue<double> effectiveBpm{ 0.0 };
        PublishedValue<double> beatPhase{ -1.0 };
        PublishedValue<double> barPhase{ -1.0 };
        std::atomic<std::int32_t> tonic{ -1 };
        // Moves whenever anything above that a view shows changed (state, the position while
        // it moves, the track, cues, loops, grid): a view that finds it where it was has
        // nothing new to draw. Relaxed; both threads bump it, no one relies on its order.
        std::atomic<std::uint32_t> revision{ 0 };
    };

    Controls controls;
    Published published;

    // A deck at rest that finds nothing new skips taking over shown values and storing its
    // published state; switched off, it does both every block (tests compare the two). Any thread.
    void setRestingShortcutsAllowed (bool allowed) noexcept
    {
        restingShortcuts.store (allowed, std::memory_order_relaxed);
    }

    // Message thread: what the library knows about the loaded track.
    void setAnalysisPending (bool pending) noexcept
    {
        controls.analysisPending.store (pending, std::memory_order_relaxed);
        bumpRevision();
    }
    void setAnalysisConfidence (double tempo, double downbeat) noexcept
    {
        published.tempoConfidence.store (tempo, std::memory_order_relaxed);
        published.downbeatConfidence.store (downbeat, std::memory_order_relaxed);
        bumpRevision();
    }
    // Message thread: while the DJ edits the grid, a finished analysis leaves the grid and its
    // confidences as they are; the edited grid is saved when the editor closes.
    void setGridEditing (bool editing) noexcept { gridEditing = editing; }
    bool isGridEditing() const noexcept { return gridEditing; }

    // Message thread only: texts that come from the stored cue state.
    juce::String mainCueLabel;
    std::array<juce::String, numHotCues> hotCueLabels;

private:
    void visitMemoryCueTimes (const std::function<void (double)>& visit) const;
    void seekToCueTime (double seconds);

    template <typename Visit>
    void visitShownValues (Visit&& visit);
    void clearPublishedTrackValues();
    // The eject's work on both threads, leaving the state and the load error to the caller.
    void dropTrack();
    void takeOverShownValues() noexcept;
    void adoptPendingTrack() noexcept;
    void handleEject (const DeckCommand&) noexcept;
    void ejectOnAudioThread() noexcept;
    bool isFadingOutForTrackChange() const noexcept;
    // One span of a block; render() splits a block while the old track fades out for the next.
    bool renderSpan (float* left, float* right, int numSamples) noexcept;
    void takeTrackAndCommands() noexcept;
    void handlePlay (const DeckCommand&) noexcept;
    void handlePause() noexcept;
    void handleBrake() noexcept;
    void handleSeek (const DeckCommand&) noexcept;
    void updateNudge (int numSamples) noexcept;
    void readHeldControls() noexcept;
    // At a block start: the slip position starts or ends with slip, and the end of slip reverse
    // returns the playhead to where forward play would have been.
    void followSlip (bool running, bool slipReverse, double length) noexcept;
    // One block's reading of the track or its stems at the playhead (the source reader): set up
    // at the block start, then read span by span.
    void beginSourceBlock (double direction, bool scratching, int search, double length,
                           int numSamples) noexcept;
    void readSpan (float* left, float* right, float* gains, int numSamples) noexcept;
    // Zeroes a block of a deck not heard and leaves nothing to play on; returns false.
    bool renderSilence (float* left, float* right, int numSamples) noexcept;
    // A brake that has reached its end pauses the deck.
    void pauseWhenBraked() noexcept;
    void publishTrackValues (const LoadedTrack& track);

    // Beat grid and sync, audio thread (DeckSync.cpp).
    void handleSetBeatgrid (const DeckCommand&) noexcept;
    void requestHardAlignment() noexcept;
    void updateSync (double blockSeconds) noexcept;
    double beatPhaseAt (double position) const noexcept;
    double barPhaseAt (double position) const noexcept;

    // Loops, audio thread (DeckLoops.cpp).
    double quantizeToBeat (double position) const noexcept;
    double quantizedPlayhead() const noexcept;
    void selectSavedLoopAt (double position, Arming arming = Arming::user) noexcept;
    void selectSavedLoopIfAny (double position, Arming arming = Arming::user) noexcept;
    void clearSavedLoops() noexcept;
    void publishSavedLoops() noexcept;
    void finishSlipLoop (bool returnToShadow) noexcept;
    void adoptSavedLoops (const LoadedTrack& adopted) noexcept;
    void clearLoopsOnEject() noexcept;
    void checkLoop (double direction) noexcept;
    void handleLoopIn() noexcept;
    void handleLoopOut() noexcept;
    void handleLoopToggle (const DeckCommand&) noexcept;
    void handleLoopScale (const DeckCommand&) noexcept;
    void handleAutoLoop (const DeckCommand&) noexcept;
    void handleSlipLoopStart (const DeckCommand&) noexcept;
    void handleBeatJump (const DeckCommand&) noexcept;

    // Cues, audio thread (DeckCues.cpp).
    void handleCuePress() noexcept;
    void handleCueRelease() noexcept;
    void handleHotCuePress (const DeckCommand&) noexcept;
    void handleHotCueRelease() noexcept;
    void handleHotCueDelete (const DeckCommand&) noexcept;
    void handleGateCuePress (const DeckCommand&) noexcept;
    void handleGateCueRelease() noexcept;
    void endGateCue() noexcept;
    void bumpCueRevision() noexcept
    {
        published.cueRevision.fetch_add (1, std::memory_order_relaxed);
        bumpRevision();
    }
    void bumpRevision() noexcept { published.revision.fetch_add (1, std::memory_order_relaxed); }

    // Restore commands of the stored cue state, audio thread (DeckStoredState.cpp).
    bool holdsLibraryTrack (std::int64_t trackId) const noexcept;
    void handleRestoreCue (const DeckCommand&) noexcept;
    void handleRestoreHotCue (const DeckCommand&) noexcept;
    void handleClearLoop (const DeckCommand&) noexcept;
    void handleRestoreSavedLoop (const DeckCommand&) noexcept;
    void handlePublishSavedLoops (const DeckCommand&) noexcept;
    double trackSampleRate() const noexcept;
    void setState (State s) noexcept // audio thread
    {
        if (published.state.publish ((std::int32_t)s))
            bumpRevision();
    }
    void showState (State s) noexcept // message thread
    {
        published.state.show ((std::int32_t)s);
        bumpRevision();
    }

    const int index;
    bool gridEditing = false; // message thread
    DeckCommandQueue commands;
    std::atomic<int> playsPosted{ 0 }; // Play commands in the queue
    DeckSpectrumTap spectrumTap;

    // Loading, message thread.
    DeckLoadInfo pendingLoadInfo;
    LoadFinished pendingLoadFinished;
    juce::String loadError;
    std::shared_ptr<LoadedTrack> currentTrack;
    std::shared_ptr<const WaveformData> currentWaveform;
    StructureList currentStructures;
    juce::String keyText;
    // Installed by installTrack, adopted by the audio thread; the tag is the track's epoch.
    kelvo::ObjectHandover<LoadedTrack, std::shared_ptr<LoadedTrack>> tracks;
    std::atomic<std::uint32_t> loadGeneration{ 0 };
    // Installs and ejects are numbered in the order the message thread makes them. The pending
    // track travels with its number, so an eject still queued behind a newer install does not end
    // the newer track.
    std::uint32_t trackEpoch = 0;   // message thread
    std::uint32_t adoptedEpoch = 0; // audio thread
    // The newest install or eject, for the audio thread: while the track it holds is older and
    // still heard, it fades that track out before it adopts the next one or empties the deck,
    // and the commands meant for what follows wait with it.
    std::atomic<std::uint32_t> shownTrackEpoch{ 0 };
    // A load over the playing deck: the old track plays on while the new one loads, and the new
    // one plays once installed. Written by loadTrack before it shows Loading.
    std::atomic<bool> playsThroughLoad{ false };

    // Audio thread state.
    std::atomic<bool> restingShortcuts{ true };
    std::uint32_t showsTaken = 0;
    // What publishState stored last, all as doubles so that two compare by their bits; while a
    // still deck computes the same again, nothing is stored.
    struct PublishedCopy
    {
        double position, rate, nudgeFactor, mainCue;
        std::array<double, numHotCues> hotCues;
        double loopStart, loopEnd, loopActive, loopIsMixAssist, loopArmedByProgram, savedLoop, slipLoopActive,
            slipPosition, effectiveTempoRatio, bpm, firstBeat, firstDownbeat, effectiveBpm, beatPhase,
            barPhase;
    };
    PublishedCopy lastPublished{};
    bool lastPublishedHolds = false;
    LoadedTrack* track = nullptr;
    // The track's last sample the interpolation can read around, kept with the track so that no
    // block has to reach into the track for it.
    double playableLength = 0.0;
    double playhead = 0.0;
    double mainCueSamples = 0.0;
    std::array<double, numHotCues> hotCueSamples{};
    double deviceSampleRate = defaultSampleRate;
    double effectiveRatio = 1.0;
    double beatLengthSamples = 0.0;
    double firstBeatSamples = 0.0;
    double firstDownbeatSamples = -1.0;
    double bpm = 0.0;
    DeckOutputGate output; // the gate, the speed and the level brakes
    double slipPosition = -1.0;
    double slipReverseShadow = -1.0;
    bool slipReverseBefore = false;

    // A momentary control that a pause ends: it reads as off until the control side changes it.
    template <typename T>
    struct HeldControl
    {
        T valueAtHold{};
        bool held = false;

        void holdOff (T current) noexcept
        {
            valueAtHold = current;
            held = true;
        }
        T read (T current) noexcept
        {
            if (held && current != valueAtHold)
                held = false;
            return held ? T{} : current;
        }
    };
    HeldControl<std::int32_t> searchHold;
    HeldControl<bool> slipReverseHold;
    int searchInBlock = 0;
    bool slipReverseInBlock = false;
    double nudgeFactorInBlock = 1.0;
    double nudgeSecondsLeft = 0.0;
    std::uint32_t nudgeRequestSeen = 0;

    using StretchKit = DeckKeyLock::Kit;
    // Shared with the builds under way, so that one ending after the deck has gone still finds
    // where to put its result (and frees it with this). prepare() numbers the builds it asks for;
    // only the newest one is published, as built, for the audio thread to take.
    // Neither hand-over of core/realtime fits. An ObjectHandover publishes from the one thread
    // that owns its objects and frees them there; a kit is published on the builder's thread,
    // where the publish must not race with prepare() and abandonStretcherBuild() numbering the
    // builds (the lock), and once taken it is the audio thread's until prepare() lets it go. An
    // InFlightPointer leaves the object with its owner, who waits for the audio thread to leave
    // it; here the audio thread takes the object over and nobody waits.
    struct StretchBuilds
    {
        ~StretchBuilds();
        std::mutex lock; // prepare() against a finishing build; the audio thread never takes it
        BackgroundRunner runner;
        std::uint32_t generation = 0;
        std::atomic<StretchKit*> built{ nullptr };
        std::atomic<bool> ready{ false };
    };
    // From prepare(), while no callback runs: keeps a kit that fits, or asks for a new one and
    // lets the builder's thread free the old ones.
    void prepareStretcher (int stretchBlock);
    // Audio thread, every block start: takes a built kit when none is in use.
    void takeStretcher() noexcept;
    const std::shared_ptr<StretchBuilds> stretchBuilds = std::make_shared<StretchBuilds>();
    // Key lock and key shift with their latency line-up; its kit is the built stretcher.
    DeckKeyLock keyLockStage;

    // Every jump of the playhead while the deck is heard, and a switch between the track and its
    // stems, cross-fades in the signal the deck reads, ahead of the stretcher, so that both
    // paths get the same fade (DeckJumps.cpp).
    enum FadeSource : int
    {
        fromTrack = 0,
        fromStems = 1
    };
    JumpCrossfade jumpFade;
    // Reads the track or its stems at the playhead, block by block.
    DeckSourceReader sourceReader;

    void dropLatency() noexcept;
    // Moves the playhead; heard, the old position fades out under the new one.
    void jumpPlayhead (double position) noexcept;
    // The deck is heard and leaves what it read from source at position: it fades out.
    void fadeOutFrom (double position, int source) noexcept;
    // The track's two channels as the audio thread reads them.
    struct TrackChannels
    {
        const float* left;
        const float* right;
        std::int64_t count;
        void read (double position, float& l, float& r) const noexcept
        {
            l = interpolateCubic (left, count, position);
            r = interpolateCubic (right, count, position);
        }
    };
    TrackChannels trackChannels() const noexcept;
    // The signal at a fading position: voice -1 is the playhead's own read.
    void readSource (int voice, double position, int source, float& left, float& right) noexcept;
    // A new track or none: no stretcher, no latency, nothing of the old track left to play.
    void clearStretchState() noexcept;

    std::atomic<bool> brakeRunning{ false }; // also read by togglePlay

    // Stems (DeckStems.cpp), handed over as the track is.
    void withdrawPendingStems() noexcept; // message thread, before a new track or an eject
    void takeStemBuffer() noexcept;       // audio thread, every block start
    void dropStemBufferInUse() noexcept;  // audio thread, new track or eject
    void prepareStems();                  // from prepare()
    bool beginStemBlock() noexcept;       // audio thread: true when this block plays the stems

    kelvo::ObjectHandover<juce::AudioBuffer<float>, std::shared_ptr<juce::AudioBuffer<float>>> stemBuffers;
    std::shared_ptr<juce::AudioBuffer<float>> currentStemBuffer; // message thread
    std::atomic<bool> stemsReady{ false };

    // Audio thread: the stems in use, mixed.
    DeckStemMixer stemMixer;
    FadeSource heardSource() const noexcept { return stemMixer.isPlaying() ? fromStems : fromTrack; }

    // Loops, cues and sync, audio thread only (track samples; -1 = none).
    struct SavedLoop
    {
        double start = -1.0;
        double end = -1.0;
        std::int32_t repeatCount = -1;
        std::int32_t remaining = -1;
    };
    struct LoopBounds
    {
        double start = -1.0;
        double end = -1.0;
        bool active = false;
        int savedLoop = -1;
    };
    double loopStartSamples = -1.0;
    double loopEndSamples = -1.0;
    bool loopActive = false;
    bool loopIsMixAssist = false;
    bool loopArmedByProgram = false; // the current stored loop was armed by the program
    std::array<SavedLoop, maxSavedLoops> savedLoops{};
    int savedLoopCount = 0;
    int currentSavedLoop = -1;
    bool slipLoopActive = false;
    LoopBounds loopBeforeSlipLoop; // restored when the slip loop ends
    double slipLoopShadow = -1.0;
    bool gateActive = false;
    double gateSavedPlayhead = -1.0;
    State gateSavedState = State::Empty;
    bool gateSavedLoopActive = false;
    double gateShadow = -1.0;
    bool syncEngaged = false;
    bool hardAlignRequested = false;
    int hardAlignBlocksLeft = 0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (Deck)
};

// The first downbeat (seconds) that starts the first sustained 16-beat passage of a track, on
// the beat raster from firstBeat; -1 when the waveform cannot tell. Message thread.
double estimateFirstDownbeat (const WaveformData* waveform, double bpm, double firstBeat, double duration);
