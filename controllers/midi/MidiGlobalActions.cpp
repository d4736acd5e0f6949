// Master section, crossfader assignment, browser, all-deck and selected-deck actions.

#include "controllers/midi/MidiActionRegistry.h"

#include "audio/Deck.h"
#include "audio/DeckCommand.h"
#include "audio/FxUnit.h"

#include <algorithm>
#include <cmath>

namespace
{
// Fader travel of the master action in decibels: position 0 gives -24 dB and position 1 gives -24
// + 30 = +6 dB. The bottom is therefore a gain of about 0.063, not silence, and unity gain sits at
// 0.8.
constexpr float masterMinDb = -24.0f;
constexpr float masterSpanDb = 30.0f;
// Floor applied before the logarithm, so a gain of zero reads as -120 dB instead of minus
// infinity.
constexpr float minMeasuredGain = 0.000001f;
// Both comparisons against these edges are strict, so 0.25 and 0.75 themselves still select THRU.
constexpr float assignLowerEdge = 0.25f;
constexpr float assignUpperEdge = 0.75f;
constexpr std::int32_t assignA = 0;
constexpr std::int32_t assignThru = 1;
constexpr std::int32_t assignB = 2;
// Far beyond any list a controller scrolls in one message; keeps the int conversion defined.
constexpr double maxBrowserSteps = 10000.0;
// One sixteenth of the range: sixteen presses take a parameter from 0 to 1.
constexpr float fxParamStep = 0.0625f;

// Lock-free read-modify-write. When another thread changes the value first, compare_exchange_weak
// reloads current and next runs again on the fresh value, so no update is lost. The exchange may
// also fail spuriously, so next can run several times and must have no side effects.
template <typename Value, typename Fn>
void updateAtomic (std::atomic<Value>& value, Fn next) noexcept
{
    auto current = value.load();
    while (!value.compare_exchange_weak (current, next (current)))
    {
    }
}

// Inverts a flag in one atomic step; a separate load and store could swallow one of two
// simultaneous toggles. The cast lets it serve integer flags as well as bool, with any nonzero
// value turning into 0.
template <typename Flag>
void toggleFlag (std::atomic<Flag>& flag) noexcept
{
    auto current = flag.load();
    while (!flag.compare_exchange_weak (current, (Flag)!current))
    {
    }
}
} // namespace

// Turns a relative controller movement into whole list rows. NaN and infinities give 0, because
// converting them to int is undefined. In the default rounding mode halves go to the even
// neighbour: 0.5 gives 0, 1.5 gives 2.
int MidiActionRegistry::browserSteps (float delta) noexcept
{
    if (!std::isfinite (delta))
        return 0;
    return (int)std::nearbyint (juce::jlimit (-maxBrowserSteps, maxBrowserSteps, (double)delta));
}

// Clamps on reading and leaves the stored selection alone. With deck index 3 selected and only two
// decks in the layout this returns 1; once four decks are back, it returns 3 again. deckCount must
// be at least 1, otherwise the upper bound drops below zero and the result is no valid index.
int MidiActionRegistry::resolveSelectedDeck() const noexcept
{
    return juce::jlimit (0, deckCount.load() - 1, selectedDeck.load());
}

// Registers the actions once, while the closures stored in them do their work later, at each
// controller event. Those closures hold raw pointers, copied hooks and this, but never t itself,
// so the pointed-to targets and the registry must outlive the actions. A missing optional target
// means its action is not registered at all.
void MidiActionRegistry::buildGlobalActions (const MidiActionTargets& t)
{
    // Registers the bare action first and then looks it up by id, so addAction sees it without any
    // handlers. Callers fill the returned reference straight away and never keep it across another
    // add.
    auto add = [this] (const juce::String& id, const juce::String& title, bool continuous) -> Action&
    {
        Action a;
        a.id = id;
        a.title = title;
        a.continuous = continuous;
        addAction (std::move (a));
        return *findMutableAction (id);
    };
    auto addValue = [&add] (const juce::String& id, const juce::String& title,
                            std::function<void (float)> set, std::function<float()> read)
    {
        auto& a = add (id, title, true);
        a.onValue = std::move (set);
        a.valueFeedback = std::move (read);
    };
    auto addButton = [&add] (const juce::String& id, const juce::String& title, std::function<void()> press,
                             std::function<bool()> state)
    {
        auto& a = add (id, title, false);
        a.onPress = std::move (press);
        a.stateFeedback = std::move (state);
    };

    // The controller position is stored unchanged, so feedback is a plain load.
    if (auto* xf = t.crossfader)
        addValue (
            "global.crossfader", "Global: Crossfader", [xf] (float v) { xf->store (v); },
            [xf] { return xf->load(); });
    if (auto* master = t.masterGain)
        addValue (
            "global.master", "Global: Master-Gain",
            [master] (float v)
            { master->store (std::pow (10.0f, (v * masterSpanDb + masterMinDb) / 20.0f)); },
            [master]
            {
                // Inverse of the curve above: a gain of 1.0 is 0 dB, and (0 + 24) / 30 gives 0.8.
                // Gains below -24 dB report 0 and gains above +6 dB report 1, which keeps the
                // feedback within the controller's range.
                const float db =
                    std::max (20.0f * std::log10 (std::max (master->load(), minMeasuredGain)), masterMinDb);
                return juce::jlimit (0.0f, 1.0f, (db - masterMinDb) / masterSpanDb);
            });
    if (auto* mix = t.monitorMix)
        addValue (
            "global.monitor.mix", juce::CharPointer_UTF8 ("Global: Kopfh\xc3\xb6rer Cue/Master"),
            [mix] (float v) { mix->store (v); }, [mix] { return mix->load(); });
    // A square-law curve gives finer control at low levels: position 0.5 stores a gain of 0.25,
    // and the square root brings it back to 0.5. The max keeps a negative gain from producing NaN.
    if (auto* gain = t.monitorGain)
        addValue (
            "global.monitor.gain", juce::CharPointer_UTF8 ("Global: Kopfh\xc3\xb6rer-Lautst\xc3\xa4rke"),
            [gain] (float v) { gain->store (v * v); },
            [gain] { return std::sqrt (std::max (gain->load(), 0.0f)); });

    // Runs over every deck slot, not just the current layout, since actions are built once while
    // deckCount can change later.
    for (int deck = 0; deck < MidiActionTargets::numDecks; ++deck)
    {
        auto* assign = t.crossfaderAssign[(size_t)deck];
        if (assign == nullptr)
            continue;
        const auto n = juce::String (deck + 1);
        addValue (
            "deck" + n + ".crossfader.assign", "Deck " + n + ": Crossfader-Zuweisung A/THRU/B",
            [assign] (float v)
            { assign->store (v < assignLowerEdge ? assignA : (v > assignUpperEdge ? assignB : assignThru)); },
            [assign]
            {
                // Each state reports a position that lies inside its own input zone, so sending 0,
                // 0.5 or 1 back in selects the same assignment again.
                const auto a = assign->load();
                return a == assignA ? 0.0f : (a == assignB ? 1.0f : 0.5f);
            });
    }

    if (t.browserMove)
    {
        auto& a = add ("browser.move", "Browser: Auswahl bewegen", false);
        a.onDelta = [hook = t.browserMove] (float delta)
        {
            // Deltas that round to zero never reach the hook. The fraction is not carried over, so
            // two movements of 0.4 leave the selection where it is.
            if (const int steps = browserSteps (delta); steps != 0)
                hook (steps);
        };
    }
    auto browserButton =
        [&addButton] (const juce::String& id, const juce::String& title, const std::function<void()>& hook)
    {
        if (hook)
            addButton (id, title, hook, nullptr);
    };
    browserButton ("browser.activate", "Browser: Auswahl oeffnen", t.browserActivate);
    browserButton ("browser.back", "Browser: Zurueck", t.browserBack);
    browserButton ("browser.filter", "Browser: Trackfilter", t.browserFilter);
    browserButton ("browser.tag", "Browser: Track markieren", t.browserTag);

    // Locals that the stored closures can capture by value in place of the reference parameter t.
    const auto decks = t.decks;
    const auto units = t.fxUnits;

    // All decks at once, over the decks of the current layout.
    auto allDecks = [&addButton, this, decks] (const juce::String& id, const juce::String& title,
                                               std::atomic<bool> Deck::Controls::*flag)
    {
        // Empty slots are skipped, so only existing decks count. deckCount is read on each call,
        // which lets the answer follow a layout change.
        auto allOn = [this, decks, flag]
        {
            for (int i = 0; i < deckCount.load(); ++i)
                if (auto* d = decks[(size_t)i]; d != nullptr && !(d->controls.*flag).load())
                    return false;
            return true;
        };
        addButton (
            id, title,
            [this, decks, flag, allOn]
            {
                // The target is fixed before the loop. Asking again for each deck would break
                // switching off: with two decks on, clearing the first makes allOn false and the
                // second would stay on. A mixed state such as on/off/on first turns everything on,
                // and the next press turns everything off.
                const bool target = !allOn();
                for (int i = 0; i < deckCount.load(); ++i)
                    if (auto* d = decks[(size_t)i])
                        (d->controls.*flag).store (target);
            },
            allOn);
    };
    allDecks ("global.sync.all", "Global: Sync fuer alle Decks", &Deck::Controls::sync);
    allDecks ("global.quantize.all", "Global: Quantize fuer alle Decks", &Deck::Controls::quantize);
    addButton (
        "global.stop.all", "Global: Alle Decks stoppen",
        [this, decks]
        {
            // An explicit Pause command, not the toggle that the play action uses, so the request
            // is the same for every deck whatever its state.
            DeckCommand pause;
            pause.type = DeckCommand::Type::Pause;
            for (int i = 0; i < deckCount.load(); ++i)
                if (auto* d = decks[(size_t)i])
                    d->postCommand (pause);
        },
        nullptr);

    for (int i = 0; i < MidiActionTargets::numDecks; ++i)
        addButton (
            "global.deck.select" + juce::String (i + 1), "Global: Aktives Deck " + juce::String (i + 1),
            [this, i]
            {
                // Select actions exist for every slot, but a press for a deck outside the current
                // layout is ignored.
                if (i < deckCount.load())
                    selectedDeck.store (i);
            },
            [this, i] { return selectedDeck.load() == i; });
    addButton (
        "global.deck.next", "Global: Naechstes aktives Deck",
        [this]
        {
            // The count is captured once, so the clamp and the wrap agree even when the update is
            // retried. With two decks and a stale index of 3, the clamp gives 1 and the step wraps
            // to 0.
            updateAtomic (selectedDeck, [count = deckCount.load()] (int s)
                          { return (juce::jlimit (0, count - 1, s) + 1) % count; });
        },
        nullptr);
    addButton (
        "global.deck.previous", "Global: Vorheriges aktives Deck",
        [this]
        {
            // Adding count before the remainder keeps the operand non-negative, because -1 % 4 is
            // -1 in C++. From deck 0 of four: (0 - 1 + 4) % 4 = 3.
            updateAtomic (selectedDeck, [count = deckCount.load()] (int s)
                          { return (juce::jlimit (0, count - 1, s) - 1 + count) % count; });
        },
        nullptr);

    // The selected deck is resolved on every call.
    auto selDeck = [this, decks] { return decks[(size_t)resolveSelectedDeck()]; };
    // Wraps deck handlers so that each looks up its deck at the moment of the event, and does
    // nothing if the slot is empty. Passing nullptr for release or state leaves that handler unset
    // on the action.
    auto selected = [&add, selDeck] (const juce::String& idSuffix, const juce::String& titleSuffix,
                                     std::function<void (Deck&)> press, std::function<void (Deck&)> release,
                                     std::function<bool (Deck&)> state)
    {
        auto& a = add ("selected." + idSuffix, "Aktives Deck: " + titleSuffix, false);
        a.onPress = [selDeck, press]
        {
            if (auto* d = selDeck())
                press (*d);
        };
        if (release)
            a.onRelease = [selDeck, release]
            {
                if (auto* d = selDeck())
                    release (*d);
            };
        if (state)
            a.stateFeedback = [selDeck, state]
            {
                auto* d = selDeck();
                // An empty slot reports off.
                return d != nullptr && state (*d);
            };
    };

    selected (
        "play", "Play/Pause", [] (Deck& d) { d.togglePlay(); }, nullptr,
        [] (Deck& d) { return d.getState() == Deck::State::Playing; });
    selected (
        "stop", "Stop",
        [] (Deck& d)
        {
            DeckCommand pause;
            pause.type = DeckCommand::Type::Pause;
            d.postCommand (pause);
        },
        nullptr, nullptr);
    selected (
        "sync", "Sync an/aus", [] (Deck& d) { toggleFlag (d.controls.sync); }, nullptr,
        [] (Deck& d) { return d.controls.sync.load(); });
    selected (
        "quantize", "Quantize an/aus", [] (Deck& d) { toggleFlag (d.controls.quantize); }, nullptr,
        [] (Deck& d) { return d.controls.quantize.load(); });
    selected (
        "loop.toggle", "Loop an/aus", [] (Deck& d) { d.toggleLoop(); }, nullptr,
        [] (Deck& d) { return d.published.loopActive.load(); });
    selected (
        "cue", "Cue", [] (Deck& d) { d.pressCue(); }, [] (Deck& d) { d.releaseCue(); },
        [] (Deck& d) { return d.controls.cueHeld.load(); });
    // The deck is chosen at the press, and its pointer travels with the queued call, so a
    // selection change before the call runs cannot redirect the eject to another deck.
    selected (
        "eject", "Track auswerfen", [this] (Deck& d) { runOnMessageThread ([dp = &d] { dp->eject(); }); },
        nullptr, nullptr);
    selected (
        "loop.in", "Loop In", [] (Deck& d) { d.loopIn(); }, nullptr, nullptr);
    selected (
        "loop.out", "Loop Out", [] (Deck& d) { d.loopOut(); }, nullptr, nullptr);
    for (int n = 1; n <= Deck::numHotCues; ++n)
    {
        // Ids and titles count from 1, deck calls from 0: "selected.hotcue1" addresses index 0. In
        // the feedback a negative position means unset, so a cue at exactly 0.0 counts as set.
        const int i = n - 1;
        selected (
            "hotcue" + juce::String (n), "Hotcue " + juce::String (n), [i] (Deck& d) { d.pressHotCue (i); },
            [i] (Deck& d) { d.releaseHotCue (i); },
            [i] (Deck& d) { return d.published.hotCues[(size_t)i].load() >= 0.0; });
    }

    if (t.loadSelectedTrack)
        addButton (
            "selected.load", "Aktives Deck: Auswahl laden",
            [this, hook = t.loadSelectedTrack] { hook (resolveSelectedDeck()); }, nullptr);
    if (t.setSyncMaster)
    {
        // Stays empty when no getter is supplied; the button is then registered without state
        // feedback.
        std::function<bool()> state;
        if (t.getSyncMaster)
            state = [this, hook = t.getSyncMaster] { return hook() == resolveSelectedDeck(); };
        addButton (
            "selected.master", "Aktives Deck: Sync-Master",
            [this, hook = t.setSyncMaster] { hook (resolveSelectedDeck()); }, state);
    }
    if (t.toggleHeadphoneCue)
    {
        std::function<bool()> state;
        if (t.isHeadphoneCueOn)
            state = [this, hook = t.isHeadphoneCueOn] { return hook (resolveSelectedDeck()); };
        addButton (
            "selected.pfl", "Aktives Deck: Kopfhoerer-Cue",
            [this, hook = t.toggleHeadphoneCue] { hook (resolveSelectedDeck()); }, state);
    }

    // The selected deck's effect unit.
    auto selUnit = [this, units] { return units[(size_t)resolveSelectedDeck()]; };
    addButton (
        "selected.fx.toggle", "Aktives Deck: Effekt an/aus",
        [selUnit]
        {
            // Flips the lowest bit atomically, which works as a toggle as long as on holds just 0
            // or 1.
            if (auto* fx = selUnit())
                fx->on.fetch_xor (1);
        },
        [selUnit]
        {
            auto* fx = selUnit();
            return fx != nullptr && fx->on.load() != 0;
        });
    // Gives one parameter both an absolute and a relative input. The absolute value is stored as
    // received, while a relative step is added to the current value and clamped to 0..1 inside the
    // atomic update.
    auto fxParam =
        [&add, selUnit] (const juce::String& id, const juce::String& title, std::atomic<float> FxUnit::*param)
    {
        auto& a = add (id, title, true);
        a.onValue = [selUnit, param] (float v)
        {
            if (auto* fx = selUnit())
                (fx->*param).store (v);
        };
        a.onDelta = [selUnit, param] (float delta)
        {
            if (auto* fx = selUnit())
                updateAtomic (fx->*param, [delta] (float p) { return juce::jlimit (0.0f, 1.0f, p + delta); });
        };
        a.valueFeedback = [selUnit, param]
        {
            auto* fx = selUnit();
            return fx != nullptr ? (fx->*param).load() : 0.0f;
        };
    };
    fxParam ("selected.fx.param1", "Aktives Deck: Effekt Parameter 1", &FxUnit::param1);
    fxParam ("selected.fx.param2", "Aktives Deck: Effekt Parameter 2", &FxUnit::param2);
    fxParam ("selected.fx.mix", "Aktives Deck: Effekt Mix", &FxUnit::mix);

    // The strings become part of the action ids, for example "selected.fx.type.echo", so changing
    // one breaks any mapping that refers to the old id.
    const std::pair<const char*, int> types[] = {
        { "echo", FxUnit::echo },     { "reverb", FxUnit::reverb },         { "flanger", FxUnit::flanger },
        { "filter", FxUnit::filter }, { "bitcrusher", FxUnit::bitcrusher }, { "gater", FxUnit::gater }
    };
    for (const auto& [name, type] : types)
    {
        // A plain copy, because lambdas cannot capture structured bindings before C++20.
        const int ty = type;
        const auto word =
            juce::String (name).substring (0, 1).toUpperCase() + juce::String (name).substring (1);
        addButton (
            juce::String ("selected.fx.type.") + name, "Aktives Deck: Effekt " + word,
            [selUnit, ty]
            {
                // Sets the type outright; pressing the same button again changes nothing and does
                // not switch the effect off.
                if (auto* fx = selUnit())
                    fx->type.store (ty);
            },
            [selUnit, ty]
            {
                auto* fx = selUnit();
                return fx != nullptr && fx->type.load() == ty;
            });
    }
    // Shares the clamped atomic update with the relative input: 0.5 steps up to 0.5625, and 0.98
    // stops at 1.
    auto stepParam1 = [selUnit] (float step)
    {
        if (auto* fx = selUnit())
            updateAtomic (fx->param1, [step] (float p) { return juce::jlimit (0.0f, 1.0f, p + step); });
    };
    addButton (
        "selected.fx.param1.down", "Aktives Deck: Effektzeit kleiner",
        [stepParam1] { stepParam1 (-fxParamStep); }, nullptr);
    // The literal is split because a hex escape takes every hex digit that follows; joined up, the
    // "e" of "er" would be read as part of \x9f.
    addButton (
        "selected.fx.param1.up",
        juce::CharPointer_UTF8 ("Aktives Deck: Effektzeit gr\xc3\xb6\xc3\x9f"
                                "er"),
        [stepParam1] { stepParam1 (fxParamStep); }, nullptr);
}
