/*
 * Builds one typeface out of several installed families, copying each character from the first
 * family that draws it. The public calls go through prepare, which rebuilds the chain when the
 * language has changed and loads characters not met before; the base class then answers from the
 * copied glyphs. A character counts as missing in a face when its outline equals the face's
 * outline for an unassigned character. The faces and the map of origins belong together, because
 * the map stores positions in the list of faces.
 */
#include "ui/look/FallbackTypeface.h"

#include "settings/Localisation.h"

#include <set>

namespace
{
// Never assigned: every face answers it with its missing-glyph outline.
constexpr juce::juce_wchar unassignedCharacter = 0x10fffd;

// The outline as text, so that a glyph can be compared with a face's stored missing-glyph outline
// by a string comparison.
juce::String outlineText (juce::Typeface& typeface, juce::juce_wchar character)
{
    juce::Path path;
    typeface.getOutlineForGlyph ((int)character, path);
    return path.toString();
}

juce::StringArray installedFamilies()
{
    // Asked for once per run: a font installed while the program runs is not noticed.
    static const auto names = juce::Font::findAllTypefaceNames();
    return names;
}

// Families whose line metrics are much taller than their letters: their glyphs, normalised to
// that line height, would stand at about half the height of the Latin text beside them. Scaled
// so that this base letter is as tall as the default face's "x".
struct SmallDrawnFamily
{
    const char* family;
    juce::juce_wchar baseLetter;
};
constexpr SmallDrawnFamily smallDrawnFamilies[] = { { "Loma", 0x0e01 } }; // Thai ko kai
constexpr float largestScale = 2.0f;

// Height of the drawn shape alone, without line spacing; zero for an empty outline, so a caller
// must check before dividing by it.
float inkHeight (juce::Typeface& typeface, juce::juce_wchar character)
{
    juce::Path path;
    typeface.getOutlineForGlyph ((int)character, path);
    return path.getBounds().getHeight();
}

void logMissingOnce (const juce::String& family)
{
    static std::set<juce::String> reported;
    static juce::CriticalSection lock;
    const juce::ScopedLock hold (lock);
    // The insertion succeeds only the first time, so rebuilding the chain does not log the same
    // family again.
    if (reported.insert (family).second)
        juce::Logger::writeToLog ("Schriftart fehlt, Zeichen dieser Schrift bleiben leer: " + family);
}
} // namespace

const std::vector<FallbackTypeface::ScriptFamily>& FallbackTypeface::scriptFamilies()
{
    static const std::vector<ScriptFamily> families{
        { "ja", "IPAGothic" },           { "ja", "IPAPGothic" },       { "ko", "NanumGothic" },
        { "zh", "Droid Sans Fallback" }, { "hi", "Lohit Devanagari" }, { "th", "Loma" },
    };
    return families;
}

juce::StringArray FallbackTypeface::chainFor (const juce::String& defaultFamily,
                                              const juce::String& languageCode)
{
    const auto installed = installedFamilies();
    // Only the part before the hyphen counts: "zh-CN" is looked up as "zh".
    const auto base = languageCode.upToFirstOccurrenceOf ("-", false, false);
    juce::StringArray chain{ defaultFamily };
    const auto add = [&] (const char* family)
    {
        if (!installed.contains (family))
            logMissingOnce (family);
        else
            chain.addIfNotAlreadyThere (family);
    };
    // First the language's own families, then all of them; a family already in the chain keeps its
    // earlier place. For "zh" with everything installed: the default face, Droid Sans Fallback,
    // then IPAGothic, IPAPGothic, NanumGothic, Lohit Devanagari and Loma.
    for (const auto& f : scriptFamilies())
        if (juce::StringArray::fromTokens (f.languages, " ", "").contains (base))
            add (f.family);
    for (const auto& f : scriptFamilies())
        add (f.family);
    return chain;
}

juce::String FallbackTypeface::styleIn (const juce::String& family, const juce::String& wanted)
{
    const auto styles = juce::Font::findAllTypefaceStyles (family);
    const auto named = [&styles] (const juce::String& style)
    {
        // Matched without regard to case but returned in the family's own spelling, which the
        // exact lookup needs.
        const int i = styles.indexOf (style, true);
        return i >= 0 ? styles[i] : juce::String();
    };
    if (const auto same = named (wanted); same.isNotEmpty())
        return same;
    // The framework finds a style only by its exact name and otherwise takes any face of the
    // family: an "Italic" of a family whose slanted faces are "Oblique" came out upright.
    juce::StringArray others;
    // "Bold Italic" becomes "Bold Oblique": the rest of the style name is kept.
    if (wanted.containsIgnoreCase ("Italic"))
        others.add (wanted.replace ("Italic", "Oblique", true));
    else if (wanted.containsIgnoreCase ("Oblique"))
        others.add (wanted.replace ("Oblique", "Italic", true));
    for (const auto& other : others)
        if (const auto found = named (other); found.isNotEmpty())
            return found;
    return wanted;
}

FallbackTypeface::FallbackTypeface (const juce::Font& font) : styleName (font.getTypefaceStyle())
{
    // Without text this loads no glyph; it only builds the chain, as chainLanguage still holds its
    // initial -1.
    prepare ({});
}

void FallbackTypeface::prepare (const juce::String& text)
{
    const int language = Localisation::instance().getLanguage();
    if (language != chainLanguage)
    {
        // Set before the rebuild, because buildChain takes the language code from it.
        chainLanguage = language;
        buildChain();
    }
    // A character that no face has gets an origin too, so it is not searched for again.
    for (auto p = text.getCharPointer(); !p.isEmpty();)
        if (const auto c = p.getAndAdvance(); origins.find (c) == origins.end())
            loadGlyphIfPossible (c);
}

void FallbackTypeface::buildChain()
{
    // Glyphs, faces and origins go together: an origin left over would point into the new list of
    // faces. The base class also resets its characteristics here, so they are set again at the
    // end.
    clear();
    faces.clear();
    origins.clear();

    auto plain = juce::Font::getDefaultTypefaceForFont (
        juce::Font (juce::Font::getDefaultSansSerifFontName(), styleName, 1.0f));
    if (const auto own = styleIn (plain->getName(), styleName); own != styleName)
        plain = juce::Typeface::createSystemTypefaceFor (juce::Font (plain->getName(), own, 1.0f));
    const auto chain = chainFor (plain->getName(), Localisation::languageCode (chainLanguage));
    for (const auto& family : chain)
    {
        Face face;
        face.typeface = family == plain->getName() ? plain
                                                   : juce::Typeface::createSystemTypefaceFor (juce::Font (
                                                         family, styleIn (family, styleName), 1.0f));
        face.notdefOutline = outlineText (*face.typeface, unassignedCharacter);
        // With an "x" 0.5 high and a base letter 0.3 high the scale is about 1.67; at 0.2 it would
        // be 2.5 and is held at 2. It never shrinks a face, and a face without the base letter's
        // outline keeps 1.
        for (const auto& small : smallDrawnFamilies)
            if (family == small.family)
                if (const float base = inkHeight (*face.typeface, small.baseLetter); base > 0.0f)
                    face.scale = juce::jlimit (1.0f, largestScale, inkHeight (*plain, 'x') / base);
        faces.push_back (std::move (face));
    }
    // The ascent is the default face's, so all glyphs share its baseline whichever family they
    // come from.
    setCharacteristics (plain->getName(), styleName, plain->getAscent(), L' ');
}

// Copies one character into this typeface with its advance and kerning. It fails only when there
// are no faces; a character found nowhere is stored as the default face's outline.
bool FallbackTypeface::loadGlyphIfPossible (juce::juce_wchar character)
{
    if (faces.empty())
        return false;
    size_t chosen = 0;
    juce::Path outline;
    for (size_t i = 0; i < faces.size(); ++i)
    {
        juce::Path path;
        faces[i].typeface->getOutlineForGlyph ((int)character, path);
        if (path.toString() != faces[i].notdefOutline)
        {
            chosen = i;
            outline = path;
            break;
        }
        if (i == 0)
            outline = path; // nothing has it: the default face's box
    }

    auto& face = faces[chosen];
    const auto one = juce::String::charToString (character);
    // The advance is scaled along with the outline, or enlarged glyphs would overlap.
    const float width = face.typeface->getStringWidth (one) * face.scale;
    if (face.scale != 1.0f)
        outline.applyTransform (juce::AffineTransform::scale (face.scale));
    // Has to precede the kerning below: the base class attaches a pair to the glyph of its first
    // character.
    addGlyph (character, outline, width);

    // The face's kerning between this character, itself and those the face already gave.
    face.loaded.push_back (character);
    // Kerning is what the pair's width differs by from the two single widths: 0.6 and 0.6 alone
    // but 1.1 together gives -0.1. Both orders are measured, since "AV" and "VA" may differ; a
    // character paired with itself is added once. Characters from different faces get no kerning.
    for (const auto other : face.loaded)
    {
        const auto otherText = juce::String::charToString (other);
        const float ownWidth = face.typeface->getStringWidth (one);
        const float otherWidth = face.typeface->getStringWidth (otherText);
        const float after =
            (face.typeface->getStringWidth (one + otherText) - ownWidth - otherWidth) * face.scale;
        const float before =
            (face.typeface->getStringWidth (otherText + one) - ownWidth - otherWidth) * face.scale;
        if (after != 0.0f)
            addKerningPair (character, other, after);
        if (before != 0.0f && other != character)
            addKerningPair (other, character, before);
    }
    origins.emplace (character, (int)chosen);
    return true;
}

juce::String FallbackTypeface::familyOf (juce::juce_wchar character)
{
    // Loads nothing, but after a language change it empties the origins, so the answer is "" until
    // the character is loaded again. A character no family has reports the default face.
    prepare ({});
    const auto found = origins.find (character);
    return found == origins.end() ? juce::String() : faces[(size_t)found->second].typeface->getName();
}

float FallbackTypeface::getStringWidth (const juce::String& text)
{
    prepare (text);
    return juce::CustomTypeface::getStringWidth (text);
}

void FallbackTypeface::getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs,
                                          juce::Array<float>& xOffsets)
{
    prepare (text);
    juce::CustomTypeface::getGlyphPositions (text, glyphs, xOffsets);
}

bool FallbackTypeface::getOutlineForGlyph (int glyphNumber, juce::Path& path)
{
    // The base class uses the character code as the glyph number, so the number can be turned back
    // into text.
    prepare (juce::String::charToString ((juce::juce_wchar)glyphNumber));
    return juce::CustomTypeface::getOutlineForGlyph (glyphNumber, path);
}

juce::EdgeTable* FallbackTypeface::getEdgeTableForGlyph (int glyphNumber,
                                                         const juce::AffineTransform& transform,
                                                         float fontHeight)
{
    // Only the language is checked here; there is no text to load.
    prepare ({});
    return juce::CustomTypeface::getEdgeTableForGlyph (glyphNumber, transform, fontHeight);
}
