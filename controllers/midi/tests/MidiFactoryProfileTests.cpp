// The factory profiles against the makers' message lists, written out here as data: every row
// and field in order, then sanitising with the real registry and a trip through the file format.

#include "controllers/midi/ControllerXml.h"
#include "controllers/midi/MidiControllerProfileLibrary.h"
#include "controllers/midi/MidiFactoryProfiles.h"
#include "controllers/midi/tests/ProfileTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using P = MidiControllerProfile;

constexpr int note = P::messageNote;
constexpr int cc = P::messageCc;
constexpr int automatic = P::modeAutomatic;
constexpr int absolute = P::modeAbsolute;
constexpr int inverted = P::modeInverted;
constexpr int binaryOffset = P::modeRelativeBinaryOffset;
constexpr int twosComplement = P::modeRelativeTwosComplement;
constexpr int centred = P::modeCenteredVelocity;
// One step of a 7-bit controller: 127 steps cover the range 0 to 1. Rows that leave the step out
// carry this value, so it has to match what the factory profiles put in the same rows.
constexpr float defaultStep = 1.0f / 127.0f;

// One listed row. In texts "%" stands for the deck prefix ("deck2.") and "#" for the deck number.
struct Row
{
    const char* id;
    int type;
    int number;
    int mode = automatic;
    bool pickup = false;
    float step = defaultStep;
    // Stays -1 for a row without a second controller for the low bits. Of all the rows here only
    // the XDJ-AZ pitch row passes another number, 32.
    int lsb = -1;
};

juce::String expand (const juce::String& text, int deck)
{
    // "%loop.in" for deck 2 becomes "deck2.loop.in", "global.deck.select#" for deck 3 becomes
    // "global.deck.select3". A text without either mark comes back unchanged, which is why the
    // global rows can pass deck 0.
    return text.replace ("%", "deck" + juce::String (deck) + ".").replace ("#", juce::String (deck));
}

// Channel and deck are separate arguments because they part ways on the XDJ-AZ: its pads use
// channels 6 to 13 and its mixer channel 5, while the action ids still name decks 1 to 4. The
// condition goes through the same expansion as the id, so "!action:%slip" names the slip action of
// the row's own deck.
P::Mapping mapping (const Row& r, int channel, int deck, const juce::String& when = {})
{
    P::Mapping m;
    m.type = r.type;
    m.channel = channel;
    m.number = r.number;
    m.mode = r.mode;
    m.takeover = r.pickup ? P::takeoverPickup : P::takeoverNone;
    m.step = r.step;
    m.lsb = r.lsb;
    m.action = expand (r.id, deck);
    m.when = expand (when, deck);
    return m;
}

// Expands id and condition as mapping() does. The fields only a few rows need, such as lsb,
// scaleMax, hidden and visibleWhen, keep their defaults here and are set by the caller on the
// returned object.
P::FeedbackOutput output (const juce::String& id, int channel, int number, int value, int deck,
                          const juce::String& when = {}, double rate = 30.0)
{
    P::FeedbackOutput f;
    f.channel = channel;
    f.number = number;
    f.value = value;
    f.action = expand (id, deck);
    f.when = expand (when, deck);
    f.maxRateHz = rate;
    return f;
}

// The per-deck common block; the number columns of the CDJ and the XDJ-AZ calls.
struct CommonRow
{
    const char* suffix;
    int type;
    int cdj;
    int xdj;
};
const CommonRow commonBlock[] = {
    { "%play", note, 0, 0 },         { "%cue", note, 1, 1 },      { "%keylock", note, 11, 17 },
    { "%sync", note, 22, 31 },       { "%master", note, 21, 30 }, { "%quantize", note, 6, 26 },
    { "%slip", note, 7, 44 },        { "%loop.in", note, 35, 6 }, { "%loop.out", note, 36, 7 },
    { "%loop.toggle", note, 37, 8 },
};

// Added once per deck on that deck's own channel. The browser ids carry no deck prefix, so the
// same browser action ends up mapped four times, once on each of channels 1 to 4.
const Row cdjExtras[] = {
    { "%jog.nudge", cc, 48, centred, false, 3.0f },
    { "%jog.touch", note, 23 },
    { "%position", cc, 28, absolute },
    { "browser.move", cc, 79, twosComplement, false, 1.0f },
    { "browser.activate", note, 17 },
    { "browser.back", note, 18 },
    { "browser.tag", note, 19 },
    { "browser.filter", note, 20 },
    { "%search.fwd", note, 2 },
    { "%search.back", note, 3 },
    { "%track.next", note, 4 },
    { "%track.previous", note, 5 },
    { "%pitch.reset", note, 9 },
    { "%pitch.range", note, 10 },
    { "%jog.mode", note, 12 },
    { "%vinyl.brake", cc, 30, absolute, true },
    { "%memory.store", note, 13 },
    { "%memory.next", note, 14 },
    { "%memory.previous", note, 15 },
    { "%memory.delete", note, 16 },
    { "%slipreverse", note, 24 },
    { "%reverse", note, 25 },
    { "%key.sync", note, 72 },
    { "%hotcue1", note, 27 },
    { "%hotcue2", note, 28 },
    { "%hotcue3", note, 29 },
    { "%hotcue4", note, 30 },
    { "%hotcue5", note, 31 },
    { "%hotcue6", note, 32 },
    { "%hotcue7", note, 33 },
    { "%hotcue8", note, 34 },
};

// Notes 38 to 47 in rising order, each loop twice as long as the one before. This table carries no
// condition, unlike the two that take its place for the CDJ-3000X.
const Row cdj3000Loops[] = { { "%loop.0.0625", note, 38 }, { "%loop.0.125", note, 39 },
                             { "%loop.0.25", note, 40 },   { "%loop.0.5", note, 41 },
                             { "%loop.1", note, 42 },      { "%loop.2", note, 43 },
                             { "%loop.4", note, 44 },      { "%loop.8", note, 45 },
                             { "%loop.16", note, 46 },     { "%loop.32", note, 47 } };
const Row cdj3000XBeatLoops[] = { { "%loop.0.25", note, 40 }, { "%loop.0.5", note, 41 },
                                  { "%loop.1", note, 42 },    { "%loop.2", note, 43 },
                                  { "%loop.4", note, 44 },    { "%loop.8", note, 45 },
                                  { "%loop.16", note, 46 },   { "%loop.32", note, 47 } };
// Shares notes 40 to 43 with the beat loops above and 48 and 49 with the odd loops below. The
// pairs stay apart only through opposite slip conditions in expectedCdj: note 41 on deck 1 is
// deck1.loop.0.5 with slip off and deck1.sliploop.0.5 with slip on.
const Row cdj3000XSlipLoops[] = { { "%sliploop.0.0625", note, 38 },   { "%sliploop.0.125", note, 39 },
                                  { "%sliploop.0.25", note, 40 },     { "%sliploop.0.5", note, 41 },
                                  { "%sliploop.1", note, 42 },        { "%sliploop.2", note, 43 },
                                  { "%sliploop.0.333333", note, 48 }, { "%sliploop.0.75", note, 49 } };
// Kept apart from oddLoops because the CDJ-3000X needs a slip condition on just these two notes,
// which its slip loops use as well.
const Row oddLoopsConditioned[] = { { "%loop.0.333333", note, 48 }, { "%loop.0.75", note, 49 } };
const Row oddLoops[] = { { "%loop.3", note, 50 },   { "%loop.6", note, 51 }, { "%loop.9", note, 52 },
                         { "%loop.1.5", note, 76 }, { "%loop.5", note, 77 }, { "%loop.7", note, 78 } };
// The position in this list decides the note: entry i sits on note 54 + i, so the list covers 54
// to 71 and order matters. The 16-beat jumps are listed twice on purpose, at 54 and 55 and again
// at 66 and 67.
const char* const jumps[] = { "%jump.fwd16",  "%jump.back16", "%jump.fwd0.5", "%jump.back0.5", "%jump.fwd1",
                              "%jump.back1",  "%jump.fwd2",   "%jump.back2",  "%jump.fwd4",    "%jump.back4",
                              "%jump.fwd8",   "%jump.back8",  "%jump.fwd16",  "%jump.back16",  "%jump.fwd32",
                              "%jump.back32", "%jump.fwd64",  "%jump.back64" };
const Row keys[] = { { "%key.up", note, 73 }, { "%key.down", note, 74 }, { "%key.reset", note, 75 } };

void addCommon (P& p, int channel, int deck, bool xdj)
{
    for (const auto& r : commonBlock)
        p.mappings.push_back (mapping ({ r.suffix, r.type, xdj ? r.xdj : r.cdj }, channel, deck));
    // The XDJ-AZ sends pitch as a controller pair, CC 0 with CC 32 for the low bits, while the CDJ
    // uses CC 29 alone. Both use pickup, and the row sits after the common notes and before the
    // jog, an order the comparison relies on.
    p.mappings.push_back (
        mapping ({ "%pitch", cc, xdj ? 0 : 29, absolute, true, defaultStep, xdj ? 32 : -1 }, channel, deck));
    // The two jogs differ in encoding as well as number, so mode and step change together: centred
    // velocity with step 5 for the CDJ, binary offset with step 0.0015 for the XDJ-AZ.
    p.mappings.push_back (xdj ? mapping ({ "%jog", cc, 34, binaryOffset, false, 0.0015f }, channel, deck)
                              : mapping ({ "%jog", cc, 16, centred, false, 5.0f }, channel, deck));
}

// Taking the table by reference to an array keeps its length in the type, so a table can gain rows
// without a count being changed here. The optional condition applies to all rows of the call.
template <size_t n>
void addRows (P& p, const Row (&rows)[n], int channel, int deck, const juce::String& when = {})
{
    for (const auto& r : rows)
        p.mappings.push_back (mapping (r, channel, deck, when));
}

// Builds both CDJ lists, with x choosing the CDJ-3000X. Deck and channel are the same number here.
// One deck comes to 12 common rows, 31 extras, the loops, 2 and 6 odd loops, 18 jumps and 3 key
// rows, appended in the order the generator has to produce them.
P expectedCdj (bool x)
{
    P p;
    for (int deck = 1; deck <= 4; ++deck)
    {
        addCommon (p, deck, deck, false);
        addRows (p, cdjExtras, deck, deck);
        if (!x)
            addRows (p, cdj3000Loops, deck, deck);
        else
        {
            // With slip off the notes play normal loops, with slip on the slip loops. Notes 38 and
            // 39 exist only in the slip table and 44 to 47 only in the beat loop table, so these
            // do nothing in the other slip state.
            addRows (p, cdj3000XBeatLoops, deck, deck, "!action:%slip");
            addRows (p, cdj3000XSlipLoops, deck, deck, "action:%slip=1");
        }
        // The CDJ-3000 gets an empty condition, which mapping() stores as an empty text, the same
        // as passing none.
        addRows (p, oddLoopsConditioned, deck, deck, x ? "!action:%slip" : "");
        addRows (p, oddLoops, deck, deck);
        // The bound is the length of jumps, written by hand. Change both together, or new entries
        // are left out of the expected list.
        for (int i = 0; i < 18; ++i)
            p.mappings.push_back (mapping ({ jumps[i], note, 54 + i }, deck, deck));
        addRows (p, keys, deck, deck);
    }
    return p;
}

// Several actions have a second note or controller, here or in the common block: jog.touch on 32
// and 72, slipreverse on 33 and 82, sync on 31 and 71, loop.in on 6 and 69. Each is a row of its
// own and none may be merged. Note 63 has an empty id because it changes a state instead of
// running an action; expectedXdjAz fills that in.
const Row xdjDeckBlock[] = {
    { "%jog.nudge", cc, 33, binaryOffset, false, 0.08f },
    { "%jog.touch", note, 32 },
    { "%jog.touch", note, 72 },
    { "%jog", cc, 41, binaryOffset, false, 0.08f },
    { "%jog.nudge", cc, 38, binaryOffset, false, 0.08f },
    { "%jog.mode", note, 18 },
    { "%vinyl.brake", cc, 30, absolute, true },
    { "%pitch.reset", note, 19 },
    { "%pitch.range", note, 16 },
    { "%key.sync", note, 20 },
    { "%search.fwd", note, 2 },
    { "%search.back", note, 3 },
    { "%track.next", note, 4 },
    { "%track.previous", note, 5 },
    { "", note, 63 }, // shift
    { "%slipreverse", note, 33 },
    { "%slipreverse", note, 82 },
    { "%jump.fwd16", note, 22 },
    { "%jump.fwd64", note, 23 },
    { "%jump.back16", note, 24 },
    { "%jump.back64", note, 25 },
    { "%memory.store", note, 10 },
    { "%memory.next", note, 11 },
    { "%memory.previous", note, 12 },
    { "%memory.delete", note, 13 },
    { "%load", note, 81 },
    { "global.deck.select#", note, 21 },
    { "%sync", note, 71 },
    { "%loop.in", note, 69 },
    { "%position", cc, 28, absolute },
    { "%loop.4", note, 67 },
    { "%loop.8", note, 68 },
};

// One pad mode button: its note, the action it runs and the value it writes into the deck's pad
// mode state. The value has to be the exact text the pad rows test for in addPads, including the
// "0" used for hot cues.
struct PadModeRow
{
    int number;
    const char* action;
    const char* value;
};
const PadModeRow padModes[] = {
    { 34, "%pad.mode.hotcue", "0" },          { 35, "%pad.mode.beatloop", "beatloop" },
    { 36, "%pad.mode.sliploop", "sliploop" }, { 37, "%pad.mode.beatjump", "beatjump" },
    { 38, "%pad.mode.gatecue", "gatecue" },   { 39, "%pad.mode.beatloop2", "beatloop2" },
    { 40, "%pad.mode.keyshift", "keyshift" }, { 41, "%pad.mode.beatjump2", "beatjump2" }
};

// Per pad 1..8: the action texts as the list gives them.
const char* const beatloopSize[] = { "0.125", "0.25", "0.5", "1", "2", "4", "8", "16" };
// Each pad's loop is a quarter of its beatloopSize length: pad 1 has 0.03125 against 0.125, pad 8
// has 4 against 16. The texts are written out in full because they become part of the action ids.
const char* const beatloop2Size[] = { "0.03125", "0.0625", "0.125", "0.25", "0.5", "1", "2", "4" };
const char* const beatjumpText[] = { "jump.back16", "jump.back8", "jump.back4", "jump.back2",
                                     "jump.fwd2",   "jump.fwd4",  "jump.fwd8",  "jump.fwd16" };
// The smallest jumps are in the middle, on pads 4 and 5, and grow towards both ends. Pad 1 jumps
// back 128 beats, pad 8 forward 128.
const char* const beatjump2Text[] = { "jump.back128", "jump.back64", "jump.back32", "jump.back16",
                                      "jump.fwd16",   "jump.fwd32",  "jump.fwd64",  "jump.fwd128" };
// There is no zero shift: the list goes from -1 on pad 4 straight to 1 on pad 5.
const char* const keyShiftText[] = { "-4", "-3", "-2", "-1", "1", "2", "3", "4" };
const char* const fxName[] = { "echo",       "reverb", "flanger", "filter",
                               "bitcrusher", "gater",  "echo2",   "filter2" };

// Adds 19 mappings and 11 feedback rows for each of the deck's eight pads. A pad sends a different
// note for each function, and most of those notes also carry a condition on the deck's pad mode
// state, which the padModes rows set.
void addPads (P& p, int deck)
{
    const juce::String d = "%";
    for (int pad = 1; pad <= 8; ++pad)
    {
        const int i = pad - 1;
        // Pads 1 to 4 of decks 1 to 4 use channels 6 to 9, pads 5 to 8 use channels 10 to 13. That
        // keeps them clear of the deck channels 1 to 4, the mixer on 5 and the position feedback
        // on 14.
        const int channel = pad <= 4 ? deck + 5 : deck + 9;
        // Both halves of the pads reuse the same notes on their own channel, 19 to a pad. Pad 6 of
        // deck 2 has i = 5, so channel 11 and notes 19 to 37; the highest note used is 57 + 18 =
        // 75.
        const int base = (i % 4) * 19;
        const juce::String padText (pad);
        const juce::String loop = d + "loop." + beatloopSize[i], slipLoop = d + "sliploop." + beatloopSize[i];
        const juce::String fx = d + "fx.pad." + fxName[i], jump = d + beatjumpText[i];
        const juce::String loop2 = d + "loop." + beatloop2Size[i], key = d + "key.shift." + keyShiftText[i];
        const juce::String jump2 = d + beatjump2Text[i];
        struct PadRow
        {
            juce::String action, mode;
        };
        // The index of an entry is its note offset from base, and feedbackRows below refers to the
        // same indexes, so inserting or moving an entry shifts both. Repeated entries are separate
        // notes with the same action. The three fx entries have an empty mode and therefore work
        // in every pad mode.
        const PadRow rows[19] = { { d + "hotcue" + padText, "0" },
                                  { d + "hotcue" + padText + ".clear", "0" },
                                  { loop, "beatloop" },
                                  { loop, "beatloop" },
                                  { slipLoop, "sliploop" },
                                  { slipLoop, "sliploop" },
                                  { fx, "" },
                                  { fx, "" },
                                  { fx, "" },
                                  { jump, "beatjump" },
                                  { jump, "beatjump" },
                                  { d + "gatecue" + padText, "gatecue" },
                                  { d + "hotcue" + padText + ".clear", "gatecue" },
                                  { loop2, "beatloop2" },
                                  { loop2, "beatloop2" },
                                  { key, "keyshift" },
                                  { key, "keyshift" },
                                  { jump2, "beatjump2" },
                                  { jump2, "beatjump2" } };
        // The "#" is left in the text for mapping() and output() to expand, giving for example
        // "padmode2=beatloop" on deck 2.
        auto when = [&] (const PadRow& r)
        { return r.mode.isEmpty() ? juce::String() : "padmode#=" + r.mode; };
        for (int k = 0; k < 19; ++k)
        {
            // The row holds only a raw pointer to its id, so this string must stay alive until
            // mapping() has copied the text. Calling c_str() on a temporary in an earlier
            // statement would leave the pointer dangling.
            const auto action = rows[k].action.toStdString();
            p.mappings.push_back (
                mapping ({ action.c_str(), note, base + k }, channel, deck, when (rows[k])));
        }
        // First number is an index into rows, second the kind of value sent. Where two notes share
        // an action only the first gets feedback, the clear notes 1 and 12 get none, and fx has
        // all three. Hot cue and gate cue send a colour, the others on or off.
        const std::pair<int, int> feedbackRows[] = {
            { 0, P::valueColour },   { 2, P::valueBoolean },  { 4, P::valueBoolean }, { 6, P::valueBoolean },
            { 7, P::valueBoolean },  { 8, P::valueBoolean },  { 9, P::valueBoolean }, { 11, P::valueColour },
            { 13, P::valueBoolean }, { 15, P::valueBoolean }, { 17, P::valueBoolean }
        };
        for (const auto& [offset, value] : feedbackRows)
        {
            const auto& r = rows[offset];
            // Feedback that depends on a pad mode runs at 20 Hz at most, the fx feedback without a
            // condition at 30 Hz. It answers on the same channel and note as the pad's mapping.
            p.feedback.push_back (output (r.action, channel, base + offset, value, deck, when (r),
                                          r.mode.isEmpty() ? 30.0 : 20.0));
        }
    }
}

// These go on channel 1, which deck 1 uses too. That works because none of these numbers appears
// in the deck's own rows.
const Row xdjGlobal[] = {
    { "browser.move", cc, 79, twosComplement, false, 1.0f },
    { "browser.move", cc, 96, twosComplement, false, 1.0f },
    { "browser.activate", note, 51 },
    { "browser.activate", note, 97 },
    { "browser.back", note, 50 },
    { "browser.back", note, 95 },
    { "browser.tag", note, 48 },
    { "browser.tag", note, 98 },
    { "browser.filter", note, 49 },
    { "browser.filter", note, 93 },
};
// These go on channel 5 next to the per-deck mixer rows. Many controllers lead to the same effect
// type, for instance five to echo, and each stays a row of its own. The first parameter is there
// twice, as an absolute control with pickup on CC 116 and as a relative one on CC 45. The deck
// selects run 3, 1, 2, 4 on CC 34 to 37.
const Row xdjGlobalMixer[] = {
    { "global.crossfader", cc, 11, absolute },
    { "global.monitor.mix", cc, 27, absolute },
    { "global.monitor.gain", cc, 26, absolute, true },
    { "global.master", cc, 24, absolute, true },
    { "selected.fx.param1", cc, 116, absolute, true },
    { "selected.fx.mix", cc, 91, absolute, true },
    { "selected.fx.param2", cc, 108, absolute, true },
    { "selected.fx.toggle", cc, 114, absolute },
    { "selected.fx.param1.down", cc, 76, absolute },
    { "selected.fx.param1.up", cc, 77, absolute },
    { "selected.fx.param1", cc, 45, twosComplement, false, defaultStep },
    { "selected.fx.type.echo", cc, 42, absolute },
    { "selected.fx.type.echo", cc, 55, absolute },
    { "selected.fx.type.echo", cc, 51, absolute },
    { "selected.fx.type.echo", cc, 43, absolute },
    { "selected.fx.type.echo", cc, 62, absolute },
    { "selected.fx.type.reverb", cc, 54, absolute },
    { "selected.fx.type.flanger", cc, 50, absolute },
    { "selected.fx.type.flanger", cc, 57, absolute },
    { "selected.fx.type.filter", cc, 59, absolute },
    { "selected.fx.type.filter", cc, 61, absolute },
    { "selected.fx.type.gater", cc, 53, absolute },
    { "selected.fx.type.gater", cc, 46, absolute },
    { "selected.fx.type.gater", cc, 63, absolute },
    { "selected.fx.type.gater", cc, 58, absolute },
    { "global.deck.select3", cc, 34, absolute },
    { "global.deck.select1", cc, 35, absolute },
    { "global.deck.select2", cc, 36, absolute },
    { "global.deck.select4", cc, 37, absolute },
};

struct MixerRow
{
    const char* suffix;
    int mode;
    bool pickup;
    // One controller number per deck, read at deck - 1. They follow no formula: trim uses 1, 6, 12
    // and 80 for decks 1 to 4.
    int numbers[4];
};
const MixerRow mixer[] = { { "%volume", inverted, true, { 17, 18, 19, 20 } },
                           { "%trim", absolute, true, { 1, 6, 12, 80 } },
                           { "%eq.hi", absolute, true, { 2, 7, 14, 81 } },
                           { "%eq.mid", absolute, true, { 3, 8, 15, 92 } },
                           { "%eq.low", absolute, true, { 4, 9, 21, 82 } },
                           { "%filter", absolute, true, { 5, 10, 22, 83 } },
                           { "%pfl", absolute, false, { 70, 71, 72, 73 } },
                           { "%crossfader.assign", absolute, false, { 65, 66, 67, 68 } } };

// Builds the XDJ-AZ list deck by deck, then adds the global rows and the mixer. A deck gives 12 +
// 32 + 8 + 152 = 204 mappings and 8 + 88 + 6 + 7 + 3 = 112 feedback rows.
P expectedXdjAz()
{
    P p;
    for (int deck = 1; deck <= 4; ++deck)
    {
        addCommon (p, deck, deck, true);
        for (const auto& r : xdjDeckBlock)
        {
            auto m = mapping (r, deck, deck);
            // The row without an action sets a state while held: "1" on press, "0" on release. The
            // name has no deck mark, so the shift notes of all four decks write the same state,
            // unlike the pad mode below.
            if (r.number == 63)
            {
                m.setState = "shift";
                m.stateValue = "1";
                m.releaseStateValue = "0";
            }
            p.mappings.push_back (m);
        }
        for (const auto& r : padModes)
        {
            auto m = mapping ({ r.action, note, r.number }, deck, deck);
            // One state per deck, "padmode1" to "padmode4", so changing the mode on one deck
            // leaves the pads of the others alone.
            m.setState = expand ("padmode#", deck);
            m.stateValue = r.value;
            p.mappings.push_back (m);
            p.feedback.push_back (output (r.action, deck, r.number, P::valueBoolean, deck));
        }
        addPads (p, deck);
        // Only the first element names std::pair; it fixes the element type that the plain braces
        // after it are converted to, so it has to stay first or pass the name on.
        for (const auto& [id, number] : { std::pair{ "%play", 0 },
                                          { "%keylock", 17 },
                                          { "%sync", 31 },
                                          { "%master", 30 },
                                          { "%quantize", 26 },
                                          { "%slip", 44 } })
            p.feedback.push_back (output (id, deck, number, P::valueBoolean, deck));
        for (const auto& [id, number] : { std::pair{ "%cue", 1 },
                                          { "%loop.toggle", 8 },
                                          { "%jog.mode", 18 },
                                          { "%slipreverse", 33 },
                                          { "%slipreverse", 82 },
                                          { "%key.sync", 20 },
                                          { "%loaded", 81 } })
            p.feedback.push_back (output (id, deck, number, P::valueBoolean, deck));

        // The position feedback of all decks shares channel 14 and is told apart by number: deck 1
        // uses 0 with 32 for the low bits, deck 4 uses 3 with 35.
        auto position = output ("%position", 14, deck - 1, P::valueContinuous, deck);
        position.lsb = deck + 31;
        position.scaleMax = 359;
        p.feedback.push_back (position);
        auto cuePosition = output ("%cue.position", 14, deck + 3, P::valueContinuous, deck, {}, 10.0);
        cuePosition.lsb = deck + 23;
        cuePosition.scaleMax = 359;
        // 16383 is the largest 14-bit value and far outside the 0 to 359 scale, so it can't be
        // mistaken for a real position. It goes with visibleWhen, which ties the cue position to
        // the deck being loaded.
        cuePosition.hidden = 16383;
        cuePosition.visibleWhen = expand ("%loaded", deck);
        p.feedback.push_back (cuePosition);
        p.feedback.push_back (output ("%loaded", 14, deck - 1, P::valueBoolean, deck, {}, 10.0));
    }
    addRows (p, xdjGlobal, 1, 0);
    addRows (p, xdjGlobalMixer, 5, 0);
    // Deck is the outer loop, so the expected order is all eight controls of deck 1, then those of
    // deck 2, and so on. Swapping the loops gives the same rows in an order that no longer
    // matches.
    for (int deck = 1; deck <= 4; ++deck)
        for (const auto& r : mixer)
            p.mappings.push_back (mapping ({ r.suffix, cc, r.numbers[deck - 1], r.mode, r.pickup }, 5, deck));
    return p;
}

// The identity texts and the counts of one profile. The counts are typed in by hand instead of
// being taken from the tables, so a row lost from a table is noticed even if the generator lost it
// too.
struct FactoryCase
{
    const char* id;
    const char* name;
    const char* manufacturer;
    const char* source;
    juce::StringArray devices;
    bool outputs;
    size_t mappings;
    size_t feedback;
};

struct FactoryProfiles : ::testing::Test
{
    // Built once and shared by the tests of this suite, which only take its predicate. Resetting
    // it in TearDownTestSuite destroys it before the program's static objects go.
    static inline std::unique_ptr<profiletest::RealRegistry> real;
    static void SetUpTestSuite() { real = std::make_unique<profiletest::RealRegistry>(); }
    static void TearDownTestSuite() { real.reset(); }

    // Takes expected by value so the identity fields can be filled in here; the builders supply
    // only mappings and feedback. It has to return void because the ASSERT macros return early,
    // which ends this function but not the calling test.
    static void check (const P& actual, P expected, const FactoryCase& c)
    {
        SCOPED_TRACE (c.id);
        expected.id = c.id;
        expected.name = c.name;
        expected.manufacturer = c.manufacturer;
        expected.source = c.source;
        expected.sourceLicense = "Manufacturer protocol documentation; Kelvo profile authored independently";
        expected.devices = c.devices;
        if (c.outputs)
            expected.outputDevices = c.devices;

        // The listed counts hold for the tables above before they are compared with the generator.
        EXPECT_EQ (expected.mappings.size(), c.mappings);
        EXPECT_EQ (expected.feedback.size(), c.feedback);
        profiletest::expectSameProfile (actual, expected);

        auto sanitised = actual;
        // A factory profile must pass the sanitiser unchanged: a true result alone isn't enough,
        // since a row dropped or a value clamped shows only in the comparison after it.
        EXPECT_TRUE (MidiControllerProfileLibrary::sanitiseLoadedProfile (sanitised, real->predicate()));
        profiletest::expectSameProfile (sanitised, actual);

        const auto text = MidiControllerProfileLibrary::profileFileText (actual);
        auto xml = juce::parseXML (text);
        ASSERT_NE (xml, nullptr);
        const auto reread = P::fromXml (*xml);
        ASSERT_TRUE (reread.has_value());
        profiletest::expectSameProfile (*reread, actual);

        // The start-up load reads the same file text into a flat document.
        const auto utf8 = text.toStdString();
        // The parser gets a bare pointer and length, so the named string above keeps the bytes
        // alive while doc is parsed and read.
        const auto doc = controllerxml::parseBytesFlat (utf8.data(), utf8.size());
        ASSERT_TRUE (doc.has_value());
        const auto flat = P::fromXml (doc->root());
        ASSERT_TRUE (flat.has_value());
        profiletest::expectSameProfile (*flat, actual);
    }
};
} // namespace

TEST_F (FactoryProfiles, Cdj3000RowsMatchTheListRowByRow)
{
    // 82 mappings per deck, 12 + 31 + 10 + 2 + 6 + 18 + 3, times four is 328. With outputs false
    // the profile must name no output devices, which fits its zero feedback rows.
    check (makeFactoryCdj3000Profile (false), expectedCdj (false),
           { "factory-pioneer-dj-cdj-3000-midi",
             "Pioneer DJ CDJ-3000 (MIDI)",
             "Pioneer DJ",
             "Pioneer DJ CDJ-3000 MIDI Message List E108",
             { "CDJ-3000", "CDJ3000" },
             false,
             328,
             0 });
}

TEST_F (FactoryProfiles, Cdj3000XRowsMatchTheListRowByRow)
{
    // Sixteen loop rows replace the ten of the CDJ-3000, so a deck has 88 mappings and the total
    // is 352.
    check (makeFactoryCdj3000Profile (true), expectedCdj (true),
           { "factory-alphatheta-cdj-3000x-midi",
             "AlphaTheta CDJ-3000X (MIDI)",
             "AlphaTheta",
             "AlphaTheta CDJ-3000X MIDI Message List",
             { "CDJ-3000X", "CDJ3000X" },
             false,
             352,
             0 });
}

TEST_F (FactoryProfiles, XdjAzRowsMatchTheListRowByRow)
{
    // Four decks of 204 make 816 mappings; 10 browser rows, 29 global mixer rows and 32 per-deck
    // mixer rows bring it to 887. Feedback is 4 times 112.
    check (makeFactoryXdjAzProfile(), expectedXdjAz(),
           { "factory-alphatheta-xdj-az-midi",
             "AlphaTheta XDJ-AZ (MIDI)",
             "AlphaTheta",
             "AlphaTheta XDJ-AZ List of MIDI Messages E1",
             { "XDJ-AZ", "XDJAZ" },
             true,
             887,
             448 });
}

TEST_F (FactoryProfiles, EveryActionAndConditionIdExistsInTheRegistry)
{
    // Named separately so that a missing registry action shows by its id.
    const auto isKnown = real->predicate();
    for (const auto& p :
         { makeFactoryCdj3000Profile (false), makeFactoryCdj3000Profile (true), makeFactoryXdjAzProfile() })
    {
        for (const auto& m : p.mappings)
        {
            // The shift rows of the XDJ-AZ have no action, only a state, so an empty id is allowed
            // here and not looked up.
            if (m.action.isNotEmpty())
            {
                EXPECT_TRUE (isKnown (m.action)) << p.id << ": " << m.action;
            }
            EXPECT_TRUE (P::conditionsReferenceKnownActions (m.when, isKnown)) << p.id << ": " << m.when;
        }
        for (const auto& f : p.feedback)
        {
            EXPECT_TRUE (isKnown (f.action)) << p.id << ": " << f.action;
            // Only the cue position rows set this; for the others it is empty and there is no id
            // to check.
            if (f.visibleWhen.isNotEmpty())
            {
                EXPECT_TRUE (isKnown (f.visibleWhen)) << p.id << ": " << f.visibleWhen;
            }
        }
    }
}

// Ids are matched as text, so the number format is part of the contract: fractions in full, whole
// counts without a decimal point. For jumps the sign becomes the word back or fwd and only the
// size is printed, so -0.5 gives "back0.5".
TEST (FactoryProfileIds, LoopAndJumpIdsFormatTheirCounts)
{
    EXPECT_EQ (factoryprofiles::loopActionId ("deck1.", 0.03125, "loop."), "deck1.loop.0.03125");
    EXPECT_EQ (factoryprofiles::loopActionId ("deck1.", 0.125, "sliploop."), "deck1.sliploop.0.125");
    EXPECT_EQ (factoryprofiles::loopActionId ("deck1.", 1.0, "loop."), "deck1.loop.1");
    EXPECT_EQ (factoryprofiles::loopActionId ("deck1.", 16.0, "loop."), "deck1.loop.16");
    EXPECT_EQ (factoryprofiles::beatJumpActionId ("deck2.", -0.5), "deck2.jump.back0.5");
    EXPECT_EQ (factoryprofiles::beatJumpActionId ("deck2.", 16.0), "deck2.jump.fwd16");
    EXPECT_EQ (factoryprofiles::beatJumpActionId ("deck2.", -128.0), "deck2.jump.back128");
    // A whole count ending in zero keeps its zero.
    EXPECT_EQ (factoryprofiles::beatJumpActionId ("deck2.", 10.0), "deck2.jump.fwd10");
}
