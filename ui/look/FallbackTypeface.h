#pragma once

// The default sans-serif face as a chain of installed families: the framework draws a missing
// character as its face's ".notdef" box and has no font fallback on Linux, so each character is
// taken from the first family of the chain that has it. The chain is the default face, then the
// current language's families, then every other script's family; it is rebuilt when the
// language changes. Outlines, advances and kerning are copied from the family that has the
// character, so Latin text measures and draws exactly as with the plain default face.

#include <juce_graphics/juce_graphics.h>

#include <unordered_map>
#include <vector>

class FallbackTypeface : public juce::CustomTypeface
{
public:
    // The families of each script beyond Latin, Greek and Cyrillic, by language code.
    struct ScriptFamily
    {
        const char* languages; // space-separated codes whose texts prefer the family
        const char* family;
    };
    static const std::vector<ScriptFamily>& scriptFamilies();

    // The chain's family names for a language: the default face first, missing families left out.
    static juce::StringArray chainFor (const juce::String& defaultFamily, const juce::String& languageCode);

    // The family's own name for a style: "Italic" is "Oblique" in some families and the other way
    // round. The wanted name when the family has neither.
    static juce::String styleIn (const juce::String& family, const juce::String& wanted);

    explicit FallbackTypeface (const juce::Font& font);

    float getStringWidth (const juce::String&) override;
    void getGlyphPositions (const juce::String&, juce::Array<int>& glyphs,
                            juce::Array<float>& xOffsets) override;
    bool getOutlineForGlyph (int glyphNumber, juce::Path&) override;
    juce::EdgeTable* getEdgeTableForGlyph (int glyphNumber, const juce::AffineTransform&,
                                           float fontHeight) override;

    // The family a character was taken from ("" before it is drawn); for tests.
    juce::String familyOf (juce::juce_wchar character);

protected:
    bool loadGlyphIfPossible (juce::juce_wchar character) override;

private:
    struct Face
    {
        juce::Typeface::Ptr typeface;
        juce::String notdefOutline; // the face's missing-glyph outline as text
        float scale = 1.0f;         // its glyphs' size against the default face's
        std::vector<juce::juce_wchar> loaded;
    };

    // Rebuilds the chain after a language change and loads the text's new characters before it
    // is measured: a pair's kerning is known only once both characters are loaded.
    void prepare (const juce::String& text);
    void buildChain();

    juce::String styleName;
    int chainLanguage = -1;
    std::vector<Face> faces;
    std::unordered_map<juce::juce_wchar, int> origins; // character -> index in faces
};
