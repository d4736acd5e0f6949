#pragma once

// AutoMix: the engine that mixes on its own on the first two decks, driven by a 33 ms timer on
// the message thread. It switches on over a playing deck or waits for a first track, pins the
// master deck to the AutoMix tempo, prepares and cues the next track, plans each transition with
// the classic engine (AutoMixEngineClassic.cpp) or PhraseMix (AutoMixEnginePhrase.cpp), decides
// and runs it (AutoMixEngineTransition.cpp) with stems where they are trusted
// (AutoMixEngineStems.cpp), and counts classic outcomes in "automix_outcomes.json". Which deck
// is the master and which the incoming one, and what the DJ did to them (loads by hand, decks
// stopped or thrown out), both engines read from one AutoMixDeckRoles.
//
// Threads: message thread only. Deck and mixer values are written one atomic at a time; the
// transport moves only through deck commands. Pool choices and set plans run on planWorker
// with copies of their inputs; stems arrive from the StemEngine as posted results.

#include "automix/AutoMixCandidates.h"
#include "automix/AutoMixDeckRoles.h"
#include "automix/CandidateGate.h"
#include "automix/DeckStructures.h"
#include "automix/OutcomeLog.h"
#include "automix/PairCheck.h"
#include "automix/PhrasePlanner.h"
#include "automix/TransitionPlan.h"
#include "automix/TransitionRecommendation.h"
#include "setcreator/AutoMixPlanOptions.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class AudioEngine;
class ChannelStrip;
class Deck;
class LibraryService;
struct LoadedTrack;

// One slot of a planned set, in play order.
struct AutoMixPlanRow
{
    std::int64_t trackId = 0;
    juce::String filePath;
    juce::String key;
    double bpm = 0.0;
    int rating = 0;
};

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
    static constexpr double nextLoadTimeoutMs = 45000.0;
    static constexpr int maxRejections = 8;
    static constexpr int maxPlanSeed = 100000;
    static constexpr double defaultIntroBars = 32.0;
    static constexpr double stemCheckIntervalMs = 2000.0;
    static constexpr double unsyncedTransitionSeconds = 12.0;
    static constexpr double defaultGate = 0.45;
    static constexpr double minSuccessRate = 0.7;
    // A folder source lists at most this many audio files for its import.
    static constexpr int maxFolderSourceFiles = 10000;
    // After importing a folder source, the first choice waits this long for the analysis to give
    // a track its tempo, asking again at this interval.
    static constexpr double folderAnalysisWaitMs = 120000.0;
    static constexpr int folderAnalysisRetryMs = 1000;

    enum State
    {
        idle = 0,
        waitingForFirstTrack = 1,
        running = 2,
        transitionRunning = 3
    };

    using PlanOptions = AutoMixPlanOptions;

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
    // Why AutoMix last switched itself off (a German source text for Localisation::translate);
    // empty after the user switched it off or while it runs.
    const juce::String& getStopReason() const noexcept { return stopReason; }
    // What follows the reason, already in the interface's language (why the files of a folder
    // source were left out); empty when nothing does.
    const juce::String& getStopDetail() const noexcept { return stopDetail; }
    int getState() const noexcept { return state; }
    int getCurrentDeck() const noexcept { return currentDeck; }
    // What AutoMix says while it runs (a German source text for Localisation::translate): why
    // engine 2.0 was not taken on; empty when nothing is to be said.
    const juce::String& getNotice() const noexcept { return notice; }
    int getNextDeck() const noexcept { return nextDeck; }
    double getMasterBpm() const noexcept { return masterBpm; }
    std::int64_t getSourcePlaylistId() const noexcept { return sourcePlaylistId; }
    const juce::String& getSourceFolder() const noexcept { return sourceFolder; }
    const std::vector<std::int64_t>& getPlayedTrackIds() const noexcept { return playedTrackIds; }
    int getPlanSeed() const noexcept { return planSeed; }
    // The running transition blends stems rather than equaliser bands.
    bool isStemTransition() const noexcept { return stemBlend; }

    // Planning steps of the running state (classic and PhraseMix).
    void tickClassic();
    void tickPhraseMix();
    bool planPhraseMix();
    // Transition decision, execution and hand-over.
    void startTransition (int requestedBars);
    void runTransition();
    void fillOutgoingSilence (Deck& a, Deck& b, double now);
    // The outgoing track falls near silent within the next quarter second.
    bool outgoingFallsQuiet (const Deck& a) const;
    void finishTransition();
    // Stems for deck 0 or 1: requested once per loaded track, checked and installed on arrival.
    void ensureStemsForDeck (int deck);
    // The request once the stem engine has checked the track's cache on its own thread.
    void requestStemsForDeck (int deck, std::int64_t trackId, int mode, std::shared_ptr<LoadedTrack> track,
                              bool cached);
    void handleStems (int deck, std::int64_t trackId, std::shared_ptr<juce::AudioBuffer<float>> stems);
    // What the arrival check measures: the reconstruction error (-1 when nothing could be
    // checked) and the vocal envelope (empty without a vocal stem).
    struct StemArrival
    {
        double reconstructionError = -1.0;
        std::vector<float> vocalEnvelope;
    };
    static StemArrival checkStems (const LoadedTrack& track, const juce::AudioBuffer<float>& stems);
    void installStems (int deck, std::shared_ptr<juce::AudioBuffer<float>> stems, StemArrival checked);
    void handleStemError (int deck);
    void handleStemCancel (int deck, std::int64_t trackId);
    // Outcome log of classic transitions.
    void loadOutcomeStats();
    void recordOutcome (bool ok);

    const automix::CandidateSelection& getSelection() const noexcept { return selection; }
    std::int64_t getSelectionTrackId() const noexcept { return selectionTrackId; }
    const automix::PhrasePlan& getPhrasePlan() const noexcept { return phrasePlan; }
    const automix::OutcomeStats& getOutcomeStats() const noexcept { return outcomeStats; }
    const automix::TransitionPlan& getTransitionPlan() const noexcept { return transitionPlan; }
    const automix::TransitionRecommendation& getRecommendation() const noexcept { return recommendation; }
    const automix::StemFadePlan& getStemFadePlan() const noexcept { return stemFadePlan; }
    int getTransitionBars() const noexcept { return transitionBars; }
    double getTransitionSeconds() const noexcept { return transitionSeconds; }
    double getTransitionStartPos() const noexcept { return transitionStartPos; }
    double getSecondsPerBar() const noexcept { return secondsPerBar; }
    bool isBeatSynced() const noexcept { return beatSynced; }
    bool isLoopAssistActive() const noexcept { return loopAssistActive; }
    int getWatchdogLevel() const noexcept { return watchdogLevel; }
    // 0..1: how far the incoming deck is held up above its curves because the outgoing one is
    // about to fall silent (a gapped outro).
    double getSilenceFill() const noexcept { return silenceFill; }
    double getMainSectionEndA() const noexcept { return mainSectionEndA; }
    bool areStemsReady (int deck) const noexcept { return stemsReady[(size_t)juce::jlimit (0, 1, deck)]; }
    bool isStemQualityOk (int deck) const noexcept
    {
        return stemQualityOk[(size_t)juce::jlimit (0, 1, deck)];
    }
    double getStemReconstructionError (int deck) const noexcept
    {
        return stemRecErr[(size_t)juce::jlimit (0, 1, deck)];
    }
    const std::vector<float>& getVocalEnvelope (int deck) const noexcept
    {
        return vocalEnvelope[(size_t)juce::jlimit (0, 1, deck)];
    }
    // Where the outcome counters live; tests point it elsewhere.
    juce::File outcomeFile = automix::outcomeLogFile();

    // Shared deck operations.
    void makeMasterDeck (int deck);
    void resetChannelStrip (int deck);
    static bool isDeckMixable (const Deck& deck);
    double effectiveTrackEnd (const Deck& deck);
    void rememberPlayed (std::int64_t trackId);

    // First track and planned sets.
    void beginFirstTrack();
    void buildPlan (bool firstTrack);
    void loadFirstPlanned();
    bool loadNextPlanned (std::int64_t currentTrackId);

    // Next track: choose, load, watch the load, cue; PhraseMix rejections.
    void prepareNext();
    bool loadNextCandidate (const AutoMixCandidate& candidate);
    // True when it gave up on the next track's load this tick.
    bool watchNextLoad();
    // nextDeck holds the chosen track and can be mixed, so cueNextDeck may run.
    bool isNextTrackLoaded();
    void cueNextDeck();
    void rejectCandidate (const juce::String& reason);
    void continuityFallback (const juce::String& reason);

    const std::vector<AutoMixPlanRow>& getPlan() const noexcept { return plan; }
    int getPlanPos() const noexcept { return planPos; }
    bool isPlanBuilding() const noexcept { return planBuilding; }
    bool isPreparingNext() const noexcept { return preparingNext; }
    bool isNextReady() const noexcept { return nextReady; }
    std::int64_t getNextTrackId() const noexcept { return nextTrackId; }
    int getAlgorithm() const noexcept { return algorithm; }
    bool isEqIsolationFallback() const noexcept { return eqIsolationFallback; }
    bool isContinuityMode() const noexcept { return continuityMode; }
    const std::vector<std::int64_t>& getRejectedIds() const noexcept { return rejectedIds; }
    int getRejectCount() const noexcept { return rejectCount; }
    double getIntroBarsB() const noexcept { return introBarsB; }
    const std::vector<std::int64_t>& getFailedFirstTrackIds() const noexcept { return failedFirstTrackIds; }

    // Milliseconds for every time decision; tests replace it to step time by hand.
    std::function<double()> clock;

    void timerCallback() override;

private:
    using PoolCallback = std::function<void (std::vector<TrackRow>)>;
    // Asks the library for the pool; the rows arrive on the message thread and are dropped once
    // AutoMix was switched off or destroyed.
    void queryPool (PoolCallback callback);
    void chooseFromPool (std::vector<TrackRow> rows, double targetBpm, const juce::String& referenceKey,
                         std::int64_t currentTrackId, bool halfDouble);
    void takeNextChoice (const NextTrackChoice& choice, const juce::Random& advanced, std::int64_t current);
    void chooseFirstFromPool (std::vector<TrackRow> rows, double targetBpm, bool halfDouble);
    void takeFirstChoice (const std::optional<AutoMixCandidate>& chosen, const juce::Random& advanced,
                          const juce::String& whyNone, bool unanalysed);
    // AutoMix switches itself off and says why, in the log and through getStopReason.
    void switchOff (const juce::String& reason);
    // A folder source whose files are not in the library yet: imports them, then chooses again.
    void importFolderSource();
    void planFromPool (std::vector<TrackRow> rows, bool firstTrack, int seed,
                       const AutoMixPlanOptions& options, const std::vector<std::int64_t>& excluded);
    void takePlan (std::vector<AutoMixPlanRow> planned, bool firstTrack, bool historyForgotten);
    void loadFirstTrack (std::int64_t trackId, const juce::String& filePath);
    // A first track that failed or never became mixable: try another one, or give up.
    bool watchFirstLoad();
    void retryFirstTrack();
    static juce::File fileFromPath (const juce::String& path);
    void dropDeckStems (int deck);
    void clearNextDeck();
    std::vector<std::int64_t> exclusionList() const;
    // B died mid-transition: A keeps playing at full level.
    void abortTransition();
    // A channel strip's settings as a transition found them (the incoming deck's as it was before
    // cueing silenced it): switching off mid-transition puts both back, so the DJ takes over a
    // mix that sounds.
    struct StripSettings
    {
        float trim = 1.0f, eqLow = 1.0f, eqMid = 1.0f, eqHigh = 1.0f, filter = 0.0f, volume = 1.0f;
        std::uint8_t highOn = 1, midOn = 1, lowOn = 1, filterOn = 1;
    };
    static StripSettings readStrip (const ChannelStrip& strip);
    static void writeStrip (ChannelStrip& strip, const StripSettings& settings);
    // The last-resort start of PhraseMix when A runs out.
    bool lastResortPhraseMix (double remaining, bool aPlaying);
    void resetDeckStemMix (int deck);
    void tickWaitingForFirstTrack();
    // The outgoing deck's stem mix is switched off once its pause has silenced it (now: at once).
    void finishOutgoingStemReset (bool now);
    void leaveStoredLoops();
    void tickRunning();
    // The user stopped or emptied the playing deck while no transition runs; true while this
    // tick belongs to that case.
    bool carryOnWithoutMaster();
    // A track the DJ loaded on the playing deck is theirs: it plays on as the master and the next
    // transition is planned from it. True while the load is still under way, and on the tick that
    // takes the track over.
    bool takeHandLoadedMaster (Deck& a);
    // The DJ loaded over the outgoing deck mid-transition: the mix stops there and the new track
    // becomes the master once it is loaded (the incoming deck sounds on until then).
    void keepOutgoingLoadedByHand();
    // The DJ loaded over the incoming deck mid-transition: the mix goes on into that track. True
    // while it is still loading.
    bool followIncomingLoadedByHand (Deck& b, double now);
    // True while the blend is held for the stems of the DJ's incoming track.
    bool holdForIncomingStems (Deck& a, Deck& b, double now);
    // A track the DJ threw out (ejected, stopped or loaded over as the incoming one) or loaded
    // by hand: not chosen again in this run while anything else is left.
    void keepOutOfChoice (std::int64_t trackId);
    void clearPlanningState();
    AutoMixDeckRoles::DeckView view (int deck) const;
    // Engine 2.0 taken on mid-set only when the pool holds tracks it can mix; otherwise engine
    // 1.0 carries on and says why.
    void checkPhraseEngine();
    void takePhraseVerdict (bool usable);
    // The algorithm the setting asks for, as far as it may be taken on now.
    int algorithmToRun() const;
    // A track the DJ loaded onto the idle deck becomes the next track.
    void takeHandLoadedNext();
    // True while the incoming deck of a mix cut short by a load over the outgoing deck is still
    // on its way out.
    bool letIncomingGo();
    // Engine 2.0 cannot plan this transition: the classic tick times it from now on.
    void carryClassic (const juce::String& why);
    // Engine 2.0 can plan a transition out of this deck.
    static bool phraseCanPlanFrom (const Deck& a);
    std::int64_t loadedTrackId (int deck);
    void changed();

    AudioEngine& audioEngine;
    LibraryService& library;
    bool enabled = false;
    juce::String stopReason, stopDetail;
    bool folderImportTried = false;
    double folderAnalysisDeadlineMs = noTime;
    int state = idle;
    // The deck roles and the rules on what the DJ did to the decks; currentDeck and nextDeck
    // are its two roles.
    AutoMixDeckRoles roles;
    int& currentDeck = roles.master;
    int& nextDeck = roles.incoming;
    double masterBpm = defaultMasterBpm;
    std::int64_t sourcePlaylistId = 0;
    juce::String sourceFolder;
    std::vector<AutoMixPlanRow> plan;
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
    std::int64_t mainSectionTrackId = 0;
    double effectiveEnd = -1.0;
    std::int64_t effectiveEndTrackId = 0;
    bool loopAssistActive = false;
    int loopAssistStage = 0;
    int outgoingStemReset = -1; // deck whose stem mix ends once it has stopped; -1 none
    juce::Random random;
    double lastPrepareMs = noTime;
    double lastStemCheckMs = noTime;
    automix::CandidateSelection selection;
    std::int64_t selectionTrackId = 0;
    automix::PhrasePlan phrasePlan;
    automix::OutcomeStats outcomeStats;
    automix::DeckStructures deckStructures;
    // The running transition, as startTransition decided it.
    std::array<StripSettings, 2> stripsBeforeTransition; // decks 0 and 1
    // The next deck's strip before cueing silenced it; -1: none taken since the last transition.
    StripSettings stripBeforeCue;
    int stripBeforeCueDeck = -1;
    double transitionStartMs = 0.0;
    double transitionStartPos = 0.0;
    double secondsPerBar = 0.0;
    int transitionBars = 32;
    double transitionSeconds = 0.0;
    bool beatSynced = false;
    automix::TransitionPlan transitionPlan;
    automix::TrackPairCheck pairCheck;
    automix::TransitionRecommendation recommendation;
    bool forceEqSeparation = false;
    automix::StemFadePlan stemFadePlan;
    int watchdogLevel = 0;
    double lastWatchdogLogMs = noTime;
    double silenceFill = 0.0;
    double silenceFillMs = noTime;
    // Seconds the incoming track starts past its cue-in, so that a mix started between two of the
    // outgoing track's bars keeps the bar phase; used once by the next startTransition.
    double cueInLead = 0.0;
    double nextLoadStartMs = noTime;
    bool stemBlend = false;
    // Why the playing deck no longer plays (empty while it does); a hand-over after it was
    // stopped or emptied by hand is no mix and counts no outcome.
    juce::String masterLost;
    bool handOverWithoutMix = false;
    // Engine 2.0 asked for while engine 1.0 runs: whether the pool holds tracks it can mix.
    enum class PhraseVerdict
    {
        unknown,
        pending,
        accepted,
        refused
    };
    PhraseVerdict phraseVerdict = PhraseVerdict::unknown;
    juce::String notice;
    // The incoming deck holds (or is loading) a track the DJ put there: it is the next track.
    bool handPickedNext = false;
    // Engine 2.0 cannot plan this transition (the master's grid is unsure, or the DJ's track
    // cannot be planned into): the classic tick times it.
    bool classicCarry = false;
    // A load over the outgoing deck cut the mix short: the incoming deck sounds on until the new
    // track does, then fades out and is emptied.
    bool incomingLeaving = false;
    // A track the DJ loaded onto the incoming deck mid-stem-blend waits (silent, the blend held
    // where it is) for its stems, at most this long, then comes in on them or, without, whole.
    static constexpr double incomingStemWaitMs = 2000.0;
    bool awaitingIncomingStems = false;
    double awaitStemsSinceMs = noTime;
    double heldPosA = 0.0;
    double heldMs = 0.0;
    bool incomingPausePosted = false;
    double masterSoundingSinceMs = noTime;
    // The incoming deck's track was replaced by hand mid-transition: it has no stems, so it follows
    // the equaliser and fader curves whatever the outgoing deck does.
    bool incomingByHand = false;
    // The DJ loaded over the outgoing deck mid-transition: the incoming deck is taken out once
    // the new track plays.
    bool handLoadOverMix = false;
    std::array<bool, 2> stemsReady{};
    std::array<std::int64_t, 2> stemTrackId{};
    std::array<bool, 2> stemQualityOk{ true, true };
    std::array<double, 2> stemRecErr{ -1.0, -1.0 };
    std::array<std::vector<float>, 2> vocalEnvelope;
    std::array<double, 2> vocalEnvelopeRate{};
    // The first track being waited for in state 1, when it was asked for, and the ones that
    // failed in this run.
    std::int64_t firstTrackId = 0;
    double firstLoadStartMs = noTime;
    int firstLoadGeneration = 0;
    int nextLoadGeneration = 0;
    std::vector<std::int64_t> failedFirstTrackIds;
    std::vector<std::int64_t> playedTrackIds;
    std::shared_ptr<int> aliveToken = std::make_shared<int> (0);
    // Runs the pool choices and the set planner off the message thread; declared last so that it is destroyed
    // (and its job finished) before the members a job reads.
    juce::ThreadPool planWorker{ 1 };
    // Checks arriving stems; apart from the planner, so a long pool choice does not hold them.
    juce::ThreadPool stemCheckWorker{ 1 };

    JUCE_DECLARE_NON_COPYABLE (AutoMixEngine)
};
