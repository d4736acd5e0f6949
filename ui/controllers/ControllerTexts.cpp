/*
 * Turns the German texts of the controller services into the interface's language by recognising
 * known pieces and passing those to tr, while names, numbers and file names are copied through.
 * The tables hold the German pieces, and the helpers below them match these at a text's beginning,
 * at its end or anywhere inside it. Counts are put into their singular or plural form before other
 * pieces are looked up, and "ae" spellings are corrected before the lookup that needs umlauts.
 * importReport and reportText assemble whole texts from these helpers. A text that matches no
 * piece keeps its German wording, so a changed message needs its table entry changed too.
 */
#include "ui/controllers/ControllerTexts.h"

#include "controllers/midi/ControllerXml.h"
#include "core/UnopenableFile.h"
#include "settings/Localisation.h"
#include "settings/MessageTranslation.h"

namespace controllertexts
{
namespace
{
// The words the services put after their counts, as they write them ("1 Profile"), with the
// forms for one and for more.
struct CountWord
{
    // Begins with the blank after the number, so a match covers everything between the digits and
    // the word's end.
    const char* written;
    // Holds "%1" where the number goes, because the form replaces the digits as well as the word.
    const char* one;
    // Used for counts other than one; both forms go to trCount, which gets the number with them.
    const char* more;
};
// The written word is the plural even for one, so "1 Zuweisungen" becomes "1 Zuweisung". "Fehler"
// is the same in both German forms but still needs both entries, as trCount takes a pair.
const CountWord countWords[] = {
    { " HID-Profile", "%1 HID-Profil", "%1 HID-Profile" },
    { " Profile", "%1 Profil", "%1 Profile" },
    { " Zuweisungen", "%1 Zuweisung", "%1 Zuweisungen" },
    { " Feedbacks", "%1 Feedback", "%1 Feedbacks" },
    { " Ger\xc3\xa4te verbunden", "%1 Ger\xc3\xa4t verbunden", "%1 Ger\xc3\xa4te verbunden" },
    { " Fehler", "%1 Fehler", "%1 Fehler" },
};
// Words after a count that have one form.
const char* const countPieces[] = {
    " automatisch erkannt",
    " nicht konvertierbar",
    " Zugriffsfehler",
};

// How a failed file's line ends, after its name.
const char* const failureEndings[] = {
    ": ung\xc3\xbcltiges XML",
    ": kein Kelvo-Controllerprofil",
    ": Profil konnte nicht gespeichert werden",
    ": kein Mixxx-Controllerprofil",
    ": <controller> fehlt",
    ": Kelvo-Profil konnte nicht gespeichert werden",
    ": XML unlesbar",
    ": kein Kelvo-HID-Profil",
    ": nicht speicherbar",
    ": mit einer neueren Kelvo-Version erstellt",
    controllerxml::documentTypeEnding,
};
// Tried only after the endings, for lines that put the reason before the name instead of after it.
const char* const failureBeginnings[] = { "Datei oder Ordner nicht gefunden: ", kelvo::unreadableNameReason };

// The profile library's refusals of a profile to save or delete.
const char* const profileMessages[] = {
    "Profilname fehlt",
    "Profil-ID muss ein sicherer Dateiname sein",
    "Mindestens ein MIDI-Ger\xc3\xa4tename fehlt",
    "Das Profil enth\xc3\xa4lt keine Zuweisungen",
    "SysEx-Zuweisung enth\xc3\xa4lt kein g\xc3\xbcltiges Muster",
    "14-Bit-MSB und LSB m\xc3\xbcssen verschiedene Controller sein",
    "MIDI-Bedingung referenziert eine unbekannte Kelvo-Aktion",
    "Unbekannte Kelvo-Aktion: ",
    "Zuweisung enth\xc3\xa4lt weder Aktion noch Layer-Zustand",
    "Unbekannte Feedback-Aktion: ",
    "Unbekannte Feedback-Sichtbarkeitsaktion: ",
    "Feedback-Minimum liegt \xc3\xbc\x62\x65r dem Maximum",
    "Feedback-MSB und LSB m\xc3\xbcssen verschiedene Controller sein",
    "Feedback-Bedingung referenziert eine unbekannte Kelvo-Aktion",
    "SysEx-Feedback enth\xc3\xa4lt kein g\xc3\xbcltiges Template",
    "Profildatei konnte nicht gespeichert werden",
    "Profil-ID fehlt",
    "Profildatei konnte nicht gel\xc3\xb6scht werden",
};

// The HID library's and manager's refusals: of a profile to save or delete, of a report to inject,
// of a capture to start or replay. "%1" stands for a line number.
const char* const hidMessages[] = {
    "ID und Name sind erforderlich; die ID muss ein sicherer Dateiname sein",
    "Mindestens eine VID/PID-Kennung ist erforderlich",
    "Das HID-Profil enth\xc3\xa4lt keine Ein- oder Ausgabezuweisung",
    "VID/PID darf nicht 0 sein",
    "HID-Interface darf nur -1 oder positiv sein",
    "Ung\xc3\xbcltige oder doppelte HID-Eingabereportdefinition",
    "HID-Eingabebreite muss 1, 2 oder 4 sein",
    "Ung\xc3\xbcltiger HID-Eingabebereich",
    "HID-Eingabefeld liegt au\xc3\x9f"
    "erhalb der deklarierten Reportl\xc3\xa4nge",
    "Unbekannte Aktion: ",
    "HID-Eingabe ben\xc3\xb6tigt Aktion oder Zustandsvariable",
    "HID-Bedingung referenziert eine unbekannte Aktion",
    "Doppelte HID-Eingabezuweisung",
    "Ung\xc3\xbcltiges HID-Ausgabefeld oder Feld liegt au\xc3\x9f"
    "erhalb des Reports",
    "Unbekannte Feedback-Aktion: ",
    "HID-Feedbackbedingung referenziert eine unbekannte Aktion",
    "Doppelte HID-Ausgabezuweisung",
    "Widerspr\xc3\xbc"
    "chliche L\xc3\xa4ngen f\xc3\xbcr denselben HID-Ausgabereport",
    "Ung\xc3\xbcltiger HID-Ausgabe-, Initialisierungs- oder Shutdown-Report",
    "Doppelte HID-Ausgabeschablone",
    "HID-Ausgabeschablone und MAP verwenden unterschiedliche L\xc3\xa4ngen",
    "Profil konnte nicht gespeichert werden",
    "Profil-ID fehlt oder ist kein sicherer Dateiname",
    "Profildatei konnte nicht gel\xc3\xb6scht werden",
    "HID-Profil nicht gefunden",
    "HID-Report ist leer",
    "HID-Report \xc3\xbc"
    "berschreitet 4096 Byte",
    "Diagnosedatei kann nicht ge\xc3\xb6"
    "ffnet werden",
    "Vorhandene Diagnosedatei kann nicht ersetzt werden",
    "HID-Diagnoseaufzeichnung wurde nicht gefunden",
    "HID-Diagnoseaufzeichnung kann nicht ge\xc3\xb6"
    "ffnet werden",
    "Ung\xc3\xbcltiges NDJSON in Zeile %1",
    "Profil oder Report fehlt in Zeile %1",
    "Ung\xc3\xbcltige Reportbytes in Zeile %1",
    "Die Aufzeichnung enth\xc3\xa4lt keine HID-Eingangsreports",
};

// Texts the services spell with "ae", "oe" and "ue", and the German the interface shows for them.
struct Spelling
{
    // Compared with the start of a text, so an entry may stop before a name that follows, as the
    // one ending in "App-Zustand: " does.
    const char* written;
    // Must match the umlaut spelling in profileMessages or checkDetails letter for letter, because
    // the corrected text is looked up there next.
    const char* shown;
};
const Spelling spellings[] = {
    { "Produktivdecoder hat die erwartete Aktion nicht ausgeloest",
      "Produktivdecoder hat die erwartete Aktion nicht ausgel\xc3\xb6st" },
    { "Keine gueltige Reportlaenge", "Keine g\xc3\xbcltige Reportl\xc3\xa4nge" },
    { "Laufzeitbedingung benoetigt einen konkreten App-Zustand: ",
      "Laufzeitbedingung ben\xc3\xb6tigt einen konkreten App-Zustand: " },
    { "SysEx-Zuweisung enthaelt kein gueltiges Muster",
      "SysEx-Zuweisung enth\xc3\xa4lt kein g\xc3\xbcltiges Muster" },
    { "SysEx-Feedback enthaelt kein gueltiges Template",
      "SysEx-Feedback enth\xc3\xa4lt kein g\xc3\xbcltiges Template" },
};

// What a check found; "%1" stands for a number or name inside the text.
const char* const checkDetails[] = {
    "Aktion beobachtet",
    "Layerzustand dekodiert",
    "Produktivdecoder hat die erwartete Aktion nicht ausgel\xc3\xb6st",
    "HID-Manager ist nicht aktiv",
    "Keine g\xc3\xbcltige Reportl\xc3\xa4nge",
    "SysEx-Muster kann nicht emuliert werden",
    "Profil besitzt kein MIDI-Feedback",
    "%1 MIDI-Nachrichten kodiert",
    "%1 HID-Reports kodiert",
    "Layer %1 liegt nicht im selben HID-Report",
    "Laufzeitbedingung ben\xc3\xb6tigt einen konkreten App-Zustand: ",
    "Unbekannte Laufzeitaktion: ",
    "Kein Eingabeelement setzt Layer ",
    "In der 2-Deck-Ansicht nicht verf\xc3\xbcgbar",
    "HID-Profil nicht gefunden",
    "Eigene Zuweisung ersetzt diese Zeile: ",
    "Ein Ger\xc3\xa4t dieses Namens erh\xc3\xa4lt das Profil %1",
    "Ein anderes Profil bedient dieses Ger\xc3\xa4t",
};
// These stand in the middle of a control's description, next to values that must survive, so they
// go through translatePieces and not through a lookup of the beginning.
const char* const controlPieces[] = { " \xc2\xb7 Maske 0x", " Feedbackfelder" };

// Decoded explicitly as UTF-8, since juce::String takes a plain char pointer as ASCII. It is built
// during static initialisation, so another file's static initialisers must not call the report
// functions that use it.
const juce::String dot (juce::CharPointer_UTF8 (" \xc2\xb7 "));

// Takes the array by reference so that its length is deduced; a table can grow without a count to
// keep in step.
template <size_t n>
juce::StringArray textsOf (const char* const (&list)[n])
{
    // Decoding here lets the matching compare characters instead of bytes, so the lengths used for
    // cutting count an umlaut as one.
    juce::StringArray out;
    for (const auto* text : list)
        out.add (juce::String::fromUTF8 (text));
    return out;
}

// Each piece of the list replaced by its translation, in one pass over the text.
template <size_t n>
juce::String translatePieces (const juce::String& text, const char* const (&list)[n])
{
    // This static belongs to the template instance, and there is one instance per list length.
    // Lists passed here must therefore differ in length: countPieces has three entries and
    // controlPieces two. A second list of three would be given the pieces of whichever came first.
    static const auto pieces = textsOf (list);
    juce::String out;
    for (int i = 0; i < text.length();)
    {
        // The first piece in table order that fits at this position wins, so a piece that begins
        // with another one would have to stand before it.
        bool matched = false;
        for (const auto& piece : pieces)
            if (text.substring (i).startsWith (piece))
            {
                // The translation goes straight to the output and the scan resumes behind the
                // German piece, so translated words are not searched again.
                out << tr (piece);
                i += piece.length();
                matched = true;
                break;
            }
        if (!matched)
            out << juce::String::charToString (text[i++]);
    }
    return out;
}

// The text with a beginning the services spell with "ae", "oe" or "ue" in proper German.
juce::String properGerman (const juce::String& text)
{
    // Only the beginning is exchanged and the rest is appended as it came. "Laufzeitbedingung
    // benoetigt einen konkreten App-Zustand: x" gets its "ö" and keeps "x".
    for (const auto& s : spellings)
        if (const auto written = juce::String::fromUTF8 (s.written); text.startsWith (written))
            return juce::String::fromUTF8 (s.shown) + text.substring (written.length());
    return text;
}

// Each "<count> <word>" in the form for that count, the rest as it is.
juce::String countsInTheirForm (const juce::String& text)
{
    juce::String out;
    for (int i = 0; i < text.length();)
    {
        // Finds the end of a run of digits starting at i; end stays equal to i when there is none.
        int end = i;
        while (end < text.length() && juce::CharacterFunctions::isDigit (text[end]))
            ++end;
        bool matched = false;
        if (end > i)
            for (const auto& word : countWords)
                if (const auto written = juce::String::fromUTF8 (word.written);
                    text.substring (end).startsWith (written))
                {
                    // For "1 Profile, 3 Fehler" the first run ends at 1, " Profile" follows it,
                    // and the singular form is written with 1 in it. The scan then goes on at the
                    // comma.
                    out << trCount (text.substring (i, end).getIntValue(), word.one, word.more);
                    i = end + written.length();
                    matched = true;
                    break;
                }
        if (!matched)
        {
            // Without a known word the whole run of digits is copied, or a single character when
            // there were no digits. The jmax guarantees a step of at least one, without which the
            // loop would not end.
            out << text.substring (i, juce::jmax (end, i + 1));
            i = juce::jmax (end, i + 1);
        }
    }
    return out;
}

// Translates the reason in an import's error line and leaves the file name alone, wherever the
// reason stands.
juce::String failureLine (const juce::String& line)
{
    // The static keeps the German pieces while tr runs on each call, so the result follows the
    // language in force at that moment.
    static const auto endings = textsOf (failureEndings);
    // The ": " at the start of the endings anchors the match: a line ending in ": Kelvo-Profil
    // konnte nicht gespeichert werden" does not also end in ": Profil konnte nicht gespeichert
    // werden".
    for (const auto& ending : endings)
        if (line.endsWith (ending))
            return line.dropLastCharacters (ending.length()) + tr (ending);
    static const auto beginnings = textsOf (failureBeginnings);
    return settings::translateLeading (line, beginnings);
}

// A heading, then one replaced profile a line.
juce::String replacedLines (const std::vector<MidiControllerProfileLibrary::Replacement>& replaced)
{
    // The translation key ends in a blank, which is trimmed after the lookup because the heading
    // stands on its own line.
    juce::StringArray lines (tr ("Ersetzte Profile: ").trimEnd());
    for (const auto& r : replaced)
        lines.add ("  " + r.name + " (" + (r.factory ? tr ("Werksprofil") + ", " : juce::String()) +
                   juce::String (r.mappings) + tr (" Zuweisungen") + ")");
    return lines.joinIntoString ("\n");
}
} // namespace

juce::String assignment (const juce::String& described)
{
    // The key is "Kanal" without the blank, so the blank is put back by hand. In "Kanal 1 · Note
    // 35 · device" only the first word changes; a text with another beginning is returned
    // untouched.
    const juce::String channel ("Kanal ");
    return described.startsWith (channel) ? tr ("Kanal") + " " + described.substring (channel.length())
                                          : described;
}

juce::String statusLine (const juce::String& status)
{
    // The counts come first because their table expects the German word directly after the digits.
    // "2 automatisch erkannt" has no count form, passes through the first step unchanged and is
    // translated in the second.
    return translatePieces (countsInTheirForm (status), countPieces);
}

juce::String profileMessage (const juce::String& message)
{
    static const auto texts = textsOf (profileMessages);
    // "Doppelte MIDI-Quelle in Kanal 3, Nummer 7": two numbers around a word.
    const juce::String duplicate ("Doppelte MIDI-Quelle in Kanal "), number (", Nummer ");
    // Both parts must be present before the text is cut. For the example %1 becomes "3" and %2
    // becomes "7", and a translation may place the two in another order.
    if (message.startsWith (duplicate) && message.contains (number))
        return tr ("Doppelte MIDI-Quelle in Kanal %1, Nummer %2")
            .replace ("%1",
                      message.substring (duplicate.length()).upToFirstOccurrenceOf (number, false, false))
            .replace ("%2", message.fromFirstOccurrenceOf (number, false, false));
    // The spelling is corrected first, since profileMessages lists the SysEx refusals with umlauts
    // only.
    return settings::translateLeading (properGerman (message), texts);
}

juce::String hidMessage (const juce::String& message)
{
    static const auto texts = textsOf (hidMessages);
    // A replayed report's refusal: "Zeile 12: " and the injection's own text.
    const juce::String line ("Zeile ");
    if (message.startsWith (line) && message.contains (": "))
    {
        const auto number = message.substring (line.length()).upToFirstOccurrenceOf (": ", false, false);
        // containsOnly is true for an empty text as well, hence the second test. "Zeile 12:
        // HID-Report ist leer" gives the number 12, and the rest goes through this function again;
        // it is shorter each time, so the recursion ends.
        if (number.containsOnly ("0123456789") && number.isNotEmpty())
            return tr ("Zeile %1: ").replace ("%1", number) +
                   hidMessage (message.fromFirstOccurrenceOf (": ", false, false));
    }
    return settings::translateLeading (message, texts);
}

juce::String importReport (const MidiControllerProfileLibrary::ImportReport* midi,
                           const kelvo::hid::ProfileLibrary::ImportReport* hid)
{
    juce::StringArray summaries, failures;
    juce::String replaced;
    // Null means that this kind of import did not take place; it then adds neither a summary nor
    // failures.
    if (midi != nullptr)
    {
        summaries.add (statusLine (midi->summaryText()));
        for (const auto& line : midi->errors)
            failures.add (failureLine (line));
        if (!midi->replaced.empty())
            replaced = replacedLines (midi->replaced);
    }
    if (hid != nullptr)
    {
        // A line that failureLine leaves unchanged may carry a validation text behind the file
        // name. "pad.xml: VID/PID darf nicht 0 sein" is split after the first ": ", the name is
        // kept, and hidMessage translates the remainder.
        summaries.add (statusLine (hid->summaryText()));
        // A refused profile's line is its file name, ": " and the validation's text.
        for (const auto& line : hid->errors)
            if (const auto translated = failureLine (line); translated != line || !line.contains (": "))
                failures.add (translated);
            else
                failures.add (line.upToFirstOccurrenceOf (": ", true, false) +
                              hidMessage (line.fromFirstOccurrenceOf (": ", false, false)));
    }
    // What went wrong first: a long list of replaced profiles must not push it out of sight.
    auto text = summaries.joinIntoString (juce::String::fromUTF8 ("  \xc2\xb7  "));
    // Each section brings its own blank line, so an import without failures or replacements ends
    // after the summary with no trailing space.
    if (!failures.isEmpty())
        text << "\n\n" << failures.joinIntoString ("\n");
    if (replaced.isNotEmpty())
        text << "\n\n" << replaced;
    return text;
}

juce::String reportSummary (const kelvo::hardware::CertificationReport& report)
{
    // Some literals are split after "\xbc" because a hex escape swallows any hex digits that
    // follow, and the b of "bersprungen" and the f of "fbar" are such digits. The compiler joins
    // the halves again.
    return tr (report.success() ? "BESTANDEN" : "NICHT BESTANDEN") + dot + juce::String (report.passed) +
           " " + tr ("bestanden") + dot + juce::String (report.failed) + " " + tr ("fehlgeschlagen") + dot +
           juce::String (report.skipped) + " " +
           tr ("\xc3\xbc"
               "bersprungen") +
           dot + juce::String (report.coveragePercent(), 1) + "% " +
           tr ("pr\xc3\xbc"
               "fbar");
}

juce::String reportText (const kelvo::hardware::CertificationReport& report)
{
    static const auto details = textsOf (checkDetails);
    // A stream grows by more than each piece: a string appended line by line copies itself each time.
    juce::MemoryOutputStream text;
    text << report.profileName << " [" << (report.hid ? "HID" : "MIDI") << "]\n"
         << reportSummary (report) << "\n\n";
    for (const auto& c : report.checks)
    {
        // A line reads "[status] category · control -> action · detail", with the last two parts
        // only when they have text. The status name is written as checkStatusName returns it.
        text << "[" << kelvo::hardware::checkStatusName (static_cast<int> (c.status)) << "] "
             << tr (c.category) << dot << translatePieces (c.control, controlPieces);
        if (c.action.isNotEmpty())
            text << " -> " << c.action;
        // The detail is looked up by its beginning, after the spelling correction, because
        // checkDetails holds the umlaut forms.
        if (c.detail.isNotEmpty())
            text << dot << settings::translateLeading (properGerman (c.detail), details);
        text << "\n";
    }
    text
        << "\n"
        << tr ("Hinweis: Dies zertifiziert Kelvos Protokollpfad und Profil, nicht USB-Firmware, Treiber oder "
               "Hardwareelektrik.")
        << "\n";
    // The stream holds UTF-8 bytes, so they are decoded as UTF-8 outright instead of having the
    // encoding detected.
    return text.toUTF8();
}
} // namespace controllertexts
