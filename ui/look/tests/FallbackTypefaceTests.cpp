// The default face's chain: every script's characters come from a family that has them, Latin
// text measures and draws exactly as with the plain default face, and the chain follows the
// language.

#include "settings/Localisation.h"
#include "ui/look/FallbackTypeface.h"
#include "ui/look/KelLookAndFeel.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

struct LanguageGuard
{
    ~LanguageGuard() { Localisation::instance().setLanguage (Localisation::germanId); }
};

juce::Font sans (const char* style = "Regular")
{
    return juce::Font (juce::Font::getDefaultSansSerifFontName(), style, 1.0f);
}

juce::String notdefOf (juce::Typeface& face)
{
    juce::Path p;
    face.getOutlineForGlyph (0x10fffd, p);
    return p.toString();
}
} // namespace

TEST (FallbackTypeface, LatinTextMeasuresAndDrawsAsThePlainFace)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    for (const char* style : { "Regular", "Bold" })
    {
        SCOPED_TRACE (style);
        FallbackTypeface chain (sans (style));
        const auto plain = juce::Font::getDefaultTypefaceForFont (sans (style));
        for (const auto& text : { utf8 ("AVATAR Tempo, Loop & Sync: 128.00 BPM"),
                                  utf8 ("Übergänge für Äpfel"), utf8 ("Wave Toy LT Yo") })
        {
            SCOPED_TRACE (text);
            EXPECT_FLOAT_EQ (chain.getStringWidth (text), plain->getStringWidth (text));
            juce::Array<int> chainGlyphs, plainGlyphs;
            juce::Array<float> chainX, plainX;
            chain.getGlyphPositions (text, chainGlyphs, chainX);
            plain->getGlyphPositions (text, plainGlyphs, plainX);
            ASSERT_EQ (chainX.size(), plainX.size());
            for (int i = 0; i < chainX.size(); ++i)
                EXPECT_FLOAT_EQ (chainX[i], plainX[i]) << i;
            EXPECT_EQ (chainGlyphs, plainGlyphs);
        }
        juce::Path a, b;
        chain.getOutlineForGlyph ('g', a);
        plain->getOutlineForGlyph ('g', b);
        EXPECT_EQ (a.toString(), b.toString());
        EXPECT_EQ (chain.familyOf ('g'), plain->getName());
    }
}

// Every native language name, and a sample of each script, draws from a family that has it.
TEST (FallbackTypeface, EveryScriptHasARealGlyphInTheChain)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    LanguageGuard guard;
    FallbackTypeface chain (sans());
    const auto plain = juce::Font::getDefaultTypefaceForFont (sans());
    std::map<juce::String, juce::String> notdefs;

    juce::String texts;
    for (const auto& language : Localisation::languages())
        texts << utf8 (language.nativeName);
    texts << utf8 ("再生 한국어 हिन्दी ไทย Ελληνικά Български Tiếng Việt 简体中文 繁體中文");

    const auto characters = texts.removeCharacters (" ");
    for (auto p = characters.getCharPointer(); !p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        juce::Path outline;
        chain.getOutlineForGlyph ((int)c, outline);
        const auto family = chain.familyOf (c);
        SCOPED_TRACE (juce::String::charToString (c) + " from " + family);
        ASSERT_TRUE (family.isNotEmpty());
        const auto face = juce::Typeface::createSystemTypefaceFor (juce::Font (family, "Regular", 1.0f));
        if (!notdefs.count (family))
            notdefs[family] = notdefOf (*face);
        EXPECT_NE (outline.toString(), notdefs[family]) << "a missing-glyph box";
        EXPECT_FALSE (outline.isEmpty());
    }
    // The plain face has none of the East Asian characters: the chain is what draws them.
    juce::Path box;
    plain->getOutlineForGlyph (0xd55c, box); // Hangul "han"
    EXPECT_EQ (box.toString(), notdefOf (*plain));
    EXPECT_NE (chain.familyOf (0xd55c), plain->getName());
}

// Every character the tables and the language chooser show, drawn in the language that shows
// it, in both styles the interface uses: a character no family of the chain has would appear on
// stage as a box.
TEST (FallbackTypeface, EveryTableCharacterHasARealGlyphInTheChain)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    LanguageGuard guard;

    // Per language code, each character with the first text it was found in.
    std::map<juce::String, std::map<juce::juce_wchar, juce::String>> shown;
    const auto collect = [&] (const juce::String& code, const juce::String& text, const juce::String& where)
    {
        auto& characters = shown[code];
        for (auto p = text.getCharPointer(); !p.isEmpty();)
            if (const auto c = p.getAndAdvance(); !juce::CharacterFunctions::isWhitespace (c))
                characters.emplace (c, where);
    };

    for (const auto& language : Localisation::languages())
        collect ("de", utf8 (language.nativeName), "the native language names");

    const auto resources = juce::File (KELVO_SOURCE_DIR).getChildFile ("resources");
    ASSERT_TRUE (resources.getChildFile ("en.json").existsAsFile()) << resources.getFullPathName();
    for (const auto& language : Localisation::languages())
    {
        const auto file = resources.getChildFile (juce::String (language.code) + ".json");
        if (!file.existsAsFile())
            continue;
        const auto table = juce::JSON::parse (file.loadFileAsString());
        auto* members = table.getDynamicObject();
        ASSERT_NE (members, nullptr) << file.getFileName() << " is not one JSON object";
        ASSERT_FALSE (members->getProperties().isEmpty()) << file.getFileName();
        for (const auto& member : members->getProperties())
        {
            collect ("de", member.name.toString(), "the German texts of " + file.getFileName());
            collect (language.code, member.value.toString(), file.getFileName());
        }
    }

    juce::String missing;
    for (const char* style : { "Regular", "Bold" })
    {
        FallbackTypeface chain (sans (style));
        std::map<juce::String, juce::String> notdefs; // per family of this style
        for (const auto& [code, characters] : shown)
        {
            Localisation::instance().setLanguage (Localisation::languageIdForCode (code));
            for (const auto& [c, where] : characters)
            {
                juce::Path outline;
                chain.getOutlineForGlyph ((int)c, outline);
                const auto family = chain.familyOf (c);
                if (!notdefs.count (family))
                    notdefs[family] = notdefOf (
                        *juce::Typeface::createSystemTypefaceFor (juce::Font (family, style, 1.0f)));
                const char* fault = outline.toString() == notdefs[family] ? "a missing-glyph box"
                                    : outline.isEmpty()                   ? "nothing"
                                                                          : nullptr;
                if (fault != nullptr)
                    missing << "'" << juce::String::charToString (c) << "' U+"
                            << juce::String::toHexString ((int)c).toUpperCase().paddedLeft ('0', 4) << " in "
                            << where << " draws " << fault << " (" << style << ", from \"" << family
                            << "\")\n";
            }
        }
    }
    EXPECT_TRUE (missing.isEmpty()) << missing;
}

TEST (FallbackTypeface, TheLanguageChoosesWhichFamilyDrawsSharedCharacters)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    LanguageGuard guard;
    const juce::juce_wchar han = 0x8a9e; // used in Japanese and Chinese
    const auto japanese = FallbackTypeface::chainFor ("DejaVu Sans", "ja");
    const auto chinese = FallbackTypeface::chainFor ("DejaVu Sans", "zh-TW");
    ASSERT_GE (japanese.size(), 3);
    EXPECT_EQ (japanese[0], "DejaVu Sans");
    EXPECT_EQ (japanese[1], "IPAGothic");
    EXPECT_EQ (chinese[1], "Droid Sans Fallback");
    EXPECT_EQ (FallbackTypeface::chainFor ("DejaVu Sans", "hi")[1], "Lohit Devanagari");
    EXPECT_FALSE (japanese.contains ("No Such Family"));

    FallbackTypeface chain (sans());
    Localisation::instance().setLanguage (Localisation::languageIdForCode ("ja"));
    juce::Path path;
    chain.getOutlineForGlyph ((int)han, path);
    EXPECT_EQ (chain.familyOf (han), "IPAGothic");
    Localisation::instance().setLanguage (Localisation::languageIdForCode ("zh"));
    chain.getOutlineForGlyph ((int)han, path);
    EXPECT_EQ (chain.familyOf (han), "Droid Sans Fallback");
}

TEST (FallbackTypeface, TheLookAndFeelGivesTheChainForTheDefaultFaceOnly)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    KelLookAndFeel lf;
    EXPECT_NE (dynamic_cast<FallbackTypeface*> (lf.getTypefaceForFont (sans ("Bold")).get()), nullptr);
    EXPECT_EQ (
        dynamic_cast<FallbackTypeface*> (
            lf.getTypefaceForFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), 12.0f, 0)).get()),
        nullptr);
}

// A Thai text in a label is drawn at a readable size: its base letters about as tall as the
// Latin "x" of the same label, not half of it (the Thai family's line metrics are much taller
// than its letters). Measured in the painted pixels.
TEST (FallbackTypeface, ThaiLettersStandAsTallAsLatinLettersInALabel)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    LanguageGuard guard;
    Localisation::instance().setLanguage (Localisation::languageIdForCode ("th"));
    KelLookAndFeel lf;
    juce::LookAndFeel::setDefaultLookAndFeel (&lf);
    struct Reset
    {
        ~Reset() { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }
    } reset;

    const auto inkRows = [] (const juce::String& text, float height)
    {
        juce::Label label;
        label.setFont (juce::Font (height));
        label.setColour (juce::Label::textColourId, juce::Colours::black);
        label.setColour (juce::Label::backgroundColourId, juce::Colours::white);
        label.setText (text, juce::dontSendNotification);
        label.setBounds (0, 0, 200, (int)height * 3);
        const auto image = label.createComponentSnapshot (label.getLocalBounds(), true, 1.0f);
        int top = -1, bottom = -1;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getBrightness() < 0.5f)
                {
                    top = top < 0 ? y : top;
                    bottom = y;
                    break;
                }
        return top < 0 ? 0 : bottom - top + 1;
    };

    for (const float height : { 14.0f, 20.0f, 32.0f })
    {
        SCOPED_TRACE (height);
        const int latin = inkRows ("xnux", height);
        const int thai = inkRows (utf8 ("\xe0\xb8\x81\xe0\xb8\x99\xe0\xb8\x81"), height); // base letters only
        ASSERT_GT (latin, 0);
        EXPECT_GE ((float)thai, 0.85f * (float)latin) << "thai " << thai << " px, latin " << latin << " px";
        EXPECT_LE ((float)thai, 1.4f * (float)latin) << "thai " << thai << " px, latin " << latin << " px";
    }
}

// A slanted style is drawn slanted whatever the family calls it ("Italic" or "Oblique"): the
// framework matches a style by its exact name and otherwise takes another face of the family,
// so the news page's italics came out upright. The stem of an "l" leans: its ink's top lies to
// the right of its foot.
TEST (FallbackTypeface, ItalicsAreDrawnSlantedInEveryFamilyOfTheChain)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    const auto lean = [] (juce::Typeface& face)
    {
        juce::Path p;
        face.getOutlineForGlyph ('l', p);
        const auto box = p.getBounds();
        // The ink at the top and at the foot of the letter, one tenth of its height each.
        float top = 0.0f, foot = 0.0f;
        for (const bool upper : { true, false })
        {
            const auto band =
                upper ? box.withHeight (box.getHeight() * 0.1f) : box.withTrimmedTop (box.getHeight() * 0.9f);
            const auto inBand = juce::Rectangle<float> (box.getX() - 1.0f, band.getY(), box.getWidth() + 2.0f,
                                                        band.getHeight());
            float left = 1.0e9f;
            for (float x = inBand.getX(); x < inBand.getRight(); x += box.getWidth() / 200.0f)
                if (p.contains (x, inBand.getCentreY()))
                {
                    left = x;
                    break;
                }
            (upper ? top : foot) = left;
        }
        return top - foot; // above 0 for a letter leaning right; JUCE's y grows downwards
    };
    const auto upright = juce::Font::getDefaultTypefaceForFont (sans ("Regular"));
    ASSERT_LT (std::abs (lean (*upright)), 0.02f) << "the upright face leans";
    for (const char* style : { "Italic", "Oblique", "Bold Italic", "Bold Oblique" })
    {
        SCOPED_TRACE (style);
        FallbackTypeface chain (sans (style));
        EXPECT_GT (lean (chain), 0.05f);
        const auto family = chain.familyOf ('l');
        const auto own = FallbackTypeface::styleIn (family, style);
        EXPECT_TRUE (juce::Font::findAllTypefaceStyles (family).contains (own, true)) << family << " " << own;
    }
}
