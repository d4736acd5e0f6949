/*
 * Holds the table that maps action ids to callables and runs them for controller inputs and
 * lights. The constructor fills the table, after which lookups go through an id-to-index map
 * without a lock. An execute call checks the deck layout, finds the action, runs its callable
 * unless this thread is in a dry run, and then tells the listeners. The getters run the other way:
 * state overrides set on the calling thread come first, then the action's own feedback callables.
 * Listeners are called outside the lock and counted while busy, which lets removal wait until a
 * listener is no longer in use.
 */
#include "controllers/midi/MidiActionRegistry.h"

#include "settings/Localisation.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{
// Lowest feedback value that getState reports as on when an action has only value feedback;
// exactly 0.5 counts as on.
constexpr float feedbackStateThreshold = 0.5f;
constexpr int deckTitleNumberStart = 5; // length of "Deck "

// Thread id of the caller; a listener removing itself from inside its own callback must not
// wait for itself.
thread_local const void* listenerInCallback = nullptr;
} // namespace

MidiActionRegistry::MidiActionRegistry (const MidiActionTargets& t) : targets (t)
{
    for (auto& mode : padMode)
        mode.store (0);
    // The member initialiser alone would leave 0 here, which is also a possible index, so each
    // entry is set to -1 explicitly.
    for (auto& deckSlots : samplerSlot)
        for (auto& slot : deckSlots)
            slot.store (-1);

    // A deck gets its actions only when both its deck and its channel target exist. Otherwise its
    // ids are missing from the table, and lookups for them give null.
    for (int deck = 0; deck < MidiActionTargets::numDecks; ++deck)
        if (t.decks[(size_t)deck] != nullptr && t.channels[(size_t)deck] != nullptr)
            buildDeckActions (deck, t);
    buildGlobalActions (t);
}

MidiActionRegistry::~MidiActionRegistry()
{
    // Posted calls hold their own reference to this flag, so it outlives the registry. Destruction
    // happens on the message thread, where the posted calls also run, so none can be between its
    // test and its work at this point.
    alive->store (false);
}

void MidiActionRegistry::runOnMessageThread (std::function<void()> fn)
{
    // Without a message manager there is no queue to post to, so the function then runs directly
    // on the calling thread.
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (mm == nullptr || mm->isThisTheMessageThread())
    {
        fn();
        return;
    }
    // The lambda captures a copy of the shared flag rather than reading it through this, which may
    // be gone by the time the call is delivered.
    juce::MessageManager::callAsync (
        [token = alive, f = std::move (fn)]
        {
            if (token->load())
                f();
        });
}

void MidiActionRegistry::addAction (Action action)
{
    // The map stores an index because a pointer into the vector would dangle when it grows. The
    // size has to be read before the push, and the id used before the action is moved away. A
    // repeated id redirects lookups to the newer entry, while the older one stays in the list.
    const auto newIndex = actions.size();
    indexById[action.id] = newIndex;
    actions.push_back (std::move (action));
}

const MidiActionRegistry::Action* MidiActionRegistry::findAction (const juce::String& id) const
{
    const auto it = indexById.find (id);
    return it == indexById.end() ? nullptr : &actions[it->second];
}

MidiActionRegistry::Action* MidiActionRegistry::findMutableAction (const juce::String& id)
{
    const auto it = indexById.find (id);
    return it == indexById.end() ? nullptr : &actions[it->second];
}

namespace
{
bool isAmount (const juce::String& word)
{
    // "12", "+0.5", "-3" and with the typographic minus "−1".
    auto rest = word;
    if (rest.startsWith ("+") || rest.startsWith ("-"))
        rest = rest.substring (1);
    else if (rest.startsWith (juce::String::fromUTF8 ("\xe2\x88\x92")))
        rest = rest.substring (1);
    // The last test rejects a lone "." that containsOnly would accept. The number's form is not
    // checked further, so "1.2.3" counts as an amount too.
    return rest.isNotEmpty() && rest.containsOnly ("0123456789.") && rest.containsAnyOf ("0123456789");
}

// Titles spell umlauts as "ae", "oe" and "ue"; the interface shows, and looks up, proper German.
juce::String shownSpelling (const juce::String& title)
{
    // Some literals are split after the escaped bytes because a hex escape takes in every hex
    // digit that follows: the "f" of "ffnen" or the "c" of "ck" would otherwise become part of it.
    static const std::pair<const char*, const char*> words[] = {
        { "oeffnen", "\xc3\xb6"
                     "ffnen" },
        { "Zurueck", "Zur\xc3\xbc"
                     "ck" },
        { "rueckwaerts", "r\xc3\xbc"
                         "ckw\xc3\xa4rts" },
        { "vorwaerts", "vorw\xc3\xa4rts" },
        { "fuer", "f\xc3\xbcr" },
        { "beruehren", "ber\xc3\xbchren" },
        { "Naechst", "N\xc3\xa4"
                     "chst" },
        { "Kopfhoerer", "Kopfh\xc3\xb6rer" },
        { "waehlen", "w\xc3\xa4hlen" },
        { "loeschen", "l\xc3\xb6schen" },
    };
    auto shown = title;
    for (const auto& [written, proper] : words)
        shown = shown.replace (written, juce::String::fromUTF8 (proper));
    return shown;
}

// The words of a title piece are translated, a trailing amount ("Sampler-Pad 12", "Beatjump +4")
// and the effect name after "Pad-FX " stay as they are, so one table entry serves every number.
juce::String translatePiece (const juce::String& piece)
{
    auto& loc = Localisation::instance();
    // The whole piece is tried first, so a table entry for one particular number wins over the
    // general one. The empty fallback makes a missing entry recognisable.
    const auto whole = loc.translateOr (piece, {});
    if (whole.isNotEmpty())
        return whole;

    // For "Sampler-Pad 12" the last blank is at 11: "Sampler-Pad" is translated and " 12" is
    // appended with its blank. The recursion ends because the piece gets shorter each time.
    const int space = piece.lastIndexOfChar (' ');
    if (space > 0 && isAmount (piece.substring (space + 1)))
        return translatePiece (piece.substring (0, space)) + piece.substring (space);
    // Cutting at 6 rather than 7 keeps the blank, so "Pad-FX Echo" becomes the translated "Pad-FX"
    // plus " Echo". A name with a further blank is looked up as a whole instead.
    if (piece.startsWith ("Pad-FX ") && !piece.substring (7).containsChar (' '))
        return loc.translate ("Pad-FX") + piece.substring (6);
    return loc.translate (piece);
}
} // namespace

juce::String MidiActionRegistry::displayTitle (const Action& action)
{
    auto& loc = Localisation::instance();
    const auto title = shownSpelling (action.title);
    const auto whole = loc.translateOr (title, {});
    if (whole.isNotEmpty())
        return whole;

    const int colon = title.indexOf (": ");
    if (colon < 0)
        return translatePiece (title);

    const auto scope = title.substring (0, colon);
    const auto rest = translatePiece (title.substring (colon + 2));
    // In "Deck 1: ..." the colon is at 6, so the text from 5 up to 6 is "1". Requiring the colon
    // beyond 5 ensures that there is something between "Deck " and the colon.
    if (title.startsWith ("Deck ") && colon > deckTitleNumberStart)
        return loc.translate ("Deck") + " " + title.substring (deckTitleNumberStart, colon) + ": " + rest;
    if (scope == "Global" || scope == "Aktives Deck")
        return loc.translate (scope) + ": " + rest;
    return loc.translate (title);
}

bool MidiActionRegistry::isAvailable (const juce::String& id) const
{
    // Only the layout is judged here: an unknown id also counts as available and is caught later
    // by findAction.
    if (deckCount.load() != 2)
        return true;
    return !(id.startsWith ("deck3.") || id.startsWith ("deck4.") || id == "global.deck.select3" ||
             id == "global.deck.select4");
}

void MidiActionRegistry::setDeckCount (int count)
{
    const int decks = count == 2 ? 2 : 4;
    deckCount.store (decks);
    // With deck index 3 selected, a change to two decks moves the selection to index 1.
    selectedDeck.store (juce::jlimit (0, decks - 1, selectedDeck.load()));
}

const MidiActionRegistry::Action* MidiActionRegistry::lookUpForExecution (const juce::String& id) const
{
    return isAvailable (id) ? findAction (id) : nullptr;
}

void MidiActionRegistry::executePress (const juce::String& id)
{
    // An action without a press callable produces no event either, so listeners hear only of
    // presses the action can handle.
    const auto* action = lookUpForExecution (id);
    if (action == nullptr || !action->onPress)
        return;
    // A dry run skips just the callable; the listeners are still notified, which shows which
    // action an input reached.
    if (!dryRunHere())
        action->onPress();
    notifyListeners ({ id, kindPress, 1.0f });
}

void MidiActionRegistry::executeRelease (const juce::String& id)
{
    const auto* action = lookUpForExecution (id);
    if (action == nullptr || !action->onRelease)
        return;
    if (!dryRunHere())
        action->onRelease();
    notifyListeners ({ id, kindRelease, 0.0f });
}

void MidiActionRegistry::executeValue (const juce::String& id, float value)
{
    // A NaN would pass the clamp unchanged and reach a gain or a tempo.
    if (!std::isfinite (value))
        return;
    const auto* action = lookUpForExecution (id);
    if (action == nullptr || !action->onValue)
        return;
    // Listeners receive the clamped value, the same one the action gets: an input of 1.3 is
    // reported as 1. Infinities never get this far, as they are dropped above rather than clamped.
    const float clamped = juce::jlimit (0.0f, 1.0f, value);
    if (!dryRunHere())
        action->onValue (clamped);
    notifyListeners ({ id, kindValue, clamped });
}

void MidiActionRegistry::executeDelta (const juce::String& id, float delta)
{
    // Deltas are only checked for being finite. Their size is passed on unchanged, so any limit is
    // up to the action's callable.
    if (!std::isfinite (delta))
        return;
    const auto* action = lookUpForExecution (id);
    if (action == nullptr || !action->onDelta)
        return;
    if (!dryRunHere())
        action->onDelta (delta);
    notifyListeners ({ id, kindDelta, delta });
}

void MidiActionRegistry::notifyListeners (const ExecutionEvent& event)
{
    // Iterating over a copy lets a callback add or remove listeners without invalidating the loop,
    // and keeps the lock free while foreign code runs.
    std::vector<ExecutionListener*> copy;
    {
        std::lock_guard<std::mutex> lock (listenerLock);
        if (listeners.empty())
            return;
        copy = listeners;
    }

    for (auto* listener : copy)
    {
        {
            std::lock_guard<std::mutex> lock (listenerLock);
            // Removed since the copy was taken: skip it, the remover may already be done.
            if (std::find (listeners.begin(), listeners.end(), listener) == listeners.end())
                continue;
            // The mark is set under the same lock as the membership test, so a remover either
            // takes the listener out before the test or sees it as busy. It is a count because
            // several threads can be inside one listener at once.
            ++listenersBusy[listener];
        }

        // The previous value is kept because a callback may execute another action and so nest a
        // second notification on this thread.
        const auto* outer = listenerInCallback;
        listenerInCallback = listener;
        listener->actionExecuted (event);
        listenerInCallback = outer;

        {
            std::lock_guard<std::mutex> lock (listenerLock);
            auto it = listenersBusy.find (listener);
            // Once the count drops, a waiting remover may return and its caller destroy the
            // listener, so the listener must not be called after this block.
            if (--it->second == 0)
                listenersBusy.erase (it);
        }
        listenerIdle.notify_all();
    }
}

void MidiActionRegistry::addExecutionListener (ExecutionListener* listener)
{
    if (listener == nullptr)
        return;
    std::lock_guard<std::mutex> lock (listenerLock);
    if (std::find (listeners.begin(), listeners.end(), listener) == listeners.end())
        listeners.push_back (listener);
}

void MidiActionRegistry::removeExecutionListener (ExecutionListener* listener)
{
    std::unique_lock<std::mutex> lock (listenerLock);
    // Taking the listener out before waiting stops new calls from starting, so the busy count can
    // only fall.
    listeners.erase (std::remove (listeners.begin(), listeners.end(), listener), listeners.end());

    // A call of this listener on this very thread (removal from inside the callback) counts once.
    const int own = listenerInCallback == listener ? 1 : 0;
    // The wait releases the lock, which the notifying threads need to lower the count. On
    // self-removal with one other thread inside, the count is 2 and own is 1, so this waits until
    // the other call has ended.
    listenerIdle.wait (lock,
                       [&]
                       {
                           const auto it = listenersBusy.find (listener);
                           return it == listenersBusy.end() || it->second <= own;
                       });
}

void MidiActionRegistry::setStateOverride (const juce::String& id, bool state)
{
    // There is one thread id for the whole map, so a call from a second thread moves all existing
    // overrides to that thread.
    overrideThread.store (std::this_thread::get_id());
    std::lock_guard<std::mutex> lock (overrideLock);
    stateOverrides[id] = state;
}

void MidiActionRegistry::clearStateOverrides()
{
    std::lock_guard<std::mutex> lock (overrideLock);
    stateOverrides.clear();
}

std::optional<float> MidiActionRegistry::getValue (const juce::String& id) const
{
    // An override is found before the table is consulted, so it also answers for an id that has no
    // action. The lock ends with this block, before any feedback callable runs.
    if (overrideThread.load() == std::this_thread::get_id())
    {
        std::lock_guard<std::mutex> lock (overrideLock);
        if (const auto it = stateOverrides.find (id); it != stateOverrides.end())
            return it->second ? 1.0f : 0.0f;
    }

    // The getters use findAction rather than lookUpForExecution, so decks 3 and 4 still give
    // feedback in the two-deck layout.
    const auto* action = findAction (id);
    if (action == nullptr)
        return std::nullopt;
    if (action->valueFeedback)
    {
        const float v = action->valueFeedback();
        // A NaN or infinite reading becomes 0, so callers always get a number from 0 to 1.
        return std::isfinite (v) ? juce::jlimit (0.0f, 1.0f, v) : 0.0f;
    }
    if (action->stateFeedback)
        return action->stateFeedback() ? 1.0f : 0.0f;
    return std::nullopt;
}

std::optional<bool> MidiActionRegistry::getState (const juce::String& id) const
{
    if (overrideThread.load() == std::this_thread::get_id())
    {
        std::lock_guard<std::mutex> lock (overrideLock);
        if (const auto it = stateOverrides.find (id); it != stateOverrides.end())
            return it->second;
    }

    const auto* action = findAction (id);
    if (action == nullptr)
        return std::nullopt;
    // The order is the reverse of getValue: here the on/off callable wins and the value is only
    // the fallback, compared with the threshold.
    if (action->stateFeedback)
        return action->stateFeedback();
    if (action->valueFeedback)
        return action->valueFeedback() >= feedbackStateThreshold;
    return std::nullopt;
}

std::optional<std::uint32_t> MidiActionRegistry::getColour (const juce::String& id) const
{
    const auto* action = findAction (id);
    if (action == nullptr || !action->colourFeedback)
        return std::nullopt;
    return action->colourFeedback();
}

// A callable passed in empty leaves that operation out of the action: with no release,
// executeRelease returns without an event.
void MidiActionRegistry::DeckRegistrar::addButtonAction (const juce::String& idSuffix,
                                                         const juce::String& titleSuffix,
                                                         std::function<void()> press,
                                                         std::function<void()> release,
                                                         std::function<bool()> state)
{
    Action a;
    a.id = idPrefix + idSuffix;
    a.title = titlePrefix + titleSuffix;
    a.onPress = std::move (press);
    a.onRelease = std::move (release);
    a.stateFeedback = std::move (state);
    registry.addAction (std::move (a));
}

void MidiActionRegistry::DeckRegistrar::addValueAction (const juce::String& idSuffix,
                                                        const juce::String& titleSuffix,
                                                        std::function<void (float)> handler,
                                                        std::function<float()> reader)
{
    Action a;
    a.id = idPrefix + idSuffix;
    a.title = titlePrefix + titleSuffix;
    // Of the three registrar methods only this one marks its action as continuous.
    a.continuous = true;
    a.onValue = std::move (handler);
    a.valueFeedback = std::move (reader);
    registry.addAction (std::move (a));
}

void MidiActionRegistry::DeckRegistrar::addDeltaAction (const juce::String& idSuffix,
                                                        const juce::String& titleSuffix,
                                                        std::function<void (float)> handler)
{
    // No feedback callable is set, so without an override getValue and getState return nothing for
    // these actions.
    Action a;
    a.id = idPrefix + idSuffix;
    a.title = titlePrefix + titleSuffix;
    a.onDelta = std::move (handler);
    registry.addAction (std::move (a));
}
