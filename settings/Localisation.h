#pragma once

// The process-wide translator. Every user-visible text is written in German and passed
// through translate(); German (language 0) returns the text unchanged. The tables of the 36
// other languages come from the embedded translation tables, regional tables over their main
// language, and the user's override files "<code>.json" in the data folder's "lang" folder;
// they are read once at construction and never change, so translate() runs on any thread.
// The language is switched on the message thread. Also holds the user interface font scale,
// read atomically by the drawing code.

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <vector>

class Localisation
{
public:
    static constexpr float minUiFontScale = 0.85f;
    static constexpr float maxUiFontScale = 1.35f;
    static constexpr int germanId = 0;
    static constexpr int thaiId = 36;
    static constexpr float thaiFontScale = 1.24f;
    // The largest embedded table is about 140 KB; an override file far beyond that is not one.
    static constexpr juce::int64 maxOverrideFileBytes = 8 * 1024 * 1024;
    // A table is one flat object; anything nested deeper is refused before it is parsed.
    static constexpr int maxJsonNesting = 16;

    struct LanguageInfo
    {
        int id;
        const char* code;
        const char* nativeName;
    };

    // The 37 languages in the order the language choosers list them.
    static const std::vector<LanguageInfo>& languages();

    static Localisation& instance();

    // Finds an embedded table by resource name (findEmbeddedResource in the program).
    using ResourceLookup = std::function<const char*(const char* name, int& sizeInBytes)>;

    // Reads the tables, with override files from the given folder (instance() uses the data
    // folder's "lang" folder).
    explicit Localisation (const juce::File& overrideFolder, ResourceLookup lookup = {});

    juce::String translate (const juce::String& germanText) const;
    juce::String translateOr (const juce::String& key, const juce::String& fallback) const;
    // How a language inflects the word after a count: `one` is the singular; `few` the plural
    // (in Russian, Ukrainian, Polish, Czech and Slovak the form for 2 to 4, 22 ...); `many` the
    // form those languages use from 5 on (Romanian from 20 on, "20 de ..."). French, Brazilian
    // Portuguese and Hindi take the singular for 0 as well; languages without plural forms take
    // `few` throughout.
    enum class CountForm
    {
        one,
        few,
        many
    };
    static CountForm countForm (const juce::String& code, int count);

    // The phrase for a count in the form the current language gives it. `one` and `more` are the
    // German phrases with "%1" where the number stands ("%1 Track", "%1 Tracks"); the tables hold
    // the singular under `one`, the plural under `more` and the form for many under `more`
    // followed by manyFormSuffix (the plural when a table lacks it). Where German has one text for
    // both ("%1 Fehler"), the plural is held under it followed by pluralFormSuffix.
    juce::String countPhrase (int count, const juce::String& one, const juce::String& more) const;
    // "<count> <word>" for words without "%1", picked the same way.
    juce::String countText (int count, const juce::String& singular, const juce::String& plural) const;
    static constexpr const char* manyFormSuffix = "|viele";
    static constexpr const char* pluralFormSuffix = "|mehrere";

    // Message thread. Nothing happens when the id is already current.
    void setLanguage (int id);
    int getLanguage() const noexcept { return language.load (std::memory_order_relaxed); }

    static int languageIdForCode (const juce::String& code);
    static juce::String languageCode (int id);
    static float fontScaleForLanguage (int id);

    static void setUiFontScale (double scale);
    static float getUiFontScale() noexcept { return uiFontScale.load(); }
    // A font height is its design height times this.
    float textScale() const noexcept { return getUiFontScale() * fontScaleForLanguage (getLanguage()); }

    // The localised-strings text that installJuceStrings hands to the framework.
    juce::String juceStringsText() const;

    static juce::File defaultOverrideFolder();

    // Test seam: the lookup the process-wide instance reads its tables through instead of the
    // embedded resources. Only before the first instance() call; returns false (and changes
    // nothing) once the instance exists.
    static bool setInstanceResourceLookup (ResourceLookup lookup);

    std::function<void()> onLanguageChanged;

    // Test seam: collects the texts translate() found in no table of the current language, to
    // catch texts the table check cannot see in the code. Off (nullptr) in the program.
    class MissRecorder
    {
    public:
        void record (const juce::String& text);
        std::set<juce::String> take();

    private:
        std::mutex lock;
        std::set<juce::String> texts;
    };
    static void setMissRecorder (MissRecorder* recorder) noexcept { missRecorder.store (recorder); }

private:
    juce::String formOf (int count, const juce::String& one, const juce::String& more) const;
    void loadTranslations();
    void mergeJsonTable (std::map<juce::String, juce::String>& table, const juce::String& jsonText,
                         const juce::String& sourceName, bool fromUser);
    void installJuceStrings();

    std::atomic<int> language{ germanId };
    static inline std::atomic<float> uiFontScale{ 1.0f };
    static inline std::atomic<MissRecorder*> missRecorder{ nullptr };
    static inline ResourceLookup instanceLookup;
    static inline std::atomic<bool> instanceBuilt{ false };
    std::map<int, std::map<juce::String, juce::String>> tables;
    juce::File overrideFolder;
    ResourceLookup findResource;
};

inline juce::String tr (const juce::String& germanText)
{
    return Localisation::instance().translate (germanText);
}

// German source texts carry umlauts, so literals are read as UTF-8.
inline juce::String tr (const char* germanText)
{
    return tr (juce::String::fromUTF8 (germanText));
}

// Localisation::countPhrase with the German phrases read as UTF-8: trCount (n, "%1 Track", "%1 Tracks").
inline juce::String trCount (int count, const char* one, const char* more)
{
    return Localisation::instance().countPhrase (count, juce::String::fromUTF8 (one),
                                                 juce::String::fromUTF8 (more));
}
