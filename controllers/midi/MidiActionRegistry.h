#pragma once

// The one table of named controller actions through which every controller input and light
// passes. Inputs and feedback address actions by id only.
//
// Threads: built and destroyed on the message thread; the action table is fixed once the
// constructor returns and is read without a lock. Execute operations run on the input's thread
// (MIDI input, HID, message thread); feedback getters on the message and HID threads.
// deckCount, selectedDeck, padMode and dryRun are atomics; listeners and state overrides have
// their own short locks, never held while an action's callable runs.

#include "controllers/midi/MidiActionTargets.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class MidiActionRegistry
{
public:
    struct Action
    {
        juce::String id;
        juce::String title;
        bool continuous = false;
        std::function<void()> onPress;
        std::function<void()> onRelease;
        std::function<void (float)> onValue;
        std::function<void (float)> onDelta;
        std::function<float()> valueFeedback;
        std::function<bool()> stateFeedback;
        std::function<std::uint32_t()> colourFeedback;
    };

    struct ExecutionEvent
    {
        juce::String actionId;
        int kind = 0; // 0 press, 1 release, 2 value, 3 delta
        float value = 0.0f;
    };

    class ExecutionListener
    {
    public:
        virtual ~ExecutionListener() = default;
        virtual void actionExecuted (const ExecutionEvent& event) = 0;
    };

    static constexpr int kindPress = 0;
    static constexpr int kindRelease = 1;
    static constexpr int kindValue = 2;
    static constexpr int kindDelta = 3;

    explicit MidiActionRegistry (const MidiActionTargets& targets);
    ~MidiActionRegistry();

    const Action* findAction (const juce::String& id) const;
    const std::vector<Action>& getActions() const noexcept { return actions; }
    static juce::String displayTitle (const Action& action);
    bool isAvailable (const juce::String& id) const;

    // 2 gives the two-deck layout, anything else four decks; the selected deck is clamped into it.
    void setDeckCount (int count);
    int getDeckCount() const noexcept { return deckCount.load(); }

    void executePress (const juce::String& id);
    void executeRelease (const juce::String& id);
    void executeValue (const juce::String& id, float value);
    void executeDelta (const juce::String& id, float delta);

    std::optional<float> getValue (const juce::String& id) const;
    std::optional<bool> getState (const juce::String& id) const;
    std::optional<std::uint32_t> getColour (const juce::String& id) const;

    void addExecutionListener (ExecutionListener* listener);
    // Returns once no other thread is inside this listener, so the caller may destroy it.
    void removeExecutionListener (ExecutionListener* listener);

    // Overrides and dry run hold only on the thread that set them last, so a certification run
    // never swallows a live controller's presses nor fakes its lights.
    void setStateOverride (const juce::String& id, bool state);
    void clearStateOverrides();

    void setDryRun (bool flag) noexcept
    {
        dryRunThread.store (std::this_thread::get_id());
        dryRun.store (flag);
    }
    bool isDryRun() const noexcept { return dryRun.load(); }

    std::atomic<int> deckCount{ 4 };
    std::atomic<int> selectedDeck{ 0 };
    // Pad mode per deck; written and read by the deck pad actions from any input thread.
    std::array<std::atomic<int>, MidiActionTargets::numDecks> padMode{};

    const MidiActionTargets& getTargets() const noexcept { return targets; }

    // Used while the table is built; after construction the table never changes.
    void addAction (Action action);
    Action* findMutableAction (const juce::String& id);

    // Binds an id and a title prefix ("deck1." / "Deck 1: ") for the deck builder.
    struct DeckRegistrar
    {
        MidiActionRegistry& registry;
        juce::String idPrefix;
        juce::String titlePrefix;

        void addButtonAction (const juce::String& idSuffix, const juce::String& titleSuffix,
                              std::function<void()> press, std::function<void()> release,
                              std::function<bool()> state);
        void addValueAction (const juce::String& idSuffix, const juce::String& titleSuffix,
                             std::function<void (float)> handler, std::function<float()> reader);
        void addDeltaAction (const juce::String& idSuffix, const juce::String& titleSuffix,
                             std::function<void (float)> handler);
    };

    // "browser.move": the delta clamped, then rounded half to even.
    static int browserSteps (float delta) noexcept;
    // selectedDeck clamped into the current layout.
    int resolveSelectedDeck() const noexcept;

private:
    void buildGlobalActions (const MidiActionTargets& t);
    void buildDeckActions (int deck, const MidiActionTargets& t);
    // Runs fn on the message thread: at once when called there, else posted; a posted call is
    // skipped once the registry is gone.
    void runOnMessageThread (std::function<void()> fn);

    const Action* lookUpForExecution (const juce::String& id) const;
    void notifyListeners (const ExecutionEvent& event);

    std::vector<Action> actions;
    std::map<juce::String, std::size_t> indexById;
    std::atomic<bool> dryRun{ false };
    std::atomic<std::thread::id> dryRunThread{};
    bool dryRunHere() const noexcept
    {
        return dryRun.load() && dryRunThread.load() == std::this_thread::get_id();
    }

    // A notification marks the listener busy while it runs outside the lock; removal waits
    // for those marks to clear.
    std::mutex listenerLock;
    std::condition_variable listenerIdle;
    std::vector<ExecutionListener*> listeners;
    std::map<ExecutionListener*, int> listenersBusy;

    mutable std::mutex overrideLock;
    std::map<juce::String, bool> stateOverrides;
    std::atomic<std::thread::id> overrideThread{};

    MidiActionTargets targets;

    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);
    // The slot each sampler pad's press started, so a release after a bank switch ends it.
    static constexpr int samplerPads = 16;
    std::array<std::array<std::atomic<int>, samplerPads>, MidiActionTargets::numDecks> samplerSlot{};

    JUCE_DECLARE_NON_COPYABLE (MidiActionRegistry)
};
