// The per-deck family of controller actions.

#include "controllers/midi/MidiActionRegistry.h"

#include "audio/ChannelStrip.h"
#include "audio/Deck.h"
#include "audio/DeckCommand.h"
#include "audio/FxUnit.h"
#include "audio/PadPlayer.h"

#include <algorithm>
#include <cmath>

namespace
{
// Speed factors for the pitch bend buttons, 3 percent slower or faster. The press applies one and
// the release sets the factor back to 1.0.
constexpr double pitchBendDown = 0.97;
constexpr double pitchBendUp = 1.03;
// A jog delta of 1 or more gives a factor of 1.08, and one of -1 or less gives 0.92, so a fast
// spin cannot bend the speed further.
constexpr double jogNudgeDepth = 0.08;
constexpr double jogNudgeSeconds = 0.05;
// The range from eqMinDb to eqMaxDb spans 32 dB, the number written out in eqGain. The three have
// to change together, or the feedback no longer matches the knob.
constexpr float eqMinDb = -26.0f;
constexpr float eqMaxDb = 6.0f;
constexpr float eqKillDb = -25.5f;
constexpr float trimRangeDb = 12.0f;
// Keeps log10 away from zero: a silent channel counts as -120 dB instead of minus infinity.
constexpr float normFloorGain = 0.000001f;
constexpr double minStartBrakeTime = 0.05;
// The shortest time plus this span makes 5.0 seconds, so a fully turned knob just reaches
// maxStartTime.
constexpr double startBrakeSpan = 4.95;
constexpr double maxStartTime = 5.0;
constexpr double maxBrakeTime = 8.0;
constexpr double loopSizeTolerance = 0.02;
constexpr double loopSizeMinTolerance = 0.01;
// A sample slot is the bank times this number plus the pad index.
constexpr int padsPerBank = 16;
constexpr int maxFxType = FxUnit::numTypes - 1;

// A plain load followed by a store could lose a change made by another thread in between. When the
// exchange fails it reloads current, so the next round flips the newest value.
template <typename Flag>
void toggleFlag (std::atomic<Flag>& flag) noexcept
{
    auto current = flag.load();
    while (!flag.compare_exchange_weak (current, (Flag)!current))
    {
    }
}

// The same loop for any calculation. next may run several times before one result is accepted, so
// it must not have side effects.
template <typename Value, typename Fn>
void updateAtomic (std::atomic<Value>& value, Fn next) noexcept
{
    auto current = value.load();
    while (!value.compare_exchange_weak (current, next (current)))
    {
    }
}

float dbToGain (float db) noexcept
{
    return std::pow (10.0f, db / 20.0f);
}

// Maps a knob position to a gain. 0.8125 gives 0 dB and so a gain of 1, and 1 gives +6 dB, a gain
// of about 2. At 0 the result is -26 dB, which lies below the kill limit and becomes true silence,
// as does the lowest half decibel of the travel.
float eqGain (float v) noexcept
{
    const float d = 32.0f * v + eqMinDb;
    return d <= eqKillDb ? 0.0f : dbToGain (d);
}

// The way back from a gain to a knob position, used for feedback. A gain of 1 between -12 and 12
// dB gives 0.5, and a gain of 0 is lifted to lo and gives 0. hi must be greater than lo, as the
// range is the divisor.
float normGain (float g, float lo, float hi) noexcept
{
    float d = 20.0f * std::log10 (std::max (g, normFloorGain));
    d = std::max (d, lo);
    return juce::jlimit (0.0f, 1.0f, (d - lo) / (hi - lo));
}

// Without a duration the answer is 0, which avoids a division by zero while no track is loaded.
double fractionOf (double t, double duration) noexcept
{
    return duration > 0.0 ? juce::jlimit (0.0, 1.0, t / duration) : 0.0;
}

DeckCommand makeDeckCommand (DeckCommand::Type type, double a = 0.0)
{
    DeckCommand c;
    c.type = type;
    c.a = a;
    return c;
}

// A negative stored value marks an empty slot, so a cue at position 0 still counts as set. Relaxed
// order is enough, as no other data is read on the strength of this value.
bool hotCueSet (const Deck& deck, int i) noexcept
{
    return deck.published.hotCues[(size_t)i].load (std::memory_order_relaxed) >= 0.0;
}

// Takes the shorter way round the octave. From tonic 0 to 11 the difference of 11 becomes -1, and
// from 11 to 0 the -11 becomes 1; exactly 6 stays 6. One correction is enough as long as both
// tonics lie between 0 and 11.
int keySyncShift (int tonic, int masterTonic) noexcept
{
    int f = masterTonic - tonic;
    if (f > 6)
        f -= 12;
    if (f < -6)
        f += 12;
    return f;
}

void applyJogNudge (Deck& deck, float delta)
{
    deck.nudge (1.0 + jogNudgeDepth * juce::jlimit (-1.0, 1.0, (double)delta), jogNudgeSeconds);
}
} // namespace

// Registers the actions of one deck. An entry pairs an id with lambdas for press, release or
// value, and often with a reader that drives the feedback. The lambdas hold raw pointers to the
// deck, channel, pads and effect unit, so these must outlive the registered actions. Deck and
// channel must not be null, while without pads or an effect unit those actions are simply left
// out.
void MidiActionRegistry::buildDeckActions (int deck, const MidiActionTargets& t)
{
    const auto slot = (size_t)deck;
    Deck* d = t.decks[slot];
    ChannelStrip* ch = t.channels[slot];
    PadPlayer* pads = t.padPlayers[slot];
    FxUnit* fx = t.fxUnits[slot];
    const auto number = juce::String (deck + 1);
    // deck counts from 0 but ids and titles count from 1, so deck 0 registers "deck1.play".
    // Mappings refer to actions by id, so a renamed id no longer fits the profiles that use it.
    DeckRegistrar r{ *this, "deck" + number + ".", "Deck " + number + ": " };
    auto& c = d->controls;

    // r is captured by reference, which is fine because this helper runs only during registration.
    // The inner lambdas live on and therefore copy the pointer to the flag.
    auto toggle = [&r] (const juce::String& id, const juce::String& title, std::atomic<bool>* flag)
    {
        r.addButtonAction (
            id, title, [flag] { toggleFlag (*flag); }, nullptr, [flag] { return flag->load(); });
    };

    // Transport, modes, jog and hooks.
    r.addButtonAction (
        "play", "Play/Pause", [d] { d->togglePlay(); }, nullptr,
        [d] { return d->getState() == Deck::State::Playing; });
    // Start and stop name the state they want, whereas play flips the present one.
    r.addButtonAction (
        "start", "Start", [d] { d->postCommand (makeDeckCommand (DeckCommand::Type::Play, 1.0)); }, nullptr,
        nullptr);
    r.addButtonAction (
        "stop", "Stop", [d] { d->postCommand (makeDeckCommand (DeckCommand::Type::Pause)); }, nullptr,
        nullptr);
    r.addButtonAction (
        "cue", "Cue", [d] { d->pressCue(); }, [d] { d->releaseCue(); },
        [d] { return d->controls.cueHeld.load(); });
    r.addButtonAction (
        "cue.play", "Cue abspielen",
        [d]
        {
            // Press and release go out as a pair, so the cue does not stay held once playback is
            // requested.
            d->pressCue();
            d->releaseCue();
            d->postCommand (makeDeckCommand (DeckCommand::Type::Play, 1.0));
        },
        nullptr, nullptr);
    toggle ("sync", "Sync an/aus", &c.sync);
    toggle ("keylock", "Key Lock an/aus", &c.keyLock);
    toggle ("quantize", "Quantize an/aus", &c.quantize);
    toggle ("slip", "Slip an/aus", &c.slip);
    // Handed to the message thread instead of running on the thread that triggered the action, as
    // are the cue deletions further down. The inner lambda copies the deck pointer and does not
    // depend on the outer one.
    r.addButtonAction (
        "eject", "Track auswerfen", [this, d] { runOnMessageThread ([d] { d->eject(); }); }, nullptr,
        nullptr);
    toggle ("reverse", "Reverse an/aus", &c.reverse);
    // Works while held, unlike the reverse toggle above: the press sets the flag and the release
    // clears it.
    r.addButtonAction (
        "slipreverse", "Slip Reverse", [d] { d->controls.slipReverse.store (true); },
        [d] { d->controls.slipReverse.store (false); }, [d] { return d->controls.slipReverse.load(); });
    toggle ("jog.mode", "Jog-Modus Vinyl/CDJ", &c.vinylMode);
    // 1 searches forward, -1 backward and 0 stops. Both releases store 0, so letting go of one
    // button also ends a search that the other one started.
    r.addButtonAction (
        "search.fwd", "Suchlauf vorwaerts", [d] { d->controls.search.store (1); },
        [d] { d->controls.search.store (0); }, nullptr);
    r.addButtonAction (
        "search.back", "Suchlauf rueckwaerts", [d] { d->controls.search.store (-1); },
        [d] { d->controls.search.store (0); }, nullptr);
    // An untouched wheel bends the speed for a moment. A touched one moves the scratch target by
    // delta, counted in the unit of the track position.
    r.addDeltaAction ("jog", "Jogwheel",
                      [d] (float delta)
                      {
                          if (!d->controls.jogTouch.load())
                          {
                              applyJogNudge (*d, delta);
                              return;
                          }
                          // A negative duration would put the upper limit below the lower one,
                          // which jlimit does not allow.
                          const double limit = std::max (d->published.duration.load(), 0.0);
                          // Updated in one atomic step, so ticks that arrive while the target is
                          // being changed elsewhere still add up. The target stops at both ends of
                          // the track.
                          updateAtomic (d->controls.scratchTarget, [delta, limit] (double target)
                                        { return juce::jlimit (0.0, limit, target + delta); });
                      });
    r.addDeltaAction ("jog.nudge", "Jogwheel-Rand", [d] (float delta) { applyJogNudge (*d, delta); });
    r.addButtonAction (
        "jog.touch", "Jogwheel beruehren",
        [d]
        {
            // Outside vinyl mode a touch is ignored, so the wheel goes on bending the speed.
            if (!d->controls.vinylMode.load())
                return;
            // The target is set before the touch flag. In the other order a reader could see the
            // touch together with the target of an earlier scratch and jump there.
            d->controls.scratchTarget.store (d->published.position.load());
            d->controls.jogTouch.store (true);
        },
        [d] { d->controls.jogTouch.store (false); }, [d] { return d->controls.jogTouch.load(); });

    // The hooks are optional, and without one its action does not exist. Lambdas copy the hook,
    // because t is only a reference that need not last beyond this call.
    if (t.loadSelectedTrack)
        r.addButtonAction (
            "load", "Auswahl in Deck laden", [hook = t.loadSelectedTrack, deck] { hook (deck); }, nullptr,
            nullptr);
    if (t.loadAdjacentTrack)
    {
        r.addButtonAction (
            "track.next", "Naechsten Track laden", [hook = t.loadAdjacentTrack, deck] { hook (deck, 1); },
            nullptr, nullptr);
        r.addButtonAction (
            "track.previous", "Vorherigen Track laden",
            [hook = t.loadAdjacentTrack, deck] { hook (deck, -1); }, nullptr, nullptr);
    }
    if (t.toggleHeadphoneCue)
    {
        // Stays empty when no reader was supplied; the button is then registered without a state
        // to show.
        std::function<bool()> state;
        if (t.isHeadphoneCueOn)
            state = [hook = t.isHeadphoneCueOn, deck] { return hook (deck); };
        r.addButtonAction (
            "pfl", juce::CharPointer_UTF8 ("Kopfh\xc3\xb6rer-Cue an/aus"),
            [hook = t.toggleHeadphoneCue, deck] { hook (deck); }, nullptr, state);
    }

    // Flips the band between 1 and 0 in one atomic step, which relies on the value being one of
    // these two. The state is inverted: the button lights when the band is off.
    auto kill = [&r] (const juce::String& id, const juce::String& title, std::atomic<std::uint8_t>* on)
    {
        r.addButtonAction (
            id, title, [on] { on->fetch_xor (1); }, nullptr, [on] { return on->load() == 0; });
    };
    kill ("eq.hi.kill", "EQ High Kill an/aus", &ch->highOn);
    kill ("eq.mid.kill", "EQ Mid Kill an/aus", &ch->midOn);
    kill ("eq.low.kill", "EQ Low Kill an/aus", &ch->lowOn);

    r.addButtonAction (
        "nudge.down", "Pitch Bend bremsen", [d] { d->nudge (pitchBendDown, 0.0); },
        [d] { d->nudge (1.0, 0.0); }, nullptr);
    r.addButtonAction (
        "nudge.up", "Pitch Bend beschleunigen", [d] { d->nudge (pitchBendUp, 0.0); },
        [d] { d->nudge (1.0, 0.0); }, nullptr);
    if (t.setSyncMaster)
    {
        std::function<bool()> state;
        if (t.getSyncMaster)
            state = [hook = t.getSyncMaster, deck] { return hook() == deck; };
        r.addButtonAction (
            "master", "Zum Sync-Master machen", [hook = t.setSyncMaster, deck] { hook (deck); }, nullptr,
            state);
    }

    // Hot cues, gate cues and key shifts.
    for (int n = 1; n <= Deck::numHotCues; ++n)
    {
        const int i = n - 1;
        const auto num = juce::String (n);
        // Shared by the hot cue and the gate cue of the same number, which use one slot.
        auto colour = [d, i] { return d->published.hotCueColours[(size_t)i].load(); };
        r.addButtonAction (
            "hotcue" + num, "Hotcue " + num, [d, i] { d->pressHotCue (i); }, [d, i] { d->releaseHotCue (i); },
            [d, i] { return hotCueSet (*d, i); });
        // The action has to be registered before this lookup, and under exactly this id, as the
        // result is used without a null check.
        findMutableAction (r.idPrefix + "hotcue" + num)->colourFeedback = colour;
        r.addButtonAction (
            "hotcue" + num + ".clear", juce::String (juce::CharPointer_UTF8 ("Hotcue l\xc3\xb6schen ")) + num,
            [this, d, i] { runOnMessageThread ([d, i] { d->deleteHotCue (i); }); }, nullptr, nullptr);
        // Differs from the hot cue only in what press and release do; the slot, its state and its
        // colour are the same.
        r.addButtonAction (
            "gatecue" + num, "Gate Cue " + num, [d, i] { d->pressGateCue (i); },
            [d, i] { d->releaseGateCue (i); }, [d, i] { return hotCueSet (*d, i); });
        findMutableAction (r.idPrefix + "gatecue" + num)->colourFeedback = colour;
    }
    // Zero is included and gives a button for the original key. The id carries only a minus sign,
    // as in "key.shift.-3" or "key.shift.3", while the title also shows the plus.
    for (int i = -Deck::maxKeyShift; i <= Deck::maxKeyShift; ++i)
        r.addButtonAction (
            "key.shift." + juce::String (i),
            "Key-Shift " + juce::String (i > 0 ? "+" : "") + juce::String (i),
            [d, i] { d->controls.keyShift.store (i); }, nullptr,
            [d, i] { return d->controls.keyShift.load() == i; });

    // Sample pads: the release ends the slot its press started.
    if (pads != nullptr)
    {
        for (int j = 0; j < padsPerBank; ++j)
        {
            // The lambdas keep this pointer, so the array must stay in place as long as the
            // actions exist.
            auto* started = &samplerSlot[slot][(size_t)j];
            r.addButtonAction (
                "sampler" + juce::String (j + 1), "Sampler-Pad " + juce::String (j + 1),
                [pads, j, started]
                {
                    // Bank 2 and pad index 3 give slot 35. The slot is remembered before the start
                    // event goes out, so the release can find it.
                    const int s = (int)pads->bank.load() * padsPerBank + j;
                    started->store (s);
                    pads->postEvent ({ 0, s });
                },
                [pads, j, started]
                {
                    // Takes the remembered slot and clears it in one step. If the bank changed
                    // from 2 to 0 while the pad was held, slot 35 still gets its end event instead
                    // of slot 3. Without a remembered press the current bank decides.
                    int s = started->exchange (-1);
                    if (s < 0)
                        s = (int)pads->bank.load() * padsPerBank + j;
                    pads->postEvent ({ 1, s });
                },
                [pads, j] { return pads->isPadActive (j); });
        }
    }

    // Effect unit.
    if (fx != nullptr)
    {
        r.addButtonAction (
            "fx.toggle", "Effekt an/aus", [fx] { fx->on.fetch_xor (1); }, nullptr,
            [fx] { return fx->on.load() != 0; });
        r.addValueAction (
            "fx.param1", "Effekt Parameter 1", [fx] (float v) { fx->param1.store (v); },
            [fx] { return fx->param1.load(); });
        r.addValueAction (
            "fx.param2", "Effekt Parameter 2", [fx] (float v) { fx->param2.store (v); },
            [fx] { return fx->param2.load(); });
        r.addValueAction (
            "fx.mix", "Effekt Mix", [fx] (float v) { fx->mix.store (v); }, [fx] { return fx->mix.load(); });
        r.addDeltaAction ("fx.select", "Effekt waehlen",
                          [fx] (float delta)
                          {
                              // Only the direction counts, so a fast turn still moves one effect
                              // per event. The choice stops at the first and last type and does
                              // not wrap.
                              const int step = delta > 0.0f ? 1 : (delta < 0.0f ? -1 : 0);
                              updateAtomic (
                                  fx->type, [step] (std::int32_t type)
                                  { return (std::int32_t)juce::jlimit (0, maxFxType, (int)type + step); });
                          });
        // echo2 and filter2 lead to the same types as echo and filter. They give further pads an
        // id of their own, and both pads of such a pair light together.
        const std::pair<const char*, int> padEffects[] = { { "echo", FxUnit::echo },
                                                           { "reverb", FxUnit::reverb },
                                                           { "flanger", FxUnit::flanger },
                                                           { "filter", FxUnit::filter },
                                                           { "bitcrusher", FxUnit::bitcrusher },
                                                           { "gater", FxUnit::gater },
                                                           { "echo2", FxUnit::echo },
                                                           { "filter2", FxUnit::filter } };
        for (const auto& [name, type] : padEffects)
        {
            // A plain copy, because before C++20 a lambda cannot capture a structured binding. The
            // size tables below do the same.
            const int ty = type;
            r.addButtonAction (
                juce::String ("fx.pad.") + name, juce::String ("Pad-FX ") + name,
                [fx, ty]
                {
                    // The type is set before the unit is switched on, so it does not start with
                    // the previous effect.
                    fx->type.store (ty);
                    fx->on.store (1);
                },
                [fx, ty]
                {
                    // Switches off only while its own effect is still selected. If echo is held,
                    // reverb is pressed and echo is let go, reverb keeps running.
                    if (fx->type.load() == ty)
                        fx->on.store (0);
                },
                [fx, ty] { return fx->on.load() != 0 && fx->type.load() == ty; });
        }
    }

    // Pad modes.
    const std::pair<const char*, const char*> modes[] = {
        { "hotcue", "Hot Cue" },     { "beatloop", "Beat Loop" },    { "sliploop", "Slip Loop" },
        { "beatjump", "Beat Jump" }, { "gatecue", "Gate Cue" },      { "beatloop2", "Beat Loop 2" },
        { "keyshift", "Key Shift" }, { "beatjump2", "Beat Jump 2" }, { "padfx", "Pad FX" }
    };
    // The stored mode is the position in the table above, so reordering the rows changes what a
    // number means to whoever reads it.
    auto* mode = &padMode[slot];
    for (int m = 0; m < (int)std::size (modes); ++m)
        r.addButtonAction (
            juce::String ("pad.mode.") + modes[m].first, juce::String ("Pad-Modus ") + modes[m].second,
            [mode, m] { mode->store (m); }, nullptr, [mode, m] { return mode->load() == m; });

    // Loops and saved cues.
    r.addButtonAction (
        "loop.in", "Loop In", [d] { d->loopIn(); }, nullptr, nullptr);
    r.addButtonAction (
        "loop.out", "Loop Out", [d] { d->loopOut(); }, nullptr, nullptr);
    r.addButtonAction (
        "loop.toggle", "Loop an/aus", [d] { d->toggleLoop(); }, nullptr,
        [d] { return d->published.loopActive.load(); });
    r.addButtonAction (
        "loop.halve", "Loop halbieren", [d] { d->halveLoop(); }, nullptr, nullptr);
    r.addButtonAction (
        "loop.double", "Loop verdoppeln", [d] { d->doubleLoop(); }, nullptr, nullptr);
    r.addButtonAction (
        "memory.store", "Cue/Loop speichern", [d] { d->storeMemoryCue(); }, nullptr, nullptr);
    r.addButtonAction (
        "memory.next", "Naechster gespeicherter Cue/Loop", [d] { d->jumpToNextCue(); }, nullptr, nullptr);
    r.addButtonAction (
        "memory.previous", "Vorheriger gespeicherter Cue/Loop", [d] { d->jumpToPreviousCue(); }, nullptr,
        nullptr);
    r.addButtonAction (
        "memory.delete", "Gespeicherten Cue/Loop loeschen",
        [this, d] { runOnMessageThread ([d] { d->deleteHotCueNearPlayhead(); }); }, nullptr, nullptr);
    r.addButtonAction (
        "loop.auto",
        juce::CharPointer_UTF8 ("Auto-Loop (gew\xc3\xa4hlte Gr\xc3\xb6\xc3\x9f"
                                "e)"),
        [d]
        {
            // A size of zero or less starts no loop.
            const double beats = d->controls.autoLoopBeats.load();
            if (beats > 0.0)
                d->autoLoop (beats);
        },
        nullptr, nullptr);

    // The text goes into the id and the number into the loop. Keeping both means that an id does
    // not depend on how a number is printed, and a third of a beat stays exact.
    const std::pair<const char*, double> loopSizes[] = { { "0.03125", 0.03125 },
                                                         { "0.0625", 0.0625 },
                                                         { "0.125", 0.125 },
                                                         { "0.25", 0.25 },
                                                         { "0.333333", 1.0 / 3.0 },
                                                         { "0.5", 0.5 },
                                                         { "0.75", 0.75 },
                                                         { "1", 1.0 },
                                                         { "1.5", 1.5 },
                                                         { "2", 2.0 },
                                                         { "3", 3.0 },
                                                         { "4", 4.0 },
                                                         { "5", 5.0 },
                                                         { "6", 6.0 },
                                                         { "7", 7.0 },
                                                         { "8", 8.0 },
                                                         { "9", 9.0 },
                                                         { "16", 16.0 },
                                                         { "32", 32.0 } };
    for (const auto& [text, size] : loopSizes)
    {
        const double s = size;
        r.addButtonAction (
            juce::String ("loop.") + text, juce::String ("Auto-Loop ") + text, [d, s] { d->autoLoop (s); },
            nullptr,
            [d, s]
            {
                const double bpm = d->published.bpm.load();
                // Without a tempo the length in beats cannot be worked out, so no size lights up.
                if (!d->published.loopActive.load() || bpm <= 0.0)
                    return false;
                // Seconds times beats per minute over 60: a loop from 10 s to 12 s at 120 bpm has
                // 4 beats and lights "loop.4".
                const double beats =
                    (d->published.loopEnd.load() - d->published.loopStart.load()) * bpm / 60.0;
                // The allowance is 2 percent but at least 0.01 beats: 0.08 for 4 beats, and 0.01
                // for 0.03125, where 2 percent would be far too tight. Even the two smallest sizes
                // stay clear of each other.
                return std::abs (beats - s) <= std::max (loopSizeTolerance * s, loopSizeMinTolerance);
            });
        // The loop lasts while the button is held. The state tells only whether a slip loop is
        // running, not which size it has.
        r.addButtonAction (
            juce::String ("sliploop.") + text, juce::String ("Slip-Loop ") + text,
            [d, s] { d->startSlipLoop (s); }, [d] { d->endSlipLoop(); },
            [d] { return d->published.slipLoopActive.load(); });
    }

    const std::pair<const char*, double> jumpSizes[] = { { "0.5", 0.5 }, { "1", 1.0 },   { "2", 2.0 },
                                                         { "4", 4.0 },   { "8", 8.0 },   { "16", 16.0 },
                                                         { "32", 32.0 }, { "64", 64.0 }, { "128", 128.0 } };
    for (const auto& [text, size] : jumpSizes)
    {
        const double s = size;
        r.addButtonAction (
            juce::String ("jump.back") + text,
            juce::String (juce::CharPointer_UTF8 ("Beatjump \xe2\x88\x92")) + text,
            [d, s] { d->beatJump (-s); }, nullptr, nullptr);
        r.addButtonAction (
            juce::String ("jump.fwd") + text, juce::String ("Beatjump +") + text, [d, s] { d->beatJump (s); },
            nullptr, nullptr);
    }

    // Key, tempo, position and mixer channel.
    auto* keyShift = &c.keyShift;
    // Copies of this helper live on inside the two actions, so it holds the pointer by value.
    // Steps stop at the largest shift in either direction, and quick presses are not lost, since
    // the update is atomic.
    auto stepKey = [keyShift] (int step)
    {
        updateAtomic (
            *keyShift, [step] (std::int32_t k)
            { return (std::int32_t)juce::jlimit (-Deck::maxKeyShift, Deck::maxKeyShift, (int)k + step); });
    };
    r.addButtonAction (
        "key.down",
        juce::CharPointer_UTF8 ("Key-Shift \xe2\x88\x92"
                                "1"),
        [stepKey] { stepKey (-1); }, nullptr, nullptr);
    r.addButtonAction (
        "key.up", "Key-Shift +1", [stepKey] { stepKey (1); }, nullptr, nullptr);
    r.addButtonAction (
        "key.reset",
        juce::CharPointer_UTF8 ("Key-Shift zur\xc3\xbc"
                                "cksetzen"),
        [keyShift] { keyShift->store (0); }, nullptr, nullptr);
    {
        std::function<int()> getMaster = t.getSyncMaster;
        // Copied, since the action runs long after t may be gone. Key sync therefore works with
        // the decks that were present at registration.
        std::array<Deck*, MidiActionTargets::numDecks> decksAtRegistration = t.decks;
        r.addButtonAction (
            "key.sync", "Key Sync",
            [d, getMaster, decksAtRegistration]
            {
                const int tonic = d->published.tonic.load();
                // A negative tonic means that the key is not known; the shift then stays as it is.
                if (tonic < 0 || !getMaster)
                    return;
                const int m = getMaster();
                // The hook may report no master or a slot without a deck, so the index is checked
                // before it is used.
                if (m < 0 || m >= MidiActionTargets::numDecks || decksAtRegistration[(size_t)m] == nullptr)
                    return;
                const int masterTonic = decksAtRegistration[(size_t)m]->published.tonic.load();
                if (masterTonic < 0)
                    return;
                // Replaces an earlier shift rather than adding to it. If the deck is the master
                // itself, the result is 0.
                d->controls.keyShift.store (keySyncShift (tonic, masterTonic));
            },
            nullptr, nullptr);
    }
    r.addButtonAction (
        "pitch.reset",
        juce::CharPointer_UTF8 ("Pitch zur\xc3\xbc"
                                "cksetzen"),
        [d] { d->setTempoRatio (1.0); }, nullptr, nullptr);
    r.addButtonAction (
        "pitch.range", "Pitch-Bereich wechseln",
        [d]
        {
            updateAtomic (d->controls.pitchRangePercent,
                          [] (std::int32_t range) {
                              // Cycles 6, 10, 16, 100 and back to 6. The limits lie between these
                              // values, so any other range also finds its way into the cycle: 8
                              // goes to 16.
                              return (std::int32_t) (range < 8 ? 10 : range < 13 ? 16 : range < 50 ? 100 : 6);
                          });
        },
        nullptr, nullptr);
    r.addValueAction (
        "pitch", "Pitch-Fader",
        [d] (float v)
        {
            const double range = d->controls.pitchRangePercent.load();
            // The middle of the fader is the original tempo. At 0.75 with a range of 10 percent
            // the ratio is 1 + 0.5 * 10 / 100 = 1.05. The limits of the deck apply last, as a
            // range of 100 percent would reach down to a ratio of 0.
            d->setTempoRatio (juce::jlimit (Deck::minTempoRatio, Deck::maxTempoRatio,
                                            1.0 + (2.0 * (double)v - 1.0) * range / 100.0));
        },
        [d]
        {
            // The small floor keeps the division valid for a range of 0. A ratio of 1.05 gives
            // 0.75 at 10 percent but 0.525 at 100, so the reported position moves when the range
            // is switched.
            const double range = std::max ((double)d->controls.pitchRangePercent.load(), 0.0001);
            const double ratio = d->controls.tempoRatioInput.load();
            return (float)juce::jlimit (0.0, 1.0, ((ratio - 1.0) * 100.0 / range + 1.0) * 0.5);
        });
    r.addValueAction (
        "position", "Trackposition", [d] (float v) { d->seekNormalised (v); },
        [d] { return (float)fractionOf (d->published.position.load(), d->published.duration.load()); });
    // Has no setter; like "loaded" below, it exists only to be read for feedback.
    r.addValueAction (
        "cue.position", "Cue-Position", nullptr,
        [d] { return (float)fractionOf (d->published.mainCue.load(), d->published.duration.load()); });
    // A track that is still loading does not count as loaded, so the light comes on once the deck
    // has left both states.
    r.addButtonAction ("loaded", "Track geladen", nullptr, nullptr,
                       [d]
                       {
                           const auto s = d->getState();
                           return s != Deck::State::Empty && s != Deck::State::Loading;
                       });
    r.addValueAction (
        "vinyl.brake", "Vinyl Start/Brake-Zeit",
        [d] (float v)
        {
            // The middle position gives 0.05 + 4.95 * 0.5 = 2.525 seconds, used for both starting
            // and stopping.
            const double time = minStartBrakeTime + startBrakeSpan * v;
            d->controls.startTime.store (juce::jlimit (minStartBrakeTime, maxStartTime, time));
            d->controls.stopTime.store (juce::jlimit (minStartBrakeTime, maxBrakeTime, time));
        },
        [d]
        {
            // Reads the stop time only. One above 5 seconds, beyond the reach of the knob, shows
            // as fully turned.
            return (float)juce::jlimit (0.0, 1.0,
                                        (d->controls.stopTime.load() - minStartBrakeTime) / startBrakeSpan);
        });
    // Squaring gives finer control at the quiet end: half way up is a gain of 0.25, and the square
    // root brings back 0.5. The max keeps a negative gain from turning into NaN.
    r.addValueAction (
        "volume", "Kanal-Fader", [ch] (float v) { ch->volume.store (v * v); },
        [ch] { return std::sqrt (std::max (ch->volume.load(), 0.0f)); });
    // The middle is 0 dB, so a gain of 1; the ends are -12 dB, about 0.25, and +12 dB, about 4.
    r.addValueAction (
        "trim", "Trim", [ch] (float v) { ch->trim.store (dbToGain (2.0f * trimRangeDb * v - trimRangeDb)); },
        [ch] { return normGain (ch->trim.load(), -trimRangeDb, trimRangeDb); });
    // Sets the gain of a band and leaves the kill switch alone, so the knob setting survives a
    // kill. Positions so low that eqGain returns silence read back as 0.
    auto eqBand = [&r] (const juce::String& id, const juce::String& title, std::atomic<float>* gain)
    {
        r.addValueAction (
            id, title, [gain] (float v) { gain->store (eqGain (v)); },
            [gain] { return normGain (gain->load(), eqMinDb, eqMaxDb); });
    };
    eqBand ("eq.hi", "EQ High", &ch->eqHigh);
    eqBand ("eq.mid", "EQ Mid", &ch->eqMid);
    eqBand ("eq.low", "EQ Low", &ch->eqLow);
    // Maps 0 to 1 onto -1 to 1, so the middle of the knob stores 0; the reader reverses this.
    r.addValueAction (
        "filter", "Filter", [ch] (float v) { ch->filter.store (2.0f * v - 1.0f); },
        [ch] { return (ch->filter.load() + 1.0f) * 0.5f; });
}
