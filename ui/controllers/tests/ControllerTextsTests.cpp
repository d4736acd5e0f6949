// The controller services' German texts as the pages show them: counts in the form their number
// takes, the profile library's refusals, import lines and certification texts, in German, English
// and Russian.

#include "settings/Localisation.h"
#include "ui/controllers/ControllerTexts.h"

#include <gtest/gtest.h>

namespace
{
// Switches the shared Localisation instance to one language for the life of a scope. The
// destructor goes back to German, not to the language that was set before, so a guard nested in
// another would leave the outer scope in German.
struct InLanguage
{
    explicit InLanguage (const char* code)
    {
        // A null code picks German by its id without a lookup; other codes such as "en" are first
        // turned into a language id.
        Localisation::instance().setLanguage (code == nullptr ? Localisation::germanId
                                                              : Localisation::languageIdForCode (code));
    }
    ~InLanguage() { Localisation::instance().setLanguage (Localisation::germanId); }
};

// The expected texts are written as UTF-8 bytes in hex escapes. They need this explicit
// conversion, since juce::String's plain char constructor expects ASCII.
juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}
} // namespace

TEST (ControllerTexts, CountsTakeTheFormOfTheirNumber)
{
    struct Case
    {
        const char* language; // nullptr: German
        const char* service;
        const char* shown;
    };
    // The rows cover one, several and zero. English takes the plural for 0 ("0 devices") and the
    // singular for 1. Russian needs three forms: 1 takes the singular, 3 the form for few and 5
    // the form for many. The number 1573 begins with a 1 and still keeps its plural, so the whole
    // number has to decide.
    const Case cases[] = {
        { nullptr, "1 Profile / 1 Zuweisungen / 1 Feedbacks", "1 Profil / 1 Zuweisung / 1 Feedback" },
        { nullptr, "6 Profile / 1573 Zuweisungen", "6 Profile / 1573 Zuweisungen" },
        { "en", "1 HID-Profile / 92 Zuweisungen \xc2\xb7 0 Ger\xc3\xa4te verbunden",
          "1 HID profile / 92 assignments \xc2\xb7 0 devices connected" },
        { "en",
          "6 Profile / 1 Zuweisungen / 79 Feedbacks  \xc2\xb7  1 Ger\xc3\xa4te verbunden  \xc2\xb7  0 "
          "automatisch erkannt",
          "6 profiles / 1 assignment / 79 feedbacks  \xc2\xb7  1 device connected  \xc2\xb7  0 recognised "
          "automatically" },
        { "ru", "1 Profile, 3 Zuweisungen, 5 Feedbacks",
          "1 \xd0\xbf\xd1\x80\xd0\xbe\xd1\x84\xd0\xb8\xd0\xbb\xd1\x8c, 3 "
          "\xd0\xbd\xd0\xb0\xd0\xb7\xd0\xbd\xd0\xb0\xd1\x87\xd0\xb5\xd0\xbd\xd0\xb8\xd1\x8f, "
          "5 \xd0\xbe\xd0\xb1\xd1\x80\xd0\xb0\xd1\x82\xd0\xbd\xd1\x8b\xd1\x85 "
          "\xd1\x81\xd0\xb2\xd1\x8f\xd0\xb7\xd0\xb5\xd0\xb9" },
    };
    for (const auto& c : cases)
    {
        // Built before the call under test, because statusLine takes no language argument and
        // follows the current setting.
        InLanguage language (c.language);
        EXPECT_EQ (controllertexts::statusLine (utf8 (c.service)), utf8 (c.shown)) << c.service;
    }
}

TEST (ControllerTexts, RefusalsImportLinesAndCertificationTextsReadInTheInterfacesLanguage)
{
    {
        // The inner block ends this guard before the German half of the test begins.
        InLanguage english ("en");
        // Names and numbers inside a refusal have to survive: "deck9.play" stays after the colon,
        // and channel 3 and number 7 move into the English sentence. The last row expects a text
        // without a translation to come back unchanged.
        const std::pair<const char*, const char*> refusals[] = {
            { "Profilname fehlt", "Profile name missing" },
            { "Mindestens ein MIDI-Ger\xc3\xa4tename fehlt", "At least one MIDI device name is missing" },
            { "Unbekannte Kelvo-Aktion: deck9.play", "Unknown Kelvo action: deck9.play" },
            { "Doppelte MIDI-Quelle in Kanal 3, Nummer 7", "Duplicate MIDI source on channel 3, number 7" },
            { "SysEx-Zuweisung enthaelt kein gueltiges Muster",
              "The SysEx assignment holds no valid pattern" },
            { "ein Text, den keine Tabelle kennt", "ein Text, den keine Tabelle kennt" },
        };
        for (const auto& [service, shown] : refusals)
            EXPECT_EQ (controllertexts::profileMessage (utf8 (service)), utf8 (shown)) << service;

        MidiControllerProfileLibrary::ImportReport report;
        report.files = 1;
        // The file name before the colon is data and must stay; the reason after it is what gets
        // translated.
        report.errors.add ("later.kelvomidi.xml: mit einer neueren Kelvo-Version erstellt");
        // Comparing the end leaves the lines before the error open. The null second argument means
        // there is no second report to add.
        EXPECT_TRUE (controllertexts::importReport (&report, nullptr)
                         .endsWith ("later.kelvomidi.xml: made with a newer version of Kelvo"));
    }

    // German shows the service's "ae", "oe" and "ue" as umlauts.
    InLanguage german (nullptr);
    EXPECT_EQ (controllertexts::profileMessage ("SysEx-Feedback enthaelt kein gueltiges Template"),
               utf8 ("SysEx-Feedback enth\xc3\xa4lt kein g\xc3\xbcltiges Template"));
    // Built by hand with one failed and one skipped check, so the text has both kinds of row
    // without running a profile.
    kelvo::hardware::CertificationReport report;
    report.profileName = "Pad";
    report.addCheck ({ kelvo::hardware::CheckStatus::fail, "Eingabe", "CC CH 1 #7", "deck1.play",
                       "Produktivdecoder hat die erwartete Aktion nicht ausgeloest" });
    // The reason ends in an action id, "action:deck1.play", which must come through the umlaut
    // conversion unchanged.
    report.addCheck ({ kelvo::hardware::CheckStatus::skip, "Eingabe",
                       utf8 ("Report 1 \xc2\xb7 Byte 3 \xc2\xb7 Maske 0x80"), "",
                       "Laufzeitbedingung benoetigt einen konkreten App-Zustand: action:deck1.play" });
    const auto text = controllertexts::reportText (report);
    // Some literals are split after "\xbc" because a hex escape takes in all hex digits that
    // follow: the "b" of "bersprungen" or the "f" of "fbar" would otherwise become part of the
    // escape.
    for (const char* proper :
         { " \xc3\xbc"
           "bersprungen",
           "% pr\xc3\xbc"
           "fbar",
           "nicht ausgel\xc3\xb6st", "ben\xc3\xb6tigt einen konkreten App-Zustand: action:deck1.play" })
        EXPECT_TRUE (text.contains (utf8 (proper))) << proper;
    // Finding the umlaut form once does not rule out a second, unconverted place, so the ASCII
    // spellings must be absent as well.
    for (const char* ascii : { "uebersprungen", "pruefbar", "ausgeloest", "benoetigt" })
        EXPECT_FALSE (text.contains (ascii)) << ascii;
}

// The HID library's and manager's refusals as the HID editor and diagnostics show them: whole
// texts, texts with an action id or a line number after them, and a replayed report's refusal
// inside a line's.
TEST (ControllerTexts, HidRefusalsReadInTheInterfacesLanguage)
{
    struct Case
    {
        const char* language;
        const char* service;
        const char* shown;
    };
    // In "Zeile 3: HID-Profil nicht gefunden" the line number is kept and the rest is translated
    // as a refusal of its own. "Zeile x: etwas anderes" has the same shape but no number, and
    // comes back whole. The null row expects German to pass through unchanged.
    const Case cases[] = {
        { "en", "Ung\xc3\xbcltiger HID-Eingabebereich", "Invalid HID input range" },
        { "en", "Unbekannte Aktion: deck9.play", "Unknown action: deck9.play" },
        { "en",
          "HID-Eingabefeld liegt au\xc3\x9f"
          "erhalb der deklarierten Reportl\xc3\xa4nge",
          "The HID input field lies outside the declared report length" },
        { "en", "Profil-ID fehlt oder ist kein sicherer Dateiname",
          "The profile ID is missing or not a safe file name" },
        { "fr", "HID-Report ist leer", "Le rapport HID est vide" },
        { "fr",
          "HID-Report \xc3\xbc"
          "berschreitet 4096 Byte",
          "Le rapport HID d\xc3\xa9passe 4096 octets" },
        { "en", "Ung\xc3\xbcltiges NDJSON in Zeile 7", "Invalid NDJSON in line 7" },
        { "en", "Zeile 3: HID-Profil nicht gefunden", "Line 3: HID profile not found" },
        { "ru", "Die Aufzeichnung enth\xc3\xa4lt keine HID-Eingangsreports",
          "\xd0\x97\xd0\xb0\xd0\xbf\xd0\xb8\xd1\x81\xd1\x8c \xd0\xbd\xd0\xb5 "
          "\xd1\x81\xd0\xbe\xd0\xb4\xd0\xb5\xd1\x80\xd0\xb6\xd0\xb8\xd1\x82 "
          "\xd0\xb2\xd1\x85\xd0\xbe\xd0\xb4\xd0\xbd\xd1\x8b\xd1\x85 "
          "HID-\xd0\xbe\xd1\x82\xd1\x87\xd1\x91\xd1\x82\xd0\xbe\xd0\xb2" },
        { nullptr, "HID-Report ist leer", "HID-Report ist leer" },
        // Text the table does not know stays as it is.
        { "en", "Zeile x: etwas anderes", "Zeile x: etwas anderes" },
    };
    for (const auto& c : cases)
    {
        // Names the row in a failure message, since the rows share one assertion.
        SCOPED_TRACE (c.service);
        const InLanguage language (c.language);
        EXPECT_EQ (controllertexts::hidMessage (utf8 (c.service)), utf8 (c.shown));
    }
}
