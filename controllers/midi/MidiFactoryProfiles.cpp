/*
 * Builds controller profiles as plain data: mapping rows tie a MIDI message to an action id, and
 * feedback rows tie an action's value to an outgoing message. Each factory function starts from
 * makeIdentity and then lets block functions append rows to the same profile, once per deck for
 * deck controls and once for shared controls. Deck n talks on MIDI channel n; mixer and pads have
 * channels above those. Pad mode buttons write a named state, and the pad rows carry conditions on
 * that state, so both sides must spell its name and values alike.
 */
#include "controllers/midi/MidiFactoryProfiles.h"

namespace
{
using Profile = MidiControllerProfile;
using Mapping = MidiControllerProfile::Mapping;
using Output = MidiControllerProfile::FeedbackOutput;

// Raising this takes more than a new number: a fifth deck would use channel 5, which the mixer
// rows already occupy, and its first pads would land on channel 10, where the last four pads of
// deck 1 are. The mixer table also needs one column per deck.
constexpr int numDecks = 4;
constexpr const char* sourceLicense =
    "Manufacturer protocol documentation; Kelvo profile authored independently";

// Feedback rows with a layer condition update more slowly than plain ones.
constexpr double conditionedFeedbackRateHz = 20.0;

juce::String deckPrefix (int deck)
{
    return "deck" + juce::String (deck) + ".";
}

Mapping makeNoteMapping (int channel, int number, const juce::String& action)
{
    Mapping m;
    m.type = Profile::messageNote;
    m.channel = channel;
    m.number = number;
    m.action = action;
    return m;
}

Mapping makeCcMapping (int channel, int number, const juce::String& action, int mode, bool pickup)
{
    Mapping m;
    m.type = Profile::messageCc;
    m.channel = channel;
    m.number = number;
    m.action = action;
    m.mode = mode;
    // Without pickup the takeover field keeps the default of Mapping, so false means "leave as is"
    // rather than a setting of its own.
    if (pickup)
        m.takeover = Profile::takeoverPickup;
    return m;
}

// Same row as the shorter overload, with the step replaced. Callers that use the shorter one keep
// the default step of Mapping.
Mapping makeCcMapping (int channel, int number, const juce::String& action, int mode, bool pickup, float step)
{
    auto m = makeCcMapping (channel, number, action, mode, pickup);
    m.step = step;
    return m;
}

Output makeNoteFeedback (int channel, int number, const juce::String& action, int value)
{
    Output f;
    f.type = Profile::feedbackNote;
    f.value = value;
    f.channel = channel;
    f.number = number;
    f.action = action;
    return f;
}

Mapping withMappingCondition (Mapping m, const juce::String& condition)
{
    m.when = condition;
    return m;
}

// Works on its own copy and replaces whatever rate the row had, so a caller wanting another rate
// must set it after this call.
Output withFeedbackCondition (Output f, const juce::String& condition)
{
    f.when = condition;
    f.maxRateHz = conditionedFeedbackRateHz;
    return f;
}

juce::String stateCondition (const juce::String& state, const juce::String& value)
{
    return state + "=" + value;
}

// One press does two things: it runs the action and stores a value in a named state. For deck 2,
// note 35 runs "deck2.pad.mode.beatloop" and sets "padmode2" to "beatloop", which is what a pad
// row with the condition "padmode2=beatloop" tests.
void addStateButton (Profile& p, int channel, int number, const juce::String& action,
                     const juce::String& state, const juce::String& value)
{
    auto m = makeNoteMapping (channel, number, action);
    m.setState = state;
    m.stateValue = value;
    p.mappings.push_back (m);
}

// Builds a row without an action: it only writes one value on press and another on release, so the
// state lasts as long as the button is held. The message type stays at the default of Mapping.
void addShiftButton (Profile& p, int channel, const juce::String& state, const juce::String& pressValue,
                     const juce::String& releaseValue)
{
    constexpr int shiftNote = 63;
    Mapping m;
    m.channel = channel;
    m.number = shiftNote;
    m.setState = state;
    m.stateValue = pressValue;
    m.releaseStateValue = releaseValue;
    p.mappings.push_back (m);
}

// The numbers that vary between the players sharing addCdjDeckMappings. The first eight are notes,
// the last three are control changes. The tables are filled by position, so reordering the fields
// silently moves every control. A pitchLsb of -1 lies outside the MIDI range 0 to 127 and so names
// no controller.
struct CdjDeckNumbers
{
    int keylock, sync, master, quantize, slip, loopIn, loopOut, loopToggle, pitch, jog, pitchLsb;
};

// Adds the deck rows the players have in common, then, with cdjExtras, a large second set on fixed
// numbers. cdj3000XLoops only matters together with cdjExtras, because it is first read after the
// early return.
void addCdjDeckMappings (Profile& p, int channel, int deck, const CdjDeckNumbers& n, bool cdjExtras,
                         bool centredJog, bool cdj3000XLoops)
{
    const auto d = deckPrefix (deck);
    // Puts the deck prefix before each suffix. Actions that belong to no deck, such as
    // "browser.back", have to call makeNoteMapping directly.
    auto note = [&] (int number, const juce::String& suffix)
    { p.mappings.push_back (makeNoteMapping (channel, number, d + suffix)); };

    note (0, "play");
    note (1, "cue");
    note (n.keylock, "keylock");
    note (n.sync, "sync");
    note (n.master, "master");
    note (n.quantize, "quantize");
    note (n.slip, "slip");
    note (n.loopIn, "loop.in");
    note (n.loopOut, "loop.out");
    note (n.loopToggle, "loop.toggle");
    auto pitch = makeCcMapping (channel, n.pitch, d + "pitch", Profile::modeAbsolute, true);
    // MIDI pairs controller n with n + 32 for the low seven bits; a table with pitch 0 and
    // pitchLsb 32 follows that pairing.
    pitch.lsb = n.pitchLsb;
    p.mappings.push_back (pitch);
    // Mode and step are chosen as a pair: 5.0 goes with the centred velocity mode and 0.0015 with
    // the relative one. Changing one without the other gives a very different jog response.
    if (centredJog)
        p.mappings.push_back (
            makeCcMapping (channel, n.jog, d + "jog", Profile::modeCenteredVelocity, false, 5.0f));
    else
        p.mappings.push_back (
            makeCcMapping (channel, n.jog, d + "jog", Profile::modeRelativeBinaryOffset, false, 0.0015f));

    // The extras would clash with the rows of addXdjAzDeckBlock and its number table. There note
    // 17 is keylock and note 23 is "jump.fwd64", while the extras use them for "browser.activate"
    // and "jog.touch".
    if (!cdjExtras)
        return;

    p.mappings.push_back (
        makeCcMapping (channel, 48, d + "jog.nudge", Profile::modeCenteredVelocity, false, 3.0f));
    note (23, "jog.touch");
    p.mappings.push_back (makeCcMapping (channel, 28, d + "position", Profile::modeAbsolute, false));
    // The browser ids carry no deck prefix, so the same rows on all four deck channels drive one
    // shared browser.
    p.mappings.push_back (
        makeCcMapping (channel, 79, "browser.move", Profile::modeRelativeTwosComplement, false, 1.0f));
    p.mappings.push_back (makeNoteMapping (channel, 17, "browser.activate"));
    p.mappings.push_back (makeNoteMapping (channel, 18, "browser.back"));
    p.mappings.push_back (makeNoteMapping (channel, 19, "browser.tag"));
    p.mappings.push_back (makeNoteMapping (channel, 20, "browser.filter"));
    note (2, "search.fwd");
    note (3, "search.back");
    note (4, "track.next");
    note (5, "track.previous");
    note (9, "pitch.reset");
    note (10, "pitch.range");
    note (12, "jog.mode");
    p.mappings.push_back (makeCcMapping (channel, 30, d + "vinyl.brake", Profile::modeAbsolute, true));
    note (13, "memory.store");
    note (14, "memory.next");
    note (15, "memory.previous");
    note (16, "memory.delete");
    note (24, "slipreverse");
    note (25, "reverse");
    note (72, "key.sync");
    // Cues 1 to 8 fall on notes 27 to 34.
    for (int cue = 1; cue <= 8; ++cue)
        note (26 + cue, "hotcue" + juce::String (cue));

    struct LoopRow
    {
        int number;
        const char* size;
    };
    // Joins prefix, word and size into an id such as "deck1.loop.0.25". The sizes are text, and
    // they must match what loopActionId produces for the same length, or two controls for one loop
    // would name different actions. An empty condition leaves the row unconditional.
    auto addLoops = [&] (std::initializer_list<LoopRow> rows, const char* word, const juce::String& condition)
    {
        for (const auto& row : rows)
            p.mappings.push_back (
                withMappingCondition (makeNoteMapping (channel, row.number, d + word + row.size), condition));
    };

    // The counterpart of the "slip=1" condition used for the slip loops below. Together they let
    // one note carry two actions: note 40 is "loop.0.25" under this condition and "sliploop.0.25"
    // under the other.
    const auto slipOff = "!action:" + d + "slip";
    if (!cdj3000XLoops)
    {
        addLoops ({ { 38, "0.0625" },
                    { 39, "0.125" },
                    { 40, "0.25" },
                    { 41, "0.5" },
                    { 42, "1" },
                    { 43, "2" },
                    { 44, "4" },
                    { 45, "8" },
                    { 46, "16" },
                    { 47, "32" } },
                  "loop.", {});
    }
    else
    {
        // Notes 38 and 39 appear only in the slip table, and notes 44 to 47 only in this one, so
        // those six have an action in just one of the two slip states.
        addLoops ({ { 40, "0.25" },
                    { 41, "0.5" },
                    { 42, "1" },
                    { 43, "2" },
                    { 44, "4" },
                    { 45, "8" },
                    { 46, "16" },
                    { 47, "32" } },
                  "loop.", slipOff);
        addLoops ({ { 38, "0.0625" },
                    { 39, "0.125" },
                    { 40, "0.25" },
                    { 41, "0.5" },
                    { 42, "1" },
                    { 43, "2" },
                    { 48, "0.333333" },
                    { 49, "0.75" } },
                  "sliploop.", "action:" + d + "slip=1");
    }
    // Notes 48 and 49 also sit in the slip table when cdj3000XLoops is set, so only then do their
    // plain loops need the slip condition. The six notes added after them have no slip row and
    // stay unconditional for both models.
    const auto oddCondition = cdj3000XLoops ? slipOff : juce::String();
    addLoops ({ { 48, "0.333333" }, { 49, "0.75" } }, "loop.", oddCondition);
    addLoops ({ { 50, "3" }, { 51, "6" }, { 52, "9" }, { 76, "1.5" }, { 77, "5" }, { 78, "7" } }, "loop.",
              {});

    // The position in this list decides the note: index 0 is note 54 and index 17 is note 71,
    // directly before "key.sync" on 72. The 16-beat pair appears twice on purpose of numbering, at
    // notes 54 and 55 and again at 66 and 67, so dropping the repeat would shift every later jump.
    static constexpr const char* jumps[] = { "jump.fwd16", "jump.back16", "jump.fwd0.5", "jump.back0.5",
                                             "jump.fwd1",  "jump.back1",  "jump.fwd2",   "jump.back2",
                                             "jump.fwd4",  "jump.back4",  "jump.fwd8",   "jump.back8",
                                             "jump.fwd16", "jump.back16", "jump.fwd32",  "jump.back32",
                                             "jump.fwd64", "jump.back64" };
    constexpr int firstJumpNote = 54;
    for (int i = 0; i < (int)std::size (jumps); ++i)
        note (firstJumpNote + i, jumps[i]);

    note (73, "key.up");
    note (74, "key.down");
    note (75, "key.reset");
}

// Adds the deck controls that addCdjDeckMappings leaves out when cdjExtras is false. Several
// actions have more than one source here, for example "jog.touch" on notes 32 and 72, so a change
// to one action may have to touch two rows.
void addXdjAzDeckBlock (Profile& p, int channel, int deck)
{
    const auto d = deckPrefix (deck);
    auto note = [&] (int number, const juce::String& suffix)
    { p.mappings.push_back (makeNoteMapping (channel, number, d + suffix)); };
    auto relative = [&] (int number, const juce::String& suffix)
    {
        p.mappings.push_back (
            makeCcMapping (channel, number, d + suffix, Profile::modeRelativeBinaryOffset, false, 0.08f));
    };

    // Notes and control changes are numbered separately, so controller 33 for "jog.nudge" does not
    // clash with note 33 for "slipreverse" further down.
    relative (33, "jog.nudge");
    note (32, "jog.touch");
    note (72, "jog.touch");
    relative (41, "jog");
    relative (38, "jog.nudge");
    note (18, "jog.mode");
    p.mappings.push_back (makeCcMapping (channel, 30, d + "vinyl.brake", Profile::modeAbsolute, true));
    note (19, "pitch.reset");
    note (16, "pitch.range");
    note (20, "key.sync");
    note (2, "search.fwd");
    note (3, "search.back");
    note (4, "track.next");
    note (5, "track.previous");
    // The state name has no deck number, so the shift rows of all four decks write the same name.
    addShiftButton (p, channel, "shift", "1", "0");
    note (33, "slipreverse");
    note (82, "slipreverse");
    note (22, "jump.fwd16");
    note (23, "jump.fwd64");
    note (24, "jump.back16");
    note (25, "jump.back64");
    note (10, "memory.store");
    note (11, "memory.next");
    note (12, "memory.previous");
    note (13, "memory.delete");
    note (81, "load");
    // Here the deck number ends the id, as in "global.deck.select2", so the prefixing helper
    // cannot be used. addXdjAzGlobalBlock maps the same four ids from control changes.
    p.mappings.push_back (makeNoteMapping (channel, 21, "global.deck.select" + juce::String (deck)));
    note (71, "sync");
    note (69, "loop.in");
    p.mappings.push_back (makeCcMapping (channel, 28, d + "position", Profile::modeAbsolute, false));
    note (67, "loop.4");
    note (68, "loop.8");
}

// Each mode button gets a state row and a feedback row on the same note and action. The state is
// named per deck, so decks can be in different pad modes. The values in the table must equal the
// mode strings in addXdjAzPadMappings; hot cue mode is stored as "0", not as a word.
void addXdjAzPadModeBlock (Profile& p, int channel, int deck)
{
    const auto d = deckPrefix (deck);
    const auto state = "padmode" + juce::String (deck);
    struct Row
    {
        int number;
        const char* suffix;
        const char* value;
    };
    static constexpr Row rows[] = {
        { 34, "pad.mode.hotcue", "0" },          { 35, "pad.mode.beatloop", "beatloop" },
        { 36, "pad.mode.sliploop", "sliploop" }, { 37, "pad.mode.beatjump", "beatjump" },
        { 38, "pad.mode.gatecue", "gatecue" },   { 39, "pad.mode.beatloop2", "beatloop2" },
        { 40, "pad.mode.keyshift", "keyshift" }, { 41, "pad.mode.beatjump2", "beatjump2" }
    };
    for (const auto& row : rows)
    {
        addStateButton (p, channel, row.number, d + row.suffix, state, row.value);
        p.feedback.push_back (makeNoteFeedback (channel, row.number, d + row.suffix, Profile::valueBoolean));
    }
}

// Gives each pad a block of 19 consecutive notes, one for each function it can have. Pads 1 to 4
// use channel deck + 5 and pads 5 to 8 channel deck + 9, so four decks fill channels 6 to 13, and
// note blocks repeat between the two halves. Deck 2, pad 6: i is 5, the channel is 11 and base is
// (5 % 4) * 19 = 19, so its notes are 19 to 37. The highest note used is 3 * 19 + 18 = 75.
void addXdjAzPadMappings (Profile& p, int deck)
{
    constexpr int padsPerDeck = 8;
    constexpr int notesPerPad = 19;
    constexpr int lowPadChannelOffset = 5;
    constexpr int highPadChannelOffset = 9;
    // These tables are indexed by pad - 1 and need eight entries each. A negative jump goes
    // backwards: pad 1 in "beatjump" mode has -16 and becomes "jump.back16", pad 5 has 2 and
    // becomes "jump.fwd2".
    static constexpr double beatloop[] = { 0.125, 0.25, 0.5, 1, 2, 4, 8, 16 };
    static constexpr double beatloop2[] = { 0.03125, 0.0625, 0.125, 0.25, 0.5, 1, 2, 4 };
    static constexpr double beatjump[] = { -16, -8, -4, -2, 2, 4, 8, 16 };
    static constexpr double beatjump2[] = { -128, -64, -32, -16, 16, 32, 64, 128 };
    static constexpr int keyShift[] = { -4, -3, -2, -1, 1, 2, 3, 4 };
    static constexpr const char* fx[] = { "echo",       "reverb", "flanger", "filter",
                                          "bitcrusher", "gater",  "echo2",   "filter2" };

    const auto d = deckPrefix (deck);
    const auto state = "padmode" + juce::String (deck);

    for (int pad = 1; pad <= padsPerDeck; ++pad)
    {
        const int i = pad - 1;
        const int channel = deck + (pad <= 4 ? lowPadChannelOffset : highPadChannelOffset);
        const int base = (i % 4) * notesPerPad;
        const auto padText = juce::String (pad);

        struct Row
        {
            juce::String action;
            juce::String mode; // empty: no condition
        };
        // A row's index is its note offset within the pad's block, so inserting or removing a row
        // renumbers all later ones and also breaks the offsets in feedbackRows. Neighbouring rows
        // that look like duplicates are separate notes with the same action. The effect rows have
        // no mode and so apply in every pad mode.
        const Row rows[notesPerPad] = {
            { d + "hotcue" + padText, "0" },
            { d + "hotcue" + padText + ".clear", "0" },
            { factoryprofiles::loopActionId (d, beatloop[i], "loop."), "beatloop" },
            { factoryprofiles::loopActionId (d, beatloop[i], "loop."), "beatloop" },
            { factoryprofiles::loopActionId (d, beatloop[i], "sliploop."), "sliploop" },
            { factoryprofiles::loopActionId (d, beatloop[i], "sliploop."), "sliploop" },
            { d + "fx.pad." + fx[i], {} },
            { d + "fx.pad." + fx[i], {} },
            { d + "fx.pad." + fx[i], {} },
            { factoryprofiles::beatJumpActionId (d, beatjump[i]), "beatjump" },
            { factoryprofiles::beatJumpActionId (d, beatjump[i]), "beatjump" },
            { d + "gatecue" + padText, "gatecue" },
            { d + "hotcue" + padText + ".clear", "gatecue" },
            { factoryprofiles::loopActionId (d, beatloop2[i], "loop."), "beatloop2" },
            { factoryprofiles::loopActionId (d, beatloop2[i], "loop."), "beatloop2" },
            { d + "key.shift." + juce::String (keyShift[i]), "keyshift" },
            { d + "key.shift." + juce::String (keyShift[i]), "keyshift" },
            { factoryprofiles::beatJumpActionId (d, beatjump2[i]), "beatjump2" },
            { factoryprofiles::beatJumpActionId (d, beatjump2[i]), "beatjump2" },
        };

        // An empty mode must give an empty condition; passing it to stateCondition would produce
        // "padmode1=", which is a condition with an empty value.
        auto conditionOf = [&] (const Row& row)
        { return row.mode.isEmpty() ? juce::String() : stateCondition (state, row.mode); };
        for (int k = 0; k < notesPerPad; ++k)
            p.mappings.push_back (withMappingCondition (makeNoteMapping (channel, base + k, rows[k].action),
                                                        conditionOf (rows[k])));

        struct FeedbackRow
        {
            int offset;
            int value;
        };
        // Offsets point into rows, so feedback takes action and mode from the mapping on the same
        // note and cannot drift from it. Where two loop, jump or key shift notes share an action,
        // only the first has feedback, while all three effect notes have it. The clear rows at
        // offsets 1 and 12 have none.
        static constexpr FeedbackRow feedbackRows[] = {
            { 0, Profile::valueColour },   { 2, Profile::valueBoolean }, { 4, Profile::valueBoolean },
            { 6, Profile::valueBoolean },  { 7, Profile::valueBoolean }, { 8, Profile::valueBoolean },
            { 9, Profile::valueBoolean },  { 11, Profile::valueColour }, { 13, Profile::valueBoolean },
            { 15, Profile::valueBoolean }, { 17, Profile::valueBoolean }
        };
        for (const auto& row : feedbackRows)
        {
            const auto& source = rows[row.offset];
            auto f = makeNoteFeedback (channel, base + row.offset, source.action, row.value);
            // Rows with a mode go through withFeedbackCondition and take its lower rate; the
            // effect rows keep the default rate of FeedbackOutput.
            p.feedback.push_back (source.mode.isEmpty() ? f
                                                        : withFeedbackCondition (f, conditionOf (source)));
        }
    }
}

// These notes repeat the play, keylock, sync, master, quantize and slip numbers used for the
// mappings in makeFactoryXdjAzProfile. A number changed there has to change here too, or the light
// and its button separate.
void addXdjAzTransportFeedback (Profile& p, int channel, int deck)
{
    const auto d = deckPrefix (deck);
    // Only the first entry names std::pair; the element type is deduced from it and the remaining
    // braces convert to it.
    for (const auto& [number, suffix] : { std::pair{ 0, "play" },
                                          { 17, "keylock" },
                                          { 31, "sync" },
                                          { 30, "master" },
                                          { 26, "quantize" },
                                          { 44, "slip" } })
        p.feedback.push_back (makeNoteFeedback (channel, number, d + suffix, Profile::valueBoolean));
}

// The jog displays take position and cue position on channel 14 as note plus a 14-bit pair on
// 0..359 degrees. Feedback sends 14-bit pairs only for control changes, and "position" shares its
// note with "loaded"; both rows are kept as the maker's list gives them.
void addXdjAzStatusFeedback (Profile& p, int channel, int deck)
{
    constexpr int displayChannel = 14;
    constexpr int degreesScale = 359;
    // The largest value 14 bits can hold, 2^14 - 1. It lies far above the 0 to 359 scale, so it
    // cannot be mistaken for an angle.
    constexpr int hiddenValue = 16383;
    constexpr double slowRateHz = 10.0;

    const auto d = deckPrefix (deck);
    // Feedback may follow another action than the button on the same note: note 81 triggers "load"
    // when pressed, but its light shows "loaded".
    for (const auto& [number, suffix] : { std::pair{ 1, "cue" },
                                          { 8, "loop.toggle" },
                                          { 18, "jog.mode" },
                                          { 33, "slipreverse" },
                                          { 82, "slipreverse" },
                                          { 20, "key.sync" },
                                          { 81, "loaded" } })
        p.feedback.push_back (makeNoteFeedback (channel, number, d + suffix, Profile::valueBoolean));

    auto position = makeNoteFeedback (displayChannel, deck - 1, d + "position", Profile::valueContinuous);
    position.lsb = deck + 31;
    position.scaleMax = degreesScale;
    position.maxRateHz = 30.0;
    p.feedback.push_back (position);

    auto cuePosition =
        makeNoteFeedback (displayChannel, deck + 3, d + "cue.position", Profile::valueContinuous);
    cuePosition.lsb = deck + 23;
    cuePosition.scaleMax = degreesScale;
    cuePosition.hidden = hiddenValue;
    // Ties the cue marker to a loaded track; the hidden value above belongs to this condition.
    cuePosition.visibleWhen = d + "loaded";
    cuePosition.maxRateHz = slowRateHz;
    p.feedback.push_back (cuePosition);

    auto loaded = makeNoteFeedback (displayChannel, deck - 1, d + "loaded", Profile::valueBoolean);
    loaded.maxRateHz = slowRateHz;
    p.feedback.push_back (loaded);
}

// Adds the controls that belong to no single deck, so it must run once, outside the deck loop, or
// each row would appear four times. The browser rows share channel 1 with deck 1, so new numbers
// here must avoid those used by that deck's rows.
void addXdjAzGlobalBlock (Profile& p)
{
    constexpr int browserChannel = 1;
    constexpr int mixerChannel = 5;
    for (int number : { 79, 96 })
        p.mappings.push_back (makeCcMapping (browserChannel, number, "browser.move",
                                             Profile::modeRelativeTwosComplement, false, 1.0f));
    for (const auto& [number, id] : { std::pair{ 51, "browser.activate" },
                                      { 97, "browser.activate" },
                                      { 50, "browser.back" },
                                      { 95, "browser.back" },
                                      { 48, "browser.tag" },
                                      { 98, "browser.tag" },
                                      { 49, "browser.filter" },
                                      { 93, "browser.filter" } })
        p.mappings.push_back (makeNoteMapping (browserChannel, number, id));

    // Pickup is on for level and amount controls and off for the crossfader, the monitor mix and
    // the rows that act as switches.
    auto absolute = [&] (int number, const char* id, bool pickup)
    { p.mappings.push_back (makeCcMapping (mixerChannel, number, id, Profile::modeAbsolute, pickup)); };
    absolute (11, "global.crossfader", false);
    absolute (27, "global.monitor.mix", false);
    absolute (26, "global.monitor.gain", true);
    absolute (24, "global.master", true);
    absolute (116, "selected.fx.param1", true);
    absolute (91, "selected.fx.mix", true);
    absolute (108, "selected.fx.param2", true);
    absolute (114, "selected.fx.toggle", false);
    absolute (76, "selected.fx.param1.down", false);
    absolute (77, "selected.fx.param1.up", false);
    p.mappings.push_back (makeCcMapping (mixerChannel, 45, "selected.fx.param1",
                                         Profile::modeRelativeTwosComplement, false, Profile::defaultStep));
    // Fourteen controllers select among only five effect types from here on, so several of them
    // lead to the same action.
    for (int number : { 42, 55, 51, 43, 62 })
        absolute (number, "selected.fx.type.echo", false);
    absolute (54, "selected.fx.type.reverb", false);
    for (int number : { 50, 57 })
        absolute (number, "selected.fx.type.flanger", false);
    for (int number : { 59, 61 })
        absolute (number, "selected.fx.type.filter", false);
    for (int number : { 53, 46, 63, 58 })
        absolute (number, "selected.fx.type.gater", false);
    // Controllers 34 to 37 select decks 3, 1, 2 and 4 in that order, so a plain loop over the deck
    // number would assign them wrongly.
    absolute (34, "global.deck.select3", false);
    absolute (35, "global.deck.select1", false);
    absolute (36, "global.deck.select2", false);
    absolute (37, "global.deck.select4", false);
}

// Channel 5 is shared with the mixer rows of addXdjAzGlobalBlock; the two sets use different
// controller numbers, and an addition to either must keep it so.
void addXdjAzMixerBlock (Profile& p)
{
    constexpr int mixerChannel = 5;
    struct Row
    {
        const char* suffix;
        int mode;
        bool pickup;
        int numbers[numDecks];
    };
    // The four numbers in a row belong to decks 1 to 4. They follow no formula, hence the table:
    // "eq.hi" for deck 3 reads numbers[2], which is controller 14. Volume alone uses the inverted
    // mode, and the two switch rows at the end take no pickup.
    static constexpr Row rows[] = {
        { "volume", Profile::modeInverted, true, { 17, 18, 19, 20 } },
        { "trim", Profile::modeAbsolute, true, { 1, 6, 12, 80 } },
        { "eq.hi", Profile::modeAbsolute, true, { 2, 7, 14, 81 } },
        { "eq.mid", Profile::modeAbsolute, true, { 3, 8, 15, 92 } },
        { "eq.low", Profile::modeAbsolute, true, { 4, 9, 21, 82 } },
        { "filter", Profile::modeAbsolute, true, { 5, 10, 22, 83 } },
        { "pfl", Profile::modeAbsolute, false, { 70, 71, 72, 73 } },
        { "crossfader.assign", Profile::modeAbsolute, false, { 65, 66, 67, 68 } },
    };
    for (int deck = 1; deck <= numDecks; ++deck)
        for (const auto& row : rows)
            p.mappings.push_back (makeCcMapping (mixerChannel, row.numbers[deck - 1],
                                                 deckPrefix (deck) + row.suffix, row.mode, row.pickup));
}

Profile makeIdentity (const char* id, const char* name, const char* manufacturer, const char* source,
                      std::initializer_list<const char*> devices, bool devicesAreOutputs)
{
    Profile p;
    p.id = id;
    p.name = name;
    p.manufacturer = manufacturer;
    p.source = source;
    p.sourceLicense = sourceLicense;
    p.support = Profile::supportImported;
    for (const auto* d : devices)
        p.devices.add (d);
    // Only a profile with feedback rows needs output devices, and it reuses the input names for
    // them. Otherwise the list keeps its default.
    if (devicesAreOutputs)
        p.outputDevices = p.devices;
    return p;
}
} // namespace

namespace factoryprofiles
{
juce::String loopActionId (const juce::String& deckPrefix, double beats, const juce::String& word)
{
    return deckPrefix + word + juce::String (beats, 6).trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
}

// The sign picks the direction and the count is written without it, so -16 gives "jump.back16".
// One decimal is enough for 0.5, but a quarter beat would be rounded.
juce::String beatJumpActionId (const juce::String& deckPrefix, double beats)
{
    // Zeros are stripped only after the decimal point, so a count of 10 stays "10".
    const auto count = juce::String (std::abs (beats), 1).trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
    return deckPrefix + (beats < 0 ? "jump.back" : "jump.fwd") + count;
}
} // namespace factoryprofiles

// Both models share the number table and the deck rows; the flag changes only the identity and the
// loop notes. No feedback rows are added, which is why makeIdentity gets false for output devices.
MidiControllerProfile makeFactoryCdj3000Profile (bool model3000X)
{
    auto p =
        model3000X
            ? makeIdentity (factoryprofiles::cdj3000XId, "AlphaTheta CDJ-3000X (MIDI)", "AlphaTheta",
                            "AlphaTheta CDJ-3000X MIDI Message List", { "CDJ-3000X", "CDJ3000X" }, false)
            : makeIdentity (factoryprofiles::cdj3000Id, "Pioneer DJ CDJ-3000 (MIDI)", "Pioneer DJ",
                            "Pioneer DJ CDJ-3000 MIDI Message List E108", { "CDJ-3000", "CDJ3000" }, false);
    const CdjDeckNumbers numbers{ 11, 22, 21, 6, 7, 35, 36, 37, 29, 16, -1 };
    for (int deck = 1; deck <= numDecks; ++deck)
        addCdjDeckMappings (p, deck, deck, numbers, true, true, model3000X);
    return p;
}

MidiControllerProfile makeFactoryXdjAzProfile()
{
    auto p = makeIdentity (factoryprofiles::xdjAzId, "AlphaTheta XDJ-AZ (MIDI)", "AlphaTheta",
                           "AlphaTheta XDJ-AZ List of MIDI Messages E1", { "XDJ-AZ", "XDJAZ" }, true);
    // Filled in field order: keylock 17, sync 31, master 30, quantize 26, slip 44, loop notes 6 to
    // 8, then pitch on controller 0, jog on 34 and the low pitch bits on 32.
    const CdjDeckNumbers numbers{ 17, 31, 30, 26, 44, 6, 7, 8, 0, 34, 32 };
    for (int deck = 1; deck <= numDecks; ++deck)
    {
        // The three flags leave out the extras, choose the relative jog mode and, with the extras
        // gone, make the loop choice irrelevant.
        addCdjDeckMappings (p, deck, deck, numbers, false, false, false);
        addXdjAzDeckBlock (p, deck, deck);
        addXdjAzPadModeBlock (p, deck, deck);
        addXdjAzPadMappings (p, deck);
        addXdjAzTransportFeedback (p, deck, deck);
        addXdjAzStatusFeedback (p, deck, deck);
    }
    addXdjAzGlobalBlock (p);
    addXdjAzMixerBlock (p);
    return p;
}
