#pragma once

// AutoMix: the engine that mixes on its own on the first two decks, driven by a 33 ms timer on
// the message thread. It switches on over a playing deck or waits for a first track, pins the
// master deck to the AutoMix tempo and keeps a short history of what it played. Choosing and
// loading next tracks and carrying out transitions build on this state machine.
//
// Threads: message thread only. Deck and mixer values are written one atomic at a time; the
// transport moves only through deck commands.

#include <juce_events/juce_events.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class AudioEngine;
class Deck;
class LibraryService;

class AutoMixEngine : public juce::Timer
{
public:
    static constexpr int tickIntervalMs = 33;
    static constexpr double defaultMasterBpm = 126.0;
    static constexpr double minMasterBpm = 60.0;
    static constexpr double maxMasterBpm = 200.0;
    static constexpr double minTempoRatio = 0.25;
    static constexpr double maxTempoRatio = 4.0;
    static constexpr size_t maxPlayedHistory = 300;
    static constexpr double trailingSilenceMargin = 0.25; // seconds kept after the last sound
    static constexpr double noTime = -1e9;

    enum State
    {
        idle = 0,
        waitingForFirstTrack = 1,
        running = 2,
        transitionRunning = 3
    };

    struct PlanOptions
    {
        bool enabled = false;
        int curveShape = 0;
        int character = 1;
        double bpmMin = 0.0;
        double bpmMax = 0.0;
        double startEndBpm = 0.0;
        double minutes = 180.0;
    };

    AutoMixEngine (AudioEngine& engine, LibraryService& library);
    ~AutoMixEngine() override;

    // Called after the engine changed what the user interface shows.
    std::function<void()> onChange;
    PlanOptions planOptions;

    void setEnabled (bool on);
    void setSource (std::int64_t playlistId, juce::String folder);
    void setMasterBpm (double bpm);
    void applyMasterBpm (int deck);

    bool isEnabled() const noexcept { return enabled; }
    int getState() const noexcept { return state; }
    int getCurrentDeck() const noexcept { return currentDeck; }
    int getNextDeck() const noexcept { return nextDeck; }
    double getMasterBpm() const noexcept { return masterBpm; }
    std::int64_t getSourcePlaylistId() const noexcept { return sourcePlaylistId; }
    const juce::String& getSourceFolder() const noexcept { return sourceFolder; }
    const std::vector<std::int64_t>& getPlayedTrackIds() const noexcept { return playedTrackIds; }
    int getPlanSeed() const noexcept { return planSeed; }
    // The running transition blends stems rather than equaliser bands.
    bool isStemTransition() const noexcept { return stemBlend; }

    // Shared deck operations.
    void makeMasterDeck (int deck);
    void resetChannelStrip (int deck);
    static bool isDeckMixable (const Deck& deck);
    double effectiveTrackEnd (const Deck& deck);
    void rememberPlayed (std::int64_t trackId);

    // Milliseconds for every time decision; tests replace it to step time by hand.
    std::function<double()> clock;

    void timerCallback() override;

private:
    void tickWaitingForFirstTrack();
    void tickRunning();
    void clearPlanningState();
    std::int64_t loadedTrackId (int deck);
    void changed();

    AudioEngine& audioEngine;
    LibraryService& library;
    bool enabled = false;
    int state = idle;
    int currentDeck = 0;
    int nextDeck = 1;
    double masterBpm = defaultMasterBpm;
    std::int64_t sourcePlaylistId = 0;
    juce::String sourceFolder;
    int planPos = 0;
    int planSeed = 1;
    bool planBuilding = false;
    bool preparingNext = false;
    bool nextReady = false;
    std::int64_t nextTrackId = 0;
    int algorithm = 0;
    std::vector<std::int64_t> rejectedIds;
    int rejectCount = 0;
    bool eqIsolationFallback = false;
    bool continuityMode = false;
    double introBarsB = 32.0;
    double mainSectionEndA = -1.0;
    std::int64_t mainSectionEndTrackId = 0;
    double effectiveEnd = -1.0;
    std::int64_t effectiveEndTrackId = 0;
    bool loopAssistActive = false;
    int loopAssistStage = 0;
    juce::Random random;
    double lastPrepareMs = noTime;
    double nextLoadStartMs = noTime;
    bool stemBlend = false;
    std::vector<std::int64_t> playedTrackIds;
    std::shared_ptr<int> aliveToken = std::make_shared<int> (0);

    JUCE_DECLARE_NON_COPYABLE (AutoMixEngine)
};
