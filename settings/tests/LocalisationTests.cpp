/*
 * Exercises the translator that turns German texts into the selected language, with the German
 * text as the key and German itself as id 0. Tables are laid over each other: the embedded one of
 * the main language, then the regional one, then an override file from the given folder; a text
 * found in none comes back in German. Counted phrases first pick a grammatical form for the number
 * and then go through the same tables. The UI font scale and the miss recorder are static
 * settings, so the tests that change them put them back.
 */
#include "settings/EmbeddedResources.h"
#include "settings/Localisation.h"

#include "testing/HostileFiles.h"
#include "testing/TestEnvironment.h"
#include "testing/Watchdog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Stand-in embedded tables, so the merge order can be checked with tables the build lacks.
struct FakeResources
{
    std::map<std::string, std::string> blocks;

    // The returned function captures this, so the FakeResources must outlive its use by a
    // Localisation. A known name gives a pointer into the stored string, valid while that block is
    // left alone, and the length without the closing null; an unknown name gives null and size 0.
    Localisation::ResourceLookup lookup()
    {
        return [this] (const char* name, int& size) -> const char*
        {
            auto it = blocks.find (name);
            if (it == blocks.end())
            {
                size = 0;
                return nullptr;
            }
            size = (int)it->second.size();
            return it->second.c_str();
        };
    }
};

// The plain char constructor of juce::String is meant for ASCII, so literals with umlauts or
// Cyrillic have to be decoded as UTF-8 explicitly.
juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

// These are ids, not positions in languages(): es-AR sits at index 3 there but has id 27.
constexpr int englishId = 1;
constexpr int spanishId = 2;
constexpr int argentinianId = 27;
constexpr int brazilianId = 29;
} // namespace

TEST (Localisation, GermanGivesEveryTextUnchanged)
{
    Localisation loc (kelvotest::freshFolder ("lang"));
    EXPECT_EQ (loc.getLanguage(), 0);
    for (auto* text : { "Abbrechen", "Gibt es nicht", "", "Öffnen" })
        EXPECT_EQ (loc.translate (utf8 (text)), utf8 (text));
    // Under German no text counts as translated, so translateOr gives the fallback even for a word
    // that other languages have in their tables, while translate gives the text itself.
    EXPECT_EQ (loc.translateOr ("Abbrechen", "fallback"), "fallback");
}

TEST (Localisation, EnglishComesFromTheEmbeddedTableAndSwitchesAtRunTime)
{
    Localisation loc (kelvotest::freshFolder ("lang"));
    loc.setLanguage (englishId);
    EXPECT_EQ (loc.translate ("Abbrechen"), "Cancel");
    EXPECT_EQ (loc.translate (utf8 ("Überschreiben")), "Overwrite");
    EXPECT_EQ (loc.translate ("Nicht in der Tabelle"), "Nicht in der Tabelle");
    loc.setLanguage (0);
    EXPECT_EQ (loc.translate ("Abbrechen"), "Abbrechen");
    // A language without any table keeps the German text.
    for (auto& language : Localisation::languages())
    {
        int size = 0;
        // Embedded tables are named by the language code without its hyphen, plus _json: es-AR
        // becomes esAR_json.
        const auto resource = juce::String (language.code).removeCharacters ("-") + "_json";
        if (language.id != 0 && findEmbeddedResource (resource.toRawUTF8(), size) == nullptr)
        {
            // One language without a table is enough to show the rule, hence the break. Id 0 is
            // left out above because it would pass in any case.
            loc.setLanguage (language.id);
            EXPECT_EQ (loc.translate ("Abbrechen"), "Abbrechen") << language.code;
            break;
        }
    }
}

TEST (Localisation, EmbeddedSpanishTablesLayerArgentinianOverSpanish)
{
    Localisation loc (kelvotest::freshFolder ("lang"));
    loc.setLanguage (argentinianId);
    // Regional word and voseo from es-AR, a text only in es shows through.
    EXPECT_EQ (loc.translate ("Einstellungen"), utf8 ("Configuración"));
    EXPECT_EQ (loc.translate ("Kelvo wirklich beenden?"), utf8 ("¿Realmente querés salir de Kelvo?"));
    EXPECT_EQ (loc.translate ("Abbrechen"), "Cancelar");
    // Going from es-AR to es must drop the regional layer: the same key changes from Configuración
    // to Ajustes.
    loc.setLanguage (spanishId);
    EXPECT_EQ (loc.translate ("Einstellungen"), "Ajustes");
    EXPECT_EQ (loc.translate ("Abbrechen"), "Cancelar");
    loc.setLanguage (0);
    EXPECT_EQ (loc.translate ("Einstellungen"), "Einstellungen");
}

TEST (Localisation, RegionalTablesMergeOverTheMainLanguageAndOverridesWin)
{
    FakeResources res;
    // The tables overlap on purpose. Eins is in es but not in esAR, Zwei is in both, and Drei is
    // in the override file as well, so each result tells which layer it came from.
    res.blocks["es_json"] = R"({"Eins": "es-1", "Zwei": "es-2", "Drei": "es-3", "Zahl": 42})";
    res.blocks["esAR_json"] = R"({"Zwei": "ar-2", "Drei": "ar-3"})";
    res.blocks["pt_json"] = R"({"Eins": "pt-1"})";
    res.blocks["ptBR_json"] = R"({"Eins": "br-1"})";

    auto folder = kelvotest::freshFolder ("lang");
    // Override files keep the hyphen of the language code, unlike the embedded names. The file has
    // to be there before loc is built, because tables are read once.
    folder.getChildFile ("es-AR.json").replaceWithText (R"({"Drei": "user-3", "Leer": ""})");

    Localisation loc (folder, res.lookup());

    struct Case
    {
        int language;
        const char* german;
        const char* expected;
    };
    // es-MX has no table here, so Zwei passes through to es-2 of the main language. pt and pt-BR
    // each have Eins, and neither may answer for the other.
    const Case cases[] = {
        { argentinianId, "Eins", "es-1" },   // only in the Spanish table
        { argentinianId, "Zwei", "ar-2" },   // regional table beats Spanish
        { argentinianId, "Drei", "user-3" }, // override file beats both
        { argentinianId, "Leer", "" },       // empty override value is taken as it is
        { argentinianId, "Zahl", "42" },     // non-string values in their text form
        { spanishId, "Zwei", "es-2" },       // the regional table does not leak into Spanish
        { spanishId, "Drei", "es-3" },
        { brazilianId, "Eins", "br-1" },
        { Localisation::languageIdForCode ("pt"), "Eins", "pt-1" },
        { Localisation::languageIdForCode ("es-MX"), "Zwei", "es-2" },
    };
    // One object serves all cases, so each switch must leave nothing behind from the language
    // before it.
    for (auto& c : cases)
    {
        loc.setLanguage (c.language);
        EXPECT_EQ (loc.translate (c.german), utf8 (c.expected)) << c.language << " " << c.german;
    }

    loc.setLanguage (argentinianId);
    // The two calls differ on an empty entry: translate returns it as a translation, translateOr
    // counts it as none and takes the fallback.
    EXPECT_EQ (loc.translateOr ("Leer", "fallback"), "fallback");
    EXPECT_EQ (loc.translateOr ("Drei", "fallback"), "user-3");
    EXPECT_EQ (loc.translateOr ("Fehlt", "fallback"), "fallback");
}

TEST (Localisation, BrokenOverrideFilesAddNothingAndLoadingGoesOn)
{
    auto folder = kelvotest::freshFolder ("lang");
    // Three kinds of bad file: text that is no JSON, valid JSON whose root is an array instead of
    // an object, and a folder bearing the file's name.
    folder.getChildFile ("en.json").replaceWithText ("this is { not json");
    folder.getChildFile ("fr.json").replaceWithText (R"(["Abbrechen", "aus der Datei"])");
    folder.getChildFile ("it.json").createDirectory();
    {
        // Larger than any real table.
        juce::FileOutputStream out (folder.getChildFile ("nl.json"));
        // Well-formed JSON, so its size is what must get it rejected: nine chunks of 1,048,576
        // characters make a value of 9,437,184. The block closes the stream, which puts the
        // content on disk before loc reads it.
        out << "{\"Abbrechen\": \"";
        const juce::String chunk = juce::String::repeatedString ("x", 1024 * 1024);
        for (int i = 0; i < 9; ++i)
            out << chunk;
        out << "\"}";
    }
    // A good file beside the broken ones shows that a bad table does not end the loading of the
    // others.
    folder.getChildFile ("pl.json").replaceWithText (R"({"Abbrechen": "Anuluj"})");

    Localisation loc (folder);
    loc.setLanguage (englishId);
    EXPECT_EQ (loc.translate ("Abbrechen"), "Cancel"); // the embedded table is still there
    // The broken files leave each language as its embedded table alone has it.
    Localisation embeddedOnly (kelvotest::freshFolder ("no-overrides"));
    for (auto* code : { "fr", "it", "nl" })
    {
        loc.setLanguage (Localisation::languageIdForCode (code));
        // Comparing with an object that has no override files avoids fixed texts, so the check
        // holds whether or not a language has an embedded table.
        embeddedOnly.setLanguage (Localisation::languageIdForCode (code));
        EXPECT_EQ (loc.translate ("Abbrechen"), embeddedOnly.translate ("Abbrechen")) << code;
        EXPECT_NE (loc.translate ("Abbrechen"), "aus der Datei") << code;
    }
    loc.setLanguage (Localisation::languageIdForCode ("pl"));
    EXPECT_EQ (loc.translate ("Abbrechen"), "Anuluj");
}

TEST (Localisation, HostileOverrideFilesAreSetAsideWithoutBlockingOrOverflowing)
{
    auto folder = kelvotest::freshFolder ("lang");
    // One kind of hostile file per language, and a table nested far past what the parser's
    // recursion can take.
    const char* codes[] = { "en", "fr", "it", "nl" };
    // next walks through codes, which has four entries, so hostileFiles() may give four kinds at
    // most; a further kind needs another code here. Planting is asserted because a file that could
    // not be made would let the comparisons below pass without testing anything.
    size_t next = 0;
    for (auto kind : kelvotest::hostileFiles())
        ASSERT_TRUE (
            kelvotest::plantHostileFile (folder.getChildFile (juce::String (codes[next++]) + ".json"), kind,
                                         Localisation::maxOverrideFileBytes, R"({"Abbrechen": ")"))
            << kelvotest::hostileFileName (kind);
    {
        juce::FileOutputStream out (folder.getChildFile ("pl.json"));
        // 200,000 opening brackets and no closing one: a parser that goes one call deeper for each
        // would run out of stack, so the nesting has to be noticed before the parser follows it.
        const std::string brackets (200000, '[');
        out.write (brackets.data(), brackets.size());
    }
    folder.getChildFile ("sv.json").replaceWithText (utf8 (R"({"Abbrechen": "Avbryt här"})"));

    std::unique_ptr<Localisation> loc;
    {
        // The watchdog lives as long as this block and so covers the construction of loc. loc is a
        // pointer declared outside because it is still needed after the block.
        const kelvotest::Watchdog watchdog ("loading hostile translation tables", 60000);
        loc = std::make_unique<Localisation> (folder);
    }
    Localisation embeddedOnly (kelvotest::freshFolder ("no-overrides"));
    for (auto* code : { "en", "fr", "it", "nl", "pl" })
    {
        loc->setLanguage (Localisation::languageIdForCode (code));
        embeddedOnly.setLanguage (Localisation::languageIdForCode (code));
        EXPECT_EQ (loc->translate ("Abbrechen"), embeddedOnly.translate ("Abbrechen")) << code;
    }
    // The well-formed Swedish file must still be loaded, although five bad ones lie in the same
    // folder.
    loc->setLanguage (Localisation::languageIdForCode ("sv"));
    EXPECT_EQ (loc->translate ("Abbrechen"), utf8 ("Avbryt här"));
}

TEST (Localisation, TheInstanceLookupCannotBeSwappedOnceTheTranslatorExists)
{
    // Tables are read once; a lookup handed over afterwards must not pretend to take effect.
    Localisation::instance();
    // Records whether the late lookup is ever called. It must stay false even after the switch to
    // English, whose Cancel has to come from the tables already read.
    bool asked = false;
    EXPECT_FALSE (Localisation::setInstanceResourceLookup (
        [&] (const char*, int& size) -> const char*
        {
            asked = true;
            size = 0;
            return nullptr;
        }));
    Localisation::instance().setLanguage (englishId);
    EXPECT_EQ (Localisation::instance().translate ("Abbrechen"), "Cancel");
    // The instance is shared by the whole process, so it goes back to German for the tests that
    // run later.
    Localisation::instance().setLanguage (0);
    EXPECT_FALSE (asked);
}

TEST (Localisation, LanguageTableAndCodeLookups)
{
    const auto& languages = Localisation::languages();
    ASSERT_EQ (languages.size(), 37u);
    std::set<int> ids;
    for (auto& l : languages)
        ids.insert (l.id);
    // 37 distinct ids with 0 as the lowest and 36 as the highest leave no gap, so the ids are
    // exactly 0 to 36.
    EXPECT_EQ (ids.size(), 37u);
    EXPECT_EQ (*ids.begin(), 0);
    EXPECT_EQ (*ids.rbegin(), 36);
    EXPECT_STREQ (languages[3].code, "es-AR");
    // Position and id are separate numbers: Thai stands at index 32 but has id 36, and id 32
    // belongs to fil.
    EXPECT_EQ (utf8 (languages[32].nativeName), utf8 ("ไทย"));

    EXPECT_EQ (Localisation::languageIdForCode ("pt-BR"), 29);
    // Codes are compared with their case, so PT-BR is as unknown as xx. Unknown codes give 0 and
    // unknown ids give de, which makes German the fallback both ways.
    EXPECT_EQ (Localisation::languageIdForCode ("PT-BR"), 0);
    EXPECT_EQ (Localisation::languageIdForCode ("xx"), 0);
    EXPECT_EQ (Localisation::languageIdForCode ("fil"), 32);
    EXPECT_EQ (Localisation::languageCode (36), "th");
    EXPECT_EQ (Localisation::languageCode (99), "de");
    EXPECT_FLOAT_EQ (Localisation::fontScaleForLanguage (36), 1.24f);
    EXPECT_FLOAT_EQ (Localisation::fontScaleForLanguage (1), 1.0f);
}

TEST (Localisation, CountsTakeTheFormOfTheirLanguageFromTheEmbeddedTables)
{
    // Chosen at the edges of the plural rules: 21 separates Polish from Russian, 11 is plural in
    // spite of its last digit, and 22 and 25 separate the form for few from the one for many.
    static constexpr int counts[] = { 0, 1, 2, 5, 11, 21, 22, 25 };
    struct Row
    {
        const char* code;
        const char* tracks[std::size (counts)];
    };
    // Polish 21 takes the form for many, Russian and Ukrainian the singular; French 0 the singular.
    const Row rows[] = {
        { "de",
          { "0 Tracks", "1 Track", "2 Tracks", "5 Tracks", "11 Tracks", "21 Tracks", "22 Tracks",
            "25 Tracks" } },
        { "en",
          { "0 tracks", "1 track", "2 tracks", "5 tracks", "11 tracks", "21 tracks", "22 tracks",
            "25 tracks" } },
        { "fr",
          { "0 morceau", "1 morceau", "2 morceaux", "5 morceaux", "11 morceaux", "21 morceaux", "22 morceaux",
            "25 morceaux" } },
        { "ru",
          { "0 треков", "1 трек", "2 трека", "5 треков", "11 треков", "21 трек", "22 трека", "25 треков" } },
        { "pl",
          { "0 utworów", "1 utwór", "2 utwory", "5 utworów", "11 utworów", "21 utworów", "22 utwory",
            "25 utworów" } },
        { "uk",
          { "0 треків", "1 трек", "2 треки", "5 треків", "11 треків", "21 трек", "22 треки", "25 треків" } },
    };

    Localisation loc (kelvotest::freshFolder ("lang"));
    for (const auto& row : rows)
    {
        loc.setLanguage (Localisation::languageIdForCode (row.code));
        // The German singular and plural are passed for each language and act as keys. In Polish,
        // 22 takes the form for few and gives 22 utwory, while 25 takes the one for many and gives
        // 25 utworów.
        for (size_t i = 0; i < std::size (counts); ++i)
            EXPECT_EQ (loc.countPhrase (counts[i], "%1 Track", "%1 Tracks"), utf8 (row.tracks[i]))
                << row.code << " " << counts[i];
    }

    // The hot-cue count of a set row: Russian has three forms there as well.
    loc.setLanguage (Localisation::languageIdForCode ("ru"));
    EXPECT_EQ (loc.countPhrase (1, "%1 Cue", "%1 Cues"), utf8 ("1 кью-точка"));
    EXPECT_EQ (loc.countPhrase (3, "%1 Cue", "%1 Cues"), utf8 ("3 кью-точки"));
    // 12 ends in 2 like 22, yet Russian gives 11 to 14 the form for many.
    EXPECT_EQ (loc.countPhrase (12, "%1 Cue", "%1 Cues"), utf8 ("12 кью-точек"));
    loc.setLanguage (englishId);
    EXPECT_EQ (loc.countPhrase (1, "%1 Cue", "%1 Cues"), "1 cue");

    // Status-line phrases, one row per phrase: English 1 and 2, Russian 1, 2 and 5.
    struct Phrase
    {
        // one and more are the German singular and plural. They are equal where German has a
        // single wording, and the other languages must still tell their forms apart. ru holds the
        // forms for one, few and many, in the order of the counts 1, 2 and 5.
        const char* one;
        const char* more;
        const char* en[2];
        const char* ru[3];
    };
    const Phrase phrases[] = {
        { "%1 neu", "%1 neu", { "1 new", "2 new" }, { "1 новый", "2 новых", "5 новых" } },
        { "%1 geprüft",
          "%1 geprüft",
          { "1 checked", "2 checked" },
          { "1 проверенный", "2 проверенных", "5 проверенных" } },
        { "%1 ausgelassen:",
          "%1 ausgelassen:",
          { "1 skipped:", "2 skipped:" },
          { "1 пропущенный:", "2 пропущенных:", "5 пропущенных:" } },
        { "%1 fehlgeschlagen:",
          "%1 fehlgeschlagen:",
          { "1 failed:", "2 failed:" },
          { "1 неудачный:", "2 неудачных:", "5 неудачных:" } },
        { "%1 erzeugt",
          "%1 erzeugt",
          { "1 created", "2 created" },
          { "1 созданный", "2 созданных", "5 созданных" } },
        { "Analyse: %1 offen",
          "Analyse: %1 offen",
          { "Analysis: 1 pending", "Analysis: 2 pending" },
          { "Анализ: ожидает 1", "Анализ: ожидают 2", "Анализ: ожидают 5" } },
        { "%1 Node bereit",
          "%1 Nodes bereit",
          { "1 node ready", "2 nodes ready" },
          { "1 узел готов", "2 узла готовы", "5 узлов готово" } },
        { "Aufnahme gestoppt (%1 Frame)",
          "Aufnahme gestoppt (%1 Frames)",
          { "Recording stopped (1 frame)", "Recording stopped (2 frames)" },
          { "Запись остановлена (1 кадр)", "Запись остановлена (2 кадра)",
            "Запись остановлена (5 кадров)" } },
    };
    for (const auto& p : phrases)
    {
        const auto one = utf8 (p.one), more = utf8 (p.more);
        loc.setLanguage (englishId);
        for (int n = 1; n <= 2; ++n)
            EXPECT_EQ (loc.countPhrase (n, one, more), utf8 (p.en[n - 1])) << p.one;
        loc.setLanguage (Localisation::languageIdForCode ("ru"));
        // Has to keep the order of Phrase::ru, since i indexes both arrays.
        const int ruCounts[] = { 1, 2, 5 };
        for (size_t i = 0; i < std::size (ruCounts); ++i)
            EXPECT_EQ (loc.countPhrase (ruCounts[i], one, more), utf8 (p.ru[i])) << p.one;
    }
}

TEST (Localisation, EveryLanguageGivesEachCountOneOfItsForms)
{
    using Form = Localisation::CountForm;
    constexpr auto one = Form::one, few = Form::few, many = Form::many;
    static constexpr int counts[] = { 0, 1, 2, 4, 5, 11, 12, 14, 19, 20, 21, 22, 25, 101, 111, 112, 122, -1 };
    struct Row
    {
        const char* code;
        // Matched to counts by position. A count added above needs a form in each row, because C++
        // fills missing array elements with zero without an error.
        Form forms[std::size (counts)];
    };
    // The rows from de to pt-BR have two forms and use few as their plural; ja and th use few even
    // for 1. Russian goes by the last digits: 101 is one and 122 few, but 111 and 112 are many.
    // Romanian gives few to 101, 111 and 112, and many to 20 and 122. Where a language has a
    // singular, -1 takes it just as 1 does.
    const Row rows[] = {
        // 0    1    2    4    5     11    12    14    19    20    21    22   25    101  111   112   122  -1
        { "de",
          { few, one, few, few, few, few, few, few, few, few, few, few, few, few, few, few, few, one } },
        { "es-AR",
          { few, one, few, few, few, few, few, few, few, few, few, few, few, few, few, few, few, one } },
        { "fr",
          { one, one, few, few, few, few, few, few, few, few, few, few, few, few, few, few, few, one } },
        { "pt",
          { few, one, few, few, few, few, few, few, few, few, few, few, few, few, few, few, few, one } },
        { "pt-BR",
          { one, one, few, few, few, few, few, few, few, few, few, few, few, few, few, few, few, one } },
        { "ru",
          { many, one, few, few, many, many, many, many, many, many, one, few, many, one, many, many, few,
            one } },
        { "uk",
          { many, one, few, few, many, many, many, many, many, many, one, few, many, one, many, many, few,
            one } },
        { "pl",
          { many, one, few, few, many, many, many, many, many, many, many, few, many, many, many, many, few,
            one } },
        { "cs",
          { many, one, few, few, many, many, many, many, many, many, many, many, many, many, many, many, many,
            one } },
        { "ro",
          { few, one, few, few, few, few, few, few, few, many, many, many, many, few, few, few, many, one } },
        { "ja",
          { few, few, few, few, few, few, few, few, few, few, few, few, few, few, few, few, few, few } },
        { "th",
          { few, few, few, few, few, few, few, few, few, few, few, few, few, few, few, few, few, few } },
    };
    for (const auto& row : rows)
        for (size_t i = 0; i < std::size (counts); ++i)
            EXPECT_EQ (Localisation::countForm (row.code, counts[i]), row.forms[i])
                << row.code << " " << counts[i];
}

TEST (Localisation, ACountPhraseFallsBackToThePluralAndPutsTheCountWhereItsTableDoes)
{
    FakeResources res;
    // The German singular is the key for one and the German plural the key for few; |viele after
    // the plural marks many. Where singular and plural are the same text, as in %1 Fehler,
    // |mehrere marks few.
    res.blocks["ru_json"] = R"({ "%1 Datei": "%1 файл", "%1 Dateien": "%1 файла",
                                 "Fehler: %1": "Ошибок: %1", "Fehler: %1 insgesamt": "Всего ошибок: %1",
                                 "Track": "Трек", "Tracks": "трека", "Tracks|viele": "треков",
                                 "%1 Fehler": "%1 ошибка", "%1 Fehler|mehrere": "%1 ошибки",
                                 "%1 Fehler|viele": "%1 ошибок", "%1 neu": "новых: %1" })";
    res.blocks["pl_json"] = R"({ "%1 Datei": "%1 plik", "%1 Dateien": "%1 pliki", "%1 Dateien|viele": "" })";
    Localisation loc (kelvotest::freshFolder ("lang"), res.lookup());

    EXPECT_EQ (loc.countPhrase (7, "%1 Datei", "%1 Dateien"), "7 Dateien"); // German
    EXPECT_EQ (loc.countPhrase (1, "%1 Datei", "%1 Dateien"), "1 Datei");

    loc.setLanguage (Localisation::languageIdForCode ("ru"));
    // No form for many in the table: the plural stands in.
    EXPECT_EQ (loc.countPhrase (5, "%1 Datei", "%1 Dateien"), utf8 ("5 файла"));
    // 21 is a singular in Russian, so the key used is %1 Datei.
    EXPECT_EQ (loc.countPhrase (21, "%1 Datei", "%1 Dateien"), utf8 ("21 файл"));
    // 3 takes the form for few and with it the plural key. That translation ends in %1, so the
    // count must land at the end and not at the front.
    EXPECT_EQ (loc.countPhrase (3, "Fehler: %1", "Fehler: %1 insgesamt"), utf8 ("Всего ошибок: 3"));
    // A phrase the table lacks keeps its German text, with the count in it.
    EXPECT_EQ (loc.countPhrase (5, "%1 Ordner", "%1 Ordner"), "5 Ordner");
    // One German text for both: the plural has a key of its own, else the one text stands for all.
    EXPECT_EQ (loc.countPhrase (1, "%1 Fehler", "%1 Fehler"), utf8 ("1 ошибка"));
    // 22 needs %1 Fehler|mehrere and 25 needs %1 Fehler|viele, because the bare key already holds
    // the singular.
    EXPECT_EQ (loc.countPhrase (22, "%1 Fehler", "%1 Fehler"), utf8 ("22 ошибки"));
    EXPECT_EQ (loc.countPhrase (25, "%1 Fehler", "%1 Fehler"), utf8 ("25 ошибок"));
    // %1 neu has neither of the suffixed keys, so its bare entry serves 3 as well.
    EXPECT_EQ (loc.countPhrase (3, "%1 neu", "%1 neu"), utf8 ("новых: 3"));
    // The word after the count, picked the same way.
    EXPECT_EQ (loc.countText (5, "Track", "Tracks"), utf8 ("5 треков"));
    // countText takes keys without %1 and sets the number and a space before the word: 22 is few,
    // so the entry for Tracks gives 22 трека.
    EXPECT_EQ (loc.countText (22, "Track", "Tracks"), utf8 ("22 трека"));

    // An empty form for many is no form: the plural stands in.
    loc.setLanguage (Localisation::languageIdForCode ("pl"));
    // 5 is many in Polish, but %1 Dateien|viele is empty, so %1 Dateien supplies pliki. Taking the
    // empty text as valid would lose the number along with the word.
    EXPECT_EQ (loc.countPhrase (5, "%1 Datei", "%1 Dateien"), "5 pliki");
    EXPECT_EQ (loc.countPhrase (1, "%1 Datei", "%1 Dateien"), "1 plik");
}

TEST (Localisation, FontScaleIsClampedAndThaiIsDrawnLarger)
{
    // The range runs from 0.85 to 1.35, and its lower end passes unchanged. NaN compares false
    // with every number, so limiting by comparison alone would not yield the 1.0 expected for it.
    const std::pair<double, float> cases[] = {
        { 2.0, 1.35f }, { 0.5, 0.85f }, { 1.1, 1.1f }, { std::nan (""), 1.0f }, { 0.85, 0.85f }
    };
    for (auto [in, out] : cases)
    {
        Localisation::setUiFontScale (in);
        EXPECT_FLOAT_EQ (Localisation::getUiFontScale(), out) << in;
    }

    Localisation loc (kelvotest::freshFolder ("lang"));
    Localisation::setUiFontScale (1.1);
    loc.setLanguage (englishId);
    // Thai is checked as a ratio to English at the same UI scale, so its factor of 1.24 shows
    // whatever else goes into textScale.
    const float english = loc.textScale();
    loc.setLanguage (Localisation::thaiId);
    EXPECT_FLOAT_EQ (loc.textScale(), english * 1.24f);
    // The scale is static and would otherwise stay at 1.1 for later tests.
    Localisation::setUiFontScale (1.0);
}

TEST (Localisation, SelectingTheCurrentLanguageDoesNothing)
{
    Localisation loc (kelvotest::freshFolder ("lang"));
    int calls = 0;
    loc.onLanguageChanged = [&calls] { ++calls; };

    // Identifies the framework's current mappings. JUCE owns them and deletes them when others are
    // installed, so after a switch this pointer may be compared but not followed.
    auto* mappingsBefore = juce::LocalisedStrings::getCurrentMappings();
    // A new object already stands at German, so choosing 0 must neither call back nor install new
    // mappings.
    loc.setLanguage (0);
    EXPECT_EQ (calls, 0);
    EXPECT_EQ (juce::LocalisedStrings::getCurrentMappings(), mappingsBefore);

    loc.setLanguage (englishId);
    EXPECT_EQ (calls, 1);
    EXPECT_NE (juce::LocalisedStrings::getCurrentMappings(), mappingsBefore);
    loc.setLanguage (englishId);
    EXPECT_EQ (calls, 1);
}

TEST (Localisation, FrameworkWordsFollowTheLanguageWithEscaping)
{
    auto folder = kelvotest::freshFolder ("lang");
    // Quote, backslash and line feed must survive the framework's text format.
    folder.getChildFile ("pl.json").replaceWithText (R"({"Abbrechen": "An\"u\\l\nuj"})");
    Localisation loc (folder);

    // Constructing loc is enough to install the mappings. The framework's English word is tied to
    // a German one, which then goes through the tables: Cancel leads to Abbrechen, and with
    // English selected back to Cancel.
    EXPECT_EQ (juce::translate ("Cancel"), "Abbrechen");
    EXPECT_EQ (juce::translate ("Go up to parent directory"), utf8 ("Zum übergeordneten Ordner"));
    // The text opens with a language line and a blank line, followed by quoted pairs with the
    // framework's English word on the left.
    EXPECT_TRUE (loc.juceStringsText().startsWith ("language: de\n\n\"Cancel\" = \"Abbrechen\"\n"));

    loc.setLanguage (englishId);
    EXPECT_EQ (juce::translate ("Cancel"), "Cancel");
    EXPECT_EQ (juce::translate ("Couldn't create the folder!"), "Couldn't create the folder!");

    loc.setLanguage (Localisation::languageIdForCode ("pl"));
    // The JSON value decodes to An, a quote, u, a backslash, l, a line feed and uj. In the
    // framework's format the quote, the backslash and the line feed are each written as two
    // characters.
    EXPECT_TRUE (loc.juceStringsText().contains ("\"Cancel\" = \"An\\\"u\\\\l\\nuj\""));
    // The framework reads quotes and line feeds back; it leaves escaped backslashes doubled.
    const auto cancel = juce::translate ("Cancel");
    // Checking the start and the end separately holds with one backslash or two in the middle.
    EXPECT_TRUE (cancel.startsWith ("An\"u\\")) << cancel;
    EXPECT_TRUE (cancel.endsWith ("l\nuj")) << cancel;
}

TEST (Localisation, TheMissRecorderCollectsUntranslatedTextsFromEveryThreadOnlyWhileSet)
{
    Localisation loc (kelvotest::freshFolder ("lang"));
    Localisation::MissRecorder recorder;
    loc.setLanguage (englishId);
    // Missing from the table, but asked for before the recorder is set, so it must not turn up in
    // the result.
    loc.translate ("Vor dem Rekorder");

    Localisation::setMissRecorder (&recorder);
    loc.translate ("Abbrechen");
    std::vector<std::thread> threads;
    // Each thread makes 200 requests, but i % 3 leaves three distinct texts, so four threads give
    // the 12 expected below, with repeats stored once. t is captured by value because the loop
    // goes on changing it. The language is switched before the threads start and after they have
    // joined, not while they translate.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back (
            [&loc, t]
            {
                for (int i = 0; i < 200; ++i)
                    loc.translate ("Fehlt " + juce::String (t) + "/" + juce::String (i % 3));
            });
    for (auto& thread : threads)
        thread.join();
    // Under German no text can be missing, so the next one leaves no entry although the recorder
    // is still set.
    loc.setLanguage (0);
    loc.translate ("Deutsch fehlt nie");
    // The recorder is a local variable, so it has to be unset before the test ends and destroys
    // it.
    Localisation::setMissRecorder (nullptr);
    loc.setLanguage (englishId);
    loc.translate ("Nach dem Rekorder");

    const auto missed = recorder.take();
    EXPECT_EQ (missed.size(), 12u);
    EXPECT_EQ (missed.count ("Fehlt 3/2"), 1u);
    EXPECT_EQ (missed.count ("Abbrechen"), 0u);
    EXPECT_EQ (missed.count ("Vor dem Rekorder") + missed.count ("Nach dem Rekorder") +
                   missed.count ("Deutsch fehlt nie"),
               0u);
    // take hands over what was collected and leaves the recorder empty, so a second call finds
    // nothing.
    EXPECT_TRUE (recorder.take().empty());
}
