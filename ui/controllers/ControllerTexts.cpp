#include "ui/controllers/ControllerTexts.h"

#include "core/UnopenableFile.h"
#include "settings/Localisation.h"
#include "settings/MessageTranslation.h"

namespace controllertexts
{
namespace
{
// The words the services put after their counts.
const char* const countPieces[] = {
    " HID-Profile",
    " Profile",
    " Zuweisungen",
    " Feedbacks",
    " Ger\xc3\xa4te verbunden",
    " automatisch erkannt",
    " nicht konvertierbar",
    " Zugriffsfehler",
    " Fehler",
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
};
const char* const failureBeginnings[] = { "Datei oder Ordner nicht gefunden: ", kelvo::unreadableNameReason };

// What a check found; "%1" stands for a number or name inside the text.
const char* const checkDetails[] = {
    "Aktion beobachtet",
    "Layerzustand dekodiert",
    "Produktivdecoder hat die erwartete Aktion nicht ausgeloest",
    "HID-Manager ist nicht aktiv",
    "Keine gueltige Reportlaenge",
    "SysEx-Muster kann nicht emuliert werden",
    "Profil besitzt kein MIDI-Feedback",
    "%1 MIDI-Nachrichten kodiert",
    "%1 HID-Reports kodiert",
    "Layer %1 liegt nicht im selben HID-Report",
    "Laufzeitbedingung benoetigt einen konkreten App-Zustand: ",
    "Unbekannte Laufzeitaktion: ",
    "Kein Eingabeelement setzt Layer ",
    "In der 2-Deck-Ansicht nicht verf\xc3\xbcgbar",
    "HID-Profil nicht gefunden",
};
const char* const controlPieces[] = { " \xc2\xb7 Maske 0x", " Feedbackfelder" };

const juce::String dot (juce::CharPointer_UTF8 (" \xc2\xb7 "));

template <size_t n>
juce::StringArray textsOf (const char* const (&list)[n])
{
    juce::StringArray out;
    for (const auto* text : list)
        out.add (juce::String::fromUTF8 (text));
    return out;
}

// Each piece of the list replaced by its translation, in one pass over the text.
template <size_t n>
juce::String translatePieces (const juce::String& text, const char* const (&list)[n])
{
    static const auto pieces = textsOf (list);
    juce::String out;
    for (int i = 0; i < text.length();)
    {
        bool matched = false;
        for (const auto& piece : pieces)
            if (text.substring (i).startsWith (piece))
            {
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

juce::String failureLine (const juce::String& line)
{
    static const auto endings = textsOf (failureEndings);
    for (const auto& ending : endings)
        if (line.endsWith (ending))
            return line.dropLastCharacters (ending.length()) + tr (ending);
    static const auto beginnings = textsOf (failureBeginnings);
    return settings::translateLeading (line, beginnings);
}

juce::String replacedLine (const std::vector<MidiControllerProfileLibrary::Replacement>& replaced)
{
    juce::StringArray names;
    for (const auto& r : replaced)
        names.add (r.name + " (" + (r.factory ? tr ("Werksprofil") + ", " : juce::String()) +
                   juce::String (r.mappings) + tr (" Zuweisungen") + ")");
    return tr ("Ersetzte Profile: ") + names.joinIntoString (", ");
}
} // namespace

juce::String assignment (const juce::String& described)
{
    const juce::String channel ("Kanal ");
    return described.startsWith (channel) ? tr ("Kanal") + " " + described.substring (channel.length())
                                          : described;
}

juce::String statusLine (const juce::String& status)
{
    return translatePieces (status, countPieces);
}

juce::String importReport (const MidiControllerProfileLibrary::ImportReport* midi,
                           const kelvo::hid::ProfileLibrary::ImportReport* hid)
{
    juce::StringArray summaries, failures;
    juce::String replaced;
    if (midi != nullptr)
    {
        summaries.add (statusLine (midi->summaryText()));
        for (const auto& line : midi->errors)
            failures.add (failureLine (line));
        if (!midi->replaced.empty())
            replaced = replacedLine (midi->replaced);
    }
    if (hid != nullptr)
    {
        summaries.add (statusLine (hid->summaryText()));
        for (const auto& line : hid->errors)
            failures.add (failureLine (line));
    }
    auto text = summaries.joinIntoString (juce::String::fromUTF8 ("  \xc2\xb7  "));
    if (replaced.isNotEmpty())
        text << "\n\n" << replaced;
    if (!failures.isEmpty())
        text << "\n\n" << failures.joinIntoString ("\n");
    return text;
}

juce::String reportSummary (const kelvo::hardware::CertificationReport& report)
{
    return tr (report.success() ? "BESTANDEN" : "NICHT BESTANDEN") + dot + juce::String (report.passed) +
           " " + tr ("bestanden") + dot + juce::String (report.failed) + " " + tr ("fehlgeschlagen") + dot +
           juce::String (report.skipped) + " " + tr ("uebersprungen") + dot +
           juce::String (report.coveragePercent(), 1) + "% " + tr ("pruefbar");
}

juce::String reportText (const kelvo::hardware::CertificationReport& report)
{
    static const auto details = textsOf (checkDetails);
    juce::String text =
        report.profileName + " [" + (report.hid ? "HID" : "MIDI") + "]\n" + reportSummary (report) + "\n\n";
    for (const auto& c : report.checks)
    {
        text << "[" << kelvo::hardware::checkStatusName (static_cast<int> (c.status)) << "] "
             << tr (c.category) << dot << translatePieces (c.control, controlPieces);
        if (c.action.isNotEmpty())
            text << " -> " << c.action;
        if (c.detail.isNotEmpty())
            text << dot << settings::translateLeading (c.detail, details);
        text << "\n";
    }
    text
        << "\n"
        << tr ("Hinweis: Dies zertifiziert Kelvos Protokollpfad und Profil, nicht USB-Firmware, Treiber oder "
               "Hardwareelektrik.")
        << "\n";
    return text;
}
} // namespace controllertexts
