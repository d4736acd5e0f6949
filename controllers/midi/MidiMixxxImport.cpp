/*
 * Turns Mixxx controller mapping files into controller profiles and installs them in the profile
 * library. Each control element is translated on its own: its group and key become an action name,
 * its status and number become the message to listen for. The candidates are then paired into
 * 14-bit mappings, and those that would react to a message already taken are dropped. That order
 * matters, because the overlap check needs the finished pairs. What can't be translated is counted
 * in the report, and a file that can't be used leaves an error there without stopping the rest of
 * a folder.
 */
#include "controllers/midi/MidiMixxxImport.h"

#include "controllers/midi/ControllerXml.h"
#include "controllers/midi/MidiControllerProfileLibrary.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace
{
using Profile = MidiControllerProfile;

constexpr int numDecks = 4;
constexpr int numHotCues = 8;
constexpr int maxDataByte = 127;
constexpr int maxStatusByte = 0xff;
constexpr int statusNoteOff = 0x80;
constexpr int statusNoteOn = 0x90;
constexpr int statusControlChange = 0xb0;
constexpr int statusKindMask = 0xf0;
constexpr int statusChannelMask = 0x0f;
constexpr const char* mappingFilePattern = "*.midi.xml";
constexpr const char* fourteenBitMsbTag = "fourteen-bit-msb";
constexpr const char* fourteenBitLsbTag = "fourteen-bit-lsb";
constexpr const char* importedLicence = "Extern importiert; Lizenz der Quelldatei beachten";

// Leading decimal digits, saturating; -1 when the text does not start with a digit.
int leadingDecimal (const juce::String& text)
{
    constexpr auto limit = std::numeric_limits<int>::max();
    int value = -1;
    for (auto p = text.getCharPointer(); !p.isEmpty() && juce::CharacterFunctions::isDigit (*p); ++p)
    {
        const int digit = (int)(*p - '0');
        // The limit is tested before multiplying, since a signed overflow would be undefined. For
        // "2147483648" the value is 214748364 when the 8 arrives, above (limit - 8) / 10, so the
        // result sticks at the limit.
        value = value < 0 ? digit : value > (limit - digit) / 10 ? limit : value * 10 + digit;
    }
    return value;
}

// Up to three Mixxx keys that lead to the same deck action. The suffix is what follows "deck<n>."
// in the action name.
struct KeyRow
{
    const char* keys[3]; // unused places are null
    const char* suffix;
};

// Keys matched whole, in order.
const KeyRow exactKeys[] = {
    { { "play", "play_stutter", "start_play" }, "play" },
    { { "start" }, "start" },
    { { "stop" }, "stop" },
    { { "cue_default", "cue_cdj", "cue_gotoandstop" }, "cue" },
    { { "cue_gotoandplay" }, "cue.play" },
    { { "beatsync", "sync_enabled" }, "sync" },
    { { "keylock" }, "keylock" },
    { { "quantize" }, "quantize" },
    { { "slip_enabled" }, "slip" },
    { { "eject" }, "eject" },
    { { "loop_in" }, "loop.in" },
    { { "loop_out" }, "loop.out" },
    { { "reloop_toggle", "reloop_exit", "loop_enabled" }, "loop.toggle" },
    { { "loop_halve" }, "loop.halve" },
    { { "loop_double" }, "loop.double" },
    { { "beatloop_activate", "beatlooproll_activate" }, "loop.auto" },
    { { "rate" }, "pitch" },
    { { "playposition" }, "position" },
    { { "volume", "gain" }, "volume" },
    { { "pregain" }, "trim" },
    { { "pfl" }, "pfl" },
    { { "filterhigh" }, "eq.hi" },
    { { "filtermid" }, "eq.mid" },
    { { "filterlow" }, "eq.low" },
    { { "quickeffect", "filter" }, "filter" },
    { { "filterhighkill" }, "eq.hi.kill" },
    { { "filtermidkill" }, "eq.mid.kill" },
    { { "filterlowkill" }, "eq.low.kill" },
    { { "rate_temp_down", "rate_temp_down_small" }, "nudge.down" },
    { { "rate_temp_up", "rate_temp_up_small" }, "nudge.up" },
};

// Script-bound buttons: the key ends with ".<word>.input" or contains ".<word>button".
struct ScriptButton
{
    // Must be lower case, because keys are converted to lower case before they are compared.
    const char* word;
    const char* suffix;
};
constexpr ScriptButton scriptButtons[] = {
    { "play", "play" },          { "cue", "cue" },        { "sync", "sync" },
    { "keylock", "keylock" },    { "pfl", "pfl" },        { "slip", "slip" },
    { "quantize", "quantize" },  { "loopin", "loop.in" }, { "loopout", "loop.out" },
    { "reloop", "loop.toggle" },
};

bool isScriptButton (const juce::String& key, const char* word)
{
    const juce::String w (word);
    // The dot in front makes the word match from its beginning: "x.unplay.input" is not taken for
    // "play".
    return key.endsWith ("." + w + ".input") || key.contains ("." + w + "button");
}

// Finds the part of the action name after the deck, or nullopt if the key has no counterpart.
// Expects a trimmed lower-case key, which controlToAction supplies. Whole keys are tried first,
// then script buttons, then the families with a number in the key.
std::optional<juce::String> deckSuffix (const juce::String& key)
{
    for (const auto& row : exactKeys)
        for (const auto* k : row.keys)
            if (k != nullptr && key == k)
                return juce::String (row.suffix);

    for (const auto& button : scriptButtons)
        if (isScriptButton (key, button.word))
            return juce::String (button.suffix);

    if (key.startsWith ("beatloop_") && key.endsWith ("_toggle"))
    {
        constexpr int prefixLength = 9; // "beatloop_"
        // "beatloop_4_toggle" gives "4" and so "loop.4". The size is compared as text, so only the
        // listed spellings pass.
        const auto size = key.substring (prefixLength, key.indexOf ("_toggle"));
        for (const auto* allowed : { "0.25", "0.5", "1", "2", "4", "8", "16", "32" })
            if (size == allowed)
                return "loop." + size;
    }

    if (key.startsWith ("hotcue_"))
    {
        constexpr int prefixLength = 7; // "hotcue_"
        // "hotcue_3_activate" gives 3. Text without a leading digit gives -1 and fails the range
        // check below, as does a number above numHotCues.
        const int n = leadingDecimal (key.substring (prefixLength).upToFirstOccurrenceOf ("_", false, false));
        if (n >= 1 && n <= numHotCues)
        {
            // Other hotcue keys, such as "hotcue_3_set", match neither test and end up without an
            // action.
            if (key.contains ("clear"))
                return "hotcue" + juce::String (n) + ".clear";
            if (key.contains ("activate") || key.contains ("goto"))
                return "hotcue" + juce::String (n);
        }
    }

    if (key.startsWith ("beatjump_"))
        for (const auto& [part, suffix] : { std::pair{ "4_backward", "jump.back4" },
                                            { "1_backward", "jump.back1" },
                                            { "4_forward", "jump.fwd4" },
                                            { "1_forward", "jump.fwd1" } })
            if (key.contains (part))
                return juce::String (suffix);

    return std::nullopt;
}

// One convertible control of a mapping file, as the mapping it becomes.
struct Candidate
{
    Profile::Mapping mapping;
    // The whole byte is kept so that pairing can compare message kind and channel in one step.
    int status = 0;
    bool fourteenBitMsb = false;
    bool fourteenBitLsb = false;
    bool consumedBy14Bit = false; // the fine half of a pair: part of its coarse half's mapping
};

// Translates one control element, or returns nullopt if any part of it has no equivalent; the
// importer counts those. The options are read before the decision because a script binding narrows
// what is accepted.
std::optional<Candidate> readControl (const juce::XmlElement& control,
                                      const MidiControllerProfile::KnownActionPredicate& known)
{
    const auto key = mixxx::childText (control, "key");
    const auto action = mixxx::controlToAction (mixxx::childText (control, "group"), key);
    // Missing or empty text gives -1 here, which the range checks below reject.
    const int status = mixxx::parseNumber (mixxx::childText (control, "status"));
    const int midino = mixxx::parseNumber (mixxx::childText (control, "midino"));

    Candidate c;
    bool script = false;
    bool invert = false;
    int optionMode = Profile::modeAutomatic;
    if (const auto* options = controllerxml::firstChild (control, "options"))
        for (const auto* option : options->getChildIterator())
        {
            const auto tag = option->getTagName().toLowerCase();
            script = script || tag.contains ("script");
            invert = invert || tag.contains ("invert");
            // If several options name a mode, the last one in the file wins.
            if (tag.contains ("rot64"))
                optionMode = Profile::modeRelativeBinaryOffset;
            else if (tag.contains ("selectknob") || tag.contains ("encoder"))
                optionMode = Profile::modeRelativeTwosComplement;
            c.fourteenBitMsb = c.fourteenBitMsb || tag == fourteenBitMsbTag;
            c.fourteenBitLsb = c.fourteenBitLsb || tag == fourteenBitLsbTag;
        }

    // A status beyond one byte would pass the mask with a made-up channel.
    const int kind = status & statusKindMask;
    // An empty predicate accepts any action. A script-bound control passes only if its key names
    // one of the known buttons, since its script isn't run here.
    const bool convertible = action.has_value() && (!known || known (*action)) && midino >= 0 &&
                             midino <= maxDataByte && status >= 0 && status <= maxStatusByte &&
                             (kind == statusNoteOff || kind == statusNoteOn || kind == statusControlChange) &&
                             (!script || mixxx::isButtonScriptKey (key));
    if (!convertible)
        return std::nullopt;

    c.status = status;
    // Note-off and note-on become the same type. A file that lists both for one key therefore
    // yields two overlapping mappings, of which the import keeps the first.
    c.mapping.type = kind == statusControlChange ? Profile::messageCc : Profile::messageNote;
    // The low nibble counts from 0, mappings from 1: status 0xb3 is channel 4.
    c.mapping.channel = (status & statusChannelMask) + 1;
    c.mapping.number = midino;
    c.mapping.action = *action;
    // Inversion takes precedence over a relative mode from the options.
    c.mapping.mode = invert ? Profile::modeInverted : optionMode;
    return c;
}

// A control marked as the coarse half of a 14-bit value takes the first unpaired control marked
// as its fine half on the same action, status byte and another controller number: one mapping
// that reads both. A half without its partner stays a 7-bit control.
void pairFourteenBitHalves (std::vector<Candidate>& candidates)
{
    for (auto& msb : candidates)
    {
        // A control marked as both halves is ambiguous and stays unpaired, and only controllers
        // can form a pair.
        if (!msb.fourteenBitMsb || msb.fourteenBitLsb || msb.mapping.type != Profile::messageCc)
            continue;
        for (auto& lsb : candidates)
            if (&lsb != &msb && lsb.fourteenBitLsb && !lsb.fourteenBitMsb && !lsb.consumedBy14Bit &&
                lsb.status == msb.status && lsb.mapping.action == msb.mapping.action &&
                lsb.mapping.number != msb.mapping.number)
            {
                // The mark keeps a second coarse half from claiming the same partner and makes the
                // import leave this control out as a mapping of its own.
                lsb.consumedBy14Bit = true;
                msb.mapping.lsb = lsb.mapping.number;
                break;
            }
    }
}

// Two mappings that one incoming message would both reach: same kind and channel, and a
// controller number in common (a 14-bit mapping listens on two).
bool overlaps (const Profile::Mapping& a, const Profile::Mapping& b)
{
    if (a.type != b.type || a.channel != b.channel)
        return false;
    auto hears = [] (const Profile::Mapping& m, int number)
    { return number == m.number || (m.lsb >= 0 && number == m.lsb); };
    // Checks both numbers of b against both of a. If a listens on 10 and 42 and b on 42 alone,
    // they overlap. A negative lsb means there is no second number.
    return hears (a, b.number) || (b.lsb >= 0 && hears (a, b.lsb));
}

juce::String firstChildText (const juce::XmlElement* parent, const char* tag)
{
    return parent != nullptr ? mixxx::childText (*parent, tag) : juce::String();
}
} // namespace

namespace mixxx
{
// Names the action for a Mixxx group and key: "[Channel2]" with "play" gives "deck2.play". The key
// may be in any case, but the group must be spelled exactly. Groups other than the master and the
// channels give nothing.
std::optional<juce::String> controlToAction (const juce::String& rawGroup, const juce::String& rawKey)
{
    const auto group = rawGroup.trim();
    const auto key = rawKey.trim().toLowerCase();

    if (group == "[Master]")
    {
        if (key == "crossfader")
            return juce::String ("global.crossfader");
        if (key == "volume" || key == "gain")
            return juce::String ("global.master");
        if (key == "headmix")
            return juce::String ("global.monitor.mix");
        if (key == "headgain" || key == "headvolume")
            return juce::String ("global.monitor.gain");
        return std::nullopt;
    }

    if (!group.startsWith ("[Channel"))
        return std::nullopt;
    constexpr int prefixLength = 8; // "[Channel"
    const auto rest = group.substring (prefixLength);
    // Without the closing bracket the group is malformed and is refused instead of being read as a
    // deck.
    if (!rest.containsChar (']'))
        return std::nullopt;
    // No digits gives -1, which the range check refuses together with 0 and decks above numDecks.
    const int deck = leadingDecimal (rest.upToFirstOccurrenceOf ("]", false, false));
    if (deck < 1 || deck > numDecks)
        return std::nullopt;

    if (const auto suffix = deckSuffix (key))
        return "deck" + juce::String (deck) + "." + *suffix;
    return std::nullopt;
}

// Cleans up the key itself, because readControl passes it as it stands in the file.
bool isButtonScriptKey (const juce::String& rawKey)
{
    const auto key = rawKey.trim().toLowerCase();
    return std::any_of (std::begin (scriptButtons), std::end (scriptButtons),
                        [&] (const ScriptButton& b) { return isScriptButton (key, b.word); });
}

// Reads decimal or 0x-prefixed text, so "0x90" and "144" are the same. Empty text gives -1, while
// decimal text without a leading digit gives 0; callers can tell only a missing number from the
// result.
int parseNumber (const juce::String& raw)
{
    const auto text = raw.trim();
    if (text.isEmpty())
        return -1;
    if (!text.startsWithIgnoreCase ("0x"))
        return juce::jmax (0, leadingDecimal (text));

    constexpr auto limit = std::numeric_limits<int>::max();
    int value = 0;
    for (auto p = text.getCharPointer() + 2; !p.isEmpty(); ++p)
    {
        const int digit = juce::CharacterFunctions::getHexDigitValue (*p);
        if (digit < 0)
            continue;
        // Same check before multiplying as in leadingDecimal: an overlong number sticks at the
        // limit, which the caller's range check then refuses.
        value = value > (limit - digit) / 16 ? limit : value * 16 + digit;
    }
    return value;
}

// A missing child and an empty one both give an empty string, so callers treat them alike.
juce::String childText (const juce::XmlElement& element, juce::StringRef tag)
{
    const auto* child = controllerxml::firstChild (element, tag);
    return child != nullptr ? child->getAllSubText().trim() : juce::String();
}

// The id depends on the name alone, so importing a mapping with the same name again gives the same
// id. A name with nothing left after normalising gets a fixed id.
juce::String makeProfileId (const juce::String& name)
{
    const auto normalised = Profile::normaliseName (name);
    return normalised.isEmpty() ? juce::String ("mixxx-controller") : "mixxx-" + normalised;
}
} // namespace mixxx

MidiControllerProfileLibrary::ImportReport
MidiControllerProfileLibrary::importMixxxMappings (const juce::File& fileOrFolder,
                                                   const KnownActionPredicate& known,
                                                   const profilefiles::ImportProgress& progress)
{
    ImportReport report;
    if (profilefiles::reportMissing (fileOrFolder, report.errors))
        return report;
    const auto files = profilefiles::importFiles (fileOrFolder, mappingFilePattern);
    for (int i = 0; i < files.size(); ++i)
    {
        // Reported before the file is read, with an index that starts at 0.
        if (progress)
            progress (i, files.size(), files.getReference (i).getFileName());
        report.add (importMixxxFile (files.getReference (i), known));
    }
    return report;
}

MidiControllerProfileLibrary::ImportReport
MidiControllerProfileLibrary::importMixxxFile (const juce::File& file, const KnownActionPredicate& known)
{
    ImportReport report;
    report.files = 1;
    const auto fileName = file.getFileName();
    const juce::String notAMapping (": kein Mixxx-Controllerprofil");
    const auto xml = profilefiles::readImportFile (file, notAMapping, nullptr, 0, report.errors);
    if (xml == nullptr)
        return report;
    // Either root element is accepted; any other XML file is reported as not being a mapping.
    if (!(controllerxml::hasTag (*xml, "MixxxControllerPreset") ||
          controllerxml::hasTag (*xml, "MixxxMIDIPreset")))
    {
        report.errors.add (fileName + notAMapping);
        return report;
    }

    Profile profile;
    const auto* info = controllerxml::firstChild (*xml, "info");
    profile.name = firstChildText (info, "name");
    profile.author = firstChildText (info, "author");

    const auto* controller = controllerxml::firstChild (*xml, "controller");
    if (controller == nullptr)
    {
        report.errors.add (fileName + ": <controller> fehlt");
        return report;
    }
    const auto controllerId = controller->getStringAttribute ("id").trim();

    // The id and the first device entry are both built from the name, so it must not stay empty:
    // the controller's id comes next, then the file name.
    if (profile.name.isEmpty())
        profile.name = controllerId.isNotEmpty() ? controllerId : file.getFileNameWithoutExtension();
    profile.id = mixxx::makeProfileId (profile.name);
    profile.source = "Mixxx: " + fileName;
    profile.sourceLicense = importedLicence;
    profile.support = Profile::supportImported;
    profile.devices.add (profile.name);
    // An id that normalises to plain "controller" doesn't tell one device from another, so it
    // isn't used as a device name.
    if (controllerId.isNotEmpty() && Profile::normaliseName (controllerId) != "controller")
        profile.devices.addIfNotAlreadyThere (controllerId);

    const auto* controls = controllerxml::firstChild (*controller, "controls");
    if (controls == nullptr)
    {
        // A controller without a control list counts as one item that can't be converted, not as
        // an error.
        ++report.notConvertible;
        return report;
    }

    // Every convertible control first: a 14-bit pair is found across the whole list, the fine
    // half may come before or after the coarse one.
    std::vector<Candidate> candidates;
    for (const auto* control : controls->getChildIterator())
    {
        // Other elements are passed over without being counted as not convertible.
        if (!controllerxml::hasTag (*control, "control"))
            continue;
        if (auto c = readControl (*control, known))
            candidates.push_back (std::move (*c));
        else
            ++report.notConvertible;
    }
    // Has to run before the overlap check, which needs to know both controller numbers of a pair.
    pairFourteenBitHalves (candidates);

    for (const auto& c : candidates)
    {
        if (c.consumedBy14Bit)
            continue;
        // The earlier control in the file wins, so one incoming message never reaches two mappings
        // of this profile. The loser is counted as not convertible.
        const bool taken =
            std::any_of (profile.mappings.begin(), profile.mappings.end(),
                         [&] (const Profile::Mapping& other) { return overlaps (other, c.mapping); });
        if (taken)
        {
            ++report.notConvertible;
            continue;
        }
        profile.mappings.push_back (c.mapping);
    }

    // Nothing usable was found: the library stays as it was, and the report shows no profile but
    // still carries the count of controls left out.
    if (profile.mappings.empty())
        return report;

    // Installed as its file reads back, so this run and the next start see the same profile.
    if (auto reread = Profile::fromXml (*profile.toXml()))
        profile = std::move (*reread);
    // Counted after reading back, so the report gives the number of mappings that is really
    // installed.
    report.mappings = (int)profile.mappings.size();
    report.profiles = 1;
    // A profile that had to make way is handed on in the report. The new one is passed without
    // moving it, because it is still needed for writing the file.
    if (auto replaced = upsertProfile (profile))
        report.replaced.push_back (std::move (*replaced));
    // A failed write adds an error but doesn't undo the installation: the profile stays in the
    // library and in the counts.
    if (!writeProfileFile (profile))
        report.errors.add (fileName + ": Kelvo-Profil konnte nicht gespeichert werden");
    return report;
}
