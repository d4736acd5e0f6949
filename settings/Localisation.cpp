/*
 * Translates the interface from its German source texts and chooses plural forms by language.
 * Construction builds a table for each listed language but German, merging embedded resources and
 * then the user's file, and afterwards hands the framework its own dialog words. Lookups use the
 * German text as key and fall back to it, so a gap in a table shows German. The tables are read
 * without a lock, so loading must not run beside lookups. setLanguage changes only the language
 * id, refreshes the framework words and then calls the listener.
 */
#include "settings/Localisation.h"

#include "settings/DataFolder.h"
#include "settings/EmbeddedResources.h"

#include "core/JsonGuard.h"
#include "core/RegularFile.h"

#include <cmath>
#include <utility>

namespace
{
constexpr const char* overrideFolderName = "lang";

// Words of the framework's own dialogs and file choosers: German source, English framework word.
// list_tr_texts: table
constexpr const char* juceWords[][2] = {
    { "Abbrechen", "Cancel" },
    { "Öffnen", "Open" },
    { "Auswählen", "Choose" },
    { "Speichern", "Save" },
    { "Neuer Ordner", "New Folder" },
    { "Ordner erstellen", "Create Folder" },
    { "Datei:", "file:" },
    { "Zum übergeordneten Ordner", "Go up to parent directory" },
    { "Festplatte", "Hard Drive" },
    { "CD/DVD-Laufwerk", "CD/DVD drive" },
    { "Dokumente", "Documents" },
    { "Musik", "Music" },
    { "Bilder", "Pictures" },
    { "Desktop", "Desktop" },
    { "Benutzerordner", "Home folder" },
    { "Datei existiert bereits", "File already exists" },
    { "Überschreiben", "Overwrite" },
    { "Name für den Ordner eingeben", "Please enter the name for the folder" },
    { "Ordner konnte nicht erstellt werden!", "Couldn't create the folder!" },
    // Why a picked entry cannot be taken (cmake/patches/juce_gui_basics-unopenable-pick.patch).
    { "Dateiname nicht lesbar (kein UTF-8), bitte umbenennen: ",
      "File name not readable (not UTF-8), please rename: " },
    { "Datei nicht mehr vorhanden: ", "File no longer exists: " },
    // The button of a message box given no text of its own.
    { "OK", "OK" },
};

// Backslashes are doubled first; done later, the step would also double those added for quotes and
// line breaks, and a\"b would become a\\"b.
juce::String escapeForJuceStrings (const juce::String& text)
{
    return text.replace ("\\", "\\\\").replace ("\"", "\\\"").replace ("\r", "\\r").replace ("\n", "\\n");
}

// Spanish regional variants sit on the Spanish table, the Brazilian one on the Portuguese.
const char* baseTableFor (int id)
{
    // The numbers are ids from languages(). A new regional variant needs its row there and a case
    // here, or it starts without the parent language's texts.
    switch (id)
    {
    case 27:
    case 28:
    case 3:
    case 4:
    case 5:
        return "es_json";
    case 29:
        return "pt_json";
    default:
        return nullptr;
    }
}
} // namespace

const std::vector<Localisation::LanguageInfo>& Localisation::languages()
{
    // Ids do not follow the row order (35 stands between 11 and 12), so rows are found by
    // searching for the id, never by using it as an index.
    static const std::vector<LanguageInfo> table{
        { 0, "de", "Deutsch" },
        { 1, "en", "English" },
        { 2, "es", "Español" },
        { 27, "es-AR", "Español (Argentina)" },
        { 28, "es-CL", "Español (Chile)" },
        { 3, "es-CO", "Español (Colombia)" },
        { 4, "es-EC", "Español (Ecuador)" },
        { 5, "es-MX", "Español (México)" },
        { 6, "fr", "Français" },
        { 7, "it", "Italiano" },
        { 8, "pt", "Português" },
        { 29, "pt-BR", "Português (Brasil)" },
        { 9, "nl", "Nederlands" },
        { 10, "pl", "Polski" },
        { 11, "cs", "Čeština" },
        { 35, "sk", "Slovenčina" },
        { 12, "ro", "Română" },
        { 13, "sv", "Svenska" },
        { 14, "da", "Dansk" },
        { 15, "no", "Norsk" },
        { 16, "fi", "Suomi" },
        { 17, "tr", "Türkçe" },
        { 18, "uk", "Українська" },
        { 30, "bg", "Български" },
        { 31, "el", "Ελληνικά" },
        { 33, "hu", "Magyar" },
        { 19, "ja", "日本語" },
        { 20, "ko", "한국어" },
        { 21, "zh", "简体中文" },
        { 22, "zh-TW", "繁體中文" },
        { 23, "ru", "Русский" },
        { 24, "hi", "हिन्दी" },
        { 36, "th", "ไทย" },
        { 25, "vi", "Tiếng Việt" },
        { 26, "id", "Bahasa Indonesia" },
        { 34, "ms", "Bahasa Melayu" },
        { 32, "fil", "Filipino" },
    };
    return table;
}

juce::File Localisation::defaultOverrideFolder()
{
    return settings::kelvoDataFolder().getChildFile (overrideFolderName);
}

Localisation& Localisation::instance()
{
    static Localisation localisation = []
    {
        // Set before instanceLookup is read: from here on setInstanceResourceLookup refuses, as a
        // new lookup could no longer reach the tables.
        instanceBuilt.store (true);
        return Localisation (defaultOverrideFolder(), instanceLookup);
    }();
    return localisation;
}

bool Localisation::setInstanceResourceLookup (ResourceLookup lookup)
{
    // Works only before the first call of instance(); afterwards the lookup passed in is dropped
    // and the caller gets false.
    if (instanceBuilt.load())
        return false;
    instanceLookup = std::move (lookup);
    return true;
}

Localisation::Localisation (const juce::File& folder, ResourceLookup lookup)
    : overrideFolder (folder),
      findResource (lookup ? std::move (lookup) : ResourceLookup (findEmbeddedResource))
{
    // The tables have to be filled first, because installJuceStrings translates its words through
    // them.
    loadTranslations();
    installJuceStrings();
}

void Localisation::loadTranslations()
{
    tables.clear();
    for (const auto& info : languages())
    {
        // German texts are the keys themselves, and translate returns them before it looks for a
        // table.
        if (info.id == germanId)
            continue;

        auto& table = tables[info.id];
        const auto code = juce::String (info.code);

        auto mergeResource = [this, &table] (const juce::String& resourceName)
        {
            int size = 0;
            auto* data = findResource (resourceName.toRawUTF8(), size);
            if (data != nullptr && size > 0)
                mergeJsonTable (table, juce::String::fromUTF8 (data, size), resourceName, false);
        };

        // Later sources replace earlier entries: es-MX takes es_json, then esMX_json, then the
        // user's es-MX.json. Resource names lose the hyphen while the file name keeps it. An entry
        // absent from a later source keeps its earlier text.
        if (auto* base = baseTableFor (info.id))
            mergeResource (base);
        mergeResource (code.removeCharacters ("-") + "_json");

        // Only a regular file of a bounded size: a FIFO would block the start in open(), a link
        // to a device would be read without end.
        const auto file = overrideFolder.getChildFile (code + ".json");
        // A missing file is the normal case and stays silent; other problems are logged, and the
        // embedded texts remain in use.
        auto problem = kelvo::FileReadProblem::none;
        if (const auto text = kelvo::readRegularTextFile (file, maxOverrideFileBytes, &problem))
            mergeJsonTable (table, *text, file.getFullPathName(), true);
        else if (problem != kelvo::FileReadProblem::missing)
            juce::Logger::writeToLog (juce::String::fromUTF8 ("Localisation: Übersetzungsdatei ") +
                                      kelvo::describeFileReadProblem (problem) +
                                      ", ignoriert: " + file.getFullPathName());
    }
}

void Localisation::mergeJsonTable (std::map<juce::String, juce::String>& table, const juce::String& jsonText,
                                   const juce::String& sourceName, bool fromUser)
{
    // The framework's parser recurses per bracket: deep nesting would overflow the stack.
    juce::var parsed;
    // A refused text becomes a failed result, so it takes the same way out as a syntax error and
    // leaves the table untouched.
    const bool safe = !kelvo::unsafeForJsonParser (jsonText.toRawUTF8(), maxJsonNesting);
    const auto result = safe ? juce::JSON::parse (jsonText, parsed) : juce::Result::fail ("unsafe");
    auto* object = result.wasOk() ? parsed.getDynamicObject() : nullptr;
    if (object == nullptr)
    {
        // Only the user's files are reported; an embedded table that does not parse is skipped
        // without a message.
        if (fromUser)
            juce::Logger::writeToLog (
                juce::String::fromUTF8 ("Localisation: Übersetzungsdatei ist kein JSON-Objekt, ignoriert: ") +
                sourceName);
        return;
    }

    // Values need not be strings: a number 5 is stored as "5". An empty text is stored too;
    // translate returns it as it is, while translateOr treats it as missing.
    for (const auto& member : object->getProperties())
        table[member.name.toString()] = member.value.toString();
}

juce::String Localisation::translate (const juce::String& germanText) const
{
    const auto id = getLanguage();
    if (id == germanId)
        return germanText;

    const auto table = tables.find (id);
    if (table != tables.end())
        if (const auto entry = table->second.find (germanText); entry != table->second.end())
            return entry->second;
    // The pointer is loaded once, so clearing it between test and call cannot lead to a null call.
    // A recorder must still outlive any translate already using it.
    if (auto* recorder = missRecorder.load())
        recorder->record (germanText);
    return germanText;
}

void Localisation::MissRecorder::record (const juce::String& text)
{
    const std::lock_guard<std::mutex> hold (lock);
    texts.insert (text);
}

std::set<juce::String> Localisation::MissRecorder::take()
{
    const std::lock_guard<std::mutex> hold (lock);
    // Handing over and emptying happen under one lock, so a text recorded meanwhile lands either
    // in this result or in the next.
    return std::exchange (texts, {});
}

// For keys that are not display texts themselves, such as those with a plural suffix. A miss
// returns the fallback and is not recorded, which keeps such keys out of the recorder's list.
juce::String Localisation::translateOr (const juce::String& key, const juce::String& fallback) const
{
    const auto id = getLanguage();
    if (id == germanId)
        return fallback;

    const auto table = tables.find (id);
    if (table == tables.end())
        return fallback;
    const auto entry = table->second.find (key);
    return entry == table->second.end() || entry->second.isEmpty() ? fallback : entry->second;
}

Localisation::CountForm Localisation::countForm (const juce::String& fullCode, int count)
{
    // Dropping the region lets es-MX follow es and zh-TW follow zh. Brazilian Portuguese has a
    // rule of its own and is therefore compared by its full code below.
    const auto code = fullCode.upToFirstOccurrenceOf ("-", false, false);
    const int n = std::abs (count), lastDigit = n % 10, lastTwo = n % 100;
    // True for 2 to 4, 22 to 24 and 102 to 104, but not for 12 to 14 or 112 to 114.
    const bool fewEnding = lastDigit >= 2 && lastDigit <= 4 && (lastTwo < 12 || lastTwo > 14);

    // 1, 21 and 101 take one, 3 and 22 take few, and 0, 5, 11 and 20 take many.
    if (code == "ru" || code == "uk")
        return lastDigit == 1 && lastTwo != 11 ? CountForm::one
               : fewEnding                     ? CountForm::few
                                               : CountForm::many;
    // Unlike Russian, only 1 itself takes one: 21 takes many, while 22 takes few.
    if (code == "pl")
        return n == 1 ? CountForm::one : fewEnding ? CountForm::few : CountForm::many;
    // The whole number counts here, not its ending, so 22 takes many.
    if (code == "cs" || code == "sk")
        return n == 1 ? CountForm::one : n >= 2 && n <= 4 ? CountForm::few : CountForm::many;
    // 0, 2 to 19 and 101 take few; 20 and 100 take many.
    if (code == "ro")
        return n == 1                                      ? CountForm::one
               : n == 0 || (lastTwo >= 1 && lastTwo <= 19) ? CountForm::few
                                                           : CountForm::many;
    // 0 counts as singular here, whereas the last line of this function gives it the plural.
    if (code == "fr" || code == "hi" || fullCode == "pt-BR")
        return n <= 1 ? CountForm::one : CountForm::few;
    // These languages use one form for every number. Returning few makes formOf take the plural
    // text even for 1.
    for (const auto* without : { "ja", "ko", "zh", "th", "vi", "id", "ms" })
        if (code == without)
            return CountForm::few;
    return n == 1 ? CountForm::one : CountForm::few;
}

juce::String Localisation::formOf (int count, const juce::String& one, const juce::String& more) const
{
    const auto form = countForm (languageCode (getLanguage()), count);
    if (form == CountForm::one)
        return translate (one);
    // When German has the same word for both, one key cannot hold two translations, so the plural
    // is sought under the suffixed key first. The plain text is translated either way, so its
    // absence is recorded even if the suffixed entry exists.
    const auto plural =
        one == more ? translateOr (more + pluralFormSuffix, translate (more)) : translate (more);
    // A table without a separate many form still gives a usable text, as the lookup falls back to
    // the plural found above.
    return form == CountForm::few ? plural : translateOr (more + manyFormSuffix, plural);
}

juce::String Localisation::countPhrase (int count, const juce::String& one, const juce::String& more) const
{
    // The number goes in after translation, so table keys contain a literal %1 and each
    // translation can place it where its grammar needs it.
    return formOf (count, one, more).replace ("%1", juce::String (count));
}

juce::String Localisation::countText (int count, const juce::String& singular,
                                      const juce::String& plural) const
{
    return juce::String (count) + " " + formOf (count, singular, plural);
}

void Localisation::setLanguage (int id)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (id == getLanguage())
        return;

    // The id is stored first because installJuceStrings reads it back; the listener runs last and
    // finds both up to date. Choosing the current language again returns earlier and calls nobody.
    language.store (id, std::memory_order_relaxed);
    installJuceStrings();
    if (onLanguageChanged)
        onLanguageChanged();
}

int Localisation::languageIdForCode (const juce::String& code)
{
    // The match is exact: "es-mx" or "en-US" finds no row and gives German.
    for (const auto& info : languages())
        if (code == info.code)
            return info.id;
    return germanId;
}

juce::String Localisation::languageCode (int id)
{
    for (const auto& info : languages())
        if (info.id == id)
            return info.code;
    return "de";
}

float Localisation::fontScaleForLanguage (int id)
{
    return id == thaiId ? thaiFontScale : 1.0f;
}

void Localisation::setUiFontScale (double scale)
{
    // Tested before the limits because NaN fails both comparisons in jlimit and would pass
    // through. Infinity also becomes 1.0, not the maximum.
    if (!std::isfinite (scale))
        scale = 1.0;

    uiFontScale.exchange ((float)juce::jlimit ((double)minUiFontScale, (double)maxUiFontScale, scale));
}

juce::String Localisation::juceStringsText() const
{
    juce::String text = "language: " + languageCode (getLanguage()) + "\n\n";
    // English framework words are the keys, so with German active one line reads "Cancel" =
    // "Abbrechen". Words missing from a table appear in German and are recorded like other misses.
    for (const auto& word : juceWords)
        text << "\"" << escapeForJuceStrings (word[1]) << "\" = \""
             << escapeForJuceStrings (translate (juce::String::fromUTF8 (word[0]))) << "\"\n";
    return text;
}

void Localisation::installJuceStrings()
{
    // The framework takes ownership of the new object and deletes the previous one. The false
    // keeps its key lookup case-sensitive.
    juce::LocalisedStrings::setCurrentMappings (new juce::LocalisedStrings (juceStringsText(), false));
}
